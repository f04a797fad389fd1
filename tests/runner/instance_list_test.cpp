// The room's depth-ordered instance list and the queues of depth and object
// changes: the same order as a walk from the tail would give, whatever the
// depths (NaN and negative zero among them), and no step that costs the
// square of the instances in it.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "object_fixture.h"
#include "runner/builtins/builtins_instance.h"
#include "runner/instances/instance_activation.h"
#include "runner/instances/instance_iterator.h"
#include "runner/instances/instance_list.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_loop.h"
#include "../support/cpu_reference.h"

using namespace objects_fixture;

namespace {

// The list as the plain walk builds it: after the last entry whose depth is
// at most the new one, found from the tail, else at the head.
struct WalkModel {
    struct Entry {
        CInstance* instance;
        float depth;
    };
    std::vector<Entry> order;

    void Insert(CInstance* instance, float depth)
    {
        size_t at = order.size();
        while (at > 0 && !(depth >= order[at - 1].depth)) --at;
        order.insert(order.begin() + std::ptrdiff_t(at), Entry{instance, depth});
    }
    void Remove(CInstance* instance)
    {
        for (size_t k = 0; k < order.size(); ++k)
            if (order[k].instance == instance) {
                order.erase(order.begin() + std::ptrdiff_t(k));
                return;
            }
    }
};

std::vector<CInstance*> Listed(const RoomInstanceList& list)
{
    std::vector<CInstance*> out;
    const CInstance* before = nullptr;
    for (CInstance* i = list.head; i != nullptr; i = i->next) {
        EXPECT_EQ(i->prev, before);
        before = i;
        out.push_back(i);
    }
    EXPECT_EQ(list.tail, before);
    EXPECT_EQ(list.count, int32_t(out.size()));
    return out;
}

std::vector<CInstance*> Modelled(const WalkModel& model)
{
    std::vector<CInstance*> out;
    for (const WalkModel::Entry& e : model.order) out.push_back(e.instance);
    return out;
}

// Phases of a test's work by name, each with its processor seconds.
using Phases = std::vector<std::pair<const char*, double>>;

// The phases of `run` for `count` instances, each held to 64 times the
// measure: as many instances made at one depth and taken away again (the
// least of three runs). A walk an instance made a phase minutes long,
// thousands of times the measure. Each phase is the least of up to three
// runs too: a run the loaded machine slowed does not count, and the walk is
// slow in every run.
template <typename Run>
void ExpectPhasesScale(RunRoom& room, int count, Run run)
{
    const double made = LeastCpuSeconds(3, [&] {
        return CpuSecondsOf([&] {
            for (int k = 0; k < count; ++k) room.AddInstanceAtDepth(0, 0, 0.0f, 0);
            room.RemoveAllInstances();
        });
    });
    const double bound = 64 * made + kCpuNoiseSeconds;
    Phases least = run(count);
    auto over = [&] {
        for (const auto& phase : least)
            if (phase.second >= bound) return true;
        return false;
    };
    for (int again = 1; again < 3 && over(); ++again) {
        const Phases next = run(count);
        for (size_t k = 0; k < least.size() && k < next.size(); ++k)
            least[k].second = std::min(least[k].second, next[k].second);
    }
    for (const auto& [name, seconds] : least) {
        std::printf("%s %.3f s CPU (%d instances made and taken away: %.3f s)\n", name, seconds, count, made);
        EXPECT_LT(seconds, bound) << name << ": against " << made << " s for as many made";
    }
}

}  // namespace

struct InstanceListTest : ObjectTest {
    void SetUp() override
    {
        ObjectTest::SetUp();
        ASSERT_TRUE(Load({Obj("a"), Obj("b")}));
    }
};

TEST_F(InstanceListTest, EveryInsertRemoveAndQueuedChangeKeepsTheOrderOfTheWalkFromTheTail)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float depths[] = {-3.0f, -0.0f, 0.0f, 1.5f, 1.5f, 7.0f, 100.0f, nan};
    std::mt19937 random(95);
    auto pick = [&](size_t n) { return size_t(random() % n); };
    WalkModel model;
    std::vector<CInstance*> listed;  // on the room's list
    std::vector<CInstance*> unlisted;
    for (int k = 0; k < 40; ++k) {
        CInstance* i = Room().AddInstanceAtDepth(0, 0, depths[pick(8)], 0);
        model.Insert(i, i->depth);
        listed.push_back(i);
    }
    ASSERT_EQ(Listed(Room().instances), Modelled(model));
    for (int round = 0; round < 3000; ++round) {
        switch (pick(4)) {
        case 0:  // off the list and back at a new depth
            if (!listed.empty()) {
                const size_t at = pick(listed.size());
                CInstance* i = listed[at];
                InstanceList_Remove(Room().instances, i);
                model.Remove(i);
                listed.erase(listed.begin() + std::ptrdiff_t(at));
                unlisted.push_back(i);
            }
            break;
        case 1:
            if (!unlisted.empty()) {
                const size_t at = pick(unlisted.size());
                CInstance* i = unlisted[at];
                i->depth = depths[pick(8)];
                InstanceList_InsertByDepth(Room().instances, i);
                model.Insert(i, i->depth);
                unlisted.erase(unlisted.begin() + std::ptrdiff_t(at));
                listed.push_back(i);
            }
            break;
        default: {  // a step's batch of depth changes, some queued twice
            const size_t batch = 1 + pick(12);
            std::vector<CInstance*> queued;
            for (size_t n = 0; n < batch && !listed.empty(); ++n) {
                CInstance* i = listed[pick(listed.size())];
                i->depth = depths[pick(8)];
                Run_QueueDepthChange(i);
                bool seen = false;
                for (CInstance* q : queued) seen = seen || q == i;
                if (!seen) queued.push_back(i);
            }
            for (CInstance* i : queued) model.Remove(i);
            for (CInstance* i : queued) model.Insert(i, i->depth);
            Run_ApplyDepthChanges();
            EXPECT_EQ(Run_State().depth_changes.count, 0);
            break;
        }
        }
        ASSERT_EQ(Listed(Room().instances), Modelled(model)) << "round " << round;
    }
    for (CInstance* i : unlisted) InstanceList_InsertByDepth(Room().instances, i);  // the room frees them
}

