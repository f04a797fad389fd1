// The twelve ready-made effects in three sizes, released below or above
// everything else. They use two systems and 35 types of their own, made on
// first use; each call configures its types for the size and adds particles.
#pragma once

#include <cstdint>

enum EffectKind : int32_t {
    kEffectExplosion, kEffectRing, kEffectEllipse, kEffectFirework, kEffectSmoke, kEffectSmokeUp,
    kEffectStar, kEffectSpark, kEffectFlare, kEffectCloud, kEffectRain, kEffectSnow
};

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour);
// Makes the two systems when missing and the types when not yet made.
void Effect_Prepare();
// Clears both systems' particles (also at every room start).
void Effect_Clear();
float Effect_SpeedFactor();
int32_t Effect_BelowSystem();  // [for tests]
int32_t Effect_AboveSystem();  // [for tests]
// The types were destroyed: the next effect makes a new set.
void Effect_ForgetTypes();
// Systems back to "never made" (the system table was reset).
void Effect_Reset();
