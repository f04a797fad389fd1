// Gain, pitch, fades, length and track position.
#include "audio/audio_gain.h"

#include <cmath>

#include "audio/audio_group.h"
#include "audio/audio_services.h"
#include "audio/emitter.h"
#include "audio/voice.h"
#include "core/system/console.h"
#include "core/system/timing.h"
#include "runner/datafile/game_header.h"

namespace {

constexpr float MIN_PITCH = 0.0039f;
constexpr float MAX_PITCH = 256.0f;
constexpr int STREAM_BUFFER_BYTES = 16384;

bool is_queue_id(int32_t id) { return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE; }

double frame_rate()
{
    double rate = 0.0;
    if (Header_Settings().frame_rate > 0.0f) {
        rate = GameTimingSource.GetFPS();
    } else {
        const AudioServices& services = Audio_Services();
        rate = services.room_speed ? services.room_speed() : 0.0;
    }
    return rate > 0.0 ? rate : 30.0;
}

}  // namespace

int32_t Audio_FadeSteps(int32_t ms)
{
    // A frame longer than the fade (a game speed near 0) is one step.
    const double per_frame = 1000.0 / frame_rate();
    if (!(per_frame <= double(ms))) return 1;
    int64_t frame_ms = int64_t(per_frame);
    if (frame_ms < 1) frame_ms = 1;
    const int64_t steps = int64_t(ms) / frame_ms;
    return steps < 1 ? 1 : int32_t(steps);
}

bool Audio_GainAccepted(float gain) { return !std::isnan(gain) && gain != INFINITY; }

void Audio_SetGain(int32_t id, float gain, int32_t ms)
{
    if (!Audio_InUse() || !Audio_GainAccepted(gain)) return;
    if (gain < 0.0f) gain = 0.0f;
    if (id >= AUDIO_VOICE_BASE) {
        if (AudioVoice* voice = Audio_FindVoice(id)) Audio_SetVoiceGain(voice, gain, ms);
        return;
    }
    CSound* sound = Audio_GetSound(id);
    if (!sound) return;
    if (ms != 0) {
        const int32_t steps = Audio_FadeSteps(ms);
        sound->fade_delta = (gain - sound->Gain()) / float(steps);
        sound->fade_steps = steps;
    } else if (gain != sound->Gain() || sound->fade_steps > 0) {
        sound->SetGain(gain);
        sound->fade_steps = 0;
        Audio_UpdateSoundGain(id);
    }
}

void Audio_SetVoiceGain(AudioVoice* voice, float gain, int32_t ms)
{
    if (Audio_IsOff() || !voice || !Audio_GainAccepted(gain)) return;
    if (gain < 0.0f) gain = 0.0f;
    if (ms != 0) {
        const int32_t steps = Audio_FadeSteps(ms);
        voice->fade_delta = (gain - voice->gain) / float(steps);
        voice->fade_steps = steps;
        return;
    }
    if (gain == voice->gain && voice->fade_steps == 0) return;
    voice->gain = gain;
    voice->fade_steps = 0;
    Audio_UpdateVoiceGain(voice);
}

void Audio_UpdateVoiceGain(AudioVoice* voice)
{
    if (!voice || !voice->active || voice->stop_countdown != 0 || voice->source_index < 0) return;
    float gain = Audio_GetSoundGain(voice->sound_id) * voice->gain;
    if (voice->emitter) gain *= voice->emitter->gain;
    alSourcef(Voice_Source(voice), AL_GAIN, gain);
}

void Audio_UpdateSoundGain(int32_t sound_id)
{
    for (AudioVoice* voice : Audio_State().voices)
        if (voice->sound_id == sound_id) Audio_UpdateVoiceGain(voice);
}

float Audio_GetGain(int32_t id)
{
    if (!Audio_InUse()) return 0.0f;
    if (id >= AUDIO_VOICE_BASE) {
        const AudioVoice* voice = Audio_FindVoice(id);
        return voice ? voice->gain : 0.0f;
    }
    const CSound* sound = Audio_GetSound(id);
    return sound ? sound->Gain() : 0.0f;
}

float Audio_GetSoundGain(int32_t sound_id)
{
    if (Audio_IsOff()) return 1.0f;
    const CSound* sound = Audio_GetSound(sound_id);
    return sound ? sound->Gain() : 1.0f;
}

void Audio_SetPitch(int32_t id, float pitch)
{
    if (!Audio_InUse()) return;
    if (!(pitch >= MIN_PITCH)) pitch = MIN_PITCH;
    if (pitch > MAX_PITCH) pitch = MAX_PITCH;
    if (id >= AUDIO_VOICE_BASE) {
        AudioVoice* voice = Audio_FindVoice(id);
        if (!voice) return;
        voice->pitch = pitch;
        if (voice->source_index >= 0) alSourcef(Voice_Source(voice), AL_PITCH, pitch);
        return;
    }
    if (CSound* sound = Audio_GetSound(id)) sound->pitch = pitch;
    for (AudioVoice* voice : Audio_State().voices) {
        if (!voice->active || voice->stop_countdown != 0 || voice->sound_id != id) continue;
        const float emitter_pitch = voice->emitter ? voice->emitter->pitch : 1.0f;
        alSourcef(Voice_Source(voice), AL_PITCH, pitch * emitter_pitch);
    }
}

