// Fog banks drifting slowly across the room at the depths the stage asks
// for, and clouds high up (their controller is never placed in play).
#include "game/arena/arena_api.h"
#include "game/arena/arena_events.h"
#include "game/duel_assets.h"
#include "game/tables.h"
#include "runner/instances/instance.h"

namespace arena {
namespace {

// Spawns drifting banks and clouds from two controllers that re-arm their own alarms, while each
// bank or cloud removes itself once past the right edge of the room. The fog controller keeps
// alph, fdepth and frandom as settings that its alarms read when they fire. Random draws happen in
// a fixed order, and a drawn object's Create makes its draws before the code that spawned it
// continues.
double Spread(CInstance* controller)
{
    const double spread = Num(controller, var::frandom);
    // With fdepth 20 and frandom 5 the depth falls between 15 and 25; with the default frandom of
    // 0 it is 20.
    return Num(controller, var::fdepth) + RandomRange(-spread, spread);
}

void Cloud(double x, double y)
{
    if (CInstance* cloud = Create(x, y, asset::obj_cloud)) cloud->SetHSpeed(float(RandomRange(0.02, 0.06)));
}

}  // namespace

ARENA_ENTRY(FogController_Create)
{
    FrameGuard frame(kEntryNames[102]);
    SetAlarm(self, 1, 1);
    SetAlarm(self, 0, 20);
    // Read when the alarms fire and not here, so a value set after Create but before then is the
    // one that counts.
    SetNum(self, var::alph, 0.7);
    SetNum(self, var::fdepth, 20);
    SetNum(self, var::frandom, 0);
    return result;
}

ARENA_ENTRY(FogController_Alarm1)
{
    FrameGuard frame(kEntryNames[104]);
    // The first two banks: neither is scaled by alph; only the second spreads.
    if (CInstance* bank = Create(50, 160, asset::obj_fog)) {
        bank->image_alpha = float(RandomRange(0.4, 0.8));
        SetDepth(bank, Num(self, var::fdepth));
    }
    if (CInstance* bank = Create(280, 160, asset::obj_fog)) {
        bank->image_alpha = float(RandomRange(0.4, 0.8));
        SetDepth(bank, Spread(self));
    }
    return result;
}

ARENA_ENTRY(FogController_Alarm0)
{
    FrameGuard frame(kEntryNames[103]);
    if (CInstance* bank = Create(-200, 160, asset::obj_fog)) {
        // With the default alph of 0.7 the opacity lies between 0.21 and 0.42.
        bank->image_alpha = float(RandomRange(0.3, 0.6) * Num(self, var::alph));
        SetDepth(bank, Spread(self));
    }
    SetAlarm(self, 0, 700);
    return result;
}

ARENA_ENTRY(Fog_Create)
{
    FrameGuard frame(kEntryNames[100]);
    self->SetSpeed(float(RandomRange(0.1, 0.3)));
    return result;
}

ARENA_ENTRY(Fog_Step)
{
    FrameGuard frame(kEntryNames[101]);
    RValue left = RValue_MakeUndefined();
    Game_GetVar(self, Game_BuiltinVar(::builtin_var::bbox_left), &left);
    // The left edge is tested, so a bank goes once its whole width is beyond the room. A value
    // that is not a real leaves it alive.
    if (left.Kind() == VALUE_REAL && Gt(left.val, RoomWidth())) Destroy(self);
    return result;
}

ARENA_ENTRY(CloudController_Create)
{
    FrameGuard frame(kEntryNames[79]);
    SetAlarm(self, 0, 60);
    Cloud(40, 12);
    Cloud(165, 32);
    Cloud(236, 18);
    return result;
}

ARENA_ENTRY(CloudController_Alarm0)
{
    FrameGuard frame(kEntryNames[80]);
    // The height is drawn first, then the cloud's frame in its Create, then its speed, and last
    // the wait below; reordering these changes what each draw yields.
    Cloud(-96, RandomRange(8, 36));
    SetAlarm(self, 0, RandomRange(700, 1200));
    return result;
}

ARENA_ENTRY(Cloud_Create)
{
    FrameGuard frame(kEntryNames[77]);
    self->image_speed = 0.0f;
    self->image_index = float(Choose({0, 1}));
    return result;
}

ARENA_ENTRY(Cloud_Step)
{
    FrameGuard frame(kEntryNames[78]);
    // One sprite width of margin keeps the cloud from vanishing while part of it still shows.
    if (Gt(self->x, RoomWidth() + SpriteWidth(self))) Destroy(self);
    return result;
}

}  // namespace arena
