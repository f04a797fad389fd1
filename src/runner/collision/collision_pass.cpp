// Tree mode searches only the pending instances, after one batch of box
// recomputations; partners of real collisions are queued again so that
// instances that keep overlapping raise their events every step. Tree
// entries remember the box they were filed under, so a moved instance is
// found again without a whole-tree search.
#include "runner/collision/collision_pass.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "core/memory/small_containers.h"
#include "runner/collision/collision_instance.h"
#include "runner/instances/event_type.h"
#include "runner/events/events.h"
#include "runner/datafile/game_options.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/object_lists.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/collision/spatial_index.h"
#include "runner/instances/sprite_seam.h"

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The ring holds links, not instances: the offset lets MemberOf get from a dirty_link back to the
// CInstance around it. Each queue has its own link, so one instance can wait in both at once.
RingList g_dirty(offsetof(CInstance, dirty_link));
RingList g_pending(offsetof(CInstance, pending_link));
#pragma GCC diagnostic pop

RTree* g_tree = nullptr;
// Removal needs the old box, because the instance's own box may have changed since it was filed. A
// missing key means the instance is not in the tree.
std::unordered_map<CInstance*, RTreeRect> g_filed;  // the box each tree entry is filed under
// An instance whose collision_stamp equals this number has already been searched in the running
// pass.
int32_t g_pass = 0;

struct CandidatePair {
    CInstance* searching;
    CInstance* found;
};
// Pairs are collected here during the tree searches and handled afterwards, so no event runs, and
// none can move an entry, while the tree is being walked.
std::vector<CandidatePair> g_candidates;
CollisionStats g_stats;

bool TreeMode() { return Options().Flag(option_bit::kFastCollision); }

// Joins the two neighbours first, then points the link at itself. The null list is what other
// functions test to see whether the link is queued.
void Unlink(RingLink* link)
{
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->next = link->prev = link;
    link->list = nullptr;
}

// Leaves a link alone when it is already first; otherwise it must come out of its ring before
// PushFront, or its old neighbours would still point at it.
void MoveToFront(RingList& list, RingLink* link)
{
    if (list.head.next == link) return;
    if (link->list != nullptr) Unlink(link);
    list.PushFront(link);
}

void EmptyList(RingList& list)
{
    while (!list.Empty()) Unlink(list.head.next);
}

// Edges can be the wrong way round, so they are ordered here: left 40 and right 10 are filed as 10
// to 40.
RTreeRect TreeBox(const CInstance* i)
{
    return {std::min(i->bbox_left, i->bbox_right), std::min(i->bbox_top, i->bbox_bottom),
            std::max(i->bbox_left, i->bbox_right), std::max(i->bbox_top, i->bbox_bottom)};
}

bool CollisionsOn(const CInstance* i) { return i->object != nullptr && (i->object->flags & OBJECT_COLLISIONS) != 0; }

// Needs a tree, and an instance that is not filed yet: filing it twice would overwrite the
// remembered box and leave the first entry without a way to find it.
void FileInTree(CInstance* i)
{
    RTreeRect box = TreeBox(i);
    g_tree->Insert(box, i);
    g_filed[i] = box;
}

void TakeOutOfTree(CInstance* i)
{
    auto it = g_filed.find(i);
    if (it == g_filed.end() || g_tree == nullptr) return;
    g_tree->Remove(it->second, i, true);
    g_filed.erase(it);
}

// The event is looked up under b's object index, so the answer depends on the order of the
// arguments. a must have an object.
bool HasCollisionEvent(CInstance* a, CInstance* b)
{
    return a->object->FindEvent(EVENT_COLLISION, b->object_index) != nullptr;
}

// Tree search callback. It answers true on every path so that the search goes on to all entries in
// the box, and it keeps a pair when either side has an event for the other.
bool RecordCandidate(CInstance* found, void* context)
{
    auto* searching = static_cast<CInstance*>(context);
    if (found == searching || found->object == nullptr) return true;
    if (!HasCollisionEvent(searching, found) && !HasCollisionEvent(found, searching)) return true;
    // Keeps a pair from being recorded twice. If A and B are both pending, A's search records (A,
    // B) and A is stamped; B's search then finds A stamped and skips it.
    if (found->collision_stamp == g_pass) return true;
    g_candidates.push_back({searching, found});
    return true;
}

// The path position is limited to 0 to 1 on the way back, so a stored 1.2 is restored as 1.
void BackToPrevious(CInstance* i)
{
    i->SetPosition(i->xprevious, i->yprevious);
    i->SetPathPosition(std::clamp(i->path_positionprevious, 0.0f, 1.0f));
}

