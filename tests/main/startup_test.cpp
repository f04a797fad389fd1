// The whole start-up with every subsystem installed: the logged steps in
// order, the built-in groups in their table order, every family reachable
// by name from the compiled game's reference table, and the program itself
// run headless and without a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/child_process.h"
#include "game_harness.h"
#include "main/install.h"
#include "platform/builtins/platform_state.h"
#include "runner/base/command_line.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/builtins/constants.h"
#include "../support/line_console.h"

namespace {

using namespace harness;

// One built-in of each group that registers any, by the names games use.
BuiltinRef g_refs[] = {
    {"sqrt", -2},           {"draw_set_colour", -2},  {"file_exists", -2},   {"ini_close", -2},
    {"sprite_get_width", -2}, {"keyboard_check_pressed", -2}, {"d3d_set_fog", -2}, {"debug_get_callstack", -2},
    {"ds_list_create", -2}, {"audio_play_sound", -2}, {"gamepad_button_check", -2}, {"buffer_create", -2},
    {"os_get_info", -2},    {"window_get_width", -2}, {"no_such_builtin", -2},
};
BuiltinRef* g_ref_table[] = {&g_refs[0], &g_refs[1], &g_refs[2],  &g_refs[3],  &g_refs[4],
                             &g_refs[5], &g_refs[6], &g_refs[7],  &g_refs[8],  &g_refs[9],
                             &g_refs[10], &g_refs[11], &g_refs[12], &g_refs[13], &g_refs[14], nullptr};

GameDataDescriptor* DescriptorWithRefs(GameDataDescriptor* d)
{
    FillDescriptor(d);
    d->builtin_refs = g_ref_table;
    return d;
}

struct StartupTest : ::testing::Test {
    LogLines log;  // the start-up announcements, and the boxes a headless run logs
    tagIConsole* saved_debug = DebugConsole;
    StartupTest() { DebugConsole = &log; }
    ~StartupTest() override { DebugConsole = saved_debug; }

    void TearDown() override
    {
        Runner_ResetInstalled();
        ResetAll();
    }

    // Position of the first line equal to `text` at or after `from`; -1 when absent.
    int Find(const std::string& text, int from = 0) const
    {
        for (int i = from; i < int(log.lines.size()); ++i)
            if (log.lines[size_t(i)] == text) return i;
        return -1;
    }
};

Game OneRoomGame(std::vector<std::string>* seen_in_create)
{
    Game game;
    game.header.window_width = 320;
    game.header.window_height = 200;
    const int obj = game.AddObject("obj_probe");
    game.On(obj, EVENT_CREATE, 0, game.Code([seen_in_create](CInstance*, CInstance*) {
        // Built-in variables and constants of the installed families answer during the run.
        for (const char* name : {"x", "room_speed", "keyboard_key", "os_type", "working_directory", "room_caption"})
            if (Variable_FindBuiltin(name) >= 0) seen_in_create->push_back(name);
        for (const char* name : {"c_red", "os_windows"})
            if (Code_Constant_Find(name) != nullptr) seen_in_create->push_back(name);
    }));
    const int room = game.AddRoom("room_start");
    game.Place(room, obj);
    game.frame_limit = 3;
    game.configure = [] {
        Runner_Settings().headless = true;  // offscreen window (or the fake), but stay in this process
        Runner_InstallAll();
        Timing_SetMessagePump(Pump);
        GameData_Hooks().get_game_data = DescriptorWithRefs;
    };
    return game;
}

TEST_F(StartupTest, RunsTheStepsInOrderAndRegistersTheGroupsInTableOrder)
{
    std::vector<std::string> seen;
    Game game = OneRoomGame(&seen);
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());

    // Start-up steps, each after the previous one.
    const char* steps[] = {"Create Error Form\n", "Get Resolution\n", "InitZKLFunctions\n", "Fini\n",
                           "Create Window\n", "Init Graphics\n", "GR_D3D_Init()\n", "IO Init\n",
                           "Process Messages\n", "Splash!\n", "Start Frame\n", "Part Create Textures\n",
                           "Debug Init Remote Interface\n", "VM Init\n", "Create Score Form\n",
                           "Create Load Form\n", "Do The Work\n", "LoadGameData()\n",
                           "Background_InitTextures()\n", "Sprite_InitTextures()\n", "Font_InitTextures()\n",
                           "PrepareGame()\n", "Extension_Prepare() \n", "Code_Constant_Prepare() \n",
                           "Script_Prepare() \n", "TimeLine_Prepare() \n", "Object_Prepare() \n",
                           "Room_Prepare() \n", "Sound_Prepare() \n", "InitGraphics() \n",
                           "Finished PrepareGame() \n", "Run_Start\n"};
    int at = 0;
    for (const char* step : steps) {
        const int found = Find(step, at);
        ASSERT_GE(found, 0) << "missing or out of order: " << step;
        at = found + 1;
    }

