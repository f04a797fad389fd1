// The start-up's remaining pieces: the splash frames and their letterbox,
// the crash report of a headless run, the change of game with its save
// folder and the return to the launcher.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/child_process.h"
#include "../support/png_file.h"
#include "core/system/code_frame.h"
#include "core/errors/error.h"
#include "data/save_area.h"
#include "game_harness.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/images/image_codecs.h"
#include "main/crash_report.h"
#include "main/install.h"
#include "main/splash.h"
#include "manifest.h"
#include "os/system/crash_signals.h"
#include "platform/builtins/platform_state.h"
#include "runner/base/command_line.h"
#include "../support/line_console.h"

namespace {

using namespace harness;

// ---- Splash ----

struct SplashRecord {
    std::vector<std::string> calls;
    bool linear_while_drawing = true;
} g_splash;

SplashFrames RecordingFrames()
{
    SplashFrames frames;
    frames.begin = [] { g_splash.calls.push_back("begin"); };
    frames.draw = [](int frame) {
        g_splash.calls.push_back("draw " + std::to_string(frame));
        if (frame >= 0 && !GR_Texture_GetInterpolation()) g_splash.linear_while_drawing = false;
    };
    frames.end = [] { g_splash.calls.push_back("end"); };
    frames.pump = [] { g_splash.calls.push_back("pump"); };
    frames.wait_ms = [](int ms) { g_splash.calls.push_back("wait " + std::to_string(ms)); };
    return frames;
}

TEST(Splash, FiveFramesWaitHalfASecondEachExceptTheFirstOfTheProcess)
{
    Splash_Reset();
    g_splash = SplashRecord();
    GR_Texture_SetInterpolation(false);
    Splash_Show(RecordingFrames());

    std::vector<std::string> want;
    for (int frame = 0; frame < 5; ++frame) {
        want.insert(want.end(), {"begin", "draw " + std::to_string(frame)});
        if (frame > 0) want.push_back("wait 500");
        want.insert(want.end(), {"end", "pump"});
    }
    want.push_back("draw -1");  // the image is freed
    EXPECT_EQ(g_splash.calls, want);
    EXPECT_TRUE(g_splash.linear_while_drawing);
    EXPECT_FALSE(GR_Texture_GetInterpolation());  // restored
    EXPECT_EQ(Splash_FramesDrawn(), 5);

    // A later splash of the same process (a restarted pass) waits after every frame.
    g_splash = SplashRecord();
    GR_Texture_SetInterpolation(true);
    Splash_Show(RecordingFrames());
    EXPECT_EQ(std::count(g_splash.calls.begin(), g_splash.calls.end(), "wait 500"), 5);
    EXPECT_TRUE(GR_Texture_GetInterpolation());
    Splash_Reset();
    GR_Texture_SetInterpolation(false);
}

TEST(Splash, LetterboxMarginsKeepTheImageAspect)
{
    struct Case {
        float window_w, window_h, image_w, image_h;
        float horizontal, vertical;
    };
    const Case cases[] = {
        {1600, 600, 800, 600, 0.25f, 0.0f},          // wide window: bars left and right
        {800, 1200, 800, 600, 0.0f, 0.25f},          // tall window: bars above and below
        {640, 480, 320, 240, 0.0f, 0.0f},            // same aspect: no bars
        {1280, 720, 1024, 1024, 0.21875f, 0.0f},     // (1 - 1/(16/9)) / 2
        {0, 480, 320, 240, 0.0f, 0.0f},              // no window area: nothing to divide
    };
    for (const Case& c : cases) {
        const SplashMargins m = Splash_Margins(c.window_w, c.window_h, c.image_w, c.image_h);
        EXPECT_NEAR(m.horizontal, c.horizontal, 1e-6) << c.window_w << "x" << c.window_h;
        EXPECT_NEAR(m.vertical, c.vertical, 1e-6) << c.window_w << "x" << c.window_h;
    }
}

TEST(Splash, TheHeaderFlagAsksForTheBuiltInImageWhileSplashPngIsTheDefault)
{
    constexpr uint32_t kBuiltIn = 0x10000;
    struct Case {
        uint32_t flags;
        bool built_in_available, file_exists;
        SplashSource source;
    };
    const Case cases[] = {
        {0, false, false, SplashSource::None},
        {0, true, true, SplashSource::File},  // the flag is clear: the file
        {0, true, false, SplashSource::None},
        {kBuiltIn, true, true, SplashSource::BuiltIn},
        {kBuiltIn, true, false, SplashSource::BuiltIn},
        {kBuiltIn, false, true, SplashSource::File},  // no built-in image yet: the file stands in
        {kBuiltIn, false, false, SplashSource::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Splash_Choose(c.flags, c.built_in_available, c.file_exists), c.source)
            << c.flags << " " << c.built_in_available << " " << c.file_exists;
}

struct SplashRun : ::testing::Test {
    LineConsole log;  // the start-up announcements and the splash's notices
    tagIConsole* saved_log = nullptr;
    tagIConsole* saved_debug = nullptr;
    std::filesystem::path folder;

    void SetUp() override
    {
        saved_log = LogConsole;
        saved_debug = DebugConsole;
        LogConsole = &log;
        DebugConsole = &log;
        Splash_Reset();
        folder = std::filesystem::temp_directory_path() / ("splash_run_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        LogConsole = saved_log;
        DebugConsole = saved_debug;
        Runner_ResetInstalled();
        ResetAll();
        Splash_Reset();
        std::filesystem::remove_all(folder);
    }

    // A one-room game whose data file lies in `folder`, run with a visible
    // window (headless: false) or headless.
    int Run(bool headless, uint32_t info_flags)
    {
        Game game;
        game.header.window_width = 320;
        game.header.window_height = 200;
        game.header.info_flags = info_flags;
        game.AddRoom("room_start");
        game.frame_limit = 2;
        static std::string exe;
        exe = (folder / "game.win").string();
        static bool s_headless;
        s_headless = headless;
        game.configure = [] {
            Runner_Settings().headless = s_headless;
            Runner_Settings().exe_path = exe;  // the embedded game's own file
            Runner_InstallAll();
            Timing_SetMessagePump(Pump);
            Runner_Hooks().end_frame = CountFrame;
        };
        return game.Run();
    }

    void WriteSplashPng()
    {
        const uint8_t rgba[4 * 4 * 4] = {};
        ASSERT_TRUE(WritePngFile((folder / "splash.png").string().c_str(), rgba, 4, 4));
    }
};

TEST_F(SplashRun, SplashPngBesideTheGameShowsFiveFramesOnAWindow)
{
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    WriteSplashPng();
    ASSERT_EQ(Run(false, 0), 0);
    EXPECT_EQ(Splash_FramesDrawn(), 5);
    constexpr int64_t kHarnessStart = 1000000;  // the harness clock's value as the run begins
    EXPECT_GE(g_now - kHarnessStart, 4 * 500000);  // four waits on the hand-driven clock
}

TEST_F(SplashRun, NoSplashHeadlessAndTheBuiltInImageWithoutAFile)
{
    WriteSplashPng();
    ASSERT_EQ(Run(true, 0), 0);
    EXPECT_EQ(Splash_FramesDrawn(), 0);  // headless: never

    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    std::filesystem::remove(folder / "splash.png");
    ASSERT_EQ(Run(false, 0), 0);
    EXPECT_EQ(Splash_FramesDrawn(), 0);  // no file, no flag: none
    ASSERT_EQ(Run(false, 0x10000), 0);
    EXPECT_EQ(Splash_FramesDrawn(), 5);  // the runner's own image
    EXPECT_FALSE(log.Has("The runner has no built-in splash image: no splash\n"));
}

// ---- Crash reports ----

// A native script two frames deep that writes through a null pointer.
CodeFrame* g_chain = nullptr;
GameDataDescriptor* DescriptorWithFrames(GameDataDescriptor* d)
{
    FillDescriptor(d);
    d->frame_chain_head = &g_chain;
    return d;
}

// A store to address 0 the processor faults on: written in the language, the
// undefined-behaviour checker would stop it before the signal.
void StoreToAddressZero()
{
    uintptr_t zero = 0;
    __asm__ volatile("" : "+r"(zero));
#if defined(__x86_64__)
    __asm__ volatile("movl $1, (%0)" : : "r"(zero) : "memory");
#elif defined(__aarch64__)
    __asm__ volatile("str wzr, [%0]" : : "r"(zero) : "memory");
#else
    *reinterpret_cast<volatile int*>(zero) = 1;
#endif
}

void CrashingGame(bool headless_option)
{
    Game game;
    game.header.window_width = 320;
    game.header.window_height = 200;
    const int obj = game.AddObject("obj_crash");
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance*, CInstance*) {
        CodeFrameScope outer("zkl_Script_scr_outer", 4);
        CodeFrameScope inner("zkl_Script_scr_crash", 9);
        StoreToAddressZero();
    }));
    game.Place(game.AddRoom("room_start"), obj);
    static bool s_option;
    s_option = headless_option;
    game.configure = [] {
        if (s_option) Runner_ParseCommandLine("-headless");
        Runner_Settings().headless = true;  // no window either way
        Runner_InstallAll();
        Timing_SetMessagePump(Pump);
        GameData_Hooks().get_game_data = DescriptorWithFrames;
    };
    game.Run();
}

