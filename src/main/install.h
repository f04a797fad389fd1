// Assembles the program: installs every subsystem into the runner's seams
// (built-in registration by group, variable families, chunk readers, frame
// loop stages, window and graphics start-up, sound, input, files) so that
// Runner_Main runs a complete game. Shared by the products' main files.
#pragma once

#include <cstddef>
#include <cstdint>

// One group of the built-in registration pre-pass: its log label and its
// registrar (null: nothing of the group is built here yet).
struct BuiltinGroup {
    const char* label;
    void (*register_group)();
};
// The groups in registration order.
const BuiltinGroup* Runner_BuiltinGroups(size_t* count);

// The header pre-pass's registration: every group announced and registered
// in order, then "Fini\n".
void Runner_RegisterAllBuiltins();

// First in a product's main (never in a test's process): SIGTERM, SIGINT,
// SIGHUP and the window's close end the program as a game's normal end does,
// and a watchdog ends it when that takes longer: the products have ended
// (their exit begun) within kRunnerWatchdogMs of the request, whatever they
// were doing. The checkers' builds run several times slower: their bound is
// longer. It does not hold the leak check that ends exit() there: the
// watchdog is stopped with every thread while the check scans, and ends the
// process, its report unwritten, when the check's matching runs past it.
#if RUNNER_SANITIZED || RUNNER_THREAD_SANITIZED
constexpr int64_t kRunnerWatchdogMs = 7500;
#else
constexpr int64_t kRunnerWatchdogMs = 1500;
#endif
void Runner_InstallTermination();

// The start of a product's main: the memory manager, the version line on
// standard output, and the executable's own path as the runner's exe path.
void Runner_BeginProcess(const char* argv0);

// Installs every subsystem; call after the command line was parsed and the
// runner state was reset (Run_ResetAll, GameData_Reset).
void Runner_InstallAll();

// After a pass: when kxg_player_run asked for another game, or this game was
// launched by one to return to (-exit), prepares the next pass (command line
// replaced, runner state reset, subsystems installed again) and answers true.
bool Runner_CheckRestart();

// Back to before Runner_InstallAll: the installed subsystems' state reset,
// the window closed, the accessor families forgotten (tests).
void Runner_ResetInstalled();
