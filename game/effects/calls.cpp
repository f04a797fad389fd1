// The game-code helpers of the stroke and blood code.
#include "game/effects/calls.h"

#include <cstring>
#include <vector>

#include "core/maths/geometry.h"
#include "core/builtins/math_builtins.h"
#include "game/common/calls.h"
#include "game/common/slots.h"
#include "game/script_ids.h"
#include "game/vars.h"
#include "runner/collision/collision_queries.h"
#include "runner/events/commands.h"
#include "script/builtins/builtin_registry.h"

namespace fx {

// Wraps the game layer's slots, commands, scripts and built-ins in functions that take and return
// plain doubles. Numbers are boxed into RValues just before a call, and results that may be of
// another kind are checked with IsNumberPtr before AsNumber reads them. Strings and call results
// are freed here, so callers own nothing. Coordinates are narrowed to float on the way to the
// runner, and PlaySfx builds on PlaySfxNoPitch.
double Num(CInstance* self, int32_t slot) { return Game_SlotNum(self, slot); }

void SetNum(CInstance* self, int32_t slot, double value) { Game_SetSlotNum(self, slot, value); }

bool Is(CInstance* self, int32_t slot, const char* word) { return Game_SlotIsText(self, slot, word); }

void SetWord(CInstance* self, int32_t slot, const char* word) { Game_SetSlotText(self, slot, word); }

namespace {
// The gate for AsNumber: texts, undefined and other kinds fail here.
bool IsNumberPtr(const RValue* v)
{
    const RValueKind k = v->Kind();
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}
double AsNumber(const RValue* v)
{
    switch (v->Kind()) {
    case VALUE_REAL: return v->val;
    case VALUE_INT64: return double(v->v64);
    // Serves the INT32 and BOOL kinds. Call only after IsNumberPtr, or another kind's bits would
    // be read as an integer.
    default: return double(v->v32);
    }
}
}  // namespace

// Numeric kinds mix, so an INT32 3 equals a REAL 3.0, but the number 1 never equals the text "1".
// Two undefined values, or two null pointers, compare false.
bool SameValue(const RValue* a, const RValue* b)
{
    if (a == nullptr || b == nullptr) return false;
    if (IsNumberPtr(a) && IsNumberPtr(b)) return Eq(AsNumber(a), AsNumber(b));
    if (a->Kind() == VALUE_STRING && b->Kind() == VALUE_STRING) {
        const char* x = RValue_GetStringText(a);
        const char* y = RValue_GetStringText(b);
        return x != nullptr && y != nullptr && std::strcmp(x, y) == 0;
    }
    return false;
}

void CopyVar(CInstance* to, int32_t slot_to, CInstance* from, int32_t slot_from)
{
    RValue* dst = Game_Slot(to, slot_to);
    const RValue* src = Game_Slot(from, slot_from);
    // A variable copied onto itself is left untouched, as is the destination when either slot is
    // missing.
    if (dst == nullptr || src == nullptr || dst == src) return;
    RValue copy;
    RValue_SetUndefined(copy);
    // The copy is made before the old value is freed, so anything both slots share is still held
    // while the destination lets go of it.
    copy.CopyFrom(*src);
    RValue_Free(dst);
    *dst = copy;
}

CInstance* Create(int32_t object, double x, double y) { return Command_CreateInstance(object, float(x), float(y)); }

void Destroy(CInstance* self)
{
    if (self == nullptr || self->destroyed || self->deactivated) return;
    Command_DestroyInstance(self);
}

void Box(CInstance* self, double* left, double* top, double* right, double* bottom)
{
    // The edges are recomputed only when marked dirty; reading the fields directly could give the
    // box of an earlier position.
    if (self->bbox_dirty) Compute_BoundingBox(self, true);
    *left = self->bbox_left;
    *top = self->bbox_top;
    *right = self->bbox_right;
    *bottom = self->bbox_bottom;
}

void SetDepth(CInstance* self, double depth)
{
    // Goes through the game's variable setter by table position instead of writing the instance
    // field.
    RValue v = RValue_MakeReal(depth);
    Game_SetVar(self, Game_BuiltinVar(2), &v);
}

void SetBlend(CInstance* self, double colour)
{
    RValue v = RValue_MakeReal(colour);
    Game_SetVar(self, Game_BuiltinVar(11), &v);
}

bool RectMeets(CInstance* caller, double x1, double y1, double x2, double y2, int32_t target, bool notme)
{
    // Only whether something was hit is kept; the instance found is dropped.
    return Command_CollisionRectangle(caller, float(x1), float(y1), float(x2), float(y2), target, false, notme) !=
           nullptr;
}

bool PlaceMeeting(CInstance* self, double x, double y, int32_t target)
{
    return Command_PlaceMeeting(self, target, float(x), float(y));
}

double RandomRange(double a, double b) { return Math_RandomRange(a, b); }
double Random(double x) { return Math_Random(x); }
int64_t IRandom(int64_t n) { return Math_IRandom(n); }
int64_t IRandomRange(int64_t a, int64_t b) { return Math_IRandomRangeInt64(a, b); }

double Choose(std::initializer_list<double> values)
{
    RValue args[8];
    int count = 0;
    // At most eight values take part; a ninth would never be drawn.
    for (double v : values)
        if (count < 8) args[count++] = RValue_MakeReal(v);
    RValue result = RValue_MakeReal(0.0);
    Math_ChooseOf(&result, count, args);
    return result.val;
}

bool PercentChance(CInstance* self, double percent)
{
    RValue p = RValue_MakeReal(percent);
    RValue result = RValue_MakeReal(0.0);
    Game_CallScript(script_id::percent_chance, self, self, &result, {&p});
    // The script may answer with any kind of value, so its truth is taken by the game's own rule
    // before the result is freed.
    const bool yes = Game_IsTrue(result);
    RValue_Free(&result);
    return yes;
}

double Builtin(CInstance* self, int32_t index, std::initializer_list<double> args)
{
    return Game_CallReal(index, self, args);
}

void Script(int32_t script, CInstance* self, CInstance* other, std::initializer_list<double> args)
{
    // Code entries take an array of pointers, so the values live in this frame until the call
    // returns. Arguments past the twelfth are dropped, and the script number must be a valid row
    // of the code table.
    RValue values[12];
    RValue* pointers[12];
    int count = 0;
    for (double v : args)
        if (count < 12) {
            values[count] = RValue_MakeReal(v);
            pointers[count] = &values[count];
            ++count;
        }
    RValue result = RValue_MakeReal(0.0);
    Game_CodeTable()[script].function(self, other, &result, count, pointers);
    RValue_Free(&result);
}

double ShaderUniform(CInstance* self, int32_t shader, const char* name)
{
    RValue which = RValue_MakeReal(shader);
    RValue text;
    RValue_SetUndefined(text);
    RValue_CreateString(&text, name);
    RValue result = RValue_MakeReal(0.0);
    Game_Call(self, self, &result, Game_Builtin(bi::shader_get_uniform), {&which, &text});
    // The name string is ours and is released once the call has read it.
    RValue_Free(&text);
    // A result that is not a number becomes the handle -1.
    const double handle = IsNumberPtr(&result) ? AsNumber(&result) : -1;
    RValue_Free(&result);
    return handle;
}

namespace {
double BuiltinVarNumber(CInstance* self, int32_t index)
{
    RValue v = RValue_MakeReal(0.0);
    Game_GetVar(self, Game_BuiltinVar(index), &v);
    // Anything but a number reads as 0.
    const double answer = IsNumberPtr(&v) ? AsNumber(&v) : 0.0;
    RValue_Free(&v);
    return answer;
}
}  // namespace

double RoomWidth(CInstance* self) { return BuiltinVarNumber(self, 17); }
double RoomHeight(CInstance* self) { return BuiltinVarNumber(self, 35); }

// The sound is started before its pitch is set. Pitch and gain are addressed by the sound's own
// index, not by the handle audio_play_sound returns, which is dropped.
void PlaySfx(CInstance* self, int32_t sound, double pitch_low, double pitch_high)
{
    PlaySfxNoPitch(self, sound);
    Builtin(self, bi::audio_sound_pitch, {double(sound), RandomRange(pitch_low, pitch_high)});
}

void PlaySfxNoPitch(CInstance* self, int32_t sound)
{
    Builtin(self, bi::audio_play_sound, {double(sound), 2, 0});
    const RValue* volume = Game_GlobalSlot(global_var::soundvolume);
    // A missing or non-numeric volume variable gives gain 0, so the sound starts silent.
    const double gain = volume != nullptr && IsNumberPtr(volume) ? AsNumber(volume) : 0.0;
    Builtin(self, bi::audio_sound_gain, {double(sound), gain, 0});
}

bool SoundPlaying(CInstance* self, int32_t sound) { return Builtin(self, bi::audio_is_playing, {double(sound)}) > 0.5; }

double LengthDirX(double length, double direction) { return Math_LengthDirX(float(length), float(direction)); }
double LengthDirY(double length, double direction) { return Math_LengthDirY(float(length), float(direction)); }
double PointDistance(double x1, double y1, double x2, double y2)
{
    return Math_PointDistance(float(x1), float(y1), float(x2), float(y2));
}
// Red sits in the lowest byte: 79, 93, 125 gives 79 + 23808 + 8192000 = 8215887. Channels are not
// clamped, so each must be 0 to 255.
double MakeColour(int32_t red, int32_t green, int32_t blue) { return red + 256.0 * green + 65536.0 * blue; }

int32_t SpriteFrames(CInstance* self, int32_t sprite)
{
    return int32_t(Builtin(self, bi::sprite_get_number, {double(sprite)}));
}

}  // namespace fx
