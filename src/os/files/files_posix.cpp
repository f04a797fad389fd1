#include "os/files/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <unordered_map>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "os/system/environment.h"

namespace {

uint32_t AttributesOf(const struct stat& st, const char* name)
{
    uint32_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= OS_ATTR_DIRECTORY;
    else if (!S_ISREG(st.st_mode)) a |= OS_ATTR_DEVICE;
    if ((st.st_mode & S_IWUSR) == 0) a |= OS_ATTR_READONLY;
    if (name != nullptr && name[0] == '.') a |= OS_ATTR_HIDDEN;
    return a;
}

const char* BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// '*' any run, '?' one byte.
bool WildcardMatch(const char* mask, const char* name)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*mask == '*') {
            star = mask++;
            resume = name;
        } else if (*mask == '?' || *mask == *name) {
            ++mask;
            ++name;
        } else if (star != nullptr) {
            mask = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*mask == '*') ++mask;
    return *mask == '\0';
}

bool MaskMatches(const char* mask, const char* name)
{
    // The old wildcard habit: "*.*" means every name, with a dot or not.
    if (std::strcmp(mask, "*.*") == 0) return true;
    return WildcardMatch(mask, name);
}

// Empties the folder open at fd (closed here); the walk never opens a link.
bool EmptyFolder(int fd)
{
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return false;
    }
    bool ok = true;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    const int dfd = dirfd(dir);
    for (const std::string& name : names) {
        struct stat st {};
        if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            if ((st.st_mode & S_IWUSR) == 0 || (st.st_mode & S_IXUSR) == 0)
                fchmodat(dfd, name.c_str(), st.st_mode | S_IRWXU, 0);
            const int child = openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !EmptyFolder(child) || unlinkat(dfd, name.c_str(), AT_REMOVEDIR) != 0) {
                ok = false;
                break;
            }
        } else if (unlinkat(dfd, name.c_str(), 0) != 0) {
            ok = false;
            break;
        }
    }
    closedir(dir);
    return ok;
}

}  // namespace

std::string OS_GetCurrentDirectory()
{
    char buffer[OS_PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) return std::string();
    return buffer;
}

static bool GetEnvironment(const char* name, std::string* value)
{
    const char* v = OS_GetEnvironmentVariable(name);
    if (v == nullptr) return false;
    *value = v;
    return true;
}

std::string OS_UserDataFolder()
{
    std::string v;
    if (GetEnvironment("XDG_DATA_HOME", &v) && !v.empty() && v[0] == '/') return OS_FullPathFrom(v.c_str(), "/");
    if (GetEnvironment("HOME", &v) && !v.empty() && v[0] == '/') return OS_FullPathFrom((v + "/.local/share").c_str(), "/");
    return std::string();
}

std::string OS_TempFolder()
{
    std::string v;
    if (GetEnvironment("TMPDIR", &v) && !v.empty() && v[0] == '/') {
        std::string full = OS_FullPathFrom(v.c_str(), "/");
        if (!full.empty()) return full;
    }
    return "/tmp";
}

std::string OS_FullPathFrom(const char* name, const std::string& base)
{
    if (name == nullptr || name[0] == '\0') return std::string();
    std::string joined;
    if (name[0] == '/') {
        joined = name;
    } else {
        if (base.empty() || base[0] != '/') return std::string();
        joined = base + "/" + name;
    }
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < joined.size()) {
        size_t next = joined.find('/', i);
        if (next == std::string::npos) next = joined.size();
        std::string part = joined.substr(i, next - i);
        i = next + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    if (out.empty()) out = "/";
    if (out.size() >= OS_PATH_MAX) return std::string();
    return out;
}

std::string OS_FullPath(const char* name) { return OS_FullPathFrom(name, OS_GetCurrentDirectory()); }

