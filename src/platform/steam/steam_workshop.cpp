/*
 * Carries out the scripts' Workshop calls: subscribing, downloading, creating and updating items,
 * and querying them. Calls with an immediate answer go straight to the library; the others return
 * a request id, and the outcome arrives later in a UgcRequest, whose answer function fills a map
 * and posts it as an event. g_requests owns these requests until they are finished and swept.
 * Install folders enter the read whitelist at start-up, on an install notice and on an install
 * info lookup. Init registers the notices, and Shutdown drops them together with the requests
 * still waiting.
 */
#include "platform/steam/steam_workshop.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "core/system/console.h"
#include "data/ds/ds_engine.h"
#include "data/save_area.h"
#include "platform/steam/steam_glue.h"
#include "platform/steam/steam_handlers.h"

namespace {

// Buffer for an install folder at start-up and on install notices; the script's own lookup uses
// the 512-byte one below.
constexpr size_t kStartFolderSize = 1024;
constexpr size_t kInfoFolderSize = 512;
// Longest resolved path a download may be written to. The name given by the script has its own
// limit, checked before it is resolved.
constexpr size_t kMaxDownloadPath = 2047;
constexpr size_t kMaxDestinationName = 1023;
// Longest resolved content folder or preview file: 1023 characters pass, 1024 count as not found.
constexpr size_t kMaxResolvedPath = 1023;

// Asked for anew at each use and may be null, so callers test it before they use it.
ISteamUGC* Ugc() { return Steam_Interfaces().ugc; }

// Turns one bit of an item state into a script truth value: state 5 with bit 4 gives 1, with bit 2
// gives 0.
double Flag(uint32_t state, uint32_t bit) { return (state & bit) != 0 ? 1 : 0; }

// A fixed-size text field of a library record, which need not be terminated.
template <size_t N>
std::string FieldText(const char (&text)[N])
{
    // strnlen stops at N, so a field filled to its last byte gives N characters and nothing after
    // the array is read.
    return std::string(text, strnlen(text, N));
}

double ResultCode(int32_t code, bool io_failure) { return io_failure ? 0 : double(code); }

// Finds where an installed item lies and passes the folder on with its state. An item without
// install information, such as one subscribed to but not yet downloaded, is passed over without a
// message.
void WhitelistInstallFolder(PublishedFileId_t id)
{
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) return;
    // The state travels with the folder because Workshop_AddToWhitelist treats a legacy item's
    // path differently.
    const uint32_t state = ugc->GetItemState(id);
    char folder[kStartFolderSize] = {};
    uint64_t size = 0;
    uint32_t stamp = 0;
    if (!ugc->GetItemInstallInfo(id, &size, folder, uint32_t(sizeof folder), &stamp)) return;
    folder[sizeof folder - 1] = '\0';
    Workshop_AddToWhitelist(folder, state);
}

// Standing notices about the user's items, unlike UgcRequest, which waits for one result. The
// members register this object's address when it is built and unregister when it is destroyed.
struct CUGCCallbacks {
    CCallback<CUGCCallbacks, RemoteStoragePublishedFileSubscribed_t> subscribed {this, &CUGCCallbacks::OnSubscribed};
    CCallback<CUGCCallbacks, RemoteStoragePublishedFileUnsubscribed_t> unsubscribed {this,
                                                                                     &CUGCCallbacks::OnUnsubscribed};
    CCallback<CUGCCallbacks, ItemInstalled_t> installed {this, &CUGCCallbacks::OnInstalled};

    static void PostNotice(const char* type, PublishedFileId_t id)
    {
        const DsMapPair pairs[] = {{"event_type", 0, type}};
        const int32_t map = DS_Map_CreateFromPairs(int(std::size(pairs)), pairs);
        // Added separately because numbers in the pairs are doubles, which are exact only up to
        // 2^53: 9007199254740993 would turn into 9007199254740992.
        DS_Map_AddInt64(map, "published_file_id", int64_t(id));
        Steam_PostEvent(map);
    }
    void OnSubscribed(RemoteStoragePublishedFileSubscribed_t* notice)
    {
        // The client also reports items of other applications; those are dropped before anything
        // is logged or posted.
        if (notice->m_nAppID != Steam_AppId()) return;
        ErrorConsole->Output("Steam UGC - an item was subscribed (%ld)\n", long(notice->m_nPublishedFileId));
        PostNotice("ugc_item_subscribed", notice->m_nPublishedFileId);
    }
    void OnUnsubscribed(RemoteStoragePublishedFileUnsubscribed_t* notice)
    {
        if (notice->m_nAppID != Steam_AppId()) return;
        ErrorConsole->Output("Steam UGC - an item was unsubscribed (%ld)\n", long(notice->m_nPublishedFileId));
        PostNotice("ugc_item_unsubscribed", notice->m_nPublishedFileId);
    }
    void OnInstalled(ItemInstalled_t* notice)
    {
        if (notice->m_unAppID != Steam_AppId()) return;
        ErrorConsole->Output("SteamUGC - an item was installed (%x)\n", unsigned(notice->m_nPublishedFileId));
        // Comes before the notice, so the folder is already on the whitelist when a script hears
        // of the install.
        WhitelistInstallFolder(notice->m_nPublishedFileId);
        PostNotice("ugc_item_installed", notice->m_nPublishedFileId);
    }
};

