// How the cost of a call grows with its size, for the families of external
// functions, grids, particles, cameras and number formatting: each row runs in a
// headless game at a small size and at ten times it, and the cost (the
// processor time of the quicker of two runs) may grow at most as what the
// call produced or went through does (definitions, cells, particles,
// systems, cameras, characters), with slack. One child process under a deadline; a
// crash, a sanitizer report or a call that never ends names its row.
// RUNNER_SWEEP_KEEP=1 keeps the child's log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/child_process.h"
#include "../support/sanitizer_scale.h"
#include "../support/thread_cpu.h"
#include "core/errors/error.h"
#include "core/values/rvalue.h"
#include "game_harness.h"
#include "headless_start.h"
#include "manifest.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/loop/runner_main.h"
#include "script/builtins/builtin_registry.h"
#include "../support/error_sink.h"

namespace growth_sweep {

namespace fs = std::filesystem;

// Set only in the child, by RunChild; the parent reads the log by its path.
int g_log = -1;
FrameHook g_installed = nullptr;

// Each record goes out in one unbuffered write, so what was logged before a crash or a kill is
// still in the file. A failed write ends the child with code 3.
void Line(const std::string& text)
{
    const std::string line = text + "\n";
    if (write(g_log, line.data(), line.size()) < 0) _exit(3);
}

void Quiet(const char*, bool) {}

// An argument: a number, or a text when `text` is set.
struct Arg {
    double number = 0;
    const char* text = nullptr;
    Arg(double n) : number(n) {}
    // With this overload a literal 0 is a number; without it 0 would convert equally well to
    // double and to a null const char*, and the call would be ambiguous.
    Arg(int n) : number(n) {}
    // Keeps the pointer only, so the text must outlive the Arg; the rows pass string literals.
    Arg(const char* t) : text(t) {}
};

// A built-in called by name as running code calls it; its real answer (-1
// for any other kind).
double Named(const char* name, std::vector<Arg> given = {})
{
    int id = -1;
    // An unknown name doesn't stop the rows: the parent turns its U record into a test failure,
    // and the caller gets -1.
    if (!Builtin_Find(name, &id)) {
        Line(std::string("U ") + name);
        return -1;
    }
    std::vector<RValue> args;
    for (const Arg& a : given) {
        RValue v = RValue_MakeReal(a.number);
        if (a.text != nullptr) RValue_CreateString(&v, a.text);
        args.push_back(v);
    }
    // Pointers are taken once args is complete, since a push_back may reallocate the vector and
    // leave earlier addresses dangling.
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    // The room's first instance serves as both self and other; it is null when there is no room.
    CInstance* self = Run_State().room != nullptr ? Run_State().room->instances.head : nullptr;
    RValue result = RValue_MakeUndefined();
    Code_CallBuiltin(self, self, &result, int(args.size()), id, pointers.data());
    // The number is copied out before the result is freed, and val is read only when the kind says
    // it holds a real.
    const double answer = result.Kind() == VALUE_REAL ? result.val : -1;
    RValue_Free(&result);
    for (RValue& a : args) RValue_Free(&a);
    return answer;
}

// What a call at a size produced, and its processor time.
struct Measured {
    double produced = 0, seconds = 0;
};

// The quicker of two runs; `run` answers what it produced.
template <typename Run>
Measured Measure(Run run)
{
    Measured m;
    // Larger than any real run's time, so the first run always replaces it.
    m.seconds = 1e30;
    // The time is the smaller of the two but the count is the last run's, so a run should produce
    // the same count each time. The second run meets whatever state the first one left.
    for (int k = 0; k < 2; ++k) {
        const double start = ThreadCpuSeconds();
        m.produced = run();
        m.seconds = std::min(m.seconds, ThreadCpuSeconds() - start);
    }
    return m;
}

// The run member is a plain function pointer, so a row's outer lambda can't capture anything and
// gets its size as the argument. Work it does outside Measure is not timed.
struct GrowthRow {
    const char* name;
    double small;
    Measured (*run)(double size);
};

// A row's index is its identity in the log: the child writes it and the parent looks the row up by
// it in this same table.
const GrowthRow kGrowthRows[] = {
    {"external_define1 of a system maths function, that many times", 300,
     [](double n) {
         // Only the last answer decides the count: a negative one gives 0, and the parent then
         // allows no growth for it. Otherwise 300 definitions against 3000 allow ten times.
         return Measure([&] {
             double last = -1;
             for (int k = 0; k < int(n); ++k) last = Named("external_define1", {"libm.so.6", "cos", 0.0, 0.0});
             return last >= 0 ? n : 0.0;
         });
     }},
    {"ds_grid_shuffle of a grid of that many cells", 16384,
     [](double n) {
         // The width stays 256 and the height carries the size: 16384 cells are 64 rows, ten times
         // that is 640. Creating and filling the grid stay outside the timing.
         const double grid = Named("ds_grid_create", {256, n / 256});
         Named("ds_grid_set_region", {grid, 0, 0, 255, n / 256, 1.0});
         const Measured m = Measure([&] {
             Named("ds_grid_shuffle", {grid});
             return n;
         });
         Named("ds_grid_destroy", {grid});
         return m;
     }},
    {"ds_grid_get_sum and ds_grid_add_region over a grid of that many cells", 65536,
     [](double n) {
         const double grid = Named("ds_grid_create", {256, n / 256});
         const Measured m = Measure([&] {
             Named("ds_grid_add_region", {grid, 0, 0, 255, n / 256, 1.0});
             Named("ds_grid_get_sum", {grid, 0, 0, 255, n / 256});
             return n;
         });
         Named("ds_grid_destroy", {grid});
         return m;
     }},
    {"the region built-ins over a grid that many columns wide and no rows", 4194304,
     [](double n) {
         // The grid has 4194304 columns, then 41943040, but no cells. The count of 0 makes the
         // allowed growth 1, so a built-in that walks the empty columns shows up as ten times the
         // cost.
         const double grid = Named("ds_grid_create", {n, 0});
         const Measured m = Measure([&] {
             for (const char* name : {"ds_grid_set_region", "ds_grid_add_region", "ds_grid_multiply_region"})
                 Named(name, {grid, 0, 0, n, n, 1.0});
             for (const char* name : {"ds_grid_get_sum", "ds_grid_get_max", "ds_grid_get_min", "ds_grid_get_mean"})
                 Named(name, {grid, 0, 0, n, n});
             for (const char* name : {"ds_grid_value_exists", "ds_grid_value_x", "ds_grid_value_y"})
                 Named(name, {grid, 0, 0, n, n, 1.0});
             Named("ds_grid_set_grid_region", {grid, grid, 0, 0, n, n, 1, 0});
             Named("ds_grid_shuffle", {grid});
             return 0.0;  // no cell
         });
         Named("ds_grid_destroy", {grid});
         return m;
     }},
    {"part_particles_create of that many, then a step of the system", 10000,
     [](double n) {
         const double type = Named("part_type_create");
         Named("part_type_life", {type, 1000, 1000});
         const Measured m = Measure([&] {
             // The system is made and destroyed inside the timed run, so the second run doesn't
             // start with the first one's particles.
             const double system = Named("part_system_create");
             Named("part_particles_create", {system, 10, 10, type, n});
             Named("part_system_update", {system});
             // Read after the update and before the destroy, so the count is what the system
             // really holds, not the number asked for.
             const double made = Named("part_particles_count", {system});
             Named("part_system_destroy", {system});
             return made;
         });
         Named("part_type_destroy", {type});
         return m;
     }},
    {"part_system_create of that many systems at as many depths", 500,
     [](double n) {
         return Measure([&] {
             std::vector<double> systems;
             for (int k = 0; k < int(n); ++k) {
                 systems.push_back(Named("part_system_create"));
                 // Each system gets a depth of its own, 0 to 499 at the small size, so no two in a
                 // run share one.
                 Named("part_system_depth", {systems.back(), double(k)});
             }
             for (double s : systems) Named("part_system_destroy", {s});
             return n;
         });
     }},
    {"camera_create of that many, each then read and destroyed from the last", 2000,
     [](double n) {
         return Measure([&] {
             std::vector<double> cameras;
             for (int k = 0; k < int(n); ++k) cameras.push_back(Named("camera_create"));
             // Odd turns read the first camera and even turns their own: 0, 0, 2, 0, 4 and so on,
             // which mixes lookups at the front with lookups ever further along.
             for (int k = 0; k < int(n); ++k) Named("camera_get_view_x", {cameras[size_t(k % 2 ? 0 : k)]});
             for (auto c = cameras.rbegin(); c != cameras.rend(); ++c) Named("camera_destroy", {*c});
             return n;
         });
     }},
    {"string_format with that many decimals", 1000000,
     [](double n) {
         return Measure([&] {
             // The count is the number of decimals asked for; the text's length is not checked.
             Named("string_format", {1.0 / 3, 0, n});
             return n;
         });
     }},
};

// Runs every row within a single frame and then ends the process, so control never goes back to
// the game loop.
void GrowthFrame()
{
    if (g_installed != nullptr) g_installed();
    error_sink::Install(Quiet);
    for (size_t r = 0; r < std::size(kGrowthRows); ++r) {
        const GrowthRow& row = kGrowthRows[r];
        // Both factors are whole numbers that print and parse back exactly, so the parent can find
        // them as the map keys 1.0 and 10.0.
        for (double factor : {1.0, 10.0}) {
            // Written before the call, so the last C record names the row and size that were
            // running if the child dies.
            Line("C " + std::to_string(r) + " " + row.name + " at " + std::to_string(factor));
            const Measured m = row.run(row.small * factor);
            std::ostringstream text;
            // Seventeen significant digits bring a double back unchanged when the parent parses
            // it.
            text.precision(17);
            text << "G " << r << " " << factor << " " << m.produced << " " << m.seconds;
            Line(text.str());
        }
    }
    Line("E");
    // Leaves without running destructors or exit handlers; the parent takes status 0 as proof that
    // the rows all ran.
    _exit(0);
}

[[noreturn]] void RunChild(const fs::path& game, const fs::path& log)
{
    // The sweep's calls are meant to report: its own sink counts them.
    error_sink::AllowFatal every_report(error_sink::Pattern{""});
    g_log = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Standard output and error join the records, so a message printed during a call stands after
    // that call's C record.
    dup2(g_log, 1);
    dup2(g_log, 2);
    if (chdir(game.parent_path().c_str()) != 0) _exit(4);
    setenv("HOME", game.parent_path().c_str(), 1);
    harness::ResetAll();
    // The previous hook is kept so that GrowthFrame can run it first; it must be stored before
    // Runner_Main starts the frames.
    g_installed = StartHeadless(game, GrowthFrame);
    harness::UseVirtualClock();
    Runner_Main();
    Line("X the game ended before the rows ran");
    _exit(5);
}

// The smallest game the rows need: one room with one instance, which Named passes as self.
const char* kManifest = R"({
  "header": {"name": "growth", "window": {"width": 64, "height": 64}, "room_order": [0]},
  "objects": [{"name": "obj_self"}],
  "rooms": [{"name": "room_only", "width": 64, "height": 64, "speed": 60,
             "instances": [{"object": "obj_self", "x": 8, "y": 8}]}]
})";

