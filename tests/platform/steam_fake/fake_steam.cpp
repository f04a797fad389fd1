// The fake library: one set of interface objects over FakeSteam(). Built
// twice, the second time without two exports (FAKE_STEAM_PARTIAL).
#include "fake_steam.h"

#include <algorithm>
#include <cstring>

// Stands in for the Steam library: exported entry points and interface objects that answer from
// one shared g_state and journal much of what is asked of them. Tests set up and inspect that
// state through FakeSteam(). Asynchronous requests only hand out a call number and never complete
// by themselves. A test queues a record with FakeSteam_QueueNotice or FakeSteam_CompleteCall, and
// SteamAPI_RunCallbacks passes it to the callback objects registered for it. A call result has to
// be registered before its record is delivered, or the record is dropped.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Shared by the interface objects and the exports without a lock, so calls must come from one
// thread. Text answered through c_str() points in here and lasts only until that string changes or
// the state is reset.
FakeSteamState g_state;

void Note(const std::string& line) { g_state.journal.push_back(line); }

// The line goes both to the journal and, with its number, to the call list. Clearing the journal
// therefore leaves FakeSteam_Call able to find the number.
SteamAPICall_t NoteCall(const std::string& line)
{
    Note(line);
    const SteamAPICall_t call = g_state.next_call++;
    g_state.calls.push_back({line, call});
    return call;
}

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
    // True means the name is not known yet and would have to be fetched. No notice is queued here,
    // so a test that wants the answer to arrive adds the name and queues the notice itself.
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

// An unknown name answers false and leaves *out untouched. The map and the pointer must agree on
// T, which is how the overloads below reach the right map.
template <class T>
bool Read(const std::map<std::string, T>& values, const char* name, T* out)
{
    auto it = values.find(name);
    if (it == values.end()) return false;
    *out = it->second;
    return true;
}

