// The fake library: one set of interface objects over FakeSteam(). Built
// twice, the second time without two exports (FAKE_STEAM_PARTIAL).
#include "fake_steam.h"

#include <algorithm>
#include <cstring>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

FakeSteamState g_state;

void Note(const std::string& line) { g_state.journal.push_back(line); }

class User final : public ISteamUser {
public:
    bool BLoggedOn() override { return g_state.logged_on; }
    uint64_t GetSteamID() override { return g_state.steam_id; }
};

class Friends final : public ISteamFriends {
public:
    const char* GetPersonaName() override { return g_state.persona_name.c_str(); }
    const char* GetFriendPersonaName(uint64_t user) override
    {
        auto it = g_state.known_names.find(user);
        return it != g_state.known_names.end() ? it->second.c_str() : "[unknown]";
    }
    void ActivateGameOverlay(const char* dialog) override { Note(std::string("ActivateGameOverlay ") + dialog); }
    void ActivateGameOverlayToUser(const char* dialog, uint64_t user) override
    {
        Note(std::string("ActivateGameOverlayToUser ") + dialog + " " + std::to_string(user));
    }
    void ActivateGameOverlayToWebPage(const char* url) override
    {
        Note(std::string("ActivateGameOverlayToWebPage ") + url);
    }
    void ActivateGameOverlayToStore(AppId_t app, int flag) override
    {
        Note("ActivateGameOverlayToStore " + std::to_string(app) + " " + std::to_string(flag));
    }
    bool RequestUserInformation(uint64_t user, bool name_only) override
    {
        Note("RequestUserInformation " + std::to_string(user) + (name_only ? " name" : " all"));
        return g_state.known_names.count(user) == 0;
    }
};

class Utils final : public ISteamUtils {
public:
    AppId_t GetAppID() override { return g_state.app_id; }
    bool IsOverlayEnabled() override { return g_state.overlay_enabled; }
};

template <class T>
bool Read(const std::map<std::string, T>& values, const char* name, T* out)
{
    auto it = values.find(name);
    if (it == values.end()) return false;
    *out = it->second;
    return true;
}

template <class T>
bool Write(std::map<std::string, T>& values, const char* name, T value)
{
    auto it = values.find(name);
    if (it == values.end()) return false;
    it->second = value;
    return true;
}

class UserStats final : public ISteamUserStats {
public:
    bool RequestCurrentStats() override
    {
        Note("RequestCurrentStats");
        return true;
    }
    bool GetStat(const char* name, int32_t* value) override { return Read(g_state.int_stats, name, value); }
    bool GetStat(const char* name, float* value) override { return Read(g_state.float_stats, name, value); }
    bool SetStat(const char* name, int32_t value) override { return Write(g_state.int_stats, name, value); }
    bool SetStat(const char* name, float value) override { return Write(g_state.float_stats, name, value); }
    bool UpdateAvgRateStat(const char* name, float count, double session_length) override
    {
        if (session_length <= 0) return false;
        return Write(g_state.float_stats, name, float(count / session_length));
    }
    bool GetAchievement(const char* name, bool* achieved) override { return Read(g_state.achievements, name, achieved); }
    bool SetAchievement(const char* name) override { return Write(g_state.achievements, name, true); }
    bool ClearAchievement(const char* name) override { return Write(g_state.achievements, name, false); }
    bool StoreStats() override
    {
        Note("StoreStats");
        return g_state.store_accepts;
    }
    bool ResetAllStats(bool achievements_too) override
    {
        Note(achievements_too ? "ResetAllStats achievements" : "ResetAllStats");
        for (auto& [name, value] : g_state.int_stats) value = 0;
        for (auto& [name, value] : g_state.float_stats) value = 0;
        if (achievements_too)
            for (auto& [name, value] : g_state.achievements) value = false;
        return true;
    }
};

class Apps final : public ISteamApps {
public:
    const char* GetCurrentGameLanguage() override { return g_state.language.c_str(); }
    const char* GetAvailableGameLanguages() override { return g_state.available_languages.c_str(); }
};

class Screenshots final : public ISteamScreenshots {
public:
    ScreenshotHandle AddScreenshotToLibrary(const char* file, const char* thumbnail, int width, int height) override
    {
        Note(std::string("AddScreenshotToLibrary ") + file + " " + (thumbnail ? thumbnail : "-") + " " +
             std::to_string(width) + "x" + std::to_string(height));
        return g_state.next_screenshot++;
    }
    void HookScreenshots(bool hook) override { g_state.screenshots_hooked = hook; }
};

User g_user;
Friends g_friends;
Utils g_utils;
UserStats g_user_stats;
Apps g_apps;
ISteamRemoteStorage g_remote_storage;
Screenshots g_screenshots;
ISteamUGC g_ugc;

constexpr HSteamUser kUser = 1;
constexpr HSteamPipe kPipe = 2;

// An interface only for its own version under the handles the fake gave.
template <class T>
T* Hand(T* object, HSteamUser user, HSteamPipe pipe, const char* version, const char* expected)
{
    g_state.versions_asked.push_back(version);
    return user == kUser && pipe == kPipe && std::strcmp(version, expected) == 0 ? object : nullptr;
}

