// The main menu's frame: its first state, the page change eight steps after a
// confirm, the title's pads and blood, the game-mode page and quitting.
#include "menu_run.h"
#include "core/maths/random.h"
#include "runner/instances/instance.h"

namespace menu_test {
namespace {

using namespace menu;

TEST_F(MenuRun, FirstRunStartsOnTheTitleWithEveryDefault)
{
    struct Seen {
        double globals[8];
        std::map<std::string, double> vars;
        std::string stagepick, stage1, stage2_7;
    } seen{};
    script.watch = [&](int frame) {
        if (frame != 1) return;
        for (int g = 0; g < 8; ++g) seen.globals[g] = Global(g);
        const std::pair<const char*, int32_t> vars[] = {
            {"menu", var::menu},         {"playermenu", var::playermenu}, {"player1", var::player1},
            {"player2", var::player2},   {"rounds", var::rounds},         {"difselect", var::difselect},
            {"difficulty", var::difficulty}, {"hval", var::hval},         {"sval", var::sval},
            {"vval", var::vval},         {"hval2", var::hval2},           {"hair1", var::hair1},
            {"hat2", var::hat2},         {"p1held", var::p1held},         {"custombg", var::custombg},
            {"custombgf", var::custombgf}, {"surf", var::surf},
        };
        for (const auto& [name, slot] : vars) seen.vars[name] = MenuReal(slot);
        seen.stagepick = MenuText(var::stagepick);
        CInstance* m = Menu();
        RValue one = ArrayValue(m, var::stage, 1), seven = ArrayValue(m, var::stage2, 7);
        seen.stage1 = TextOf(one);
        seen.stage2_7 = TextOf(seven);
        RValue_Free(&one);
        RValue_Free(&seven);
    };
    ASSERT_EQ(Run(3), 0) << Duel_FirstError();
    // sound, music, score, cropped, water, fullscreen, subpixels
    EXPECT_EQ(seen.globals[global_var::soundvolume], 1);
    EXPECT_EQ(seen.globals[global_var::musicvolume], 1);
    EXPECT_EQ(seen.globals[global_var::scoredisplay], 1);
    EXPECT_EQ(seen.globals[global_var::cropped], 0);
    EXPECT_EQ(seen.globals[global_var::water], 1);
    EXPECT_EQ(seen.globals[global_var::fullscreen], 0);
    EXPECT_EQ(seen.globals[global_var::subpixels], 0);
    const std::map<std::string, double> want = {
        {"menu", 0},   {"playermenu", -4}, {"player1", -4}, {"player2", -4}, {"rounds", 3},  {"difselect", 2},
        {"difficulty", 2}, {"hval", 148}, {"sval", 130}, {"vval", 120}, {"hval2", 5},    {"hair1", 0},
        {"hat2", 0},   {"p1held", 1},     {"custombg", 1}, {"custombgf", 0}, {"surf", -4},
    };
    EXPECT_EQ(seen.vars, want);
    EXPECT_EQ(seen.stagepick, "random");
    EXPECT_EQ(seen.stage1, "grass");
    EXPECT_EQ(seen.stage2_7, "Outskirts");
    EXPECT_EQ(SaveFile(), "");  // reading writes nothing
    EXPECT_TRUE(g_errors.empty()) << Duel_FirstError();
}

TEST_F(MenuRun, APageChangesEightStepsAfterItsConfirmWithTheOldPageLive)
{
    Tap({key::space});                 // confirm on the title at step 2
    Tap({key::space});                 // again before the change: no second change
    std::map<int, double> page;
    script.watch = [&](int frame) { page[frame] = MenuReal(var::menu); };
    ASSERT_EQ(Run(14), 0) << Duel_FirstError();
    const int confirm = StepOf(1);
    for (int f = confirm; f < confirm + 8; ++f) EXPECT_EQ(page[f], 0) << "frame " << f;
    EXPECT_EQ(page[confirm + 8], 1);
    EXPECT_EQ(page[13], 1);
}

TEST_F(MenuRun, TheGameModeCursorWrapsAndConfirmsVsComputer)
{
    Tap({key::enter}, 10);  // to the game-mode page
    std::vector<double> rows;
    std::string player2;
    double ready2 = -1;
    script.watch = [&](int frame) {
        if (frame >= StepOf(11) && frame <= StepOf(14)) rows.push_back(MenuReal(var::gamemode));
        if (frame == StepOf(15)) {
            player2 = MenuText(var::player2);
            ready2 = MenuReal(var::player2ready);
        }
    };
    Tap({key::up});    // 0 -> 3
    Tap({key::down});  // 3 -> 0
    Tap({key::S});     // 0 -> 1
    Tap({key::W});     // 1 -> 0
    Tap({key::Z});     // Vs Computer
    ASSERT_EQ(Run(18), 0) << Duel_FirstError();
    EXPECT_EQ(rows, (std::vector<double>{3, 0, 1, 0}));
    EXPECT_EQ(player2, "ai");
    EXPECT_EQ(ready2, 1);
}

TEST_F(MenuRun, QuitEndsTheGameTheStepAfterItsConfirm)
{
    Tap({key::space}, 10);
    Tap({key::up});  // Quit
    const int quit_frame = next;
    Tap({key::space});
    int last_frame = 0;
    script.watch = [&](int frame) { last_frame = frame; };
    ASSERT_EQ(Run(100), 0) << Duel_FirstError();
    EXPECT_EQ(last_frame, StepOf(quit_frame) + 1);
}

TEST_F(MenuRun, EachTitleConfirmThrowsBloodButChangesThePageOnce)
{
    // The droplets come from the blood script; until it exists a burst is
    // seen only as the confirm sound, played once for two presses.
    Tap({key::space});
    Tap({key::space});
    double menugoto = -1, alarm = 0;
    script.watch = [&](int frame) {
        if (frame == StepOf(2)) {
            menugoto = MenuReal(var::menugoto);
            alarm = Alarm(Menu(), 2);
        }
    };
    ASSERT_EQ(Run(6), 0) << Duel_FirstError();
    EXPECT_EQ(menugoto, 1);
    EXPECT_EQ(alarm, 7);  // counted from the first press only
}

}  // namespace
}  // namespace menu_test

