// Movement with collision sweeps, the push-apart of overlapping idle
// fighters, dead fighters parked out of the tests, the narrow and standard
// masks, and facing the opponent: the turn of an idle fighter and the flip
// of a dodging one.
#include <gtest/gtest.h>

#include "fighter_fixture.h"

namespace {

using namespace fighter_test;

// The narrow box's right edge of a fighter.
double NarrowRight(CInstance* f)
{
    // The bounding box follows the current mask, so the narrow one is put on just for the reading.
    // Afterwards the standard mask is set, not whatever was there before, so call this on a
    // fighter that wears the standard mask.
    Set(f, "mask_index", double(asset::spr_pmidb));
    const double right = Real(f, "bbox_right");
    Set(f, "mask_index", double(asset::spr_pmid));
    return right;
}

// Returns the rightmost solid whose top edge is above y 120. The height test leaves out low solids
// such as a floor at foot level, which could otherwise win on x. The result is null when nothing
// fits, so callers must check it.
CInstance* RightWall()
{
    CInstance* wall = nullptr;
    for (CInstance* s : Instances(asset::obj_solid))
        if (Real(s, "bbox_top") < 120 && (wall == nullptr || Real(s, "x") > Real(wall, "x"))) wall = s;
    return wall;
}

TEST(FighterMovement, HorizontalSweepTriesWholeStepsDownToTheRemainder)
{
    RunInDuel([] {
        CInstance* free = Ready(100);
        Set(free, "hspd", 2.5);
        Set(free, "movedelay", 99.0);  // keeps the given speed
        Step(free);
        EXPECT_FLOAT_EQ(float(Real(free, "x")), 102.5f);
        EXPECT_EQ(Real(free, "hspd"), 2.5);

        // Touching the right wall: 2.5, 1.5 and 0.5 are all refused.
        CInstance* wall = RightWall();
        ASSERT_NE(wall, nullptr);
        CInstance* f = Ready(200);
        // Moves the fighter by the gap between its narrow edge and the wall, which makes them
        // touch wherever Ready placed it.
        Set(f, "x", Real(f, "x") + (Real(wall, "bbox_left") - NarrowRight(f)));
        const double x = Real(f, "x");
        Set(f, "hspd", 2.5);
        Set(f, "movedelay", 99.0);
        Step(f);
        EXPECT_EQ(Real(f, "x"), x);
        // A refused sweep keeps the speed, whereas the vertical sweep clears it on landing.
        EXPECT_EQ(Real(f, "hspd"), 2.5);
        // The loop counter goes 2.5, 1.5, 0.5 and stops once it is negative, at -0.5. The last
        // offset tried, 0.5, stays in move_check.
        EXPECT_EQ(Real(f, "i"), -0.5);
        EXPECT_EQ(Real(f, "move_check"), 0.5);
        // Fighters can block each other, so both are removed and the wall alone limits the next
        // one.
        Instance_Destroy(f, f, 0, nullptr);
        Instance_Destroy(free, free, 0, nullptr);

        // One pixel short of the wall: the largest step that stays clear.
        CInstance* g = Ready(150);
        Set(g, "x", Real(g, "x") + (Real(wall, "bbox_left") - 2 - NarrowRight(g)));
        const double gx = Real(g, "x");
        Set(g, "hspd", 2.5);
        Set(g, "movedelay", 99.0);
        Step(g);
        // The full 2.5 is refused and 1.5 fits, so the sweep takes it and never gets to 0.5.
        EXPECT_FLOAT_EQ(float(Real(g, "x")), float(gx + 1.5));
    });
}

TEST(FighterMovement, VerticalSweepStopsAtTheFloorWithoutAPartialStep)
{
    struct Case {
        double y, vspd, want_y, want_vspd;
    };
    // In the second row the fighter does not close the gap: it stays at 134 and loses its speed,
    // although one pixel was free. The last two rows show that an open fall keeps its speed.
    const Case cases[] = {
        {135, 1, 135, 0},  // on the floor
        {134, 3, 134, 0},  // a gap of 1 pixel, a step of 3
        {130, 1, 131, 1},  // falling freely
        {130, 2, 132, 2},
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            CInstance* f = Ready(100);
            Set(f, "y", c.y);
            Set(f, "vspd", c.vspd);
            Set(f, "floorheight", 0.0);  // no fall trigger: the given speed alone
            Step(f);
            EXPECT_EQ(Real(f, "y"), c.want_y) << "y " << c.y << " vspd " << c.vspd;
            EXPECT_EQ(Real(f, "vspd"), c.want_vspd) << "y " << c.y << " vspd " << c.vspd;
            Instance_Destroy(f, f, 0, nullptr);
        }
    });
}

