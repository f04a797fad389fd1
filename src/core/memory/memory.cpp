#include "core/memory/memory.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include <malloc.h>
#include <sched.h>
#include <sanitizer/asan_interface.h>

#include "core/memory/bucket.h"
#include "core/system/console.h"
#include "core/system/pending_posts.h"
#include "core/memory/text_buffer.h"
#include "os/system/backtrace.h"

namespace {

// Large-block header: four little-endian u32 words before the caller's bytes
// (the block's size, two guards, and the bytes the caller asked for so far,
// which the sanitizers are told about: the rest is growth room).
constexpr size_t kHeader = 16;
constexpr uint32_t kGuard1 = 0xdeadc0de;
constexpr uint32_t kGuard2 = 0xbaadb00b;
constexpr size_t kLargestRequest = UINT32_MAX - kHeader;
// A block grown a little gets room for a half more (at most this much more),
// so a block grown one element at a time is copied a logarithmic number of
// times, not once per element.
constexpr size_t kGrowthRoomMax = size_t{64} << 20;

// Everything here is constant-initialised so the manager works before (and
// while) static objects of the rest of the program are built or destroyed.
constinit CBucket<8, 131072, true> g_pool8;
constinit CBucket<16, 262144, true> g_pool16;
constinit CBucket<32, 262144, true> g_pool32;
constinit CBucket<64, 524288, true> g_pool64;
constinit CBucket<128, 524288, true> g_pool128;
constinit CBucket<256, 1048576, true> g_pool256;
constinit CBucket<16384, 262144, true> g_pool16384;

constinit bool g_started = false;
// Read without the lock: set once at start-up.
constinit std::atomic<bool> g_poolsEnabled{false};
constinit bool g_poolsReady = false;
constinit std::atomic<long long> g_total{0};
using OutOfMemoryNotice = void (*)(const char*, const char*);
constinit std::atomic<OutOfMemoryNotice> g_outOfMemoryNotice{nullptr};

// Page table: pairs {first byte, last byte} sorted by first byte, read as one
// sorted run of 2 * count addresses.
struct PageRange {
    uintptr_t first;
    uintptr_t last;
};
constinit PageRange* g_pageTable = nullptr;
constinit size_t g_pageCount = 0;
constinit size_t g_pageCapacity = 0;

// The manager's lock: re-entrant (a reallocation allocates under it) and a
// single compare-and-swap when no other thread holds it, which is nearly
// always; a waiter spins briefly, then yields. Constant-initialised and never
// destroyed, so it works while static objects are built and torn down.
class ManagerMutex {
public:
    void Lock()
    {
        const void* const me = &t_identity;
        if (m_owner.load(std::memory_order_relaxed) == me) {
            ++m_depth;
            return;
        }
        for (int spins = 0;; ++spins) {
            const void* expected = nullptr;
            if (m_owner.compare_exchange_weak(expected, me, std::memory_order_acquire, std::memory_order_relaxed)) break;
            if (spins >= 64) sched_yield();
#if defined(__x86_64__) || defined(__i386__)
            else __builtin_ia32_pause();
#endif
        }
        m_depth = 1;
    }
    void Unlock()
    {
        if (--m_depth == 0) m_owner.store(nullptr, std::memory_order_release);
    }

private:
    static thread_local const char t_identity;  // its address names the thread
    std::atomic<const void*> m_owner{nullptr};
    int m_depth = 0;  // written by the owner only
};
thread_local const char ManagerMutex::t_identity = 0;

constinit ManagerMutex g_managerLock;

class ManagerHold {
public:
    ManagerHold() { g_managerLock.Lock(); }
    ~ManagerHold() { g_managerLock.Unlock(); }
    ManagerHold(const ManagerHold&) = delete;
    ManagerHold& operator=(const ManagerHold&) = delete;
};

void* HeapAlloc(size_t bytes)
{
    void* p = std::malloc(bytes);
    if (!p) MemoryManager_OutOfMemory(bytes);
    return p;
}

// A registered pool of another owner may have made the table already.
void EnsurePageTable()
{
    if (g_pageTable) return;
    g_pageCapacity = 16;
    g_pageTable = static_cast<PageRange*>(HeapAlloc(g_pageCapacity * sizeof(PageRange)));
}

void SetUpPools()
{
    EnsurePageTable();
    g_pool8.Init();
    g_pool16.Init();
    g_pool32.Init();
    g_pool64.Init();
    g_pool128.Init();
    g_pool256.Init();
    g_pool16384.Init();
    g_poolsReady = true;
}

bool Pooled(size_t size) { return g_poolsEnabled.load(std::memory_order_relaxed) && (size <= 256 || size == 16384); }

// Calls use(pool) with the pool of a pooled size.
template <typename Use>
void* WithPool(size_t size, Use use)
{
    if (size <= 8) return use(g_pool8);
    if (size <= 16) return use(g_pool16);
    if (size <= 32) return use(g_pool32);
    if (size <= 64) return use(g_pool64);
    if (size <= 128) return use(g_pool128);
    if (size <= 256) return use(g_pool256);
    return use(g_pool16384);
}

// The size of the pool blocks that hold `size` bytes.
size_t PoolBlockSize(size_t size)
{
    size_t block = 0;
    WithPool(size, [&block](auto& pool) -> void* {
        block = pool.ElementSize();
        return nullptr;
    });
    return block;
}

// A pool block. A page the pool lacks (up to a megabyte to fill and carve)
// is made outside the lock, so no other thread waits while it is.
void* PoolAlloc(size_t size, bool clear)
{
    return WithPool(size, [clear](auto& pool) -> void* {
        BucketPage* page = nullptr;
        for (;;) {
            {
                ManagerHold hold;
                if (!g_poolsReady) SetUpPools();
                if (page != nullptr) pool.TakePage(page);
                if (pool.HasFree()) return pool.Alloc(clear);
            }
            page = pool.MakePage();
        }
    });
}

// Every free asks for the pool of its block, far more often than pages are
// added, and pages are never removed: the page last found in each 128 KB
// stretch of addresses (the smallest page) answers again without a search.
struct PageHit {
    uintptr_t first;
    uintptr_t last;
    CBucketBase* owner;
};
constexpr int kPageHitShift = 17;
constinit PageHit g_pageHits[256] = {};

// Caller holds the manager lock.
CBucketBase* FindPoolLocked(const void* block)
{
    const auto p = reinterpret_cast<uintptr_t>(block);
    // A page's first byte is its header, never a block.
    PageHit& hit = g_pageHits[(p >> kPageHitShift) % std::size(g_pageHits)];
    if (p > hit.first && p <= hit.last) return hit.owner;
    // The last page that starts at or before the block, without branches.
    size_t n = g_pageCount;
    if (n == 0) return nullptr;
    const PageRange* at = g_pageTable;
    while (n > 1) {
        const size_t half = n / 2;
        at = at[half].first <= p ? at + half : at;
        n -= half;
    }
    if (p <= at->first || p > at->last) return nullptr;
    CBucketBase* owner = reinterpret_cast<const BucketPage*>(at->first)->owner;
    hit = {at->first, at->last, owner};
    return owner;
}

void PutU32(unsigned char* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Reads the words before any pointer, also one the manager never gave out
// (then they may lie in a sanitizer red zone or be unaligned), hence byte
// reads without instrumentation.
__attribute__((no_sanitize("address", "undefined"))) uint32_t GetU32(const unsigned char* at)
{
    const volatile unsigned char* b = at;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

__attribute__((no_sanitize("address", "undefined"))) bool HasGuards(const void* block)
{
    auto* header = static_cast<const unsigned char*>(block) - kHeader;
    return GetU32(header + 4) == kGuard1 && GetU32(header + 8) == kGuard2;
}

uint32_t LargeSize(const void* block)
{
    return GetU32(static_cast<const unsigned char*>(block) - kHeader);
}

void* LargeAlloc(size_t size, bool clear, size_t spare = 0)
{
    auto* header = static_cast<unsigned char*>(HeapAlloc(size + spare + kHeader));
    PutU32(header, static_cast<uint32_t>(size));
    PutU32(header + 4, kGuard1);
    PutU32(header + 8, kGuard2);
    PutU32(header + 12, static_cast<uint32_t>(size));
    unsigned char* block = header + kHeader;
    g_total.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
    if (clear) std::memset(block, 0, size);
    return block;
}

// The caller of a large block may use its first `used` bytes; the rest is
// growth room that the address sanitizer reports a use of.
void HideGrowthRoom(void* block, size_t used)
{
    auto* header = static_cast<unsigned char*>(block) - kHeader;
    PutU32(header + 12, static_cast<uint32_t>(used));
    ASAN_POISON_MEMORY_REGION(static_cast<unsigned char*>(block) + used, LargeSize(block) - used);
}

uint32_t LargeUsed(const void* block) { return GetU32(static_cast<const unsigned char*>(block) - kHeader + 12); }

// A block handed back for `size` bytes: growth room up to there is the caller's.
void ExposeLarge(void* block, size_t size)
{
    auto* header = static_cast<unsigned char*>(block) - kHeader;
    const uint32_t used = LargeUsed(block);
    if (size <= used) return;
    ASAN_UNPOISON_MEMORY_REGION(static_cast<unsigned char*>(block) + used, size - used);
    // Growth room is cleared as it is handed out, so pages of room never
    // used are never touched.
    std::memset(static_cast<unsigned char*>(block) + used, 0, size - used);
    PutU32(header + 12, static_cast<uint32_t>(size));
}

void LargeFree(void* block)
{
    g_total.fetch_sub(LargeSize(block), std::memory_order_relaxed);
    std::free(static_cast<unsigned char*>(block) - kHeader);
}

// A block a growth or resize is given: what it holds (a pool block its
// class, a large block its size) and what of that a move keeps (a large
// block's growth room was never its caller's). A pointer the manager never
// gave out stops the process.
struct HeldBlock {
    size_t capacity;
    size_t kept;
    bool large;
};

HeldBlock Held(void* block)
{
    {
        ManagerHold hold;
        if (CBucketBase* pool = FindPoolLocked(block)) return {pool->ElementSize(), pool->ElementSize(), false};
    }
    if (!HasGuards(block)) {
        ErrorConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
        std::abort();
    }
    const size_t size = LargeSize(block);
    return {size, std::min<size_t>(size, LargeUsed(block)), true};
}

void NewHandler() { MemoryManager_OutOfMemory(0); }

// A game frees and makes again much the same blocks frame after frame (an
// array rebuilt each step, a buffer refilled). The C heap starts by mapping
// every block past 128 kB apart and handing its free top back past 128 kB,
// so each frame faults every page of them in again and the system clears
// it: a quarter of the time of a loop filling a million-element array. It
// raises both limits by itself, up to 32 MB and 64 MB, but only as blocks
// of those sizes are freed, one size at a time. Here it starts where it
// would end: blocks below 32 MB come from the heap, up to 64 MB of its free
// top stays in the process, and larger blocks are still mapped apart and
// given back when freed.
void KeepFreedHeap()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

// Runs before the ordinary static constructors of every translation unit.
__attribute__((constructor(101))) void StartEarly() { MemoryManager_Init(); }

}  // namespace

void MemoryManager_AddPage(const void* first, const void* last)
{
    ManagerHold hold;
    EnsurePageTable();
    if (g_pageCount + 1 >= g_pageCapacity) {
        size_t capacity = g_pageCapacity * 3 / 2;
        auto* table = static_cast<PageRange*>(HeapAlloc(capacity * sizeof(PageRange)));
        std::memcpy(table, g_pageTable, g_pageCount * sizeof(PageRange));
        std::free(g_pageTable);
        g_pageTable = table;
        g_pageCapacity = capacity;
    }
    PageRange range{reinterpret_cast<uintptr_t>(first), reinterpret_cast<uintptr_t>(last)};
    size_t at = g_pageCount;
    while (at > 0 && g_pageTable[at - 1].first > range.first) --at;
    std::memmove(g_pageTable + at + 1, g_pageTable + at, (g_pageCount - at) * sizeof(PageRange));
    g_pageTable[at] = range;
    ++g_pageCount;
}

CBucketBase* MemoryManager_FindPool(const void* block)
{
    ManagerHold hold;
    return FindPoolLocked(block);
}

// Large blocks take no lock: the C heap has its own, the total is atomic,
// and the caller owns its block, so fills and copies of any size never hold
// up another thread's allocation.
void* MemoryManager_Alloc(size_t size, const char*, int, bool clear)
{
    if (size == 0 || size > kLargestRequest) return nullptr;
    if (Pooled(size)) return PoolAlloc(size, clear);
    return LargeAlloc(size, clear);
}

size_t MemoryManager_LargestBlock() { return kLargestRequest; }

void* MemoryManager_AllocWithSpare(size_t size, size_t spare, const char*, int)
{
    if (size == 0 || size > kLargestRequest || spare > kLargestRequest - size) return nullptr;
    return LargeAlloc(size, false, spare);
}

void* MemoryManager_Resize(void* block, size_t size, const char* file, int line)
{
    if (!block) return MemoryManager_Alloc(size, file, line, false);
    if (size == 0 || size > kLargestRequest) return nullptr;
    const HeldBlock held = Held(block);
    if (!held.large || Pooled(size)) {
        // A pool block on either side: moved by a copy.
        void* moved = MemoryManager_Alloc(size, file, line, false);
        std::memcpy(moved, block, std::min(held.kept, size));
        MemoryManager_Free(block);
        return moved;
    }
    auto* header = static_cast<unsigned char*>(std::realloc(static_cast<unsigned char*>(block) - kHeader, size + kHeader));
    if (!header) MemoryManager_OutOfMemory(size);
    PutU32(header, static_cast<uint32_t>(size));
    PutU32(header + 12, static_cast<uint32_t>(size));
    g_total.fetch_add(static_cast<long long>(size) - static_cast<long long>(held.capacity), std::memory_order_relaxed);
    return header + kHeader;
}

void* MemoryManager_ReAlloc(void* block, size_t size, const char* file, int line)
{
    if (!block) return MemoryManager_Alloc(size, file, line, true);
    const HeldBlock held = Held(block);
    if (held.capacity >= size) {
        if (held.large) ExposeLarge(block, size);
        return block;
    }
    // Like realloc: on an impossible size the caller keeps the old block.
    if (size > kLargestRequest) return nullptr;
    const size_t capacity = held.capacity;
    size_t room = size;
    if (size < capacity + capacity / 2) room = std::min(capacity + std::min(capacity / 2, kGrowthRoomMax), kLargestRequest);
    // Only the new part is zeroed: of a pool block, all of it past the old
    // contents (a later growth within it answers the same block); of a large
    // block, what is handed out (its growth room is cleared when handed out).
    const bool pooled = Pooled(room);
    if (held.large && !pooled) {
        // The C heap grows a block in place where it can, so a table grown
        // again and again is not copied each time.
        auto* header = static_cast<unsigned char*>(std::realloc(static_cast<unsigned char*>(block) - kHeader, room + kHeader));
        if (!header) MemoryManager_OutOfMemory(room);
        PutU32(header, static_cast<uint32_t>(room));
        PutU32(header + 12, static_cast<uint32_t>(held.kept));
        g_total.fetch_add(static_cast<long long>(room) - static_cast<long long>(held.capacity), std::memory_order_relaxed);
        unsigned char* grown = header + kHeader;
        ASAN_POISON_MEMORY_REGION(grown + held.kept, room - held.kept);
        ExposeLarge(grown, size);
        return grown;
    }
    auto* grown = static_cast<unsigned char*>(MemoryManager_Alloc(room, file, line, false));
    if (!grown) return nullptr;
    std::memcpy(grown, block, held.kept);
    const size_t whole = pooled ? PoolBlockSize(room) : size;
    std::memset(grown + held.kept, 0, whole - held.kept);
    MemoryManager_Free(block);
    if (!pooled) HideGrowthRoom(grown, size);
    return grown;
}

void MemoryManager_Free(void* block)
{
    if (!block) return;
    {
        ManagerHold hold;
        if (CBucketBase* pool = FindPoolLocked(block)) {
            pool->FreeElement(block);
            return;
        }
    }
    // Only pool blocks need the lock: a large block (whose release may unmap
    // many pages) goes back to the C heap outside it.
    if (HasGuards(block)) LargeFree(block);
    else std::free(block);
}

bool MemoryManager_IsAllocated(const void* block)
{
    if (!block) return false;
    ManagerHold hold;
    // Pool blocks first: the bytes before one belong to its neighbour and
    // could by chance hold the guard values.
    if (FindPoolLocked(block)) return false;
    return HasGuards(block);
}

void MemoryManager_Init()
{
    ManagerHold hold;
    if (g_started) return;
    g_started = true;
    std::set_new_handler(NewHandler);
    KeepFreedHeap();
    MemoryManager_EnablePools();
}

void MemoryManager_EnablePools()
{
#if !RUNNER_PLAIN_MALLOC
    ManagerHold hold;
    g_poolsEnabled.store(true, std::memory_order_relaxed);
#endif
}

void MemoryManager_OutOfMemory(size_t size)
{
    if (OutOfMemoryNotice notice = g_outOfMemoryNotice.load()) notice("Out of Memory!", "Fatal Memory Error");
    std::printf("Out of Memory allocating %zu bytes\n", size);
    std::fflush(stdout);
    // The libraries' destructors, run by the exit, may join a posting thread.
    PendingPosts_SetTaking(false);
    std::exit(-1);
}

void MemoryManager_SetOutOfMemoryNotice(void (*notice)(const char* text, const char* caption))
{
    g_outOfMemoryNotice.store(notice);
}

bool MemoryManager_HasOutOfMemoryNotice() { return g_outOfMemoryNotice.load() != nullptr; }

long long MemoryManager_TotalUsed() { return g_total.load(std::memory_order_relaxed); }

void MemoryManager_DumpTotal()
{
    long long total = MemoryManager_TotalUsed();
    ErrorConsole->Output("Total memory used = %lld(0x%08llx) bytes\n", total,
                         static_cast<unsigned long long>(total));
}

void MemoryManager_LogEvent(const char*, ...) {}

char* MemoryManager_DumpCallStack()
{
    constexpr int kMaxFrames = 100;
    void* frames[kMaxFrames];
    int count = Os_CaptureStack(frames, kMaxFrames);

    TextBuffer text;
    char name[256];
    // frames[0] is this function; the caller is numbered count - 2, the
    // outermost frame 0.
    for (int i = 1; i < count; ++i) {
        Os_SymbolName(frames[i], name, sizeof name);
        text.Printf("%i: %s - 0x%0" PRIXPTR "\r\n", count - 1 - i, name,
                    reinterpret_cast<uintptr_t>(frames[i]));
    }
    if (!text.data) {
        text.data = static_cast<char*>(HeapAlloc(1));
        text.data[0] = '\0';
    }
    return text.data;
}
