// Voices: start-up and shutdown, voice choice and stealing, the three play
// operations, stops (deferred or at once), pause and resume.
#include "audio/voice.h"

#include "audio/audio_group.h"
#include "audio/audio_services.h"
#include "audio/buffer_sound.h"
#include "audio/emitter.h"
#include "core/system/console.h"
#include "runner/datafile/game_options.h"

#include <utility>

namespace {

// More sources than this are refused: every source costs mixing time and a
// stream channel, and the table is walked every frame.
constexpr int MAX_CHANNELS = 1024;
constexpr int STREAM_THREADS = 4;
constexpr size_t MAX_VOICE_BUNDLE_PATH = 1024;

// Takes a sound id, not a voice id: 200000 and 299999 are queue ids, 300000 is already a stream.
bool is_queue_voice(int32_t id) { return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE; }

// Starts from 0, so a query that writes nothing reads as 0, which equals none of the AL source
// states; callers comparing against AL_PLAYING or AL_STOPPED then simply fail the test.
ALint source_int(ALuint source, ALenum param)
{
    ALint value = 0;
    alGetSourcei(source, param, &value);
    return value;
}

// Reading the AL error also clears it, so a call reports what went wrong since the last read. The
// format must hold exactly one %d, for the error code.
void log_error(const char* format)
{
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) ErrorConsole->Output(format, error);
}

// Writes *path only on success. A missing service, an absent file, an empty answer or a path of
// 1024 characters or more all give false and leave the caller's string alone.
bool find_in_bundle(const std::string& name, std::string* path)
{
    const AudioServices& services = Audio_Services();
    if (!services.bundle_file_exists || !services.resolve_bundle_path) return false;
    if (!services.bundle_file_exists(name.c_str())) return false;
    std::string resolved = services.resolve_bundle_path(name.c_str());
    if (resolved.empty() || resolved.size() >= MAX_VOICE_BUNDLE_PATH) return false;
    *path = resolved;
    return true;
}

// Gives the Ogg mixer its view of the engine's tables. Each table hook fetches Audio_State() when
// called, so it keeps working after the tables have been rebuilt, and checks the index it is
// handed against the current size.
void install_stream_hooks()
{
    OggEngineHooks hooks;
    hooks.source_count = [] { return Audio_State().source_count; };
    hooks.voice_source = [](int voice) {
        const std::vector<ALuint>& sources = Audio_State().sources;
        return voice >= 0 && size_t(voice) < sources.size() ? sources[size_t(voice)] : ALuint(0);
    };
    hooks.voice_count = [] { return int(Audio_State().voices.size()); };
    hooks.voice_is_streamed = [](int voice) {
        const std::vector<AudioVoice*>& voices = Audio_State().voices;
        if (voice < 0 || size_t(voice) >= voices.size() || !voices[size_t(voice)]) return false;
        // Both tests are needed: ogg_played keeps its value after a voice is released, so alone it
        // would report an idle voice as streaming.
        return voices[size_t(voice)]->active && voices[size_t(voice)]->ogg_played;
    };
    hooks.release_voice = [](int voice) {
        const std::vector<AudioVoice*>& voices = Audio_State().voices;
        if (voice >= 0 && size_t(voice) < voices.size()) Audio_ReleaseVoice(voices[size_t(voice)]);
    };
    hooks.stream_count = [] { return int(Audio_State().streams.size()); };
    // Null covers a slot out of range, an empty slot and a stream nobody has asked to destroy; a
    // non-null answer is a stream waiting to be freed.
    hooks.stream_to_destroy = [](int slot) -> OggSound* {
        const std::vector<CSound*>& streams = Audio_State().streams;
        if (slot < 0 || size_t(slot) >= streams.size()) return nullptr;
        CSound* stream = streams[size_t(slot)];
        return stream && stream->destroyed ? stream : nullptr;
    };
    hooks.destroy_stream = [](int slot) {
        std::vector<CSound*>& streams = Audio_State().streams;
        if (slot < 0 || size_t(slot) >= streams.size()) return;
        Sound_Free(streams[size_t(slot)]);
        // The slot is emptied rather than erased, because a stream's id is its place in the table:
        // erasing slot 3 would shift the stream with id 300004 down to 300003. The slot number
        // goes to the free list for reuse.
        streams[size_t(slot)] = nullptr;
        Audio_State().free_streams.Add(slot);
    };
    hooks.find_in_bundle = find_in_bundle;
    OggAudio_SetHooks(hooks);
}

