// The memory manager (size classes, growth, large-block header, running
// total, exit paths), the block pools and TextBuffer.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/memory/bucket.h"
#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/memory/text_buffer.h"
#include "os/system/system_info.h"
#include "../support/child_process.h"

namespace {

#if RUNNER_PLAIN_MALLOC
constexpr bool kPools = false;
#else
constexpr bool kPools = true;
#endif

#define SKIP_WITHOUT_POOLS()                                      \
    if (!kPools) {                                                \
        GTEST_SKIP() << "pools are off with RUNNER_PLAIN_MALLOC"; \
    }

unsigned char* Bytes(void* p) { return static_cast<unsigned char*>(p); }

bool AllBytes(const void* p, size_t n, unsigned char v)
{
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != v) return false;
    return true;
}

uint32_t WordBefore(const void* block, size_t offset)
{
    uint32_t w;
    std::memcpy(&w, static_cast<const unsigned char*>(block) - 16 + offset, 4);
    return w;
}

// Collects console lines so tests can read what went to the error console.
struct RecordingConsole : tagIConsole {
    std::string text;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        char line[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text += line;
    }
};

struct StderrConsole : tagIConsole {
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
    }
};

// ---- Size classes ---------------------------------------------------------

struct ClassCase {
    size_t size;
    size_t capacity;  // block size of the pool, or the size itself for a large block
    bool pooled;
};

const ClassCase kClasses[] = {
    {1, 8, true},        {8, 8, true},         {9, 16, true},         {16, 16, true},
    {17, 32, true},      {32, 32, true},       {33, 64, true},        {64, 64, true},
    {65, 128, true},     {128, 128, true},     {129, 256, true},      {256, 256, true},
    {16384, 16384, true}, {257, 257, false},   {1000, 1000, false},   {16383, 16383, false},
    {16385, 16385, false}, {100000, 100000, false},
};

TEST(MemoryManager, SizeClassesGrowInPlaceUpToTheirCapacity)
{
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        const bool pooled = c.pooled && kPools;
        const size_t capacity = pooled ? c.capacity : c.size;

        void* p = MM_ALLOC(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(MemoryManager_IsAllocated(p), !pooled);
        // Pool blocks are aligned to their size; large blocks as malloc's, plus 16.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (pooled ? c.capacity : 16), 0u);
        if (!pooled) {
            EXPECT_EQ(WordBefore(p, 0), c.size);
        }

        std::memset(p, 0x5a, capacity);
        EXPECT_EQ(MM_REALLOC(p, capacity), p) << "fits: same block";
        EXPECT_EQ(MM_REALLOC(p, 1), p) << "never shrinks";
        EXPECT_EQ(MM_REALLOC(p, 0), p);

        void* q = MM_REALLOC(p, capacity + 1);
        ASSERT_NE(q, nullptr);
        // A pool block moves to the next class; a large one may grow in place.
        if (pooled) EXPECT_NE(q, p) << "one byte more than the capacity moves";
        EXPECT_TRUE(AllBytes(q, capacity, 0x5a));
        EXPECT_EQ(Bytes(q)[capacity], 0);
        // A pool block grown into is zero past the old contents up to its
        // own size, which a later growth in place hands out as it is.
        if (CBucketBase* pool = MemoryManager_FindPool(q)) {
            const size_t block = pool->ElementSize();
            EXPECT_EQ(MM_REALLOC(q, block), q);
            EXPECT_TRUE(AllBytes(Bytes(q) + capacity, block - capacity, 0));
        }
        MM_FREE(q);
    }
}

TEST(MemoryManager, ZeroAndUnrepresentableSizesAnswerNull)
{
    EXPECT_EQ(MM_ALLOC(0), nullptr);
    EXPECT_EQ(MM_ALLOC_CLEAR(0), nullptr);
    EXPECT_EQ(MM_REALLOC(nullptr, 0), nullptr);
    // size + 16 must fit the 32-bit header word.
    for (size_t size : {size_t(UINT32_MAX) - 15, size_t(UINT32_MAX), size_t(1) << 32, SIZE_MAX - 8, SIZE_MAX}) {
        EXPECT_EQ(MM_ALLOC(size), nullptr) << size;
        EXPECT_EQ(MM_REALLOC(nullptr, size), nullptr) << size;
    }

    // A failed growth keeps the old block and its contents.
    for (size_t size : {size_t(24), size_t(5000)}) {
        void* p = MM_ALLOC(size);
        std::memset(p, 0x33, size);
        const long long total = MemoryManager_TotalUsed();
        EXPECT_EQ(MM_REALLOC(p, SIZE_MAX), nullptr);
        EXPECT_EQ(MM_REALLOC(p, size_t(UINT32_MAX)), nullptr);
        EXPECT_EQ(MemoryManager_TotalUsed(), total);
        EXPECT_TRUE(AllBytes(p, size, 0x33));
        MM_FREE(p);
    }
}

TEST(MemoryManager, OneByteBlockGrowsThroughThePools)
{
    SKIP_WITHOUT_POOLS();
    auto* p = Bytes(MM_ALLOC(1));
    std::memset(p, 0xc4, 8);
    EXPECT_EQ(MM_REALLOC(p, 8), p);

    auto* q = Bytes(MM_REALLOC(p, 9));
    ASSERT_NE(q, p);
    EXPECT_FALSE(MemoryManager_IsAllocated(q)) << "moved into the 16-byte pool";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 16, 0u);
    EXPECT_TRUE(AllBytes(q, 8, 0xc4));
    EXPECT_TRUE(AllBytes(q + 8, 8, 0)) << "the rest of the new block is zero";

    // The old block went back to its pool: it is the next 8-byte block.
    void* again = MM_ALLOC(3);
    EXPECT_EQ(again, p);
    MM_FREE(again);
    MM_FREE(q);
}

