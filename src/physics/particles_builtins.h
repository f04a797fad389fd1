// The physics_particle_* built-ins, in the order the physics family
// registers them.
#pragma once

#include "core/values/builtin_function.h"

struct ParticleBuiltin {
    const char* name;
    int arg_count;
    BuiltinRoutine routine;
};
constexpr int kParticleBuiltinCount = 44;
extern const ParticleBuiltin kParticleBuiltins[kParticleBuiltinCount];
