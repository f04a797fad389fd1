// Audio groups: every sound belongs to one. Group 0 is built in and always
// loaded; group n keeps its samples in "audiogroup<n>.dat" beside the game,
// loaded on a thread of its own (with a progress percent) and unloaded on
// request. The tick finishes loads (posting event 72) and unloads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/system/mutex.h"
#include "core/system/thread.h"

struct CSound;

enum AudioGroupState : int32_t {
    AUDIO_GROUP_UNLOADED = 0,
    AUDIO_GROUP_LOADING = 1,
    AUDIO_GROUP_LOADED = 2,
    AUDIO_GROUP_UNLOADING = 3,
};

struct AudioGroup {
    int32_t state = AUDIO_GROUP_UNLOADED;
    int32_t id = 0;
    int32_t sound_count = 0;
    int32_t sounds_listed = 0;
    int32_t sounds_prepared = 0;
    int32_t progress = 0;  // under progress_lock
    uint8_t* file_data = nullptr;
    size_t file_size = 0;
    std::string name;
    Thread* loader = nullptr;
    Mutex progress_lock {"AudioGroupProgress"};
    std::vector<CSound*> sounds;

    void SetState(int32_t next);
};

// Makes the table of `count` unloaded groups (none for 0).
void AudioGroup_CreateTable(int count);
// Counts and lists each group's sounds (from Audio_Prepare).
void AudioGroup_RegisterSounds();
bool AudioGroup_IsLoaded(int32_t id);
// From the load's start until the tick sees its loader end: the loader
// thread may still be writing its sounds' samples.
bool AudioGroup_IsLoading(int32_t id);
bool AudioGroup_LoadGroup(int32_t id);
bool AudioGroup_Unload(int32_t id);
int32_t AudioGroup_GetProgress(int32_t id);
const char* AudioGroup_GetName(int32_t id);
void Audio_SetGroupGain(int32_t id, float gain, int32_t ms);
void AudioGroup_Tick();
// Joins every loader thread, then frees every group and the table.
void AudioGroup_FreeTable();

// Called on the loader thread after each progress update (tests watch the
// percent sequence here); null for none.
void AudioGroup_SetProgressObserver(void (*observer)(int32_t group, int32_t percent));
