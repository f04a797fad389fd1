/*
 * Joins the process's termination request with the game-ending flag, which masks it, and gives
 * long loops a rate-limited look at the window first.
 */
#include "core/system/code_stop.h"

#include "os/system/clock.h"
#include "os/system/termination.h"

namespace {
bool g_game_ending = false;
void (*g_window_look)() = nullptr;
int64_t g_last_look_us = 0;
constexpr int64_t kLookEveryUs = 50000;
}  // namespace

bool Code_StopRequested() { return !g_game_ending && OS_TerminationRequested(); }

bool Code_StopInLongStep()
{
    if (g_window_look != nullptr) {
        const int64_t now = OS_ClockMicroseconds();
        if (now - g_last_look_us >= kLookEveryUs) {
            // Stamped before the look, so a check made from inside it does not start another.
            g_last_look_us = now;
            g_window_look();
        }
    }
    return Code_StopRequested();
}

void Code_SetGameEnding(bool ending) { g_game_ending = ending; }

void Code_SetWindowLook(void (*look)())
{
    g_window_look = look;
    g_last_look_us = 0;
}

bool Code_HasWindowLook() { return g_window_look != nullptr; }