// Leaves the source table empty, after which Voice_Source answers 0 for every voice until
// Audio_CreateSources fills it again.
void delete_sources()
{
    AudioState& state = Audio_State();
    for (ALuint source : state.sources) alSourcei(source, AL_BUFFER, 0);
    if (!state.sources.empty()) alDeleteSources(ALsizei(state.sources.size()), state.sources.data());
    state.sources.clear();
}

// Frees every voice, first unhooking it from the emitters and queues that
// point at it.
void free_voices()
{
    AudioState& state = Audio_State();
    for (AudioVoice* voice : state.voices) {
        for (AudioEmitter* emitter : state.emitters)
            if (emitter)
                for (AudioVoice*& entry : emitter->voices)
                    if (entry == voice) entry = nullptr;
        for (CSound* queue : state.queues)
            if (queue && queue->queue_voice == voice) queue->queue_voice = nullptr;
        delete voice;
    }
    state.voices.clear();
}

// The bundle lookup is kept on the sound after its first success, so later plays skip it. A file
// not found leaves resolved_path empty and is looked up again on the next play.
void resolve_streamed_path(CSound* sound)
{
    if (!sound->streamed || !sound->resolved_path.empty()) return;
    std::string path;
    if (find_in_bundle(sound->file_name, &path)) sound->resolved_path = path;
}

// Steps 6 of every play: a fresh voice id and the voice's own settings.
void start_voice_record(AudioVoice* voice, int32_t sound_id, bool loop, float priority, uint32_t mask)
{
    AudioState& state = Audio_State();
    // Ids count up from 400001 and are not tied to the record, which is reused: once a record
    // starts a new sound, the id the game held for the old one no longer finds it.
    voice->voice_id = state.next_voice_id++;
    voice->sound_id = sound_id;
    // Gain and priority must be set afresh, since a deferred stop leaves them at 0 and -1.0e9 in
    // the reused record.
    voice->gain = 1.0f;
    voice->fade_steps = 0;
    voice->pitch = 1.0f;
    voice->loop = loop;
    voice->priority = priority;
    voice->listener_mask = mask;
}

// Steps 1 to 4 of every play; null with *answer set when the play is refused.
CSound* check_play(int32_t sound_id, int32_t group_refusal, int32_t* answer)
{
    CSound* sound = Audio_GetSound(sound_id);
    if (!sound) {
        ErrorConsole->Output("Error: no sound exists for soundid %d\n", sound_id);
        *answer = 0;
        return nullptr;
    }
    // The refusal value is the caller's choice: a simple play answers -1 for an unloaded group,
    // the two positioned plays answer 0. An unknown sound answers 0 in all three.
    if (!AudioGroup_IsLoaded(sound->audio_group)) {
        ErrorConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(sound_id), sound->audio_group);
        *answer = group_refusal;
        return nullptr;
    }
    return sound;
}

}  // namespace

// Answers 0, which OpenAL never gives out as a source name, for a null voice or an index outside
// the table.
ALuint Voice_Source(const AudioVoice* voice)
{
    const std::vector<ALuint>& sources = Audio_State().sources;
    if (!voice || voice->source_index < 0 || size_t(voice->source_index) >= sources.size()) return 0;
    return sources[size_t(voice->source_index)];
}

