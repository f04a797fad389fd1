// The Steam glue's base: when the library is looked for and where, a library
// lacking entry points, start-up against the stand-in library, the call
// result binding, the step hook and the shutdown order.
#include "steam_test_support.h"

#include <filesystem>

namespace {

using namespace steam_test;
namespace fs = std::filesystem;

// Compares only the start of each line, because what follows is an error text from the system's
// loader and differs between machines. Searching backwards from position 0 can match at position 0
// alone, which makes it a prefix test.
bool LoggedStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST_F(SteamTest, ApplicationIdZeroDoesNotLookForTheLibrary)
{
    Header_Settings().steam_app_id = 0;
    InitSteamFunctions();
    EXPECT_FALSE(Steam_IsInitialised());
    EXPECT_TRUE(FakeSteam().journal.empty()) << "the library was not even opened";
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(Steam_FailureReason(), "");
}

TEST_F(SteamTest, WithoutTheLibraryTheLoadIsLoggedAndNoSteamEventEverArrives)
{
    Steam_SetLibraryPath((game / "libsteam_api.so").string());
    InitSteamFunctions();
    EXPECT_FALSE(Steam_IsInitialised());
    // Stops the test here if fewer than two lines were logged, as both are indexed below.
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_TRUE(LoggedStartingWith(log.lines, "ERROR: Failed to load libsteam_api.so error ")) << log.lines[0];
    EXPECT_NE(log.lines[1].find("libsteam_api.so"), std::string::npos) << "the loader's reason follows";
    EXPECT_EQ(Steam_FailureReason(), "Error loading libsteam_api.so");

    const Value user(1234.0);
    // The request is refused with 0 and opens no asynchronous record, so a script that waits on it
    // gets no event. The empty request count at the end confirms that nothing is left pending.
    EXPECT_EQ(CallReal("steam_get_user_persona_name", {&user}), 0);
    EXPECT_EQ(CallReal("steam_initialised"), 0);
    EXPECT_TRUE(Step().empty());
    EXPECT_EQ(AsyncRequest_Count(), 0);
}

TEST_F(SteamTest, TheLibraryIsOpenedOnlyFromTheExecutablesFolder)
{
    // A copy in the working folder (the game's) is not the one beside the executable.
    fs::copy_file(STEAM_FAKE_LIBRARY, game / "libsteam_api.so");
    fs::create_directories(root / "bin");
    Steam_SetLibraryPath("");
    // This folder exists but holds no library, while the working folder has a usable copy. A
    // search by bare name through the working folder would succeed here and break the expectation.
    Runner_Settings().exe_path = (root / "bin" / "runner").string();
    EXPECT_FALSE(Steam_Init());
    EXPECT_TRUE(LoggedStartingWith(log.lines, "ERROR: Failed to load libsteam_api.so error "));

    // The failed attempt is cleared before the second one. Only the folder of the executable's
    // path changes then, and no file called runner has to exist in it.
    Steam_Reset();
    Runner_Settings().exe_path = (fs::path(STEAM_FAKE_LIBRARY).parent_path() / "runner").string();
    EXPECT_TRUE(Steam_Init());
}

TEST_F(SteamTest, ALibraryLackingTwoEntryPointsNamesEachAndFailsToLoad)
{
    Steam_SetLibraryPath(STEAM_FAKE_PARTIAL_LIBRARY);
    EXPECT_FALSE(Steam_LoadLibrary());
    EXPECT_EQ(Steam_FailureReason(), "Failed to find steam api functions");
    std::vector<std::string> missing;
    // Collects one line for each entry point not found. Two are expected, so the search must go on
    // after the first failure and not stop at SteamAPI_InitSafe.
    for (const std::string& l : log.lines)
        if (l.rfind("ERROR: Failed to find function ", 0) == 0) missing.push_back(l);
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].rfind("ERROR: Failed to find function SteamAPI_InitSafe error ", 0), 0u);
    EXPECT_EQ(missing[1].rfind("ERROR: Failed to find function SteamAPI_UnregisterCallResult error ", 0), 0u);

    // The first half calls the loader directly and reads the stored reason. This half goes through
    // the normal start-up, where the same reason must also reach the log.
    Steam_Reset();
    Steam_SetLibraryPath(STEAM_FAKE_PARTIAL_LIBRARY);
    InitSteamFunctions();
    EXPECT_FALSE(Steam_IsInitialised());
    EXPECT_TRUE(log.Has("Failed to find steam api functions\n"));
}

