#include "runner/base/async_requests.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/memory/memory.h"
#include "core/system/pending_posts.h"

namespace {

HTTP_REQ_CONTEXT* g_head = nullptr;
// The last record: a post is appended without a walk of the list.
HTTP_REQ_CONTEXT* g_tail = nullptr;
// Under DsMutex, as everything the intake guards.
bool g_intake_open = true;
AsyncMapServices g_maps;
int32_t g_async_load = -1;
// Counts every record ever made; taken under DsMutex (posts come from any
// thread), read without it.
std::atomic<int32_t> g_next_id {0};
// The walk under way (0: none), the number of the last one and the thread
// that walks (under DsMutex).
uint32_t g_walk = 0;
uint32_t g_walks = 0;
std::thread::id g_walker;

// Under DsMutex, as a record is linked.
void NoteLink(HTTP_REQ_CONTEXT* request)
{
    request->linked_in_walk = g_walk != 0 && std::this_thread::get_id() != g_walker ? g_walk : 0;
}

// A post from another thread waits while a walk is on, as it waited for the
// walk's lock before the walk let go of it: a thread posting faster than the
// events run would otherwise make each walk longer than the one before. It
// waits at most kPostWaitLimit, since the game's code in the walk may wait
// for that very thread (a library's function that stops it, or the library's
// own end at a fatal error's exit). Made on first use and never destroyed:
// posts come while the process ends.
constexpr std::chrono::milliseconds kPostWaitLimit {50};
struct WalkGate {
    std::mutex lock;
    std::condition_variable opened;
    bool closed = false;  // a walk is on
    std::thread::id walker;
};
WalkGate& Gate()
{
    static WalkGate* gate = new WalkGate;
    return *gate;
}

void WaitWhileAWalkIsOn()
{
    WalkGate& gate = Gate();
    std::unique_lock<std::mutex> hold(gate.lock);
    if (!gate.closed || std::this_thread::get_id() == gate.walker) return;
    gate.opened.wait_for(hold, kPostWaitLimit, [&gate] { return !gate.closed; });
}

void SetGate(bool closed)
{
    WalkGate& gate = Gate();
    {
        std::lock_guard<std::mutex> hold(gate.lock);
        gate.closed = closed;
        gate.walker = std::this_thread::get_id();
    }
    if (!closed) gate.opened.notify_all();
}

// What a posted event carries until its pass.
struct AsyncPostRecord {
    int32_t map;
    int32_t event_number;
    int32_t buffer;
    bool pending;  // a library's post, counted until taken or freed
};

void LeavePending(AsyncPostRecord* post)
{
    if (!post->pending) return;
    post->pending = false;
    PendingPosts_Leave();
}

int32_t AsyncPost_Complete(HTTP_REQ_CONTEXT*, void* user_data, int32_t* async_load)
{
    auto* post = static_cast<AsyncPostRecord*>(user_data);
    LeavePending(post);
    // The pass owns the map from here and destroys it after the event.
    *async_load = post->map;
    post->map = -1;
    return post->event_number;
}

void AsyncPost_Cleanup(HTTP_REQ_CONTEXT* request)
{
    auto* post = static_cast<AsyncPostRecord*>(request->user_data);
    if (post == nullptr) return;
    LeavePending(post);
    // Still set only when the event never ran (shutdown).
    if (post->map >= 0 && g_maps.destroy_map) g_maps.destroy_map(post->map);
    if (post->buffer != -1 && g_maps.free_buffer) g_maps.free_buffer(post->buffer);
    delete post;
    request->user_data = nullptr;
}

HTTP_REQ_CONTEXT* PostEvent(int32_t map, int32_t buffer, int32_t event_number, bool (*take)(int32_t map) = nullptr)
{
    WaitWhileAWalkIsOn();
    // A library's post: counted before it is linked, so that posts from
    // several threads together stay within the bound.
    const bool library = take != nullptr;
    if (library) PendingPosts_Enter();
    // Made, linked and finished under one hold: a walk or a shutdown on
    // another thread sees the record whole or not at all.
    MutexHold hold(DsMutex());
    if (!g_intake_open || (library && !take(map))) {
        if (library) PendingPosts_Leave();
        return nullptr;
    }
    auto* post = new AsyncPostRecord {map, event_number, buffer, library};
    auto* request = new HTTP_REQ_CONTEXT(nullptr, 0, AsyncPost_Complete, AsyncPost_Cleanup, post, true);
    request->status = REQUEST_FINISHED;
    return request;
}

}  // namespace

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT()
{
    MutexHold hold(DsMutex());
    id = g_next_id++;
}

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* address, int32_t data_length, AsyncCompletion completion,
                                   AsyncCleanup cleanup_routine, void* user, bool append)
    : result_handler(completion), cleanup(cleanup_routine), user_data(user)
{
    MutexHold hold(DsMutex());
    if (data_length > 0) {
        data = static_cast<uint8_t*>(MM_ALLOC(size_t(data_length)));
        std::memset(data, 0xFF, size_t(data_length));
        capacity = data_length;
    }
    if (address != nullptr) url = address;
    id = g_next_id++;
    if (g_maps.create_map) header_map = g_maps.create_map();
    if (append && g_head != nullptr) AsyncRequest_Append(this);
    else AsyncRequest_Add(this);
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    if (data != nullptr) MM_FREE(data);
    if (header_map != -1 && g_maps.destroy_map) {
        MutexHold hold(DsMutex());
        g_maps.destroy_map(header_map);
    }
}

void AsyncRequest_Add(HTTP_REQ_CONTEXT* request)
{
    MutexHold hold(DsMutex());
    NoteLink(request);
    request->next = g_head;
    g_head = request;
    if (g_tail == nullptr) g_tail = request;
}

