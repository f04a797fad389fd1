// Stacks, queues and priority queues: growth, the queue's compaction and
// the priority tie rules.
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "ds_test_support.h"
#include "../support/cpu_reference.h"
#include "../support/sanitizer_scale.h"

#include <cmath>
#include <functional>
#include <random>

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

// The slot a scan from slot 0 picks: the lowest among the smallest (largest).
int32_t ScannedExtreme(const CDS_Priority& pq, bool largest)
{
    int32_t best = -1;
    for (int32_t i = 0; i < pq.Size(); ++i) {
        const int c = best < 0 ? 0 : Ds_Compare(pq.PriorityAt(i), pq.PriorityAt(best));
        if (best < 0 || (largest ? c > 0 : c < 0)) best = i;
    }
    return best;
}

TEST_F(DsSmallTest, PriorityExtremesFollowEveryChange)
{
    CDS_Priority pq;
    std::mt19937 random(7);
    const double saved = DsEpsilon;
    auto check = [&](int step) {
        const int32_t low = ScannedExtreme(pq, false), high = ScannedExtreme(pq, true);
        ASSERT_EQ(pq.FindMin(), low < 0 ? nullptr : pq.ValueAt(low)) << "step " << step;
        ASSERT_EQ(pq.FindMax(), high < 0 ? nullptr : pq.ValueAt(high)) << "step " << step;
    };
    for (int step = 0; step < 4000; ++step) {
        const int what = static_cast<int>(random() % 8);
        // Priorities in pairs 0.1 apart, the pairs 1 apart.
        const double value = random() % 300, priority = random() % 3 + random() % 2 * 0.1;
        Value out;
        if (what <= 2) pq.Add(R(value).p(), R(priority).p());
        else if (what == 3) pq.DeleteMin(&out.v);
        else if (what == 4) pq.DeleteMax(&out.v);
        else if (what == 5) pq.ChangePriority(R(value).p(), R(priority).p());
        else if (what == 6) pq.DeleteValue(R(value).p());
        else if (step % 2 == 0) {
            // A coarser precision makes each pair equal: the next query
            // answers by it, not by what was worked out before.
            DsEpsilon = DsEpsilon == saved ? 0.3 : saved;
        } else {
            CDS_Priority copy;
            copy.Assign(&pq);
            ASSERT_TRUE(pq.ReadText(Owned(copy.WriteText()).c_str(), false));
        }
        check(step);
    }
    DsEpsilon = saved;
}

// Priorities of every kind the comparison meets, made by a number.
Value Priority(int kind, double number)
{
    Value v(number);
    switch (kind) {
    case 0: break;
    case 1: v.v.kind = VALUE_BOOL; v.v.val = number > 1 ? 1 : 0; break;
    case 2: v = S(number > 1 ? "b" : "a"); break;
    case 3: v = Value(); break;
    case 4: v.v.val = std::nan(""); break;
    case 5: v.v.val = number > 1 ? INFINITY : -INFINITY; break;
    default: v.v.v64 = 0; v.v.v32 = static_cast<int32_t>(number); v.v.kind = VALUE_INT32; break;
    }
    return v;
}

