// The fighter's actions: the stroke start (height, lunge, counter and plain
// launches, miss penalty), and the swing, draw, dodge, block, turn and
// walk-in states, as single steps and as timelines through the harness.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fighter_fixture.h"

namespace {

using namespace fighter_test;

// A fighter about to strike: idle with input, action released, strike given.
CInstance* Striker(double xscale = 1)
{
    // Striker gives the strike by hand instead of through keys, so the first Step after it is the
    // one that starts the stroke. Whatever a test sets between the two calls is what that stroke
    // start sees.
    CInstance* f = Ready(140, xscale);
    Set(f, "action", 0.0);
    Set(f, "strike", 1.0);
    Set(f, "movedelay", 0.0);
    return f;
}

TEST(FighterStrokeStart, HeightAndLungeFollowTheInputsAndTheFacing)
{
    struct Case {
        double up, down, left, right, combo;
        const char* comboslash;
        double xscale, charge, hspd;
        const char* slash;  // the stroke sprite variable
        const char* word;
        // The speed is the one the stroke start alone should give; the loop takes the busy block's
        // friction off it before comparing, so new rows need no friction worked in.
        double want_hspd, want_charge;
    };
    // A held side direction lunges at 1.1, or 1.3 for a low stroke, times 0.7 when it goes against
    // the facing, plus a share of the charge. Low, facing right, left held, charge 0.9 gives -(1.3
    // * 0.7 + 0.3) = -1.21. With both sides held, right wins. With no side held, a combo pushes
    // 0.7 toward the facing. Up beats down, and the queued comboslash sets the height only when no
    // direction is held: the row with right held and "high" queued still strikes mid.
    const Case cases[] = {
        {1, 1, 0, 0, 0, "mid", 1, 0, 0, "anim_highslash", "high", 0, 0},
        {0, 1, 0, 0, 0, "mid", 1, 0, 0, "anim_lowslash", "low", 0, 0},
        {0, 0, 0, 0, 0, "mid", 1, 0.2, 0, "anim_midslash", "mid", 0, 0},
        {0, 0, 0, 0, 1, "low", -1, 0, 0, "anim_lowslash", "low", -0.7, 0},
        {0, 0, 0, 0, 1, "mid", 1, 0, 0, "anim_midslash", "mid", 0.7, 0},
        {0, 0, 0, 1, 1, "high", 1, 1, 0, "anim_midslash", "mid", 2.1, 1},
        {0, 1, 1, 0, 0, "mid", 1, 0.9, 0, "anim_lowslash", "low", -(1.3 * 0.7 + 0.3), 0.3},
        {0, 0, 0, 1, 0, "mid", 1, 0.2, 0, "anim_midslash", "mid", 1.1, 0},
        {0, 0, 1, 1, 0, "mid", -1, 0.6, 0, "anim_midslash", "mid", 1.1 * 0.7 + 0.2, 0.2},
        {0, 1, 0, 1, 0, "mid", 1, 0.5, 0.5, "anim_lowslash", "low", 0.5 + 1.3 + 0.5, 0.5},
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            CInstance* f = Striker(c.xscale);
            for (const char* v : {"up", "down", "left", "right", "combo", "charge", "hspd"}) Set(f, v, 0.0);
            Set(f, "up", c.up);
            Set(f, "down", c.down);
            Set(f, "left", c.left);
            Set(f, "right", c.right);
            Set(f, "combo", c.combo);
            Set(f, "comboslash", Value(c.comboslash));
            Set(f, "charge", c.charge);
            Set(f, "hspd", c.hspd);
            Set(f, "caninput", 1.0);
            Set(f, "floorheight", 0.0);
            // The stroke start alone: the swing's own friction then follows in the busy block.
            const double hspd_before_friction_check = c.want_hspd;
            Step(f);
            const std::string label = std::string("up ") + std::to_string(int(c.up)) + " down " + std::to_string(int(c.down)) +
                                      " left " + std::to_string(int(c.left)) + " right " + std::to_string(int(c.right)) +
                                      " combo " + std::to_string(int(c.combo)) + " " + c.comboslash;
            EXPECT_EQ(Real(f, "slashspr"), Real(f, c.slash)) << label;
            EXPECT_EQ(Text(f, "lastattack"), c.word) << label;
            EXPECT_EQ(Text(f, "state"), "busy") << label;
            // The busy block's friction of 0.07 has acted once on the lunge.
            double want = hspd_before_friction_check;
            // Friction pulls the speed toward zero and stops there, so 0.7 becomes 0.63, -0.7
            // becomes -0.63, and a stroke from standing stays at exactly 0.
            if (want > 0) want = std::max(0.0, want - 0.07);
            else if (want < 0) want = std::min(0.0, want + 0.07);
            EXPECT_NEAR(Real(f, "hspd"), want, 1e-9) << label;
            EXPECT_EQ(Real(f, "charge"), 0.0) << "the busy entry spends the charge: " << label;
            // All cases share one duel, so each fighter is removed before the next is made;
            // otherwise they would pile up and could act on each other.
            Instance_Destroy(f, f, 0, nullptr);
        }
    });
}

