// The instance variables: each reads or writes one field of self, or goes
// through the CInstance operation that keeps the dependent fields (motion
// pair, bounding box, collision tree) consistent. Without a self every
// accessor answers false.
#include <cstddef>
#include <iterator>

#include "core/errors/error.h"
#include "runner/collision/collision_instance.h"
#include "runner/base/async_requests.h"
#include "runner/instances/instance.h"
#include "runner/instances/instance_list.h"
#include "runner/instances/object.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/instances/sprite_seam.h"
#include "runner/variables/variables_convert.h"
#include "runner/variables/variables_runner.h"
#include "script/variables/builtin_variables.h"

namespace {

// Plain fields: floats stored as narrowed, read widened.
template <float CInstance::*Field>
bool GetFloat(CInstance* self, int32_t, RValue* out)
{
    // A null self stops at the && and leaves out untouched. Otherwise the answer is whatever
    // Var_Yield returns. Widening a float to double is exact, so a field holding 0.1f reads as
    // 0.10000000149011612, not 0.1.
    return self != nullptr && Var_Yield(out, double(self->*Field));
}
// Use this only for fields nothing else is derived from. STORED_FIELD pairs it with a direct-store
// mark, so a side effect added here would be missed whenever the interpreter writes the field
// itself.
template <float CInstance::*Field>
bool SetFloat(CInstance* self, int32_t, RValue* value)
{
    if (self == nullptr) return false;
    self->*Field = Var_Float(value);
    return true;
}
template <int32_t CInstance::*Field>
bool GetInt(CInstance* self, int32_t, RValue* out)
{
    // Every int32_t value fits a double exactly, so ids and indexes read back without rounding.
    return self != nullptr && Var_Yield(out, double(self->*Field));
}
template <uint8_t CInstance::*Field>
bool GetFlag(CInstance* self, int32_t, RValue* out)
{
    // Any non-zero byte reads as exactly 1.0, so scripts see 0 or 1 whatever the field holds.
    return self != nullptr && Var_Yield(out, self->*Field ? 1.0 : 0.0);
}
// solid, visible, persistent: any value that rounds to non-zero is true.
template <uint8_t CInstance::*Field>
bool SetFlagNonZero(CInstance* self, int32_t, RValue* value)
{
    if (self == nullptr) return false;
    // Negative values count as true here: -1 stores 1, while SetFlagAboveHalf stores 0 for it. The
    // two setters are not interchangeable.
    self->*Field = Var_FloatRounded(value) != 0 ? 1 : 0;
    return true;
}
// Time line flags: the rounded value must be above 0.5.
template <uint8_t CInstance::*Field>
bool SetFlagAboveHalf(CInstance* self, int32_t, RValue* value)
{
    if (self == nullptr) return false;
    // The test is for greater than zero, not for non-zero, so a negative value clears the flag.
    self->*Field = Var_Rounded(value) > 0 ? 1 : 0;
    return true;
}
// Operations taking a float.
template <void (CInstance::*Op)(float)>
bool SetThrough(CInstance* self, int32_t, RValue* value)
{
    // Op is a member call on self, so the null test has to come first. Op receives the narrowed
    // float and does the storing itself; nothing is written here.
    if (self == nullptr) return false;
    (self->*Op)(Var_Float(value));
    return true;
}

// The same setters given a Real (BuiltinField::setReal), self an instance.
template <void (CInstance::*Op)(float)>
void RealThrough(CInstance* self, double value)
{
    (self->*Op)(float(value));
}
// SetPosition takes both coordinates, so the one not being written is passed back as it stands.
// There is no null test in these two: the caller must supply an instance.
void RealX(CInstance* self, double value) { self->SetPosition(float(value), self->y); }
void RealY(CInstance* self, double value) { self->SetPosition(self->x, float(value)); }

bool SetX(CInstance* self, int32_t, RValue* value)
{
    if (self == nullptr) return false;
    // Goes through SetPosition instead of assigning x, because the bounding box and collision tree
    // depend on the position. Only x changes; y is handed back unchanged.
    self->SetPosition(Var_Float(value), self->y);
    return true;
}
bool SetY(CInstance* self, int32_t, RValue* value)
{
    if (self == nullptr) return false;
    self->SetPosition(self->x, Var_Float(value));
    return true;
}

// Twelve alarms, 0 to 11. An index outside that range falls back to alarm 0 instead of failing: 11
// stays 11, while 12 and -1 both become 0. The getter and setter share this, so a bad index reads
// the same alarm it writes.
int32_t AlarmSlot(int32_t arrayIndex) { return arrayIndex < 0 || arrayIndex > 11 ? 0 : arrayIndex; }
bool GetAlarm(CInstance* self, int32_t arrayIndex, RValue* out)
{
    return self != nullptr && Var_Yield(out, self->GetAlarm(AlarmSlot(arrayIndex)));
}
bool SetAlarm(CInstance* self, int32_t arrayIndex, RValue* value)
{
    if (self == nullptr) return false;
    // Rounded first, so an alarm is set to a whole number.
    self->SetAlarm(AlarmSlot(arrayIndex), Var_FloatRounded(value));
    return true;
}

bool SetDepth(CInstance* self, int32_t, RValue* value)
{
    if (self == nullptr) return false;
    const float depth = Var_Float(value);
    // Both sides are floats, so a value that narrows to the current depth is no change: writing
    // 100.000001 over 100 stops here. The write still succeeds, but neither the layer hook nor the
    // depth queue is bothered.
    if (depth == self->depth) return true;
    // Stored before the two calls below, since they are given only the instance and have to find
    // the new depth in it.
    self->depth = depth;
    if (RunnerVariable_Services().depth_changed) RunnerVariable_Services().depth_changed(self);
    // Queued whether or not a layer hook is installed; the hook only deals with the layer.
    Run_QueueDepthChange(self);
    return true;
}

// Answers -1 when the instance is on no layer, when no layer service is installed, or when the id
// does not name a static layer. Reading the variable succeeds in all three cases.
bool GetLayer(CInstance* self, int32_t, RValue* out)
{
    if (self == nullptr) return false;
    const auto is_static = RunnerVariable_Services().layer_is_static;
    // on_layer is checked as well as the id because SetLayer can keep an id for an instance that
    // is on no layer. With no services, writing 5 leaves layer_id at 5, yet reading gives -1.
    const bool known = self->on_layer && is_static != nullptr && is_static(self->layer_id);
    return Var_Yield(out, known ? self->layer_id : -1);
}
bool SetLayer(CInstance* self, int32_t, RValue* value)
{
    if (self == nullptr) return false;
    // Truncated, where mask_index and timeline_index are rounded: 2.7 means layer 2.
    const int32_t id = Var_Truncated(value);
    if (RunnerVariable_Services().set_layer) {
        // On this path neither layer_id nor on_layer is touched here. GetLayer reads both, so the
        // service has to keep them up to date.
        RunnerVariable_Services().set_layer(self, id);
    } else {
        // No layers exist: the id is kept, the instance is on none.
        self->layer_id = id;
        self->on_layer = 0;
    }
    return true;
}

// The box is brought up to date when an edge is read. That is why the bbox rows carry no
// BuiltinField: reading the field directly would skip this work and could give an edge from before
// the last move.
template <int32_t CInstance::*Edge>
bool GetBoxEdge(CInstance* self, int32_t, RValue* out)
{
    if (self == nullptr) return false;
    // A skeleton's box follows its pose, which no setter marks.
    Collision_SkeletonBox(self);
    // Tested after the skeleton call, so the edge returned below reflects both the pose and any
    // change a setter has marked.
    if (self->bbox_dirty) Compute_BoundingBox(self, true);
    return Var_Yield(out, self->*Edge);
}

bool SetSpriteIndex(CInstance* self, int32_t, RValue* value)
{
    if (self == nullptr) return false;
    // Replaced through the CInstance operation, so the sprite_index row allows direct reads but
    // sends writes here.
    self->SetSpriteIndex(RValue_AsInt32(value));
    return true;
}
// image_single has no field of its own; it is worked out from image_speed and image_index. Stopped
// on frame 3 it reads 3, and with image_speed 1 it reads -1.
bool GetImageSingle(CInstance* self, int32_t, RValue* out)
{
    if (self == nullptr) return false;
    // A NaN speed is "not 0" too.
    return Var_Yield(out, self->image_speed == 0.0f ? double(self->image_index) : -1.0);
}
bool SetImageSingle(CInstance* self, int32_t, RValue* value)
{
    if (self == nullptr) return false;
    const double v = Var_Real(value);
    // A negative value resumes animation at speed 1 from the current frame; an earlier speed such
    // as 0.5 is not restored. Zero or more holds that frame: 2.5 sets image_index to 2.5 and
    // image_speed to 0.
    if (v < 0.0) {
        self->image_speed = 1.0f;
    } else {
        self->image_index = float(v);
        self->image_speed = 0.0f;
    }
    return true;
}
bool GetImageNumber(CInstance* self, int32_t, RValue* out)
{
    return self != nullptr && Var_Yield(out, self->GetImageNumber());
}

// Sprite size and origin scaled by the instance's scale; 0 without a sprite.
template <int32_t SpriteInfo::*Measure, float CInstance::*Scale>
bool GetSpriteMeasure(CInstance* self, int32_t, RValue* out)
{
    if (self == nullptr) return false;
    SpriteInfo info;
    // A missing sprite is not an error: the read succeeds with 0, and info is not used.
    if (!SpriteSeam_Get(self->sprite_index, &info)) return Var_Yield(out, 0.0);
    // The scale keeps its sign, so a mirrored instance gives a negative size: width 32 at
    // image_xscale -2 reads -64. Multiplying as doubles avoids a second rounding to float.
    return Var_Yield(out, double(info.*Measure) * double(self->*Scale));
}

bool GetImageBlend(CInstance* self, int32_t, RValue* out)
{
    return self != nullptr && Var_Yield(out, double(self->image_blend));
}
bool SetImageBlend(CInstance* self, int32_t, RValue* value)
{
    if (self == nullptr) return false;
    // Kept as an unsigned 32-bit value, so a rounded -1 wraps to 4294967295 and reads back as
    // that.
    self->image_blend = uint32_t(Var_FloatRounded(value));
    return true;
}
bool SetMaskIndex(CInstance* self, int32_t, RValue* value)
{
    if (self == nullptr) return false;
    self->SetMaskIndex(Var_FloatRounded(value));
    return true;
}
// For integer fields with nothing derived from them. The rounded value is stored without a range
// check, so code using the index must cope with one that names nothing.
template <int32_t CInstance::*Field>
bool SetIntFloatRounded(CInstance* self, int32_t, RValue* value)
{
    if (self == nullptr) return false;
    self->*Field = Var_FloatRounded(value);
    return true;
}

// This getter and the five after it ignore self, so they answer even when it is null.
bool GetAsyncLoad(CInstance*, int32_t, RValue* out) { return Var_Yield(out, Async_Load()); }
bool GetEventData(CInstance*, int32_t, RValue* out) { return Var_Yield(out, RunnerVariable_EventData()); }
bool GetIapData(CInstance*, int32_t, RValue* out) { return Var_Yield(out, RunnerVariable_IapData()); }
bool GetDisplayAa(CInstance*, int32_t, RValue* out)
{
    const auto aa = RunnerVariable_Services().display_aa;
    // Without a display service the variable reads 0.
    return Var_Yield(out, aa != nullptr ? aa() : 0);
}
bool GetDeltaTime(CInstance*, int32_t, RValue* out) { return Var_Yield(out, double(Run_State().delta_time)); }
bool GetWebglEnabled(CInstance*, int32_t, RValue* out) { return Var_Yield(out, 1.0); }

// Physics: what each variable needs before the seam is asked.
constexpr uint8_t NEEDS_BODY = 1, NEEDS_WORLD = 2;
// Indexed by PhysicsVariable, so the entries must stay in enum order. The last five, the collision
// values, need a world but no body. An enum value added at the end without an entry here would get
// 0, meaning no checks at all, and the compiler would accept it.
constexpr uint8_t kPhysicsNeeds[PHY_VARIABLE_COUNT] = {
    NEEDS_BODY,              NEEDS_BODY | NEEDS_WORLD, NEEDS_BODY | NEEDS_WORLD, NEEDS_BODY,
    NEEDS_BODY | NEEDS_WORLD, NEEDS_BODY | NEEDS_WORLD, NEEDS_BODY | NEEDS_WORLD, NEEDS_BODY | NEEDS_WORLD,
    NEEDS_BODY,              NEEDS_BODY,              NEEDS_BODY,              NEEDS_BODY,
    NEEDS_BODY,              NEEDS_BODY,              NEEDS_BODY,              NEEDS_BODY | NEEDS_WORLD,
    NEEDS_BODY | NEEDS_WORLD, NEEDS_BODY | NEEDS_WORLD, NEEDS_BODY,              NEEDS_BODY,
    NEEDS_BODY,              NEEDS_BODY | NEEDS_WORLD, NEEDS_BODY | NEEDS_WORLD, NEEDS_WORLD,
    NEEDS_WORLD,             NEEDS_WORLD,             NEEDS_WORLD,             NEEDS_WORLD,
};

bool HasWorld()
{
    // Outside a room the pointer is null, which counts as having no world.
    const RunRoom* room = Run_State().room;
    return room != nullptr && room->physics_world != nullptr;
}

template <PhysicsVariable Which>
bool GetPhysics(CInstance* self, int32_t arrayIndex, RValue* out)
{
    if (self == nullptr) return false;
    const uint8_t needs = kPhysicsNeeds[Which];
    // A read with no body or no world fails quietly with false, while SetPhysics reports an error
    // for the same situation.
    if ((needs & NEEDS_BODY) && self->physics_object == nullptr) return false;
    if ((needs & NEEDS_WORLD) && !HasWorld()) return false;
    const auto get = RunnerVariable_Services().physics_get;
    double d = 0.0;
    // The value goes to a local first, so out is left alone when the service is absent or refuses
    // the read.
    if (get == nullptr || !get(self, Which, arrayIndex, &d)) return false;
    return Var_Yield(out, d);
}
template <PhysicsVariable Which>
bool SetPhysics(CInstance* self, int32_t, RValue* value)
{
    if (self == nullptr) return false;
    const uint8_t needs = kPhysicsNeeds[Which];
    // The world is tested before the body, so when both are missing the message is about the room.
    // phy_rotation needs only a body and skips this test, so it can be set in a room without a
    // world.
    if ((needs & NEEDS_WORLD) && !HasWorld()) {
        Error_Fatal("Can not set any physics properties as physics has not been in this room.");
        return false;
    }
    if ((needs & NEEDS_BODY) && self->physics_object == nullptr) {
        Error_Fatal("Can not set the physics property for object \"%s\", as physics have not been enabled for "
                    "this object.",
                    Object_GetName(self->object_index));
        return false;
    }
    const auto set = RunnerVariable_Services().physics_set;
    // With no physics service the write answers false without a message.
    return set != nullptr && set(self, Which, Var_Real(value));
}

// No BuiltinField here: the value comes from the physics service, so there is no field offset the
// interpreter could read.
#define PHY_RW(name, which) {name, GetPhysics<which>, SetPhysics<which>}
#define PHY_RO(name, which) {name, GetPhysics<which>, nullptr}
// A plain field read: the interpreter reads it where the getter would.
#define FLOAT_FIELD(name, field, setter) \
    {name, GetFloat<&Inst::field>, setter, BuiltinField{int32_t(offsetof(Inst, field)), BuiltinFieldType::Float}}
// A field its setter only stores into; one whose setter is an operation
// taking the float (the interpreter writes a Real through RealThrough).
#define STORED_FIELD(name, field)                             \
    {name, GetFloat<&Inst::field>, SetFloat<&Inst::field>, \
     BuiltinField{int32_t(offsetof(Inst, field)), BuiltinFieldType::Float, true}}
// Direct reads are allowed but direct stores are not, since a bare store to hspeed, for example,
// would leave direction and speed stale. Both write routes, SetThrough and RealThrough, end in the
// same op.
#define THROUGH_FIELD(name, field, op)                          \
    {name, GetFloat<&Inst::field>, SetThrough<&Inst::op>, \
     BuiltinField{int32_t(offsetof(Inst, field)), BuiltinFieldType::Float, false, RealThrough<&Inst::op>}}
// Only reads go straight to the field; writes take the setter, and a null setter makes the row
// read-only.
#define INT_FIELD(name, field, setter) \
    {name, GetInt<&Inst::field>, setter, BuiltinField{int32_t(offsetof(Inst, field)), BuiltinFieldType::Int32}}

using Inst = CInstance;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Give a row a BuiltinField only if its getter does nothing but widen the field. Flags, alarms,
// box edges and layer do more, so they go without. The x and y rows are written out because
// SetPosition takes two coordinates and does not fit THROUGH_FIELD.
const BuiltinAccessor kInstanceRows[] = {
    {"x", GetFloat<&Inst::x>, SetX, BuiltinField{int32_t(offsetof(Inst, x)), BuiltinFieldType::Float, false, RealX}},
    {"y", GetFloat<&Inst::y>, SetY, BuiltinField{int32_t(offsetof(Inst, y)), BuiltinFieldType::Float, false, RealY}},
    STORED_FIELD("xprevious", xprevious),
    STORED_FIELD("yprevious", yprevious),
    STORED_FIELD("xstart", xstart),
    STORED_FIELD("ystart", ystart),
    THROUGH_FIELD("hspeed", hspeed, SetHSpeed),
    THROUGH_FIELD("vspeed", vspeed, SetVSpeed),
    THROUGH_FIELD("direction", direction, SetDirection),
    THROUGH_FIELD("speed", speed, SetSpeed),
    STORED_FIELD("friction", friction),
    STORED_FIELD("gravity", gravity),
    STORED_FIELD("gravity_direction", gravity_direction),
    INT_FIELD("object_index", object_index, nullptr),
    INT_FIELD("id", id, nullptr),
    {"alarm", GetAlarm, SetAlarm},
    {"solid", GetFlag<&Inst::solid>, SetFlagNonZero<&Inst::solid>},
    {"visible", GetFlag<&Inst::visible>, SetFlagNonZero<&Inst::visible>},
    {"persistent", GetFlag<&Inst::persistent>, SetFlagNonZero<&Inst::persistent>},
    FLOAT_FIELD("depth", depth, SetDepth),
    {"bbox_left", GetBoxEdge<&Inst::bbox_left>, nullptr},
    {"bbox_right", GetBoxEdge<&Inst::bbox_right>, nullptr},
    {"bbox_top", GetBoxEdge<&Inst::bbox_top>, nullptr},
    {"bbox_bottom", GetBoxEdge<&Inst::bbox_bottom>, nullptr},
    INT_FIELD("sprite_index", sprite_index, SetSpriteIndex),
    STORED_FIELD("image_index", image_index),
    {"image_single", GetImageSingle, SetImageSingle},
    {"image_number", GetImageNumber, nullptr},
    {"sprite_width", GetSpriteMeasure<&SpriteInfo::width, &Inst::image_xscale>, nullptr},
    {"sprite_height", GetSpriteMeasure<&SpriteInfo::height, &Inst::image_yscale>, nullptr},
    {"sprite_xoffset", GetSpriteMeasure<&SpriteInfo::xorigin, &Inst::image_xscale>, nullptr},
    {"sprite_yoffset", GetSpriteMeasure<&SpriteInfo::yorigin, &Inst::image_yscale>, nullptr},
    THROUGH_FIELD("image_xscale", image_xscale, SetImageXScale),
    THROUGH_FIELD("image_yscale", image_yscale, SetImageYScale),
    THROUGH_FIELD("image_angle", image_angle, SetImageAngle),
    STORED_FIELD("image_alpha", image_alpha),
    {"image_blend", GetImageBlend, SetImageBlend},
    STORED_FIELD("image_speed", image_speed),
    INT_FIELD("mask_index", mask_index, SetMaskIndex),
    INT_FIELD("path_index", path_index, nullptr),
    THROUGH_FIELD("path_position", path_position, SetPathPosition),
    THROUGH_FIELD("path_positionprevious", path_positionprevious, SetPathPositionPrevious),
    STORED_FIELD("path_speed", path_speed),
    STORED_FIELD("path_scale", path_scale),
    STORED_FIELD("path_orientation", path_orientation),
    INT_FIELD("path_endaction", path_endaction, SetIntFloatRounded<&Inst::path_endaction>),
    INT_FIELD("timeline_index", timeline_index, SetIntFloatRounded<&Inst::timeline_index>),
    STORED_FIELD("timeline_position", timeline_position),
    STORED_FIELD("timeline_speed", timeline_speed),
    {"timeline_running", GetFlag<&Inst::timeline_running>, SetFlagAboveHalf<&Inst::timeline_running>},
    {"timeline_loop", GetFlag<&Inst::timeline_loop>, SetFlagAboveHalf<&Inst::timeline_loop>},
    {"async_load", GetAsyncLoad, nullptr},
    {"event_data", GetEventData, nullptr},
    {"iap_data", GetIapData, nullptr},
    PHY_RW("phy_rotation", PHY_ROTATION),
    PHY_RW("phy_position_x", PHY_POSITION_X),
    PHY_RW("phy_position_y", PHY_POSITION_Y),
    PHY_RW("phy_angular_velocity", PHY_ANGULAR_VELOCITY),
    PHY_RW("phy_linear_velocity_x", PHY_LINEAR_VELOCITY_X),
    PHY_RW("phy_linear_velocity_y", PHY_LINEAR_VELOCITY_Y),
    PHY_RW("phy_speed_x", PHY_SPEED_X),
    PHY_RW("phy_speed_y", PHY_SPEED_Y),
    PHY_RW("phy_angular_damping", PHY_ANGULAR_DAMPING),
    PHY_RW("phy_linear_damping", PHY_LINEAR_DAMPING),
    PHY_RW("phy_bullet", PHY_BULLET),
    PHY_RW("phy_fixed_rotation", PHY_FIXED_ROTATION),
    PHY_RW("phy_active", PHY_ACTIVE),
    PHY_RO("phy_mass", PHY_MASS),
    PHY_RO("phy_inertia", PHY_INERTIA),
    PHY_RO("phy_com_x", PHY_COM_X),
    PHY_RO("phy_com_y", PHY_COM_Y),
    PHY_RO("phy_speed", PHY_SPEED),
    PHY_RO("phy_dynamic", PHY_DYNAMIC),
    PHY_RO("phy_kinematic", PHY_KINEMATIC),
    PHY_RO("phy_sleeping", PHY_SLEEPING),
    PHY_RO("phy_position_xprevious", PHY_POSITION_XPREVIOUS),
    PHY_RO("phy_position_yprevious", PHY_POSITION_YPREVIOUS),
    PHY_RO("phy_collision_points", PHY_COLLISION_POINTS),
    PHY_RO("phy_collision_x", PHY_COLLISION_X),
    PHY_RO("phy_collision_y", PHY_COLLISION_Y),
    PHY_RO("phy_col_normal_x", PHY_COL_NORMAL_X),
    PHY_RO("phy_col_normal_y", PHY_COL_NORMAL_Y),
    {"display_aa", GetDisplayAa, nullptr},
    {"delta_time", GetDeltaTime, nullptr},
    {"webgl_enabled", GetWebglEnabled, nullptr},
    {"layer", GetLayer, SetLayer},
};
#pragma GCC diagnostic pop
// Catches a row added or dropped without changing the constant. It does not check names or order.
static_assert(std::size(kInstanceRows) == INSTANCE_BUILTIN_COUNT);

#undef PHY_RW
#undef PHY_RO
#undef FLOAT_FIELD
#undef INT_FIELD

}  // namespace

void RunnerVariable_AddInstanceFamily()
{
    // Passes a pointer to the table, which has static storage and so stays valid for the whole
    // run.
    Variable_AddAccessorFamily(kInstanceRows, int(std::size(kInstanceRows)));
}
