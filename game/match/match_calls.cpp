// The match's shared helpers over the runner's routines.
#include "game/match/match_calls.h"

#include <cstring>
#include <string>

#include "core/builtins/math_builtins.h"
#include "game/native.h"
#include "game/vars.h"
#include "input/input_state.h"
#include "runner/builtins/builtins_instance.h"
#include "runner/events/commands.h"
#include "runner/instances/instance.h"
#include "runner/events/with_iteration.h"
#include "script/builtins/builtin_registry.h"
#include "script/builtins/builtin_variables.h"

namespace match {

namespace {

// Lets match code work with plain doubles and C strings instead of the runner's tagged values.
// Reads pass through Real, and writes replace what a slot held; a missing slot reads as 0 or false
// and ignores writes. Built-ins are found by name and run through CallValue, which hands back a
// value its caller must free, as Call and NumberText do. WithCollect gathers an object's instances
// into a list for the With template to walk.
RValue CallValue(CInstance* self, const char* name, std::initializer_list<Arg> args)
{
    // Room for 16 arguments, so a call may pass no more than that.
    RValue* pointers[16];
    int32_t n = 0;
    // The pointers lead into the caller's Arg list, which therefore has to outlive the call.
    for (const Arg& a : args) pointers[n++] = const_cast<RValue*>(&a.value);
    RValue result = RValue_MakeUndefined();
    Code_CallBuiltin(self, self, &result, n, Game_BuiltinIdByName(name), pointers);
    return result;
}

}  // namespace

// Arg declares no destructor; Call frees the string once the built-in has returned.
Arg::Arg(const char* word) : value(RValue_MakeUndefined()) { RValue_CreateString(&value, word); }
Arg::Arg(const RValue* any) : value(RValue_MakeUndefined())
{
    if (any != nullptr) value.CopyFrom(*any);
}

// Text isn't parsed: a string holding "12" gives 0, not 12. Very large 64-bit integers may lose
// their lowest digits as doubles.
double Real(const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_REAL: return value.val;
    case VALUE_INT32:
    case VALUE_BOOL: return value.v32;
    case VALUE_INT64: return double(value.v64);
    default: return 0.0;
    }
}

// A result of 0 can mean a stored zero, a missing slot or a value that isn't a number.
double Num(CInstance* inst, int32_t slot)
{
    const RValue* v = Game_Slot(inst, slot);
    return v != nullptr ? Real(*v) : 0.0;
}

void SetNum(CInstance* inst, int32_t slot, double value)
{
    if (RValue* v = Game_Slot(inst, slot)) {
        // The old value may be a string, which would leak if it were simply overwritten.
        RValue_Free(v);
        *v = RValue_MakeReal(value);
    }
}

// A number or a missing slot is no match for any word, so a negated test counts them as "something
// else"; Human in round_flow.cpp relies on this.
bool IsWord(CInstance* inst, int32_t slot, const char* word)
{
    const RValue* v = Game_Slot(inst, slot);
    if (v == nullptr || v->Kind() != VALUE_STRING) return false;
    const char* text = RValue_GetStringText(v);
    return text != nullptr && std::strcmp(text, word) == 0;
}

void SetWord(CInstance* inst, int32_t slot, const char* word)
{
    if (RValue* v = Game_Slot(inst, slot)) RValue_SetString(v, word);
}

void CopyVar(CInstance* to, int32_t to_slot, CInstance* from, int32_t from_slot)
{
    RValue* dst = Game_Slot(to, to_slot);
    const RValue* src = Game_Slot(from, from_slot);
    if (dst == nullptr) return;
    if (src == nullptr) {
        // A missing source counts as 0, the same as Num would read it.
        SetNum(to, to_slot, 0);
        return;
    }
    if (src == dst) return;
    // The copy is complete before the old value is released, and the slot then takes over its
    // contents, so it isn't freed here.
    RValue copy = RValue_MakeUndefined();
    copy.CopyFrom(*src);
    RValue_Free(dst);
    *dst = copy;
}

double Builtin(CInstance* self, const char* name, int32_t index)
{
    RValue out = RValue_MakeUndefined();
    Variable_GetValue(self, Variable_FindBuiltin(name), index, &out);
    const double value = Real(out);
    RValue_Free(&out);
    return value;
}

