// A seeded random object graph collected pass after pass: after every pass
// the registered objects are exactly those a walk over the test's own copy
// of the edges finds reachable, and every survivor reads back intact.
#include <random>

#include "gc_support.h"

namespace {

// Two hundred thousand objects (past 2^17 table slots) collected fifty
// times: some 20 s of one core, so a two-core machine loaded five times over
// still ends it within its time-out (a million took 144 s alone); fewer under
// the sanitizers, whose code is slower.
#if RUNNER_SANITIZED
constexpr int kObjects = 100000;
#else
constexpr int kObjects = 200000;
#endif
constexpr int kPasses = 50;
constexpr int kGlobalRoots = 64;
// The largest count slot_count gives, for a plain object with an array. Node::edge lists six -1
// values, so a larger kSlots needs more of them: the extra slots would start as 0, which is a real
// node index.
constexpr int kSlots = 6;

enum NodeType { PLAIN, FUNCTION, PAIR, LOCALS, INSTANCE };

// The test's own record of one object. An edge holds an index into nodes, or -1 for empty. Once
// dead is set, object must not be read through this record, because the collector has reused or
// deleted that memory as it likes.
struct Node {
    KXObjectBase* object = nullptr;
    NodeType type = PLAIN;
    bool hasArray = false;
    bool dead = false;
    int edge[kSlots] = {-1, -1, -1, -1, -1, -1};
};

// Which slots a node type has.
int slot_count(const Node& node)
{
    // The answer bounds the walk, the first wiring and the rewiring alike, so a slot left out here
    // is neither written nor followed.
    switch (node.type) {
    case PLAIN: return node.hasArray ? 6 : 4;  // e0-e2, prototype, then two array elements
    case FUNCTION: return 5;                   // e0-e2, bound this, captured scope
    case PAIR: return 2;                       // getter, setter
    case LOCALS: return 4;                     // e0-e2, scope link
    case INSTANCE: return 3;
    }
    return 0;
}

const char* const kEdgeNames[3] = {"e0", "e1", "e2"};

// Keeps two copies of one graph: nodes with the root indices, and the real objects with the real
// roots. apply, set_global_root and refresh_roots carry changes from the first to the second;
// reachable reads only the first, and check compares the two after a collection.
class GarbageCollectionStressTest : public CollectorTest {
protected:
    std::vector<Node> nodes;
    std::vector<int> globalRoots = std::vector<int>(kGlobalRoots, -1);
    std::vector<int> dsRoots;
    int thrownRoot = -1;
    // Register hands the collector this member's address as context, so the room has to stay where
    // it is while it is registered.
    FakeRoom room;
    // The fixed seed makes a failure repeatable with the same standard library. Adding, dropping
    // or reordering a pick call changes the whole graph that follows.
    std::mt19937 random{20261212};
    std::vector<int> functions;

    // Gives 0 to n - 1, both included, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    RValue value_of(int target) const { return target < 0 ? RValue_MakeUndefined() : object_value(nodes[target].object); }

    // A live target that the slot may hold: pairs hold functions only, and
    // prototypes point to lower indices so that chains end.
    int target_for(int index, int slot)
    {
        const Node& node = nodes[index];
        const bool prototype = node.type == PLAIN && slot == 3;
        // One slot in five stays empty. Node 0 has no lower index to serve as its prototype, and
        // pick(0) would be an invalid range.
        if (pick(5) == 0 || (prototype && index == 0)) return -1;
        // Dead nodes stay in nodes and functions, so a draw may hit one. The 64 tries bound the
        // search when few are left alive, and the slot is then left empty.
        for (int tries = 0; tries < 64; ++tries) {
            const int t = node.type == PAIR ? functions[pick(static_cast<int>(functions.size()))]
                          : prototype      ? pick(index)
                                           : pick(kObjects);
            if (!nodes[t].dead) return t;
        }
        return -1;
    }