void Audio_Init()
{
    if (Audio_IsOff()) {
        // The game's choice must be saved before the next line clears the flag, or it would be
        // lost for the rest of the run.
        Audio_State().game_new_audio = Audio_NewSystem();
        Options().flags &= ~(1u << option_bit::kNewAudio);
        return;
    }
    if (!Audio_InUse()) return;
    AudioState& state = Audio_State();
    if (!state.listener) state.listener = new AudioListener;
    // The hooks go in before Audio_CreateSources, which starts the Ogg mixer that uses them.
    install_stream_hooks();
    // With the default limit of 127 this makes 128 sources, and Audio_CreateSources then raises
    // voice_limit to 128 to match.
    Audio_CreateSources(state.voice_limit + 1);
    alDistanceModel(AL_INVERSE_DISTANCE);
    state.distance_model = AL_INVERSE_DISTANCE;
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    // The first three numbers are the direction the listener faces (+z), the last three its up
    // vector (+y).
    const ALfloat orientation[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    alListenerfv(AL_ORIENTATION, orientation);
    Audio_CheckError("Audio_Init");
}

// Overwrites the source table without deleting what it held, so earlier sources must be gone
// first, as Audio_SetChannelCount sees to. The voice limit becomes the source count because voice
// n plays on source n; a higher limit would create voices with no source.
void Audio_CreateSources(int count)
{
    AudioState& state = Audio_State();
    state.source_count = count;
    // The table needs its full size before alGenSources writes the names into it.
    state.sources.assign(size_t(count), 0);
    alGenSources(count, state.sources.data());
    log_error("Error creating audio sources %d\n");
    g_OggAudio.Init(STREAM_THREADS, count);
    state.voice_limit = count;
    Audio_CheckError("Audio_CreateSources");
}

void Audio_SetChannelCount(int count)
{
    if (!Audio_NewSystem()) return;
    if (count > MAX_CHANNELS) {
        ErrorConsole->Output("Audio channel count %d is above the most allowed, using %d\n", count, MAX_CHANNELS);
        count = MAX_CHANNELS;
    }
    if (count < 2) count = 2;
    count += count % 4;
    AudioState& state = Audio_State();
    // An unchanged count returns before anything is stopped, so asking for the current number does
    // not cut off playing sounds.
    if (count == state.source_count) return;
    ErrorConsole->Output("Audio setting channel count to %d\n", count);
    // The order matters: voices are stopped while their sources and the Ogg mixer still exist,
    // then the mixer ends, then sources and voices go. New voices are numbered from 0 again to
    // match the new source table.
    Audio_StopAll(true);
    g_OggAudio.Quit();
    delete_sources();
    free_voices();
    Audio_CreateSources(count);
}

// The voices are stopped before the threads that feed them end. The threads are ended whichever
// sound system is selected.
void Audio_EndStreams()
{
    if (Audio_NewSystem()) Audio_StopAll(true);
    g_OggAudio.EndThreads();
}

void Audio_Quit()
{
    if (!Audio_NewSystem()) return;
    AudioState& state = Audio_State();
    // Comes first because stopping a voice looks up its sound and uses its source, and both are
    // freed below.
    Audio_StopAll(true);
    g_OggAudio.Quit();
    AudioGroup_FreeTable();
    delete_sources();
    // Zeroed so that a later Audio_SetChannelCount with the same number is not mistaken for no
    // change.
    state.source_count = 0;
    // The slot is set to null before Sound_Free runs, so a table lookup made meanwhile finds
    // nothing instead of a record being freed.
    for (CSound*& sound : state.assets) Sound_Free(std::exchange(sound, nullptr));
    state.assets.clear();
    // Must run before the queues and emitters are freed, since it walks both tables to clear their
    // pointers to each voice.
    free_voices();
    state.names.clear();
    for (CSound*& sound : state.buffer_sounds) Audio_FreeBufferSoundRecord(std::exchange(sound, nullptr));
    state.buffer_sounds.clear();
    for (CSound*& sound : state.queues) Sound_Free(std::exchange(sound, nullptr));
    state.queues.clear();
    for (CSound*& sound : state.streams) Sound_Free(std::exchange(sound, nullptr));
    state.streams.clear();
    // The free lists hold indexes into the tables just emptied; kept, they would hand out slots
    // that no longer exist.
    state.free_buffer_sounds.Clear();
    state.free_queues.Clear();
    state.free_streams.Clear();
    for (AudioEmitter*& emitter : state.emitters) delete std::exchange(emitter, nullptr);
    state.emitters.clear();
    state.free_emitters.Clear();
    delete std::exchange(state.listener, nullptr);
}

// Never null: without a current context or a device name the answer is an empty string.
const char* Audio_GetDeviceName()
{
    ALCcontext* context = alcGetCurrentContext();
    if (!context) return "";
    const char* name = alcGetString(alcGetContextsDevice(context), ALC_DEVICE_SPECIFIER);
    return name ? name : "";
}

// Finds a record for a new sound in three steps: reuse an idle or finished voice, add one while
// below the limit, or steal one of lower priority. Null means the play is refused. The caller must
// still fill in the record, which may carry the last sound's settings.
AudioVoice* Audio_AllocVoice(int32_t sound_id, float priority)
{
    if (Audio_IsOff()) return nullptr;
    AudioState& state = Audio_State();
    const CSound* sound = Audio_GetSound(sound_id);
    const bool ogg = sound && sound->OggPlayed();
    // A queue's buffers sit on the source of one voice, so the queue has to keep playing through
    // that same voice.
    if (sound && sound->is_play_queue)
        if (AudioVoice* voice = Audio_FindVoiceForSound(sound_id)) return voice;

    for (AudioVoice* voice : state.voices) {
        // A queue voice with buffers still on its source is passed over even when inactive;
        // another sound there would take the place of the queued data.
        if (is_queue_voice(voice->sound_id) && source_int(Voice_Source(voice), AL_BUFFERS_QUEUED) >= 1) continue;
        if (!voice->active) return voice;
        if (!voice->ogg_played) {
            // A plain sample that ran to its end is noticed here by its source state and released
            // on the spot. A paused source is neither stopped nor initial, so its voice is kept.
            const ALint source_state = source_int(Voice_Source(voice), AL_SOURCE_STATE);
            if (source_state == AL_STOPPED || source_state == AL_INITIAL) {
                Audio_ReleaseVoice(voice);
                return voice;
            }
        } else if (voice->done && ogg && voice->stop_countdown == 0) {
            // A finished Ogg voice goes only to another Ogg sound, and only with no deferred stop
            // pending. It has not been through Audio_ReleaseVoice, so its emitter link is cut
            // here.
            Emitter_RemoveVoice(voice);
            return voice;
        }
    }
    if (int(state.voices.size()) < state.voice_limit) {
        AudioVoice* voice = new AudioVoice;
        // The index is the table size before the voice is added, which ties voice n to source n
        // for the voice's whole life.
        voice->source_index = int32_t(state.voices.size());
        voice->listener_mask = state.listener_mask;
        state.voices.push_back(voice);
        return voice;
    }
    // The bound drops with each find, so the lowest priority wins and the first of equals is kept:
    // for a request of 4 against voices at 5, 2 and 2, the first 2 is taken. A voice equal to the
    // request is never stolen. Deferred stops, at -1.0e9, are natural first victims. An Ogg voice
    // is given up only for an Ogg sound.
    float bound = priority;
    AudioVoice* candidate = nullptr;
    for (AudioVoice* voice : state.voices) {
        if (voice->priority < bound && (!voice->ogg_played || ogg)) {
            candidate = voice;
            bound = voice->priority;
        }
    }
    if (!candidate) return nullptr;
    // The stop is immediate because the source is needed now; a deferred one would only silence
    // it.
    Audio_StopVoice(candidate, true);
    // A stolen Ogg voice is not released by its stop; it must not keep its
    // old emitter's gain and position in its new life.
    Emitter_RemoveVoice(candidate);
    return candidate;
}

int32_t Audio_PlaySimpleSound(int32_t sound_id, float priority, int loop)
{
    if (!Audio_InUse()) return -1;
    int32_t answer = 0;
    CSound* sound = check_play(sound_id, -1, &answer);
    if (!sound) return answer;
    AudioVoice* voice = Audio_AllocVoice(sound_id, priority);
    if (!voice) return -1;
    const ALuint source = Voice_Source(voice);
    // A queue that is already playing is refused before the record is touched, so the running
    // voice keeps its id and settings.
    if (is_queue_voice(sound_id) && source_int(source, AL_SOURCE_STATE) == AL_PLAYING) return -1;
    start_voice_record(voice, sound_id, loop >= 1, priority, Audio_State().listener_mask);
    log_error("Error before playing sample %d\n");
    // Relative to the listener at position 0, the sound stays at the listener wherever the
    // listener moves. Sources are reused, so the positioned plays must switch this back to 0.
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSourcef(source, AL_MAX_DISTANCE, Audio_State().default_max_distance);
    alSourcef(source, AL_GAIN, sound->Gain());
    alSourcef(source, AL_PITCH, sound->pitch);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    // Attaching also starts the source, so gain, pitch and position are set beforehand and apply
    // from the first sample.
    Audio_AttachBuffer(sound, voice);
    log_error("Error playing simple sound %d\n");
    return voice->voice_id;
}

int32_t Audio_PlaySound(int32_t emitter_index, int32_t sound_id, int loop, float priority)
{
    if (!Audio_InUse()) return -1;
    // Reports and clears an error left by earlier calls, so that it is not blamed on this play.
    log_error("Error prior to playing sample 2 %d\n");
    AudioState& state = Audio_State();
    if (emitter_index < 0 || size_t(emitter_index) >= state.emitters.size()) return -1;
    AudioEmitter* emitter = state.emitters[size_t(emitter_index)];
    if (!emitter || !emitter->active) {
        ErrorConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitter_index);
        return -1;
    }
    int32_t answer = 0;
    CSound* sound = check_play(sound_id, 0, &answer);
    if (!sound) return answer;
    AudioVoice* voice = Audio_AllocVoice(sound_id, priority);
    if (!voice) return -1;
    start_voice_record(voice, sound_id, loop > 0, priority, emitter->listener_mask);
    // Links the voice after Audio_AllocVoice, which cuts any link to an earlier emitter when it
    // reuses or steals a voice.
    Emitter_AddVoice(emitter, voice);
    log_error("Error prior to playing sample %d\n");
    const ALuint source = Voice_Source(voice);
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_MAX_DISTANCE, emitter->max_distance);
    // Sound and emitter multiply: a sound at 0.5 on an emitter at 0.5 starts at 0.25. Pitch
    // combines the same way.
    alSourcef(source, AL_GAIN, sound->Gain() * emitter->gain);
    alSourcef(source, AL_PITCH, emitter->pitch * sound->pitch);
    alSourcef(source, AL_REFERENCE_DISTANCE, emitter->reference_distance);
    alSourcef(source, AL_ROLLOFF_FACTOR, emitter->falloff_factor);
    alSource3f(source, AL_POSITION, emitter->x, emitter->y, emitter->z);
    alSource3f(source, AL_VELOCITY, emitter->vx, emitter->vy, emitter->vz);
    Audio_AttachBuffer(sound, voice);
    log_error("Error playing sample %d\n");
    return voice->voice_id;
}

