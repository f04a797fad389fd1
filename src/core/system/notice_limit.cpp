/*
 * Lets a limited number of lines of each kind through per one-second window and counts the rest. A
 * kind's first notice opens its window; the first notice after the window has run out tells the
 * count and opens a new one, and the flush functions tell counts when no such notice comes. One
 * lock covers both the list and the console writes, so a console must not call back into these
 * functions on the same thread.
 */
#include "core/system/notice_limit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/system/console.h"
#include "core/system/timing.h"

namespace {

constexpr int64_t kSecond = 1000000;

struct NoticeKind {
    // The pointer is kept, not a copy, so the text must outlive the entry.
    const char* kind;
    tagIConsole* console;
    int64_t second_start;
    int32_t passed;
    int64_t left_out;
};

std::mutex g_lock;
std::vector<NoticeKind> g_kinds;  // a handful of kinds: a short walk

// The reference points into the vector and may dangle once another kind is added, so it is used
// only under the same hold of the lock.
NoticeKind& Find(const char* kind, tagIConsole* console, int64_t now)
{
    for (NoticeKind& k : g_kinds)
        if (std::strcmp(k.kind, kind) == 0) return k;
    g_kinds.push_back({kind, console, now, 0, 0});
    return g_kinds.back();
}

// Under the lock.
void TellLeftOut(NoticeKind& k)
{
    if (k.left_out == 0) return;
    k.console->Output("%s: %lld more left out\n", k.kind, static_cast<long long>(k.left_out));
    k.left_out = 0;
}

}  // namespace

void Notice_Limited(tagIConsole* console, const char* kind, const char* format, ...)
{
    if (console == nullptr || kind == nullptr || format == nullptr) return;
    std::lock_guard<std::mutex> hold(g_lock);
    const int64_t now = Timing_GetMicroseconds();
    NoticeKind& k = Find(kind, console, now);
    k.console = console;
    if (now - k.second_start >= kSecond) {
        TellLeftOut(k);
        k.second_start = now;
        k.passed = 0;
    }
    if (k.passed >= kNoticesPerSecond) {
        ++k.left_out;
        return;
    }
    ++k.passed;
    char line[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    console->Output("%s", line);
}

void Notice_FlushLeftOut()
{
    std::lock_guard<std::mutex> hold(g_lock);
    const int64_t now = Timing_GetMicroseconds();
    for (NoticeKind& k : g_kinds)
        if (k.left_out > 0 && now - k.second_start >= kSecond) TellLeftOut(k);
}

void Notice_TellAllLeftOut()
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (NoticeKind& k : g_kinds) TellLeftOut(k);
}

void Notice_Reset()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_kinds.clear();
}
