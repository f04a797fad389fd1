// Entry point of the generic runner.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/memory.h"

namespace {

constexpr int kMajor = 1, kMinor = 0, kBuild = 0, kRevision = 0;

}  // namespace

int main(int argc, char** argv)
{
    MemoryManager_Init();
    std::printf("Vandu Games Runner v%d.%d(%d)[r%d]\n", kMajor, kMinor, kBuild, kRevision);

    const char* game = nullptr;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-game") == 0) game = argv[i + 1];

    std::filesystem::path path = game ? std::filesystem::path(game)
                                      : std::filesystem::path(argv[0]).parent_path() / "data.win";
    if (!std::filesystem::exists(path)) {
        std::fprintf(stderr, "No game data file: %s not found (give one with -game FILE)\n", path.c_str());
        return 1;
    }
    std::fprintf(stderr, "Reading game data files is not built yet: cannot run %s\n", path.c_str());
    return 1;
}
