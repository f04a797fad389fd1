// The action group: its registration order, the keypad of action_move, the
// relative flag on alarms, the dice, lives and health events, comparisons,
// the highscore box and the services' absence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/maths/random.h"
#include "../support/builtin_call.h"
#include "motion_fixture.h"
#include "runner/builtins/actions.h"
#include "runner/events/events.h"
#include "script/builtins/builtin_registry.h"
#include "../support/error_sink.h"

using namespace motion_fixture;

namespace {

// Calls the action built-ins by name through the registry and checks what they leave behind:
// fields of an instance, values in the shared run state, events run, or texts gathered in
// g_reports. Before each test the fixture empties the registry, registers the action rows and
// resets the services, so a test starts with no callback installed. The relative flag is part of
// Run_State(), not an argument, so a test sets it before the call it should affect and it stays
// set until changed. A test that needs a service installs a lambda in Action_Services(), and
// TearDown resets it.
std::vector<std::string> g_reports;

struct Actions : MotionTest {
    void SetUp() override
    {
        MotionTest::SetUp();
        // The registry must be empty before the rows go in: the first test expects each sampled
        // row's id to equal its position, which holds only if numbering starts at 0.
        Builtin_FreeAll();
        Action_RegisterBuiltins();
        Action_ResetServices();
        g_reports.clear();
        // Replaces the error output with a collector. The lambda needs no capture because
        // g_reports has namespace scope.
        error_sink::Install([](const char* text, bool) { g_reports.push_back(text); });
        Run_State().argument_relative = false;
    }
    void TearDown() override
    {
        Run_State().argument_relative = false;
        Action_ResetServices();
        Builtin_FreeAll();
        MotionTest::TearDown();
    }
    // Overload for arguments of mixed kinds. A braced list of RValues, such as a Text followed by
    // a real, selects this one, while a list of plain numbers selects the overload below.
    static RValue Call(const char* name, CInstance* self, std::vector<RValue> args)
    {
        return CallBuiltinWith(name, self, std::move(args));
    }
    // Turns each number into a real and hands the list to the vector overload, so both forms end
    // in the same registry call.
    static RValue Call(const char* name, CInstance* self, std::initializer_list<double> reals)
    {
        std::vector<RValue> args;
        for (double r : reals) args.push_back(RValue_MakeReal(r));
        return Call(name, self, std::move(args));
    }
    static RValue Text(const char* text)
    {
        // RValue_SetString writes into an existing value, so v is given a defined kind first.
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        return v;
    }
};

}  // namespace

TEST_F(Actions, TheGroupHas136RowsInOrderWithFixedCounts)
{
    ASSERT_EQ(Action_RowCount(), 136);
    struct Row {
        int32_t position;
        const char* name;
        int32_t argc;
    };
    // Samples from across the table, with both ends among them: position 135 is the last of 136
    // rows.
    const Row rows[] = {{0, "action_path_old", 3},       {10, "action_move", 2},
                        {15, "action_set_friction", 1},  {86, "action_highscore_show", 11},
                        {96, "action_partsyst_create", 1}, {135, "action_effect", 6}};
    for (const Row& r : rows) {
        // Starts at -1, which no sampled row expects, so a look-up that fails to write the count
        // shows up as a mismatch.
        int32_t argc = -1;
        EXPECT_STREQ(Action_RowName(r.position, &argc), r.name);
        EXPECT_EQ(argc, r.argc) << r.name;
        int id = -1;
        ASSERT_TRUE(Builtin_Find(r.name, &id));
        EXPECT_EQ(id, r.position) << "registered in order";
    }
}

