// The fighter's short timers: each alarm ends a freeze, a cool-down or a
// pose lock that the step or a script armed.
#include "game/duel_assets.h"
#include "game/fighter/fighter.h"
#include "game/tables.h"

using namespace fighter;

namespace {
const char* AlarmName(int n) { return kEntryNames[fighter_code::alarm0 + n]; }
}  // namespace

// The end of a hit-stop.
RValue* Fighter_Alarm0(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(AlarmName(0));
    frame.Line(1);
    Set(self, var::hitstop, 0);
    Set(self, var::extrahitstop, 0);
    SetBi(self, builtin_var::image_speed, 0.1);
    Set(self, var::counter, 0);
    Set(self, var::charge, 0);
    frame.Line(2);
    if (Eq(self, var::blockbuffer, 1)) Set(self, var::hspd, Num(self, var::hspd) / 2);
    return result;
}

// The start-up countdown and alarm 5 only count; their events do nothing.
RValue* Fighter_Alarm2(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(AlarmName(2));
    return result;
}

RValue* Fighter_Alarm5(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(AlarmName(5));
    return result;
}

// Double-tap windows spent on a shove are released.
RValue* Fighter_Alarm3(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(AlarmName(3));
    frame.Line(1);
    Set(self, var::doubletapr, 0);
    Set(self, var::doubletapl, 0);
    Set(self, var::doubletapd, 0);
    return result;
}

RValue* Fighter_Alarm4(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(AlarmName(4));
    frame.Line(1);
    Set(self, var::blockbuffer, 0);
    return result;
}

RValue* Fighter_Alarm6(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(AlarmName(6));
    frame.Line(1);
    Set(self, var::sprchange, 0);
    return result;
}

RValue* Fighter_Alarm7(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(AlarmName(7));
    frame.Line(1);
    Set(self, var::iframesv, 0);
    Set(self, var::iframesh, 0);
    return result;
}

// The computer opponent's phase toggles between 0 and 1.
RValue* Fighter_Alarm8(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(AlarmName(8));
    frame.Line(1);
    Add(self, var::phase, 1);
    if (Gt(self, var::phase, 1)) Set(self, var::phase, 0);
    return result;
}

RValue* Fighter_Alarm9(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(AlarmName(9));
    frame.Line(1);
    Set(self, var::dodgecool, 0);
    return result;
}

// A dead body stops colliding.
RValue* Fighter_Alarm10(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(AlarmName(10));
    frame.Line(1);
    SetBi(self, builtin_var::mask_index, asset::spr_empty);
    return result;
}
