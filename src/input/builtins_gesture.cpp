// The gesture settings built-ins: setters take seconds, inches, inches per
// second or degrees; times are kept as whole microseconds.
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "input/gesture.h"
#include "script/builtins/builtin_registry.h"

namespace {

using Routine = void (*)(RValue*, CInstance*, CInstance*, int, RValue*);

// The cast drops the fraction of a microsecond instead of rounding: 0.5 seconds becomes 500000,
// 0.0000015 seconds becomes 1.
int64_t Microseconds(double seconds) { return int64_t(seconds * 1000000.0); }
// Must stay a reference: the setters write through it and the getters read the same object back,
// so a copy would lose the changes.
GestureSettings& S() { return Gesture_Settings(); }

// The statement is pasted into the body and refers to the argument array as a, so that name is
// part of the macro's contract. The result parameter is unnamed, which leaves the prepared result
// untouched.
#define SETTER(name, statement) \
    void name(RValue*, CInstance*, CInstance*, int, RValue* a) { statement; }
// The expression is evaluated on each call, so a getter reports the current setting, not the one
// at registration.
#define GETTER(name, expression) \
    void name(RValue* r, CInstance*, CInstance*, int, RValue*) { RValue_SetReal(r, expression); }

// Times pass through Microseconds on the way in and are divided by 1000000.0 on the way out, so
// 0.5 is stored as 500000 and read back as 0.5; distances, speeds and angles are stored as
// fetched. The tap count is fetched as a truth value and comes back as 1 or 0.
SETTER(F_DragTime, S().drag_time = Microseconds(KXGetReal(a, 0)))
SETTER(F_DragDistance, S().drag_distance = KXGetFloat(a, 0))
SETTER(F_FlickSpeed, S().flick_speed = KXGetFloat(a, 0))
SETTER(F_DoubleTapTime, S().double_tap_time = Microseconds(KXGetReal(a, 0)))
SETTER(F_DoubleTapDistance, S().double_tap_distance = KXGetFloat(a, 0))
SETTER(F_PinchDistance, S().pinch_distance = KXGetFloat(a, 0))
SETTER(F_PinchAngleTowards, S().pinch_angle_towards = KXGetFloat(a, 0))
SETTER(F_PinchAngleAway, S().pinch_angle_away = KXGetFloat(a, 0))
SETTER(F_RotateTime, S().rotate_time = Microseconds(KXGetReal(a, 0)))
SETTER(F_RotateAngle, S().rotate_angle = KXGetFloat(a, 0))
SETTER(F_TapCount, S().tap_count = KXGetBool(a, 0))

GETTER(F_GetDragTime, double(S().drag_time) / 1000000.0)
GETTER(F_GetDragDistance, S().drag_distance)
GETTER(F_GetFlickSpeed, S().flick_speed)
GETTER(F_GetDoubleTapTime, double(S().double_tap_time) / 1000000.0)
GETTER(F_GetDoubleTapDistance, S().double_tap_distance)
GETTER(F_GetPinchDistance, S().pinch_distance)
GETTER(F_GetPinchAngleTowards, S().pinch_angle_towards)
GETTER(F_GetPinchAngleAway, S().pinch_angle_away)
GETTER(F_GetRotateTime, double(S().rotate_time) / 1000000.0)
GETTER(F_GetRotateAngle, S().rotate_angle)
GETTER(F_GetTapCount, S().tap_count ? 1.0 : 0.0)

struct GestureRow {
    const char* name;
    Routine routine;
    // One for the setters, which read argument 0, and none for the getters.
    int args;
};

const GestureRow kGestureRows[] = {
    {"gesture_drag_time", F_DragTime, 1},
    {"gesture_drag_distance", F_DragDistance, 1},
    {"gesture_flick_speed", F_FlickSpeed, 1},
    {"gesture_double_tap_time", F_DoubleTapTime, 1},
    {"gesture_double_tap_distance", F_DoubleTapDistance, 1},
    {"gesture_pinch_distance", F_PinchDistance, 1},
    {"gesture_pinch_angle_towards", F_PinchAngleTowards, 1},
    {"gesture_pinch_angle_away", F_PinchAngleAway, 1},
    {"gesture_rotate_time", F_RotateTime, 1},
    {"gesture_rotate_angle", F_RotateAngle, 1},
    {"gesture_tap_count", F_TapCount, 1},
    {"gesture_get_drag_time", F_GetDragTime, 0},
    {"gesture_get_drag_distance", F_GetDragDistance, 0},
    {"gesture_get_flick_speed", F_GetFlickSpeed, 0},
    {"gesture_get_double_tap_time", F_GetDoubleTapTime, 0},
    {"gesture_get_double_tap_distance", F_GetDoubleTapDistance, 0},
    {"gesture_get_pinch_distance", F_GetPinchDistance, 0},
    {"gesture_get_pinch_angle_towards", F_GetPinchAngleTowards, 0},
    {"gesture_get_pinch_angle_away", F_GetPinchAngleAway, 0},
    {"gesture_get_rotate_time", F_GetRotateTime, 0},
    {"gesture_get_rotate_angle", F_GetRotateAngle, 0},
    {"gesture_get_tap_count", F_GetTapCount, 0},
};

}  // namespace

void Gesture_RegisterFunctions()
{
    // Reached from Interaction_RegisterFunctions when it is not registering the first generation.
    for (const GestureRow& row : kGestureRows) Builtin_Register(row.name, row.routine, row.args, 1);
}
