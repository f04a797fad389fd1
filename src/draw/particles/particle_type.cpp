/*
 * Stores the particle types, the settings for look, life and motion that particles refer to by
 * index. The setters find their type through one helper that does nothing when the index is
 * missing, and they store values as given, without checking ranges or other indices. Destroyed
 * slots are offered for reuse, so an index kept after its type is destroyed may later name a
 * different one.
 */
#include "draw/particles/particle_type.h"

#include <memory>
#include <vector>

#include "core/memory/free_slots.h"
#include "draw/particles/effects.h"

namespace {

// Each type has its own allocation, so a pointer from Particle_TypeGet survives growth of the
// table, though not destruction of the type.
std::vector<std::unique_ptr<ParticleType>> g_types;
FreeSlots g_free_types;

// Runs f at once and at most once, so the setters' lambdas can capture their arguments by
// reference.
template <typename F>
void With(int32_t index, F f)
{
    if (ParticleType* t = Particle_TypeGet(index)) f(*t);
}

// Writes only the words given and leaves the rest: two colours set after three keep the old third
// word in colour[2]. The mode is what tells how many count. Callers pass at most six.
void SetColours(int32_t index, int32_t mode, std::initializer_list<uint32_t> words)
{
    With(index, [&](ParticleType& t) {
        t.colour_mode = mode;
        int i = 0;
        for (uint32_t w : words) t.colour[i++] = w;
    });
}

}  // namespace

int32_t Particle_TypeCreate()
{
    // An index is vacant when it is past the table's end or its slot is empty.
    const size_t slot = size_t(g_free_types.Take([](int64_t i) { return size_t(i) >= g_types.size() || !g_types[size_t(i)]; }));
    if (slot >= g_types.size()) g_types.resize(slot + 1);
    g_types[slot] = std::make_unique<ParticleType>();
    ParticleType& t = *g_types[slot];
    // Particle_TypeReset carries these same fields over, so their starting values are fixed here.
    t.colour[3] = t.colour[4] = t.colour[5] = 0;
    t.additive = false;
    return int32_t(slot);
}

// The existence test keeps an index from being added to the free list twice.
void Particle_TypeDestroy(int32_t index)
{
    if (!Particle_TypeExists(index)) return;
    g_types[size_t(index)].reset();
    g_free_types.Add(index);
}

bool Particle_TypeExists(int32_t index) { return Particle_TypeGet(index) != nullptr; }

ParticleType* Particle_TypeGet(int32_t index)
{
    if (index < 0 || size_t(index) >= g_types.size()) return nullptr;
    return g_types[size_t(index)].get();
}

// Counts slots, including those of destroyed types, so it is a bound for indices and not the
// number of live types.
int32_t Particle_TypeCount() { return int32_t(g_types.size()); }

// Everything returns to its default except the last three colour words and the blend switch. After
// Particle_TypeColourRGB, for example, gmax, bmin and bmax stay in colour[3] to colour[5]. The
// result is built aside because the old values are still needed while copying.
void Particle_TypeReset(int32_t index)
{
    With(index, [](ParticleType& t) {
        const ParticleType defaults;
        ParticleType kept = defaults;
        for (int i = 3; i < 6; ++i) kept.colour[i] = t.colour[i];
        kept.additive = t.additive;
        t = kept;
    });
}

// Drops a sprite set earlier, whereas Particle_TypeSprite leaves the shape as it is.
void Particle_TypeShape(int32_t index, int32_t shape)
{
    With(index, [&](ParticleType& t) {
        t.shape = shape;
        t.sprite = -1;
    });
}

void Particle_TypeSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random)
{
    With(index, [&](ParticleType& t) {
        t.sprite = sprite;
        t.animate = animate;
        t.stretch = stretch;
        t.random_subimage = random;
    });
}

void Particle_TypeSize(int32_t index, float min, float max, float increment, float wiggle)
{
    With(index, [&](ParticleType& t) {
        t.size_min = min, t.size_max = max, t.size_increment = increment, t.size_wiggle = wiggle;
    });
}

void Particle_TypeScale(int32_t index, float xscale, float yscale)
{
    With(index, [&](ParticleType& t) { t.xscale = xscale, t.yscale = yscale; });
}