    void apply(int index, int slot, int target)
    {
        Node& node = nodes[index];
        // The edge is recorded before the object is written, and both happen in this one method,
        // so the walk and the collector see the same graph.
        node.edge[slot] = target;
        KXObjectBase* object = node.object;
        KXObjectBase* to = target < 0 ? nullptr : nodes[target].object;
        if (node.type == PAIR) {
            RValue* cell = object->GetSlot(slot);
            cell->ptr = to;
            cell->kind = to != nullptr ? VALUE_ACCESSOR : VALUE_UNSET;
            return;
        }
        // Pairs have returned above, so for the other types slots 0 to 2 are the members e0 to e2.
        if (slot < 3) {
            set_member(object, kEdgeNames[slot], to);
            return;
        }
        switch (node.type) {
        case PLAIN:
            if (slot == 3) object->prototype = to;
            else {
                // Slot 4 is array element 0 and slot 5 is element 1. An empty edge is written as
                // undefined, so the array keeps its length.
                RValue value = value_of(target);
                RValue_ArraySetElement(object->FindSlot("arr"), &value, slot - 4);
            }
            break;
        case FUNCTION: {
            RValue& held = slot == 3 ? static_cast<CScriptRef*>(object)->boundThis : static_cast<CScriptRef*>(object)->capturedScope;
            held = to != nullptr ? object_value(to) : unset_value();
            break;
        }
        case LOCALS: object->scopeLink = to; break;
        default: break;
        }
    }

    void set_global_root(int slot, int target)
    {
        // Root 5 becomes the global member "r5"; a target of -1 unsets that member.
        globalRoots[static_cast<size_t>(slot)] = target;
        set_member(global(), ("r" + std::to_string(slot)).c_str(), target < 0 ? nullptr : nodes[target].object);
    }

    void build()
    {
        nodes.resize(kObjects);
        for (int i = 0; i < kObjects; ++i) {
            Node& node = nodes[i];
            const int roll = pick(100);
            // The bounds are cumulative: 70% plain, 10% functions, 5% pairs, 10% locals and 5%
            // instances. A roll of 82 passes 70 and 80 and stops at 85, which gives a pair.
            node.type = roll < 70 ? PLAIN : roll < 80 ? FUNCTION : roll < 85 ? PAIR : roll < 95 ? LOCALS : INSTANCE;
            switch (node.type) {
            case PLAIN: node.object = new_object(); break;
            case FUNCTION: {
                RValue ref = RValue_MakeUndefined();
                RValue_SetNewScriptRef(&ref);
                node.object = ref.pObj;
                functions.push_back(i);
                break;
            }
            case PAIR:
                node.object = KXObjectBase::Allocate(2, VALUE_UNSET, false);
                node.object->kind = OBJECT_KIND_ACCESSOR_PAIR;
                break;
            case LOCALS: node.object = VM_NewLocalsObject(4); break;
            case INSTANCE:
                node.object = KXObjectBase::Allocate(4, VALUE_UNSET, false);
                node.object->kind = OBJECT_KIND_INSTANCE;
                // The room marks its instances in each pass, so they act as roots whatever points
                // to them.
                room.instances.push_back(node.object);
                break;
            }
            // Pairs are used through their two cells alone, so they get no id and check does not
            // look for one.
            if (node.type != PAIR) node.object->AddReal("id", i, 0);
            if (node.type == PLAIN && pick(10) == 0) {
                // Must be set before the edges are drawn, since slot_count offers slots 4 and 5
                // only when it is true.
                node.hasArray = true;
                set_array(node.object, "arr", {nullptr, nullptr, nullptr});
            }
        }
        // A second loop, because an edge may point to a higher index and target_for draws from
        // functions: both need the objects to exist already.
        for (int i = 0; i < kObjects; ++i)
            for (int slot = 0; slot < slot_count(nodes[i]); ++slot) apply(i, slot, target_for(i, slot));
        // Cycles of every length: self, pairs and a long ring.
        apply(0, 0, 0);
        apply(1, 0, 2);
        apply(2, 0, 1);
        // Slot 1 leads from 10 to 11 and on to 1009, which points back to 10: a ring of 1000
        // objects.
        for (int i = 10; i < 1010; ++i) apply(i, 1, i + 1 < 1010 ? i + 1 : 10);
        for (int slot = 0; slot < kGlobalRoots; ++slot) set_global_root(slot, pick(kObjects));
        for (int i = 0; i < 32; ++i) dsRoots.push_back(pick(kObjects));
        thrownRoot = pick(kObjects);
        room.Register();
        refresh_roots();
    }

