#include "script/vm/vm_shapes.h"

#include "script/vm/vm_items.h"
#include "script/code/bytecode.h"

namespace {

constexpr uint32_t kSizes[VMK_COUNT] = {0, 8, 4, 4, 8, 4, 16, 0 /* string: by its type */, 32, 4};

// The one join rule. Walks both shapes from their (equal) depth down to the
// first record they share, calling emit(kind) top first for the joined
// items; answers whether the join differs from `existing`, and sets `common`
// to the shared record. `holding` is set when an item that holds something
// (a value, a string, a with-statement) lies where the kinds differ: the
// run could not know what to release there, so such a join is refused.
template <typename Emit>
bool join_walk(const VMStackItem* items, int32_t existing, int32_t incoming, int32_t* common, bool* holding, Emit emit)
{
    bool changed = false;
    int32_t a = existing, b = incoming;
    while (a != b) {
        const VMStackItem& x = items[a];
        const VMStackItem& y = items[b];
        a = x.below;
        b = y.below;
        if (x.kind == y.kind) {
            emit(x.kind);
            continue;
        }
        // Kinds differ: MIXED words down to where both have an item bound.
        const int32_t top = x.depth;
        int32_t low_a = x.depth - int32_t(VM_KindSize(x.kind)), low_b = y.depth - int32_t(VM_KindSize(y.kind));
        bool was_mixed = x.kind == VMK_MIXED;
        *holding = *holding || VM_KindHolds(x.kind) || VM_KindHolds(y.kind);
        while (low_a != low_b) {
            if (low_a > low_b) {
                was_mixed = was_mixed && items[a].kind == VMK_MIXED;
                *holding = *holding || VM_KindHolds(items[a].kind);
                low_a -= int32_t(VM_KindSize(items[a].kind));
                a = items[a].below;
            } else {
                *holding = *holding || VM_KindHolds(items[b].kind);
                low_b -= int32_t(VM_KindSize(items[b].kind));
                b = items[b].below;
            }
        }
        changed = changed || !was_mixed;
        for (int32_t d = top; d > low_a; d -= 4) emit(uint8_t(VMK_MIXED));
    }
    *common = a;
    return changed;
}

}  // namespace

uint32_t VM_KindSize(uint8_t kind)
{
    if (kind == VMK_STRING) return VM_StackItemSize(VM_STRING);
    return kind < VMK_COUNT ? kSizes[kind] : 0;
}

uint8_t VM_KindOfType(uint32_t type)
{
    static constexpr uint8_t kKinds[16] = {VMK_DOUBLE, VMK_FLOAT, VMK_INT32, VMK_INT64, VMK_BOOL, VMK_VARIABLE,
                                           VMK_STRING, VMK_NONE,  VMK_NONE,  VMK_NONE,  VMK_NONE, VMK_NONE,
                                           VMK_NONE,   VMK_NONE,  VMK_NONE,  VMK_NONE};
    return kKinds[type & 15];
}

const char* VM_KindName(uint8_t kind)
{
    static const char* const kNames[VMK_COUNT] = {"nothing",    "a double",   "a float",
                                                  "an int32",   "an int64",   "a bool",
                                                  "a variable", "a string",   "a with-statement's state",
                                                  "an item whose kind differs on the paths that meet"};
    return kind < VMK_COUNT ? kNames[kind] : "?";
}

bool VM_ShapeFits(const VMStackItem* items, int32_t expected, int32_t actual)
{
    if (expected < 0 || actual < 0) return false;
    while (items[actual].depth > items[expected].depth) actual = items[actual].below;
    if (items[actual].depth != items[expected].depth) return false;  // an item spans the bound
    int32_t common = 0;
    bool holding = false;
    return !join_walk(items, expected, actual, &common, &holding, [](uint8_t) {}) && !holding;
}

int32_t VMShapes::Join(int32_t existing, int32_t incoming, bool* changed)
{
    *changed = false;
    if (existing == incoming) return existing;
    if (items[size_t(existing)].depth != items[size_t(incoming)].depth) return -1;
    std::vector<uint8_t> kinds;
    int32_t common = 0;
    bool holding = false;
    *changed = join_walk(items.data(), existing, incoming, &common, &holding, [&](uint8_t kind) { kinds.push_back(kind); });
    if (holding) return -2;
    if (!*changed) return existing;
    int32_t shape = common;
    for (auto kind = kinds.rbegin(); kind != kinds.rend(); ++kind) shape = Push(shape, *kind);
    return shape;
}
