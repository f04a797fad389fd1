// The pending asynchronous requests (web requests, dialogs, buffer and
// sprite loads...) that worker threads complete and the step's asynchronous
// pass turns into events, and DsMutex, the one re-entrant lock of the data
// structures, which the pass holds while it walks the list (not while the
// game's code runs the events: see AsyncWalk). The request kinds
// and their result maps belong to the data and networking subsystems; they
// derive from HTTP_REQ_CONTEXT and push their records here. Async_PostEvent
// turns a finished map into an event at the next pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/system/mutex.h"

constexpr int32_t REQUEST_PENDING = 1;
constexpr int32_t REQUEST_IN_PROGRESS = 3;  // headers in, body arriving
constexpr int32_t REQUEST_FINISHED = 7;

struct HTTP_REQ_CONTEXT;
// Fills *async_load with a new map and answers the event number.
using AsyncCompletion = int32_t (*)(HTTP_REQ_CONTEXT* request, void* user_data, int32_t* async_load);
using AsyncCleanup = void (*)(HTTP_REQ_CONTEXT* request);

struct HTTP_REQ_CONTEXT {
    // A record that is not in the list yet (the caller adds it); it takes the
    // next id and has no header map.
    HTTP_REQ_CONTEXT();
    // The full record, linked under DsMutex: at the tail when append is set
    // and the list is not empty, else at the head. A data buffer of
    // data_length bytes filled with 0xFF; a new header map (when the map
    // services can make one).
    HTTP_REQ_CONTEXT(const char* url, int32_t data_length, AsyncCompletion completion, AsyncCleanup cleanup,
                     void* user_data, bool append);
    // Frees the data and destroys the header map; the record must already be
    // out of the list.
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    // Records served by a worker thread stop it and wait for it here; called
    // outside DsMutex before the record is freed at shutdown.
    virtual void StopWorker() {}
    // A transfer the game started: it ends with the game (a restart too).
    virtual bool IsTransfer() const { return false; }

    HTTP_REQ_CONTEXT* next = nullptr;
    bool active = true;
    // Written by worker threads while the main thread reads them.
    std::atomic<int32_t> status {REQUEST_PENDING};
    std::atomic<int32_t> http_status {200};
    std::atomic<int64_t> downloaded {0};
    std::atomic<int64_t> content_length {-1};

    AsyncCompletion result_handler = nullptr;
    AsyncCleanup cleanup = nullptr;
    void (*per_frame)(HTTP_REQ_CONTEXT* request) = nullptr;
    void* user_data = nullptr;
    int32_t id = 0;
    std::string url;
    int32_t header_map = -1;
    bool dialog = false;
    uint8_t* data = nullptr;  // owned receive buffer
    int32_t capacity = 0;
    // The walk during which another thread linked it, which passes it by;
    // 0: none (see AsyncWalk).
    uint32_t linked_in_walk = 0;
    // The last walk that ran its step (0: none): a walk that starts again
    // from the head after an event passes it by.
    uint32_t visited_in_walk = 0;
};

// Takes the next request id: web requests, dialogs and buffer groups share
// one counter, so no two pending results answer to the same id.
int32_t AsyncRequest_TakeId();
// Pushes a request at the head of the list (under DsMutex).
void AsyncRequest_Add(HTTP_REQ_CONTEXT* request);
// Appends a request at the tail (under DsMutex); the list keeps its tail,
// so the thousandth post costs what the first did.
void AsyncRequest_Append(HTTP_REQ_CONTEXT* request);
// The first record; the caller holds DsMutex while it walks the list (posts
// are appended from any thread).
HTTP_REQ_CONTEXT* AsyncRequest_Head();
int32_t AsyncRequest_Count();  // [for tests]
// Takes a request off the list (it is not deleted); false when not on it.
bool AsyncRequest_Unlink(HTTP_REQ_CONTEXT* request);
// The step's walk of the list (Event_HandleAsync), made and ended under
// DsMutex. The walk lets go of the lock while the game's code runs an event,
// since that code may wait for a thread that waits for the lock (a library's
// function that stops its posting thread, a fatal error's end that the
// library's own end waits on). Records other threads link meanwhile wait for
// the next walk, so a walk ends however fast they post; the walking thread's
// own (an event posted by an event's code) run in the same walk. Their posts
// wait while a walk is on, as they waited for its lock, but a bounded while
// (a thread posting faster than the events run would make each walk longer
// than the last).
class AsyncWalk {
public:
    AsyncWalk();
    ~AsyncWalk();
    AsyncWalk(const AsyncWalk&) = delete;
    AsyncWalk& operator=(const AsyncWalk&) = delete;
    bool Takes(const HTTP_REQ_CONTEXT* request) const;
    // True the first time this walk reaches the record (marking it): its
    // step and its progress event run once a walk, however often the walk
    // starts again from the head.
    bool FirstVisit(HTTP_REQ_CONTEXT* request) const;

private:
    uint32_t m_outer;
};
// Shutdown: empties the list, stops every record's worker outside the lock,
// then runs each cleanup and deletes the records, none completed.
void AsyncRequest_FreeAll();
// A game's restart: the same for the transfers alone.
void AsyncRequest_EndTransfers();
// Tests: FreeAll, the id counter back to 0, the intake open.
void AsyncRequest_Reset();  // [for tests]
// The id the next record takes.
int32_t AsyncRequest_NextId();

