// Entry point of the generic runner.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/console.h"
#include "core/memory.h"
#include "main/install.h"
#include "os/at_files.h"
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
    std::filesystem::path exe = ExePath(argv[0]);
    settings.exe_path = exe.string();
    std::error_code ec;
    std::filesystem::path beside = exe.parent_path() / "data.win";
    if (std::filesystem::is_regular_file(beside, ec)) settings.game_file = beside.string();
    Runner_ParseCommandLine(Runner_JoinArguments(argc, argv).c_str());

    OS_MoveAtFiles(".");
    Run_ResetAll();
    Runner_InstallAll();
    int status = Runner_Main();
    while (Runner_CheckRestart()) status = Runner_Main();
    return status;
}