// A counter is a strike at the guard's own height while blockbuffer is set. It starts further into
// the wind-up the more countertime is left, and only a fresh one sounds, flashes and shifts the
// fighter.
TEST(FighterStrokeStart, CounterFractionsStartFramesAndFreshness)
{
    struct Case {
        double countertime;
        double fraction;  // ceil(t/8*10)/13
    };
    // For example, 7 gives ceil(8.75) = 9, so 9/13, and 4 gives exactly 5, so 5/13. At zero or
    // below the fraction is 0, yet the strike still counts as a counter.
    const Case cases[] = {{8, 10 / 13.0}, {7, 9 / 13.0}, {6, 8 / 13.0}, {5, 7 / 13.0}, {4, 5 / 13.0},
                          {3, 4 / 13.0},  {2, 3 / 13.0}, {1, 2 / 13.0}, {0, 0},         {-3, 0}};
    RunInDuel([&] {
        g_voice_mark = 0;
        for (const Case& c : cases)
            for (const char* height : {"mid", "high", "low"}) {
                CInstance* f = Striker(1);
                Set(f, "blockbuffer", 1.0);
                Set(f, "countertime", c.countertime);
                Set(f, "block", Value(height));
                // Up and down are set to match the guard's height, since a mismatch would turn the
                // strike into a plain launch, as the last part of this test shows.
                Set(f, "up", std::string(height) == "high" ? 1.0 : 0.0);
                Set(f, "down", std::string(height) == "low" ? 1.0 : 0.0);
                Set(f, "attackrelease", 3.0);  // a counter keeps the holds as they were
                // The result is dropped on purpose: this call takes up the counter sounds already
                // started, so the call after the step counts only what this step played.
                NewVoices(asset::s_counter);
                Step(f);
                const double base = std::string(height) == "low" ? 0.2 : std::string(height) == "high" ? 0.1 : 0;
                // The height's base and the fraction add up to at most 0.5. Low with countertime 1
                // starts at 0.2 + 2/13, about 0.354, while mid with countertime 5 would start at
                // 7/13, about 0.538, and is cut to 0.5.
                const double frame = std::min(0.5, base + c.fraction);
                const std::string label = std::string(height) + " countertime " + std::to_string(int(c.countertime));
                // The busy block's wind-up hold takes back one advance (image_speed 0.1) while attackrelease runs.
                EXPECT_NEAR(Real(f, "image_index"), frame - (frame <= 1 ? 0.1 : 0), 1e-6) << label;
                // A countertime of 10 marks the strike as a counter; a plain launch leaves the
                // value as it was, which the check after the loop relies on.
                EXPECT_EQ(Real(f, "countertime"), 10.0) << label;
                // The limit falls between countertime 4, at 5/13 or about 0.385, and countertime
                // 5, at 7/13 or about 0.538. At 8 the flash is about 7.69 and the shift 10/13 * 5
                // - 2, about 1.85.
                const bool fresh = c.fraction >= 0.4;
                EXPECT_EQ(NewVoices(asset::s_counter), fresh ? 1 : 0) << label;
                EXPECT_NEAR(Real(f, "flash"), fresh ? c.fraction * 10 : 0, 1e-9) << label;
                EXPECT_NEAR(Real(f, "xoffs"), fresh ? std::max(0.0, c.fraction * 5 - 2) : 0, 1e-9) << label;
                EXPECT_EQ(Real(f, "blockbuffer"), 0.0) << label;
                Instance_Destroy(f, f, 0, nullptr);
            }
        // A strike that changes the guard's height is a plain launch.
        CInstance* f = Striker(1);
        // Everything a full counter needs is in place except the height: the guard is mid and up
        // makes the stroke high.
        Set(f, "blockbuffer", 1.0);
        Set(f, "block", Value("mid"));
        Set(f, "up", 1.0);
        Set(f, "countertime", 8.0);
        Step(f);
        EXPECT_EQ(Real(f, "countertime"), 8.0);
    });
}