// Only overwrites. A name the test did not set up is refused and not created, so a misspelt stat
// shows up as false.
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
    // Reports that the request was accepted and nothing more; a notice that stats have arrived
    // must be queued by the test.
    bool RequestCurrentStats() override
    {
        Note("RequestCurrentStats");
        return true;
    }
    // The pointer's type picks the map, so a stat set up as a float is unknown when asked for as
    // an integer.
    bool GetStat(const char* name, int32_t* value) override { return Read(g_state.int_stats, name, value); }
    bool GetStat(const char* name, float* value) override { return Read(g_state.float_stats, name, value); }
    bool SetStat(const char* name, int32_t value) override { return Write(g_state.int_stats, name, value); }
    bool SetStat(const char* name, float value) override { return Write(g_state.float_stats, name, value); }
    bool UpdateAvgRateStat(const char* name, float count, double session_length) override
    {
        // Keeps the division below from a zero or negative length. The result replaces the old
        // value and is not averaged with it: a count of 10 over 4 seconds stores 2.5.
        if (session_length <= 0) return false;
        return Write(g_state.float_stats, name, float(count / session_length));
    }
    bool GetAchievement(const char* name, bool* achieved) override { return Read(g_state.achievements, name, achieved); }
    bool SetAchievement(const char* name) override { return Write(g_state.achievements, name, true); }
    bool ClearAchievement(const char* name) override { return Write(g_state.achievements, name, false); }
    // The attempt is journalled even when store_accepts makes it fail, so retries can be counted.
    bool StoreStats() override
    {
        Note("StoreStats");
        return g_state.store_accepts;
    }
    bool ResetAllStats(bool achievements_too) override
    {
        Note(achievements_too ? "ResetAllStats achievements" : "ResetAllStats");
        // Values go back to zero but the names stay, so later reads and writes of the same stats
        // still succeed.
        for (auto& [name, value] : g_state.int_stats) value = 0;
        for (auto& [name, value] : g_state.float_stats) value = 0;
        if (achievements_too)
            for (auto& [name, value] : g_state.achievements) value = false;
        return true;
    }

    // Leaderboards
    SteamAPICall_t FindOrCreateLeaderboard(const char* name, int32_t sort_method, int32_t display_type) override
    {
        // The numeric arguments are part of the line, so a test must spell them exactly to find
        // the call, and checks them by doing so.
        return NoteCall(std::string("FindOrCreateLeaderboard ") + name + " " + std::to_string(sort_method) + " " +
                        std::to_string(display_type));
    }
    SteamAPICall_t FindLeaderboard(const char* name) override
    {
        return NoteCall(std::string("FindLeaderboard ") + name);
    }
    const char* GetLeaderboardName(SteamLeaderboard_t board) override
    {
        auto it = g_state.board_names.find(board);
        return it != g_state.board_names.end() ? it->second.c_str() : "";
    }
    SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t board, int32_t method, int32_t score,
                                          const int32_t* details, int detail_count) override
    {
        // The journal line leaves out the details. They are kept in uploads together with the same
        // call number, so a test can match the two.
        const SteamAPICall_t call = NoteCall("UploadLeaderboardScore " + std::to_string(board) + " " +
                                             std::to_string(method) + " " + std::to_string(score));
        std::vector<int32_t> words;
        // Copied because the caller's array need not outlive the call. A null pointer or a count
        // of zero leaves the list empty.
        if (details != nullptr && detail_count > 0) words.assign(details, details + detail_count);
        g_state.uploads.push_back({board, method, score, words, call});
        return call;
    }
    SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t board, int32_t request_type, int32_t start,
                                              int32_t end) override
    {
        return NoteCall("DownloadLeaderboardEntries " + std::to_string(board) + " " + std::to_string(request_type) +
                        " " + std::to_string(start) + " " + std::to_string(end));
    }
    bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int index, LeaderboardEntry_t* entry,
                                       int32_t* details, int details_max) override
    {
        auto it = g_state.downloaded.find(entries);
        // The sign is tested before the cast, since a negative index would turn into a huge
        // size_t.
        if (it == g_state.downloaded.end() || index < 0 || size_t(index) >= it->second.size()) return false;
        const FakeSteamState::Entry& e = it->second[size_t(index)];
        *entry = e.entry;
        // Stops at the shorter of the two lengths: three stored details with details_max 2 copy
        // the first two. With details_max 0 nothing is written, so details may be null.
        for (size_t i = 0; i < e.details.size() && int(i) < details_max; ++i) details[i] = e.details[i];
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
    // A missing thumbnail is journalled as "-", while file must be a real string. Each call
    // answers a new handle.
    ScreenshotHandle AddScreenshotToLibrary(const char* file, const char* thumbnail, int width, int height) override
    {
        Note(std::string("AddScreenshotToLibrary ") + file + " " + (thumbnail ? thumbnail : "-") + " " +
             std::to_string(width) + "x" + std::to_string(height));
        return g_state.next_screenshot++;
    }
    // Leaves no journal line; a test looks at screenshots_hooked instead.
    void HookScreenshots(bool hook) override { g_state.screenshots_hooked = hook; }
};

// Workshop
std::string Id(uint64_t value) { return std::to_string(value); }

// Workshop calls are numbered by their own counter and are not entered in g_state.calls, so
// FakeSteam_Call cannot find them.
SteamAPICall_t NextCall() { return g_state.workshop.next_call++; }

class Ugc final : public ISteamUGC {
public:
    // Stays valid across FakeSteam_Reset, which assigns into g_state and does not replace the
    // object. g_state is defined earlier in this file and so is constructed before g_ugc binds to
    // it.
    FakeWorkshop& w = g_state.workshop;

