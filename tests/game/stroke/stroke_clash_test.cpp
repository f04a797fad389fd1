// Two strokes meeting: which run of the pair acts, what the older stroke's
// owner suffers by the two stances, and what is left behind.
#include <vector>

#include "game/game_data.h"
#include "stroke_world.h"

namespace {

using namespace stroke_world;
using StrokeClash = World;

// Runs entry 168 of the game's code table for one ordering of the pair. Swapping the arguments is
// a different run with its own outcome, so a test that wants both sides must call it twice.
void Clash(CInstance* self, CInstance* other)
{
    static RValue result;
    Game_CodeTable()[168].function(self, other, &result, 0, nullptr);
}

struct PairStrokeClash {
    CInstance* a;  // right of the pair, facing left, owned by fighter fa
    CInstance* b;  // left, facing right, owned by fighter fb
    CInstance* fa;
    CInstance* fb;
};

// Sets up two living owners in mid-swing, with their strokes 20 apart and facing each other. Each
// height goes to both the fighter and its stroke, so the two agree unless a test changes one.
// State starts as "busy" so that a later "block" can only come from the clash.
PairStrokeClash MakePair(float frame_a, float frame_b, const char* height_a = "mid", const char* height_b = "mid")
{
    PairStrokeClash p;
    p.fa = MakeFighter(160, 120, -1, 0, 2);
    p.fb = MakeFighter(60, 120, 1, 1, 1);
    Word(p.fa, var::height, height_a);
    Word(p.fb, var::height, height_b);
    Word(p.fa, var::state, "busy");
    Word(p.fb, var::state, "busy");
    p.a = MakeStroke(120, 120, asset::spr_mids, height_a, -1, 0, 0, 2);
    p.b = MakeStroke(100, 120, asset::spr_mids, height_b, 1, 0, 1, 1);
    p.a->image_index = frame_a;
    p.b->image_index = frame_b;
    return p;
}

TEST_F(StrokeClash, OnlyTheRunWhoseSelfIsTheYoungerStrokeActs)
{
    struct Case {
        float a, b;
        bool a_first_acts, b_first_acts;
    };
    // To act, self's frame must be below 1.5 and not above the other's, and the other's must not
    // exceed 2. In the second row 1.4 passes the first two tests, but 2.2 is past the limit, so
    // neither order acts.
    const Case cases[] = {
        {1.6f, 0.4f, false, true},  // 0.4 <= 1.6 < ... and 1.6 <= 2
        {1.4f, 2.2f, false, false},
        {0.4f, 0.4f, true, true},
        {1.5f, 1.5f, false, false},  // not below 1.5
    };
    for (const Case& c : cases) {
        Run(1, [&](int) {
            PairStrokeClash p = MakePair(c.a, c.b);
            Clash(p.a, p.b);
            EXPECT_EQ(bool(p.a->destroyed), c.a_first_acts) << c.a << "/" << c.b;
            EXPECT_EQ(N(p.fb, var::hitstop), c.a_first_acts ? 1 : 0) << "b's owner stopped by a's run";
        });
        // The reverse order needs a fresh pair, because a run that acts destroys strokes and stops
        // an owner.
        Run(1, [&](int) {
            PairStrokeClash p = MakePair(c.a, c.b);
            Clash(p.b, p.a);
            EXPECT_EQ(bool(p.b->destroyed), c.b_first_acts) << c.a << "/" << c.b;
            EXPECT_EQ(N(p.fa, var::hitstop), c.b_first_acts ? 1 : 0);
        });
    }
}

TEST_F(StrokeClash, EqualFramesStopOneOwnerAndLeaveTwoSparksAndTwoFlashes)
{
    Run(1, [&](int) {
        PairStrokeClash p = MakePair(0.4f, 0.4f);
        Clash(p.a, p.b);  // the runner's pair: both orders, the second over a destroyed stroke
        // The first run already destroyed both strokes. This one still adds its spark and flash,
        // which makes two of each, but no longer reaches an owner.
        Clash(p.b, p.a);
        EXPECT_TRUE(p.a->destroyed);
        EXPECT_TRUE(p.b->destroyed);
        EXPECT_EQ(N(p.fb, var::hitstop), 1);
        EXPECT_EQ(N(p.fa, var::hitstop), 0) << "the second run touches nobody";
        EXPECT_EQ(N(p.fa, var::missdelay), 0);
        EXPECT_EQ(Count(asset::obj_anim), 2);
        EXPECT_EQ(Count(asset::obj_shine), 2);
    });
}

// Frames of 0.4 on both sides would let either order act, as the equal-frames test shows, so only
// the matching pad_num holds the clash back here. The match works for numbers and for text such as
// "ai".
TEST_F(StrokeClash, StrokesOfOneControlIdentityIgnoreEachOther)
{
    Run(1, [&](int) {
        PairStrokeClash p = MakePair(0.4f, 0.4f);
        Set(p.a, var::pad_num, 1);
        Clash(p.a, p.b);
        EXPECT_FALSE(p.a->destroyed);
        EXPECT_FALSE(p.b->destroyed);
        Word(p.a, var::pad_num, "ai");
        Word(p.b, var::pad_num, "ai");
        Clash(p.a, p.b);
        EXPECT_FALSE(p.a->destroyed);
    });
}

TEST_F(StrokeClash, TheOlderOwnerBlocksAtItsOwnStanceAndStaggersAtAnother)
{
    struct Case {
        const char* younger;  // a's stance
        const char* owner;    // the older stroke's owner's stance
        double misscounter;
        bool blocks;
        int32_t sprite;  // after a block
        double extrahitstop, want_misscounter;
    };
    // The owner blocks when its stance equals the younger stroke's height; otherwise it staggers,
    // staying "busy" with spr_pmid. The starting misscounter values show a floor of 8: 3 is raised
    // to 8, while 12 stays 12.
    const Case cases[] = {
        {"mid", "mid", 3, true, asset::spr_pmidb, 2, 8},
        {"high", "high", 12, true, asset::spr_plowb, 0, 12},
        {"low", "low", 3, true, asset::spr_phighb, 0, 8},
        {"low", "high", 3, false, asset::spr_pmid, 2, 8},
        {"mid", "low", 12, false, asset::spr_pmid, 2, 12},
    };
    for (const Case& c : cases) {
        Run(1, [&](int) {
            PairStrokeClash p = MakePair(0.2f, 1.0f, c.younger, c.owner);
            Set(p.fb, var::misscounter, c.misscounter);
            Set(p.fb, var::missdelay, 4);
            // A nonzero frame tells the outcomes apart: a block restarts the animation at 0, a
            // stagger leaves it at 2.
            p.fb->image_index = 2;
            Clash(p.a, p.b);
            CInstance* f = p.fb;
            EXPECT_EQ(N(f, var::hitstop), 1) << c.younger << "/" << c.owner;
            EXPECT_EQ(N(f, var::extrahitstop), c.extrahitstop) << c.younger << "/" << c.owner;
            EXPECT_EQ(N(f, var::misscounter), c.want_misscounter);
            EXPECT_EQ(N(f, var::missdelay), 5);
            EXPECT_EQ(f->sprite_index, c.sprite) << c.younger << "/" << c.owner;
            EXPECT_EQ(fx::Is(f, var::state, c.blocks ? "block" : "busy"), true);
            EXPECT_EQ(N(f, var::caninput), c.blocks ? 0 : 1);
            EXPECT_EQ(f->image_index, c.blocks ? 0.0f : 2.0f);
            // Pushed back against its own swing (b faces right).
            EXPECT_DOUBLE_EQ(N(f, var::hspd), c.blocks ? -1.5 : -1.0);
            EXPECT_EQ(N(p.fa, var::hitstop), 0) << "the younger stroke's owner is left alone";
        });
    }
}

TEST_F(StrokeClash, ADeadOwnerIsLeftAloneButBothStrokesGoWithSparkAndFlash)
{
    Run(1, [&](int) {
        PairStrokeClash p = MakePair(0.2f, 1.0f);
        // Zero hp alone spares the owner; its state is still the "busy" set by MakePair.
        Set(p.fb, var::hp, 0);
        Clash(p.a, p.b);
        EXPECT_EQ(N(p.fb, var::hitstop), 0);
        EXPECT_TRUE(p.a->destroyed);
        EXPECT_TRUE(p.b->destroyed);
        ASSERT_EQ(Count(asset::obj_anim), 1);
        // The spark takes over the acting stroke's sprite, frame and facing, so the swing seems to
        // continue after the stroke itself is gone.
        fx::With(asset::obj_anim, [&](CInstance* spark) {
            EXPECT_EQ(spark->sprite_index, asset::spr_mids);
            EXPECT_FLOAT_EQ(spark->image_index, 0.2f);
            EXPECT_FLOAT_EQ(spark->image_speed, 0.2f) << "the swing plays on at its own speed";
            EXPECT_EQ(spark->image_xscale, -1.0f);
            EXPECT_EQ(spark->depth, -5.0f);
        });
        // The stroke at 120 faces left, so the flash at 104 lies ahead of it, towards the other
        // stroke.
        fx::With(asset::obj_shine, [&](CInstance* flash) { EXPECT_EQ(flash->x, p.a->x - 16); });
    });
}

}  // namespace