// Places the sound without an emitter: position and falloff go straight to the source, and the
// listener mask is the global one. Refusals answer as in Audio_PlaySound.
int32_t Audio_PlaySoundAt(int32_t sound_id, float x, float y, float z, float falloff_ref, float falloff_max,
                          float falloff_factor, int loop, float priority)
{
    if (!Audio_InUse()) return -1;
    int32_t answer = 0;
    CSound* sound = check_play(sound_id, 0, &answer);
    if (!sound) return answer;
    AudioVoice* voice = Audio_AllocVoice(sound_id, priority);
    if (!voice) return -1;
    start_voice_record(voice, sound_id, loop > 0, priority, Audio_State().listener_mask);
    if (alGetError() != AL_NO_ERROR) ErrorConsole->Output("Error prior to playing sample\n");
    const ALuint source = Voice_Source(voice);
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_GAIN, sound->Gain());
    alSourcef(source, AL_PITCH, sound->pitch);
    if (alGetError() != AL_NO_ERROR) ErrorConsole->Output("Error setting sample buffer\n");
    alSourcef(source, AL_MAX_DISTANCE, falloff_max);
    if (alGetError() != AL_NO_ERROR) ErrorConsole->Output("Error playing sample\n");
    alSourcef(source, AL_REFERENCE_DISTANCE, falloff_ref);
    alSourcef(source, AL_ROLLOFF_FACTOR, falloff_factor);
    alSource3f(source, AL_POSITION, x, y, z);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    if (alGetError() != AL_NO_ERROR) ErrorConsole->Output("Error updating sample position\n");
    Audio_AttachBuffer(sound, voice);
    return voice->voice_id;
}