class Client final : public ISteamClient {
public:
    ISteamUser* GetISteamUser(HSteamUser u, HSteamPipe p, const char* v) override
    {
        return Hand(&g_user, u, p, v, STEAMUSER_INTERFACE_VERSION);
    }
    ISteamFriends* GetISteamFriends(HSteamUser u, HSteamPipe p, const char* v) override
    {
        return Hand(&g_friends, u, p, v, STEAMFRIENDS_INTERFACE_VERSION);
    }
    ISteamUtils* GetISteamUtils(HSteamPipe p, const char* v) override
    {
        return Hand(&g_utils, kUser, p, v, STEAMUTILS_INTERFACE_VERSION);
    }
    ISteamUserStats* GetISteamUserStats(HSteamUser u, HSteamPipe p, const char* v) override
    {
        return Hand(&g_user_stats, u, p, v, STEAMUSERSTATS_INTERFACE_VERSION);
    }
    ISteamApps* GetISteamApps(HSteamUser u, HSteamPipe p, const char* v) override
    {
        return Hand(&g_apps, u, p, v, STEAMAPPS_INTERFACE_VERSION);
    }
    ISteamRemoteStorage* GetISteamRemoteStorage(HSteamUser u, HSteamPipe p, const char* v) override
    {
        return Hand(&g_remote_storage, u, p, v, STEAMREMOTESTORAGE_INTERFACE_VERSION);
    }
    ISteamScreenshots* GetISteamScreenshots(HSteamUser u, HSteamPipe p, const char* v) override
    {
        return Hand(&g_screenshots, u, p, v, STEAMSCREENSHOTS_INTERFACE_VERSION);
    }
    ISteamUGC* GetISteamUGC(HSteamUser u, HSteamPipe p, const char* v) override
    {
        return Hand(&g_ugc, u, p, v, STEAMUGC_INTERFACE_VERSION);
    }
    void SetWarningMessageHook(SteamWarningHook_t hook) override { g_state.warning_hook = hook; }
};

Client g_client;

}  // namespace

FakeSteamState& FakeSteam() { return g_state; }

void FakeSteam_Reset() { g_state = FakeSteamState(); }

void FakeSteam_QueueNotice(int number, const void* record, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(record);
    g_state.pending.push_back({number, std::vector<uint8_t>(bytes, bytes + size), 0, false});
}

void FakeSteam_CompleteCall(SteamAPICall_t call, const void* record, size_t size, bool io_failure)
{
    const auto* bytes = static_cast<const uint8_t*>(record);
    g_state.pending.push_back({0, std::vector<uint8_t>(bytes, bytes + size), call, io_failure});
}

int FakeSteam_Count(const std::string& line)
{
    return int(std::count(g_state.journal.begin(), g_state.journal.end(), line));
}

FAKE_EXPORT bool SteamAPI_Init()
{
    Note("SteamAPI_Init");
    return g_state.init_succeeds;
}

#ifndef FAKE_STEAM_PARTIAL
FAKE_EXPORT bool SteamAPI_InitSafe()
{
    Note("SteamAPI_InitSafe");
    return g_state.init_succeeds;
}
#endif

FAKE_EXPORT ISteamClient* SteamClient() { return &g_client; }
FAKE_EXPORT HSteamUser SteamAPI_GetHSteamUser() { return kUser; }
FAKE_EXPORT HSteamPipe SteamAPI_GetHSteamPipe() { return kPipe; }

// Delivers what was queued before this call; a handler may queue more for
// the next one.
FAKE_EXPORT void SteamAPI_RunCallbacks()
{
    Note("SteamAPI_RunCallbacks");
    std::vector<FakeSteamState::Delivery> due;
    due.swap(g_state.pending);
    for (FakeSteamState::Delivery& d : due) {
        void* record = d.record.empty() ? nullptr : d.record.data();
        if (d.call == 0) {
            std::vector<CCallbackBase*> hearers;
            auto [from, to] = g_state.callbacks.equal_range(d.number);
            for (auto it = from; it != to; ++it) hearers.push_back(it->second);
            for (CCallbackBase* c : hearers) c->Run(record);
            continue;
        }
        auto it = g_state.call_results.find(d.call);
        if (it == g_state.call_results.end()) continue;
        CCallbackBase* c = it->second;
        g_state.call_results.erase(it);  // a call answers once
        c->Run(record, d.io_failure, d.call);
    }
}

FAKE_EXPORT void SteamAPI_RegisterCallback(CCallbackBase* callback, int number)
{
    Note("RegisterCallback " + std::to_string(number));
    g_state.callbacks.insert({number, callback});
}

FAKE_EXPORT void SteamAPI_UnregisterCallback(CCallbackBase* callback)
{
    Note("UnregisterCallback " + std::to_string(callback->m_iCallback));
    for (auto it = g_state.callbacks.begin(); it != g_state.callbacks.end();)
        it = it->second == callback ? g_state.callbacks.erase(it) : std::next(it);
}

FAKE_EXPORT void SteamAPI_RegisterCallResult(CCallbackBase* callback, SteamAPICall_t call)
{
    Note("RegisterCallResult " + std::to_string(call));
    g_state.call_results[call] = callback;
}

#ifndef FAKE_STEAM_PARTIAL
FAKE_EXPORT void SteamAPI_UnregisterCallResult(CCallbackBase* callback, SteamAPICall_t call)
{
    Note("UnregisterCallResult " + std::to_string(call));
    auto it = g_state.call_results.find(call);
    if (it != g_state.call_results.end() && it->second == callback) g_state.call_results.erase(it);
}
#endif

FAKE_EXPORT void SteamAPI_Shutdown() { Note("SteamAPI_Shutdown"); }
