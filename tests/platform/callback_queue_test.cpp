// The script callback queue: runs of script index, argument count and
// arguments drained under the callback lock into script calls; malformed
// runs are dropped without a call.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "data/ds/ds_engine.h"
#include "data/ds/ds_queue.h"
#include "platform/services/callback_queue.h"
#include "platform_test_support.h"
#include "../script/script_test_support.h"

namespace platform_test {
namespace {

// Feeds hand-made runs into the callback queue and compares the script calls that come out.
// Produce enqueues values under the callback lock, Vandu_ProcessCallbackQueue drains them, and the
// two native scripts append what they received to the list returned here. That list is static
// because the scripts are plain functions with no access to the fixture; SetUp empties it for each
// test. The locking test never calls Produce, so no callback queue is set while it runs.
std::vector<std::vector<std::string>>& Calls()
{
    static std::vector<std::vector<std::string>> calls;
    return calls;
}

// Each argument is kept as text: a string as it stands, a number cut to an int first, so 7.0 is
// recorded as "7".
RValue* ScriptThree(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    std::vector<std::string> seen;
    for (int i = 0; i < argc; ++i) {
        const RValue* a = args[i];
        seen.push_back(a->Kind() == VALUE_STRING ? RValue_GetStringText(a) : std::to_string(int(a->val)));
    }
    Calls().push_back(seen);
    return result;
}

// Fails as compiled game code does, then goes on.
RValue* ScriptFails(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    Error_Fatal("scr_fails: %s", "no such thing");
    Calls().push_back({"after the error"});
    return result;
}

const NativeCodeRow kNative[] = {{"zkl_Script_scr_three", ScriptThree}, {"zkl_Script_scr_fails", ScriptFails}};

class CallbackQueue : public PlatformTest {
protected:
    int32_t queue = -1;

    void SetUp() override
    {
        PlatformTest::SetUp();
        Calls().clear();
        // The 2 is the number of rows in kNative and has to grow with it.
        Code_SetNativeTable(kNative, 2);
        // The three empty entries push the named scripts to index 3 and 4, which are the numbers
        // the tests enqueue as R(3) and R(4).
        ASSERT_TRUE(
            DataFileImage::WithScripts({{nullptr, 0}, {nullptr, 0}, {nullptr, 0}, {"scr_three", 0}, {"scr_fails", 1}}).Load());
        ASSERT_TRUE(Script_Prepare());
        queue = DS_Queue_Create();
    }

    void TearDown() override
    {
        Script_FreeAll();
        Code_Reset();
        PlatformTest::TearDown();
    }

    // A producer's side: values enqueued under the callback lock.
    struct Item {
        bool text;
        double real;
        const char* chars;
    };
    static Item R(double d) { return {false, d, nullptr}; }
    static Item T(const char* t) { return {true, 0, t}; }

