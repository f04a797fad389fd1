// The move scripts and the shove: scr_dodge's kinds, push, clamp and
// cooldown; scr_shove's shove and grab; a shove that pushes the fighter in
// front back into a forced backstep, a grab that turns it round, once.
#include <gtest/gtest.h>

#include <string>

#include "fighter_fixture.h"
#include "game/script_ids.h"

namespace {

using namespace fighter_test;

// Each row gets a fresh fighter, has its inputs written straight into its fields and runs
// scr_dodge once, so the values checked are those left by that run. The 0.7 push follows the
// direction held, left negative and right positive, whichever way the fighter faces; the facing
// decides whether that direction gives a backstep.
TEST(FighterMoves, DodgeScriptStartsTheKindTheInputsAsk)
{
    struct Case {
        double xscale, left, right, up, down, dodge, strike, dodgecool, hspd;
        const char* state;
        double dodgetype;
        const char* sprite;
        const char* block;
        double want_hspd, depth;
    };
    // With left and right both held, the third row gives the same backstep as left alone. The
    // clamp row starts at -2.4, and -2.4 - 0.7 = -3.1 comes out as -2.5. Without a direction hspd
    // keeps its 0.3 or 0.4. Strike pressed with dodge, or dodge during the cooldown, leaves the
    // fighter idle, yet down without dodge still enters kind 0 while dodgecool is 1, with depth
    // left at 0.
    const Case cases[] = {
        {1, 1, 0, 0, 0, 1, 0, 0, 0, "dodge", 1, "anim_backstepmid", "mid", -0.7, -1},
        {-1, 1, 0, 1, 0, 1, 0, 0, 0, "dodge", 2, "anim_dodge2", "high", -0.7, 1},
        {1, 1, 1, 0, 0, 1, 0, 0, 0, "dodge", 1, "anim_backstepmid", "mid", -0.7, -1},
        {1, 0, 1, 0, 1, 1, 0, 0, 0, "dodge", 0, "anim_dodgelow", "low", 0.7, -1},
        {1, 0, 0, 0, 1, 1, 0, 0, 0.3, "dodge", 0, "anim_dodgemid", "low", 0.3, -1},
        {-1, 0, 1, 0, 1, 1, 0, 0, 0, "dodge", 1, "anim_backsteplow", "low", 0.7, -1},
        {1, 1, 0, 0, 0, 1, 0, 0, -2.4, "dodge", 1, "anim_backstepmid", "mid", -2.5, -1},
        {1, 1, 0, 0, 0, 1, 1, 0, 0, "idle", 0, "", "mid", 0, 0},
        {1, 0, 0, 0, 1, 0, 0, 1, 0.4, "dodge", 0, "anim_dodgemid", "mid", 0.4, 0},
        {1, 0, 0, 0, 0, 1, 0, 1, 0, "idle", 0, "", "mid", 0, 0},
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            CInstance* f = Ready(140, c.xscale);
            Set(f, "left", c.left);
            Set(f, "right", c.right);
            Set(f, "up", c.up);
            Set(f, "down", c.down);
            Set(f, "dodge", c.dodge);
            Set(f, "strike", c.strike);
            Set(f, "dodgecool", c.dodgecool);
            Set(f, "hspd", c.hspd);
            // Depth starts at a known 0, so the expected -1 and 1 can only come from the run
            // below.
            Set(f, "depth", 0.0);
            Set(f, "sprite_index", 3.0);
            RunEntry(script_id::scr_dodge, f);
            const std::string label = "xscale " + std::to_string(int(c.xscale)) + " left " + std::to_string(int(c.left)) +
                                      " right " + std::to_string(int(c.right)) + " up " + std::to_string(int(c.up)) +
                                      " down " + std::to_string(int(c.down)) + " cool " + std::to_string(int(c.dodgecool));
            EXPECT_EQ(Text(f, "state"), c.state) << label;
            EXPECT_EQ(Text(f, "block"), c.block) << label;
            // The tolerance allows for rounding in sums with 0.7 but is tight enough to catch a
            // value cut to float precision.
            EXPECT_NEAR(Real(f, "hspd"), c.want_hspd, 1e-12) << label;
            EXPECT_EQ(Real(f, "depth"), c.depth) << label;
            if (*c.sprite) {
                EXPECT_EQ(Real(f, "dodgetype"), c.dodgetype) << label;
                EXPECT_EQ(Real(f, "sprite_index"), Real(f, c.sprite)) << label;
                EXPECT_EQ(Real(f, "dodge"), 0.0) << label;
            }
            // The down-only row enters the dodge state with dodgecool already 1, so its cooldown
            // would prove nothing; only rows that began at 0 show that the script started it.
            if (std::string(c.state) == "dodge" && c.dodgecool == 0) {
                EXPECT_EQ(Real(f, "dodgecool"), 1.0) << label;
                EXPECT_EQ(Real(f, "alarm[9]"), 8.0) << label;
            }
            // The fighter goes before the next row, so no two rows share the room.
            Instance_Destroy(f, f, 0, nullptr);
        }
    });
}

