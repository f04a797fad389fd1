// A library for the external-function tests: every call records the
// arguments it received, by position, for the test to read back.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/extensions/external_callbacks.h"

// C linkage keeps the names unmangled, so they can be looked up as written; default visibility
// keeps them exported even in a build that hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// The record of the last call, one slot per argument position. All 16 slots have to stay in step
// with the loop in Begin and the mask in the readers.
double g_reals[16];
// Kept only to tell a null pointer from an empty text. It is never read through, since the
// caller's string may be gone once the call returns.
const char* g_texts[16];
// Holds 63 characters and the terminator; snprintf cuts a longer text short.
char g_text_copies[16][64];
int g_calls = 0;
// One buffer for all text answers, so a returned pointer shows the new text as soon as another
// function answers with text.
char g_answer[32];
// The four callbacks are null until RegisterCallbacks runs.
ExternalPostEvent g_post = nullptr;
ExternalMapCreate g_create = nullptr;
ExternalMapAddReal g_add_real = nullptr;
ExternalMapAddText g_add_text = nullptr;
int g_registrations = 0;

// Every recording function calls this before its first Keep. Without it, arguments of an earlier,
// longer call would still be there and could pass for arguments of this one.
void Begin()
{
    ++g_calls;
    for (int i = 0; i < 16; ++i) {
        g_reals[i] = -1.0;
        g_texts[i] = nullptr;
        g_text_copies[i][0] = 0;
    }
}
// The argument's type selects the overload. A real fills only the real slot and leaves the text
// slot at the null set by Begin, so a test can see which kind arrived at each position.
void Keep(int i, double a) { g_reals[i] = a; }
void Keep(int i, const char* a)
{
    g_texts[i] = a;
    // A null text leaves the copy as "", the same as an empty text; only the pointer slot tells
    // the two apart.
    if (a) std::snprintf(g_text_copies[i], sizeof g_text_copies[i], "%s", a);
}
// The general form has no body, so an answer of a type other than the two below fails at link
// time.
template <typename R>
R Answer(int code);
template <>
double Answer<double>(int code) { return code; }
template <>
const char* Answer<const char*>(int code)
{
    // Answer<const char*>(212) gives "m_212", so the result itself tells which function was
    // reached.
    std::snprintf(g_answer, sizeof g_answer, "m_%d", code);
    return g_answer;
}
}  // namespace

// What the last call received: argument i as a real (-1 when not a real), as
// a text copy ("" when none) and whether its text pointer was null.
EXPORT double last_real(double i) { return g_reals[int(i) & 15]; }
// Points into the library's own storage, and the text changes with the next call that records.
EXPORT const char* last_text(double i) { return g_text_copies[int(i) & 15]; }
EXPORT double last_text_was_null(double i) { return g_texts[int(i) & 15] == nullptr ? 1 : 0; }
// Counts only the functions that call Begin; the readers, text_null, add2 and the counters leave
// it alone.
EXPORT double call_count() { return g_calls; }

// A counter for initialisation and finalisation runs.
static int g_ticks = 0;
// Adds before it answers, so the first run gives 1; ticks below reads the same counter without
// changing it.
EXPORT double tick() { return ++g_ticks; }
EXPORT double ticks() { return g_ticks; }

