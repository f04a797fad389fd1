// A hostile extension library: threads of its own call every callback at any moment.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <condition_variable>

#include "platform/extensions/external_callbacks.h"

namespace {
ExternalPostEvent g_post;
ExternalMapCreate g_create;
ExternalMapAddReal g_add_real;
ExternalMapAddText g_add_text;
std::atomic<bool> g_stop{false};
// Held through a reference to a heap object that is never deleted, so no static destructor meets a
// thread still joinable at exit, which would call std::terminate.
std::vector<std::thread>& g_threads = *new std::vector<std::thread>;
std::atomic<long> g_posted{0}, g_refused{0};
std::string& g_huge = *new std::string;
std::atomic<int> g_mode{1};

// Loops until g_stop, reading g_mode afresh as a bit mask: mode 5, for example, posts ordinary
// maps on each pass and the huge text on every 50th.
void Work(int which)
{
    long i = 0;
    // Each thread index gives its own repeatable sequence; index 99 starts from 12444.
    unsigned seed = 12345u + unsigned(which);
    while (!g_stop.load(std::memory_order_relaxed)) {
        ++i;
        seed = seed * 1103515245u + 12345u;
        if (g_mode & 1) {
            ExternalMapPair pairs[3] = {{"n", double(i), nullptr}, {"t", 0, "text"}, {"w", double(which), nullptr}};
            int32_t m = g_create(3, pairs);
            // A negative id counts as a refusal and ends this pass, so the other modes and the
            // sleep are skipped too.
            if (m < 0) { ++g_refused; continue; }
            g_add_text(m, "x", "some text");
            g_add_real(m, "y", 2.5);
            g_post(m, 70);
            ++g_posted;
        }
        if (g_mode & 2) {
            // hostile arguments
            g_post(-1, 70);
            g_post(-7, -3);
            g_post(0x7fffffff, 0x7fffffff);
            // The smallest int32_t, spelled as a subtraction because 2147483648 does not fit in an
            // int.
            g_post(-2147483647 - 1, 70);
            g_create(-5, nullptr);
            g_create(5, nullptr);
            ExternalMapPair nulls[3] = {{nullptr, 1, nullptr}, {"a", 0, nullptr}, {nullptr, 0, "z"}};
            int32_t m = g_create(3, nulls);
            g_add_real(-1, "k", 1);
            g_add_real(0x7fffffff, "k", 1);
            g_add_text(m, nullptr, "v");
            g_add_text(m, "k", nullptr);
            g_add_real(m, nullptr, 1);
            if (m >= 0) {
                g_post(m, 70);
                g_post(m, 70);           // twice
                g_add_text(m, "after", "posted");  // after post
            }
            int32_t m2 = g_create(0, nullptr);
            g_post(m2, 5);  // an event number below the async ones
            g_post(m2, 70);  // the same map again after it was "destroyed"
            // The seed is unsigned, so the guess stays within 0 to 63.
            g_post(int32_t(seed % 64), 70);  // a guessed id, maybe the game's
            g_add_text(int32_t((seed >> 8) % 64), "guess", "x");
        }
        if ((g_mode & 4) && i % 50 == 0) {
            int32_t m = g_create(0, nullptr);
            g_add_text(m, "huge", g_huge.c_str());
            g_post(m, 70);
        }
        if (g_mode & 8) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void StopAll()
{
    // The flag must be set before joining, since the workers leave their loop only on seeing it.
    g_stop = true;
    for (auto& t : g_threads) if (t.joinable()) t.join();
    g_threads.clear();
}

struct AtExit {
    ~AtExit()
    {
        // Joining wins when both variables are set; with neither, running threads are left alone.
        if (std::getenv("HL_JOIN_AT_EXIT")) { StopAll(); std::fprintf(stderr, "hostile: joined at exit\n"); }
        else if (std::getenv("HL_POST_IN_DTOR")) {
            for (int i = 0; i < 1000; ++i) { int32_t m = g_create(0, nullptr); g_post(m, 70); }
        }
    }
} g_at_exit;
}  // namespace

extern "C" {
// The pointers are stored before any thread starts, because Work calls them without a null check.
// A non-numeric HL_START_EARLY gives mode 0, where the thread only spins.
void RegisterCallbacks(ExternalPostEvent post, ExternalMapCreate create, ExternalMapAddReal add_real,
                       ExternalMapAddText add_text)
{
    g_post = post; g_create = create; g_add_real = add_real; g_add_text = add_text;
    const char* env = std::getenv("HL_START_EARLY");
    if (env) {
        g_mode = std::atoi(env);
        g_stop = false;
        g_threads.emplace_back(Work, 99);
    }
}
// Adds threads to those already running and returns the total, early one included.
double hl_start(double threads, double mode)
{
    g_mode = int(mode);
    // Filled once, to 8 MiB, before the new threads that read it are created.
    if (g_huge.empty()) g_huge.assign(8u << 20, 'h');
    g_stop = false;
    for (int i = 0; i < int(threads); ++i) g_threads.emplace_back(Work, i);
    return double(g_threads.size());
}
double hl_stop()
{
    // Returns 0 with the threads still running; hl_join_now ignores this variable.
    if (std::getenv("HL_NO_STOP")) return 0;
    StopAll();
    // Printed after the join, so the workers no longer change the counts.
    std::fprintf(stderr, "hostile: stopped, posted %ld refused %ld\n", g_posted.load(), g_refused.load());
    return 1;
}
double hl_join_now()
{
    StopAll();
    return 1;
}
double hl_posted() { return double(g_posted.load()); }
}
extern "C" double hl_round() { static std::atomic<int> n{0}; return double(++n); }
extern "C" double hl_crash() { return 0; }