// Steps 2 to 4 of a colliding pair: put solids back, raise both events,
// move again and put back once more when they still overlap.
void HandleColliding(CInstance* a, CInstance* b)
{
    // Done before the events, so that their code sees both instances where they stood before the
    // overlap. One solid instance is enough to put both back.
    if (a->solid || b->solid) {
        BackToPrevious(a);
        BackToPrevious(b);
    }
    PerformEventOnInstance(a, b, EVENT_COLLISION, b->object_index);
    PerformEventOnInstance(b, a, EVENT_COLLISION, a->object_index);
    // The solid flags are read again, so a change made by either event decides whether the pair
    // moves again.
    if (a->solid || b->solid) {
        a->FollowPath();
        b->FollowPath();
        a->SetPosition(a->x + a->hspeed, a->y + a->vspeed);
        b->SetPosition(b->x + b->hspeed, b->y + b->vspeed);
        if (Collision_Instance(a, b, true)) {
            BackToPrevious(a);
            BackToPrevious(b);
        }
    }
}

// Works in two phases: search the queue and collect candidates, then test and handle them. Boxes
// are brought up to date first, because the searches compare against the filed ones.
void TreePass()
{
    g_candidates.clear();
    if (g_tree != nullptr) {
        Collision_ProcessDirty();
        std::vector<CInstance*> set_aside;
        while (!g_pending.Empty()) {
            RingLink* link = g_pending.head.next;
            CInstance* i = g_pending.MemberOf<CInstance>(link);
            // Unlinked before the checks, so that a skipped instance also leaves the queue and the
            // loop comes to an end.
            Unlink(link);
            if (i->destroyed || i->deactivated || i->object == nullptr) continue;
            RTreeRect box = TreeBox(i);
            int32_t lo[2] = {box.min_x, box.min_y}, hi[2] = {box.max_x, box.max_y};
            g_tree->Search(lo, hi, RecordCandidate, i);
            SpriteInfo mask;
            int32_t mask_sprite = i->mask_index >= 0 ? i->mask_index : i->sprite_index;
            // A precise mask with several frames can change shape while the instance stands still,
            // so it is searched again next pass. It waits in set_aside, since queuing it here
            // would keep this loop running.
            if (i->precise && SpriteSeam_Get(mask_sprite, &mask) && mask.frames > 1) set_aside.push_back(i);
            // Stamped after its own search; later searches in this pass then leave the pair to the
            // one already made.
            i->collision_stamp = g_pass;
        }
        for (CInstance* i : set_aside) g_pending.PushFront(&i->pending_link);
    }
    ++g_pass;
    // Index loop: events may not add candidates, but keep it safe anyway.
    for (size_t k = 0; k < g_candidates.size(); ++k) {
        // Copied, because a reference would dangle if the vector grew during an event.
        CandidatePair p = g_candidates[k];
        ++g_stats.tests;
        // The exact test runs now rather than during the search, so it takes account of what the
        // events of earlier pairs have moved.
        if (!Collision_Instance(p.searching, p.found, true) || p.searching->deactivated || p.found->deactivated)
            continue;
        ++g_stats.pairs;
        // Queuing one of the two is enough: its next search meets the other, and RecordCandidate
        // checks events both ways.
        Collision_QueuePending(p.found);
        HandleColliding(p.searching, p.found);
    }
}

bool Live(const CInstance* i) { return !i->destroyed && !i->deactivated; }

void PairPass()
{
    int32_t count = 0;
    const CollisionPair* pairs = Object_CollisionPairs(&count);
    for (int32_t k = 0; k < count; ++k) {
        const CollisionPair& pair = pairs[k];
        if (!pair.active || pair.a == nullptr || pair.b == nullptr) continue;
        if (pair.a->instances.head == nullptr) continue;
        // Instances with a higher creation stamp are left out of this pair's walk. With stamp 50,
        // one stamped 51 is skipped on either side.
        const uint64_t stamp = Instance_TakePassStamp();
        for (auto* s = pair.a->instances.head; s != nullptr; s = s->next) {
            CInstance* si = s->item;
            if (!Live(si) || si->creation_stamp > stamp) continue;
            for (auto* t = pair.b->instances.head; t != nullptr; t = t->next) {
                CInstance* ti = t->item;
                // si is checked again for each partner, because the events of the previous one may
                // have destroyed or deactivated it.
                if (!Live(ti) || ti->creation_stamp > stamp || !Live(si)) continue;
                ++g_stats.tests;
                if (!Collision_Instance(si, ti, true)) continue;
                ++g_stats.pairs;
                HandleColliding(si, ti);
            }
        }
    }
}

}  // namespace

