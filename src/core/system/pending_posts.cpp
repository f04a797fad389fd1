/*
 * Counts posts under one lock and puts a posting thread to sleep when the bound is reached. Enter
 * waits and counts, Leave uncounts, and the taking flag and the in-library count decide whether
 * waiting is allowed. Changes that can end a wait call Wake under that lock, so a sleeper does not
 * miss them.
 */
#include "core/system/pending_posts.h"

#include <condition_variable>
#include <mutex>

namespace {

// Made on first use and never destroyed: libraries' threads post while the
// process ends.
struct PendingPosts {
    std::mutex lock;
    std::condition_variable room;
    int32_t pending = 0;
    int32_t waiting = 0;
    int32_t in_library = 0;
    bool taking = false;
};
PendingPosts& State()
{
    static PendingPosts* state = new PendingPosts;
    return *state;
}

bool MayWait(const PendingPosts& s) { return s.taking && s.in_library == 0; }

void Wake(PendingPosts& s)
{
    // All are woken because a change of taking or in_library can free them all. After a single
    // Leave from 64, the first to get the lock brings the count back to 64 and the others sleep
    // again.
    if (s.waiting > 0) s.room.notify_all();
}

}  // namespace

void PendingPosts_Enter()
{
    PendingPosts& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    if (s.pending >= kPendingPostsBound && MayWait(s)) {
        ++s.waiting;
        s.room.wait(hold, [&s] { return s.pending < kPendingPostsBound || !MayWait(s); });
        --s.waiting;
    }
    ++s.pending;
}

void PendingPosts_Leave()
{
    PendingPosts& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.pending > 0) --s.pending;
    Wake(s);
}

void PendingPosts_SetTaking(bool taking)
{
    PendingPosts& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.taking = taking;
    Wake(s);
}

PendingPostsInLibrary::PendingPostsInLibrary()
{
    PendingPosts& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    ++s.in_library;
    Wake(s);
}

PendingPostsInLibrary::~PendingPostsInLibrary()
{
    PendingPosts& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    // No wake is needed: leaving a library cannot end a wait, only allow one again.
    --s.in_library;
}

int32_t PendingPosts_Count()
{
    PendingPosts& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.pending;
}

int32_t PendingPosts_Waiting()
{
    PendingPosts& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.waiting;
}

void PendingPosts_Reset()
{
    PendingPosts& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.pending = 0;
    s.in_library = 0;
    s.taking = false;
    Wake(s);
}