TEST(FighterMovement, OverlappingIdleFightersArePushedApart)
{
    struct Case {
        double x, other_x, hspd;
        const char* other_state;
        double want_hspd;
    };
    // The push sets a least speed away from the other fighter and does not add to the present one.
    // The left fighter gets -1 from 0, 0.5 or -0.5, but keeps -2 as it is already faster; the
    // right one mirrors this. At equal x there is no side to choose, so the speed stays 0, and a
    // dodging opponent causes no push.
    const Case cases[] = {
        {100, 105, 0, "idle", -1},   {100, 105, 0.5, "idle", -1}, {100, 105, -0.5, "idle", -1},
        {100, 105, -2, "idle", -2},  {105, 100, 0, "idle", 1},    {105, 100, 2, "idle", 2},
        {100, 100, 0, "idle", 0},    {100, 105, 0, "dodge", 0},
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            CInstance* f = Ready(float(c.x));
            // The other fighter is turned towards the one under test, and it is not stepped
            // itself, so the result comes from a single push.
            CInstance* other = Ready(float(c.other_x), c.x < c.other_x ? -1 : 1);
            Set(other, "state", Value(c.other_state));
            Set(f, "hspd", c.hspd);
            Set(f, "movedelay", 99.0);  // keeps the given speed
            Step(f);
            EXPECT_EQ(Real(f, "hspd"), c.want_hspd) << "x " << c.x << " other " << c.other_x << " hspd " << c.hspd;
            if (std::string(c.other_state) == "dodge") {
                EXPECT_EQ(Real(f, "x"), c.x) << "a dodger blocks the one it overlaps";
            }
            Instance_Destroy(f, f, 0, nullptr);
            Instance_Destroy(other, other, 0, nullptr);
        }
    });
}

TEST(FighterMovement, DeadFightersAreParkedAndComeBackOnEightKPlusSeven)
{
    RunInDuel([] {
        CInstance* dead = Ready(100);
        Set(dead, "hp", 0.0);
        Set(dead, "mask_index", double(asset::spr_pmid));
        CInstance* f = Ready(40);
        Step(f);
        // Near 100 million a float can hold just multiples of 8. Parking from 100 gives -99999899,
        // which is stored as -99999896, and adding 99999999 back gives 103, which is 8 * 12 + 7.
        // From 103 the parked value is exactly -99999896, so later trips lose nothing. The test
        // has to round through float in the same two places.
        const float parked = float(100.0 - 99999999.0);
        const float back = float(double(parked) + 99999999.0);
        EXPECT_EQ(Real(dead, "x"), double(back));
        EXPECT_EQ(int(back) % 8, 7);
        EXPECT_EQ(Real(dead, "mask_index"), asset::spr_pmid) << "a dead fighter keeps its mask";
        EXPECT_EQ(Real(f, "mask_index"), asset::spr_pmid) << "the standard mask between steps";
        // A second parking leaves it there.
        Step(f);
        EXPECT_EQ(Real(dead, "x"), double(back));
    });
}

TEST(FighterMovement, IdleFightersFacingAwayTurnAndDodgersFlip)
{
    struct Case {
        const char* state;
        double x, xscale, up, down;
        bool alone;
        const char* want_state;
        double want_xscale;
        const char* want_sprite;  // "" when unchanged
        const char* want_block;
    };
    // An idle fighter facing away enters the turn and keeps its xscale during this step, while a
    // dodger flips at once and keeps its state. Up wins over down for the turn's guard, as the
    // first row shows. Busy and draw are left alone, and the 0.5 shows that the scale is not
    // forced back to 1 or -1.
    const Case cases[] = {
        {"idle", 150, 1, 1, 1, false, "turn", 1, "anim_turnhigh", "high"},
        {"idle", 150, 1, 0, 1, false, "turn", 1, "anim_turnlow", "low"},
        {"idle", 50, -1, 0, 0, false, "turn", -1, "anim_turnmid", "mid"},
        {"idle", 50, 1, 0, 0, false, "idle", 1, "", "mid"},
        {"idle", 100, 1, 0, 0, false, "idle", 1, "", "mid"},  // same x as the opponent
        {"idle", 150, 1, 0, 0, true, "idle", 1, "", "mid"},   // nobody to face
        {"dodge", 150, 1, 0, 0, false, "dodge", -1, "", "mid"},
        {"busy", 150, 1, 0, 0, false, "busy", 1, "", "mid"},
        {"draw", 150, 0.5, 0, 0, false, "draw", 0.5, "", "mid"},
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            CInstance* opponent = c.alone ? nullptr : Ready(100);
            CInstance* f = Ready(float(c.x), c.xscale);
            Set(f, "state", Value(c.state));
            // The turn still reads up and down with input off, so the guard in the first two rows
            // comes from the turn and not from a walking pose.
            Set(f, "caninput", 0.0);  // no walking pose
            Set(f, "up", c.up);
            Set(f, "down", c.down);
            // A marker sprite: if it is still there after the step, no turn began.
            Set(f, "sprite_index", 3.0);
            Step(f);
            const std::string label = std::string(c.state) + " at " + std::to_string(int(c.x));
            EXPECT_EQ(Text(f, "state"), c.want_state) << label;
            EXPECT_EQ(Real(f, "image_xscale"), c.want_xscale) << label;
            EXPECT_EQ(Text(f, "block"), c.want_block) << label;
            if (*c.want_sprite) {
                EXPECT_EQ(Real(f, "sprite_index"), Real(f, c.want_sprite)) << label;
                EXPECT_EQ(Real(f, "image_index"), 0.5) << label;
                EXPECT_EQ(Real(f, "shoveconnect"), 4.0) << label;
            } else {
                EXPECT_EQ(Real(f, "sprite_index"), 3.0) << label;
            }
            Instance_Destroy(f, f, 0, nullptr);
            // The opponent has to go as well, or the row with nobody to face would find the one
            // from the row before.
            if (opponent) Instance_Destroy(opponent, opponent, 0, nullptr);
        }
    });
}

}  // namespace
