// The datafile program: build a data file from a manifest, print what a
// file holds, or check it with the runner's reader.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/memory.h"
#include "inspect.h"
#include "manifest.h"

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: datafile build MANIFEST -o OUT\n"
                 "       datafile info FILE\n"
                 "       datafile check FILE\n");
    return 2;
}

int Build(const char* manifest_path, const char* out_path)
{
    std::ifstream in(manifest_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "datafile: cannot read %s\n", manifest_path);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        std::string base = std::filesystem::path(manifest_path).parent_path().string();
        std::vector<uint8_t> bytes = BuildDataFile(text.str(), base);
        std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "datafile: cannot write %s\n", out_path);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "datafile: %s: %s\n", manifest_path, e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    MemoryManager_Init();
    if (argc < 3) return Usage();
    const char* command = argv[1];
    if (std::strcmp(command, "build") == 0) {
        if (argc != 5 || std::strcmp(argv[3], "-o") != 0) return Usage();
        return Build(argv[2], argv[4]);
    }
    if (argc != 3) return Usage();
    if (std::strcmp(command, "info") == 0) return PrintDataFileInfo(argv[2], stdout, stderr);
    if (std::strcmp(command, "check") == 0) return CheckDataFile(argv[2], stdout, stderr);
    return Usage();
}