    // An engine array that holds itself, reachable from a global.
    RValue* selfArray = nullptr;

    void refresh_roots()
    {
        // The collector sees dsValues and the thrown value, not the indices, so this has to run
        // after each change to dsRoots or thrownRoot.
        room.dsValues.clear();
        for (int t : dsRoots)
            if (t >= 0) room.dsValues.push_back(object_value(nodes[t].object));
        RValue_Free(&JS_Exception().thrown);
        JS_Exception().thrown = value_of(thrownRoot);
    }

    std::vector<char> reachable()
    {
        std::vector<char> seen(kObjects, 0);
        std::vector<int> stack;
        // A node is marked when it is pushed, not when it is popped, so it enters the stack once
        // at most and cycles end. The explicit stack keeps long chains off the call stack.
        auto push = [&](int t) {
            if (t >= 0 && !seen[t]) {
                seen[t] = 1;
                stack.push_back(t);
            }
        };
        for (int t : globalRoots) push(t);
        for (int t : dsRoots) push(t);
        push(thrownRoot);
        for (int i = 0; i < kObjects; ++i)
            if (nodes[i].type == INSTANCE) push(i);
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            for (int slot = 0; slot < slot_count(nodes[i]); ++slot) push(nodes[i].edge[slot]);
        }
        return seen;
    }

    // Compares the collector's result with the walk; answers the survivors.
    int check(const std::vector<char>& seen, int pass)
    {
        int survivors = 0;
        int failures = 0;
        for (int i = 0; i < kObjects && failures < 5; ++i) {
            Node& node = nodes[i];
            if (node.dead) continue;
            const bool expected = seen[i] || node.type == INSTANCE;
            if (!expected) {
                // Set even when the check below fails, so a later pass does not report the same
                // object again.
                node.dead = true;
                // A disposed function reference is deleted rather than put on the free list, so
                // its tableIndex cannot be read.
                if (node.type != FUNCTION && node.object->tableIndex != -1) {
                    ADD_FAILURE() << "pass " << pass << ": unreachable object " << i << " still registered";
                    ++failures;
                }
                continue;
            }
            ++survivors;
            KXObjectBase* object = node.object;
            // The index alone is not enough: the table entry must point back to this same object.
            if (object->tableIndex < 0 || GC_ObjectTable().entries[object->tableIndex] != object) {
                ADD_FAILURE() << "pass " << pass << ": reachable object " << i << " was disposed";
                ++failures;
                continue;
            }
            if (node.type != PAIR) {
                RValue* id = object->FindSlot("id");
                // The id equals the node's index, so an object whose memory was handed out again
                // would show here.
                if (id == nullptr || id->val != i) {
                    ADD_FAILURE() << "pass " << pass << ": object " << i << " lost its id";
                    ++failures;
                }
            }
            // Only the named edges are read back. Prototype, array, scope and pair edges are
            // tested through the survival of their targets. A missing cell counts as an empty
            // edge.
            for (int slot = 0; slot < 3 && node.type != PAIR; ++slot) {
                RValue* cell = object->FindSlot(kEdgeNames[slot]);
                KXObjectBase* expected_target = node.edge[slot] < 0 ? nullptr : nodes[node.edge[slot]].object;
                KXObjectBase* actual = cell != nullptr && cell->Kind() == VALUE_OBJECT ? cell->pObj : nullptr;
                if (actual != expected_target) {
                    ADD_FAILURE() << "pass " << pass << ": object " << i << " edge " << slot << " changed";
                    ++failures;
                }
            }
        }
        return survivors;
    }
};

