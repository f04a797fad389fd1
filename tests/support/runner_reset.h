// Back to a process-start runner: every setting, table and state a game run
// leaves behind. Shared by the in-process game harness and the fuzz targets.
#pragma once

#include "core/errors/error.h"
#include "core/maths/random.h"
#include "core/system/code_frame.h"
#include "core/system/console.h"
#include "core/system/timing.h"
#include "os/system/termination.h"
#include "runner/base/command_line.h"
#include "runner/datafile/game_header.h"
#include "runner/datafile/game_options.h"
#include "runner/datafile/language.h"
#include "runner/instances/sprite_seam.h"
#include "runner/loading/game_data.h"
#include "runner/loop/run_reset.h"
#include "script/code/code.h"

inline void ResetRunnerToProcessStart()
{
    GameData_Reset();
    OS_TerminationReset();
    CodeFrame_Reset();
    Runner_ResetSettings();
    Console_ResetSettings();
    Timing_Reset();
    Header_ResetSettings();
    Option_Reset();
    Language_Reset();
    Error_Reset();
    Code_Reset();
    Run_ResetAll();
    SpriteSeam_SetLookup(nullptr);
    // A game draws from the generator as a new process would, whatever ran before.
    Random_Reset();
}
