// The numeric, list and instance helper scripts: easing toward a target, a
// percent roll, a range test, text split into a list, list utilities, lists
// of instances, the mouse-over test and pinning to another instance.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/system/error.h"
#include "core/maths/geometry.h"
#include "core/builtins/math_builtins.h"
#include "game/common/calls.h"
#include "game/common/common_scripts.h"
#include "game/script_ids.h"
#include "game/tables.h"
#include "runner/events/with_iteration.h"
#include "script/builtins/builtin_variables.h"

namespace {

// Two numbers count as different only when they are more than 1e-10 apart, which keeps rounding
// residue from deciding a branch.
constexpr double kEpsilon = 1e-10;
// Strict "a below b" with that tolerance: Less(1, 1 + 1e-11) is false, and so is a comparison with
// NaN.
bool Less(double a, double b) { return b - a > kEpsilon; }

}  // namespace

// Moves a value toward a target by a fixed amount and clamps at the target, so a positive amount
// cannot overshoot. From 3 toward 10 by 4 gives 7, and the next call gives min(11, 10) = 10.
RValue* Common_Approach(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::approach]);
    const double value = Game_ArgReal(argc, args, 0), target = Game_ArgReal(argc, args, 1);
    const double amount = Game_ArgReal(argc, args, 2);
    frame.Line(1);
    if (Less(value, target)) {
        Game_ReturnReal(result, std::min(value + amount, target));
        return result;
    }
    // Equal values also come here, and max() then yields the target for any amount that is not
    // negative.
    frame.Line(2);
    Game_ReturnReal(result, std::max(value - amount, target));
    return result;
}

// Covers a fraction of the remaining distance per call, so the steps shrink: from 0 toward 10 with
// 0.25 the results are 2.5, then 4.375.
RValue* Common_SmoothApproach(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::smooth_approach]);
    const double value = Game_ArgReal(argc, args, 0), target = Game_ArgReal(argc, args, 1);
    frame.Line(1);
    const double d = target - value;
    frame.Line(2);
    // Closer than 0.0005 the target itself is returned. Without this snap the value would keep
    // creeping in ever smaller steps and callers testing for arrival would wait far longer.
    if (std::fabs(d) - 0.0005 < -kEpsilon) {
        Game_ReturnReal(result, target);
        return result;
    }
    frame.Line(3);
    Game_ReturnReal(result, value + Math_SignOf(d) * std::fabs(d) * Game_ArgReal(argc, args, 2));
    return result;
}

// Turns an angle toward a target by at most `step` degrees, going the shorter way round. The wrap
// handling adds or subtracts a single turn, so it expects both angles within one turn of each
// other. The result is not wrapped: it may run past 360 or below 0 until the step that lands on
// the target.
RValue* Common_AngleApproach(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::angle_approach]);
    const double angle = Game_ArgReal(argc, args, 0), target = Game_ArgReal(argc, args, 1);
    const double step = Game_ArgReal(argc, args, 2);
    frame.Line(1);
    const double diff = std::fabs(target - angle);
    // The target is the default answer; the branches below replace it only while more than one
    // step is left, so the last step lands exactly.
    double answer = target;
    frame.Line(2);
    // More than 180 degrees apart means the short way crosses 0. From 350 to 10 the plain
    // difference is 340, but the way through 360 is only 20.
    if (diff - 180.0 > kEpsilon) {
        if (target - 180.0 > kEpsilon) {
            // A high target is seen one turn lower: from 10 to 350 with step 5 it becomes -10, 20
            // degrees away, so the answer is 5.
            const double wrapped = target - 360.0;
            if (std::fabs(wrapped - angle) - step > 2 * kEpsilon) answer = angle - step;
        } else {
            // A low target is seen one turn higher: from 350 to 10 with step 5 it becomes 370, so
            // the answer is 355.
            const double wrapped = target + 360.0;
            if (std::fabs(wrapped - angle) - step > 2 * kEpsilon) answer = angle + step;
        }
    } else {
        frame.Line(3);
        // No wrap is needed here, so the sign of the difference picks the direction: from 20 to 50
        // with step 5 gives 25.
        if (diff - step > kEpsilon) answer = target - angle > kEpsilon ? angle + step : angle - step;
    }
    Game_ReturnReal(result, answer);
    return result;
}