// The mixed signatures: m_<code>, code as the runner forms it.
EXPORT double m_1() { Begin(); return Answer<double>(1); }
// The last digit is the result and the digits before it are the arguments, read from right to
// left: 1 is a real, 2 a text. Each code is repeated in Answer, and the number, parameter list and
// Keep calls must change together.
EXPORT const char* m_2() { Begin(); return Answer<const char*>(2); }
EXPORT double m_11(double a0) { Begin(); Keep(0, a0); return Answer<double>(11); }
EXPORT const char* m_12(double a0) { Begin(); Keep(0, a0); return Answer<const char*>(12); }
EXPORT double m_21(const char* a0) { Begin(); Keep(0, a0); return Answer<double>(21); }
EXPORT const char* m_22(const char* a0) { Begin(); Keep(0, a0); return Answer<const char*>(22); }
EXPORT double m_111(double a0, double a1) { Begin(); Keep(0, a0); Keep(1, a1); return Answer<double>(111); }
EXPORT const char* m_112(double a0, double a1) { Begin(); Keep(0, a0); Keep(1, a1); return Answer<const char*>(112); }
// Read from the right, 211 is a real result (1), a real a0 (1) and a text a1 (2). Its mirror image
// in the arguments is m_121, with the text first, so a caller that reads the digits in the wrong
// order reaches the wrong signature.
EXPORT double m_211(double a0, const char* a1) { Begin(); Keep(0, a0); Keep(1, a1); return Answer<double>(211); }
EXPORT const char* m_212(double a0, const char* a1) { Begin(); Keep(0, a0); Keep(1, a1); return Answer<const char*>(212); }
EXPORT double m_121(const char* a0, double a1) { Begin(); Keep(0, a0); Keep(1, a1); return Answer<double>(121); }
EXPORT const char* m_122(const char* a0, double a1) { Begin(); Keep(0, a0); Keep(1, a1); return Answer<const char*>(122); }
EXPORT double m_221(const char* a0, const char* a1) { Begin(); Keep(0, a0); Keep(1, a1); return Answer<double>(221); }
EXPORT const char* m_222(const char* a0, const char* a1) { Begin(); Keep(0, a0); Keep(1, a1); return Answer<const char*>(222); }
// Three arguments of two kinds and two kinds of result make 16 functions, so that every mixture
// has a target.
EXPORT double m_1111(double a0, double a1, double a2) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); return Answer<double>(1111); }
EXPORT const char* m_1112(double a0, double a1, double a2) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); return Answer<const char*>(1112); }
EXPORT double m_2111(double a0, double a1, const char* a2) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); return Answer<double>(2111); }
EXPORT const char* m_2112(double a0, double a1, const char* a2) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); return Answer<const char*>(2112); }
EXPORT double m_1211(double a0, const char* a1, double a2) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); return Answer<double>(1211); }
EXPORT const char* m_1212(double a0, const char* a1, double a2) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); return Answer<const char*>(1212); }
EXPORT double m_2211(double a0, const char* a1, const char* a2) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); return Answer<double>(2211); }
EXPORT const char* m_2212(double a0, const char* a1, const char* a2) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); return Answer<const char*>(2212); }
EXPORT double m_1121(const char* a0, double a1, double a2) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); return Answer<double>(1121); }
EXPORT const char* m_1122(const char* a0, double a1, double a2) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); return Answer<const char*>(1122); }
EXPORT double m_2121(const char* a0, double a1, const char* a2) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); return Answer<double>(2121); }
EXPORT const char* m_2122(const char* a0, double a1, const char* a2) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); return Answer<const char*>(2122); }
EXPORT double m_1221(const char* a0, const char* a1, double a2) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); return Answer<double>(1221); }
EXPORT const char* m_1222(const char* a0, const char* a1, double a2) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); return Answer<const char*>(1222); }
EXPORT double m_2221(const char* a0, const char* a1, const char* a2) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); return Answer<double>(2221); }
EXPORT const char* m_2222(const char* a0, const char* a1, const char* a2) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); return Answer<const char*>(2222); }
// The 32 functions with four arguments complete the set of 62. Mixtures matter because conventions
// such as that of x86-64 Linux pass reals and pointers in separate registers: a caller that gets
// one kind wrong also shifts later arguments.
EXPORT double m_11111(double a0, double a1, double a2, double a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<double>(11111); }
EXPORT const char* m_11112(double a0, double a1, double a2, double a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<const char*>(11112); }
EXPORT double m_21111(double a0, double a1, double a2, const char* a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<double>(21111); }
EXPORT const char* m_21112(double a0, double a1, double a2, const char* a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<const char*>(21112); }
EXPORT double m_12111(double a0, double a1, const char* a2, double a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<double>(12111); }
EXPORT const char* m_12112(double a0, double a1, const char* a2, double a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<const char*>(12112); }
EXPORT double m_22111(double a0, double a1, const char* a2, const char* a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<double>(22111); }
EXPORT const char* m_22112(double a0, double a1, const char* a2, const char* a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<const char*>(22112); }
EXPORT double m_11211(double a0, const char* a1, double a2, double a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<double>(11211); }
EXPORT const char* m_11212(double a0, const char* a1, double a2, double a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<const char*>(11212); }
EXPORT double m_21211(double a0, const char* a1, double a2, const char* a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<double>(21211); }
EXPORT const char* m_21212(double a0, const char* a1, double a2, const char* a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<const char*>(21212); }
EXPORT double m_12211(double a0, const char* a1, const char* a2, double a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<double>(12211); }
EXPORT const char* m_12212(double a0, const char* a1, const char* a2, double a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<const char*>(12212); }
EXPORT double m_22211(double a0, const char* a1, const char* a2, const char* a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<double>(22211); }
EXPORT const char* m_22212(double a0, const char* a1, const char* a2, const char* a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<const char*>(22212); }
EXPORT double m_11121(const char* a0, double a1, double a2, double a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<double>(11121); }
EXPORT const char* m_11122(const char* a0, double a1, double a2, double a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<const char*>(11122); }
EXPORT double m_21121(const char* a0, double a1, double a2, const char* a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<double>(21121); }
EXPORT const char* m_21122(const char* a0, double a1, double a2, const char* a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<const char*>(21122); }
EXPORT double m_12121(const char* a0, double a1, const char* a2, double a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<double>(12121); }
EXPORT const char* m_12122(const char* a0, double a1, const char* a2, double a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<const char*>(12122); }
EXPORT double m_22121(const char* a0, double a1, const char* a2, const char* a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<double>(22121); }
EXPORT const char* m_22122(const char* a0, double a1, const char* a2, const char* a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<const char*>(22122); }
EXPORT double m_11221(const char* a0, const char* a1, double a2, double a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<double>(11221); }
EXPORT const char* m_11222(const char* a0, const char* a1, double a2, double a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<const char*>(11222); }
EXPORT double m_21221(const char* a0, const char* a1, double a2, const char* a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<double>(21221); }
EXPORT const char* m_21222(const char* a0, const char* a1, double a2, const char* a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<const char*>(21222); }
EXPORT double m_12221(const char* a0, const char* a1, const char* a2, double a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<double>(12221); }
EXPORT const char* m_12222(const char* a0, const char* a1, const char* a2, double a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<const char*>(12222); }
EXPORT double m_22221(const char* a0, const char* a1, const char* a2, const char* a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<double>(22221); }
EXPORT const char* m_22222(const char* a0, const char* a1, const char* a2, const char* a3) { Begin(); Keep(0, a0); Keep(1, a1); Keep(2, a2); Keep(3, a3); return Answer<const char*>(22222); }

