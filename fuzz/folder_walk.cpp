// Names a script gives for writing into the save area, over a tree of
// folders, files and symbolic links the input builds. Every name the walk
// lets through (OS_StaysInFolder, its part-by-part form, and the save-area
// resolution that uses it) must land inside the save area when the system
// opens it for writing with creation, links followed as the kernel follows
// them; a name that lands elsewhere ends the run.
//
// The input is lines: "d NAME" a folder, "f NAME" a file, "l NAME TARGET" a
// link, "? PATH" a name to check. NAME is below the save area, or below a
// folder beside it when it starts with '@'; in a TARGET, "@" stands for the
// folder that holds both. Nothing is created through a link or above the
// tree, and the check creates nothing.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "data/save_area.h"
#include "fuzz_support.h"
#include "os/files/folder_walk.h"

namespace {

struct Tree {
    std::string root, area, beside;  // beside: a folder outside the save area
};

const Tree& Folders()
{
    static const Tree tree = [] {
        Tree t;
        t.root = Fuzz_SaveArea() + "walk";
        t.area = t.root + "/area";
        t.beside = t.root + "/beside";
        LoadSave_SetSaveArea((t.area + "/").c_str());
        return t;
    }();
    return tree;
}

void Rebuild(const Tree& t)
{
    std::error_code ec;
    std::filesystem::remove_all(t.root, ec);  // removes links, never what they lead to
    std::filesystem::create_directories(t.area, ec);
    std::filesystem::create_directories(t.beside, ec);
}

// The folder that will hold `name` (below `base`, no link or ".." on the
// way) and its last part; -1 when there is none.
int OpenParent(const std::string& base, const std::string& name, std::string* last)
{
    const size_t slash = name.rfind('/');
    *last = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? "." : name.substr(0, slash);
    if (last->empty() || *last == "." || *last == ".." || name[0] == '/') return -1;
    const int base_fd = open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (base_fd < 0) return -1;
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const int fd = int(syscall(SYS_openat2, base_fd, parent.c_str(), &how, sizeof how));
    close(base_fd);
    return fd;
}

void Make(const Tree& t, char kind, std::string name, std::string target)
{
    std::string base = t.area;
    if (!name.empty() && name[0] == '@') {
        base = t.beside;
        name.erase(0, 1);
    }
    std::string last;
    const int parent = OpenParent(base, name, &last);
    if (parent < 0) return;
    if (kind == 'd') {
        mkdirat(parent, last.c_str(), 0755);
    } else if (kind == 'f') {
        const int fd = openat(parent, last.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    } else if (kind == 'l' && !target.empty()) {
        if (target[0] == '@') target = t.root + target.substr(1);
        symlinkat(target.c_str(), parent, last.c_str());
    }
    close(parent);
}

// Where opening `path` (absolute) for writing with creation puts the file,
// as the kernel resolves it; "" when that open fails.
std::string Landing(std::string path)
{
    for (int links = 0; links < 40; ++links) {
        char real[PATH_MAX];
        if (realpath(path.c_str(), real) != nullptr) return real;
        if (errno != ENOENT) return "";
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) return "";
        const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
        const std::string last = path.substr(slash + 1);
        if (last.empty() || last == "." || last == "..") return "";
        struct stat st{};
        if (realpath(folder.c_str(), real) == nullptr || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
        const std::string parent = std::string(real) == "/" ? "" : real;
        const std::string at = parent + "/" + last;
        if (lstat(at.c_str(), &st) != 0) return errno == ENOENT ? at : "";
        if (!S_ISLNK(st.st_mode)) return "";
        // A dangling link: the file is made where it points.
        char target[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target) return "";
        const std::string text(target, size_t(n));
        path = text[0] == '/' ? text : parent + "/" + text;
    }
    return "";
}

void Expect(bool allowed, const std::string& path, const std::string& real_area, const char* by)
{
    if (!allowed) return;
    const std::string landing = Landing(path);
    if (landing.empty() || landing == real_area || landing.compare(0, real_area.size() + 1, real_area + "/") == 0)
        return;
    std::fprintf(stderr, "%s let \"%s\" through, which lands at \"%s\"\n", by, path.c_str(), landing.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    const Tree& t = Folders();
    Rebuild(t);
    char real[PATH_MAX];
    if (realpath(t.area.c_str(), real) == nullptr) std::abort();
    const std::string real_area = real;
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    while (std::getline(lines, line)) {
        // A script's name reaches the walk as a C string: it ends at a NUL.
        line.resize(std::strlen(line.c_str()));
        if (line.size() < 3 || line[1] != ' ') continue;
        const std::string rest = line.substr(2);
        if (line[0] == '?') {
            Expect(OS_StaysInFolder(t.area, rest), t.area + "/" + rest, real_area, "OS_StaysInFolder");
            Expect(OS_StaysInFolderByParts(t.area, rest), t.area + "/" + rest, real_area, "OS_StaysInFolderByParts");
            const std::string resolved = LoadSave_ResolveSavePath(rest.c_str());
            if (!resolved.empty()) Expect(true, resolved, real_area, "LoadSave_ResolveSavePath");
            continue;
        }
        const size_t space = rest.find(' ');
        Make(t, line[0], rest.substr(0, space), space == std::string::npos ? "" : rest.substr(space + 1));
    }
    return 0;
}
