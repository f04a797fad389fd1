/*
 * Gives scripts Steam leaderboards: creating a board, uploading a score and downloading a range of
 * entries, the last two answered later by an event. A request needs the board's handle, so Lookup
 * checks a cache by name; for a found board it is sent at once, otherwise it waits in
 * g_leaderboard_requests until OnFindResult flushes or drops it. Handler objects tie each Steam
 * call to its result and are deleted once answered. Uploads post their event map directly, while
 * downloads fill a record in the shared asynchronous request list, from which DownloadEvent builds
 * the map.
 */
#include "platform/steam/steam_leaderboards.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/system/console.h"
#include "core/streams/digest.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds/ds_engine.h"
#include "platform/steam/steam_glue.h"
#include "platform/steam/steam_handlers.h"
#include "runner/base/async_requests.h"

// Data area of a download's request: OnDownloadResult fills it and DownloadEvent reads it. It is
// plain fixed-size data, because Leaderboard_Download asks for it by byte size and both ends cast
// to it; details[i] belongs to entries[i].
struct LeaderboardDownloadRecord {
    SteamLeaderboard_t handle;
    char name[128];
    int32_t count;
    LeaderboardEntry_t entries[kLeaderboardMaxEntries];
    struct Details {
        int32_t count;
        int32_t words[kLeaderboardMaxDetails];
    } details[kLeaderboardMaxEntries];
};

namespace {

// Names are kept and compared as at most 127 characters and a terminator.
struct BoardName {
    char text[128];
    // Cutting happens before any comparison, so two names that differ only after character 127
    // mean the same board here. A null name becomes the empty one.
    explicit BoardName(const char* name) { std::snprintf(text, sizeof text, "%s", name != nullptr ? name : ""); }
};

// One upload or download waiting for its board's handle. An upload uses score, post_id and
// details; a download uses record, request_type, start and end. The other group is left empty,
// null or 0.
struct LeaderboardRequest {
    BoardName name;
    bool upload;
    int32_t score;
    int32_t post_id;
    std::vector<int32_t> details;
    HTTP_REQ_CONTEXT* record;  // a download's
    int32_t request_type;
    int32_t start;
    int32_t end;
    LeaderboardRequest* next;
};

LeaderboardCache g_cache;
// Singly linked, newest first: requests are pushed at the head, so a flush sends the latest one
// before older ones.
LeaderboardRequest* g_leaderboard_requests = nullptr;
int32_t g_post_id = 1;

// Every handler object waiting for its answer, so shutdown can end them.
struct LeaderboardHandler {
    LeaderboardHandler();
    // Virtual, because FreeCache deletes handlers through this base. The derived part goes first,
    // and its result member cancels a call still pending; then this destructor takes the object
    // out of g_handlers, which is what lets the loop there end.
    virtual ~LeaderboardHandler();
};
std::set<LeaderboardHandler*> g_handlers;
LeaderboardHandler::LeaderboardHandler() { g_handlers.insert(this); }
LeaderboardHandler::~LeaderboardHandler() { g_handlers.erase(this); }

ISteamUserStats* Stats() { return Steam_Interfaces().user_stats; }

bool LeaderboardsLoggedOn()
{
    ISteamUser* user = Steam_Interfaces().user;
    return user != nullptr && user->BLoggedOn();
}

// The pointer is good until the next append, which can move the array, or the next removal, which
// moves the last entry.
LeaderboardCacheEntry* FindEntry(const BoardName& name)
{
    for (int32_t i = 0; i < g_cache.count; ++i)
        if (std::strcmp(g_cache.entries[i].name, name.text) == 0) return &g_cache.entries[i];
    return nullptr;
}

LeaderboardCacheEntry* AppendEntry(const BoardName& name, bool find_started)
{
    if (g_cache.entries == nullptr) Steam_Leaderboards_AllocCache();
    if (g_cache.entries == nullptr) return nullptr;
    LeaderboardCacheEntry* entry = &g_cache.entries[g_cache.count++];
    *entry = LeaderboardCacheEntry();
    std::memcpy(entry->name, name.text, sizeof entry->name);
    entry->find_started = find_started;
    // Room for the next append is made now; the entry is re-found by name.
    if (g_cache.count >= g_cache.capacity) {
        // With a step of S, the S-th append grows the array from S to 2S slots and zeroes the new
        // half. realloc can move the block, so entry pointers from before this point are stale.
        const int32_t capacity = g_cache.capacity + kLeaderboardCacheStep;
        void* grown = std::realloc(g_cache.entries, size_t(capacity) * sizeof(LeaderboardCacheEntry));
        if (grown != nullptr) {
            g_cache.entries = static_cast<LeaderboardCacheEntry*>(grown);
            std::memset(g_cache.entries + g_cache.capacity, 0,
                        size_t(kLeaderboardCacheStep) * sizeof(LeaderboardCacheEntry));
            g_cache.capacity = capacity;
        }
    }
    return FindEntry(name);
}

// Fills the gap with the last entry, so order is not kept: removing A from A, B, C leaves C, B.
// The entry must lie in the cache, which therefore is not empty.
void RemoveEntry(LeaderboardCacheEntry* entry)
{
    LeaderboardCacheEntry* last = &g_cache.entries[g_cache.count - 1];
    if (entry != last) *entry = *last;
    --g_cache.count;
}

void OnFindResult(struct CLeaderboardFindHandler* handler, LeaderboardFindResult_t* result, bool io_failure);
void OnUploadResult(int32_t post_id, LeaderboardScoreUploaded_t* result, bool io_failure);
void OnDownloadResult(SteamRequestId id, LeaderboardScoresDownloaded_t* result, bool io_failure);

struct CLeaderboardFindHandler final : LeaderboardHandler {
    BoardName name;
    bool find_or_create;
    int32_t sort_method;
    int32_t display_type;
    CCallResult<CLeaderboardFindHandler, LeaderboardFindResult_t> result;