TEST(FighterStrokeStart, PlainStartFramesChargeAndMissPenalty)
{
    struct Case {
        const char* height;
        double charge, missdelay;
        bool counter;
        // The frame and release are those the stroke start sets, before the same step's wind-up
        // hold acts on them. The recovery is read as it stands, since nothing uses it this early
        // in the swing.
        double frame, release, recovery, missdelay_after;
    };
    // Plain strokes start at 0.1 for mid, 0.2 for high and 0.3 for low, and a charge moves them
    // on, up to 0.5. The miss penalty works on missdelay cut to 10: a plain launch waits 1.1 times
    // it and recovers 0.05 times it, so 14 gives 11 and 0.5, and 2 gives 2.2 and 0.1. A counter
    // pays 0.75 and 0.12 times instead, so 14 gives 7.5 and 1.2.
    const Case cases[] = {
        {"low", 0, 0, false, 0.3, 0, 0, 0},       {"high", 0, 0, false, 0.2, 0, 0, 0},
        {"mid", 0, 0, false, 0.1, 0, 0, 0},       {"mid", 0.25, 0, false, 0.3, 0, 0, 0},
        {"low", 1, 0, false, 0.5, 0, 0, 0},       {"mid", 0, 14, false, 0.1, 11, 0.5, 10},
        {"mid", 0, 14, true, 0.5, 7.5, 1.2, 10},  {"mid", 0, 2, false, 0.1, 2.2, 0.1, 2},
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            CInstance* f = Striker(1);
            Set(f, "up", std::string(c.height) == "high" ? 1.0 : 0.0);
            Set(f, "down", std::string(c.height) == "low" ? 1.0 : 0.0);
            Set(f, "charge", c.charge);
            Set(f, "missdelay", c.missdelay);
            // The guard always matches the stroke's height here, so blockbuffer alone decides
            // whether a row is a counter.
            Set(f, "block", Value(c.height));
            Set(f, "blockbuffer", c.counter ? 1.0 : 0.0);
            Set(f, "countertime", 8.0);
            // Both holds start at a leftover 9, so the rows expecting 0 prove that a plain launch
            // without a penalty clears them.
            Set(f, "attackrelease", 9.0);
            Set(f, "attackrecovery", 9.0);
            Step(f);
            const std::string label = std::string(c.height) + " charge " + std::to_string(c.charge) + " missdelay " +
                                      std::to_string(int(c.missdelay)) + (c.counter ? " counter" : "");
            // A running hold takes 1 off the release and 0.1 off the frame within the same step: a
            // release of 11 reads 10 and a start frame of 0.1 reads 0. With no release, both stay
            // as the stroke start set them.
            const bool held = c.release > 0;
            EXPECT_NEAR(Real(f, "image_index"), c.frame - (held ? 0.1 : 0), 1e-6) << label;
            EXPECT_NEAR(Real(f, "attackrelease"), c.release - (held ? 1 : 0), 1e-9) << label;
            EXPECT_NEAR(Real(f, "attackrecovery"), c.recovery, 1e-9) << label;
            EXPECT_EQ(Real(f, "missdelay"), c.missdelay_after) << label;
            Instance_Destroy(f, f, 0, nullptr);
        }
        // The same height twice in a combo raises the penalty.
        CInstance* f = Striker(1);
        // The combo's queued mid equals the last attack, so missdelay goes up by one before the
        // penalty is worked out: 1 * 1.1 = 1.1 of release, less the one step already held.
        Set(f, "combo", 1.0);
        Set(f, "comboslash", Value("mid"));
        Set(f, "lastattack", Value("mid"));
        Set(f, "misscounter", 3.0);
        Step(f);
        EXPECT_EQ(Real(f, "missdelay"), 1.0);
        EXPECT_EQ(Real(f, "misscounter"), 16.0);
        EXPECT_NEAR(Real(f, "attackrelease"), 1.1 - 1, 1e-9);
    });
}

