/*
 * Answers script-style calls on the user's Steam cloud files with numbers or text, and runs two
 * asynchronous jobs on top: sharing a file and publishing one. Both jobs start in Share, which
 * gives the library's answer to a heap handler that deletes itself. A handler made for a publish
 * passes its answer to OnPublishShare, which counts it in the state behind g_publish.
 * Steam_RemoteStorage_Init must run before a publish can start; the file calls and plain shares
 * work without that state.
 */
#include "platform/steam/steam_cloud.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include "core/system/console.h"
#include "data/save_area.h"
#include "platform/steam/steam_glue.h"
#include "platform/steam/steam_handlers.h"

namespace {

ISteamRemoteStorage* Storage() { return Steam_Interfaces().remote_storage; }

bool LoggedOn()
{
    ISteamUser* user = Steam_Interfaces().user;
    return user != nullptr && user->BLoggedOn();
}

struct WorkshopPublishState {
    bool in_progress = false;
    bool share_failed = false;
    int32_t shares_pending = 0;
    // Own copies of the caller's text, because the publish call is made from a later callback,
    // when the caller's pointers may be gone.
    std::string file;
    std::string preview;
    std::string title;
    std::string description;
    CCallResult<WorkshopPublishState, RemoteStoragePublishFileResult_t> result;

    void OnPublished(RemoteStoragePublishFileResult_t* record, bool io_failure)
    {
        if (!io_failure && record->m_eResult == k_EResultOK) ErrorConsole->Output("workshop publish success\n");
        else ErrorConsole->Output("Error publishing to workshop - error code %d\n", record->m_eResult);
        in_progress = false;
    }
};

// Null before init and after shutdown; the publish entry point and OnPublishShare both check for
// that.
WorkshopPublishState* g_publish = nullptr;

void OnPublishShare(RemoteStorageFileShareResult_t* record, bool io_failure);

// One share's answer; a share made for a publish counts towards it.
struct CFileShareResultHandler {
    bool for_publish;
    CCallResult<CFileShareResultHandler, RemoteStorageFileShareResult_t> result;

    // The handler is listed in Live for exactly as long as it exists, which lets shutdown find and
    // delete the ones still waiting.
    explicit CFileShareResultHandler(bool publish) : for_publish(publish) { Live().insert(this); }
    ~CFileShareResultHandler() { Live().erase(this); }
    // Copying is barred because both the Live set and the registered call result hold this
    // object's address.
    CFileShareResultHandler(const CFileShareResultHandler&) = delete;
    CFileShareResultHandler& operator=(const CFileShareResultHandler&) = delete;

    // Handlers waiting for their answer, ended at shutdown.
    static std::set<CFileShareResultHandler*>& Live()
    {
        static std::set<CFileShareResultHandler*> live;
        return live;
    }

    void OnShared(RemoteStorageFileShareResult_t* record, bool io_failure)
    {
        // Copied to a local because the member is gone after the delete; from there on just the
        // parameters and this local may be used.
        const bool publish = for_publish;
        delete this;
        if (publish) {
            OnPublishShare(record, io_failure);
            return;
        }
        if (io_failure) ErrorConsole->Output("File share failed : IO Failure\n");
        else if (record->m_eResult != k_EResultOK)
            ErrorConsole->Output("File share failed with error: %d\n", record->m_eResult);
        else ErrorConsole->Output("File share success\n");
    }
};

// Needs a storage interface and does not check for it: both callers have passed Exists, which is
// false without one. Every share gets its own handler, so several can be in flight at once.
void Share(const char* name, bool for_publish)
{
    auto* handler = new CFileShareResultHandler(for_publish);
    handler->result.Set(Storage()->FileShare(name), handler, &CFileShareResultHandler::OnShared);
}

void OnPublishShare(RemoteStorageFileShareResult_t* record, bool io_failure)
{
    if (g_publish == nullptr) return;
    WorkshopPublishState& p = *g_publish;
    if (io_failure) {
        ErrorConsole->Output("File share failed: IO Failure\n");
        p.share_failed = true;
    } else if (record->m_eResult != k_EResultOK) {
        ErrorConsole->Output("File share failed with error: %d\n", record->m_eResult);
        p.share_failed = true;
    } else {
        ErrorConsole->Output("File share success\n");
    }
    // With a preview the count goes 2, 1, 0: the first answer returns here and the second goes on.
    // A failed share also waits for the other one, so in_progress is not cleared while an answer
    // that would count towards the next publish is still due.
    if (--p.shares_pending > 0) return;
    if (p.share_failed) {
        p.in_progress = false;
        return;
    }
    const SteamAPICall_t call = Storage()->PublishWorkshopFile(p.file.c_str(), p.preview.c_str(), Steam_AppId(),
                                                               p.title.c_str(), p.description.c_str(), 0, nullptr, 0);
    p.result.Set(call, &p, &WorkshopPublishState::OnPublished);
}

bool Exists(const char* name) { return Storage() != nullptr && Storage()->FileExists(name); }

}  // namespace

