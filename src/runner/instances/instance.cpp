// Motion keeps the two forms (direction and speed, hspeed and vspeed) in
// step: each setter recomputes the other form, snapping values that lie
// within 0.0001 of a whole number. Angles use single-precision pi.
#include "runner/instances/instance.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/values/number_convert.h"
#include "core/profiling/profiler.h"
#include "core/memory/hash_map.h"
#include "core/memory/memory.h"
#include "lang/library/builtin_objects.h"
#include "lang/gc/gc.h"
#include "os/system/prefault.h"
#include "runner/datafile/game_options.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/object.h"
#include "runner/paths/path.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/instances/sprite_seam.h"
#include "script/code/script_host.h"
#include "script/variables/variables.h"

namespace {

constexpr double kPi = double(3.1415927f);
constexpr double kSnap = 0.0001;

CHashMap<int32_t, CInstance*>* g_ids = nullptr;
uint64_t g_creation_counter = 0;

CHashMap<int32_t, CInstance*>& Ids()
{
    if (g_ids == nullptr) g_ids = new CHashMap<int32_t, CInstance*>(512);
    return *g_ids;
}

// What std::round gives wherever the snap takes it: within kSnap of a
// whole number the nearest one (ties lie 0.5 away), with the value's sign
// (a zero keeps it). Adding and taking away 1.5 * 2^52 rounds to the nearest
// whole number without the library call; from 2^51 on every value that
// could snap is whole already.
double SnapToWhole(double value)
{
    constexpr double kRound = 6755399441055744.0;
    if (!(std::fabs(value) < 2251799813685248.0)) return value;
    const double whole = std::copysign((value + kRound) - kRound, value);
    return std::fabs(value - whole) < kSnap ? whole : value;
}

// cos and sin of a direction's angle. Instances keep their direction from
// step to step while friction or gravity changes the speed, so recent turns
// are kept by the direction's bits (two per set, the newer first): exactly
// the values the functions give, without computing them again. Entries
// start at direction 0.
struct DirectionTurn {
    uint32_t bits = 0;
    double cos = 1.0, sin = 0.0;
};
DirectionTurn g_turns[256][2];

struct Turn {
    double cos, sin;
};

// The newer way of the set misses: the older one or the functions give it,
// and it becomes the newer.
[[gnu::noinline]] Turn TurnMissed(DirectionTurn* set, uint32_t bits, float direction)
{
    DirectionTurn found = set[1];
    if (found.bits != bits) {
        const double theta = double(direction) * kPi / 180.0;
        found = DirectionTurn{bits, std::cos(theta), std::sin(theta)};
    }
    set[1] = set[0];
    set[0] = found;
    return {found.cos, found.sin};
}

Turn TurnOf(float direction)
{
    uint32_t bits;
    std::memcpy(&bits, &direction, sizeof bits);
    DirectionTurn* set = g_turns[(bits * 0x9E3779B1u) >> 24];
    if (set[0].bits == bits) return {set[0].cos, set[0].sin};
    return TurnMissed(set, bits, direction);
}

// Direction and speed from hspeed and vspeed.
void ComputeDirectionSpeed(CInstance* i)
{
    double direction;
    if (i->hspeed != 0.0f) {
        double a = std::atan2(double(i->vspeed), double(i->hspeed)) * 180.0 / kPi;
        direction = a <= 0.0 ? -a : 360.0 - a;
    } else {
        direction = i->vspeed > 0.0f ? 270.0 : (i->vspeed < 0.0f ? 90.0 : 0.0);
    }
    direction = SnapToWhole(direction);
    // fmod leaves [0, 360) as it is.
    if (!(direction >= 0.0 && direction < 360.0)) direction = std::fmod(direction, 360.0);
    i->direction = float(direction);
    double h = i->hspeed, v = i->vspeed;
    i->speed = float(SnapToWhole(std::sqrt(h * h + v * v)));
    i->MarkBoxDirty();
}

// hspeed and vspeed from direction and speed; inlined where friction
// changes the speed of every moving instance each step.
[[gnu::always_inline]] inline void SpeedFromTurn(CInstance* i)
{
    const Turn turn = TurnOf(i->direction);
    i->hspeed = float(SnapToWhole(double(i->speed) * turn.cos));
    i->vspeed = float(SnapToWhole(-double(i->speed) * turn.sin));
    i->MarkBoxDirty();
}

void ComputeHVSpeed(CInstance* i) { SpeedFromTurn(i); }

// Rounding of box edges: to nearest (ties to even), or truncation with the
// fast-collision option alone.
// NaN and reals outside the int range (a position a script made absurd)
// give INT32_MIN, as the 32-bit conversion does, never undefined behaviour.
int32_t BoxEdge(double value)
{
    const GameOptions& o = Options();
    bool truncate = o.Flag(option_bit::kFastCollision) && !o.Flag(option_bit::kCompatibleBoxes);
    return Number_TruncInt32(truncate ? std::trunc(value) : std::nearbyint(value));
}

// The edge one pixel before, wrapping as 32-bit arithmetic does.
int32_t EdgeBefore(int32_t edge) { return int32_t(uint32_t(edge) - 1u); }

double Product(double a, double b) { return double(float(a * b)); }

void JoinObjectSettings(CInstance* i, CObject* o)
{
    i->mask_index = o->mask;
    i->solid = (o->flags & OBJECT_SOLID) != 0;
    i->visible = (o->flags & OBJECT_VISIBLE) != 0;
    i->persistent = (o->flags & OBJECT_PERSISTENT) != 0;
    i->SetSpriteIndex(o->sprite);
}

}  // namespace

