// The fixed-answer built-ins of the platform family (achievement do-nothing
// rows, advertisements, social network, analytics, phone tiles, store-app,
// push, console, matchmaking and video names): registered with their counts
// and flags in the family's order, answering their values and printing their
// notices; and the few that check their arguments.
#include <cstring>
#include <deque>
#include <string>

#include "platform/builtins/builtins_achievement.h"
#include "platform/builtins/builtins_unsupported.h"
#include "platform_test_support.h"

namespace platform_test {
namespace {

// Registers the built-ins afresh for each test, then checks the fixed-answer tables against what
// the registry holds and what calls return. The set-up runs the three registration functions in a
// set order, and the order test compares the resulting ids. Two tests walk the table rows, look
// each name up by id and call it with arguments built from the row. The others call chosen names
// with good and bad arguments. Results come back through a Value, while printed lines gather in
// the log and errors in Reports(), so tests clear those two before a call whose output they judge.
class FixedBuiltins : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        // As the runner registers them: push before the family, store-app after.
        Builtin_FreeAll();
        InitPushFunctions();
        InitVanduFunctions();
        InitWin8Functions();
        // Clears whatever registration printed, so a test's first look at the log sees only its
        // own calls.
        log.lines.clear();
    }

    // A missing name records a non-fatal failure and returns -1, so the caller carries on with an
    // id that is not valid. The test has failed by then, even if a later less-than comparison
    // happens to hold for -1.
    int Id(const char* name)
    {
        int id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        return id;
    }

    // Both table-walking tests cover only the groups listed here, so a new group of rows has to be
    // added to this list to be checked.
    static std::vector<FixedBuiltinSpan> Spans()
    {
        return {Achievement_Rows(),
                Unsupported_Rows(UnsupportedGroup::kAds),
                Unsupported_Rows(UnsupportedGroup::kSocial),
                Unsupported_Rows(UnsupportedGroup::kAnalyticsAndTiles),
                Unsupported_Rows(UnsupportedGroup::kConsole),
                Unsupported_Rows(UnsupportedGroup::kPush),
                Unsupported_Rows(UnsupportedGroup::kWin8)};
    }

    // The reads string is a run of two-character pairs, a kind and a one-digit argument index.
    // With "s0r2", asking for 's' at 0 matches the first pair, while 's' at 2 finds nothing
    // because the pair for 2 has kind 'r'. An empty string gives false, and a lone last character
    // is ignored.
    static bool Reads(const FixedBuiltin& row, char kind, int index)
    {
        for (const char* r = row.reads; r[0] != 0 && r[1] != 0; r += 2)
            if (r[0] == kind && r[1] - '0' == index) return true;
        return false;
    }
};