void SetBuiltin(CInstance* self, const char* name, double value, int32_t index)
{
    RValue v = RValue_MakeReal(value);
    Variable_SetValue(self, Variable_FindBuiltin(name), index, &v);
}

double Call(CInstance* self, const char* name, std::initializer_list<Arg> args)
{
    RValue result = CallValue(self, name, args);
    const double value = Real(result);
    RValue_Free(&result);
    // The list is spent after one call. An Arg built from a variable holds a copy, so freeing it
    // leaves the variable alone.
    for (const Arg& a : args) RValue_Free(const_cast<RValue*>(&a.value));
    return value;
}

std::string NumberText(CInstance* self, double value)
{
    RValue result = CallValue(self, "string", {value});
    const char* text = RValue_GetStringText(&result);
    // Copied out first, because the text belongs to the result freed on the next line.
    std::string out = text != nullptr ? text : "";
    RValue_Free(&result);
    return out;
}

double Choose(std::initializer_list<double> values)
{
    // Takes 1 to 16 values.
    RValue choices[16];
    int32_t n = 0;
    for (double v : values) choices[n++] = RValue_MakeReal(v);
    RValue result = RValue_MakeUndefined();
    Math_ChooseOf(&result, n, choices);
    const double value = Real(result);
    RValue_Free(&result);
    return value;
}

const char* ChooseWord(std::initializer_list<const char*> words)
{
    // The same single draw as choose over the words themselves.
    RValue choices[16];
    int32_t n = 0;
    // Draws an index instead of a word: three words give the choices 0, 1 and 2, and a draw of 2
    // returns the third. The pointer returned is the caller's own, so there is nothing to free.
    for (size_t i = 0; i < words.size(); ++i) choices[n++] = RValue_MakeReal(double(i));
    RValue result = RValue_MakeUndefined();
    Math_ChooseOf(&result, n, choices);
    const int32_t picked = int32_t(Real(result));
    RValue_Free(&result);
    return words.begin()[picked];
}

std::vector<CInstance*> WithCollect(int32_t object)
{
    std::vector<CInstance*> found;
    WithIterator it;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    if (VM_WithBegin(&it, &self, &other, object) > 0) {
        // A positive count means self is already on the first instance, hence the test at the end
        // of the loop.
        do found.push_back(self);
        while (VM_WithNext(&it, &self));
    }
    VM_WithEnd(&it, &self, &other);
    return found;
}

double SoundVolume()
{
    const RValue* v = Game_GlobalSlot(global_var::soundvolume);
    return v != nullptr ? Real(*v) : 0.0;
}

void PlaySound(CInstance* self, int32_t sound, bool loop, double gain)
{
    Call(self, "audio_play_sound", {sound, 2, loop ? 1 : 0});
    Call(self, "audio_sound_gain", {sound, gain, 0});
}

CInstance* Create(int32_t object, float x, float y) { return Command_CreateInstance(object, x, y); }

void Destroy(CInstance* inst)
{
    if (inst != nullptr) Instance_Destroy(inst, inst, 0, nullptr);
}

bool KeyHeld(int32_t key) { return IO_KeyHeld(key) != 0; }
bool KeyPressed(int32_t key) { return IO_KeyPressed(key) != 0; }

bool PadHeld(CInstance* self, int32_t pad_slot, int32_t button)
{
    return Call(self, "gamepad_button_check", {Game_Slot(self, pad_slot), button}) > 0.5;
}

bool PadPressed(CInstance* self, int32_t pad_slot, int32_t button)
{
    return Call(self, "gamepad_button_check_pressed", {Game_Slot(self, pad_slot), button}) > 0.5;
}

void FreeSurfaceIn(CInstance* self, CInstance* owner, int32_t slot)
{
    const double surface = Num(owner, slot);
    // The slot keeps its old id after the free; this check is what lets both room end and destroy
    // ask for the same surface.
    if (Call(self, "surface_exists", {surface}) > 0.5) Call(self, "surface_free", {surface});
}

}  // namespace match
