/*
 * Loads the Steam library, resolves its entry points by name and keeps pointers, interfaces and
 * state in one shared record, g_steam. Steam_Init runs load, lookup, the library's own
 * initialisation, interface gathering and service start in that order, and unloads the module
 * again if loading or initialising fails. Steam_Update delivers due callbacks, and Steam_Shutdown
 * undoes the start-up from the services back to the module. Other code reads the record through
 * Steam_Entry and Steam_Interfaces, whose pointers are null before start-up and after shutdown.
 */
#include "platform/steam/steam_glue.h"

#include <cerrno>
#include <filesystem>

#include "core/system/console.h"
#include "os/files/dynamic_library.h"
#include "platform/steam/steam_cloud.h"
#include "platform/steam/steam_friends.h"
#include "platform/steam/steam_stats.h"
#include "platform/steam/steam_workshop.h"
#include "runner/base/async_requests.h"
#include "runner/base/command_line.h"
#include "runner/datafile/game_header.h"

namespace {

struct SteamLibrary {
    OSLibrary* module = nullptr;
    SteamEntryPoints entry;
    // One failed lookup sets this and later successes leave it set, so a single missing name fails
    // the whole load.
    bool lookup_failed = false;
    std::string failure;
    bool initialised = false;
    AppId_t app_id = 0;
    SteamInterfaceContext interfaces;
};

SteamLibrary g_steam;
std::string g_library_path;  // tests' replacement; "" for the executable's folder

// Only the executable's own folder, by absolute path: never the system's
// search path, the working folder or the save area.
std::string LibraryPath()
{
    // A test path is used as given. Otherwise the folder comes from the executable: with the
    // working folder /opt, exe_path game/runner gives /opt/game/libsteam_api.so. An empty result
    // means the folder is unknown, and Steam_LoadLibrary then loads nothing.
    if (!g_library_path.empty()) return g_library_path;
    const std::string& exe = Runner_Settings().exe_path;
    if (exe.empty()) return "";
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(exe, ec).parent_path();
    if (ec) return "";
    return (folder / kSteamLibraryName).string();
}

// T is deduced from the slot, so the untyped symbol is cast to that entry point's own function
// type. A miss is logged and the caller goes on, so one run lists every missing name.
template <class T>
void Find(const char* name, T* slot)
{
    errno = 0;
    *slot = reinterpret_cast<T>(OS_FindSymbol(g_steam.module, name));
    if (*slot != nullptr) return;
    ErrorConsole->Output("ERROR: Failed to find function %s error %d\n", name, errno);
    ErrorConsole->Output("%s\n", OS_LibraryError().c_str());
    g_steam.lookup_failed = true;
}

void ObtainInterfaces()
{
    SteamInterfaceContext& i = g_steam.interfaces;
    // Cleared first, so that without a client every interface reads as null instead of keeping an
    // earlier run's pointer.
    i = SteamInterfaceContext();
    i.client = g_steam.entry.client();
    if (i.client == nullptr) return;
    const HSteamUser user = g_steam.entry.get_user();
    const HSteamPipe pipe = g_steam.entry.get_pipe();
    i.user = i.client->GetISteamUser(user, pipe, STEAMUSER_INTERFACE_VERSION);
    i.friends = i.client->GetISteamFriends(user, pipe, STEAMFRIENDS_INTERFACE_VERSION);
    i.utils = i.client->GetISteamUtils(pipe, STEAMUTILS_INTERFACE_VERSION);
    i.user_stats = i.client->GetISteamUserStats(user, pipe, STEAMUSERSTATS_INTERFACE_VERSION);
    i.apps = i.client->GetISteamApps(user, pipe, STEAMAPPS_INTERFACE_VERSION);
    i.remote_storage = i.client->GetISteamRemoteStorage(user, pipe, STEAMREMOTESTORAGE_INTERFACE_VERSION);
    i.screenshots = i.client->GetISteamScreenshots(user, pipe, STEAMSCREENSHOTS_INTERFACE_VERSION);
    i.ugc = i.client->GetISteamUGC(user, pipe, STEAMUGC_INTERFACE_VERSION);
}

// Every service's callbacks go before the library itself ends.
void EndServices()
{
    Steam_UserStats_Shutdown();
    Steam_RemoteStorage_Shutdown();
    Steam_Screenshots_Shutdown();
    Steam_Friends_Shutdown();
    Steam_UGC_Shutdown();
}

}  // namespace

