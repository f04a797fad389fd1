// Audio groups: the table, loading a group file on its loader thread,
// unloading, and the per-frame pass that finishes both.
#include "audio/audio_group.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "audio/audio_gain.h"
#include "audio/audio_services.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "core/system/console.h"
#include "core/memory/memory.h"
#include "runner/datafile/data_layout.h"

namespace {

const char* const STATE_NAMES[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

constexpr uint64_t GROUP_FILE_LIST = 16;  // FORM, length, AUDO, length, then the list

std::atomic<void (*)(int32_t, int32_t)> g_progress_observer {nullptr};

AudioGroup* group_at(int32_t id)
{
    const std::vector<AudioGroup*>& groups = Audio_State().groups;
    return id >= 0 && size_t(id) < groups.size() ? groups[size_t(id)] : nullptr;
}

uint32_t loader_main(Thread* thread)
{
    AudioGroup* group = static_cast<AudioGroup*>(thread->argument);
    for (CSound* sound : Audio_State().assets) {
        if (!sound || sound->audio_group != group->id) continue;
        Audio_PrepareSound(sound, group->id);
        group->sounds_prepared += 1;
        int32_t percent;
        {
            MutexHold hold(group->progress_lock);
            group->progress = group->sound_count > 0 ? group->sounds_prepared * 100 / group->sound_count : 100;
            percent = group->progress;
        }
        if (auto observer = g_progress_observer.load()) observer(group->id, percent);
    }
    return 0;
}

void free_group(AudioGroup* group)
{
    if (!group) return;
    if (group->loader) {
        group->loader->WaitForExit();
        delete group->loader;
    }
    if (group->file_data) MM_FREE(group->file_data);
    delete group;
}

}  // namespace

void AudioGroup::SetState(int32_t next)
{
    if (next == state) return;
    state = next;
    ErrorConsole->Output("Audio group %d -> %s\n", id, STATE_NAMES[next]);
}

void AudioGroup_CreateTable(int count)
{
    AudioGroup_FreeTable();
    std::vector<AudioGroup*>& groups = Audio_State().groups;
    for (int i = 0; i < count; ++i) {
        AudioGroup* group = new AudioGroup;
        group->id = i;
        groups.push_back(group);
    }
}

void AudioGroup_RegisterSounds()
{
    std::vector<AudioGroup*>& groups = Audio_State().groups;
    if (groups.empty()) return;
    const std::vector<CSound*>& assets = Audio_State().assets;
    for (CSound* sound : assets)
        if (sound && group_at(sound->audio_group)) group_at(sound->audio_group)->sound_count += 1;
    for (CSound* sound : assets) {
        AudioGroup* group = sound ? group_at(sound->audio_group) : nullptr;
        if (!group) continue;
        if (group->sounds.empty()) group->sounds.reserve(size_t(group->sound_count));
        if (group->sounds_listed < group->sound_count) {
            group->sounds.push_back(sound);
            group->sounds_listed += 1;
        }
    }
}

bool AudioGroup_IsLoaded(int32_t id)
{
    if (id == 0) return true;
    const AudioGroup* group = group_at(id);
    return group && group->state == AUDIO_GROUP_LOADED;
}

bool AudioGroup_IsLoading(int32_t id)
{
    const AudioGroup* group = group_at(id);
    return group && group->state == AUDIO_GROUP_LOADING;
}

bool AudioGroup_LoadGroup(int32_t id)
{
    AudioGroup* group = group_at(id);
    if (id == 0 || !group || group->sound_count <= 0 || group->state != AUDIO_GROUP_UNLOADED) return false;
    char name[128];
    std::snprintf(name, sizeof name, "audiogroup%d.dat", id);
    const AudioServices& services = Audio_Services();
    size_t size = 0;
    uint8_t* data = services.read_bundle_file ? services.read_bundle_file(name, &size) : nullptr;
    if (!data) {
        ErrorConsole->Output("Failed to load %s\n", name);
        return false;
    }
    uint32_t tag = 0, body = 0;
    if (size >= GROUP_FILE_LIST + 4) {
        std::memcpy(&tag, data + 8, 4);
        std::memcpy(&body, data + 12, 4);
    }
    if (tag != tags::AUDO || body == 0) {
        ErrorConsole->Output("Format error loading %s\n", name);
        MM_FREE(data);
        return false;
    }
    group->file_data = data;
    group->file_size = size;
    group->SetState(AUDIO_GROUP_LOADING);
    group->sounds_prepared = 0;
    {
        MutexHold hold(group->progress_lock);
        group->progress = 0;
    }
    Audio_WAVs(data, size, GROUP_FILE_LIST, id);
    if (!group->loader) group->loader = new Thread;
    group->loader->WaitForExit();  // the previous load's thread, long finished
    if (!group->loader->Start(loader_main, group)) {
        // Without a thread the group would stay loading for ever: prepare here.
        ErrorConsole->Output("Audio group %d: no loader thread (error %d), loading in place\n", id,
                             group->loader->last_error);
        group->loader->argument = group;
        loader_main(group->loader);
    }
    return true;
}

bool AudioGroup_Unload(int32_t id)
{
    AudioGroup* group = group_at(id);
    if (id == 0 || !group || group->state != AUDIO_GROUP_LOADED) return false;
    group->SetState(AUDIO_GROUP_UNLOADING);
    Audio_StopGroup(id);
    return true;
}

int32_t AudioGroup_GetProgress(int32_t id)
{
    if (id == 0) return 100;
    AudioGroup* group = group_at(id);
    if (!group) return 0;
    if (group->state == AUDIO_GROUP_LOADED) return 100;
    if (group->state != AUDIO_GROUP_LOADING || !group->loader) return 0;
    MutexHold hold(group->progress_lock);
    return group->progress;
}

const char* AudioGroup_GetName(int32_t id)
{
    const AudioGroup* group = group_at(id);
    return group ? group->name.c_str() : "<undefined>";
}

void Audio_SetGroupGain(int32_t id, float gain, int32_t ms)
{
    const std::vector<CSound*>& assets = Audio_State().assets;
    for (size_t i = 0; i < assets.size(); ++i)
        if (assets[i] && assets[i]->audio_group == id) Audio_SetGain(int32_t(i), gain, ms);
}

void AudioGroup_Tick()
{
    const std::vector<AudioGroup*>& groups = Audio_State().groups;
    for (size_t g = 1; g < groups.size(); ++g) {
        AudioGroup* group = groups[g];
        if (group->state == AUDIO_GROUP_UNLOADING) {
            bool playing = false;
            for (const AudioVoice* voice : Audio_State().voices) {
                const CSound* sound = voice->active ? Audio_GetSound(voice->sound_id) : nullptr;
                playing = playing || (sound && sound->audio_group == group->id);
            }
            // A sync group decodes its layers' bytes (and plays them again at
            // its next start) until it is destroyed.
            for (const CSound* sound : group->sounds) playing = playing || g_OggAudio.UsesSound(sound);
            if (playing) continue;
            for (CSound* sound : group->sounds) {
                Sound_ReleaseSamples(sound);
                // The entry pointed into the file freed below.
                sound->audio_entry = nullptr;
                sound->compressed_data = nullptr;
                sound->compressed_length = 0;
            }
            MM_FREE(group->file_data);
            group->file_data = nullptr;
            group->file_size = 0;
            group->SetState(AUDIO_GROUP_UNLOADED);
        } else if (group->state == AUDIO_GROUP_LOADING) {
            if (!group->loader || group->loader->running.load()) continue;
            group->SetState(AUDIO_GROUP_LOADED);
            const AudioServices& services = Audio_Services();
            const AudioMapField fields[] = {{"type", 0.0, "audiogroup_load"}, {"group_id", double(group->id), nullptr}};
            if (services.post_event) services.post_event(72, fields, 2, -1);
        }
    }
}

void AudioGroup_FreeTable()
{
    std::vector<AudioGroup*>& groups = Audio_State().groups;
    for (AudioGroup*& group : groups) {
        free_group(group);
        group = nullptr;
    }
    groups.clear();
}

void AudioGroup_SetProgressObserver(void (*observer)(int32_t group, int32_t percent))
{
    g_progress_observer.store(observer);
}