    CLeaderboardFindHandler(const BoardName& board, bool create, int32_t sort, int32_t display)
        : name(board), find_or_create(create), sort_method(sort), display_type(display)
    {
    }
    // Starts (or repeats) the request this handler serves.
    void Start()
    {
        const SteamAPICall_t call = find_or_create
                                        ? Stats()->FindOrCreateLeaderboard(name.text, sort_method, display_type)
                                        : Stats()->FindLeaderboard(name.text);
        result.Set(call, this, &CLeaderboardFindHandler::OnResult);
    }
    // The handler is not deleted here: OnFindResult either starts it again with the name and
    // arguments it keeps, or deletes it.
    void OnResult(LeaderboardFindResult_t* record, bool io_failure) { OnFindResult(this, record, io_failure); }
};

struct CLeaderboardUploadHandler final : LeaderboardHandler {
    int32_t post_id;
    CCallResult<CLeaderboardUploadHandler, LeaderboardScoreUploaded_t> result;

    explicit CLeaderboardUploadHandler(int32_t id) : post_id(id) {}
    void OnResult(LeaderboardScoreUploaded_t* record, bool io_failure)
    {
        // The id is copied because the delete ends the member. Deleting inside the callback works
        // because CCallResult::Run clears its handle before it calls here and touches nothing of
        // itself afterwards, so the destructor has nothing to unregister.
        const int32_t id = post_id;
        delete this;
        OnUploadResult(id, record, io_failure);
    }
};

struct CLeaderboardDownloadHandler final : LeaderboardHandler {
    SteamRequestId id;
    CCallResult<CLeaderboardDownloadHandler, LeaderboardScoresDownloaded_t> result;

