// Entry point of the generic runner.
#include <filesystem>
#include <system_error>

#include "main/install.h"
#include "input/desktop_dialogs.h"
#include "os/system/process.h"
#include "runner/base/command_line.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"
#include "runner/loop/runner_main.h"

int main(int argc, char** argv)
{
    OS_OpenStandardStreams();
    // A copy of this program started to show one dialog box.
    if (int code = 0; DesktopDialogs_BoxProcess(argc, argv, &code)) return code;
    Runner_InstallTermination();
    Runner_BeginProcess(argv[0]);
    RunnerSettings& settings = Runner_Settings();
    std::error_code ec;
    const std::filesystem::path beside = std::filesystem::path(settings.exe_path).parent_path() / "data.win";
    // The overload with ec reports a failed lookup as false instead of throwing. The path is
    // stored before the arguments are parsed, so it cannot overwrite what parsing stores.
    if (std::filesystem::is_regular_file(beside, ec)) settings.game_file = beside.string();
    Runner_ParseArguments(argc, argv);
    // Set after parsing, so it holds whatever the arguments were.
    settings.move_at_files = true;

    Run_ResetAll();
    Runner_InstallAll();
    // Each restarted pass overwrites status, so the process returns the last pass's result.
    int status = Runner_Main();
    while (Runner_CheckRestart()) status = Runner_Main();
    return status;
}