// The steps (0-based, from the given setup) at which a condition first holds;
// the Parts count the draw's steps from 1.
struct Timeline {
    // A step of -1 means not seen yet, and it also keeps the first sighting from being
    // overwritten. The stroke count is the highest number alive at one time, not a running total.
    int stroke_step = -1, idle_step = -1, strokes = 0;
    int dodge_step = -1, draw_step = -1, sheath_step = -1;
    std::vector<int> cancel_steps;
};

// The frame moves on 0.1 a step from 0 on step 0, so the stroke on step 20 appears as the swing
// reaches frame 2, and idle on step 39 comes at about frame 3.9.
TEST(FighterTimelines, ASwingMakesOneStrokeOnStepTwentyAndEndsOnStepThirtyNine)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 60, 1);
    s.steps = 45;
    s.setup = [] {
        CInstance* f = Fighter(0);
        MakeIdle(f);
        Set(f, "state", Value("busy"));
        Set(f, "caninput", 0.0);
        Set(f, "sprite_index", Real(f, "anim_attackmid"));
        Set(f, "slashspr", Real(f, "anim_midslash"));
        Set(f, "image_index", -0.1);  // the runner's first advance brings it to 0 on step 0
    };
    Timeline t;
    s.after_step = [&](int step) {
        const size_t strokes = Instances(asset::obj_slash).size();
        // Only a rise in the number of live strokes is recorded, so a stroke that vanishes before
        // the run ends neither lowers the count nor moves the step.
        if (strokes > size_t(t.strokes)) {
            if (t.stroke_step < 0) t.stroke_step = step;
            t.strokes = int(strokes);
        }
        if (t.idle_step < 0 && Text(Fighter(0), "state") == "idle") t.idle_step = step;
    };
    RunDuel(s);
    EXPECT_EQ(t.strokes, 1);
    EXPECT_EQ(t.stroke_step, 20);
    EXPECT_EQ(t.idle_step, 39);
}

TEST(FighterTimelines, TheSwordDrawSoundsThrowsTheSheathAndEndsIdle)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 100, 1);
    s.steps = 55;
    s.setup = [] {
        CInstance* f = Fighter(0);
        Set(f, "state", Value("draw"));
        Set(f, "sprite_index", Real(f, "anim_draw"));
        Set(f, "image_index", -0.1);
        // An alarm at -1 is off, so neither of these two can go off and disturb the draw while it
        // is being timed.
        Set(f, "alarm[2]", -1.0);
        Set(f, "alarm[11]", -1.0);
    };
    Timeline t;
    // The victim starts at -1 so that the final check for 0 also proves it was read when the
    // fighter turned idle.
    double sheath_x = 0, sheath_y = 0, victim = -1;
    s.after_step = [&](int step) {
        const std::vector<CInstance*> pieces = Instances(asset::obj_phys);
        // The sheath's place is taken on the step it first exists, because a loose piece may have
        // moved by the end of the run.
        if (t.sheath_step < 0 && !pieces.empty()) {
            t.sheath_step = step;
            sheath_x = Real(pieces[0], "x");
            sheath_y = Real(pieces[0], "y");
        }
        if (t.idle_step < 0 && Text(Fighter(0), "state") == "idle") {
            t.idle_step = step;
            victim = Real(Fighter(0), "victim");
        }
    };
    const RunResult r = RunDuel(s);
    // Sounds are read from the run's own record afterwards, and only the first start of each is
    // kept, since the same sound may play again.
    for (const SoundStart& sound : r.sounds) {
        if (sound.sound == asset::s_dodge && t.dodge_step < 0) t.dodge_step = sound.step;
        if (sound.sound == asset::s_draw && t.draw_step < 0) t.draw_step = sound.step;
    }
    EXPECT_EQ(t.dodge_step, 15);
    EXPECT_EQ(t.draw_step, 20);
    EXPECT_EQ(t.sheath_step, 31);
    // The fighter stands at 100 facing right, so the sheath appears 9 behind it.
    EXPECT_NEAR(sheath_x, 100 - 9, 1e-4);
    EXPECT_EQ(t.idle_step, 49);
    EXPECT_EQ(victim, 0.0);
}

