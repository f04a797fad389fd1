// A library as network and store clients are written: from its
// initialisation function on, a thread of its own builds maps and posts them
// without pause. Its finalisation function either stops that thread or, as a
// careless library does, leaves it running into the end of the process.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/extensions/external_callbacks.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Only atomics and a leaked thread: nothing here is destroyed while the
// thread may still run at the process's end (the one object with a
// destructor stops it first, when asked to).
std::atomic<ExternalPostEvent> g_post {nullptr};
std::atomic<ExternalMapCreate> g_create {nullptr};
std::atomic<ExternalMapAddText> g_add_text {nullptr};
std::atomic<bool> g_stop {false};
std::atomic<std::thread*> g_thread {nullptr};
std::atomic<long> g_made {0};     // maps the runner made
std::atomic<long> g_refused {0};  // map calls it answered as for no map
std::atomic<int> g_starts {0};

constexpr int kEvent = 75;

void Post()
{
    while (!g_stop.load()) {
        const ExternalMapPair pairs[] = {{"kind", 0, "poster"}, {"n", double(g_made.load()), nullptr}};
        const int32_t map = g_create.load()(2, pairs);
        if (map < 0) {
            g_refused.fetch_add(1);
        } else {
            g_made.fetch_add(1);
            if (g_add_text.load()(map, "text", "posted") == 0) g_refused.fetch_add(1);
        }
        // A map the runner no longer takes is posted all the same, as a
        // library that does not look at the answers would.
        g_post.load()(map, kEvent);
    }
}
}  // namespace

EXPORT void RegisterCallbacks(ExternalPostEvent post, ExternalMapCreate create, ExternalMapAddReal,
                              ExternalMapAddText add_text)
{
    g_post = post;
    g_create = create;
    g_add_text = add_text;
}

// Initialisation: starts the thread unless one runs (a restarted game finds
// the one its first run left).
EXPORT double poster_start()
{
    ++g_starts;
    if (g_thread.load() == nullptr && g_post.load() != nullptr) {
        g_stop = false;
        g_thread = new std::thread(Post);
    }
    return g_starts.load();
}

// Finalisation of a careless library: the thread goes on posting.
EXPORT double poster_leave()
{
    std::printf("poster final: thread left running after %ld maps\n", g_made.load());
    std::fflush(stdout);
    return 0;
}

// Finalisation of a careful one: the thread is stopped and joined.
EXPORT double poster_stop()
{
    std::thread* thread = g_thread.exchange(nullptr);
    if (thread != nullptr) {
        g_stop = true;
        thread->join();
        delete thread;
    }
    std::printf("poster final: thread stopped after %ld maps\n", g_made.load());
    std::fflush(stdout);
    return 0;
}

// Waits (a bounded while) until the thread has made that many maps more than
// at the call; answers the maps made.
EXPORT double poster_wait(double more)
{
    const long target = g_made.load() + long(more);
    for (int i = 0; i < 20000 && g_made.load() < target && g_thread.load() != nullptr; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return double(g_made.load());
}

// A careful library's own end, as the process ends: its static destructor
// stops and joins the thread (once poster_join_at_exit has asked for it).
namespace {
std::atomic<bool> g_join_at_exit {false};
struct JoinAtExit {
    ~JoinAtExit()
    {
        if (g_join_at_exit.load()) poster_stop();
    }
} g_end;
}  // namespace

EXPORT double poster_join_at_exit()
{
    g_join_at_exit = true;
    return 0;
}

EXPORT double poster_starts() { return g_starts.load(); }
EXPORT double poster_made() { return double(g_made.load()); }
EXPORT double poster_refused() { return double(g_refused.load()); }
