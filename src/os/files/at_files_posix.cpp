// Works with descriptors relative to the folder, so no path is built outside
// it, and the final move never replaces what is already there.
#include "os/files/at_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> SplitAt(const std::string& name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = name.find('@', start);
        parts.push_back(name.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

bool SafePart(const std::string& part) { return !part.empty() && part != "." && part != ".."; }

// Opens (creating when missing) the folder `part` inside `parent`; -1 when it
// is something else, a link included.
int OpenOrCreateFolder(int parent, const std::string& part)
{
    if (mkdirat(parent, part.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    return openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool MoveOne(int root, const std::string& name)
{
    std::vector<std::string> parts = SplitAt(name);
    for (const std::string& part : parts)
        if (!SafePart(part)) return false;
    int folder = dup(root);
    if (folder < 0) return false;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = OpenOrCreateFolder(folder, parts[i]);
        close(folder);
        if (next < 0) return false;
        folder = next;
    }
    bool moved = renameat2(root, name.c_str(), folder, parts.back().c_str(), RENAME_NOREPLACE) == 0;
    if (!moved && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link fails on an existing target.
        moved = linkat(root, name.c_str(), folder, parts.back().c_str(), 0) == 0 &&
                unlinkat(root, name.c_str(), 0) == 0;
    }
    close(folder);
    return moved;
}

}  // namespace

int OS_MoveAtFiles(const char* folder)
{
    if (folder == nullptr || folder[0] == '\0') return 0;
    int root = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return 0;
    std::vector<std::string> names;
    int listing = dup(root);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (dir == nullptr && listing >= 0) close(listing);
    if (dir != nullptr) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.' && std::strchr(e->d_name, '@') != nullptr) names.emplace_back(e->d_name);
        closedir(dir);
    }
    int moved = 0;
    for (const std::string& name : names) {
        struct stat st {};
        if (fstatat(root, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) continue;
        if (MoveOne(root, name)) ++moved;
    }
    close(root);
    return moved;
}
