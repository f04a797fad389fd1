/*
 * Keeps the one block pool that byte code runs share, and swaps a run's block for a larger heap
 * block when room gets short. Growth gives the old block back through the same function that ends
 * a run's use of it.
 */
#include "script/vm/vm_stack.h"

#include <cstdlib>
#include <cstring>

#include "core/memory/memory.h"

namespace {

VMStackPool g_pool;
bool g_clear_given_back = false;

}  // namespace

void VM_ClearGivenBackBlocks(bool on) { g_clear_given_back = on; }

VMStackPool& VM_StackPool() { return g_pool; }

int VM_StackPoolPages()
{
    int pages = 0;
    for (BucketPage* page = g_pool.pages; page != nullptr; page = page->next) ++pages;
    return pages;
}

void VM_StackPool_Reset()
{
    for (BucketPage* page = g_pool.pages; page != nullptr;) {
        BucketPage* next = page->next;
        std::free(page);
        page = next;
    }
    // The free list still points into the pages just freed, so the pool must start over.
    g_pool.Init();
}

void VM_GiveBackStackBlock(VMStackBlock& stack)
{
    if (stack.block == nullptr) return;
    if (g_clear_given_back) std::memset(stack.block, 0, size_t(stack.size));
    // The pool refuses a block that is not its own, which marks it as a grown one.
    if (!g_pool.FreeElement(stack.block)) MM_FREE(stack.block);
    stack = VMStackBlock();
}

uint8_t* VM_GrowStack(uint8_t* sp, VMStackBlock& stack, int64_t needed, void** moved)
{
    if (needed < VM_STACK_MIN_ROOM) needed = VM_STACK_MIN_ROOM;
    const int64_t room = sp - stack.block;
    if (room >= needed) return sp;
    // Rounds the shortfall up: room 100, needed 1024 gives one step, so 32768 bytes become 49152.
    const int64_t steps = (needed - room + VM_STACK_GROW_STEP - 1) / VM_STACK_GROW_STEP;
    const int64_t grow = steps * VM_STACK_GROW_STEP;
    if (stack.size + grow > VM_STACK_LIMIT) return nullptr;
    auto* block = static_cast<uint8_t*>(MM_ALLOC_CLEAR(size_t(stack.size + grow)));
    std::memcpy(block + grow, stack.block, size_t(stack.size));
    const ptrdiff_t delta = (block + grow) - stack.block;
    auto move = [&](uint8_t* p) { return p == nullptr ? p : p + delta; };
    uint8_t* old = stack.block;
    const int32_t old_size = stack.size;
    stack.base = move(stack.base);
    if (moved != nullptr && *moved != nullptr) {
        auto* p = static_cast<uint8_t*>(*moved);
        // The end counts as inside, since an empty stack points there; pointers elsewhere stay
        // put.
        if (p >= old && p <= old + old_size) *moved = p + delta;
    }
    sp = move(sp);
    VMStackBlock previous{old, old_size, nullptr};
    VM_GiveBackStackBlock(previous);
    stack.block = block;
    stack.size = int32_t(old_size + grow);
    return sp;
}
