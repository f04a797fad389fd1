// The drawing built-ins of the path and motion-grid families in a window
// (headless, nothing is drawn, so nothing costs): draw_path of paths 10^2 to
// 3e38 long and mp_grid_draw of grids of huge cells, with every argument
// after the handle 3e38, 1e20, 1e12, 1e-38 or a denormal, each within a
// call's budget; and draw_path of a path whose strip is full and of paths
// 10 and 100 times as long, whose cost may grow at most as the vertices the
// strip keeps do. One
// child under a deadline, from the draw event of a windowed game on the
// virtual screen; a crash or a call that never ends names its call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../support/child_process.h"
#include "../../support/sanitizer_scale.h"
#include "../../support/thread_cpu.h"
#include "../../support/window_required.h"
#include "core/errors/error.h"
#include "core/values/rvalue.h"
#include "game_harness.h"
#include "main/install.h"
#include "runner/base/command_line.h"
#include "runner/base/runner_hooks.h"
#include "runner/instances/run_state.h"
#include "runner/paths/path.h"
#include "script/builtins/builtin_registry.h"
#include "../sweep_calls.h"
#include "../../support/error_sink.h"

namespace motion_draw_sweep {

namespace fs = std::filesystem;

constexpr double kCallSeconds = 10.0 * kSanitizerSlowdown;
const double kValues[] = {3e38, -3e38, 1e20, 1e12, 1e-38, 1.4e-45, 4.9e-324};
// Path lengths: each draws the strip's whole store but the first.
const double kLengths[] = {100, 2e9, 1e12, 1e20, 3e38};

int g_log = -1;

void Line(const std::string& text)
{
    const std::string line = text + "\n";
    if (write(g_log, line.data(), line.size()) < 0) _exit(3);
}

void Quiet(const char*, bool) {}

double Named(CInstance* self, const char* name, std::vector<double> numbers = {})
{
    int id = -1;
    if (!Builtin_Find(name, &id)) return -1;
    return sweep_calls::CallWithNumbers(self, id, numbers, false);
}

// A straight open path from (0, 0) that long.
double LinePath(CInstance* self, double length)
{
    const double path = Named(self, "path_add");
    Named(self, "path_set_closed", {path, 0});
    Named(self, "path_add_point", {path, 0, 0, 100});
    Named(self, "path_add_point", {path, length, 0, 100});
    return path;
}

// Each call timed; "S" past the budget.
void Timed(CInstance* self, const char* name, const std::vector<double>& numbers)
{
    std::string what = name;
    for (double n : numbers) what += " " + std::to_string(n);
    Line("C " + what);
    const double start = ThreadCpuSeconds();
    Named(self, name, numbers);
    const double seconds = ThreadCpuSeconds() - start;
    if (seconds > kCallSeconds) Line("S " + what + " " + std::to_string(seconds) + " s");
}

void SweepDraw(CInstance* self, CInstance*)
{
    static bool done = false;
    if (done) return;
    done = true;
    error_sink::Install(Quiet);
    // Growth: a path whose strip is full (1001 vertices), and 10 and 100
    // times as long (a strip keeps no more), after a first drawing has set
    // the device up.
    const double first = LinePath(self, 4000);
    for (int k = 0; k < 50; ++k) Named(self, "draw_path", {first, 0, 0, 1});
    for (double factor : {1.0, 10.0, 100.0}) {
        const double length = 4000 * factor;
        Line("C draw_path of a path " + std::to_string(length) + " long");
        const double path = LinePath(self, length);
        const double seconds = QuickestCpuSeconds([&] {
            for (int k = 0; k < 50; ++k) Named(self, "draw_path", {path, 0, 0, 1});
        }, 7);
        const double vertices = std::min(std::round(length * 0.25) + 1, double(PATH_STRIP_VERTICES));
        std::ostringstream text;
        text.precision(17);
        text << "G " << factor << " " << vertices << " " << seconds;
        Line(text.str());
    }
    std::vector<double> paths;
    for (double length : kLengths) paths.push_back(LinePath(self, length));
    const double grids[] = {Named(self, "mp_grid_create", {0, 0, 4, 4, 1e9, 1e9}),
                            Named(self, "mp_grid_create", {-2e9, -2e9, 2, 2, 2147483647, 2147483647})};
    long calls = 0;
    for (double v : kValues) {
        for (double path : paths) {
            Timed(self, "draw_path", {path, v, v, 0});
            Timed(self, "draw_path", {path, v, v, 1});
            calls += 2;
        }
        Timed(self, "draw_path", {v, v, v, v});
        for (double grid : grids) Timed(self, "mp_grid_draw", {grid});
        calls += 3;
    }
    Line("E " + std::to_string(calls));
    _exit(0);
}

[[noreturn]] void RunChild(const fs::path& dir, const fs::path& log)
{
    // The sweep's calls are meant to report: its own sink counts them.
    error_sink::AllowFatal every_report(error_sink::Pattern{""});
    g_log = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(g_log, 1);
    dup2(g_log, 2);
    if (chdir(dir.c_str()) != 0) _exit(4);
    setenv("HOME", dir.c_str(), 1);
    harness::Game game;
    game.header.window_width = 64;
    game.header.window_height = 64;
    const int drawer = game.AddObject("obj_drawer");
    const int room = game.AddRoom("room_draw");
    game.Room(room).width = game.Room(room).height = 64;
    game.Place(room, drawer, 32, 32);
    game.On(drawer, EVENT_DRAW, 0, game.Code(SweepDraw));
    game.frame_limit = 0;
    game.configure = [] {
        Runner_Settings().headless = false;
        Runner_Settings().no_errors = true;
        Runner_Hooks().end_frame = nullptr;
        Runner_InstallAll();
        Timing_SetMessagePump(harness::Pump);
    };
    game.Run();
    Line("X the game ended before the sweep did");
    _exit(5);
}

TEST(MotionDrawSweep, PathsAndGridsDrawWhatTheStripKeepsWithinTheBudget)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    }
    const fs::path dir = fs::temp_directory_path() / ("motion_draw_sweep_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path log = dir / "child.log";
    const pid_t pid = child_process::Fork([&]() -> int { RunChild(dir, log); });
    const int status = child_process::Wait(pid, 120.0 * kSanitizerSlowdown, "the path drawing child", nullptr, 1);
    std::ifstream in(log);
    std::string line, last = "start-up";
    std::map<double, std::pair<double, double>> grown;  // factor: vertices, seconds
    long calls = -1;
    while (std::getline(in, line)) {
        if (line.rfind("C ", 0) == 0) last = line.substr(2);
        else if (line.rfind("S ", 0) == 0) ADD_FAILURE() << "slow: " << line.substr(2);
        else if (line.rfind("E ", 0) == 0) calls = std::atol(line.c_str() + 2);
        else if (line.rfind("G ", 0) == 0) {
            std::istringstream fields(line.substr(2));
            double factor = 0, vertices = 0, seconds = 0;
            fields >> factor >> vertices >> seconds;
            grown[factor] = {vertices, seconds};
        } else if (line.find("runtime error:") != std::string::npos || line.find("ERROR: AddressSanitizer") != std::string::npos) {
            ADD_FAILURE() << last << ": " << line;
        }
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended in " << last;
    EXPECT_GT(calls, 40);
    ASSERT_EQ(grown.size(), 3u);
    // The cost may grow at most kSlack times as the vertices do, plus a floor.
    constexpr double kSlack = 4, kFloorSeconds = 0.001 * kSanitizerSlowdown;
    const auto [small_vertices, small_seconds] = grown[1.0];
    std::printf("draw_path: %g vertices in %.6f s", small_vertices, small_seconds);
    for (double factor : {10.0, 100.0}) {
        const auto [vertices, seconds] = grown[factor];
        std::printf("; x%g: %g in %.6f s", factor, vertices, seconds);
        EXPECT_LE(seconds, kSlack * (vertices / small_vertices) * small_seconds + kFloorSeconds)
            << "a path " << factor << " times as long: " << vertices << " vertices in " << seconds << " s, against "
            << small_vertices << " in " << small_seconds << " s";
    }
    std::printf("\n");
    fs::remove_all(dir);
}

}  // namespace motion_draw_sweep
