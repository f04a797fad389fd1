// The sound_*, cd_* and MCI_command built-ins: fetch the arguments, call the
// legacy table, the back end or the CD player, set the result.
#include "audio/builtins_legacy.h"

#include "audio/cd_audio.h"
#include "audio/legacy_sound.h"
#include "audio/mixer/sound_hardware.h"
#include "audio/sound.h"
#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "script/builtins/builtin_registry.h"

namespace {

using Routine = void (*)(RValue*, CInstance*, CInstance*, int, RValue*);

using namespace builtin_args;

// Rows 1..20 do nothing under the new audio system (said once) or with audio
// off; rows 21..23 only with audio off.
bool Skipped(bool off_only)
{
    // True tells the caller to return at once. The system test comes before the audio-off test, so
    // a game of the new system gets its note even with audio off. With off_only set, the game's
    // system plays no part and nothing is noted.
    if (!off_only && Audio_GameNewSystem()) {
        Audio_NoteOtherSystem();
        return true;
    }
    return Audio_IsOff();
}

// The sound of argument 0, reported when missing.
CSoundLegacy* Lookup(RValue* args)
{
    // Gives null after reporting, so a caller must stop on null without reporting again. Call it
    // only after Skipped has answered false; otherwise a script would get errors for sounds in a
    // system that is not running.
    CSoundLegacy* sound = Sound_Get(I(args, 0));
    if (!sound) Error_ReportRuntime("Sound does not exist.", false);
    return sound;
}

// One body serves sound_play and sound_loop; the loop flag is fixed when the table names the
// instance.
template <bool kLoop>
void f_sound_play(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    // The order matters: || stops at the first true, so a skipped call never looks the sound up.
    if (Skipped(false) || !Lookup(args)) return;
    Sound_Play(I(args, 0), kLoop);
}
void f_sound_stop(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    if (Skipped(false) || !Lookup(args)) return;
    Sound_Stop(I(args, 0));
}
void f_sound_stop_all(RValue*, CInstance*, CInstance*, int, RValue*)
{
    // Needs no lookup, since it acts on the whole back end and reads no argument.
    if (!Skipped(false)) SoundHardware_StopAll();
}
void f_sound_isplaying(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // A skipped call leaves the result as the caller made it. There is no Lookup here, so asking
    // about an unknown sound reports no error.
    if (Skipped(false)) return;
    RValue_SetReal(result, Sound_IsPlaying(I(args, 0)) ? 1 : 0);
}
void f_sound_volume(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    if (Skipped(false)) return;
    CSoundLegacy* sound = Lookup(args);
    if (!sound) return;
    // The volume is kept on the sound as well as sent to the back end, so the stored value and
    // what is heard change together.
    sound->volume = KXGetReal(args, 1);
    SoundHardware_SetVolume(sound->GetSoundId(), float(sound->volume), 1);
}
void f_sound_fade(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    if (Skipped(false)) return;
    CSoundLegacy* sound = Lookup(args);
    if (!sound) return;
    // Only the back end is told the target; sound->volume keeps the value from before the fade.
    // Argument 2 goes where sound_volume passes a fixed 1.
    SoundHardware_SetVolume(sound->GetSoundId(), float(KXGetReal(args, 1)), I(args, 2));
}
void f_sound_global_volume(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    // Applies to the back end as a whole, so no sound is looked up.
    if (!Skipped(false)) SoundHardware_SetGlobalVolume(KXGetFloat(args, 0));
}
// Gives accepted but inactive names a routine to register. It skips nothing and notes nothing,
// whichever system is in use.
void f_nothing(RValue*, CInstance*, CInstance*, int, RValue*) {}
// Keeps the error for an unknown sound although the setting itself is ignored. The flag is passed
// to Skipped and is true only for the last three sound_3d rows.
template <bool kOffOnly>
void f_lookup_only(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    if (!Skipped(kOffOnly)) Lookup(args);
}

// The CD operation is a template argument, so each instance is a plain function that fits the
// table. The cd_* routines do not ask Skipped and so run with audio off too.
template <void (*kOp)()>
void f_cd_op(RValue*, CInstance*, CInstance*, int, RValue*)
{
    kOp();
}
template <bool (*kQuery)()>
void f_cd_truth(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    // Turns the player's bool into the number 1 or 0 that scripts test.
    RValue_SetReal(result, kQuery() ? 1 : 0);
}
template <int32_t (*kQuery)()>
void f_cd_number(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(result, kQuery());
}
void f_cd_track_length(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, CD_TrackLength(I(args, 0)));
}
// Track numbers go through as given; CD_Play handles a reversed range and a first track below 1.
void f_cd_play(RValue*, CInstance*, CInstance*, int, RValue* args) { CD_Play(I(args, 0), I(args, 1)); }
void f_cd_set_position(RValue*, CInstance*, CInstance*, int, RValue* args) { CD_SetPosition(I(args, 0)); }
void f_cd_set_track_position(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    CD_SetTrackPosition(I(args, 0));
}

