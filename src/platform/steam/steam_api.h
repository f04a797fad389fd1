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

// Workshop
using PublishedFileId_t = uint64_t;
using UGCHandle_t = uint64_t;
using UGCUpdateHandle_t = uint64_t;
using UGCQueryHandle_t = uint64_t;
using AccountID_t = uint32_t;
// Declared early because ISteamUGC takes a pointer to this record, while its definition comes
// further down with the other records.
struct SteamUGCDetails_t;
// A list of C strings for SetItemTags. There is no end marker, so the count must match the number
// of valid pointers. The record owns nothing; the strings have to outlive the call that receives
// it.
struct SteamParamStringArray_t {
    const char** m_ppStrings;
    int32_t m_nNumStrings;
};

// Leaderboards
using SteamLeaderboard_t = uint64_t;
using SteamLeaderboardEntries_t = uint64_t;

// One row of a downloaded leaderboard, filled by GetDownloadedLeaderboardEntry. The detail values
// are not in here; they go to a separate array, and m_cDetails tells how many belong to the entry.
// Where 64-bit integers align to 8 bytes, m_hUGC sits at offset 24 after four bytes of padding,
// and the record takes 32.
struct LeaderboardEntry_t {
    uint64_t m_steamIDUser;
    int32_t m_nGlobalRank;
    int32_t m_nScore;
    int32_t m_cDetails;
    uint64_t m_hUGC;
};

// Result codes the glue reads.
constexpr int32_t k_EResultOK = 1;
constexpr int32_t k_EResultInvalidParam = 8;  // some values failed to validate

// Leaderboards
constexpr int32_t k_ELeaderboardUploadScoreMethodKeepBest = 1;
// Overwrites the stored score even with a worse one, whereas KeepBest leaves a better old score in
// place. Both are values for the method argument of UploadLeaderboardScore.
constexpr int32_t k_ELeaderboardUploadScoreMethodForceUpdate = 2;

// Remote storage
constexpr uint32_t k_ERemoteStoragePlatformAll = 0xFFFFFFFFu;

// The base of every handler object the library calls back; slot order: run
// with a result, an I/O-failure flag and the call handle; run with a result
// alone; the size of the result record.
class CCallbackBase {
public:
    // The form for call results. When io_failure is true the call did not complete properly, so a
    // handler must test it before it reads the record behind param.
    virtual void Run(void* param, bool io_failure, SteamAPICall_t call) = 0;
    // The form for notices, which belong to no particular call and therefore carry neither a
    // failure flag nor a handle.
    virtual void Run(void* param) = 0;
    // Must give the size of the record type that this handler expects, padding included.
    virtual int GetCallbackSizeBytes() = 0;  // [called from outside]: by the library

    // The library reaches the data members directly, so their order and types are part of the
    // contract. On a usual 64-bit build this byte follows the vtable pointer at offset 8, and
    // m_iCallback comes at 12.
    uint8_t m_nCallbackFlags = 0;
    int m_iCallback = 0;  // the callback number the object answers to

protected:
    // Not virtual, because a virtual destructor would add entries to the vtable that the library
    // does not expect. Being protected, it also prevents a delete through a base pointer; handlers
    // are destroyed as their own type.
    ~CCallbackBase() = default;
};

// Like the other interfaces below, this only describes a vtable. Calls go by slot, so the order of
// the methods matters as much as their signatures. The objects belong to the library: the glue
// gets pointers from ISteamClient and must not delete them.
class ISteamUser {
public:
    virtual bool BLoggedOn() = 0;
    virtual uint64_t GetSteamID() = 0;
};

class ISteamFriends {
public:
    virtual const char* GetPersonaName() = 0;
    // Another user's name may not be known locally yet. RequestUserInformation starts the fetch,
    // and a PersonaStateChange_t notice reports when the data has arrived.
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
    // Tells whether the overlay is available at all. Whether it is open at the moment is reported
    // by GameOverlayActivated_t.
    virtual bool IsOverlayEnabled() = 0;
};