// A name shorter than the prefix does not match, since strncmp stops at the name's terminator and
// finds it different.
bool StartsWith(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

bool IsConsoleName(const char* name)
{
    for (const char* prefix : {"ps4_", "xboxone_", "xboxlive_", "uwp_", "psn_", "matchmaking_", "video_"})
        if (StartsWith(name, prefix)) return true;
    return false;
}

TEST_F(FixedBuiltins, EveryRowIsRegisteredAndAnswersItsValueWithTypicalArguments)
{
    int rows_seen = 0;
    for (const FixedBuiltinSpan& span : Spans()) {
        for (int i = 0; i < span.count; ++i) {
            const FixedBuiltin& row = span.rows[i];
            ++rows_seen;
            const char* name = nullptr;
            BuiltinRoutine routine = nullptr;
            // The starting values differ from what a row should give: -1 is a real read-back for a
            // varying count, so -2 is used there to show an output that was never written.
            int arg_count = -2, flag = -1;
            ASSERT_TRUE(Builtin_Get(Id(row.name), &name, &routine, &arg_count, &flag)) << row.name;
            // A varying count (BuiltinArgs) reads back as -1.
            EXPECT_EQ(arg_count, row.arg_count < 0 ? -1 : row.arg_count) << row.name;
            EXPECT_EQ(flag, row.flag) << row.name;
            // A row with its own routine has only its registration checked here, because its
            // answer may depend on the arguments.
            if (row.routine != nullptr) {
                EXPECT_EQ(routine, row.routine) << row.name;
                continue;
            }

            // A deque keeps its elements in place when it grows at the end. The args vector holds
            // pointers to them, and a growing vector of values would leave those pointers
            // dangling.
            std::deque<Value> storage;
            std::vector<const Value*> args;
            // A varying count is negative, so the loop does not run and the call gets no
            // arguments.
            for (int a = 0; a < row.arg_count; ++a) {
                // Rows with a usage text need text as their first argument; a number there would
                // print the usage line in place of the notice.
                if (Reads(row, 's', a) || (row.usage != nullptr && a == 0)) storage.emplace_back("x");
                else storage.emplace_back(1.0);
                args.push_back(&storage.back());
            }
            log.lines.clear();
            Reports().clear();
            Value result;
            Call(row.name, &result, args);
            // Reports()[0] is evaluated only when the expectation fails, which is when the list
            // has an entry.
            EXPECT_TRUE(Reports().empty()) << row.name << ": " << Reports()[0].text;
            switch (row.answer) {
            case FixedAnswer::kNone: EXPECT_EQ(result.v.Kind(), VALUE_UNDEFINED) << row.name; break;
            case FixedAnswer::kReal:
            case FixedAnswer::kMadeReal:
                EXPECT_EQ(result.v.Kind(), VALUE_REAL) << row.name;
                EXPECT_EQ(result.Real(), row.real) << row.name;
                break;
            case FixedAnswer::kText:
                EXPECT_EQ(result.v.Kind(), VALUE_STRING) << row.name;
                EXPECT_EQ(result.Text(), row.text) << row.name;
                break;
            }
            // A row without a notice must print nothing at all, so the expected list is then empty
            // rather than skipped.
            const std::vector<std::string> notice =
                row.notice ? std::vector<std::string>{row.notice} : std::vector<std::string>{};
            EXPECT_EQ(log.lines, notice) << row.name;
        }
    }
    // Without a lower bound, empty spans would let the loops above pass with nothing checked.
    EXPECT_GT(rows_seen, 300);
}

TEST_F(FixedBuiltins, NamedAnswersAndNoticeLines)
{
    EXPECT_EQ(CallText("facebook_status"), "IDLE");
    EXPECT_EQ(CallText("facebook_user_id"), "");
    EXPECT_EQ(CallText("openfeint_accept_challenge"), "");
    EXPECT_EQ(CallReal("achievement_login_status"), 0);
    Value one(1.0), text("t");
    EXPECT_EQ(CallReal("push_get_first_local_notification", {&one}), -1);

    struct Case {
        const char* name;
        int args;
        const char* line;
    } cases[] = {
        {"push_local_notification", 4, "Push notification functionality not supported on this platform\n"},
        {"win8_share_url", 3, "Windows8 functionality not supported\n"},
        {"win8_livetile_notification_end", 0, "Windows8 functionality not supported\n"},
        {"winphone_tile_count", 1, "Windows Phone functionality not supported on this platform\n"},
        {"winphone_tile_wide_content", 2, "Windows Phone functionality not supported on this platform\n"},
        {"achievement_event", 1, nullptr},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        // Every argument points to the same text value; a count of 0 gives an empty list.
        std::vector<const Value*> args(size_t(c.args), &text);
        Value result;
        Call(c.name, &result, args);
        // A null line means the log is not compared; that case only makes the call, and its output
        // is checked on the console below.
        if (c.line != nullptr) {
            EXPECT_EQ(log.lines, std::vector<std::string>{c.line}) << c.name;
        }
    }

    // The achievement event speaks on the output console.
    LineConsole debug;
    // The global must get its old value back before the local console is destroyed. The check in
    // between is a non-fatal EXPECT, so a mismatch cannot return early and skip the restore.
    tagIConsole* old_debug = DebugConsole;
    DebugConsole = &debug;
    Value event("level_done");
    EXPECT_EQ(CallReal("achievement_event", {&event}), 0);
    DebugConsole = old_debug;
    EXPECT_EQ(debug.lines, std::vector<std::string>{"Calling F_Vandu_AchievementEvent\n"});
}

TEST_F(FixedBuiltins, ConsoleMatchmakingAndVideoNamesAnswerMinusOneWhateverTheArguments)
{
    int names = 0;
    Value text("x"), undefined;
    for (const FixedBuiltinSpan& span : Spans()) {
        for (int i = 0; i < span.count; ++i) {
            const FixedBuiltin& row = span.rows[i];
            if (!IsConsoleName(row.name)) continue;
            ++names;
            int flag = 0;
            Builtin_Get(Id(row.name), nullptr, nullptr, nullptr, &flag);
            EXPECT_EQ(flag, 1) << row.name;
            std::vector<const Value*> args;
            // Arguments alternate from undefined, so a varying count gets undefined, text,
            // undefined. A routine that tried to read them as numbers could not pass unnoticed, as
            // reports must stay empty.
            for (int a = 0; a < (row.arg_count < 0 ? 3 : row.arg_count); ++a) args.push_back(a % 2 ? &text : &undefined);
            EXPECT_EQ(CallReal(row.name, args), -1) << row.name;
        }
    }
    // The sum is 185 names over all seven prefixes; adding or removing a console row means
    // changing it.
    EXPECT_EQ(names, 2 + 61 + 57 + 6 + 34 + 21 + 4);
    // Nothing is cleared inside the loops, so these two checks cover all the calls together.
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(log.lines.empty());
}

// Ids grow in the order of registration, so comparing two ids tells which name was registered
// first.
TEST_F(FixedBuiltins, PushBeforeTheFamilyStoreAppAfterAndConsoleNamesLast)
{
    const int push = Id("push_cancel_local_notification");
    const int first_of_family = Id("achievement_login");
    const int last_console = Id("video_set_volume");
    const int runtime = Id("@@typeof@@");
    const int win8 = Id("win8_livetile_tile_notification");
    EXPECT_LT(push, first_of_family);
    EXPECT_LT(last_console, runtime);
    EXPECT_LT(runtime, win8);
    for (const char* name : {"url_open", "os_get_info", "facebook_status", "md5_file", "analytics_event_ext",
                             "winphone_tile_cycle_images", "zkl_release_mode", "kxg_player_run",
                             "extension_stubfunc_string", "url_get_domain", "cloud_synchronise", "ads_enable"}) {
        EXPECT_GT(Id(name), push) << name;
        EXPECT_LT(Id(name), Id("ps4_share_screenshot_enable")) << name;
    }
}

TEST_F(FixedBuiltins, AdvertisingSlotsZeroToFourOnly)
{
    // Slots 4 and 5 sit on either side of the upper limit, and -1 lies just under the lower one.
    Value slot4(4.0), slot5(5.0), below(-1.0), word("not read");
    EXPECT_EQ(CallReal("ads_get_display_width", {&slot4}), 0);
    EXPECT_EQ(CallReal("ads_get_display_height", {&slot4}), 0);
    EXPECT_TRUE(Reports().empty());

    struct Case {
        const char* name;
        std::vector<const Value*> args;
    } cases[] = {
        {"ads_get_display_width", {&slot5}},
        {"ads_get_display_height", {&below}},
        {"ads_disable", {&slot5}},
        {"ads_disable", {&below}},
        // The slot is checked first; the other arguments are not read then.
        {"ads_move", {&word, &word, &slot5}},
    };
    for (const Case& c : cases) {
        Reports().clear();
        Value result;
        Call(c.name, &result, c.args);
        // This has to be an ASSERT, since the next lines index the first report. Exactly one also
        // shows that the text arguments of ads_move caused no report of their own.
        ASSERT_EQ(Reports().size(), 1u) << c.name;
        EXPECT_EQ(Reports()[0].text, "Illegal advertising slot number") << c.name;
        EXPECT_FALSE(Reports()[0].fatal);
        EXPECT_EQ(result.v.Kind(), VALUE_UNDEFINED) << c.name;
    }

    Reports().clear();
    Value result;
    Call("ads_disable", &result, {&slot4});
    Call("ads_move", &result, {&slot4, &slot4, &slot4});
    Call("Vandu_DisableAds", &result, {});  // registered without a slot: reads none
    EXPECT_TRUE(Reports().empty());
}

// Arguments after the name are taken two at a time. In the bad second pair, key and number pass,
// then key and key give the single report. A last argument without a partner is not reported.
TEST_F(FixedBuiltins, AnalyticsPairsMustBeTextThenNumber)
{
    Value name("level_start"), key("level"), number(3.0);
    struct Case {
        const char* what;
        std::vector<const Value*> args;
        bool shown;
    } cases[] = {
        {"a good pair", {&name, &key, &number}, false},
        {"two good pairs", {&name, &key, &number, &key, &number}, false},
        {"number then text", {&name, &number, &key}, true},
        {"a bad second pair", {&name, &key, &number, &key, &key}, true},
        {"an odd last argument", {&name, &key}, false},
        {"a name alone", {&name}, false},
    };
    for (const Case& c : cases) {
        Reports().clear();
        Value result;
        Call("analytics_event_ext", &result, c.args);
        if (c.shown) {
            ASSERT_EQ(Reports().size(), 1u) << c.what;
            EXPECT_EQ(Reports()[0].text, "malformed analytics parameter must be string, number pair") << c.what;
            EXPECT_FALSE(Reports()[0].fatal);
        } else {
            EXPECT_TRUE(Reports().empty()) << c.what;
        }
        EXPECT_EQ(result.v.Kind(), VALUE_UNDEFINED) << c.what;
    }
    // It takes any count, so byte code may call it with none: it reads none.
    int id = -1;
    BuiltinRoutine routine = nullptr;
    ASSERT_TRUE(Builtin_Find("analytics_event_ext", &id));
    ASSERT_TRUE(Builtin_Get(id, nullptr, &routine, nullptr, nullptr));
    Value result;
    // Calls the routine directly with a null argument array and a count of 0, so touching even the
    // name would read through null.
    routine(&result.v, nullptr, nullptr, 0, nullptr);
    EXPECT_TRUE(Reports().empty());
}

// A wrong argument replaces the notice with the usage line, yet the answer stays 0. The cycling
// call takes up to nine file names: three texts pass and ten are refused. A number among two
// arguments gives the same count error, although the count itself is allowed.
TEST_F(FixedBuiltins, PhoneTilesNeedTheirTextArguments)
{
    const std::string notice = "Windows Phone functionality not supported on this platform\n";
    Value number(7.0), text("tile.png");
    struct Case {
        const char* name;
        std::vector<const Value*> args;
        std::string line;
        bool count_error;
    } cases[] = {
        {"winphone_tile_title", {&number}, "incorrect arguments to winphone_tile_title( title )\n", false},
        {"winphone_tile_back_content_wide", {&number}, "incorrect arguments to winphone_tile_back_content_wide( content )\n",
         false},
        {"winphone_tile_front_image", {&number}, "incorrect arguments to winphone_tile_front_image( filename )\n", false},
        {"winphone_tile_title", {&text}, notice, false},
        {"winphone_tile_cycle_images", {&text, &text, &text}, notice, false},
        {"winphone_tile_cycle_images",
         std::vector<const Value*>(10, &text),
         "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n",
         true},
        {"winphone_tile_cycle_images",
         {&number, &text},
         "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n",
         true},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        Reports().clear();
        EXPECT_EQ(CallReal(c.name, c.args), 0) << c.name;
        EXPECT_EQ(log.lines, std::vector<std::string>{c.line}) << c.name;
        if (c.count_error) {
            ASSERT_EQ(Reports().size(), 1u) << c.name;
            EXPECT_EQ(Reports()[0].text, "Illegal argument count");
            EXPECT_FALSE(Reports()[0].fatal);
        } else {
            EXPECT_TRUE(Reports().empty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace platform_test