void HandleCollision()
{
    if (TreeMode()) TreePass();
    else PairPass();
}

void Collision_AddInstance(CInstance* i)
{
    // Must come before the queuing below, which ignores instances that are not members.
    i->collision_member = 1;
    if (!TreeMode()) return;
    if (g_tree == nullptr) g_tree = new RTree();
    Compute_BoundingBox(i, true);
    Collision_QueuePending(i);
}

// Joins both queues: dirty to have its box recomputed, pending to be searched in the next tree
// pass.
void Collision_MarkDirty(CInstance* i)
{
    if (!TreeMode() || !i->collision_member) return;
    MoveToFront(g_dirty, &i->dirty_link);
    MoveToFront(g_pending, &i->pending_link);
}

void Collision_QueuePending(CInstance* i)
{
    if (!TreeMode() || !i->collision_member) return;
    MoveToFront(g_pending, &i->pending_link);
}

// In tree mode the instance must leave the tree and both queues, since all of them keep plain
// pointers to it.
void Collision_RemoveInstance(CInstance* i)
{
    i->collision_member = 0;
    if (!TreeMode()) return;
    TakeOutOfTree(i);
    if (i->dirty_link.list != nullptr) Unlink(&i->dirty_link);
    if (i->pending_link.list != nullptr) Unlink(&i->pending_link);
}

void Collision_UpdateTree(CInstance* i)
{
    // An instance turned away here keeps the entry it has, so a deactivated one stays filed and
    // searches have to filter it out.
    if (!TreeMode() || !i->collision_member || i->destroyed || i->deactivated || !CollisionsOn(i)) return;
    if (g_tree == nullptr) g_tree = new RTree();
    TakeOutOfTree(i);
    FileInTree(i);
}

void Collision_ProcessDirty()
{
    // Skeleton instances are collected and marked again after the loop; marking them inside it
    // would refill the queue it is emptying.
    std::vector<CInstance*> posed;
    while (!g_dirty.Empty()) {
        RingLink* link = g_dirty.head.next;
        CInstance* i = g_dirty.MemberOf<CInstance>(link);
        Unlink(link);
        if (i->destroyed || i->deactivated) continue;
        // A skeleton's box is its pose's, not its record's.
        bool skeleton = false;
        if (Collision_PosedBox(i, &skeleton)) Collision_UpdateTree(i);
        else Compute_BoundingBox(i, true);
        if (skeleton) posed.push_back(i);
    }
    // Its animation moves it without marking it: it stays queued.
    for (CInstance* i : posed) Collision_MarkDirty(i);
}

// The remembered boxes describe entries of this tree and go with it. Both queues stay as they are.
void Collision_DropTree()
{
    delete g_tree;
    g_tree = nullptr;
    g_filed.clear();
}

void Collision_BuildTree()
{
    Collision_DropTree();
    g_tree = new RTree();
    ++g_stats.tree_builds;
    RunRoom* room = Run_State().room;
    if (room == nullptr) return;
    // Deactivated instances stay filed, as in the tree dropped: nothing
    // files them again when they are activated where they stand.
    auto file = [](CInstance* i) {
        // Set before the checks, so an instance whose object has no collisions yet is still a
        // member and can be queued or filed later.
        i->collision_member = 1;
        if (i->destroyed || !CollisionsOn(i)) return;
        if (i->bbox_dirty) Compute_BoundingBox(i, false);
        FileInTree(i);
    };
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next) file(i);
    for (CInstance* i = room->deactivated.head; i != nullptr; i = i->next) file(i);
}

RTree* Collision_Tree() { return g_tree; }

const CollisionStats& Collision_Stats() { return g_stats; }

void Collision_InstallHooks()
{
    RunnerHooks& h = Runner_Hooks();
    h.collision_pass = HandleCollision;
    h.collision_add = Collision_AddInstance;
    h.collision_remove = Collision_RemoveInstance;
    h.collision_mark_dirty = Collision_MarkDirty;
    h.collision_move = Collision_UpdateTree;
    h.collision_drop_tree = Collision_DropTree;
    h.collision_build_tree = Collision_BuildTree;
}

// The queues are emptied link by link, which leaves the links inside the instances marked as free
// too.
void Collision_Reset()
{
    Collision_DropTree();
    EmptyList(g_dirty);
    EmptyList(g_pending);
    g_pass = 0;
    g_candidates.clear();
    g_candidates.shrink_to_fit();
    g_stats = CollisionStats();
}