void Steam_RemoteStorage_Init()
{
    Steam_RemoteStorage_Shutdown();
    g_publish = new WorkshopPublishState();
}

// Deleting a handler erases it from Live, so the loop shrinks the set and must fetch begin()
// afresh each round. Destroying the handlers and the state also cancels their call results, so no
// late answer reaches freed memory. Safe to repeat, as init does, since an empty set and a null
// state are both fine.
void Steam_RemoteStorage_Shutdown()
{
    while (!CFileShareResultHandler::Live().empty()) delete *CFileShareResultHandler::Live().begin();
    delete g_publish;
    g_publish = nullptr;
}

double Steam_CloudEnabledForApp() { return Storage() != nullptr && Storage()->IsCloudEnabledForApp() ? 1 : 0; }

double Steam_CloudEnabledForAccount()
{
    return Storage() != nullptr && Storage()->IsCloudEnabledForAccount() ? 1 : 0;
}

double Steam_QuotaTotal()
{
    int32_t total = 0, available = 0;
    if (Storage() != nullptr) (void)Storage()->GetQuota(&total, &available);
    return total;
}

double Steam_QuotaFree()
{
    int32_t total = 0, available = 0;
    if (Storage() != nullptr) (void)Storage()->GetQuota(&total, &available);
    return available;
}

namespace {

double WriteBytes(const char* name, const void* data, int32_t size)
{
    ISteamRemoteStorage* storage = Storage();
    if (storage == nullptr) return 0;
    (void)storage->FileForget(name);
    // The result of forgetting the file is ignored above, so a name that is new to the cloud is
    // still written; the write alone decides between 0 and 1.
    if (!storage->FileWrite(name, data, size)) return 0;
    (void)storage->SetSyncPlatforms(name, k_ERemoteStoragePlatformAll);
    return 1;
}

}  // namespace

double Steam_FileWrite(const char* name, const char* text, int32_t size)
{
    const size_t length = std::char_traits<char>::length(text);
    // Negative sizes are handled before the cast below, where -1 would become a huge unsigned
    // number and be cut to the whole text. For "hello", a size of 100 writes 5 bytes, 3 writes 3
    // and -1 writes 0.
    if (size < 0) size = 0;
    if (size_t(size) > length) size = int32_t(length);
    return WriteBytes(name, text, size);
}

double Steam_FileWriteFile(const char* name, const char* local_name)
{
    std::string path;
    // The save area is asked first, so a file there hides one of the same name beside the game.
    // The path stays empty when neither place has it.
    if (LoadSave_SaveFileExists(local_name)) path = LoadSave_ResolveSavePath(local_name);
    else if (LoadSave_BundleFileExists(local_name)) path = LoadSave_ResolveBundlePath(local_name);
    if (path.empty()) {
        ErrorConsole->Output("Failed to find local file %s\n", local_name);
        return 0;
    }
    FILE* file = File_OpenUTF8(path.c_str(), "rb");
    if (file == nullptr) {
        ErrorConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return 0;
    }
    std::vector<char> bytes;
    char block[65536];
    // Reads until a block comes back empty, so the size need not be known beforehand: 150000 bytes
    // arrive as 65536, 65536 and 18928.
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) bytes.insert(bytes.end(), block, block + n);
    std::fclose(file);
    // The size is passed on as int32_t, so a larger file is refused instead of being written with
    // a wrapped size.
    if (bytes.size() > size_t(INT32_MAX)) return 0;
    return WriteBytes(name, bytes.data(), int32_t(bytes.size()));
}

