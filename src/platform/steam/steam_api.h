// Our own description of the Steam library's interface: the entry points the
// glue looks up, the client object and the eight interfaces with only the
// methods the glue calls, the callback base through which notices and call
// results arrive, and the records the glue reads. The glue and the test fake
// both include this header, so they agree by construction; the real
// library's entry names, method order and record layouts are unverified.
#pragma once

#include <cstdint>

using HSteamUser = int32_t;
using HSteamPipe = int32_t;
using SteamAPICall_t = uint64_t;  // 0: no call
using AppId_t = uint32_t;
using ScreenshotHandle = uint32_t;
using SteamWarningHook_t = void (*)(int severity, const char* text);

// Result codes the glue reads.
constexpr int32_t k_EResultOK = 1;
constexpr int32_t k_EResultInvalidParam = 8;  // some values failed to validate

// The base of every handler object the library calls back; slot order: run
// with a result, an I/O-failure flag and the call handle; run with a result
// alone; the size of the result record.
class CCallbackBase {
public:
    virtual void Run(void* param, bool io_failure, SteamAPICall_t call) = 0;
    virtual void Run(void* param) = 0;
    virtual int GetCallbackSizeBytes() = 0;

    uint8_t m_nCallbackFlags = 0;
    int m_iCallback = 0;  // the callback number the object answers to

protected:
    ~CCallbackBase() = default;
};

class ISteamUser {
public:
    virtual bool BLoggedOn() = 0;
    virtual uint64_t GetSteamID() = 0;
};

class ISteamFriends {
public:
    virtual const char* GetPersonaName() = 0;
    virtual const char* GetFriendPersonaName(uint64_t user) = 0;
    virtual void ActivateGameOverlay(const char* dialog) = 0;
    virtual void ActivateGameOverlayToUser(const char* dialog, uint64_t user) = 0;
    virtual void ActivateGameOverlayToWebPage(const char* url) = 0;
    virtual void ActivateGameOverlayToStore(AppId_t app, int flag) = 0;
    // True when the library has to fetch the user's information first.
    virtual bool RequestUserInformation(uint64_t user, bool name_only) = 0;
};

class ISteamUtils {
public:
    virtual AppId_t GetAppID() = 0;
    virtual bool IsOverlayEnabled() = 0;
};

class ISteamUserStats {
public:
    virtual bool RequestCurrentStats() = 0;
    virtual bool GetStat(const char* name, int32_t* value) = 0;
    virtual bool GetStat(const char* name, float* value) = 0;
    virtual bool SetStat(const char* name, int32_t value) = 0;
    virtual bool SetStat(const char* name, float value) = 0;
    virtual bool UpdateAvgRateStat(const char* name, float count, double session_length) = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool ClearAchievement(const char* name) = 0;
    virtual bool StoreStats() = 0;
    virtual bool ResetAllStats(bool achievements_too) = 0;
};

class ISteamApps {
public:
    virtual const char* GetCurrentGameLanguage() = 0;
    virtual const char* GetAvailableGameLanguages() = 0;
};

// The cloud and workshop services bring their methods with them.
class ISteamRemoteStorage {};

class ISteamScreenshots {
public:
    virtual ScreenshotHandle AddScreenshotToLibrary(const char* file, const char* thumbnail, int width,
                                                    int height) = 0;
    virtual void HookScreenshots(bool hook) = 0;
};

class ISteamUGC {};

// The client object: each interface by its version string under the user
// and pipe handles, and the warning hook.
class ISteamClient {
public:
    virtual ISteamUser* GetISteamUser(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamFriends* GetISteamFriends(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamUtils* GetISteamUtils(HSteamPipe pipe, const char* version) = 0;
    virtual ISteamUserStats* GetISteamUserStats(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamApps* GetISteamApps(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamRemoteStorage* GetISteamRemoteStorage(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamScreenshots* GetISteamScreenshots(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamUGC* GetISteamUGC(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual void SetWarningMessageHook(SteamWarningHook_t hook) = 0;
};

// Interface version strings.
#define STEAMUSER_INTERFACE_VERSION "SteamUser018"
#define STEAMFRIENDS_INTERFACE_VERSION "SteamFriends015"
#define STEAMUTILS_INTERFACE_VERSION "SteamUtils007"
#define STEAMUSERSTATS_INTERFACE_VERSION "STEAMUSERSTATS_INTERFACE_VERSION011"
#define STEAMAPPS_INTERFACE_VERSION "STEAMAPPS_INTERFACE_VERSION007"
#define STEAMREMOTESTORAGE_INTERFACE_VERSION "STEAMREMOTESTORAGE_INTERFACE_VERSION013"
#define STEAMSCREENSHOTS_INTERFACE_VERSION "STEAMSCREENSHOTS_INTERFACE_VERSION002"
#define STEAMUGC_INTERFACE_VERSION "STEAMUGC_INTERFACE_VERSION007"

// Records; each names its callback number.
struct UserStatsReceived_t {
    enum { k_iCallback = 1101 };
    uint64_t m_nGameID;
    int32_t m_eResult;
    uint64_t m_steamIDUser;
};

struct UserStatsStored_t {
    enum { k_iCallback = 1102 };
    uint64_t m_nGameID;
    int32_t m_eResult;
};

struct UserAchievementStored_t {
    enum { k_iCallback = 1103 };
    uint64_t m_nGameID;
    bool m_bGroupAchievement;
    char m_rgchAchievementName[128];
    uint32_t m_nCurProgress;
    uint32_t m_nMaxProgress;
};

struct PersonaStateChange_t {
    enum { k_iCallback = 304 };
    uint64_t m_ulSteamID;
    int32_t m_nChangeFlags;
};
constexpr int32_t k_EPersonaChangeName = 0x0001;

struct GameOverlayActivated_t {
    enum { k_iCallback = 331 };
    uint8_t m_bActive;
};

struct ScreenshotRequested_t {
    enum { k_iCallback = 2302 };
};

// The entry points, exported unmangled under these names.
using SteamAPI_Init_t = bool (*)();
using SteamAPI_InitSafe_t = bool (*)();
using SteamClient_t = ISteamClient* (*)();
using SteamAPI_GetHSteamUser_t = HSteamUser (*)();
using SteamAPI_GetHSteamPipe_t = HSteamPipe (*)();
using SteamAPI_RunCallbacks_t = void (*)();
using SteamAPI_RegisterCallback_t = void (*)(CCallbackBase* callback, int number);
using SteamAPI_UnregisterCallback_t = void (*)(CCallbackBase* callback);
using SteamAPI_RegisterCallResult_t = void (*)(CCallbackBase* callback, SteamAPICall_t call);
using SteamAPI_UnregisterCallResult_t = void (*)(CCallbackBase* callback, SteamAPICall_t call);
using SteamAPI_Shutdown_t = void (*)();
