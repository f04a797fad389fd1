// A round from its real start: both fighters draw their swords, one swings
// out of reach (one stroke, which misses; within reach the stroke would meet
// the other fighter), they walk in, one shoves the other into a forced
// backstep and then grabs and turns it; the same script gives the same run
// twice.
#include <gtest/gtest.h>

#include <string>

#include "../harness/duel_harness.h"
#include "game/duel_assets.h"

namespace {

using namespace harness;

constexpr int32_t kRoundScenarioLeftArrow = 37;

Scenario Round()
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 80, 1, 1);
    s.fighters[1] = FighterSpec::Player("keyboardb", 196, -1, 1);
    s.steps = 300;
    s.input = [](int step, Input& in) {
        // Swung from the start positions, out of reach: the stroke misses.
        if (step == 80) in.keys.insert('B');  // press, released on 81: a stroke
        if (step >= 130 && step < 175) {
            in.keys.insert('D');
            in.keys.insert(kRoundScenarioLeftArrow);
        }
        if (step >= 190 && step < 193) {
            in.keys.insert('M');  // shove toward the facing
            in.keys.insert('D');
        }
        if (step >= 250 && step < 253) {
            in.keys.insert('M');  // grab: the direction away from the facing
            in.keys.insert('A');
        }
    };
    s.trace = {"x", "state", "hspd", "image_index", "sprite_index", "shoveconnect", "shoved"};
    return s;
}

TEST(RoundScenario, FightersDrawSwingShoveAndGrabFromTheRoundStart)
{
    Scenario s = Round();
    int both_idle = -1, swing = -1, strokes = 0, pushed = -1, turned = -1, penalty = -1;
    bool busy_at_penalty = false;
    s.after_step = [&](int step) {
        CInstance* a = Fighter(0);
        CInstance* b = Fighter(1);
        if (both_idle < 0 && Text(a, "state") == "idle" && Text(b, "state") == "idle") both_idle = step;
        if (swing < 0 && Text(a, "state") == "busy") swing = step;
        if (penalty < 0 && Real(a, "missdelay") > 0) {
            penalty = step;
            busy_at_penalty = Text(a, "state") == "busy";
        }
        strokes = std::max(strokes, int(Instances(asset::obj_slash).size()));
        if (pushed < 0 && Text(b, "state") == "dodge" && Real(b, "shoved") == 1) pushed = step;
        if (turned < 0 && Text(b, "state") == "turn" && Real(b, "shoveconnect") == 3) turned = step;
    };
    const RunResult first = RunDuel(s);
    EXPECT_GT(both_idle, 30) << "the round starts with the sword draw";
    EXPECT_LT(both_idle, 80);
    EXPECT_EQ(swing, 81);
    EXPECT_EQ(strokes, 1);
    // The missed stroke ends while its owner still swings: the miss penalty.
    EXPECT_GT(penalty, swing + 19);
    EXPECT_LT(penalty, swing + 39);
    EXPECT_TRUE(busy_at_penalty);
    EXPECT_GT(pushed, 190);
    EXPECT_LT(pushed, 215);
    EXPECT_GT(turned, 250);
    EXPECT_LT(turned, 275);
    int draws = 0;
    for (const SoundStart& sound : first.sounds) draws += sound.sound == asset::s_draw;
    EXPECT_EQ(draws, 2);

    const RunResult second = RunDuel(Round());
    EXPECT_TRUE(second.trace == first.trace) << "the same script gave another run";
}

}  // namespace