TEST(MemoryManager, LargeBlockGrowthCopiesZeroFillsAndTracksTheTotal)
{
    // A 100-byte block is large only while the pools are off; with pools the
    // same rule is shown on a size above the pool classes.
    const int from = kPools ? 300 : 100;
    const int to = 2 * from;
    const long long before = MemoryManager_TotalUsed();
    auto* p = Bytes(MM_ALLOC(from));
    ASSERT_TRUE(MemoryManager_IsAllocated(p));
    EXPECT_EQ(MemoryManager_TotalUsed(), before + from);
    for (int i = 0; i < from; ++i) p[i] = static_cast<unsigned char>(i + 1);

    // Moved or grown where it lies (the heap's choice), it holds the new size.
    auto* q = Bytes(MM_REALLOC(p, to));
    ASSERT_NE(q, nullptr);
    EXPECT_GE(malloc_usable_size(q - 16), 16 + size_t(to));
    EXPECT_EQ(MemoryManager_TotalUsed(), before + to) << "the old size leaves, the new one comes in";
    for (int i = 0; i < from; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i + 1)) << i;
    EXPECT_TRUE(AllBytes(q + from, to - from, 0));

    MM_FREE(q);
    EXPECT_EQ(MemoryManager_TotalUsed(), before);
}

// A resize keeps the contents up to the smaller size across every kind of
// move (pool to pool, pool to large, large to large in place or not, large
// to pool), keeps the running total and refuses an impossible size.
TEST(MemoryManager, ResizeKeepsTheContentsAndTheTotalAcrossEveryMove)
{
    const long long before = MemoryManager_TotalUsed();
    auto* p = Bytes(MM_RESIZE(nullptr, 16));
    ASSERT_NE(p, nullptr);
    size_t size = 16;
    std::memset(p, 1, size);
    // 16 → 64 → 16384 (a pool with pools on) → 40000 → 400000 → 4000000 → 200.
    for (const size_t next : {size_t{64}, size_t{16384}, size_t{40000}, size_t{400000}, size_t{4000000}, size_t{200}}) {
        auto* q = Bytes(MM_RESIZE(p, next));
        ASSERT_NE(q, nullptr) << next;
        ASSERT_TRUE(AllBytes(q, std::min(size, next), 1)) << size << " to " << next;
        std::memset(q, 1, next);
        p = q;
        size = next;
        if (!kPools || (next > 256 && next != 16384)) EXPECT_EQ(MemoryManager_TotalUsed(), before + (long long)next) << next;
    }
    EXPECT_EQ(MM_RESIZE(p, size_t{1} << 33), nullptr);
    EXPECT_TRUE(AllBytes(p, size, 1));
    MM_FREE(p);
    EXPECT_EQ(MemoryManager_TotalUsed(), before);
}

// A block grown a little at a time (an array gaining one element per
// assignment) moves only when it has grown by half again: the copies stay
// logarithmic, and every byte granted reads as zero until written.
TEST(MemoryManager, ABlockGrownALittleAtATimeMovesRarely)
{
    constexpr size_t kStep = 16;
    auto* p = Bytes(MM_ALLOC_CLEAR(1024));
    std::memset(p, 0xAB, 1024);
    int moves = 0;
    size_t size = 1024;
    for (; size + kStep <= 256 * 1024; size += kStep) {
        auto* q = Bytes(MM_REALLOC(p, size + kStep));
        ASSERT_NE(q, nullptr);
        if (q != p) ++moves;
        p = q;
        ASSERT_TRUE(AllBytes(p + size, kStep, 0)) << "granted at " << size;
        std::memset(p + size, int(size / kStep & 0xFF), kStep);
    }
    EXPECT_LE(moves, 20) << "a copy for every growth of 16 bytes is quadratic";
    EXPECT_TRUE(AllBytes(p, 1024, 0xAB));
    for (size_t at = 1024; at < size; at += kStep) ASSERT_TRUE(AllBytes(p + at, kStep, int(at / kStep & 0xFF))) << at;
    MM_FREE(p);
}