std::string OS_ResolveLinks(const std::string& path)
{
    // Walk up to the deepest part that exists, resolve it, put the rest back.
    std::string head = path;
    std::string tail;
    while (true) {
        char resolved[PATH_MAX];
        if (realpath(head.c_str(), resolved) != nullptr) {
            std::string out = resolved;
            if (!tail.empty()) out += (out == "/" ? "" : "/") + tail;
            return out;
        }
        const size_t slash = head.find_last_of('/');
        if (slash == std::string::npos || head == "/") return path;
        std::string last = head.substr(slash + 1);
        tail = tail.empty() ? last : last + "/" + tail;
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

bool OS_GetAttributes(const char* path, uint32_t* attributes)
{
    struct stat st {};
    if (path == nullptr || stat(path, &st) != 0) return false;
    *attributes = AttributesOf(st, BaseName(path));
    return true;
}

bool OS_IsDirectory(const char* path)
{
    struct stat st {};
    return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool OS_IsRegularFile(const char* path)
{
    struct stat st {};
    return path != nullptr && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool OS_SameFile(const char* a, const char* b)
{
    struct stat sa {}, sb {};
    return a != nullptr && b != nullptr && stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool OS_CreateDirectory(const char* path) { return path != nullptr && mkdir(path, 0777) == 0; }

bool OS_DeleteFile(const char* path) { return path != nullptr && unlink(path) == 0; }

bool OS_RenameNoReplace(const char* from, const char* to)
{
    if (from == nullptr || to == nullptr) return false;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: test, then rename.
    struct stat st {};
    if (lstat(to, &st) == 0) return false;
    return std::rename(from, to) == 0;
}

bool OS_FindFiles(const char* folder, const char* mask, std::vector<OS_DirEntry>* out)
{
    if (folder == nullptr || mask == nullptr) return false;
    DIR* dir = opendir(folder[0] != '\0' ? folder : "/");
    if (dir == nullptr) return false;
    const size_t first = out->size();
    const int dfd = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!MaskMatches(mask, e->d_name)) continue;
        struct stat st {};
        if (fstatat(dfd, e->d_name, &st, 0) != 0 && fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        out->push_back({e->d_name, AttributesOf(st, e->d_name)});
    }
    closedir(dir);
    std::sort(out->begin() + long(first), out->end(),
              [](const OS_DirEntry& a, const OS_DirEntry& b) { return a.name < b.name; });
    return true;
}

bool OS_DeleteTree(const char* folder)
{
    if (folder == nullptr || folder[0] == '\0') return false;
    struct stat st {};
    if (lstat(folder, &st) != 0) return false;
    // A link in place of the folder goes, its target stays.
    if (!S_ISDIR(st.st_mode)) return S_ISLNK(st.st_mode) && unlink(folder) == 0;
    if ((st.st_mode & S_IWUSR) == 0 || (st.st_mode & S_IXUSR) == 0) chmod(folder, st.st_mode | S_IRWXU);
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !EmptyFolder(fd)) return false;
    return rmdir(folder) == 0;
}

namespace {

// 0666 less the process's umask, read once (umask can only be read by setting it).
mode_t NewFileMode()
{
    static const mode_t mode = [] {
        const mode_t mask = umask(022);
        umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

bool Fail(std::string* reason, const char* what, int error)
{
    if (reason != nullptr) *reason = std::string(what) + ": " + std::strerror(error);
    return false;
}

// A temporary file is held by a lock for as long as its writer works on it;
// one that nobody holds was left by a writer that was killed. Those of a
// target are removed at its first replace in each run, so kills never pile
// them up (two runners: the other's temporary is held, so it stays).
bool HoldTemporary(int fd, const std::string& temporary)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;  // no locks here: nothing is swept either
    struct stat held {}, named {};
    // A sweep may have removed the name between its making and the lock.
    return fstat(fd, &held) == 0 && lstat(temporary.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
           held.st_dev == named.st_dev;
}

bool LooksTemporary(const char* entry, const std::string& prefix)
{
    const size_t length = std::strlen(entry);
    if (length != prefix.size() + 6 || std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return false;
    for (size_t i = prefix.size(); i < length; ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    return true;
}

// The folder is read once a run: the names shaped like a temporary then are
// kept, and each target's first replace tries those of its own. A game that
// writes thousands of files into one folder reads it once, not per file.
void SweepTemporaries(const std::string& folder, const std::string& prefix)
{
    static std::mutex lock;
    static std::unordered_map<std::string, std::vector<std::string>> left;  // per folder
    std::vector<std::string> mine;
    {
        std::lock_guard<std::mutex> hold(lock);
        auto [found, first] = left.try_emplace(folder);
        if (first) {
            if (DIR* dir = opendir(folder.c_str())) {
                while (const dirent* e = readdir(dir)) {
                    const size_t n = std::strlen(e->d_name);
                    if (n > 8 && e->d_name[0] == '.' && e->d_name[n - 7] == '.') found->second.emplace_back(e->d_name);
                }
                closedir(dir);
            }
        }
        std::vector<std::string>& names = found->second;
        for (size_t i = 0; i < names.size();) {
            if (LooksTemporary(names[i].c_str(), prefix)) {
                mine.push_back(std::move(names[i]));
                names[i] = std::move(names.back());
                names.pop_back();
            } else {
                ++i;
            }
        }
    }
    if (mine.empty()) return;
    const int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    for (const std::string& name : mine) {
        const int fd = openat(dfd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {}, named {};
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
            named.st_dev == opened.st_dev)
            unlinkat(dfd, name.c_str(), 0);
        close(fd);
    }
    close(dfd);
}

// A file size limit (ulimit -f) ends the process with SIGXFSZ in the middle
// of a write: the temporary stays and nothing is said. Held back while a file
// is replaced, the write fails with EFBIG instead and the save says so.
class HoldFileSizeSignal {
public:
    HoldFileSizeSignal()
    {
        sigemptyset(&only_);
        sigaddset(&only_, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &only_, &saved_);
    }
    ~HoldFileSizeSignal()
    {
        if (sigismember(&saved_, SIGXFSZ)) return;  // the caller holds it itself
        const timespec now {0, 0};
        while (sigtimedwait(&only_, nullptr, &now) == SIGXFSZ) {
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    HoldFileSizeSignal(const HoldFileSizeSignal&) = delete;
    HoldFileSizeSignal& operator=(const HoldFileSizeSignal&) = delete;

private:
    sigset_t only_ {}, saved_ {};
};

}  // namespace

int OS_OpenRegular(const char* path, int flags, int mode)
{
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    // Opening a device runs its driver (a tape rewinds, a watchdog arms) and
    // opening a FIFO wakes its writer: the file is looked at through a handle
    // that opens nothing, and only a regular file is opened, through that
    // handle, so nothing can take its place in between.
    const int handle = open(path, O_PATH | O_CLOEXEC);
    if (handle < 0 && (errno != ENOENT || (flags & O_CREAT) == 0)) return -1;
    int fd = -1;
    if (handle >= 0) {
        struct stat seen {};
        if (fstat(handle, &seen) != 0 || !S_ISREG(seen.st_mode)) {
            close(handle);
            errno = EINVAL;
            return -1;
        }
        if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
            close(handle);
            errno = EEXIST;
            return -1;
        }
        char name[64];
        std::snprintf(name, sizeof name, "/proc/self/fd/%d", handle);
        fd = open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
        const int error = errno;
        close(handle);
        errno = error;
        // Without /proc the name itself is opened, and checked below.
        if (fd < 0 && error != ENOENT) return -1;
    }
    if (fd < 0) fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        // A FIFO opened for writing without a reader.
        if (errno == ENXIO) errno = EINVAL;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

FILE* OS_FOpenRegular(const char* path, const char* mode)
{
    if (mode == nullptr) return nullptr;
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = 0;
    switch (mode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    if (std::strchr(mode, 'x') != nullptr) flags |= O_EXCL;
    // Truncation waits until the file is known to be regular.
    const bool truncate = (flags & O_TRUNC) != 0;
    const int fd = OS_OpenRegular(path, flags & ~O_TRUNC);
    if (fd < 0) return nullptr;
    if (truncate && ftruncate(fd, 0) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    std::string plain;
    for (const char* c = mode; *c != '\0'; ++c)
        if (*c != 'x') plain += *c;
    FILE* f = fdopen(fd, plain.c_str());
    if (f == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return f;
}

bool OS_WriteAllHeld(int fd, const void* data, size_t size)
{
    int error = 0;
    bool written = false;
    {
        const HoldFileSizeSignal held;
        written = OS_WriteAll(fd, data, size);
        error = errno;
    }
    errno = error;  // what the release of the signal left there is not the write's
    return written;
}

bool OS_WriteAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool OS_ReplaceFile(const char* path, const void* data, size_t size, std::string* reason)
{
    return OS_ReplaceFileWith(
        path,
        [&](int fd, std::string* why) {
            if (OS_WriteAll(fd, data, size)) return true;
            *why = std::string("write failed: ") + std::strerror(errno);
            return false;
        },
        reason);
}

bool OS_ReplaceFileWith(const char* path, const std::function<bool(int fd, std::string* why)>& fill, std::string* reason,
                        OS_Links links)
{
    if (path == nullptr || path[0] == '\0') return Fail(reason, "no file name", ENOENT);
    const HoldFileSizeSignal held;
    std::string target = path;
    struct stat old {};
    bool exists = false;
    // Links are followed one at a time, so one whose file is yet to be made
    // gets it made where it leads.
    for (int hops = 0; lstat(target.c_str(), &old) == 0; ++hops) {
        if (!S_ISLNK(old.st_mode)) {
            exists = true;
            break;
        }
        if (links == OS_Links::kRefuse) return Fail(reason, "a symbolic link", ELOOP);
        char link[PATH_MAX];
        const ssize_t n = readlink(target.c_str(), link, sizeof link - 1);
        if (n < 0 || hops == 40) return Fail(reason, "cannot follow the link", n < 0 ? errno : ELOOP);
        link[n] = '\0';
        const size_t cut = target.find_last_of('/');
        target = link[0] == '/' || cut == std::string::npos ? std::string(link) : target.substr(0, cut + 1) + link;
    }
    if (exists && !S_ISREG(old.st_mode)) return Fail(reason, "not a regular file", EINVAL);
    // The rename would pass over a file made read-only to keep it: refused,
    // as writing it in place was.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return Fail(reason, "cannot write the file", errno);
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    // Cut so that a name near the longest the folder takes still gets one.
    const std::string name = (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 200);
    // Hidden, and unique per writer, so two runners never share a temporary.
    const std::string prefix = "." + name + ".";
    SweepTemporaries(folder, prefix);
    const std::string pattern = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + prefix + "XXXXXX";
    std::string temporary;
    int fd = -1;
    for (int tries = 0; fd < 0; ++tries) {
        temporary = pattern;
        fd = mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) return Fail(reason, "cannot make a temporary file", errno);
        if (HoldTemporary(fd, temporary)) break;
        close(fd);
        fd = -1;
        if (tries == 8) return Fail(reason, "cannot make a temporary file", EBUSY);
    }
    auto give_up = [&](const char* what, int error) {
        close(fd);
        unlink(temporary.c_str());
        return Fail(reason, what, error);
    };
    if (fchmod(fd, exists ? (old.st_mode & 07777) : NewFileMode()) != 0) return give_up("cannot set permissions", errno);
    std::string why;
    if (!fill(fd, &why)) {
        close(fd);
        unlink(temporary.c_str());
        if (reason != nullptr) *reason = why;
        return false;
    }
    if (fsync(fd) != 0) return give_up("flush to disk failed", errno);
    // Renamed while still held, so no sweep takes it first; the flush above
    // already said whether the bytes reached the disk.
    if (std::rename(temporary.c_str(), target.c_str()) != 0) return give_up("rename failed", errno);
    close(fd);
    // The rename itself reaches the disk with the folder.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}
