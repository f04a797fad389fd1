// Hit-stops freeze a fighter for 8 steps plus its extra steps, 16 when it is
// dead; after a block a strike during the freeze is kept as a counter and
// the counter window runs down until then; the draw offset closes and a
// living fighter tires at the end of every step.
#include <gtest/gtest.h>

#include "fighter_fixture.h"

namespace {

using namespace fighter_test;

int FrozenSteps(double extrahitstop, double hp)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 80, 1);
    s.steps = 30;
    s.setup = [=] {
        CInstance* f = Fighter(0);
        MakeIdle(f);
        Set(f, "hitstop", 1.0);
        Set(f, "extrahitstop", extrahitstop);
        Set(f, "hp", hp);
        if (hp <= 0) Set(f, "state", Value("dead"));  // its onset would freeze it again
    };
    int frozen = 0;
    s.after_step = [&](int) {
        if (Real(Fighter(0), "hitstop") != 0) ++frozen;
    };
    RunDuel(s);
    return frozen;
}

TEST(FighterHitStop, FreezesForEightStepsPlusExtraOrSixteenWhenDead)
{
    EXPECT_EQ(FrozenSteps(0, 100), 8);
    EXPECT_EQ(FrozenSteps(2, 100), 10);
    EXPECT_EQ(FrozenSteps(8, 0), 16);
}

TEST(FighterHitStop, FreezeStopsTheAnimationAndARunningTimerIsNotRestarted)
{
    RunInDuel([] {
        CInstance* f = Ready();
        Set(f, "hitstop", 1.0);
        Set(f, "x", 100.0);
        Set(f, "hspd", 2.0);
        Step(f);
        EXPECT_EQ(Real(f, "alarm[0]"), 8.0);
        EXPECT_EQ(Real(f, "image_speed"), 0.0);
        EXPECT_EQ(Real(f, "x"), 100.0) << "a frozen fighter does not move";
        Set(f, "alarm[0]", 3.0);
        Set(f, "extrahitstop", 8.0);
        Step(f);
        EXPECT_EQ(Real(f, "alarm[0]"), 3.0);
    });
}

// The counter window of a block's freeze, with the attack button pressed in
// the given frozen step (0-based), or never (-1).
double CounterTimeAfter(int press_step, double* counter, double* strikebuffer, double buffered = 0)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 80, 1);
    s.steps = 8;
    s.setup = [=] {
        CInstance* f = Fighter(0);
        MakeIdle(f);
        Set(f, "hitstop", 1.0);
        Set(f, "blockbuffer", 1.0);
        Set(f, "countertime", 8.0);
        Set(f, "strikebuffer", buffered);
    };
    s.input = [=](int step, Input& in) {
        if (press_step >= 0 && step >= press_step) in.keys.insert('B');
    };
    double result = 0;
    s.after_step = [&](int step) {
        if (step != 7) return;
        result = Real(Fighter(0), "countertime");
        *counter = Real(Fighter(0), "counter");
        *strikebuffer = Real(Fighter(0), "strikebuffer");
    };
    RunDuel(s);
    return result;
}

TEST(FighterHitStop, AStrikeDuringABlocksFreezeStopsTheCounterWindow)
{
    double counter = 0, strikebuffer = 0;
    EXPECT_EQ(CounterTimeAfter(-1, &counter, &strikebuffer), 0.0);
    EXPECT_EQ(counter, 0.0);
    EXPECT_EQ(strikebuffer, 0.0);
    EXPECT_EQ(CounterTimeAfter(2, &counter, &strikebuffer), 6.0);
    EXPECT_EQ(counter, 1.0);
    EXPECT_EQ(strikebuffer, 1.0);
    EXPECT_EQ(CounterTimeAfter(1, &counter, &strikebuffer), 7.0);
    // A strike already buffered when the freeze begins counts at once.
    EXPECT_EQ(CounterTimeAfter(-1, &counter, &strikebuffer, 1), 8.0);
    EXPECT_EQ(counter, 1.0);
}

TEST(FighterHitStop, DrawOffsetClosesAndFatigueGrowsAtTheEndOfEveryStep)
{
    struct Case {
        double xoffs, want;
    };
    const Case cases[] = {{5, 3}, {3, 1}, {1, 0}, {-10, -8}, {0, 0}, {0.5, 0.5}};  // a half stays
    RunInDuel([&] {
        for (const Case& c : cases) {
            CInstance* f = Ready();
            Set(f, "xoffs", c.xoffs);
            Set(f, "hitstop", 1.0);  // frozen steps close it too
            Step(f);
            EXPECT_NEAR(Real(f, "xoffs"), c.want, 1e-12) << c.xoffs;
            Instance_Destroy(f, f, 0, nullptr);
        }
        CInstance* f = Ready();
        Step(f);
        EXPECT_NEAR(Real(f, "fatigue"), 0.004, 1e-12);
        Set(f, "fatigue", -1.0);
        Step(f);
        EXPECT_EQ(Real(f, "fatigue"), 0.0);
        Set(f, "hp", 0.0);
        Set(f, "fatigue", 0.5);
        Step(f);
        EXPECT_EQ(Real(f, "fatigue"), 0.5);
    });
}

}  // namespace
