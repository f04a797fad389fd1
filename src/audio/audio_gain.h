// Gain, pitch, fades, length and track position of sounds and voices. Ids
// below 400000 address a sound and through it every voice playing it; ids
// from 400000 address one voice. A source's gain is always voice gain x
// sound gain x emitter gain; fades are stored here and stepped by the tick.
#pragma once

#include <cstdint>

struct AudioVoice;

// Frames a fade of `ms` milliseconds lasts at the game's frame rate (at least 1).
int32_t Audio_FadeSteps(int32_t ms);

// A gain the setters take: not NaN and not +infinity (those change nothing
// and start no fade); a negative one, -infinity included, becomes 0.
bool Audio_GainAccepted(float gain);
void Audio_SetGain(int32_t id, float gain, int32_t ms);
void Audio_SetVoiceGain(AudioVoice* voice, float gain, int32_t ms);
void Audio_UpdateVoiceGain(AudioVoice* voice);
void Audio_UpdateSoundGain(int32_t sound_id);
float Audio_GetGain(int32_t id);
float Audio_GetSoundGain(int32_t sound_id);
void Audio_SetPitch(int32_t id, float pitch);
float Audio_GetPitch(int32_t id);
float Audio_GetLength(int32_t id);
void Audio_SetTrackPos(int32_t id, float seconds);
double Audio_GetTrackPos(int32_t id);