// Rolls a number up to 100 and returns 1 when it is not above the given chance, otherwise 0. Each
// call uses up one draw of the random generator, whatever the chance is.
RValue* Common_PercentChance(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::percent_chance]);
    frame.Line(1);
    const double r = Math_Random(100.0);
    frame.Line(2);
    // A roll equal to the chance counts as a hit: with a chance of 30, a roll of 30 gives 1 and
    // 30.1 gives 0.
    Game_ReturnReal(result, r - Game_ArgReal(argc, args, 0) <= 2 * kEpsilon ? 1.0 : 0.0);
    return result;
}

// Tests whether a value lies inside a range given by its centre and full width, with both ends
// excluded. Centre 10 and width 4 accept 9 but neither 8 nor 12; a width of 0 accepts nothing.
RValue* Common_Within(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::within]);
    const double value = Game_ArgReal(argc, args, 0), centre = Game_ArgReal(argc, args, 1);
    frame.Line(1);
    const double h = Game_ArgReal(argc, args, 2) / 2.0;
    frame.Line(2);
    const bool inside = Less(centre - h, value) && Less(value, centre + h);
    Game_ReturnReal(result, inside ? 1.0 : 0.0);
    return result;
}

namespace {

// The scripts below return the new list's id and never destroy the list, so that duty passes to
// their caller.
double NewList(CInstance* self) { return Game_CallReal(builtin::ds_list_create, self, {}); }

// The built-in's own return value goes into `out`, which is dropped here; only the list changes.
void ListAdd(CInstance* self, double list, RValue* value)
{
    OwnedValue out;
    RValue l = RValue_MakeReal(list);
    Game_CallInto(builtin::ds_list_add, self, out.get(), {&l, value});
}

// The entry is written straight into `out`, so a script can pass its own `result` and return the
// entry with its type intact.
void ListValue(CInstance* self, double list, double index, RValue* out)
{
    RValue l = RValue_MakeReal(list), i = RValue_MakeReal(index);
    Game_CallInto(builtin::ds_list_find_value, self, out, {&l, &i});
}

}  // namespace

// Cuts a text at each delimiter and returns a new list of the pieces. The text is eaten from the
// front: "a,b,,c" gives "a", "b", an empty string and "c". A text without the delimiter gives a
// list holding just that text.
RValue* Common_StringSplit(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::string_split]);
    frame.Line(1);
    const double list = NewList(self);
    RValue* delimiter = Game_Arg(argc, args, 1);
    OwnedValue text;
    // The loop shortens the text, so it works on a copy and leaves the caller's argument alone.
    text.v.CopyFrom(*Game_Arg(argc, args, 0));
    frame.Line(2);
    OwnedValue count;
    Game_CallInto(builtin::string_count, self, count.get(), {delimiter, text.get()});
    // Counted once before any cutting; n delimiters make n turns of the loop plus the remainder
    // added after it.
    const int64_t n = RValue_AsInt64(count.get());
    frame.Line(4);
    for (int64_t k = 0; k < n; ++k) {
        OwnedValue pos, piece, rest;
        Game_CallInto(builtin::string_pos, self, pos.get(), {delimiter, text.get()});
        // String positions start at 1, so the piece is one character shorter than the delimiter's
        // position: in "ab,c" the comma is at 3 and 2 characters are copied.
        RValue one = RValue_MakeReal(1.0), before = RValue_MakeReal(RValue_AsReal(pos.get()) - 1.0);
        Game_CallInto(builtin::string_copy, self, piece.get(), {text.get(), &one, &before});
        ListAdd(self, list, piece.get());
        // Deletes the piece together with the comma: removing 3 characters from "ab,c" leaves "c"
        // for the next turn.
        Game_CallInto(builtin::string_delete, self, rest.get(), {text.get(), &one, pos.get()});
        // Moves `rest` into `text`. The old string is released before it is overwritten, and
        // `rest` is then blanked so that the string now held by `text` is not released a second
        // time when `rest` goes out of scope.
        RValue_Free(text.get());
        text.v = rest.v;
        RValue_SetUndefined(rest.v);
    }
    frame.Line(5);
    // What follows the last delimiter is a piece too, even when empty: "a," gives "a" and an empty
    // string.
    ListAdd(self, list, text.get());
    Game_ReturnReal(result, list);
    return result;
}

