// Fixed-size block pools. CBucket<block, page, registered> hands out blocks of
// `block` bytes carved from pages of about `page` bytes taken from the C heap;
// pages are never given back. A registered pool records its pages in the
// memory manager's page table so that MemoryManager_Free/ReAlloc can find the
// owning pool from a block address; an unregistered pool (interpreter stack
// blocks, object slots) is found by nobody and checks its own pages on free.
// Pools take no lock: registered pools run under the memory manager's lock,
// unregistered ones are main-thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory/memory.h"

class CBucketBase;

// Page table of the memory manager (memory.cpp), kept sorted by address.
// `first` and `last` are the first and last byte of a whole page allocation.
void MemoryManager_AddPage(const void* first, const void* last);
// The registered pool whose page holds `block`, or null.
CBucketBase* MemoryManager_FindPool(const void* block);  // [for tests]

// Head of every page. On 64-bit it is two pointers (16 bytes) where the
// original layout had two 4-byte words; carving leaves one block of slack
// before the first aligned block, so the block counts per page stay
// page / block - 1 either way.
struct BucketPage {
    BucketPage* next;     // next (older) page of the same pool
    CBucketBase* owner;   // registered pools only, else null
};
inline constexpr size_t kBucketPageHeader = sizeof(BucketPage);
static_assert(kBucketPageHeader == 2 * sizeof(void*));

class CBucketBase {
public:
    // Empties the page and free lists and the counters; pages stay allocated.
    virtual int Init() = 0;
    // Walks the free list; a free block outside every page stops the process.
    virtual void Validate() = 0;  // [for tests]
    virtual size_t ElementSize() const = 0;
    // Puts a block back; an unregistered pool refuses (false) a block that
    // none of its pages holds.
    virtual bool FreeElement(void* block) = 0;
    // A new page, filled and carved, that no pool holds yet: the slow part of
    // a page's addition, which needs no lock.
    virtual BucketPage* MakePage() const = 0;
    // Adds a page made by MakePage: its blocks join the free list.
    virtual void TakePage(BucketPage* page) = 0;

    BucketPage* pages = nullptr;
    void* freeList = nullptr;   // linked through each free block's first word
    int32_t used = 0;
    int32_t freeCount = 0;

protected:
    constexpr CBucketBase() = default;
    // Pools live for the whole process and are never destroyed polymorphically;
    // a trivial destructor keeps static pools usable during shutdown.
    ~CBucketBase() = default;
};

template <size_t BlockSize, size_t PageSize, bool Registered>
class CBucket final : public CBucketBase {
    static_assert(BlockSize >= sizeof(void*), "a free block holds the list link");
    static_assert((BlockSize & (BlockSize - 1)) == 0, "blocks align to their size");
    static_assert(PageSize / BlockSize >= 2, "a page yields at least one block");

public:
    static constexpr size_t kBlocksPerPage = PageSize / BlockSize - 1;
    // Header, body, and one block of slack for the alignment of the first block.
    static constexpr size_t kPageBytes = kBucketPageHeader + PageSize + BlockSize;

    constexpr CBucket() = default;

    int Init() override
    {
        pages = nullptr;
        freeList = nullptr;
        used = 0;
        freeCount = 0;
        return 0;
    }

    void Validate() override
    {
        for (void* block = freeList; block; block = Next(block))
            if (!PageOf(block)) std::abort();
    }

    size_t ElementSize() const override { return BlockSize; }

    bool FreeElement(void* block) override
    {
        if (!Registered && !PageOf(block)) return false;
        SetNext(block, freeList);
        freeList = block;
        --used;
        ++freeCount;
        return true;
    }

    // Pops a block, carving a new page when the free list is empty; `clear`
    // zeroes the whole block.
    void* Alloc(bool clear)
    {
        if (!freeList) AddPage();
        void* block = freeList;
        freeList = Next(block);
        --freeCount;
        ++used;
        if (clear) std::memset(block, 0, BlockSize);
        return block;
    }

    BucketPage* MakePage() const override
    {
        auto* page = static_cast<BucketPage*>(std::malloc(kPageBytes));
        if (!page) MemoryManager_OutOfMemory(kPageBytes);
        page->next = nullptr;
        page->owner = Registered ? const_cast<CBucket*>(this) : nullptr;
        std::memset(reinterpret_cast<unsigned char*>(page) + kBucketPageHeader, 0x78,
                    kPageBytes - kBucketPageHeader);
        // Rising addresses, each linked to the one below: the highest goes
        // out first; the lowest is linked to the free list when taken.
        unsigned char* block = FirstBlock(page);
        void* below = nullptr;
        for (size_t i = 0; i < kBlocksPerPage; ++i, block += BlockSize) {
            SetNext(block, below);
            below = block;
        }
        return page;
    }

    void TakePage(BucketPage* page) override
    {
        page->next = pages;
        pages = page;
        unsigned char* lowest = FirstBlock(page);
        SetNext(lowest, freeList);
        freeList = lowest + (kBlocksPerPage - 1) * BlockSize;
        freeCount += static_cast<int32_t>(kBlocksPerPage);
        if (Registered) {
            auto* first = reinterpret_cast<unsigned char*>(page);
            MemoryManager_AddPage(first, first + kPageBytes - 1);
        }
    }

    // The page whose body [page + header, page + header + PageSize) holds block.
    BucketPage* PageOf(const void* block) const
    {
        auto p = reinterpret_cast<uintptr_t>(block);
        for (BucketPage* page = pages; page; page = page->next) {
            auto body = reinterpret_cast<uintptr_t>(page) + kBucketPageHeader;
            if (p >= body && p < body + PageSize) return page;
        }
        return nullptr;
    }

    // Address of the first block carved from a page.
    static unsigned char* FirstBlock(BucketPage* page)
    {
        auto start = reinterpret_cast<uintptr_t>(page) + kBucketPageHeader + BlockSize;
        start &= ~uintptr_t(BlockSize - 1);
        return reinterpret_cast<unsigned char*>(start);
    }

private:
    static void* Next(const void* block)
    {
        void* next;
        std::memcpy(&next, block, sizeof next);
        return next;
    }
    static void SetNext(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

    void AddPage() { TakePage(MakePage()); }
};