namespace {

#if RUNNER_SANITIZED
constexpr bool kInstanceSlots = false;  // the address checker sees each instance as a heap block of its own
#else
constexpr bool kInstanceSlots = true;
#endif

// Instances live in slots of large chunks that the kernel is asked to back
// with 2 MB pages: the walks over a room's thousands of instances then need
// a few address translations instead of one per 4 KB page. A freed slot is
// the next one taken; the chunks stay for the program's life.
constexpr size_t kLargePage = size_t(2) * 1024 * 1024;
constexpr size_t kChunk = 2 * kLargePage;
constexpr size_t kSlot = sizeof(CInstance);
static_assert(kSlot % alignof(CInstance) == 0, "slots follow each other on the instance's alignment");

struct InstanceSlots {
    unsigned char* next = nullptr;  // the newest chunk's first slot never taken
    unsigned char* end = nullptr;
    void* freed = nullptr;  // the slots given back, each holding the next one
};

InstanceSlots g_slots;

void* TakeSlot()
{
    if (g_slots.freed != nullptr) {
        void* slot = g_slots.freed;
        g_slots.freed = *static_cast<void**>(slot);
        return slot;
    }
    if (g_slots.end - g_slots.next < std::ptrdiff_t(kSlot)) {
        auto* block = static_cast<unsigned char*>(MM_ALLOC(kChunk + kLargePage));
        const uintptr_t at = reinterpret_cast<uintptr_t>(block);
        g_slots.next = block + ((kLargePage - at % kLargePage) % kLargePage);
        g_slots.end = g_slots.next + kChunk;
        OS_AdviseLargePages(g_slots.next, kChunk);
    }
    void* slot = g_slots.next;
    g_slots.next += kSlot;
    return slot;
}

void GiveSlot(void* slot)
{
    *static_cast<void**>(slot) = g_slots.freed;
    g_slots.freed = slot;
}

}  // namespace

// The memory manager's blocks are 16-byte aligned: outside the slots the
// block is taken larger, the instance placed on the next boundary and the
// block's own address kept just before it.
void* CInstance::operator new(size_t size, std::align_val_t alignment)
{
    const size_t align = size_t(alignment);
    if (kInstanceSlots && size == kSlot && align <= alignof(CInstance)) return TakeSlot();
    auto* block = static_cast<unsigned char*>(MM_ALLOC(size + align));
    unsigned char* start = block + (align - reinterpret_cast<uintptr_t>(block) % align);
    reinterpret_cast<void**>(start)[-1] = block;
    return start;
}