    // The groups between the pre-pass announcement and "Fini", as the table lists them.
    size_t count = 0;
    const BuiltinGroup* groups = Runner_BuiltinGroups(&count);
    const char* expected[] = {"HighScore..", "Game..", "Math..", "Graphic..", "Action..", "File..",
                              "Resource..", "Interaction..", "3D..", "Particle..", "Misc..", "DS..",
                              "Sound..", "Physics..", "Gamepad..", "Buffers..", "Networking..", "Shaders..",
                              "Vandu.."};
    ASSERT_EQ(count, std::size(expected));
    at = Find("InitZKLFunctions\n");
    for (size_t i = 0; i < count; ++i) {
        EXPECT_STREQ(groups[i].label, expected[i]);
        const int found = Find(expected[i], at);
        ASSERT_GT(found, at - 1) << expected[i];
        at = found + 1;
    }
    EXPECT_EQ(at, Find("Fini\n"));  // the last group is announced right before the end
    // Push notifications register before the platform family is announced.
    const int push = Find("InitPushFunctions...");
    EXPECT_GE(push, 0);
    EXPECT_LT(push, Find("Vandu.."));

    std::vector<std::string> want = {"x", "room_speed", "keyboard_key", "os_type", "working_directory",
                                     "room_caption", "c_red", "os_windows"};
    EXPECT_EQ(seen, want);
}

TEST_F(StartupTest, OptionConstantsAreDefinedAndAnInvalidNameStopsThePreparation)
{
    std::vector<std::string> seen;
    Game good = OneRoomGame(&seen);
    good.options.constants = {{"build_flavour", std::string("2")}, {"  padded_name ", std::nullopt}};
    bool defined = false;
    const int probe = good.AddObject("obj_constants");
    good.On(probe, EVENT_CREATE, 0, good.Code([&defined](CInstance*, CInstance*) {
        defined = Code_Constant_Find("build_flavour") != nullptr && Code_Constant_Find("padded_name") != nullptr;
    }));
    good.Place(0, probe);
    ASSERT_EQ(good.Run(), 0);
    EXPECT_TRUE(defined);
    EXPECT_EQ(Find("Failed to define the constants.\n"), -1);
    Runner_ResetInstalled();
    log.lines.clear();

    Game bad = OneRoomGame(&seen);
    bad.options.constants = {{"fine", std::nullopt}, {"9lives", std::nullopt}};
    EXPECT_EQ(bad.Run(), 1);
    // Headless, the box's text goes to the log.
    const int failed = Find("Failed to define the constants.\n");
    EXPECT_GT(failed, Find("Code_Constant_Prepare() \n"));
    EXPECT_EQ(Find("Script_Prepare() \n"), -1);  // nothing after the failing step
    EXPECT_EQ(Find("Run_Start\n"), -1);
}

TEST_F(StartupTest, TheGamesBuiltinReferencesResolveInEveryFamily)
{
    for (BuiltinRef& ref : g_refs) ref.id = -2;
    std::vector<std::string> seen;
    Game game = OneRoomGame(&seen);
    ASSERT_EQ(game.Run(), 0);
    for (size_t i = 0; i + 1 < std::size(g_refs); ++i) EXPECT_GE(g_refs[i].id, 0) << g_refs[i].name;
    EXPECT_EQ(g_refs[std::size(g_refs) - 1].id, -1);  // an unknown name stays unresolved
}

TEST_F(StartupTest, ARestartedProcessPassRegistersEverythingAgain)
{
    std::vector<std::string> seen;
    Game first = OneRoomGame(&seen);
    ASSERT_EQ(first.Run(), 0);
    seen.clear();
    log.lines.clear();
    Game second = OneRoomGame(&seen);
    ASSERT_EQ(second.Run(), 0);
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_GE(Find("Run_Start\n"), 0);
}

// The program: a game file written by the datafile writer, run with a time limit.
struct ProgramRun {
    int status = -1;
    std::string out;
};

ProgramRun RunProgram(const std::string& environment, const std::string& arguments, const char* output_name)
{
    const std::filesystem::path output = std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + output_name);
    const std::string command = environment + " " + RUNNER_PROGRAM + " " + arguments + " >" +
                                output.string() + " 2>&1";
    ProgramRun run;
    const int raw = child_process::Run(command, 60);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(output);
    run.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(output);
    return run;
}

