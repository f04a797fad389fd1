#include "registries.h"

#include "core/errors/error.h"
#include "core/system/console.h"
#include "main/install.h"
#include "runner/base/command_line.h"
#include "runner/datafile/game_header.h"
#include "runner/loading/game_data.h"
#include "runner/loop/run_reset.h"
#include "runner/loop/runner_main.h"

namespace {

DummyConsole quiet;
tagIConsole* saved[3] = {};

}  // namespace

void RunnerRegistries_Fill(bool second_generation)
{
    saved[0] = ErrorConsole;
    saved[1] = DebugConsole;
    saved[2] = LogConsole;
    ErrorConsole = DebugConsole = LogConsole = &quiet;
    Runner_ResetSettings();
    RunnerSettings& settings = Runner_Settings();
    settings.headless = true;
    settings.no_errors = true;
    settings.no_audio = true;
    GameData_Reset();
    Run_ResetAll();
    Runner_InstallAll();
    Runner_InitSubsystems();
    // The header of a game of this generation, and nothing left from a game
    // loaded before in this process.
    Header_ResetSettings();
    // The header pre-pass gives every game the newer header's layout before
    // the functions are registered, whichever header chunk the file holds.
    Header_Settings().generation = 800;
    Header_Settings().second_generation = second_generation;
    Console_Settings().second_generation = second_generation;
}

void RunnerRegistries_Clear()
{
    Runner_FreeAll();
    Runner_ResetInstalled();
    Run_ResetAll();
    GameData_Reset();
    Runner_ResetSettings();
    Header_ResetSettings();
    Error_Reset();
    ErrorConsole = saved[0];
    DebugConsole = saved[1];
    LogConsole = saved[2];
}
