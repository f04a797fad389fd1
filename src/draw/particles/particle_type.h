// Particle types: the recipe every particle is started from and moved by
// (look, size, life, motion, colour and alpha over the life, spawning).
// Types live in one table addressed by index; a missing index makes every
// operation do nothing (or answer false / "does not exist").
#pragma once

#include <cstdint>

enum ParticleShape : int32_t {
    kShapePixel, kShapeDisk, kShapeSquare, kShapeLine, kShapeStar, kShapeCircle, kShapeRing,
    kShapeSphere, kShapeFlare, kShapeSpark, kShapeExplosion, kShapeCloud, kShapeSmoke, kShapeSnow,
    kShapeCount
};

enum ParticleColourMode : int32_t { kColourOne, kColourTwo, kColourThree, kColourRGB, kColourHSV, kColourMix };

struct ParticleType {
    int32_t sprite = -1;
    bool animate = true, stretch = false, random_subimage = false;
    int32_t shape = 0;
    float size_min = 1, size_max = 1, size_increment = 0, size_wiggle = 0;
    float xscale = 1, yscale = 1;
    int32_t life_min = 100, life_max = 100;
    int32_t death_type = 0, death_count = 0;
    int32_t step_type = 0, step_count = 0;
    float speed_min = 0, speed_max = 0, speed_increment = 0, speed_wiggle = 0;
    float direction_min = 0, direction_max = 0, direction_increment = 0, direction_wiggle = 0;
    float gravity = 0, gravity_direction = 270;
    float orientation_min = 0, orientation_max = 0, orientation_increment = 0, orientation_wiggle = 0;
    bool orientation_relative = false;
    int32_t colour_mode = kColourOne;
    uint32_t colour[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
    float alpha[3] = {1, 1, 1};
    bool additive = false;
};

int32_t Particle_TypeCreate();
void Particle_TypeDestroy(int32_t index);
bool Particle_TypeExists(int32_t index);
// Null for a missing type.
ParticleType* Particle_TypeGet(int32_t index);
int32_t Particle_TypeCount();  // [for tests]
// Defaults, keeping colour words 4-6 and the additive flag.
void Particle_TypeReset(int32_t index);
void Particle_TypeShape(int32_t index, int32_t shape);
void Particle_TypeSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random);
void Particle_TypeSize(int32_t index, float min, float max, float increment, float wiggle);
void Particle_TypeScale(int32_t index, float xscale, float yscale);
void Particle_TypeLife(int32_t index, int32_t min, int32_t max);
void Particle_TypeStep(int32_t index, int32_t count, int32_t type);
void Particle_TypeDeath(int32_t index, int32_t count, int32_t type);
void Particle_TypeSpeed(int32_t index, float min, float max, float increment, float wiggle);
void Particle_TypeDirection(int32_t index, float min, float max, float increment, float wiggle);
void Particle_TypeOrientation(int32_t index, float min, float max, float increment, float wiggle, bool relative);
void Particle_TypeGravity(int32_t index, float amount, float direction);
void Particle_TypeColour1(int32_t index, uint32_t colour);
void Particle_TypeColour2(int32_t index, uint32_t colour1, uint32_t colour2);
void Particle_TypeColour3(int32_t index, uint32_t colour1, uint32_t colour2, uint32_t colour3);
void Particle_TypeColourMix(int32_t index, uint32_t colour1, uint32_t colour2);
void Particle_TypeColourRGB(int32_t index, uint32_t rmin, uint32_t rmax, uint32_t gmin, uint32_t gmax, uint32_t bmin,
                            uint32_t bmax);
void Particle_TypeColourHSV(int32_t index, uint32_t hmin, uint32_t hmax, uint32_t smin, uint32_t smax, uint32_t vmin,
                            uint32_t vmax);
void Particle_TypeAlpha1(int32_t index, float a);
void Particle_TypeAlpha2(int32_t index, float a1, float a2);
void Particle_TypeAlpha3(int32_t index, float a1, float a2, float a3);
void Particle_TypeBlend(int32_t index, bool additive);
// Frees every type and the table; the ready-made effects make theirs again.
void Particle_TypeDestroyAll();
