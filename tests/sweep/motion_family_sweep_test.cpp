// The path, motion-planning, time-line, instance-motion and collision
// families swept with finite but huge values (3e38, 1e20, 1e12, 1e-38,
// denormals), in a headless game whose room holds a precise sprite's
// instances near self, at 1e20 and 3e38, and far out, turned and scaled
// 10^5 times (rows below scale one a billion times), two paths (one 10^12
// long), two time lines and two motion grids: every argument the value,
// then one argument at a time with the rest 1 (handles 1 name the second of
// each), the step's motion and collision passes after each call. Both
// collision structures: the lists, and the tree (there every argument the
// value; all the lists with RUNNER_SWEEP=all). A batch of built-ins runs in
// a child with a deadline, so a crash or a call that never ends names its
// call and the sweep goes on. Checked: no sanitizer report, no signal, no
// early end, no call past kCallSeconds of processor time. Beside it, rows
// that run a call at a small size and at 10 and 100 times it: the cost may
// grow at most as what the call produced or went through (points, moments,
// cells, steps) does. RUNNER_SWEEP=all adds the values' negatives to the
// one-at-a-time lists (the test command's share takes 3e38, 1e-38 and a
// denormal there, in the lists' game); RUNNER_SWEEP_ONLY=name calls one
// built-in alone; RUNNER_SWEEP_KEEP=1 keeps the children's logs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/child_process.h"
#include "../support/png_file.h"
#include "../support/sanitizer_scale.h"
#include "sweep_batches.h"
#include "sweep_calls.h"
#include "../support/thread_cpu.h"
#include "core/errors/error.h"
#include "core/values/builtin_function.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "game_harness.h"
#include "gfx/images/image_codecs.h"
#include "headless_start.h"
#include "manifest.h"
#include "runner/collision/collision_pass.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_loop.h"
#include "runner/loop/runner_main.h"
#include "script/builtins/builtin_registry.h"
#include "../support/error_sink.h"