TEST_F(DsSmallTest, PriorityExtremesAreTheScansAlongChainsWithinThePrecision)
{
    const double saved = DsEpsilon;
    // Each neighbour equal within the precision, the ends not: the scan
    // steps along the chain.
    struct Case {
        double precision;
        std::vector<double> priorities;
        int32_t max_slot, min_slot;
    } cases[] = {
        {1, {1.2, 0, 1.8, 2.4, 0}, 3, 1},
        {1, {0, 0.6, 1.2, 1.8}, 2, 0},
        {1, {1.8, 1.2, 0.6, 0}, 0, 2},
        {saved, {1, 1 + 6e-9, 1 + 1.2e-8, 1 + 1.8e-8}, 2, 0},
        {saved, {1 + 1.8e-8, 1 + 1.2e-8, 1 + 6e-9, 1}, 0, 2},
    };
    for (const Case& c : cases) {
        DsEpsilon = c.precision;
        CDS_Priority pq;
        for (size_t i = 0; i < c.priorities.size(); ++i) pq.Add(R(static_cast<double>(i)).p(), R(c.priorities[i]).p());
        EXPECT_EQ(pq.FindMax(), pq.ValueAt(c.max_slot)) << c.priorities[0] << " at " << c.precision;
        EXPECT_EQ(pq.FindMin(), pq.ValueAt(c.min_slot)) << c.priorities[0] << " at " << c.precision;
        Value out;
        pq.DeleteMax(&out.v);
        EXPECT_TRUE(out.IsReal(c.max_slot));
    }

    // Every change against a scan, with chains of reals a fraction of the
    // precision apart among priorities of every other kind.
    CDS_Priority pq;
    std::mt19937 random(11);
    const double precisions[] = {saved, 1, 0, std::nan("")};
    double precision = saved;
    DsEpsilon = saved;
    for (int step = 0; step < 6000; ++step) {
        const int what = static_cast<int>(random() % 10);
        const double value = random() % 200;
        // Mostly reals: base 0, 1 or 2 plus up to four steps of 0.6 of the
        // precision in force now (or of the default's).
        const double unit = std::isfinite(precision) && precision > 0 ? precision : saved;
        const double number = random() % 3 + static_cast<double>(random() % 5) * 0.6 * unit;
        const int kind = random() % 16 == 0 ? static_cast<int>(random() % 7) : 0;
        Value priority = Priority(kind, number);
        const int32_t low = ScannedExtreme(pq, false), high = ScannedExtreme(pq, true);
        Value out, expected;
        if (what <= 3) pq.Add(R(value).p(), priority.p());
        else if (what == 4 || what == 5) {
            if (low >= 0) expected = Value(pq.ValueAt(low)->val);
            pq.DeleteMin(&out.v);
            ASSERT_TRUE(out.IsReal(low >= 0 ? expected.v.val : 0)) << "step " << step;
        } else if (what == 6) {
            if (high >= 0) expected = Value(pq.ValueAt(high)->val);
            pq.DeleteMax(&out.v);
            ASSERT_TRUE(out.IsReal(high >= 0 ? expected.v.val : 0)) << "step " << step;
        } else if (what == 7) pq.ChangePriority(R(value).p(), priority.p());
        else if (what == 8) pq.DeleteValue(R(value).p());
        else if (step % 4 == 1) DsEpsilon = precision = precisions[random() % 4];
        else {
            CDS_Priority copy;
            copy.Assign(&pq);
            ASSERT_TRUE(pq.ReadText(Owned(copy.WriteText()).c_str(), false));
        }
        const int32_t min = ScannedExtreme(pq, false), max = ScannedExtreme(pq, true);
        ASSERT_EQ(pq.FindMin(), min < 0 ? nullptr : pq.ValueAt(min)) << "step " << step;
        ASSERT_EQ(pq.FindMax(), max < 0 ? nullptr : pq.ValueAt(max)) << "step " << step;
    }
    DsEpsilon = saved;
}

