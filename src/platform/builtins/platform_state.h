// The platform family's state and its per-step work: the system pause
// notice (a focus loss to another program makes os_is_paused true for the
// one following step), the pending change of game that kxg_player_run
// records for the runner loop, and whether this process has restarted for
// such a change. Platform_Install hooks the family into the script layer
// (constants, variables) and the frame loop (platform step, focus).
#pragma once

#include <string>

// Called as the game window loses the focus to another program.
void OS_SignalPause();
// True during the step after a pause signal.
bool Platform_IsPaused();
// The platform step, right after the input update of every step.
void Vandu_Update();
// End of the run.
void Vandu_Shutdown();

// Owned by the runner loop once set; consumed by its restart.
struct PendingGameChange {
    bool set = false;
    std::string game_file;    // the new game's data file
    std::string save_folder;  // the save area the new game is to use
    std::string exit_game;    // the first game data file of this process
};
PendingGameChange& Platform_PendingGameChange();
// The first game data file this process loaded ("" until known).
void Platform_NoteGameFile(const std::string& path);
const std::string& Platform_FirstGameFile();
// Set by the runner loop when it restarts for a change of game.
void Platform_SetRestarted(bool restarted);
bool Platform_Restarted();

// Registers the constants hook, the variable accessors, the platform step,
// the window-focus hook of the frame loop, the focus-loss watch and the
// extension support.
void Platform_Install();
// Process-start state (flags, pending change, URL spawner, extension
// packages, external function records); hooks stay.
void Platform_Reset();
