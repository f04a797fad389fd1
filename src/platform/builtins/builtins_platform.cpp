// Each routine fetches its arguments, asks the engine and sets the result.
#include "platform/builtins/builtins_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <iterator>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/values/rvalue.h"
#include "core/system/timing.h"
#include "data/ds/builtins_ds.h"
#include "data/ds/ds_engine.h"
#include "data/save_area.h"
#include "draw/builtins/builtins_graphics.h"
#include "gfx/device/graphics_device.h"
#include "lang/runtime/entry_points.h"
#include "os/system/system_info.h"
#include "platform/builtins/builtins_achievement.h"
#include "platform/builtins/builtins_digest.h"
#include "platform/builtins/builtins_unsupported.h"
#include "platform/builtins/fixed_builtins.h"
#include "platform/builtins/platform_state.h"
#include "platform/services/achievement_queue.h"
#include "platform/services/callback_queue.h"
#include "platform/services/iap_store.h"
#include "platform/services/machine_info.h"
#include "platform/services/open_url.h"
#include "runner/base/command_line.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/builtins/constants.h"

namespace {

// Fixed answers.

constexpr FixedBuiltin kFixed[] = {
    FixedReal("os_request_permission", 1, 0),
    FixedReal("os_check_permission", 1, 0),
    FixedNone("os_powersave_enable", 1, "b0"),
    FixedReal("os_lock_orientation", 1, 0, "i0"),
    FixedReal("code_is_compiled", 0, 1),
    FixedReal("Vandu_GetPlatform", 0, 0),
    FixedReal("Vandu_GetDevice", 0, -1),
    FixedReal("Vandu_GetCPUDetails", 0, 0),
    // Nothing on this platform sets the tilt or the keypad flag.
    FixedReal("device_get_tilt_x", 0, 0),
    FixedReal("device_get_tilt_y", 0, 0),
    FixedReal("device_get_tilt_z", 0, 0),
    FixedReal("Vandu_GetTiltX", 0, 0),
    FixedReal("Vandu_GetTiltY", 0, 0),
    FixedReal("Vandu_GetTiltZ", 0, 0),
    FixedReal("device_is_keypad_open", 0, 0),
    FixedReal("Vandu_IsKeypadOpen", 0, 0),
    FixedReal("extension_stubfunc_real", 0, 0),
    FixedText("extension_stubfunc_string", 0, ""),
    FixedText("url_get_domain", 1, "localhost"),
};

// Computed answers.

void F_OsGetInfo(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    // The call hands back the index of a ds map; the id is added to that same map, and the script
    // receives the index as a number.
    const int32_t map = Win32_GetVideoAdapterInfo();
    char* id = nullptr;
    Win32_GetMachineGuid(&id);
    char udid[2048];
    // The precision stops at 2047 characters, which leaves one byte of the 2048 for the
    // terminator. A longer id is cut.
    std::snprintf(udid, sizeof udid, "%.*s", 2047, id);
    // The id was allocated by the call and belongs to this routine. It can go now because udid
    // holds its own copy.
    MM_FREE(id);
    DS_Map_AddString(map, "udid", udid);
    RValue_ReplaceReal(result, map);
}

void F_OsGetConfig(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, Header_Settings().config_name.c_str());
}

void F_OsGetLanguage(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, Win32_GetLanguageCode());
}

void F_OsGetRegion(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    // Unlike the language code above, this string is owned here and has to be freed, but not
    // before the result has been set from it.
    char* region = Win32_GetRegionCode();
    RValue_SetString(result, region);
    MM_FREE(region);
}

void F_OsIsNetworkConnected(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_ReplaceReal(result, Win32_IsNetworkConnected() ? 1 : 0);
}

void F_OsIsPaused(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_ReplaceReal(result, Platform_IsPaused() ? 1 : 0); }

void F_WindowHasFocus(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_ReplaceReal(result, Win32_WindowHasFocus() ? 1 : 0);
}

void F_GetTimer(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    // A double holds whole microseconds exactly up to 2^53, which is about 285 years' worth.
    RValue_ReplaceReal(result, double(Timing_GetMicroseconds()));
}

void F_ReleaseMode(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    // Release mode turns checking off, hence the reversed test: 0 gives checked access and 1 gives
    // unchecked. The grid accessors and the vertex calls get the same choice and so stay in step.
    const bool checked = KXGetReal(args, 0) < 0.5;
    DS_SetGridAccessors(checked);
    Vertex_SetChecked(checked);
}

void F_KxgPlayerRestarted(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_ReplaceReal(result, Platform_Restarted() ? 1 : 0);
}