void Particle_TypeLife(int32_t index, int32_t min, int32_t max)
{
    With(index, [&](ParticleType& t) { t.life_min = min, t.life_max = max; });
}

// The spawned type is kept as a bare index, so it may be created later or be this very type.
void Particle_TypeStep(int32_t index, int32_t count, int32_t type)
{
    With(index, [&](ParticleType& t) { t.step_count = count, t.step_type = type; });
}

void Particle_TypeDeath(int32_t index, int32_t count, int32_t type)
{
    With(index, [&](ParticleType& t) { t.death_count = count, t.death_type = type; });
}

void Particle_TypeSpeed(int32_t index, float min, float max, float increment, float wiggle)
{
    With(index, [&](ParticleType& t) {
        t.speed_min = min, t.speed_max = max, t.speed_increment = increment, t.speed_wiggle = wiggle;
    });
}

void Particle_TypeDirection(int32_t index, float min, float max, float increment, float wiggle)
{
    With(index, [&](ParticleType& t) {
        t.direction_min = min, t.direction_max = max, t.direction_increment = increment, t.direction_wiggle = wiggle;
    });
}

void Particle_TypeOrientation(int32_t index, float min, float max, float increment, float wiggle, bool relative)
{
    With(index, [&](ParticleType& t) {
        t.orientation_min = min, t.orientation_max = max, t.orientation_increment = increment;
        t.orientation_wiggle = wiggle, t.orientation_relative = relative;
    });
}

void Particle_TypeGravity(int32_t index, float amount, float direction)
{
    With(index, [&](ParticleType& t) { t.gravity = amount, t.gravity_direction = direction; });
}

void Particle_TypeColour1(int32_t index, uint32_t c) { SetColours(index, kColourOne, {c}); }
void Particle_TypeColour2(int32_t index, uint32_t c1, uint32_t c2) { SetColours(index, kColourTwo, {c1, c2}); }
void Particle_TypeColour3(int32_t index, uint32_t c1, uint32_t c2, uint32_t c3)
{
    SetColours(index, kColourThree, {c1, c2, c3});
}
// Stores the same two words as Particle_TypeColour2; only the mode tells them apart.
void Particle_TypeColourMix(int32_t index, uint32_t c1, uint32_t c2) { SetColours(index, kColourMix, {c1, c2}); }
void Particle_TypeColourRGB(int32_t index, uint32_t rmin, uint32_t rmax, uint32_t gmin, uint32_t gmax, uint32_t bmin,
                            uint32_t bmax)
{
    // Fills all six words as minimum and maximum pairs, so nothing remains of earlier colours.
    SetColours(index, kColourRGB, {rmin, rmax, gmin, gmax, bmin, bmax});
}
void Particle_TypeColourHSV(int32_t index, uint32_t hmin, uint32_t hmax, uint32_t smin, uint32_t smax, uint32_t vmin,
                            uint32_t vmax)
{
    SetColours(index, kColourHSV, {hmin, hmax, smin, smax, vmin, vmax});
}

void Particle_TypeAlpha1(int32_t index, float a) { Particle_TypeAlpha3(index, a, a, a); }
// The middle value is the mean, so 1 and 0 are stored as 1, 0.5, 0. All three forms overwrite the
// whole alpha array.
void Particle_TypeAlpha2(int32_t index, float a1, float a2) { Particle_TypeAlpha3(index, a1, (a1 + a2) / 2, a2); }
void Particle_TypeAlpha3(int32_t index, float a1, float a2, float a3)
{
    With(index, [&](ParticleType& t) { t.alpha[0] = a1, t.alpha[1] = a2, t.alpha[2] = a3; });
}

void Particle_TypeBlend(int32_t index, bool additive)
{
    With(index, [&](ParticleType& t) { t.additive = additive; });
}

// The free list is emptied with the table, since its entries refer to slots that are gone. The
// effects are told last, because the type indices they hold no longer name their own types.
void Particle_TypeDestroyAll()
{
    g_types.clear();
    g_types.shrink_to_fit();
    g_free_types.Clear();
    Effect_ForgetTypes();
}