// The direction relative to the facing picks the move: toward it a shove at speed 1.5, away from
// it a grab at speed 1. Both lunge along the facing, so a grab moves against the direction held.
TEST(FighterMoves, ShoveScriptStartsAShoveOrAGrab)
{
    struct Case {
        double xscale, left, right, r2, shovetimer;
        bool starts;
        double grab, hspd, frame;
    };
    // Both directions held count as a shove. The second row faces left and holds right, so it is a
    // grab with hspd -1. The last three rows each lack one condition: a direction, a shovetimer at
    // 0, or R2.
    const Case cases[] = {
        {1, 1, 1, 1, 0, true, 0, 1.5, 0.3},  {-1, 0, 1, 1, 0, true, 1, -1, 0.2},  {1, 1, 0, 1, 0, true, 1, 1, 0.2},
        {1, 0, 0, 1, 0, false, 0, 0, 0},     {1, 0, 1, 1, 0.5, false, 0, 0, 0}, {1, 0, 1, 0, 0, false, 0, 0, 0},
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            CInstance* f = Ready(140, c.xscale);
            Set(f, "left", c.left);
            Set(f, "right", c.right);
            Set(f, "R2", c.r2);
            Set(f, "shovetimer", c.shovetimer);
            Set(f, "hspd", 0.0);
            RunEntry(script_id::scr_shove, f);
            const std::string label = "xscale " + std::to_string(int(c.xscale)) + " left " + std::to_string(int(c.left)) +
                                      " right " + std::to_string(int(c.right)) + " R2 " + std::to_string(int(c.r2));
            EXPECT_EQ(Text(f, "state"), c.starts ? "shove" : "idle") << label;
            if (c.starts) {
                EXPECT_EQ(Real(f, "grab"), c.grab) << label;
                EXPECT_EQ(Real(f, "hspd"), c.hspd) << label;
                // Compared as floats, because 0.3 or 0.2 that has passed through a float no longer
                // equals the double.
                EXPECT_FLOAT_EQ(float(Real(f, "image_index")), float(c.frame)) << label;
                EXPECT_EQ(Real(f, "sprite_index"), Real(f, "anim_shove")) << label;
                EXPECT_EQ(Real(f, "caninput"), 0.0) << label;
                EXPECT_EQ(Real(f, "R2"), 0.0) << label;
                EXPECT_EQ(Real(f, "doubletapr"), -2.0) << label;
                EXPECT_EQ(Real(f, "doubletapl"), -2.0) << label;
                EXPECT_EQ(Text(f, "height"), "none") << label;
            } else {
                // A refused shove must not use up the press: R2 keeps the value the row gave it,
                // while a started one sets it to 0.
                EXPECT_EQ(Real(f, "R2"), c.r2) << label;
            }
            Instance_Destroy(f, f, 0, nullptr);
        }
    });
}

