// Emitters, the listener, listener masks and the distance model.
#include "audio/emitter.h"

#include <algorithm>
#include <cmath>

#include "audio/audio_gain.h"
#include "audio/audio_services.h"
#include "audio/voice.h"
#include "core/system/console.h"

namespace {

// The emitter list grows by at least this many slots at a time, so most creations do not resize
// it.
constexpr int EMITTER_GROWTH = 8;

AudioEmitter* new_emitter()
{
    // The object is held by the emitter list and outlives Audio_FreeEmitter, which only marks it
    // inactive. Voices can therefore keep their emitter pointer after the slot is freed.
    AudioEmitter* emitter = new AudioEmitter;
    // A copy of the global mask as it is now; changing the global mask later does not reach this
    // emitter.
    emitter->listener_mask = Audio_State().listener_mask;
    return emitter;
}

AudioListener* listener_zero(int32_t index)
{
    // Gives null for every index but 0, which is how the setters below ignore other listeners.
    return index == 0 ? Audio_State().listener : nullptr;
}

int new_emitter_map(const AudioMapField* fields, int count)
{
    const AudioServices& services = Audio_Services();
    // The map service is optional; -1 tells the script that no map was made.
    return services.create_map ? services.create_map(fields, count) : -1;
}

}  // namespace

void AudioListener::Apply() const
{
    // OpenAL calls need a current context. The listener's fields keep their values, so a later
    // Apply can still send them.
    if (!alcGetCurrentContext()) return;
    alListener3f(AL_POSITION, x, y, z);
    // Reading the error also clears it. One read after each call keeps a failed position from
    // being reported as a velocity error.
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) ErrorConsole->Output("Error setting listener position %d\n", error);
    alListener3f(AL_VELOCITY, vx, vy, vz);
    error = alGetError();
    if (error != AL_NO_ERROR) ErrorConsole->Output("Error setting listener velocity %d\n", error);
    // OpenAL takes both vectors in one array of six, look-at first and then up.
    const ALfloat orientation[6] = {at[0], at[1], at[2], up[0], up[1], up[2]};
    alListenerfv(AL_ORIENTATION, orientation);
    error = alGetError();
    if (error != AL_NO_ERROR) ErrorConsole->Output("Error setting listener orientation %d\n", error);
}

AudioEmitter* Audio_GetEmitter(int32_t index)
{
    const std::vector<AudioEmitter*>& emitters = Audio_State().emitters;
    // Null for an index out of range or a slot not filled yet. A freed emitter is still returned,
    // so code that needs a live one must test active as well.
    return index >= 0 && size_t(index) < emitters.size() ? emitters[size_t(index)] : nullptr;
}

int32_t Audio_CreateEmitter()
{
    if (!Audio_NewSystem()) return -1;
    std::vector<AudioEmitter*>& emitters = Audio_State().emitters;
    // The test tells the free list which indices can be handed out: those past the end, empty
    // slots and inactive emitters.
    const size_t slot = size_t(Audio_State().free_emitters.Take(
        [&emitters](int64_t i) { return size_t(i) >= emitters.size() || !emitters[size_t(i)] || !emitters[size_t(i)]->active; }));
    // With 8 slots, slot 8 grows the list to 16, while slot 20 grows it to 21. New slots stay null
    // until first used.
    if (slot >= emitters.size()) emitters.resize(std::max(slot + 1, emitters.size() + EMITTER_GROWTH), nullptr);
    // An object left by an earlier emitter is reused; only an empty slot allocates.
    if (!emitters[slot]) emitters[slot] = new_emitter();
    emitters[slot]->active = true;
    return int32_t(slot);
}

void Audio_FreeEmitter(int32_t index)
{
    if (!Audio_NewSystem()) return;
    AudioEmitter* emitter = Audio_GetEmitter(index);
    if (!emitter) return;
    // A deferred stop does not release, so the list stays as it is while walking.
    for (AudioVoice* voice : emitter->voices)
        if (voice && voice->active && voice->stop_countdown == 0 && voice->source_index >= 0)
            Audio_StopSound(voice->voice_id);
    // Added only while active, and before the flag is cleared. Freeing twice would otherwise list
    // the index twice, and two creations could share one slot.
    if (emitter->active) Audio_State().free_emitters.Add(index);
    emitter->active = false;
}

bool Audio_EmitterExists(int32_t index)
{
    if (Audio_IsOff()) return false;
    const AudioEmitter* emitter = Audio_GetEmitter(index);
    return emitter && emitter->active;
}

void Audio_SetEmitterPosition(int32_t index, float x, float y, float z)
{
    // The lookup is harmless without the new system; the test that follows decides whether
    // anything is stored.
    AudioEmitter* emitter = Audio_GetEmitter(index);
    if (!Audio_NewSystem() || !emitter) return;
    emitter->x = x;
    emitter->y = y;
    emitter->z = z;
}