// Builds a second list by reading the first from its last entry to its first; the source list
// stays as it was. An empty source starts the loop at -1, so the new list is empty as well.
RValue* Common_DsListReverse(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::ds_list_reverse]);
    const double list = Game_ArgReal(argc, args, 0);
    frame.Line(1);
    const double reversed = NewList(self);
    frame.Line(2);
    const int64_t size = int64_t(Game_CallReal(builtin::ds_list_size, self, {list}));
    for (int64_t i = size - 1; i >= 0; --i) {
        OwnedValue value;
        ListValue(self, list, double(i), value.get());
        ListAdd(self, reversed, value.get());
    }
    frame.Line(3);
    Game_ReturnReal(result, reversed);
    return result;
}

RValue* Common_DsListRandom(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::ds_list_random]);
    const double list = Game_ArgReal(argc, args, 0);
    frame.Line(1);
    // The random bound is inclusive, hence the minus one: a list of 5 entries draws an index from
    // 0 to 4.
    RValue last = RValue_MakeReal(Game_CallReal(builtin::ds_list_size, self, {list}) - 1.0);
    const int64_t index = Math_IRandom(RValue_AsInt64(&last));
    ListValue(self, list, double(index), result);
    return result;
}

// Removes every entry equal to the value, changing the caller's list in place. Each deletion
// shifts later entries down, so the search starts afresh each time: removing 2 from 1, 2, 2, 3
// deletes index 1 twice.
RValue* Common_DsListDeleteAll(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::ds_list_delete_all]);
    RValue list = RValue_MakeReal(Game_ArgReal(argc, args, 0));
    RValue* value = Game_Arg(argc, args, 1);
    frame.Line(1);
    for (;;) {
        OwnedValue pos, out;
        Game_CallInto(builtin::ds_list_find_index, self, pos.get(), {&list, value});
        // An index of -1 means no match is left, which is the loop's only way out.
        if (Game_RealEqual(RValue_AsReal(pos.get()), -1.0)) break;
        Game_CallInto(builtin::ds_list_delete, self, out.get(), {&list, pos.get()});
    }
    Game_ReturnReal(result, 0.0);
    return result;
}

// Collects the ids of the instances matching the argument and shuffles them. With no match the
// returned list is empty.
RValue* Common_InstanceListRandom(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::instance_list_random]);
    frame.Line(1);
    const double list = NewList(self);
    frame.Line(2);
    // The iterator changes these two copies as it walks, while `self` stays the caller for the
    // list calls.
    CInstance* it_self = self;
    CInstance* it_other = other;
    WithIterator it;
    if (VM_WithBegin(&it, &it_self, &it_other, int32_t(Game_ArgReal(argc, args, 0))) > 0) {
        do {
            RValue id = RValue_MakeReal(Game_GetReal(it_self, builtin_var::id));
            ListAdd(self, list, &id);
        } while (VM_WithNext(&it, &it_self));
    }
    // Stands outside the if, so the iteration is closed even when it matched nothing.
    VM_WithEnd(&it, &it_self, &it_other);
    frame.Line(3);
    Game_CallReal(builtin::ds_list_shuffle, self, {list});
    Game_ReturnReal(result, list);
    return result;
}

// Lists the matching instances from nearest to farthest. It asks for the nearest one, deactivates
// it so that the next query finds the one behind it, and reactivates them all at the end.
RValue* Common_InstanceNearestList(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::instance_nearest_list]);
    const double x = Game_ArgReal(argc, args, 0), y = Game_ArgReal(argc, args, 1);
    RValue* object = Game_Arg(argc, args, 2);
    frame.Line(1);
    const double list = NewList(self);
    frame.Line(2);
    std::vector<double> found;
    for (;;) {
        OwnedValue nearest;
        RValue vx = RValue_MakeReal(x), vy = RValue_MakeReal(y);
        Game_CallInto(builtin::instance_nearest, self, nearest.get(), {&vx, &vy, object});
        const double id = RValue_AsReal(nearest.get());
        // -4 is `noone`: no active instance is left to find.
        if (Game_RealEqual(id, -4.0)) break;
        RValue entry = RValue_MakeReal(id);
        ListAdd(self, list, &entry);
        found.push_back(id);
        // Without this the same instance would be found again on every turn and the loop would not
        // end.
        Game_CallReal(builtin::instance_deactivate_object, self, {id});
    }
    frame.Line(3);
    // Only the instances switched off above are switched on again, so others that were already
    // inactive stay so.
    for (double id : found) Game_CallReal(builtin::instance_activate_object, self, {id});
    frame.Line(4);
    Game_ReturnReal(result, list);
    return result;
}

