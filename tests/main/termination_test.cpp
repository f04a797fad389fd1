// The products asked to end as a desktop, a terminal, a service manager or
// `timeout` asks: SIGTERM, SIGINT, SIGHUP and the window's close, and the
// game's own ends (game_end, a fatal error), at moments of the start-up, in
// the frame loop, with a modal or an asynchronous box up, while a program the
// game waits for runs, and in a long built-in. Each time the program ends
// with its status (a request's is that of a normal end), a request's end
// within the watchdog's bound (its own work done: the exit begun, or the
// address checker's leak check at its exit; the time the system or the
// checker then takes is theirs, and a loaded machine stretches it),
// and nothing the program started is alive a second later: the test is the
// subreaper of everything the program leaves, so even a process that left
// its process group is found.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "gfx/images/image_codecs.h"
#include "main/install.h"
#include "manifest.h"
#include "program_process.h"
#include "window_close.h"
#include "../net/hostile_http.h"
#include "../support/manifest_text.h"
#include "../support/window_required.h"

namespace {

namespace fs = std::filesystem;
using program_process::Clock;
using program_process::Ended;
using program_process::Ms;
using program_process::Program;

// The program's own end is done within the watchdog's bound of the request;
// the request's delivery and the watchdog's own wake-up may wait for a core
// on a loaded machine, and a window's close is read at the program's next look.
constexpr Ms kEndBound{kRunnerWatchdogMs};
constexpr Ms kWakeSlack{1000};
// A close is a request once the program reads it: at its next look at the
// window (a frame, 50 ms in a wait or a long built-in, the next stage of the
// start-up, which a loaded machine stretches).
constexpr Ms kCloseSlack{2000};
// What the program started is gone (its exit begun) this long after its end:
// a wait that ends as soon as they are, long enough for a killed process to
// be given a core on a machine loaded many times over.
constexpr Ms kChildrenGone{5000};
constexpr Ms kStartLimit{30000};  // a loaded machine starts slowly
constexpr const char* kFirstLine = "Vandu Games Runner";
constexpr const char* kWatchdogLine = "it ends now";
constexpr const char* kErrorBoxTitle = "Code Error";

// Holds a lock on a file of the machine's temporary folder while it lives:
// the test programs sharing a display take turns to show a report box.
class ErrorBoxTurn {
public:
    ErrorBoxTurn()
    {
        fd_ = open("/tmp/runner_error_box.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~ErrorBoxTurn()
    {
        if (fd_ >= 0) close(fd_);
    }
    ErrorBoxTurn(const ErrorBoxTurn&) = delete;
    ErrorBoxTurn& operator=(const ErrorBoxTurn&) = delete;

private:
    int fd_ = -1;
};
// The games' name, their boxes' title: one of this process's own, as the
// test programs share a display, and a box of another's game (or its game's
// window, titled alike) was taken for this one's state.
const std::string kGameTitle = "ending" + std::to_string(getpid());
constexpr int kFatalStatus = ERROR_STATUS_RUNTIME;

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
    return "{\"header\": {\"name\": \"" + kGameTitle + "\", \"window\": {\"width\": 160, \"height\": 120}, \"room_order\": [0]}, " +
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
           "\nset.eq.d.v\nbf done\n" + then + "done:\n";
}

const std::string kStepsFromZero = "push.d 0\nconv.d.v\npop.v.v self.n\n";

// Runs `then` once a file of that name is in the game's folder.
std::string WhenFile(const std::string& name, const std::string& then)
{
    return "push.s \"" + name + "\"\nconv.s.v\ncall.i file_exists 1\npush.d 1\nset.eq.d.v\nbf no_" + name + "\n" + then + "no_" +
           name + ":\n";
}

// The game's own ends, on the test's word: a file in the game's folder.
constexpr const char* kGameEndFile = "end_game";
constexpr const char* kFatalFile = "end_fatal";
const std::string kOwnEnds = WhenFile(kGameEndFile, "call.i game_end 0\npopz.v\n") +
                             WhenFile(kFatalFile, "push.v self.never_set\npopz.v\n");

// A modal question; a program run with the game waiting for it.
const std::string kModalQuestion = "push.s \"sure?\"\nconv.s.v\ncall.i show_question 1\npopz.v\n";

std::string RunAndWait(const fs::path& program)
{
    return "push.d 1\nconv.d.v\npush.s \"\"\nconv.s.v\npush.s \"" + program.string() +
           "\"\nconv.s.v\ncall.i execute_program 3\npopz.v\n";
}

// The table: every way a program is asked to end or ends, in every state.
enum class End { Term, Int, Hup, Close, GameEnd, Fatal };
enum class State { StartUp, Play, ModalBox, AsyncOwnBox, AsyncZenity, WaitedProgram, LongBuiltIn };

class Termination : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("termination_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "nothing");
        // Whatever the programs leave is adopted by this process, to be found.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    void TearDown() override
    {
        for (const program_process::ProcessInfo& p : program_process::Descendants(getpid())) kill(p.pid, SIGKILL);
        while (waitpid(-1, nullptr, 0) > 0) {
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        fs::remove_all(dir_);
    }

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
    fs::path WriteScript(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    // Sound on the silent device, the save area in the test's folder; no
    // dialog program on PATH (the runner's own box shows a dialog) unless
    // the folder given holds one.
    std::vector<std::string> Environment(const fs::path& path_folder = {}) const
    {
        return {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (dir_ / "save").string(),
                "PATH=" + (path_folder.empty() ? dir_ / "nothing" : path_folder).string()};
    }

    // As Environment, for a program that is to die of a signal: the address
    // checker's own answer to SIGSEGV (a report, then an exit) is turned
    // off, so the program keeps the signal's default answer there too.
    std::vector<std::string> CrashEnvironment() const
    {
        std::vector<std::string> env = Environment();
#if RUNNER_SANITIZED
        const char* options = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (options != nullptr ? std::string(options) + ":" : "") + "handle_segv=0");
#endif
        return env;
    }

    // The processes the test's programs started, alive (not on their way
    // out) after `within`; the ended ones are reaped as they are adopted.
    static std::vector<std::string> AliveAfter(Ms within)
    {
        const Clock::time_point until = Clock::now() + within;
        for (;;) {
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            std::vector<std::string> alive;
            for (const program_process::ProcessInfo& p : program_process::Descendants(getpid()))
                if (program_process::Alive(p)) alive.push_back(program_process::Describe(p));
            if (alive.empty() || Clock::now() >= until) return alive;
            usleep(10000);
        }
    }
    // A descendant of the program, alive, whose command line holds `part`.
    static bool HasDescendant(pid_t program, const std::string& part)
    {
        for (const program_process::ProcessInfo& p : program_process::Descendants(program))
            if (p.command.find(part) != std::string::npos && program_process::Alive(p)) return true;
        return false;
    }
    static bool WaitUntil(const std::function<bool()>& condition, Program& program, Ms limit)
    {
        const Clock::time_point until = Clock::now() + limit;
        while (!condition()) {
            if (Clock::now() >= until) return false;
            program.ReadFor(Ms(20));
        }
        return true;
    }

    // The game said "asking", and then what it asked for is up: its box, or
    // the program it started (a sleep of 300 s, or a program that starts
    // one) runs. Only that: a signal sent as the program starts tests
    // another moment than the one named.
    enum class Up { Box, Program };
    static bool StateUp(Program& runner, Up up)
    {
        return runner.WaitFor("asking", kStartLimit) &&
               WaitUntil([&] { return up == Up::Box ? window_close::Boxes(kGameTitle, runner.pid()) > 0
                                                    : HasDescendant(runner.pid(), "/bin/sleep 300"); },
                         runner, kStartLimit);
    }

    static void ExpectEnd(const Ended& ended, const Program& program, const std::string& what, int status = 0,
                          Ms bound = kEndBound + kWakeSlack)
    {
        EXPECT_TRUE(ended.exited) << what << ": ended by signal " << -ended.status << "\n" << program.text();
        EXPECT_EQ(ended.status, status) << what << "\n" << program.text();
        EXPECT_LE(ended.own_end, bound) << what << ": its own end was done " << ended.own_end.count()
                                        << " ms after the request (" << ended.took.count() << " ms to its end)\n"
                                        << program.text();
    }
    // The watchdog ended the program's own work: its line is there, and the
    // program never reached the address checker's leak check at the end of
    // its exit(), which the watchdog's end skips. A line after the check
    // began cut only the checker's matching of what it found to the
    // suppressions, which a loaded machine stretches past the watchdog.
    static bool WatchdogCutItsEnd(const Ended& ended, const Program& program)
    {
        return program.text().find(kWatchdogLine) != std::string::npos && !ended.leak_check;
    }
    // Every end of the table in each of these states, one run of the runner
    // an end.
    void EveryEndIn(std::initializer_list<State> states);

    void ExpectNothingLeft(const std::string& what)
    {
        const std::vector<std::string> left = AliveAfter(kChildrenGone);
        EXPECT_TRUE(left.empty()) << what << ": left behind " << left.size() << ", first " << (left.empty() ? "" : left.front());
        for (const program_process::ProcessInfo& p : program_process::Descendants(getpid())) kill(p.pid, SIGKILL);
    }

    fs::path dir_;
};

const char* Name(End e)
{
    switch (e) {
    case End::Term: return "SIGTERM";
    case End::Int: return "SIGINT";
    case End::Hup: return "SIGHUP";
    case End::Close: return "the window's close";
    case End::GameEnd: return "game_end";
    case End::Fatal: return "a fatal error";
    }
    return "";
}

const char* Name(State s)
{
    switch (s) {
    case State::StartUp: return "in the start-up";
    case State::Play: return "in play";
    case State::ModalBox: return "with a modal box up";
    case State::AsyncOwnBox: return "with an asynchronous box up, shown by the runner's own box program";
    case State::AsyncZenity: return "with an asynchronous box up, shown by zenity";
    case State::WaitedProgram: return "while a program it waits for runs, with a child of its own";
    case State::LongBuiltIn: return "in a long built-in";
    }
    return "";
}

// The game's own ends cannot come while its code waits for a modal box or
// a program, or runs a built-in.
bool Applies(State s, End e)
{
    const bool own = e == End::GameEnd || e == End::Fatal;
    return !own || s == State::StartUp || s == State::Play || s == State::AsyncOwnBox || s == State::AsyncZenity;
}

int SignalOf(End e) { return e == End::Term ? SIGTERM : e == End::Int ? SIGINT : SIGHUP; }

void Termination::EveryEndIn(std::initializer_list<State> states)
{
    const fs::path waited = WriteScript(dir_ / "waited.sh", "#!/bin/sh\n/bin/sleep 300\necho done\n");
    // A dialog program deaf to the request to end, with a child as deaf.
    const fs::path zenity_folder = dir_ / "with_zenity";
    WriteScript(zenity_folder / "zenity", "#!/bin/sh\ntrap '' TERM\n/bin/sleep 300\necho done\n");
    const std::string ready = ShowLine("ready");
    const struct {
        State state;
        std::string at_step_two;
    } games[] = {
        {State::StartUp, ready},
        {State::Play, ready},
        {State::ModalBox, ready + kModalQuestion},
        {State::AsyncOwnBox, "push.s \"still here?\"\nconv.s.v\ncall.i show_message_async 1\npopz.v\n" + ready},
        {State::AsyncZenity, "push.s \"still here?\"\nconv.s.v\ncall.i show_message_async 1\npopz.v\n" + ready},
        {State::WaitedProgram, ready + RunAndWait(waited)},
        {State::LongBuiltIn, ready + "top:\npush.d 0\nconv.d.v\npush.d 16777216\nconv.d.v\ncall.i array_create 2\npopz.v\nb top\n"},
    };
    const End ends[] = {End::Term, End::Int, End::Hup, End::Close, End::GameEnd, End::Fatal};
    for (const auto& g : games) {
        if (std::find(states.begin(), states.end(), g.state) == states.end()) continue;
        const fs::path game = Write(EndingGame(kStepsFromZero + ShowLine("created") + kOwnEnds + "exit.i\n",
                                               AtStepThen(2, g.at_step_two) + kOwnEnds + "exit.i\n"),
                                    "table");
        for (const End e : ends) {
            if (!Applies(g.state, e)) continue;
            const std::string what = std::string(Name(e)) + " " + Name(g.state);
            SCOPED_TRACE(what);
            const bool own_end = e == End::GameEnd || e == End::Fatal;
            const fs::path trigger = dir_ / (e == End::Fatal ? kFatalFile : kGameEndFile);
            fs::remove(dir_ / kFatalFile);
            fs::remove(dir_ / kGameEndFile);
            // The game's own end in the start-up: its first room's creation.
            if (own_end && g.state == State::StartUp) std::ofstream(trigger) << "now";
            // A request in the start-up comes during the splash; elsewhere the
            // splash's two seconds are not shown.
            if (g.state == State::StartUp && !own_end) WriteSplash();
            else fs::remove(dir_ / "splash.png");
            Program runner({RUNNER_PROGRAM, "-game", game.string()},
                           Environment(g.state == State::AsyncZenity ? zenity_folder : fs::path()));
            const pid_t pid = runner.pid();
            if (g.state == State::StartUp && own_end) {
                ASSERT_TRUE(runner.WaitFor("created", kStartLimit)) << runner.text();  // the end is under way
            } else if (g.state == State::StartUp) {
                // The window is up and the splash shows: the first room is two seconds off.
                ASSERT_TRUE(WaitUntil([&] { return window_close::Count(pid) > 0; }, runner, kStartLimit)) << runner.text();
            } else {
                ASSERT_TRUE(runner.WaitFor("ready", kStartLimit)) << runner.text();
            }
            bool reached = true;
            switch (g.state) {
            case State::ModalBox:
            case State::AsyncOwnBox:
                // The box is on the screen, whoever shows it.
                reached = WaitUntil([&] { return window_close::Boxes(kGameTitle, pid) > 0; }, runner, kStartLimit);
                break;
            case State::AsyncZenity:
            case State::WaitedProgram:
                reached = WaitUntil([&] { return HasDescendant(pid, "/bin/sleep 300"); }, runner, kStartLimit);
                break;
            case State::LongBuiltIn: runner.ReadFor(Ms(300)); break;
            default: break;
            }
            ASSERT_TRUE(reached) << "the state was not reached\n" << runner.text();
            if (g.state == State::StartUp && !own_end) {
                EXPECT_EQ(runner.text().find("created"), std::string::npos) << "past the start-up";
            }
            Ended ended;
            int status = 0;
            switch (e) {
            case End::Term:
            case End::Int:
            case End::Hup: ended = runner.Terminate(SignalOf(e)); break;
            case End::Close: {
                const Clock::time_point from = Clock::now();
                ASSERT_GT(window_close::Close(pid), 0) << "no window to close";
                ended = runner.Await(from);
                break;
            }
            case End::GameEnd: {
                const Clock::time_point from = Clock::now();
                if (g.state != State::StartUp) std::ofstream(trigger) << "now";
                ended = runner.Await(from);
                break;
            }
            case End::Fatal: {
                // The report's box is answered as its user would: it closes.
                // Its window is found by its title, which every runner's report
                // box has: one report box at a time on the display, or the box
                // of another test's runner would be taken for this one's.
                const ErrorBoxTurn turn;
                if (g.state != State::StartUp) std::ofstream(trigger) << "now";
                ASSERT_TRUE(WaitUntil([&] { return window_close::Count(0, kErrorBoxTitle) > 0; }, runner, kStartLimit))
                    << "no error box\n" << runner.text();
                const Clock::time_point from = Clock::now();
                window_close::Close(0, kErrorBoxTitle);
                ended = runner.Await(from);
                status = kFatalStatus;
                break;
            }
            }
            // The game's own ends are no request: the end runs whole, as fast
            // as the machine makes it, and only a request is held to the bound.
            ExpectEnd(ended, runner, what, status,
                      own_end ? program_process::kHangDeadline : kEndBound + (e == End::Close ? kCloseSlack : kWakeSlack));
            ExpectNothingLeft(what);
        }
    }
}

// The table's states in three tests, each a few dozen runs of the runner.
TEST_F(Termination, EveryEndInTheStartUpAndInPlayEndsWithinTheBoundAndLeavesNothing)
{
    if (!DisplayPresent()) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display: no window, no box";
    EveryEndIn({State::StartUp, State::Play});
}

TEST_F(Termination, EveryEndWithABoxUpEndsWithinTheBoundAndLeavesNothing)
{
    if (!DisplayPresent()) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display: no window, no box";
    EveryEndIn({State::ModalBox, State::AsyncOwnBox, State::AsyncZenity});
}

TEST_F(Termination, EveryEndWhileAProgramOrABuiltInRunsEndsWithinTheBoundAndLeavesNothing)
{
    if (!DisplayPresent()) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display: no window, no box";
    EveryEndIn({State::WaitedProgram, State::LongBuiltIn});
}

// The duel, which has no code of ours: the requests in its start-up and in
// play.
TEST_F(Termination, TheDuelEndsOnEveryRequestAndLeavesNothing)
{
    if (!DisplayPresent()) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    for (const bool playing : {false, true}) {
        for (const End e : {End::Term, End::Int, End::Hup, End::Close}) {
            const std::string what = std::string(Name(e)) + (playing ? " in play" : " in the start-up");
            SCOPED_TRACE(what);
            Program duel({DUEL_PROGRAM}, Environment());
            ASSERT_TRUE(duel.WaitFor(kFirstLine, kStartLimit)) << duel.text();
            if (e == End::Close || playing) {
                ASSERT_TRUE(WaitUntil([&] { return window_close::Count(duel.pid()) > 0; }, duel, kStartLimit)) << duel.text();
            }
            if (playing) duel.ReadFor(Ms(1000));
            Ended ended;
            if (e == End::Close) {
                const Clock::time_point from = Clock::now();
                ASSERT_GT(window_close::Close(duel.pid()), 0);
                ended = duel.Await(from);
            } else {
                ended = duel.Terminate(SignalOf(e));
            }
            ExpectEnd(ended, duel, what, 0, kEndBound + (e == End::Close ? kCloseSlack : kWakeSlack));
            ExpectNothingLeft(what);
        }
    }
}

// A signal whose default answer ends the process at once (the terminal's
// quit, a crash, a write to a closed pipe, one nobody handles) keeps that
// answer, but what the program owns goes first: the modal box, and the
// program it waits for with the child that program started.
TEST_F(Termination, ASignalThatKillsTheProgramKillsWhatItOwnsFirst)
{
    if (!DisplayPresent()) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    const rlimit no_core {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // the default answers dump no core here
    const fs::path waited = WriteScript(dir_ / "waited.sh", "#!/bin/sh\n/bin/sleep 300\necho done\n");
    const struct {
        const char* what;
        std::string create;
        Up up;
    } states[] = {
        {"with a modal box up", kModalQuestion, Up::Box},
        {"while a program it waits for runs, with a child of its own", RunAndWait(waited), Up::Program},
    };
    for (const auto& state : states) {
        const fs::path game = Write(EndingGame(kStepsFromZero + ShowLine("asking") + state.create, "exit.i\n"), "killed");
        for (const int signal : {SIGQUIT, SIGSEGV, SIGABRT, SIGPIPE, SIGUSR1}) {
            const std::string what = std::string(strsignal(signal)) + " " + state.what;
            SCOPED_TRACE(what);
            Program runner({RUNNER_PROGRAM, "-game", game.string()}, CrashEnvironment());
            ASSERT_TRUE(StateUp(runner, state.up)) << "the state was not reached\n" << runner.text();
            const Ended ended = runner.Terminate(signal);
            EXPECT_FALSE(ended.exited) << what << "\n" << runner.text();
            EXPECT_EQ(-ended.status, signal) << what << "\n" << runner.text();
            ExpectNothingLeft(what);
        }
    }
}

// SIGKILL (the out-of-memory killer, a kill -9) leaves the program no
// moment of its own: the system kills what it owns with it, each dialog
// (with the copy of the box program that shows its box) and the program it
// waits for. What that program started itself then stays: only its process
// group's end, which needs the program alive, takes that.
TEST_F(Termination, KilledTheProgramLeavesNoDialogNorTheProgramItWaitsFor)
{
    if (!DisplayPresent()) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    const fs::path waited = WriteScript(dir_ / "waited.sh", "#!/bin/sh\nexec /bin/sleep 300\n");
    const fs::path zenity_folder = dir_ / "with_zenity";
    WriteScript(zenity_folder / "zenity", "#!/bin/sh\nexec /bin/sleep 300\n");
    const std::string async = "push.s \"still here?\"\nconv.s.v\ncall.i show_message_async 1\npopz.v\n";
    const struct {
        const char* what;
        std::string create;
        bool zenity;
        Up up;  // zenity's box is a program of 300 s
    } states[] = {
        {"with a modal box up", kModalQuestion, false, Up::Box},
        {"with an asynchronous box up, shown by the runner's own box program", async, false, Up::Box},
        {"with an asynchronous box up, shown by zenity", async, true, Up::Program},
        {"while a program it waits for runs", RunAndWait(waited), false, Up::Program},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.what);
        const fs::path game = Write(EndingGame(ShowLine("asking") + state.create, "exit.i\n"), "killed");
        Program runner({RUNNER_PROGRAM, "-game", game.string()}, Environment(state.zenity ? zenity_folder : fs::path()));
        ASSERT_TRUE(StateUp(runner, state.up)) << "the state was not reached\n" << runner.text();
        const Ended ended = runner.Terminate(SIGKILL);
        EXPECT_EQ(-ended.status, SIGKILL) << runner.text();
        ExpectNothingLeft(std::string("SIGKILL ") + state.what);
    }
}

// Started without standard input and output (a launcher that closed them),
// the program opens nothing else in their place: its console lines went into
// the window system's connection, and its end waited for the watchdog.
TEST_F(Termination, WithoutStandardStreamsTheProgramEndsInOrder)
{
    if (!DisplayPresent()) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    const fs::path game = Write(EndingGame(ShowLine("created"), ShowLine("a step") + "exit.i\n"), "no_streams");
    Program runner({RUNNER_PROGRAM, "-game", game.string()}, Environment(), "", {STDIN_FILENO, STDOUT_FILENO});
    ASSERT_TRUE(WaitUntil([&] { return window_close::Count(runner.pid()) > 0; }, runner, kStartLimit)) << runner.text();
    runner.ReadFor(Ms(500));  // some steps, each writing a line
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        const fs::path stream = fs::path("/proc") / std::to_string(runner.pid()) / "fd" / std::to_string(fd);
        std::error_code error;
        EXPECT_EQ(fs::read_symlink(stream, error), "/dev/null") << "descriptor " << fd;
    }
    const Ended ended = runner.Terminate();
    ExpectEnd(ended, runner, "without standard streams");
    EXPECT_FALSE(WatchdogCutItsEnd(ended, runner)) << "the watchdog ended it:\n" << runner.text();
}

struct EndMoment {
    const char* what;
    const char* marker;  // the request follows this line of the output
    int after_ms;        // and this long after it
};

// Every moment from the process's first line to the frame loop.
TEST_F(Termination, TheRunnerEndsAtEveryMomentOfItsStartUp)
{
    const fs::path game = Write(EndingGame(kStepsFromZero + ShowLine("created"), AtStepThen(30, ShowLine("frame loop")) + "exit.i\n"),
                                "moments");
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
            ExpectEnd(runner.Terminate(), runner, m.what);
        }
    }
}

