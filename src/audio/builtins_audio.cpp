// The audio_* built-ins: fetch the arguments, call the engine, set the result.
// With audio off (-noaudio) every one but audio_stop_recording does nothing
// and leaves its result as the call made it. In a game whose options select
// the legacy system every one but audio_system notes that once.
#include "audio/builtins_audio.h"

#include "audio/audio_gain.h"
#include "audio/audio_group.h"
#include "audio/audio_services.h"
#include "audio/buffer_sound.h"
#include "audio/builtins_legacy.h"
#include "audio/emitter.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "core/system/console.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Turns script calls into engine calls through one wrapper per function. The macro declares the
// body, defines the routine that the table at the end points to, and leaves the braces after it as
// the body. The note about the legacy system does not end the call: only the audio-off test keeps
// the body from running. Bodies hold no state of their own; what they change lives in the engine,
// in Audio_State() or in g_OggAudio. Audio_RegisterBuiltins must run before scripts can reach
// these routines by name.
#define AUDIO_BUILTIN(name)                                                                                 \
    void name##_body(RValue* result, RValue* args);                                                          \
    void name(RValue* result, CInstance*, CInstance*, int, RValue* args)                                     \
    {                                                                                                         \
        if (!Audio_GameNewSystem()) Audio_NoteOtherSystem();                                                 \
        if (!Audio_IsOff()) name##_body(result, args);                                                       \
    }                                                                                                         \
    void name##_body([[maybe_unused]] RValue* result, [[maybe_unused]] RValue* args)

using namespace builtin_args;
// Narrows the fetched number to float, the type the positional engine calls take. Whole numbers
// above 16777216 can lose their last digit: 16777217 arrives as 16777216.
float R(RValue* args, int n) { return float(KXGetReal(args, n)); }
// Scripts get truth values as the reals 1.0 and 0.0, so every yes/no answer of the audio_*
// routines goes through here.
void Truth(RValue* result, bool value) { RValue_SetReal(result, value ? 1.0 : 0.0); }

void set_debug_overlay(int mode)
{
    // The overlay is an optional hook of the services table. It is tested before the call because
    // an unset hook must not be called; the request is then dropped silently.
    if (Audio_Services().set_debug_overlay) Audio_Services().set_debug_overlay(mode);
}