void F_KxgPlayerLaunchArgs(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, Runner_Settings().player_launch_args.c_str());
}

// The first argument alone, as url_open.
void F_UrlOpenFirst(RValue* result, CInstance* self, CInstance* other, int, RValue* args)
{
    // The count is forced to 1 because F_UrlOpen refuses another one. The window or target
    // arguments of the longer forms are dropped.
    F_UrlOpen(result, self, other, 1, args);
}

// One script name with its routine. Several rows may share a routine, which is how the two
// spellings of a name behave alike.
struct RoutineRow {
    const char* name;
    int arg_count;
    int flag;
    BuiltinRoutine routine;
};

// In the family's order: web addresses, timer, platform and device queries,
// pause, window focus, network state, release mode, the player built-ins.
const RoutineRow kRoutines[] = {
    {"url_open", 1, 0, F_UrlOpen},
    {"Vandu_OpenURL", 1, 0, F_UrlOpen},
    {"url_open_ext", 2, 0, F_UrlOpenFirst},
    {"Vandu_OpenURL_ext", 2, 0, F_UrlOpenFirst},
    {"url_open_full", 3, 0, F_UrlOpenFirst},
    {"Vandu_OpenURL_full", 3, 0, F_UrlOpenFirst},
    {"get_timer", 0, 0, F_GetTimer},
    {"Vandu_GetTimer", 0, 0, F_GetTimer},
    {"os_get_info", 0, 0, F_OsGetInfo},
    {"os_get_config", 0, 0, F_OsGetConfig},
    {"Vandu_GetConfig", 0, 0, F_OsGetConfig},
    {"os_get_language", 0, 0, F_OsGetLanguage},
    {"os_get_region", 0, 0, F_OsGetRegion},
    {"os_is_paused", 0, 0, F_OsIsPaused},
    {"Vandu_OSPauseEvent", 0, 0, F_OsIsPaused},
    {"window_has_focus", 0, 0, F_WindowHasFocus},
    {"os_is_network_connected", 0, 0, F_OsIsNetworkConnected},
    {"zkl_release_mode", 1, 1, F_ReleaseMode},
    {"kxg_player_run", 4, 0, F_KxgPlayerRun},
    {"kxg_player_restarted", 0, 0, F_KxgPlayerRestarted},
    {"kxg_player_launch_args", 0, 0, F_KxgPlayerLaunchArgs},
};

// Constants, in registration order.

struct ConstantRow {
    const char* name;
    double value;
};

// Kept apart from the main table because os_psp, which depends on the game, is registered between
// the two. os_win32 and os_windows share the value 0, so a script cannot tell them apart.
const ConstantRow kOperatingSystemsBeforePsp[] = {
    {"os_unknown", -1}, {"os_win32", 0}, {"os_windows", 0}, {"os_macosx", 1},
};
// Values need to be distinct just within a group that scripts compare, and not always there:
// device_tablet and device_ios_ipad are both 2. The first row starts at 3 because 2 belongs to
// os_psp.
const ConstantRow kConstants[] = {
    {"os_ios", 3}, {"os_android", 4}, {"os_symbian", 5}, {"os_linux", 6}, {"os_winphone", 7}, {"os_tizen", 8},
    {"os_win8native", 9}, {"os_wiiu", 10}, {"os_3ds", 11}, {"os_psvita", 12}, {"os_bb10", 13}, {"os_ps4", 14},
    {"os_xboxone", 15}, {"os_ps3", 16}, {"os_xbox360", 17}, {"os_uwp", 18}, {"os_amazon", 19},
    // Native-code platforms.
    {"os_llvm_win32", 65536}, {"os_llvm_macosx", 65537}, {"os_llvm_psp", 65538}, {"os_llvm_ios", 65539},
    {"os_llvm_android", 65540}, {"os_llvm_symbian", 65541}, {"os_llvm_linux", 65542}, {"os_llvm_winphone", 65543},
    // Devices.
    {"device_ios_unknown", -1}, {"device_ios_iphone", 0}, {"device_ios_iphone_retina", 1}, {"device_ios_ipad", 2},
    {"device_ios_ipad_retina", 3}, {"device_ios_iphone5", 4}, {"device_emulator", 256}, {"device_tablet", 2},
    // Browsers.
    {"browser_not_a_browser", -1}, {"browser_unknown", 0}, {"browser_ie", 1}, {"browser_firefox", 2},
    {"browser_chrome", 3}, {"browser_safari", 4}, {"browser_safari_mobile", 5}, {"browser_opera", 6},
    {"browser_android_default", 7}, {"browser_windows_store", 8}, {"browser_tizen", 9}, {"browser_ie_mobile", 10},
    // Challenges and leaderboards.
    {"of_challenge_win", 0}, {"of_challenge_lose", 1}, {"of_challenge_tie", 2}, {"leaderboard_type_number", 0},
    {"leaderboard_type_time_mins_secs", 1},
    // Achievement events.
    {"achievement_our_info", 1002}, {"achievement_friends_info", 1003}, {"achievement_leaderboard_info", 1004},
    {"achievement_achievement_info", 1005}, {"achievement_pic_loaded", 1006},
    {"achievement_challenge_completed", 1007}, {"achievement_challenge_completed_by_remote", 1008},
    {"achievement_challenge_received", 1009}, {"achievement_challenge_list_received", 1010},
    {"achievement_challenge_launched", 1011},
    // Achievement filters and types.
    {"achievement_filter_all_players", 0}, {"achievement_filter_friends_only", 1},
    {"achievement_filter_favorites_only", 2}, {"achievement_filter_friends_alt", 3},
    {"achievement_type_achievement_challenge", 0}, {"achievement_type_achievement_score", 1},
    // Asset kinds.
    {"asset_unknown", -1}, {"asset_object", 0}, {"asset_sprite", 1}, {"asset_sound", 2}, {"asset_room", 3},
    {"asset_background", 4}, {"asset_path", 5}, {"asset_script", 6}, {"asset_font", 7}, {"asset_timeline", 8},
    // Data-structure kinds.
    {"ds_type_map", 1}, {"ds_type_list", 2}, {"ds_type_stack", 3}, {"ds_type_queue", 4}, {"ds_type_grid", 5},
    {"ds_type_priority", 6},
    // Social login modes.
    {"fb_login_default", 0}, {"fb_login_fallback_to_webview", 1}, {"fb_login_no_fallback_to_webview", 2},
    {"fb_login_forcing_webview", 3}, {"fb_login_use_system_account", 4}, {"fb_login_forcing_safari", 5},
};

