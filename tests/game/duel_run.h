// The whole duel started in-process from the data its build embeds, with the
// clock, sleeps and message pump driven by hand: Duel_Run installs every
// subsystem and the game's code, calls `first_frame` at the end of the first
// frame (while the loaded data is still in use) and ends the run after
// `frames` frames; Duel_Stop leaves a process-start runner behind.
#pragma once

#include <string>

#include "game/game_data.h"
#include "game_harness.h"
#include "main/install.h"
#include "runner/base/command_line.h"
#include "../support/error_sink.h"

namespace harness {

using DuelFirstFrame = void (*)();

inline DuelFirstFrame g_duel_first_frame = nullptr;

inline void Duel_EndFrame(bool present)
{
    if (g_frames == 0 && g_duel_first_frame != nullptr) g_duel_first_frame();
    CountFrame(present);
}

// How a run's runner is set up; the defaults are the headless runs'.
struct DuelStart {
    int64_t now = 1000000;
    const char* exe_path = "/nonexistent/duel";
    bool headless = true;
    void (*pump)() = Pump;  // the message pump once the runner is installed
};

// From a clean reset: every subsystem and the game's code installed on the
// virtual clock with no real sleeps, errors recorded in g_errors.
inline void Duel_Install(const DuelStart& start = {})
{
    Game_ResetRefs();
    ResetAll();
    error_sink::Install(RecordError);
    g_errors.clear();
    UseVirtualClock(start.now);
    Timing_SetSleepMargin(0);
    Runner_Settings().headless = start.headless;
    Runner_Settings().exe_path = start.exe_path;
    Runner_InstallAll();
    Timing_SetMessagePump(start.pump);  // installing replaces it
    Game_Install();
}

// Answers the runner's exit status; errors reported on the way are in g_errors.
inline int Duel_Run(int frames, DuelFirstFrame first_frame)
{
    Duel_Install();
    g_frames = 0;
    g_frame_limit = frames;
    g_duel_first_frame = first_frame;
    Runner_Hooks().end_frame = Duel_EndFrame;
    return Runner_Main();
}

inline void Duel_Stop()
{
    Runner_Hooks().end_frame = nullptr;
    g_duel_first_frame = nullptr;
    Runner_ResetInstalled();
    ResetAll();
    Game_ResetRefs();
}

// The first error a failed run reported, for a failure message.
inline std::string Duel_FirstError() { return g_errors.empty() ? "" : g_errors.front(); }

}  // namespace harness
