// The particle group's script names (types, systems, particles, emitters,
// effects). The three layer names come only with second-generation data.
#pragma once

void Particle_RegisterFunctions(bool second_generation);
