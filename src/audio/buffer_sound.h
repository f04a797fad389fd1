// Sounds made at run time: buffer sounds (samples of a data buffer played in
// place, ids from 100000; the buffer is held meanwhile, so it cannot be
// deleted, resized or grown under them; bytes only lent to the buffer, a
// network packet's, are copied), play queues (a voice fed buffer sounds one after
// another, ids from 200000), streams (Ogg files found at run time, ids from
// 300000), sync groups (Ogg sounds started together) and recorders (capture
// devices; the mixer offers none, so the count is 0).
#pragma once

#include <cstdint>
#include <string>

struct AudioVoice;
struct CSound;

struct AudioRecorder {
    int32_t sample_rate = 16000;
    int32_t format = 0x1101;
    std::string device_name;
    bool recording = false;
    struct ALCdevice_struct* device = nullptr;
};

int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
int32_t Audio_FreeBufferSound(int32_t id);
// Frees a buffer sound's record (out of its table) and then lets go of its
// data buffer.
void Audio_FreeBufferSoundRecord(CSound* sound);
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels);
int32_t Audio_QueueBufferSound(int32_t queue_id, int32_t buffer, int32_t offset, int32_t length);
int32_t Audio_FreePlayQueue(int32_t queue_id);
// Unqueues the processed buffers of a voice's source and frees their buffer
// sounds; a play-queue voice posts event 74 for each.
void Audio_UpdatePlayQueues(AudioVoice* voice, int32_t queue_id, bool shutdown);

int32_t Audio_CreateStream(const char* file_name);
int32_t Audio_DestroyStream(int32_t id);

int32_t Audio_CreateSyncGroup(bool looping);
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t sound_id);

int32_t Audio_GetRecorderCount();
int Audio_GetRecorderInfo(int32_t index);
int32_t Audio_StartRecording(int32_t index);
int32_t Audio_StopRecording(int32_t recorder);
// The tick's recorder pass: posts event 73 with each recorder's samples
// once more than 0.1 s has been captured.
void Audio_DeliverRecordings();
