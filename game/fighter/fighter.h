// The fighter's own helpers: its variables read and written as compiled game
// code does (a number compares within the epsilon; a variable that holds no
// number fails every numeric test), its built-in variables through the
// reference tables, and the stage functions of its events.
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"
#include "game/common/calls.h"
#include "game/native.h"
#include "game/vars.h"

struct CInstance;

namespace fighter {

constexpr double kEpsilon = 1e-10;
constexpr double kNoone = -4.0;

bool IsNumber(const RValue& v);
// The variable as a real (0 when it holds no number).
double Num(CInstance* self, int32_t slot);
// Numeric tests: false when the variable holds no number.
bool Eq(CInstance* self, int32_t slot, double v);
bool Gt(CInstance* self, int32_t slot, double v);
bool Lt(CInstance* self, int32_t slot, double v);
bool Ge(CInstance* self, int32_t slot, double v);
bool Le(CInstance* self, int32_t slot, double v);
// Text test: false when the variable holds no text.
bool IsText(CInstance* self, int32_t slot, const char* text);
void Set(CInstance* self, int32_t slot, double v);
void SetText(CInstance* self, int32_t slot, const char* text);
void Copy(CInstance* self, int32_t slot, const RValue& v);
// `+=` and `-=` with the value rules: text in the variable stops the game
// with the runtime's fatal error, as compiled game code does.
void Add(CInstance* self, int32_t slot, double v);
void Sub(CInstance* self, int32_t slot, double v);

// Built-in variables (builtin_var::) and alarms.
inline double Bi(CInstance* self, int32_t var) { return Game_GetReal(self, var); }
inline void SetBi(CInstance* self, int32_t var, double v) { Game_SetReal(self, var, v); }
inline double Alarm(CInstance* self, int32_t n) { return Game_GetReal(self, builtin_var::alarm, n); }
inline void SetAlarm(CInstance* self, int32_t n, double v) { Game_SetReal(self, builtin_var::alarm, v, n); }

// Numbers compared as compiled code does.
inline bool RealEq(double a, double b) { return Game_RealEqual(a, b); }
inline bool RealGt(double a, double b) { return a - b > kEpsilon; }
inline bool RealLt(double a, double b) { return b - a > kEpsilon; }

// The sprite of a name in the loaded data (-1 when there is none).
int32_t SpriteNamed(const char* name);

// Costume: binds the sprite set of a costume family (0-15) and the fixed
// stroke and part sprites.
void BindFixedSprites(CInstance* self);
void BindFamily(CInstance* self, int32_t family);
// The family the costume variables name, or -1 when the hair names none.
int32_t CostumeFamily(CInstance* self);

// The running step's source line, for the stack trace (nothing outside the
// step event).
void StepLine(int32_t line);

// The friction step of the state blocks: a positive `hspd` is lowered by f
// and stopped at 0, then a negative one raised by f and stopped at 0. Its
// statements stand on the eleven lines from `line`.
void Friction(CInstance* self, double f, int32_t line);

// The mask switch: when the fighter lives, its own mask and that of every
// living fighter become `mask`. Its statements stand on the five lines from
// `line`, the test first.
void MaskSwitch(CInstance* self, double mask, int32_t line);

// Step stages, in the order the step runs them.
void StartUpDraw(CInstance* self);
void GatherInputs(CInstance* self);
void RunScheme(CInstance* self);
void OpeningOfNormalStep(CInstance* self);
void DeathOnset(CInstance* self);
void DeadState(CInstance* self);
void FreePath(CInstance* self);
void Breath(CInstance* self);
void StateBlocks(CInstance* self);
void MovementAndFacing(CInstance* self);
void HitStopBranch(CInstance* self);
void EndOfStep(CInstance* self);

// The stroke start and the blocks of the action states (actions.cpp).
void AttackStart(CInstance* self);
void BlockBlock(CInstance* self);
void TurnBlock(CInstance* self);
void DrawBlock(CInstance* self);
void DodgeBlock(CInstance* self);
void BusyBlock(CInstance* self);
void ArriveBlock(CInstance* self);
void ShoveBlock(CInstance* self);

// A breath puff in front of the face, dx pixels ahead; its four statements
// stand on the lines from `line`.
void BreathPuff(CInstance* self, double dx, int32_t line);

}  // namespace fighter

// The entries of obj_player and obj_pspawner.
#define FIGHTER_ENTRY(name) RValue* name(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
FIGHTER_ENTRY(Fighter_Create);
FIGHTER_ENTRY(Fighter_Alarm0);
FIGHTER_ENTRY(Fighter_Alarm1);
FIGHTER_ENTRY(Fighter_Alarm2);
FIGHTER_ENTRY(Fighter_Alarm3);
FIGHTER_ENTRY(Fighter_Alarm4);
FIGHTER_ENTRY(Fighter_Alarm5);
FIGHTER_ENTRY(Fighter_Alarm6);
FIGHTER_ENTRY(Fighter_Alarm7);
FIGHTER_ENTRY(Fighter_Alarm8);
FIGHTER_ENTRY(Fighter_Alarm9);
FIGHTER_ENTRY(Fighter_Alarm10);
FIGHTER_ENTRY(Fighter_Alarm11);
FIGHTER_ENTRY(Fighter_Step);
FIGHTER_ENTRY(Fighter_Draw);
FIGHTER_ENTRY(Fighter_Draw73);
FIGHTER_ENTRY(Fighter_KeyPress86);
FIGHTER_ENTRY(Fighter_ScrMouse);
FIGHTER_ENTRY(Fighter_ScrDodge);
FIGHTER_ENTRY(Fighter_ScrShove);
FIGHTER_ENTRY(Spawner_Create);
FIGHTER_ENTRY(Spawner_RoomStart);
#undef FIGHTER_ENTRY

// Code ids of the fighter's and the spawn record's events.
namespace fighter_code {
inline constexpr int32_t create = 138;
inline constexpr int32_t alarm0 = 139;  // alarm n is alarm0 + n
inline constexpr int32_t step = 151;
inline constexpr int32_t draw = 152;
inline constexpr int32_t spawner_create = 153;
inline constexpr int32_t spawner_room_start = 154;
inline constexpr int32_t key_v = 179;     // KeyPress 86
inline constexpr int32_t draw_end = 180;  // Draw 73
}  // namespace fighter_code
