// What the stroke and blood code does as compiled game code does it: the
// game's variables read as numbers or words with its comparison tolerance,
// instances made, destroyed and visited in `with` order, random draws in the
// generator's order, sound effects, and the built-ins of the reference table.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "core/values/rvalue.h"
#include "game/native.h"
#include "runner/instances/instance.h"
#include "runner/events/with_iteration.h"

namespace fx {

constexpr double kNoone = -4;
constexpr double kWhite = 16777215;

// Comparisons of compiled code: 1e-10 tolerance; NaN (not a number) meets nothing.
inline bool Eq(double a, double b) { return std::fabs(a - b) <= 1e-10; }
inline bool Le(double a, double b) { return a - b <= 1e-10; }
inline bool Lt(double a, double b) { return b - a > 1e-10; }
inline bool Ge(double a, double b) { return Le(b, a); }
inline bool Gt(double a, double b) { return Lt(b, a); }

// A variable as a number (NaN when it holds anything else or nothing).
double Num(CInstance* self, int32_t slot);
void SetNum(CInstance* self, int32_t slot, double value);
inline void AddNum(CInstance* self, int32_t slot, double delta) { SetNum(self, slot, Num(self, slot) + delta); }
// True when the variable holds exactly that text.
bool Is(CInstance* self, int32_t slot, const char* word);
void SetWord(CInstance* self, int32_t slot, const char* word);
// Equality of compiled code between two values: numbers within the
// tolerance, texts exactly, nothing else.
bool SameValue(const RValue* a, const RValue* b);
// to.slot_to = from.slot_from, whatever it holds.
void CopyVar(CInstance* to, int32_t slot_to, CInstance* from, int32_t slot_from);

// Instances. Create runs the new instance's Create event inside the call.
CInstance* Create(int32_t object, double x, double y);
// Instance creation evaluates its arguments from the last, so where both
// coordinates draw random numbers the y is drawn before the x.
template <class Px, class Py>
CInstance* CreateDrawn(int32_t object, Px px, Py py)
{
    const double y = py();
    const double x = px();
    return Create(object, x, y);
}
// instance_destroy: a destroyed or deactivated instance is left alone.
void Destroy(CInstance* self);
// Bounding box edges, brought up to date first.
void Box(CInstance* self, double* left, double* top, double* right, double* bottom);
void SetDepth(CInstance* self, double depth);
void SetBlend(CInstance* self, double colour);
inline double Blend(const CInstance* self) { return double(self->image_blend); }

// `with (target)`: body(instance) for every live instance, in the runner's order.
template <class Body>
void With(int32_t target, Body&& body)
{
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    WithIterator it;
    if (VM_WithBegin(&it, &self, &other, target) > 0) {
        do {
            body(self);
        } while (VM_WithNext(&it, &self));
    }
    VM_WithEnd(&it, &self, &other);
}

// collision_rectangle(x1, y1, x2, y2, target, false, notme) met something.
bool RectMeets(CInstance* caller, double x1, double y1, double x2, double y2, int32_t target, bool notme);
bool PlaceMeeting(CInstance* self, double x, double y, int32_t target);

// Random draws of the script built-ins.
double RandomRange(double a, double b);
double Random(double x);
int64_t IRandom(int64_t n);
int64_t IRandomRange(int64_t a, int64_t b);
double Choose(std::initializer_list<double> values);
// percent_chance through the game's script.
bool PercentChance(CInstance* self, double percent);

// audio_play_sound(sound, 2, false), its gain to the global sound volume at
// once, then its pitch to random_range(low, high).
void PlaySfx(CInstance* self, int32_t sound, double pitch_low, double pitch_high);
void PlaySfxNoPitch(CInstance* self, int32_t sound);
bool SoundPlaying(CInstance* self, int32_t sound);

double LengthDirX(double length, double direction);
double LengthDirY(double length, double direction);
double PointDistance(double x1, double y1, double x2, double y2);
double MakeColour(int32_t red, int32_t green, int32_t blue);
int32_t SpriteFrames(CInstance* self, int32_t sprite);

// A game script through the code table, real arguments; its result dropped.
void Script(int32_t script, CInstance* self, CInstance* other, std::initializer_list<double> args);

// shader_get_uniform(shader, name).
double ShaderUniform(CInstance* self, int32_t shader, const char* name);
// room_width and room_height.
double RoomWidth(CInstance* self);
double RoomHeight(CInstance* self);

// A built-in of the reference table by position, real arguments.
double Builtin(CInstance* self, int32_t index, std::initializer_list<double> args);

// Table positions of the built-ins used here.
namespace bi {
inline constexpr int32_t surface_exists = 1;
inline constexpr int32_t surface_create = 2;
inline constexpr int32_t draw_clear_alpha = 3;
inline constexpr int32_t draw_surface = 5;
inline constexpr int32_t draw_surface_ext = 6;
inline constexpr int32_t audio_play_sound = 18;
inline constexpr int32_t audio_sound_gain = 19;
inline constexpr int32_t shader_set_uniform_f = 46;
inline constexpr int32_t shader_get_uniform = 52;
inline constexpr int32_t sprite_get_number = 56;
inline constexpr int32_t audio_sound_pitch = 63;
inline constexpr int32_t audio_is_playing = 65;
inline constexpr int32_t shader_set = 68;
inline constexpr int32_t shader_reset = 69;
inline constexpr int32_t surface_free = 75;
inline constexpr int32_t action_set_friction = 94;
}  // namespace bi

}  // namespace fx
