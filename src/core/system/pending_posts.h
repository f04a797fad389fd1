// The events libraries posted that the game has not taken yet, and the bound
// at which a library's thread that posts waits for the game to take some: a
// thread posting faster than the game runs the events would otherwise hold
// ever more maps and make each step's asynchronous pass longer than the last.
//
// A post waits only while the game may take posts: never while the game's
// thread is in a library's code (which may wait for the posting thread: a
// function that stops and joins it, a final function, a library's unload;
// posts made meanwhile go past the bound, and the next pass takes them), and
// never once the game takes no more (its intake closed) or a fatal error
// ends the process (whose exit runs the libraries' destructors, which may
// join the thread).
#pragma once

#include <cstdint>

constexpr int32_t kPendingPostsBound = 64;

// Before a library's post is linked: waits while kPendingPostsBound posts
// are pending and the game takes posts, then counts this one as pending.
void PendingPosts_Enter();
// A counted post taken by the game, or dropped (refused, or freed with the
// game): one less pending, and a waiting post may go on.
void PendingPosts_Leave();

// True from a run's start until its intake closes or a fatal error ends
// the process.
void PendingPosts_SetTaking(bool taking);

// The game's thread in a library's code for its lifetime.
class PendingPostsInLibrary {
public:
    PendingPostsInLibrary();
    ~PendingPostsInLibrary();
    PendingPostsInLibrary(const PendingPostsInLibrary&) = delete;
    PendingPostsInLibrary& operator=(const PendingPostsInLibrary&) = delete;
};

int32_t PendingPosts_Count();    // [for tests]
int32_t PendingPosts_Waiting();  // [for tests] posts waiting at the bound
// Tests: none pending, not taking, in no library.
void PendingPosts_Reset();  // [for tests]