TEST_F(SteamTest, ARefusedInitialisationLeavesTheGlueOff)
{
    FakeSteam().init_succeeds = false;
    InitSteamFunctions();
    EXPECT_FALSE(Steam_IsInitialised());
    // Nothing may be registered with a library that refused to start, so the services must not be
    // started before the initialisation has succeeded.
    EXPECT_TRUE(FakeSteam().callbacks.empty());
    EXPECT_EQ(CallReal("steam_stats_ready"), -1);
}

TEST_F(SteamTest, StartUpAsksEachInterfaceByItsVersionAndStartsTheServicesInOrder)
{
    Start();
    const std::vector<std::string> versions = {
        "SteamUser018",
        "SteamFriends015",
        "SteamUtils007",
        "STEAMUSERSTATS_INTERFACE_VERSION011",
        "STEAMAPPS_INTERFACE_VERSION007",
        "STEAMREMOTESTORAGE_INTERFACE_VERSION013",
        "STEAMSCREENSHOTS_INTERFACE_VERSION002",
        "STEAMUGC_INTERFACE_VERSION007",
    };
    EXPECT_EQ(FakeSteam().versions_asked, versions);
    // RequestCurrentStats comes after 1101 to 1103 because its answer needs a registered handler.
    // Next come screenshots with 2302, friends with 331 and 304, and the workshop with 1321, 1322
    // and 3405. Cloud storage registers no callback and so leaves no line. The comparison is
    // exact, so a new callback in any service must be added here and in the shutdown test.
    const std::vector<std::string> journal = {
        "SteamAPI_Init",         "RegisterCallback 1101", "RegisterCallback 1102", "RegisterCallback 1103",
        "RequestCurrentStats",   "RegisterCallback 2302", "RegisterCallback 331",  "RegisterCallback 304",
        "RegisterCallback 1321", "RegisterCallback 1322", "RegisterCallback 3405",
    };
    EXPECT_EQ(FakeSteam().journal, journal);
    EXPECT_TRUE(FakeSteam().screenshots_hooked);
    EXPECT_EQ(CallReal("steam_initialised"), 1);
}

TEST_F(SteamTest, TheWarningHookLogsTheLibrarysTextAsItIs)
{
    Start();
    // An assertion, since the next step calls through this pointer.
    ASSERT_EQ(FakeSteam().warning_hook, &Steam_WarningHook);
    // The text holds %s and %n on purpose. If it were used as a format string, those would read
    // arguments that were not passed; it has to be logged as plain data.
    FakeSteam().warning_hook(1, "disk 100%s %n full");
    EXPECT_EQ(log.lines.back(), "disk 100%s %n full");
}

TEST_F(SteamTest, TheStepHookRunsTheLibrarysCallbacksOnlyWhileInitialised)
{
    // Before start-up the hook must do nothing, because there is no started library to call.
    // Afterwards one update gives exactly one run.
    Steam_Update();
    EXPECT_EQ(FakeSteam_Count("SteamAPI_RunCallbacks"), 0);
    Start();
    Steam_Update();
    EXPECT_EQ(FakeSteam_Count("SteamAPI_RunCallbacks"), 1);
}

// A call result over a record of the tests' own.
struct TestResult_t {
    enum { k_iCallback = 9901 };
    int32_t value;
};

struct ResultCatcher {
    std::vector<std::pair<int32_t, bool>> seen;
    // Copies the value out at once, because the record belongs to the caller and may be gone once
    // the handler returns.
    void On(TestResult_t* r, bool io_failure) { seen.push_back({r->value, io_failure}); }
};

