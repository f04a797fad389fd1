// Native recursion asks the guard before each level and stops with room
// to spare, on the main thread and on a thread with a small stack of its own.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>

#include "core/system/native_stack.h"

namespace {

struct Descent {
    int depth = 0;
    bool roomWhileReporting = false;
};

// Each level holds a few kilobytes, as a native routine with buffers would.
__attribute__((noinline)) void descend(Descent* d)
{
    volatile char frame[2048];
    std::memset(const_cast<char*>(frame), d->depth & 0xFF, sizeof frame);
    if (NativeStack_Exhausted()) {
        NativeStackReporting reporting;
        d->roomWhileReporting = !NativeStack_Exhausted();
        return;
    }
    ++d->depth;
    descend(d);
    (void)frame[d->depth % sizeof frame];
}

void* descend_on_thread(void* descent)
{
    descend(static_cast<Descent*>(descent));
    return nullptr;
}

}  // namespace

TEST(NativeStack, RecursionStopsBeforeTheMainThreadsStackEnds)
{
    EXPECT_FALSE(NativeStack_Exhausted());
    Descent d;
    descend(&d);
    // Megabytes of stack: hundreds of levels at least.
    EXPECT_GT(d.depth, 500);
    EXPECT_TRUE(d.roomWhileReporting) << "a report at the limit has half the reserve to run in";
    EXPECT_FALSE(NativeStack_Exhausted()) << "the limit is back once the report is over";
}

TEST(NativeStack, EachThreadMeasuresItsOwnStack)
{
    for (size_t megabytes : {2u, 16u}) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, megabytes << 20);
        Descent d;
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attributes, descend_on_thread, &d), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        // A good part of the stack was used (the thread may get a larger
        // one than asked for), and the thread ended normally.
        EXPECT_GT(size_t(d.depth) * 2048, (megabytes << 20) / 4) << megabytes << " MB";
        EXPECT_TRUE(d.roomWhileReporting) << megabytes << " MB";
    }
}