    explicit CLeaderboardDownloadHandler(SteamRequestId request) : id(request) {}
    void OnResult(LeaderboardScoresDownloaded_t* record, bool io_failure)
    {
        const SteamRequestId request = id;
        delete this;
        OnDownloadResult(request, record, io_failure);
    }
};

void StartFind(const BoardName& name, bool find_or_create, int32_t sort, int32_t display)
{
    auto* handler = new CLeaderboardFindHandler(name, find_or_create, sort, display);
    handler->Start();
}

// The handle when the board is found; 0 while it is not (a find runs).
bool Lookup(const BoardName& name, SteamLeaderboard_t* handle)
{
    // For a known board, false means it has not been found yet, and no second find starts. An
    // unknown board is added to the cache before its find, because OnFindResult gives up when it
    // sees no entry. On false the caller queues its request.
    if (LeaderboardCacheEntry* entry = FindEntry(name)) {
        *handle = entry->handle;
        return entry->found;
    }
    if (AppendEntry(name, false) != nullptr) StartFind(name, false, 0, 0);
    return false;
}

void FindOrCreate(const BoardName& name, int32_t sort, int32_t display)
{
    LeaderboardCacheEntry* entry = FindEntry(name);
    // find_started is set on this path alone, not by the plain find in Lookup. So a plain find in
    // flight does not hold back a create request, while a second create for the same board does
    // nothing.
    if (entry != nullptr && (entry->found || entry->find_started)) return;
    if (entry != nullptr) entry->find_started = true;
    else if (AppendEntry(name, true) == nullptr) return;
    StartFind(name, true, sort, display);
}

void SendUpload(SteamLeaderboard_t handle, int32_t method, int32_t score, const std::vector<int32_t>& details,
                int32_t post_id)
{
    auto* handler = new CLeaderboardUploadHandler(post_id);
    const SteamAPICall_t call = Stats()->UploadLeaderboardScore(
        handle, method, score, details.empty() ? nullptr : details.data(), int(details.size()));
    handler->result.Set(call, handler, &CLeaderboardUploadHandler::OnResult);
}

void SendDownload(SteamLeaderboard_t handle, SteamRequestId id, int32_t type, int32_t start, int32_t end)
{
    auto* handler = new CLeaderboardDownloadHandler(id);
    const SteamAPICall_t call = Stats()->DownloadLeaderboardEntries(handle, type, start, end);
    handler->result.Set(call, handler, &CLeaderboardDownloadHandler::OnResult);
}

// Outcome 1 means success and -1 failure; DownloadEvent tests the sign. The status marks the
// request as done, so callers fill the data area before calling this, and the outcome is set
// before the status.
void FinishRecord(HTTP_REQ_CONTEXT* record, int32_t outcome)
{
    MutexHold hold(DsMutex());
    record->http_status = outcome;
    record->status = REQUEST_FINISHED;
}

void Flush()
{
    // link points at the pointer that leads to the current request, so a node is cut out without
    // knowing the one before it. If board A is found while B is still sought, the queue B, A, B
    // becomes B, B.
    LeaderboardRequest** link = &g_leaderboard_requests;
    while (LeaderboardRequest* request = *link) {
        const LeaderboardCacheEntry* entry = FindEntry(request->name);
        if (entry == nullptr || !entry->found) {
            link = &request->next;
            continue;
        }
        const char* board = Stats()->GetLeaderboardName(entry->handle);
        if (request->upload) {
            ErrorConsole->Output("Sending queued LB post: %s, %d \n", board, request->score);
            // Queued uploads keep the best score, whatever was asked.
            SendUpload(entry->handle, k_ELeaderboardUploadScoreMethodKeepBest, request->score, request->details,
                       request->post_id);
        } else {
            ErrorConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", board, request->record->id,
                               request->request_type, request->start, request->end);
            SendDownload(entry->handle, request->record->id, request->request_type, request->start, request->end);
        }
        *link = request->next;
        // Frees the queue node alone; a download's record stays in the request list, where
        // OnDownloadResult looks it up by id.
        delete request;
    }
}

// Ends the waiting requests of a board that was not found. A download is finished with -1, so its
// event reports status -1; an upload goes without an event.
void DropQueued(const BoardName& name)
{
    LeaderboardRequest** link = &g_leaderboard_requests;
    while (LeaderboardRequest* request = *link) {
        if (std::strcmp(request->name.text, name.text) != 0) {
            link = &request->next;
            continue;
        }
        if (!request->upload) FinishRecord(request->record, -1);
        *link = request->next;
        delete request;
    }
}

