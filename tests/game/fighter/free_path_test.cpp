// The free path of the fighter's step: the start-up draw, the fall and the
// strike replay, footsteps of the walk loop, walking, creeping and charging,
// the pose sprites with their guard-change transitions and latch, and the
// idle breath on a cold stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fighter_fixture.h"

namespace {

using namespace fighter_test;

// The alarm is set by hand before both steps, which ties the draw to the moment it equals
// drawspeed: at 21 against 20 the fighter still waits, at 20 against 20 it draws within that same
// step. A comparison that is off by one step fails one of the two halves.
TEST(FighterFreePath, StartUpDrawBeginsWhenTheCountdownReadsDrawSpeed)
{
    RunInDuel([] {
        CInstance* f = Ready();
        Set(f, "state", Value("wait"));
        Set(f, "drawspeed", 20.0);
        Set(f, "alarm[2]", 21.0);
        // A frame other than 0, so that the last check can show that the draw rewinds the
        // animation.
        Set(f, "image_index", 3.0);
        Step(f);
        EXPECT_EQ(Text(f, "state"), "wait");
        Set(f, "alarm[2]", 20.0);
        Step(f);
        EXPECT_EQ(Text(f, "state"), "draw");
        EXPECT_EQ(Real(f, "sprite_index"), Real(f, "anim_draw"));
        EXPECT_EQ(Real(f, "image_index"), 0.0);
    });
}

TEST(FighterFreePath, FallAndStrikeReplayOpenTheNormalStep)
{
    RunInDuel([] {
        CInstance* f = Ready();
        Set(f, "y", 120.0);  // feet above the floor line
        // The fall speed is given and used within one step, so y goes from 120 to 121 at once. The
        // second step ends at 122, not 123: the speed stays at 1 and does not build up.
        Step(f);
        EXPECT_EQ(Real(f, "vspd"), 1.0) << "only the floor stops a fall";
        EXPECT_EQ(Real(f, "y"), 121.0);
        Step(f);
        EXPECT_EQ(Real(f, "y"), 122.0);

        CInstance* dead = Ready(200);
        // Same height as the falling fighter but without hp. The speed has to stay 0, so being
        // above the floor line does not start a fall for the dead.
        Set(dead, "hp", 0.0);
        Set(dead, "y", 120.0);
        Set(dead, "vspd", 0.0);
        Step(dead);
        EXPECT_EQ(Real(dead, "vspd"), 0.0);
        EXPECT_EQ(Real(dead, "caninput"), 0.0) << "the death gate takes a dead fighter's input";

        CInstance* g = Ready(60);
        // With input off, the buffered strike must survive the step. When input returns, one step
        // spends it: strikebuffer drops to 0, strike rises to 1 and the charge (action 1) ends.
        Set(g, "caninput", 0.0);
        Set(g, "strikebuffer", 1.0);
        Set(g, "action", 1.0);
        Step(g);
        EXPECT_EQ(Real(g, "strikebuffer"), 1.0);
        Set(g, "caninput", 1.0);
        Step(g);
        EXPECT_EQ(Real(g, "strikebuffer"), 0.0);
        EXPECT_EQ(Real(g, "strike"), 1.0);
        EXPECT_EQ(Real(g, "action"), 0.0);
    });
}

TEST(FighterFreePath, FootstepsPlayInTheTwoWindowsOfTheWalkLoop)
{
    struct Case {
        double frame;
        bool plays;
        double frame_after;
    };
    // A step sounds from frame 1 and from frame 4, for about a tenth of a frame each. The edges
    // 1.1 and 4.1 differ, which fits a frame held as a 32-bit float: the float nearest 1.1 lies
    // just above it and falls outside, the one nearest 4.1 lies just below and still counts. The
    // last column covers the wrap: 7.9 is kept, 8 and 9 go back to 0.
    const Case cases[] = {
        {1.0, true, 1.0},   {1.05, true, 1.05}, {0.95, false, 0.95}, {1.15, false, 1.15}, {4.0, true, 4.0},
        {4.05, true, 4.05}, {3.95, false, 3.95}, {4.15, false, 4.15}, {2.5, false, 2.5},  {7.9, false, 7.9},
        {1.1, false, 1.1},  {4.1, true, 4.1},    {8.0, false, 0.0},   {9.0, false, 0.0},
    };
    RunInDuel([&] {
        for (int32_t slot : {global_var::soundvolume}) *Game_GlobalSlot(slot) = RValue_MakeReal(1);
        // The result is dropped on purpose. Each call counts the voices started since the previous
        // one, so this clears earlier footsteps and lets the first case start from zero.
        NewVoices(asset::s_footstep);
        for (const Case& c : cases) {
            CInstance* f = Ready();
            Set(f, "sprite_index", Real(f, "anim_walkmid1"));
            Set(f, "sprchange", 1.0);  // keep the walking sprite
            Set(f, "image_index", c.frame);
            // The frame does not advance by itself in this step; a frame below 8 reads back as it
            // was set, so each case tests exactly the value it names.
            Step(f);
            EXPECT_EQ(NewVoices(asset::s_footstep), c.plays ? 1 : 0) << "frame " << c.frame;
            EXPECT_FLOAT_EQ(float(Real(f, "image_index")), float(c.frame_after)) << "frame " << c.frame;
            Instance_Destroy(f, f, 0, nullptr);
        }
        // Not on a walking sprite, or without input: no step.
        CInstance* idle = Ready();
        // The latch keeps the sprite that is not a walking one, while frame 1 is one that would
        // sound in the walk loop. The silence therefore comes from the sprite.
        Set(idle, "sprchange", 1.0);
        Set(idle, "image_index", 1.0);
        Step(idle);
        EXPECT_EQ(NewVoices(asset::s_footstep), 0);
        CInstance* held = Ready();
        Set(held, "sprite_index", Real(held, "anim_walkmid1"));
        // Without input the wrap is skipped as well: frame 9 stays 9 here, though the same frame
        // went back to 0 in the table above.
        Set(held, "caninput", 0.0);
        Set(held, "image_index", 9.0);
        Step(held);
        EXPECT_EQ(NewVoices(asset::s_footstep), 0);
        EXPECT_EQ(Real(held, "image_index"), 9.0);
    });
}

TEST(FighterFreePath, WalkingCreepingAndChargingSpeeds)
{
    struct Case {
        double action, right, left, movedelay;
        double hspd_before, want_hspd;
    };
    // Walking gives 1.1 and creeping during a charge 0.5, and right wins when both directions are
    // held. With neither held, the old 0.7 is cleared to 0. A movedelay of 5 blocks a walk and
    // leaves the old 0.3 alone, while 1 no longer blocks; creeping ignores it even at 9. Action 2
    // takes no speed from the keys and keeps its 0.7.
    const Case cases[] = {
        {0, 1, 0, 0, 0, 1.1},   {0, 0, 1, 0, 0, -1.1}, {0, 1, 1, 0, 0, 1.1},  {0, 0, 0, 0, 0.7, 0},
        {0, 1, 0, 5, 0.3, 0.3}, {0, 1, 0, 1, 0, 1.1},  {1, 1, 0, 0, 0, 0.5},  {1, 0, 1, 0, 0, -0.5},
        {1, 1, 1, 0, 0, 0.5},   {1, 0, 0, 0, 0.7, 0},  {1, 1, 0, 9, 0, 0.5},  {2, 1, 0, 0, 0.7, 0.7},
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            CInstance* f = Ready(100);
            Set(f, "action", c.action);
            Set(f, "right", c.right);
            Set(f, "left", c.left);
            Set(f, "movedelay", c.movedelay);
            Set(f, "hspd", c.hspd_before);
            Set(f, "x", 100.0);
            Step(f);
            EXPECT_NEAR(Real(f, "hspd"), c.want_hspd, 1e-12)
                << "action " << c.action << " right " << c.right << " left " << c.left << " movedelay " << c.movedelay;
            // A blocked walk also clears the direction flag, so code later in the step does not
            // see the key as held.
            if (c.movedelay > 1 && c.action == 0) {
                EXPECT_EQ(Real(f, "right"), 0.0);
            }
            Instance_Destroy(f, f, 0, nullptr);
        }
        // The charge reaches 1.4 on the 70th charging step and stays.
        CInstance* f = Ready(100);
        Set(f, "action", 1.0);
        for (int k = 1; k <= 100; ++k) {
            Step(f);
            // Steps 69 and 70 pin the rate from both sides. An even climb from zero to 1.4 in 70
            // steps is 0.02 a step, and adding that repeatedly leaves rounding errors, hence the
            // tolerance at the top.
            if (k == 69) {
                EXPECT_LT(Real(f, "charge"), 1.4);
            }
            if (k == 70) {
                EXPECT_NEAR(Real(f, "charge"), 1.4, 1e-12);
            }
        }
        EXPECT_NEAR(Real(f, "charge"), 1.4, 1e-12);
    });
}

