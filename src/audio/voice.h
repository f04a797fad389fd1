// Voices: one playing instance of a sound on one mixer source. Voice i uses
// source i; the table grows up to the voice limit and voices are reused,
// never freed before shutdown. Here: start-up and shutdown of the engine,
// choosing (or stealing) a voice, the three play operations, and stopping,
// pausing and resuming. A script's stop is deferred to the second audio
// tick; internal stops are immediate.
#pragma once

#include <cstdint>

#include "audio/sound.h"

struct AudioVoice {
    bool loop = false;
    bool active = false;
    int32_t stop_countdown = 0;  // 1..3 while a deferred stop runs
    bool ogg_played = false;
    bool done = false;           // stopped at once
    int32_t source_index = -1;
    int32_t voice_id = 0;
    int32_t sound_id = 0;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    float fade_delta = 0.0f;
    int32_t fade_steps = 0;
    int32_t sync_group = -1;
    uint32_t listener_mask = 1;
    AudioEmitter* emitter = nullptr;
};

// The mixer source of a voice (0 when it has none).
ALuint Voice_Source(const AudioVoice* voice);

void Audio_Init();
void Audio_CreateSources(int count);
void Audio_SetChannelCount(int count);
void Audio_Quit();
// Stops every voice and ends the stream threads: they read sounds' bytes in
// the data file, which is freed next.
void Audio_EndStreams();
const char* Audio_GetDeviceName();

AudioVoice* Audio_AllocVoice(int32_t sound_id, float priority);
int32_t Audio_PlaySimpleSound(int32_t sound_id, float priority, int loop);
int32_t Audio_PlaySound(int32_t emitter, int32_t sound_id, int loop, float priority);
int32_t Audio_PlaySoundAt(int32_t sound_id, float x, float y, float z, float falloff_ref, float falloff_max,
                          float falloff_factor, int loop, float priority);
bool Audio_AttachBuffer(CSound* sound, AudioVoice* voice);

void Audio_StopVoice(AudioVoice* voice, bool immediate);
void Audio_ReleaseVoice(AudioVoice* voice);
void Audio_StopSound(int32_t id);
void Audio_StopAll(bool immediate);
void Audio_StopGroup(int32_t group);
void Audio_PauseVoice(AudioVoice* voice);
void Audio_ResumeVoice(AudioVoice* voice);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();

AudioVoice* Audio_FindVoice(int32_t voice_id);
AudioVoice* Audio_FindVoiceForSound(int32_t sound_id);
bool Audio_IsVoicePlaying(const AudioVoice* voice);
bool Audio_IsVoicePaused(const AudioVoice* voice);
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