// A table grown by a fixed step again and again (the built-in registry at
// start-up grows by 500 records) is grown in place where the heap allows and
// its growth room is not cleared before it is handed out: the pages touched
// are about the table's own, not the sum of every copy. A fresh process, so
// the block sits at the top of the heap as it does at start-up.
TEST(MemoryManager, ATableGrownStepByStepTouchesAboutItsOwnPages)
{
#if RUNNER_SANITIZED
    GTEST_SKIP() << "the address checker's heap moves every growth and keeps freed blocks aside";
#endif
    constexpr const char* kFresh = "MEMORY_TEST_FRESH_HEAP";
    if (std::getenv(kFresh) == nullptr) {
        const pid_t child = child_process::Fork([kFresh] {
            setenv(kFresh, "1", 1);
            for (const char* name : {"GTEST_OUTPUT", "GTEST_FILTER", "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS"}) unsetenv(name);
            execl("/proc/self/exe", "core_tests", "--gtest_filter=MemoryManager.ATableGrownStepByStepTouchesAboutItsOwnPages",
                  static_cast<char*>(nullptr));
            return 127;
        });
        ASSERT_GT(child, 0);
        const int status = child_process::Wait(child, 60, "the test in a fresh process");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        return;
    }
    auto faults = [] {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    constexpr size_t kStep = 500 * 88;
    constexpr int kSteps = 24;
    const long before = faults();
    unsigned char* table = nullptr;
    for (int i = 1; i <= kSteps; ++i) {
        auto* grown = Bytes(MM_REALLOC(table, kStep * size_t(i)));
        ASSERT_NE(grown, nullptr);
        ASSERT_TRUE(AllBytes(grown + kStep * size_t(i - 1), kStep, 0)) << "step " << i;
        if (i > 1) ASSERT_TRUE(AllBytes(grown + kStep * size_t(i - 2), kStep, i - 1)) << "step " << i;
        std::memset(grown + kStep * size_t(i - 1), i, kStep);
        table = grown;
    }
    const long taken = faults() - before;
    MM_FREE(table);
    const long pages = long(kStep * kSteps / size_t(sysconf(_SC_PAGESIZE)));
    EXPECT_LT(taken, pages + pages / 2) << "of " << pages << " pages";
}

// A game makes and frees much the same large blocks frame after frame (a
// million-element array is 32 rows of half a megabyte): made again, they take
// the pages the last frame freed instead of the system clearing and faulting
// in every page anew. Run in a fresh process, so that the heap is as start-up
// leaves it and not as the blocks of earlier tests moved it.
TEST(MemoryManager, LargeBlocksMadeAgainReuseThePagesOfTheFreedOnes)
{
    SKIP_WITHOUT_POOLS();
    constexpr const char* kFresh = "MEMORY_TEST_FRESH_HEAP";
    if (std::getenv(kFresh) == nullptr) {
        const pid_t child = child_process::Fork([kFresh] {
            setenv(kFresh, "1", 1);
            // The run's report is this process's; the child runs the test
            // whatever share of the tests this process runs.
            for (const char* name : {"GTEST_OUTPUT", "GTEST_FILTER", "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS"}) unsetenv(name);
            execl("/proc/self/exe", "core_tests", "--gtest_filter=MemoryManager.LargeBlocksMadeAgainReuseThePagesOfTheFreedOnes",
                  static_cast<char*>(nullptr));
            return 127;
        });
        ASSERT_GT(child, 0);
        const int status = child_process::Wait(child, 60, "the test in a fresh process");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        return;
    }
    constexpr size_t kRow = 32000 * 16, kRows = 32;
    std::vector<void*> rows(kRows);
    auto make = [&rows] {
        for (void*& row : rows) {
            row = MM_ALLOC(kRow);
            ASSERT_NE(row, nullptr);
            std::memset(row, 0x5A, kRow);
        }
    };
    auto faults = [] {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    make();
    for (void* row : rows) MM_FREE(row);
    const long before = faults();
    make();
    const long taken = faults() - before;
    for (void* row : rows) MM_FREE(row);
    const long pages = long(kRow * kRows / size_t(sysconf(_SC_PAGESIZE)));
    EXPECT_LT(taken, pages / 8) << "of " << pages << " pages";
}

TEST(MemoryManager, LargeBlockHeaderAndTotalIgnorePools)
{
    const long long before = MemoryManager_TotalUsed();
    void* large = MM_ALLOC_CLEAR(300);
    void* small = MM_ALLOC(40);
    EXPECT_EQ(MemoryManager_TotalUsed(), before + 300 + (kPools ? 0 : 40));
    EXPECT_TRUE(AllBytes(large, 300, 0));

    // Size, guards, and the bytes asked for (the rest would be growth room).
    const uint32_t header[4] = {300, 0xdeadc0de, 0xbaadb00b, 300};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(WordBefore(large, 4 * i), header[i]) << "word " << i;

    MM_FREE(small);
    MM_FREE(large);
    EXPECT_EQ(MemoryManager_TotalUsed(), before);
}

TEST(MemoryManager, BlockWithSpareRoomCountsAndKeepsOnlyItsSize)
{
    const long long before = MemoryManager_TotalUsed();
    // Even a size of a pool class is a large block: the spare room lies past it.
    for (const int size : {40, 300}) {
        auto* p = Bytes(MemoryManager_AllocWithSpare(size, 25, __FILE__, __LINE__));
        ASSERT_TRUE(MemoryManager_IsAllocated(p)) << size;
        EXPECT_EQ(WordBefore(p, 0), uint32_t(size)) << size;
        EXPECT_EQ(MemoryManager_TotalUsed(), before + size) << size;
        std::memset(p, 0x5A, size_t(size) + 25);  // the spare room is writable (sanitizers check)
        EXPECT_EQ(MM_REALLOC(p, size), p) << "the block holds its size already";
        // The heap may grow the block where it lies; what counts is that it
        // now really holds the new size, not the old size plus the spare room.
        auto* q = Bytes(MM_REALLOC(p, size + 300));
        ASSERT_NE(q, nullptr);
        EXPECT_GE(malloc_usable_size(q - 16), 16 + size_t(size) + 300) << "the spare room is not the block's to grow into";
        EXPECT_TRUE(AllBytes(q, size_t(size), 0x5A)) << size;
        std::memset(q, 0x33, size_t(size) + 300);
        EXPECT_EQ(MemoryManager_TotalUsed(), before + size + 300);
        MM_FREE(q);
        EXPECT_EQ(MemoryManager_TotalUsed(), before);
    }
    EXPECT_EQ(MemoryManager_AllocWithSpare(0, 16, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemoryManager_AllocWithSpare(UINT32_MAX - 40, 64, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemoryManager_TotalUsed(), before);
}

TEST(MemoryManager, IsAllocatedOnlyForLiveLargeBlocks)
{
    EXPECT_FALSE(MemoryManager_IsAllocated(nullptr));
    alignas(16) unsigned char foreign[64] = {};
    EXPECT_FALSE(MemoryManager_IsAllocated(foreign + 32));

    void* large = MM_ALLOC(1000);
    EXPECT_TRUE(MemoryManager_IsAllocated(large));
    MM_FREE(large);

    void* small = MM_ALLOC(16);
    EXPECT_EQ(MemoryManager_IsAllocated(small), !kPools);
    MM_FREE(small);
}

TEST(MemoryManager, FreedPoolBlockIsTheNextOfItsClassAndClearZeroesAllOfIt)
{
    SKIP_WITHOUT_POOLS();
    for (size_t size : {size_t(5), size_t(20), size_t(200), size_t(16384)}) {
        SCOPED_TRACE(size);
        void* p = MM_ALLOC(size);
        const size_t block = size == 16384 ? 16384 : (size <= 8 ? 8 : size <= 32 ? 32 : 256);
        std::memset(p, 0xab, block);
        MM_FREE(p);
        void* q = MM_ALLOC_CLEAR(size == 16384 ? size : size - 1);
        EXPECT_EQ(q, p);
        EXPECT_TRUE(AllBytes(q, block, 0)) << "the whole block is zeroed";
        MM_FREE(q);
    }
}

// Neither a pool nor a large block: handed to free() unchanged and counted
// nowhere, so the C heap's bytes in use come back to where they were. The
// checkers' builds keep a heap of their own that glibc does not count: there
// the address checker sees that free() gets the very pointer malloc() gave,
// and the leak checker, as the program ends, any block that was not freed.
TEST(MemoryManager, ForeignPointersGoToTheCHeap)
{
    MM_FREE(nullptr);
    const long long total = MemoryManager_TotalUsed();
#if RUNNER_SANITIZED || RUNNER_THREAD_SANITIZED
    MM_FREE(std::malloc(40000));
#else
    const uint64_t before = OS_HeapInUse();
    void* foreign = std::malloc(40000);
    ASSERT_GE(OS_HeapInUse(), before + 40000);
    MM_FREE(foreign);
    EXPECT_EQ(OS_HeapInUse(), before) << "the block was not given back to the C heap";
#endif
    MM_FREE(std::malloc(1));
    EXPECT_EQ(MemoryManager_TotalUsed(), total) << "a foreign block was counted as the manager's";
}

TEST(MemoryManager, DumpTotalWritesToTheErrorConsole)
{
    RecordingConsole console;
    tagIConsole* saved = ErrorConsole;
    ErrorConsole = &console;
    void* p = MM_ALLOC(4660);
    const long long total = MemoryManager_TotalUsed();
    MemoryManager_DumpTotal();
    MM_FREE(p);
    ErrorConsole = saved;

    char expected[128];
    std::snprintf(expected, sizeof expected, "Total memory used = %lld(0x%08llx) bytes\n", total,
                  static_cast<unsigned long long>(total));
    EXPECT_EQ(console.text, expected);
    EXPECT_GE(total, 4660);
}

TEST(MemoryManager, StartUpInstallsTheNewHandlerOnce)
{
    MemoryManager_Init();
    std::new_handler handler = std::get_new_handler();
    EXPECT_NE(handler, nullptr);
    MemoryManager_Init();
    EXPECT_EQ(std::get_new_handler(), handler);
}

TEST(MemoryManager, ThreadsShareTheManager)
{
    const size_t sizes[] = {1, 12, 30, 64, 100, 250, 256, 300, 16384, 20000};
    auto work = [&](unsigned char tag) {
        std::vector<unsigned char*> live;
        for (int round = 0; round < 2000; ++round) {
            size_t size = sizes[round % std::size(sizes)];
            auto* p = Bytes(MM_ALLOC(size));
            std::memset(p, tag, size);
            // Every third block moves to another size class or off the pools:
            // a reallocation allocates under the lock it already holds.
            if (round % 3 == 0) {
                const size_t grown = sizes[(round + 5) % std::size(sizes)];
                p = Bytes(MM_REALLOC(p, grown));
                std::memset(p, tag, grown);
            }
            live.push_back(p);
            if (live.size() > 16) {
                unsigned char* old = live.front();
                live.erase(live.begin());
                if (old[0] != tag) std::abort();
                MM_FREE(old);
            }
        }
        for (unsigned char* p : live) MM_FREE(p);
    };
    const long long before = MemoryManager_TotalUsed();
    std::vector<std::thread> threads;
    for (unsigned char t = 1; t <= 4; ++t) threads.emplace_back(work, t);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(MemoryManager_TotalUsed(), before);
}

// A thread zero-filling or growing a large block holds no lock: while its
// block is counted in the total but not yet handed back, this thread's pool
// allocations go on. Were the fill or the copy done under the manager's lock,
// none could finish in that span (one at most, right as it is let go).
TEST(MemoryManager, LargeFillsAndCopiesHoldUpNoOtherAllocation)
{
    SKIP_WITHOUT_POOLS();
    constexpr size_t kLarge = size_t(128) << 20;
    for (const bool grow : {false, true}) {
        SCOPED_TRACE(grow ? "growth" : "zeroed allocation");
        void* start = grow ? MM_ALLOC(size_t(8) << 20) : nullptr;
        const long long before = MemoryManager_TotalUsed();
        std::atomic<bool> done {false};
        void* result = nullptr;
        std::thread worker([&] {
            result = grow ? MM_REALLOC(start, kLarge) : MM_ALLOC_CLEAR(kLarge);
            done = true;
        });
        // Counted, not yet handed back (a growth counts the new size in
        // place of the old before it clears what it hands out).
        const long long counted = before + (long long)kLarge - (grow ? (long long)(size_t(8) << 20) : 0);
        auto working = [&] { return !done.load() && MemoryManager_TotalUsed() >= counted; };
        int finished_meanwhile = 0;
        while (!done.load()) {
            if (!working()) continue;
            void* p = MM_ALLOC(24);
            MM_FREE(p);
            if (working()) ++finished_meanwhile;
        }
        worker.join();
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(AllBytes(static_cast<unsigned char*>(result) + (grow ? 8 << 20 : 0), 4096, 0));
        EXPECT_GE(finished_meanwhile, 20) << "allocations that finished while the large block was worked on";
        MM_FREE(result);
    }
}

TEST(MemoryManager, DumpCallStackNumbersFramesDownToZero)
{
    char* text = MemoryManager_DumpCallStack();
    ASSERT_NE(text, nullptr);
    std::string all = text;
    std::free(text);
    ASSERT_FALSE(all.empty()) << "glibc always sees a few frames";

    std::vector<int> numbers;
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
        std::string line = all.substr(at, end - at);
        EXPECT_NE(line.find(" - 0x"), std::string::npos) << line;
        numbers.push_back(std::atoi(line.c_str()));
        at = end + 2;
    }
    for (size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], static_cast<int>(numbers.size() - 1 - i));
}

// ---- Exit paths -------------------------------------------------------------

void NoticeToStderr(const char* text, const char* caption)
{
    std::fprintf(stderr, "notice [%s] [%s]\n", caption, text);
}

// The line goes to standard output; death tests read standard error.
void StdoutToStderr()
{
    std::fflush(stdout);
    dup2(2, 1);
}

TEST(MemoryManagerDeathTest, OutOfMemoryPrintsAndExitsWithMinusOne)
{
    EXPECT_EXIT(
        {
            StdoutToStderr();
            MemoryManager_OutOfMemory(123456);
        },
        ::testing::ExitedWithCode(255), "^Out of Memory allocating 123456 bytes\n$");
    EXPECT_EXIT(
        {
            StdoutToStderr();
            MemoryManager_SetOutOfMemoryNotice(NoticeToStderr);
            MemoryManager_OutOfMemory(7);
        },
        ::testing::ExitedWithCode(255),
        "notice \\[Fatal Memory Error\\] \\[Out of Memory!\\]\nOut of Memory allocating 7 bytes");
}

TEST(MemoryManagerDeathTest, FailedNewEndsInTheSameHandler)
{
    EXPECT_EXIT(
        {
            StdoutToStderr();
            std::get_new_handler()();
        },
        ::testing::ExitedWithCode(255), "Out of Memory allocating 0 bytes");
}

// A growth and a resize of a pointer the manager never gave out.
TEST(MemoryManagerDeathTest, ReallocOrResizeOfAForeignPointerStops)
{
    alignas(16) unsigned char foreign[64] = {};
    StderrConsole console;
    for (void* (*change)(void*) : {+[](void* p) { return MM_REALLOC(p, 8); }, +[](void* p) { return MM_RESIZE(p, 8000); }}) {
        EXPECT_DEATH(
            {
                ErrorConsole = &console;
                change(foreign + 32);
            },
            "Why are we reallocing a block that we didn't alloc\\?!");
    }
}

// Threads resize blocks of their own through every pool class and off the
// pools, both ways (a pool block's move allocates and frees under the lock,
// a large one's is the C heap's): each keeps its contents, and the total
// comes back.
TEST(MemoryManager, ThreadsResizeThroughEveryClass)
{
    const size_t chain[] = {1, 8, 9, 200, 256, 257, 16383, 16384, 16385, 100000, 16384, 300, 17, 40000000, 5, 600000, 16384, 8};
    auto work = [&chain](unsigned char tag, bool* kept) {
        for (int round = 0; round < 50; ++round) {
            auto* p = Bytes(MM_RESIZE(nullptr, chain[0]));
            std::memset(p, tag, chain[0]);
            size_t size = chain[0];
            for (size_t k = 1; k < std::size(chain); ++k) {
                // A block past the heap's threshold (mapped apart) now and then.
                if (chain[k] > 1000000 && round % 10 != 0) continue;
                p = Bytes(MM_RESIZE(p, chain[k]));
                if (!AllBytes(p, std::min(size, chain[k]), tag)) *kept = false;
                std::memset(p, tag, chain[k]);
                size = chain[k];
            }
            MM_FREE(p);
        }
    };
    const long long before = MemoryManager_TotalUsed();
    bool kept[4] = {true, true, true, true};
    std::vector<std::thread> threads;
    for (unsigned char t = 0; t < 4; ++t) threads.emplace_back(work, static_cast<unsigned char>(t + 1), &kept[t]);
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(kept[t]) << "thread " << t;
    EXPECT_EQ(MemoryManager_TotalUsed(), before);
}

// Threads drain every pool class at once, past several pages each, so
// pages made outside the lock race to be taken while another's blocks are
// still being carved: no block goes out twice, none is cut short, and each
// keeps what its thread wrote until freed.
TEST(MemoryManager, ThreadsDrainEveryClassAcrossPagesAtOnce)
{
    struct Class {
        size_t size;
        int count;  // per thread: together about three pages of the class
    };
    const Class classes[] = {{8, 12300}, {16, 12300}, {32, 6200}, {64, 6200}, {128, 3100}, {256, 3100}, {16384, 12}};
    constexpr int kThreads = 4;
    std::vector<std::vector<std::pair<unsigned char*, size_t>>> held(kThreads);
    std::atomic<int> ready {0};
    auto work = [&](int t) {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        for (int k = 0; k < 12400; ++k)
            for (const Class& c : classes) {
                if (k >= c.count) continue;
                auto* p = Bytes(MM_ALLOC(c.size));
                std::memset(p, t + 1, c.size);
                held[size_t(t)].push_back({p, c.size});
            }
    };
    const long long before = MemoryManager_TotalUsed();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    for (std::thread& t : threads) t.join();
    std::vector<std::pair<unsigned char*, size_t>> all;
    for (int t = 0; t < kThreads; ++t) {
        for (const auto& [p, size] : held[size_t(t)]) {
            if (!AllBytes(p, size, static_cast<unsigned char>(t + 1))) ADD_FAILURE() << "thread " << t << " size " << size;
            all.push_back({p, size});
        }
    }
    std::sort(all.begin(), all.end());
    for (size_t i = 1; i < all.size(); ++i)
        ASSERT_LE(all[i - 1].first + all[i - 1].second, all[i].first) << "blocks overlap";
    for (const auto& [p, size] : all) MM_FREE(p);
    EXPECT_EQ(MemoryManager_TotalUsed(), before);
}

// A block that a growth gave room past its size, or that was made with spare
// room, counts its whole size until a resize makes it exactly the size asked;
// a refused resize leaves it as it was.
TEST(MemoryManager, ResizeCountsTheRoomAndSpareItDrops)
{
    const long long before = MemoryManager_TotalUsed();
    auto* p = Bytes(MM_REALLOC(MM_ALLOC(1000), 1100));  // room for 1500
    std::memset(p, 3, 1100);
    ASSERT_EQ(MemoryManager_TotalUsed(), before + 1500);
    p = Bytes(MM_RESIZE(p, 1200));
    EXPECT_TRUE(AllBytes(p, 1100, 3));
    EXPECT_EQ(MemoryManager_TotalUsed(), before + 1200);
    // A growth after the resize zero-fills from the resized size on.
    p = Bytes(MM_REALLOC(p, 1300));
    EXPECT_TRUE(AllBytes(p, 1100, 3));
    EXPECT_TRUE(AllBytes(p + 1200, 100, 0));
    p = Bytes(MM_RESIZE(p, 100));
    EXPECT_TRUE(AllBytes(p, 100, 3));
    EXPECT_EQ(MemoryManager_TotalUsed(), before + (kPools ? 0 : 100));
    MM_FREE(p);
    EXPECT_EQ(MemoryManager_TotalUsed(), before);

    auto* s = Bytes(MemoryManager_AllocWithSpare(500, 5000, __FILE__, __LINE__));
    std::memset(s, 4, 5500);
    s = Bytes(MM_RESIZE(s, 4000));
    EXPECT_TRUE(AllBytes(s, 4000, 4));
    EXPECT_EQ(MemoryManager_TotalUsed(), before + 4000);
    for (const size_t refused : {size_t{0}, size_t{UINT32_MAX}, size_t{1} << 40}) EXPECT_EQ(MM_RESIZE(s, refused), nullptr) << refused;
    EXPECT_TRUE(AllBytes(s, 4000, 4));
    EXPECT_TRUE(MemoryManager_IsAllocated(s));
    EXPECT_EQ(MemoryManager_TotalUsed(), before + 4000);
    MM_FREE(s);
    EXPECT_EQ(MemoryManager_TotalUsed(), before);
}

// Every byte a growth hands out reads zero, whatever the C heap's freed
// memory held before: from a pool block, a large block grown in place or
// moved, growth within its room, after a resize shrank or grew it, and from
// a block with spare room the caller wrote into.
TEST(MemoryManager, EveryByteAGrowthHandsOutIsZeroOnADirtyHeap)
{
    enum Op { kRealloc, kResize };
    struct Step {
        Op op;
        size_t size;
    };
    const Step steps[] = {{kRealloc, 40001},  {kRealloc, 59000},  {kResize, 30000},  {kRealloc, 59000},
                          {kResize, 70000},   {kRealloc, 70001},  {kRealloc, 104000}, {kRealloc, 400000},
                          {kResize, 1000},    {kRealloc, 300000}, {kRealloc, 300001}};
    for (const int start : {0, 1, 2}) {
        SCOPED_TRACE(start == 0 ? "from a pool block" : start == 1 ? "from a large block" : "from a block with spare room");
        // Freed memory of the C heap full of non-zero bytes, for the blocks below to reuse.
        for (const size_t bytes : {size_t{50000}, size_t{120000}, size_t{500000}, size_t{2} << 20}) {
            void* dirty = std::malloc(bytes);
            std::memset(dirty, 0xEE, bytes);
            std::free(dirty);
        }
        const long long before = MemoryManager_TotalUsed();
        size_t size = start == 0 ? 100 : 40000;
        // A pool block holds its whole class: made cleared, so all of it is the caller's zeros.
        unsigned char* p = start == 0   ? Bytes(MM_REALLOC(nullptr, size))
                           : start == 1 ? Bytes(MM_ALLOC(size))
                                        : Bytes(MemoryManager_AllocWithSpare(size, 30000, __FILE__, __LINE__));
        ASSERT_NE(p, nullptr);
        std::memset(p, 1, start == 2 ? size + 30000 : size);
        unsigned char mark = 1;
        for (const Step& step : steps) {
            SCOPED_TRACE((step.op == kRealloc ? "grown to " : "resized to ") + std::to_string(step.size));
            p = Bytes(step.op == kRealloc ? MM_REALLOC(p, step.size) : MM_RESIZE(p, step.size));
            ASSERT_NE(p, nullptr);
            const size_t kept = std::min(size, step.size);
            ASSERT_TRUE(AllBytes(p, kept, mark));
            // A resize leaves what it adds uncleared; a growth clears it.
            if (step.op == kRealloc && step.size > size) {
                ASSERT_TRUE(AllBytes(p + size, step.size - size, 0));
            }
            size = step.size;
            std::memset(p, ++mark, size);
        }
        MM_FREE(p);
        EXPECT_EQ(MemoryManager_TotalUsed(), before);
    }
}

// ---- Block pools ------------------------------------------------------------

// Pools never give pages back: each test takes a pool of its own that stays
// reachable until the process ends (also under --gtest_repeat).
template <class Pool>
Pool& FreshPool()
{
    static auto* kept = new std::vector<Pool*>;
    kept->push_back(new Pool);
    return *kept->back();
}

TEST(BlockPool, FreshPoolHandsOutItsHighestBlockFirst)
{
    auto& pool = FreshPool<CBucket<8, 131072, false>>();
    ASSERT_EQ(pool.pages, nullptr);
    void* first = pool.Alloc(false);
    BucketPage* page = pool.pages;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->next, nullptr);
    EXPECT_EQ(page->owner, nullptr) << "unregistered";

    unsigned char* lowest = CBucket<8, 131072, false>::FirstBlock(page);
    EXPECT_EQ(first, lowest + (16383 - 1) * 8);
    EXPECT_EQ(pool.Alloc(false), lowest + (16383 - 2) * 8);
    EXPECT_EQ(pool.used, 2);
    EXPECT_EQ(pool.freeCount, 16381);
    EXPECT_EQ(pool.ElementSize(), 8u);
}

TEST(BlockPool, PageBodyIsFilledWith0x78AndClearZeroes)
{
    auto& pool = FreshPool<CBucket<64, 524288, false>>();
    auto* a = Bytes(pool.Alloc(false));
    EXPECT_TRUE(AllBytes(a + sizeof(void*), 64 - sizeof(void*), 0x78)) << "past the list link";
    auto* b = Bytes(pool.Alloc(true));
    EXPECT_TRUE(AllBytes(b, 64, 0));
    auto* body = Bytes(pool.pages) + kBucketPageHeader;
    auto* first = CBucket<64, 524288, false>::FirstBlock(pool.pages);
    EXPECT_TRUE(AllBytes(body, first - body, 0x78)) << "slack before the first block";
}

// Carves a whole page: every block aligned, inside the page body, in falling
// address order; then the next request adds a page.
template <size_t Block, size_t Page>
void CheckCarving(int expectedBlocks)
{
    using Pool = CBucket<Block, Page, false>;
    auto& pool = FreshPool<Pool>();
    SCOPED_TRACE("block " + std::to_string(Block) + " page " + std::to_string(Page));
    ASSERT_EQ(static_cast<int>(Pool::kBlocksPerPage), expectedBlocks);

    unsigned char* previous = nullptr;
    for (int i = 0; i < expectedBlocks; ++i) {
        auto* block = Bytes(pool.Alloc(false));
        auto body = reinterpret_cast<unsigned char*>(pool.pages) + kBucketPageHeader;
        ASSERT_GE(block, body);
        ASSERT_LE(block + Block, reinterpret_cast<unsigned char*>(pool.pages) + Pool::kPageBytes);
        ASSERT_LT(block, body + Page) << "inside the range FreeElement accepts";
        ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % Block, 0u);
        if (previous) {
            ASSERT_EQ(block, previous - Block);
        }
        std::memset(block, i & 0xff, Block);
        previous = block;
    }
    EXPECT_EQ(pool.freeCount, 0);
    EXPECT_EQ(pool.used, expectedBlocks);
    BucketPage* firstPage = pool.pages;
    pool.Alloc(false);
    EXPECT_NE(pool.pages, firstPage);
    EXPECT_EQ(pool.pages->next, firstPage);
    EXPECT_EQ(pool.freeCount, expectedBlocks - 1);
}

