// The bytes this process has read so far (every read and pread, whatever
// it read from), as the kernel counts them: a test that bounds what a
// reader takes of a file compares two counts around the read.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace bytes_read {

// -1 when the kernel does not say.
inline int64_t SoFar()
{
    std::ifstream io("/proc/self/io");
    std::string line;
    while (std::getline(io, line))
        if (line.rfind("rchar:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

}  // namespace bytes_read