void Audio_SetEmitterVelocity(int32_t index, float vx, float vy, float vz)
{
    AudioEmitter* emitter = Audio_GetEmitter(index);
    if (!Audio_NewSystem() || !emitter) return;
    emitter->vx = vx;
    emitter->vy = vy;
    emitter->vz = vz;
}

void Audio_SetEmitterGain(int32_t index, double gain)
{
    AudioEmitter* emitter = Audio_GetEmitter(index);
    // Written as a negated comparison so that NaN is refused together with negative gains.
    if (!Audio_InUse() || !emitter || !(gain >= 0.0)) return;
    emitter->gain = float(gain);
}

void Audio_SetEmitterPitch(int32_t index, double pitch)
{
    AudioEmitter* emitter = Audio_GetEmitter(index);
    if (!Audio_InUse() || !emitter || !(pitch >= 0.0)) return;
    emitter->pitch = float(pitch);
    for (AudioVoice* voice : emitter->voices) {
        // Passes over empty entries, ended voices, voices in a deferred stop and voices without a
        // source.
        if (!voice || !voice->active || voice->stop_countdown != 0 || voice->source_index < 0) continue;
        const CSound* sound = Audio_GetSound(voice->sound_id);
        // The source gets the product of both factors: emitter pitch 2.0 with sound pitch 0.5
        // plays at 1.0. Setting the emitter pitch alone would lose the sound's own.
        if (sound) alSourcef(Voice_Source(voice), AL_PITCH, emitter->pitch * sound->pitch);
    }
}

void Audio_SetEmitterFalloff(int32_t index, float reference, float maximum, float factor)
{
    AudioEmitter* emitter = Audio_GetEmitter(index);
    if (!Audio_NewSystem() || !emitter) return;
    emitter->reference_distance = reference;
    emitter->max_distance = maximum;
    emitter->falloff_factor = factor;
    for (AudioVoice* voice : emitter->voices) {
        // The stored values serve voices started later; those already playing have to be changed
        // at their source.
        if (!Audio_IsVoicePlaying(voice)) continue;
        const ALuint source = Voice_Source(voice);
        alSourcef(source, AL_MAX_DISTANCE, maximum);
        alSourcef(source, AL_REFERENCE_DISTANCE, reference);
        alSourcef(source, AL_ROLLOFF_FACTOR, factor);
        // One check covers the three calls above, so the message cannot tell which value was
        // refused.
        if (alGetError() != AL_NO_ERROR) ErrorConsole->Output("Error updating emitter\n");
    }
}

void Audio_SetEmitterListenerMask(int32_t index, uint32_t mask)
{
    AudioEmitter* emitter = Audio_GetEmitter(index);
    if (Audio_IsOff() || !Audio_NewSystem() || !emitter) return;
    emitter->listener_mask = mask;
}

double Audio_GetEmitterValue(int32_t index, int which)
{
    const AudioEmitter* emitter = Audio_GetEmitter(index);
    // Position and velocity stay readable with audio off, but gain and pitch do not.
    const bool refused = !emitter || !Audio_NewSystem() || (which >= 6 && Audio_IsOff());
    if (refused) return which == 7 ? 1.0 : 0.0;
    switch (which) {
    case 0: return emitter->x;
    case 1: return emitter->y;
    case 2: return emitter->z;
    case 3: return emitter->vx;
    case 4: return emitter->vy;
    case 5: return emitter->vz;
    case 6: return emitter->gain;
    case 7: return emitter->pitch;
    default: return 0.0;
    }
}

uint32_t Audio_GetEmitterListenerMask(int32_t index)
{
    const AudioEmitter* emitter = Audio_GetEmitter(index);
    // The fallback 1 is the mask with only listener 0 in it.
    if (Audio_IsOff() || !Audio_NewSystem() || !emitter) return 1;
    return emitter->listener_mask;
}

void Emitter_AddVoice(AudioEmitter* emitter, AudioVoice* voice)
{
    voice->emitter = emitter;
    // The voice takes a copy, so its mask can be changed later without touching the emitter.
    voice->listener_mask = emitter->listener_mask;
    // Entries are taken by reference so that a free one can be overwritten in place. Entries of
    // ended voices are reused, which keeps the list from growing with each sound played.
    for (AudioVoice*& entry : emitter->voices) {
        if (entry == voice) return;
        if (!entry || !entry->active) {
            entry = voice;
            return;
        }
    }
    emitter->voices.push_back(voice);
}