TEST(BlockPool, BlocksPerPageOfEveryPoolOfTheRunner)
{
    CheckCarving<8, 131072>(16383);
    CheckCarving<16, 262144>(16383);
    CheckCarving<32, 262144>(8191);
    CheckCarving<64, 524288>(8191);
    CheckCarving<128, 524288>(4095);
    CheckCarving<256, 1048576>(4095);
    CheckCarving<16384, 262144>(15);
    CheckCarving<32768, 1048576>(31);   // interpreter stack blocks
    CheckCarving<16, 1048576>(65535);   // object slots
}

// A page's blocks are carved as they go out; freed blocks go out before the
// rest of the page, and a page taken while blocks are free (another thread
// made it) goes out first, whole, before them, as in a fully linked page.
TEST(BlockPool, BlocksGoOutInListOrderWhilePagesAreCarvedLate)
{
    using Pool = CBucket<32768, 1048576, false>;
    auto& pool = FreshPool<Pool>();
    auto* a = Bytes(pool.Alloc(false));
    auto* b = Bytes(pool.Alloc(false));
    ASSERT_EQ(b, a - 32768);
    ASSERT_TRUE(pool.FreeElement(a));
    EXPECT_EQ(pool.Alloc(false), a) << "a freed block before the page's next";
    auto* c = Bytes(pool.Alloc(false));
    EXPECT_EQ(c, b - 32768);
    EXPECT_TRUE(AllBytes(c + sizeof(void*), 32768 - sizeof(void*), 0x78));

    BucketPage* late = pool.MakePage();
    ASSERT_TRUE(pool.FreeElement(b));
    pool.TakePage(late);
    EXPECT_EQ(pool.freeCount, 31 - 3 + 1 + 31);
    pool.Validate();
    unsigned char* lowest = Pool::FirstBlock(late);
    for (int i = 30; i >= 0; --i) {
        auto* block = Bytes(pool.Alloc(false));
        ASSERT_EQ(block, lowest + i * 32768) << i;
        ASSERT_TRUE(AllBytes(block + sizeof(void*), 32768 - sizeof(void*), 0x78)) << i;
    }
    EXPECT_EQ(pool.Alloc(false), b);
    EXPECT_EQ(pool.Alloc(true), c - 32768) << "then the first page's blocks never handed out";
    EXPECT_EQ(pool.freeCount, 31 - 4);
    for (int i = 0; i < 27; ++i) pool.Alloc(false);
    EXPECT_EQ(pool.freeCount, 0);
    EXPECT_EQ(pool.pages, late);
    pool.Alloc(false);
    EXPECT_EQ(pool.pages->next, late) << "a third page once both are used up";
}

