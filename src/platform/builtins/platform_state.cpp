/*
 * Keeps the platform state in file-level variables and moves it on once per platform step. A focus
 * loss only raises a signal; the next Vandu_Update turns it into the paused flag, and a later
 * update without a new signal clears that flag. Platform_Install hooks the update into the runner,
 * and Platform_Reset puts the variables back to their start values.
 */
#include "platform/builtins/platform_state.h"

#include "core/system/console.h"
#include "os/desktop/window_focus.h"
#include "platform/builtins/builtins_platform.h"
#include "platform/extensions/extensions.h"
#include "platform/extensions/external_functions.h"
#include "platform/services/achievement_queue.h"
#include "platform/services/callback_queue.h"
#include "platform/services/machine_info.h"
#include "platform/services/open_url.h"
#include "runner/base/runner_hooks.h"
#include "script/code/script_host.h"

namespace {

bool g_pause_signalled = false;
bool g_paused = false;
bool g_restarted = false;
PendingGameChange g_pending;
std::string g_first_game_file;

}  // namespace

void OS_SignalPause() { g_pause_signalled = true; }

bool Platform_IsPaused() { return g_paused; }

void Vandu_Update()
{
    // The video driver forgets the watch when it restarts: arm it again.
    OS_WatchFocusLoss(OS_SignalPause);
    Achievement_Update();
    // The signal is tested before the old flag, so a new signal during a paused step keeps the
    // flag true for one more step instead of clearing it.
    if (g_pause_signalled) {
        ErrorConsole->Output("Pause event has been registered for this frame\n");
        g_paused = true;
        g_pause_signalled = false;
    } else if (g_paused) {
        ErrorConsole->Output("Pause event has been unregistered\n");
        g_paused = false;
    }
}

// The postings still queued wait in the player's cache file for the next run.
void Vandu_Shutdown() { Achievement_SaveCache(); }

PendingGameChange& Platform_PendingGameChange() { return g_pending; }

void Platform_NoteGameFile(const std::string& path)
{
    // Later paths are ignored: after a first non-empty path, noting another one changes nothing
    // until Platform_Reset.
    if (g_first_game_file.empty()) g_first_game_file = path;
}

const std::string& Platform_FirstGameFile() { return g_first_game_file; }

void Platform_SetRestarted(bool restarted) { g_restarted = restarted; }
bool Platform_Restarted() { return g_restarted; }

void Platform_Install()
{
    // The host is copied, changed in one member and set back, so its other callbacks survive.
    ScriptHost host = Script_Host();
    host.registerPlatformConstants = Vandu_RegisterConstants;
    Script_SetHost(host);
    Vandu_RegisterVariables();
    RunnerHooks& hooks = Runner_Hooks();
    hooks.platform_update = Vandu_Update;
    // A window_active hook that is already set stays in place, unlike platform_update, which is
    // replaced.
    if (hooks.window_active == nullptr) hooks.window_active = Win32_WindowHasFocus;
    OS_WatchFocusLoss(OS_SignalPause);
    Extension_Install();
}

void Platform_Reset()
{
    g_pause_signalled = false;
    g_paused = false;
    g_restarted = false;
    g_pending = PendingGameChange();
    g_first_game_file.clear();
    Platform_SetUrlSpawner(nullptr);
    Achievement_Reset();
    Callback_Reset();
    Extension_Reset();
    // The records go; loaded libraries stay until the process ends.
    DLL_ResizeTable(0);
}
