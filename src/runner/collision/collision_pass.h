// The collision pass of a step: finds overlapping instances whose objects
// have collision events for each other, raises both events and keeps solid
// instances apart. With the fast-collision option the instances sit in an
// R-tree and only queued (changed) instances are searched; without it the
// object collision pairs are walked instance by instance. The queue and
// tree maintenance entries are what the instance setters and the room call
// (through the runner hooks that Collision_InstallHooks fills).
#pragma once

#include <cstdint>

struct CInstance;
class RTree;

void HandleCollision();

// Only instances the room added and has not removed are queued or filed:
// the others (stand-ins, copies) change their boxes outside the room.
void Collision_AddInstance(CInstance* instance);
void Collision_MarkDirty(CInstance* instance);
void Collision_QueuePending(CInstance* instance);
void Collision_RemoveInstance(CInstance* instance);
// After a box recomputation: moves the instance's tree entry.
void Collision_UpdateTree(CInstance* instance);
// Recomputes every queued dirty box (before tree searches).
void Collision_ProcessDirty();
// A new tree from the current room's live instances.
void Collision_BuildTree();
// Drops the tree without touching the instances (before mass removal).
void Collision_DropTree();

// The tree (null until the first fast-collision use).
RTree* Collision_Tree();

struct CollisionStats {
    int64_t tests = 0;  // candidate pairs handled
    int64_t pairs = 0;  // of them colliding
    int64_t tree_builds = 0;
};
const CollisionStats& Collision_Stats();  // [for tests]

// Fills the runner hooks: the pass and the tree and queue maintenance.
void Collision_InstallHooks();
// Frees the tree, empties the queues and the pair array, pass number 0.
void Collision_Reset();  // [for tests]
