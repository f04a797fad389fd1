// The legacy sound back end. SoundHardware_Start opens the output device,
// makes the mixer context current and starts the sound engine;
// SoundHardware::Quit shuts them down. Between the two it plays the legacy
// sounds: each registered sound is a slot whose sample is one mixer buffer
// on four sources of its own, played round robin, so a sound sounds up to
// four times at once and a fifth play restarts the oldest. Volumes fade by
// steps, one per frame (SoundHardware::Tick). Files named ".mp3", ".mid" or
// ".midi" play as music through the command device (command_device.h), one
// file at a time under a fresh alias "MediaFile<n>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/mixer/al.h"

struct SoundHardwareSample {
    ALuint buffer = 0;
    ALuint sources[4] = {};
    int32_t next_source = 0;
    float volume = 1.0f;
    float fade_step = 0.0f;
    int32_t fade_steps = 0;
};

struct SoundHardwareSlot {
    uint8_t used = 0;
    uint8_t reserved = 0;
    uint32_t kind = 0;  // 0 normal, 1 background music, 2 3D (3, multimedia, is kept as 1)
    SoundHardwareSample* sample = nullptr;
    uint32_t word = 0;
};

struct SoundHardware {
    float master_volume = 1.0f;

    void Init();
    void Quit();
    // A sample over the decoded image, null when it does not decode.
    SoundHardwareSample* Load(const void* image, size_t size);
    void Play(SoundHardwareSample* sample, bool loop);
    void Stop(SoundHardwareSample* sample);
    bool Playing(SoundHardwareSample* sample);
    void SetMasterVolume(float volume);
    // Starts a fade of the sample, or of the music when sample is null.
    void SetVolume(SoundHardwareSample* sample, float volume, int32_t milliseconds);
    void PlayMP3(const char* file, bool loop);
    // The MP3 file of the same name: the last three characters become "mp3".
    void PlayMIDI(const char* file, bool loop);
    void StopMusic();
    bool PlayingMP3();
    // Steps the fades: once per frame.
    void Tick();
};

// The runner's sound preparation step.
void SoundHardware_Start();
// Makes the object over the context already current, opening nothing
// (tests and benchmarks that bring their own device).
void SoundHardware_Attach();  // [for tests]
// The object made by SoundHardware_Start, or null.
SoundHardware* SoundHardware_Get();

// The sound engine's start and shutdown (Audio_Init, Audio_Quit), registered
// by the engine; null runs nothing.
void SoundHardware_SetEngineHooks(void (*audio_init)(), void (*audio_quit)());
// Whether the start and the end hook are set.
void SoundHardware_EngineHooksSet(bool* audio_init, bool* audio_quit);  // [for tests]

// What the back end takes from the runner: the frames a fade of some
// milliseconds lasts, and the path of a music file ("" when refused).
// Null: 30 frames per second, and the name as given.
struct SoundHardwareHooks {
    int32_t (*fade_steps)(int32_t milliseconds) = nullptr;
    std::string (*music_path)(const char* name) = nullptr;
};
void SoundHardware_SetHooks(const SoundHardwareHooks& hooks);
const SoundHardwareHooks& SoundHardware_GetHooks();  // [for tests]

// Opens the output device and makes a current context; closes them again.
// False when the mixer is already open.
bool SoundHardware_OpenMixer();
void SoundHardware_CloseMixer();

// The legacy operations; `slot` is a slot index, invalid ones do nothing.
void SoundHardware_PlaySound(const char* name, int32_t slot, bool loop);
void SoundHardware_StopSound(const char* name, int32_t slot);
bool SoundHardware_IsPlaying(const char* name, int32_t slot);
void SoundHardware_StopAll();
void SoundHardware_SetVolume(int32_t slot, float volume, int32_t milliseconds);
void SoundHardware_SetGlobalVolume(float volume);
int32_t SoundHardware_AddSlot(uint32_t kind);
// A slot with a sample over the image (none for background music).
int32_t SoundHardware_LoadFromMemory(const uint8_t* image, size_t size, uint32_t kind);
// A slot with a sample over the bytes, whatever the kind.
int32_t SoundHardware_LoadFromStream(const uint8_t* bytes, size_t size, uint32_t kind);
// The label the next loaded buffers get (the sound's file name).
void SoundHardware_SetLoadLabel(const char* label);

const SoundHardwareSlot* SoundHardware_Slot(int32_t slot);  // [for tests]
int32_t SoundHardware_SlotCount();  // [for tests]
float SoundHardware_MusicVolume();  // [for tests]
// The alias number of the music, 0 when none is open.
int32_t SoundHardware_MusicNumber();  // [for tests]

// Frees the slots, closes the music and the mixer if open and forgets the
// object and hooks (tests).
void SoundHardware_Reset();  // [for tests]
