// The sound targets' mixer: a hand-stepped output device with a current
// context, made once per process, and a few mixed blocks on demand.
#pragma once

#include "audio/mixer/al.h"
#include "audio/mixer/device.h"

inline ALCdevice_manual* Fuzz_Mixer()
{
    static ALCdevice_manual* device = [] {
        ALu_Reset();
        ALCdevice_manual* made = ALu_OpenManualDevice();
        alcMakeContextCurrent(alcCreateContext(made, nullptr));
        return made;
    }();
    return device;
}

// Mixes `blocks` blocks of 1600 frames and forgets the output.
inline void Fuzz_Mix(int blocks)
{
    ALCdevice_manual* device = Fuzz_Mixer();
    for (int i = 0; i < blocks; ++i) {
        device->Step(1600);
        device->output.clear();
    }
}