struct ChildRun {
    int raw_status = 0;
    std::string out;
};

// Runs the game in a child process with its standard output in a file.
ChildRun RunCrashingChild(bool headless_option)
{
    const std::filesystem::path output =
        std::filesystem::temp_directory_path() / ("crash_report_" + std::to_string(getpid()) + ".txt");
    const pid_t child = child_process::Fork([&] {
        // The fault's default action, as in a process of its own: the
        // address checker's handler would report the fault instead.
        std::signal(SIGSEGV, SIG_DFL);
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        CrashingGame(headless_option);
        return 7;  // the game did not crash
    });
    ChildRun run;
    if (child > 0) run.raw_status = child_process::Wait(child, 60, "the crashing game");
    std::ifstream in(output);
    run.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(output);
    return run;
}

TEST(CrashReport, AHeadlessCrashPrintsTheScriptFramesInnermostFirstAndExitsOne)
{
    const ChildRun run = RunCrashingChild(true);
    ASSERT_TRUE(WIFEXITED(run.raw_status)) << run.out;
    EXPECT_EQ(WEXITSTATUS(run.raw_status), 1) << run.out;
    const std::string report =
        "\nException detected during headless!\nZKL stack frame is!\n"
        "zkl_Script_scr_crash:10\nzkl_Script_scr_outer:5\n"
        "Failing function is\nzkl_Script_scr_crash\n"
        "Exception happened code=0000000b address=0x0\n";
    EXPECT_NE(run.out.find(report), std::string::npos) << run.out;
}