// A change made while the game's precision is another one, then the
// precision set back: the next query answers as the scan does at the
// precision in force, not by what the change worked out at the other one.
// Integers, infinities and reals where single precision rounds: the trees
// answer for them (a Dijkstra search starts every node at infinity), and
// every answer is still the scan's.
TEST_F(DsSmallTest, PriorityExtremesAreTheScansForIntegersAndInfinities)
{
    const double saved = DsEpsilon;
    const double big = 16777216;  // 2^24: past it single precision skips integers
    const double precisions[] = {saved, 0, 0.5, 1, 3};
    std::mt19937 random(5);
    auto priority = [&]() {
        const double bases[] = {0, 1, 2, big, big + 2, 2 * big + 2, 2e9};
        const double offsets[] = {0, 0, 1, -1, 0.5, 1e-9, -0.3, 2};
        const double number = bases[random() % 7] + offsets[random() % 8];
        Value v(number);
        switch (random() % 8) {
        case 0: v.v.val = random() % 2 == 0 ? INFINITY : -INFINITY; break;
        case 1:
        case 2:
        case 3: v.v.v64 = 0; v.v.v32 = static_cast<int32_t>(number); v.v.kind = VALUE_INT32; break;
        default: break;
        }
        return v;
    };
    CDS_Priority copy;
    for (int round = 0; round < 300; ++round) {
        DsEpsilon = precisions[round % 5];
        CDS_Priority pq;
        for (int step = 0; step < 40; ++step) {
            const int what = static_cast<int>(random() % 6);
            Value out;
            if (what <= 2 || pq.Size() < 2) pq.Add(R(step).p(), priority().p());
            else if (what == 3) pq.DeleteMin(&out.v);
            else if (what == 4) pq.DeleteMax(&out.v);
            else pq.ChangePriority(R(random() % (step + 1)).p(), priority().p());
            // A copy (into a queue that held others) answers as its source.
            if (step % 8 == 7) copy.Assign(&pq);
            for (CDS_Priority* q : {&pq, &copy}) {
                const int32_t min = ScannedExtreme(*q, false), max = ScannedExtreme(*q, true);
                ASSERT_EQ(q->FindMin(), min < 0 ? nullptr : q->ValueAt(min)) << "round " << round << " step " << step;
                ASSERT_EQ(q->FindMax(), max < 0 ? nullptr : q->ValueAt(max)) << "round " << round << " step " << step;
            }
            if (step % 8 == 7) copy.Add(R(-1).p(), priority().p());
        }
    }
    DsEpsilon = saved;
}

// Integer priorities (a game's literal numbers are integers) and
// infinities drain as fast as reals do: the scan is for values the trees
// cannot order.
TEST_F(DsSmallTest, PriorityDrainOfIntegersAndInfinitiesIsNotQuadratic)
{
    constexpr int kCount = 20000;
    // The least of three drains, of reals (kinds 0) or of integers and infinities.
    auto drained = [](int kinds) {
        return LeastCpuSeconds(3, [kinds] {
            CDS_Priority pq;
            for (int i = 0; i < kCount; ++i) {
                Value p(static_cast<double>(i * 7919 % kCount));
                if (kinds == 1 && i % 10 == 0) p.v.val = i % 20 == 0 ? INFINITY : -INFINITY;
                else if (kinds == 1) p.v.kind = VALUE_INT32, p.v.v64 = 0, p.v.v32 = i * 7919 % kCount;
                pq.Add(R(i).p(), p.p());
            }
            Value out;
            return CpuSecondsOf([&] {
                for (int k = 0; !pq.IsEmpty(); ++k) k % 2 == 0 ? pq.DeleteMin(&out.v) : pq.DeleteMax(&out.v);
            });
        });
    };
    const double reals = drained(0), others = drained(1);
    EXPECT_LT(others, 6 * reals + kCpuNoiseSeconds) << others << " s against " << reals << " s for reals";
}

TEST_F(DsSmallTest, PriorityChangesAtAnotherPrecisionDoNotOutliveIt)
{
    const double saved = DsEpsilon;
    struct Case {
        const char* name;
        std::function<void(CDS_Priority&)> change;
    } cases[] = {
        {"add", [](CDS_Priority& pq) { pq.Add(S("e").p(), R(6).p()); }},
        {"change", [](CDS_Priority& pq) { pq.ChangePriority(S("c").p(), R(6).p()); }},
        {"delete", [](CDS_Priority& pq) { pq.DeleteValue(S("b").p()); }},
    };
    for (const Case& c : cases) {
        // a 5, b 1, c 1, d 6 (d is the maximum); "add" makes room first.
        CDS_Priority pq;
        const char* names[] = {"a", "b", "c", "d"};
        const double priorities[] = {5, 1, 1, std::string(c.name) == "add" ? 1.0 : 6.0};
        for (int i = 0; i < 4; ++i) pq.Add(S(names[i]).p(), R(priorities[i]).p());
        if (std::string(c.name) == "add") pq.DeleteValue(S("d").p());
        ASSERT_NE(pq.FindMax(), nullptr);
        DsEpsilon = 10;  // 5 and 6 equal here
        c.change(pq);
        DsEpsilon = saved;
        const int32_t high = ScannedExtreme(pq, true), low = ScannedExtreme(pq, false);
        EXPECT_EQ(pq.FindMax(), pq.ValueAt(high)) << c.name;
        EXPECT_EQ(pq.PriorityAt(high)->val, 6.0) << c.name;
        EXPECT_EQ(pq.FindMin(), pq.ValueAt(low)) << c.name;
    }
    DsEpsilon = saved;
}

