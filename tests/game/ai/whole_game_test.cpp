// Whole games with computer fighters, made as the room start makes them
// (their level's tuning included), on the scripted harness with a fixed
// seed: against a fighter that does nothing, against a keyboard fighter that
// keeps swinging mid, and against each other. Each run is played twice and
// must give the same per-step trace (under the checkers: once, and every
// other row of the tables).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../../support/sanitizer_scale.h"
#include "../harness/duel_harness.h"
#include "game/duel_assets.h"

namespace {

using namespace harness;

struct Level {
    double flaw;
    const char* name;
    int movedelay;    // control steps before the first walk
    bool kills_idle;  // see the idle fighter's test
};
const Level kLevels[] = {
    {4, "Foolish", 128, true}, {3, "Novice", 64, true}, {2, "Normal", 32, true},
    {1, "Expert", 16, true},   {0, "Master", 0, false},
};

FighterSpec Computer(double flaw, double x, double xscale)
{
    FighterSpec f = FighterSpec::Player("ai", x, xscale);
    f.flaw = flaw;
    return f;
}

// pad_num -4: no device, so the fighter never acts.
FighterSpec Idle(double x, double xscale)
{
    FighterSpec f;
    f.pad_slot = -4;
    f.x = x;
    f.xscale = xscale;
    return f;
}

// What a run showed, by step (-1: never).
struct Watch {
    int idle = -1;     // fighter 0 first idle with input on (its draw done)
    int walk = -1;     // fighter 0 first walks
    double delay_at_walk = -1;
    int raise = -1;    // fighter 0 first raises its sword
    int release = -1;  // fighter 0 first strikes
    int defend = -1;   // fighter 0 first stops a stroke with its guard or dodges
    int kill = -1;     // a fighter's hp first reaches 0
    int killed = -1;   // which fighter
    int strokes = 0;   // steps ending with a stroke in the room
    int guarded = 0;   // steps fighter 1 stands frozen in a block its guard made
};

struct Outcome {
    Watch watch;
    RunResult result;
};

// Plays `s` until a kill (and 60 steps more) or its step count.
Outcome Play(Scenario s)
{
    Outcome out;
    Watch& w = out.watch;
    const auto after = s.after_step;
    s.after_step = [&w, after](int step) {
        if (after) after(step);
        CInstance* a = Fighter(0);
        CInstance* b = Fighter(1);
        if (a == nullptr || b == nullptr) return;
        const std::string state = Text(a, "state");
        if (w.idle < 0 && state == "idle" && Real(a, "caninput") == 1) w.idle = step;
        if (w.walk < 0 && w.idle >= 0 && Real(a, "hspd") != 0 && state == "idle") {
            w.walk = step;
            w.delay_at_walk = Real(a, "movedelay");
        }
        if (w.raise < 0 && Real(a, "action") == 1) w.raise = step;
        if (w.release < 0 && state == "busy") w.release = step;
        if (w.defend < 0 && (state == "dodge" || (state == "block" && Real(a, "blockbuffer") == 1))) w.defend = step;
        if (!Instances(asset::obj_slash).empty()) ++w.strokes;
        if (Text(b, "state") == "block" && Real(b, "blockbuffer") == 1 && Real(b, "hitstop") == 1) ++w.guarded;
        if (w.kill < 0) {
            for (int k = 0; k < 2; ++k)
                if (Real(Fighter(k), "hp") <= 0) {
                    w.kill = step;
                    w.killed = k;
                    break;
                }
            if (w.kill >= 0) g_frame_limit = step + 61;
        }
    };
    if (s.trace.empty()) s.trace = {"x", "state", "hp", "image_index", "up", "down", "action", "strike"};
    out.result = RunDuel(s);
    return out;
}

// Plays it twice; the two runs must be the same step for step.
Watch PlayTwice(const Scenario& s, const std::string& what)
{
    const Outcome first = Play(s);
    if (kReplayToCompare) {
        const Outcome second = Play(s);
        EXPECT_EQ(first.result.steps_run, second.result.steps_run) << what;
        EXPECT_TRUE(first.result.trace == second.result.trace) << what << ": the same run gave another trace";
    }
    EXPECT_TRUE(first.result.errors.empty()) << what;
    std::printf("[ %s ] kill step %d (fighter %d), idle %d, walk %d, raise %d, release %d, defend %d\n",
                what.c_str(), first.watch.kill, first.watch.killed, first.watch.idle, first.watch.walk,
                first.watch.raise, first.watch.release, first.watch.defend);
    return first.watch;
}

// "Master" raises and releases within two steps, so its stroke always starts
// where the attack zone begins (56-60 px), before the close distance that
// picks a high or low stroke against a mid guard: every stroke is mid and an
// idle fighter's mid guard stops it (no kill in 20,000 steps). It is checked
// to attack and be stopped; the other levels hold the sword raised while
// they close in and strike over the guard.
TEST(ComputerOpponent, AgainstAnIdleFighterWalksAfterItsDelayThenRaisesReleasesAndKills)
{
    for (const Level& level : PlayedRows(kLevels)) {
        Scenario s;
        s.fighters[0] = Computer(level.flaw, 80, 1);
        s.fighters[1] = Idle(196, -1);
        s.steps = 3600;
        const Watch w = PlayTwice(s, std::string(level.name) + " against an idle fighter");
        ASSERT_GE(w.idle, 0) << level.name;
        ASSERT_GE(w.walk, 0) << level.name;
        // The first idle step is the draw's last; the delay counts down over
        // the steps after it ("Master", with none, walks on the next one).
        EXPECT_EQ(w.walk - w.idle, std::max(level.movedelay, 1)) << level.name;
        EXPECT_LE(w.delay_at_walk, 0) << level.name;
        EXPECT_GE(w.raise, w.walk) << level.name;
        EXPECT_GT(w.release, w.raise) << level.name;
        if (level.kills_idle) {
            EXPECT_GE(w.kill, 0) << level.name << ": no kill within 3,600 steps";
            EXPECT_EQ(w.killed, 1) << level.name;
        } else {
            EXPECT_GT(w.guarded, 0) << level.name;
            EXPECT_EQ(w.kill, -1) << level.name;
        }
    }
}

// Fighter 1 on "keyboarda" (hold mode) swings mid every 45 steps: the
// attack key pressed for one step and released on the next.
TEST(ComputerOpponent, AgainstAFighterSwingingMidDefendsAndTheMatchEndsInAKill)
{
    for (const Level& level : PlayedRows(kLevels)) {
        Scenario s;
        s.fighters[0] = Computer(level.flaw, 80, 1);
        s.fighters[1] = FighterSpec::Player("keyboarda", 196, -1, 1);
        s.steps = 7200;
        s.input = [](int step, Input& in) {
            if (step >= 60 && step % 45 == 0) in.keys.insert('B');
        };
        const Watch w = PlayTwice(s, std::string(level.name) + " against a fighter swinging mid");
        EXPECT_GE(w.defend, 0) << level.name << ": never guarded, blocked or dodged";
        EXPECT_GE(w.kill, 0) << level.name << ": no kill within 7,200 steps";
    }
}

// Computer against computer: the search skips "ai" fighters, so each is
// handed the other as its target; without that both stand.
Scenario Computers(double left, double right)
{
    Scenario s;
    s.fighters[0] = Computer(left, 80, 1);
    s.fighters[1] = Computer(right, 196, -1);
    s.steps = 36000;
    s.setup = [] {
        Set(Fighter(0), "targ", double(Fighter(1)->id));
        Set(Fighter(1), "targ", double(Fighter(0)->id));
    };
    return s;
}

TEST(ComputerOpponent, TwoComputersWithTargetsEndInAKill)
{
    struct Pair {
        double left, right;
        const char* what;
    };
    const Pair pairs[] = {
        {4, 4, "Foolish against Foolish"}, {3, 3, "Novice against Novice"}, {2, 2, "Normal against Normal"},
        {1, 1, "Expert against Expert"},   {0, 0, "Master against Master"}, {0, 4, "Master against Foolish"},
    };
    for (const Pair& p : PlayedRows(pairs)) {
        const Watch w = PlayTwice(Computers(p.left, p.right), p.what);
        EXPECT_GE(w.kill, 0) << p.what << ": no kill within 36,000 steps";
    }
}

TEST(ComputerOpponent, TwoComputersWithoutTargetsStandWithoutAStroke)
{
    for (const Level& level : PlayedRows(kLevels)) {
        Scenario s = Computers(level.flaw, level.flaw);
        s.setup = nullptr;
        s.steps = 600;
        int moved = 0, targeted = 0;
        s.after_step = [&moved, &targeted](int) {
            for (CInstance* f : Fighters()) {
                if (Real(f, "hspd") != 0 || Real(f, "action") != 0 || Text(f, "state") == "busy") ++moved;
                if (Real(f, "targ") != -4) ++targeted;
            }
        };
        const Watch w = PlayTwice(s, std::string(level.name) + " against itself without targets");
        EXPECT_EQ(w.strokes, 0) << level.name;
        EXPECT_EQ(w.kill, -1) << level.name;
        EXPECT_EQ(w.walk, -1) << level.name;
        EXPECT_EQ(moved, 0) << level.name;
        EXPECT_EQ(targeted, 0) << level.name;
    }
}

}  // namespace