// Each of these cost a walk over the list or a queue per instance: a room of
// 100,000 took minutes.
TEST_F(InstanceListTest, ManyInstancesInTheWorstOrderCostNoSquare)
{
    ExpectPhasesScale(Room(), 100000, [this](const int kCount) {
        const double start = ThreadCpuSeconds();
        std::vector<CInstance*> made;
        made.reserve(kCount);
        // Each new instance is deeper than every one before: the walk from the tail crossed them all.
        for (int k = 0; k < kCount; ++k) made.push_back(Room().AddInstanceAtDepth(0, 0, float(kCount - k), 0));
        const double created = ThreadCpuSeconds();
        // Every one takes a new depth, twice (queued once), in a scrambled order, and changes object.
        for (int pass = 0; pass < 2; ++pass)
            for (int k = 0; k < kCount; ++k) {
                CInstance* i = made[size_t((int64_t(k) * 7919) % kCount)];
                i->depth = float(-k);
                Run_QueueDepthChange(i);
                i->ChangeObject(1);
            }
        EXPECT_EQ(Run_State().depth_changes.count, kCount);
        EXPECT_EQ(Run_State().object_changes.count, kCount);
        Run_ApplyObjectChanges();
        Run_ApplyDepthChanges();
        const double applied = ThreadCpuSeconds();
        const std::vector<CInstance*> order = Listed(Room().instances);
        EXPECT_EQ(order.size(), size_t(kCount));
        size_t unsorted = 0;
        for (size_t k = 1; k < order.size(); ++k) unsorted += order[k - 1]->depth > order[k]->depth;
        EXPECT_EQ(unsorted, 0u) << "instances listed before a shallower one";
        EXPECT_EQ(Object_Get(1)->instances.count, kCount);
        // Queued again, then destroyed in the same step: each leaves both queues.
        for (CInstance* i : made) {
            i->depth = 1.0f;
            Run_QueueDepthChange(i);
            i->ChangeObject(0);
            i->destroyed = 1;
        }
        Room().RemoveDestroyedInstances();
        const double destroyed = ThreadCpuSeconds();
        EXPECT_EQ(Room().instances.count, 0);
        EXPECT_EQ(Run_State().depth_changes.count, 0);
        EXPECT_EQ(Run_State().object_changes.count, 0);
        return Phases{{"created", created - start}, {"changed", applied - created}, {"destroyed", destroyed - applied}};
    });
}

// A room that ends, or drops its deactivated instances, with many of them
// queued or off their objects' lists: each one searched the queues and its
// object's lists (the whole list when it was on none), n squared.
TEST_F(InstanceListTest, LeavingTheRoomTogetherCostsNoSquare)
{
    ExpectPhasesScale(Room(), 200000, [this](const int kCount) {
        std::vector<CInstance*> made;
        made.reserve(kCount);
        for (int k = 0; k < kCount; ++k) made.push_back(Room().AddInstanceAtDepth(0, 0, float(k % 100), 0));
        auto object_list = [](int32_t index) {
            std::vector<CInstance*> out;
            for (auto* n = Object_Get(index)->instances.head; n != nullptr; n = n->next) out.push_back(n->item);
            return out;
        };
        const double start = ThreadCpuSeconds();
        // As a layer's instances are deactivated, every other one.
        for (int k = 0; k < kCount; k += 2) made[size_t(k)]->SetDeactivated(true);
        const double queued = ThreadCpuSeconds();
        UpdateActiveLists();
        EXPECT_EQ(Room().deactivated.count, kCount / 2);
        const std::vector<CInstance*> active = object_list(0);
        EXPECT_EQ(active.size(), size_t(kCount / 2));
        const double applied = ThreadCpuSeconds();
        Room().RemoveDeactivatedInstances();
        const double dropped = ThreadCpuSeconds();
        EXPECT_EQ(Room().deactivated.count, 0);
        EXPECT_EQ(object_list(0), active) << "the active instances stay, in their order";
        // The rest change object and are deactivated, then the room ends before the update.
        for (int k = 1; k < kCount; k += 2) made[size_t(k)]->ChangeObject(1);
        Instance_DeactivateAll(nullptr, false);
        const double requeued = ThreadCpuSeconds();
        Room().RemoveAllInstances();
        const double ended = ThreadCpuSeconds();
        EXPECT_EQ(Room().instances.count, 0);
        EXPECT_EQ(Object_Get(0)->instances.count, 0);
        EXPECT_EQ(Object_Get(1)->instances.count, 0);
        EXPECT_EQ(Run_State().object_changes.count, 0);
        EXPECT_EQ(Run_State().activation_changes.count, 0);
        return Phases{{"queued", queued - start}, {"dropped", dropped - applied}, {"ended", ended - requeued}};
    });
}