TEST_F(Termination, TheDuelEndsAtEveryMomentOfItsStartUp)
{
    if (!DisplayPresent()) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    for (const int after_ms : {0, 150, 400, 800, 1500, 3000}) {
        SCOPED_TRACE(after_ms);
        Program duel({DUEL_PROGRAM}, Environment());
        ASSERT_TRUE(duel.WaitFor(kFirstLine, kStartLimit)) << duel.text();
        duel.ReadFor(Ms(after_ms));
        ExpectEnd(duel.Terminate(), duel, std::to_string(after_ms) + " ms after the first line");
    }
}

// A built-in that runs code which never returns on its own: the interpreter
// stops it and the program ends in order, its game's end events run.
TEST_F(Termination, ACallThatNeverReturnsEndsInOrder)
{
    const std::string forever = "top:\nb top\npush.d 0\nconv.d.v\nret.v\n";
    const std::string create = ShowLine("long call") + "push.d 0\nconv.d.v\ncall.i script_execute 1\npopz.v\n";
    const fs::path game = Write(EndingGame(create, "exit.i\n", forever, ShowLine("ended in order") + "exit.i\n"), "forever");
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
        ExpectEnd(ended, runner, "in the call");
        // The call stopped: the game's end events ran (a loaded machine may
        // then still give the rest of the end to the watchdog). A headless
        // run has none: its end is short, and the watchdog's line tells.
        if (shown) {
            EXPECT_NE(runner.text().find("ended in order"), std::string::npos) << "the call was not stopped:\n" << runner.text();
        } else {
            EXPECT_FALSE(WatchdogCutItsEnd(ended, runner)) << "the watchdog ended it:\n" << runner.text();
        }
    }
}