// The fighter walks from 50 outside the edge to 30.5 inside it, 80.5 in all. Reaching the draw on
// step 161 makes that half a pixel a step, so a change of walking speed or stopping place shows up
// in one of the two checks.
TEST(FighterTimelines, AWalkInStopsThirtyAndAHalfInsideTheFarEdge)
{
    Scenario s;
    s.steps = 175;
    double width = 0, end_x = 0;
    int draw_step = -1;
    s.setup = [&] {
        // The room's width is read through an instance, so the fighter is made at 0 first and
        // moved past the edge once the width is known.
        CInstance* f = Command_CreateInstance(asset::obj_player, 0, 135);
        width = Real(f, "room_width");
        Set(f, "x", width + 50);
        Set(f, "image_xscale", -1.0);
        Set(f, "state", Value("arrive"));
        Set(f, "alarm[2]", -1.0);
        Set(f, "hspd", 0.0);
    };
    s.after_step = [&](int step) {
        CInstance* f = Fighters().empty() ? nullptr : Fighters()[0];
        if (f != nullptr && draw_step < 0 && Text(f, "state") == "draw") {
            // The position is read on the very step the state turns to draw, so it is where the
            // walk stopped and not where later steps may take the fighter.
            draw_step = step;
            end_x = Real(f, "x");
        }
    };
    RunDuel(s);
    EXPECT_EQ(draw_step, 161);
    EXPECT_NEAR(end_x, width - 30.5, 1e-4);
}

TEST(FighterStates, BlockRecoilSlowsBuffersAndEnds)
{
    RunInDuel([] {
        CInstance* f = Ready(100);
        Set(f, "state", Value("block"));
        Set(f, "caninput", 0.0);
        Set(f, "sprite_index", Real(f, "anim_blockmid"));
        Set(f, "hspd", 0.05);
        Set(f, "strike", 1.0);
        Set(f, "charge", 0.8);
        Step(f);
        // The recoil's friction is 0.02 a step, weaker than the swing's 0.07.
        EXPECT_NEAR(Real(f, "hspd"), 0.03, 1e-12);
        EXPECT_EQ(Real(f, "strikebuffer"), 1.0);
        EXPECT_EQ(Real(f, "charge"), 0.0);
        EXPECT_EQ(Real(f, "alarm[4]"), 8.0);
        EXPECT_EQ(Text(f, "state"), "block");
        const double n = Real(f, "image_number");
        Set(f, "image_index", n - 0.65);  // + 0.2 is below n - 0.4: not yet
        Step(f);
        EXPECT_EQ(Text(f, "state"), "block");
        // Here 0.2 more reaches n - 0.35, past the limit of n - 0.4, so this step ends the block
        // and gives the input back.
        Set(f, "image_index", n - 0.55);
        Step(f);
        EXPECT_EQ(Text(f, "state"), "idle");
        EXPECT_EQ(Real(f, "caninput"), 1.0);
    });
}

// Each turn starts facing left and must end facing right. What follows hangs on shoveconnect: 4
// ends idle and clears it, while 3 goes straight into the high dodge and keeps it.
TEST(FighterStates, TurnsEndFlippedIntoIdleOrAHighDodge)
{
    RunInDuel([] {
        for (double shoveconnect : {4.0, 3.0}) {
            CInstance* f = Ready(100, -1);
            Set(f, "state", Value("turn"));
            Set(f, "caninput", 0.0);
            Set(f, "sprite_index", Real(f, "anim_turnmid"));
            Set(f, "shoveconnect", shoveconnect);
            Set(f, "hspd", 0.2);
            Set(f, "strike", 1.0);
            // The frame is set just short of the sprite's end so that a single step finishes the
            // turn. It has to follow the sprite change, since image_number depends on the sprite.
            Set(f, "image_index", Real(f, "image_number") - 0.15);
            Step(f);
            if (shoveconnect == 4) {
                EXPECT_EQ(Text(f, "state"), "idle");
                EXPECT_EQ(Real(f, "image_xscale"), 1.0);
                EXPECT_EQ(Real(f, "shoveconnect"), 0.0);
                EXPECT_EQ(Real(f, "strikebuffer"), 1.0);
                // A turn's friction is 0.08, and it still acts on the step that ends the turn.
                EXPECT_NEAR(Real(f, "hspd"), 0.12, 1e-12);
            } else {
                EXPECT_EQ(Text(f, "state"), "dodge");
                EXPECT_EQ(Real(f, "image_xscale"), 1.0);
                EXPECT_EQ(Real(f, "dodgetype"), 2.0);
                EXPECT_EQ(Real(f, "sprite_index"), Real(f, "anim_dodge2"));
                EXPECT_EQ(Text(f, "block"), "high");
                EXPECT_EQ(Real(f, "strikebuffer"), 0.0) << "a grab turn buffers no strike";
                EXPECT_EQ(Real(f, "shoveconnect"), 3.0);
            }
            Instance_Destroy(f, f, 0, nullptr);
        }
    });
}

