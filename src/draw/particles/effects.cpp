/*
 * Turns one effect call into ready-made particles. Effect_Create first has Effect_Prepare make
 * sure that two particle systems, one below and one above, and a shared set of particle types
 * exist. It then fills a Builder with the call's values, and the method for the wanted kind sets
 * up its types before creating particles from them. Speeds and growth are multiplied by a speed
 * factor and lifetimes divided by it, so an effect looks much the same at higher frame rates. The
 * system and type ids live in g_effects between calls.
 */
#include "draw/particles/effects.h"

#include <cmath>
#include <cstdint>

#include "core/maths/random.h"
#include "draw/particles/particle_system.h"
#include "draw/particles/particle_type.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"

namespace {

// Type groups in creation order: 6 explosion, then three per kind, one rain, one snow.
enum : int {
    // Each value is the first index of a group in Effects::types. Most groups are indexed by size,
    // so a star of size 2 uses 21 + 2 = 23. Explosions take two per size, so size 2 uses 4 and 5.
    // Moving a group means moving all those after it and the total.
    kExplosionTypes = 0, kRingTypes = 6, kEllipseTypes = 9, kFireworkTypes = 12, kSmokeTypes = 15,
    kSmokeUpTypes = 18, kStarTypes = 21, kSparkTypes = 24, kFlareTypes = 27, kCloudTypes = 30,
    kRainType = 33, kSnowType = 34, kEffectTypeCount = 35
};

// An id of -1 stands for a system not made yet. The entries in types mean something only while
// types_made is true.
struct Effects {
    int32_t below = -1, above = -1;
    bool types_made = false;
    int32_t types[kEffectTypeCount] = {};
};
Effects g_effects;

bool EffectLayerRooms() { return Header_Settings().second_generation; }

// A count of steps scaled by the speed factor, to the nearest (halves to even);
// past int (half a tall room at a high speed) int's largest.
int32_t Steps(double n, float f)
{
    // Dividing by the factor lengthens a life as speeds shrink: 25 steps at a factor of 0.5 become
    // 50.
    const double steps = std::nearbyint(n / double(f));
    // The limits are tested before the cast, since converting an out-of-range double to an integer
    // is undefined. NaN fails both tests and is caught by the self-comparison, giving 0.
    if (steps >= 2147483647.0) return INT32_MAX;
    if (steps <= -2147483648.0) return INT32_MIN;
    return steps == steps ? int32_t(steps) : 0;
}

// Lives for a single call. The size must already be 0, 1 or 2, because it is used as an index
// without a check.
struct Builder {
    int32_t ps;
    float x, y;
    int size;  // 0, 1 or 2
    uint32_t colour;
    float f;

    int32_t Type(int group) const { return g_effects.types[group + size]; }
    template <typename T>
    T Pick(T small, T medium, T large) const { return size == 0 ? small : size == 1 ? medium : large; }

    // Two layers: 20 particles in the caller's colour that fly out and slow down, and a single one
    // in colour 0 that is given no speed here and swells in place.
    void Explosion() const
    {
        const int32_t first = g_effects.types[kExplosionTypes + 2 * size];
        const int32_t second = g_effects.types[kExplosionTypes + 2 * size + 1];
        const float start = Pick(0.1f, 0.3f, 0.4f);
        Particle_TypeShape(first, kShapeExplosion);
        Particle_TypeSize(first, start, start, Pick(0.05f, 0.1f, 0.2f) * f, 0);
        Particle_TypeOrientation(first, 0, 360, 0, 0, false);
        Particle_TypeDirection(first, 0, 360, 0, 0);
        const float speed = Pick(2.0f, 4.0f, 7.0f) * f;
        Particle_TypeSpeed(first, speed, speed, Pick(-0.1f, -0.18f, -0.2f) * f, 0);
        Particle_TypeAlpha2(first, 0.6f, 0);
        Particle_TypeLife(first, Steps(Pick(10, 12, 15), f), Steps(Pick(15, 17, 20), f));
        Particle_TypeShape(second, kShapeExplosion);
        Particle_TypeSize(second, start, start, Pick(0.1f, 0.2f, 0.4f) * f, 0);
        Particle_TypeOrientation(second, 0, 360, 0, 0, false);
        Particle_TypeAlpha2(second, 0.8f, 0);
        const int32_t life = Steps(Pick(15, 17, 20), f);
        Particle_TypeLife(second, life, life);
        Particle_CreateColour(ps, x, y, first, colour, 20);
        Particle_CreateColour(ps, x, y, second, 0, 1);
    }

    void Ring(int group, bool ellipse) const
    {
        const int32_t t = Type(group);
        Particle_TypeShape(t, kShapeRing);
        Particle_TypeAlpha2(t, 1, 0);
        // The ring starts at nothing and grows each step: a medium plain ring at factor 1 gains
        // 0.25 a step, so after 15 steps it is about 3.75.
        Particle_TypeSize(t, 0, 0, (ellipse ? Pick(0.2f, 0.35f, 0.6f) : Pick(0.15f, 0.25f, 0.4f)) * f, 0);
        if (ellipse) Particle_TypeScale(t, 1, 0.5f);
        Particle_TypeLife(t, Steps(Pick(10, 13, 18), f), Steps(Pick(12, 15, 20), f));
        Particle_CreateColour(ps, x, y, t, colour, 1);
    }

