// Rain drops, snow flakes and blood rain, and the controllers that feed them.
// A controller's drops are plain instances; everything they do after their
// settings is their own Step.
#include "game/arena/arena_api.h"
#include "game/arena/arena_events.h"
#include "game/duel_assets.h"
#include "game/tables.h"
#include "runner/instances/instance.h"

namespace arena {
namespace {

// Only a VALUE_REAL result counts. Any other kind, including the undefined value v starts as,
// reads as 0, which Rain_Step takes as a drop still above a positive floor.
double BBoxBottom(CInstance* self)
{
    RValue v = RValue_MakeUndefined();
    Game_GetVar(self, Game_BuiltinVar(::builtin_var::bbox_bottom), &v);
    return v.Kind() == VALUE_REAL ? v.val : 0.0;
}

// Position arguments are evaluated last to first: y is drawn before x.
CInstance* CreateAtRandom(double x_low, double x_high, double y_low, double y_high, int32_t object)
{
    // Locals fix the order of the two random draws. Passed straight to Create, their order would
    // be left to the compiler, and the same random sequence could place drops differently.
    const double y = RandomRange(y_low, y_high);
    const double x = RandomRange(x_low, x_high);
    return Create(x, y, object);
}

CInstance* CreateAlongTop(double x_low, double x_high, double y, int32_t object)
{
    return Create(RandomRange(x_low, x_high), y, object);
}

// A single draw r sets both the landing height and the depth, so the two stay in step: with
// floorheight 160 and r = 5 the drop lands at 165 with depth -6. A spread of 0 gives every drop
// floor 160 and depth -1.
void RainDropSettings(CInstance* controller, CInstance* drop)
{
    const double spread = Num(controller, var::frandom);
    const double r = RandomRange(-spread, spread);
    SetNum(drop, var::floorheight, Num(controller, var::floorheight) + r);
    SetDepth(drop, -1 - r);
    drop->image_blend = controller->image_blend;
    drop->SetHSpeed(float(Num(controller, var::hspd)));
}

// Passes a null drop through, so callers can wrap a Create call directly and test the result once.
// The depth is one of two fixed layers and, unlike plain rain, has no link to the landing height.
CInstance* BloodDrop(CInstance* drop)
{
    if (drop == nullptr) return nullptr;
    SetDepth(drop, Choose({10, -20}));
    drop->SetSpriteIndex(asset::spr_bloodrain);
    return drop;
}

// Unlike RainDropSettings, this also copies vspd, so the controller decides the falling speed and
// the random offset touches only the floor.
void BloodDropMotion(CInstance* controller, CInstance* drop)
{
    const double spread = Num(controller, var::frandom);
    SetNum(drop, var::floorheight, Num(controller, var::floorheight) + RandomRange(-spread, spread));
    drop->SetHSpeed(float(Num(controller, var::hspd)));
    drop->SetVSpeed(float(Num(controller, var::vspd)));
}

void Flake(double x, double y)
{
    if (CInstance* flake = Create(x, y, asset::obj_snow)) SetDepth(flake, Choose({10, -20}));
}

}  // namespace

ARENA_ENTRY(Rain_Create)
{
    FrameGuard frame(kEntryNames[155]);
    self->image_speed = 0.0f;
    SetNum(self, var::done, 0);
    self->SetVSpeed(10.0f);
    SetNum(self, var::floorheight, 160);
    self->image_alpha = 0.7f;
    return result;
}

// A drop has two phases, split by done: it falls until its next move would reach the floor, then
// lands once and only plays its animation.
ARENA_ENTRY(Rain_Step)
{
    FrameGuard frame(kEntryNames[156]);
    if (!Eq(Num(self, var::done), 0)) return result;
    const double floor = Num(self, var::floorheight);
    // Looks one step ahead so the drop never sinks past the floor. With vspeed 10 and floor 160, a
    // bottom edge at 149 gives 159 and keeps falling, while 150 gives 160 and lands.
    if (Lt(BBoxBottom(self) + double(self->vspeed), floor)) {
        self->SetImageAngle(float(double(self->direction) + 90.0));
        return result;
    }
    // Landing sets y outright instead of moving by what is left, so all drops with floor 160 end
    // at y = 159 whatever their last height.
    self->SetPosition(self->x, float(floor - 1));
    // Rain_Create stopped the animation. Starting it here is what leads to Rain_AnimationEnd,
    // which removes the drop.
    self->image_speed = 0.2f;
    self->SetHSpeed(0.0f);
    self->SetVSpeed(0.0f);
    SetNum(self, var::done, 1);
    return result;
}

ARENA_ENTRY(Rain_AnimationEnd)
{
    FrameGuard frame(kEntryNames[157]);
    Destroy(self);
    return result;
}

// Sets the defaults that RainDropSettings copies into each drop. Both alarms start at 1, but only
// alarm 0 sets itself again: alarm 1 fills the screen once and alarm 0 keeps the rain coming.
ARENA_ENTRY(RainController_Create)
{
    FrameGuard frame(kEntryNames[158]);
    SetNum(self, var::floorheight, 160);
    SetNum(self, var::frandom, 0);
    SetAlarm(self, 0, 1);
    SetAlarm(self, 1, 1);
    SetNum(self, var::hspd, 0);
    return result;
}

ARENA_ENTRY(RainController_Alarm0)
{
    FrameGuard frame(kEntryNames[159]);
    // Two passes of four make eight drops each time the alarm fires. The 32 pixels beyond both
    // sides let drops slanted by hspd still cover the edges of the room.
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < 4; ++k)
            if (CInstance* drop = CreateAlongTop(-32, RoomWidth() + 32, -12, asset::obj_rain))
                RainDropSettings(self, drop);
    SetAlarm(self, 0, 3);
    return result;
}

