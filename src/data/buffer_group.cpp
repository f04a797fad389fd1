/*
 * Collects files to save from or load into buffers and runs them as queued requests. Save and load
 * calls push entries onto one of two pending lists; closing the group, or a call made outside one,
 * hands the list to a request at the end of the waiting queue. BufferGroup_ProcessAll later takes
 * requests from the front, does the file work and passes each result to the poster, if one is set.
 * All of this state sits in one global, and both pending lists are empty between calls whenever no
 * group is open.
 */
#include "data/buffer_group.h"

#include <cstring>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/text/text_utils.h"
#include "data/buffer_table.h"
#include "data/save_area.h"
#include "runner/base/async_requests.h"
#include "os/files/files.h"

namespace {

struct GroupState {
    bool open = false;
    std::string name;
    BufferGroupEntry* saves = nullptr;  // pending, last call first
    BufferGroupEntry* loads = nullptr;
    BufferGroupOptions options;
    BufferGroupRequest* waiting = nullptr;  // oldest first
    BufferGroupPoster poster = nullptr;
};
GroupState g_group;

void FreeEntries(BufferGroupEntry* e)
{
    while (e != nullptr) {
        BufferGroupEntry* next = e->next;
        if (e->name) MM_FREE(e->name);
        if (e->data) MM_FREE(e->data);
        MM_FREE(e);
        e = next;
    }
}

void FreeRequest(BufferGroupRequest* r)
{
    FreeEntries(r->entries);
    delete r;
}

BufferGroupEntry* NewEntry(const char* name)
{
    // Cleared memory leaves next and data null; a load entry keeps its data null, which
    // FreeEntries checks for.
    auto* e = static_cast<BufferGroupEntry*>(MM_ALLOC_CLEAR(sizeof(BufferGroupEntry)));
    e->name = Text_Copy(name != nullptr ? name : "");
    e->buffer = -1;
    return e;
}

// Takes ownership of the entries: they end up in the queued request, or are freed when the load is
// refused. Answers the new id, or -1.
int32_t StartRequest(bool save, BufferGroupEntry* entries, const std::string& group, bool group_flag)
{
    // The heads are dropped before anything can return, so a later call cannot add to a list that
    // a request owns or that was freed. The entries argument is a copy of the head and stays
    // usable.
    g_group.saves = g_group.loads = nullptr;
    if (!save) {
        int files = 0, in_bundle = 0;
        for (BufferGroupEntry* e = entries; e != nullptr; e = e->next) {
            ErrorConsole->Output("LOAD: checking file %s\n", e->name);
            ++files;
            const std::string grouped = group + "/" + e->name;
            if (LoadSave_BundleFileExists(grouped.c_str()) || LoadSave_BundleFileExists(e->name)) ++in_bundle;
        }
        ErrorConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", files, in_bundle);
        // A load must find all of its files in the bundle or none: with 3 files, counts of 0 and 3
        // pass while 1 and 2 are refused. A file counts under its grouped or its plain name, even
        // if the save area also has it.
        if (in_bundle != 0 && in_bundle != files) {
            FreeEntries(entries);
            Error_Fatal("Do not mix buffer loads from bundle and savedata in one group.");
            return -1;
        }
    }
    auto* r = new BufferGroupRequest {nullptr, AsyncRequest_TakeId(), entries, group, save, 1, 0, group_flag};
    // The walk ends at the null link itself, so an empty queue and a filled one are appended to
    // alike, and the order of starting is kept.
    BufferGroupRequest** tail = &g_group.waiting;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = r;
    return r->id;
}

}  // namespace

void BufferGroup_SetPoster(BufferGroupPoster poster) { g_group.poster = poster; }
BufferGroupPoster BufferGroup_GetPoster() { return g_group.poster; }

