// Buffer sounds, play queues, streams, sync groups and recorders.
#include "audio/buffer_sound.h"

#include <algorithm>
#include <cstring>

#include "audio/audio_group.h"
#include "audio/audio_services.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/system/console.h"

namespace {

constexpr int32_t FORMAT_U8 = 1;
constexpr int32_t FORMAT_S16 = 4;
constexpr int32_t CHANNELS_STEREO = 1;
// A resolved path of this many characters or more counts as not found.
constexpr size_t MAX_SAVE_PATH = 2048;
constexpr size_t MAX_BUNDLE_PATH = 1024;
constexpr float QUEUE_PRIORITY = 10.0f;

// The upper bound is exclusive, because stream ids begin there.
bool is_queue_sound(int32_t id) { return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE; }

// Only CHANNELS_STEREO yields a stereo format; the other accepted values, 0 and 2, both yield
// mono. Callers have already checked the format, so whatever is not FORMAT_U8 is treated as
// 16-bit.
ALenum mixer_format(int32_t format, int32_t channels)
{
    if (channels == CHANNELS_STEREO) return format == FORMAT_U8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    return format == FORMAT_U8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
}

// Finds a slot that is empty or past the table's end, growing the table when needed: slot 16 in a
// table of 16 with growth 16 resizes it to 32. The slot is still null on return, so the caller
// must store its sound there before asking for another.
size_t first_free_slot(std::vector<CSound*>& table, FreeSlots& free, size_t growth)
{
    const size_t slot = size_t(free.Take([&table](int64_t i) { return size_t(i) >= table.size() || !table[size_t(i)]; }));
    if (slot >= table.size()) table.resize(std::max(slot + 1, table.size() + growth), nullptr);
    return slot;
}

void post_event(int event, const AudioMapField* fields, int count, int buffer)
{
    const AudioServices& services = Audio_Services();
    if (services.post_event) services.post_event(event, fields, count, buffer);
}

int new_map(const AudioMapField* fields, int count)
{
    const AudioServices& services = Audio_Services();
    return services.create_map ? services.create_map(fields, count) : -1;
}

CSound* queue_at(int32_t queue_id)
{
    const std::vector<CSound*>& queues = Audio_State().queues;
    // Subtracting in 64 bits keeps a very negative id from overflowing; it simply gives a negative
    // slot and a null result.
    const int64_t slot = int64_t(queue_id) - AUDIO_QUEUE_BASE;
    return slot >= 0 && slot < int64_t(queues.size()) ? queues[size_t(slot)] : nullptr;
}

}  // namespace