RValue* Common_MouseOver(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[script_id::mouse_over]);
    frame.Line(1);
    const double mx = Game_GetReal(self, builtin_var::mouse_x), my = Game_GetReal(self, builtin_var::mouse_y);
    // The edges count as inside: with bbox_left at 10, a mouse at exactly 10 is over the instance.
    const bool over = mx - Game_GetReal(self, builtin_var::bbox_left) >= -kEpsilon &&
                      Game_GetReal(self, builtin_var::bbox_right) - mx >= -kEpsilon &&
                      my - Game_GetReal(self, builtin_var::bbox_top) >= -kEpsilon &&
                      Game_GetReal(self, builtin_var::bbox_bottom) - my >= -kEpsilon;
    Game_ReturnReal(result, over ? 1.0 : 0.0);
    return result;
}

namespace {

// target.x / target.y / target.image_angle; false (reported) when the target
// names no instance.
bool TargetReal(int32_t target, int32_t var, double* out)
{
    OwnedValue v;
    // `out` is written only on success, so callers must check the return value before using it.
    if (!Variable_GetBuiltinOf(target, Game_BuiltinVar(var).id, 0, v.get())) {
        char text[96];
        std::snprintf(text, sizeof text, "Unable to find any instance for object index '%d'", int(target));
        Error_ReportRuntime(text, false);
        return false;
    }
    *out = RValue_AsReal(v.get());
    return true;
}

}  // namespace

// Places the instance at the target's position plus a fixed offset that does not turn with the
// target. x is stored before y is looked up, so the two coordinates are handled one after the
// other.
RValue* Common_StickTo(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::stick_to]);
    Game_ScriptResultStart(result);
    const int32_t target = int32_t(Game_ArgReal(argc, args, 0));
    double tx = 0, ty = 0;
    frame.Line(1);
    if (!TargetReal(target, builtin_var::x, &tx)) return result;
    Game_SetReal(self, builtin_var::x, tx + Game_ArgReal(argc, args, 1));
    if (!TargetReal(target, builtin_var::y, &ty)) return result;
    Game_SetReal(self, builtin_var::y, ty + Game_ArgReal(argc, args, 2));
    return result;
}

// Places the instance at an offset that turns with the target, as if fixed to it. For a target at
// (100, 100) turned by 90, the offset (10, 0) has length 10 and direction 0, becomes direction 90,
// and ends at (100, 90), since y grows downward.
RValue* Common_StickToAngle(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    FrameGuard frame(kEntryNames[script_id::stick_to_angle]);
    Game_ScriptResultStart(result);
    const int32_t target = int32_t(Game_ArgReal(argc, args, 0));
    const double dx = Game_ArgReal(argc, args, 1), dy = Game_ArgReal(argc, args, 2);
    double tx = 0, ty = 0, ta = 0;
    frame.Line(1);
    if (!TargetReal(target, builtin_var::x, &tx) || !TargetReal(target, builtin_var::y, &ty)) return result;
    frame.Line(2);
    const float len = Math_PointDistance(float(tx), float(ty), float(tx + dx), float(ty + dy));
    const float dir = Math_PointDirection(float(tx), float(ty), float(tx + dx), float(ty + dy));
    frame.Line(3);
    // All three target values are read before anything is stored, so a failed lookup leaves the
    // instance where it was.
    if (!TargetReal(target, builtin_var::image_angle, &ta)) return result;
    frame.Line(4);
    const float turned = float(double(dir) + ta);
    Game_SetReal(self, builtin_var::x, tx + Math_LengthDirX(len, turned));
    Game_SetReal(self, builtin_var::y, ty + Math_LengthDirY(len, turned));
    frame.Line(5);
    // The fourth argument is an angle added to the target's own; 0 makes both face the same way.
    Game_SetReal(self, builtin_var::image_angle, ta + Game_ArgReal(argc, args, 3));
    return result;
}