std::string WriteGame(const char* name)
{
    Game game;
    game.header.window_width = 320;
    game.header.window_height = 200;
    const int room = game.AddRoom("room_start");
    game.Room(room).colour = 0x336699;
    const std::vector<uint8_t> bytes = game.Build();
    const std::filesystem::path path = std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

TEST(RunnerProgram, HeadlessRunEndsWithStatusZeroAfterTheFirstRoom)
{
    const std::string path = WriteGame("startup_headless.win");
    const ProgramRun run = RunProgram("SDL_AUDIODRIVER=dummy", "-headless -game " + path, "startup_headless.txt");
    EXPECT_EQ(run.status, 0) << run.out;
    std::filesystem::remove(path);
}

TEST(RunnerProgram, ARefusedDataFileEndsWithStatusOneAndTheReason)
{
    // Refused before the sound preparation: the shutdown has no sound hardware to stop.
    const std::filesystem::path path = std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_startup_refused.win");
    std::ofstream(path, std::ios::binary) << "not a game data file";
    const ProgramRun run = RunProgram("SDL_AUDIODRIVER=dummy", "-headless -game " + path.string(), "startup_refused.txt");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("does not begin with FORM"), std::string::npos) << run.out;
    std::filesystem::remove(path);
}

TEST(RunnerProgram, WithoutADisplayANormalStartFailsWithAClearMessage)
{
    const std::string path = WriteGame("startup_nodisplay.win");
    const ProgramRun run = RunProgram("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy",
                                      "-game " + path, "startup_nodisplay.txt");
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Could not start the graphics"), std::string::npos) << run.out;
    std::filesystem::remove(path);
}

}  // namespace

namespace {

TEST(RunnerRestart, AChangeOfGameRunsTheNewGameThenReturnsToTheFirst)
{
    Runner_ResetSettings();
    Platform_Reset();
    EXPECT_FALSE(Runner_CheckRestart());  // nothing asked: the process ends

    Platform_NoteGameFile("/games/first.win");
    PendingGameChange& change = Platform_PendingGameChange();
    change.set = true;
    change.game_file = "/saves/second game.win";
    change.exit_game = Platform_FirstGameFile();
    ASSERT_TRUE(Runner_CheckRestart());
    EXPECT_EQ(Runner_Settings().game_file, "/saves/second game.win");
    EXPECT_EQ(Runner_Settings().exit_game, "/games/first.win");
    EXPECT_TRUE(Platform_Restarted());
    EXPECT_FALSE(Platform_PendingGameChange().set);
    EXPECT_EQ(Platform_FirstGameFile(), "/games/first.win");

    // The launched game ends: back to the game it came from, once; that
    // pass is a restart as well.
    ASSERT_TRUE(Runner_CheckRestart());
    EXPECT_EQ(Runner_Settings().game_file, "/games/first.win");
    EXPECT_TRUE(Runner_Settings().exit_game.empty());
    EXPECT_TRUE(Platform_Restarted());
    EXPECT_FALSE(Runner_CheckRestart());

    Runner_ResetInstalled();
    harness::ResetAll();
}

// The command line's traces and -noerrors are the process's: a launched game
// and the way back keep them (a launched game's refusal or error must not
// wait on a box an unattended run asked not to show). A Trace key of the
// launcher's options.ini is its own.
TEST(RunnerRestart, TheCommandLinesTracesAndNoErrorsHoldForTheLaunchedGameAndTheWayBack)
{
    const struct {
        std::vector<std::string> tokens;
        bool ini_trace;  // what the launcher's options.ini made of the trace
        bool trace, network_debug, no_errors;
    } cases[] = {
        {{"-trace", "-networkdebug"}, true, true, true, false},
        {{"-trace"}, false, true, false, false},
        {{"-networkdebug"}, true, false, true, false},
        {{"-noerrors"}, false, false, false, true},
        {{}, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tokens));
        Runner_ResetSettings();
        Platform_Reset();
        Runner_ParseTokens(c.tokens);
        Runner_Settings().trace = c.ini_trace;
        Platform_NoteGameFile("/games/first.win");
        PendingGameChange& change = Platform_PendingGameChange();
        change.set = true;
        change.game_file = "/saves/second.win";
        change.exit_game = Platform_FirstGameFile();
        for (const char* pass : {"launched", "way back"}) {
            ASSERT_TRUE(Runner_CheckRestart()) << pass;
            EXPECT_EQ(Runner_Settings().trace, c.trace) << pass;
            EXPECT_EQ(Runner_Settings().network_debug, c.network_debug) << pass;
            EXPECT_EQ(Runner_Settings().no_errors, c.no_errors) << pass;
        }
        Runner_ResetInstalled();
        harness::ResetAll();
    }
}

}  // namespace