TEST(BlockPool, UnregisteredPoolRefusesBlocksOfNoPage)
{
    auto& pool = FreshPool<CBucket<32768, 1048576, false>>();
    void* mine = pool.Alloc(false);
    alignas(16) unsigned char foreign[64];
    EXPECT_FALSE(pool.FreeElement(foreign));
    EXPECT_EQ(pool.used, 1);
    EXPECT_EQ(pool.freeCount, 30);

    EXPECT_TRUE(pool.FreeElement(mine));
    EXPECT_EQ(pool.used, 0);
    EXPECT_EQ(pool.freeCount, 31);
    EXPECT_EQ(pool.Alloc(false), mine);
    pool.Validate();
}

TEST(BlockPool, InitForgetsPagesAndCounts)
{
    auto& pool = FreshPool<CBucket<16, 1048576, false>>();
    static auto* kept = new std::vector<BucketPage*>;  // pages are never released
    pool.Alloc(false);
    BucketPage* keep = pool.pages;
    kept->push_back(keep);
    EXPECT_EQ(pool.Init(), 0);
    EXPECT_EQ(pool.pages, nullptr);
    EXPECT_EQ(pool.freeList, nullptr);
    EXPECT_EQ(pool.used, 0);
    EXPECT_EQ(pool.freeCount, 0);
    EXPECT_NE(keep, nullptr);
}

