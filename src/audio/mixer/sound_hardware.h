// Starting and stopping the mixer for the runner: SoundHardware_Start opens
// the output device, makes the mixer context current and starts the sound
// engine; SoundHardware::Quit shuts the engine down and closes the mixer.
#pragma once

struct SoundHardware {
    float master_volume = 1.0f;

    void Init();
    void Quit();
};

// The runner's sound preparation step.
void SoundHardware_Start();
// The object made by SoundHardware_Start, or null.
SoundHardware* SoundHardware_Get();

// The sound engine's start and shutdown (Audio_Init, Audio_Quit), registered
// by the engine; null runs nothing.
void SoundHardware_SetEngineHooks(void (*audio_init)(), void (*audio_quit)());
// Whether the start and the end hook are set.
void SoundHardware_EngineHooksSet(bool* audio_init, bool* audio_quit);

// Opens the output device and makes a current context; closes them again.
// False when the mixer is already open.
bool SoundHardware_OpenMixer();
void SoundHardware_CloseMixer();

// Closes the mixer if open and forgets the object and hooks (tests).
void SoundHardware_Reset();
