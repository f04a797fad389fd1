#include "os/files/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/files/files.h"

std::string OS_TooLargeReason(uint64_t size, uint64_t bound)
{
    return "too large: " + std::to_string(size) + " bytes, the bound is " + std::to_string(bound);
}

bool OS_OpenInput(const char* path, uint64_t bound, OS_InputFile* file, std::string* reason)
{
    *file = OS_InputFile();
    const int fd = OS_OpenRegular(path, O_RDONLY);
    if (fd < 0) {
        const int error = errno;
        if (reason != nullptr) *reason = error == EINVAL ? "not a regular file" : std::strerror(error);
        errno = error;
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        if (reason != nullptr) *reason = std::strerror(error);
        errno = error;
        return false;
    }
    const uint64_t size = uint64_t(st.st_size);
    if (size > bound) {
        close(fd);
        if (reason != nullptr) *reason = OS_TooLargeReason(size, bound);
        errno = EFBIG;
        return false;
    }
    file->fd = fd;
    file->size = size;
    return true;
}

size_t OS_ReadInput(const OS_InputFile& file, uint64_t offset, void* into, size_t count)
{
    auto* out = static_cast<uint8_t*>(into);
    size_t done = 0;
    while (done < count) {
        // One call moves at most about 2 GB on Linux.
        const size_t want = std::min<size_t>(count - done, size_t(1) << 30);
        const ssize_t n = pread(file.fd, out + done, want, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

void OS_CloseInput(OS_InputFile* file)
{
    if (file->fd >= 0) close(file->fd);
    *file = OS_InputFile();
}