// One asynchronous request waiting for its result; finished ones are
// dropped before the next request is made and at the end.
struct PendingRequest {
    // Requests of different record types are deleted through this base, which needs the virtual
    // destructor to release the derived members.
    virtual ~PendingRequest() = default;
    bool done = false;
};

// One call in flight, typed by the record the library fills in. The call member keeps a pointer to
// this object, so it must not move while it waits; destroying it cancels the wait.
template <class Record>
struct UgcRequest final : PendingRequest {
    using WorkshopAnswer = void (*)(const UgcRequest& request, const Record* record, bool io_failure);
    SteamRequestId id = 0;
    std::string destination;  // downloads: the name as the script gave it
    UGCQueryHandle_t query = 0;  // queries: released with the answer
    // A plain function pointer, set in Bind before the call is hooked up, so OnResult can rely on
    // it.
    WorkshopAnswer answer = nullptr;
    CCallResult<UgcRequest, Record> call;

    void OnResult(Record* record, bool io_failure)
    {
        // Marked, not deleted: this function runs from inside the call member, and freeing the
        // request here would destroy the object still in use. DropFinishedRequests does it later.
        done = true;
        // A missing record is folded into io_failure, so answer functions may read the record
        // whenever io_failure is false.
        answer(*this, record, io_failure || record == nullptr);
    }
};

// Exists between Init and Shutdown, even when the workshop interface is missing.
std::unique_ptr<CUGCCallbacks> g_ugc_callbacks;
// Holds pointers and not the requests themselves, so growth of the vector leaves the addresses
// known to the library unchanged.
std::vector<std::unique_ptr<PendingRequest>> g_requests;

// Called just before a new request is added, which keeps the list down to the waiting requests
// plus those finished since the last one.
void DropFinishedRequests()
{
    std::erase_if(g_requests, [](const std::unique_ptr<PendingRequest>& r) { return r->done; });
}

// Ties a started call to the function that will answer it and stores the pair. Record must be the
// result type of that call, because the library's data is read as this type. Returns the id
// unchanged, so callers can hand it straight to the script.
template <class Record>
SteamRequestId Bind(SteamRequestId id, SteamAPICall_t call, typename UgcRequest<Record>::WorkshopAnswer answer,
                    std::string destination = std::string(), UGCQueryHandle_t query = 0)
{
    auto request = std::make_unique<UgcRequest<Record>>();
    request->id = id;
    request->destination = std::move(destination);
    request->query = query;
    request->answer = answer;
    // Must come before the move below, after which request is null. The object itself stays where
    // it is on the heap.
    request->call.Set(call, request.get(), &UgcRequest<Record>::OnResult);
    g_requests.push_back(std::move(request));
    return id;
}

// Starts the map shared by the request events. The id lets the script match the event to the
// number it got from the call; result is 0 for an I/O failure, else the library's code, where 1 is
// success.
int32_t NewEventMap(SteamRequestId id, const char* type, double result)
{
    const DsMapPair pairs[] = {{"id", double(id), nullptr}, {"event_type", 0, type}, {"result", result, nullptr}};
    return DS_Map_CreateFromPairs(int(std::size(pairs)), pairs);
}

// Shared by subscribe and unsubscribe, whose records are different types with the same two fields.
// On an I/O failure both values are 0 and the record, which may be null, is not read.
template <class Record>
void AnswerSubscription(const UgcRequest<Record>& request, const Record* record, bool io_failure, const char* type)
{
    const int32_t map = NewEventMap(request.id, type, io_failure ? 0 : ResultCode(record->m_eResult, false));
    DS_Map_AddInt64(map, "published_file_id", io_failure ? 0 : int64_t(record->m_nPublishedFileId));
    Steam_PostEvent(map);
}

