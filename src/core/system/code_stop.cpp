#include "core/system/code_stop.h"

#include "os/system/termination.h"

namespace {
bool g_game_ending = false;
}  // namespace

bool Code_StopRequested() { return !g_game_ending && OS_TerminationRequested(); }

void Code_SetGameEnding(bool ending) { g_game_ending = ending; }