    uint32_t GetNumSubscribedItems() override { return uint32_t(w.subscribed.size()); }
    uint32_t GetSubscribedItems(PublishedFileId_t* ids, uint32_t max_entries) override
    {
        uint32_t n = 0;
        // Stops at the smaller of the two counts: five subscriptions with room for three fill
        // three and answer 3.
        for (; n < max_entries && n < w.subscribed.size(); ++n) ids[n] = w.subscribed[n];
        return n;
    }
    uint32_t GetItemState(PublishedFileId_t id) override
    {
        auto it = w.items.find(id);
        return it != w.items.end() ? it->second.state : 0;
    }
    bool GetItemInstallInfo(PublishedFileId_t id, uint64_t* size_on_disk, char* folder, uint32_t folder_size,
                            uint32_t* time_stamp) override
    {
        auto it = w.items.find(id);
        // An item may be known and still have no install information. In both cases the output
        // arguments stay as the caller left them.
        if (it == w.items.end() || !it->second.install_info) return false;
        *size_on_disk = it->second.size_on_disk;
        *time_stamp = 1;
        // Fills the whole area when the folder is too long, unterminated.
        const std::string& f = it->second.folder;
        // The extra byte is the terminator: "abc" copies 4 bytes into an area of 8, but only 3
        // into an area of 3, and then the caller has to end the text itself.
        std::memcpy(folder, f.c_str(), std::min<size_t>(f.size() + 1, folder_size));
        return true;
    }
    bool GetItemDownloadInfo(PublishedFileId_t id, uint64_t* downloaded, uint64_t* total) override
    {
        auto it = w.items.find(id);
        // Has its own flag, apart from install_info, so an item can be downloading without being
        // installed, or the reverse.
        if (it == w.items.end() || !it->second.download_info) return false;
        *downloaded = it->second.bytes_downloaded;
        *total = it->second.bytes_total;
        return true;
    }
    SteamAPICall_t SubscribeItem(PublishedFileId_t id) override
    {
        Note("SubscribeItem " + Id(id));
        return NextCall();
    }
    SteamAPICall_t UnsubscribeItem(PublishedFileId_t id) override
    {
        Note("UnsubscribeItem " + Id(id));
        return NextCall();
    }
    SteamAPICall_t CreateItem(AppId_t consumer, int32_t file_type) override
    {
        Note("CreateItem " + Id(consumer) + " " + std::to_string(file_type));
        return NextCall();
    }
    // The update handle is answered at once, unlike CreateItem's call number, and needs no
    // delivery before it can be used.
    UGCUpdateHandle_t StartItemUpdate(AppId_t consumer, PublishedFileId_t id) override
    {
        Note("StartItemUpdate " + Id(consumer) + " " + Id(id));
        return w.next_update++;
    }
    // Common end of the item and query setters. The line is noted first, so a setter refused
    // through setters_accept still shows in the journal.
    bool Set(const std::string& line)
    {
        Note(line);
        return w.setters_accept;
    }
    bool SetItemTitle(UGCUpdateHandle_t u, const char* title) override
    {
        return Set("SetItemTitle " + Id(u) + " " + title);
    }
    bool SetItemDescription(UGCUpdateHandle_t u, const char* text) override
    {
        return Set("SetItemDescription " + Id(u) + " " + text);
    }
    bool SetItemVisibility(UGCUpdateHandle_t u, int32_t visibility) override
    {
        return Set("SetItemVisibility " + Id(u) + " " + std::to_string(visibility));
    }
    bool SetItemTags(UGCUpdateHandle_t u, const SteamParamStringArray_t* tags) override
    {
        // The journal line carries only the number of tags, so the tags themselves are kept here,
        // even when the setter is then refused.
        w.tags_passed.assign(tags->m_ppStrings, tags->m_ppStrings + tags->m_nNumStrings);
        return Set("SetItemTags " + Id(u) + " " + std::to_string(tags->m_nNumStrings));
    }
    bool SetItemContent(UGCUpdateHandle_t u, const char* folder) override
    {
        return Set("SetItemContent " + Id(u) + " " + folder);
    }
    bool SetItemPreview(UGCUpdateHandle_t u, const char* file) override
    {
        return Set("SetItemPreview " + Id(u) + " " + file);
    }
    // The note is appended to the line and must not be null.
    SteamAPICall_t SubmitItemUpdate(UGCUpdateHandle_t u, const char* note) override
    {
        Note("SubmitItemUpdate " + Id(u) + " " + note);
        return NextCall();
    }
    // The handle is ignored: one set of progress figures stands for whatever update is asked
    // about.
    int32_t GetItemUpdateProgress(UGCUpdateHandle_t, uint64_t* processed, uint64_t* total) override
    {
        *processed = w.bytes_processed;
        *total = w.bytes_total;
        return w.update_status;
    }
    UGCQueryHandle_t CreateQueryUserUGCRequest(AccountID_t account, int32_t list_type, int32_t matching_type,
                                               int32_t sort_order, AppId_t creator, AppId_t consumer,
                                               uint32_t page) override
    {
        Note("CreateQueryUserUGCRequest " + Id(account) + " " + std::to_string(list_type) + " " +
             std::to_string(matching_type) + " " + std::to_string(sort_order) + " " + Id(creator) + " " +
             Id(consumer) + " " + Id(page));
        // Both kinds of query draw from this counter, so their handles never coincide and a
        // journal line with a handle points to one query.
        return w.next_query++;
    }
    UGCQueryHandle_t CreateQueryAllUGCRequest(int32_t query_type, int32_t matching_type, AppId_t creator,
                                              AppId_t consumer, uint32_t page) override
    {
        Note("CreateQueryAllUGCRequest " + std::to_string(query_type) + " " + std::to_string(matching_type) + " " +
             Id(creator) + " " + Id(consumer) + " " + Id(page));
        return w.next_query++;
    }
    bool SetCloudFileNameFilter(UGCQueryHandle_t q, const char* name) override
    {
        return Set("SetCloudFileNameFilter " + Id(q) + " " + name);
    }
    bool SetMatchAnyTag(UGCQueryHandle_t q, bool any) override
    {
        // A bool is written as 1 or 0, which is what expected lines have to contain.
        return Set("SetMatchAnyTag " + Id(q) + " " + std::to_string(any));
    }
    bool SetSearchText(UGCQueryHandle_t q, const char* text) override
    {
        return Set("SetSearchText " + Id(q) + " " + text);
    }
    bool SetRankedByTrendDays(UGCQueryHandle_t q, uint32_t days) override
    {
        return Set("SetRankedByTrendDays " + Id(q) + " " + Id(days));
    }
    bool AddRequiredTag(UGCQueryHandle_t q, const char* tag) override
    {
        return Set("AddRequiredTag " + Id(q) + " " + tag);
    }
    bool AddExcludedTag(UGCQueryHandle_t q, const char* tag) override
    {
        return Set("AddExcludedTag " + Id(q) + " " + tag);
    }
    bool SetReturnLongDescription(UGCQueryHandle_t q, bool on) override
    {
        return Set("SetReturnLongDescription " + Id(q) + " " + std::to_string(on));
    }
    bool SetReturnTotalOnly(UGCQueryHandle_t q, bool on) override
    {
        return Set("SetReturnTotalOnly " + Id(q) + " " + std::to_string(on));
    }
    bool SetAllowCachedResponse(UGCQueryHandle_t q, uint32_t age) override
    {
        return Set("SetAllowCachedResponse " + Id(q) + " " + Id(age));
    }
    SteamAPICall_t SendQueryUGCRequest(UGCQueryHandle_t q) override
    {
        Note("SendQueryUGCRequest " + Id(q));
        return NextCall();
    }
    // Results are looked up by index alone, so all queries see the same ones. The map may have
    // gaps, and an index without an entry answers false.
    bool GetQueryUGCResult(UGCQueryHandle_t, uint32_t index, SteamUGCDetails_t* details) override
    {
        auto it = w.query_results.find(index);
        if (it == w.query_results.end()) return false;
        *details = it->second;
        return true;
    }
    // Nothing is freed; the line is there so that a test can check that a query was released.
    bool ReleaseQueryUGCRequest(UGCQueryHandle_t q) override
    {
        Note("ReleaseQueryUGCRequest " + Id(q));
        return true;
    }
    SteamAPICall_t RequestUGCDetails(PublishedFileId_t id, uint32_t age) override
    {
        Note("RequestUGCDetails " + Id(id) + " " + Id(age));
        return NextCall();
    }
};