void CInstance::operator delete(void* start, size_t size, std::align_val_t alignment)
{
    if (kInstanceSlots && size == kSlot && size_t(alignment) <= alignof(CInstance)) return GiveSlot(start);
    MM_FREE(static_cast<void**>(start)[-1]);
}

CInstance::CInstance(float x_, float y_, int32_t id_, int32_t object_index_, bool add_to_object_lists)
    : KXObjectBase(Variable_InstanceCount(), VALUE_UNSET)
{
    kind = OBJECT_KIND_INSTANCE;
    SetObjectIndex(object_index_, add_to_object_lists);
    x = xstart = xprevious = x_;
    y = ystart = yprevious = y_;
    id = id_;
    tableIndex = GC_ObjectTable().Add(this);
    // Scripts of the object runtime see the instance variables as properties.
    if (ObjectRuntime_IsOn()) JS_AddInstanceAccessors(this);
    creation_stamp = g_creation_counter;
}

namespace {

// Out of the physics world, its objects' lists and the collision structures.
void LeaveEngine(CInstance* instance)
{
    RunnerHooks& hooks = Runner_Hooks();
    if (instance->physics_object != nullptr && hooks.physics_destroy_body) hooks.physics_destroy_body(instance);
    instance->physics_object = nullptr;
    if (instance->skeleton != nullptr && hooks.skeleton_free) hooks.skeleton_free(instance);
    // A queued object change leaves the instance in the old object's lists;
    // a batch leaving the room has taken it off them already.
    if (!instance->leaving_room) {
        if (instance->previous_object != nullptr) instance->previous_object->RemoveInstance(instance);
        else if (instance->object != nullptr) instance->object->RemoveInstance(instance);
    }
    if (hooks.collision_remove) hooks.collision_remove(instance);
}

}  // namespace

CInstance::~CInstance()
{
    if (kind != OBJECT_KIND_GONE_INSTANCE) LeaveEngine(this);
}

CInstance* Instance_NewStandIn(int32_t object_index)
{
    auto* instance = new CInstance(0.0f, 0.0f, 0, object_index, false);
    instance->stand_in = 1;
    return instance;
}

void Instance_Free(CInstance* instance)
{
    // A value may still hold it (the object runtime hands instances out as
    // values; byte code may take self as one in either mode): it stays as the
    // holder of its variables, out of every engine structure, until the
    // collector finds nothing that reaches it.
    const bool held = ObjectRuntime_IsOn() || (instance->flags & OBJECT_HELD_AS_VALUE) != 0;
    if (!held || instance->tableIndex < 0) {
        delete instance;
        return;
    }
    LeaveEngine(instance);
    instance->object = nullptr;
    instance->previous_object = nullptr;
    instance->kind = OBJECT_KIND_GONE_INSTANCE;
}

void CInstance::MarkBoxDirty()
{
    bbox_dirty = 1;
    if (auto mark = Runner_Hooks().collision_mark_dirty) mark(this);
}

void CInstance::SetPosition(float nx, float ny)
{
    if (nx == x && ny == y) return;
    x = nx;
    y = ny;
    MarkBoxDirty();
}

void CInstance::SetDirection(float d)
{
    double value = d;
    // Whole turns go in one remainder, not a step of 360 each (a write of
    // 1e6 took 2,778). A float's turns come off exactly either way; a
    // negative whole turn comes to +0, as stepping up to 0 did, and -0 stays.
    if (value < 0.0) {
        const double rest = std::fmod(value, 360.0);
        value = rest < 0.0 ? rest + 360.0 : 0.0;
    }
    direction = float(std::fmod(value, 360.0));
    ComputeHVSpeed(this);
}