TEST(CrashReport, WithoutTheHeadlessOptionNoHandlerIsInstalled)
{
    const ChildRun run = RunCrashingChild(false);
    ASSERT_TRUE(WIFSIGNALED(run.raw_status)) << run.out;
    EXPECT_EQ(WTERMSIG(run.raw_status), SIGSEGV);
    EXPECT_EQ(run.out.find("Exception detected during headless!"), std::string::npos) << run.out;
    EXPECT_FALSE(OS_CrashHandlersInstalled());  // nor in this process
}

TEST(CrashReport, TheReportFormatsTheSignalAndAddressByHand)
{
    const std::filesystem::path output =
        std::filesystem::temp_directory_path() / ("crash_text_" + std::to_string(getpid()) + ".txt");
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    CodeFrame_Reset();  // no chain: no frames, no failing function
    CrashReport_Write(SIGFPE, reinterpret_cast<const void*>(uintptr_t(0xdeadbeef)));
    dup2(saved, STDOUT_FILENO);
    close(fd);
    close(saved);
    std::ifstream in(output);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(output);
    EXPECT_EQ(text,
              "\nException detected during headless!\nZKL stack frame is!\n"
              "Exception happened code=00000008 address=0xdeadbeef\n");
}

// ---- Change of game ----

struct ChangeOfGame : ::testing::Test {
    LineConsole log;  // the start-up announcements and the boxes a headless run logs
    tagIConsole* saved_log = nullptr;
    tagIConsole* saved_debug = nullptr;
    std::filesystem::path folder;

