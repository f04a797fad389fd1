// The datafile program: build a data file from a manifest, write the asset
// header of a manifest, print what a file holds, or check it as the runner
// takes it (a build checks what it wrote, too).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

#include "input_files.h"
#include "asset_header.h"
#include "check.h"
#include "core/memory/memory.h"
#include "core/system/console.h"
#include "inspect.h"
#include "manifest.h"
#include "os/files/files.h"
#include "runner/datafile/debug_info.h"

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: datafile build MANIFEST [--art DIR] -o OUT\n"
                 "       datafile header MANIFEST -o OUT\n"
                 "       datafile info FILE\n"
                 "       datafile check FILE\n");
    return 2;
}

// Whether `path` may take an output: not one of the files the run read (by
// device and inode, so another spelling or a link counts: it would be lost),
// not a link (never written through) and, when it exists, a regular file (a
// rename would put a file in place of a device or a FIFO). Asked of every
// output before any is written.
bool OutputAllowed(const std::string& path)
{
    const std::string input = InputFiles_NamedAs(path);
    struct stat st {};
    std::string refused;
    if (!input.empty()) refused = "it is the input " + input;
    else if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) refused = "it exists and is not a regular file";
    else if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) refused = "it is a symbolic link";
    if (refused.empty()) return true;
    std::fprintf(stderr, "datafile: cannot write %s: %s\n", path.c_str(), refused.c_str());
    return false;
}

// Written whole to a hidden temporary beside the target (made new, so
// nothing already at its name is opened), flushed and renamed: a failed run
// never leaves a half-written file that a build would take as current, and a
// link put at the name after OutputAllowed is still not written through.
bool WriteFile(const std::string& path, const void* data, size_t size)
{
    std::string reason;
    const bool written = OS_ReplaceFileWith(
        path.c_str(),
        [&](int fd, std::string* why) {
            if (OS_WriteAll(fd, data, size)) return true;
            *why = std::string("write failed: ") + std::strerror(errno);
            return false;
        },
        &reason, OS_Links::kRefuse);
    if (!written) std::fprintf(stderr, "datafile: cannot write %s: %s\n", path.c_str(), reason.c_str());
    return written;
}

struct Arguments {
    std::string input, output, art;
};

// MANIFEST followed by "-o OUT" and (build only) "--art DIR" in any order.
bool ParseArguments(int argc, char** argv, bool allow_art, Arguments& a)
{
    if (argc < 3) return false;
    a.input = argv[2];
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) return false;
        if (std::strcmp(argv[i], "-o") == 0) a.output = argv[i + 1];
        else if (allow_art && std::strcmp(argv[i], "--art") == 0) a.art = argv[i + 1];
        else return false;
    }
    return !a.output.empty();
}

int Build(const Arguments& a)
{
    // The debug table's name for this output is the output itself: one would
    // be written over the other.
    if (DebugInfo_PathFor(a.output) == a.output) {
        std::fprintf(stderr, "datafile: %s: the output is named as its debug table would be; choose another name\n",
                     a.output.c_str());
        return 1;
    }
    try {
        std::vector<uint8_t> debug_info;
        std::vector<uint8_t> bytes = BuildDataFileFromManifest(a.input, a.art, &debug_info);
        const std::string debug_path = DebugInfo_PathFor(a.output);
        if (!OutputAllowed(a.output) || !OutputAllowed(debug_path)) return 1;
        if (!WriteFile(a.output, bytes.data(), bytes.size())) return 1;
        // The debug information sits beside the data file; a stale one would
        // describe code the file no longer holds.
        if (debug_info.empty()) std::remove(debug_path.c_str());
        else if (!WriteFile(debug_path, debug_info.data(), debug_info.size())) {
            // The old table beside the new data file would place errors on lines of other code.
            if (std::remove(debug_path.c_str()) == 0)
                std::fprintf(stderr, "datafile: %s is removed: it described the data file before this build\n",
                             debug_path.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "datafile: %s: %s\n", a.input.c_str(), e.what());
        return 1;
    }
    // What the runner would refuse is told; the file stays written.
    if (!ReportGameCheck(a.output.c_str(), stdout, stderr))
        std::fprintf(stderr, "datafile: %s is written, but the runner refuses it\n", a.output.c_str());
    return 0;
}

int Header(const Arguments& a)
{
    try {
        const std::string text = AssetHeaderFromManifest(a.input);
        if (!OutputAllowed(a.output)) return 1;
        // An unchanged header keeps its time, so nothing that includes it is rebuilt.
        std::vector<uint8_t> old;
        if (ReadInputFile(a.output, old).empty() && std::string(old.begin(), old.end()) == text) return 0;
        return WriteFile(a.output, text.data(), text.size()) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "datafile: %s: %s\n", a.input.c_str(), e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    MemoryManager_Init();
    // The runner's notices (its readers log as they go) are not the tool's output.
    static DummyConsole quiet;
    ErrorConsole = DebugConsole = LogConsole = &quiet;
    if (argc < 3) return Usage();
    const char* command = argv[1];
    Arguments a;
    if (std::strcmp(command, "build") == 0) return ParseArguments(argc, argv, true, a) ? Build(a) : Usage();
    if (std::strcmp(command, "header") == 0) return ParseArguments(argc, argv, false, a) ? Header(a) : Usage();
    if (argc != 3) return Usage();
    if (std::strcmp(command, "info") == 0) return PrintDataFileInfo(argv[2], stdout, stderr);
    if (std::strcmp(command, "check") == 0) return ReportGameCheck(argv[2], stdout, stderr) ? 0 : 1;
    return Usage();
}
