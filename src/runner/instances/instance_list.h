// Operations of the runner on the core's small containers: a room's
// depth-ordered instance list (ascending sort_depth, head = lowest) and the
// pointer lists that queue object, depth and activation changes until the
// frame loop applies them between the stages of a step.
#pragma once

#include <cstdint>
#include <set>

#include "core/memory/small_containers.h"

struct CInstance;

// A key of the depth index: a NaN depth never has one, since it orders
// against nothing.
struct DepthKey {
    float depth;
    uint64_t seq;
    CInstance* instance;
    bool operator<(const DepthKey& o) const { return depth < o.depth || (depth == o.depth && seq < o.seq); }
};

struct RoomInstanceList : InstanceList<CInstance> {
    // Every listed instance with a number for sort_depth, in the list's own
    // order: an insert finds its place in log time instead of walking a list
    // that a room of many instances at many depths made quadratic.
    std::set<DepthKey> by_depth;
    uint64_t next_seq = 0;
    // Bumped by every insert and removal: the place InstanceList_At last
    // answered stays good until it changes.
    uint64_t version = 0;
    mutable CInstance* at_instance = nullptr;
    mutable int32_t at_index = -1;
    mutable uint64_t at_version = 0;
};

// Inserts after the last instance whose sort_depth is at most the new
// instance's depth (so after every instance of equal depth; at the head when
// there is none, or the depth is NaN); sets sort_depth.
void InstanceList_InsertByDepth(RoomInstanceList& list, CInstance* instance);
// The instance n places from the head (null when out of range). It walks
// from the head, the tail or the place it answered last, whichever is
// nearest, so a loop over every index of an unchanged list is linear.
CInstance* InstanceList_At(const RoomInstanceList& list, int32_t n);
// Appends at the tail without ordering (the deactivated list).
void InstanceList_Append(RoomInstanceList& list, CInstance* instance);
// Unlinks an instance that is on the list and clears its links.
void InstanceList_Remove(RoomInstanceList& list, CInstance* instance);

// The capacity a queue starts with.
constexpr int32_t POINTER_LIST_START_CAPACITY = 32;

void PointerList_Init(PointerList& list, int32_t capacity);
void PointerList_Free(PointerList& list);
// Appends (the capacity doubles when full); answers the index.
int32_t PointerList_Add(PointerList& list, void* item);
// Takes every occurrence out, keeping the order of the rest.
void PointerList_Remove(PointerList& list, void* item);
