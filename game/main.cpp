// Entry point of the duel: the runner with the game layer's embedded data and
// native code handed over through the loader.
#include "game/game_data.h"
#include "input/desktop_dialogs.h"
#include "main/install.h"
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
    // The game file is the executable itself; options.ini is sought beside it.
    Runner_BeginProcess(argv[0]);
    Runner_ParseArguments(argc, argv);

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
