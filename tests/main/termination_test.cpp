// The products asked to end as a desktop, a service manager or `timeout`
// asks: SIGTERM at moments of the start-up (the window's creation, the
// splash, the input's start, the first room), in the frame loop and in a call
// that never returns on its own. Each time the program ends within two
// seconds with the status of a normal end. A game that ends with an
// asynchronous dialog open leaves no program of its own behind, and one that
// ends (or restarts) during a download leaves no partial file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory/memory.h"
#include "gfx/images/image_codecs.h"
#include "manifest.h"
#include "program_process.h"
#include "../net/hostile_http.h"
#include "../support/manifest_text.h"

namespace {

namespace fs = std::filesystem;
using program_process::Clock;
using program_process::Ended;
using program_process::Ms;
using program_process::Program;

constexpr Ms kEndPromise{2000};       // a request to end is kept within this
constexpr Ms kStartLimit{30000};  // a loaded machine starts slowly
constexpr const char* kFirstLine = "Vandu Games Runner";
constexpr const char* kWatchdogLine = "it ends now";

bool DisplayPresent() { return std::getenv("DISPLAY") != nullptr; }

// A game of one room whose instance runs create and step (assembly), and
// game_end in its Game End event when given.
std::string EndingGame(const std::string& create, const std::string& step, const std::string& scripts = "",
                       const std::string& game_end = "")
{
    std::string code = "{\"name\": \"obj_create\", \"text\": \"" + ManifestText(create) + "\"}, {\"name\": \"obj_step\", \"text\": \"" +
                       ManifestText(step) + "\"}";
    std::string end_event;
    if (!game_end.empty()) {
        code += ", {\"name\": \"obj_end\", \"text\": \"" + ManifestText(game_end) + "\"}";
        end_event = ", {\"type\": \"other\", \"number\": 3, \"code\": \"obj_end\"}";
    }
    std::string script_list;
    if (!scripts.empty()) {
        code += ", {\"name\": \"scr_forever\", \"text\": \"" + ManifestText(scripts) + "\"}";
        script_list = "\"scripts\": [{\"name\": \"scr_forever\", \"code\": \"scr_forever\"}], ";
    }
    return "{\"header\": {\"name\": \"ending\", \"window\": {\"width\": 160, \"height\": 120}, \"room_order\": [0]}, " +
           script_list + "\"code\": [" + code +
           "], \"objects\": [{\"name\": \"obj\", \"events\": [{\"type\": \"create\", \"code\": \"obj_create\"}, "
           "{\"type\": \"step\", \"code\": \"obj_step\"}" + end_event + "]}], \"rooms\": [{\"name\": \"room_only\", \"instances\": "
           "[{\"object\": \"obj\", \"x\": 8, \"y\": 8}]}]}";
}

std::string ShowLine(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n";
}

// Counts the steps in self.n; at step `at` runs `then`.
std::string AtStepThen(int at, const std::string& then)
{
    return "push.v self.n\npush.d 1\nadd.d.v\npop.v.v self.n\npush.v self.n\npush.d " + std::to_string(at) +
           "\nset.eq.d.v\nbf done\n" + then + "done:\nexit.i\n";
}

const std::string kStepsFromZero = "push.d 0\nconv.d.v\npop.v.v self.n\n";

class Termination : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("termination_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "nothing");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& manifest, const std::string& name)
    {
        const std::vector<uint8_t> bytes = BuildDataFile(manifest, dir_.string(), "", nullptr);
        const fs::path game = dir_ / (name + ".win");
        std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return game;
    }
    // A picture beside the games: the windowed start-up shows it for two seconds.
    void WriteSplash()
    {
        std::vector<uint8_t> rgba(32 * 32 * 4, 0xFF);
        uint8_t* png = nullptr;
        size_t size = 0;
        ASSERT_TRUE(PNG_Encode(rgba.data(), 32, 32, &png, &size));
        std::ofstream(dir_ / "splash.png", std::ios::binary).write(reinterpret_cast<const char*>(png), std::streamsize(size));
        MM_FREE(png);
    }
    // Sound on the silent device; no dialog program on PATH: the runner's
    // own box shows a dialog.
    std::vector<std::string> Environment() const
    {
        return {"SDL_AUDIODRIVER=dummy", "PATH=" + (dir_ / "nothing").string()};
    }

    static void ExpectNormalEnd(const Ended& ended, const Program& program, const std::string& what)
    {
        EXPECT_TRUE(ended.exited) << what << ": ended by signal " << -ended.status << "\n" << program.text();
        EXPECT_EQ(ended.status, 0) << what << "\n" << program.text();
        EXPECT_LT(ended.took, kEndPromise) << what << ": took " << ended.took.count() << " ms\n" << program.text();
    }

    fs::path dir_;
};

struct EndMoment {
    const char* what;
    const char* marker;  // the request follows this line of the output
    int after_ms;        // and this long after it
};

// Every moment from the process's first line to the frame loop.
TEST_F(Termination, TheRunnerEndsAtEveryMomentOfItsStartUp)
{
    const fs::path game = Write(EndingGame(kStepsFromZero + ShowLine("created"), AtStepThen(30, ShowLine("frame loop"))), "moments");
    WriteSplash();
    const EndMoment windowed[] = {
        {"at once", kFirstLine, 0},
        {"while the window is made", kFirstLine, 150},
        {"during the splash", kFirstLine, 600},
        {"late in the splash", kFirstLine, 1300},
        {"as the input starts", "gamepadcount", 0},
        {"in the first room's creation", "created", 0},
        {"in the frame loop", "frame loop", 0},
    };
    // A headless run ends after the first room's creation code.
    const EndMoment headless[] = {
        {"headless, at once", kFirstLine, 0},
        {"headless, in the first room's creation", "created", 0},
    };
    const fs::path log = dir_ / "headless.log";
    for (const bool shown : {true, false}) {
        if (shown && !DisplayPresent()) continue;  // the headless moments still run
        for (const EndMoment& m : shown ? std::vector<EndMoment>(std::begin(windowed), std::end(windowed))
                                     : std::vector<EndMoment>(std::begin(headless), std::end(headless))) {
            SCOPED_TRACE(m.what);
            fs::remove(log);
            std::vector<std::string> argv = {RUNNER_PROGRAM, "-game", game.string()};
            if (!shown) argv.insert(argv.end(), {"-headless", "-output", log.string()});
            Program runner(argv, Environment());
            runner.WatchLog(log.string());
            ASSERT_TRUE(runner.WaitFor(m.marker, kStartLimit)) << runner.text() << runner.Log();
            runner.ReadFor(Ms(m.after_ms));
            ExpectNormalEnd(runner.Terminate(), runner, m.what);
        }
    }
}

TEST_F(Termination, TheDuelEndsAtEveryMomentOfItsStartUp)
{
    if (!DisplayPresent()) GTEST_SKIP() << "no display";
    for (const int after_ms : {0, 150, 400, 800, 1500, 3000}) {
        SCOPED_TRACE(after_ms);
        Program duel({DUEL_PROGRAM}, Environment());
        ASSERT_TRUE(duel.WaitFor(kFirstLine, kStartLimit)) << duel.text();
        duel.ReadFor(Ms(after_ms));
        ExpectNormalEnd(duel.Terminate(), duel, std::to_string(after_ms) + " ms after the first line");
    }
}

// A built-in that runs code which never returns on its own: the interpreter
// stops it and the program ends in order, with no need of the watchdog.
TEST_F(Termination, ACallThatNeverReturnsEndsInOrder)
{
    const std::string forever = "top:\nb top\npush.d 0\nconv.d.v\nret.v\n";
    const std::string create = ShowLine("long call") + "push.d 0\nconv.d.v\ncall.i script_execute 1\npopz.v\n";
    const fs::path game = Write(EndingGame(create, "exit.i\n", forever), "forever");
    const fs::path log = dir_ / "forever.log";
    for (const bool shown : {true, false}) {
        if (shown && !DisplayPresent()) continue;
        SCOPED_TRACE(shown ? "windowed" : "headless");
        fs::remove(log);
        std::vector<std::string> argv = {RUNNER_PROGRAM, "-game", game.string()};
        if (!shown) argv.insert(argv.end(), {"-headless", "-output", log.string()});
        Program runner(argv, Environment());
        runner.WatchLog(log.string());
        ASSERT_TRUE(runner.WaitFor("long call", kStartLimit)) << runner.text() << runner.Log();
        const Ended ended = runner.Terminate();
        ExpectNormalEnd(ended, runner, "in the call");
        EXPECT_EQ(runner.text().find(kWatchdogLine), std::string::npos) << "the watchdog ended it:\n" << runner.text();
    }
}

// The game opens an asynchronous message, shown by a stand-in for the
// dialog program that waits to be answered, and ends: by game_end, or asked
// to by SIGTERM while the stand-in ignores the request to end.
TEST_F(Termination, NoDialogOutlivesItsGame)
{
    if (!DisplayPresent()) GTEST_SKIP() << "no display: no dialog is shown";
    const std::string ask = kStepsFromZero + "push.s \"still here?\"\nconv.s.v\ncall.i show_message_async 1\npopz.v\n" +
                            ShowLine("asked");
    const struct {
        const char* what;
        std::string step;
        bool terminate;
        const char* dialog;  // the stand-in's script
    } cases[] = {
        {"game_end", AtStepThen(90, "call.i game_end 0\npopz.v\n"), false, "#!/bin/sh\nexec /bin/sleep 60\n"},
        {"SIGTERM to a deaf dialog", "exit.i\n", true, "#!/bin/sh\ntrap '' TERM\nexec /bin/sleep 60\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path zenity = dir_ / "nothing" / "zenity";
        std::ofstream(zenity) << c.dialog;
        fs::permissions(zenity, fs::perms::owner_all);
        const fs::path game = Write(EndingGame(ask, c.step), "dialog");
        Program runner({RUNNER_PROGRAM, "-game", game.string()}, Environment());
        ASSERT_TRUE(runner.WaitFor("asked", kStartLimit)) << runner.text();
        // The dialog is up: a second process in the runner's group.
        std::vector<std::string> members;
        for (int i = 0; i < 500 && members.size() < 2; ++i) {
            usleep(10000);
            members = runner.GroupMembers();
        }
        ASSERT_EQ(members.size(), 2u) << "no dialog was started\n" << runner.text();
        const Ended ended = c.terminate ? runner.Terminate() : runner.Await();
        EXPECT_TRUE(ended.exited && ended.status == 0) << ended.status << "\n" << runner.text();
        if (c.terminate) {
            EXPECT_LT(ended.took, kEndPromise);
        }
        const std::vector<std::string> left = runner.GroupLeftAfter(Ms(3000));
        EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? "" : left.front());
    }
}

// The game's end events run whole, so one that never ends is cut by the
// watchdog; a second request does not wait for it.
TEST_F(Termination, AGameEndThatNeverEndsIsCut)
{
    if (!DisplayPresent()) GTEST_SKIP() << "no display: a headless run ends before the game's end events";
    const std::string forever = ShowLine("ending") + "top:\nb top\nexit.i\n";
    const fs::path game = Write(EndingGame(ShowLine("created"), "exit.i\n", "", forever), "endless_end");
    const struct {
        const char* what;
        int requests;
        const char* line;
    } cases[] = {
        {"one request: the watchdog", 1, kWatchdogLine},
        {"a second request", 2, "A second request to end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Program runner({RUNNER_PROGRAM, "-game", game.string()}, Environment());
        ASSERT_TRUE(runner.WaitFor("created", kStartLimit)) << runner.text();
        if (c.requests == 2) {
            kill(runner.pid(), SIGTERM);
            ASSERT_TRUE(runner.WaitFor("ending", kStartLimit)) << runner.text();  // the first was taken
        }
        ExpectNormalEnd(runner.Terminate(), runner, c.what);
        EXPECT_NE(runner.text().find(c.line), std::string::npos) << runner.text();
    }
}

// A download into the save area is on its way (a server drips its body)
// when the game ends, each way a game can end, or restarts: the partial
// file the body was arriving in is gone afterwards.
TEST_F(Termination, NoPartialDownloadOutlivesAnEndOrARestart)
{
    if (!DisplayPresent()) GTEST_SKIP() << "no display: a headless run ends before its first step";
    http_test::AttackOptions drip;
    drip.pause_ms = 20;
    http_test::HostileServer server(http_test::Attack::Drip, drip);
    const std::string download = kStepsFromZero + "push.s \"dl/got.bin\"\nconv.s.v\npush.s \"" + server.Url("/f") +
                                 "\"\nconv.s.v\ncall.i http_get_file 2\npopz.v\n" + ShowLine("downloading");
    const std::string forever = ShowLine("ending") + "top:\nb top\nexit.i\n";
    // Headless, so no box waits for an answer: the error comes once the
    // first request's partial file is there.
    const std::string fatal = download +
                              "wait:\npush.s \"dl/got.bin.0.part\"\nconv.s.v\ncall.i file_exists 1\npush.d 0\n"
                              "set.eq.d.v\nbt wait\npush.v self.never_set\npopz.v\n";
    enum class End { Term, Int, Watchdog, SecondRequest, GameEnd, Fatal, Restart };
    const struct {
        const char* what;
        End end;
        std::string create;
        std::string step;
        std::string game_end;
    } cases[] = {
        {"SIGTERM", End::Term, download, "exit.i\n", ""},
        {"SIGINT", End::Int, download, "exit.i\n", ""},
        {"the watchdog", End::Watchdog, download, "exit.i\n", forever},
        {"a second request", End::SecondRequest, download, "exit.i\n", forever},
        {"game_end", End::GameEnd, download, AtStepThen(40, "call.i game_end 0\npopz.v\n"), ""},
        {"a fatal error", End::Fatal, fatal, "exit.i\n", ""},
        {"game_restart", End::Restart, download, AtStepThen(40, "call.i game_restart 0\npopz.v\n"), ""},
    };
    const fs::path folder = dir_ / "xdg" / "ending" / "dl";
    auto parts = [&] {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().extension() == ".part") found.push_back(entry.path());
        return found;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_ / "xdg");
        const fs::path game = Write(EndingGame(c.create, c.step, "", c.game_end), "download");
        std::vector<std::string> argv = {RUNNER_PROGRAM, "-game", game.string()};
        if (c.end == End::Fatal) argv.push_back("-headless");
        std::vector<std::string> environment = Environment();
        environment.push_back("XDG_DATA_HOME=" + (dir_ / "xdg").string());
        Program runner(argv, environment);
        if (c.end == End::Fatal) {
            // It ends by itself, once its partial file was there.
            const Ended ended = runner.Await();
            EXPECT_TRUE(ended.exited && ended.status == 255) << ended.status << "\n" << runner.text();
            EXPECT_TRUE(parts().empty()) << parts().front();
            continue;
        }
        ASSERT_TRUE(runner.WaitFor("downloading", kStartLimit)) << runner.text();
        std::vector<fs::path> first;
        for (int i = 0; i < 500 && first.empty(); ++i) {
            usleep(10000);
            first = parts();
        }
        ASSERT_EQ(first.size(), 1u) << "no partial file in " << folder;
        Ended ended;
        switch (c.end) {
        case End::Term: ended = runner.Terminate(); break;
        case End::Int:
            kill(runner.pid(), SIGINT);
            ended = runner.Await();
            break;
        case End::Watchdog: ended = runner.Terminate(); break;
        case End::SecondRequest:
            kill(runner.pid(), SIGTERM);
            ASSERT_TRUE(runner.WaitFor("ending", kStartLimit)) << runner.text();
            ended = runner.Terminate();
            break;
        case End::GameEnd:
        case End::Fatal: ended = runner.Await(); break;
        case End::Restart: {
            // The game starts again, and with it a download of its own.
            const auto until = Clock::now() + kStartLimit;
            while (Clock::now() < until && fs::exists(first.front())) usleep(10000);
            EXPECT_FALSE(fs::exists(first.front())) << "the restart left " << first.front();
            ended = runner.Terminate();
            break;
        }
        }
        EXPECT_TRUE(ended.exited && ended.status == 0) << ended.status << "\n" << runner.text();
        EXPECT_TRUE(parts().empty()) << parts().front();
    }
}