// Remote storage
class RemoteStorage final : public ISteamRemoteStorage {
public:
    // Numbered by the workshop counter like the calls of Ugc, while FileShare and
    // PublishWorkshopFile below go through NoteCall and can be found with FakeSteam_Call.
    SteamAPICall_t UGCDownloadToLocation(UGCHandle_t content, const char* location, uint32_t priority) override
    {
        Note("UGCDownloadToLocation " + Id(content) + " " + location + " " + Id(priority));
        return NextCall();
    }
    bool FileWrite(const char* name, const void* data, int32_t size) override
    {
        Note(std::string("FileWrite ") + name + " " + std::to_string(size));
        // Comes after the note, so a failed write is journalled but leaves the stored content as
        // it was.
        if (!g_state.file_write_succeeds || size < 0) return false;
        // Creates the file if needed and keeps zero bytes, as the length is given. A size of 0
        // leaves an existing, empty file.
        g_state.cloud_files[name].assign(static_cast<const char*>(data), size_t(size));
        return true;
    }
    int32_t FileRead(const char* name, void* data, int32_t size) override
    {
        Note(std::string("FileRead ") + name + " " + std::to_string(size));
        auto it = g_state.cloud_files.find(name);
        if (it == g_state.cloud_files.end() || size < 0) return 0;
        // Asking for more than is held gives a short read: 9 bytes asked of a 5-byte file copy 5
        // and answer 5.
        const size_t n = std::min(it->second.size(), size_t(size));
        std::memcpy(data, it->second.data(), n);
        return int32_t(n);
    }
    SteamAPICall_t FileShare(const char* name) override { return NoteCall(std::string("FileShare ") + name); }
    // Does not ask whether the file exists, so the mask is recorded for any name.
    bool SetSyncPlatforms(const char* name, uint32_t platforms) override
    {
        Note(std::string("SetSyncPlatforms ") + name);
        g_state.sync_platforms[name] = platforms;
        return true;
    }
    // Leaves the content in cloud_files; only FileDelete removes it.
    bool FileForget(const char* name) override
    {
        Note(std::string("FileForget ") + name);
        return true;
    }
    bool FileDelete(const char* name) override
    {
        Note(std::string("FileDelete ") + name);
        // False when there was nothing to delete, though the attempt is journalled either way.
        return g_state.cloud_files.erase(name) > 0;
    }
    bool FileExists(const char* name) override { return g_state.cloud_files.count(name) > 0; }
    // Every file the fake holds is persisted.
    bool FilePersisted(const char* name) override { return g_state.cloud_files.count(name) > 0; }
    int32_t GetFileSize(const char* name) override
    {
        // A size set by the test wins over the real content, and even over the file's absence, so
        // oversized files and short reads can be imitated with little data.
        auto claimed = g_state.reported_sizes.find(name);
        if (claimed != g_state.reported_sizes.end()) return claimed->second;
        auto it = g_state.cloud_files.find(name);
        return it != g_state.cloud_files.end() ? int32_t(it->second.size()) : 0;
    }
    bool GetQuota(int32_t* total, int32_t* available) override
    {
        *total = g_state.quota_total;
        *available = g_state.quota_available;
        return true;
    }
    bool IsCloudEnabledForAccount() override { return g_state.cloud_account_enabled; }
    bool IsCloudEnabledForApp() override { return g_state.cloud_app_enabled; }
    SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview_file, AppId_t app, const char* title,
                                       const char* description, int32_t visibility, const void* tags,
                                       int32_t file_type) override
    {
        // The brackets make an empty preview visible as []. Without tags the line ends like "0 0",
        // with them like "0 tags 0". The texts are appended as they are, so none of them may be
        // null.
        return NoteCall(std::string("PublishWorkshopFile ") + file + " [" + preview_file + "] " +
                        std::to_string(app) + " " + title + " " + description + " " + std::to_string(visibility) +
                        (tags != nullptr ? " tags " : " ") + std::to_string(file_type));
    }
};