// With 16 reals the arguments no longer fit in registers on x86-64 Linux: the first eight travel
// there and the rest on the stack, so both ways are tested.
EXPORT double reals16(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                      double a8, double a9, double a10, double a11, double a12, double a13, double a14, double a15)
{
    Begin();
    // The parameters are gathered in an array only so that one loop can record them by position.
    const double a[16] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15};
    for (int i = 0; i < 16; ++i) Keep(i, a[i]);
    return 16;
}
EXPORT const char* reals5_text(double a0, double a1, double a2, double a3, double a4)
{
    Begin();
    const double a[5] = {a0, a1, a2, a3, a4};
    for (int i = 0; i < 5; ++i) Keep(i, a[i]);
    // A literal and not g_answer, so this pointer stays good after later calls.
    return "five";
}
// Does not call Begin, so the record and the count of the previous call stay as they were.
EXPORT const char* text_null() { return nullptr; }
EXPORT double add2(double a, double b) { return a + b; }

// The type external_callbacks.h gives it: the runner calls it through that.
EXPORT void RegisterCallbacks(ExternalPostEvent post, ExternalMapCreate create, ExternalMapAddReal add_real,
                              ExternalMapAddText add_text)
{
    // Each registration replaces all four pointers. They are plain variables without a lock, so no
    // thread of this library may be using them at that moment.
    g_post = post;
    g_create = create;
    g_add_real = add_real;
    g_add_text = add_text;
    ++g_registrations;
}
EXPORT double registrations() { return g_registrations; }

// Builds a map on a thread of its own and posts it as event `number`.
EXPORT double post_from_thread(double number)
{
    // Before registration there is nothing to call, and -1 is returned without starting a thread.
    if (!g_post) return -1;
    int map = -1;
    std::thread worker([&] {
        // A pair is a key, a real and a text: "kind" carries a text, while "first" has a null text
        // and carries the real 1.
        const ExternalMapPair pairs[] = {{"kind", 0, "from thread"}, {"first", 1, nullptr}};
        map = g_create(2, pairs);
        g_add_real(map, "value", 42);
        g_add_text(map, "text", "posted");
        // Posted last, so that all four entries are in the map before the event can be delivered.
        g_post(map, int(number));
    });
    // The lambda uses map and number by reference, so the thread must end before this function
    // returns. The caller waits here while the worker calls back into the runner; if the caller
    // held a lock that those callbacks take, neither could go on.
    worker.join();
    // The handle the worker got, so that the test can compare it with the one the event brings.
    return map;
}