// The key string holds nine flags, three to a row, starting at the bottom left. Index 0 gives 225
// degrees, index 4 is the centre and stops the instance, and index 7 is row 2, column 1, so
// straight up at 90.
TEST_F(Actions, MoveReadsTheKeypadFromItsBottomRow)
{
    CInstance* i = At(0, 0);
    struct Case {
        const char* keys;
        float direction, speed;
    };
    const Case cases[] = {
        {"100000000", 225, 3}, {"010000000", 270, 3}, {"001000000", 315, 3}, {"000100000", 180, 3},
        {"000010000", 0, 0},   {"000001000", 0, 3},   {"000000100", 135, 3}, {"000000010", 90, 3},
        {"000000001", 45, 3},
    };
    for (const Case& c : cases) {
        // Restores a direction and speed that no case expects, so a call that changes nothing
        // cannot pass on the previous case's result.
        i->SetDirection(10);
        i->SetSpeed(1);
        std::vector<RValue> args = {Text(c.keys), RValue_MakeReal(3)};
        Call("action_move", i, std::move(args));
        EXPECT_FLOAT_EQ(i->direction, c.direction) << c.keys;
        EXPECT_FLOAT_EQ(i->speed, c.speed) << c.keys;
    }
    i->SetDirection(10);
    i->SetSpeed(1);
    Call("action_move", i, {Text("000000000"), RValue_MakeReal(3)});
    EXPECT_FLOAT_EQ(i->speed, 1) << "no key: nothing changes";
    // A string with no key set has the right length and is accepted silently; it is not an
    // argument error.
    EXPECT_TRUE(g_reports.empty());
    for (const char* bad : {"0001", "0000000001", ""}) Call("action_move", i, {Text(bad), RValue_MakeReal(3)});
    // A real where the key string belongs is refused too. With the three strings of the loop
    // above, that makes the four identical reports.
    Call("action_move", i, {3.0, 3.0});
    EXPECT_EQ(g_reports, std::vector<std::string>(4, "Wrong argument to action_move()."));
    EXPECT_FLOAT_EQ(i->speed, 1);

    // The refused calls left the speed at 1, so adding 2 gives the 3 expected below.
    Run_State().argument_relative = true;
    Call("action_move", i, {Text("000000010"), RValue_MakeReal(2)});
    EXPECT_FLOAT_EQ(i->speed, 3) << "relative: the speed is added";
}

TEST_F(Actions, RelativeAlarmsAddOnlyToARunningAlarm)
{
    CInstance* i = At(0, 0);
    struct Case {
        bool relative;
        int32_t before, value, after;
    };
    // The first row is the telling one: plain addition to a stopped alarm at -1 would give 9, but
    // the alarm is set to 10. A running alarm at 5 becomes 15, and without the flag the old 5 is
    // simply replaced.
    const Case cases[] = {{true, -1, 10, 10}, {true, 5, 10, 15}, {true, 0, 10, 10}, {false, 5, 10, 10}};
    for (const Case& c : cases) {
        Run_State().argument_relative = c.relative;
        i->SetAlarm(0, c.before);
        // The cast is required, since a non-constant int32_t inside braces would be a narrowing
        // conversion to double. The second argument is the alarm's index.
        Call("action_set_alarm", i, {double(c.value), 0});
        EXPECT_EQ(i->alarm[0], c.after) << c.before << (c.relative ? " relative" : "");
    }
    Call("action_set_alarm", i, {5, 12});  // no alarm 12: nothing
}

TEST_F(Actions, DiceWithTwoSidesComeUpAlmostHalfTheTime)
{
    // With one side or fewer, zero included, the answer is yes whatever the random state.
    for (double sides : {1.0, 0.5, 0.0}) EXPECT_EQ(Call("action_if_dice", nullptr, {sides}).val, 1.0) << sides;
    int yes = 0;
    constexpr int kRuns = 40000;
    for (int seed = 1; seed <= 4; ++seed) {
        // Fixed seeds make the count the same on every run. Each of the four seeds contributes
        // 10000 rolls.
        Random_Seed(seed);
        for (int k = 0; k < kRuns / 4; ++k) yes += Call("action_if_dice", nullptr, {2}).val != 0;
    }
    // 1001 of the 2000 outcomes: 0.5005, within a few standard deviations (0.0025).
    EXPECT_NEAR(double(yes) / kRuns, 0.5005, 0.01);
}

