// Entry point of the duel: the runner with the game layer's embedded data and
// native code handed over through the loader.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/memory.h"
#include "game/game_data.h"
#include "main/install.h"
#include "runner/command_line.h"
#include "runner/run_state.h"
#include "runner/runner_main.h"

namespace {

constexpr int kMajor = 1, kMinor = 0, kBuild = 0, kRevision = 0;

std::filesystem::path ExePath(const char* argv0)
{
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return self;
    return std::filesystem::absolute(argv0, ec);
}

}  // namespace

int main(int argc, char** argv)
{
    MemoryManager_Init();
    std::printf("Vandu Games Runner v%d.%d(%d)[r%d]\n", kMajor, kMinor, kBuild, kRevision);

    RunnerSettings& settings = Runner_Settings();
    // The game file is the executable itself; options.ini is sought beside it.
    settings.exe_path = ExePath(argv[0]).string();
    Runner_ParseCommandLine(Runner_JoinArguments(argc, argv).c_str());

    Run_ResetAll();
    Runner_InstallAll();
    Game_Install();
    int status = Runner_Main();
    while (Runner_CheckRestart()) {
        Game_Install();
        status = Runner_Main();
    }
    return status;
}