void BufferGroup_Begin(const char* name)
{
    if (g_group.open) {
        Error_Fatal("only one buffer group at a time");
        return;
    }
    if (name == nullptr) name = "";
    // The name becomes a folder part of the path, as in group/file, so a slash would change the
    // folder depth. An empty name passes.
    if (std::strpbrk(name, " \t\r\n\\/") != nullptr) {
        Error_Fatal("Group name should not contain whitespace or slash characters.");
        return;
    }
    g_group.open = true;
    g_group.name = name;
}

int BufferGroup_Option(const char* option, const RValue& value)
{
    BufferGroupOptions& o = g_group.options;
    if (option == nullptr) option = "";
    const auto text = [&] {
        const char* t = KXGetString(&value, 0);
        return std::string(t != nullptr ? t : "");
    };
    if (std::strcmp(option, "subtitle") == 0) {
        o.subtitle = text();
        return 1;
    }
    if (std::strcmp(option, "slottitle") == 0) {
        o.slottitle = text();
        return 1;
    }
    if (std::strcmp(option, "showdialog") == 0) {
        o.showdialog = KXGetBool(&value, 0);
        return 1;
    }
    if (std::strcmp(option, "temprloc") == 0) {
        // Never a way to make a folder outside the save area writable.
        const std::string folder = OS_FullPath(text().c_str());
        const std::string& save = LoadSave_GetSaveArea();
        if (!save.empty() && !folder.empty() && (folder + "/").compare(0, save.size(), save) == 0)
            Whitelist_AddPrefix(WriteWhitelist, folder.c_str());
        return 0;
    }
    if (std::strcmp(option, "savepadindex") == 0) o.savepadindex = KXGetInt32(&value, 0);
    else if (std::strcmp(option, "saveslotsize") == 0) o.saveslotsize = KXGetInt32(&value, 0);
    else if (std::strcmp(option, "vita_outofspace_msg") == 0) o.vita_outofspace_msg = KXGetInt32(&value, 0);
    else ErrorConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
    return 0;
}

int32_t BufferGroup_End()
{
    if (!g_group.open) {
        Error_Fatal("no matching buffer_group_begin");
        return -1;
    }
    const std::string name = g_group.name;
    // Closed before the request starts, so a group refused for mixing or for being empty does not
    // block the next begin.
    g_group.open = false;
    g_group.name.clear();
    if (g_group.loads != nullptr) return StartRequest(false, g_group.loads, name, true);
    if (g_group.saves != nullptr) return StartRequest(true, g_group.saves, name, true);
    Error_Fatal("no content in group to save");
    return -1;
}

int32_t BufferGroup_SaveAsync(int32_t handle, const char* name, int32_t offset, int32_t size)
{
    if (g_group.loads != nullptr) {
        Error_Fatal("mixing async save and loads in the same group");
        return -1;
    }
    Buffer_Base* buffer = Buffer_Get(handle);
    if (buffer == nullptr) {
        Error_ReportRuntime("Illegal Buffer Index", false);
        return -1;
    }
    // The sum is taken in 64 bits: offset 2147483647 with size 1 would overflow 32.
    if (offset < 0 || size < 0 || int64_t(offset) + size > buffer->size) {
        Error_ReportRuntime("buffer_save_async: range lies outside the buffer", false);
        return -1;
    }
    BufferGroupEntry* e = NewEntry(name);
    // Later writes to the buffer, or its deletion, do not reach the save. An empty range still
    // asks for one byte.
    e->data = static_cast<uint8_t*>(MM_ALLOC(size_t(size > 0 ? size : 1)));
    if (size > 0) std::memcpy(e->data, buffer->data + offset, size_t(size));
    e->size = size;
    e->offset = offset;
    e->next = g_group.saves;
    g_group.saves = e;
    // Inside a group -1 is not a failure: the entry is pending and BufferGroup_End gives the id.
    if (g_group.open) return -1;
    return StartRequest(true, g_group.saves, "default", false);
}