// Starts the voice by one of three routes: a play queue, the Ogg mixer, or a loaded mixer buffer.
// The voice is marked active only if something started; with mixer_buffer at 0 or -1 it stays as
// it was and the answer is false.
bool Audio_AttachBuffer(CSound* sound, AudioVoice* voice)
{
    if (Audio_IsOff() || !sound || !voice) return false;
    const ALuint source = Voice_Source(voice);
    bool started = false;
    if (sound->is_play_queue) {
        // Nothing is attached for a queue, whose buffers are queued on the source itself.
        alSourcePlay(source);
        started = true;
    } else if (sound->OggPlayed()) {
        resolve_streamed_path(sound);
        started = g_OggAudio.PlaySound(voice->source_index, sound, voice->loop, sound->start_offset,
                                       voice->listener_mask, -1) != -1;
    } else if (sound->mixer_buffer > 0) {
        alSourcei(source, AL_BUFFER, sound->mixer_buffer);
        alBufferSetName(ALuint(sound->mixer_buffer), sound->file_name.c_str());
        if (alGetError() != AL_NO_ERROR) ErrorConsole->Output("Error setting sample buffer\n");
        alSourcei(source, AL_LOOPING, voice->loop ? 1 : 0);
        if (sound->start_offset > 0.0f) {
            alSourcef(source, AL_SEC_OFFSET, sound->start_offset);
            Audio_CheckError("set track position offset failed");
        }
        // The mask call names no source, so it has to come directly before the play it is meant
        // for.
        alSetPlayMask(voice->listener_mask);
        alSourcePlay(source);
        started = true;
    }
    if (started) {
        voice->done = false;
        // Recorded on the voice so that stopping and reuse can still tell the kind when the sound
        // can no longer be looked up.
        voice->ogg_played = sound->OggPlayed();
        voice->active = true;
    }
    return started;
}