TEST_F(Actions, LosingTheLastLifeOrHealthRaisesTheirEventsOnce)
{
    // The last number of each event is its code index, which comes back in g_ran as "code 1 of
    // watcher" for lives and "code 2 of watcher" for health.
    ASSERT_TRUE(Load({Obj("watcher", -100, {Ev(EVENT_OTHER, OTHER_NO_MORE_LIVES, 1), Ev(EVENT_OTHER, OTHER_NO_MORE_HEALTH, 2)})}))
        << ErrorText();
    At(0, 0);
    RunState& run = Run_State();
    struct Case {
        const char* action;
        double before_lives, before_health, value;
        bool relative;
        std::vector<std::string> ran;
    };
    // The event fires when the value goes from above zero to zero or below. Lives 3 with a
    // relative -3 reach 0 and fire, while 0 to -1 stays silent because the limit was already
    // passed. Health from 0.5 to 0 fires, so the old health must be compared without cutting off
    // its fraction.
    const Case cases[] = {
        {"action_set_life", 1, 100, 0, false, {"code 1 of watcher"}},
        {"action_set_life", 0, 100, -1, false, {}},
        {"action_set_life", 3, 100, -3, true, {"code 1 of watcher"}},
        {"action_set_life", 3, 100, 2, false, {}},
        {"action_set_health", 3, 10, -10, true, {"code 2 of watcher"}},
        {"action_set_health", 3, 0, -5, false, {}},
        {"action_set_health", 3, 0.5, 0, false, {"code 2 of watcher"}},
    };
    for (const Case& c : cases) {
        run.lives = int32_t(c.before_lives);
        run.health = c.before_health;
        run.argument_relative = c.relative;
        g_ran.clear();
        Call(c.action, nullptr, {c.value});
        EXPECT_EQ(g_ran, c.ran) << c.action << " from " << c.before_lives << "/" << c.before_health;
    }
    run.argument_relative = false;
    // Lives are still 3 here: the last case put them there and then changed health alone.
    EXPECT_EQ(Call("action_if_life", nullptr, {4, 1}).val, 1.0) << "code 1: lives smaller than 4";
}

