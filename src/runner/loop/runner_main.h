// The runner's skeleton around the frame loop: subsystem start-up, the
// logged start-up steps (load the data file, header pre-pass, "Do The Work":
// load every chunk, prepare the game, start it), frames while the game runs,
// the game end, and the shutdown that frees everything, so the next game (or
// the next test) starts clean in the same process. No window is made here:
// the window and graphics hook in through RunnerHooks.
#pragma once

// Runs one game; answers the process exit status: 0, or 1 when the game
// could not be loaded or prepared (the reason is on standard error). A
// request to end the process (os/system/termination.h) ends the start-up
// between its stages, or the frame loop, and the run ends as a game's
// normal end does, with 0.
int Runner_Main();
// Whether the last Runner_Main read a game file: without one, the shutdown
// has no frame rates to show and no player files to write.
bool Runner_GameLoaded();

bool Runner_InitSubsystems();
// False when the frame loop must not run (the game was not loaded or did
// not start, or the process was asked to end).
bool Runner_Startup();
bool Run_DoTheWork();
bool PrepareGame();
void Runner_Shutdown();
void Runner_FreeAll();
// Ends the process at once with a status, after freeing what the run holds
// (no events run).
[[noreturn]] void Runner_ExitProcess(int status);
// The headless exit after the first room's creation code: the extensions'
// final functions, then Runner_ExitProcess with the run's end status.
[[noreturn]] void Runner_EndHeadless();