TEST(FighterStates, DodgesEndInIdleWithProtectionOrInAnAttack)
{
    struct Case {
        double dodgetype, shoved, strikebuffer, xscale, right, left, hspd;
        const char* want_state;
        const char* slash;  // "" when no attack
        double frame, want_hspd, iframesv, iframesh;
    };
    // Protection depends on the dodge's kind and not on how it ends: kind 2 sets iframesv, kinds 0
    // and 1 set iframesh, and a shoved dodge gets neither. A buffered strike turns the ending into
    // an attack whose height also follows the kind: 0 strikes low, 1 mid and 2 high.
    const Case cases[] = {
        {0, 0, 0, 1, 0, 0, 0, "idle", "", 0, 0, 0, 1},
        {2, 0, 0, 1, 0, 0, 0, "idle", "", 0, 0, 1, 0},
        {0, 0, 1, 1, 1, 0, 0.5, "busy", "anim_lowslash", 0.6, 2, 0, 1},
        {1, 0, 1, 1, 0, 1, -1, "busy", "anim_midslash", 0.2, -2, 0, 1},
        {2, 0, 1, -1, 0, 1, 0, "busy", "anim_highslash", 0.5, -1.7, 1, 0},
        {1, 1, 1, 1, 1, 0, 1, "busy", "anim_midslash", 0, 2, 0, 0},
        {1, 1, 1, 1, 1, 0, -2, "busy", "anim_midslash", 0, -0.5, 0, 0},
        {0, 1, 1, 1, 0, 0, 0, "busy", "anim_lowslash", 0.2, 0, 0, 0},
        {1, 1, 0, 1, 0, 0, 0, "idle", "", 0, 0, 0, 0},
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            CInstance* f = Ready(140, c.xscale);
            Set(f, "state", Value("dodge"));
            Set(f, "caninput", 0.0);
            Set(f, "dodgetype", c.dodgetype);
            Set(f, "shoved", c.shoved);
            Set(f, "strikebuffer", c.strikebuffer);
            Set(f, "right", c.right);
            Set(f, "left", c.left);
            Set(f, "sprchange", 1.0);  // keeps the sprite and the kind
            // The sprite is matched to the kind by hand because sprchange stops the state from
            // choosing it.
            const char* sprite = c.dodgetype == 2 ? "anim_dodge2" : c.dodgetype == 1 ? "anim_backstepmid" : "anim_dodgemid";
            Set(f, "sprite_index", Real(f, sprite));
            Set(f, "image_index", Real(f, "image_number") - 0.1);
            // No friction: the given speed is what the ending sees when it is 0; otherwise the friction acts first.
            Set(f, "hspd", c.hspd);
            Step(f);
            const std::string label = "dodgetype " + std::to_string(int(c.dodgetype)) + " shoved " + std::to_string(int(c.shoved)) +
                                      " buffer " + std::to_string(int(c.strikebuffer));
            EXPECT_EQ(Text(f, "state"), c.want_state) << label;
            EXPECT_EQ(Real(f, "iframesv"), c.iframesv) << label;
            EXPECT_EQ(Real(f, "iframesh"), c.iframesh) << label;
            EXPECT_EQ(Real(f, "shoved"), 0.0) << label;
            // A dodge that ends idle starts no stroke, so slashspr says nothing about it and is
            // left unchecked.
            if (*c.slash) {
                EXPECT_EQ(Real(f, "slashspr"), Real(f, c.slash)) << label;
            }
            Instance_Destroy(f, f, 0, nullptr);
        }
    });
}

}  // namespace

