// The controller's timers and room end: the match music once, fading up;
// the stage's looping ambience from the round's second alarm pass; the
// drawing surfaces the room end and the controller's end free.
#include <gtest/gtest.h>

#include "audio/audio_gain.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "game/match/match_events.h"
#include "gfx/textures/surface.h"
#include "match_run.h"

namespace {

using namespace matchrun;

// Plays short matches and checks what the controller did to sound and to surfaces. Checks hang on
// g_before, which gets the step number ahead of that step, so a sound started in step 2 is first
// heard at step 3. The hooks capture nothing, so they hand their findings to the test body through
// static locals, which are reset or overwritten for a new run. Expectations are compared after
// Play returns, and Listen condenses a sound's voice and gain into one record for them.
struct Heard {
    int32_t sound = -1;
    bool playing = false, looping = false;
    float gain = -1, target = -1;
    int32_t fade_steps = 0;
};

// A sound with no voice or no record keeps the defaults (not looping, gain -1), so the
// expectations fail instead of passing by chance.
Heard Listen(int32_t sound)
{
    Heard h;
    h.sound = sound;
    h.playing = Audio_IsPlaying(sound);
    if (AudioVoice* v = Audio_FindVoiceForSound(sound)) h.looping = v->loop;
    if (CSound* s = Audio_GetSound(sound)) {
        h.gain = s->Gain();
        h.fade_steps = s->fade_steps;
        // Where the fade will end, worked out from what is left of it: gain 0.3 with 100 steps of
        // 0.003 to go gives 0.6.
        h.target = s->Gain() + s->fade_delta * float(s->fade_steps);
    }
    return h;
}

TEST_F(MatchTest, MusicStartsOnceSilentAndFadesUpOverEightSeconds)
{
    g_setup.musicvolume = 0.6;
    static Heard music;
    static int music_starts = 0, eight_seconds = 0;
    music_starts = 0;
    // Either track may be picked, so both are counted: down if already playing at step 2, up if
    // playing at step 3. None then one gives 1; one playing at both gives 0.
    g_before = [](int step) {
        // the duel room's first step is step 2: the music starts in it
        if (step == 2)
            for (int32_t m : {int32_t(asset::m_m1), int32_t(asset::m_m2)}) music_starts -= Audio_IsPlaying(m);
        if (step == 3) {
            eight_seconds = Audio_FadeSteps(8000);
            for (int32_t m : {int32_t(asset::m_m1), int32_t(asset::m_m2)})
                if (Audio_IsPlaying(m)) music = Listen(m), ++music_starts;
        }
    };
    ASSERT_EQ(Play(4), 0) << Duel_FirstError();
    EXPECT_EQ(music_starts, 1);
    EXPECT_TRUE(music.looping);
    EXPECT_LT(music.gain, 0.01f);  // silent at the start, one step into the fade
    EXPECT_NEAR(music.target, 0.6f, 1e-4);
    // The count has begun to run down by the time it is read, hence the slack of two steps.
    EXPECT_NEAR(music.fade_steps, eight_seconds, 2);
}

TEST_F(MatchTest, AmbienceLoopsFromTheRoundsSecondAlarmPassAtTheSoundVolume)
{
    g_setup.soundvolume = 0.5;
    static std::vector<bool> playing;
    static Heard heard;
    playing.clear();
    // Three looks, at steps 2, 3 and 4; the sound is read from the controller at each look because
    // the stage decides it while the match runs.
    g_before = [](int step) {
        if (step < 2 || step > 4) return;
        const int32_t bgs = int32_t(Number(Controller(), var::bgs));
        playing.push_back(Audio_IsPlaying(bgs));
        if (step == 4) heard = Listen(bgs);
    };
    ASSERT_EQ(Play(5), 0) << Duel_FirstError();
    // the room started after step 1; the ambience plays from step 3 on
    EXPECT_EQ(playing, (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(heard.looping);
    EXPECT_FLOAT_EQ(heard.gain, 0.5f);
}

TEST_F(MatchTest, RoomEndAndTheControllersEndFreeTheDrawingSurfaces)
{
    struct Case {
        int32_t entry;
        double waterfloor;
        bool reflection_freed;
    };
    // The room end frees the reflection only with a water floor, while the controller's end frees
    // it even without one.
    const Case cases[] = {{match::kRoomEnd, 1, true}, {match::kRoomEnd, 0, false}, {match::kDestroy, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entry) + " " + std::to_string(c.waterfloor));
        static Case now;
        static std::vector<int> fighter_surfaces, piece_surfaces;
        static int reflection = -1;
        static bool reflection_left = false;
        static int fighters_left = 0, pieces_left = 0;
        now = c;
        g_before = [](int step) {
            if (step != 3) return;
            CInstance* ctrl = Controller();
            fighter_surfaces.clear();
            piece_surfaces.clear();
            reflection = Surface_Create(8, 8, -1);
            SetNumber(ctrl, var::surf, reflection);
            SetNumber(ctrl, var::waterfloor, now.waterfloor);
            // A loose piece with surfaces of its own, to show that the cleanup reaches beyond the
            // fighters.
            CInstance* piece = Command_CreateInstance(asset::obj_anim2, 10, 10);
            for (CInstance* owner : All(asset::obj_player))
                for (int32_t slot : {var::bloodsurf, var::stainsurf, var::stencil}) {
                    fighter_surfaces.push_back(Surface_Create(8, 8, -1));
                    SetNumber(owner, slot, fighter_surfaces.back());
                }
            for (int32_t slot : {var::bloodsurf, var::stainsurf, var::stencil}) {
                piece_surfaces.push_back(Surface_Create(8, 8, -1));
                SetNumber(piece, slot, piece_surfaces.back());
            }
            if (now.entry == match::kDestroy) Command_DestroyInstance(ctrl);
            else RunEntry(now.entry, ctrl);
            // Counted straight after the event, before the game's own steps could free anything.
            reflection_left = Surface_Exists(reflection);
            fighters_left = pieces_left = 0;
            for (int s : fighter_surfaces) fighters_left += Surface_Exists(s);
            for (int s : piece_surfaces) pieces_left += Surface_Exists(s);
            // The case without a water floor leaves this surface alive, so the hook releases it.
            Surface_Free(reflection, false);
        };
        ASSERT_EQ(Play(4), 0) << Duel_FirstError();
        Stop();
        // Two fighters with three surfaces each; without this check, zero left would also hold if
        // no fighter had been found.
        EXPECT_EQ(fighter_surfaces.size(), 6u);
        EXPECT_EQ(reflection_left, !c.reflection_freed);
        EXPECT_EQ(fighters_left, 0);
        EXPECT_EQ(pieces_left, 0);
    }
}

}  // namespace
