/*
 * Keeps the pending requests in a list threaded through their own next fields, newest first;
 * adding, unlinking and freeing hold DsMutex. The map callbacks and the async_load handle are
 * handed out without it.
 */
#include "runner/async_requests.h"

namespace {

HTTP_REQ_CONTEXT* g_head = nullptr;
AsyncMapServices g_maps;
int32_t g_async_load = -1;

}  // namespace

void AsyncRequest_Add(HTTP_REQ_CONTEXT* request)
{
    MutexHold hold(DsMutex());
    request->next = g_head;
    g_head = request;
}

HTTP_REQ_CONTEXT* AsyncRequest_Head() { return g_head; }

bool AsyncRequest_Unlink(HTTP_REQ_CONTEXT* request)
{
    MutexHold hold(DsMutex());
    for (HTTP_REQ_CONTEXT** link = &g_head; *link != nullptr; link = &(*link)->next) {
        // Walking the links rather than the records needs no special case for the head: with A
        // then B listed, unlinking A writes B into g_head itself.
        if (*link != request) continue;
        *link = request->next;
        request->next = nullptr;
        return true;
    }
    return false;
}

void AsyncRequest_FreeAll()
{
    MutexHold hold(DsMutex());
    while (g_head != nullptr) {
        // Read before the delete, since next lies inside the record.
        HTTP_REQ_CONTEXT* next = g_head->next;
        delete g_head;
        g_head = next;
    }
    g_async_load = -1;
}

void Async_SetMapServices(const AsyncMapServices& services) { g_maps = services; }
const AsyncMapServices& Async_MapServices() { return g_maps; }

int32_t& Async_Load() { return g_async_load; }

Mutex& DsMutex()
{
    // Made on first use and never destroyed: worker threads may still hold it
    // while the process ends.
    static Mutex* mutex = new Mutex("DsMutex");
    return *mutex;
}

void DsMutex_Lock() { DsMutex().Lock(); }
void DsMutex_Unlock() { DsMutex().Unlock(); }
