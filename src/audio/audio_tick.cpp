// The once-a-frame update of the sound system.
#include "audio/audio_tick.h"

#include "audio/audio_group.h"
#include "audio/buffer_sound.h"
#include "audio/emitter.h"
#include "audio/voice.h"
#include "audio/audio_gain.h"
#include "core/system/console.h"
#include "core/system/timing.h"

namespace {

// Adds one step to a gain and keeps the result within 0 to 1: 0.98 with a step of 0.05 gives 1.0,
// not 1.03.
float step_fade(float gain, float delta)
{
    double next = double(gain) + double(delta);
    if (next < 0.0) next = 0.0;
    if (next > 1.0) next = 1.0;
    return float(next);
}

// Moves each fading sound one step. No target is stored, so the end value is the sum of the steps:
// gain 1.0, delta -0.25 and 4 steps give 0.75, 0.5, 0.25 and 0.
void fade_sounds(std::vector<CSound*>& table)
{
    for (CSound* sound : table) {
        if (!sound || sound->fade_steps <= 0) continue;
        sound->SetGain(step_fade(sound->Gain(), sound->fade_delta));
        sound->fade_steps -= 1;
    }
}

void update_voices()
{
    for (AudioVoice* voice : Audio_State().voices) {
        if (!voice->active) continue;
        // A nonzero countdown is a deferred stop: set to 1, it becomes 2 on the next tick and 3 on
        // the one after, where the voice is stopped. Meanwhile the voice gets no fade step and no
        // gain update.
        if (voice->stop_countdown != 0) {
            voice->stop_countdown += 1;
            if (voice->stop_countdown > 3) voice->stop_countdown = 0;
            else if (voice->stop_countdown == 3) Audio_StopVoice(voice, true);
            continue;
        }
        if (voice->fade_steps > 0) {
            voice->gain = step_fade(voice->gain, voice->fade_delta);
            voice->fade_steps -= 1;
        }
        // A voice without a source still fades above, but has nowhere to send its gain. The
        // factors multiply: voice 0.5, sound 0.8 and emitter 0.5 give 0.2.
        if (voice->source_index >= 0) {
            float gain = voice->gain * Audio_GetSoundGain(voice->sound_id);
            if (voice->emitter) gain *= voice->emitter->gain;
            alSourcef(Voice_Source(voice), AL_GAIN, gain);
        }
    }
}

void update_emitters()
{
    for (AudioEmitter* emitter : Audio_State().emitters) {
        if (!emitter || !emitter->active) continue;
        const size_t count = emitter->voices.size();
        // The first bound leaves voices added during the pass for the next tick; the second keeps
        // the index valid if the list shrinks.
        for (size_t i = 0; i < count && i < emitter->voices.size(); ++i) {
            AudioVoice* voice = emitter->voices[i];
            if (!voice) continue;
            if (Audio_IsVoicePlaying(voice)) {
                const ALuint source = Voice_Source(voice);
                alSource3f(source, AL_POSITION, emitter->x, emitter->y, emitter->z);
                alSource3f(source, AL_VELOCITY, emitter->vx, emitter->vy, emitter->vz);
                if (alGetError() != AL_NO_ERROR) ErrorConsole->Output("Error updating emitter\n");
            } else {
                // A finished voice is unlinked from both sides, so the emitter no longer moves a
                // source that another sound may take over.
                voice->active = false;
                voice->stop_countdown = 0;
                voice->done = false;
                voice->emitter = nullptr;
                emitter->voices[i] = nullptr;
            }
        }
    }
}

void update_play_queues()
{
    const std::vector<CSound*>& queues = Audio_State().queues;
    for (size_t slot = 0; slot < queues.size(); ++slot) {
        if (!queues[slot]) continue;
        const int32_t id = AUDIO_QUEUE_BASE + int32_t(slot);
        Audio_UpdatePlayQueues(Audio_FindVoiceForSound(id), id, false);
    }
}

}  // namespace

void Audio_Tick()
{
    if (!Audio_NewSystem()) return;
    const uint64_t now = uint64_t(Timing_GetMicroseconds());
    // Seeds the mix time on the first tick, while it is still 0.
    if (ALu_GetLastMixTime() == 0) ALu_SetLastMixTime(now);
    ALu_SetPlayStamp(now);
    AudioGroup_Tick();
    if (AudioListener* listener = Audio_State().listener) listener->Apply();
    Audio_CheckError("Audio_Tick Start");
    g_OggAudio.Tick();
    AudioState& state = Audio_State();
    // Sound fades step before update_voices, which multiplies the sound's gain into each voice.
    fade_sounds(state.assets);
    fade_sounds(state.buffer_sounds);
    fade_sounds(state.queues);
    update_voices();
    update_emitters();
    Audio_DeliverRecordings();
    update_play_queues();
    Audio_CheckError("Audio_Tick End");
}