void CInstance::SetSpeed(float s)
{
    if (s == speed) return;
    speed = s;
    ComputeHVSpeed(this);
}

void CInstance::SetHSpeed(float h)
{
    if (h == hspeed) return;
    hspeed = h;
    ComputeDirectionSpeed(this);
}

void CInstance::SetVSpeed(float v)
{
    if (v == vspeed) return;
    vspeed = v;
    ComputeDirectionSpeed(this);
}

void CInstance::AddMotion(float dir, float s)
{
    double theta = double(dir) * kPi / 180.0;
    hspeed = float(double(hspeed) + std::cos(theta) * double(s));
    vspeed = float(double(vspeed) - std::sin(theta) * double(s));
    ComputeDirectionSpeed(this);
}

bool CInstance::ApplyFrictionGravity()
{
    bool marked = false;
    if (friction != 0.0f) {
        float next = speed > 0.0f ? speed - friction : speed + friction;
        if ((speed > 0.0f && next < 0.0f) || (speed < 0.0f && next > 0.0f)) {
            speed = 0.0f;
            SpeedFromTurn(this);
            marked = true;
        } else if (speed != 0.0f && next != speed) {
            speed = next;
            SpeedFromTurn(this);
            marked = true;
        }
    }
    if (gravity != 0.0f) {
        AddMotion(gravity_direction, gravity);
        marked = true;
    }
    return marked;
}

void CInstance::StartPath(int32_t path, float path_speed_, float scale, float orientation, bool relative,
                          int32_t endaction)
{
    path_index = path;
    if (path < 0) return;
    const CPath* p = Path_Get(path);
    if (p == nullptr || !(p->GetLength() > 0.0f)) {
        path_index = -1;
        return;
    }
    path_speed = path_speed_;
    path_position = path_positionprevious = path_speed_ >= 0.0f ? 0.0f : 1.0f;
    path_scale = scale;
    if (scale < 0.0f) {
        path_index = -1;
        return;
    }
    path_orientation = orientation;
    path_endaction = endaction;
    if (relative) {
        path_xstart = x;
        path_ystart = y;
        return;
    }
    const PathPoint at = p->GetPosition(path_position), first = p->GetPosition(0.0);
    SetPosition(at.x, at.y);
    path_xstart = first.x;
    path_ystart = first.y;
}

bool CInstance::FollowPath()
{
    if (path_index < 0) return false;
    const CPath* p = Path_Get(path_index);
    if (p == nullptr) return false;
    const double length = p->GetLength();
    if (!(length > 0.0)) return false;
    double theta = double(path_orientation) * kPi / 180.0;
    const PathPoint here = p->GetPosition(path_position);
    double factor = double(here.speed) / (double(path_scale) * 100.0);
    double position = double(path_position) + double(path_speed) * factor / length;

    const PathPoint p0 = p->GetPosition(0.0);
    auto turned = [&](double dx, double dy, double* ox, double* oy) {
        *ox = (dx * std::cos(theta) + dy * std::sin(theta)) * path_scale;
        *oy = (dy * std::cos(theta) - dx * std::sin(theta)) * path_scale;
    };
    bool ended = false;
    if (position >= 1.0 || position <= 0.0) {
        ended = path_speed != 0.0f;
        switch (path_endaction) {
        case 0:
            if (path_speed < 0.0f) {
                position = 0.0;
                path_index = -1;
            } else if (path_speed > 0.0f) {
                position = 1.0;
                path_index = -1;
            }
            break;
        case 1: position = position < 0.0 ? position + 1.0 : position - 1.0; break;
        case 2: {
            const PathPoint p1 = p->GetPosition(1.0);
            double dx, dy;
            turned(double(p1.x) - p0.x, double(p1.y) - p0.y, &dx, &dy);
            if (position < 0.0) {
                path_xstart = float(path_xstart - dx);
                path_ystart = float(path_ystart - dy);
                position += 1.0;
            } else {
                path_xstart = float(path_xstart + dx);
                path_ystart = float(path_ystart + dy);
                position -= 1.0;
            }
            break;
        }
        case 3:
            if (position < 0.0) {
                position = -position;
                path_speed = std::fabs(path_speed);
            } else {
                position = 2.0 - position;
                path_speed = -std::fabs(path_speed);
            }
            break;
        default:
            position = 1.0;
            path_index = -1;
            break;
        }
    }
    path_position = float(position);
    const PathPoint at = p->GetPosition(path_position);
    double dx, dy;
    turned(double(at.x) - p0.x, double(at.y) - p0.y, &dx, &dy);
    float tx = float(path_xstart + dx), ty = float(path_ystart + dy);
    SetHSpeed(tx - x);
    SetVSpeed(ty - y);
    if (speed != 0.0f) {
        speed = 0.0f;
        ComputeHVSpeed(this);
    }
    if (tx != x || ty != y) {
        x = tx;
        y = ty;
        MarkBoxDirty();
    }
    return ended;
}