void AnswerSubscribe(const UgcRequest<RemoteStorageSubscribePublishedFileResult_t>& request,
                     const RemoteStorageSubscribePublishedFileResult_t* record, bool io_failure)
{
    AnswerSubscription(request, record, io_failure, "ugc_subscribe_item");
}

void AnswerUnsubscribe(const UgcRequest<RemoteStorageUnsubscribePublishedFileResult_t>& request,
                       const RemoteStorageUnsubscribePublishedFileResult_t* record, bool io_failure)
{
    AnswerSubscription(request, record, io_failure, "ugc_unsubscribe_item");
}

void AnswerDownload(const UgcRequest<RemoteStorageDownloadUGCResult_t>& request,
                    const RemoteStorageDownloadUGCResult_t* record, bool io_failure)
{
    const int32_t map = NewEventMap(request.id, "ugc_download", io_failure ? 0 : double(record->m_eResult));
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // for the length of this call.
    DS_Map_AddString(map, "original_filename", io_failure ? "" : FieldText(record->m_pchFileName).c_str());
    // The script's own name and not the resolved path; it is kept in the request, since the record
    // does not carry it.
    DS_Map_AddString(map, "dest_filename", request.destination.c_str());
    // The unsigned handle is stored as a signed 64-bit value with its bits unchanged, so a handle
    // with all bits set reads as -1.
    DS_Map_AddInt64(map, "ugc_handle", io_failure ? 0 : int64_t(record->m_hFile));
    Steam_PostEvent(map);
}

void AnswerCreate(const UgcRequest<CreateItemResult_t>& request, const CreateItemResult_t* record, bool io_failure)
{
    const int32_t map = NewEventMap(request.id, "ugc_create_item", io_failure ? 0 : double(record->m_eResult));
    // Reported apart from result, since an item can be created while the user still has the
    // agreement to accept.
    DS_Map_AddReal(map, "legal_agreement_required",
                   !io_failure && record->m_bUserNeedsToAcceptWorkshopLegalAgreement ? 1 : 0);
    DS_Map_AddInt64(map, "published_file_id", io_failure ? 0 : int64_t(record->m_nPublishedFileId));
    Steam_PostEvent(map);
}

// The event has no item id; a script matches it to its update through the request id.
void AnswerSubmit(const UgcRequest<SubmitItemUpdateResult_t>& request, const SubmitItemUpdateResult_t* record,
                  bool io_failure)
{
    const int32_t map = NewEventMap(request.id, "ugc_update_item", io_failure ? 0 : double(record->m_eResult));
    DS_Map_AddReal(map, "legal_agreement_required",
                   !io_failure && record->m_bUserNeedsToAcceptWorkshopLegalAgreement ? 1 : 0);
    Steam_PostEvent(map);
}

// Builds the event for a sent query, with one nested map for each result that can be read. The
// rows belong to the query handle, so they are copied out before the handle is released, and the
// event is posted last.
void AnswerQuery(const UgcRequest<SteamUGCQueryCompleted_t>& request, const SteamUGCQueryCompleted_t* record,
                 bool io_failure)
{
    const double result = io_failure ? 0 : double(record->m_eResult);
    const int32_t map = NewEventMap(request.id, "ugc_query", result);
    const uint32_t returned = io_failure ? 0 : record->m_unNumResultsReturned;
    DS_Map_AddReal(map, "num_results", double(returned));
    DS_Map_AddReal(map, "total_matching", io_failure ? 0 : double(record->m_unTotalMatchingResults));
    // For matching only: where the interface is present, the query is released before this event
    // is posted.
    DS_Map_AddInt64(map, "ugc_query_handle", int64_t(request.query));
    DS_Map_AddReal(map, "cached_data", !io_failure && record->m_bCachedData ? 1 : 0);
    ISteamUGC* ugc = Ugc();
    // 1 is the library's success code. Otherwise the map has no results_list at all, so a script
    // should look at result and num_results first.
    if (result == 1 && returned > 0 && ugc != nullptr) {
        const int32_t list = DS_List_Create();
        DS_Map_AddList(map, "results_list", list);
        // The record is large; one for every result.
        auto details = std::make_unique<SteamUGCDetails_t>();
        for (uint32_t i = 0; i < returned; ++i) {
            *details = SteamUGCDetails_t {};
            // A row that cannot be read is skipped, so the list can be shorter than num_results:
            // 10 returned with one failure gives 9 maps.
            if (!ugc->GetQueryUGCResult(request.query, i, details.get())) continue;
            const int32_t item = DS_Map_Create();
            Workshop_AddItemDetails(item, *details);
            DS_List_AddMap(list, item);
        }
    }
    // Every answered query is released, whatever its result.
    if (ugc != nullptr) ugc->ReleaseQueryUGCRequest(request.query);
    Steam_PostEvent(map);
}