// These objects keep no data of their own beyond the reference in Ugc, so one of each serves for
// the whole run and a reset need not touch them.
User g_user;
Friends g_friends;
Utils g_utils;
UserStats g_user_stats;
Apps g_apps;
RemoteStorage g_remote_storage;
Screenshots g_screenshots;
Ugc g_ugc;

// Different from each other, so a caller that swaps user and pipe passes 2 and 1 and gets no
// interface from Hand.
constexpr HSteamUser kUser = 1;
constexpr HSteamPipe kPipe = 2;

// An interface only for its own version under the handles the fake gave.
template <class T>
T* Hand(T* object, HSteamUser user, HSteamPipe pipe, const char* version, const char* expected)
{
    // Recorded before the check, so versions that are then refused can be seen as well.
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
        // This getter has no user argument, so the expected one is filled in and only the pipe and
        // version are really checked.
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
        // Asked before interface_missing is considered, so the version is recorded even when the
        // caller gets null.
        ISteamUGC* ugc = Hand(&g_ugc, u, p, v, STEAMUGC_INTERFACE_VERSION);
        return g_state.workshop.interface_missing ? nullptr : ugc;
    }
    void SetWarningMessageHook(SteamWarningHook_t hook) override { g_state.warning_hook = hook; }
};

Client g_client;

}  // namespace