// Shared by all calls, so the message appears once until Legacy_ResetBuiltins clears the flag.
bool g_mci_logged = false;

// Script command strings are never interpreted or passed on.
void f_mci_command(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    if (!g_mci_logged) {
        ErrorConsole->Output("MCI_command: command strings are not supported; the answer is empty\n");
        g_mci_logged = true;
    }
    // Set on each call, not just on the one that prints the message.
    RValue_SetString(result, "");
}

// Same shape as the row type of the audio_* table, declared again here because that one is private
// to its file.
struct LegacyRow {
    const char* name;
    Routine routine;
    int arg_count;
};

// Argument counts follow the script signature, not what the routine reads: sound_effect_chorus
// takes 8, yet f_lookup_only uses only argument 0.
const LegacyRow kRows[] = {
    {"sound_play", f_sound_play<false>, 1},
    {"sound_loop", f_sound_play<true>, 1},
    {"sound_stop", f_sound_stop, 1},
    {"sound_stop_all", f_sound_stop_all, 0},
    {"sound_isplaying", f_sound_isplaying, 1},
    {"sound_volume", f_sound_volume, 2},
    {"sound_fade", f_sound_fade, 3},
    {"sound_pan", f_lookup_only<false>, 2},
    {"sound_background_tempo", f_nothing, 1},
    {"sound_global_volume", f_sound_global_volume, 1},
    {"sound_set_search_directory", f_nothing, 1},
    {"sound_effect_set", f_lookup_only<false>, 2},
    {"sound_effect_chorus", f_lookup_only<false>, 8},
    {"sound_effect_compressor", f_lookup_only<false>, 7},
    {"sound_effect_echo", f_lookup_only<false>, 6},
    {"sound_effect_flanger", f_lookup_only<false>, 8},
    {"sound_effect_gargle", f_lookup_only<false>, 3},
    {"sound_effect_equalizer", f_lookup_only<false>, 4},
    {"sound_effect_reverb", f_lookup_only<false>, 5},
    {"sound_3d_set_sound_position", f_lookup_only<false>, 4},
    {"sound_3d_set_sound_velocity", f_lookup_only<true>, 4},
    {"sound_3d_set_sound_distance", f_lookup_only<true>, 3},
    {"sound_3d_set_sound_cone", f_lookup_only<true>, 7},
    {"cd_init", f_cd_op<CD_Init>, 0},
    {"cd_present", f_cd_truth<CD_Present>, 0},
    {"cd_number", f_cd_number<CD_Number>, 0},
    {"cd_playing", f_cd_truth<CD_Playing>, 0},
    {"cd_paused", f_cd_truth<CD_Paused>, 0},
    {"cd_track", f_cd_number<CD_Track>, 0},
    {"cd_length", f_cd_number<CD_Length>, 0},
    {"cd_track_length", f_cd_track_length, 1},
    {"cd_position", f_cd_number<CD_Position>, 0},
    {"cd_track_position", f_cd_number<CD_TrackPosition>, 0},
    {"cd_play", f_cd_play, 2},
    {"cd_stop", f_cd_op<CD_Stop>, 0},
    {"cd_pause", f_cd_op<CD_Pause>, 0},
    {"cd_resume", f_cd_op<CD_Resume>, 0},
    {"cd_set_position", f_cd_set_position, 1},
    {"cd_set_track_position", f_cd_set_track_position, 1},
    {"cd_open_door", f_cd_op<CD_OpenDoor>, 0},
    {"cd_close_door", f_cd_op<CD_CloseDoor>, 0},
    {"MCI_command", f_mci_command, 1},
};

}  // namespace

void Legacy_RegisterBuiltins()
{
    // Registers in table order.
    for (const LegacyRow& row : kRows) Builtin_Register(row.name, row.routine, row.arg_count, 0);
}

void Legacy_ResetBuiltins() { g_mci_logged = false; }