// Answers for a single item. The result code sits inside the details record, and on success the
// item's fields go straight into the event map instead of a nested one.
void AnswerDetails(const UgcRequest<SteamUGCRequestUGCDetailsResult_t>& request,
                   const SteamUGCRequestUGCDetailsResult_t* record, bool io_failure)
{
    const double result = io_failure ? 0 : double(record->m_details.m_eResult);
    const int32_t map = NewEventMap(request.id, "ugc_item_details", result);
    DS_Map_AddReal(map, "cached_data", !io_failure && record->m_bCachedData ? 1 : 0);
    if (result == 1) Workshop_AddItemDetails(map, record->m_details);
    Steam_PostEvent(map);
}

// A request through the workshop interface: -1 without it.
template <class Record, class Make>
double Request(typename UgcRequest<Record>::WorkshopAnswer answer, Make make, std::string destination = std::string())
{
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) return -1;
    // Sweeping happens here, outside any work on the new request, and after the interface test, so
    // a call answered with -1 changes nothing.
    DropFinishedRequests();
    const SteamRequestId id = Steam_TakeRequestId();
    // make starts the library call while the arguments are evaluated, so its handle exists before
    // Bind stores it. The result is delivered later, when callbacks are run, and so finds the
    // request in place.
    return double(Bind<Record>(id, make(ugc), answer, std::move(destination)));
}

double WorkshopAnswer(bool ok) { return ok ? 1 : 0; }

// True when the name stays inside the save area: not absolute, no "..".
bool StaysInSaveArea(const char* name)
{
    if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\') return false;
    // Walks the name part by part, splitting at both kinds of slash. For "mods/../x" the parts are
    // "mods" and then "..", which is refused; "a..b" is one part and passes.
    const std::string text(name);
    size_t start = 0;
    // The bound includes the size itself, so an empty last part, as in "a/", is still looked at;
    // the step past it ends the loop.
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// A name resolved in the save area, else in the bundle, as an existing
// folder (or file); "" when neither.
std::string FindFolder(const char* name)
{
    // The save area wins over the bundle. A path that is empty, too long or not a folder there
    // falls through to the same three tests on the bundle.
    std::string path = LoadSave_ResolveSavePath(name);
    if (path.empty() || path.size() > kMaxResolvedPath || !File_DirectoryExists(path.c_str())) {
        path = LoadSave_ResolveBundlePath(name);
        if (path.empty() || path.size() > kMaxResolvedPath || !File_DirectoryExists(path.c_str())) return "";
    }
    return path;
}

// Chooses the area by whether the file exists, save area first, and tests the length only after
// that choice. A name found in neither leaves the path empty, which callers take as not found.
std::string FindFile(const char* name)
{
    std::string path;
    if (LoadSave_SaveFileExists(name)) path = LoadSave_ResolveSavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_ResolveBundlePath(name);
    return path.size() > kMaxResolvedPath ? "" : path;
}

}  // namespace

void Steam_UGC_Init()
{
    // Registered before the interface is tested, so the early returns below leave the notices in
    // place.
    g_ugc_callbacks = std::make_unique<CUGCCallbacks>();
    ISteamUser* user = Steam_Interfaces().user;
    if (user != nullptr && user->BLoggedOn())
        ErrorConsole->Output("Logged in steam user id %ld\n", long(user->GetSteamID()));
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) {
        ErrorConsole->Output("SteamUGC is NULL, stopping init\n");
        return;
    }
    const uint32_t n = ugc->GetNumSubscribedItems();
    ErrorConsole->Output("Found %d subscribed items\n", int(n));
    // With no items there is no array to fill, and nothing more to do at start-up.
    if (n == 0) return;
    std::vector<PublishedFileId_t> ids(n);
    // The count is asked for twice and may differ. The smaller one keeps the loop to entries that
    // were filled and that fit the array.
    const uint32_t m = std::min(ugc->GetSubscribedItems(ids.data(), n), n);
    for (uint32_t i = 0; i < m; ++i) WhitelistInstallFolder(ids[i]);
}

void Steam_UGC_Shutdown()
{
    // Calls still waiting are cancelled as their requests are destroyed, so they post no event.
    g_requests.clear();
    g_ugc_callbacks.reset();
}

