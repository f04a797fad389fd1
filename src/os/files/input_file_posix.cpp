/*
 * Opens, reads, closes and copies an input file through one descriptor held in an OS_InputFile.
 * OS_OpenInput fills that struct only once the file has passed its checks, so a failed open leaves
 * it at fd -1 with nothing to close. Reading goes by explicit offset through pread, which
 * OS_CopyInput also relies on for its blocks. The copy moves the descriptor's own position while
 * it looks for holes, and no read here depends on that position.
 */
#include "os/files/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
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
        // Kept aside because making the text may change errno, which the caller is promised.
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
    // A file of exactly bound bytes passes: with a bound of 100, 100 is accepted and 101 refused.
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

// Back to fd -1 afterwards, so closing the same struct twice does nothing the second time.
void OS_CloseInput(OS_InputFile* file)
{
    if (file->fd >= 0) close(file->fd);
    *file = OS_InputFile();
}

// With data only from 4 MB to 5 MB of a 10 MB file, the first pass jumps to 4 MB and copies one
// block, the second finds only a hole, and the final ftruncate stretches fd to 10 MB. Skipped
// stretches are not written, so fd should start out empty.
bool OS_CopyInput(const OS_InputFile& file, uint64_t size, int fd)
{
    std::vector<uint8_t> block(size_t(1) << 20);
    uint64_t at = 0;
    while (at < size) {
        // The next stretch holding data, up to the hole after it; a system
        // that cannot tell has data everywhere.
        off_t data = lseek(file.fd, off_t(at), SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // only a hole is left
        if (data < 0) data = off_t(at);
        off_t hole = lseek(file.fd, data, SEEK_HOLE);
        // Also covers a failed SEEK_HOLE (-1): everything up to size is then taken as data.
        if (hole <= data) hole = off_t(size);
        const uint64_t end = std::min(uint64_t(hole), size);
        for (uint64_t p = uint64_t(data); p < end;) {
            const size_t n = OS_ReadInput(file, p, block.data(), size_t(std::min<uint64_t>(block.size(), end - p)));
            if (n == 0) return ftruncate(fd, off_t(p)) == 0;  // shrank: as far as it went
            for (size_t done = 0; done < n;) {
                const ssize_t w = pwrite(fd, block.data() + done, n - done, off_t(p + done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return false;
                done += size_t(w);
            }
            p += n;
        }
        at = end;
    }
    return ftruncate(fd, off_t(size)) == 0;
}
