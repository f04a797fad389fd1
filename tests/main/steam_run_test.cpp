// The Steam glue in whole runs: a game naming an application id starts it
// during the registration of the built-ins, its step hook runs once per
// step, and the end of the run shuts it down.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "../platform/steam_fake/fake_steam.h"
#include "core/system/console.h"
#include "core/values/rvalue.h"
#include "game_harness.h"
#include "main/install.h"
#include "platform/steam/steam_glue.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"

namespace {

using namespace harness;

// Calls a built-in by name with no instances and no arguments, so it suits only functions that
// need neither. An unknown name and a result that is not a real both give -999, which keeps them
// apart from the 0, 1 and -1 the tests expect.
double CallBuiltin(const char* name)
{
    int id = -1;
    if (!Builtin_Find(name, &id)) return -999;
    RValue result = RValue_MakeUndefined();
    Code_CallBuiltin(nullptr, nullptr, &result, 0, id, nullptr);
    // The number is copied out before the value is freed.
    const double value = result.Kind() == VALUE_REAL ? result.val : -999;
    RValue_Free(&result);
    return value;
}

// The create event keeps the `seen` pointer, so the vector must outlive the run. It pushes the
// initialised flag first and the application id second, the order in which the tests compare them.
Game SteamGame(uint32_t app_id, std::vector<double>* seen)
{
    Game game;
    game.header.steam_app_id = app_id;
    const int obj = game.AddObject("obj_probe");
    game.On(obj, EVENT_CREATE, 0, game.Code([seen](CInstance*, CInstance*) {
        seen->push_back(CallBuiltin("steam_initialised"));
        seen->push_back(CallBuiltin("steam_get_app_id"));
    }));
    game.Place(game.AddRoom("room_start"), obj);
    game.frame_limit = 5;
    // The pump, the data hook and the library path are set after Runner_InstallAll, so that the
    // installation cannot replace them.
    game.configure = [] {
        Runner_Settings().headless = true;
        Runner_InstallAll();
        Timing_SetMessagePump(Pump);  // the harness's clock, not the window's
        GameData_Hooks().get_game_data = FillDescriptor;
        Steam_SetLibraryPath(STEAM_FAKE_LIBRARY);
    };
    return game;
}

struct SteamRun : ::testing::Test {
    // The tests compare exact call counts and an empty journal, so each one must start without
    // calls left by another.
    void SetUp() override { FakeSteam_Reset(); }
    void TearDown() override
    {
        Runner_ResetInstalled();
        ResetAll();
        FakeSteam_Reset();
    }
};

TEST_F(SteamRun, AGameNamingAnApplicationRunsTheGlueFromStartToShutdown)
{
    std::vector<double> seen;
    Game game = SteamGame(480, &seen);
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    // The create event already sees 1 and 480, so the start-up came before the first room's
    // instances.
    EXPECT_EQ(seen, (std::vector<double> {1, 480}));
    const std::vector<std::string>& journal = FakeSteam().journal;
    EXPECT_EQ(FakeSteam_Count("SteamAPI_Init"), 1);
    EXPECT_EQ(FakeSteam_Count("SteamAPI_RunCallbacks"), g_frames) << "one step per frame";
    // Fatal on purpose: back() on an empty vector is undefined.
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back(), "SteamAPI_Shutdown");
    EXPECT_FALSE(Steam_IsInitialised());
}

TEST_F(SteamRun, AGameNamingNoApplicationNeverTouchesTheLibrary)
{
    std::vector<double> seen;
    Game game = SteamGame(0, &seen);
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    // The -1 is the built-in's own answer; a name not found would have given -999.
    EXPECT_EQ(seen, (std::vector<double> {0, -1}));
    EXPECT_TRUE(FakeSteam().journal.empty());
}

TEST_F(SteamRun, AMissingLibraryIsReportedOnStandardOutputAndInTheDebugOutputFile)
{
    const std::string file = testing::TempDir() + "steam_debugoutput_" + std::to_string(getpid()) + ".txt";
    std::remove(file.c_str());
    std::vector<double> seen;
    Game game = SteamGame(480, &seen);
    // Replaces the whole configure step of SteamGame, so the common settings are repeated here.
    game.configure = [file] {
        Runner_Settings().headless = true;
        Runner_InstallAll();
        Timing_SetMessagePump(Pump);
        GameData_Hooks().get_game_data = FillDescriptor;
        Steam_SetLibraryPath("/nonexistent/libsteam_api.so");
        // What -debugoutput FILE sets; the console itself is not headless.
        Console_Settings().debug_output_file = file;
        Console_Settings().debug_output_on = true;
    };
    testing::internal::CaptureStdout();
    const int status = game.Run();
    // The capture ends and the console settings are reset before the first fatal check, so a
    // failed run cannot leave either in force for later tests.
    const std::string out = testing::internal::GetCapturedStdout();
    Console_ResetSettings();
    ASSERT_EQ(status, 0) << (g_errors.empty() ? "" : g_errors.front());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], 0) << "not initialised";
    std::ifstream in(file);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Both outputs must carry the message and the full path; the error text itself is not
    // compared.
    for (const std::string& text : {out, written}) {
        EXPECT_NE(text.find("ERROR: Failed to load libsteam_api.so error "), std::string::npos) << text;
        EXPECT_NE(text.find("/nonexistent/libsteam_api.so"), std::string::npos) << text;
    }
    std::remove(file.c_str());
}

}  // namespace
