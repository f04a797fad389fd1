// Entry point of the generic runner.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/console.h"
#include "core/memory.h"
#include "data/options_ini.h"
#include "runner/command_line.h"
#include "runner/game_data.h"
#include "runner/game_header.h"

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
    OptionsIni_Install();

    if (!RunnerLoadGame() || !GameData_ReadHeader() || !LoadGameData()) {
        DebugConsole->Output("Failed to load the game\n");
        std::fprintf(stderr, "%s\n", LoadError_Text(GameData_Error()).c_str());
        GameData_Unload();
        return 1;
    }
    std::printf("Loaded %s (game \"%s\"); the frame loop is not built yet\n", GameData_State().path.c_str(),
                Header_Settings().game_name.c_str());
    GameData_Unload();
    return 0;
}