TEST(BlockPoolDeathTest, ValidateStopsOnAFreeBlockOutsideThePages)
{
    auto& pool = FreshPool<CBucket<16, 262144, false>>();
    pool.Alloc(false);
    pool.Validate();
    alignas(16) void* fake[2] = {};
    EXPECT_DEATH(
        {
            fake[0] = pool.freeList;
            pool.freeList = fake;
            pool.Validate();
        },
        "");
}

TEST(BlockPool, RegisteredPoolIsFoundThroughThePageTable)
{
    using Pool = CBucket<32, 262144, true>;
    auto& pool = FreshPool<Pool>();
    void* p = pool.Alloc(false);
    auto* page = reinterpret_cast<unsigned char*>(pool.pages);
    EXPECT_EQ(pool.pages->owner, &pool);

    EXPECT_EQ(MemoryManager_FindPool(p), &pool);
    EXPECT_EQ(MemoryManager_FindPool(page), nullptr) << "a page's first byte is its header, not a block";
    EXPECT_EQ(MemoryManager_FindPool(page + 1), &pool);
    EXPECT_EQ(MemoryManager_FindPool(page + Pool::kPageBytes - 1), &pool);
    EXPECT_NE(MemoryManager_FindPool(page + Pool::kPageBytes), &pool);

    // The manager's entry points treat it as one of their own pools.
    EXPECT_FALSE(MemoryManager_IsAllocated(p));
    EXPECT_EQ(MM_REALLOC(p, 32), p);
    MM_FREE(p);
    EXPECT_EQ(pool.used, 0);
    EXPECT_EQ(pool.Alloc(false), p);
}