void AsyncRequest_Append(HTTP_REQ_CONTEXT* request)
{
    MutexHold hold(DsMutex());
    NoteLink(request);
    request->next = nullptr;
    if (g_tail != nullptr) g_tail->next = request;
    else g_head = request;
    g_tail = request;
}

HTTP_REQ_CONTEXT* AsyncRequest_Head() { return g_head; }

AsyncWalk::AsyncWalk() : m_outer(g_walk)
{
    if (++g_walks == 0) ++g_walks;
    g_walk = g_walks;
    g_walker = std::this_thread::get_id();
    SetGate(true);
}

AsyncWalk::~AsyncWalk()
{
    g_walk = m_outer;
    if (m_outer == 0) SetGate(false);
}

bool AsyncWalk::Takes(const HTTP_REQ_CONTEXT* request) const { return request->linked_in_walk != g_walk; }

bool AsyncWalk::FirstVisit(HTTP_REQ_CONTEXT* request) const
{
    if (request->visited_in_walk == g_walk) return false;
    request->visited_in_walk = g_walk;
    return true;
}

int32_t AsyncRequest_Count()
{
    MutexHold hold(DsMutex());
    int32_t n = 0;
    for (HTTP_REQ_CONTEXT* r = g_head; r != nullptr; r = r->next) ++n;
    return n;
}

bool AsyncRequest_Unlink(HTTP_REQ_CONTEXT* request)
{
    MutexHold hold(DsMutex());
    HTTP_REQ_CONTEXT* before = nullptr;
    for (HTTP_REQ_CONTEXT** link = &g_head; *link != nullptr; before = *link, link = &(*link)->next) {
        if (*link != request) continue;
        *link = request->next;
        if (g_tail == request) g_tail = before;
        request->next = nullptr;
        return true;
    }
    return false;
}

namespace {

// Takes the records `drop` picks off the list, then stops their workers
// outside the lock (workers take DsMutex to fill their maps: joining them
// while holding it could wait forever), runs each cleanup and deletes them.
template <typename Drop>
void FreeRecords(Drop drop)
{
    std::vector<HTTP_REQ_CONTEXT*> records;
    {
        MutexHold hold(DsMutex());
        HTTP_REQ_CONTEXT* kept = nullptr;
        for (HTTP_REQ_CONTEXT** link = &g_head; *link != nullptr;) {
            HTTP_REQ_CONTEXT* r = *link;
            if (!drop(r)) {
                kept = r;
                link = &r->next;
                continue;
            }
            *link = r->next;
            records.push_back(r);
        }
        g_tail = kept;
    }
    for (HTTP_REQ_CONTEXT* r : records) r->StopWorker();
    for (HTTP_REQ_CONTEXT* r : records) {
        r->next = nullptr;
        if (r->cleanup) r->cleanup(r);
        delete r;
    }
}

}  // namespace

void AsyncRequest_FreeAll()
{
    FreeRecords([](const HTTP_REQ_CONTEXT*) { return true; });
    MutexHold hold(DsMutex());
    g_async_load = -1;
}

void AsyncRequest_EndTransfers()
{
    FreeRecords([](const HTTP_REQ_CONTEXT* r) { return r->IsTransfer(); });
}

void AsyncRequest_Reset()
{
    AsyncRequest_FreeAll();
    g_next_id = 0;
    Async_OpenIntake();
}

int32_t AsyncRequest_NextId() { return g_next_id.load(); }

int32_t AsyncRequest_TakeId()
{
    MutexHold hold(DsMutex());
    return g_next_id++;
}

void Async_OpenIntake()
{
    // However the process ends (a fatal error ends it from the middle of a
    // step), the intake closes before the tables' own destructors run: a
    // handler registered after they were made runs before them.
    static const bool closes_at_exit = std::atexit([] { Async_CloseIntake(); }) == 0;
    (void)closes_at_exit;
    MutexHold hold(DsMutex());
    g_intake_open = true;
}

void Async_CloseIntake()
{
    // Every call the intake guards holds DsMutex throughout: once this hold
    // is had, none is under way, and none after it gets past its check.
    MutexHold hold(DsMutex());
    g_intake_open = false;
    // A post waiting for room would be refused now: it goes on to be.
    PendingPosts_SetTaking(false);
}

bool Async_IntakeOpen()
{
    MutexHold hold(DsMutex());
    return g_intake_open;
}

void Async_SetMapServices(const AsyncMapServices& services)
{
    // A post reads them under the lock as it makes its record, from any
    // thread: a change of game changes them while the last game's library
    // may post on.
    MutexHold hold(DsMutex());
    g_maps = services;
}
const AsyncMapServices& Async_MapServices() { return g_maps; }

HTTP_REQ_CONTEXT* Async_PostEvent(int32_t map, int32_t event_number) { return PostEvent(map, -1, event_number); }

HTTP_REQ_CONTEXT* Async_PostEventWithBuffer(int32_t map, int32_t buffer, int32_t event_number)
{
    return PostEvent(map, buffer, event_number);
}

HTTP_REQ_CONTEXT* Async_PostEventTaken(int32_t map, int32_t event_number, bool (*take)(int32_t map))
{
    return PostEvent(map, -1, event_number, take);
}

int32_t& Async_Load() { return g_async_load; }

Mutex& DsMutex()
{
    // Made on first use and never destroyed: worker threads may still hold it
    // while the process ends.
    static Mutex* mutex = new Mutex("DsMutex");
    return *mutex;
}

void DsMutex_Lock() { DsMutex().Lock(); }

void DsMutex_ShareTables() { g_ds_tables_shared.store(true, std::memory_order_release); }
void DsMutex_UnshareTables() { g_ds_tables_shared.store(false, std::memory_order_release); }
void DsMutex_Unlock() { DsMutex().Unlock(); }