// Read-only variables.

bool GetOsType(CInstance*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(OS_GetType());
    // True tells the caller that out was filled. The getters here have no failing case.
    return true;
}

bool GetOsDevice(CInstance*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(Win32_NoDevice());
    return true;
}

bool GetOsVersion(CInstance*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(Win32_GetOSVersion());
    return true;
}

// The -1 is the same value as the constant browser_not_a_browser, so a script can compare the two.
bool GetOsBrowser(CInstance*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(-1);
    return true;
}

// There is no browser to measure, so the width of the back buffer stands in, and the height below
// does likewise.
bool GetBrowserWidth(CInstance*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(Display_GetBackBufferWidth());
    return true;
}

bool GetBrowserHeight(CInstance*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(Display_GetBackBufferHeight());
    return true;
}

// The null in the last column is the place of a setter; leaving it empty is what makes these
// variables read-only.
const BuiltinAccessor kVariables[] = {
    {"os_type", GetOsType, nullptr},         {"os_device", GetOsDevice, nullptr},
    {"os_version", GetOsVersion, nullptr},   {"os_browser", GetOsBrowser, nullptr},
    {"browser_width", GetBrowserWidth, nullptr}, {"browser_height", GetBrowserHeight, nullptr},
};

// A name with no ':' (or a drive letter's) names a saved or included file.
bool NamesFile(const char* text)
{
    const char* colon = std::strchr(text, ':');
    return colon == nullptr || colon - text == 1;
}

}  // namespace

// Gives the caller a view of the static table, with its length in count. Nothing is allocated, so
// there is nothing to free.
const FixedBuiltin* Platform_FixedBuiltins(int* count)
{
    *count = int(std::size(kFixed));
    return kFixed;
}

void F_UrlOpen(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set ahead of the checks so that each early return below answers 0 without setting it again.
    RValue_ReplaceReal(result, 0);
    // The routine checks count and type itself, since it can also be called with arguments that
    // did not come through its own registered row.
    if (argc != 1) {
        Error_ReportRuntime("Illegal argument count", false);
        return;
    }
    if (args[0].Kind() != VALUE_STRING) {
        Error_ReportRuntime("Illegal argument type", false);
        return;
    }
    const char* text = RValue_GetStringText(&args[0]);
    // strchr and the later comparisons need a real string, so a missing text is treated as an
    // empty one.
    if (text == nullptr) text = "";
    if (NamesFile(text)) {
        std::string path;
        // The save area is asked first, so a saved file hides an included file of the same name.
        if (LoadSave_SaveFileExists(text)) path = LoadSave_ResolveSavePath(text);
        else if (LoadSave_BundleFileExists(text)) path = LoadSave_ResolveBundlePath(text);
        else {
            // A text without a protocol has to match an existing file. If it matches neither
            // place, it is reported and not passed on as an address.
            Error_ReportRuntime("Protocol missing from URL. Should start with http, https, mailto etc or reference a "
                                "saved or included file.",
                                false);
            return;
        }
        // "file://" and the absolute path: the file URI of this platform.
        if (!path.empty()) {
            // Reached when a file was found and its path resolved. Should the path come back
            // empty, control falls through and the text is opened as it was given.
            RValue_ReplaceReal(result, Win32_OpenURL(("file://" + path).c_str()));
            return;
        }
    }
    if (strncasecmp(text, "file:/", 6) == 0) {
        Error_ReportRuntime("file URI protocol not support.", false);
        return;
    }
    RValue_ReplaceReal(result, Win32_OpenURL(text));
}