// A new empty map, and a post of any handle, on the calling thread.
EXPORT double make_map() { return g_create(0, nullptr); }
EXPORT double post_map(double map, double number)
{
    // The handle goes on unchecked, so a test can also post one that names no map.
    g_post(int32_t(map), int32_t(number));
    return 0;
}

// Adds a real and a text under keys of their own to a map, on the calling
// thread: 1 for the real taken, 2 for the text.
EXPORT double add_to_map(double map)
{
    // The counter is shared by all maps and never reset: the first call adds "real1" and "text1",
    // the next "real2" and "text2", so repeated calls on one map do not meet their own keys.
    static int g_adds = 0;
    ++g_adds;
    char real_key[32], text_key[32];
    std::snprintf(real_key, sizeof real_key, "real%d", g_adds);
    std::snprintf(text_key, sizeof text_key, "text%d", g_adds);
    // The two answers are combined into one number: 3 means both were taken, 0 neither.
    return g_add_real(int32_t(map), real_key, 1.5) + 2 * g_add_text(int32_t(map), text_key, "added");
}

// A thread of its own posts `count` maps as event `number` without pause,
// each holding its place in the order under "n"; stop_posting stops and
// joins it, as a library's stop function does, and answers the maps posted.
// Its unload stops it too, as a careful library's destructors do.
namespace {
// Not null from start_posting until stop_posting, also when the thread has already posted all its
// maps.
std::thread* g_poster = nullptr;
// Atomic because the calling thread sets it while the posting thread reads it.
std::atomic<bool> g_stop_posting {false};
std::atomic<int> g_posted {0};
}  // namespace
EXPORT double start_posting(double count, double number)
{
    // Refuses with -1 before registration, and also while an earlier poster has not been joined,
    // even if that one has finished its work.
    if (!g_post || g_poster) return -1;
    // Both are reset before the thread exists. A flag left true by the last stop would end the new
    // loop before its first post.
    g_stop_posting = false;
    g_posted = 0;
    // Copies count and number, since this function returns while the thread is still running.
    g_poster = new std::thread([count, number] {
        // The flag is looked at only between posts, so a map that has been created is always
        // posted before the thread ends.
        for (int i = 0; i < int(count) && !g_stop_posting; ++i) {
            const ExternalMapPair pairs[] = {{"n", double(i), nullptr}};
            g_post(g_create(1, pairs), int32_t(number));
            // Raised after the post returns, so the count never runs ahead of the maps handed
            // over.
            ++g_posted;
        }
    });
    return 0;
}
// May be called at any time and more than once: without a poster it only answers the last count,
// which stays until the next start.
EXPORT double stop_posting()
{
    if (g_poster != nullptr) {
        g_stop_posting = true;
        // Waits for a post in progress to finish. The posting thread may be inside a runner
        // callback, so the caller must not hold a lock which that callback needs.
        g_poster->join();
        // Allowed only after the join: destroying a std::thread that is still joinable ends the
        // program.
        delete g_poster;
        g_poster = nullptr;
    }
    // Read after the join, so the number is final.
    return g_posted;
}
namespace {
// A static object whose destructor runs when the library is unloaded or the program exits. Without
// it a poster still running at unload would go on executing code that is no longer mapped.
struct StopAtUnload {
    ~StopAtUnload() { stop_posting(); }
} g_stop_at_unload;
}  // namespace

// Registering again restarts the posting thread, as a library that sets up
// its worker at registration does: it stops and joins the one it had first.
EXPORT void RegisterCallbacksRestartingPoster(ExternalPostEvent post, ExternalMapCreate create,
                                              ExternalMapAddReal add_real, ExternalMapAddText add_text)
{
    // Has to come first: the old thread reads g_post and g_create without a lock, so it must be
    // gone before they are replaced. With no thread running, as at the first registration, it does
    // nothing.
    stop_posting();
    RegisterCallbacks(post, create, add_real, add_text);
}