// The place answered last is forgotten by each change of the list alone: a
// removal (of the instance at that place, or of one before it) and an
// insert at the head each move what a position names, and a kept place
// would answer the instance that stood there, even one no longer listed.
TEST_F(InstanceListTest, EachInsertAndRemovalAloneForgetsThePlaceAnsweredLast)
{
    RoomInstanceList& list = Room().instances;
    struct Case {
        const char* what;
        int removed;      // made[] index taken off before the place is read, -1 for none
        int changed;      // made[] index then taken off (depth < 0: inserted at the head instead)
        float depth;
    };
    const Case cases[] = {
        {"the instance at the place removed", -1, 3, 0},
        {"an instance before the place removed", -1, 0, 0},
        {"an instance inserted at the head", 5, 5, -1},
    };
    for (const Case& c : cases) {
        Room().RemoveAllInstances();
        std::vector<CInstance*> made;
        for (int k = 0; k < 8; ++k) made.push_back(Room().AddInstanceAtDepth(0, 0, float(k), 0));
        if (c.removed >= 0) InstanceList_Remove(list, made[size_t(c.removed)]);
        ASSERT_EQ(InstanceList_At(list, 3), made[3]) << c.what;
        CInstance* changed = made[size_t(c.changed)];
        if (c.depth < 0) {
            changed->depth = c.depth;
            InstanceList_InsertByDepth(list, changed);
        } else {
            InstanceList_Remove(list, changed);
        }
        const std::vector<CInstance*> order = Listed(list);
        EXPECT_EQ(InstanceList_At(list, 3), order[3]) << c.what;
        for (size_t n = 0; n < order.size(); ++n) EXPECT_EQ(InstanceList_At(list, int32_t(n)), order[n]) << c.what << " " << n;
        if (c.depth >= 0) InstanceList_InsertByDepth(list, changed);  // the room frees what it lists
    }
}

// instance_id[] and instance_id_get by position: a loop over every index
// walked from the head each time, n squared. The place answered last is kept
// while the list stands still and forgotten when it changes.
TEST_F(InstanceListTest, PositionsAnswerAsTheWalkFromTheHeadAndALoopOverThemIsLinear)
{
    std::mt19937 random(7);
    std::vector<CInstance*> made;
    for (int k = 0; k < 300; ++k) made.push_back(Room().AddInstanceAtDepth(0, 0, float(random() % 9), 0));
    for (int round = 0; round < 400; ++round) {
        const std::vector<CInstance*> order = Listed(Room().instances);
        // Near, far, repeated, backwards and out-of-range indices.
        for (int probe = 0; probe < 6; ++probe) {
            const int32_t n = int32_t(random() % (order.size() + 4)) - 2;
            const bool inside = n >= 0 && size_t(n) < order.size();
            ASSERT_EQ(InstanceList_At(Room().instances, n), inside ? order[size_t(n)] : nullptr) << round << " " << n;
            ASSERT_EQ(Instance_IdGet(n), inside ? order[size_t(n)]->id : TARGET_NOONE);
        }
        CInstance* i = made[random() % made.size()];
        if (round % 3 == 0) {  // off the list and back elsewhere
            InstanceList_Remove(Room().instances, i);
            i->depth = float(random() % 9);
            InstanceList_InsertByDepth(Room().instances, i);
        } else {
            i->depth = float(random() % 9);
            Run_QueueDepthChange(i);
            Run_ApplyDepthChanges();
        }
    }
    ExpectPhasesScale(Room(), 100000, [this](const int kCount) {
        Room().RemoveAllInstances();
        for (int k = 0; k < kCount; ++k) Room().AddInstanceAtDepth(0, 0, float(k % 100), 0);
        const double start = ThreadCpuSeconds();
        int64_t sum = 0;
        for (int32_t n = 0; n < kCount; ++n) sum += Instance_IdGet(n);
        for (int32_t n = kCount - 1; n >= 0; --n) sum -= InstanceList_At(Room().instances, n)->id;
        const double walked = ThreadCpuSeconds() - start;
        EXPECT_EQ(sum, 0);
        return Phases{{"every index forwards and back", walked}};
    });
}
