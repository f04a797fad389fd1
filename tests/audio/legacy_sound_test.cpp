// The legacy sound table, its built-ins and its back end, on a game whose
// options leave the new audio system off.
#include <algorithm>

#include "audio/mixer/al_records.h"
#include "legacy_fixture.h"

namespace {

// Loads small data files built in memory, calls the sound built-ins by name and checks the outcome
// at three depths: the sound table, the back end's sample with its OpenAL sources, and the peak of
// the mixed output. SampleOf links the first two, going from a table index over the record's slot
// to the sample, or null when there is no such slot; the index must exist, since the record is
// used unchecked. Time stands still until a test moves it: Frames runs the tick that steps
// volumes, Mix produces output, so a check on output needs a Mix first.
const SoundHardwareSample* SampleOf(int32_t index)
{
    const SoundHardwareSlot* slot = SoundHardware_Slot(Sound_Get(index)->slot);
    return slot ? slot->sample : nullptr;
}

// Starts from 0, which is none of the AL source states, so a query that fails cannot pass for
// AL_PLAYING.
ALint State(ALuint source)
{
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// A gain is never negative, so a -1 left in place shows that the query wrote nothing.
float Gain(ALuint source)
{
    float gain = -1.0f;
    alGetSourcef(source, AL_GAIN, &gain);
    return gain;
}

}  // namespace

// The middle record is absent, yet it keeps index 1: the count is 3 and the music sound stays at
// index 2.
TEST_F(LegacySoundTest, ReadsTheTableFromSondAndAudo)
{
    SoundSpec music = legacy_spec("music", "music.mp3", 1, -1, false);
    music.pitch = -0.5f;
    LoadLegacy(build_legacy_file(
        {legacy_spec("beep", "beep.wav", 0, 0, true, 0.5f), std::nullopt, music}, {tone_wav(480)}));
    ASSERT_EQ(Sound_Count(), 3);
    EXPECT_TRUE(Logged("Sound_Init()\n"));
    EXPECT_TRUE(Logged("Wave_Init()\n"));
    const CSoundLegacy* beep = Sound_Get(0);
    ASSERT_NE(beep, nullptr);
    EXPECT_EQ(beep->kind, 0);
    EXPECT_EQ(beep->extension, ".wav");
    EXPECT_EQ(beep->file_name, "beep.wav");
    EXPECT_DOUBLE_EQ(beep->volume, 0.5);
    EXPECT_TRUE(beep->preload);
    ASSERT_NE(beep->audio_entry, nullptr);
    EXPECT_EQ(beep->audio_length, tone_wav(480).size());
    EXPECT_GE(beep->slot, 0) << "preloaded sounds register at preparation";
    EXPECT_FALSE(Sound_Exists(1));
    EXPECT_STREQ(Sound_GetName(1), "<undefined>");
    const CSoundLegacy* m = Sound_Get(2);
    EXPECT_DOUBLE_EQ(m->pan, -0.5);
    EXPECT_FALSE(m->preload);
    EXPECT_EQ(m->slot, -1) << "not preloaded: registered on first use";
    EXPECT_TRUE(Logged("Wave_Init: sound music: AUDO index -1 is not below the entry count 1\n"));
    // The new engine's table stays empty.
    EXPECT_EQ(Audio_AssetCount(), 0);
}

// The list holds one entry, so 0 is the only valid index. A bad index does not fail the load: the
// sound stays, with no data and no slot, even though it asks for preloading.
TEST_F(LegacySoundTest, AudoIndexPastTheListIsRefused)
{
    LoadLegacy(build_legacy_file({legacy_spec("beep", "beep.wav", 0, 5)}, {tone_wav(480)}));
    EXPECT_EQ(Sound_Get(0)->audio_entry, nullptr);
    EXPECT_EQ(Sound_Get(0)->slot, -1) << "no data: no slot, whatever the kind";
    EXPECT_TRUE(Logged("AUDO index 5 is not below the entry count 1"));
}

TEST_F(LegacySoundTest, PlayGivesSoundAndFivePlaysRestartTheFirstSource)
{
    LoadLegacy(build_legacy_file({legacy_spec("beep", "beep.wav", 0, 0)}, {tone_wav()}));
    Call("sound_play", {N(0)});
    Frames(1);
    Mix(4800);
    EXPECT_GT(Peak(4800), 5000);
    EXPECT_EQ(Num(Call("sound_isplaying", {N(0)})), 1.0);

    // These plays start the remaining three of four sources; the mix after each sets their offsets
    // apart. Together 4800 + 3 x 960 = 7680 frames pass, far less than the tone's 48000, so no
    // source has ended by itself.
    for (int i = 0; i < 3; ++i) {
        Call("sound_play", {N(0)});
        Mix(960);
    }
    const SoundHardwareSample* sample = SampleOf(0);
    ASSERT_NE(sample, nullptr);
    for (ALuint source : sample->sources) EXPECT_EQ(State(source), AL_PLAYING);
    Call("sound_play", {N(0)});  // the fifth
    // Each play takes the source at next_source; after the fourth it wraps to 0, so the fifth
    // leaves it at 1.
    EXPECT_EQ(sample->next_source, 1);
    ALint first = -1, second = -1;
    // Nothing is mixed after the fifth play, so a restarted source reads exactly 0, while the
    // second has run for 3 x 960 frames.
    alGetSourcei(sample->sources[0], AL_SAMPLE_OFFSET, &first);
    alGetSourcei(sample->sources[1], AL_SAMPLE_OFFSET, &second);
    EXPECT_EQ(first, 0) << "the first play's source starts again";
    EXPECT_GT(second, 0);
}

TEST_F(LegacySoundTest, FadeToZeroTakesThirtyStepsAndKeepsPlaying)
{
    LoadLegacy(build_legacy_file({legacy_spec("hum", "hum.wav", 0, 0)}, {tone_wav()}));
    Call("sound_loop", {N(0)});
    Frames(1);
    const SoundHardwareSample* sample = SampleOf(0);
    const ALuint source = sample->sources[0];
    Call("sound_fade", {N(0), N(0.0), N(1000)});
    // 1000 ms at a room speed of 30 makes 30 steps of -1/30 from 1 to 0. After 29 of them 1/30 is
    // left.
    EXPECT_EQ(sample->fade_steps, 30);
    EXPECT_NEAR(sample->fade_step, -1.0f / 30.0f, 1e-6f);
    Frames(29);
    EXPECT_GT(sample->volume, 0.0f);
    EXPECT_NEAR(Gain(source), 1.0f / 30.0f, 1e-4f);
    Frames(1);
    // The comparison is exact. Thirty float steps of 1/30 need not add up to 1, so the last step
    // has to land on the target itself.
    EXPECT_EQ(sample->volume, 0.0f);
    EXPECT_EQ(Gain(source), 0.0f);
    Mix(4800);
    EXPECT_EQ(Peak(2400), 0);
    EXPECT_EQ(State(source), AL_PLAYING);
    EXPECT_EQ(Num(Call("sound_isplaying", {N(0)})), 1.0);
    EXPECT_DOUBLE_EQ(Sound_Get(0)->volume, 1.0) << "a fade leaves the stored volume";
}

TEST_F(LegacySoundTest, VolumeStopStopAllAndGlobalVolumeAct)
{
    LoadLegacy(build_legacy_file({legacy_spec("a", "a.wav", 0, 0), legacy_spec("b", "b.wav", 0, 0)}, {tone_wav()}));
    Call("sound_loop", {N(0)});
    Frames(1);
    Mix(2400);
    const int full = Peak(2400);
    ASSERT_GT(full, 5000);

    Call("sound_volume", {N(0), N(0.5)});
    EXPECT_DOUBLE_EQ(Sound_Get(0)->volume, 0.5);
    Frames(1);
    Mix(2400);
    EXPECT_NEAR(Peak(1200), full / 2, full / 20);

    // The master volume reaches a playing sound with its next volume step.
    Call("sound_global_volume", {N(0.5)});
    // Setting the same 0.5 again is on purpose: it starts the volume step that picks up the master
    // volume, giving 0.5 x 0.5, a quarter of the full peak.
    Call("sound_volume", {N(0), N(0.5)});
    Frames(1);
    Mix(2400);
    EXPECT_NEAR(Peak(1200), full / 4, full / 20);
    Call("sound_loop", {N(1)});
    EXPECT_FLOAT_EQ(Gain(SampleOf(1)->sources[0]), 0.5f) << "a new play starts at volume x master volume";

    Call("sound_stop", {N(0)});
    EXPECT_EQ(Num(Call("sound_isplaying", {N(0)})), 0.0);
    EXPECT_EQ(Num(Call("sound_isplaying", {N(1)})), 1.0);
    Call("sound_stop_all", {});
    EXPECT_EQ(Num(Call("sound_isplaying", {N(1)})), 0.0);
    Mix(2400);
    EXPECT_EQ(Peak(1200), 0);
}

TEST_F(LegacySoundTest, MissingSoundsReportOrAnswerZero)
{
    LoadLegacy(build_legacy_file({legacy_spec("a", "a.wav", 0, 0)}, {tone_wav(480)}));
    // Call checks the argument count against the registered one, so each row carries a full list.
    // The indices 7 and -1 lie outside a table of one sound, one on either side.
    const struct {
        const char* name;
        std::vector<RValue> args;
        bool reported;
    } rows[] = {
        {"sound_play", {N(7)}, true},
        {"sound_loop", {N(-1)}, true},
        {"sound_stop", {N(7)}, true},
        {"sound_volume", {N(7), N(1)}, true},
        {"sound_fade", {N(7), N(1), N(10)}, true},
        {"sound_pan", {N(7), N(1)}, true},
        {"sound_effect_echo", {N(7), N(1), N(1), N(1), N(1), N(1)}, true},
        {"sound_3d_set_sound_cone", {N(7), N(1), N(1), N(1), N(1), N(1), N(1)}, true},
        {"sound_isplaying", {N(7)}, false},
        {"sound_pan", {N(0), N(1)}, false},
        {"sound_background_tempo", {N(2)}, false},
    };
    for (const auto& row : rows) {
        g_reports.clear();
        Call(row.name, row.args);
        if (row.reported) {
            ASSERT_EQ(g_reports.size(), 1u) << row.name;
            EXPECT_EQ(g_reports[0], "Sound does not exist.") << row.name;
        } else {
            EXPECT_TRUE(g_reports.empty()) << row.name;
        }
    }
    EXPECT_EQ(Num(Call("sound_isplaying", {N(7)})), 0.0);
}

TEST_F(LegacySoundTest, NewAudioSystemSilencesTheRowsButTheLastThree)
{
    Options().flags |= 1u << option_bit::kNewAudio;
    // No data file is loaded, so sound 3 does not exist. The legacy path would report that;
    // silence here means the call returned before it looked at the table.
    RValue result = Call("sound_play", {N(3)});
    EXPECT_EQ(result.kind, VALUE_UNDEFINED);
    EXPECT_TRUE(g_reports.empty());
    Call("sound_isplaying", {N(3)});
    EXPECT_TRUE(g_reports.empty());
    Call("sound_3d_set_sound_velocity", {N(3), N(0), N(0), N(0)});
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "Sound does not exist.");

