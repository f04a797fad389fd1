/*
 * Runs a routine on a std::thread and keeps a per-thread mark for the main thread. The handle
 * stays joinable after the routine returns, until Start, WaitForExit or the destructor joins it.
 */
#include "core/system/thread.h"

#include <cerrno>
#include <system_error>

#include "os/system/clock.h"

namespace {

thread_local bool t_main_thread_mark = false;

uint32_t thread_main(Thread* thread)
{
    t_main_thread_mark = false;
    const uint32_t result = thread->entry(thread);
    thread->running.store(false);
    return result;
}

}  // namespace

Thread::~Thread()
{
    // Sets no stop request, so a routine that runs until asked to stop must be asked first.
    if (handle.joinable()) handle.join();
}

bool Thread::Start(EntryRoutine routine, void* arg)
{
    if (handle.joinable()) {
        if (running.load()) {
            last_error = EBUSY;
            return false;
        }
        // The old routine has returned, but its handle must still be joined: assigning to a
        // joinable std::thread terminates the process.
        handle.join();
    }
    entry = routine;
    argument = arg;
    // Set before the thread exists; otherwise a quick routine could clear it first and leave it
    // stuck at true.
    running.store(true);
    try {
        handle = std::thread(thread_main, this);
    } catch (const std::system_error& e) {
        last_error = e.code().value();
        running.store(false);
        return false;
    }
    return true;
}

void Thread::WaitForExit()
{
    if (handle.joinable()) handle.join();
}

bool Thread::StopRequested()
{
    MutexHold hold(term_mutex);
    return stop_request;
}

void Thread::RequestStop()
{
    MutexHold hold(term_mutex);
    stop_request = true;
}

void Thread_Sleep(int milliseconds) { OS_SleepMilliseconds(milliseconds); }

void Thread_MarkMainThread() { t_main_thread_mark = true; }
bool Thread_IsMainThread() { return t_main_thread_mark; }
void Thread_ClearMainThreadMark() { t_main_thread_mark = false; }
