// Leaves the process without a free descriptor for a while: the soft limit
// is lowered to just above the highest descriptor in use and what is left
// under it is taken. Release (or the end of the scope) gives everything back.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

class NoDescriptorsLeft {
public:
    NoDescriptorsLeft()
    {
        if (getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
        const int highest = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (highest < 0) return;
        close(highest);
        rlimit low = saved_;
        low.rlim_cur = rlim_t(highest) + 8;
        if (setrlimit(RLIMIT_NOFILE, &low) != 0) return;
        lowered_ = true;
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
        exhausted_ = errno == EMFILE;
    }
    ~NoDescriptorsLeft() { Release(); }
    NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
    NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;

    // True when an open failed for lack of descriptors.
    bool Exhausted() const { return exhausted_; }
    // One descriptor given back, and one taken again (false when none was
    // free): the process at its limit as clients come and go.
    void FreeOne()
    {
        if (taken_.empty()) return;
        close(taken_.back());
        taken_.pop_back();
    }
    bool TakeOne()
    {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) taken_.push_back(fd);
        return fd >= 0;
    }
    void Release()
    {
        for (int fd : taken_) close(fd);
        taken_.clear();
        if (lowered_) setrlimit(RLIMIT_NOFILE, &saved_);
        lowered_ = false;
    }

private:
    rlimit saved_ {};
    bool lowered_ = false;
    bool exhausted_ = false;
    std::vector<int> taken_;
};
