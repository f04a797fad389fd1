// Interpreter stack blocks: the pool's pages and counters, growth keeping
// every item's distance from the block's end, and giving blocks back.
#include <gtest/gtest.h>

#include <cstring>

#include "core/memory/memory.h"
#include "script/vm/vm_stack.h"

namespace {

// The pool is shared by all tests, so it is reset before and after each one. The exact page and
// block counts below rely on starting with no pages.
struct VMStackTest : ::testing::Test {
    void SetUp() override
    {
        MemoryManager_Init();
        VM_StackPool_Reset();
    }
    void TearDown() override { VM_StackPool_Reset(); }
};

// A page yields 31 blocks, so 30 stay free after the first take. The stack runs downwards: base is
// the end of the block, not its start.
TEST_F(VMStackTest, FirstRunCarvesOnePageAndTakesItsHighestBlock)
{
    VMStackBlock stack = VM_TakeStackBlock();
    EXPECT_EQ(VM_StackPoolPages(), 1);
    EXPECT_EQ(VM_StackPool().freeCount, 30);
    EXPECT_EQ(VM_StackPool().used, 1);
    EXPECT_EQ(stack.size, 32768);
    EXPECT_EQ(stack.base, stack.block + 32768);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stack.block) % 32768, 0u);
    VMStackBlock second = VM_TakeStackBlock();
    EXPECT_LT(second.block, stack.block);  // highest address first
    VM_GiveBackStackBlock(second);
    VM_GiveBackStackBlock(stack);
    EXPECT_EQ(VM_StackPool().freeCount, 31);
    EXPECT_EQ(VM_StackPool().used, 0);
    // Giving a block back also clears the caller's copy, so the old pointer cannot be used by
    // mistake.
    EXPECT_EQ(stack.block, nullptr);
}

TEST_F(VMStackTest, GrowsOnlyBelowTheRoomAsked)
{
    VMStackBlock stack = VM_TakeStackBlock();
    // Without an explicit amount the room asked for is 1024 bytes, so exactly 1024 left is enough
    // and 1023 is not.
    uint8_t* at_limit = stack.block + 1024;
    EXPECT_EQ(VM_GrowStack(at_limit, stack), at_limit);
    EXPECT_EQ(stack.size, 32768);
    uint8_t* below = stack.block + 1023;
    uint8_t* grown = VM_GrowStack(below, stack);
    EXPECT_EQ(stack.size, 49152);
    EXPECT_EQ(grown - stack.block, 1023 + 16384);
    VM_GiveBackStackBlock(stack);
}

TEST_F(VMStackTest, GrowthKeepsItemsAtTheirDistanceFromTheEndAndReturnsThePoolBlock)
{
    // Taking and returning one block carves the page first, so free_before is not changed by the
    // carving itself.
    VMStackBlock warm = VM_TakeStackBlock();
    VM_GiveBackStackBlock(warm);
    const int32_t free_before = VM_StackPool().freeCount;

    VMStackBlock stack = VM_TakeStackBlock();
    uint8_t* sp = stack.block + 512;
    const char item[] = "sixteen byte val";
    std::memcpy(sp, item, 16);
    // A pointer into the block goes stale when the block moves, so it is passed by address for the
    // growth to adjust.
    void* arguments = stack.base - 32;
    std::memcpy(arguments, "argument", 8);
    sp = VM_GrowStack(sp, stack, 1024, &arguments);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(stack.size, 49152);
    EXPECT_EQ(stack.base, stack.block + 49152);
    EXPECT_EQ(stack.base - sp, 32768 - 512);
    EXPECT_EQ(std::memcmp(sp, item, 16), 0);
    EXPECT_EQ(static_cast<uint8_t*>(arguments), stack.base - 32);
    EXPECT_EQ(std::memcmp(arguments, "argument", 8), 0);
    EXPECT_EQ(VM_StackPool().freeCount, free_before);
    EXPECT_EQ(VM_StackPool().used, 0);

    // A grown block goes to the heap, not the pool.
    VM_GiveBackStackBlock(stack);
    EXPECT_EQ(VM_StackPool().freeCount, free_before);
    EXPECT_EQ(VM_StackPool().used, 0);
}

TEST_F(VMStackTest, LargeNeedsGrowByWholeStepsUpToTheLimit)
{
    VMStackBlock stack = VM_TakeStackBlock();
    // The pointer starts at 32752. One step gives 49136, still short of 50000, and a second gives
    // 65520.
    uint8_t* sp = VM_GrowStack(stack.base - 16, stack, 50000);
    EXPECT_EQ(stack.size, 32768 + 2 * 16384);
    EXPECT_GE(sp - stack.block, 50000);
    uint8_t* block = stack.block;
    EXPECT_EQ(VM_GrowStack(sp, stack, VM_STACK_LIMIT), nullptr);
    EXPECT_EQ(stack.block, block);  // left as it was
    // A refused growth leaves the block with the caller, who still has to give it back.
    VM_GiveBackStackBlock(stack);
}

}  // namespace