// Wraps a range of a data buffer as a sound with its own mixer buffer and returns its id, or -1.
// Every check comes before the slot is taken, so a refused call leaves the tables unchanged.
// Audio_QueueBufferSound also builds its pieces through this.
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels)
{
    if (format != FORMAT_U8 && format != FORMAT_S16) {
        Error_ShowMessage("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    const AudioServices& services = Audio_Services();
    uint8_t* data = nullptr;
    int32_t used = 0;
    bool lent = false;
    if (!services.buffer_data || !services.buffer_data(buffer, &data, &used, &lent)) {
        ErrorConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", buffer);
        return -1;
    }
    if (used <= 0) {
        ErrorConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", buffer);
        return -1;
    }
    // An out-of-range rate is adjusted rather than refused: 500 becomes 1000 and 96000 becomes
    // 48000.
    if (rate < 1000) rate = 1000;
    if (rate > 48000) rate = 48000;
    if (channels < 0 || channels > 2) {
        Error_ShowMessage("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    if (offset < 0) offset = 0;
    // A negative length would hand the mixer a negative size: refused like too long a one.
    if (length < 0 || int64_t(used) < int64_t(offset) + length) {
        ErrorConsole->Output("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d",
                             offset, length);
        return -1;
    }
    // Zero means the rest of the buffer: 1000 bytes used and an offset of 200 give 800. The check
    // above has already refused an offset beyond the used size, so the result is not negative.
    if (length == 0) length = used - offset;

    std::vector<CSound*>& table = Audio_State().buffer_sounds;
    const size_t slot = first_free_slot(table, Audio_State().free_buffer_sounds, 16);
    CSound* sound = new CSound;
    table[slot] = sound;
    ALuint name = 0;
    alGenBuffers(1, &name);
    Audio_CheckError("Audio_CreateBufferSound(1)");
    if (lent) {
        // The bytes go when the event that lent them ends.
        void* copy = MM_ALLOC(size_t(length));
        std::memcpy(copy, data + offset, size_t(length));
        // The copy is handed to the mixer with this call; nothing here frees it afterwards.
        ALu_BufferDataOwned(name, mixer_format(format, channels), copy, length, rate);
    } else {
        // No copy is made here: the mixer gets the buffer's own bytes, which is why the buffer is
        // held below.
        alBufferData(name, mixer_format(format, channels), data + offset, length, rate);
    }
    Audio_CheckError("Audio_CreateBufferSound(2)");
    sound->mixer_buffer = int32_t(name);
    sound->channels = channels == CHANNELS_STEREO ? 2 : 1;
    const int bytes_per_sample = format == FORMAT_U8 ? 1 : 2;
    // Length in seconds: 88200 bytes of 16-bit stereo at 44100 are 88200 / (2 * 2) / 44100 = 0.5.
    sound->length = float(double(length) / (sound->channels * bytes_per_sample) / rate);
    sound->sample_rate = rate;
    sound->buffer_index = buffer;
    // The token is kept with the index because an index alone could later name a different buffer.
    // Without the service it stays unset, and the free then skips the release.
    if (services.buffer_hold) sound->buffer_token = services.buffer_hold(buffer);
    return AUDIO_BUFFER_SOUND_BASE + int32_t(slot);
}

void Audio_FreeBufferSoundRecord(CSound* sound)
{
    if (!sound) return;
    // Both values are read now because the record is gone after Sound_Free.
    const int32_t buffer = sound->buffer_index;
    const uint64_t token = sound->buffer_token;
    // The mixer lets go of the bytes first; only then may the buffer change.
    Sound_Free(sound);
    const AudioServices& services = Audio_Services();
    if (token != 0 && services.buffer_release) services.buffer_release(buffer, token);
}

int32_t Audio_FreeBufferSound(int32_t id)
{
    std::vector<CSound*>& table = Audio_State().buffer_sounds;
    const int64_t slot = int64_t(id) - AUDIO_BUFFER_SOUND_BASE;
    if (slot < 0 || slot >= int64_t(table.size()) || !table[size_t(slot)]) return 0;
    // Voices playing this id stop first, so no source still uses the mixer buffer when it is
    // deleted. A play queue's voice carries the queue's id instead and is not stopped here.
    for (AudioVoice* voice : Audio_State().voices)
        if (voice->sound_id == id) Audio_StopVoice(voice, true);
    CSound* sound = table[size_t(slot)];
    // The slot is emptied before the record is freed, so a lookup by id no longer finds it.
    table[size_t(slot)] = nullptr;
    Audio_State().free_buffer_sounds.Add(slot);
    Audio_FreeBufferSoundRecord(sound);
    return 1;
}

// Creates only the record: format, rate and channels are stored for the buffer sounds queued
// later, and no voice is taken until the first of them arrives.
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels)
{
    if (channels < 0 || channels > 2) {
        Error_ShowMessage("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    if (rate < 1000) rate = 1000;
    if (format != FORMAT_U8 && format != FORMAT_S16) {
        Error_ShowMessage("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    std::vector<CSound*>& table = Audio_State().queues;
    const size_t slot = first_free_slot(table, Audio_State().free_queues, 1);
    CSound* queue = new CSound;
    queue->is_play_queue = true;
    // A queue has no samples of its own; the mixer buffers belong to the sounds queued on it.
    queue->mixer_buffer = -1;
    queue->channels = 1;
    queue->length = 0.0f;
    queue->sample_rate = rate > 48000 ? 48000 : rate;
    queue->queue_format = format;
    // The requested layout is kept here and passed to each queued sound; the plain channels field
    // stays 1 even for a stereo queue.
    queue->queue_channels = channels;
    table[slot] = queue;
    const int32_t id = AUDIO_QUEUE_BASE + int32_t(slot);
    ErrorConsole->Output("create queue %d\n", id);
    return id;
}

// Turns the range into a buffer sound and appends it to the source of the queue's voice, taking a
// voice on first use. Returns the voice id, not the sound's id: the sound is freed by
// Audio_UpdatePlayQueues once played. The source is not started here.
int32_t Audio_QueueBufferSound(int32_t queue_id, int32_t buffer, int32_t offset, int32_t length)
{
    if (!Audio_InUse()) return -1;
    CSound* queue = queue_at(queue_id);
    if (!queue) {
        ErrorConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queue_id);
        return -1;
    }
    const int32_t sound_id =
        Audio_CreateBufferSound(buffer, queue->queue_format, queue->sample_rate, offset, length, queue->queue_channels);
    if (sound_id < 0) {
        ErrorConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", -1);
        return -1;
    }
    CSound* sound = Audio_GetSound(sound_id);
    AudioState& state = Audio_State();
    // A queue voice that went on to play another sound is no longer the queue's.
    if (queue->queue_voice && queue->queue_voice->sound_id != queue_id) queue->queue_voice = nullptr;
    if (!queue->queue_voice) {
        AudioVoice* voice = Audio_AllocVoice(queue_id, QUEUE_PRIORITY);
        if (!voice) {
            // With no voice, nothing would ever unqueue this sound, so it is freed at once, which
            // also releases the data buffer.
            Audio_FreeBufferSound(sound_id);
            return -1;
        }
        voice->voice_id = state.next_voice_id++;
        // The voice carries the queue's id, by which the tick finds it and by which later calls
        // tell whether it still belongs to the queue.
        voice->sound_id = queue_id;
        voice->gain = 1.0f;
        voice->fade_steps = 0;
        voice->listener_mask = state.listener_mask;
        voice->loop = false;
        voice->priority = QUEUE_PRIORITY;
        const ALuint source = Voice_Source(voice);
        alSourcef(source, AL_MAX_DISTANCE, state.default_max_distance);
        alSourcef(source, AL_GAIN, queue->Gain());
        alSourcef(source, AL_PITCH, queue->pitch);
        // Relative to the listener at position zero, so the queue is heard the same wherever the
        // listener moves.
        alSourcei(source, AL_SOURCE_RELATIVE, 1);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        queue->queue_voice = voice;
    }
    const ALuint source = Voice_Source(queue->queue_voice);
    if (sound && sound->mixer_buffer > 0) {
        const ALuint name = ALuint(sound->mixer_buffer);
        alSourceQueueBuffers(source, 1, &name);
        if (alGetError() != AL_NO_ERROR) ErrorConsole->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
        // Looping must be off: a looping source does not report its buffers as processed, so they
        // would not be unqueued and freed.
        alSourcei(source, AL_LOOPING, 0);
    }
    if (alGetError() != AL_NO_ERROR)
        ErrorConsole->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
    return queue->queue_voice->voice_id;
}

// Runs every tick for each queue, and once more with shutdown set when a queue is freed. Buffers
// come off the source in the order they were queued, so the events follow that order too.
void Audio_UpdatePlayQueues(AudioVoice* voice, int32_t queue_id, bool shutdown)
{
    if (!voice) return;
    const ALuint source = Voice_Source(voice);
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0; --processed) {
        ALuint name = 0;
        alSourceUnqueueBuffers(source, 1, &name);
        // Stays -1 in the event when no buffer sound owns the unqueued name.
        int32_t buffer_id = -1;
        const std::vector<CSound*>& table = Audio_State().buffer_sounds;
        for (size_t slot = 0; slot < table.size(); ++slot) {
            // Finds the owner by its mixer name. Zero is excluded because a failed unqueue leaves
            // the name at 0, which must not match a record.
            if (table[slot] && name != 0 && table[slot]->mixer_buffer == int32_t(name)) {
                // Read before the free below, which deletes the record. That free also lets go of
                // the data buffer, so by the time the event is posted this sound no longer holds
                // it.
                buffer_id = table[slot]->buffer_index;
                Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE + int32_t(slot));
                break;
            }
        }
        // Tests the voice's current sound, not the id passed in: a voice that has moved on to
        // another sound still has its buffers freed, but posts nothing.
        if (is_queue_sound(voice->sound_id)) {
            const AudioMapField fields[] = {
                {"queue_id", double(queue_id), nullptr},
                {"buffer_id", double(buffer_id), nullptr},
                {"queue_shutdown", shutdown ? 1.0 : 0.0, nullptr},
            };
            post_event(74, fields, 3, -1);
        }
    }
}

// Returns 1 when the queue existed and 0 otherwise. Each buffer still queued is reported through
// an event with queue_shutdown set to 1 before the queue goes.
int32_t Audio_FreePlayQueue(int32_t queue_id)
{
    CSound* queue = queue_at(queue_id);
    if (!queue) return 0;
    AudioVoice* voice = queue->queue_voice;
    if (voice && voice->sound_id == queue_id) {
        const ALuint source = Voice_Source(voice);
        // Stopping a source marks all its queued buffers as processed, but has no effect on one
        // that was never played. Playing it first makes the stop count, so the update below can
        // unqueue everything.
        alSourcePlay(source);
        alSourceStop(source);
        // Must run before the voice is stopped and the queue freed, while the source still holds
        // the buffers and the voice still carries the queue's id.
        Audio_UpdatePlayQueues(voice, queue_id, true);
        Audio_StopVoice(voice, true);
    }
    Audio_State().queues[size_t(queue_id - AUDIO_QUEUE_BASE)] = nullptr;
    Audio_State().free_queues.Add(queue_id - AUDIO_QUEUE_BASE);
    Sound_Free(queue);
    return 1;
}

// Looks in the save area first, then in the bundle, and records the path without opening the file.
// A save file whose path is too long ends in -1; the bundle is not tried after it.
int32_t Audio_CreateStream(const char* file_name)
{
    const AudioServices& services = Audio_Services();
    std::string path;
    if (file_name && services.save_file_exists && services.save_file_exists(file_name) && services.resolve_save_path) {
        path = services.resolve_save_path(file_name);
        if (path.size() >= MAX_SAVE_PATH) path.clear();
    } else if (file_name && services.bundle_file_exists && services.bundle_file_exists(file_name) &&
               services.resolve_bundle_path) {
        path = services.resolve_bundle_path(file_name);
        if (path.size() >= MAX_BUNDLE_PATH) path.clear();
    }
    if (path.empty()) {
        ErrorConsole->Output("audio_create_stream : could not file file '%s'\n", file_name ? file_name : "");
        return -1;
    }
    std::vector<CSound*>& table = Audio_State().streams;
    const size_t slot = first_free_slot(table, Audio_State().free_streams, 1);
    CSound* stream = new CSound;
    stream->streamed = true;
    stream->compressed = true;
    stream->mixer_buffer = 0;
    stream->channels = 1;
    // The file has not been read, so length and rate hold placeholders: -1 and 0.
    stream->length = -1.0f;
    stream->sample_rate = 0;
    stream->file_name = path;
    // Filling the resolved path now lets Audio_PlayInSyncGroup skip its own search, which looks
    // only in the bundle.
    stream->resolved_path = path;
    table[slot] = stream;
    const int32_t id = AUDIO_STREAM_BASE + int32_t(slot);
    ErrorConsole->Output("create stream %d\n", id);
    return id;
}

int32_t Audio_DestroyStream(int32_t id)
{
    if (id < AUDIO_STREAM_BASE || id >= AUDIO_VOICE_BASE) {
        ErrorConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    std::vector<CSound*>& table = Audio_State().streams;
    const size_t slot = size_t(id - AUDIO_STREAM_BASE);
    if (slot >= table.size() || !table[slot]) return -1;
    // Every voice playing the stream is stopped before the mark below is set.
    for (AudioVoice* voice : Audio_State().voices)
        if (voice->sound_id == id) Audio_StopVoice(voice, true);
    // Only marks the record: it stays in the table, and its slot is not handed back here, so the
    // id is not reused at this point.
    table[slot]->destroyed = true;
    return 1;
}

int32_t Audio_CreateSyncGroup(bool looping)
{
    const int group = g_OggAudio.CreateSyncGroup(looping);
    Audio_CheckError("Audio_CreateSyncGroup");
    return group;
}

// Refuses, in order, an unknown sound, one not played through the Ogg path and one whose audio
// group is not loaded; each prints a message and returns -1.
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t sound_id)
{
    if (!Audio_InUse()) return -1;
    CSound* sound = Audio_GetSound(sound_id);
    if (!sound) {
        ErrorConsole->Output("Error: no sound exists for soundid %d\n", sound_id);
        return -1;
    }
    if (!sound->OggPlayed()) {
        ErrorConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!AudioGroup_IsLoaded(sound->audio_group)) {
        ErrorConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(sound_id), sound->audio_group);
        return -1;
    }
    // Resolved on first use and kept for later calls. A path that is too long is not stored, so
    // the sound's resolved path stays empty.
    if (sound->streamed && sound->resolved_path.empty()) {
        const AudioServices& services = Audio_Services();
        if (services.bundle_file_exists && services.resolve_bundle_path &&
            services.bundle_file_exists(sound->file_name.c_str())) {
            std::string path = services.resolve_bundle_path(sound->file_name.c_str());
            if (path.size() < MAX_BUNDLE_PATH) sound->resolved_path = path;
        }
    }
    return g_OggAudio.PlaySound(-1, sound, false, 0.0f, 1, group);
}

// Rebuilds the name list that Audio_GetRecorderInfo and Audio_StartRecording index, so it must be
// called before either. Calling it again may give a device a different index.
int32_t Audio_GetRecorderCount()
{
    std::vector<std::string>& names = Audio_State().recorder_names;
    names.clear();
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    // The list is a run of zero-terminated names closed by an empty one: "Mic", "Line" and an
    // empty name give a count of 2.
    while (list && *list) {
        names.emplace_back(list);
        list += std::strlen(list) + 1;
    }
    return int32_t(names.size());
}

int Audio_GetRecorderInfo(int32_t index)
{
    const std::vector<std::string>& names = Audio_State().recorder_names;
    if (index < 0 || size_t(index) >= names.size()) {
        ErrorConsole->Output("audio_get_recorder_info: device %d not available\n", index);
        return -1;
    }
    if (names[size_t(index)].empty()) {
        ErrorConsole->Output("audio_get_recorder_info: device %d no longer attached\n", index);
        return -1;
    }
    // These values match how Audio_StartRecording opens a device: 4 is FORMAT_S16, the rate is
    // 16000, and channels 0 is mono.
    const AudioMapField fields[] = {
        {"name", 0.0, names[size_t(index)].c_str()},
        {"index", double(index), nullptr},
        {"data_format", 4.0, nullptr},
        {"sample_rate", 16000.0, nullptr},
        {"channels", 0.0, nullptr},
    };
    return new_map(fields, 5);
}

// Takes a device index but returns the recorder's slot, and the two can differ: device 2 started
// first gets slot 0. Audio_StopRecording expects the slot.
int32_t Audio_StartRecording(int32_t index)
{
    AudioState& state = Audio_State();
    if (index < 0 || size_t(index) >= state.recorder_names.size()) {
        ErrorConsole->Output("audio_start_recording: device %d out of range\n", index);
        return -1;
    }
    const std::string name = state.recorder_names[size_t(index)];
    if (name.empty()) {
        ErrorConsole->Output("audio_start_recording: device %d not available\n", index);
        return -1;
    }
    // Matched by name, since a device's index can change whenever the name list is rebuilt.
    AudioRecorder* recorder = nullptr;
    for (AudioRecorder* r : state.recorders)
        if (r && r->device_name == name) recorder = r;
    if (!recorder) {
        size_t slot = 0;
        while (slot < state.recorders.size() && state.recorders[slot]) ++slot;
        // Only the empty slot is added here; if the open fails it stays null, and the next start
        // reuses it.
        if (slot == state.recorders.size()) state.recorders.push_back(nullptr);
        // The capture buffer holds 32000 samples, which is 2 seconds at 16000 a second; the tick
        // has to collect them before it fills.
        ALCdevice* device = alcCaptureOpenDevice(name.c_str(), 16000, AL_FORMAT_MONO16, 32000);
        Audio_CheckError("alcCaptureOpenDevice");
        if (!device) {
            ErrorConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
            return -1;
        }
        recorder = new AudioRecorder;
        recorder->device = device;
        recorder->device_name = name;
        state.recorders[slot] = recorder;
    } else if (recorder->recording) {
        ErrorConsole->Output("audio_start_recording: device %d already recording\n", index);
        return -1;
    }
    alcCaptureStart(recorder->device);
    Audio_CheckError("alcCaptureStart");
    recorder->recording = true;
    for (size_t slot = 0; slot < state.recorders.size(); ++slot)
        if (state.recorders[slot] == recorder) return int32_t(slot);
    ErrorConsole->Output("audio_start_recording: error finding recording device\n");
    return -1;
}

// Samples captured since the last delivery are dropped with the device.
int32_t Audio_StopRecording(int32_t index)
{
    std::vector<AudioRecorder*>& recorders = Audio_State().recorders;
    AudioRecorder* recorder = index >= 0 && size_t(index) < recorders.size() ? recorders[size_t(index)] : nullptr;
    if (!recorder || !recorder->recording) {
        ErrorConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", index);
        return -1;
    }
    alcCaptureStop(recorder->device);
    alcCaptureCloseDevice(recorder->device);
    delete recorder;
    // The slot is emptied rather than erased, so the other recorders keep their slot numbers.
    recorders[size_t(index)] = nullptr;
    return 0;
}

void Audio_DeliverRecordings()
{
    const AudioServices& services = Audio_Services();
    std::vector<AudioRecorder*>& recorders = Audio_State().recorders;
    for (size_t slot = 0; slot < recorders.size(); ++slot) {
        AudioRecorder* recorder = recorders[slot];
        if (!recorder || !recorder->recording) continue;
        ALCint samples = 0;
        alcGetIntegerv(recorder->device, ALC_CAPTURE_SAMPLES, 1, &samples);
        // Exactly 1600 samples, or 0.1 s, still wait; 1601 are delivered.
        if (samples <= 0 || double(samples) / recorder->sample_rate <= 0.1) continue;
        // Skipping here or below leaves the samples in the capture device, so a later tick can
        // still deliver them.
        if (!services.create_buffer) continue;
        uint8_t* data = nullptr;
        // Two bytes for each 16-bit mono sample: 1601 samples need 3202 bytes.
        const int32_t bytes = samples * 2;
        const int buffer = services.create_buffer(bytes, &data);
        if (buffer < 0 || !data) continue;
        // The new buffer is filled and its used size set before the event is posted, so a handler
        // finds the data complete.
        alcCaptureSamples(recorder->device, data, samples);
        if (services.set_buffer_used) services.set_buffer_used(buffer, bytes);
        const AudioMapField fields[] = {
            {"buffer_id", double(buffer), nullptr},
            {"channel_index", double(slot), nullptr},
            {"data_len", double(bytes), nullptr},
        };
        post_event(73, fields, 3, buffer);
    }
}
