// Interpreter stack blocks. Each run of byte code works on a block of its
// own: a 32768-byte block from a pool of 1 MiB pages (31 blocks each, the
// highest address handed out first), or once it has grown a heap block. The
// stack grows from the block's end toward its start; growing copies the
// whole block to the end of a larger one, so every item keeps its distance
// from the end, and moves every pointer into it by the same amount.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory/bucket.h"

constexpr int32_t VM_STACK_BLOCK_SIZE = 32768;
constexpr int32_t VM_STACK_GROW_STEP = 16384;
constexpr int32_t VM_STACK_MIN_ROOM = 1024;              // 64 variables
constexpr int64_t VM_STACK_LIMIT = int64_t(16) << 20;   // no block grows past this

using VMStackPool = CBucket<size_t(VM_STACK_BLOCK_SIZE), size_t(1) << 20, false>;
VMStackPool& VM_StackPool();
// Pages of the pool.
int VM_StackPoolPages();  // [for tests]
// Frees every page and empties the pool; no block may be in use.
void VM_StackPool_Reset();  // [for tests]

// The block a run works on and the pointers into it that growth moves.
struct VMStackBlock {
    uint8_t* block = nullptr;  // first byte
    int32_t size = 0;          // bytes
    uint8_t* base = nullptr;   // the initial stack pointer
};

// A pool block for a new run; base is its end. Inline: every event and
// script run takes one, and a returned record read back whole stalls.
inline VMStackBlock VM_TakeStackBlock()
{
    VMStackBlock stack;
    stack.block = static_cast<uint8_t*>(VM_StackPool().Alloc(false));
    stack.size = VM_STACK_BLOCK_SIZE;
    stack.base = stack.block + stack.size;
    return stack;
}
// A pool block goes back on the free list, a grown one to the heap.
void VM_GiveBackStackBlock(VMStackBlock& stack);
// Checks of tests and fuzzing: blocks are cleared as they are given back,
// so a value or string a run left unreleased is reachable from nothing and
// the leak checker names it.
void VM_ClearGivenBackBlocks(bool on);  // [for tests]

// Makes at least `needed` (and at least VM_STACK_MIN_ROOM) bytes of room
// below `sp`, growing the block by whole steps; `moved`, when given, is a
// further pointer into the block (the current arguments) moved with it.
// Answers the moved stack pointer, or null when the block would pass
// VM_STACK_LIMIT (the block is then left as it was).
uint8_t* VM_GrowStack(uint8_t* sp, VMStackBlock& stack, int64_t needed = VM_STACK_MIN_ROOM, void** moved = nullptr);
