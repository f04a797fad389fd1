// Survival: kills counted (only of opponents that had drawn their sword),
// the next opponent walking in from one side with the next tag, and the
// closing countdown after the player's death.
#include <gtest/gtest.h>

#include <set>

#include "flow_timeline.h"
#include "game/match/match_events.h"

namespace {

using namespace matchrun;

// Runs Survival matches in-process and checks what the controller and the fighters do after a
// death. The fixture lays its Survival settings over the base setup, and each test then gives
// g_before a hook that acts at chosen steps while Play runs the match. The hooks capture nothing,
// so they share results with the test body through static locals, which have to be reset before a
// run can trust them. Newcomers picks out opponents by tag, and Note feeds the timeline that is
// checked once Play returns.
struct SurvivalTest : MatchTest {
    void SetUp() override
    {
        MatchTest::SetUp();
        g_timeline.clear();
        g_setup.p2 = "ai";
        g_setup.endless = 1;
        g_setup.draw = false;
    }
};

// A copy of the values taken during a step, so the checks can still read them after Stop().
struct Newcomer {
    double tag;
    float xstart, x, facing;
    std::string state, pad;
    double caninput;
    int alarm2;
    uint32_t blend;
};

std::vector<Newcomer> Newcomers(double from_tag)
{
    std::vector<Newcomer> found;
    // The original fighters have tags 0 and 1, so a from_tag of 2 leaves just the later arrivals.
    for (CInstance* f : All(asset::obj_player))
        if (Number(f, var::tag) >= from_tag)
            found.push_back({Number(f, var::tag), f->xstart, f->x, f->image_xscale, Text(f, var::state), Text(f, var::pad_num),
                             Number(f, var::caninput), f->GetAlarm(2), f->image_blend});
    return found;
}

TEST_F(SurvivalTest, AKillCountsAndTheNextOpponentWalksIn200StepsLater)
{
    struct Case {
        double victim;  // 1 until the opponent has drawn its sword
        double kills;
    };
    // With victim at 0 the kill counts; with victim still at 1 the count stays 0, yet the next
    // opponent must arrive all the same.
    for (const Case c : {Case{0, 1}, Case{1, 0}}) {
        SCOPED_TRACE(c.victim);
        static Case now;
        static std::vector<Newcomer> before, arrived;
        static double victim_after = -1;
        now = c;
        g_timeline.clear();
        before.clear();
        arrived.clear();
        g_before = [](int step) {
            Note();
            if (step == 10) {
                // Set right before the death, so the case's value is the one the kill is judged
                // by.
                SetNumber(FighterTagged(0), var::victim, now.victim);
                Kill(0);
            }
            if (step == 12) victim_after = Number(FighterTagged(0), var::victim);
            // The death at step 10 starts a countdown of 200: nobody new may be there at step 210,
            // and the opponent must be there at 211.
            if (step == 10 + 200) before = Newcomers(2);
            if (step == 10 + 201) arrived = Newcomers(2);
        };
        ASSERT_EQ(Play(10 + 202), 0) << Duel_FirstError();
        Stop();
        EXPECT_EQ(g_timeline.at(10).alarm0, 200);
        EXPECT_EQ(g_timeline.at(10).count1, c.kills);
        EXPECT_EQ(victim_after, 0);
        EXPECT_TRUE(before.empty());
        ASSERT_EQ(arrived.size(), 1u);
        const Newcomer& n = arrived[0];
        EXPECT_EQ(n.tag, 2);
        // made just off one side, facing in; its own step already walks it in
        EXPECT_TRUE((n.xstart == -50 && n.facing == 1) || (n.xstart == 288 + 50 && n.facing == -1))
            << n.xstart << " " << n.facing;
        // Multiplying by facing makes inward movement positive from both sides: from -50 to -49
        // gives 1 * 1, from 338 to 337 gives -1 * -1.
        EXPECT_GT((n.x - n.xstart) * n.facing, 0) << n.x;
        EXPECT_EQ(n.state, "arrive");
        EXPECT_EQ(n.pad, "ai");
        EXPECT_EQ(n.caninput, 0);
        EXPECT_EQ(n.alarm2, -1);
        // 16777215 is 0xFFFFFF, plain white, so the sprite is drawn untinted.
        EXPECT_EQ(n.blend, 16777215u);
    }
}

TEST_F(SurvivalTest, OpponentsComeFromBothSidesAndTwoRecordsSendTwoWithConsecutiveTags)
{
    static std::set<std::string> sides;
    static std::vector<Newcomer> pair;
    static double tag_after = -1;
    sides.clear();
    g_before = [](int step) {
        if (step != 3) return;
        CInstance* c = Controller();
        for (int i = 0; i < 40; ++i) {
            // Read before the alarm runs: the controller's tag is the next one to be given out, so
            // Newcomers(tag) finds only this round's arrival.
            const double tag = Number(c, var::tag);
            // each newcomer's Create reseeds from the clock: arrivals come at different times
            g_now += 16667 * (i + 1);
            RunEntry(match::kAlarm4, c);
            for (const Newcomer& n : Newcomers(tag)) sides.insert(std::to_string(int(n.x)) + "/" + std::to_string(int(n.facing)));
        }
        // Both records "ai": two opponents from one side, tags in a row.
        for (CInstance* p : All(asset::obj_pspawner)) SetText(p, var::pad_num, "ai");
        // A jump to 100 keeps the pair apart from the forty rounds of arrivals above.
        SetNumber(c, var::tag, 100);
        RunEntry(match::kAlarm4, c);
        pair = Newcomers(100);
        tag_after = Number(c, var::tag);
    };
    ASSERT_EQ(Play(4), 0) << Duel_FirstError();
    EXPECT_EQ(sides, (std::set<std::string>{"-50/1", "338/-1"}));
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0].x, pair[1].x);
    // Compared as sets, because the order in which the fighters are listed does not matter.
    EXPECT_EQ(std::set<double>({pair[0].tag, pair[1].tag}), (std::set<double>{100, 101}));
    EXPECT_EQ(tag_after, 102);
}

TEST_F(SurvivalTest, ThePlayersDeathShowsTheKillCountThenOpensTheEndMenuAtZero)
{
    g_before = [](int step) {
        Note();
        if (step == 10) SetNumber(Controller(), var::count1, 3);
        if (step == 12) Kill(1);  // the player (tag 1)
    };
    // The death at 12 and its countdown of 350, with two more steps for the menu to open.
    ASSERT_EQ(Play(12 + 352), 0) << Duel_FirstError();
    EXPECT_EQ(g_timeline.at(12).alarm0, 350);
    const Moment* at290 = After(290);
    ASSERT_NE(at290, nullptr);
    EXPECT_EQ(at290->winner, -99);
    EXPECT_EQ(at290->fc3, kHighlight);
    EXPECT_EQ(at290->score_started, 1);
    EXPECT_EQ(at290->count1, 3);
    EXPECT_EQ(After(280)->fc3, kCream);
    // By 90 the kill display is over: winner has gone from -99 to -1 and count1 from 3 to -99.
    EXPECT_EQ(After(90)->winner, -1);
    EXPECT_EQ(After(90)->count1, -99);
    EXPECT_EQ(After(90)->score_started, 1);
    EXPECT_EQ(After(40)->stop_started, 1);
    EXPECT_EQ(After(10)->fadein, 1);
    const Moment& last = g_timeline.back();
    EXPECT_EQ(last.display_menu, 1);
    EXPECT_EQ(last.count1, 0);
}

}  // namespace
