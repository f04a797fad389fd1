// The resident memory of this process, as the kernel counts it: what a test
// that bounds memory reads before and during the work it bounds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#if RUNNER_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

namespace resident_memory {

// A "Vm...:  N kB" line of /proc/self/status in bytes; -1 when missing.
inline int64_t StatusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size())) * 1024;
    return -1;
}

inline int64_t Now() { return StatusBytes("VmRSS"); }
// What is held once the address checker's quarantine is emptied: a freed
// block waits there, resident, and would count as growth.
inline int64_t Held()
{
#if RUNNER_SANITIZED
    __sanitizer_purge_allocator();
#endif
    return Now();
}
// The most the process held since its start or the last ResetPeak.
inline int64_t Peak() { return StatusBytes("VmHWM"); }
// Starts the peak afresh from what is held now; false where the kernel
// does not allow it (the peak then counts from the process's start).
inline bool ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return !clear.fail() && Peak() <= Now() + (int64_t(4) << 20);
}

// The rise of the resident memory from now on: the kernel's peak where it
// can be started afresh, else the most of the samples taken.
class Rise {
public:
    Rise() : fresh_(ResetPeak()), before_(Now()), most_(before_) {}
    void Sample()
    {
#if RUNNER_SANITIZED
        // The address checker keeps freed blocks resident in its quarantine
        // (up to 256 MB) before it reuses them: emptied whenever it may hold
        // more than a few megabytes, it does not count as the work's growth.
        const int64_t now = Now();
        if (now > purged_at_ + (int64_t(16) << 20)) purged_at_ = Held();
#endif
        if (!fresh_) most_ = std::max(most_, Now());
    }
    int64_t Bytes()
    {
        Sample();
        return (fresh_ ? Peak() : most_) - before_;
    }

private:
    bool fresh_;
    int64_t before_;
    int64_t most_;
    int64_t purged_at_ = before_;
};

}  // namespace resident_memory
