// The harness itself: the duel runs in room0 with two fighters made from
// their records, scripted keys, mouse and pads reach the game's input, names
// read and write variables, and a run repeats exactly.
#include <gtest/gtest.h>

#include <utility>

#include "duel_harness.h"
#include "../../support/scoped_env.h"
#include "audio/mixer/al_records.h"
#include "audio/voice.h"
#include "game/duel_assets.h"
#include "input/gamepad.h"
#include "input/input_state.h"
#include "runner/instances/run_state.h"

namespace {

using namespace harness;

TEST(DuelHarness, MakesTwoFightersFromTheirRecordsInRoom0)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 80, 1, 0);
    s.fighters[1] = FighterSpec::Player("", 196, -1);
    s.fighters[1]->pad_slot = 2;
    s.fighters[1]->hair = "topknot";
    s.steps = 3;
    int checked = 0;
    s.after_step = [&](int step) {
        if (step != 0) return;
        EXPECT_EQ(Run_State().room_index, asset::room0);
        ASSERT_EQ(Fighters().size(), 2u);
        ASSERT_EQ(Instances(asset::obj_pspawner).size(), 2u);
        CInstance* a = Fighter(0);
        CInstance* b = Fighter(1);
        EXPECT_EQ(Text(a, "pad_num"), "keyboarda");
        EXPECT_EQ(Real(a, "hold"), 0.0);
        EXPECT_EQ(Real(b, "pad_num"), 2.0);
        EXPECT_EQ(Text(b, "hair"), "topknot");
        EXPECT_EQ(Real(b, "image_xscale"), -1.0);
        // Sides follow the order the records are visited in.
        EXPECT_EQ(Real(a, "tag") + Real(b, "tag"), 1.0);
        ++checked;
    };
    const RunResult r = RunDuel(s);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(r.steps_run, 3);
}

// However late the mixing would run (held off here by the mixer's lock for the
// first forty steps), a sound started at step 35 lasts as many steps as its
// length on the game's clock: the backlog from before it is not spent on it.
// The harness paces the silent output, which the runner falls back to when
// SDL has no audio driver: an output device of the caller's (a sound card, or
// SDL_AUDIODRIVER=dummy) mixes on its own thread at its own speed.
TEST(DuelHarness, ASoundLastsItsLengthInStepsHoweverLateTheMixing)
{
    ScopedEnv no_device("SDL_AUDIODRIVER", "no-such-driver");
    Scenario s;
    s.steps = 130;
    ALCcontext_struct* held = nullptr;
    int started = -1, ended = -1;
    s.after_step = [&](int step) {
        if (step == 0) held = ALu_LockCurrentContext();
        if (step == 35) {
            ASSERT_GE(Audio_PlaySimpleSound(asset::s_fall, 2, 0), 0);
            started = step;
        }
        if (step == 40 && held != nullptr) ALu_ReleaseContext(std::exchange(held, nullptr));
        if (started >= 0 && ended < 0 && !Audio_IsPlaying(asset::s_fall)) ended = step;
    };
    RunDuel(s);
    if (held != nullptr) ALu_ReleaseContext(held);
    ASSERT_EQ(started, 35);
    // The fall lasts just over a second: 61 steps of a 60-step second.
    EXPECT_EQ(ended - started, 61) << "steps the sound played";
}

TEST(DuelHarness, ScriptedInputReachesTheGameAtItsStep)
{
    Scenario s;
    s.steps = 6;
    s.input = [](int step, Input& in) {
        if (step == 2 || step == 3) in.keys.insert('D');
        in.mouse_x = 10 * step;
        in.mouse_y = 5;
        in.mouse_buttons[0] = step == 3;
        if (step == 4) in.pads[1].buttons[0] = 1.0f;
    };
    std::vector<int> held, pressed, clicked, pad;
    s.after_step = [&](int) {
        held.push_back(IO_KeyHeld('D'));
        pressed.push_back(IO_KeyPressed('D'));
        clicked.push_back(IO_MouseButtonPressed(1, 0));
        pad.push_back(Gamepad_Get(1) != nullptr && Gamepad_Get(1)->ButtonDown(0));
    };
    RunDuel(s);
    EXPECT_EQ(held, (std::vector<int>{0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(pressed, (std::vector<int>{0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(clicked, (std::vector<int>{0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(pad, (std::vector<int>{0, 0, 0, 0, 1, 0}));
}

TEST(DuelHarness, VariablesByNameAndRepeatableTraces)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 80, 1);
    s.fighters[1] = FighterSpec::Player("keyboardb", 196, -1);
    s.steps = 5;
    s.setup = [] {
        Set(Fighter(0), "alarm[3]", 7.0);
        Set(Fighter(1), "hat", 1.0);
    };
    s.after_step = [](int step) {
        if (step == 0) {
            EXPECT_EQ(Real(Fighter(1), "hat"), 1.0);
            EXPECT_EQ(Real(Fighter(0), "alarm[3]"), 6.0);  // counted down by the step
        }
    };
    s.trace = {"x", "y", "hat", "alarm[3]"};
    const RunResult first = RunDuel(s);
    const RunResult second = RunDuel(s);
    EXPECT_FALSE(first.trace.empty());
    EXPECT_EQ(first.trace, second.trace);
}

}  // namespace