// Statistics are a local copy: they are requested, arrive with UserStatsReceived_t, are read and
// changed in memory, and go back to the server with StoreStats, which UserStatsStored_t confirms.
class ISteamUserStats {
public:
    // True means only that the request went out. The values can be read once the notice has
    // arrived with a good result.
    virtual bool RequestCurrentStats() = 0;
    // The overload is chosen by the type of the pointer, and it has to match the type the
    // statistic was defined with.
    virtual bool GetStat(const char* name, int32_t* value) = 0;
    virtual bool GetStat(const char* name, float* value) = 0;
    // A double argument fits this overload and the float one equally well and does not compile, so
    // callers convert to int32_t or float explicitly.
    virtual bool SetStat(const char* name, int32_t value) = 0;
    virtual bool SetStat(const char* name, float value) = 0;
    // Takes the amount gained and the time it took, so the averaging is left to the library.
    virtual bool UpdateAvgRateStat(const char* name, float count, double session_length) = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool ClearAchievement(const char* name) = 0;
    // Sends the changes made by the set and clear methods. Until then they exist only in the local
    // copy.
    virtual bool StoreStats() = 0;
    virtual bool ResetAllStats(bool achievements_too) = 0;

    // Leaderboards
    virtual SteamAPICall_t FindOrCreateLeaderboard(const char* name, int32_t sort_method, int32_t display_type) = 0;
    // Looks up an existing board and does not create one; the result arrives as
    // LeaderboardFindResult_t, as it does for the method above.
    virtual SteamAPICall_t FindLeaderboard(const char* name) = 0;
    virtual const char* GetLeaderboardName(SteamLeaderboard_t board) = 0;
    // The details array must hold at least detail_count values. The outcome comes later as
    // LeaderboardScoreUploaded_t.
    virtual SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t board, int32_t method, int32_t score,
                                                  const int32_t* details, int detail_count) = 0;
    // The meaning of start and end depends on the request type. Around the user they are offsets
    // from the user's own row, so -4 to 5 asks for ten rows.
    virtual SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t board, int32_t request_type, int32_t start,
                                                      int32_t end) = 0;
    // The entries handle comes from LeaderboardScoresDownloaded_t, and index runs from 0 to
    // m_cEntryCount - 1. At most details_max values are written to details.
    virtual bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int index,
                                               LeaderboardEntry_t* entry, int32_t* details, int details_max) = 0;
};

class ISteamApps {
public:
    virtual const char* GetCurrentGameLanguage() = 0;
    // All languages in one text, separated by commas.
    virtual const char* GetAvailableGameLanguages() = 0;
};

// The cloud and workshop services bring their methods with them.
class ISteamRemoteStorage {
public:
    // Workshop
    virtual SteamAPICall_t UGCDownloadToLocation(UGCHandle_t content, const char* location, uint32_t priority) = 0;
    // Remote storage
    virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;
    // Returns the number of bytes read. The data gets no terminator, so a caller who wants a text
    // adds one or keeps the length.
    virtual int32_t FileRead(const char* name, void* data, int32_t size) = 0;
    virtual SteamAPICall_t FileShare(const char* name) = 0;
    // platforms is a bit mask; k_ERemoteStoragePlatformAll sets all 32 bits and so covers each
    // platform.
    virtual bool SetSyncPlatforms(const char* name, uint32_t platforms) = 0;
    // Removes the file from the cloud but keeps the local copy, whereas FileDelete removes both.
    virtual bool FileForget(const char* name) = 0;
    virtual bool FileDelete(const char* name) = 0;
    virtual bool FileExists(const char* name) = 0;
    virtual bool FilePersisted(const char* name) = 0;
    virtual int32_t GetFileSize(const char* name) = 0;
    // Answers through two pointers, total first. Both are signed 32-bit here, so wider variables
    // cannot be passed.
    virtual bool GetQuota(int32_t* total, int32_t* available) = 0;
    virtual bool IsCloudEnabledForAccount() = 0;
    virtual bool IsCloudEnabledForApp() = 0;
    // Starts the upload and returns a call handle; the new item's ID follows in
    // RemoteStoragePublishFileResult_t.
    virtual SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview_file, AppId_t app,
                                               const char* title, const char* description, int32_t visibility,
                                               const void* tags, int32_t file_type) = 0;
};

class ISteamScreenshots {
public:
    virtual ScreenshotHandle AddScreenshotToLibrary(const char* file, const char* thumbnail, int width,
                                                    int height) = 0;
    // While hooked, the library leaves taking the picture to the game and sends
    // ScreenshotRequested_t. The game then delivers the file through AddScreenshotToLibrary.
    virtual void HookScreenshots(bool hook) = 0;
};