namespace motion_sweep {

namespace fs = std::filesystem;

// The families, by the beginnings of their names.
const char* const kFamilies[] = {
    "path_",           "mp_",
    "timeline_",       "motion_",
    "move_",           "place_",
    "position_",       "collision_",
    "instance_place",  "instance_position",
    "instance_nearest", "instance_furthest",
    "distance_to_",    "action_move",
    "action_path",     "action_timeline",
    "action_bounce",   "action_snap",
    "action_wrap",     "action_if_collision",
    "action_if_empty", "action_kill_position",
    "action_linear_step", "action_potential_step",
    "action_set_motion", "action_set_friction",
    "action_set_gravity", "action_set_hspeed",
    "action_set_vspeed", "action_reverse",
};

struct Value {
    double value;
    const char* name;
    bool one_at_a_time;  // in the test command's share of the one-at-a-time lists
};
const Value kValues[] = {
    {3e38, "3e38", true},
    {-3e38, "-3e38", false},
    {1e20, "1e20", false},
    {-1e20, "-1e20", false},
    {1e12, "1e12", false},
    {-1e12, "-1e12", false},
    {1e-38, "1e-38", true},
    {1.4e-45, "1.4e-45 (a float denormal)", true},
    {4.9e-324, "4.9e-324 (a double denormal)", false},
};

// A call's budget of processor time; a batch's deadline.
constexpr double kCallSeconds = 10.0 * kSanitizerSlowdown;
constexpr int kBatchSeconds = 150 * kSanitizerSlowdown;
constexpr rlim_t kAddressSpaceBytes = rlim_t{4} << 30;

bool SweepAll()
{
    const char* v = std::getenv("RUNNER_SWEEP");
    return v != nullptr && std::strcmp(v, "all") == 0;
}

bool InFamilies(const char* name)
{
    for (const char* family : kFamilies)
        if (std::strncmp(name, family, std::strlen(family)) == 0) return true;
    return false;
}

// ---- the child ----

int g_log = -1;
size_t g_first = 0, g_last = 0;
bool g_tree = false;  // the game keeps its instances in the collision tree
FrameHook g_installed = nullptr;

void Line(const std::string& text)
{
    const std::string line = text + "\n";
    if (write(g_log, line.data(), line.size()) < 0) _exit(3);
}

void Quiet(const char*, bool) {}

using sweep_calls::GoOnAfterFatal;

// A built-in by name with numbers, through the checked path; its result as
// a number (-1 when it gave none).
double Named(CInstance* self, const char* name, std::vector<double> numbers = {})
{
    int id = -1;
    if (!Builtin_Find(name, &id)) return -1;
    return sweep_calls::CallWithNumbers(self, id, numbers);
}

// One call with exactly these numbers on the heap (a read past them is a
// sanitizer report), straight to the routine as compiled code calls it.
void Call(int id, const BuiltinFunction& record, CInstance* self, const std::vector<double>& numbers)
{
    const int argc = int(numbers.size());
    RValue* args = static_cast<RValue*>(std::malloc(sizeof(RValue) * (numbers.empty() ? 1 : numbers.size())));
    for (int i = 0; i < argc; ++i) args[i] = RValue_MakeReal(numbers[size_t(i)]);
    RValue result = RValue_MakeUndefined();
    const size_t scratch = Fetch_ScratchMark();
    BuiltinFunction* saved = CurrentBuiltin;
    CurrentBuiltin = Builtin_Record(id);
    record.routine(&result, self, self, argc, args);
    CurrentBuiltin = saved;
    Fetch_ReleaseScratch(scratch);
    GoOnAfterFatal();
    RValue_Free(&result);
    std::free(args);
}

CInstance* Self()
{
    RunRoom* room = Run_State().room;
    return room != nullptr ? room->instances.head : nullptr;
}

// Self back where the sweep began, unscaled and still, before each call: a
// call that left it at NaN or 3e38 would leave the rest nothing finite.
void ResetSelf(CInstance* self)
{
    if (self == nullptr) return;
    self->SetPosition(8, 8);
    self->xprevious = self->yprevious = 8;
    self->SetSpeed(0);
    self->SetDirection(0);
    self->friction = self->gravity = 0;
    self->SetImageXScale(1);
    self->SetImageYScale(1);
    self->SetImageAngle(0);
}

// An instance of the wall object (1), turned and scaled as given.
CInstance* Wall(CInstance* self, double x, double y, float scale = 1, float angle = 0)
{
    CInstance* wall = Instance_Find(int32_t(Named(self, "instance_create", {x, y, 1})));
    if (wall == nullptr) return nullptr;
    wall->SetImageXScale(scale);
    wall->SetImageYScale(scale);
    wall->SetImageAngle(angle);
    return wall;
}

// What the families take: walls about self, far out, huge and turned; two
// paths, two time lines, two grids (handles 0 and 1 of each).
void MakeWorld(CInstance* self)
{
    for (int k = 0; k < 12; ++k) Wall(self, 20.0 + 10.0 * (k % 4), 30.0 + 10.0 * (k / 4));
    Wall(self, 1e20, 1e20);
    Wall(self, -3e38, 3e38);
    // Out of reach of self's moves (each steps 10^7 times at most), which it
    // would otherwise meet with every step.
    Wall(self, 1e9, 1e9, 1e5f, 30);
    for (int p = 0; p < 2; ++p) {
        const double path = Named(self, "path_add");
        Named(self, "path_add_point", {path, 0, 0, 100});
        Named(self, "path_add_point", {path, p == 0 ? 100.0 : 1e12, 50, 100});
        Named(self, "path_add_point", {path, 30, 90, 50});
    }
    for (int t = 0; t < 2; ++t) {
        const double line = Named(self, "timeline_add");
        for (int m = 0; m < 5; ++m) Named(self, "timeline_moment_add_script", {line, 10.0 * m, 0});
    }
    Named(self, "mp_grid_create", {0, 0, 64, 64, 16, 16});
    Named(self, "mp_grid_create", {0, 0, 4, 4, 1e9, 1e9});
}

// The argument lists of a built-in of argc arguments for one value: every
// argument the value; then (for the values of the share, or all of them)
// one argument the value and the rest 1.
struct Arguments {
    std::vector<double> numbers;
    std::string what;
};
std::vector<Arguments> ArgumentsOf(int argc, const Value& v)
{
    std::vector<Arguments> lists{{std::vector<double>(size_t(argc), v.value), std::string("every one ") + v.name}};
    if (!SweepAll() && (!v.one_at_a_time || g_tree)) return lists;
    for (int at = 0; at < argc; ++at) {
        lists.push_back({std::vector<double>(size_t(argc), 1.0), std::string(v.name) + " at " + std::to_string(at)});
        lists.back().numbers[size_t(at)] = v.value;
    }
    return lists;
}

int TopCountOf(int id)
{
    int least = 0, largest = 0, fixed = 0;
    Builtin_GetCounts(id, &least, &largest);
    Builtin_Get(id, nullptr, nullptr, &fixed, nullptr);
    return fixed >= 0 ? fixed : largest != BUILTIN_NO_LARGEST ? largest : least + 3;
}

std::vector<int> SweptIds()
{
    const char* only = std::getenv("RUNNER_SWEEP_ONLY");
    std::vector<int> ids;
    for (int id = 0; id < Builtin_Count(); ++id) {
        const BuiltinFunction* record = Builtin_Record(id);
        if (record == nullptr || record->routine == nullptr || !InFamilies(record->name)) continue;
        if (only != nullptr && std::strcmp(only, record->name) != 0) continue;
        ids.push_back(id);
    }
    return ids;
}

void SweepFrame()
{
    if (g_installed != nullptr) g_installed();
    error_sink::Install(Quiet);
    CInstance* self = Self();
    const std::vector<int> ids = SweptIds();
    Line("N " + std::to_string(ids.size()));
    Line("C " + std::to_string(g_last - 1) + " making the world");
    MakeWorld(self);
    long calls = 0;
    for (size_t k = g_first; k < g_last && k < ids.size(); ++k) {
        const BuiltinFunction copy = *Builtin_Record(ids[k]);
        const int argc = TopCountOf(ids[k]);
        for (const Value& v : kValues) {
            for (const Arguments& list : ArgumentsOf(argc, v)) {
                const std::string what = std::string(copy.name) + " " + std::to_string(argc) + " " + list.what;
                Line("C " + std::to_string(k) + " " + what);
                ResetSelf(self);
                const double start = ThreadCpuSeconds();
                Call(ids[k], copy, self, list.numbers);
                // The step's motion and collision passes with what the call left.
                HandleInstanceMovement(false);
                HandleCollision();
                const double seconds = ThreadCpuSeconds() - start;
                if (seconds > kCallSeconds) Line("S " + what + " " + std::to_string(seconds) + " s");
                else if (seconds > 0.1) Line("T " + what + " " + std::to_string(seconds));
                ++calls;
            }
        }
    }
    Line("E " + std::to_string(calls));
    _exit(0);
}

[[noreturn]] void RunChild(const fs::path& game, const fs::path& log, size_t first, size_t last, FrameHook frame)
{
    // The sweep's calls are meant to report: its own sink counts them.
    error_sink::AllowFatal every_report(error_sink::Pattern{""});
    g_log = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
#ifndef RUNNER_SANITIZED
    const rlimit cap{kAddressSpaceBytes, kAddressSpaceBytes};
    setrlimit(RLIMIT_AS, &cap);
#endif
    dup2(g_log, 1);
    dup2(g_log, 2);
    if (chdir(game.parent_path().c_str()) != 0) _exit(4);
    setenv("HOME", game.parent_path().c_str(), 1);
    g_first = first;
    g_last = last;
    harness::ResetAll();
    g_installed = StartHeadless(game, frame);
    harness::UseVirtualClock();
    Runner_Main();
    Line("X the game ended before the sweep ran");
    _exit(5);
}

// ---- the parent ----

// The sweep's game in its own folder: precise 8 x 8 sprites (a cross of
// diagonals; one pixel at the far corner), self and a solid wall object, a
// 640 x 480 room; with the tree or lists.
fs::path BuildGame(const fs::path& dir, bool tree)
{
    const fs::path work = dir / (tree ? "tree" : "lists");
    fs::create_directories(work);
    uint8_t pixels[8 * 8 * 4] = {};
    for (int k = 0; k < 8; ++k) {
        for (int c = 0; c < 3; ++c) pixels[(k * 8 + k) * 4 + c] = 200;
        pixels[(k * 8 + k) * 4 + 3] = 255;
        pixels[(k * 8 + 7 - k) * 4 + 3] = 255;
    }
    EXPECT_TRUE(WritePngFile((work / "dot.png").c_str(), pixels, 8, 8));
    uint8_t corner[8 * 8 * 4] = {};
    corner[(7 * 8 + 7) * 4 + 3] = 255;
    EXPECT_TRUE(WritePngFile((work / "corner.png").c_str(), corner, 8, 8));
    const std::string manifest = std::string(R"({
  "header": {"name": "motion_sweep", "window": {"width": 64, "height": 64}, "room_order": [0]},
  "options": {"flags": [)") + (tree ? "\"fast_collision\"" : "") + R"(]},
  "sprites": [{"name": "spr_dot", "frames": ["dot.png"], "precise": true},
              {"name": "spr_corner", "frames": ["corner.png"], "precise": true}],
  "objects": [{"name": "obj_self", "sprite": "spr_dot"}, {"name": "obj_wall", "sprite": "spr_dot", "solid": true}],
  "rooms": [{"name": "room_only", "width": 640, "height": 480, "speed": 60,
             "instances": [{"object": "obj_self", "x": 8, "y": 8}]}]
})";
    const std::vector<uint8_t> bytes = BuildDataFile(manifest, work.string());
    const fs::path game = work / "sweep.win";
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return game;
}

