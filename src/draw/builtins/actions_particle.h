// The particle actions of older games: one action particle system with 16
// type slots and 16 emitter slots, and action_effect. Installing them fills
// the rows the action group registered (or adds them when it has none) and
// starts the slots at zero, as the action group does.
#pragma once

#include <cstdint>

void ParticleActions_Install();
// The action system's handle (-1 when none) and slot contents, for tests.
int32_t ParticleActions_System();  // [for tests]
int32_t ParticleActions_TypeSlot(int slot);  // [for tests]
int32_t ParticleActions_EmitterSlot(int slot);  // [for tests]
