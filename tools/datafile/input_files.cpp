#include "input_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string ReadInputFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    // Opened without waiting, so a FIFO with no writer is refused, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
    struct stat st {};
    std::string error;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        error = path + " is not a regular file";
    else if (uint64_t(st.st_size) > kMaxInputBytes)
        error = path + " is larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB";
    if (error.empty()) {
        bytes.resize(size_t(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        // A file that shrank while read is taken as far as it went.
        bytes.resize(done);
    }
    ::close(fd);
    return error;
}
