// The mixing pass. ALu_MixData writes one block of the current context's
// playing sources in the device's format; ALu_UpdateSources then advances
// every playing source by the same block: loops it, moves it along its
// buffer queue or stops it. Positions are frames with a 14-bit fraction.
#pragma once

#include <cstdint>

struct ALCdevice_struct;

void ALu_MixData(ALCdevice_struct* device, void* output, uint32_t frames);
void ALu_UpdateSources(ALCdevice_struct* device, uint32_t frames);

// Advance per output frame in 1/16384 frame units for a buffer frequency and
// pitch on a device frequency; saturated so any pitch stays in range.
uint32_t ALu_Step(uint32_t buffer_frequency, float pitch, uint32_t device_frequency);

// Frees the process-wide mix scratch.
void ALu_ResetMixScratch();  // [for tests]
