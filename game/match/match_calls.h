// Small helpers the match's events share: the game's own variables as
// numbers and words, built-ins called by name (through the game's reference
// table when it lists them, else through the registry), the `with` walk
// over an object's instances, and the sounds the match plays.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/values/rvalue.h"

struct CInstance;

namespace match {

// A value as a number: reals, integers and booleans; anything else is 0.
double Real(const RValue& value);

double Num(CInstance* inst, int32_t slot);
void SetNum(CInstance* inst, int32_t slot, double value);
bool IsWord(CInstance* inst, int32_t slot, const char* word);
void SetWord(CInstance* inst, int32_t slot, const char* word);
// One instance's variable into another's (any kind of value).
void CopyVar(CInstance* to, int32_t to_slot, CInstance* from, int32_t from_slot);

// Built-in variables by name.
double Builtin(CInstance* self, const char* name, int32_t index = 0);
void SetBuiltin(CInstance* self, const char* name, double value, int32_t index = 0);

// An argument of a built-in call: a number or a word.
struct Arg {
    Arg(double number) : value(RValue_MakeReal(number)) {}
    Arg(int number) : value(RValue_MakeReal(number)) {}
    Arg(uint32_t number) : value(RValue_MakeReal(number)) {}
    Arg(const char* word);
    Arg(const RValue* any);  // a copy of any value (null: undefined)
    RValue value;
};
// Calls a built-in by name and answers its result as a number.
double Call(CInstance* self, const char* name, std::initializer_list<Arg> args);
// string(value): the runner's text of a number.
std::string NumberText(CInstance* self, double value);
// choose() over numbers or over words, drawn as the built-in draws.
double Choose(std::initializer_list<double> values);
const char* ChooseWord(std::initializer_list<const char*> words);

// The `with` walk: the object's live instances, the most recently made
// first, collected before the first runs.
std::vector<CInstance*> WithCollect(int32_t object);
template <typename F>
void With(int32_t object, F&& f)
{
    for (CInstance* inst : WithCollect(object)) f(inst);
}

// audio_play_sound(sound, 2, loop) then audio_sound_gain(sound, gain, 0).
void PlaySound(CInstance* self, int32_t sound, bool loop, double gain);
double SoundVolume();

// The new instance, or null.
CInstance* Create(int32_t object, float x, float y);
void Destroy(CInstance* inst);
bool KeyHeld(int32_t key);
bool KeyPressed(int32_t key);
// Gamepad checks on the device self keeps in `pad_slot`, passed as it is
// (a scheme word converts as the built-in converts it).
bool PadHeld(CInstance* self, int32_t pad_slot, int32_t button);
bool PadPressed(CInstance* self, int32_t pad_slot, int32_t button);

// Frees a surface the instance keeps in `slot` when it exists.
void FreeSurfaceIn(CInstance* self, CInstance* owner, int32_t slot);

inline constexpr uint32_t kWhite = 0xFFFFFF;
inline constexpr uint32_t kCream = 255 | (217 << 8) | (179 << 16);
inline constexpr uint32_t kHighlight = 255 | (51 << 8) | (0 << 16);

}  // namespace match
