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
    // Whether a block can be handed out without a new page.
    virtual bool HasFree() const = 0;

    BucketPage* pages = nullptr;
    void* freeList = nullptr;   // linked through each free block's first word; a page's blocks never
                                // handed out follow it, unlinked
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
        fresh = nullptr;
        freshLeft = 0;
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
        if (!HasFree()) AddPage();
        void* block;
        if (freeList) {
            block = freeList;
            freeList = Next(block);
        } else {
            block = CarveFresh();
        }
        --freeCount;
        ++used;
        if (clear) std::memset(block, 0, BlockSize);
        return block;
    }

    bool HasFree() const override { return freeList != nullptr || freshLeft != 0; }

    // A page's blocks are filled and linked when first handed out, not
    // here: a pool's first page (up to a megabyte) costs the process only
    // the memory its used blocks touch.
    BucketPage* MakePage() const override
    {
        auto* page = static_cast<BucketPage*>(std::malloc(kPageBytes));
        if (!page) MemoryManager_OutOfMemory(kPageBytes);
        page->next = nullptr;
        page->owner = Registered ? const_cast<CBucket*>(this) : nullptr;
        auto* body = reinterpret_cast<unsigned char*>(page) + kBucketPageHeader;
        std::memset(body, 0x78, size_t(FirstBlock(page) - body));
        return page;
    }

    void TakePage(BucketPage* page) override
    {
        page->next = pages;
        pages = page;
        unsigned char* lowest = FirstBlock(page);
        freeCount += static_cast<int32_t>(kBlocksPerPage);
        if (!HasFree()) {
            // Highest first, as a linked page would hand them out.
            fresh = lowest + (kBlocksPerPage - 1) * BlockSize;
            freshLeft = kBlocksPerPage;
        } else {
            // Another thread's page came first: this one goes ahead of the
            // free blocks, linked now (the fresh run stays the list's tail).
            void* below = freeList;
            for (unsigned char* block = lowest; block < lowest + kBlocksPerPage * BlockSize; block += BlockSize) {
                Fill(block, below);
                below = block;
            }
            freeList = below;
        }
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

    // A block never handed out reads as one of a page filled with 0x78 and
    // linked to the block below it.
    static void Fill(unsigned char* block, void* below)
    {
        std::memset(block, 0x78, BlockSize);
        SetNext(block, below);
    }

    void* CarveFresh()
    {
        unsigned char* block = fresh;
        --freshLeft;
        fresh = freshLeft != 0 ? block - BlockSize : nullptr;
        Fill(block, fresh);
        return block;
    }

    unsigned char* fresh = nullptr;  // the highest block of the newest page not yet handed out
    size_t freshLeft = 0;            // blocks at and below it never handed out

    void AddPage() { TakePage(MakePage()); }
};