    void Firework() const
    {
        const int32_t t = g_effects.types[kFireworkTypes + 1];
        Particle_TypeShape(t, kShapeFlare);
        Particle_TypeSize(t, 0.1f, 0.2f, 0, 0);
        // The low end of the speed range is the same for every size, so sparks fill the burst
        // instead of forming a ring. The gravity set below, towards 270 degrees, then pulls them
        // down.
        Particle_TypeSpeed(t, 0.5f * f, Pick(3.0f, 6.0f, 8.0f) * f, 0, 0);
        Particle_TypeDirection(t, 0, 360, 0, 0);
        Particle_TypeAlpha2(t, 1, 0.4f);
        Particle_TypeLife(t, Steps(Pick(15, 20, 30), f), Steps(Pick(25, 30, 40), f));
        Particle_TypeGravity(t, Pick(0.1f, 0.15f, 0.17f) * f, 270);
        Particle_CreateColour(ps, x, y, t, colour, Pick(75, 150, 250));
    }

    void Smoke(bool rising) const
    {
        const int32_t t = Type(rising ? kSmokeUpTypes : kSmokeTypes);
        Particle_TypeShape(t, kShapeExplosion);
        Particle_TypeSize(t, Pick(0.2f, 0.4f, 0.4f), Pick(0.4f, 0.7f, 1.0f), -0.01f * f, 0);
        Particle_TypeAlpha2(t, 0.4f, 0);
        const int32_t life = Steps(Pick(25, 30, 50), f);
        Particle_TypeLife(t, life, life);
        if (rising) {
            Particle_TypeSpeed(t, Pick(3.0f, 5.0f, 6.0f) * f, Pick(4.0f, 6.0f, 7.0f) * f, 0, 0);
            Particle_TypeDirection(t, 90, 90, 0, 0);
        }
        const int32_t h = Pick(5, 15, 30);
        for (int k = Pick(6, 11, 16); k > 0; --k) {
            // The draw is made signed before h is taken off, so 3 less 5 gives -2 and not a huge
            // unsigned number. The y offset is drawn before x; swapping them changes the pattern a
            // given random seed produces.
            const float dy = float(int32_t(Random_Int(2 * h)) - h);
            const float dx = float(int32_t(Random_Int(2 * h)) - h);
            Particle_CreateColour(ps, x + dx, y + dy, t, colour, 1);
        }
    }

    void Star(int group, int32_t shape) const
    {
        const int32_t t = Type(group);
        const float start = Pick(0.4f, 0.75f, 1.2f);
        Particle_TypeShape(t, shape);
        // Shrink and life are matched so that the particle reaches size zero as it dies: 0.4 - 20
        // * 0.02, 0.75 - 25 * 0.03 and 1.2 - 30 * 0.04 are all 0. Change one and the other must
        // follow.
        Particle_TypeSize(t, start, start, Pick(-0.02f, -0.03f, -0.04f) * f, 0);
        Particle_TypeOrientation(t, 0, 360, 0, 0, false);
        const int32_t life = Steps(Pick(20, 25, 30), f);
        Particle_TypeLife(t, life, life);
        Particle_CreateColour(ps, x, y, t, colour, 1);
    }

    void Cloud() const
    {
        const int32_t t = Type(kCloudTypes);
        const float start = Pick(2.0f, 4.0f, 8.0f);
        Particle_TypeShape(t, kShapeExplosion);
        Particle_TypeSize(t, start, start, 0, 0);
        Particle_TypeScale(t, 1, 0.5f);
        // Fades in from nothing to 0.3 and out again. The cloud gets no speed, and its life is the
        // same for all sizes.
        Particle_TypeAlpha3(t, 0, 0.3f, 0);
        const int32_t life = Steps(100, f);
        Particle_TypeLife(t, life, life);
        Particle_CreateColour(ps, x, y, t, colour, 1);
    }

    // Rain and snow fall over the whole room: the call's x and y are not used.
    void Rain() const
    {
        const RunRoom* room = Run_State().room;
        const float width = room != nullptr ? float(room->width) : 0, height = room != nullptr ? float(room->height) : 0;
        const int32_t t = g_effects.types[kRainType];
        Particle_TypeShape(t, kShapeLine);
        Particle_TypeSize(t, 0.2f, 0.3f, 0, 0);
        Particle_TypeOrientation(t, 0, 0, 0, 0, true);
        Particle_TypeSpeed(t, 7 * f, 7 * f, 0, 0);
        Particle_TypeDirection(t, 260, 260, 0, 0);
        Particle_TypeAlpha1(t, 0.4f);
        // Long enough to cross the room: at height 600 and factor 1, 120 steps of 7 cover 840
        // along a nearly vertical path. With no room, the height and so the life are 0.
        const int32_t life = Steps(double(height) * 0.2, f);
        Particle_TypeLife(t, life, life);
        // Only a few drops are made per call, so steady rain takes repeated calls. They start
        // above the room's top edge, spread over 1.2 times its width because the 260-degree
        // direction drifts left.
        for (int k = Pick(2, 5, 9); k > 0; --k) {
            const float py = float(Random_Real(20)) - 30;
            const float px = float(Random_Real(1) * 1.2 * double(width));
            Particle_CreateColour(ps, px, py, t, colour, 1);
        }
    }

