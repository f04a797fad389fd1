// The Steam glue's base: loading the library beside the executable, its entry
// points and interfaces, the initialised flag, the ids handed to scripts,
// the asynchronous Steam event, the per-step hook and the shutdown. The
// glue starts only when the game's header names an application id; until
// then, and whenever the library is missing or refuses, every steam_*
// built-in answers its default. Main thread only: handlers run inside
// Steam_Update.
#pragma once

#include <cstdint>
#include <string>

#include "platform/steam/steam_api.h"

constexpr int32_t kSteamAsyncEvent = 69;  // the Other event of Steam results
constexpr const char* kSteamLibraryName = "libsteam_api.so";

struct SteamEntryPoints {
    SteamAPI_Init_t init = nullptr;
    SteamAPI_InitSafe_t init_safe = nullptr;
    SteamClient_t client = nullptr;
    SteamAPI_GetHSteamUser_t get_user = nullptr;
    SteamAPI_GetHSteamPipe_t get_pipe = nullptr;
    SteamAPI_RunCallbacks_t run_callbacks = nullptr;
    SteamAPI_RegisterCallback_t register_callback = nullptr;
    SteamAPI_UnregisterCallback_t unregister_callback = nullptr;
    SteamAPI_RegisterCallResult_t register_call_result = nullptr;
    SteamAPI_UnregisterCallResult_t unregister_call_result = nullptr;
    SteamAPI_Shutdown_t shutdown = nullptr;
};

// Obtained once at start-up; any of them may be null.
struct SteamInterfaceContext {
    ISteamClient* client = nullptr;
    ISteamUser* user = nullptr;
    ISteamFriends* friends = nullptr;
    ISteamUtils* utils = nullptr;
    ISteamUserStats* user_stats = nullptr;
    ISteamApps* apps = nullptr;
    ISteamRemoteStorage* remote_storage = nullptr;
    ISteamScreenshots* screenshots = nullptr;
    ISteamUGC* ugc = nullptr;
};

// Start-up: when the header's application id is not 0, loads the library,
// initialises it, obtains the interfaces, installs the warning hook and
// starts every service. False (and nothing looked for) for id 0.
bool Steam_Init();
bool Steam_IsInitialised();
// Loads the library and looks up its entry points; false when either fails
// (the reason is kept, the module stays loaded until Steam_UnloadLibrary).
bool Steam_LoadLibrary();
// Looks up all eleven entry points, logging each missing one.
bool Steam_GetEntryPoints();
void Steam_UnloadLibrary();
// "Error loading ..." or "Failed to find steam api functions"; "" when none.
const std::string& Steam_FailureReason();  // [for tests]

// Once per step: the library's due handlers, then the statistics store.
void Steam_Update();
// End of the run, in the services' order; nothing when not initialised.
void Steam_Shutdown();
// Writes the library's text to the error console (standard output and the
// -debugoutput file) as it is.
void Steam_WarningHook(int severity, const char* text);

const SteamEntryPoints& Steam_Entry();
const SteamInterfaceContext& Steam_Interfaces();
// The running application's id as the library gives it (0 without utils).
AppId_t Steam_AppId();

// The id of an asynchronous Steam request: the next value of the counter
// every asynchronous request shares.
using SteamRequestId = int32_t;
SteamRequestId Steam_TakeRequestId();
// Posts a map as the asynchronous Steam event; the event owns it.
void Steam_PostEvent(int32_t map);

// Tests: the library to load instead of the one beside the executable (""
// restores that).
void Steam_SetLibraryPath(const std::string& path);  // [for tests]
// Tests: shuts a running glue down and forgets everything, the path too.
void Steam_Reset();