// Opens an installed item's folder for reading. Start-up, notices and lookups can all bring the
// same folder, so one that an entry already covers is not added again.
void Workshop_AddToWhitelist(const char* path, uint32_t state)
{
    std::string folder = path != nullptr ? path : "";
    // For a legacy item the path names a file, so its last part is cut off: "/w/12/a.dat" becomes
    // "/w/12". Without a slash nothing is left and no entry is made.
    if ((state & k_EItemStateLegacyItem) != 0) {
        const size_t slash = folder.find_last_of("/\\");
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    }
    // An empty entry would cover nothing useful.
    if (folder.empty() || Whitelist_HasPrefixEntry(ReadWhitelist, folder.c_str())) return;
    ErrorConsole->Output("Adding Workshop Item to whitelist: %s\n", folder.c_str());
    Whitelist_AddPrefix(ReadWhitelist, folder.c_str());
}

// The returned id belongs to the later ugc_subscribe_item event; -1 means that no request was made
// and no event follows.
double Steam_UGC_Subscribe(PublishedFileId_t id)
{
    return Request<RemoteStorageSubscribePublishedFileResult_t>(AnswerSubscribe,
                                                                [id](ISteamUGC* ugc) { return ugc->SubscribeItem(id); });
}

double Steam_UGC_Unsubscribe(PublishedFileId_t id)
{
    return Request<RemoteStorageUnsubscribePublishedFileResult_t>(
        AnswerUnsubscribe, [id](ISteamUGC* ugc) { return ugc->UnsubscribeItem(id); });
}

double Steam_UGC_NumSubscribedItems()
{
    ISteamUGC* ugc = Ugc();
    return ugc != nullptr ? double(ugc->GetNumSubscribedItems()) : 0;
}

// Fills the script's list with the ids and returns how many were written. A negative list gives 0
// and nothing is touched.
double Steam_UGC_GetSubscribedItems(int32_t list)
{
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) return 0;
    const uint32_t n = ugc->GetNumSubscribedItems();
    if (list < 0) return 0;
    // Cleared before the empty case returns, so ids from an earlier call do not remain when there
    // are no subscriptions.
    DS_List_Clear(list);
    if (n == 0) return 0;
    std::vector<PublishedFileId_t> ids(n);
    const uint32_t m = std::min(ugc->GetSubscribedItems(ids.data(), n), n);
    for (uint32_t i = 0; i < m; ++i) DS_List_AddInt64(list, int64_t(ids[i]));
    return double(m);
}

// Reports where an item is installed, and also whitelists the folder, so a script can read it
// after this call. A negative map asks for the answer and the whitelisting alone.
double Steam_UGC_GetItemInstallInfo(PublishedFileId_t id, int32_t map)
{
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) return 0;
    const uint32_t state = ugc->GetItemState(id);
    char folder[kInfoFolderSize] = {};
    uint64_t size = 0;
    uint32_t stamp = 0;
    const bool ok = ugc->GetItemInstallInfo(id, &size, folder, uint32_t(sizeof folder), &stamp);
    folder[sizeof folder - 1] = '\0';
    if (map >= 0) {
        // Cleared even when the lookup failed, so an empty map goes with the answer 0.
        DS_Map_Clear(map);
        if (ok) {
            DS_Map_AddReal(map, "size_on_disk", double(size));
            DS_Map_AddReal(map, "legacy_item", Flag(state, k_EItemStateLegacyItem));
            DS_Map_AddString(map, "folder", folder);
        }
    }
    if (ok) Workshop_AddToWhitelist(folder, state);
    return WorkshopAnswer(ok);
}

// Combines download progress with the state bits. The return value follows the progress call
// alone, and without its success the map is left empty.
double Steam_UGC_GetItemUpdateInfo(PublishedFileId_t id, int32_t map)
{
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) return 0;
    uint64_t downloaded = 0, total = 0;
    const bool ok = ugc->GetItemDownloadInfo(id, &downloaded, &total);
    const uint32_t state = ugc->GetItemState(id);
    if (map >= 0) {
        DS_Map_Clear(map);
        if (ok) {
            DS_Map_AddReal(map, "needs_update", Flag(state, k_EItemStateNeedsUpdate));
            DS_Map_AddReal(map, "is_downloading", Flag(state, k_EItemStateDownloading));
            // Byte counts go out as doubles, which are exact up to 2^53.
            DS_Map_AddReal(map, "bytes_downloaded", double(downloaded));
            DS_Map_AddReal(map, "bytes_total", double(total));
            DS_Map_AddReal(map, "is_legacy", Flag(state, k_EItemStateLegacyItem));
            DS_Map_AddReal(map, "is_download_pending", Flag(state, k_EItemStateDownloadPending));
            DS_Map_AddReal(map, "is_installed", Flag(state, k_EItemStateInstalled));
        }
    }
    return WorkshopAnswer(ok);
}