// The game's end events run whole, so one that never ends is cut by the
// watchdog; a second request does not wait for it.
TEST_F(Termination, AGameEndThatNeverEndsIsCut)
{
    if (!DisplayPresent()) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display: a headless run ends before the game's end events";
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
        ExpectEnd(runner.Terminate(), runner, c.what);
        EXPECT_NE(runner.text().find(c.line), std::string::npos) << runner.text();
    }
}

// A download into the save area is on its way (a server drips its body)
// when the game ends, each way a game can end, or restarts: the partial
// file the body was arriving in is gone afterwards.
TEST_F(Termination, NoPartialDownloadOutlivesAnEndOrARestart)
{
    if (!DisplayPresent()) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display: a headless run ends before its first step";
    http_test::AttackOptions drip;
    drip.pause_ms = 20;
    http_test::HostileServer server(http_test::Attack::Drip, drip);
    const std::string download = kStepsFromZero + "push.s \"dl/got.bin\"\nconv.s.v\npush.s \"" + server.Url("/f") +
                                 "\"\nconv.s.v\ncall.i http_get_file 2\npopz.v\n" + ShowLine("downloading");
    const std::string forever = ShowLine("ending") + "top:\nb top\nexit.i\n";
    // Headless, so no box waits for an answer: the error comes once the
    // first request's partial file (hidden, named with the process id) is there.
    const std::string fatal = download +
                              "wait:\npush.d 2\nconv.d.v\npush.s \"dl/.got.bin.*.part\"\nconv.s.v\ncall.i file_find_first 2\n"
                              "call.i file_find_close 0\npopz.v\npush.s \"\"\nset.eq.s.v\nbt wait\npush.v self.never_set\npopz.v\n";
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
    const fs::path folder = dir_ / "save" / kGameTitle / "dl";
    auto parts = [&] {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().extension() == ".part") found.push_back(entry.path());
        return found;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_ / "save");
        const fs::path game = Write(EndingGame(c.create, c.step, "", c.game_end), "download");
        std::vector<std::string> argv = {RUNNER_PROGRAM, "-game", game.string()};
        if (c.end == End::Fatal) argv.push_back("-headless");
        Program runner(argv, Environment());
        if (c.end == End::Fatal) {
            // It ends by itself, once its partial file was there.
            const Ended ended = runner.Await();
            EXPECT_TRUE(ended.exited && ended.status == kFatalStatus) << ended.status << "\n" << runner.text();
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

// A modal dialog of the dialog program (a stand-in that waits for an answer
// that never comes) does not hold the request to end: the dialog goes with
// it, and the game's code goes on to its end.
TEST_F(Termination, AModalDialogEndsWithTheProgram)
{
    if (!DisplayPresent()) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display: no dialog is shown";
    const fs::path folder = dir_ / "with_zenity";
    WriteScript(folder / "zenity", "#!/bin/sh\nexec /bin/sleep 60\n");
    const std::string create = ShowLine("asking") +
                               "push.s \"\"\nconv.s.v\npush.s \"name?\"\nconv.s.v\ncall.i get_string 2\npopz.v\n" +
                               ShowLine("answered");
    const fs::path game = Write(EndingGame(create, "exit.i\n"), "modal");
    Program runner({RUNNER_PROGRAM, "-game", game.string()}, Environment(folder));
    ASSERT_TRUE(runner.WaitFor("asking", kStartLimit)) << runner.text();
    ASSERT_TRUE(WaitUntil([&] { return HasDescendant(runner.pid(), "sleep 60"); }, runner, kStartLimit))
        << "no dialog was started\n" << runner.text();
    ExpectEnd(runner.Terminate(), runner, "in a modal dialog");
    // The dialog answered as cancelled and the game went on to its end (a
    // loaded machine may then still give the rest of the end to the watchdog).
    EXPECT_NE(runner.text().find("answered"), std::string::npos) << "the dialog held the request:\n" << runner.text();
    ExpectNothingLeft("a modal dialog");
}

}  // namespace