void CInstance::SetPathPosition(float p) { path_position = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p); }
void CInstance::SetPathPositionPrevious(float p)
{
    path_positionprevious = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
}

void CInstance::SetImageXScale(float s)
{
    if (s == image_xscale) return;
    image_xscale = s;
    MarkBoxDirty();
}

void CInstance::SetImageYScale(float s)
{
    if (s == image_yscale) return;
    image_yscale = s;
    MarkBoxDirty();
}

void CInstance::SetImageAngle(float a)
{
    if (a == image_angle) return;
    image_angle = a;
    MarkBoxDirty();
}

void CInstance::SetMaskIndex(int32_t m)
{
    if (m == mask_index) return;
    mask_index = m;
    MarkBoxDirty();
}

void CInstance::SetSpriteIndex(int32_t sprite)
{
    sprite_index = sprite;
    SpriteInfo info;
    int32_t frames = SpriteSeam_Get(sprite, &info) ? info.frames : 0;
    if (std::trunc(double(image_index)) >= double(frames)) image_index = 0.0f;
    MarkBoxDirty();
}

int32_t CInstance::GetImageNumber() const
{
    SpriteInfo info;
    return SpriteSeam_Get(sprite_index, &info) ? info.frames : 0;
}

void CInstance::SetObjectIndex(int32_t index, bool add)
{
    if (object != nullptr) object->RemoveInstance(this);
    object_index = index == -1 ? 0 : index;
    object = Object_Get(object_index);
    if (object == nullptr) return;
    if (add) object->AddInstance(this);
    depth = float(object->depth);
    JoinObjectSettings(this, object);
    MarkBoxDirty();
}

void CInstance::ChangeObject(int32_t index)
{
    RunState& run = Run_State();
    // Queued once: a second entry would join the new object's lists twice.
    Run_QueueObjectChange(this);
    if (previous_object == nullptr) previous_object = object;
    object_index = index;
    object = Object_Get(index);
    if (object == nullptr) return;
    JoinObjectSettings(this, object);
    if (!Header_Settings().second_generation) {
        depth = float(object->depth);
        Run_QueueDepthChange(this);
    }
    if (physics_object != nullptr && Runner_Hooks().physics_destroy_body) Runner_Hooks().physics_destroy_body(this);
    physics_object = nullptr;
    if (object->physics) CreatePhysicsFixture(run.room);
    MarkBoxDirty();
}

void CInstance::ApplyObjectChange()
{
    if (previous_object != nullptr) previous_object->RemoveInstance(this);
    previous_object = nullptr;
    // A deactivated instance is on no object list; reactivation joins it.
    if (object != nullptr && !deactivated) object->AddInstance(this);
    RunRoom* room = Run_State().room;
    if (!deactivated && room != nullptr) {
        InstanceList_Remove(room->instances, this);
        InstanceList_InsertByDepth(room->instances, this);
    }
}

int32_t CInstance::GetAlarm(int32_t i) const { return i >= 0 && i < 12 ? alarm[i] : -1; }