// Does not use Request, because it needs the remote storage interface and tests the destination
// first. Returns the request id, or -1 when the interface is missing or the destination is
// refused.
double Steam_UGC_Download(UGCHandle_t content, const char* destination)
{
    ISteamRemoteStorage* storage = Steam_Interfaces().remote_storage;
    if (storage == nullptr) return -1;
    const char* name = destination != nullptr ? destination : "";
    // The library writes wherever it is told: only names inside the save area.
    std::string target;
    // The name is tested before it is resolved. A refused name leaves target empty, so the test
    // below catches it together with a name that does not resolve.
    if (StaysInSaveArea(name) && std::strlen(name) <= kMaxDestinationName) target = LoadSave_ResolveSavePath(name);
    if (target.empty() || target.size() > kMaxDownloadPath) {
        ErrorConsole->Output("steam_ugc_download: refused destination %s\n", name);
        return -1;
    }
    DropFinishedRequests();
    const SteamRequestId id = Steam_TakeRequestId();
    const SteamAPICall_t call = storage->UGCDownloadToLocation(content, target.c_str(), 0);
    // The request keeps its own copy of the script's name, as the pointer need not outlive this
    // call.
    return double(Bind<RemoteStorageDownloadUGCResult_t>(id, call, AnswerDownload, name));
}

double Steam_UGC_CreateItem(AppId_t consumer, int32_t file_type)
{
    // Capturing by reference works because Request runs the lambda before it returns.
    return Request<CreateItemResult_t>(AnswerCreate,
                                       [&](ISteamUGC* ugc) { return ugc->CreateItem(consumer, file_type); });
}

// Opens an update: the handle goes to the SetItem functions and finally to
// Steam_UGC_SubmitItemUpdate, which sends the collected changes. Without the interface the answer
// is -1.
int64_t Steam_UGC_StartItemUpdate(AppId_t consumer, PublishedFileId_t id)
{
    ISteamUGC* ugc = Ugc();
    return ugc != nullptr ? int64_t(ugc->StartItemUpdate(consumer, id)) : -1;
}

// 0 means either no interface or a value the library refused; the same holds for the description
// and visibility setters.
double Steam_UGC_SetItemTitle(UGCUpdateHandle_t update, const char* title)
{
    ISteamUGC* ugc = Ugc();
    return ugc != nullptr ? WorkshopAnswer(ugc->SetItemTitle(update, title)) : 0;
}

double Steam_UGC_SetItemDescription(UGCUpdateHandle_t update, const char* description)
{
    ISteamUGC* ugc = Ugc();
    return ugc != nullptr ? WorkshopAnswer(ugc->SetItemDescription(update, description)) : 0;
}

double Steam_UGC_SetItemVisibility(UGCUpdateHandle_t update, int32_t visibility)
{
    ISteamUGC* ugc = Ugc();
    return ugc != nullptr ? WorkshopAnswer(ugc->SetItemVisibility(update, visibility)) : 0;
}

double Steam_UGC_SetItemTags(UGCUpdateHandle_t update, const std::vector<const char*>& tags)
{
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr || tags.empty()) return 0;
    // The library's array type wants a pointer to non-const elements, which the const vector
    // cannot give. Only the pointers are copied, not the texts.
    std::vector<const char*> texts = tags;
    const SteamParamStringArray_t array {texts.data(), int32_t(texts.size())};
    return WorkshopAnswer(ugc->SetItemTags(update, &array));
}

// Resolves the script's name to an existing folder before the library sees it. A folder that is
// not found ends the call with 0, and the update keeps the content it had.
double Steam_UGC_SetItemContent(UGCUpdateHandle_t update, const char* folder)
{
    const char* name = folder != nullptr ? folder : "";
    const std::string path = FindFolder(name);
    if (path.empty()) {
        ErrorConsole->Output("ERROR:failed to find content directory %s\n", name);
        return 0;
    }
    ErrorConsole->Output("Found content directory: %s\n", path.c_str());
    ISteamUGC* ugc = Ugc();
    // A missing interface and a refusal both become 0, and the log line below shows the same
    // number.
    const int ok = ugc != nullptr && ugc->SetItemContent(update, path.c_str()) ? 1 : 0;
    ErrorConsole->Output("SetItemContent result=%d\n", ok);
    return ok;
}