    void Produce(const std::vector<Item>& items)
    {
        // The lock is held until the function returns, so a drain on another thread could not see
        // half a run.
        MutexHold hold(Callback_Lock());
        Callback_SetQueue(queue);
        for (const Item& item : items) {
            RValue v = RValue_MakeReal(item.real);
            if (item.text) RValue_CreateString(&v, item.chars);
            DS_Queue_Get(queue)->Enqueue(&v);
            // The local value is freed right after it is enqueued, yet the drain still reads its
            // text later: the queue's entry does not depend on it.
            RValue_Free(&v);
        }
    }
};

using Calls_t = std::vector<std::vector<std::string>>;

// Whether the thread sleeps in the kernel on a lock (a futex wait): proof
// that it got as far as the lock, where a pause would only hope so.
bool WaitsOnALock(pid_t thread)
{
    // The first field of this file is the number of the system call the thread is blocked in. For
    // a running thread it is a word, the read fails, and the result cannot equal SYS_futex.
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    in >> number;
    return number == SYS_futex;
}

TEST_F(CallbackQueue, WithoutAQueueTheDrainOnlyTakesAndReleasesTheLock)
{
    ASSERT_EQ(Callback_Queue(), -1);
    std::atomic<bool> holding{false}, release{false}, drained{false};
    std::thread producer([&] {
        MutexHold hold(Callback_Lock());
        holding = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<pid_t> drain_thread{0};
    std::thread drain([&] {
        // The path under /proc needs the kernel's thread id, which std::thread does not offer, so
        // the thread publishes its own. Zero means that it has not started yet.
        drain_thread = pid_t(syscall(SYS_gettid));
        Vandu_ProcessCallbackQueue();
        drained = true;
    });
    bool waiting = false;
    // The time limit turns a drain that never reaches the lock into a failed check instead of an
    // endless loop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!waiting && !drained && std::chrono::steady_clock::now() < until) {
        waiting = drain_thread != 0 && WaitsOnALock(drain_thread);
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(waiting) << "the drain waits for the lock";
    EXPECT_FALSE(drained);
    // The producer keeps the lock until this is set, so both joins would hang if it came later.
    release = true;
    producer.join();
    drain.join();
    EXPECT_TRUE(drained);
    EXPECT_TRUE(Calls().empty());
    // A successful TryLock leaves the lock held by this thread, hence the Unlock that follows.
    EXPECT_TRUE(Callback_Lock().TryLock()) << "the drain released the lock";
    Callback_Lock().Unlock();
}

TEST_F(CallbackQueue, QueuedRunsCallTheirScriptInOrder)
{
    // A text where an index belongs is skipped on its own.
    Produce({T("stray"), R(3), R(0), R(3), R(2), T("hello"), R(7)});
    Vandu_ProcessCallbackQueue();
    // The stray text is passed over, then 3, 0 gives a call with no arguments and 3, 2 takes
    // "hello" and 7.
    EXPECT_EQ(Calls(), (Calls_t{{}, {"hello", "7"}}));
    EXPECT_EQ(DS_Queue_Size(queue), 0);
    EXPECT_TRUE(Reports().empty());
    // Drained once: a second pass calls nothing more.
    Vandu_ProcessCallbackQueue();
    EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(CallbackQueue, MalformedCountsDiscardTheirRunWithoutACall)
{
    // In the first case the 3 and its text count go together, so reading resumes at the next 3 and
    // "next" is delivered. In the third, five arguments are asked for but two values are left, so
    // the rest of the queue is dropped.
    struct Case {
        const char* what;
        std::vector<Item> items;
        Calls_t calls;
        size_t log_lines;
    } cases[] = {
        {"a count that is a text", {R(3), T("two"), R(3), R(1), T("next")}, {{"next"}}, 1},
        {"a negative count", {R(3), R(-1), R(3), R(0)}, {{}}, 1},
        {"a count beyond the values left", {R(3), R(5), T("a"), R(1)}, {}, 1},
        {"an index with no count", {R(3)}, {}, 1},
        {"a negative index, skipped alone", {R(-2), R(3), R(0)}, {{}}, 0},
    };
    for (const Case& c : cases) {
        Calls().clear();
        // The log is emptied for each case because log_lines counts the lines of that case alone.
        log.lines.clear();
        Produce(c.items);
        Vandu_ProcessCallbackQueue();
        EXPECT_EQ(Calls(), c.calls) << c.what;
        EXPECT_EQ(DS_Queue_Size(queue), 0) << c.what;
        EXPECT_EQ(log.lines.size(), c.log_lines) << c.what;
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(CallbackQueue, AnErrorOfAQueuedCallIsReportedAsNotFatal)
{
    // The failing call ends with its error caught; the drain goes on.
    Produce({R(4), R(0), R(3), R(1), T("next")});
    Vandu_ProcessCallbackQueue();
    // Both calls are recorded: the script goes on after its error is reported, and the following
    // run is still delivered.
    EXPECT_EQ(Calls(), (Calls_t{{"after the error"}, {"next"}}));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].text, "scr_fails: no such thing");
    EXPECT_FALSE(Reports()[0].fatal);
}

}  // namespace
}  // namespace platform_test