namespace {

TEST(FighterStates, TheSwingHandsItsStrokeTheFightersFieldsAndItsBlood)
{
    struct Case {
        const char* slash;
        const char* height;
        const char* comboslash;
    };
    // The follow-up swaps low and high and leaves mid as it is, so a chain alternates between the
    // two outer heights.
    const Case cases[] = {{"anim_midslash", "mid", "mid"}, {"anim_lowslash", "low", "high"}, {"anim_highslash", "high", "low"}};
    RunInDuel([&] {
        for (const Case& c : cases) {
            CInstance* f = Ready(120, -1);
            Set(f, "state", Value("busy"));
            Set(f, "caninput", 0.0);
            Set(f, "sprite_index", Real(f, "anim_attackmid"));
            Set(f, "slashspr", Real(f, c.slash));
            // Just past frame 2 is where the swing makes its stroke, so one step is enough to
            // create it.
            Set(f, "image_index", 2.05);
            Set(f, "hspd", 1.0);
            Set(f, "tag", 1.0);
            // The tag and pad are given marked values so that finding them on the stroke shows
            // they were copied from this fighter.
            Set(f, "pad_num", Value("keyboardb"));
            Set(f, "bloodied", 1.0);
            Set(f, "colorIn1", 5.0);
            Set(f, "strike", 1.0);
            // Strokes of earlier cases may still be alive, since only the fighter is destroyed, so
            // the check is for one more than before.
            const size_t before = Instances(asset::obj_slash).size();
            Step(f);
            const std::vector<CInstance*> strokes = Instances(asset::obj_slash);
            // This has to stop the run rather than just report, because back() on an empty list
            // would be undefined.
            ASSERT_EQ(strokes.size(), before + 1) << c.slash;
            CInstance* s = strokes.back();
            EXPECT_EQ(Real(s, "sprite_index"), Real(f, c.slash));
            EXPECT_EQ(Text(s, "height"), c.height);
            EXPECT_EQ(Text(s, "pad_num"), "keyboardb");
            EXPECT_EQ(Real(s, "tag"), 1.0);
            EXPECT_EQ(Real(s, "image_xscale"), -1.0);
            EXPECT_NEAR(Real(s, "hspd"), 0.93, 1e-12) << "the speed after this step's friction";
            EXPECT_EQ(Real(s, "blood"), 1.0);
            EXPECT_EQ(Real(f, "bloodied"), 0.0);
            // The blood passes to the stroke once and the fighter's colour is reset with it. The
            // number packs red 255, green 50 and blue 255 with red in the lowest byte, which makes
            // 16724735.
            EXPECT_EQ(Real(f, "colorIn1"), 255 + 50 * 256 + 255 * 65536.0);
            EXPECT_EQ(Text(f, "comboslash"), c.comboslash) << "a strike late in the swing queues the follow-up";
            EXPECT_EQ(Real(f, "combo"), 1.0);
            Instance_Destroy(f, f, 0, nullptr);
        }
    });
}

TEST(FighterStates, TheSwingHoldsItsWindUpAndItsLastFrame)
{
    RunInDuel([] {
        CInstance* f = Ready(120);
        Set(f, "state", Value("busy"));
        Set(f, "caninput", 0.0);
        Set(f, "sprite_index", Real(f, "anim_attackmid"));
        Set(f, "slashspr", Real(f, "anim_midslash"));
        // One fighter goes through the whole test, so the order matters: the first step must leave
        // this 2 alone for the second to count it down to 1.
        Set(f, "attackrelease", 2.0);
        Set(f, "image_index", 1.5);
        Step(f);
        EXPECT_EQ(Real(f, "attackrelease"), 2.0) << "past frame 1 the wind-up is not held";
        Set(f, "image_index", 0.5);
        Step(f);
        EXPECT_EQ(Real(f, "attackrelease"), 1.0);
        EXPECT_FLOAT_EQ(float(Real(f, "image_index")), 0.4f);

        const double n = Real(f, "image_number");
        // Each step at the last frame is held while some recovery is left and uses up 1 of it: 1.2
        // holds, the remaining 0.2 holds again, and the third step goes idle.
        Set(f, "attackrecovery", 1.2);
        int held = 0;
        // Four tries are more than the three needed, so a hold that lasts too long fails the count
        // instead of looping forever.
        for (int k = 0; k < 4 && Text(f, "state") == "busy"; ++k) {
            // The frame is put back near the end before every step, so the recovery alone decides
            // whether the swing goes on.
            Set(f, "image_index", n - 0.1);
            Step(f);
            if (Text(f, "state") == "busy") ++held;
        }
        EXPECT_EQ(held, 2) << "1.2 holds the last frame on two steps";
        EXPECT_EQ(Text(f, "state"), "idle");
    });
}

}  // namespace
