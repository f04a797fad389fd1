// Worker threads and the main-thread mark. A Thread runs one entry routine;
// its owner asks it to finish by setting `stop_request` while holding
// `term_mutex`, then calls WaitForExit. The entry routine reads `stop_request`
// under the same mutex between its units of work.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/system/mutex.h"

struct Thread {
    using EntryRoutine = uint32_t (*)(Thread* thread);

    std::thread handle;             // no thread until started
    int last_error = 0;             // system error code of a failed start
    bool stop_request = false;      // guarded by term_mutex
    std::atomic<bool> running {false};  // from Start until the entry routine returns
    void* argument = nullptr;
    EntryRoutine entry = nullptr;
    Mutex term_mutex {"TermMutex"};

    Thread() = default;
    // Waits for a thread still running: it uses this object.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the entry routine on a new thread. False (with last_error set)
    // when the system cannot make one or an earlier start is still running.
    bool Start(EntryRoutine routine, void* arg);
    // Waits without time-out for the thread to end; at once when none was started.
    void WaitForExit();
    // Reads stop_request under term_mutex.
    bool StopRequested();
    // Sets stop_request under term_mutex.
    void RequestStop();
};

// Blocks the calling thread for that many milliseconds.
void Thread_Sleep(int milliseconds);

// The main-thread mark: the main thread sets it at start-up, workers never
// have it, so code can tell them apart (the OS event pump runs only where it
// is set). Clear resets the calling thread's mark.
void Thread_MarkMainThread();
bool Thread_IsMainThread();
void Thread_ClearMainThreadMark();  // [for tests]