// The maps of the asynchronous events come from the data structures, the
// buffers a posted event may carry from the buffer table.
struct AsyncMapServices {
    // A map {"id", "status" 1, "url", "sizeDownloaded", "contentLength"}.
    int32_t (*progress_map)(const HTTP_REQ_CONTEXT* request) = nullptr;
    // Destroys a map (a handle naming none is left alone).
    void (*destroy_map)(int32_t map) = nullptr;
    // A new empty map (a record's header map).
    int32_t (*create_map)() = nullptr;
    void (*free_buffer)(int32_t buffer) = nullptr;
};
// Set under DsMutex: posts read them under it, from any thread.
void Async_SetMapServices(const AsyncMapServices& services);
const AsyncMapServices& Async_MapServices();

// Posts a finished map as the Other event of that number at the next pass;
// the record owns the map (and the buffer, when not -1) and frees them after
// the event. Answers the record, made whole under DsMutex before any other
// thread can see it; null while the intake is closed (nothing is posted and
// the map and buffer are left as they are: the end frees them with their
// tables). Any thread may post.
HTTP_REQ_CONTEXT* Async_PostEvent(int32_t map, int32_t event_number);
HTTP_REQ_CONTEXT* Async_PostEventWithBuffer(int32_t map, int32_t buffer, int32_t event_number);
// A library's post: Async_PostEvent of a map that `take` accepts, asked
// under the same hold of DsMutex that links the record; null (nothing
// posted) when it refuses. It counts as pending until the pass takes it,
// and waits at the bound of pending posts first (core/system/pending_posts.h).
HTTP_REQ_CONTEXT* Async_PostEventTaken(int32_t map, int32_t event_number, bool (*take)(int32_t map));

// The intake: posts, and the map calls of libraries' callbacks, are taken
// only while it is open. It is open from a run's start (and after a reset)
// and closes as the end begins to free what they use (Runner_FreeAll), or
// as the process exits, whatever ends it. Closing it ends the posts' wait
// for room (the game takes no more).
// Those calls hold DsMutex throughout, and closing takes it: once
// Async_CloseIntake returns, none is under way and none gets past its check,
// whatever thread it comes from, until the intake opens again.
void Async_OpenIntake();
void Async_CloseIntake();
bool Async_IntakeOpen();

// The map handle async_load answers while an asynchronous event runs; -1
// otherwise.
int32_t& Async_Load();

Mutex& DsMutex();
void DsMutex_Lock();
void DsMutex_Unlock();

// Whether a thread other than the game's may reach the data structures'
// tables. The game's thread raises it, for good, before it lets the first
// such thread at them (a transfer's worker, a library handed the map entry
// points, the debugger's dialog thread); until then the game's map calls
// run without DsMutex, since nothing else can touch a map meanwhile.
void DsMutex_ShareTables();
inline std::atomic<bool> g_ds_tables_shared {false};
inline bool DsMutex_TablesShared() { return g_ds_tables_shared.load(std::memory_order_acquire); }
// Lowers it again while no other thread is left.
void DsMutex_UnshareTables();  // [for tests]

// DsMutex held for a scope once the tables are shared.
class DsTablesHold {
public:
    DsTablesHold() : m_held(DsMutex_TablesShared())
    {
        if (m_held) DsMutex().Lock();
    }
    ~DsTablesHold()
    {
        if (m_held) DsMutex().Unlock();
    }
    DsTablesHold(const DsTablesHold&) = delete;
    DsTablesHold& operator=(const DsTablesHold&) = delete;

private:
    bool m_held;
};
