// Small helpers the menu's events share: built-ins called by name with the
// script built-ins' own behaviour, instance and global variables read and
// written as reals or texts, the menu's sound rule and the ini accesses.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/values/rvalue.h"

struct CInstance;

namespace menu {

// Comparisons with the menus' tolerance.
inline bool Above(double value, double bound) { return value > bound + 1e-10; }
inline bool Below(double value, double bound) { return value < bound - 1e-10; }

// A row with no choice, white, and two variable numbers the menus share.
constexpr double kNone = -4;
constexpr double kWhite = 16777215;
constexpr int32_t kAsyncLoadVar = 37;
constexpr int32_t kImageAlphaVar = 27;

// One argument of a built-in call: a real or a text, released after the call.
struct Arg {
    RValue value;
    Arg(double real) : value(RValue_MakeReal(real)) {}
    Arg(int real) : value(RValue_MakeReal(real)) {}
    Arg(const char* text);
    Arg(const std::string& text) : Arg(text.c_str()) {}
    Arg(const RValue& copy);
    Arg(const Arg&) = delete;
    ~Arg();
};

// Calls the registered built-in `name` for self; the result is the caller's
// (release it with RValue_Free when it may hold a text).
RValue Call(CInstance* self, const char* name, std::initializer_list<const Arg*> args = {});
double CallReal(CInstance* self, const char* name, std::initializer_list<const Arg*> args = {});
bool CallTrue(CInstance* self, const char* name, std::initializer_list<const Arg*> args = {});
void CallVoid(CInstance* self, const char* name, std::initializer_list<const Arg*> args = {});

// Values by the game's comparison rules: a text never equals a number.
bool IsReal(const RValue& value);
bool IsText(const RValue& value, const char* text);
bool RealIs(const RValue& value, double real);
double AsReal(const RValue& value);  // 0 for anything that is not a number
// The value as `string` shows it.
std::string TextOf(CInstance* self, const RValue& value);

// The instance's own variables (slots of game/vars.def) and the globals.
RValue& Slot(CInstance* self, int32_t slot);
double Real(CInstance* self, int32_t slot);
void SetReal(CInstance* self, int32_t slot, double value);
void SetText(CInstance* self, int32_t slot, const char* text);
void SetValue(CInstance* self, int32_t slot, const RValue& value);
bool SlotIs(CInstance* self, int32_t slot, double real);
bool SlotIsText(CInstance* self, int32_t slot, const char* text);
double ArrayReal(CInstance* self, int32_t slot, int32_t index);
void SetArrayReal(CInstance* self, int32_t slot, int32_t index, double value);
void SetArrayText(CInstance* self, int32_t slot, int32_t index, const char* text);
RValue ArrayValue(CInstance* self, int32_t slot, int32_t index);  // a copy; caller releases
double Global(int32_t slot);
void SetGlobal(int32_t slot, double value);

// Built-in instance variables through the reference table.
double Alarm(CInstance* self, int32_t index);
void SetAlarm(CInstance* self, int32_t index, double steps);
double RoomWidth(CInstance* self);
double RoomHeight(CInstance* self);
double BuiltinReal(CInstance* self, int32_t table_index);
void SetBuiltinReal(CInstance* self, int32_t table_index, double value);

// Keyboard and pad tests of the step.
bool KeyPressed(CInstance* self, int32_t key);
bool KeyHeld(CInstance* self, int32_t key);
bool PadPressed(CInstance* self, double pad, int32_t button);
bool PadHeld(CInstance* self, double pad, int32_t button);

// A menu sound: played at priority 2 without looping, then the asset's gain
// set to the global sound volume at once.
void PlayMenuSound(CInstance* self, int32_t sound);

}  // namespace menu
