// Rounds and the match: scoring a round's end, the two countdowns, the
// match point, leaving by holding exit, the pause request and the end menu.
#include <gtest/gtest.h>

#include <map>

#include "flow_timeline.h"

namespace {

using namespace matchrun;

struct FlowTest : MatchTest {
    void SetUp() override
    {
        MatchTest::SetUp();
        // The timeline is global and outlives a test. The checks index it by step, which holds
        // only if it is empty when the first step is noted.
        g_timeline.clear();
        g_setup.draw = false;
    }
};

// Tag 0 is the menu's player 2, so killing it gives the round to tag 1, whose point and round win
// are kept in p2k and count2. The fields ending in 1 belong to the tag 0 side.
TEST_F(FlowTest, ARoundEndScoresAndCountsDownToTheNextRound)
{
    g_setup.roundmode = true;
    // One win out of three is short of the match point, so the countdown starts at 240; with a
    // winscore of 1 the same death starts one of 400.
    g_setup.winscore = 3;
    g_before = [](int step) {
        // Noted before the step runs, so entry 10, taken at step 11, shows what step 10 left.
        Note();
        if (step == 10) Kill(0);
    };
    // The death at step 10 plus 240 puts Alarm 0 at about step 250, which leaves some ten steps to
    // see the next round.
    ASSERT_EQ(Play(260), 0) << Duel_FirstError();
    const Moment& scored = g_timeline.at(10);  // after the step of the death
    EXPECT_EQ(scored.alarm0, 240);
    EXPECT_EQ(scored.p2k, 1);  // only the tag 1 side lives
    EXPECT_EQ(scored.p1k, 0);
    EXPECT_EQ(scored.count2, 0);  // shown later

    // After is asked for a reading of the countdown, not for a step number. At 120 the round win
    // is counted and its colour highlighted; ten readings later the colour is cream again.
    const Moment* at120 = After(120);
    ASSERT_NE(at120, nullptr);
    EXPECT_EQ(at120->count2, 1);
    EXPECT_EQ(at120->count1, 0);
    EXPECT_EQ(at120->fc2, kHighlight);
    EXPECT_EQ(at120->fc1, kCream);
    EXPECT_TRUE(at120->score_started);
    const Moment* at110 = After(110);
    EXPECT_EQ(at110->fc2, kCream);
    EXPECT_TRUE(After(40)->stop_started);
    const Moment* at10 = After(10);
    EXPECT_EQ(at10->fadein, 1);
    EXPECT_LT(at10->fade, 0.1 + 1e-9);  // from 0 (the frame's fade may have moved it on)
    // These readings lie just ahead of the marks at 120, 110, 40 and 10, and just after the start.
    // They show that a sound belongs to its own step and that its flag does not stay set.
    for (int a : {239, 121, 111, 41, 11}) {
        EXPECT_FALSE(After(a)->score_started) << a;
        EXPECT_FALSE(After(a)->stop_started) << a;
    }
    // Alarm 0 restarts the room: a new round, counted.
    const Moment* restarted = After(0);  // Alarm 0 ran in that step
    ASSERT_NE(restarted, nullptr);
    // Entries follow one another step by step, so the next element is the state one step after the
    // alarm.
    const Moment& next = restarted[1];
    EXPECT_EQ(next.rounds, 1);
    EXPECT_EQ(next.alarm0, -1);
    EXPECT_NEAR(next.fade, 1.1, 1e-9);  // the new room's start; no frame drawn yet
    // The round win counted at 120 outlives the room restart.
    EXPECT_EQ(next.count2, 1);
}

TEST_F(FlowTest, TheLastRoundsCountdownDecidesTheWinnerAndOpensTheEndMenu)
{
    struct Case {
        const char* name;
        std::vector<double> killed;
        double count1_before;
        double winner;
    };
    // Winner 2 is the menu's player 1 (count2) and winner 1 is player 2 (count1). In the last case
    // count2 rises to 1 while count1 was set to 5, so the winner is 1. A double death leaves the
    // counts level, hence 0.
    const Case cases[] = {
        {"player 1 takes the match point", {0}, 0, 2},
        {"a double death at match point is a draw", {0, 1}, 0, 0},
        {"the counts decide, not the points", {0}, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static const Case* now;
        now = &c;
        // Stop does not empty the timeline; without this, entry 10 would still be that of the
        // previous case.
        g_timeline.clear();
        g_setup = MatchSetup();
        g_setup.draw = false;
        g_setup.roundmode = true;
        g_setup.winscore = 1;
        g_setup.scoredisplay = 0;  // the last round's point sounds anyway
        g_before = [](int step) {
            Note();
            if (step == 10) {
                // Set ahead of the kills in the same callback, so the step that scores the death
                // already finds it.
                SetNumber(Controller(), var::count1, now->count1_before);
                for (double tag : now->killed) Kill(tag);
            }
        };
        // 10 + 400 puts the alarm at about step 410; the remaining steps show the menu staying
        // open.
        ASSERT_EQ(Play(420), 0) << Duel_FirstError();
        Stop();
        EXPECT_EQ(g_timeline.at(10).alarm0, 400);
        const Moment* at260 = After(260);
        ASSERT_NE(at260, nullptr);
        EXPECT_EQ(at260->winner, c.winner);
        EXPECT_EQ(at260->fc3, kHighlight);
        EXPECT_TRUE(at260->score_started);
        EXPECT_EQ(After(250)->fc3, kCream);
        EXPECT_EQ(After(250)->fc1, kCream);
        // An ordinary round scores at 120. In the long countdown this happens at 260, so nothing
        // may sound here.
        EXPECT_FALSE(After(120)->score_started);
        EXPECT_TRUE(After(40)->stop_started);
        EXPECT_EQ(After(10)->fadein, 1);
        const Moment* menu = nullptr;  // the step Alarm 0 opened the menu in
        for (const Moment& m : g_timeline)
            if (menu == nullptr && m.display_menu == 1) menu = &m;
        ASSERT_NE(menu, nullptr);
        // Both pointers lie in g_timeline, so their difference counts steps: the menu opens one
        // step after the reading 1.
        EXPECT_EQ(menu - After(1), 1);
        EXPECT_EQ(menu->display_menu, 1);
        EXPECT_EQ(menu->room, asset::room0);  // no restart
        EXPECT_EQ(g_timeline.back().alarm0, 999);  // held while the menu shows
    }
}

// Both kills come before step 10, so a single step finds both fighters dead. Each side gets its
// point at once, while count1 and count2 are still 0 at the reading 120, where a win would have
// been added.
TEST_F(FlowTest, ADoubleDeathScoresBothPointsButNoRoundWin)
{
    g_setup.scoredisplay = 0;
    g_before = [](int step) {
        Note();
        if (step == 10) Kill(0), Kill(1);
    };
    ASSERT_EQ(Play(140), 0) << Duel_FirstError();
    EXPECT_EQ(g_timeline.at(10).p1k, 1);
    EXPECT_EQ(g_timeline.at(10).p2k, 1);
    const Moment* at120 = After(120);
    EXPECT_EQ(at120->count1, 0);
    EXPECT_EQ(at120->count2, 0);
    EXPECT_FALSE(at120->score_started);  // the display is off: no sound for the point
}

TEST_F(FlowTest, HoldingExitFor60StepsLeavesAndFiftyNineDoNot)
{
    for (int held : {59, 60}) {
        SCOPED_TRACE(held);
        static int hold;
        static double buffer_after_release = -1;
        static int32_t room_after = -1;
        // 9 is a value none of the checks expect, so a reading that was not taken would show up.
        static size_t controllers = 9, spawners = 9;
        hold = held;
        g_setup = MatchSetup();
        g_setup.draw = false;
        g_before = [](int step) {
            if (step == 10) IO_KeyDown(27, 0, false);
            // Down before step 10 and up before step 10 + hold makes exactly `hold` held steps.
            // The buffer read here is overwritten two steps later, and that later value is the one
            // checked for 59.
            if (step == 10 + hold) {
                IO_KeyUp(27, 0);
                if (CInstance* c = Controller()) buffer_after_release = Number(c, var::exitbuffer);
            }
            if (step == 12 + hold) {
                room_after = Room();
                controllers = All(asset::obj_controller).size();
                spawners = All(asset::obj_pspawner).size();
                if (CInstance* c = Controller()) buffer_after_release = Number(c, var::exitbuffer);
            }
        };
        ASSERT_EQ(Play(14 + held), 0) << Duel_FirstError();
        Stop();
        if (held == 59) {
            EXPECT_EQ(buffer_after_release, 0);
            EXPECT_EQ(room_after, asset::room0);
            EXPECT_EQ(controllers, 1u);
        } else {
            EXPECT_EQ(room_after, asset::room1);
            EXPECT_EQ(controllers, 0u);
            EXPECT_EQ(spawners, 0u);
        }
    }
}

// Plays to the end menu (a match to one point), then runs `menu` before each
// later step with the step number counted from the menu's first step.
void ToEndMenu(std::function<void(int)> menu, int steps_in_menu)
{
    // Static so that the callback can reach them without a capture. Each call sets both anew, so a
    // second use starts with no menu seen.
    static std::function<void(int)> in_menu;
    static int opened;
    in_menu = std::move(menu);
    opened = 0;
    g_setup.roundmode = true;
    g_setup.winscore = 1;
    g_before = [](int step) {
        Note();
        if (step == 10) Kill(0);
        CInstance* c = Controller();
        // Latched at the first step that finds the menu open. That step gets n = 0 before it runs,
        // and n goes on counting after a choice has closed the menu.
        if (opened == 0 && c != nullptr && Number(c, var::display_menu) == 1) opened = step;
        if (opened != 0) in_menu(step - opened);
    };
    // ASSERT_EQ returns from the function it stands in, which has to be void; the calling test
    // then goes on with its own checks.
    ASSERT_EQ(Play(420 + steps_in_menu), 0) << Duel_FirstError();
}

TEST_F(FlowTest, EndMenuCursorMovesWrapsAndTakesUpAndDownTogether)
{
    static std::vector<double> cursor;
    static std::vector<int> ui2;
    cursor.clear();
    ui2.clear();
    ToEndMenu(
        [](int n) {
            const auto press = [](int32_t key) { IO_KeyDown(key, 0, false); };
            const auto release = [](int32_t key) { IO_KeyUp(key, 0); };
            if (n > 0) {
                // Note has just run, so back() is the outcome of the step before: element 0
                // answers the keys of n = 0, element 1 those of n = 1.
                cursor.push_back(g_timeline.back().menu_select);
                ui2.push_back(g_timeline.back().ui2_started);
            }
            switch (n) {
            case 0: press(38); break;             // Up on Rematch: Return
            case 1: release(38), press(40); break;  // Down on Return: Rematch
            case 2: release(40), press('W'); break;  // W is Up too
            case 3: release('W'), press(38), press(40); break;  // both in one step
            case 4: release(38), release(40); break;
            default: break;
            }
        },
        8);
    ASSERT_GE(cursor.size(), 5u);
    // 0 is Rematch and 1 is Return. Up wraps from 0 to 1, Down wraps from 1 to 0, and W gives 1
    // again. Up and Down in one step go from 1 to 0 and back to 1, and the last entry has no new
    // press.
    EXPECT_EQ(std::vector<double>(cursor.begin(), cursor.begin() + 5), (std::vector<double>{1, 0, 1, 1, 1}));
    EXPECT_EQ(ui2[0], 1);
    EXPECT_EQ(ui2[3], 2);  // played for both presses
}

TEST_F(FlowTest, SpacePausesDuringPlayButSelectsInTheEndMenu)
{
    static size_t pauses_in_play = 0, pauses_in_menu = 9;
    static Moment after_select;
    g_setup.roundmode = true;
    ToEndMenu(
        [](int n) {
            if (n == 0) IO_KeyDown(32, 0, false);
            if (n == 1) {
                IO_KeyUp(32, 0);
                pauses_in_menu = All(asset::oPause).size();
                after_select = g_timeline.back();
            }
        },
        4);
    EXPECT_EQ(pauses_in_menu, 0u);
    // Space chose "Rematch": scores zeroed, the room restarted.
    EXPECT_EQ(after_select.display_menu, 0);
    EXPECT_EQ(after_select.count2, 0);
    EXPECT_EQ(after_select.p2k, 0);
    EXPECT_EQ(after_select.winner, -1);
    EXPECT_EQ(after_select.rounds, 0);
    EXPECT_EQ(after_select.alarm0, -1);
    Stop();

    // ToEndMenu left round mode on and a winscore of 1, so the second match needs the defaults
    // back.
    g_setup = MatchSetup();
        g_setup.draw = false;
    g_before = [](int step) {
        if (step == 10) IO_KeyDown(32, 0, false);
        if (step == 11) {
            IO_KeyUp(32, 0);
            pauses_in_play = All(-3).size() > 0 ? size_t(Instance_Number(nullptr, nullptr, asset::oPause)) : 0;
        }
    };
    ASSERT_EQ(Play(12), 0) << Duel_FirstError();
    EXPECT_EQ(pauses_in_play, 1u);
}

TEST_F(FlowTest, ReturnLeavesForTheMenuRoomWithNothingOfTheMatch)
{
    static int32_t room = -1;
    static size_t left = 9;
    ToEndMenu(
        [](int n) {
            if (n == 0) IO_KeyDown(40, 0, false);   // Down: Return
            // Enter comes one step after Down, when the cursor already stands on Return.
            if (n == 1) IO_KeyUp(40, 0), IO_KeyDown(13, 0, false);  // Enter
            if (n == 3) {
                room = Room();
                left = All(asset::obj_controller).size() + All(asset::obj_pspawner).size();
            }
        },
        5);
    EXPECT_EQ(room, asset::room1);
    EXPECT_EQ(left, 0u);
}

}  // namespace