    void SetUp() override
    {
        saved_log = LogConsole;
        saved_debug = DebugConsole;
        LogConsole = &log;
        DebugConsole = &log;
        folder = std::filesystem::temp_directory_path() / ("change_of_game_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        LogConsole = saved_log;
        DebugConsole = saved_debug;
        GameData_Hooks().get_game_data = nullptr;
        Runner_ResetInstalled();
        ResetAll();
        Platform_Reset();
        std::filesystem::remove_all(folder);
    }

    static std::string Write(const std::filesystem::path& path, Game& game)
    {
        const std::vector<uint8_t> bytes = game.Build();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }

    static Game OneRoom(const char* name)
    {
        Game game;
        game.header.window_width = 320;
        game.header.window_height = 200;
        game.header.game_name = name;
        game.AddRoom("room_start");
        game.frame_limit = 2;
        return game;
    }

    // The pass after a restart, as the entry point runs it; headless and
    // counted frames as the harness sets them.
    int NextPass()
    {
        Runner_Settings().headless = true;
        Runner_Hooks().end_frame = CountFrame;
        Timing_SetMessagePump(Pump);  // the harness clock moves with the pump
        g_frames = 0;
        g_frame_limit = 2;
        return Runner_Main();
    }
};

TEST_F(ChangeOfGame, TheLaunchedGameUsesTheGivenSaveFolderAndReturnsToTheFirstGame)
{
    Game second = OneRoom("second");
    const std::string second_file = Write(folder / "second \"quoted\".win", second);
    const std::string save_folder = (folder / "slot_b").string();
    static std::string first_file;
    Game first = OneRoom("first");
    first_file = Write(folder / "first.win", first);
    first.configure = [] {
        Runner_Settings().headless = true;
        Runner_Settings().exe_path = first_file;
        Runner_InstallAll();
        Timing_SetMessagePump(Pump);
    };
    ASSERT_EQ(first.Run(), 0);
    EXPECT_EQ(Platform_FirstGameFile(), first_file);

    // kxg_player_run's request, as the built-in leaves it.
    PendingGameChange& change = Platform_PendingGameChange();
    change.set = true;
    change.game_file = second_file;
    change.save_folder = save_folder;
    change.exit_game = Platform_FirstGameFile();
    GameData_Hooks().get_game_data = nullptr;  // from here on the games come from their files
    ASSERT_TRUE(Runner_CheckRestart());
    EXPECT_EQ(Runner_Settings().game_file, second_file);  // a path holding '"' arrives whole
    EXPECT_EQ(Runner_Settings().exit_game, first_file);
    ASSERT_EQ(NextPass(), 0);
    EXPECT_TRUE(log.Has("Loaded File " + second_file + "(" + std::to_string(std::filesystem::file_size(second_file)) + ")\n"));
    EXPECT_EQ(LoadSave_GetSaveArea(), save_folder + "/");
    EXPECT_TRUE(Error_Settings().gameToReturnTo);

    // The launched game ends: the first game again, its save area from its own name.
    Error_State().suppressed = true;
    ASSERT_TRUE(Runner_CheckRestart());
    EXPECT_EQ(Runner_Settings().game_file, first_file);
    EXPECT_TRUE(Runner_Settings().exit_game.empty());
    EXPECT_FALSE(Error_State().suppressed);
    EXPECT_FALSE(Error_Settings().gameToReturnTo);
    ASSERT_EQ(NextPass(), 0);
    EXPECT_NE(LoadSave_GetSaveArea(), save_folder + "/");
    EXPECT_NE(LoadSave_GetSaveArea().find("first"), std::string::npos) << LoadSave_GetSaveArea();
    EXPECT_FALSE(Runner_CheckRestart());
}

// The launched game hands arrays to built-ins that read texts: each fatal
// report returns to its built-in (there is a game to return to), which
// answers a defined value; no launch is asked for, and the game ends back
// in its launcher.
TEST_F(ChangeOfGame, ALaunchedGameWhoseBuiltInsReportFatalErrorsReturnsToItsLauncher)
{
    static std::string first_file;
    Game first = OneRoom("first");
    first_file = Write(folder / "first.win", first);
    const char* manifest = R"({"header": {"name": "second", "bytecode_version": 16, "room_order": [0]},
        "rooms": [{"name": "room0", "creation_code": "room_code"}],
        "code": [{"name": "room_code", "text":
          "push.d 2\nconv.d.v\ncall.i array_create 1\ncall.i md5_string_utf8 1\ncall.i show_debug_message 1\npopz.v\n
           push.d 2\nconv.d.v\ncall.i array_create 1\npush.d 2\nconv.d.v\ncall.i array_create 1\n
           push.d 2\nconv.d.v\ncall.i array_create 1\npush.d 2\nconv.d.v\ncall.i array_create 1\ncall.i kxg_player_run 4\npopz.v\n
           push.d 2\nconv.d.v\ncall.i array_create 1\npush.d 2\nconv.d.v\ncall.i array_create 1\ncall.i cloud_file_save 2\npopz.v\n"}]})";
    std::string text = manifest;
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    const std::vector<uint8_t> bytes = BuildDataFile(text, "", "", nullptr);
    const std::string second_file = (folder / "second.win").string();
    std::ofstream(second_file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    Runner_ResetSettings();
    Platform_Reset();
    Platform_NoteGameFile(first_file);
    PendingGameChange& change = Platform_PendingGameChange();
    change.set = true;
    change.game_file = second_file;
    change.save_folder = (folder / "slot").string();
    change.exit_game = first_file;
    ASSERT_TRUE(Runner_CheckRestart());
    {
        // With a game to return to the code runs on after each report: both
        // of kxg_player_run's arguments are refused.
        error_sink::ExpectFatal md5("md5_string_utf8 argument 1 incorrect type (array) expecting a String (KXGS)"),
            run(error_sink::Pattern{"^kxg_player_run argument [12] incorrect type \\(array\\) expecting a String \\(KXGS\\)$"}, 2);
        EXPECT_EQ(NextPass(), ERROR_STATUS_RUNTIME) << "the launched game ends as a fatal error ends it";
    }
    EXPECT_NE(std::string(Error_LastText()).find("md5_string_utf8 argument 1 incorrect type (array) expecting a String (KXGS)"),
              std::string::npos)
        << Error_LastText();

    ASSERT_TRUE(Runner_CheckRestart());
    EXPECT_EQ(Runner_Settings().game_file, first_file) << "kxg_player_run asked for nothing";
    EXPECT_EQ(NextPass(), 0);
    EXPECT_FALSE(Runner_CheckRestart());
}

TEST_F(ChangeOfGame, ALaunchedGameWithoutItsFileReturnsToItsLauncher)
{
    static std::string first_file;
    Game first = OneRoom("first");
    first_file = Write(folder / "first.win", first);
    Runner_ResetSettings();
    Platform_Reset();
    Platform_NoteGameFile(first_file);
    PendingGameChange& change = Platform_PendingGameChange();
    change.set = true;
    change.game_file = (folder / "missing.win").string();
    change.save_folder = (folder / "slot").string();
    change.exit_game = first_file;
    ASSERT_TRUE(Runner_CheckRestart());
    EXPECT_EQ(NextPass(), 1);
    // Headless, the box's text is on the log.
    EXPECT_TRUE(log.Has("Unable to find game!!: " + (folder / "missing.win").string() + "\n"));

    ASSERT_TRUE(Runner_CheckRestart());
    EXPECT_EQ(Runner_Settings().game_file, first_file);
    EXPECT_EQ(NextPass(), 0);
    EXPECT_FALSE(Runner_CheckRestart());
}

}  // namespace