void Audio_StopVoice(AudioVoice* voice, bool immediate)
{
    if (Audio_IsOff() || !voice) return;
    // A queue voice passes even when inactive, since buffers may wait on its source without
    // playing.
    if (!voice->active && !is_queue_voice(voice->sound_id)) return;
    const ALuint source = Voice_Source(voice);
    if (immediate) {
        voice->done = true;
        const CSound* sound = Audio_GetSound(voice->sound_id);
        // The voice's own flag decides when its sound no longer exists.
        if (sound ? sound->OggPlayed() : voice->ogg_played) {
            // An Ogg voice is only marked done here; its release is left to the mixer, which has
            // the release_voice hook for it.
            g_OggAudio.StopSound(voice->source_index);
            return;
        }
        alSourceStop(source);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR)
            ErrorConsole->Output("Error stopping sound %d error code %d\n", voice->sound_id, error);
        Audio_ReleaseVoice(voice);
    } else if (voice->stop_countdown == 0) {
        // A deferred stop silences the source at once but leaves the voice active. From here
        // Audio_FindVoice and Audio_FindVoiceForSound skip it, so its id already counts as gone,
        // and a second deferred stop changes nothing.
        voice->stop_countdown = 1;
        voice->gain = 0.0f;
        voice->priority = -1.0e9f;
        alSourcef(source, AL_GAIN, 0.0f);
    }
}

// Makes the voice free for reuse but keeps voice_id and sound_id; the queue update below still
// needs the latter.
void Audio_ReleaseVoice(AudioVoice* voice)
{
    if (!voice) return;
    voice->active = false;
    voice->stop_countdown = 0;
    voice->done = false;
    Emitter_RemoveVoice(voice);
    Audio_UpdatePlayQueues(voice, voice->sound_id, true);
    // Comes after the queue update because a 0 buffer also drops everything queued on the source.
    alSourcei(Voice_Source(voice), AL_BUFFER, 0);
}

// An id from 400000 up stops one voice, and an unknown one does nothing. Any lower id stops every
// voice of that sound not yet done.
void Audio_StopSound(int32_t id)
{
    if (!Audio_InUse()) return;
    if (id >= AUDIO_VOICE_BASE) {
        Audio_StopVoice(Audio_FindVoice(id), false);
        return;
    }
    for (AudioVoice* voice : Audio_State().voices)
        if (voice->sound_id == id && !voice->done) Audio_StopVoice(voice, false);
}

void Audio_StopAll(bool immediate)
{
    for (AudioVoice* voice : Audio_State().voices) Audio_StopVoice(voice, immediate);
}

void Audio_StopGroup(int32_t group)
{
    for (AudioVoice* voice : Audio_State().voices) {
        if (!voice->active) continue;
        const CSound* sound = Audio_GetSound(voice->sound_id);
        // A voice whose sound no longer exists belongs to no group and plays on.
        if (sound && sound->audio_group == group) Audio_StopVoice(voice, false);
    }
}