std::string Steam_FileRead(const char* name)
{
    ISteamRemoteStorage* storage = Storage();
    if (storage == nullptr || !storage->FileExists(name)) {
        ErrorConsole->Output("File read failed: file does not exist\n");
        return "";
    }
    const int32_t size = storage->GetFileSize(name);
    if (size <= 0) return "";
    if (size > kSteamCloudReadCap) {
        ErrorConsole->Output("File read failed: file of %d bytes is too large\n", size);
        return "";
    }
    // One byte more than the file, left at zero, ends the text when the file itself holds no zero
    // byte; the string built below stops at the first one.
    std::vector<char> bytes(size_t(size) + 1, '\0');
    // A short read counts as a failure and gives an empty text, not part of the content.
    if (storage->FileRead(name, bytes.data(), size) != size) return "";
    return std::string(bytes.data());
}

double Steam_FileExists(const char* name) { return Exists(name) ? 1 : 0; }

// 0 also stands for a missing storage interface, so it does not prove that an empty file exists.
double Steam_FileSize(const char* name) { return Storage() != nullptr ? Storage()->GetFileSize(name) : 0; }

double Steam_FilePersisted(const char* name) { return Storage() != nullptr && Storage()->FilePersisted(name) ? 1 : 0; }

double Steam_FileDelete(const char* name) { return Storage() != nullptr && Storage()->FileDelete(name) ? 1 : 0; }

double Steam_FileShare(const char* name)
{
    if (!LoggedOn()) {
        ErrorConsole->Output("File share failed: must be logged on\n");
        return 0;
    }
    if (!Exists(name)) {
        ErrorConsole->Output("File share failed: \"%s\" does not exist, must write first\n", name);
        return 0;
    }
    ErrorConsole->Output("Uploading %s to cloud...\n", name);
    // Marked as not for a publish, so its answer is logged and leaves the count of a running
    // publish alone.
    Share(name, false);
    return 1;
}

double Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description)
{
    if (g_publish == nullptr) return 0;
    WorkshopPublishState& p = *g_publish;
    // There is one state for all publishes, and a second one would overwrite the names and the
    // share count that the first still needs. The flag is cleared by the publish answer, or by the
    // last share answer if a share failed.
    if (p.in_progress) {
        ErrorConsole->Output("Workshop publish already in progress...\n");
        return 0;
    }
    if (!Exists(file)) {
        ErrorConsole->Output("Write file \"%s\" to remote storage first\n", file);
        return 0;
    }
    // An empty preview means none; a null pointer is not accepted, since the first character is
    // read here.
    const bool with_preview = preview[0] != '\0';
    if (with_preview && !Exists(preview)) {
        ErrorConsole->Output("Write file \"%s\" to remote storage first\n", preview);
        return 0;
    }
    if (!LoggedOn()) {
        ErrorConsole->Output("Workshop publish error - user must be logged on\n");
        return 0;
    }
    ErrorConsole->Output("workshop publish - uploading to cloud...\n");
    // The state is set before the shares start: a library answering at
    // once must find it.
    p.in_progress = true;
    p.share_failed = false;
    // The full count is set up front: counted up share by share, an immediate first answer would
    // bring it to 0 and publish before the preview was shared.
    p.shares_pending = with_preview ? 2 : 1;
    p.file = file;
    p.preview = preview;
    p.title = title;
    p.description = description;
    Share(file, true);
    if (with_preview) Share(preview, true);
    return 1;
}
