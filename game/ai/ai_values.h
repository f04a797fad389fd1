// What the computer opponent's scripts share: reads and writes of fighter
// variables by slot, the game's comparisons (numbers within 1e-10, value
// against value by the three-way comparison, words only as strings), the
// countdowns, the target and its search, built-in variables, and the random
// draws (percent_chance through the code table, choose and random_range on
// the runner's generator).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/values/rvalue.h"

struct CInstance;

namespace ai {

// Instance variable `slot` of `inst` (an unset stand-in when it has none).
const RValue& Get(CInstance* inst, int32_t slot);
void SetReal(CInstance* inst, int32_t slot, double value);
void SetWord(CInstance* inst, int32_t slot, const char* word);
void Copy(CInstance* to, int32_t slot, const RValue& value);

// Comparisons as game code makes them. An unset value is above every number.
int Compare(const RValue& a, const RValue& b);
inline int Compare(const RValue& a, double b) { return Compare(a, RValue_MakeReal(b)); }
inline int Compare(double a, const RValue& b) { return Compare(RValue_MakeReal(a), b); }
inline int Compare(double a, double b) { return Compare(RValue_MakeReal(a), RValue_MakeReal(b)); }
template <typename A, typename B>
bool AtMost(const A& a, const B& b) { return Compare(a, b) <= 0; }
template <typename A, typename B>
bool AtLeast(const A& a, const B& b) { return Compare(a, b) >= 0; }
template <typename A, typename B>
bool Exceeds(const A& a, const B& b) { return Compare(a, b) > 0; }
template <typename A, typename B>
bool Below(const A& a, const B& b) { return Compare(a, b) < 0; }
template <typename A, typename B>
bool Equals(const A& a, const B& b) { return Compare(a, b) == 0; }
// A string equal to `word`.
bool Is(const RValue& value, const char* word);
bool IsNumber(const RValue& value);
// The number a value holds; 0 for anything else.
double Num(const RValue& value);

// Numeric tests of the variant scripts, where a value that is not a number
// fails every test.
inline bool NumAtMost(const RValue& a, double b) { return IsNumber(a) && AtMost(a, b); }
inline bool NumAtLeast(const RValue& a, double b) { return IsNumber(a) && AtLeast(a, b); }
inline bool NumExceeds(const RValue& a, double b) { return IsNumber(a) && Exceeds(a, b); }
inline bool NumBelow(const RValue& a, double b) { return IsNumber(a) && Below(a, b); }
inline bool NumEquals(const RValue& a, double b) { return IsNumber(a) && Equals(a, b); }

// `slot` -= 1; a value that is not a number stops the game with the type error.
void CountDown(CInstance* inst, int32_t slot);

// Built-in variables through their reference records (game/tables.cpp order).
enum BuiltinVar : int32_t {
    kImageIndex = 4,
    kImageXScale = 5,
    kImageAngle = 7,
    kX = 8,
    kY = 9,
    kImageSpeed = 12,
    kId = 14,
    kAlarm = 16,
    kRoomWidth = 17,
};
double Builtin(CInstance* inst, BuiltinVar var, int32_t index = 0);
void SetBuiltin(CInstance* inst, BuiltinVar var, double value, int32_t index = 0);
inline double Alarm(CInstance* inst, int32_t n) { return Builtin(inst, kAlarm, n); }
inline void SetAlarm(CInstance* inst, int32_t n, double steps) { SetBuiltin(inst, kAlarm, steps, n); }

// When `targ` is -4: every obj_player, in the with-statement's order, whose
// `pad_num` is not the word "ai" writes its id into self's `targ`.
void SearchTarget(CInstance* self);
// The live instance `targ` names; null for -4 or an instance that is gone.
CInstance* Target(CInstance* self);

// percent_chance(percent) through the code table, taken above 0.5.
bool Chance(CInstance* self, CInstance* other, const RValue& percent);
// choose over numbers and random_range, drawn as the built-ins draw.
double Choose(std::initializer_list<double> values);
double RandomRange(double a, double b);

// point_distance, as the built-in computes it (single precision).
double PointDistance(double x1, double y1, double x2, double y2);
// place_meeting(x, y, object) of self.
bool PlaceMeeting(CInstance* self, CInstance* other, double x, double y, int32_t object);

// Guard inputs: "high" up, "low" down, "mid" neither; other values change nothing.
void GuardTo(CInstance* self, const RValue& height);
void Guard(CInstance* self, int up, int down);

}  // namespace ai
