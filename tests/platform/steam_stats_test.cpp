// Steam statistics and achievements: nothing before the values arrived,
// notices of other games ignored, reads and writes through the built-ins,
// and one store per step while a change waits, retried until accepted.
#include "steam_test_support.h"

namespace {

using namespace steam_test;

// The starting values differ from the default answer where it matters: "kills" is 3 and VETERAN is
// earned, so a real read cannot be mistaken for the 0 that a refused read gives.
class SteamStats : public SteamTest {
protected:
    void SetUp() override
    {
        // The base step resets the fake library, so the values are filled in after it.
        SteamTest::SetUp();
        FakeSteam().int_stats = {{"kills", 3}};
        FakeSteam().float_stats = {{"distance", 1.5f}, {"rate", 0}};
        FakeSteam().achievements = {{"FIRST_BLOOD", false}, {"VETERAN", true}};
    }
};

TEST_F(SteamStats, BeforeTheValuesArriveEveryReadAndWriteAnswersZeroAndNothingIsKept)
{
    Start();
    const Value name("FIRST_BLOOD"), kills("kills"), five(5.0);
    EXPECT_EQ(CallReal("steam_stats_ready"), 0);
    EXPECT_EQ(CallReal("steam_set_achievement", {&name}), 0);
    EXPECT_EQ(CallReal("steam_set_stat_int", {&kills, &five}), 0);
    EXPECT_EQ(CallReal("steam_get_stat_int", {&kills}), 0);
    // The fake's own values are looked at directly, because an answer of 0 alone would not prove
    // that the write was dropped before it reached the library.
    EXPECT_FALSE(FakeSteam().achievements["FIRST_BLOOD"]);
    EXPECT_EQ(FakeSteam().int_stats["kills"], 3);

    StatsArrive();
    EXPECT_TRUE(log.Has("Received stats and achievements from Steam\n"));
    EXPECT_EQ(CallReal("steam_get_achievement", {&name}), 0);
    // StatsArrive() has already run one update; this second one gives a change left over from the
    // early writes another step in which to show itself.
    Steam_Update();
    EXPECT_EQ(LogCount("StoreStats called\n"), 0) << "the early writes left nothing to store";
}

TEST_F(SteamStats, NoticesOfAnotherGameOrAFailedRequestLeaveTheValuesMissing)
{
    Start();
    // Taken after Start(), so the comparison below covers just what the notice for application 481
    // adds, which must be nothing.
    const size_t start_lines = log.lines.size();  // the services' own start-up lines
    FakeSteam_Notice(UserStatsReceived_t {kAppId + 1, k_EResultOK, 0});
    Steam_Update();
    EXPECT_EQ(CallReal("steam_stats_ready"), 0);
    EXPECT_EQ(log.lines.size(), start_lines);

    // The right game but a result other than k_EResultOK: the values stay missing, and this time
    // the result number is logged.
    FakeSteam_Notice(UserStatsReceived_t {kAppId, 2, 0});
    Steam_Update();
    EXPECT_EQ(CallReal("steam_stats_ready"), 0);
    EXPECT_TRUE(log.Has("RequestStats - failed: 2\n"));
}

TEST_F(SteamStats, StoreAndAchievementNoticesAreLoggedByResult)
{
    Start();
    const struct {
        int32_t result;
        const char* line;
    } cases[] = {
        {k_EResultOK, "StoreStats - success\n"},
        {k_EResultInvalidParam, "StoreStats - some failed to validate\n"},
        {2, "Error storing stats\n"},
    };
    for (const auto& c : cases) {
        log.lines.clear();
        FakeSteam_Notice(UserStatsStored_t {kAppId, c.result});
        // The same result for application 481 arrives in the same step. Comparing the whole log
        // with a single line shows that this second notice left no trace.
        FakeSteam_Notice(UserStatsStored_t {kAppId + 1, c.result});
        Steam_Update();
        EXPECT_EQ(log.lines, std::vector<std::string> {c.line});
    }
    log.lines.clear();
    UserAchievementStored_t stored {};
    stored.m_nGameID = kAppId;
    FakeSteam_Notice(stored);
    Steam_Update();
    EXPECT_EQ(log.lines, std::vector<std::string> {"achievement store SUCCESS\n"});
}

TEST_F(SteamStats, ReadsAndWritesGoThroughTheLibrary)
{
    Start();
    StatsArrive();
    const Value kills("kills"), distance("distance"), rate("rate"), missing("no_such_stat");
    // 2.25 and the rate 10 / 4 = 2.5 are exact in binary floating point, so they survive the float
    // statistics and can be compared with EXPECT_EQ.
    const Value seven(7.0), far(2.25), ten(10.0), four(4.0);
    const Value first("FIRST_BLOOD"), veteran("VETERAN"), unknown("NO_SUCH_ACHIEVEMENT");

    EXPECT_EQ(CallReal("steam_get_stat_int", {&kills}), 3);
    EXPECT_EQ(CallReal("steam_set_stat_int", {&kills, &seven}), 1);
    EXPECT_EQ(CallReal("steam_get_stat_int", {&kills}), 7);
    EXPECT_EQ(CallReal("steam_set_stat_float", {&distance, &far}), 1);
    EXPECT_EQ(CallReal("steam_get_stat_float", {&distance}), 2.25);
    EXPECT_EQ(CallReal("steam_set_stat_avg_rate", {&rate, &ten, &four}), 1);
    EXPECT_EQ(CallReal("steam_get_stat_avg_rate", {&rate}), 2.5);

    // Names the application does not define.
    EXPECT_EQ(CallReal("steam_get_stat_int", {&missing}), 0);
    EXPECT_EQ(CallReal("steam_get_stat_float", {&missing}), 0);
    // An unknown name reads as 0, just like a statistic that is really 0; the refused write is
    // what tells the two apart.
    EXPECT_EQ(CallReal("steam_set_stat_int", {&missing, &seven}), 0);
    EXPECT_EQ(CallReal("steam_get_achievement", {&unknown}), 0);
    EXPECT_EQ(CallReal("steam_set_achievement", {&unknown}), 0);

    EXPECT_EQ(CallReal("steam_get_achievement", {&veteran}), 1);
    EXPECT_EQ(CallReal("steam_get_achievement", {&first}), 0);
    EXPECT_EQ(CallReal("steam_set_achievement", {&first}), 1);
    EXPECT_EQ(CallReal("steam_get_achievement", {&first}), 1);
    EXPECT_EQ(CallReal("steam_clear_achievement", {&veteran}), 1);
    EXPECT_EQ(CallReal("steam_get_achievement", {&veteran}), 0);
}

TEST_F(SteamStats, ChangesOfOneStepAreStoredOnceAtTheNextStep)
{
    Start();
    StatsArrive();
    const Value kills("kills"), one(1.0), first("FIRST_BLOOD");
    // Two changes of different kinds wait together, yet the next update makes one store for both.
    EXPECT_EQ(CallReal("steam_set_stat_int", {&kills, &one}), 1);
    EXPECT_EQ(CallReal("steam_set_achievement", {&first}), 1);
    Steam_Update();
    EXPECT_EQ(LogCount("StoreStats called\n"), 1);
    EXPECT_EQ(FakeSteam_Count("StoreStats"), 1);
    Steam_Update();
    EXPECT_EQ(FakeSteam_Count("StoreStats"), 1) << "nothing changed since";

    // A refused store is asked again at every step until accepted.
    FakeSteam().store_accepts = false;
    // "kills" already holds 1, but writing the same value again still counts as a change that has
    // to be stored.
    EXPECT_EQ(CallReal("steam_set_stat_int", {&kills, &one}), 1);
    for (int step = 0; step < 3; ++step) Steam_Update();
    // One accepted store from before plus three refused ones, one for each step: 1 + 3 = 4.
    EXPECT_EQ(LogCount("StoreStats called\n"), 4);
    FakeSteam().store_accepts = true;
    Steam_Update();
    Steam_Update();
    // The first of the two updates makes the fifth call, which is accepted; the second finds
    // nothing waiting and adds none.
    EXPECT_EQ(FakeSteam_Count("StoreStats"), 5);
}

TEST_F(SteamStats, ResetsAnswerNothingToTheScriptAndStoreAtTheNextStep)
{
    Start();
    StatsArrive();
    EXPECT_EQ(Steam_ResetAllStats(true), 1);
    EXPECT_EQ(FakeSteam_Count("ResetAllStats achievements"), 1);
    EXPECT_FALSE(FakeSteam().achievements["VETERAN"]);
    Steam_Update();
    EXPECT_EQ(FakeSteam_Count("StoreStats"), 1);

    // The built-ins leave the caller's result as it was.
    for (const char* name : {"steam_reset_all_stats", "steam_reset_all_stats_achievements"}) {
        SCOPED_TRACE(name);
        // The routine is called directly with a result that already holds 42, so an untouched
        // result can be told from one set to 0.
        int id = -1;
        ASSERT_TRUE(Builtin_Find(name, &id));
        RValue result = RValue_MakeReal(42);
        Builtin_Record(id)->routine(&result, nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(result.Kind(), VALUE_REAL);
        EXPECT_EQ(result.val, 42);
    }
    // The plain count is 1 although other entries begin with the same text, so whole entries are
    // compared. The achievements entry stands at 2: the direct call above and the second built-in.
    EXPECT_EQ(FakeSteam_Count("ResetAllStats"), 1);
    EXPECT_EQ(FakeSteam_Count("ResetAllStats achievements"), 2);
    Steam_Update();
    // Both resets of the loop fall into one step and share one store, which makes 1 + 1 = 2.
    EXPECT_EQ(FakeSteam_Count("StoreStats"), 2);
}

}  // namespace