namespace menu_test {
namespace {

using namespace menu;

TEST_F(MenuRun, RestingDropletsArePrintedOnceAndRemovedWithoutError)
{
    size_t before = 0, after = 0;
    script.watch = [&](int frame) {
        if (frame == 1) {
            CInstance* m = Menu();
            for (int i = 0; i < 3; ++i) {
                const Arg x(100 + 10 * i), y(100), o(asset::obj_blood);
                CInstance* drop = Instance_Find(int32_t(CallReal(m, "instance_create", {&x, &y, &o})));
                ASSERT_NE(drop, nullptr);
                SetBuiltinReal(drop, 12, 0);           // image_speed
                SetBuiltinReal(drop, 0, i == 2 ? 3 : 0);  // speed: the third still flies
            }
            before = InstancesOf(asset::obj_blood).size();
        }
        if (frame == 2) after = InstancesOf(asset::obj_blood).size();
    };
    ASSERT_EQ(Run(3), 0) << Duel_FirstError();
    EXPECT_EQ(before, 3u);
    EXPECT_EQ(after, 1u);
    EXPECT_TRUE(g_errors.empty()) << Duel_FirstError();
}

}  // namespace
}  // namespace menu_test

namespace menu_test {
namespace {

using namespace menu;

TEST_F(MenuRun, TheGameModePageMovesBeforeItConfirmsAndAConfirmBeatsBack)
{
    struct Case {
        const char* name;
        std::vector<int32_t> keys;  // pressed together on the game-mode page
        double menugoto, gamemode;
        std::string player2;
    };
    const Case cases[] = {
        {"down and start confirm Vs Player", {key::down, key::space}, 2, 1, "-4"},
        {"start and back: only the start", {key::space, key::escape}, 2, 0, "ai"},
        {"back alone goes to the title", {key::escape}, 0, 0, "-4"},
        {"up and start confirm Quit's page", {key::up, key::space}, 5, 3, "-4"},
    };
    for (const Case& c : cases) {
        Tap({key::space}, 10);
        script.down[next] = c.keys;
        script.up[next + 1] = c.keys;
        const int end = next + 2;
        double menugoto = -1, gamemode = -1;
        std::string player2;
        script.watch = [&](int frame) {
            if (frame != end) return;
            menugoto = MenuReal(var::menugoto);
            gamemode = MenuReal(var::gamemode);
            player2 = MenuText(var::player2);
        };
        ASSERT_EQ(Run(end + 1), 0) << c.name << ": " << Duel_FirstError();
        EXPECT_EQ(menugoto, c.menugoto) << c.name;
        EXPECT_EQ(gamemode, c.gamemode) << c.name;
        EXPECT_EQ(player2, c.player2) << c.name;
        Restart();
    }
}

}  // namespace
}  // namespace menu_test

namespace menu_test {
namespace {

// A run draws the same numbers whatever an earlier run in the process left in
// the generator (a droplet's looks and streaks come from it: one test failed
// now and then after others had reseeded it from the real clock).
TEST_F(MenuRun, ARunDrawsTheSameRandomNumbersWhateverRanBefore)
{
    const auto draws = [this] {
        std::vector<double> seen;
        script.watch = [&](int frame) {
            if (frame != 1) return;
            const Arg n(1000000);
            for (int i = 0; i < 4; ++i) seen.push_back(CallReal(Menu(), "irandom", {&n}));
        };
        EXPECT_EQ(Run(2), 0) << Duel_FirstError();
        Restart();
        return seen;
    };
    const std::vector<double> first = draws();
    Random_Seed(987654);  // as an earlier game's randomize would leave it
    const std::vector<double> second = draws();
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace menu_test

