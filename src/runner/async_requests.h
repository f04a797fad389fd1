// The pending asynchronous requests (web requests, dialogs, buffer and
// sprite loads...) that worker threads complete and the step's asynchronous
// pass turns into events, and DsMutex, the one re-entrant lock of the data
// structures that the pass holds while those events run. The request kinds
// and their result maps belong to the data and networking subsystems; they
// derive from HTTP_REQ_CONTEXT and push their records here.
#pragma once

#include <cstdint>

#include "core/mutex.h"

constexpr int32_t REQUEST_IN_PROGRESS = 3;
constexpr int32_t REQUEST_FINISHED = 7;

struct HTTP_REQ_CONTEXT {
    virtual ~HTTP_REQ_CONTEXT() = default;

    HTTP_REQ_CONTEXT* next = nullptr;
    bool active = true;
    int32_t status = REQUEST_IN_PROGRESS;
    // Fills *async_load with a new map and answers the event number.
    int32_t (*result_handler)(HTTP_REQ_CONTEXT* request, void* user_data, int32_t* async_load) = nullptr;
    void (*cleanup)(HTTP_REQ_CONTEXT* request) = nullptr;
    void (*per_frame)(HTTP_REQ_CONTEXT* request) = nullptr;
    void* user_data = nullptr;
    int32_t id = 0;
    const char* url = "";
    int64_t downloaded = 0;
    int64_t content_length = -1;
};

// Pushes a request at the head of the list (under DsMutex).
void AsyncRequest_Add(HTTP_REQ_CONTEXT* request);
HTTP_REQ_CONTEXT* AsyncRequest_Head();
// Takes a request off the list (it is not deleted); false when not on it.
bool AsyncRequest_Unlink(HTTP_REQ_CONTEXT* request);
// Deletes every request (shutdown and tests).
void AsyncRequest_FreeAll();

// The maps of the asynchronous events come from the data structures.
struct AsyncMapServices {
    // A map {"id", "status" 1, "url", "sizeDownloaded", "contentLength"}.
    int32_t (*progress_map)(const HTTP_REQ_CONTEXT* request) = nullptr;
    void (*destroy_map)(int32_t map) = nullptr;
};
void Async_SetMapServices(const AsyncMapServices& services);
const AsyncMapServices& Async_MapServices();

// The map handle async_load answers while an asynchronous event runs; -1
// otherwise.
int32_t& Async_Load();

Mutex& DsMutex();
void DsMutex_Lock();
void DsMutex_Unlock();