// One row of a pose table: the guard, keys, facing and latch before a single step, then the sprite
// and guard expected after it. The key flags are doubles because the fighter's variables are set
// as reals.
struct PoseCase {
    const char* block;
    double up, down, right, left, xscale, sprchange;
    const char* want_sprite;  // variable name, or "" for unchanged
    const char* want_block;
};

// Steps a new fighter once for each row, so no latch or guard carries over from the row before.
// The action is shared by the whole table: 0 for walking poses, 1 for charging ones.
void RunPoses(const PoseCase* cases, size_t n, double action)
{
    for (size_t k = 0; k < n; ++k) {
        const PoseCase& c = cases[k];
        CInstance* f = Ready(100, c.xscale);
        Set(f, "block", Value(c.block));
        Set(f, "action", action);
        Set(f, "up", c.up);
        Set(f, "down", c.down);
        Set(f, "right", c.right);
        Set(f, "left", c.left);
        Set(f, "sprchange", c.sprchange);
        Set(f, "sprite_index", 3.0);  // a sprite no choice gives
        Step(f);
        const std::string label = std::string("block ") + c.block + " up " + std::to_string(int(c.up)) + " down " +
                                  std::to_string(int(c.down)) + " right " + std::to_string(int(c.right)) + " left " +
                                  std::to_string(int(c.left)) + " xscale " + std::to_string(int(c.xscale));
        if (*c.want_sprite) {
            // The wanted sprite is looked up through the fighter's own variable, so the tables
            // name poses and hold no sprite numbers.
            EXPECT_EQ(Real(f, "sprite_index"), Real(f, c.want_sprite)) << label << " wants " << c.want_sprite;
            // Choosing a pose also sets the latch and gives alarm[6] 5 steps. While the latch is
            // set, the next choice is refused.
            EXPECT_EQ(Real(f, "sprchange"), 1.0) << label;
            EXPECT_EQ(Real(f, "alarm[6]"), 5.0) << label;
        } else {
            EXPECT_EQ(Real(f, "sprite_index"), 3.0) << label;
        }
        // Checked for latched rows too: with up held and the latch set, the guard stays mid along
        // with the sprite.
        EXPECT_EQ(Text(f, "block"), c.want_block) << label;
        Instance_Destroy(f, f, 0, nullptr);
    }
}