void Emitter_RemoveVoice(AudioVoice* voice)
{
    AudioEmitter* emitter = voice->emitter;
    if (!emitter) return;
    // Entries are set to null, not erased, so the list keeps its length and Emitter_AddVoice can
    // fill the gap.
    for (AudioVoice*& entry : emitter->voices)
        if (entry == voice) entry = nullptr;
    voice->emitter = nullptr;
}

void Audio_SetListenerPosition(int32_t listener, float x, float y, float z)
{
    // Only the fields change here; OpenAL hears of them when AudioListener::Apply runs.
    if (AudioListener* l = listener_zero(listener)) {
        l->x = x;
        l->y = y;
        l->z = z;
    }
}

void Audio_SetListenerVelocity(int32_t listener, float vx, float vy, float vz)
{
    if (AudioListener* l = listener_zero(listener)) {
        l->vx = vx;
        l->vy = vy;
        l->vz = vz;
    }
}

void Audio_SetListenerOrientation(int32_t listener, float ax, float ay, float az, float ux, float uy, float uz)
{
    if (AudioListener* l = listener_zero(listener)) {
        l->at[0] = ax;
        l->at[1] = ay;
        l->at[2] = az;
        l->up[0] = ux;
        l->up[1] = uy;
        l->up[2] = uz;
    }
}

int Audio_GetListenerData(int32_t listener)
{
    const AudioListener* l = listener_zero(listener);
    if (!l) return -1;
    const AudioMapField fields[] = {
        {"x", l->x, nullptr},          {"y", l->y, nullptr},          {"z", l->z, nullptr},
        {"vx", l->vx, nullptr},        {"vy", l->vy, nullptr},        {"vz", l->vz, nullptr},
        {"lookat_x", l->at[0], nullptr}, {"lookat_y", l->at[1], nullptr}, {"lookat_z", l->at[2], nullptr},
        {"up_x", l->up[0], nullptr},   {"up_y", l->up[1], nullptr},   {"up_z", l->up[2], nullptr},
    };
    // The count must match the number of fields listed above: four vectors of three.
    return new_emitter_map(fields, 12);
}

int Audio_GetListenerInfo(int32_t listener)
{
    // After this test listener is 0, so the mask field comes out as 1.
    if (listener != 0) return -1;
    const AudioMapField fields[] = {
        {"name", 0.0, "default"},
        {"mask", double(1u << listener), nullptr},
        {"index", double(listener), nullptr},
    };
    return new_emitter_map(fields, 3);
}

void Audio_SetMasterGain(int32_t listener, float gain)
{
    AudioListener* l = listener_zero(listener);
    if (!Audio_InUse() || !l || !Audio_GainAccepted(gain)) return;
    // Comes after Audio_GainAccepted, so a negative gain that passed that test becomes silence.
    if (gain < 0.0f) gain = 0.0f;
    l->gain = gain;
    // Sent at once, because Apply does not send the gain.
    alListenerf(AL_GAIN, gain);
}

float Audio_GetMasterGain(int32_t listener)
{
    const AudioListener* l = listener_zero(listener);
    return l ? l->gain : 0.0f;
}

void Audio_SetFalloffModel(int model)
{
    if (Audio_IsOff()) return;
    static const ALenum models[] = {AL_NONE,
                                    AL_INVERSE_DISTANCE,
                                    AL_INVERSE_DISTANCE_CLAMPED,
                                    AL_LINEAR_DISTANCE,
                                    AL_LINEAR_DISTANCE_CLAMPED,
                                    AL_EXPONENT_DISTANCE,
                                    AL_EXPONENT_DISTANCE_CLAMPED};
    // Guards the array index below; the numbers scripts pass are positions in that table, so 4
    // means AL_LINEAR_DISTANCE_CLAMPED.
    if (model < 0 || model > 6) {
        ErrorConsole->Output("Attempting to set audio falloff to unknown model\n");
        return;
    }
    alDistanceModel(models[model]);
    // Recorded beside the OpenAL setting so that the engine state names the model in force.
    Audio_State().distance_model = models[model];
}

uint32_t Audio_GetVoiceListenerMask(int32_t voice_id)
{
    // Ids below AUDIO_VOICE_BASE do not name a voice, so they are answered without a search.
    if (!Audio_InUse() || voice_id < AUDIO_VOICE_BASE) return 1;
    const AudioVoice* voice = Audio_FindVoice(voice_id);
    return voice ? voice->listener_mask : 1;
}

void Audio_SetVoiceListenerMask(int32_t voice_id, uint32_t mask)
{
    if (!Audio_InUse() || voice_id < AUDIO_VOICE_BASE) return;
    AudioVoice* voice = Audio_FindVoice(voice_id);
    if (!voice) return;
    voice->listener_mask = mask;
    // The source is updated at once, unlike Audio_SetEmitterListenerMask, which leaves attached
    // voices alone.
    alSourceSetMask(Voice_Source(voice), mask);
}
