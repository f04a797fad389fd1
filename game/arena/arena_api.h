// The small toolkit the arena's objects are written against: the game's own
// variables as numbers, instances by id, the engine's random draws (in the
// order compiled code draws them), creation and destruction, the
// with-statement walk, and built-ins called by name through the registry
// for those the reference table does not list.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/values/rvalue.h"
#include "game/common/refs.h"
#include "game/native.h"
#include "game/vars.h"

struct CInstance;

namespace arena {

constexpr double kNone = -4;
constexpr uint32_t kWhite = 16777215;

// A game variable as a number: reals, integers and booleans; anything else
// (unset, a string) reads as NaN, which fails every comparison.
double Num(CInstance* self, int32_t slot);
void SetNum(CInstance* self, int32_t slot, double value);
void SetText(CInstance* self, int32_t slot, const char* text);
// True when the variable holds exactly this string.
bool IsText(CInstance* self, int32_t slot, const char* text);
// Copies the variable's value as it is (an unset value stays unset).
void CopyVar(CInstance* to, CInstance* from, int32_t slot);

// Built-in variables that need the runner's setter (depth re-sorts the
// instance; alarm takes any index as compiled code does).
void SetDepth(CInstance* self, double depth);
void SetAlarm(CInstance* self, int32_t index, double steps);
double RoomWidth();
double RoomHeight();
double SpriteWidth(CInstance* self);
double SpriteHeight(CInstance* self);

// The engine's random draws.
double RandomRange(double a, double b);
double Random(double x);
double IRandomRange(double a, double b);
double Choose(std::initializer_list<double> values);
// percent_chance through the game script.
bool PercentChance(CInstance* self, double p);

// instance_create: the new instance (Create has run), null on failure.
CInstance* Create(double x, double y, int32_t object_index);
// instance_destroy() on self.
void Destroy(CInstance* self);
// The live instance with this id, or null.
CInstance* Find(double id);

// with (target) { body(instance) }: the instances collected when it starts,
// each run as self with `self` as other.
template <typename Body>
void With(CInstance* self, int32_t target, Body body);

// A built-in by name through the registry; args as values.
RValue* CallNamed(const char* name, CInstance* self, CInstance* other, RValue* result,
                  std::initializer_list<RValue> args);
double CallNamedReal(const char* name, CInstance* self, std::initializer_list<RValue> args);
// A built-in of the game's reference table by position.
double CallReal(int32_t builtin, CInstance* self, std::initializer_list<RValue> args);
inline RValue R(double d) { return RValue_MakeReal(d); }

}  // namespace arena

#include "game/arena/arena_with.inl"

namespace arena {

// The game's numeric comparisons: equal within 1e-10, strict ones by more.
inline bool Eq(double a, double b) { return Game_RealEqual(a, b); }
inline bool Lt(double a, double b) { return b - a > 1e-10; }
inline bool Gt(double a, double b) { return a - b > 1e-10; }
inline bool Ge(double a, double b) { return a - b >= -1e-10; }
inline bool Le(double a, double b) { return b - a >= -1e-10; }

}  // namespace arena