void CInstance::SetAlarm(int32_t i, int32_t value)
{
    if (i >= 0 && i < 12) alarm[i] = value;
}

void CInstance::CopyState(const CInstance* s, bool add)
{
    if (object != nullptr) object->RemoveInstance(this);
    creation_skip = 0;
    id = s->id;
    sprite_index = s->sprite_index;
    image_index = s->image_index;
    image_speed = s->image_speed;
    image_xscale = s->image_xscale;
    image_yscale = s->image_yscale;
    image_angle = s->image_angle;
    image_alpha = s->image_alpha;
    image_blend = s->image_blend;
    mask_index = s->mask_index;
    depth = s->depth;
    precise = s->precise;
    x = s->x;
    y = s->y;
    xstart = s->xstart;
    ystart = s->ystart;
    xprevious = s->xprevious;
    yprevious = s->yprevious;
    direction = s->direction;
    speed = s->speed;
    friction = s->friction;
    gravity_direction = s->gravity_direction;
    gravity = s->gravity;
    hspeed = s->hspeed;
    vspeed = s->vspeed;
    bbox_dirty = s->bbox_dirty;
    if (bbox_dirty) MarkBoxDirty();
    bbox_left = s->bbox_left;
    bbox_top = s->bbox_top;
    bbox_right = s->bbox_right;
    bbox_bottom = s->bbox_bottom;
    visible = s->visible;
    solid = s->solid;
    persistent = s->persistent;
    object_index = s->object_index;
    object = s->object;
    if (add && object != nullptr) object->AddInstance(this);
    for (int i = 0; i < 12; ++i) alarm[i] = s->alarm[i];
    CopyMembersFrom(s);
    destroyed = s->destroyed;
    deactivated = s->deactivated;
    path_index = s->path_index;
    path_position = s->path_position;
    path_positionprevious = s->path_positionprevious;
    path_speed = s->path_speed;
    path_scale = s->path_scale;
    path_orientation = s->path_orientation;
    path_endaction = s->path_endaction;
    path_xstart = s->path_xstart;
    path_ystart = s->path_ystart;
    timeline_index = s->timeline_index;
    timeline_position_previous = s->timeline_position_previous;
    timeline_position = s->timeline_position;
    timeline_speed = s->timeline_speed;
    timeline_running = s->timeline_running;
    timeline_loop = s->timeline_loop;
    creation_code = s->creation_code;
    precreation_code = s->precreation_code;
    outside_room = s->outside_room;
    if (Runner_Hooks().skeleton_copy) Runner_Hooks().skeleton_copy(this, s);
    layer_id = s->layer_id;
}

void CInstance::SetDeactivated(bool flag)
{
    deactivated = flag;
    Run_QueueActivationChange(this);
}

void CInstance::CreatePhysicsFixture(RunRoom* room)
{
    if (object == nullptr || !object->physics || room == nullptr || room->physics_world == nullptr) return;
    if (!SpriteSeam_Exists(sprite_index)) return;
    if (Runner_Hooks().physics_create_fixture) Runner_Hooks().physics_create_fixture(this, room);
}

void CInstance::RebuildPhysics(RunRoom* room)
{
    if (physics_object != nullptr && Runner_Hooks().physics_destroy_body) Runner_Hooks().physics_destroy_body(this);
    physics_object = nullptr;
    if (object != nullptr && object->physics) CreatePhysicsFixture(room);
}

