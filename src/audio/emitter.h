// Emitters (positioned sound makers that voices start on and take their
// position, falloff, gain, pitch and listener mask from), the single
// listener with the master gain, listener masks and the distance model.
// Positions reach the mixer at the next audio tick.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/sound.h"

struct AudioEmitter {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    bool active = false;
    float reference_distance = 100.0f;
    float max_distance = 100000.0f;
    float falloff_factor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    uint32_t listener_mask = 1;
    std::vector<AudioVoice*> voices;  // entries may be null
};

struct AudioListener {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float at[3] = {0, 0, 1};
    float up[3] = {0, 1, 0};
    float gain = 1.0f;

    // Pushes position, velocity and orientation to the mixer.
    void Apply() const;
};

// The emitter in a slot, or null (no slot, or an empty one).
AudioEmitter* Audio_GetEmitter(int32_t index);
int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t index);
bool Audio_EmitterExists(int32_t index);
void Audio_SetEmitterPosition(int32_t index, float x, float y, float z);
void Audio_SetEmitterVelocity(int32_t index, float vx, float vy, float vz);
void Audio_SetEmitterGain(int32_t index, double gain);
void Audio_SetEmitterPitch(int32_t index, double pitch);
void Audio_SetEmitterFalloff(int32_t index, float reference, float maximum, float factor);
void Audio_SetEmitterListenerMask(int32_t index, uint32_t mask);
// Which: 0..5 position x, y, z and velocity x, y, z; 6 gain, 7 pitch.
double Audio_GetEmitterValue(int32_t index, int which);
uint32_t Audio_GetEmitterListenerMask(int32_t index);
void Emitter_AddVoice(AudioEmitter* emitter, AudioVoice* voice);
void Emitter_RemoveVoice(AudioVoice* voice);

void Audio_SetListenerPosition(int32_t listener, float x, float y, float z);
void Audio_SetListenerVelocity(int32_t listener, float vx, float vy, float vz);
void Audio_SetListenerOrientation(int32_t listener, float ax, float ay, float az, float ux, float uy, float uz);
int Audio_GetListenerData(int32_t listener);
int Audio_GetListenerInfo(int32_t listener);
void Audio_SetMasterGain(int32_t listener, float gain);
float Audio_GetMasterGain(int32_t listener);
void Audio_SetFalloffModel(int model);
uint32_t Audio_GetVoiceListenerMask(int32_t voice_id);
void Audio_SetVoiceListenerMask(int32_t voice_id, uint32_t mask);