// The forms without a listener index work on listener 0, so their coordinates start at argument 0.
// In audio_listener_set_position the index comes first and the coordinates start at argument 1.
AUDIO_BUILTIN(f_audio_listener_position) { Audio_SetListenerPosition(0, R(args, 0), R(args, 1), R(args, 2)); }
AUDIO_BUILTIN(f_audio_listener_velocity) { Audio_SetListenerVelocity(0, R(args, 0), R(args, 1), R(args, 2)); }
AUDIO_BUILTIN(f_audio_listener_orientation)
{
    // Arguments 0 to 2 are the look-at vector and 3 to 5 the up vector.
    // Audio_SetListenerOrientation stores them in that order, and swapping the halves would tilt
    // the listener.
    Audio_SetListenerOrientation(0, R(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5));
}
// Stores the position on the emitter only. An index without an emitter is ignored by the engine
// routine, so nothing is checked here.
AUDIO_BUILTIN(f_audio_emitter_position) { Audio_SetEmitterPosition(I(args, 0), R(args, 1), R(args, 2), R(args, 3)); }
AUDIO_BUILTIN(f_audio_emitter_velocity) { Audio_SetEmitterVelocity(I(args, 0), R(args, 1), R(args, 2), R(args, 3)); }
// The one question a game of either system asks.
void f_audio_system(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    // Written without the macro, so asking the question does not log the note about the other
    // system. With audio off the result is not touched.
    if (!Audio_IsOff()) Truth(result, Audio_NewSystem());
}
// The answer is the slot index of the emitter, or -1 when the new system is not running. Slots are
// reused, so an index kept after audio_emitter_free may later name another emitter.
AUDIO_BUILTIN(f_audio_emitter_create) { RValue_SetReal(result, Audio_CreateEmitter()); }
AUDIO_BUILTIN(f_audio_emitter_free) { Audio_FreeEmitter(I(args, 0)); }
AUDIO_BUILTIN(f_audio_play_sound) { RValue_SetReal(result, Audio_PlaySimpleSound(I(args, 0), R(args, 1), I(args, 2))); }
AUDIO_BUILTIN(f_audio_play_sound_on)
{
    RValue_SetReal(result, Audio_PlaySound(I(args, 0), I(args, 1), I(args, 2), R(args, 3)));
}
AUDIO_BUILTIN(f_audio_play_sound_at)
{
    // Nine arguments at indices 0 to 8: an integer, six floats, an integer and a last float. The
    // table row must therefore say 9.
    RValue_SetReal(result, Audio_PlaySoundAt(I(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5),
                                   R(args, 6), I(args, 7), R(args, 8)));
}
// Accepts 0 to 6. Any other number prints a message in Audio_SetFalloffModel and leaves the
// current model in force.
AUDIO_BUILTIN(f_audio_falloff_set_model) { Audio_SetFalloffModel(I(args, 0)); }
AUDIO_BUILTIN(f_audio_stop_sound) { Audio_StopSound(I(args, 0)); }
AUDIO_BUILTIN(f_audio_pause_sound) { Audio_PauseSound(I(args, 0)); }
AUDIO_BUILTIN(f_audio_resume_sound) { Audio_ResumeSound(I(args, 0)); }
AUDIO_BUILTIN(f_audio_pause_all) { Audio_PauseAll(); }
AUDIO_BUILTIN(f_audio_resume_all) { Audio_ResumeAll(); }
AUDIO_BUILTIN(f_audio_is_playing) { Truth(result, Audio_IsPlaying(I(args, 0))); }
AUDIO_BUILTIN(f_audio_is_paused) { Truth(result, Audio_IsPaused(I(args, 0))); }
AUDIO_BUILTIN(f_audio_exists) { Truth(result, Audio_Exists(I(args, 0))); }
// Same effect as audio_set_master_gain with listener 0, so the two share one stored gain.
AUDIO_BUILTIN(f_audio_master_gain) { Audio_SetMasterGain(0, R(args, 0)); }
// True only for a slot that is in use now: a freed emitter still has its object but answers 0.
AUDIO_BUILTIN(f_audio_emitter_exists) { Truth(result, Audio_EmitterExists(I(args, 0))); }
AUDIO_BUILTIN(f_audio_get_type) { RValue_SetReal(result, Audio_GetType(I(args, 0))); }
// Gain and pitch are handed over without narrowing, so the engine tests the sign on the full value
// and converts to float only after accepting it. A negative value leaves the emitter as it was.
AUDIO_BUILTIN(f_audio_emitter_gain) { Audio_SetEmitterGain(I(args, 0), KXGetReal(args, 1)); }
AUDIO_BUILTIN(f_audio_emitter_pitch) { Audio_SetEmitterPitch(I(args, 0), KXGetReal(args, 1)); }
// The order is reference distance, maximum distance, factor. The engine also updates voices
// already playing on the emitter.
AUDIO_BUILTIN(f_audio_emitter_falloff) { Audio_SetEmitterFalloff(I(args, 0), R(args, 1), R(args, 2), R(args, 3)); }
AUDIO_BUILTIN(f_audio_channel_num) { Audio_SetChannelCount(I(args, 0)); }
// The music functions stay registered so that scripts naming them still find a routine. They read
// no arguments and print their message on each call, not just the first.
AUDIO_BUILTIN(f_audio_play_music) { ErrorConsole->Output("audio_play_music :: deprecated function\n"); }
AUDIO_BUILTIN(f_audio_stop_music) { ErrorConsole->Output("audio_stop_music :: deprecated function\n"); }
AUDIO_BUILTIN(f_audio_pause_music) { ErrorConsole->Output("audio_pause_music :: deprecated function\n"); }
AUDIO_BUILTIN(f_audio_resume_music) { ErrorConsole->Output("audio_resume_music :: deprecated function\n"); }
AUDIO_BUILTIN(f_audio_music_is_playing)
{
    ErrorConsole->Output("audio_music_is_playing :: deprecated function\n");
    // A query has to answer something, so unlike the other music functions this one sets its
    // result, to 0 for not playing.
    RValue_SetReal(result, 0.0);
}
AUDIO_BUILTIN(f_audio_music_gain) { ErrorConsole->Output("audio_music_gain :: deprecated function\n"); }
// Arguments are sound or voice index, gain and a third integer, the same shape as
// audio_group_set_gain, which names a group instead.
AUDIO_BUILTIN(f_audio_sound_gain) { Audio_SetGain(I(args, 0), F(args, 1), I(args, 2)); }
AUDIO_BUILTIN(f_audio_sound_pitch) { Audio_SetPitch(I(args, 0), F(args, 1)); }
AUDIO_BUILTIN(f_audio_stop_all) { Audio_StopAll(false); }
AUDIO_BUILTIN(f_audio_sound_length) { RValue_SetReal(result, Audio_GetLength(I(args, 0))); }
// The second number selects the field in the switch of Audio_GetEmitterValue: 0 to 2 position, 3
// to 5 velocity, 6 gain, 7 pitch. Renumbering there must be matched in these eight getters.
AUDIO_BUILTIN(f_audio_emitter_get_gain) { RValue_SetReal(result, Audio_GetEmitterValue(I(args, 0), 6)); }
// An emitter that does not exist reads as pitch 1.0, the neutral factor, where the other getters
// give 0.
AUDIO_BUILTIN(f_audio_emitter_get_pitch) { RValue_SetReal(result, Audio_GetEmitterValue(I(args, 0), 7)); }
AUDIO_BUILTIN(f_audio_emitter_get_x) { RValue_SetReal(result, Audio_GetEmitterValue(I(args, 0), 0)); }
AUDIO_BUILTIN(f_audio_emitter_get_y) { RValue_SetReal(result, Audio_GetEmitterValue(I(args, 0), 1)); }
AUDIO_BUILTIN(f_audio_emitter_get_z) { RValue_SetReal(result, Audio_GetEmitterValue(I(args, 0), 2)); }
AUDIO_BUILTIN(f_audio_emitter_get_vx) { RValue_SetReal(result, Audio_GetEmitterValue(I(args, 0), 3)); }
AUDIO_BUILTIN(f_audio_emitter_get_vy) { RValue_SetReal(result, Audio_GetEmitterValue(I(args, 0), 4)); }
AUDIO_BUILTIN(f_audio_emitter_get_vz) { RValue_SetReal(result, Audio_GetEmitterValue(I(args, 0), 5)); }
AUDIO_BUILTIN(f_audio_listener_set_position)
{
    // Only listener 0 exists in the engine. Any other index is ignored without a message.
    Audio_SetListenerPosition(I(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
AUDIO_BUILTIN(f_audio_listener_set_velocity)
{
    Audio_SetListenerVelocity(I(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
AUDIO_BUILTIN(f_audio_listener_set_orientation)
{
    // The index shifts the vectors by one: look-at is arguments 1 to 3 and up is 4 to 6, which
    // makes seven arguments in the table.
    Audio_SetListenerOrientation(I(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5), R(args, 6));
}
// The result is a map handle from the create_map hook, which is asked again on each call. It is -1
// for a listener other than 0 or when no hook is set.
AUDIO_BUILTIN(f_audio_listener_get_data) { RValue_SetReal(result, Audio_GetListenerData(I(args, 0))); }
// The engine may refuse the gain, and turns an accepted negative one into 0, so reading it back
// can give a different number from the one passed.
AUDIO_BUILTIN(f_audio_set_master_gain) { Audio_SetMasterGain(I(args, 0), R(args, 1)); }
// A listener other than 0 reads as 0, which a script cannot tell from a real gain of 0.
AUDIO_BUILTIN(f_audio_get_master_gain) { RValue_SetReal(result, Audio_GetMasterGain(I(args, 0))); }
AUDIO_BUILTIN(f_audio_sound_get_gain) { RValue_SetReal(result, Audio_GetGain(I(args, 0))); }
AUDIO_BUILTIN(f_audio_sound_get_pitch) { RValue_SetReal(result, Audio_GetPitch(I(args, 0))); }
AUDIO_BUILTIN(f_audio_get_name) { RValue_SetString(result, Audio_GetName(I(args, 0))); }
// The position is fetched with F from builtin_args and passed on unchecked; the range is left to
// Audio_SetTrackPos.
AUDIO_BUILTIN(f_audio_sound_set_track_position) { Audio_SetTrackPos(I(args, 0), F(args, 1)); }
AUDIO_BUILTIN(f_audio_sound_get_track_position) { RValue_SetReal(result, Audio_GetTrackPos(I(args, 0))); }
// Group loading and the matching queries all take the group index as argument 0. The answer here
// is only a truth value; progress is read through audio_group_load_progress.
AUDIO_BUILTIN(f_audio_group_load) { Truth(result, AudioGroup_LoadGroup(I(args, 0))); }
AUDIO_BUILTIN(f_audio_group_unload) { Truth(result, AudioGroup_Unload(I(args, 0))); }
AUDIO_BUILTIN(f_audio_group_is_loaded) { Truth(result, AudioGroup_IsLoaded(I(args, 0))); }
AUDIO_BUILTIN(f_audio_group_load_progress) { RValue_SetReal(result, AudioGroup_GetProgress(I(args, 0))); }
AUDIO_BUILTIN(f_audio_group_name) { RValue_SetString(result, AudioGroup_GetName(I(args, 0))); }
AUDIO_BUILTIN(f_audio_group_stop_all) { Audio_StopGroup(I(args, 0)); }
AUDIO_BUILTIN(f_audio_group_set_gain) { Audio_SetGroupGain(I(args, 0), F(args, 1), I(args, 2)); }
AUDIO_BUILTIN(f_audio_create_buffer_sound)
{
    // Six integers passed through in order. The new sound's index is the result, and scripts hand
    // it back to audio_free_buffer_sound.
    RValue_SetReal(result, Audio_CreateBufferSound(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5)));
}
AUDIO_BUILTIN(f_audio_free_buffer_sound) { RValue_SetReal(result, Audio_FreeBufferSound(I(args, 0))); }
AUDIO_BUILTIN(f_audio_create_play_queue) { RValue_SetReal(result, Audio_CreatePlayQueue(I(args, 0), I(args, 1), I(args, 2))); }
AUDIO_BUILTIN(f_audio_free_play_queue) { RValue_SetReal(result, Audio_FreePlayQueue(I(args, 0))); }
AUDIO_BUILTIN(f_audio_queue_sound)
{
    // Argument 0 names the play queue and the other three integers describe what is queued, so a
    // queue from audio_create_play_queue must exist first.
    RValue_SetReal(result, Audio_QueueBufferSound(I(args, 0), I(args, 1), I(args, 2), I(args, 3)));
}
AUDIO_BUILTIN(f_audio_start_recording) { RValue_SetReal(result, Audio_StartRecording(I(args, 0))); }
void f_audio_stop_recording(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // Written without the macro so that it runs with audio off as well. Putting it under the macro
    // would make the call do nothing in that state and leave the result unset.
    RValue_SetReal(result, Audio_StopRecording(I(args, 0)));
}
AUDIO_BUILTIN(f_audio_get_recorder_count) { RValue_SetReal(result, Audio_GetRecorderCount()); }
AUDIO_BUILTIN(f_audio_get_recorder_info) { RValue_SetReal(result, Audio_GetRecorderInfo(I(args, 0))); }
// The engine answers 1 when the id is below AUDIO_VOICE_BASE, the voice is not found or audio is
// not in use. That is the bit of listener 0.
AUDIO_BUILTIN(f_audio_sound_get_listener_mask) { RValue_SetReal(result, Audio_GetVoiceListenerMask(I(args, 0))); }
// The signed argument is reinterpreted as 32 bits, so -1 selects all of them. Reading that mask
// back gives 4294967295, not -1, because the getters convert the unsigned value.
AUDIO_BUILTIN(f_audio_sound_set_listener_mask) { Audio_SetVoiceListenerMask(I(args, 0), uint32_t(I(args, 1))); }
AUDIO_BUILTIN(f_audio_emitter_get_listener_mask) { RValue_SetReal(result, Audio_GetEmitterListenerMask(I(args, 0))); }
AUDIO_BUILTIN(f_audio_emitter_set_listener_mask)
{
    // Changes the emitter's own mask. Voices already attached keep the copy they took in
    // Emitter_AddVoice.
    Audio_SetEmitterListenerMask(I(args, 0), uint32_t(I(args, 1)));
}
AUDIO_BUILTIN(f_audio_get_listener_mask) { RValue_SetReal(result, Audio_State().listener_mask); }
// Writes the engine state directly. The mask is copied into an emitter when its object is
// allocated, so emitters that already exist keep the mask they have.
AUDIO_BUILTIN(f_audio_set_listener_mask) { Audio_State().listener_mask = uint32_t(I(args, 0)); }
AUDIO_BUILTIN(f_audio_get_listener_info) { RValue_SetReal(result, Audio_GetListenerInfo(I(args, 0))); }
// Fixed at 1 to agree with the engine, which accepts listener index 0 and no other.
AUDIO_BUILTIN(f_audio_get_listener_count) { RValue_SetReal(result, 1.0); }
// The argument is a flag: 1 or more means true, while 0 and negative numbers mean false.
AUDIO_BUILTIN(f_audio_create_sync_group) { RValue_SetReal(result, Audio_CreateSyncGroup(I(args, 0) > 0)); }
AUDIO_BUILTIN(f_audio_destroy_sync_group) { g_OggAudio.DestroySyncGroup(I(args, 0)); }
AUDIO_BUILTIN(f_audio_play_in_sync_group) { RValue_SetReal(result, Audio_PlayInSyncGroup(I(args, 0), I(args, 1))); }
// Starting, pausing, resuming and stopping a group go straight to g_OggAudio, while creating a
// group and adding sounds pass through Audio_ routines first.
AUDIO_BUILTIN(f_audio_start_sync_group) { g_OggAudio.PlaySyncGroup(I(args, 0)); }
AUDIO_BUILTIN(f_audio_pause_sync_group) { g_OggAudio.PauseSyncGroup(I(args, 0)); }
AUDIO_BUILTIN(f_audio_resume_sync_group) { g_OggAudio.ResumeSyncGroup(I(args, 0)); }
AUDIO_BUILTIN(f_audio_stop_sync_group) { g_OggAudio.StopSyncGroup(I(args, 0)); }
AUDIO_BUILTIN(f_audio_sync_group_get_track_pos) { RValue_SetReal(result, g_OggAudio.GetSyncGroupPosition(I(args, 0))); }
AUDIO_BUILTIN(f_audio_sync_group_debug)
{
    // Fetched once because two steps use it. Group -1 means off: the overlay gets mode 0 and the
    // stream player gets -1. Group 3 sends mode 32 and then selects group 3.
    const int32_t group = I(args, 0);
    set_debug_overlay(group == -1 ? 0 : 32);
    g_OggAudio.SetDebugSyncGroup(group);
}
AUDIO_BUILTIN(f_audio_sync_group_is_playing)
{
    // The state is tested first, so with the engine not in use the answer is 0 without asking the
    // stream player.
    Truth(result, Audio_InUse() && g_OggAudio.IsSyncGroupPlaying(I(args, 0)));
}
AUDIO_BUILTIN(f_audio_create_stream) { RValue_SetReal(result, Audio_CreateStream(KXGetString(args, 0))); }
// Takes the index that audio_create_stream returned, not the file name.
AUDIO_BUILTIN(f_audio_destroy_stream) { RValue_SetReal(result, Audio_DestroyStream(I(args, 0))); }
// Sends a whole mode, not a bit to be merged. audio_debug(0) therefore sends 0 even if
// audio_sync_group_debug sent 32 before.
AUDIO_BUILTIN(f_audio_debug) { set_debug_overlay(I(args, 0) > 0 ? 16 : 0); }

// One row of the registration table. A new built-in needs both its routine above and a row here,
// or scripts cannot find it.
struct AudioBuiltin {
    // The name scripts use. The rows point at string literals, which live as long as the program.
    const char* name;
    // The wrapper made by the macro, not the _body function. Registering a body directly would not
    // compile, as its parameters differ.
    BuiltinRoutine routine;
    // Must cover the highest argument index the body reads. The wrappers ignore the count passed
    // with a call, so nothing in them catches a row that is too small.
    int arg_count;
};

// Registration order.
const AudioBuiltin AUDIO_BUILTINS[] = {
    {"audio_listener_position", f_audio_listener_position, 3},
    {"audio_listener_velocity", f_audio_listener_velocity, 3},
    {"audio_listener_orientation", f_audio_listener_orientation, 6},
    {"audio_emitter_position", f_audio_emitter_position, 4},
    {"audio_emitter_velocity", f_audio_emitter_velocity, 4},
    {"audio_system", f_audio_system, 0},
    {"audio_emitter_create", f_audio_emitter_create, 0},
    {"audio_emitter_free", f_audio_emitter_free, 1},
    {"audio_play_sound", f_audio_play_sound, 3},
    {"audio_play_sound_on", f_audio_play_sound_on, 4},
    {"audio_play_sound_at", f_audio_play_sound_at, 9},
    {"audio_falloff_set_model", f_audio_falloff_set_model, 1},
    {"audio_stop_sound", f_audio_stop_sound, 1},
    {"audio_pause_sound", f_audio_pause_sound, 1},
    {"audio_resume_sound", f_audio_resume_sound, 1},
    {"audio_pause_all", f_audio_pause_all, 0},
    {"audio_resume_all", f_audio_resume_all, 0},
    {"audio_is_playing", f_audio_is_playing, 1},
    {"audio_is_paused", f_audio_is_paused, 1},
    {"audio_exists", f_audio_exists, 1},
    {"audio_master_gain", f_audio_master_gain, 1},
    {"audio_emitter_exists", f_audio_emitter_exists, 1},
    {"audio_get_type", f_audio_get_type, 1},
    {"audio_emitter_gain", f_audio_emitter_gain, 2},
    {"audio_emitter_pitch", f_audio_emitter_pitch, 2},
    {"audio_emitter_falloff", f_audio_emitter_falloff, 4},
    {"audio_channel_num", f_audio_channel_num, 1},
    {"audio_play_music", f_audio_play_music, 2},
    {"audio_stop_music", f_audio_stop_music, 0},
    {"audio_pause_music", f_audio_pause_music, 0},
    {"audio_resume_music", f_audio_resume_music, 0},
    {"audio_music_is_playing", f_audio_music_is_playing, 0},
    {"audio_music_gain", f_audio_music_gain, 2},
    {"audio_sound_gain", f_audio_sound_gain, 3},
    {"audio_sound_pitch", f_audio_sound_pitch, 2},
    {"audio_stop_all", f_audio_stop_all, 0},
    {"audio_sound_length", f_audio_sound_length, 1},
    {"audio_emitter_get_gain", f_audio_emitter_get_gain, 1},
    {"audio_emitter_get_pitch", f_audio_emitter_get_pitch, 1},
    {"audio_emitter_get_x", f_audio_emitter_get_x, 1},
    {"audio_emitter_get_y", f_audio_emitter_get_y, 1},
    {"audio_emitter_get_z", f_audio_emitter_get_z, 1},
    {"audio_emitter_get_vx", f_audio_emitter_get_vx, 1},
    {"audio_emitter_get_vy", f_audio_emitter_get_vy, 1},
    {"audio_emitter_get_vz", f_audio_emitter_get_vz, 1},
    {"audio_listener_set_position", f_audio_listener_set_position, 4},
    {"audio_listener_set_velocity", f_audio_listener_set_velocity, 4},
    {"audio_listener_set_orientation", f_audio_listener_set_orientation, 7},
    {"audio_listener_get_data", f_audio_listener_get_data, 1},
    {"audio_set_master_gain", f_audio_set_master_gain, 2},
    {"audio_get_master_gain", f_audio_get_master_gain, 1},
    {"audio_sound_get_gain", f_audio_sound_get_gain, 1},
    {"audio_sound_get_pitch", f_audio_sound_get_pitch, 1},
    {"audio_get_name", f_audio_get_name, 1},
    {"audio_sound_set_track_position", f_audio_sound_set_track_position, 2},
    {"audio_sound_get_track_position", f_audio_sound_get_track_position, 1},
    {"audio_group_load", f_audio_group_load, 1},
    {"audio_group_unload", f_audio_group_unload, 1},
    {"audio_group_is_loaded", f_audio_group_is_loaded, 1},
    {"audio_group_load_progress", f_audio_group_load_progress, 1},
    {"audio_group_name", f_audio_group_name, 1},
    {"audio_group_stop_all", f_audio_group_stop_all, 1},
    {"audio_group_set_gain", f_audio_group_set_gain, 3},
    {"audio_create_buffer_sound", f_audio_create_buffer_sound, 6},
    {"audio_free_buffer_sound", f_audio_free_buffer_sound, 1},
    {"audio_create_play_queue", f_audio_create_play_queue, 3},
    {"audio_free_play_queue", f_audio_free_play_queue, 1},
    {"audio_queue_sound", f_audio_queue_sound, 4},
    {"audio_start_recording", f_audio_start_recording, 1},
    {"audio_stop_recording", f_audio_stop_recording, 1},
    {"audio_get_recorder_count", f_audio_get_recorder_count, 0},
    {"audio_get_recorder_info", f_audio_get_recorder_info, 1},
    {"audio_sound_get_listener_mask", f_audio_sound_get_listener_mask, 1},
    {"audio_sound_set_listener_mask", f_audio_sound_set_listener_mask, 2},
    {"audio_emitter_get_listener_mask", f_audio_emitter_get_listener_mask, 1},
    {"audio_emitter_set_listener_mask", f_audio_emitter_set_listener_mask, 2},
    {"audio_get_listener_mask", f_audio_get_listener_mask, 0},
    {"audio_set_listener_mask", f_audio_set_listener_mask, 1},
    {"audio_get_listener_info", f_audio_get_listener_info, 1},
    {"audio_get_listener_count", f_audio_get_listener_count, 0},
    {"audio_create_sync_group", f_audio_create_sync_group, 1},
    {"audio_destroy_sync_group", f_audio_destroy_sync_group, 1},
    {"audio_play_in_sync_group", f_audio_play_in_sync_group, 4},
    {"audio_start_sync_group", f_audio_start_sync_group, 1},
    {"audio_pause_sync_group", f_audio_pause_sync_group, 1},
    {"audio_resume_sync_group", f_audio_resume_sync_group, 1},
    {"audio_stop_sync_group", f_audio_stop_sync_group, 1},
    {"audio_sync_group_get_track_pos", f_audio_sync_group_get_track_pos, 1},
    {"audio_sync_group_debug", f_audio_sync_group_debug, 1},
    {"audio_sync_group_is_playing", f_audio_sync_group_is_playing, 1},
    {"audio_create_stream", f_audio_create_stream, 1},
    {"audio_destroy_stream", f_audio_destroy_stream, 1},
    {"audio_debug", f_audio_debug, 1},
};

}  // namespace

// Meant to run once at start-up: each call registers every row of both tables again.
void Audio_RegisterBuiltins()
{
    // The legacy rows go first, so that the two tables form one sequence in which MCI_command
    // comes right before audio_listener_position.
    Legacy_RegisterBuiltins();
    for (const AudioBuiltin& row : AUDIO_BUILTINS) Builtin_Register(row.name, row.routine, row.arg_count, 0);
}
