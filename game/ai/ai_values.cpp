/*
 * Wraps the runner's instance slots, built-in variables and script calls in plain C++ values for
 * the opponent code. Reads pass through Get, which hands out a reference to the live slot, and Num
 * turns such a value into a double; writes go back through the setters or Copy. The comparisons
 * meet in Compare, so one tolerance governs them. Results that a runner call fills in are released
 * before the helper returns, so callers own nothing. SearchTarget fills `targ`, and Target then
 * turns that id into an instance.
 */
#include "game/ai/ai_values.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/maths/geometry.h"
#include "core/builtins/math_builtins.h"
#include "core/values/operators.h"
#include "core/values/value_compare.h"
#include "game/common/slots.h"
#include "game/duel_assets.h"
#include "game/native.h"
#include "game/script_ids.h"
#include "game/vars.h"
#include "runner/collision/collision_queries.h"
#include "runner/instances/instance.h"
#include "runner/events/with_iteration.h"

namespace ai {

namespace {
constexpr double kTolerance = 1e-10;
constexpr double kNoone = -4.0;
}  // namespace

const RValue& Get(CInstance* inst, int32_t slot)
{
    // One shared undefined value stands in for a missing slot, so a reference can be returned
    // either way. A reference to a real slot shows later writes to that slot.
    static const RValue unset = RValue_MakeUndefined();
    const RValue* value = Game_Slot(inst, slot);
    return value != nullptr ? *value : unset;
}

void SetReal(CInstance* inst, int32_t slot, double value) { Game_SetSlotNum(inst, slot, value); }

void SetWord(CInstance* inst, int32_t slot, const char* word) { Game_SetSlotText(inst, slot, word); }

void Copy(CInstance* to, int32_t slot, const RValue& value)
{
    RValue* v = Game_Slot(to, slot);
    if (v == nullptr || v == &value) return;
    // The slot takes over what `copy` holds, so `copy` is not released here; releasing it would
    // leave the slot with a dead value.
    RValue copy = RValue_MakeUndefined();
    copy.CopyFrom(value);  // `value` may live in the slot about to be released
    RValue_Free(v);
    *v = copy;
}

int Compare(const RValue& a, const RValue& b) { return RValue_Compare(&a, &b, kTolerance); }

bool Is(const RValue& value, const char* word)
{
    // The kind is checked first, so a number or an unset value matches no word.
    const char* text = value.Kind() == VALUE_STRING ? RValue_GetStringText(&value) : nullptr;
    return text != nullptr && std::strcmp(text, word) == 0;
}

bool IsNumber(const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64: return true;
    default: return false;
    }
}

double Num(const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return value.val;
    case VALUE_INT32: return double(value.v32);
    case VALUE_INT64: return double(value.v64);
    default: return 0.0;
    }
}

void CountDown(CInstance* inst, int32_t slot)
{
    // Subtracts in place by kind, so an integer counter stays an integer. Nothing stops at zero: a
    // counter that is not reloaded runs on below it, which is why its users test for at most 0.
    RValue* v = Game_Slot(inst, slot);
    if (v == nullptr) return;
    const RValue one = RValue_MakeReal(1.0);
    switch (v->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: v->val -= 1.0; break;
    case VALUE_INT32: v->v32 -= 1; break;
    case VALUE_INT64: v->v64 -= 1; break;
    default: RValue_TypeError("-=", v, &one); break;
    }
}

double Builtin(CInstance* inst, BuiltinVar var, int32_t index)
{
    RValue out = RValue_MakeUndefined();
    Game_GetVar(inst, Game_BuiltinVar(var), &out, index);
    const double value = Num(out);
    RValue_Free(&out);
    return value;
}

void SetBuiltin(CInstance* inst, BuiltinVar var, double value, int32_t index)
{
    RValue v = RValue_MakeReal(value);
    Game_SetVar(inst, Game_BuiltinVar(var), &v, index);
}

void SearchTarget(CInstance* self)
{
    if (!Equals(Get(self, var::targ), kNoone)) return;
    CInstance* it_self = self;
    CInstance* it_other = nullptr;
    WithIterator it;
    if (VM_WithBegin(&it, &it_self, &it_other, asset::obj_player) > 0) {
        do {
            // The loop does not stop at the first match, so the last one wins: players visited
            // with ids 7 and then 9 leave `targ` at 9.
            if (!Is(Get(it_self, var::pad_num), "ai")) SetReal(it_other, var::targ, Builtin(it_self, kId));
        } while (VM_WithNext(&it, &it_self));
    }
    VM_WithEnd(&it, &it_self, &it_other);
}

CInstance* Target(CInstance* self)
{
    const RValue& targ = Get(self, var::targ);
    // A value that is not a number is turned away here, since Num would make it 0 and look up
    // instance 0.
    if (!IsNumber(targ) || Equals(targ, kNoone)) return nullptr;
    CInstance* target = Instance_Find(int32_t(Num(targ)));
    if (target == nullptr || target->destroyed || target->deactivated) return nullptr;
    return target;
}

bool Chance(CInstance* self, CInstance* other, const RValue& percent)
{
    // The script gets a copy, so the caller's slot stays untouched whatever happens to the
    // argument.
    RValue argument = RValue_MakeUndefined();
    argument.CopyFrom(percent);
    RValue result = RValue_MakeUndefined();
    Game_CallScript(script_id::percent_chance, self, other, &result, {&argument});
    const bool success = Game_IsTrue(result);
    RValue_Free(&result);
    RValue_Free(&argument);
    return success;
}

double Choose(std::initializer_list<double> values)
{
    std::vector<RValue> options;
    for (double v : values) options.push_back(RValue_MakeReal(v));
    RValue result = RValue_MakeUndefined();
    Math_ChooseOf(&result, int(options.size()), options.data());
    const double picked = Num(result);
    RValue_Free(&result);
    return picked;
}

double RandomRange(double a, double b) { return Math_RandomRange(a, b); }

double PointDistance(double x1, double y1, double x2, double y2)
{
    return Math_PointDistance(float(x1), float(y1), float(x2), float(y2));
}

bool PlaceMeeting(CInstance* self, CInstance*, double x, double y, int32_t object)
{
    return Command_PlaceMeeting(self, object, float(x), float(y));
}

void Guard(CInstance* self, int up, int down)
{
    // Both inputs are written each time, so an earlier guard cannot stay half held.
    SetReal(self, var::up, up);
    SetReal(self, var::down, down);
}

void GuardTo(CInstance* self, const RValue& height)
{
    if (Is(height, "high")) Guard(self, 1, 0);
    else if (Is(height, "mid")) Guard(self, 0, 0);
    else if (Is(height, "low")) Guard(self, 0, 1);
}

}  // namespace ai