TEST(BlockPool, PageTableGrowsAndKeepsEveryPageFindable)
{
    using Pool = CBucket<16384, 262144, true>;
    auto& pool = FreshPool<Pool>();
    constexpr int kBlocks = 15 * 40;  // 40 pages, past several growths of the table
    std::vector<void*> blocks;
    for (int i = 0; i < kBlocks; ++i) blocks.push_back(pool.Alloc(false));
    for (void* b : blocks) ASSERT_EQ(MemoryManager_FindPool(b), &pool);

    void* small = MM_ALLOC(8);  // the manager's own pages are still found
    EXPECT_EQ(MemoryManager_FindPool(small) != nullptr, kPools);
    MM_FREE(small);

    for (void* b : blocks) MM_FREE(b);
    EXPECT_EQ(pool.used, 0);
    EXPECT_EQ(pool.freeCount, kBlocks);
    pool.Validate();
}

// Finds remember the last page of each stretch of addresses: answers must
// stay exact when lookups alternate between pages of two pools, and at the
// bytes just outside a page that was found a moment before.
TEST(BlockPool, AlternatingFindsAnswerEachBlocksOwnPool)
{
    using Small = CBucket<16384, 262144, true>;
    using Large = CBucket<256, 1048576, true>;
    auto& small = FreshPool<Small>();
    auto& large = FreshPool<Large>();
    std::vector<std::pair<void*, CBucketBase*>> blocks;
    for (int i = 0; i < 15 * 6; ++i) {
        blocks.emplace_back(small.Alloc(false), &small);
        if (i % 3 == 0) blocks.emplace_back(large.Alloc(false), &large);
    }
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < blocks.size(); ++i) {
            const auto& [block, owner] = blocks[(i * 7 + round) % blocks.size()];
            ASSERT_EQ(MemoryManager_FindPool(block), owner) << i;
        }
    }
    for (BucketPage* page = small.pages; page != nullptr; page = page->next) {
        auto* first = reinterpret_cast<unsigned char*>(page);
        ASSERT_EQ(MemoryManager_FindPool(first + 1), &small);
        EXPECT_EQ(MemoryManager_FindPool(first), nullptr);
        EXPECT_NE(MemoryManager_FindPool(first - 1), &small);
        ASSERT_EQ(MemoryManager_FindPool(first + Small::kPageBytes - 1), &small);
        EXPECT_NE(MemoryManager_FindPool(first + Small::kPageBytes), &small);
    }
    for (const auto& [block, owner] : blocks) MM_FREE(block);
    EXPECT_EQ(small.used, 0);
    EXPECT_EQ(large.used, 0);
}

