// From the real round start, out of the other fighter's reach: a strike given
// late in a low swing chains into a high one, and a dodge buffers a strike
// from its ninth step and ends in a strike out of the dodge.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../harness/duel_harness.h"
#include "game/duel_assets.h"

namespace {

using namespace harness;

// "keyboarda" in hold mode: the attack key's release is the strike.
constexpr int32_t kAttack = 'B', kDown = 'S', kDodge = 'N';

Scenario Apart(int steps)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 60, 1, 1);
    s.fighters[1] = FighterSpec::Player("keyboardb", 220, -1, 1);
    s.steps = steps;
    return s;
}

TEST(FighterChain, AStrikeLateInALowSwingChainsIntoAHighOne)
{
    Scenario s = Apart(260);
    int first = -1, chain_press = -1, second = -1;
    double first_slash = -1, second_slash = -1, second_hspd = 0;
    std::string second_attack;
    s.input = [&](int step, Input& in) {
        if (step >= 99 && step <= 101) in.keys.insert(kDown);
        if (step == 100) in.keys.insert(kAttack);  // released on 101: a low stroke
        if (chain_press < 0 && first >= 0 && second < 0) {
            CInstance* a = Fighter(0);
            if (Text(a, "state") == "busy" && Real(a, "image_index") >= 2.5) chain_press = step;
        }
        if (step == chain_press) in.keys.insert(kAttack);  // released on the next step
    };
    s.after_step = [&](int step) {
        CInstance* a = Fighter(0);
        const std::string state = Text(a, "state");
        if (first < 0 && state == "busy") {
            first = step;
            first_slash = Real(a, "slashspr");
        } else if (first >= 0 && second < 0 && chain_press >= 0 && state == "busy" &&
                   Real(a, "slashspr") != first_slash) {
            second = step;
            second_slash = Real(a, "slashspr");
            second_attack = Text(a, "lastattack");
            second_hspd = Real(a, "hspd");
        }
    };
    RunDuel(s);
    ASSERT_EQ(first, 101);
    ASSERT_GT(chain_press, first);
    ASSERT_GT(second, chain_press);
    EXPECT_EQ(first_slash, double(asset::spr_lows));
    EXPECT_EQ(second_slash, double(asset::spr_highs)) << "a low stroke chains high";
    EXPECT_EQ(second_attack, "high");
    // Pushed 0.7 toward the facing (less the step's friction); a plain stroke
    // from standing would not move.
    EXPECT_GT(second_hspd, 0.5) << "the chained stroke pushes on";
    EXPECT_LE(second - first, 41) << "the follow-up starts as the first swing ends";
}

// The strike pulse is given on the k-th step of a dodge (the step the dodge
// starts is its first, at frame 0, 0.1 frames a step).
TEST(FighterChain, ADodgeBuffersAStrikeFromItsNinthStepAndStrikesOutOfIt)
{
    for (int k : {8, 9}) {
        Scenario s = Apart(200);
        int dodge = -1, busy = -1, idle_after = -1;
        double buffered = -1, frame_at_k = -1;
        s.input = [&](int step, Input& in) {
            if (step == 100) in.keys.insert(kDodge);
            if (dodge >= 0 && step == dodge + k - 2) in.keys.insert(kAttack);  // released on step k
        };
        s.after_step = [&](int step) {
            CInstance* a = Fighter(0);
            const std::string state = Text(a, "state");
            if (dodge < 0 && state == "dodge") dodge = step;
            if (dodge < 0) return;
            if (step == dodge + k - 1) {
                buffered = Real(a, "strikebuffer");
                frame_at_k = Real(a, "image_index");
            }
            if (busy < 0 && idle_after < 0 && state == "busy") busy = step;
            if (busy < 0 && idle_after < 0 && state == "idle") idle_after = step;
        };
        RunDuel(s);
        ASSERT_EQ(dodge, 100) << k;
        EXPECT_NEAR(frame_at_k, 0.1 * (k - 1), 1e-5) << k;
        if (k >= 9) {
            EXPECT_EQ(buffered, 1) << k;
            EXPECT_GT(busy, dodge) << "a strike out of the dodge";
            EXPECT_EQ(idle_after, -1) << k;
        } else {
            EXPECT_EQ(buffered, 0) << k;
            EXPECT_GT(idle_after, dodge) << "the dodge ends idle";
            EXPECT_EQ(busy, -1) << k;
        }
    }
}

}  // namespace
