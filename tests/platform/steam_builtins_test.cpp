// The steam_* built-ins: every name registered with its argument count and
// answering its default without the glue, and the user and application
// rows answering from the library once it runs.
#include "steam_test_support.h"

namespace {

using namespace steam_test;

// The kinds of default a row can give. The last one stands for a routine that writes nothing to
// its result, which a plain value check could not tell from a real answer.
enum class Answer { kReal, kInt64MinusOne, kEmptyText, kCallersResult };

// One expected registration: the name, the registered argument count and the answer given while
// the glue is not running.
struct Row {
    const char* name;
    int arg_count;
    Answer answer;
    // Compared for kReal rows alone; the other rows leave it at 0 and it has no meaning there.
    double real = 0;
};

// Short names that keep the table below to one line a row.
constexpr Answer R = Answer::kReal;
constexpr Answer I64 = Answer::kInt64MinusOne;
constexpr Answer T = Answer::kEmptyText;
constexpr Answer Keep = Answer::kCallersResult;

// Read {"steam_is_user_logged_on", 0, R, -1} as: no arguments, answers the real -1. Real defaults
// are not uniform: steam_initialised and steam_activate_overlay_store answer 0, for instance, so a
// new row needs its value checked rather than copied from its neighbour. The number of rows is
// compared with the registry's in the test below.
const Row kRows[] = {
    {"steam_initialised", 0, R, 0},
    {"steam_is_user_logged_on", 0, R, -1},
    {"steam_get_user_steam_id", 0, I64},
    {"steam_get_user_account_id", 0, R, -1},
    {"steam_get_app_id", 0, R, -1},
    {"steam_current_game_language", 1, T},
    {"steam_available_languages", 1, T},
    {"steam_get_persona_name", 0, T},
    {"steam_get_user_persona_name", 1, R, 0},
    {"steam_is_overlay_enabled", 0, R, -1},
    {"steam_is_overlay_activated", 0, R, -1},
    {"steam_activate_overlay", 1, R, -1},
    {"steam_activate_overlay_browser", 1, R, 0},
    {"steam_activate_overlay_user", 2, R, 0},
    {"steam_activate_overlay_store", 1, R, 0},
    {"steam_is_screenshot_requested", 0, R, -1},
    {"steam_send_screenshot", 3, R, -1},
    {"steam_stats_ready", 0, R, -1},
    {"steam_set_achievement", 1, R, -1},
    {"steam_get_achievement", 1, R, -1},
    {"steam_clear_achievement", 1, R, -1},
    {"steam_set_stat_int", 2, R, -1},
    {"steam_set_stat_float", 2, R, -1},
    {"steam_set_stat_avg_rate", 3, R, -1},
    {"steam_get_stat_int", 1, R, -1},
    {"steam_get_stat_float", 1, R, -1},
    {"steam_get_stat_avg_rate", 1, R, -1},
    {"steam_reset_all_stats", 0, Keep},
    {"steam_reset_all_stats_achievements", 0, Keep},
    {"steam_create_leaderboard", 3, R, -1},
    {"steam_upload_score", 2, R, -1},
    {"steam_upload_score_ext", 3, R, -1},
    {"steam_upload_score_buffer", 3, R, -1},
    {"steam_upload_score_buffer_ext", 4, R, -1},
    {"steam_download_scores", 3, R, -1},
    {"steam_download_scores_around_user", 3, R, -1},
    {"steam_download_friends_scores", 1, R, -1},
    {"steam_is_cloud_enabled_for_app", 0, R, -1},
    {"steam_is_cloud_enabled_for_account", 0, R, -1},
    {"steam_get_quota_total", 0, R, -1},
    {"steam_get_quota_free", 0, R, -1},
    {"steam_file_write", 3, R, -1},
    {"steam_file_write_file", 2, R, -1},
    {"steam_file_read", 1, T},
    {"steam_file_exists", 1, R, -1},
    {"steam_file_size", 1, R, -1},
    {"steam_file_persisted", 1, R, -1},
    {"steam_file_delete", 1, R, -1},
    {"steam_file_share", 1, R, -1},
    {"steam_publish_workshop_file", 4, R, -1},
    {"steam_ugc_num_subscribed_items", 0, R, -1},
    {"steam_ugc_get_subscribed_items", 1, R, -1},
    {"steam_ugc_subscribe_item", 1, R, -1},
    {"steam_ugc_unsubscribe_item", 1, R, -1},
    {"steam_ugc_get_item_install_info", 2, R, -1},
    {"steam_ugc_get_item_update_info", 2, R, -1},
    {"steam_ugc_download", 2, R, -1},
    {"steam_ugc_create_item", 2, R, -1},
    {"steam_ugc_start_item_update", 2, Keep},
    {"steam_ugc_set_item_title", 2, R, -1},
    {"steam_ugc_set_item_description", 2, R, -1},
    {"steam_ugc_set_item_visibility", 2, R, -1},
    {"steam_ugc_set_item_tags", 2, R, -1},
    {"steam_ugc_set_item_content", 2, R, -1},
    {"steam_ugc_set_item_preview", 2, R, -1},
    {"steam_ugc_submit_item_update", 2, R, -1},
    {"steam_ugc_get_item_update_progress", 2, R, -1},
    {"steam_ugc_request_item_details", 2, R, -1},
    {"steam_ugc_create_query_user", 4, I64},
    {"steam_ugc_create_query_user_ex", 7, I64},
    {"steam_ugc_create_query_all", 3, I64},
    {"steam_ugc_create_query_all_ex", 5, I64},
    {"steam_ugc_query_set_cloud_filename_filter", 2, R, -1},
    {"steam_ugc_query_set_match_any_tag", 2, R, -1},
    {"steam_ugc_query_set_search_text", 2, R, -1},
    {"steam_ugc_query_set_ranked_by_trend_days", 2, R, -1},
    {"steam_ugc_query_add_required_tag", 2, R, -1},
    {"steam_ugc_query_add_excluded_tag", 2, R, -1},
    {"steam_ugc_query_set_return_long_description", 2, R, -1},
    {"steam_ugc_query_set_return_total_only", 2, R, -1},
    {"steam_ugc_query_set_allow_cached_response", 2, R, -1},
    {"steam_ugc_send_query", 1, R, -1},
};

// The registry's call releases the result first; the routine is called
// directly so a result it leaves alone keeps the caller's value. The
// arguments are undefined: any fetch of them would raise an error.
void CheckDefault(const Row& row)
{
    // Adds the built-in's name to failures raised below, which would otherwise show the same
    // source line for any row.
    SCOPED_TRACE(row.name);
    int id = -1;
    ASSERT_TRUE(Builtin_Find(row.name, &id));
    const char* name = nullptr;
    BuiltinRoutine routine = nullptr;
    // Start values that no row expects, so a lookup that left the count unwritten would fail the
    // comparison below instead of passing by chance.
    int arg_count = -2, flag = -1;
    ASSERT_TRUE(Builtin_Get(id, &name, &routine, &arg_count, &flag));
    EXPECT_EQ(arg_count, row.arg_count);
    // Sized to the row's count, so the routine is given as many arguments as it was registered
    // with.
    std::vector<RValue> args(size_t(row.arg_count), RValue_MakeUndefined());
    // 42 differs from the defaults in the table, which are 0, -1 or empty text. Finding it
    // afterwards shows that the routine did not touch the result.
    Value result(42.0);
    routine(&result.v, nullptr, nullptr, row.arg_count, args.data());
    // The kind is compared as well as the value, since a real -1 and an int64 -1 are different
    // answers to a script.
    switch (row.answer) {
    case Answer::kReal:
        EXPECT_EQ(result.v.Kind(), VALUE_REAL);
        EXPECT_EQ(result.Real(), row.real);
        break;
    case Answer::kInt64MinusOne:
        // These rows stand for handles and ids of 64 bits, so a real -1 would be a failure here.
        EXPECT_EQ(result.v.Kind(), VALUE_INT64);
        EXPECT_EQ(result.v.v64, -1);
        break;
    case Answer::kEmptyText:
        EXPECT_EQ(result.v.Kind(), VALUE_STRING);
        EXPECT_EQ(result.Text(), "");
        break;
    case Answer::kCallersResult:
        EXPECT_EQ(result.v.Kind(), VALUE_REAL);
        EXPECT_EQ(result.Real(), 42.0);
        break;
    }
}

TEST_F(SteamTest, WithoutTheGlueEveryBuiltinAnswersItsDefaultReadingNoArgument)
{
    // Registers the names with no application id set and without calling Start(), so the rows are
    // tried while the library is not running.
    Header_Settings().steam_app_id = 0;
    InitSteamFunctions();
    ASSERT_EQ(std::size(kRows), 82u);
    size_t count = 0;
    Steam_BuiltinRows(&count);
    // Ties the table to the registered rows: a built-in added there without a row in kRows fails
    // here instead of going untested.
    EXPECT_EQ(count, std::size(kRows));
    for (const Row& row : kRows) CheckDefault(row);
    // Undefined arguments would have raised errors if fetched, so an empty list shows that none
    // was read. The message is built on failure alone, when element 0 exists.
    EXPECT_TRUE(platform_test::Reports().empty()) << platform_test::Reports()[0].text;
}

TEST_F(SteamTest, UserAndApplicationRowsAnswerFromTheLibrary)
{
    // The account id is the low half of the user id, read unsigned.
    FakeSteam().steam_id = 0x01100001F0000005ull;
    FakeSteam().persona_name = "Fencer";
    Start();
    EXPECT_EQ(CallReal("steam_is_user_logged_on"), 1);
    // Changed after Start(), and the next call answers 0: the log-on state is asked from the
    // library again and not remembered.
    FakeSteam().logged_on = false;
    EXPECT_EQ(CallReal("steam_is_user_logged_on"), 0);

    Value id;
    // Uses Call because CallReal expects a real, and this answer is an int64.
    Call("steam_get_user_steam_id", &id);
    EXPECT_EQ(id.v.Kind(), VALUE_INT64);
    // Compared as unsigned, to match the type of the id that was set in the fake library.
    EXPECT_EQ(uint64_t(id.v.v64), 0x01100001F0000005ull);
    // The low 32 bits of 0x01100001F0000005 are 0xF0000005, which is 4026531845. The top bit is
    // set on purpose: read as signed, the same bits would give -268435451.
    EXPECT_EQ(CallReal("steam_get_user_account_id"), double(0xF0000005u));
    FakeSteam().app_id = 999;  // read once at start-up
    EXPECT_EQ(CallReal("steam_get_app_id"), 480);

    // Both language built-ins are registered with one argument, so one is passed to match,
    // although the default rows show them answering without reading it.
    const Value unused(0.0);
    EXPECT_EQ(CallText("steam_current_game_language", {&unused}), "english");
    EXPECT_EQ(CallText("steam_available_languages", {&unused}), "english,german");
    EXPECT_EQ(CallText("steam_get_persona_name"), "Fencer");
}

}  // namespace