void OnFindResult(CLeaderboardFindHandler* handler, LeaderboardFindResult_t* result, bool io_failure)
{
    LeaderboardCacheEntry* entry = FindEntry(handler->name);
    if (entry == nullptr) {
        ErrorConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", handler->name.text);
        delete handler;
        return;
    }
    if (io_failure) {
        ErrorConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", handler->name.text);
        // Run has already cleared the old binding, so the handler can be bound to the new call.
        // The board's requests stay queued meanwhile.
        handler->Start();
        return;
    }
    const BoardName name = handler->name;
    delete handler;
    if (result->m_bLeaderboardFound != 0) {
        ErrorConsole->Output("found leaderboard: %s\n", name.text);
        // Both fields must be set before Flush, which passes over boards not marked as found.
        entry->handle = result->m_hSteamLeaderboard;
        entry->found = true;
        Flush();
        return;
    }
    ErrorConsole->Output("Failed to find leaderboard \"%s\"\n", name.text);
    // With the entry gone, a later call for this board starts a new find instead of waiting on
    // this one.
    DropQueued(name);
    RemoveEntry(entry);
}

void OnUploadResult(int32_t post_id, LeaderboardScoreUploaded_t* result, bool io_failure)
{
    const char* name = Stats()->GetLeaderboardName(result->m_hSteamLeaderboard);
    if (name == nullptr) name = "";
    // Both stay 0 on either failure. A score that Steam accepted but that did not replace the kept
    // one gives success 1 and updated 0.
    double success = 0, updated = 0;
    if (io_failure) {
        ErrorConsole->Output("IO Error uploading score %d to \"%s\"\n", result->m_nScore, name);
    } else if (result->m_bSuccess == 0) {
        ErrorConsole->Output("Failed to upload score %d to \"%s\"\n", result->m_nScore, name);
    } else {
        ErrorConsole->Output(result->m_bScoreChanged != 0 ? "uploaded score %d to lb %s - score was updated\n"
                                                        : "uploaded score %d to lb %s - score was not updated\n",
                           result->m_nScore, name);
        success = 1;
        updated = result->m_bScoreChanged != 0 ? 1 : 0;
    }
    const DsMapPair pairs[] = {
        {"event_type", 0, "leaderboard_upload"},
        {"lb_name", 0, name},
        {"success", success, nullptr},
        {"updated", updated, nullptr},
        {"post_id", double(post_id), nullptr},
        {"score", double(result->m_nScore), nullptr},
    };
    Steam_PostEvent(DS_Map_CreateFromPairs(int(std::size(pairs)), pairs));
}

int32_t DownloadEvent(HTTP_REQ_CONTEXT* request, void*, int32_t* async_load);

HTTP_REQ_CONTEXT* FindRecord(SteamRequestId id)
{
    MutexHold hold(DsMutex());
    // The id is not the whole test: the list is shared with other kinds of request, and the
    // matching handler shows that the data area holds a LeaderboardDownloadRecord.
    for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next)
        if (r->id == id && r->result_handler == DownloadEvent) return r;
    return nullptr;
}

void OnDownloadResult(SteamRequestId id, LeaderboardScoresDownloaded_t* result, bool io_failure)
{
    HTTP_REQ_CONTEXT* request = FindRecord(id);
    if (request == nullptr) {
        ErrorConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
        return;
    }
    if (io_failure) {
        FinishRecord(request, -1);
        ErrorConsole->Output("Download leaderboard scores: IO Failure\n");
        return;
    }
    auto* record = reinterpret_cast<LeaderboardDownloadRecord*>(request->data);
    // The count is held to the arrays' size, since the loop below and EntriesText index by it; -1
    // would become 0.
    int32_t count = result->m_cEntryCount;
    if (count > kLeaderboardMaxEntries) count = kLeaderboardMaxEntries;
    if (count < 0) count = 0;
    record->handle = result->m_hSteamLeaderboard;
    record->count = count;
    const char* name = Stats()->GetLeaderboardName(result->m_hSteamLeaderboard);
    std::snprintf(record->name, sizeof record->name, "%s", name != nullptr ? name : "");
    ErrorConsole->Output("got scores for lb:%s %d entries\n", record->name, count);
    for (int32_t i = 0; i < count; ++i) {
        LeaderboardEntry_t entry {};
        LeaderboardDownloadRecord::Details& details = record->details[i];
        std::memset(&details, 0, sizeof details);
        Stats()->GetDownloadedLeaderboardEntry(result->m_hSteamLeaderboardEntries, i, &entry, details.words,
                                               kLeaderboardMaxDetails);
        // DetailText reads this many words, so a count above kLeaderboardMaxDetails would take it
        // past the array.
        if (entry.m_cDetails < 0) entry.m_cDetails = 0;
        if (entry.m_cDetails > kLeaderboardMaxDetails) entry.m_cDetails = kLeaderboardMaxDetails;
        record->entries[i] = entry;
        details.count = entry.m_cDetails;
    }
    FinishRecord(request, 1);
}

