// The arena's toolkit over the runner's routines.
#include "game/arena/arena_api.h"

#include <cmath>
#include <cstring>

#include "core/builtins/math_builtins.h"
#include "game/common/slots.h"
#include "game/script_ids.h"
#include "runner/builtins/builtins_instance.h"
#include "runner/instances/instance.h"
#include "script/builtins/builtin_registry.h"

namespace arena {

// Gives arena code a small set of calls for an instance's variables, random draws, and the making,
// finding and removing of instances, all passed on to the runner. Script variables go through
// slots, while built-in ones such as depth and alarm go through the runner's variable access.
// Results come back as plain numbers, flags or pointers, and the helpers that return a number free
// the runner's value themselves.
double Num(CInstance* self, int32_t slot) { return Game_SlotNum(self, slot); }

void SetNum(CInstance* self, int32_t slot, double value) { Game_SetSlotNum(self, slot, value); }

void SetText(CInstance* self, int32_t slot, const char* text) { Game_SetSlotText(self, slot, text); }

bool IsText(CInstance* self, int32_t slot, const char* text) { return Game_SlotIsText(self, slot, text); }

// Does nothing if either slot is absent. The copy is taken before the old value is freed, so
// copying a slot onto itself works.
void CopyVar(CInstance* to, CInstance* from, int32_t slot)
{
    const RValue* source = Game_Slot(from, slot);
    RValue* target = Game_Slot(to, slot);
    if (source == nullptr || target == nullptr) return;
    RValue copy;
    RValue_SetUndefined(copy);
    copy.CopyFrom(*source);
    RValue_Free(target);
    *target = copy;
}

void SetDepth(CInstance* self, double depth)
{
    RValue v = R(depth);
    Game_SetVar(self, Game_BuiltinVar(::builtin_var::depth), &v);
}

void SetAlarm(CInstance* self, int32_t index, double steps)
{
    // The alarm number travels as the array index of the built-in variable.
    RValue v = R(steps);
    Game_SetVar(self, Game_BuiltinVar(::builtin_var::alarm), &v, index);
}

namespace {
double ReadVar(CInstance* self, int32_t index)
{
    RValue v = RValue_MakeUndefined();
    Game_GetVar(self, Game_BuiltinVar(index), &v);
    // A value that is not a real reads as 0. The number is taken out before the value is freed.
    const double d = v.Kind() == VALUE_REAL ? v.val : 0.0;
    RValue_Free(&v);
    return d;
}
}  // namespace

// Room size belongs to no instance, hence the null.
double RoomWidth() { return ReadVar(nullptr, ::builtin_var::room_width); }
double RoomHeight() { return ReadVar(nullptr, ::builtin_var::room_height); }
double SpriteWidth(CInstance* self) { return ReadVar(self, ::builtin_var::sprite_width); }
double SpriteHeight(CInstance* self) { return ReadVar(self, ::builtin_var::sprite_height); }

double RandomRange(double a, double b) { return Math_RandomRange(a, b); }
double Random(double x) { return Math_Random(x); }
// The casts drop fractions towards zero, so bounds of 1.9 and 4.9 draw from 1 to 4.
double IRandomRange(double a, double b) { return double(Math_IRandomRangeInt64(int64_t(a), int64_t(b))); }

double Choose(std::initializer_list<double> values)
{
    RValue items[16];
    int n = 0;
    // Values past the sixteenth are ignored: out of 20, the last four can't be chosen.
    for (double d : values)
        if (n < 16) items[n++] = R(d);
    RValue result = RValue_MakeUndefined();
    Math_ChooseOf(&result, n, items);
    return result.Kind() == VALUE_REAL ? result.val : 0.0;
}

bool PercentChance(CInstance* self, double p)
{
    RValue result = RValue_MakeUndefined();
    RValue arg = R(p);
    // The instance stands as both self and other for the script.
    Game_CallScript(script_id::percent_chance, self, self, &result, {&arg});
    const bool yes = Game_IsTrue(result);
    RValue_Free(&result);
    return yes;
}

CInstance* Create(double x, double y, int32_t object_index)
{
    const int32_t id = Instance_Create(float(x), float(y), object_index);
    // A negative id means nothing was created and becomes null.
    return id < 0 ? nullptr : Instance_Find(id);
}

void Destroy(CInstance* self) { Instance_Destroy(self, self, 0, nullptr); }

CInstance* Find(double id)
{
    // Written as a negated test so that NaN is refused along with negative ids before the cast to
    // an integer.
    if (!(id >= 0)) return nullptr;
    CInstance* i = Instance_Find(int32_t(id));
    // An instance already marked destroyed counts as not found, even if the runner can still look
    // it up.
    return i != nullptr && !i->destroyed ? i : nullptr;
}

namespace {
RValue* CallWith(int32_t id, CInstance* self, CInstance* other, RValue* result, std::initializer_list<RValue> args)
{
    // The list's elements are const, while the builtin takes pointers to writable values, so each
    // is copied first. Arguments past 16 are dropped.
    RValue copies[16];
    RValue* pointers[16];
    int n = 0;
    for (const RValue& a : args) {
        if (n == 16) break;
        copies[n] = a;
        pointers[n] = &copies[n];
        ++n;
    }
    return Code_CallBuiltin(self, other, result, n, id, pointers);
}
}  // namespace

// The caller owns what lands in result and frees it, as CallNamedReal does.
RValue* CallNamed(const char* name, CInstance* self, CInstance* other, RValue* result,
                  std::initializer_list<RValue> args)
{
    return CallWith(Game_BuiltinIdByName(name), self, other, result, args);
}

double CallNamedReal(const char* name, CInstance* self, std::initializer_list<RValue> args)
{
    RValue result = RValue_MakeUndefined();
    CallNamed(name, self, self, &result, args);
    // A result that is not a real is reduced to its truth value, 1 or 0.
    const double d = result.Kind() == VALUE_REAL ? result.val : Game_IsTrue(result) ? 1.0 : 0.0;
    RValue_Free(&result);
    return d;
}

// Matches CallNamedReal, but finds the function by its builtin index instead of its name.
double CallReal(int32_t builtin, CInstance* self, std::initializer_list<RValue> args)
{
    RValue result = RValue_MakeUndefined();
    CallWith(Game_Builtin(builtin).id, self, self, &result, args);
    const double d = result.Kind() == VALUE_REAL ? result.val : Game_IsTrue(result) ? 1.0 : 0.0;
    RValue_Free(&result);
    return d;
}

}  // namespace arena