void Audio_PauseVoice(AudioVoice* voice)
{
    if (Audio_IsOff() || !voice || !voice->active) return;
    const CSound* sound = Audio_GetSound(voice->sound_id);
    if (!sound) return;
    if (sound->OggPlayed()) {
        g_OggAudio.PauseSound(voice->source_index);
        return;
    }
    const ALuint source = Voice_Source(voice);
    // Only a playing source is paused, so a finished one stays stopped and Audio_AllocVoice can
    // still reclaim it.
    if (source_int(source, AL_SOURCE_STATE) != AL_PLAYING) return;
    alSourcePause(source);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) ErrorConsole->Output("Error pausing sound %d error code %d\n", voice->sound_id, error);
}

void Audio_ResumeVoice(AudioVoice* voice)
{
    if (Audio_IsOff() || !voice || !voice->active) return;
    const CSound* sound = Audio_GetSound(voice->sound_id);
    if (!sound) return;
    if (sound->OggPlayed()) {
        g_OggAudio.ResumeSound(voice->source_index);
        return;
    }
    const ALuint source = Voice_Source(voice);
    // Playing a source that is already playing would restart it from the beginning, so only a
    // paused one goes on.
    if (source_int(source, AL_SOURCE_STATE) != AL_PAUSED) return;
    alSetPlayMask(voice->listener_mask);
    alSourcePlay(source);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) ErrorConsole->Output("Error resuming sound %d error code %d\n", voice->sound_id, error);
}

void Audio_PauseSound(int32_t id)
{
    if (id >= AUDIO_VOICE_BASE) {
        Audio_PauseVoice(Audio_FindVoice(id));
        return;
    }
    for (AudioVoice* voice : Audio_State().voices)
        if (voice->sound_id == id) Audio_PauseVoice(voice);
}

void Audio_ResumeSound(int32_t id)
{
    if (id >= AUDIO_VOICE_BASE) {
        Audio_ResumeVoice(Audio_FindVoice(id));
        return;
    }
    for (AudioVoice* voice : Audio_State().voices)
        if (voice->sound_id == id) Audio_ResumeVoice(voice);
}

void Audio_PauseAll()
{
    for (AudioVoice* voice : Audio_State().voices)
        if (voice->active) Audio_PauseVoice(voice);
}

// Nothing records who paused a voice, so this also resumes those paused one by one.
void Audio_ResumeAll()
{
    for (AudioVoice* voice : Audio_State().voices)
        if (voice->active) Audio_ResumeVoice(voice);
}

AudioVoice* Audio_FindVoice(int32_t voice_id)
{
    for (AudioVoice* voice : Audio_State().voices)
        if (voice->active && voice->stop_countdown == 0 && voice->voice_id == voice_id) return voice;
    return nullptr;
}

// Unlike Audio_FindVoice this does not ask for an active voice: an idle one whose last sound was
// this id matches too, which lets a queue that is not yet playing find its voice.
AudioVoice* Audio_FindVoiceForSound(int32_t sound_id)
{
    for (AudioVoice* voice : Audio_State().voices)
        if (voice->stop_countdown == 0 && voice->sound_id == sound_id) return voice;
    return nullptr;
}

// Paused counts as playing. For an Ogg voice being active is enough, without asking the source.
bool Audio_IsVoicePlaying(const AudioVoice* voice)
{
    if (!voice || !voice->active) return false;
    if (voice->ogg_played) return true;
    const ALint state = source_int(Voice_Source(voice), AL_SOURCE_STATE);
    return state == AL_PLAYING || state == AL_PAUSED;
}

bool Audio_IsVoicePaused(const AudioVoice* voice)
{
    return voice && voice->active && source_int(Voice_Source(voice), AL_SOURCE_STATE) == AL_PAUSED;
}

// For a sound id one playing voice is enough. A voice id under a deferred stop is no longer found
// and answers false, while the same voice may still count when asked by its sound id.
bool Audio_IsPlaying(int32_t id)
{
    if (!Audio_InUse()) return false;
    if (id >= AUDIO_VOICE_BASE) return Audio_IsVoicePlaying(Audio_FindVoice(id));
    for (const AudioVoice* voice : Audio_State().voices)
        if (voice->sound_id == id && Audio_IsVoicePlaying(voice)) return true;
    return false;
}

bool Audio_IsPaused(int32_t id)
{
    if (!Audio_InUse()) return false;
    if (id >= AUDIO_VOICE_BASE) return Audio_IsVoicePaused(Audio_FindVoice(id));
    for (const AudioVoice* voice : Audio_State().voices)
        if (voice->sound_id == id && Audio_IsVoicePaused(voice)) return true;
    return false;
}