// Works like the content setter, but looks for a file, through FindFile.
double Steam_UGC_SetItemPreview(UGCUpdateHandle_t update, const char* file)
{
    const char* name = file != nullptr ? file : "";
    const std::string path = FindFile(name);
    if (path.empty()) {
        ErrorConsole->Output("ERROR:failed to find preview file %s\n", name);
        return 0;
    }
    ErrorConsole->Output("found preview file: %s\n", path.c_str());
    ISteamUGC* ugc = Ugc();
    const int ok = ugc != nullptr && ugc->SetItemPreview(update, path.c_str()) ? 1 : 0;
    ErrorConsole->Output("SetItemPreview result=%d\n", ok);
    return ok;
}

// Ends the sequence begun by Steam_UGC_StartItemUpdate; the outcome arrives as a ugc_update_item
// event under the returned id.
double Steam_UGC_SubmitItemUpdate(UGCUpdateHandle_t update, const char* change_note)
{
    return Request<SubmitItemUpdateResult_t>(
        AnswerSubmit, [&](ISteamUGC* ugc) { return ugc->SubmitItemUpdate(update, change_note); });
}

// The position in the table is the status code: 0 gives Invalid, 5 gives CommittingChanges, and 6
// or -1 gives unknown. The pointer refers to static text, so callers need not free it.
const char* Steam_UGC_UpdateStatusName(int32_t status)
{
    static const char* const kNames[] = {"Invalid",          "PreparingConfig",      "PreparingContent",
                                         "UploadingContent", "UploadingPreviewFile", "CommittingChanges"};
    return status >= 0 && size_t(status) < std::size(kNames) ? kNames[status] : "unknown";
}

double Steam_UGC_GetItemUpdateProgress(UGCUpdateHandle_t update, int32_t map)
{
    ISteamUGC* ugc = Ugc();
    uint64_t processed = 0, total = 0;
    // Without the interface the status stays 0 and both counts 0, which the map shows as Invalid.
    const int32_t status = ugc != nullptr ? ugc->GetItemUpdateProgress(update, &processed, &total) : 0;
    if (map >= 0) {
        DS_Map_Clear(map);
        DS_Map_AddReal(map, "status_code", double(status));
        DS_Map_AddString(map, "status_string", Steam_UGC_UpdateStatusName(status));
        DS_Map_AddReal(map, "bytes_processed", double(processed));
        DS_Map_AddReal(map, "bytes_total", double(total));
    }
    // The answer is 1 in either case; a script learns the state from status_code in the map.
    return 1;
}

AccountID_t Steam_UGC_OwnAccountId()
{
    ISteamUser* user = Steam_Interfaces().user;
    // The cast keeps the low 32 bits of the 64-bit id, which hold the account number: 0x100000007
    // gives 7. 0 stands for no user interface.
    return user != nullptr ? AccountID_t(user->GetSteamID()) : 0;
}

// Creates a query over one user's items without sending it. Options are set on the returned handle
// first, then Steam_UGC_SendQuery takes it; -1 means there is no interface.
int64_t Steam_UGC_CreateQueryUser(AccountID_t account, int32_t list_type, int32_t matching_type, int32_t sort_order,
                                  AppId_t creator, AppId_t consumer, uint32_t page)
{
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) return -1;
    return int64_t(
        ugc->CreateQueryUserUGCRequest(account, list_type, matching_type, sort_order, creator, consumer, page));
}

// The counterpart for items of all users; its handle goes through the same option and send
// functions.
int64_t Steam_UGC_CreateQueryAll(int32_t query_type, int32_t matching_type, AppId_t creator, AppId_t consumer,
                                 uint32_t page)
{
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) return -1;
    return int64_t(ugc->CreateQueryAllUGCRequest(query_type, matching_type, creator, consumer, page));
}

// Takes the options that carry text. A numeric option lands in the default case and answers 0
// without reaching the library.
double Steam_UGC_SetQueryText(UGCQueryHandle_t query, QueryOption option, const char* text)
{
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) return 0;
    switch (option) {
    case QueryOption::kCloudFileNameFilter: return WorkshopAnswer(ugc->SetCloudFileNameFilter(query, text));
    case QueryOption::kSearchText: return WorkshopAnswer(ugc->SetSearchText(query, text));
    case QueryOption::kRequiredTag: return WorkshopAnswer(ugc->AddRequiredTag(query, text));
    case QueryOption::kExcludedTag: return WorkshopAnswer(ugc->AddExcludedTag(query, text));
    default: return 0;
    }
}

