#include "input_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct InputFile {
    dev_t device;
    ino_t inode;
    std::string path;
};

// A run reads a few hundred files at most; a list is enough.
std::vector<InputFile> g_read;

}  // namespace

std::string ReadInputFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    // Looked at through a handle that opens nothing: a FIFO is never waited
    // on or woken, a device's driver never runs. Only a regular file is
    // opened, through that handle.
    const int handle = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (handle < 0) return "cannot open " + path + ": " + std::strerror(errno);
    struct stat seen {};
    if (::fstat(handle, &seen) != 0 || !S_ISREG(seen.st_mode)) {
        ::close(handle);
        return path + " is not a regular file";
    }
    const std::string reopened = "/proc/self/fd/" + std::to_string(handle);
    int fd = ::open(reopened.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // no /proc
    const int open_error = errno;
    ::close(handle);
    if (fd < 0) return "cannot open " + path + ": " + std::strerror(open_error);
    struct stat st {};
    std::string error;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        error = path + " is not a regular file";
    else if (uint64_t(st.st_size) > kMaxInputBytes)
        error = path + " is larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB";
    if (error.empty()) {
        bool known = false;
        for (const InputFile& f : g_read) known = known || (f.device == st.st_dev && f.inode == st.st_ino);
        if (!known) g_read.push_back({st.st_dev, st.st_ino, path});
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

std::string InputFiles_NamedAs(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::string();
    for (const InputFile& f : g_read)
        if (f.device == st.st_dev && f.inode == st.st_ino) return f.path;
    return std::string();
}

void InputFiles_Reset() { g_read.clear(); }
