// The legacy sound table: the sounds of games whose options do not select
// the new audio system. SOND and AUDO fill it (Sound_Init, Wave_Init);
// sound_add and sound_replace add files at run time. Each record registers
// itself with the back end (mixer/sound_hardware.h) on first use, or at
// preparation when it is preloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/memory/memory.h"

class DataReader;

struct CSoundLegacy {
    int32_t kind = -1;
    std::string extension;
    std::string file_name;
    // The whole file of a sound added at run time, the block it was read into.
    std::unique_ptr<uint8_t, void (*)(void*)> stream {nullptr, MemoryManager_Free};
    size_t stream_size = 0;
    bool has_stream = false;
    bool preload = true;
    int32_t effects = 0;
    double volume = 1.0;
    double pan = 0.0;
    int32_t slot = -1;  // the back end's slot, -1 while unregistered
    const uint8_t* audio_entry = nullptr;  // the AUDO image of a built-in sound
    uint32_t audio_length = 0;
    int32_t audo_index = -1;

    // Registers with the back end; the slot, -1 when there is nothing to play.
    int32_t Prepare();
    int32_t GetSoundId();
    void Discard() { slot = -1; }
    void PrepareIfPreload();
    // Loads a file of the save area or the bundle; false when there is none.
    bool Replace(const char* file, int32_t kind, bool preload);
    void Clear();
};

// Chunk readers when the new audio system is not selected.
bool Sound_Init(DataReader& chunk);
bool Wave_Init(DataReader& chunk);
// Frees every record and empties the table.
void Sound_Clear();
// The game's preparation step: registers the preloaded sounds.
bool Sound_Prepare();

int32_t Sound_Count();
bool Sound_Exists(int32_t index);
CSoundLegacy* Sound_Get(int32_t index);
// "<undefined>" for a missing entry.
const char* Sound_GetName(int32_t index);
// The first index with exactly this name, -1 when none.
int32_t Sound_Find(const char* name);
// The new index, or -1 when the file did not load (the entry stays).
int32_t Sound_Add(const char* file, int32_t kind, bool preload);
bool Sound_Replace(int32_t index, const char* file, int32_t kind, bool preload);
bool Sound_Delete(int32_t index);

// Play, stop and is-playing of a legacy sound; false when it does not
// exist (the action built-ins report that).
bool Sound_Play(int32_t index, bool loop);
bool Sound_Stop(int32_t index);
bool Sound_IsPlaying(int32_t index);
// The frame's sound tick: the back end's fades, then the audio engine's tick.
void SoundTick();