// A modal dialog (the stand-in dialog program waits for an answer that
// never comes) does not hold the request to end: the dialog goes with it.
TEST_F(Termination, AModalDialogEndsWithTheProgram)
{
    if (!DisplayPresent()) GTEST_SKIP() << "no display: no dialog is shown";
    const fs::path zenity = dir_ / "nothing" / "zenity";
    std::ofstream(zenity) << "#!/bin/sh\nexec /bin/sleep 60\n";
    fs::permissions(zenity, fs::perms::owner_all);
    const std::string create = ShowLine("asking") +
                               "push.s \"\"\nconv.s.v\npush.s \"name?\"\nconv.s.v\ncall.i get_string 2\npopz.v\n";
    const fs::path game = Write(EndingGame(create, "exit.i\n"), "modal");
    Program runner({RUNNER_PROGRAM, "-game", game.string()}, Environment());
    ASSERT_TRUE(runner.WaitFor("asking", kStartLimit)) << runner.text();
    std::vector<std::string> members;
    for (int i = 0; i < 500 && members.size() < 2; ++i) {
        usleep(10000);
        members = runner.GroupMembers();
    }
    ASSERT_EQ(members.size(), 2u) << "no dialog was started\n" << runner.text();
    ExpectNormalEnd(runner.Terminate(), runner, "in a modal dialog");
    EXPECT_EQ(runner.text().find(kWatchdogLine), std::string::npos) << "the watchdog ended it:\n" << runner.text();
    const std::vector<std::string> left = runner.GroupLeftAfter(Ms(3000));
    EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? "" : left.front());
}

}  // namespace