// Only the shover is stepped, so what changes on the other fighter is the work of the shover's
// step. The second half rewinds the shover's frame to 1.5 and steps again to try for a second hit.
TEST(FighterMoves, AShovePushesTheFighterInFrontIntoAForcedBackstep)
{
    RunInDuel([] {
        const ShovePair p = ShoveAt(0, 1.5);
        Step(p.shover);
        EXPECT_EQ(Text(p.met, "state"), "dodge");
        EXPECT_EQ(Real(p.met, "shoved"), 1.0);
        EXPECT_EQ(Real(p.met, "dodgetype"), 1.0);
        EXPECT_EQ(Real(p.met, "sprite_index"), Real(p.met, "anim_backstepmid"));
        EXPECT_EQ(Real(p.met, "hspd"), 2.0) << "away from the side it faces";
        EXPECT_EQ(Real(p.met, "misscounter"), 16.0);
        EXPECT_EQ(Real(p.met, "missdelay"), 1.0);
        EXPECT_EQ(Real(p.shover, "shoveconnect"), 1.0);
        EXPECT_FLOAT_EQ(float(Real(p.shover, "image_index")), 2.0f);
        // Already knocked back: not shoved again.
        Set(p.shover, "image_index", 1.5);
        Set(p.met, "image_index", 0.6);
        Step(p.shover);
        // The value is still the 1 left by the first shove.
        EXPECT_EQ(Real(p.met, "missdelay"), 1.0);
    });
}

// The hit leaves a different shoveconnect on each side: 2 on the grabber and 3 on the fighter it
// turned. The second half relies on that 3.
TEST(FighterMoves, AGrabTurnsTheFighterInFrontOncePerShove)
{
    RunInDuel([] {
        const ShovePair p = ShoveAt(1, 2.0);
        // Up and down are both set, and the expected anim_turnhigh shows that up takes precedence.
        Set(p.met, "up", 1.0);
        Set(p.met, "down", 1.0);
        // Read before the step, which moves the fighter.
        const double met_x = Real(p.met, "x");
        Step(p.shover);
        EXPECT_EQ(Text(p.met, "state"), "turn");
        EXPECT_EQ(Real(p.met, "shoveconnect"), 3.0);
        EXPECT_EQ(Real(p.met, "sprite_index"), Real(p.met, "anim_turnhigh"));
        EXPECT_NEAR(Real(p.met, "x"), met_x - 10, 1e-4) << "moved 10 along its facing without a collision test";
        EXPECT_EQ(Real(p.met, "hspd"), -2.1);
        EXPECT_EQ(Real(p.shover, "image_xscale"), -1.0);
        EXPECT_EQ(Real(p.shover, "xoffs"), 10.0 - 2) << "the offset closes by 2 at the end of the step";
        EXPECT_EQ(Real(p.shover, "shoveconnect"), 2.0);
        EXPECT_EQ(Real(p.met, "missdelay"), 1.0);

        // A fighter still marked by a grab cannot grab.
        const ShovePair q = ShoveAt(1, 2.0, 40);
        // The first pair is removed so that only the second pair can affect the result below.
        Instance_Destroy(p.shover, p.shover, 0, nullptr);
        Instance_Destroy(p.met, p.met, 0, nullptr);
        // This is the mark a grabbed fighter received above, now put on the one that tries to
        // grab.
        Set(q.shover, "shoveconnect", 3.0);
        Set(q.shover, "x", 28.0);
        Step(q.shover);
        EXPECT_EQ(Text(q.met, "state"), "idle");
    });
}

// The frame starts short of the end mark and passes it within a single step: n - 0.25 + 0.2 = n -
// 0.05, which is beyond n - 0.1.
TEST(FighterMoves, AShoveEndsIdleWithItsCooldown)
{
    RunInDuel([] {
        const ShovePair p = ShoveAt(0, 0, 250);
        const double n = Real(p.shover, "image_number");
        Set(p.shover, "image_index", n - 0.25);  // past n - 0.1 after two advances of 0.1
        Step(p.shover);
        EXPECT_EQ(Text(p.shover, "state"), "idle");
        // While this is above 0 scr_shove refuses to start, as the row with shovetimer 0.5 shows.
        EXPECT_EQ(Real(p.shover, "shovetimer"), 24.0);
        // Starting a shove sets caninput to 0, so its end has to give control back.
        EXPECT_EQ(Real(p.shover, "caninput"), 1.0);
    });
}

}  // namespace
