/*
 * Links the script's maps to asynchronous requests and buffer groups. Installation hands over the
 * callbacks that build and destroy maps and free buffers, then hooks in a poller. Each poll runs
 * the earlier poller and then the buffer groups, whose results become maps posted as save/load
 * events. Scripts read the value of Async_Load through async_load, which a separate call
 * registers.
 */
#include "data/async_results.h"

#include <iterator>

#include "data/buffer_group.h"
#include "data/buffer_table.h"
#include "data/ds/ds_engine.h"
#include "runner/base/async_requests.h"
#include "runner/base/runner_hooks.h"
#include "script/variables/builtin_variables.h"

namespace {

// The poller that was installed before ours runs first.
void (*g_previous_poller)() = nullptr;

int32_t ProgressMap(const HTTP_REQ_CONTEXT* request)
{
    // A pair carries either a number with a null text or a text with an unused 0.0. The two
    // counters are loaded one after the other, so they may come from slightly different moments of
    // the transfer.
    const DsMapPair pairs[] = {
        {"id", double(request->id), nullptr},
        {"status", 1.0, nullptr},
        {"url", 0.0, request->url.c_str()},
        {"contentLength", double(request->content_length.load()), nullptr},
        {"sizeDownloaded", double(request->downloaded.load()), nullptr},
    };
    return DS_Map_CreateFromPairs(int(std::size(pairs)), pairs);
}

void DestroyMap(int32_t map)
{
    // A negative index stands for no map and is skipped.
    if (map >= 0) DS_Map_DestroyIndex(map);
}

// A record's header map, which it holds: a library's post may not take it.
int32_t CreateMap()
{
    const DsIndex map = DS_Map_CreateNew(256);
    DS_Map_TakeForRequest(map);
    return map;
}

void FreeBuffer(int32_t buffer) { Buffer_Free(buffer); }

void PostBufferGroupResult(const BufferGroupResult& result)
{
    const DsMapPair pairs[] = {
        {"id", double(result.id), nullptr},
        {"status", double(result.status), nullptr},
        {"error", double(result.error), nullptr},
    };
    Async_PostEvent(DS_Map_CreateFromPairs(int(std::size(pairs)), pairs), ASYNC_EVENT_SAVE_LOAD);
}

void PollDataRequests()
{
    if (g_previous_poller != nullptr) g_previous_poller();
    BufferGroup_ProcessAll();
}

bool GetAsyncLoad(CInstance*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(double(Async_Load()));
    return true;
}

const BuiltinAccessor kAsyncRows[] = {
    {"async_load", GetAsyncLoad, nullptr},
};

}  // namespace

void Async_InstallDataServices()
{
    AsyncMapServices services;
    services.progress_map = ProgressMap;
    services.destroy_map = DestroyMap;
    services.create_map = CreateMap;
    services.free_buffer = FreeBuffer;
    Async_SetMapServices(services);
    BufferGroup_SetPoster(PostBufferGroupResult);
    RunnerHooks& hooks = Runner_Hooks();
    // Installing again while our poller is in place must not save it as the previous one: it would
    // then call itself without end.
    if (hooks.async_pollers != PollDataRequests) {
        g_previous_poller = hooks.async_pollers;
        hooks.async_pollers = PollDataRequests;
    }
}

void Async_AddVariableFamily() { Variable_AddAccessorFamily(kAsyncRows, int(std::size(kAsyncRows))); }