    void Snow() const
    {
        const RunRoom* room = Run_State().room;
        const float width = room != nullptr ? float(room->width) : 0, height = room != nullptr ? float(room->height) : 0;
        const int32_t t = g_effects.types[kSnowType];
        Particle_TypeShape(t, kShapeSnow);
        Particle_TypeSize(t, 0.1f, 0.25f, 0, 0);
        Particle_TypeAlpha1(t, 0.6f);
        Particle_TypeOrientation(t, 0, 360, 0, 0, false);
        Particle_TypeSpeed(t, 2.5f * f, 3 * f, 0, 0);
        Particle_TypeDirection(t, 240, 300, 0, 20);
        // Snow falls slower than rain, so it lives longer: 300 steps for a room 600 high at factor
        // 1.
        const int32_t life = Steps(double(height) * 0.5, f);
        Particle_TypeLife(t, life, life);
        for (int k = Pick(1, 3, 7); k > 0; --k) {
            const float py = float(Random_Real(20)) - 30;
            // Flakes drift to either side, so the 1.2-width band is moved 60 left: a room 1000
            // wide gets them from -60 to 1140.
            const float px = float(Random_Real(1) * 1.2 * double(width)) - 60;
            Particle_CreateColour(ps, px, py, t, colour, 1);
        }
    }
};

}  // namespace

float Effect_SpeedFactor()
{
    const RunState& run = Run_State();
    const double s = EffectLayerRooms() ? std::trunc(run.target_fps) : (run.room != nullptr ? run.room->speed : 0);
    const double m = run.fps;
    // Both rates must exceed 30, or effects run unscaled. With s = 60 and m = 55 the ratio is
    // under 1.2, so the factor is 30 / 60 = 0.5 and small dips don't alter it. With m = 40 the
    // ratio is 1.5 and the factor becomes 30 / 40 = 0.75.
    if (s > 30 && m > 30) return s / m < 1.2 ? float(30 / s) : float(30 / m);
    return 1;
}

// The systems are looked up on every call, so one that has been destroyed is made again. The types
// are guarded only by their flag, so whoever destroys them must also call Effect_ForgetTypes.
void Effect_Prepare()
{
    if (!Particle_SystemExists(g_effects.below)) {
        g_effects.below = Particle_SystemCreate(-1, true);
        Particle_SystemDepth(g_effects.below, EffectLayerRooms() ? 50.0f : 100000.0f);
    }
    if (!Particle_SystemExists(g_effects.above)) {
        g_effects.above = Particle_SystemCreate(-1, true);
        Particle_SystemDepth(g_effects.above, EffectLayerRooms() ? -15000.0f : -100000.0f);
    }
    if (!g_effects.types_made) {
        for (int32_t& t : g_effects.types) t = Particle_TypeCreate();
        g_effects.types_made = true;
    }
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour)
{
    // This must run before the Builder is filled, since the Builder copies a system id that may be
    // made here.
    Effect_Prepare();
    // Any size other than 0 or 2 counts as medium, so 7 becomes 1.
    const Builder b{below ? g_effects.below : g_effects.above, x, y, size == 0 ? 0 : size == 2 ? 2 : 1, colour,
                    Effect_SpeedFactor()};
    switch (kind) {
    case kEffectExplosion: b.Explosion(); break;
    case kEffectRing: b.Ring(kRingTypes, false); break;
    case kEffectEllipse: b.Ring(kEllipseTypes, true); break;
    case kEffectFirework: b.Firework(); break;
    case kEffectSmoke: b.Smoke(false); break;
    case kEffectSmokeUp: b.Smoke(true); break;
    case kEffectStar: b.Star(kStarTypes, kShapeStar); break;
    case kEffectSpark: b.Star(kSparkTypes, kShapeSpark); break;
    case kEffectFlare: b.Star(kFlareTypes, kShapeFlare); break;
    case kEffectCloud: b.Cloud(); break;
    case kEffectRain: b.Rain(); break;
    case kEffectSnow: b.Snow(); break;
    default: break;
    }
}

// Removes the particles but keeps the systems and types for the next effect.
void Effect_Clear()
{
    if (Particle_SystemExists(g_effects.below)) Particle_ParticlesClear(g_effects.below);
    if (Particle_SystemExists(g_effects.above)) Particle_ParticlesClear(g_effects.above);
}

int32_t Effect_BelowSystem() { return g_effects.below; }
int32_t Effect_AboveSystem() { return g_effects.above; }
void Effect_ForgetTypes() { g_effects.types_made = false; }
void Effect_Reset() { g_effects = Effects{}; }
