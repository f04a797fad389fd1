// The datafile program: build a data file from a manifest, write the asset
// header of a manifest, print what a file holds, or check it as the runner
// takes it (a build checks what it wrote, too).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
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

// Written whole to a temporary beside the target, then renamed, so a failed
// run never leaves a half-written file that a build would take as current.
bool WriteFile(const std::string& path, const void* data, size_t size)
{
    // The rename would put a file in place of a device or a FIFO.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "datafile: cannot write %s: it exists and is not a regular file\n", path.c_str());
        return false;
    }
    const std::string temporary = path + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    out.close();
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "datafile: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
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
        if (!WriteFile(a.output, bytes.data(), bytes.size())) return 1;
        // The debug information sits beside the data file; a stale one would
        // describe code the file no longer holds.
        const std::string debug_path = DebugInfo_PathFor(a.output);
        if (debug_info.empty()) std::remove(debug_path.c_str());
        else if (!WriteFile(debug_path, debug_info.data(), debug_info.size())) return 1;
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