using sweep_batches::Batch;

struct Outcome {
    size_t swept = 0;
    long calls = 0;
    std::vector<std::string> faults, slowest;
};

// Reads a finished child's log: answers the index after the built-in it
// failed in when it did not finish, else -1.
long Judge(const Batch& b, int status, bool timed_out, Outcome* out)
{
    std::ifstream in(b.log);
    std::string line, last;
    bool ended = false;
    while (std::getline(in, line)) {
        if (line.rfind("C ", 0) == 0) last = line.substr(2);
        else if (line.rfind("N ", 0) == 0) out->swept = size_t(std::atol(line.c_str() + 2));
        else if (line.rfind("S ", 0) == 0) out->faults.push_back("slow: " + line.substr(2));
        else if (line.rfind("X ", 0) == 0) out->faults.push_back(line.substr(2));
        else if (line.rfind("T ", 0) == 0) out->slowest.push_back(line.substr(2));
        else if (line.rfind("E ", 0) == 0) {
            out->calls += std::atol(line.c_str() + 2);
            ended = true;
        } else if (sweep_batches::SanitizerReport(line)) {
            out->faults.push_back("sanitizer report in " + last + ": " + line);
        }
    }
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) return -1;
    out->faults.push_back((last.empty() ? std::string("start-up") : last) + ": " + sweep_batches::EndText(status, timed_out));
    return last.empty() ? long(b.last) : std::atol(last.c_str()) + 1;
}