TEST(FighterFreePath, WalkingPosesShowGuardTransitionsAndHoldWhileLatched)
{
    // A guard change shows a transition sprite, but block takes the new guard at once. One sprite
    // serves both directions between neighbours; between high and low the guard being left
    // decides, so high to low shows anim_highmid and low to high anim_midlow. With up and down
    // both held from mid, the guard becomes high while the sprite is anim_midlow. In the walk
    // sprites, 1 means moving the way the fighter faces and 2 backing away: right with xscale -1
    // gives anim_walkmid2.
    const PoseCase cases[] = {
        {"mid", 0, 0, 0, 0, 1, 0, "anim_idlemid", "mid"},
        {"mid", 1, 0, 0, 0, 1, 0, "anim_highmid", "high"},
        {"mid", 1, 1, 0, 0, 1, 0, "anim_midlow", "high"},
        {"high", 0, 1, 0, 0, 1, 0, "anim_highmid", "low"},
        {"low", 1, 0, 0, 0, 1, 0, "anim_midlow", "high"},
        {"high", 0, 0, 0, 0, 1, 0, "anim_highmid", "mid"},
        {"low", 0, 0, 0, 0, 1, 0, "anim_midlow", "mid"},
        {"mid", 1, 0, 1, 0, 1, 0, "anim_highmidwalk", "high"},
        {"mid", 0, 1, 0, 1, 1, 0, "anim_midlowwalk", "low"},
        {"high", 1, 0, 1, 0, 1, 0, "anim_walkhigh1", "high"},
        {"low", 0, 1, 0, 1, 1, 0, "anim_walklow2", "low"},
        {"mid", 0, 0, 1, 0, -1, 0, "anim_walkmid2", "mid"},
        {"mid", 0, 0, 0, 1, -1, 0, "anim_walkmid1", "mid"},
        {"mid", 0, 0, 1, 1, 1, 0, "anim_walkmid1", "mid"},
        {"mid", 1, 0, 1, 0, 1, 1, "", "mid"},
    };
    RunInDuel([&] { RunPoses(cases, std::size(cases), 0); });
}