// Starts 46 drops already in mid-air, between y 30 and 130, so the room isn't empty while the
// first drops from the top come down.
ARENA_ENTRY(RainController_Alarm1)
{
    FrameGuard frame(kEntryNames[160]);
    for (int k = 0; k < 46; ++k)
        if (CInstance* drop = CreateAtRandom(-32, RoomWidth() + 32, 30, 130, asset::obj_rain))
            RainDropSettings(self, drop);
    return result;
}

ARENA_ENTRY(Snow_Create)
{
    FrameGuard frame(kEntryNames[170]);
    self->image_speed = 0.0f;
    self->image_index = float(Choose({0, 1}));
    self->SetImageAngle(float(Random(360)));
    SetNum(self, var::rot, RandomRange(0.5, 7));
    self->SetDirection(float(300 + RandomRange(0, 20)));
    self->SetSpeed(float(RandomRange(1, 2)));
    self->image_alpha = float(RandomRange(0.1, 0.5));
    return result;
}

// The heading takes a random step of at most 0.6 degrees either way, added to the last heading and
// not to the starting one, so flakes can wander out of their first 300 to 320 range.
ARENA_ENTRY(Snow_Step)
{
    FrameGuard frame(kEntryNames[171]);
    if (Gt(self->y, RoomHeight() + 8)) Destroy(self);
    self->SetImageAngle(float(double(self->image_angle) + Num(self, var::rot)));
    self->SetDirection(float(double(self->direction) + RandomRange(-0.6, 0.6)));
    return result;
}

ARENA_ENTRY(SnowController_Create)
{
    FrameGuard frame(kEntryNames[172]);
    for (int k = 0; k < 75; ++k) {
        // y is drawn before x here too, which keeps the order of random draws used by
        // CreateAtRandom.
        const double y = RandomRange(10, 180);
        Flake(RandomRange(0, RoomWidth()), y);
    }
    SetAlarm(self, 0, 1);
    return result;
}

ARENA_ENTRY(SnowController_Alarm0)
{
    FrameGuard frame(kEntryNames[173]);
    for (int k = 0; k < 4; ++k) Flake(RandomRange(0, RoomWidth()), -8);
    // Flakes start out moving down and to the right, so the left side would thin out if they came
    // only from the top. These four enter just outside the left edge.
    for (int k = 0; k < 4; ++k) Flake(-6, RandomRange(0, RoomHeight() - 20));
    SetAlarm(self, 0, 2);
    return result;
}

ARENA_ENTRY(BloodRain_Create)
{
    FrameGuard frame(kEntryNames[71]);
    SetNum(self, var::floorheight, 160);
    SetNum(self, var::frandom, 0);
    SetAlarm(self, 0, 1);
    SetAlarm(self, 1, 1);
    SetNum(self, var::hspd, 0);
    SetNum(self, var::vspd, 10);
    return result;
}

ARENA_ENTRY(BloodRain_Alarm0)
{
    FrameGuard frame(kEntryNames[72]);
    for (int k = 0; k < 4; ++k)
        if (CInstance* drop = BloodDrop(CreateAlongTop(0, RoomWidth(), -16, asset::obj_rain))) BloodDropMotion(self, drop);
    SetAlarm(self, 0, 4);
    return result;
}

ARENA_ENTRY(BloodRain_Alarm1)
{
    FrameGuard frame(kEntryNames[73]);
    for (int k = 0; k < 40; ++k)
        if (CInstance* drop = BloodDrop(CreateAtRandom(0, RoomWidth(), 30, 150, asset::obj_rain))) {
            // Only this first fill takes the controller's alpha. Drops from BloodRain_Alarm0 keep
            // their own.
            drop->image_alpha = self->image_alpha;
            BloodDropMotion(self, drop);
        }
    return result;
}

// Has to run after BloodRain_Create, whose defaults would otherwise overwrite these three values.
// A floorheight of 704 with frandom 50 makes drops land between 654 and 754. The alarms and hspd
// stay as that entry left them.
ARENA_ENTRY(MenuBloodRain_CreationCode)
{
    FrameGuard frame(kEntryNames[181]);
    SetNum(self, var::floorheight, 704);
    SetNum(self, var::frandom, 50);
    SetNum(self, var::vspd, 30);
    return result;
}

}  // namespace arena