TEST_F(Actions, ComparisonCodes)
{
    Run_State().score = 10;
    struct Case {
        double with, code;
        bool answer;
    };
    // The score of 10 stands on the left: code 1 asks whether 10 is smaller than the given value,
    // code 2 whether it is larger. Code 0 tests equality, and the unlisted code 7 behaves the same
    // way.
    const Case cases[] = {{11, 1, true}, {10, 1, false}, {9, 2, true}, {10, 2, false}, {10, 0, true}, {10, 7, true}, {9, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(Call("action_if_score", nullptr, {c.with, c.code}).val, c.answer ? 1.0 : 0.0) << c.with << " " << c.code;

    struct Var {
        double a, b, code;
        bool answer;
    };
    // Codes 3 and 4 are smaller-or-equal and larger-or-equal. The last row differs by 1e-12 and
    // still counts as equal, so the comparison has a tolerance.
    const Var vars[] = {{1, 2, 1, true}, {2, 1, 2, true}, {1, 1, 3, true}, {2, 1, 3, false},
                        {1, 1, 4, true}, {0, 1, 4, false}, {1, 1 + 1e-12, 0, true}};
    for (const Var& v : vars)
        EXPECT_EQ(Call("action_if_variable", nullptr, {v.a, v.b, v.code}).val, v.answer ? 1.0 : 0.0)
            << v.a << " " << v.b << " " << v.code;
}

TEST_F(Actions, TheHighscoreTableIsDrawnInABoxRoundTheRoomCentre)
{
    // Static so that the lambda can write to it without a capture.
    static std::vector<double> box;
    Action_Services().highscore_draw = [](double x1, double y1, double x2, double y2) { box = {x1, y1, x2, y2}; };
    Room().width = 640;
    Room().height = 480;
    Call("action_highscore_show", nullptr, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The centre is 320, 240 and the box reaches 100 to each side, which gives 220 to 420 across
    // and 140 to 340 down.
    EXPECT_EQ(box, (std::vector<double>{220, 140, 420, 340}));
    Room().width = 641;  // halves by shifting
    Call("action_highscore_show", nullptr, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // 641 shifted right by one is 320, so the left edge stays 220; a real division would give
    // 220.5.
    EXPECT_EQ(box[0], 220);
}

TEST_F(Actions, MissingServicesAnswerNoAndReport)
{
    // These three queries answer 0 without a report; the five texts expected below come from the
    // five calls that follow them.
    EXPECT_EQ(Call("action_if_question", nullptr, {Text("Sure?")}).val, 0.0);
    EXPECT_EQ(Call("action_cd_present", nullptr, std::vector<RValue>{}).val, 0.0);
    EXPECT_EQ(Call("action_if_sound", nullptr, {0}).val, 0.0);
    Call("action_sound", nullptr, {0, 0});
    Call("action_end_sound", nullptr, {0});
    Call("action_webpage", nullptr, {Text("https://example.com")});
    Call("action_webpage", nullptr, {1.0});
    Call("action_replace_sprite", nullptr, {RValue_MakeReal(0), Text("y.png"), RValue_MakeReal(1)});
    EXPECT_EQ(g_reports, (std::vector<std::string>{"Trying to play non-existing sound.", "Trying to stop non-existing sound.",
                                                   "Failed to open the webpage.", "Failed to open the webpage.",
                                                   "Trying to replace non-existing resource."}));

    static std::string asked;
    Action_Services().show_question = [](const char* text) {
        asked = text;
        return true;
    };
    // A bare # reaches the service as a carriage return, while the escaped \# arrives as a plain #
    // without its backslash.
    EXPECT_EQ(Call("action_if_question", nullptr, {Text("One#two \\# three")}).val, 1.0);
    EXPECT_EQ(asked, "One\rtwo # three") << "the line break of the text routines";
}

TEST_F(Actions, CreatingObjectsAtRandomSkipsMissingOnes)
{
    ASSERT_TRUE(Load({Obj("a", -100, {Ev(EVENT_CREATE, 0, 3)}), Obj("b")})) << ErrorText();
    Room();
    // The first four values are candidate objects and the last two the position. None of the four
    // exists, so nothing is made and nothing is reported.
    Call("action_create_object_random", nullptr, {7, 8, 9, 10, 5, 5});
    EXPECT_EQ(Room().instances.count, 0);
    EXPECT_TRUE(g_reports.empty());
    Random_Seed(3);
    // Object 0 is the one candidate here that exists, so it has to be the one created.
    Call("action_create_object_random", nullptr, {7, 0, 9, -1, 5, 6});
    ASSERT_EQ(Room().instances.count, 1);
    EXPECT_EQ(Room().instances.head->object_index, 0);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"code 3 of a"}));

    CInstance* caller = At(100, 100, 1);
    Run_State().argument_relative = true;
    // Relative to the caller at 100, 100, the offset 5, 5 gives 105, 105. The last two values are
    // speed and direction.
    Call("action_create_object_motion", caller, {0, 5, 5, 2, 90});
    CInstance* made = Room().instances.head;
    // Searches by position so as not to depend on where the list puts the new instance; the
    // earlier one was placed at x 5.
    for (CInstance* i = Room().instances.head; i; i = i->next)
        if (i->x == 105) made = i;
    EXPECT_FLOAT_EQ(made->y, 105);
    EXPECT_FLOAT_EQ(made->speed, 2);
    Call("action_create_object", nullptr, {42, 0, 0});
    EXPECT_EQ(g_reports, (std::vector<std::string>{"Creating instance for non-existing object: 42"}));
}
