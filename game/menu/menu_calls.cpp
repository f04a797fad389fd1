/*
 * Turns script built-ins and variable slots into plain C++ calls for the menu's pages. Call looks
 * a built-in up by name and runs it; CallReal, CallTrue and CallVoid wrap it and take what they
 * need from the result before releasing it. Slot is the base of the instance accessors, and the
 * setters that replace a whole cell release its old value first. The keyboard, pad and sound
 * helpers build Arg values on the stack, which have to live until their call has returned.
 */
#include "game/menu/menu_calls.h"

#include <cstring>
#include <string>

#include "core/values/rvalue_array.h"
#include "game/game_data.h"
#include "game/native.h"
#include "script/builtins/builtin_registry.h"

namespace menu {

namespace {

// Built-in reference table positions of the variables used here.
constexpr int32_t kAlarmVar = 16;
constexpr int32_t kRoomWidthVar = 17;
constexpr int32_t kRoomHeightVar = 35;

// Fallback cell that Slot hands out when a lookup finds nothing, so its callers always get a valid
// reference. It is shared by all instances and slots.
RValue g_menu_missing = RValue_MakeUndefined();

}  // namespace

Arg::Arg(const char* text) : value(RValue_MakeUndefined()) { RValue_CreateString(&value, text); }
Arg::Arg(const RValue& copy) : value(RValue_MakeUndefined()) { value.CopyFrom(copy); }
Arg::~Arg() { RValue_Free(&value); }

RValue Call(CInstance* self, const char* name, std::initializer_list<const Arg*> args)
{
    RValue result = RValue_MakeUndefined();
    const int id = Game_BuiltinIdByName(name);
    RValue* pointers[16];
    int count = 0;
    // Arguments past the sixteenth are dropped, because the pointer array holds 16. The pointers
    // aim into the caller's Arg objects, so nothing is copied here and nothing has to be released
    // here.
    for (const Arg* arg : args)
        if (count < 16) pointers[count++] = const_cast<RValue*>(&arg->value);
    Code_CallBuiltin(self, self, &result, count, id, pointers);
    return result;
}

double CallReal(CInstance* self, const char* name, std::initializer_list<const Arg*> args)
{
    RValue result = Call(self, name, args);
    // The number is taken out before the result is released, which lets this wrapper own the
    // result and leave its caller nothing to free.
    const double real = AsReal(result);
    RValue_Free(&result);
    return real;
}

bool CallTrue(CInstance* self, const char* name, std::initializer_list<const Arg*> args)
{
    RValue result = Call(self, name, args);
    const bool truth = Game_IsTrue(result);
    RValue_Free(&result);
    return truth;
}

void CallVoid(CInstance* self, const char* name, std::initializer_list<const Arg*> args)
{
    RValue result = Call(self, name, args);
    RValue_Free(&result);
}

bool IsReal(const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return true;
    default: return false;
    }
}

double AsReal(const RValue& value)
{
    // An int32 and a bool share the v32 field, so a bool holding 1 gives 1.0. An int64 beyond 2^53
    // may be rounded, since a double cannot hold each such integer.
    switch (value.Kind()) {
    case VALUE_REAL: return value.val;
    case VALUE_INT32:
    case VALUE_BOOL: return value.v32;
    case VALUE_INT64: return double(value.v64);
    default: return 0.0;
    }
}

bool IsText(const RValue& value, const char* text)
{
    // The kind is tested before the text is read, so the number 5 never matches the text "5".
    if (value.Kind() != VALUE_STRING) return false;
    const char* own = RValue_GetStringText(&value);
    return own != nullptr && std::strcmp(own, text) == 0;
}

std::string TextOf(CInstance* self, const RValue& value)
{
    const Arg copy(value);
    RValue text = Call(self, "string", {&copy});
    const char* own = text.Kind() == VALUE_STRING ? RValue_GetStringText(&text) : nullptr;
    // The characters are copied into a std::string before text is released, because own points at
    // characters that text holds. A missing text gives an empty string.
    std::string shown = own != nullptr ? own : "";
    RValue_Free(&text);
    return shown;
}

// The IsReal test is what keeps a text or an undefined value from matching 0, since AsReal turns
// both into 0.0.
bool RealIs(const RValue& value, double real) { return IsReal(value) && Game_RealEqual(AsReal(value), real); }

RValue& Slot(CInstance* self, int32_t slot)
{
    RValue* cell = Game_Slot(self, slot);
    if (cell == nullptr) {
        // Releasing the fallback cell on each miss drops whatever an earlier setter stored in it,
        // so that value is not handed to the next reader.
        RValue_Free(&g_menu_missing);
        return g_menu_missing;
    }
    return *cell;
}

double Real(CInstance* self, int32_t slot) { return AsReal(Slot(self, slot)); }

void SetReal(CInstance* self, int32_t slot, double value)
{
    RValue& cell = Slot(self, slot);
    RValue_Free(&cell);
    cell = RValue_MakeReal(value);
}