// Takes the numeric options. Switches count any value but 0 as on, while days and cache age are
// cast to unsigned, so -1 would become 4294967295.
double Steam_UGC_SetQueryNumber(UGCQueryHandle_t query, QueryOption option, int32_t value)
{
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) return 0;
    switch (option) {
    case QueryOption::kMatchAnyTag: return WorkshopAnswer(ugc->SetMatchAnyTag(query, value != 0));
    case QueryOption::kRankedByTrendDays: return WorkshopAnswer(ugc->SetRankedByTrendDays(query, uint32_t(value)));
    case QueryOption::kReturnLongDescription: return WorkshopAnswer(ugc->SetReturnLongDescription(query, value != 0));
    case QueryOption::kReturnTotalOnly: return WorkshopAnswer(ugc->SetReturnTotalOnly(query, value != 0));
    case QueryOption::kAllowCachedResponse: return WorkshopAnswer(ugc->SetAllowCachedResponse(query, uint32_t(value)));
    default: return 0;
    }
}

// Binds directly instead of through Request, because the query handle must travel with the
// request: AnswerQuery needs it to read the rows and to release the query.
double Steam_UGC_SendQuery(UGCQueryHandle_t query)
{
    ISteamUGC* ugc = Ugc();
    if (ugc == nullptr) return -1;
    DropFinishedRequests();
    const SteamRequestId id = Steam_TakeRequestId();
    return double(Bind<SteamUGCQueryCompleted_t>(id, ugc->SendQueryUGCRequest(query), AnswerQuery, "", query));
}

// Needs no query handle, since the record that comes back holds the item's details itself.
double Steam_UGC_RequestItemDetails(PublishedFileId_t id, uint32_t max_age_seconds)
{
    return Request<SteamUGCRequestUGCDetailsResult_t>(
        AnswerDetails, [&](ISteamUGC* ugc) { return ugc->RequestUGCDetails(id, max_age_seconds); });
}

// Writes one item's fields into a map the caller made: a nested map per row in AnswerQuery, the
// event map itself in AnswerDetails. Ids and handles of 64 bits are added as integers to keep them
// exact, and texts go through FieldText, as the fields may lack a terminator.
void Workshop_AddItemDetails(int32_t map, const SteamUGCDetails_t& d)
{
    DS_Map_AddInt64(map, "published_file_id", int64_t(d.m_nPublishedFileId));
    DS_Map_AddReal(map, "result", double(d.m_eResult));
    DS_Map_AddReal(map, "file_type", double(d.m_eFileType));
    DS_Map_AddReal(map, "creator_app_id", double(d.m_nCreatorAppID));
    DS_Map_AddReal(map, "consumer_app_id", double(d.m_nConsumerAppID));
    DS_Map_AddString(map, "title", FieldText(d.m_rgchTitle).c_str());
    DS_Map_AddString(map, "description", FieldText(d.m_rgchDescription).c_str());
    DS_Map_AddInt64(map, "steam_id_owner", int64_t(d.m_ulSteamIDOwner));
    DS_Map_AddReal(map, "time_created", double(d.m_rtimeCreated));
    DS_Map_AddReal(map, "time_updated", double(d.m_rtimeUpdated));
    DS_Map_AddReal(map, "time_added_to_user_list", double(d.m_rtimeAddedToUserList));
    DS_Map_AddReal(map, "visibility", double(d.m_eVisibility));
    DS_Map_AddReal(map, "banned", d.m_bBanned ? 1 : 0);
    DS_Map_AddReal(map, "accepted_for_use", d.m_bAcceptedForUse ? 1 : 0);
    DS_Map_AddReal(map, "tags_truncated", d.m_bTagsTruncated ? 1 : 0);
    DS_Map_AddString(map, "tags", FieldText(d.m_rgchTags).c_str());
    DS_Map_AddInt64(map, "handle_file", int64_t(d.m_hFile));
    DS_Map_AddInt64(map, "handle_preview_file", int64_t(d.m_hPreviewFile));
    DS_Map_AddString(map, "filename", FieldText(d.m_pchFileName).c_str());
    DS_Map_AddReal(map, "file_size", double(d.m_nFileSize));
    DS_Map_AddReal(map, "preview_file_size", double(d.m_nPreviewFileSize));
    DS_Map_AddString(map, "url", FieldText(d.m_rgchURL).c_str());
    DS_Map_AddReal(map, "votes_up", double(d.m_unVotesUp));
    DS_Map_AddReal(map, "votes_down", double(d.m_unVotesDown));
    DS_Map_AddReal(map, "score", double(d.m_flScore));
    DS_Map_AddReal(map, "num_children", double(d.m_unNumChildren));
    // The low 32 bits of the owner's id, the same form that Steam_UGC_OwnAccountId returns, so a
    // script can compare the two.
    DS_Map_AddReal(map, "account_id_owner", double(uint32_t(d.m_ulSteamIDOwner)));
}