// The family's built-ins 0 .. swept - 1 (the first child counts them) in
// batches of children, a few at a time; a child that ends early is judged
// and the rest of its batch runs in a new child.
void RunSweep(const fs::path& game, const fs::path& dir, Outcome* out)
{
    sweep_batches::Plan plan;
    plan.dir = dir;
    plan.per_batch = 20;
    plan.jobs = std::max(1, std::min(3, int(sysconf(_SC_NPROCESSORS_ONLN)) / 2));
    plan.deadline = std::chrono::seconds(kBatchSeconds);
    plan.count = [out] { return out->swept; };
    sweep_batches::Run(
        plan, [&](const Batch& b) { RunChild(game, b.log, b.first, b.last, SweepFrame); },
        [&](const Batch& b, int status, bool late) { return Judge(b, status, late, out); });
}

TEST(MotionFamilySweep, HugeFiniteValuesEndWithinTheCallBudget)
{
    for (bool tree : {false, true}) {
        const fs::path dir = fs::temp_directory_path() / ("motion_sweep_" + std::string(tree ? "tree_" : "lists_") + std::to_string(getpid()));
        fs::create_directories(dir);
        const fs::path game = BuildGame(dir, tree);
        g_tree = tree;
        const auto start = std::chrono::steady_clock::now();
        Outcome outcome;
        RunSweep(game, dir, &outcome);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("motion families (%s): %zu built-ins, %ld calls, %.1f s\n", tree ? "tree" : "lists", outcome.swept,
                    outcome.calls, seconds);
        for (const std::string& call : outcome.slowest) std::printf("  slower than 0.1 s: %s\n", call.c_str());
        for (const std::string& fault : outcome.faults) ADD_FAILURE() << (tree ? "tree: " : "lists: ") << fault;
        if (std::getenv("RUNNER_SWEEP_ONLY") == nullptr) {
            EXPECT_GT(outcome.swept, 100u) << "a family was renamed";
        }
        EXPECT_GE(outcome.calls, long(outcome.swept) * 9);
        if (std::getenv("RUNNER_SWEEP_KEEP") == nullptr) fs::remove_all(dir);
    }
}

// ---- growth ----

// The sprite solid at its far corner alone: scaled up, nothing of it lies
// in the room.
constexpr int32_t kFarCorner = 1;

