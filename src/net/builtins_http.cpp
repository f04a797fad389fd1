// The script side of HTTP: http_get, http_post_string, http_get_file and
// http_request start requests on the HTTP client; their completions turn the
// response into the map of the HTTP asynchronous event.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds/ds_engine.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "data/save_area.h"
#include "net/http_client.h"
#include "runner/instances/event_type.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Exact case: a capitalised scheme starts nothing.
bool IsWebAddress(const char* url)
{
    return url != nullptr && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

// A transfer that failed part way (cut off, timed out, past its limit) is a
// failure even with part of a body.
double Status(const HTTP_REQ_CONTEXT* r) { return r->downloaded > 0 && !Http_Failed(r) ? 0.0 : -1.0; }

int32_t Http_TextComplete(HTTP_REQ_CONTEXT* r, void* user, int32_t* async_load)
{
    // The body's own buffer becomes the text, however large, with no copy
    // here; a body holding zero bytes reads as cut at the first.
    RValueString* text = Http_TakeBodyText(r);
    const DsMapPair pairs[] = {
        {"id", double(r->id), nullptr},
        {"url", 0.0, r->url.c_str()},
        {"result", 0.0, "", text},
        {"http_status", double(r->http_status), nullptr},
        {"response_headers", double(r->header_map), nullptr},
        {"status", Status(r), nullptr},
    };
    *async_load = DS_Map_CreateFromPairs(int(std::size(pairs)), pairs);
    RValueString_ReleaseRef(text);
    delete static_cast<std::string*>(user);
    r->user_data = nullptr;
    return OTHER_ASYNC_HTTP;
}

// A body that would replace every byte of a buffer that grows, from its
// start and past its end, becomes the buffer's own block: however large,
// nothing is copied. False (the body left where it is) otherwise, and for a
// buffer in use, whose block a sound plays from.
bool TakeBodyIntoBuffer(HTTP_REQ_CONTEXT* r, Buffer_Base* b)
{
    const int64_t n = r->downloaded;
    if (b->lock_count >= 1) return false;
    if (r->data == nullptr || n <= b->size || n > r->capacity || b->position != 0) return false;
    if (b->kind != BUFFER_GROW && b->size != 0) return false;
    if (reinterpret_cast<uintptr_t>(r->data) % uintptr_t(b->alignment) != 0) return false;
    b->InitOverMemory(r->data, int32_t(n), b->kind, b->alignment, true);
    r->data = nullptr;
    r->capacity = 0;
    return true;
}

// The user record holds the buffer's handle: a buffer freed meanwhile is not touched.
int32_t Http_BufferComplete(HTTP_REQ_CONTEXT* r, void* user, int32_t* async_load)
{
    auto* handle = static_cast<int*>(user);
    double position = -1;
    bool refused = false;
    if (Buffer_Base* b = Buffer_Get(*handle)) {
        // The copy answers where the copied bytes end: the position moves there.
        int64_t end = -1;
        const bool grows = b->kind == BUFFER_GROW || b->size == 0;
        if (TakeBodyIntoBuffer(r, b)) end = r->downloaded;
        else if (r->downloaded > 0) end = b->LoadFromMemory(r->data, r->downloaded, 0, r->downloaded, b->position);
        if (end >= 0) b->Seek(0, int32_t(end));
        // A buffer that could not grow to take the answer (in use, or past
        // its bound) holds none of it: the transfer failed for the game.
        refused = grows && r->downloaded > 0 && end < 0;
        position = b->position;
    }
    const DsMapPair pairs[] = {
        {"id", double(r->id), nullptr},
        {"url", 0.0, r->url.c_str()},
        {"result", position, nullptr},
        {"http_status", double(r->http_status), nullptr},
        {"response_headers", double(r->header_map), nullptr},
        {"contentLength", double(r->downloaded), nullptr},
        {"sizeDownloaded", double(r->downloaded), nullptr},
        {"status", refused ? -1.0 : Status(r), nullptr},
    };
    *async_load = DS_Map_CreateFromPairs(int(std::size(pairs)), pairs);
    delete handle;
    r->user_data = nullptr;
    return OTHER_ASYNC_HTTP;
}

int32_t Http_FileComplete(HTTP_REQ_CONTEXT* r, void* user, int32_t* async_load)
{
    auto* name = static_cast<std::string*>(user);
    std::string resolved = LoadSave_ResolveSavePath(name->c_str());
    // The body arrived in a file beside the target; only a whole one replaces it.
    bool written = Http_KeepFile(r, resolved);
    const std::string* path = &resolved;
    const DsMapPair pairs[] = {
        {"id", double(r->id), nullptr},
        {"url", 0.0, r->url.c_str()},
        {"result", 0.0, path->c_str()},
        {"http_status", double(r->http_status), nullptr},
        {"response_headers", double(r->header_map), nullptr},
        {"status", written ? 0.0 : -1.0, nullptr},
    };
    *async_load = DS_Map_CreateFromPairs(int(std::size(pairs)), pairs);
    delete name;
    r->user_data = nullptr;
    return OTHER_ASYNC_HTTP;
}

// Frees what a completion never took (a request dropped at shutdown).
void FreeText(HTTP_REQ_CONTEXT* r)
{
    delete static_cast<std::string*>(r->user_data);
    r->user_data = nullptr;
}
void FreeHandle(HTTP_REQ_CONTEXT* r)
{
    delete static_cast<int*>(r->user_data);
    r->user_data = nullptr;
}

// "Name: value\r\n" per entry in the map's order. False when the handle names
// no map or an entry is not a text pair.
bool Http_HeadersToText(int32_t map_index, std::string* text, int64_t* content_length)
{
    MutexHold hold(DsMutex());
    CDS_Map* map = DS_Map_Get(map_index);
    if (map == nullptr) return false;
    for (MapEntry* e = map->FindFirstKey(); e != nullptr; e = map->FindNextKey(&e->key)) {
        if (e->key.Kind() != VALUE_STRING || e->value.Kind() != VALUE_STRING) return false;
        const char* name = RValue_GetStringText(&e->key);
        const char* value = RValue_GetStringText(&e->value);
        if (name == nullptr || value == nullptr) return false;
        *text += std::string(name) + ": " + value + "\r\n";
        if (std::strcmp(name, "Content-Length") == 0) *content_length = std::atoll(value);
    }
    return true;
}

void F_HttpGet(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    Http_ScriptFlag() = true;
    RValue_SetReal(result, -1);
    const char* url = KXGetString(args, 0);
    if (!IsWebAddress(url)) return;
    // Until the request is made: posts from other threads take ids too.
    MutexHold hold(DsMutex());
    int32_t id = AsyncRequest_NextId();
    Http_Get(url, 0, Http_TextComplete, FreeText, nullptr);
    RValue_SetReal(result, id);
}

void F_HttpPostString(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    Http_ScriptFlag() = true;
    RValue_SetReal(result, -1);
    const char* url = KXGetString(args, 0);
    const char* body = KXGetString(args, 1);
    if (!IsWebAddress(url)) return;
    // Until the request is made: posts from other threads take ids too.
    MutexHold hold(DsMutex());
    int32_t id = AsyncRequest_NextId();
    Http_Post(url, body ? body : "", Http_TextComplete, FreeText, nullptr);
    RValue_SetReal(result, id);
}

void F_HttpGetFile(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    Http_ScriptFlag() = true;
    RValue_SetReal(result, -1);
    const char* url = KXGetString(args, 0);
    const char* name = KXGetString(args, 1);
    if (!IsWebAddress(url)) return;
    // Only inside the save area: a refused name starts nothing.
    std::string path = LoadSave_ResolveSavePath(name);
    if (path.empty()) return;
    File_CreateDirectoriesFor(path.c_str());
    // Until the request is made: posts from other threads take ids too.
    MutexHold hold(DsMutex());
    int32_t id = AsyncRequest_NextId();
    // The body goes to a hidden file of this process's own in the target's
    // folder (a second runner numbers its requests alike; the name is cut so
    // one near the longest a folder takes still gets one); the completion
    // resolves the name given again and moves the file there.
    const size_t slash = path.find_last_of('/');
    const std::string file = path.substr(0, slash + 1) + "." + path.substr(slash + 1, 200) + "." +
                             std::to_string(getpid()) + "." + std::to_string(id) + ".part";
    Http_GetToFile(url, file.c_str(), Http_FileComplete, FreeText, new std::string(name));
    RValue_SetReal(result, id);
}

void F_HttpRequest(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    Http_ScriptFlag() = true;
    RValue_SetReal(result, -1);
    const char* url = KXGetString(args, 0);
    const char* verb = KXGetString(args, 1);
    int32_t map = KXGetInt32(args, 2);
    std::string headers;
    int64_t content_length = -1;
    if (!Http_HeadersToText(map, &headers, &content_length)) return;
    if (!IsWebAddress(url)) return;
    // Until the request is made: posts from other threads take ids too.
    MutexHold hold(DsMutex());
    int32_t id = AsyncRequest_NextId();
    const RValue& body = args[3];
    if (body.Kind() == VALUE_STRING) {
        const char* text = RValue_GetStringText(&body);
        Http_Request(url, verb, headers.c_str(), text ? text : "", Http_TextComplete, FreeText, nullptr, -1);
        RValue_SetReal(result, id);
        return;
    }
    int handle = KXGetInt32(args, 3);
    Buffer_Base* b = Buffer_Get(handle);
    if (b == nullptr) return;
    if (b->position != 0) {
        int64_t n = content_length;
        if (n < 0) n = int64_t(strnlen(reinterpret_cast<const char*>(b->data), size_t(b->size)));
        // Never past the buffer's end, whatever the header says.
        if (n > b->size) n = b->size;
        Http_Request(url, verb, headers.c_str(), reinterpret_cast<const char*>(b->data), Http_TextComplete, FreeText,
                     nullptr, int32_t(n));
    } else {
        Http_Request(url, verb, headers.c_str(), nullptr, Http_BufferComplete, FreeHandle, new int(handle), 0);
    }
    RValue_SetReal(result, id);
}

}  // namespace

void InitHttpFunctions()
{
    Builtin_Register("http_get", F_HttpGet, 1, 0);
    Builtin_Register("http_post_string", F_HttpPostString, 2, 0);
    Builtin_Register("http_get_file", F_HttpGetFile, 2, 0);
    Builtin_Register("http_request", F_HttpRequest, 4, 0);
}
