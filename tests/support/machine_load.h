// Whether the machine is busy past its cores (the load average of the last
// minute at or above their count): a rate a test measures in wall time then
// says more about the machine than about the code.
#pragma once

#include <cstdlib>
#include <unistd.h>

inline bool MachineLoaded()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 && load[0] >= double(sysconf(_SC_NPROCESSORS_ONLN));
}