// A game that sets the precision between its queries has each query work
// the trees out again, as it always had: that costs a few scans (a walk of
// the sorted priorities and the trees made again), not the sorted
// priorities made again each time (25 to 80 scans' worth here). Processor
// time, the least of several drains each; half the queue under the
// sanitizers, whose ratios are the same.
TEST_F(DsSmallTest, PriorityPrecisionSetBetweenQueriesCostsAboutAScan)
{
    const double saved = DsEpsilon;
    constexpr int kCount = kSanitizerSlowdown == 1 ? 4000 : 2000;
    auto drained = [saved](bool alternate) {
        CDS_Priority pq;
        // Distinct priorities in a scrambled order (7919 is prime to the count).
        for (int i = 0; i < kCount; ++i) pq.Add(R(i).p(), R(double(i * 7919 % kCount)).p());
        // Without the alternation, a pair within the precision at the top
        // makes every query the scan.
        if (!alternate) pq.Add(R(-1).p(), R(kCount - 1 + 0.5e-8).p());
        Value out;
        const double seconds = CpuSecondsOf([&] {
            for (int k = 0; !pq.IsEmpty(); ++k) {
                if (alternate) DsEpsilon = k % 2 == 0 ? 1e-9 : saved;
                pq.DeleteMin(&out.v);
            }
        });
        DsEpsilon = saved;
        return seconds;
    };
    const double scans = LeastCpuSeconds(5, [&] { return drained(false); });
    const double alternating = LeastCpuSeconds(3, [&] { return drained(true); });
    EXPECT_LT(alternating, 16 * scans + kCpuNoiseSeconds) << alternating << " s against " << scans << " s of scans";
}

// 100,000 elements of one priority: a scan per removal took 13 s. The
// measure is as many of distinct priorities, which the trees order.
TEST_F(DsSmallTest, PriorityDrainOfEqualPrioritiesIsNotQuadratic)
{
    constexpr int kCount = 100000;
    const double distinct = LeastCpuSeconds(3, [] {
        CDS_Priority pq;
        return CpuSecondsOf([&] {
            for (int i = 0; i < kCount; ++i) pq.Add(R(i).p(), R(double((i * 7919) % kCount)).p());
            Value out;
            while (!pq.IsEmpty()) pq.DeleteMin(&out.v);
        });
    });
    auto drained = [](int count) {
        CDS_Priority pq;
        const double start = ThreadCpuSeconds();
        for (int i = 0; i < count; ++i) pq.Add(R(i).p(), R(0).p());
        Value out;
        pq.DeleteMin(&out.v);
        EXPECT_TRUE(out.IsReal(0));
        pq.DeleteMin(&out.v);  // the last element moved into slot 0
        EXPECT_TRUE(out.IsReal(count - 1));
        pq.DeleteMax(&out.v);  // and the next
        EXPECT_TRUE(out.IsReal(count - 2));
        while (!pq.IsEmpty()) pq.DeleteMin(&out.v);
        return ThreadCpuSeconds() - start;
    };
    const double equal = drained(kCount);
    EXPECT_LT(equal, 16 * distinct + kCpuNoiseSeconds) << equal << " s against " << distinct << " s for distinct priorities";
}

}  // namespace