TEST_F(GarbageCollectionStressTest, RegisteredObjectsAreExactlyTheReachableOnes)
{
    const int32_t fixed = live_count();  // the global object and the prototypes
    build();
    selfArray = set_array(global(), "self", {nodes[3].object});
    RValue_ArraySetElement(selfArray, selfArray, 1);
    // The walk does not know the elements of selfArray, so node 3 also gets a root it can see. An
    // instance needs none, as the walk starts from those anyway.
    if (nodes[3].type != INSTANCE && !nodes[3].dead) set_global_root(0, 3);

    int disposed_plain = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        GC_Collect(nullptr);
        const std::vector<char> seen = reachable();
        // Counted before and after check, which sets the dead marks; the difference is what this
        // pass disposed. Functions are left out because they do not reach the free list.
        const int before_dead = static_cast<int>(std::count_if(nodes.begin(), nodes.end(), [](const Node& n) {
            return n.dead && n.type != FUNCTION;
        }));
        const int survivors = check(seen, pass);
        const int after_dead = static_cast<int>(std::count_if(nodes.begin(), nodes.end(), [](const Node& n) {
            return n.dead && n.type != FUNCTION;
        }));
        disposed_plain += after_dead - before_dead;
        ASSERT_EQ(live_count(), fixed + survivors) << "pass " << pass;
        // The loop itself asks for no new objects, so the list is expected to hold the disposed
        // ones of all passes so far.
        ASSERT_EQ(GC_FreeListLength(), disposed_plain) << "pass " << pass;
        if (HasFailure()) return;

        // Rewire a tenth of the edges among live objects and drop some roots.
        for (int n = 0; n < kObjects * 3 / 10; ++n) {
            // With 200000 objects this makes 60000 attempts; one that lands on a dead object is
            // lost, so fewer edges change as objects die.
            int i = pick(kObjects);
            if (nodes[i].dead) continue;
            const int slot = pick(slot_count(nodes[i]));
            apply(i, slot, target_for(i, slot));
        }
        for (int slot = 0; slot < kGlobalRoots; ++slot) {
            if (pick(4) != 0) continue;
            int target = pick(3) == 0 ? -1 : pick(kObjects);
            // A dead target empties the root instead of being drawn again.
            if (target >= 0 && nodes[target].dead) target = -1;
            set_global_root(slot, target);
        }
        for (int& t : dsRoots)
            if (pick(4) == 0) t = -1;
        if (pick(3) == 0) thrownRoot = -1;
        refresh_roots();
    }

    // Every root dropped: only instances (and the object layer's own roots) stay.
    for (int slot = 0; slot < kGlobalRoots; ++slot) set_global_root(slot, -1);
    RValue undefined = RValue_MakeUndefined();
    // Has to come before "self" is unset, because selfArray points into that member's cell.
    RValue_ArraySetElement(selfArray, &undefined, 1);  // the array's own cycle, for the teardown
    set_member(global(), "self", nullptr);
    dsRoots.clear();
    thrownRoot = -1;
    refresh_roots();
    for (Node& node : nodes)
        if (node.type == INSTANCE) {
            // Instances stay alive as roots, so their edges must go too, or they would keep other
            // objects and the final count would be too high.
            for (int slot = 0; slot < 3; ++slot) apply(static_cast<int>(&node - nodes.data()), slot, -1);
        }
    GC_Collect(nullptr);
    const int instances = static_cast<int>(room.instances.size());
    EXPECT_EQ(live_count(), fixed + instances);
}

}  // namespace
