// The queue takes plain appends: an instance changed twice in one step sits
// there twice, which the list update does not mind, and a uniqueness search
// would make a region call over n instances cost n squared.
#include "runner/instances/instance_activation.h"

#include "core/values/rvalue.h"
#include "core/values/rvalue_array.h"
#include "runner/instances/instance.h"
#include "runner/instances/instance_iterator.h"
#include "runner/instances/instance_list.h"
#include "runner/instances/object.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/instances/sprite_seam.h"
#include "script/variables/builtin_variables.h"  // TARGET_ALL

namespace {

// Instances gathered by Instance_DeactivateObject between its walk and its queueing. The pointers
// are borrowed; the count is back at 0 when the call ends, while the array keeps its capacity for
// the next one.
PointerList g_collected;

// Does not test whether the flag already has this value: a second call queues a second entry, so
// callers that want none check the flag first.
void Change(CInstance* i, bool deactivate)
{
    i->deactivated = deactivate;
    Run_QueueActivationChange(i);
}

bool Alive(const CInstance* i) { return !i->destroyed && !i->deactivated; }

// Visits both lists because a flag changes before its instance is moved: one deactivated earlier
// in this step still sits on the active list. The next link is read after the visit, so a visitor
// may set flags and queue but must not relink the instance.
template <typename Visit>
void EachInRoom(Visit visit)
{
    RunRoom* room = Run_State().room;
    if (room == nullptr) return;
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next) visit(i);
    for (CInstance* i = room->deactivated.head; i != nullptr; i = i->next) visit(i);
}

// The comparisons are strict, so a box that only touches the edge is not outside: with x1 = 10 and
// bbox_right = 10, 10 > 10 is false.
bool Outside(const ActivationRegion& r, const CInstance* i)
{
    return r.x1 > float(i->bbox_right) || float(i->bbox_left) > r.x2 || r.y1 > float(i->bbox_bottom) ||
           float(i->bbox_top) > r.y2;
}

// Region test of an active instance, its box brought up to date.
bool DeactivatedByRegion(CInstance* i, const ActivationRegion& r, bool inside)
{
    if (i->bbox_dirty) Compute_BoundingBox(i, true);
    // With inside true this picks the boxes that are not outside; with inside false, those that
    // are.
    return Outside(r, i) != inside;
}

// Runs after the sweep and undoes it for the caller. It also wakes a caller that was already
// deactivated before the sweep began.
void NotMe(CInstance* self, bool notme)
{
    if (notme && self != nullptr && !self->destroyed && self->deactivated) Change(self, false);
}

// InheritsFrom starts at the parent, so the instance's own index needs its own test; that test
// also works when the object pointer is null.
bool Descends(const CInstance* i, int32_t object_index)
{
    return i->object_index == object_index || (i->object != nullptr && i->object->InheritsFrom(object_index));
}

bool InList(const CInstance* i, const RValue* list)
{
    // Null, a value of another kind and an array without rows all match nothing. Only row 0 is
    // read below.
    if (list == nullptr || list->Kind() != VALUE_ARRAY || list->pArray == nullptr || list->pArray->rowCount < 1)
        return false;
    const RValueArrayRow& row = list->pArray->rows[0];
    for (int32_t k = 0; k < row.count; ++k) {
        const RValue& e = row.elements[k];
        const RValueKind kind = e.Kind();
        double v;
        // Numbers of each kind are compared as doubles; an element of another kind, such as a
        // string, is passed over and the search goes on.
        if (kind == VALUE_REAL || kind == VALUE_BOOL) v = e.val;
        else if (kind == VALUE_INT32) v = double(e.v32);
        else if (kind == VALUE_INT64) v = double(e.v64);
        else continue;
        if (v == double(i->object_index) || v == double(i->id)) return true;
        // The range test comes before the cast, and NaN fails it, so the cast sees only values in
        // the object index range. This is what lets a parent's index match instances of its
        // descendants.
        if (v >= 0 && v < OBJECT_INDEX_LIMIT && Object_Exists(int32_t(v)) && Descends(i, int32_t(v))) return true;
    }
    return false;
}

}  // namespace

void Instance_DeactivateAll(CInstance* self, bool notme)
{
    EachInRoom([](CInstance* i) {
        if (Alive(i)) Change(i, true);
    });
    // The sweep above takes the caller too, so it is switched back on here. It then has two queue
    // entries, and its flag holds the later state.
    if (notme && self != nullptr && !self->destroyed) Change(self, false);
}

