// Worker threads, their stop protocol, the main-thread mark and re-entrant mutexes.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/system/mutex.h"
#include "core/system/thread.h"

namespace {

// What the worker saw, written by it and read after WaitForExit.
struct WorkerLog {
    std::atomic<bool> started {false};
    Thread* self = nullptr;
    bool was_running = false;
    bool was_main = true;
    int units = 0;
    std::atomic<bool> returned {false};  // set as its last step
};

uint32_t stoppable_worker(Thread* thread)
{
    auto* log = static_cast<WorkerLog*>(thread->argument);
    log->self = thread;
    log->was_running = thread->running.load();
    log->was_main = Thread_IsMainThread();
    log->started.store(true);
    for (;;) {
        {
            MutexHold hold(thread->term_mutex);
            if (thread->stop_request) break;
        }
        ++log->units;
        std::this_thread::yield();
    }
    log->returned.store(true);
    return 7;
}

uint32_t quick_worker(Thread* thread)
{
    ++*static_cast<int*>(thread->argument);
    return 0;
}

void wait_until(const std::atomic<bool>& flag)
{
    while (!flag.load()) std::this_thread::yield();
}

TEST(ThreadTest, StartsRunsAndStopsOnRequest)
{
    Thread_MarkMainThread();
    ASSERT_TRUE(Thread_IsMainThread());

    Thread thread;
    EXPECT_FALSE(thread.running.load());
    EXPECT_STREQ(thread.term_mutex.Name(), "TermMutex");

    WorkerLog log;
    ASSERT_TRUE(thread.Start(stoppable_worker, &log));
    EXPECT_EQ(thread.last_error, 0);
    wait_until(log.started);
    EXPECT_TRUE(thread.running.load());  // the routine cannot end before a stop request

    thread.RequestStop();
    thread.WaitForExit();
    EXPECT_FALSE(thread.running.load());
    EXPECT_EQ(log.self, &thread);
    EXPECT_EQ(log.self->argument, &log);  // the argument is kept whole
    EXPECT_TRUE(log.was_running);
    EXPECT_FALSE(log.was_main);
    EXPECT_TRUE(thread.StopRequested());
    EXPECT_TRUE(Thread_IsMainThread());  // the caller's own mark is untouched

    Thread_ClearMainThreadMark();
    EXPECT_FALSE(Thread_IsMainThread());
}

TEST(ThreadTest, StartWhileRunningFailsAndAFinishedThreadCanRestart)
{
    Thread thread;
    WorkerLog log;
    ASSERT_TRUE(thread.Start(stoppable_worker, &log));
    wait_until(log.started);

    int count = 0;
    EXPECT_FALSE(thread.Start(quick_worker, &count));
    EXPECT_EQ(thread.last_error, EBUSY);
    EXPECT_EQ(thread.entry, &stoppable_worker);  // the running start is left alone
    EXPECT_TRUE(thread.running.load());

    thread.RequestStop();
    thread.WaitForExit();
    thread.WaitForExit();  // a second wait returns at once

    thread.stop_request = false;
    ASSERT_TRUE(thread.Start(quick_worker, &count));
    thread.WaitForExit();
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(thread.running.load());
}

TEST(ThreadTest, WaitWithoutStartAndDestroyWithoutWait)
{
    Thread idle;
    idle.WaitForExit();

    auto* thread = new Thread;
    WorkerLog log;
    ASSERT_TRUE(thread->Start(stoppable_worker, &log));
    wait_until(log.started);
    thread->RequestStop();
    delete thread;  // waits for the routine, which still uses the object
    EXPECT_TRUE(log.returned.load()) << "deleted while its routine ran";
}

TEST(MutexTest, IsReentrantAndExcludesOtherThreads)
{
    Mutex mutex("test");
    EXPECT_TRUE(mutex.Lock());
    EXPECT_TRUE(mutex.Lock());

    auto try_from_other_thread = [&mutex] {
        bool got = false;
        std::thread other([&] {
            got = mutex.TryLock();
            if (got) mutex.Unlock();
        });
        other.join();
        return got;
    };
    EXPECT_FALSE(try_from_other_thread());
    EXPECT_EQ(mutex.Unlock(), 0);
    EXPECT_FALSE(try_from_other_thread());  // still held once
    EXPECT_EQ(mutex.Unlock(), 0);
    EXPECT_TRUE(try_from_other_thread());

    {
        MutexHold hold(mutex);
        EXPECT_FALSE(try_from_other_thread());
    }
    EXPECT_TRUE(try_from_other_thread());
}

// Threads that queue for a held lock all get it in turn, none at once with
// another: every increment, made in two halves under a nested hold, lands.
TEST(MutexTest, ContendingThreadsSleepAndAreWokenInTurn)
{
    Mutex mutex("test");
    constexpr int THREADS = 4, ROUNDS = 20000;
    int64_t count = 0;
    std::atomic<int> inside {0};
    std::atomic<bool> overlapped {false};
    std::atomic<int> ready {0};
    mutex.Lock();  // the workers start against a held lock and must sleep
    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; ++t) {
        workers.emplace_back([&] {
            ready.fetch_add(1);
            for (int i = 0; i < ROUNDS; ++i) {
                MutexHold outer(mutex);
                if (inside.fetch_add(1) != 0) overlapped.store(true);
                {
                    MutexHold inner(mutex);
                    const int64_t seen = count;
                    count = seen + 1;
                }
                count += 1;
                inside.fetch_sub(1);
            }
        });
    }
    while (ready.load() < THREADS) std::this_thread::yield();
    mutex.Unlock();
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(count, int64_t{2} * THREADS * ROUNDS);
    EXPECT_FALSE(overlapped.load());
    EXPECT_TRUE(mutex.TryLock());  // free again once every hold ended
    mutex.Unlock();
}

}  // namespace