TEST(GrowthSweep, CostGrowsAtMostAsWhatACallProduces)
{
    // The cost at ten times the small size may be at most kSlack times what
    // the produced count's growth allows, plus a floor for times too short
    // to measure.
    constexpr double kSlack = 4, kFloorSeconds = 0.003 * kSanitizerSlowdown;
    // The process id keeps test runs going on at the same time out of each other's folders.
    const fs::path dir = fs::temp_directory_path() / ("growth_sweep_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::vector<uint8_t> bytes = BuildDataFile(kManifest, dir.string());
    const fs::path game = dir / "growth.win";
    // The temporary stream closes at the end of this statement, so the data file is complete
    // before the child is forked.
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const fs::path log = dir / "rows.log";
    const pid_t pid = child_process::Fork([&]() -> int { RunChild(game, log); });
    const int status = child_process::Wait(pid, 120.0 * kSanitizerSlowdown, "the growth rows", nullptr, 1);
    std::ifstream in(log);
    std::string line, last = "start-up";
    std::map<size_t, std::map<double, Measured>> at;
    while (std::getline(in, line)) {
        if (line.rfind("C ", 0) == 0) last = line.substr(2);
        if (line.rfind("U ", 0) == 0) ADD_FAILURE() << "not registered: " << line.substr(2);
        if (line.rfind("G ", 0) != 0) continue;
        std::istringstream fields(line.substr(2));
        size_t r = 0;
        double factor = 0;
        Measured m;
        fields >> r >> factor >> m.produced >> m.seconds;
        at[r][factor] = m;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended early, in " << last;
    for (size_t r = 0; r < std::size(kGrowthRows); ++r) {
        const GrowthRow& row = kGrowthRows[r];
        // Looking up a row that was never logged adds an empty entry, so after an early end each
        // row without both sizes fails under its own name.
        if (at[r].size() != 2) {
            ADD_FAILURE() << row.name << ": not measured at both sizes";
            continue;
        }
        const Measured& small = at[r][1.0];
        const Measured& large = at[r][10.0];
        std::printf("%s: %g in %.6f s; x10: %g in %.6f s\n", row.name, small.produced, small.seconds, large.produced,
                    large.seconds);
        // Growth never falls below 1, even when the small count is 0. For 16384 and 163840 cells
        // it is 10, so a small time of 0.002 s allows 4 * 10 * 0.002 = 0.08 s plus the floor.
        const double growth = small.produced > 0 ? std::max(1.0, large.produced / small.produced) : 1.0;
        EXPECT_LE(large.seconds, kSlack * growth * small.seconds + kFloorSeconds)
            << row.name << " at ten times: produced " << large.produced << " (small " << small.produced << ") in "
            << large.seconds << " s (small " << small.seconds << " s)";
    }
    if (std::getenv("RUNNER_SWEEP_KEEP") == nullptr) fs::remove_all(dir);
}

}  // namespace growth_sweep