// A call at a size: what it produced or went through (a count the game
// reads back), and the processor time of the quickest of three runs.
struct Measured {
    double produced = 0, seconds = 0;
};

template <typename Run>
Measured Measure(Run run)
{
    Measured m;
    m.seconds = QuickestCpuSeconds([&] { m.produced = run(); });
    return m;
}

// A row: its small size, whether the collision structure matters to it (it
// then runs in both games), and the call at a size (self, a fresh path,
// time line or instances made inside).
struct GrowthRow {
    const char* name;
    double small;
    bool collides;
    Measured (*run)(CInstance* self, double size);
};

double PathOf(CInstance* self)
{
    return Named(self, "path_add");
}

void PlaceSelf(CInstance* self, float x, float y, float scale = 1, float angle = 0)
{
    self->SetImageXScale(scale);
    self->SetImageYScale(scale);
    self->SetImageAngle(angle);
    self->SetPosition(x, y);
}

// Walls in a ring about (x, y), a gap-free circle the planners cannot enter.
void Ring(CInstance* self, double x, double y)
{
    for (int k = 0; k < 16; ++k) {
        const double a = k * 3.14159265358979 / 8;
        Wall(self, x + 12 * std::cos(a) - 4, y + 12 * std::sin(a) - 4);
    }
}

const GrowthRow kGrowthRows[] = {
    {"path_add_point to a new path, then path_get_length", 1000, false,
     [](CInstance* self, double n) {
         return Measure([&] {
             const double path = PathOf(self);
             for (int k = 0; k < int(n); ++k) Named(self, "path_add_point", {path, double(k), double(k % 7) * 10, 100});
             Named(self, "path_get_length", {path});
             return Named(self, "path_get_number", {path});
         });
     }},
    {"path_add_point to a smooth path, then path_get_x", 500, false,
     [](CInstance* self, double n) {
         return Measure([&] {
             const double path = PathOf(self);
             Named(self, "path_set_kind", {path, 1});
             for (int k = 0; k < int(n); ++k) Named(self, "path_add_point", {path, double(k) * 8, double(k % 3) * 30, 100});
             Named(self, "path_get_x", {path, 0.5});
             return Named(self, "path_get_number", {path});
         });
     }},
    {"timeline_moment_add_script in descending order", 1000, false,
     [](CInstance* self, double n) {
         return Measure([&] {
             const double line = Named(self, "timeline_add");
             for (int k = int(n); k > 0; --k) Named(self, "timeline_moment_add_script", {line, double(k), 0});
             return Named(self, "timeline_size", {line});
         });
     }},
    {"mp_linear_path to a goal that far", 1000, true,
     [](CInstance* self, double n) {
         PlaceSelf(self, 8, 400);
         const double path = PathOf(self);
         return Measure([&] {
             Named(self, "mp_linear_path", {path, 8 + n, 400, 1, 0});
             return Named(self, "path_get_number", {path});
         });
     }},
    {"mp_potential_path round a walled-in goal with that factor", 10, true,
     [](CInstance* self, double n) {
         Ring(self, 300, 300);
         PlaceSelf(self, 250, 300);
         const double path = PathOf(self);
         return Measure([&] {
             Named(self, "mp_potential_path", {path, 300, 300, 4, n, 0});
             return Named(self, "path_get_number", {path});
         });
     }},
    {"move_contact_solid that far beside walls", 1000, true,
     [](CInstance* self, double n) {
         for (int k = 0; k < 40; ++k) Wall(self, -100.0 - 10 * (k % 8), 100.0 + 10 * (k / 8));
         return Measure([&] {
             PlaceSelf(self, 0, 120);
             Named(self, "move_contact_solid", {0, n});
             return double(self->x);
         });
     }},
    {"mp_grid_path across a grid of that many cells", 1024, false,
     [](CInstance* self, double n) {
         const double side = std::floor(std::sqrt(n));
         const double grid = Named(self, "mp_grid_create", {0, 0, side, side, 4, 4});
         const double path = PathOf(self);
         return Measure([&] {
             Named(self, "mp_grid_path", {grid, path, 1, 1, side * 4 - 2, side * 4 - 2, 1});
             return side * side;
         });
     }},
    {"place_meeting of a turned mask against another, both scaled that much", 1e5, true,
     [](CInstance* self, double n) {
         CInstance* wall = Wall(self, 150, 140, float(n), 0);
         const double id = wall != nullptr ? wall->id : -1;
         if (wall != nullptr) wall->SetMaskIndex(kFarCorner);  // nothing to meet: every place scanned
         return Measure([&] {
             PlaceSelf(self, 100, 100, float(n), 30);
             Named(self, "place_meeting", {100, 100, id});
             return 1.0;
         });
     }},
    {"collision_line that long against a turned mask scaled a billion times", 1e8, true,
     [](CInstance* self, double n) {
         CInstance* wall = Wall(self, 100, 100, 1e9f, 30);
         const double id = wall != nullptr ? wall->id : -1;
         if (wall != nullptr) wall->SetMaskIndex(kFarCorner);
         return Measure([&] {
             Named(self, "collision_line", {-n, -n / 3, n, n / 3, id, 1, 0});
             return 1.0;
         });
     }},
};