FakeSteamState& FakeSteam() { return g_state; }

// Drops everything at once, including registered callbacks, queued records and call counters.
// Objects registered earlier are not told and hear nothing until they register again.
void FakeSteam_Reset() { g_state = FakeSteamState(); }

// Call number 0 marks the entry as a notice, which goes to every callback under its number. The
// bytes are copied, so the record may be gone before delivery, but it must be of a type that can
// be copied that way.
void FakeSteam_QueueNotice(int number, const void* record, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(record);
    g_state.pending.push_back({number, std::vector<uint8_t>(bytes, bytes + size), 0, false});
}

// The notice number is unused here because the call number finds the receiver. The call must not
// be 0, or delivery would treat the record as a notice.
void FakeSteam_CompleteCall(SteamAPICall_t call, const void* record, size_t size, bool io_failure)
{
    const auto* bytes = static_cast<const uint8_t*>(record);
    g_state.pending.push_back({0, std::vector<uint8_t>(bytes, bytes + size), call, io_failure});
}

// Counts exact whole lines since the journal was last cleared; a line with one argument more does
// not count.
int FakeSteam_Count(const std::string& line)
{
    return int(std::count(g_state.journal.begin(), g_state.journal.end(), line));
}

SteamAPICall_t FakeSteam_Call(const std::string& line)
{
    // Newest first, so a request repeated with the same text yields its latest number. The 0 below
    // means not found.
    for (auto it = g_state.calls.rbegin(); it != g_state.calls.rend(); ++it)
        if (it->first == line) return it->second;
    return 0;
}

// C linkage and default visibility let a loader find this and the other exports under their plain
// names.
FAKE_EXPORT bool SteamAPI_Init()
{
    Note("SteamAPI_Init");
    return g_state.init_succeeds;
}