void Instance_DeactivateObject(CInstance* self, CInstance* other, int32_t target)
{
    // Allocates on the first call and again after Activation_Reset, which leaves items null.
    if (g_collected.items == nullptr) PointerList_Init(g_collected, POINTER_LIST_START_CAPACITY);
    g_collected.count = 0;
    // Queued only after the walk: the walk itself reads the queue.
    for (InstanceIterator it(target, self, other); CInstance* i = it.Current(); it.Next()) {
        // The iterator can yield one instance twice, from the object's list and again from a
        // pending list. The flag set below makes the second meeting fail here, so it is collected
        // once.
        if (!Alive(i)) continue;
        i->deactivated = 1;
        PointerList_Add(g_collected, i);
    }
    for (int32_t k = 0; k < g_collected.count; ++k) Run_QueueActivationChange(static_cast<CInstance*>(g_collected.items[k]));
    g_collected.count = 0;
}

void Instance_DeactivateRegion(CInstance* self, const ActivationRegion& region, bool inside, bool notme)
{
    RunRoom* room = Run_State().room;
    if (room != nullptr)
        for (CInstance* i = room->instances.head; i != nullptr; i = i->next)
            if (Alive(i) && DeactivatedByRegion(i, region, inside)) Change(i, true);
    NotMe(self, notme);
}

// The order of precedence is the caller with notme, then the deactivate list, then the keep list,
// then the region. An instance named in both arrays is deactivated, wherever it stands.
void Instance_DeactivateRegionSpecial(CInstance* self, const ActivationRegion& region, bool inside, bool notme,
                                      const RValue* keep, const RValue* deactivate)
{
    RunRoom* room = Run_State().room;
    if (room != nullptr)
        for (CInstance* i = room->instances.head; i != nullptr; i = i->next) {
            if (!Alive(i)) continue;
            if (InList(i, deactivate)) Change(i, true);
            else if (!InList(i, keep) && DeactivatedByRegion(i, region, inside)) Change(i, true);
        }
    NotMe(self, notme);
}

void Instance_ActivateAll()
{
    EachInRoom([](CInstance* i) {
        if (i->deactivated && !i->destroyed) Change(i, false);
    });
}

// Walks the room's two lists rather than using InstanceIterator, whose walk over the whole room
// covers the active list alone.
void Instance_ActivateObject(CInstance* self, CInstance* other, int32_t target)
{
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        CInstance* i = target == TARGET_SELF ? self : other;
        // Queued even when the instance is already active, unlike the id and object cases below.
        if (i != nullptr && !i->destroyed) Change(i, false);
        return;
    }
    if (target == TARGET_ALL) {
        EachInRoom([](CInstance* i) {
            if (i->deactivated) Change(i, false);
        });
        return;
    }
    if (target >= INSTANCE_ID_FIRST) {
        CInstance* i = Instance_Find(target);
        if (i != nullptr && i->deactivated && !i->destroyed) Change(i, false);
        return;
    }
    EachInRoom([target](CInstance* i) {
        if (i->deactivated && !i->destroyed && Descends(i, target)) Change(i, false);
    });
}

void Instance_ActivateRegion(const ActivationRegion& r, bool inside)
{
    EachInRoom([&](CInstance* i) {
        if (!i->deactivated || i->destroyed) return;
        // A mask index of 0 or more replaces the sprite as the source of the collision shape.
        const int32_t mask = i->mask_index >= 0 ? i->mask_index : i->sprite_index;
        bool outside;
        if (SpriteSeam_Exists(i->sprite_index) || SpriteSeam_Exists(mask)) {
            if (i->bbox_dirty) Compute_BoundingBox(i, false);
            outside = Outside(r, i);
        } else {
            // With neither sprite nor mask there is no box to test, so the position stands in for
            // it. An instance at x = 20 with x2 = 20 still counts as inside.
            outside = r.x1 > i->x || i->x > r.x2 || r.y1 > i->y || i->y > r.y2;
        }
        if (outside != inside) Change(i, false);
    });
}

// Leaves the list as it was at start-up, so a later Instance_DeactivateObject allocates it anew.
void Activation_Reset()
{
    PointerList_Free(g_collected);
    g_collected = PointerList();
}