// The rows' frame: each row for the game's structure at its small size, 10
// and 100 times it ("G row factor produced seconds").
void GrowthFrame()
{
    if (g_installed != nullptr) g_installed();
    error_sink::Install(Quiet);
    CInstance* self = Self();
    for (size_t r = 0; r < std::size(kGrowthRows); ++r) {
        const GrowthRow& row = kGrowthRows[r];
        if (g_tree && !row.collides) continue;
        for (double factor : {1.0, 10.0, 100.0}) {
            Line("C " + std::to_string(r) + " " + row.name + " at " + std::to_string(factor));
            ResetSelf(self);
            const Measured m = row.run(self, row.small * factor);
            std::ostringstream text;
            text.precision(17);
            text << "G " << r << " " << factor << " " << m.produced << " " << m.seconds;
            Line(text.str());
        }
    }
    Line("E 0");
    _exit(0);
}

TEST(MotionFamilySweep, CostGrowsAtMostAsWhatACallProduces)
{
    // The cost at 10 and 100 times the small size may be at most kSlack
    // times what the produced count's growth allows, plus a floor for
    // times too short to measure.
    constexpr double kSlack = 4, kFloorSeconds = 0.003 * kSanitizerSlowdown;
    for (bool tree : {false, true}) {
        const fs::path dir = fs::temp_directory_path() / ("motion_growth_" + std::string(tree ? "tree_" : "lists_") + std::to_string(getpid()));
        fs::create_directories(dir);
        const fs::path game = BuildGame(dir, tree);
        g_tree = tree;
        const fs::path log = dir / "rows.log";
        const pid_t pid = child_process::Fork([&]() -> int { RunChild(game, log, 0, 0, GrowthFrame); });
        const int status = child_process::Wait(pid, 300.0 * kSanitizerSlowdown, "the growth rows", nullptr, 1);
        std::ifstream in(log);
        std::string line, last = "start-up";
        std::map<size_t, std::map<double, Measured>> at;
        while (std::getline(in, line)) {
            if (line.rfind("C ", 0) == 0) last = line.substr(2);
            if (line.rfind("G ", 0) != 0) continue;
            std::istringstream fields(line.substr(2));
            size_t r = 0;
            double factor = 0;
            Measured m;
            fields >> r >> factor >> m.produced >> m.seconds;
            at[r][factor] = m;
        }
        const char* structure = tree ? "tree: " : "lists: ";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << structure << "the child ended early, in " << last;
        for (size_t r = 0; r < std::size(kGrowthRows); ++r) {
            const GrowthRow& row = kGrowthRows[r];
            if (tree && !row.collides) continue;
            const std::string where = structure + std::string(row.name);
            if (at[r].size() != 3) {
                ADD_FAILURE() << where << ": not measured at every size";
                continue;
            }
            const Measured& small = at[r][1.0];
            std::printf("%s: %g produced in %.6f s", where.c_str(), small.produced, small.seconds);
            for (double factor : {10.0, 100.0}) {
                const Measured& m = at[r][factor];
                std::printf("; x%g: %g in %.6f s", factor, m.produced, m.seconds);
                const double growth = small.produced > 0 ? std::max(1.0, m.produced / small.produced) : 1.0;
                EXPECT_LE(m.seconds, kSlack * growth * small.seconds + kFloorSeconds)
                    << where << " at " << factor << " times: produced " << m.produced << " (small " << small.produced
                    << ") in " << m.seconds << " s (small " << small.seconds << " s)";
            }
            std::printf("\n");
        }
        if (std::getenv("RUNNER_SWEEP_KEEP") == nullptr) fs::remove_all(dir);
    }
}

}  // namespace motion_sweep