class ISteamUGC {
public:
    // Workshop: subscriptions, installed items and downloads.
    virtual uint32_t GetNumSubscribedItems() = 0;
    // Writes at most max_entries IDs and returns how many it wrote. GetNumSubscribedItems gives
    // the size to allocate.
    virtual uint32_t GetSubscribedItems(PublishedFileId_t* ids, uint32_t max_entries) = 0;
    // Returns a combination of the k_EItemState bits, so it is tested with a mask and not compared
    // for equality.
    virtual uint32_t GetItemState(PublishedFileId_t id) = 0;
    // folder is a caller's buffer of folder_size bytes. The outputs are meaningful only when the
    // method returns true.
    virtual bool GetItemInstallInfo(PublishedFileId_t id, uint64_t* size_on_disk, char* folder, uint32_t folder_size,
                                    uint32_t* time_stamp) = 0;
    virtual bool GetItemDownloadInfo(PublishedFileId_t id, uint64_t* bytes_downloaded, uint64_t* bytes_total) = 0;
    virtual SteamAPICall_t SubscribeItem(PublishedFileId_t id) = 0;
    virtual SteamAPICall_t UnsubscribeItem(PublishedFileId_t id) = 0;
    // Workshop: item creation and updates.
    virtual SteamAPICall_t CreateItem(AppId_t consumer, int32_t file_type) = 0;
    // Returns the handle at once and not through a call result. The setters below collect changes
    // under it, and SubmitItemUpdate sends them together.
    virtual UGCUpdateHandle_t StartItemUpdate(AppId_t consumer, PublishedFileId_t id) = 0;
    virtual bool SetItemTitle(UGCUpdateHandle_t update, const char* title) = 0;
    virtual bool SetItemDescription(UGCUpdateHandle_t update, const char* description) = 0;
    virtual bool SetItemVisibility(UGCUpdateHandle_t update, int32_t visibility) = 0;
    virtual bool SetItemTags(UGCUpdateHandle_t update, const SteamParamStringArray_t* tags) = 0;
    virtual bool SetItemContent(UGCUpdateHandle_t update, const char* folder) = 0;
    virtual bool SetItemPreview(UGCUpdateHandle_t update, const char* file) = 0;
    virtual SteamAPICall_t SubmitItemUpdate(UGCUpdateHandle_t update, const char* change_note) = 0;
    // The return value is a status code; the byte counts come back through the two pointers.
    virtual int32_t GetItemUpdateProgress(UGCUpdateHandle_t update, uint64_t* bytes_processed,
                                          uint64_t* bytes_total) = 0;
    // Workshop: queries.
    virtual UGCQueryHandle_t CreateQueryUserUGCRequest(AccountID_t account, int32_t list_type, int32_t matching_type,
                                                       int32_t sort_order, AppId_t creator, AppId_t consumer,
                                                       uint32_t page) = 0;
    virtual UGCQueryHandle_t CreateQueryAllUGCRequest(int32_t query_type, int32_t matching_type, AppId_t creator,
                                                      AppId_t consumer, uint32_t page) = 0;
    // This and the following option methods act on a query that has been created but not yet sent.
    virtual bool SetCloudFileNameFilter(UGCQueryHandle_t query, const char* name) = 0;
    virtual bool SetMatchAnyTag(UGCQueryHandle_t query, bool any) = 0;
    virtual bool SetSearchText(UGCQueryHandle_t query, const char* text) = 0;
    virtual bool SetRankedByTrendDays(UGCQueryHandle_t query, uint32_t days) = 0;
    virtual bool AddRequiredTag(UGCQueryHandle_t query, const char* tag) = 0;
    virtual bool AddExcludedTag(UGCQueryHandle_t query, const char* tag) = 0;
    virtual bool SetReturnLongDescription(UGCQueryHandle_t query, bool long_description) = 0;
    virtual bool SetReturnTotalOnly(UGCQueryHandle_t query, bool total_only) = 0;
    virtual bool SetAllowCachedResponse(UGCQueryHandle_t query, uint32_t max_age_seconds) = 0;
    // Completion arrives as SteamUGCQueryCompleted_t, whose m_handle names the query again.
    virtual SteamAPICall_t SendQueryUGCRequest(UGCQueryHandle_t query) = 0;
    // Valid between completion and release, for an index below m_unNumResultsReturned.
    virtual bool GetQueryUGCResult(UGCQueryHandle_t query, uint32_t index, SteamUGCDetails_t* details) = 0;
    // Frees the query and its results, so anything needed must be copied out before. Each created
    // query needs this call, even one that failed.
    virtual bool ReleaseQueryUGCRequest(UGCQueryHandle_t query) = 0;
    virtual SteamAPICall_t RequestUGCDetails(PublishedFileId_t id, uint32_t max_age_seconds) = 0;
};