std::string Escaped(const char* name)
{
    std::string out;
    // A bare quote or backslash would end or distort the JSON string, so a"b becomes a\"b. Null
    // gives an empty text.
    for (const char* c = name != nullptr ? name : ""; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') out += '\\';
        out += *c;
    }
    return out;
}

// Takes each word low byte first, whatever the machine's own order, then encodes the bytes. A
// single detail of 1 gives the bytes 1, 0, 0, 0; the text gets 4 * ((4 + 2) / 3) + 1 = 9
// characters, the last is cut off, and AQAAAA== remains.
std::string DetailText(const LeaderboardDownloadRecord::Details& details)
{
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < details.count; ++i) {
        const uint32_t word = uint32_t(details.words[i]);
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(word >> shift));
    }
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    Base64_Encode(bytes.data(), bytes.size(), text.data());
    text.resize(text.size() - 1);
    return text;
}

// Builds the JSON by hand: a comma follows each entry except the last, and data appears just for
// entries that have details. A count of 0 gives an empty array; without the friends interface the
// names are empty.
std::string EntriesText(const LeaderboardDownloadRecord& record)
{
    std::string text = "{\n\"entries\": [\n";
    ISteamFriends* friends = Steam_Interfaces().friends;
    for (int32_t i = 0; i < record.count; ++i) {
        const LeaderboardEntry_t& entry = record.entries[i];
        text += "{ \"name\":\"";
        text += Escaped(friends != nullptr ? friends->GetFriendPersonaName(entry.m_steamIDUser) : "");
        text += "\" , \"score\":" + std::to_string(entry.m_nScore) + " , \"rank\":" +
                std::to_string(entry.m_nGlobalRank);
        if (record.details[i].count > 0) text += ", \"data\":\"" + DetailText(record.details[i]) + "\"";
        text += " }";
        text += i + 1 < record.count ? ",\n" : "\n";
    }
    return text + "]}";
}

int32_t DownloadEvent(HTTP_REQ_CONTEXT* request, void*, int32_t* async_load)
{
    const auto* record = reinterpret_cast<const LeaderboardDownloadRecord*>(request->data);
    const bool ok = request->http_status >= 0;
    const int32_t map = DS_Map_Create();
    DS_Map_AddString(map, "event_type", "leaderboard_download");
    DS_Map_AddReal(map, "id", request->id);
    DS_Map_AddReal(map, "status", ok ? 0 : -1);
    if (ok) {
        DS_Map_AddString(map, "lb_name", record->name);
        DS_Map_AddReal(map, "num_entries", record->count);
        DS_Map_AddString(map, "entries", EntriesText(*record).c_str());
    } else {
        // The keys are the same as on success, so a script can read them without testing that they
        // exist.
        DS_Map_AddReal(map, "lb_name", 0);
        DS_Map_AddReal(map, "num_entries", 0);
        DS_Map_AddReal(map, "entries", 0);
    }
    *async_load = map;
    return kSteamAsyncEvent;
}

// The details: the buffer's bytes up to its position, at most 256, as whole
// words over a zeroed area.
std::vector<int32_t> UploadDetails(int32_t buffer_index)
{
    if (buffer_index < 0) return {};
    Buffer_Base* buffer = Buffer_Get(buffer_index);
    if (buffer == nullptr) {
        ErrorConsole->Output("buffer index %d does not exist - no data will be uploaded\n", buffer_index);
        return {};
    }
    int32_t bytes = buffer->position;
    if (bytes > kLeaderboardMaxDetailBytes) {
        ErrorConsole->Output(
            "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n", bytes);
        bytes = kLeaderboardMaxDetailBytes;
    }
    // Never past the buffer's own bytes.
    if (bytes > buffer->size) bytes = buffer->size;
    if (bytes <= 0 || buffer->data == nullptr) return {};
    uint8_t area[kLeaderboardMaxDetailBytes] = {};
    std::memcpy(area, buffer->data, size_t(bytes));
    // Rounds up to whole words: 6 bytes give (6 + 3) / 4 = 2 words. The last 2 bytes come from the
    // zeroed area, which is why the copy goes through it and not straight from the buffer.
    std::vector<int32_t> words(size_t((bytes + 3) / 4));
    std::memcpy(words.data(), area, words.size() * sizeof(int32_t));
    return words;
}

}  // namespace

