#include "os/files/folder_walk.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit

std::deque<std::string> Parts(const std::string& path)
{
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = slash + 1;
    }
    return parts;
}

// The part of an absolute target below the folder; false when it lies elsewhere.
bool BelowFolder(const std::string& target, std::string folder, std::string* rest)
{
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || target.compare(0, folder.size(), folder) != 0) return false;
    if (target.size() == folder.size()) {
        rest->clear();
        return true;
    }
    if (folder != "/" && target[folder.size()] != '/') return false;
    *rest = target.substr(folder.size());
    return true;
}

// Opening the folder itself: a missing folder holds nothing to follow.
int OpenFolder(const std::string& folder, bool* missing)
{
    const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    *missing = fd < 0 && (errno == ENOENT || errno == ENOTDIR);
    return fd;
}

struct FolderStack {
    int root;
    std::vector<int> below;  // the folders entered under root, innermost last
    ~FolderStack() { Clear(); }
    int Top() const { return below.empty() ? root : below.back(); }
    void Clear()
    {
        for (int fd : below) close(fd);
        below.clear();
    }
};

bool Walk(int root, const std::string& folder, const std::string& relative)
{
    char real[PATH_MAX];
    const std::string real_folder = realpath(folder.c_str(), real) != nullptr ? real : "";
    FolderStack at {root, {}};
    std::deque<std::string> todo = Parts(relative);
    int links = 0;
    while (!todo.empty()) {
        const std::string part = std::move(todo.front());
        todo.pop_front();
        if (part == "..") {
            if (at.below.empty()) return false;  // above the folder
            close(at.below.back());
            at.below.pop_back();
            continue;
        }
        const int fd = openat(at.Top(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT || errno == ENOTDIR;  // nothing there to follow
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            close(fd);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            at.below.push_back(fd);
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            close(fd);
            return true;  // a file: the rest, if any, cannot be opened through it
        }
        char target[PATH_MAX];
        const ssize_t n = readlinkat(fd, "", target, sizeof target);
        close(fd);
        if (n <= 0 || size_t(n) >= sizeof target || ++links > kMaxLinks) return false;
        std::string text(target, size_t(n));
        if (text[0] == '/') {
            std::string rest;
            if (!BelowFolder(text, real_folder, &rest) && !BelowFolder(text, folder, &rest)) return false;
            at.Clear();
            text = rest;
        }
        std::deque<std::string> more = Parts(text);
        todo.insert(todo.begin(), more.begin(), more.end());
    }
    return true;
}

// The kernel's answer where it gives one: inside when the name opens beneath
// the folder or a part of it is missing. Everything else (a link it will not
// follow beneath, no openat2 at all) goes to the walk.
bool KernelFindsInside(int root, const std::string& relative)
{
#ifdef SYS_openat2
    open_how how {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd >= 0) {
        close(int(fd));
        return true;
    }
    return errno == ENOENT || errno == ENOTDIR;
#else
    (void)root;
    (void)relative;
    return false;
#endif
}

template <typename Check>
bool FromFolder(const std::string& folder, Check check)
{
    bool missing = false;
    const int root = OpenFolder(folder, &missing);
    if (root < 0) return missing;
    const bool inside = check(root);
    close(root);
    return inside;
}

}  // namespace

bool OS_StaysInFolder(const std::string& folder, const std::string& relative)
{
    return FromFolder(folder, [&](int root) {
        return (!relative.empty() && KernelFindsInside(root, relative)) || Walk(root, folder, relative);
    });
}

bool OS_StaysInFolderByParts(const std::string& folder, const std::string& relative)
{
    return FromFolder(folder, [&](int root) { return Walk(root, folder, relative); });
}