void SetText(CInstance* self, int32_t slot, const char* text)
{
    RValue& cell = Slot(self, slot);
    RValue_Free(&cell);
    RValue_CreateString(&cell, text);
}

void SetValue(CInstance* self, int32_t slot, const RValue& value)
{
    // The copy is made before the cell is released, so value may refer to the very cell being
    // written. The cell then takes the copy over, which is why the copy is not freed here.
    RValue copy = RValue_MakeUndefined();
    copy.CopyFrom(value);
    RValue& cell = Slot(self, slot);
    RValue_Free(&cell);
    cell = copy;
}

bool SlotIs(CInstance* self, int32_t slot, double real) { return RealIs(Slot(self, slot), real); }
bool SlotIsText(CInstance* self, int32_t slot, const char* text) { return IsText(Slot(self, slot), text); }

double ArrayReal(CInstance* self, int32_t slot, int32_t index)
{
    RValue value = ArrayValue(self, slot, index);
    const double real = AsReal(value);
    RValue_Free(&value);
    return real;
}

RValue ArrayValue(CInstance* self, int32_t slot, int32_t index)
{
    RValue copy = RValue_MakeUndefined();
    // An index without an element leaves the copy undefined, and ArrayReal then reports it as 0.0.
    const RValue* element = RValue_AsArrayElement(&Slot(self, slot), index);
    if (element != nullptr) copy.CopyFrom(*element);
    return copy;
}

void SetArrayReal(CInstance* self, int32_t slot, int32_t index, double value)
{
    RValue real = RValue_MakeReal(value);
    RValue_ArraySet(&Slot(self, slot), &real, index);
}

void SetArrayText(CInstance* self, int32_t slot, int32_t index, const char* text)
{
    RValue value = RValue_MakeUndefined();
    RValue_CreateString(&value, text);
    RValue_ArraySet(&Slot(self, slot), &value, index);
    // The local text is released after the store, whereas SetArrayReal has nothing to release
    // because a real owns no memory.
    RValue_Free(&value);
}

double Global(int32_t slot)
{
    RValue* cell = Game_GlobalSlot(slot);
    return cell != nullptr ? AsReal(*cell) : 0.0;
}

void SetGlobal(int32_t slot, double value)
{
    RValue* cell = Game_GlobalSlot(slot);
    // A global without a cell is skipped silently; Global reads such a slot as 0.0.
    if (cell == nullptr) return;
    RValue_Free(cell);
    *cell = RValue_MakeReal(value);
}

double BuiltinReal(CInstance* self, int32_t table_index)
{
    RValue value = RValue_MakeUndefined();
    Game_GetVar(self, Game_BuiltinVar(table_index), &value);
    const double real = AsReal(value);
    RValue_Free(&value);
    return real;
}

void SetBuiltinReal(CInstance* self, int32_t table_index, double value)
{
    RValue real = RValue_MakeReal(value);
    Game_SetVar(self, Game_BuiltinVar(table_index), &real);
}

double Alarm(CInstance* self, int32_t index)
{
    RValue value = RValue_MakeUndefined();
    // The alarm number travels as the array index of the one alarm variable. An idle alarm reads
    // -1, which ChangePending relies on.
    Game_GetVar(self, Game_BuiltinVar(kAlarmVar), &value, index);
    const double real = AsReal(value);
    RValue_Free(&value);
    return real;
}

void SetAlarm(CInstance* self, int32_t index, double steps)
{
    RValue real = RValue_MakeReal(steps);
    Game_SetVar(self, Game_BuiltinVar(kAlarmVar), &real, index);
}

double RoomWidth(CInstance* self) { return BuiltinReal(self, kRoomWidthVar); }
double RoomHeight(CInstance* self) { return BuiltinReal(self, kRoomHeightVar); }

bool KeyPressed(CInstance* self, int32_t key)
{
    const Arg k(key);
    return CallTrue(self, "keyboard_check_pressed", {&k});
}

bool KeyHeld(CInstance* self, int32_t key)
{
    const Arg k(key);
    return CallTrue(self, "keyboard_check", {&k});
}

bool PadPressed(CInstance* self, double pad, int32_t button)
{
    const Arg p(pad), b(button);
    return CallTrue(self, "gamepad_button_check_pressed", {&p, &b});
}

bool PadHeld(CInstance* self, double pad, int32_t button)
{
    const Arg p(pad), b(button);
    return CallTrue(self, "gamepad_button_check", {&p, &b});
}

void PlayMenuSound(CInstance* self, int32_t sound)
{
    // The volume is read anew for each sound, so a changed setting is heard from the next menu
    // sound on.
    const Arg s(sound), priority(2), loop(0.0), gain(Global(0)), time(0);
    CallVoid(self, "audio_play_sound", {&s, &priority, &loop});
    CallVoid(self, "audio_sound_gain", {&s, &gain, &time});
}

}  // namespace menu
