// Stacks, queues and priority queues: growth, the queue's compaction and
// the priority tie rules.
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "ds_test_support.h"

using namespace ds_test;

namespace {

class DsSmallTest : public DsTest {};

TEST_F(DsSmallTest, StackGrowsBySixteenAndPopLeavesTheValue)
{
    CDS_Stack stack;
    for (int i = 0; i < 16; ++i) stack.Push(R(i).p());
    EXPECT_EQ(stack.Capacity(), 16);
    stack.Push(S("top").p());
    EXPECT_EQ(stack.Capacity(), 32);
    const RValue* popped = stack.Pop();
    EXPECT_STREQ(RValue_GetStringText(popped), "top");
    EXPECT_EQ(stack.Top()->val, 15.0);
    CDS_Stack empty;
    EXPECT_EQ(empty.Pop(), nullptr);
    EXPECT_EQ(empty.Top(), nullptr);
}

TEST_F(DsSmallTest, QueueCompactsWhenTheHeadPassesHalf)
{
    CDS_Queue q;
    for (int i = 0; i < 20; ++i) q.Enqueue(R(i).p());
    const RValue* taken = nullptr;
    for (int i = 0; i < 17; ++i) taken = q.Dequeue();
    EXPECT_EQ(q.HeadIndex(), 0);
    EXPECT_EQ(q.TailIndex(), 3);
    EXPECT_EQ(taken->val, 16.0);  // the slot survives the compaction
    EXPECT_EQ(q.Head()->val, 17.0);
    EXPECT_EQ(q.Tail()->val, 19.0);

    CDS_Queue big;
    for (int i = 0; i < 40; ++i) big.Enqueue(R(i).p());
    for (int i = 0; i < 17; ++i) big.Dequeue();
    EXPECT_EQ(big.HeadIndex(), 17);
    for (int i = 0; i < 4; ++i) taken = big.Dequeue();
    EXPECT_EQ(big.HeadIndex(), 0);
    EXPECT_EQ(big.TailIndex(), 19);
    EXPECT_EQ(taken->val, 20.0);
}

TEST_F(DsSmallTest, QueueCopyKeepsEveryLiveSlot)
{
    CDS_Queue q;
    for (int i = 0; i < 16; ++i) q.Enqueue(S("v").p());
    CDS_Queue copy;
    copy.Assign(&q);
    EXPECT_EQ(copy.Size(), 16);
    EXPECT_STREQ(RValue_GetStringText(copy.Tail()), "v");
    copy.Clear();
    EXPECT_EQ(Owned(copy.WriteText()), "CA000000000000000000000000000000");
    copy.Enqueue(R(1).p());
    EXPECT_EQ(copy.Size(), 1);
}

TEST_F(DsSmallTest, PriorityTiesGoToTheLowestSlot)
{
    CDS_Priority pq;
    const double priorities[] = {3, 1, 1, 5};
    const char* values[] = {"first", "second", "third", "fourth"};
    for (int i = 0; i < 4; ++i) pq.Add(S(values[i]).p(), R(priorities[i]).p());
    EXPECT_STREQ(RValue_GetStringText(pq.FindMin()), "second");
    EXPECT_STREQ(RValue_GetStringText(pq.FindMax()), "fourth");
    Value out;
    pq.DeleteMin(&out.v);
    EXPECT_TRUE(out.IsString("second"));
    // The last element (priority 5) moved into slot 1.
    EXPECT_STREQ(RValue_GetStringText(pq.ValueAt(1)), "fourth");
    EXPECT_STREQ(RValue_GetStringText(pq.FindMin()), "third");

    CDS_Priority empty;
    empty.DeleteMax(&out.v);
    EXPECT_TRUE(out.IsReal(0));
    EXPECT_EQ(empty.FindMin(), nullptr);
}

TEST_F(DsSmallTest, PriorityActsOnTheFirstEqualValue)
{
    CDS_Priority pq;
    pq.Add(R(1.0).p(), R(10).p());
    pq.Add(R(1.000000001).p(), R(20).p());
    pq.ChangePriority(R(1.0000000005).p(), R(30).p());
    EXPECT_EQ(pq.PriorityAt(0)->val, 30.0);
    EXPECT_EQ(pq.FindPriority(R(1.000000001).p())->val, 30.0);
    pq.DeleteValue(R(1.0).p());
    EXPECT_EQ(pq.Size(), 1);
    EXPECT_EQ(pq.PriorityAt(0)->val, 20.0);
    EXPECT_EQ(pq.FindPriority(S("none").p()), nullptr);
    // Removing everything and adding again reuses released slots cleanly.
    for (int i = 0; i < 40; ++i) pq.Add(S("s").p(), R(i).p());
    while (!pq.IsEmpty()) pq.DeleteMin(Value().p());
    EXPECT_EQ(pq.FindMax(), nullptr);
}

}  // namespace