// ---- TextBuffer ---------------------------------------------------------------

TEST(TextBuffer, ReserveGrowsToOneAndAHalfTimesTheNeed)
{
    struct Case {
        size_t capacity, length, n, expected;
    } cases[] = {
        {0, 0, 10, 15},   // empty: n * 3 / 2
        {20, 5, 4, 30},   // capacity * 3 / 2 already covers n + length
        {4, 3, 10, 19},   // raised to (n + length) * 3 / 2
        {10, 9, 1, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        TextBuffer t;
        if (c.capacity) {
            t.data = static_cast<char*>(std::malloc(c.capacity));
            std::memset(t.data, 'x', c.length);
            t.data[c.length] = '\0';
            t.capacity = c.capacity;
            t.length = c.length;
        }
        t.Reserve(c.n);
        EXPECT_EQ(t.capacity, c.expected);
        EXPECT_EQ(t.length, c.length);
        EXPECT_EQ(std::string(t.data), std::string(c.length, 'x'));
        t.Free();
        EXPECT_EQ(t.data, nullptr);
        EXPECT_EQ(t.capacity, 0u);
        EXPECT_EQ(t.length, 0u);
    }
}

TEST(TextBuffer, AppendReservesOnlyWhenTheTextDoesNotFit)
{
    TextBuffer t;
    t.Append(nullptr);
    EXPECT_EQ(t.data, nullptr);

    t.Append("hello");
    EXPECT_STREQ(t.data, "hello");
    EXPECT_EQ(t.length, 5u);
    EXPECT_EQ(t.capacity, 9u);  // Reserve(6) on an empty buffer

    char* before = t.data;
    t.Append("!!!");  // 4 bytes free: fits with its terminator
    EXPECT_EQ(t.data, before);
    EXPECT_STREQ(t.data, "hello!!!");

    t.Append(" world");  // needs 7, 1 free: Reserve(7) -> max(13, 22)
    EXPECT_STREQ(t.data, "hello!!! world");
    EXPECT_EQ(t.length, 14u);
    EXPECT_EQ(t.capacity, 22u);
    t.Free();
}

TEST(TextBuffer, PrintfAppendsAndGrowsUntilTheTextFits)
{
    TextBuffer t;
    EXPECT_EQ(t.Printf("%d", 42), 2u);
    EXPECT_EQ(t.capacity, 25u);  // room for 16 + 1, times 3/2
    EXPECT_STREQ(t.data, "42");

    // 100 characters do not fit in 23: wanted = 25 + 32 * 3 / 2 = 73,
    // raised to (73 + 2) * 3 / 2.
    const std::string hundred(100, 'a');
    EXPECT_EQ(t.Printf("%s", hundred.c_str()), 102u);
    EXPECT_EQ(t.capacity, 112u);
    EXPECT_EQ(std::string(t.data), "42" + hundred);
    t.Free();

    // Several rounds of growth.
    const std::string big(5000, 'z');
    EXPECT_EQ(t.Printf("<%s|%d>", big.c_str(), -7), 5005u);
    EXPECT_EQ(std::string(t.data), "<" + big + "|-7>");
    EXPECT_GT(t.capacity, t.length);
    t.Free();
}

TEST(TextBuffer, PrintfOfAnUnrenderableTextAppendsNothing)
{
    const wchar_t wide[] = {0xd800, 'x', 0};
    char probe[16];
    if (std::snprintf(probe, sizeof probe, "%ls", wide) >= 0) GTEST_SKIP() << "the C library renders it";
    TextBuffer t;
    t.Append("ab");
    EXPECT_EQ(t.Printf("%ls", wide), 2u);
    EXPECT_STREQ(t.data, "ab");
    t.Free();
}

}  // namespace