void Steam_Leaderboards_AllocCache()
{
    // Drops waiting handlers and queued requests as well as the old entries, so repeated calls do
    // not leak the array.
    Steam_Leaderboards_FreeCache();
    g_cache.entries =
        static_cast<LeaderboardCacheEntry*>(std::calloc(kLeaderboardCacheStep, sizeof(LeaderboardCacheEntry)));
    g_cache.capacity = g_cache.entries != nullptr ? kLeaderboardCacheStep : 0;
}

// The end of the service: handlers still waiting and queued requests go
// without events; a queued download's record leaves the request list.
void Steam_Leaderboards_FreeCache()
{
    while (!g_handlers.empty()) delete *g_handlers.begin();
    while (LeaderboardRequest* request = g_leaderboard_requests) {
        g_leaderboard_requests = request->next;
        if (!request->upload) {
            MutexHold hold(DsMutex());
            if (AsyncRequest_Unlink(request->record)) delete request->record;
        }
        delete request;
    }
    std::free(g_cache.entries);
    g_cache = LeaderboardCache();
    g_post_id = 1;
}

const LeaderboardCache& Steam_Leaderboards_Cache() { return g_cache; }

// A result of 1 means that the request was taken, not that the board exists; a board already found
// or being created also gives 1.
double Leaderboard_Create(const char* name, int32_t sort_method, int32_t display_type)
{
    if (!LeaderboardsLoggedOn() || Stats() == nullptr) {
        ErrorConsole->Output("Create leaderboard failed: must be logged on\n");
        return 0;
    }
    FindOrCreate(BoardName(name), sort_method, display_type);
    return 1;
}

double Leaderboard_Upload(const char* name, int32_t score, int32_t buffer, bool force_update)
{
    if (!LeaderboardsLoggedOn() || Stats() == nullptr) {
        ErrorConsole->Output("Upload score failed: must be logged on\n");
        return -1;
    }
    // Copied now, so the script may change or free the buffer while the upload waits for its
    // board.
    std::vector<int32_t> details = UploadDetails(buffer);
    const BoardName board(name);
    const int32_t post_id = g_post_id++;
    SteamLeaderboard_t handle = 0;
    if (Lookup(board, &handle)) {
        SendUpload(handle,
                   force_update ? k_ELeaderboardUploadScoreMethodForceUpdate : k_ELeaderboardUploadScoreMethodKeepBest,
                   score, details, post_id);
    } else {
        // Queued after Lookup, because a first lookup can allocate the cache, and that empties the
        // queue.
        g_leaderboard_requests = new LeaderboardRequest {board, true, score, post_id, std::move(details), nullptr, 0, 0, 0, g_leaderboard_requests};
    }
    return post_id;
}

double Leaderboard_Download(const char* name, int32_t request_type, int32_t start, int32_t end)
{
    if (!LeaderboardsLoggedOn() || Stats() == nullptr) {
        ErrorConsole->Output("Download scores failed: must be logged on\n");
        return -1;
    }
    auto* record = new HTTP_REQ_CONTEXT(nullptr, int32_t(sizeof(LeaderboardDownloadRecord)), DownloadEvent, nullptr,
                                        nullptr, false);
    const SteamRequestId id = record->id;
    const BoardName board(name);
    SteamLeaderboard_t handle = 0;
    // Sent or queued, the request keeps the id returned here, and the event carries it back under
    // the key id.
    if (Lookup(board, &handle)) SendDownload(handle, id, request_type, start, end);
    else g_leaderboard_requests = new LeaderboardRequest {board, false, 0, 0, {}, record, request_type, start, end, g_leaderboard_requests};
    return id;
}