int32_t BufferGroup_LoadAsync(int32_t handle, const char* name, int32_t offset, int32_t size)
{
    if (g_group.saves != nullptr) {
        Error_Fatal("mixing async save and loads in the same group");
        return -1;
    }
    Buffer_Base* buffer = Buffer_Get(handle);
    if (buffer == nullptr) {
        Error_ReportRuntime("Illegal Buffer Index", false);
        return -1;
    }
    BufferGroupEntry* e = NewEntry(name);
    e->buffer = handle;
    // Deleting a buffer frees its handle for a later one, and the lowest slots go first, so the
    // number alone does not identify the target.
    e->serial = buffer->serial;
    // Unlike a save, the range is not checked here, since the copy may grow the buffer; a negative
    // size copies the whole file.
    e->size = size;
    e->offset = offset;
    e->next = g_group.loads;
    g_group.loads = e;
    if (g_group.open) return -1;
    return StartRequest(false, g_group.loads, "default", false);
}

void BufferGroup_Process(BufferGroupRequest* r)
{
    if (r->entries == nullptr) return;
    if (r->save) {
        const std::string folder = LoadSave_ResolveSavePath(r->group.c_str());
        for (BufferGroupEntry* e = r->entries; e != nullptr; e = e->next) {
            const std::string path = folder + "/" + e->name;
            // One failed file sets the status to 0 for the whole request, but the remaining files
            // are still tried.
            if (folder.empty() || !LoadSave_WriteSaveFile(path.c_str(), e->data, size_t(e->size))) r->status = 0;
        }
        return;
    }
    for (BufferGroupEntry* e = r->entries; e != nullptr; e = e->next) {
        // The target may have been deleted since the call: never write into it then.
        Buffer_Base* buffer = Buffer_Get(e->buffer);
        if (buffer == nullptr || buffer->serial != e->serial) {
            r->status = 0;
            continue;
        }
        const std::string grouped = r->group + "/" + e->name;
        std::string path;
        // The group's folder is searched before the plain name, and in each the save area before
        // the bundle, so a saved file takes the place of a shipped one.
        if (LoadSave_SaveFileExists(grouped.c_str())) path = LoadSave_ResolveSavePath(grouped.c_str());
        else if (LoadSave_BundleFileExists(grouped.c_str())) path = LoadSave_ResolveBundlePath(grouped.c_str());
        else if (LoadSave_SaveFileExists(e->name)) path = LoadSave_ResolveSavePath(e->name);
        else if (LoadSave_BundleFileExists(e->name)) path = LoadSave_ResolveBundlePath(e->name);
        // A file that is not there, or one the buffer cannot grow to hold (a
        // buffer in use cannot grow at all), fails the load.
        if (path.empty() || Buffer_CopyFile(buffer, path.c_str(), 0, e->size, e->offset, true, false) != BufferFileCopy::Copied)
            r->status = 0;
    }
}

BufferGroupResult BufferGroup_Complete(const BufferGroupRequest* r) { return {r->id, r->status, r->error}; }

void BufferGroup_ProcessAll()
{
    while (BufferGroupRequest* r = g_group.waiting) {
        // Unlinked before processing, and the head is read again each round, so requests a poster
        // starts join the queue and run in this same call.
        g_group.waiting = r->next;
        BufferGroup_Process(r);
        const BufferGroupResult result = BufferGroup_Complete(r);
        FreeRequest(r);
        if (g_group.poster != nullptr) g_group.poster(result);
    }
}

int BufferGroup_WaitingCount()
{
    int n = 0;
    for (BufferGroupRequest* r = g_group.waiting; r != nullptr; r = r->next) ++n;
    return n;
}

const BufferGroupOptions& BufferGroup_Options() { return g_group.options; }

void BufferGroup_Reset()
{
    FreeEntries(g_group.saves);
    FreeEntries(g_group.loads);
    while (BufferGroupRequest* r = g_group.waiting) {
        g_group.waiting = r->next;
        FreeRequest(r);
    }
    const BufferGroupPoster poster = g_group.poster;
    g_group = GroupState();
    g_group.poster = poster;
}
