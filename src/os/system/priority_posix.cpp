#include "os/system/priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

int OS_PriorityNice(OSProcessPriority priority_class, int thread_level)
{
    // The extreme levels stand alone, as they do against any class.
    if (thread_level >= 15) return -20;
    if (thread_level <= -15) return 19;
    int base = 0;
    switch (priority_class) {
    case OSProcessPriority::kIdle: base = 19; break;
    case OSProcessPriority::kNormal: base = 0; break;
    case OSProcessPriority::kHigh: base = -10; break;
    case OSProcessPriority::kRealTime: base = -20; break;
    }
    int nice = base - 2 * thread_level;
    if (nice < -20) nice = -20;
    if (nice > 19) nice = 19;
    return nice;
}

void OS_SetSchedulingPriority(OSProcessPriority priority_class, int thread_level)
{
    // On Linux the nice value belongs to each thread; address this one by its id.
    const id_t thread = static_cast<id_t>(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, thread, OS_PriorityNice(priority_class, thread_level));
}
