// A stroke over a fighter: the guard and its exact reach, the block and the
// attacker's recoil, evasion, death types, grazes, the last-moment block, the
// chop of a corpse and the close that bloodies the killer's blade. The
// event runs directly on fighters put into the states the tests describe,
// over the real boxes of the stand-in sprites.
#include <set>
#include <vector>

#include "game/game_data.h"
#include "stroke_world.h"

namespace {

using namespace stroke_world;
using StrokeHit = World;

// Calls entry 167 of the code table straight away, with the stroke as self and the victim as other
// and with no arguments. No collision has to be detected first, so a test may hand over a pair at
// any distance and the event judges the boxes itself. The static result is a shared sink that
// nothing here reads.
void Hit(CInstance* stroke, CInstance* victim)
{
    static RValue result;
    Game_CodeTable()[167].function(stroke, victim, &result, 0, nullptr);
}

struct Box {
    double left, top, right, bottom;
};
Box BoxOf(CInstance* i)
{
    Box b;
    fx::Box(i, &b.left, &b.top, &b.right, &b.bottom);
    return b;
}

// Moves a stroke sideways so the right edge of its box is at `column`.
void RightEdgeAt(CInstance* s, double column)
{
    const Box b = BoxOf(s);
    // Shifts x by the gap between the wanted column and the present right edge, so the sprite's
    // origin does not matter: an edge at 110 and a column of 147 move the stroke by +37. It
    // measures the current box, so scale, sprite and frame have to be set before the call.
    s->SetPosition(float(s->x + column - b.right), s->y);
}

// The victim faces left at (160, 120); the attacker (side 1) stands left of
// it, swinging right.
struct DuelStrokeHit {
    CInstance* victim;
    CInstance* attacker;
    CInstance* stroke;
};

// The distance counts from the left edge of the victim's box, which is its front because it faces
// left. A positive value puts the stroke's edge that many columns inside the victim, a negative
// one leaves it short. With the front at 137, a value of 10 places the edge at 147.
DuelStrokeHit MakeDuel(const char* height, float frame, double right_edge_from_front)
{
    DuelStrokeHit d;
    d.victim = MakeFighter(160, 120, -1, 0, 2);
    d.attacker = MakeFighter(120, 120, 1, 1, 1);
    // The pause of a busy attacker is asserted in the death type and graze tests, so the state is
    // set here for every duel.
    Word(d.attacker, var::state, "busy");
    // The height is wrapped in a std::string because comparing two const char pointers would
    // compare addresses instead of text.
    const int32_t sprite = std::string(height) == "mid" ? asset::spr_mids
                           : std::string(height) == "high" ? asset::spr_highs
                                                           : asset::spr_lows;
    d.stroke = MakeStroke(100, 120, sprite, height, 1, 0, 1, 1);
    // The frame is set before the edge is placed, so the box that gets measured is the one the
    // event will meet.
    d.stroke->image_index = frame;
    RightEdgeAt(d.stroke, BoxOf(d.victim).left + right_edge_from_front);
    return d;
}

// --- guard ---

TEST_F(StrokeHit, AGuardCatchesTheStrokeExactlyWithinItsReach)
{
    struct Case {
        const char* guard;
        double reach;  // the guard box passes the front edge by this much
    };
    for (const Case c : {Case{"mid", 6}, Case{"high", -8}, Case{"low", -4}}) {
        for (const bool inside : {true, false}) {
            // A fresh Run per case matters in this fixture's tests: later ones expect a count of 0
            // afterimages right after a case that left 1, so instances must not carry over from
            // one case to the next.
            Run(1, [&](int) {
                // The column at the guard box's edge, or one short of it.
                DuelStrokeHit d = MakeDuel(c.guard, 0.0f, -c.reach + (inside ? 0 : -1));
                // The guard matches the stroke's height, which leaves the distance as the one
                // thing that decides the case.
                Word(d.victim, var::block, c.guard);
                Hit(d.stroke, d.victim);
                EXPECT_EQ(N(d.stroke, var::b), c.reach) << c.guard;
                EXPECT_EQ(N(d.stroke, var::c), inside ? 1 : 0) << c.guard << (inside ? " inside" : " short");
                EXPECT_EQ(fx::Is(d.victim, var::state, "block"), inside) << c.guard;
                EXPECT_EQ(bool(d.stroke->destroyed), inside);
            });
        }
    }
}

// Compares the outcome of a block on the stroke's first frame with that of a later one. At frame 0
// the victim starts its pose at 0.8, is pushed by 1.2 and an afterimage appears; at 0.2 or 0.4 the
// pose starts at 0.6, the push is 1.4 and no afterimage is made.
TEST_F(StrokeHit, ABlockSetsTheCounterWindowPoseAndRecoilByStanceAndEarliness)
{
    struct Case {
        const char* height;
        float frame;
        const char* victim_state;
        int32_t sprite;
        float index;
        // A victim blocking from idle gets a countertime of 8 and no strikebuffer; one that was
        // busy gets 4 and a strikebuffer of 1.
        double knock, countertime, strikebuffer;
        bool afterimage;
        int32_t recoil_sprite;
    };
    // The two low rows differ in the victim's pose: frame 0 gives the low block sprite, frame 0.4
    // the mid one. The attacker's recoil sprite follows the stroke's height in both.
    const Case cases[] = {
        {"mid", 0.0f, "idle", asset::spr_pmidb, 0.8f, 1.2, 8, 0, true, asset::spr_pmidb2},
        {"mid", 0.2f, "idle", asset::spr_pmidb, 0.6f, 1.4, 8, 0, false, asset::spr_pmidb2},
        {"high", 0.0f, "idle", asset::spr_phighb, 0.8f, 1.2, 8, 0, true, asset::spr_phighb2},
        {"low", 0.0f, "idle", asset::spr_plowb, 0.8f, 1.2, 8, 0, true, asset::spr_plowb2},
        {"low", 0.4f, "idle", asset::spr_pmidb, 0.6f, 1.4, 8, 0, false, asset::spr_plowb2},
        // Early in its own animation a swinging fighter still guards, with the short window.
        {"mid", 0.0f, "busy", asset::spr_pmidb, 0.8f, 1.2, 4, 1, true, asset::spr_pmidb2},
    };
    for (const Case& c : cases) {
        Run(1, [&](int) {
            // An edge 10 columns in lies within reach of all three guards, the deepest of which
            // starts at 8, so distance cannot spoil a row.
            DuelStrokeHit d = MakeDuel(c.height, c.frame, 10);
            Word(d.victim, var::block, c.height);
            Word(d.victim, var::state, c.victim_state);
            // A busy fighter guards only early in its animation. 0.1 is below the limit of 0.2; at
            // frame 1.0 this victim would count as exposed.
            if (std::string(c.victim_state) == "busy") d.victim->image_index = 0.1f;
            // These starting values differ from the 16 and 2 expected below, so the checks show
            // that the block itself wrote the counters.
            Set(d.victim, var::misscounter, 5);
            Set(d.victim, var::missdelay, 1);
            Hit(d.stroke, d.victim);
            CInstance* v = d.victim;
            const std::string what = std::string(c.height) + " at " + std::to_string(c.frame);
            // A failed ASSERT leaves just this lambda. The checks below are skipped for the row,
            // while the loop still goes on to the next one.
            ASSERT_TRUE(fx::Is(v, var::state, "block")) << what;
            EXPECT_EQ(v->sprite_index, c.sprite) << what;
            EXPECT_EQ(v->image_index, c.index) << what;
            // The push is positive, to the right, and the attacker's speed below is -1, to the
            // left, so a block drives the two apart.
            EXPECT_DOUBLE_EQ(N(v, var::hspd), c.knock) << what;
            EXPECT_EQ(N(v, var::countertime), c.countertime) << what;
            EXPECT_EQ(N(v, var::strikebuffer), c.strikebuffer) << what;
            EXPECT_EQ(N(v, var::hitstop), 1);
            EXPECT_EQ(N(v, var::blockbuffer), 1);
            EXPECT_EQ(N(v, var::caninput), 0);
            EXPECT_EQ(N(v, var::misscounter), 16);
            EXPECT_EQ(N(v, var::missdelay), 2);
            CInstance* a = d.attacker;  // 40 pixels away
            EXPECT_TRUE(fx::Is(a, var::state, "block"));
            EXPECT_EQ(a->sprite_index, c.recoil_sprite) << what;
            EXPECT_FLOAT_EQ(a->image_index, 0.3f);
            EXPECT_EQ(N(a, var::hspd), -1);
            EXPECT_EQ(N(a, var::hitstop), 1);
            // The count has to be checked as well as the sprite: the loop over afterimages further
            // down does not run at all when there are none, and would then pass without testing
            // anything.
            EXPECT_EQ(Count(asset::obj_anim), c.afterimage ? 1 : 0) << what;
            // Within 50 pixels of the victim the afterimage shows the blocked stroke.
            const bool near = fx::PointDistance(d.stroke->x, d.stroke->y, d.victim->x, d.stroke->y) <= 50;
            // The blocked sprite is read from the stroke's own fields, one per height, so the
            // expectation follows whatever the stroke was given.
            const int32_t blocked = int32_t(N(d.stroke, std::string(c.height) == "mid"    ? var::anim_sblockmid
                                                        : std::string(c.height) == "high" ? var::anim_sblockhigh
                                                                                          : var::anim_sblocklow));
            fx::With(asset::obj_anim, [&](CInstance* a) {
                EXPECT_EQ(a->sprite_index, near ? blocked : d.stroke->sprite_index) << what;
            });
            fx::With(asset::obj_shine, [](CInstance* s) { EXPECT_FLOAT_EQ(s->image_alpha, 0.7f); });
            EXPECT_EQ(Count(asset::obj_shine), 1);
            EXPECT_TRUE(d.stroke->destroyed);
            EXPECT_EQ(Count(asset::obj_blood), 0) << "a clean blade sheds nothing";
        });
    }
}

// The counterpart of the previous test for distance. The attacker 40 pixels away took the recoil
// sprite at frame 0.3; at 140 pixels it still enters the block state but keeps its sprite and
// frame. The guard is not set here, so the test relies on the one MakeFighter gives meeting a mid
// stroke.
TEST_F(StrokeHit, AFarAttackerKeepsItsPoseAndANearAfterimageShowsTheBlockedStroke)
{
    Run(1, [&](int) {
        DuelStrokeHit d = MakeDuel("mid", 0.0f, 40);  // the stroke's origin 29 pixels from the victim's
        d.attacker->SetPosition(20, 120);  // 140 pixels from the victim
        d.attacker->SetSpriteIndex(asset::spr_pmids);
        // Frame 2.5 cannot be mistaken for the recoil's 0.3, so a pose that was overwritten would
        // show.
        d.attacker->image_index = 2.5f;
        d.stroke->SetPosition(d.stroke->x, d.stroke->y);
        Hit(d.stroke, d.victim);
        EXPECT_EQ(d.attacker->sprite_index, asset::spr_pmids);
        EXPECT_EQ(d.attacker->image_index, 2.5f);
        EXPECT_TRUE(fx::Is(d.attacker, var::state, "block"));
        fx::With(asset::obj_anim, [](CInstance* a) { EXPECT_EQ(a->sprite_index, asset::spr_midsb); });
    });
}

// The number of drops depends on the stroke's height. The stroke's blood is back at 0 afterwards,
// so the same stroke cannot spray a second time.
TEST_F(StrokeHit, ABloodyBladeShedsItsStanceSprayOnABlock)
{
    struct Case {
        const char* height;
        int drops;
    };
    for (const Case c : {Case{"mid", 34}, Case{"high", 24}, Case{"low", 54}}) {
        Run(1, [&](int) {
            // Frame 0.4 is late enough for a plain block, before the step that decides a hit, so
            // what is counted comes from the block alone.
            DuelStrokeHit d = MakeDuel(c.height, 0.4f, 10);
            Word(d.victim, var::block, c.height);
            Set(d.stroke, var::blood, 1);
            Hit(d.stroke, d.victim);
            EXPECT_EQ(Count(asset::obj_blood), c.drops) << c.height;
            EXPECT_EQ(N(d.stroke, var::blood), 0);
        });
    }
}

// Separates the conditions of a guard: the victim's state, its frame, its facing, the guard's
// height and the stroke's frame. Apart from the row at 2.0 the stroke is at 0.4, and neither frame
// decides a hit, so a victim that does not block simply keeps the state it was given.
TEST_F(StrokeHit, WhoIsGuardingAndWhoMeetsTheBlow)
{
    struct Case {
        const char* what;
        const char* state;
        double action, dodgetype;
        const char* guard;
        float victim_frame;
        double victim_xs;
        float stroke_frame;
        bool blocks;
    };
    // Held action drops an idle guard unless the victim's frame is below 0.2. The float 0.2f is
    // about 0.200000003, a touch above the limit, so that row does not guard. Of the dodges, type
    // 1 guards and types 0 and 2 do not. A turned back is open too, except in the turn state,
    // which blocks even a mid stroke with a low guard.
    const Case cases[] = {
        {"idle holding action", "idle", 1, 0, "mid", 1.0f, -1, 0.4f, false},
        {"idle, early frame", "idle", 1, 0, "mid", 0.1f, -1, 0.4f, true},
        {"idle, frame 0.2 in single precision", "idle", 1, 0, "mid", 0.2f, -1, 0.4f, false},
        {"dodge 0 guarding mid", "dodge", 0, 0, "mid", 1.0f, -1, 0.4f, false},
        {"dodge 0 guarding high", "dodge", 0, 0, "high", 1.0f, -1, 0.4f, false},  // guard height must meet
        {"dodge 1", "dodge", 0, 1, "mid", 1.0f, -1, 0.4f, true},
        {"dodge 2", "dodge", 0, 2, "mid", 1.0f, -1, 0.4f, false},
        {"stroke at frame 2", "idle", 0, 0, "mid", 1.0f, -1, 2.0f, false},
        {"back turned", "idle", 0, 0, "mid", 1.0f, 1, 0.4f, false},
        {"turning, back turned, any guard", "turn", 0, 0, "low", 1.0f, 1, 0.4f, true},
    };
    for (const Case& c : cases) {
        Run(1, [&](int) {
            DuelStrokeHit d = MakeDuel("mid", c.stroke_frame, 10);
            Word(d.victim, var::state, c.state);
            Set(d.victim, var::action, c.action);
            Set(d.victim, var::dodgetype, c.dodgetype);
            Word(d.victim, var::block, c.guard);
            d.victim->image_index = c.victim_frame;
            // Flipping the victim mirrors its box around the origin and can move its left edge, so
            // the stroke has to be placed again. The 10 columns now count from the victim's back.
            if (c.victim_xs > 0) {
                d.victim->SetImageXScale(1);
                RightEdgeAt(d.stroke, BoxOf(d.victim).left + 10);
            }
            Hit(d.stroke, d.victim);
            EXPECT_EQ(fx::Is(d.victim, var::state, "block"), c.blocks) << c.what;
            // The turning victim began with scale 1, away from the attacker; the block must leave
            // it facing left, towards the blow.
            if (c.blocks && std::string(c.state) == "turn") {
                EXPECT_EQ(d.victim->image_xscale, -1.0f) << c.what;
            }
        });
    }
}

// --- hit decision ---

// The victim swings (not guarding, past 0.2), the stroke is in its hit window.
DuelStrokeHit Exposed(const char* height, double right_edge_from_front)
{
    // 1.2 is the frame at which the event decides hits, as the next test shows.
    DuelStrokeHit d = MakeDuel(height, 1.2f, right_edge_from_front);
    Word(d.victim, var::state, "busy");
    // At 1.0 a busy fighter is past the early 0.2 window in which it would still guard.
    d.victim->image_index = 1.0f;
    return d;
}

// A stroke advances 0.2 a step by default and so passes 1.0, 1.2 and 1.4 on successive steps.
// Deciding on one of them keeps a single swing from hitting again while the boxes still overlap.
// The edge at 30 is deep enough to kill, so only the frame separates the cases.
TEST_F(StrokeHit, TheHitIsDecidedOnlyOnTheStepOfFrameOnePointTwo)
{
    for (const float frame : {1.0f, 1.2f, 1.4f}) {
        Run(1, [&](int) {
            DuelStrokeHit d = Exposed("mid", 30);
            d.stroke->image_index = frame;
            Hit(d.stroke, d.victim);
            EXPECT_EQ(N(d.victim, var::hp) == 0, frame == 1.2f) << frame;
        });
    }
}

// Gathers the death types reachable from each position. The victim's front is at column 137 and
// its origin at 160, which puts the mid through-line at 174 and the high one at 164. A mid edge of
// 20 ends at 157, short of the line, while 40 ends at 177, past it. For high strokes 20 gives 157
// and 30 gives 167, again one on each side.
TEST_F(StrokeHit, DeathTypesFollowStanceSideAndDepth)
{
    struct Case {
        const char* height;
        double edge;        // the stroke's right edge from the victim's front
        bool behind;        // the victim stands behind the stroke's origin
        // The set must match exactly: an outcome that never comes up fails the case just as a
        // foreign one does.
        std::set<double> deaths;
    };
    // Facing left the victim's front is 23 pixels before its origin; its core
    // column spans origin ± 6, the through-lines lie 14 (mid) and 4 (high)
    // behind it.
    const Case cases[] = {
        {"mid", 20, false, {5, 6}},
        {"mid", 40, false, {1, 3}},
        {"mid", 20, true, {1}},
        {"high", 20, false, {2, 5}},
        {"high", 30, false, {2, 3}},
        {"high", 20, true, {99}},
        {"low", 20, false, {1, 2}},
        {"low", 20, true, {99}},
    };
    for (const Case& c : cases) {
        std::set<double> seen;
        Run(1, [&](int) {
            // The outcome is drawn at random, so each position is repeated under 24 fixed seeds.
            // Seeding comes before the fighters are made, which makes all draws of a round
            // repeatable. Too few rounds could miss a rare outcome and fail the comparison of
            // sets.
            for (int seed = 1; seed <= 24; ++seed) {
                Random_Seed(seed);
                DuelStrokeHit d = Exposed(c.height, c.edge);
                if (c.behind) {
                    // Swing leftwards from the right with the origin past the victim.
                    d.stroke->SetImageXScale(-1);
                    // This places the origin at 158 outright, so the edge given in the table has
                    // no effect on the rows marked behind.
                    d.stroke->SetPosition(float(d.victim->x - 2), d.stroke->y);
                }
                // The 7 is a marker. It must survive every death except type 1 from a low stroke,
                // which writes -65.
                Set(d.victim, var::deathdir, 7);
                Hit(d.stroke, d.victim);
                const double death = N(d.victim, var::death);
                seen.insert(death);
                // Type 99 is a hit that does not kill: the victim keeps 1 hp, and the stroke must
                // not be destroyed.
                EXPECT_EQ(N(d.victim, var::hp), death == 99 ? 1 : 0) << c.height;
                EXPECT_EQ(N(d.attacker, var::hitstop), 1) << "a busy attacker pauses";
                // Type 3 adds 8 to the attacker's pause; the other outcomes add nothing.
                EXPECT_EQ(N(d.attacker, var::extrahitstop), death == 3 ? 8 : 0);
                EXPECT_EQ(N(d.victim, var::deathdir), std::string(c.height) == "low" && death == 1 ? -65 : 7);
                EXPECT_FALSE(d.stroke->destroyed && death == 99);
                // The rounds share one Run, so the three instances are removed by hand. Otherwise
                // the next round would start among the fighters and strokes of the last.
                for (CInstance* i : {d.victim, d.attacker, d.stroke}) fx::Destroy(i);
            }
        });
        EXPECT_EQ(seen, c.deaths) << c.height << " edge " << c.edge << (c.behind ? " behind" : "");
    }
}

// Each protection covers certain heights. Dodge type 0 evades mid strokes and type 2 high ones;
// iframesh covers the mid stroke and iframesv the low one. The rows expecting false pair a
// protection with a height it does not cover.
TEST_F(StrokeHit, EvasionByDodgeKindAndInvulnerabilityFrames)
{
    struct Case {
        const char* height;
        const char* state;
        double dodgetype, iframesh, iframesv;
        bool evaded;
    };
    const Case cases[] = {
        {"mid", "dodge", 0, 0, 0, true},   {"mid", "dodge", 2, 0, 0, false}, {"high", "dodge", 0, 0, 0, false},
        {"high", "dodge", 2, 0, 0, true},  {"low", "busy", 0, 0, 1, true},   {"mid", "busy", 0, 1, 0, true},
        {"mid", "busy", 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        Run(1, [&](int) {
            // At 30 columns the edge is past the start of the core at 18, so a blow that is not
            // evaded kills.
            DuelStrokeHit d = Exposed(c.height, 30);
            Word(d.victim, var::state, c.state);
            Set(d.victim, var::dodgetype, c.dodgetype);
            Set(d.victim, var::iframesh, c.iframesh);
            Set(d.victim, var::iframesv, c.iframesv);
            Word(d.victim, var::block, "high");  // no guard meets a mid stroke
            // A high guard would meet a high stroke, so these rows take the low one instead.
            if (std::string(c.height) == "high") Word(d.victim, var::block, "low");
            Hit(d.stroke, d.victim);
            EXPECT_EQ(N(d.victim, var::hp) > 0, c.evaded) << c.height << " " << c.state << c.dodgetype;
        });
    }
}

// Measures where the core begins by bracketing it with two edges one column apart. Standing, it
// starts at 18. A shove moves it 8 forward, so 18 - 8 = 10 kills and 9 does not; a dodge moves it
// 6, so 12 kills and 11 does not.
TEST_F(StrokeHit, TheCoreColumnMovesForwardWhileShovingAndDodging)
{
    struct Case {
        const char* state;
        double dodgetype;
        double edge;  // the standing core column starts 18 columns behind the front
        bool dies;
    };
    const Case cases[] = {
        {"busy", 0, 17, false}, {"busy", 0, 18, true},
        {"shove", 0, 10, true},  // moved 8 towards the stroke
        {"shove", 0, 9, false},
        {"dodge", 1, 12, true},  // 6; a dodge evades mid strokes: a high one here
        {"dodge", 1, 11, false},
    };
    for (const Case& c : cases) {
        Run(1, [&](int) {
            const bool dodge = std::string(c.state) == "dodge";
            DuelStrokeHit d = Exposed(dodge ? "high" : "mid", c.edge);
            Word(d.victim, var::state, c.state);
            Set(d.victim, var::dodgetype, c.dodgetype);
            Word(d.victim, var::block, "low");  // meets neither stroke
            // An edge of 17 already lies past the 14 front columns, where a graze can kill without
            // touching the core. With caninput at 0 a graze is harmless, so a death here can only
            // come from the core.
            Set(d.victim, var::caninput, 0);    // no graze
            Hit(d.stroke, d.victim);
            EXPECT_EQ(N(d.victim, var::hp) == 0, c.dies) << c.state << " edge " << c.edge;
        });
    }
}

// At 15 columns the edge is between the front zone and the core, where the pairing of stroke and
// guard decides. A high stroke kills against a mid or low guard, a low one against a mid or high
// guard, and a mid one against a mid guard. Holding action or having caninput at 0 spares the
// victim even in a fatal pairing.
TEST_F(StrokeHit, AGrazeBehindTheFrontIsFatalOnlyForCrossedGuards)
{
    struct Case {
        const char* height;
        const char* guard;
        double action, caninput;
        bool dies;
    };
    const Case cases[] = {
        {"high", "mid", 0, 1, true},  {"high", "low", 0, 1, true},  {"high", "high", 0, 1, false},
        {"low", "mid", 0, 1, true},   {"low", "high", 0, 1, true},  {"low", "low", 0, 1, false},
        {"mid", "mid", 0, 1, true},   {"mid", "high", 0, 1, false}, {"high", "mid", 1, 1, false},
        {"high", "mid", 0, 0, false},
    };
    for (const Case& c : cases) {
        Run(1, [&](int) {
            DuelStrokeHit d = Exposed(c.height, 15);  // past the 14 front columns, short of the core
            // The victim is busy and past its early frames, so this word does not raise a block;
            // it only selects the pairing.
            Word(d.victim, var::block, c.guard);
            Set(d.victim, var::action, c.action);
            Set(d.victim, var::caninput, c.caninput);
            Hit(d.stroke, d.victim);
            const std::string what = std::string(c.height) + " vs " + c.guard;
            EXPECT_EQ(N(d.victim, var::hp) == 0, c.dies) << what;
            // The stroke's iii is checked just for the rows where the graze is weighed by its
            // guards; the rows with action held or input off leave it open.
            if (c.action == 0 && c.caninput == 1) {
                EXPECT_EQ(N(d.stroke, var::iii), c.dies ? 1 : 0) << what;
            }
            if (c.dies) {
                // A graze has its own death type, 4, and gives the attacker the plain pause
                // without the extra one.
                EXPECT_EQ(N(d.victim, var::death), 4);
                EXPECT_EQ(N(d.attacker, var::hitstop), 1);
                EXPECT_EQ(N(d.attacker, var::extrahitstop), 0);
            }
        });
    }
}

// --- last-chance block ---

TEST_F(StrokeHit, AnIdleFighterBlocksAtTheLastMomentWithinItsGuardReach)
{
    // The last-moment block happens on the deciding frame 1.2, later than the ordinary guard. The
    // columns list the protection and facing that lead to it, and whether the victim ends up
    // blocking or dead; a row may end in neither.
    struct Case {
        const char* what;
        const char* height;
        const char* guard;
        double edge;
        double iframesh;
        bool back_turned;
        bool blocks;
        bool dies;
    };
    // The low rows sit on the edge of the high guard, which begins 8 columns behind the front: 8
    // is caught and 7 is not. Both stay below 14, so no graze comes into play and the victim at 7
    // is left unharmed.
    const Case cases[] = {
        // Facing away, a mid stroke evaded by iframes is blocked.
        {"evaded, back turned", "mid", "mid", 2, 1, true, true, false},
        // Facing it: a low stroke against a high guard, 8 but not 14 columns in.
        {"low vs high, 8 in", "low", "high", 8, 0, false, true, false},
        {"low vs high, 7 in", "low", "high", 7, 0, false, false, false},
        // From behind, a harmless graze of a crossed pair is no last-moment block.
        {"high vs high, from behind", "high", "high", 2, 0, true, false, false},
    };
    for (const Case& c : cases) {
        Run(1, [&](int) {
            DuelStrokeHit d = MakeDuel(c.height, 1.2f, c.edge);
            Word(d.victim, var::block, c.guard);
            Set(d.victim, var::iframesh, c.iframesh);
            Set(d.victim, var::strike2, 1);
            // After the flip the edge is measured from the victim's back, and the stroke is placed
            // again because the box has been mirrored.
            if (c.back_turned) {
                d.victim->SetImageXScale(1);
                RightEdgeAt(d.stroke, BoxOf(d.victim).left + c.edge);
            }
            Hit(d.stroke, d.victim);
            EXPECT_EQ(fx::Is(d.victim, var::state, "block"), c.blocks) << c.what;
            EXPECT_EQ(N(d.victim, var::hp) == 0, c.dies) << c.what;
            // The checks below describe a block, so rows without one stop here; the return leaves
            // only the lambda.
            if (!c.blocks) return;
            // Against a low stroke the pose is the high block, which is the guard the victim holds
            // in that row, and not the pose of the stroke's height as in an early guard.
            const int32_t pose = std::string(c.height) == "mid"    ? asset::spr_pmidb
                                 : std::string(c.height) == "high" ? asset::spr_plowb
                                                                   : asset::spr_phighb;
            EXPECT_EQ(d.victim->sprite_index, pose) << c.what;
            // The pose starts at frame 0, unlike the 0.8 or 0.6 of an ordinary block, which tells
            // the two kinds apart.
            EXPECT_EQ(d.victim->image_index, 0.0f);
            EXPECT_EQ(N(d.victim, var::strikebuffer), 1);
            EXPECT_EQ(N(d.victim, var::hitstop), 0) << "no hit-pause, no push";
            EXPECT_TRUE(d.stroke->destroyed);
            fx::With(asset::obj_anim, [&](CInstance* a) {
                EXPECT_EQ(a->depth, -5.0f);
                // The afterimage takes over the stroke's frame, 1.2, and lies at depth -5, in
                // front of instances at depth 0.
                EXPECT_FLOAT_EQ(a->image_index, 1.2f);
                EXPECT_EQ(a->image_speed, 1.0f);
            });
            fx::With(asset::obj_shine, [&](CInstance* s) {
                EXPECT_FLOAT_EQ(s->image_alpha, 0.3f);
                // The shine appears 16 pixels ahead of the victim on the side it faces: at 144
                // when it looks left, at 176 when it looks right. It is also fainter than the 0.7
                // of an ordinary block.
                EXPECT_EQ(s->x, d.victim->x + 16 * d.victim->image_xscale);
            });
        });
    }
}

// --- corpse chop and close ---

CInstance* Corpse(double death, double dead, double dismember)
{
    // The corpse lies where the duel's victim stands and faces the same way, so strokes can be
    // placed against its left edge in the same manner.
    CInstance* c = MakeFighter(160, 120, -1, 0, 2);
    Set(c, var::hp, 0);
    Word(c, var::state, "dead");
    Set(c, var::death, death);
    Set(c, var::dead, dead);
    Set(c, var::dismember, dismember);
    c->SetSpriteIndex(asset::spr_pdie);
    // Frame 6 leaves room for the jolt: two frames back gives 4, and the thrown pieces lie one
    // behind at 3. The nonzero speed matters too, since a corpse of death type 4 that has stopped
    // playing is restarted instead.
    c->image_index = 6;
    c->image_speed = 0.1f;
    // The animation fields get known sprites, so a test can tell from the corpse or a piece which
    // field the chop used.
    Set(c, var::anim_die3, asset::spr_pdie3);
    Set(c, var::anim_die5, asset::spr_pdie5);
    Set(c, var::anim_noheadnoarm, asset::spr_noheadnoarm);
    Set(c, var::anim_noheadnoarms, asset::spr_armless);
    Set(c, var::anim_oneleg, asset::spr_oneleg);
    Set(c, var::anim_top, asset::spr_ptop);
    Set(c, var::anim_torso, asset::spr_torso);
    Set(c, var::anim_headlesstorso, asset::spr_headlesstorso);
    Set(c, var::anim_head, asset::spr_phead);
    return c;
}

// Follows the corpse through its states one chop at a time. Repeated mid chops on death 5 show the
// chain: dismember goes from 0 to 1, then to 2 with an arm thrown each time, and the third chop
// turns it into death 3 and throws the top. A row's result can be the next row's start.
TEST_F(StrokeHit, AChopMovesACorpseThroughItsDeathTypesAndThrowsTheRightPieces)
{
    struct Case {
        // A hat adds two halves to the count of physical pieces when a low chop leads to death 2
        // with dead 1. The row that ends with dead 2 throws none.
        double death, dead, dismember, hat;
        const char* height;
        double want_death, want_dead, want_dismember;
        int arms_or_hats, heads, tops;
        int32_t die5;  // -1: unchanged
    };
    // Marks rows in which the chop's effect on anim_die5 is not compared.
    const int32_t kSame = -1;
    const Case cases[] = {
        {1, 1, 0, 0, "high", 5, 1, 1, 1, 1, 0, asset::spr_noheadnoarm},
        {1, 1, 0, 0, "low", 2, 1, 0, 0, 0, 0, kSame},
        {1, 2, 0, 0, "mid", 3, 1, 0, 0, 0, 1, kSame},
        {2, 1, 0, 0, "high", 5, 1, 0, 0, 1, 0, kSame},
        {2, 1, 0, 0, "low", 5, 2, 0, 0, 0, 0, kSame},
        {2, 0, 0, 0, "mid", 3, 1, 0, 0, 0, 1, kSame},
        {4, 1, 0, 0, "mid", 5, 1, 2, 1, 1, 0, asset::spr_armless},
        {5, 1, 0, 0, "mid", 5, 2, 1, 1, 0, 0, asset::spr_noheadnoarm},
        {5, 2, 1, 0, "mid", 5, 2, 2, 1, 0, 0, asset::spr_armless},
        {5, 2, 2, 0, "mid", 3, 1, 3, 0, 0, 1, kSame},
        {5, 2, 7, 0, "mid", 5, 2, 8, 0, 0, 0, kSame},
        {6, 1, 0, 0, "high", 5, 1, 0, 0, 1, 0, kSame},
        {6, 0, 0, 0, "high", 5, 0, 0, 0, 0, 0, kSame},
        {6, 1, 0, 1, "low", 2, 1, 0, 2, 0, 0, kSame},
        {6, 2, 0, 1, "low", 2, 2, 0, 0, 0, 0, kSame},
        {6, 3, 0, 0, "mid", 3, 1, 0, 0, 0, 1, kSame},
        {2, 1, 0, 0, "mid", 3, 1, 0, 0, 0, 1, kSame},
        {1, 1, 0, 1, "low", 2, 1, 0, 2, 0, 0, kSame},  // hat halves: death 2 with dead 1
        {1, 1, 0, 0, "low", 2, 1, 0, 0, 0, 0, kSame},  // hatless: nothing
    };
    for (const Case& c : cases) {
        Run(1, [&](int) {
            CInstance* corpse = Corpse(c.death, c.dead, c.dismember);
            Set(corpse, var::hat, c.hat);
            CInstance* attacker = MakeFighter(120, 120, 1, 1, 1);
            // The sprite is the mid one for all heights, so the box stays the same and the height
            // word alone steers the chop.
            CInstance* stroke = MakeStroke(100, 120, asset::spr_mids, c.height, 1, 0, 1, 1);
            RightEdgeAt(stroke, BoxOf(corpse).left + 20);
            Hit(stroke, corpse);
            const std::string what = "death " + std::to_string(int(c.death)) + " " + c.height + " dead " +
                                     std::to_string(int(c.dead)) + " dismember " + std::to_string(int(c.dismember));
            EXPECT_TRUE(fx::Is(corpse, var::state, "chop")) << what;
            EXPECT_EQ(N(corpse, var::death), c.want_death) << what;
            EXPECT_EQ(N(corpse, var::dead), c.want_dead) << what;
            EXPECT_EQ(N(corpse, var::dismember), c.want_dismember) << what;
            EXPECT_EQ(N(corpse, var::splat), 1) << what;
            // Arms and hat halves are both obj_phys, so they share one count; heads and tops are
            // obj_anim2 and are told apart below by their own fields.
            EXPECT_EQ(Count(asset::obj_phys), c.arms_or_hats) << what;
            int heads = 0, tops = 0;
            fx::With(asset::obj_anim2, [&](CInstance* p) {
                // Each comparison adds 1 when the mark is set and 0 when it is not, so one pass
                // counts both kinds.
                heads += N(p, var::head) == 1;
                tops += N(p, var::torso) == 1;
                // The tag holds the corpse's id, which ties a piece to its corpse. The death 3
                // test relies on the same link to have an upper body found and cut.
                EXPECT_EQ(N(p, var::tag), corpse->id);
                EXPECT_FLOAT_EQ(p->image_index, 3.0f) << "one frame behind the jolted corpse";
            });
            EXPECT_EQ(heads, c.heads) << what;
            EXPECT_EQ(tops, c.tops) << what;
            if (c.die5 != kSame) {
                EXPECT_EQ(N(corpse, var::anim_die5), c.die5) << what;
            }
            EXPECT_EQ(corpse->image_index, 4.0f) << "jolted two frames back";
            // The close: the stroke is gone and the attacker's blade bloodied.
            EXPECT_TRUE(stroke->destroyed);
            EXPECT_EQ(N(attacker, var::bloodied), 1);
        });
    }
}

// Above frame 2 the jolt takes two frames off, so 2.5 becomes 0.5. At 2.0 or below it gives 0.6,
// which keeps the frame from going to zero or under. Death 4 behaves the same at 7.0, giving 5.0,
// but at 7.5 or when stopped it resumes at frame 4 with speed 0.1.
TEST_F(StrokeHit, TheJoltAndTheDeathFourRestartKeepTheirEdges)
{
    struct Case {
        double death;
        float frame, speed;
        float want_frame, want_speed;
    };
    const Case cases[] = {
        {1, 1.5f, 0.1f, 0.6f, 0.1f}, {1, 2.0f, 0.1f, 0.6f, 0.1f}, {1, 2.5f, 0.1f, 0.5f, 0.1f},
        {4, 7.0f, 0.1f, 5.0f, 0.1f}, {4, 7.5f, 0.1f, 4.0f, 0.1f}, {4, 3.0f, 0.0f, 4.0f, 0.1f},
    };
    for (const Case& c : cases) {
        Run(1, [&](int) {
            CInstance* corpse = Corpse(c.death, 1, 0);
            corpse->image_index = c.frame;
            corpse->image_speed = c.speed;
            CInstance* stroke = MakeStroke(100, 120, asset::spr_mids, "low", 1, 0, 1, 1);
            RightEdgeAt(stroke, BoxOf(corpse).left + 20);
            Hit(stroke, corpse);
            EXPECT_FLOAT_EQ(corpse->image_index, c.want_frame) << c.death << " at " << c.frame;
            EXPECT_FLOAT_EQ(corpse->image_speed, c.want_speed) << c.death << " at " << c.frame;
        });
    }
}

// A corpse of death 3 has its upper body as a separate piece, which loses its head first and its
// arms next. The piece is left alone when it is past frame 7, when it has stopped, or when the top
// and torso sprites are the same.
TEST_F(StrokeHit, ADeathThreeChopCutsOnlyItsStillPlayingUpperBody)
{
    struct Case {
        int32_t sprite;
        float frame, speed;
        bool same_top_and_torso;
        int32_t want_sprite;
        int heads, arms;
    };
    // spr_ptop and the torsos have 10 frames: a piece at most at frame 7 is cut.
    const Case cases[] = {
        {asset::spr_ptop, 7.0f, 0.1f, false, asset::spr_headlesstorso, 1, 0},
        {asset::spr_headlesstorso, 0.5f, 0.1f, false, asset::spr_torso, 0, 2},
        {asset::spr_ptop, 7.5f, 0.1f, false, asset::spr_ptop, 0, 0},
        {asset::spr_ptop, 3.0f, 0.0f, false, asset::spr_ptop, 0, 0},
        {asset::spr_ptop, 3.0f, 0.1f, true, asset::spr_ptop, 0, 0},
    };
    for (const Case& c : cases) {
        Run(1, [&](int) {
            CInstance* corpse = Corpse(3, 1, 0);
            if (c.same_top_and_torso) Set(corpse, var::anim_torso, asset::spr_ptop);
            // The piece is built by hand to stand for one left by an earlier chop. Its torso mark
            // and the corpse's id in its tag have to be set before the stroke lands.
            CInstance* piece = fx::Create(asset::obj_anim2, 160, 120);
            piece->SetSpriteIndex(c.sprite);
            piece->image_index = c.frame;
            piece->image_speed = c.speed;
            Set(piece, var::torso, 1);
            Set(piece, var::tag, corpse->id);
            CInstance* stroke = MakeStroke(100, 120, asset::spr_mids, "mid", 1, 0, 1, 1);
            RightEdgeAt(stroke, BoxOf(corpse).left + 20);
            Hit(stroke, corpse);
            // The lower body changes in every row, including those whose upper piece stays whole,
            // so the two parts are handled independently.
            EXPECT_EQ(N(corpse, var::dead), 2);
            EXPECT_EQ(N(corpse, var::anim_die3), asset::spr_oneleg);
            EXPECT_EQ(piece->sprite_index, c.want_sprite) << c.frame;
            if (c.want_sprite != c.sprite) {
                // A cut piece goes back one frame but not below 0: 7.0 becomes 6.0, and 0.5
                // becomes 0.
                EXPECT_EQ(piece->image_index, std::max(0.0f, c.frame - 1));
            }
            int heads = 0;
            fx::With(asset::obj_anim2, [&](CInstance* p) { heads += N(p, var::head) == 1; });
            EXPECT_EQ(heads, c.heads);
            EXPECT_EQ(Count(asset::obj_phys), c.arms);
            if (c.arms == 2) {
                std::vector<float> hs;
                fx::With(asset::obj_phys, [&](CInstance* a) { hs.push_back(a->hspeed); });
                // A product of zero or less means the two speeds have opposite signs, or that one
                // of them is zero.
                EXPECT_LE(hs[0] * hs[1], 0.0f) << "the two arms fly apart";
            }
        });
    }
}

// Shows that the close depends on the corpse being struck and not on its side. A corpse of the
// stroke's own side is not chopped, yet the stroke still ends and the attacker's blade is bloodied
// and recoloured.
TEST_F(StrokeHit, TheCloseGreysTheBladesOfTheStrokesSideAlsoOverAnOwnSideCorpse)
{
    struct Case {
        double corpse_tag;
        bool chops;
    };
    for (const Case c : {Case{0, true}, Case{1, false}}) {
        Run(1, [&](int) {
            CInstance* corpse = Corpse(1, 1, 0);
            Set(corpse, var::tag, c.corpse_tag);
            CInstance* attacker = MakeFighter(120, 120, 1, 1, 1);
            // A living fighter of the other side is present to show that the blade change stays
            // with the stroke's side.
            CInstance* other_side = MakeFighter(220, 120, -1, 0, 3);
            CInstance* stroke = MakeStroke(100, 120, asset::spr_mids, "mid", 1, 0, 1, 1);
            // The frame 0.6 is carried over to the afterimage, which makes the copy recognisable
            // below.
            stroke->image_index = 0.6f;
            RightEdgeAt(stroke, BoxOf(corpse).left + 20);
            Hit(stroke, corpse);
            EXPECT_TRUE(stroke->destroyed);
            // GameMaker colours keep red in the lowest byte, so this is red 208, green 205, blue
            // 205, a light grey; the second is the darker 171, 168, 169.
            EXPECT_EQ(N(attacker, var::colorIn1), 208 + 205 * 256 + 205 * 65536);
            EXPECT_EQ(N(attacker, var::colorIn2), 171 + 168 * 256 + 169 * 65536);
            EXPECT_EQ(N(attacker, var::bloodied), 1);
            EXPECT_EQ(N(other_side, var::bloodied), 0);
            EXPECT_EQ(fx::Is(corpse, var::state, "chop"), c.chops);
            // An ASSERT is used because the loop below would pass without checking anything if no
            // afterimage existed.
            ASSERT_EQ(Count(asset::obj_anim), 1);
            fx::With(asset::obj_anim, [&](CInstance* a) {
                EXPECT_EQ(a->sprite_index, asset::spr_mids);
                EXPECT_FLOAT_EQ(a->image_index, 0.6f);
                EXPECT_EQ(a->image_speed, 1.0f) << "the afterimage keeps the default speed";
                EXPECT_EQ(a->image_blend, 0xFFFFFFu);
            });
        });
    }
}

// The close belongs to corpses. A victim left alive with death type 99 must not use up the stroke
// or bloody the attacker's blade.
TEST_F(StrokeHit, ALivingVictimAfterTheStagesLeavesTheStrokeAndBladesAlone)
{
    Run(1, [&](int) {
        DuelStrokeHit d = Exposed("high", 20);
        d.stroke->SetImageXScale(-1);
        d.stroke->SetPosition(float(d.victim->x - 2), d.stroke->y);  // death 99
        Hit(d.stroke, d.victim);
        EXPECT_EQ(N(d.victim, var::death), 99);
        EXPECT_FALSE(d.stroke->destroyed);
        EXPECT_EQ(N(d.attacker, var::bloodied), 0);
    });
}

}  // namespace