float Audio_GetPitch(int32_t id)
{
    if (!Audio_InUse()) return 1.0f;
    if (id >= AUDIO_VOICE_BASE) {
        const AudioVoice* voice = Audio_FindVoice(id);
        return voice ? voice->pitch : 1.0f;
    }
    const CSound* sound = Audio_GetSound(id);
    return sound ? sound->pitch : 1.0f;
}

float Audio_GetLength(int32_t id)
{
    if (!Audio_InUse()) return -1.0f;
    if (id >= AUDIO_VOICE_BASE) {
        const AudioVoice* voice = Audio_FindVoice(id);
        if (!voice) return -1.0f;
        id = voice->sound_id;
    }
    CSound* sound = Audio_GetSound(id);
    if (!sound) return -1.0f;
    if (sound->length >= 0.0f) return sound->length;
    // Its group's loader may still be writing the samples read below.
    if (AudioGroup_IsLoading(sound->audio_group)) return sound->length;
    if (sound->OggPlayed()) {
        g_OggAudio.ReadInfo(sound);
    } else if (sound->mixer_buffer != -1) {
        const ALuint buffer = ALuint(sound->mixer_buffer);
        ALint size = 0, bits = 0, channels = 0, frequency = 0;
        alGetError();
        alGetBufferi(buffer, AL_SIZE, &size);
        alGetBufferi(buffer, AL_BITS, &bits);
        alGetBufferi(buffer, AL_CHANNELS, &channels);
        alGetBufferi(buffer, AL_FREQUENCY, &frequency);
        // A buffer that answers no shape has no length either.
        if (alGetError() != AL_NO_ERROR || channels <= 0 || bits < 8 || frequency <= 0) return -1.0f;
        const int64_t frames = int64_t(size) / channels / (bits / 8);
        sound->length = float(double(frames) / frequency);
    }
    return sound->length;
}

void Audio_SetTrackPos(int32_t id, float seconds)
{
    if (!Audio_InUse()) return;
    if (!(seconds >= 0.0f)) seconds = 0.0f;
    if (id < AUDIO_VOICE_BASE) {
        if (is_queue_id(id)) {
            ErrorConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
            return;
        }
        CSound* sound = Audio_GetSound(id);
        if (sound && seconds < Audio_GetLength(id)) sound->start_offset = seconds;
        return;
    }
    AudioVoice* voice = Audio_FindVoice(id);
    if (!voice) return;
    const CSound* sound = Audio_GetSound(voice->sound_id);
    if (sound ? sound->OggPlayed() : voice->ogg_played) {
        g_OggAudio.SetSoundPosition(voice->source_index, seconds);
    } else if (Audio_IsVoicePlaying(voice)) {
        alSourcef(Voice_Source(voice), AL_SEC_OFFSET, seconds);
        Audio_CheckError("Set track position failed");
    }
}

double Audio_GetTrackPos(int32_t id)
{
    const AudioVoice* voice = nullptr;
    if (id >= AUDIO_VOICE_BASE) {
        voice = Audio_FindVoice(id);
    } else if (is_queue_id(id)) {
        voice = Audio_FindVoiceForSound(id);
    } else if (id >= 0) {
        const CSound* sound = Audio_GetSound(id);
        return sound ? sound->start_offset : 0.0;
    } else {
        return 0.0;
    }
    if (!voice) return 0.0;
    CSound* sound = Audio_GetSound(voice->sound_id);
    if (!sound) return 0.0;
    const ALuint source = Voice_Source(voice);
    if (!sound->OggPlayed()) {
        ALfloat seconds = 0.0f;
        alGetSourcef(source, AL_SEC_OFFSET, &seconds);
        return seconds;
    }
    if (voice->done) return 0.0;
    if (sound->sample_rate < 1) g_OggAudio.ReadInfo(sound);
    ALint offset = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    Audio_CheckError("Audio_GetTrackPos");
    const SOggChannel* channel = g_OggAudio.GetChannel(voice->source_index, -1);
    if (!channel || sound->sample_rate < 1) return 0.0;
    int buffers_played = 0;
    int64_t base_ms = 0;
    {
        COggThread* thread = g_OggAudio.threads[size_t(voice->source_index % g_OggAudio.thread_count)];
        MutexHold hold(thread->lock);
        buffers_played = channel->buffers_played;
        base_ms = channel->start_milliseconds;
    }
    const int channels = sound->channels > 0 ? sound->channels : 1;
    const int64_t frames_per_buffer = STREAM_BUFFER_BYTES / (channels * 2);
    double position = double(int64_t(buffers_played) * frames_per_buffer + offset) / sound->sample_rate +
                      double(base_ms) / 1000.0;
    if (position > sound->length) {
        if (voice->loop && sound->length > 0.0f) position = std::fmod(position, double(sound->length));
        else position = sound->length;
    }
    return position;
}