bool Steam_LoadLibrary()
{
    const std::string path = LibraryPath();
    // Zeroed so that the number logged below comes from this load and not from an earlier call;
    // with an unknown folder it stays 0.
    errno = 0;
    // Its threads may post events, each with a map.
    if (!path.empty()) DsMutex_ShareTables();
    g_steam.module = path.empty() ? nullptr : OS_LoadLibrary(path);
    const int error = errno;
    if (g_steam.module == nullptr) {
        ErrorConsole->Output("ERROR: Failed to load %s error %d\n", kSteamLibraryName, error);
        ErrorConsole->Output("%s\n", path.empty() ? "the executable's folder is unknown" : OS_LibraryError().c_str());
        g_steam.failure = std::string("Error loading ") + kSteamLibraryName;
        return false;
    }
    if (!Steam_GetEntryPoints()) {
        g_steam.failure = "Failed to find steam api functions";
        return false;
    }
    return true;
}

bool Steam_GetEntryPoints()
{
    SteamEntryPoints& e = g_steam.entry;
    Find("SteamAPI_Init", &e.init);
    Find("SteamAPI_InitSafe", &e.init_safe);
    Find("SteamClient", &e.client);
    Find("SteamAPI_GetHSteamUser", &e.get_user);
    Find("SteamAPI_GetHSteamPipe", &e.get_pipe);
    Find("SteamAPI_RunCallbacks", &e.run_callbacks);
    Find("SteamAPI_RegisterCallback", &e.register_callback);
    Find("SteamAPI_UnregisterCallback", &e.unregister_callback);
    Find("SteamAPI_RegisterCallResult", &e.register_call_result);
    Find("SteamAPI_UnregisterCallResult", &e.unregister_call_result);
    Find("SteamAPI_Shutdown", &e.shutdown);
    return !g_steam.lookup_failed;
}

void Steam_UnloadLibrary()
{
    if (g_steam.module == nullptr) return;
    OS_FreeLibrary(g_steam.module);
    g_steam.module = nullptr;
    // Handlers that outlive the module find null entry points here; the handler templates test for
    // that before they unregister.
    g_steam.entry = SteamEntryPoints();
}

const std::string& Steam_FailureReason() { return g_steam.failure; }

bool Steam_Init()
{
    if (g_steam.initialised || Header_Settings().steam_app_id == 0) return false;
    // A new start-up (a restarted runner loop) looks afresh.
    g_steam.lookup_failed = false;
    g_steam.failure.clear();
    if (!Steam_LoadLibrary()) {
        ErrorConsole->Output("%s\n", g_steam.failure.c_str());
        Steam_UnloadLibrary();
        return false;
    }
    if (!g_steam.entry.init()) {
        ErrorConsole->Output("SteamAPI_Init() failed\n");
        Steam_UnloadLibrary();
        return false;
    }
    ObtainInterfaces();
    SteamInterfaceContext& i = g_steam.interfaces;
    if (i.client != nullptr) i.client->SetWarningMessageHook(Steam_WarningHook);
    g_steam.app_id = i.utils != nullptr ? i.utils->GetAppID() : 0;
    // Services start after the interfaces and the application id are in place, since they can read
    // both through the accessors. The flag is set last, so Steam_IsInitialised is still false
    // while they start.
    Steam_UserStats_Init();
    Steam_RemoteStorage_Init();
    Steam_Screenshots_Init();
    Steam_Friends_Init();
    Steam_UGC_Init();
    g_steam.initialised = true;
    return true;
}

bool Steam_IsInitialised() { return g_steam.initialised; }

void Steam_Update()
{
    if (!g_steam.initialised) return;
    // The flag guards this pointer, which is null while no library is loaded. Handlers run inside
    // the call, so the store after it sees what they changed in this step.
    g_steam.entry.run_callbacks();
    Steam_StoreStatsIfPending();
}

void Steam_Shutdown()
{
    if (!g_steam.initialised) return;
    ErrorConsole->Output("Steam_Shutdown\n");
    // The order matters: handlers unregister through the entry points, the library's shutdown is
    // reached through one too, and unloading the module makes them all unusable.
    EndServices();
    g_steam.entry.shutdown();
    g_steam.initialised = false;
    g_steam.interfaces = SteamInterfaceContext();
    Steam_UnloadLibrary();
}

// The library's text is data, never a format.
void Steam_WarningHook(int, const char* text) { ErrorConsole->Output("%s", text != nullptr ? text : ""); }

const SteamEntryPoints& Steam_Entry() { return g_steam.entry; }
const SteamInterfaceContext& Steam_Interfaces() { return g_steam.interfaces; }
AppId_t Steam_AppId() { return g_steam.app_id; }

SteamRequestId Steam_TakeRequestId() { return AsyncRequest_TakeId(); }

void Steam_PostEvent(int32_t map) { Async_PostEvent(map, kSteamAsyncEvent); }

void Steam_SetLibraryPath(const std::string& path) { g_library_path = path; }

void Steam_Reset()
{
    // The same teardown as Steam_Shutdown, without its console line. The unload comes before the
    // record is replaced, since a blank record would lose the module pointer.
    if (g_steam.initialised) {
        EndServices();
        g_steam.entry.shutdown();
    }
    Steam_UnloadLibrary();
    g_steam = SteamLibrary();
    g_library_path.clear();
}