// The client object: each interface by its version string under the user
// and pipe handles, and the warning hook.
class ISteamClient {
public:
    virtual ISteamUser* GetISteamUser(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamFriends* GetISteamFriends(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    // Takes only the pipe, since the utilities are not tied to a user.
    virtual ISteamUtils* GetISteamUtils(HSteamPipe pipe, const char* version) = 0;
    virtual ISteamUserStats* GetISteamUserStats(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamApps* GetISteamApps(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamRemoteStorage* GetISteamRemoteStorage(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamScreenshots* GetISteamScreenshots(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamUGC* GetISteamUGC(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    // The library keeps the function pointer and calls it later, so the hook must remain valid for
    // as long as it is set.
    virtual void SetWarningMessageHook(SteamWarningHook_t hook) = 0;
};

// Interface version strings.
#define STEAMUSER_INTERFACE_VERSION "SteamUser018"
// A version string stands for one fixed method layout. The string and the matching class above
// have to be changed together, or calls land in the wrong slots.
#define STEAMFRIENDS_INTERFACE_VERSION "SteamFriends015"
#define STEAMUTILS_INTERFACE_VERSION "SteamUtils007"
#define STEAMUSERSTATS_INTERFACE_VERSION "STEAMUSERSTATS_INTERFACE_VERSION011"
#define STEAMAPPS_INTERFACE_VERSION "STEAMAPPS_INTERFACE_VERSION007"
#define STEAMREMOTESTORAGE_INTERFACE_VERSION "STEAMREMOTESTORAGE_INTERFACE_VERSION013"
#define STEAMSCREENSHOTS_INTERFACE_VERSION "STEAMSCREENSHOTS_INTERFACE_VERSION002"
#define STEAMUGC_INTERFACE_VERSION "STEAMUGC_INTERFACE_VERSION007"

// Records; each names its callback number.
struct UserStatsReceived_t {
    // An enum constant takes no space in the record, so the number can live inside the type
    // without shifting the fields.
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

// Reports one stored achievement. When both progress fields are 0 the achievement is fully
// unlocked; otherwise they show how far it has come.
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
    // A bit mask, since one notice can report several changes. Test it with k_EPersonaChangeName
    // and not for equality.
    int32_t m_nChangeFlags;
};
constexpr int32_t k_EPersonaChangeName = 0x0001;

struct GameOverlayActivated_t {
    enum { k_iCallback = 331 };
    uint8_t m_bActive;
};

// Carries no data; its arrival is the message. An empty C++ struct still has a size of 1, not 0.
struct ScreenshotRequested_t {
    enum { k_iCallback = 2302 };
};

// Workshop
constexpr uint32_t k_EItemStateSubscribed = 1;
constexpr uint32_t k_EItemStateLegacyItem = 2;  // the install path names the item's single file
// The flags add up: 5 is subscribed and installed, and 13 is the same item with an update waiting.
constexpr uint32_t k_EItemStateInstalled = 4;
constexpr uint32_t k_EItemStateNeedsUpdate = 8;
constexpr uint32_t k_EItemStateDownloading = 16;
constexpr uint32_t k_EItemStateDownloadPending = 32;

// Describes one Workshop item, with its texts stored inline. That makes it large: 9776 bytes where
// 64-bit integers align to 8, so arrays of it are better kept off the stack.
struct SteamUGCDetails_t {
    PublishedFileId_t m_nPublishedFileId;
    // Each item has a result of its own, separate from that of the query, and should be checked
    // before the other fields are used.
    int32_t m_eResult;
    int32_t m_eFileType;
    AppId_t m_nCreatorAppID;
    AppId_t m_nConsumerAppID;
    char m_rgchTitle[129];
    char m_rgchDescription[8000];
    uint64_t m_ulSteamIDOwner;
    uint32_t m_rtimeCreated;
    uint32_t m_rtimeUpdated;
    uint32_t m_rtimeAddedToUserList;
    int32_t m_eVisibility;
    bool m_bBanned;
    bool m_bAcceptedForUse;
    // True when the tag list did not fit into m_rgchTags, which is then incomplete.
    bool m_bTagsTruncated;
    char m_rgchTags[1025];
    // A content handle of the kind UGCDownloadToLocation takes, not an item ID.
    UGCHandle_t m_hFile;
    UGCHandle_t m_hPreviewFile;
    char m_pchFileName[260];
    int32_t m_nFileSize;
    int32_t m_nPreviewFileSize;
    char m_rgchURL[256];
    uint32_t m_unVotesUp;
    uint32_t m_unVotesDown;
    float m_flScore;
    uint32_t m_unNumChildren;
};

struct RemoteStoragePublishedFileSubscribed_t {
    enum { k_iCallback = 1321 };
    PublishedFileId_t m_nPublishedFileId;
    // Names the game the item belongs to, so a handler can ignore notices meant for another one.
    AppId_t m_nAppID;
};

struct RemoteStoragePublishedFileUnsubscribed_t {
    enum { k_iCallback = 1322 };
    PublishedFileId_t m_nPublishedFileId;
    AppId_t m_nAppID;
};

// Here the application ID comes first, unlike in the two records above, so the item ID starts at
// offset 8 after padding where 64-bit integers align to 8.
struct ItemInstalled_t {
    enum { k_iCallback = 3405 };
    AppId_t m_unAppID;
    PublishedFileId_t m_nPublishedFileId;
};

// The answer to the game's own SubscribeItem call. RemoteStoragePublishedFileSubscribed_t is the
// separate notice about a subscription.
struct RemoteStorageSubscribePublishedFileResult_t {
    enum { k_iCallback = 1313 };
    int32_t m_eResult;
    PublishedFileId_t m_nPublishedFileId;
};

struct RemoteStorageUnsubscribePublishedFileResult_t {
    enum { k_iCallback = 1315 };
    int32_t m_eResult;
    PublishedFileId_t m_nPublishedFileId;
};

struct RemoteStorageDownloadUGCResult_t {
    enum { k_iCallback = 1317 };
    int32_t m_eResult;
    UGCHandle_t m_hFile;
    AppId_t m_nAppID;
    int32_t m_nSizeInBytes;
    char m_pchFileName[260];
    uint64_t m_ulSteamIDOwner;
};

struct CreateItemResult_t {
    enum { k_iCallback = 3403 };
    int32_t m_eResult;
    // Usable only when m_eResult is k_EResultOK. StartItemUpdate needs this ID to fill the new,
    // still empty item.
    PublishedFileId_t m_nPublishedFileId;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};

// Has no item ID, so whoever needs it must remember which call or handle the answer belongs to.
struct SubmitItemUpdateResult_t {
    enum { k_iCallback = 3404 };
    int32_t m_eResult;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};

struct SteamUGCQueryCompleted_t {
    enum { k_iCallback = 3401 };
    UGCQueryHandle_t m_handle;
    int32_t m_eResult;
    uint32_t m_unNumResultsReturned;
    // Counts the matches over all pages, while the field above counts only this page. With 120
    // matches and 50 on the first page the fields read 120 and 50.
    uint32_t m_unTotalMatchingResults;
    bool m_bCachedData;
};

struct SteamUGCRequestUGCDetailsResult_t {
    enum { k_iCallback = 3402 };
    // The complete item record is embedded, and its own m_eResult tells whether the lookup worked.
    SteamUGCDetails_t m_details;
    bool m_bCachedData;
};

// Leaderboards
struct LeaderboardFindResult_t {
    enum { k_iCallback = 1104 };
    SteamLeaderboard_t m_hSteamLeaderboard;
    // When this is 0 no board was found and the handle above must not be used.
    uint8_t m_bLeaderboardFound;
};

struct LeaderboardScoresDownloaded_t {
    enum { k_iCallback = 1105 };
    SteamLeaderboard_t m_hSteamLeaderboard;
    // Hand this to GetDownloadedLeaderboardEntry to read the rows; the record itself brings only
    // their number.
    SteamLeaderboardEntries_t m_hSteamLeaderboardEntries;
    int32_t m_cEntryCount;
};

struct LeaderboardScoreUploaded_t {
    enum { k_iCallback = 1106 };
    uint8_t m_bSuccess;
    SteamLeaderboard_t m_hSteamLeaderboard;
    int32_t m_nScore;
    // Can be 0 although m_bSuccess is 1: with KeepBest, a score that does not beat the old one is
    // accepted but changes nothing.
    uint8_t m_bScoreChanged;
    int32_t m_nGlobalRankNew;
    int32_t m_nGlobalRankPrevious;
};

// Remote storage
struct RemoteStorageFileShareResult_t {
    enum { k_iCallback = 1307 };
    int32_t m_eResult;
    // The handle under which the shared file can be fetched, for example with
    // UGCDownloadToLocation.
    uint64_t m_hFile;
    char m_rgchFilename[260];
};

struct RemoteStoragePublishFileResult_t {
    enum { k_iCallback = 1309 };
    int32_t m_eResult;
    uint64_t m_nPublishedFileId;
    // When true, the item stays hidden from others until the user has accepted the Workshop
    // agreement, even though publishing itself succeeded.
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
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