    // With audio off even those do nothing.
    g_reports.clear();
    Runner_Settings().no_audio = true;
    Call("sound_3d_set_sound_velocity", {N(3), N(0), N(0), N(0)});
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(LegacySoundTest, TableOperationsKeepItConsistent)
{
    g_world.bundle["new.wav"] = tone_wav(480);
    g_world.bundle["sub/other.wav"] = tone_wav(480);
    LoadLegacy(build_legacy_file({legacy_spec("twin", "a.wav", 0, 0), legacy_spec("twin", "b.wav", 0, 0)},
                                 {tone_wav(480)}));
    EXPECT_EQ(Sound_Find("twin"), 0) << "a shared name answers the lower index";
    EXPECT_EQ(Sound_Find("Twin"), -1) << "names compare exactly";

    // The bundle lacks this file, so the add answers -1, but index 2 is used up and the next add
    // gets 3.
    EXPECT_EQ(Sound_Add("missing.wav", 0, true), -1);
    EXPECT_EQ(Sound_Count(), 3) << "a failed add still takes an index";
    EXPECT_TRUE(Sound_Exists(2));
    EXPECT_STREQ(Sound_GetName(2), "missing.wav");
    EXPECT_TRUE(Logged("sound file missing.wav is neither in the save area nor in the game's folder"));

    // The backslash is read as a folder separator, matching "sub/other.wav" in the bundle; the
    // record keeps only the last part of the path.
    EXPECT_EQ(Sound_Add("sub\\other.wav", 2, false), 3);
    const CSoundLegacy* added = Sound_Get(3);
    EXPECT_EQ(added->file_name, "other.wav");
    EXPECT_EQ(added->extension, ".wav");
    EXPECT_EQ(added->kind, 2);
    EXPECT_FALSE(added->preload);
    EXPECT_EQ(added->slot, -1);

    EXPECT_TRUE(Sound_Replace(1, "new.wav", 0, true));
    EXPECT_EQ(Sound_Get(1)->file_name, "new.wav");
    EXPECT_GE(Sound_Get(1)->slot, 0) << "a preloaded replacement registers at once";
    EXPECT_STREQ(Sound_GetName(1), "twin") << "the name stays";
    EXPECT_FALSE(Sound_Replace(9, "new.wav", 0, true));
    // The index is valid but the file is missing: the record is cleared all the same, yet it keeps
    // its name and still answers Sound_Find below.
    EXPECT_FALSE(Sound_Replace(0, "gone.wav", 0, true));
    EXPECT_EQ(Sound_Get(0)->kind, -1) << "a failed replace leaves a cleared record";

    // Deleting empties the record without moving those after it: the count stays 4 and sound 3
    // keeps its index.
    EXPECT_TRUE(Sound_Delete(1));
    EXPECT_FALSE(Sound_Delete(1));
    EXPECT_FALSE(Sound_Exists(1));
    EXPECT_STREQ(Sound_GetName(1), "<undefined>");
    EXPECT_EQ(Sound_Find("twin"), 0);
    EXPECT_EQ(Sound_Count(), 4);
    Call("sound_play", {N(3)});  // registers on first use
    EXPECT_GE(Sound_Get(3)->slot, 0);
}

// Ids follow the order of registration. From sound_play to MCI_command there are 42 ids, the ends
// 41 apart, and audio_listener_position comes right after; a row added between them shifts this.
TEST_F(LegacySoundTest, RegistersTheLegacyRowsBeforeTheAudioRows)
{
    int play = -1, cd = -1, mci = -1, audio = -1;
    ASSERT_TRUE(Builtin_Find("sound_play", &play));
    ASSERT_TRUE(Builtin_Find("cd_close_door", &cd));
    ASSERT_TRUE(Builtin_Find("MCI_command", &mci));
    ASSERT_TRUE(Builtin_Find("audio_listener_position", &audio));
    EXPECT_LT(play, cd);
    EXPECT_EQ(mci, cd + 1);
    EXPECT_EQ(audio, mci + 1);
    EXPECT_EQ(mci - play, 41);
}

TEST_F(LegacySoundTest, AudioOffDoesNothing)
{
    // Set before loading, because preparation is what registers preloaded sounds; with audio off
    // even sound 0 gets no slot.
    Runner_Settings().no_audio = true;
    LoadLegacy(build_legacy_file({legacy_spec("a", "a.wav", 0, 0)}, {tone_wav()}));
    EXPECT_EQ(Sound_Get(0)->slot, -1);
    Call("sound_play", {N(0)});
    EXPECT_EQ(SoundHardware_SlotCount(), 0);
    EXPECT_TRUE(g_reports.empty());
}

// A built-in of the sound system the game's options do not select plays
// nothing; the debug console says so once a run, naming the flag, so a
// game maker learns why audio_play_sound answers -1. audio_system, the
// question either kind of game asks, says nothing, nor do the legacy rows
// that run under both systems; -noaudio does not hide it, and names the
// flag as the game set it (its start-up clears the options flag).
TEST_F(LegacySoundTest, ABuiltinOfTheOtherSoundSystemIsNotedOnce)
{
    LoadLegacy(build_legacy_file({legacy_spec("beep", "beep.wav", 0, 0)}, {tone_wav(480)}));
    CapturedConsole debug;
    // The captured console is a local object, so the old pointer has to go back before the test
    // returns.
    tagIConsole* const saved = DebugConsole;
    DebugConsole = &debug;
    const struct {
        bool new_audio, no_audio;
        std::vector<const char*> calls;  // each with the arguments of a sound 0
        const char* notice;              // null: none
    } cases[] = {
        {false, false, {"audio_system", "sound_play", "sound_stop"}, nullptr},
        {false, false, {"audio_play_sound", "audio_stop_sound", "audio_play_sound"}, "audio_* built-ins play nothing"},
        {false, true, {"audio_is_playing"}, "audio_* built-ins play nothing"},
        {true, false, {"audio_system", "sound_3d_set_sound_velocity", "sound_set_search_directory"}, nullptr},
        {true, false, {"sound_play", "sound_isplaying", "sound_stop_all"}, "sound_* built-ins play nothing"},
        {true, true, {"audio_is_playing", "audio_stop_sound", "audio_system"}, nullptr},
        {true, true, {"sound_play", "sound_stop"}, "sound_* built-ins play nothing"},
    };
    for (const auto& c : cases) {
        Options().flags = c.new_audio ? Options().flags | (1u << option_bit::kNewAudio)
                                      : Options().flags & ~(1u << option_bit::kNewAudio);
        Runner_Settings().no_audio = c.no_audio;
        if (c.no_audio) Audio_Init();  // as the start-up does
        // The notice is given once a run and this flag remembers it, so each case has to clear it
        // to be heard.
        Audio_State().other_system_noted = false;
        debug.text.clear();
        for (const char* name : c.calls) {
            int id = -1, count = 0;
            ASSERT_TRUE(Builtin_Find(name, &id)) << name;
            Builtin_Get(id, nullptr, nullptr, &count, nullptr);
            std::vector<RValue> args;
            for (int i = 0; i < count; ++i) args.push_back(N(0));
            RValue result = CallBuiltinWith(name, nullptr, std::move(args));
            if (std::string(name) == "audio_play_sound") {
                EXPECT_EQ(Num(result), -1.0);
            }
            RValue_Free(&result);
        }
        SCOPED_TRACE(c.calls[0]);
        if (c.notice == nullptr) {
            EXPECT_EQ(debug.text, "");
            continue;
        }
        EXPECT_NE(debug.text.find(c.notice), std::string::npos) << debug.text;
        EXPECT_NE(debug.text.find("new_audio option flag"), std::string::npos) << debug.text;
        EXPECT_EQ(std::count(debug.text.begin(), debug.text.end(), '\n'), 1) << "said once:\n" << debug.text;
    }
    Runner_Settings().no_audio = false;
    // This state outlives the test, and the last cases ran as a game with new audio.
    Audio_State().game_new_audio = false;
    DebugConsole = saved;
}