// Launches nothing itself. It fills in the pending game change and returns, leaving the switch to
// whoever reads that record.
void F_KxgPlayerRun(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    // The count is noted before the two fetches, so that comparing it afterwards shows whether
    // either of them raised a fatal error.
    const uint32_t reports = Error_State().fatalCalls;
    const std::string game = KXGetString(args, 0);
    const std::string save = KXGetString(args, 1);
    // An argument that is no text ends this game: there is nothing to launch.
    if (Error_State().fatalCalls != reports) return;
    // Fetched after the check, so a bad argument leaves an earlier pending change untouched.
    PendingGameChange& change = Platform_PendingGameChange();
    // A saved game wins over an included one. If neither exists, the save path is recorded all the
    // same, so a missing file does not stop the request here.
    if (LoadSave_SaveFileExists(game.c_str())) change.game_file = LoadSave_ResolveSavePath(game.c_str());
    else if (LoadSave_BundleFileExists(game.c_str())) change.game_file = LoadSave_ResolveBundlePath(game.c_str());
    else change.game_file = LoadSave_ResolveSavePath(game.c_str());
    // The save folder is resolved inside the save area without a look at whether it exists.
    change.save_folder = LoadSave_ResolveSavePath(save.c_str());
    // The game to go back to is the first one of the run, not the one making this call, so a chain
    // of launches keeps one exit point.
    change.exit_game = Platform_FirstGameFile();
    // Raised last, once the other fields are filled, so the flag stands for a complete record.
    change.set = true;
    ErrorConsole->Output("Launching game from kxg_player_run..\n");
}

void InitVanduFunctions()
{
    // Takes the path from the loaded game data, so the game file must be known before this
    // function runs.
    Platform_NoteGameFile(GameData_State().path);
    Achievement_Reset();  // empties the queue
    Callback_Reset();
    // Has to follow Achievement_Reset: the other way round, the reset would empty the queue again
    // after the cache was loaded.
    Achievement_LoadCache();
    InitIAPFunctions();
    Achievement_SetAvailable(false);  // nothing logs in to the service here

    // From here on the calls register names, and their order is the order in which the registry
    // receives them. Moving a line changes the position of the names after it.
    Achievement_RegisterBuiltins();
    Unsupported_Register(UnsupportedGroup::kAds);
    for (const RoutineRow& row : kRoutines) Builtin_Register(row.name, row.routine, row.arg_count, row.flag);
    // The table is passed as a template argument, which is why it has to be a constexpr array with
    // static storage and not one built at run time.
    FixedBuiltin_RegisterTable<kFixed>();
    Unsupported_Register(UnsupportedGroup::kSocial);
    Digest_RegisterBuiltins();
    Unsupported_Register(UnsupportedGroup::kAnalyticsAndTiles);
    Unsupported_Register(UnsupportedGroup::kConsole);  // the family's last names
    JS_RegisterEntryPoints();
}

// Registers the constants in one fixed sequence, with os_psp either in its place between the two
// tables or absent.
void Vandu_RegisterConstants()
{
    for (const ConstantRow& row : kOperatingSystemsBeforePsp) Code_Constant_AddReal(row.name, row.value);
    // Fills the gap between os_macosx at 1 and os_ios at 3. For a second-generation game the name
    // is not registered, and the constants after it move up one position while their values stay
    // the same.
    if (!Header_Settings().second_generation) Code_Constant_AddReal("os_psp", 2);
    for (const ConstantRow& row : kConstants) Code_Constant_AddReal(row.name, row.value);
}

// The row count is worked out from the array itself, six at present, so a new row needs no second
// edit. This works because kVariables is a true array here and not a pointer.
void Vandu_RegisterVariables() { Variable_AddAccessorFamily(kVariables, int(sizeof kVariables / sizeof kVariables[0])); }
