// The platform family's registration: the fixed-answer table, the older
// Vandu_ names, the read-only variables, the constants and the runner
// queries (configuration, timer, player built-ins).
#include <set>

#include "draw/builtins/builtins_graphics.h"
#include "platform/builtins/fixed_builtins.h"
#include "platform_test_support.h"

namespace platform_test {
namespace {

// Looks built-ins, variables and constants up by name in their tables and checks what each gives
// when called or read. Most tests run a built-in through the fixture's Call helpers and then look
// at the result, at Reports() for raised errors, or at platform state such as the pending game
// change. The settings, the clock and the tables are shared state, so a test changes them before
// the step that reads them. The constants tests free the table before each new registration,
// because their counts rest on an empty start.
class PlatformBuiltins : public PlatformTest {};

TEST_F(PlatformBuiltins, FixedAnswersAsTheTableSays)
{
    // The table gives its own length through count, so a row added to it is checked here without a
    // change to the test.
    int count = 0;
    const FixedBuiltin* rows = Platform_FixedBuiltins(&count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        const FixedBuiltin& row = rows[i];
        int id = -1;
        ASSERT_TRUE(Builtin_Find(row.name, &id)) << row.name;
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        // The flag starts at -1 while 0 is expected, so a lookup that reported success without
        // writing it would still fail below.
        int arg_count = -2, flag = -1;
        ASSERT_TRUE(Builtin_Get(id, &name, &routine, &arg_count, &flag));
        EXPECT_EQ(arg_count, row.arg_count) << row.name;
        EXPECT_EQ(flag, 0) << row.name;

        // A row that takes one argument gets the real 1.0, which the conversion rows must accept;
        // rows with any other count are called with an empty list.
        Value argument(1.0);
        std::vector<const Value*> args;
        if (row.arg_count == 1) args.push_back(&argument);
        Value result;
        Call(row.name, &result, args);
        switch (row.answer) {
        case FixedAnswer::kNone: EXPECT_EQ(result.v.Kind(), VALUE_UNDEFINED) << row.name; break;
        case FixedAnswer::kReal:
            EXPECT_EQ(result.v.Kind(), VALUE_REAL) << row.name;
            EXPECT_EQ(result.Real(), row.real) << row.name;
            break;
        case FixedAnswer::kText: EXPECT_EQ(result.Text(), row.text) << row.name; break;
        // There is no value to compare for a kMadeReal row, so the presence of one in this table
        // counts as a failure.
        case FixedAnswer::kMadeReal: ADD_FAILURE() << row.name; break;
        }
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(PlatformBuiltins, FixedAnswersSpotChecks)
{
    EXPECT_EQ(CallReal("code_is_compiled"), 1);
    EXPECT_EQ(CallReal("Vandu_GetDevice"), -1);
    // The answer stays "localhost" although the argument holds another text, which shows that it
    // plays no part in the result.
    Value any("ignored");
    EXPECT_EQ(CallText("url_get_domain", {&any}), "localhost");
    EXPECT_EQ(CallText("extension_stubfunc_string"), "");
    // The conversion rows still reject an argument they cannot convert.
    struct Case {
        const char* name;
        bool text;  // else undefined
    } cases[] = {{"os_lock_orientation", false}, {"os_powersave_enable", true}};
    // The two rows differ in what they refuse: the orientation row is given an undefined value,
    // the power-save row the text "north".
    for (const Case& c : cases) {
        Reports().clear();
        // The expected error has to be announced before the call that raises it, and the object
        // lasts until the end of this pass of the loop.
        error_sink::ExpectFatal expect(std::string(c.name) + " argument 1 incorrect type");
        Value bad_text("north"), undefined;
        Value result;
        Call(c.name, &result, {c.text ? &bad_text : &undefined});
        ASSERT_EQ(Reports().size(), 1u) << c.name;
        EXPECT_TRUE(Reports()[0].fatal);
        // Searching from position 0 and asking for the answer 0 is a prefix test, so the report
        // may carry more text after the expected words.
        EXPECT_EQ(Reports()[0].text.rfind(std::string(c.name) + " argument 1 incorrect type", 0), 0u)
            << Reports()[0].text;
    }
}

TEST_F(PlatformBuiltins, OlderNamesReachTheSameRoutines)
{
    // The rows overlap: url_open_ext and url_open_full are tied to their older names and then to
    // each other, so those four names must share one routine. The last row pairs a name with
    // itself and so only checks that it is registered.
    const char* const pairs[][2] = {
        {"os_get_config", "Vandu_GetConfig"},     {"os_is_paused", "Vandu_OSPauseEvent"},
        {"get_timer", "Vandu_GetTimer"},          {"url_open", "Vandu_OpenURL"},
        {"url_open_ext", "Vandu_OpenURL_ext"},    {"url_open_full", "Vandu_OpenURL_full"},
        {"url_open_ext", "url_open_full"},        {"device_is_keypad_open", "device_is_keypad_open"},
    };
    for (const auto& pair : pairs) {
        int a = -1, b = -1;
        ASSERT_TRUE(Builtin_Find(pair[0], &a)) << pair[0];
        ASSERT_TRUE(Builtin_Find(pair[1], &b)) << pair[1];
        BuiltinRoutine ra = nullptr, rb = nullptr;
        const char* name = nullptr;
        int argc = 0, flag = 0;
        Builtin_Get(a, &name, &ra, &argc, &flag);
        Builtin_Get(b, &name, &rb, &argc, &flag);
        EXPECT_EQ(ra, rb) << pair[0] << " / " << pair[1];
    }
    int id = -1;
    const char* name = nullptr;
    BuiltinRoutine routine = nullptr;
    int argc = 0, flag = 0;
    ASSERT_TRUE(Builtin_Find("zkl_release_mode", &id));
    Builtin_Get(id, &name, &routine, &argc, &flag);
    EXPECT_EQ(argc, 1);
    // This row carries flag 1, unlike the fixed-answer rows, which must all carry 0.
    EXPECT_EQ(flag, 1);
    ASSERT_TRUE(Builtin_Find("kxg_player_run", &id));
    Builtin_Get(id, &name, &routine, &argc, &flag);
    EXPECT_EQ(argc, 4);
    // The script runtime's own names come last.
    EXPECT_TRUE(Builtin_Find("@@typeof@@", &id));
    int last_platform = -1;
    Builtin_Find("url_get_domain", &last_platform);
    // Ids follow the order of registration, so a greater id than that of url_get_domain means that
    // the name was registered later.
    EXPECT_GT(id, last_platform);
}

TEST_F(PlatformBuiltins, ReadOnlyVariables)
{
    Variable_BuiltIn_Init();
    // The browser size is read from the graphics state, so the odd pair 1366 by 768 set here must
    // come back from browser_width and browser_height.
    GR_Graphics().backbuffer_width = 1366;
    GR_Graphics().backbuffer_height = 768;
    struct Case {
        const char* name;
        double value;
    } cases[] = {
        {"os_type", 6}, {"os_device", -1}, {"os_browser", -1}, {"browser_width", 1366}, {"browser_height", 768},
    };
    for (const Case& c : cases) {
        const int32_t id = Variable_FindBuiltin(c.name);
        ASSERT_GE(id, 0) << c.name;
        // A built-in variable without a setter is what makes it read-only.
        EXPECT_EQ(Variable_GetBuiltin(id)->setter, nullptr) << c.name;
        RValue out = RValue_MakeUndefined();
        ASSERT_TRUE(Variable_GetValue(nullptr, id, int32_t(0x80000000), &out)) << c.name;
        EXPECT_EQ(out.val, c.value) << c.name;
        RValue write = RValue_MakeReal(99);
        // The write must be refused and must also leave the value alone, hence the second read:
        // os_type still gives 6 after 99 was offered.
        EXPECT_FALSE(Variable_SetValue(nullptr, id, int32_t(0x80000000), &write)) << c.name;
        Variable_GetValue(nullptr, id, int32_t(0x80000000), &out);
        EXPECT_EQ(out.val, c.value) << c.name;
    }
    Variable_BuiltIn_Free();
}

TEST_F(PlatformBuiltins, ConstantsFollowTheGeneration)
{
    struct Case {
        const char* name;
        double value;
    } cases[] = {
        {"os_unknown", -1},           {"os_windows", 0},          {"os_linux", 6},
        {"os_amazon", 19},            {"os_llvm_linux", 65542},   {"device_emulator", 256},
        {"device_tablet", 2},         {"browser_not_a_browser", -1}, {"browser_ie_mobile", 10},
        {"leaderboard_type_time_mins_secs", 1}, {"achievement_challenge_launched", 1011},
        {"achievement_filter_friends_alt", 3},  {"asset_timeline", 8}, {"ds_type_priority", 6},
        {"fb_login_forcing_safari", 5},
    };
    // The table is emptied first so that the count taken below holds the platform's constants and
    // nothing else.
    Code_Constant_Free();
    Vandu_RegisterConstants();
    const int32_t first_generation = Code_Constant_Count();
    for (const Case& c : cases) {
        const RValue* v = Code_Constant_Find(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->val, c.value) << c.name;
    }
    ASSERT_NE(Code_Constant_Find("os_psp"), nullptr);
    EXPECT_EQ(Code_Constant_Find("os_psp")->val, 2);
    EXPECT_STREQ(Code_Constant_NameAt(4), "os_psp");

    Code_Constant_Free();
    // Registration reads this setting, so it has to be in place before the next call. Exactly one
    // constant, os_psp, drops out for the second generation, which makes the count one smaller.
    Header_Settings().second_generation = true;
    Vandu_RegisterConstants();
    EXPECT_EQ(Code_Constant_Count(), first_generation - 1);
    EXPECT_EQ(Code_Constant_Find("os_psp"), nullptr);

    // Reached through the script layer's registration.
    Code_Constant_Free();
    Code_Constant_RegisterAll();
    EXPECT_EQ(Code_Constant_Find("os_amazon")->val, 19);
}

TEST_F(PlatformBuiltins, RunnerQueries)
{
    Header_Settings().config_name = "Release";
    EXPECT_EQ(CallText("os_get_config"), "Release");
    EXPECT_EQ(CallText("kxg_player_launch_args"), "");
    Runner_Settings().player_launch_args = "level=3";
    EXPECT_EQ(CallText("kxg_player_launch_args"), "level=3");
    EXPECT_EQ(CallReal("kxg_player_restarted"), 0);
    Platform_SetRestarted(true);
    EXPECT_EQ(CallReal("kxg_player_restarted"), 1);

    // The clock is a lambda turned into a plain function pointer, which cannot capture, so the
    // time it returns has to be static.
    static int64_t now = 0;
    Timing_SetClock([] { return now; });
    // The clock is installed and reads 0 when timing starts, so the timer later gives the clock's
    // own number: 2500000 for 2500000.
    Timing_Init();
    now = 2500000;
    EXPECT_EQ(CallReal("get_timer"), 2500000);
    now = 2500017;
    EXPECT_EQ(CallReal("Vandu_GetTimer"), 2500017);
}

TEST_F(PlatformBuiltins, PlayerRunRecordsTheGameChange)
{
    // The file must really exist beside the running game's data file, since a name that is not
    // found resolves to the save area instead, as the second call shows.
    WriteFile(game / "other.win", "FORM");
    // The file noted here as the running game is the one that comes back as exit_game.
    Platform_NoteGameFile((game / "data.win").string());
    Value file("other.win"), save("other_save"), spare(0.0);
    Value result;
    Call("kxg_player_run", &result, {&file, &save, &spare, &spare});
    EXPECT_EQ(result.v.Kind(), VALUE_UNDEFINED);
    const PendingGameChange& change = Platform_PendingGameChange();
    EXPECT_TRUE(change.set);
    EXPECT_EQ(change.game_file, (game / "other.win").string());
    EXPECT_EQ(change.save_folder, LoadSave_ResolveSavePath("other_save"));
    EXPECT_FALSE(change.save_folder.empty());
    EXPECT_EQ(change.exit_game, (game / "data.win").string());
    EXPECT_TRUE(Logged("Launching game from kxg_player_run..\n"));

    // A game found nowhere is taken from the save area.
    Value missing("missing.win");
    Call("kxg_player_run", &result, {&missing, &save, &spare, &spare});
    EXPECT_EQ(Platform_PendingGameChange().game_file, LoadSave_ResolveSavePath("missing.win"));
}

TEST_F(PlatformBuiltins, ReleaseModeSwapsTheVertexWritersBothWays)
{
    // The vertex built-ins must be registered before the mode is switched, as their table rows are
    // what the switch changes.
    Vertex_RegisterFunctions();
    // The table is searched anew on each use, because a routine pointer kept from before a switch
    // would not show the change.
    auto routine = [](const char* name) {
        int id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        BuiltinRoutine r = nullptr;
        Builtin_Get(id, nullptr, &r, nullptr, nullptr);
        return r;
    };
    const BuiltinRoutine checked_submit = routine("vertex_submit");
    const BuiltinRoutine checked_colour = routine("vertex_colour");
    Value on(1.0), off(0.0), result;
    Call("zkl_release_mode", &result, {&on});
    EXPECT_NE(routine("vertex_submit"), checked_submit);
    EXPECT_NE(routine("vertex_colour"), checked_colour);
    Call("zkl_release_mode", &result, {&off});
    EXPECT_EQ(routine("vertex_submit"), checked_submit);
    EXPECT_EQ(routine("vertex_colour"), checked_colour);
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

TEST_F(PlatformBuiltins, OperatingSystemNamesComeOnceFromThePlatformThroughTheFullRegistration)
{
    // The setting goes in after the old table is freed and before the new one is filled, so each
    // pass sees one generation alone.
    for (bool second_generation : {false, true}) {
        Code_Constant_Free();
        Header_Settings().second_generation = second_generation;
        Code_Constant_RegisterAll();
        std::map<std::string, int> seen;
        for (int32_t i = 0; i < Code_Constant_Count(); ++i) {
            const std::string name = Code_Constant_NameAt(i);
            // Only names that begin with "os_" are counted; a name registered by two layers would
            // show up with a count of 2.
            if (name.rfind("os_", 0) == 0) ++seen[name];
        }
        for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name;
        EXPECT_EQ(seen.count("os_psp"), second_generation ? 0u : 1u);
        // The map holds distinct names, so its size is 30 with os_psp and 29 without it.
        EXPECT_EQ(seen.size(), second_generation ? 29u : 30u);
        ASSERT_NE(Code_Constant_Find("os_linux"), nullptr);
        EXPECT_EQ(Code_Constant_Find("os_linux")->val, 6);
    }
}

}  // namespace
}  // namespace platform_test