#ifndef FAKE_STEAM_PARTIAL
// Absent from the partial build, where only SteamAPI_Init is left. Both share init_succeeds, so
// the journal is what tells which of them was used.
FAKE_EXPORT bool SteamAPI_InitSafe()
{
    Note("SteamAPI_InitSafe");
    return g_state.init_succeeds;
}
#endif

// Answers whether or not an init call succeeded; a caller has to look at the init result itself.
FAKE_EXPORT ISteamClient* SteamClient() { return &g_client; }
FAKE_EXPORT HSteamUser SteamAPI_GetHSteamUser() { return kUser; }
FAKE_EXPORT HSteamPipe SteamAPI_GetHSteamPipe() { return kPipe; }

// Delivers what was queued before this call; a handler may queue more for
// the next one.
FAKE_EXPORT void SteamAPI_RunCallbacks()
{
    Note("SteamAPI_RunCallbacks");
    std::vector<FakeSteamState::Delivery> due;
    // Emptying the queue first means a handler that queues a record appends to another vector and
    // cannot move the one being walked.
    due.swap(g_state.pending);
    for (FakeSteamState::Delivery& d : due) {
        // An empty record is delivered as null, not as a pointer to no bytes.
        void* record = d.record.empty() ? nullptr : d.record.data();
        if (d.call == 0) {
            // Collected beforehand because a handler may register or unregister callbacks, which
            // would change the map during the walk.
            std::vector<CCallbackBase*> hearers;
            auto [from, to] = g_state.callbacks.equal_range(d.number);
            for (auto it = from; it != to; ++it) hearers.push_back(it->second);
            for (CCallbackBase* c : hearers) c->Run(record);
            continue;
        }
        auto it = g_state.call_results.find(d.call);
        // Nobody registered for this call, or the registration was withdrawn; the record is
        // dropped and not kept for later.
        if (it == g_state.call_results.end()) continue;
        CCallbackBase* c = it->second;
        // Done before Run, so the handler can register new call results and the iterator is not
        // used again afterwards.
        g_state.call_results.erase(it);  // a call answers once
        c->Run(record, d.io_failure, d.call);
    }
}

FAKE_EXPORT void SteamAPI_RegisterCallback(CCallbackBase* callback, int number)
{
    Note("RegisterCallback " + std::to_string(number));
    // Several objects can listen under one number and each is run. An object registered twice
    // under it runs twice per notice.
    g_state.callbacks.insert({number, callback});
}

FAKE_EXPORT void SteamAPI_UnregisterCallback(CCallbackBase* callback)
{
    // Reads a field of the object, so it must still be alive when it is unregistered.
    Note("UnregisterCallback " + std::to_string(callback->m_iCallback));
    // Compares pointers across the whole map, so an object listening under several numbers is
    // removed from all of them. Erasing yields the next position, which keeps the loop valid.
    for (auto it = g_state.callbacks.begin(); it != g_state.callbacks.end();)
        it = it->second == callback ? g_state.callbacks.erase(it) : std::next(it);
}

FAKE_EXPORT void SteamAPI_RegisterCallResult(CCallbackBase* callback, SteamAPICall_t call)
{
    Note("RegisterCallResult " + std::to_string(call));
    // One receiver per call: a second registration for the same number replaces the first.
    g_state.call_results[call] = callback;
}

#ifndef FAKE_STEAM_PARTIAL
FAKE_EXPORT void SteamAPI_UnregisterCallResult(CCallbackBase* callback, SteamAPICall_t call)
{
    Note("UnregisterCallResult " + std::to_string(call));
    auto it = g_state.call_results.find(call);
    // Only the object currently registered can withdraw the call, so one that was replaced does
    // not remove its successor.
    if (it != g_state.call_results.end() && it->second == callback) g_state.call_results.erase(it);
}
#endif

// Leaves the state in place, so a test can still read the journal and see which registrations
// remain after shutdown.
FAKE_EXPORT void SteamAPI_Shutdown() { Note("SteamAPI_Shutdown"); }