TEST(FighterFreePath, ChargingPosesHoldTheStrokesFirstFrame)
{
    // Unlike walking, a charging guard change has no separate moving sprite: mid to high with
    // right held gives anim_highmid2, just as high to low does standing still. A steady guard
    // shows the attack sprite when standing and the walk sprites ending in a when moving.
    const PoseCase cases[] = {
        {"high", 1, 0, 1, 1, 1, 0, "anim_walkhigh1a", "high"},
        {"high", 1, 0, 1, 1, -1, 0, "anim_walkhigh2a", "high"},
        {"mid", 1, 1, 0, 0, 1, 0, "anim_midlow2", "high"},
        {"high", 1, 1, 0, 0, 1, 0, "anim_attackhigh", "high"},
        {"low", 0, 1, 0, 0, 1, 0, "anim_attacklow", "low"},
        {"mid", 1, 0, 1, 0, 1, 0, "anim_highmid2", "high"},
        {"high", 0, 1, 0, 0, 1, 0, "anim_highmid2", "low"},
        {"mid", 0, 0, 0, 0, 1, 1, "", "mid"},
    };
    RunInDuel([&] {
        RunPoses(cases, std::size(cases), 1);
        // A queued combo picks the ready pose by its height.
        CInstance* f = Ready(100);
        Set(f, "action", 1.0);
        Set(f, "combo", 1.0);
        // The guard is mid and no height key is set here, so the low pose can come from comboslash
        // alone. The guard itself must stay mid, and frame 2 must go back to 0.
        Set(f, "comboslash", Value("low"));
        Set(f, "image_index", 2.0);
        Step(f);
        EXPECT_EQ(Real(f, "sprite_index"), Real(f, "anim_attacklow"));
        EXPECT_EQ(Text(f, "block"), "mid");
        EXPECT_EQ(Real(f, "image_index"), 0.0);
    });
}

