#include "os/files/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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