TEST_F(SteamTest, ACallResultAnswersOnlyItsOwnHandle)
{
    Start();
    ResultCatcher catcher;
    CCallResult<ResultCatcher, TestResult_t> result;
    const TestResult_t record {42};

    // Another handle's result is ignored and the binding stays.
    result.Set(5, &catcher, &ResultCatcher::On);
    TestResult_t other {7};
    // Calls the binding directly with handle 6 while it is bound to 5, so the binding's own check
    // is tested without the library's lookup by handle.
    result.Run(&other, false, 6);
    EXPECT_TRUE(catcher.seen.empty());
    EXPECT_EQ(result.Handle(), 5u);

    // Binding again unbinds first: the old handle no longer answers.
    result.Set(8, &catcher, &ResultCatcher::On);
    EXPECT_EQ(FakeSteam_Count("UnregisterCallResult 5"), 1);
    FakeSteam_CompleteCall(5, &record, sizeof record, false);
    Steam_Update();
    EXPECT_TRUE(catcher.seen.empty());

    // Its own handle answers once, with the failure flag, unbound before the handler.
    FakeSteam_CompleteCall(8, &record, sizeof record, true);
    Steam_Update();
    ASSERT_EQ(catcher.seen.size(), 1u);
    // The record still arrives when the call failed; the flag travels beside it, and the handler
    // has to look at it before trusting the value.
    EXPECT_EQ(catcher.seen[0], std::make_pair(42, true));
    EXPECT_FALSE(result.IsActive());

    // Handle 0 is never registered, so nothing ever answers it.
    result.Set(0, &catcher, &ResultCatcher::On);
    EXPECT_EQ(FakeSteam_Count("RegisterCallResult 0"), 0);
    FakeSteam_CompleteCall(0, &record, sizeof record, false);
    Steam_Update();
    // The binding was set to 0 and is run with 0, so comparing the handles alone would let this
    // through. The count stays at 1, the answer to handle 8. The cast is there because Run takes a
    // pointer to a non-const record.
    result.Run(const_cast<TestResult_t*>(&record), false, 0);
    EXPECT_EQ(catcher.seen.size(), 1u);
}

TEST_F(SteamTest, ACallResultDestroyedWhileBoundUnbindsItself)
{
    Start();
    ResultCatcher catcher;
    {
        // The inner scope ends the binding while handle 11 is still unanswered. The library keeps
        // a raw pointer to it, so without unbinding in the destructor a late answer would reach a
        // dead object.
        CCallResult<ResultCatcher, TestResult_t> result;
        result.Set(11, &catcher, &ResultCatcher::On);
    }
    EXPECT_EQ(FakeSteam_Count("UnregisterCallResult 11"), 1);
    EXPECT_TRUE(FakeSteam().call_results.empty());
}

TEST_F(SteamTest, ShutdownEndsTheServicesInOrderThenTheLibrary)
{
    Start();
    // Drops the start-up lines, so the list below holds the shutdown alone.
    FakeSteam().journal.clear();
    Steam_Shutdown();
    EXPECT_EQ(log.lines.back(), "Steam_Shutdown\n");
    // Statistics, cloud, screenshots, friends, workshop; each object's
    // callbacks go in reverse order of their making.
    const std::vector<std::string> journal = {
        "UnregisterCallback 1103", "UnregisterCallback 1102", "UnregisterCallback 1101", "UnregisterCallback 2302",
        "UnregisterCallback 304",  "UnregisterCallback 331",  "UnregisterCallback 3405", "UnregisterCallback 1322",
        "UnregisterCallback 1321", "SteamAPI_Shutdown",
    };
    // Friends registered 331 and then 304, and here 304 goes first; the workshop likewise ends
    // with 3405, 1322, 1321. SteamAPI_Shutdown has to be last, since each unregistration still
    // calls into the library.
    EXPECT_EQ(FakeSteam().journal, journal);
    EXPECT_TRUE(FakeSteam().callbacks.empty());
    EXPECT_FALSE(Steam_IsInitialised());
    EXPECT_EQ(CallReal("steam_initialised"), 0);

    // Once down it stays quiet.
    const size_t lines = log.lines.size();
    // A second shutdown and a late update must add no log line and make no call. The run count can
    // be compared with 0 because the journal was cleared before the first shutdown.
    Steam_Shutdown();
    Steam_Update();
    EXPECT_EQ(log.lines.size(), lines);
    EXPECT_EQ(FakeSteam_Count("SteamAPI_RunCallbacks"), 0);
}

TEST_F(SteamTest, ShutdownOfAGlueThatNeverStartedLogsNothing)
{
    Header_Settings().steam_app_id = 0;
    InitSteamFunctions();
    // With application id 0 nothing was started, so even the usual "Steam_Shutdown" line is
    // absent.
    Steam_Shutdown();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(FakeSteam().journal.empty());
}

}  // namespace