void Compute_BoundingBox(CInstance* i, bool update_tree)
{
    ProfileScope marker(STAGE_COMPUTE_BOUNDING_BOX);
    SpriteInfo s;
    int32_t mask = i->mask_index >= 0 ? i->mask_index : i->sprite_index;
    if (!SpriteSeam_Get(mask, &s)) {
        i->bbox_left = i->bbox_right = Number_TruncInt32(double(i->x));
        i->bbox_top = i->bbox_bottom = Number_TruncInt32(double(i->y));
        i->precise = 0;
    } else if (i->image_angle == 0.0f) {
        double xs = i->image_xscale, ys = i->image_yscale;
        int32_t left = BoxEdge(Product(s.bbox_left - s.xorigin, xs) + double(i->x));
        int32_t right = BoxEdge(Product(s.bbox_right - s.bbox_left + 1, xs) + double(left));
        if (left > right) std::swap(left, right);
        int32_t top = BoxEdge(Product(s.bbox_top - s.yorigin, ys) + double(i->y));
        int32_t bottom = BoxEdge(Product(s.bbox_bottom - s.bbox_top + 1, ys) + double(top));
        if (top > bottom) std::swap(top, bottom);
        i->bbox_left = left;
        i->bbox_right = EdgeBefore(right);
        i->bbox_top = top;
        i->bbox_bottom = EdgeBefore(bottom);
        i->precise = s.precise;
    } else {
        double xs = i->image_xscale, ys = i->image_yscale;
        double lx = Product(std::min(s.bbox_left, s.bbox_right) - s.xorigin, xs);
        double rx = Product(std::max(s.bbox_left, s.bbox_right) + 1 - s.xorigin, xs);
        double ty = Product(std::min(s.bbox_top, s.bbox_bottom) - s.yorigin, ys);
        double by = Product(std::max(s.bbox_top, s.bbox_bottom) + 1 - s.yorigin, ys);
        double theta = double(i->image_angle) * kPi / 180.0;
        double c = std::cos(theta), sn = std::sin(theta);
        double clx = Product(c, lx), crx = Product(c, rx), sty = Product(sn, ty), sby = Product(sn, by);
        double cty = Product(c, ty), cby = Product(c, by), slx = Product(sn, lx), srx = Product(sn, rx);
        double x = i->x, y = i->y;
        i->bbox_left = BoxEdge(x + std::min(clx, crx) + std::min(sty, sby));
        i->bbox_right = EdgeBefore(BoxEdge(x + std::max(clx, crx) + std::max(sty, sby)));
        i->bbox_top = BoxEdge(y + std::min(cty, cby) - std::max(slx, srx));
        i->bbox_bottom = EdgeBefore(BoxEdge(y + std::max(cty, cby) - std::min(slx, srx)));
        i->precise = s.precise;
    }
    i->bbox_dirty = 0;
    if (update_tree && Runner_Hooks().collision_move) Runner_Hooks().collision_move(i);
}

CInstance* Instance_Find(int32_t id)
{
    if (id < 0 || g_ids == nullptr) return nullptr;
    return g_ids->Find(id);
}

void Instance_MapInsert(CInstance* instance)
{
    auto& ids = Ids();
    // Grown with the room, so a look-up by id stays a few steps long (512
    // fixed buckets made each one walk a room of 100,000 by the hundred).
    if (uint32_t(ids.count) >= 2 * (ids.mask + 1)) ids.Rehash(int(4 * (ids.mask + 1)));
    ids.Insert(instance->id, instance);
    Script_InstanceIdsChanged();
}

void Instance_MapRemove(CInstance* instance)
{
    if (g_ids == nullptr) return;
    Script_InstanceIdsChanged();
    // Only this instance's entry: a copy may share its id for a while.
    auto& bucket = g_ids->buckets[uint32_t(instance->id) & g_ids->mask];
    for (auto* e = bucket.first; e != nullptr; e = e->next) {
        if (e->value != instance) continue;
        if (e->prev != nullptr) e->prev->next = e->next;
        else bucket.first = e->next;
        if (e->next != nullptr) e->next->prev = e->prev;
        else bucket.last = e->prev;
        MM_FREE(e);
        --g_ids->count;
        return;
    }
}

void Instance_FreeAll()
{
    Script_InstanceIdsChanged();
    if (g_ids == nullptr) return;
    g_ids->Clear(HASHMAP_DELETE_VALUE);
    delete g_ids;
    g_ids = nullptr;
}

uint64_t Instance_TakePassStamp() { return g_creation_counter++; }