TEST(FighterFreePath, BreathPuffsFollowTheRoundedPhase)
{
    struct Case {
        double breathframe, fatigue_before, breath_before;
        bool puff;
    };
    // The phase is round(breathframe - fatigue), halves to even.
    const Case cases[] = {
        {50, 3.505, 45, true},   // 46.5 rounds to 46
        {50, 3.505, 46, false},  // ... not 47
        {50, 2.505, 47, true},   // 47.5 rounds to 48
        {50, 2.505, 46, false},
        {50, 3.405, 46, true},   // 46.6 rounds to 47
        {50, 3.405, 66, true},   // the sixth puff at 47 + 20
        {50, 3.405, 70, false},
        {0, 0, 3, true},         // 0, then every 4 steps
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            CInstance* f = Ready(100);
            Set(f, "cold", 1.0);
            // Puts the end of the cycle far beyond the largest breath in the table, 71, so a reset
            // cannot hide a puff.
            Set(f, "breathmax", 200.0);
            Set(f, "breathframe", c.breathframe);
            Set(f, "fatigue", c.fatigue_before);
            Set(f, "breath", c.breath_before);
            // Puffs from earlier cases may still exist, so the count is taken as a difference
            // across the step.
            const size_t before = Instances(asset::obj_fade).size();
            Step(f);
            EXPECT_EQ(Instances(asset::obj_fade).size() - before, c.puff ? 1u : 0u)
                << "breathframe " << c.breathframe << " fatigue " << c.fatigue_before << " breath " << c.breath_before + 1;
            Instance_Destroy(f, f, 0, nullptr);
        }
        // A puff drifts ahead of the facing by half the speed plus 0.1 to 0.2.
        CInstance* f = Ready(100, -1);
        Set(f, "cold", 1.0);
        Set(f, "breathframe", 10.0);
        // One step raises this to 10, which is the phase for a breathframe of 10 and almost no
        // fatigue.
        Set(f, "breath", 9.0);
        const size_t before = Instances(asset::obj_fade).size();
        Step(f);
        const std::vector<CInstance*> puffs = Instances(asset::obj_fade);
        // Has to be fatal: the code below takes the last entry as the new puff and would read an
        // old one, or an empty list, without it.
        ASSERT_EQ(puffs.size(), before + 1);
        CInstance* puff = puffs.back();
        EXPECT_NEAR(Real(puff, "x"), 95, 1e-4);
        EXPECT_NEAR(Real(puff, "y"), 128, 1e-4);
        // The fighter stands still, so half its speed adds nothing and just the random 0.1 to 0.2
        // is left, negative because it faces left. Random values are checked as ranges, with a
        // little room for float rounding.
        const double h = Real(puff, "hspeed");
        EXPECT_TRUE(h <= -0.1 + 1e-6 && h >= -0.2 - 1e-6) << h;
        const double v = Real(puff, "vspeed");
        EXPECT_TRUE(v <= -0.15 + 1e-6 && v >= -0.5 - 1e-6) << v;
        EXPECT_TRUE(Real(puff, "image_xscale") == 1 || Real(puff, "image_xscale") == -1);

        // The cycle resets at breathmax - fatigue; not cold: nothing moves.
        CInstance* g = Ready(100);
        Set(g, "cold", 1.0);
        Set(g, "breathmax", 100.0);
        // With no fatigue yet the limit is 100 itself. The cycle restarts at 0, not at 1.
        Set(g, "breath", 100.0);
        Step(g);
        EXPECT_EQ(Real(g, "breath"), 0.0);
        CInstance* warm = Ready(100);
        // Cold is not set, so the count must stay at 7. Fatigue still grows by 0.004, even with
        // input off.
        Set(warm, "breath", 7.0);
        Set(warm, "caninput", 0.0);
        Step(warm);
        EXPECT_EQ(Real(warm, "breath"), 7.0);
        EXPECT_EQ(Real(warm, "caninput"), 0.0);
        EXPECT_NEAR(Real(warm, "fatigue"), 0.004, 1e-12);
    });
}

}  // namespace
