// Every physics built-in given finite values past what Box2D holds, in the
// draw event of a windowed game (the debug and particle drawing need one)
// whose world steps after every call. A row gives a built-in's arguments in
// a scene of bodies of four instances (one a neighbour no call names), a
// joint of each kind, particles and a group, fixture records; each value of
// kValues then takes the place of every argument at once, and of each
// alone; a row that sets what a later call uses (a fixture record, a pending
// particle group) makes that call too. Each call runs on a fresh scene, then
// a row's calls all run on one. Checked after every call and its step: no
// signal, no sanitizer report, no call past kCallSeconds of processor time,
// every body and instance of the scene at a finite place, and, on a fresh
// scene, no step that had to put a body back (the call let through what Box2D
// made NaN of; on one scene such steps are combinations, counted). A child
// with a deadline runs the rows; a crash names its call and the next child
// starts after its row.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../../support/child_process.h"
#include "../../support/sanitizer_scale.h"
#include "../../support/thread_cpu.h"
#include "../../support/window_required.h"
#include "core/errors/error.h"
#include "core/values/builtin_function.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "game_harness.h"
#include "main/install.h"
#include "physics/physics.h"
#include "runner/base/command_line.h"
#include "runner/base/runner_hooks.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_loop.h"
#include "script/builtins/builtin_registry.h"
#include "../sweep_calls.h"
#include "../../support/error_sink.h"

namespace physics_values {

namespace fs = std::filesystem;

// Finite values a float holds, or nearly: the largest, large, the smallest
// normal and denormals, both signs.
struct Value {
    double value;
    const char* name;
};
const Value kValues[] = {
    {3e38, "3e38"},   {-3e38, "-3e38"}, {1e20, "1e20"},   {-1e20, "-1e20"},  {1e12, "1e12"},   {-1e12, "-1e12"},
    {1e-38, "1e-38"}, {-1e-38, "-1e-38"}, {1e-40, "1e-40"}, {-1e-40, "-1e-40"}, {1.4e-45, "1.4e-45"},
};

// A built-in's arguments in the scene: numbers, or "O" (the other body's
// instance), "B" (a buffer), "L" (a list of polygon points), "S" (a
// sprite), "J" (each joint in turn) and "K" (each joint value kind a write
// changes, in turn).
// `then` names the call that takes up what this one set: 'b' binds the
// fixture record of argument 0 to self, 'g' ends the pending particle group.
struct Row {
    const char* name;
    std::vector<const char*> args;
    char then = 0;
};
const Row kRows[] = {
    {"physics_world_create", {"0.1"}},
    {"physics_world_gravity", {"0", "10"}},
    {"physics_world_update_speed", {"60"}},
    {"physics_world_update_iterations", {"10"}},
    {"physics_world_draw_debug", {"63"}},
    {"physics_pause_enable", {"0"}},
    {"physics_fixture_create", {}},
    {"physics_fixture_set_kinematic", {"5"}, 'b'},
    {"physics_fixture_set_awake", {"5", "1"}, 'b'},
    {"physics_fixture_set_density", {"5", "1"}, 'b'},
    {"physics_fixture_set_restitution", {"5", "0.1"}, 'b'},
    {"physics_fixture_set_friction", {"5", "0.2"}, 'b'},
    {"physics_fixture_set_collision_group", {"5", "1"}, 'b'},
    {"physics_fixture_set_sensor", {"5", "0"}, 'b'},
    {"physics_fixture_set_linear_damping", {"5", "0.1"}, 'b'},
    {"physics_fixture_set_angular_damping", {"5", "0.1"}, 'b'},
    {"physics_fixture_set_circle_shape", {"5", "4"}, 'b'},
    {"physics_fixture_set_box_shape", {"5", "4", "4"}, 'b'},
    {"physics_fixture_set_edge_shape", {"5", "0", "0", "8", "0"}, 'b'},
    {"physics_fixture_set_polygon_shape", {"6"}, 'b'},
    {"physics_fixture_set_chain_shape", {"6", "0"}, 'b'},
    {"physics_fixture_add_point", {"6", "8", "8"}, 'b'},
    {"physics_fixture_bind", {"5", "-1"}},
    {"physics_fixture_bind_ext", {"5", "-1", "2", "2"}},
    {"physics_fixture_delete", {"5"}},
    {"physics_apply_force", {"100", "400", "10", "10"}},
    {"physics_apply_impulse", {"100", "400", "1", "1"}},
    {"physics_apply_angular_impulse", {"1"}},
    {"physics_apply_local_force", {"0", "0", "10", "10"}},
    {"physics_apply_local_impulse", {"0", "0", "1", "1"}},
    {"physics_apply_torque", {"1"}},
    {"physics_mass_properties", {"1", "0", "0", "1"}},
    {"physics_draw_debug", {}},
    {"physics_test_overlap", {"100", "400", "0", "O"}},
    {"physics_remove_fixture", {"-1", "0"}},
    {"physics_get_friction", {"0"}},
    {"physics_get_density", {"0"}},
    {"physics_get_restitution", {"0"}},
    {"physics_set_friction", {"0", "0.2"}},
    {"physics_set_density", {"0", "1"}},
    {"physics_set_restitution", {"0", "0.1"}},
    {"physics_joint_distance_create", {"-1", "O", "100", "400", "160", "400", "0"}},
    {"physics_joint_rope_create", {"-1", "O", "100", "400", "160", "400", "80", "0"}},
    {"physics_joint_revolute_create", {"-1", "O", "130", "400", "-45", "45", "1", "10", "1", "1", "0"}},
    {"physics_joint_prismatic_create", {"-1", "O", "130", "400", "1", "0", "-10", "10", "1", "10", "1", "1", "0"}},
    {"physics_joint_pulley_create", {"-1", "O", "100", "300", "160", "300", "0", "0", "0", "0", "1", "0"}},
    {"physics_joint_wheel_create", {"-1", "O", "100", "400", "0", "1", "1", "10", "1", "4", "0.7", "0"}},
    {"physics_joint_gear_create", {"-1", "O", "3", "4", "1"}},
    {"physics_joint_weld_create", {"-1", "O", "130", "400", "0", "4", "0.5", "0"}},
    {"physics_joint_friction_create", {"-1", "O", "130", "400", "10", "10", "0"}},
    {"physics_joint_enable_motor", {"J", "1"}},
    {"physics_joint_get_value", {"J", "K"}},
    {"physics_joint_set_value", {"J", "K", "1"}},
    {"physics_joint_delete", {"J"}},
    {"physics_particle_create", {"0", "300", "300", "0", "0", "16777215", "1", "0"}},
    {"physics_particle_delete", {"0"}},
    {"physics_particle_delete_region_circle", {"300", "300", "10"}},
    {"physics_particle_delete_region_box", {"300", "300", "10", "10"}},
    {"physics_particle_delete_region_poly", {"L"}},
    {"physics_particle_set_flags", {"0", "0"}},
    {"physics_particle_set_category_flags", {"0", "0"}},
    {"physics_particle_draw", {"1", "0", "S", "0"}},
    {"physics_particle_draw_ext", {"1", "0", "S", "0", "1", "1", "0", "16777215", "1"}},
    {"physics_particle_count", {}},
    {"physics_particle_get_data", {"B", "1"}},
    {"physics_particle_get_data_particle", {"0", "B", "1"}},
    {"physics_particle_group_begin", {"0", "0", "300", "300", "0", "0", "0", "0", "16777215", "1", "1", "0"}, 'g'},
    {"physics_particle_group_circle", {"10", "0"}, 'g'},
    {"physics_particle_group_box", {"10", "10", "0"}, 'g'},
    {"physics_particle_group_polygon", {"0"}, 'g'},
    {"physics_particle_group_add_point", {"300", "300", "0"}, 'g'},
    {"physics_particle_group_end", {}},
    {"physics_particle_group_join", {"0", "1"}},
    {"physics_particle_group_delete", {"0"}},
    {"physics_particle_group_count", {"0"}},
    {"physics_particle_group_get_data", {"0", "B", "1"}},
    {"physics_particle_group_get_mass", {"0"}},
    {"physics_particle_group_get_inertia", {"0"}},
    {"physics_particle_group_get_centre_x", {"0"}},
    {"physics_particle_group_get_centre_y", {"0"}},
    {"physics_particle_group_get_vel_x", {"0"}},
    {"physics_particle_group_get_vel_y", {"0"}},
    {"physics_particle_group_get_ang_vel", {"0"}},
    {"physics_particle_group_get_x", {"0"}},
    {"physics_particle_group_get_y", {"0"}},
    {"physics_particle_group_get_angle", {"0"}},
    {"physics_particle_set_group_flags", {"0", "0"}},
    {"physics_particle_get_group_flags", {"0"}},
    {"physics_particle_get_max_count", {}},
    {"physics_particle_get_radius", {}},
    {"physics_particle_get_density", {}},
    {"physics_particle_get_damping", {}},
    {"physics_particle_get_gravity_scale", {}},
    {"physics_particle_set_max_count", {"1000"}},
    {"physics_particle_set_radius", {"4"}},
    {"physics_particle_set_density", {"1"}},
    {"physics_particle_set_damping", {"0.5"}},
    {"physics_particle_set_gravity_scale", {"1"}},
};

constexpr int kJoints = 9;  // the scene makes joints 1 to 9
// The joint value kinds a write changes; the others are read only.
const int kWrittenKinds[] = {7, 10, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24};
constexpr double kCallSeconds = 10;
constexpr int kChildSeconds = 300;
constexpr rlim_t kAddressSpaceBytes = rlim_t{6} << 30;

// Where the scene's instances start (pixels): self, the other body, the
// floor and the neighbour no call names.
struct Place {
    float x, y;
};
const Place kPlaces[] = {{100, 400}, {160, 400}, {320, 460}, {500, 400}};

// ---- the child ----

int g_log = -1;
size_t g_first = 0;
size_t g_next = 0;
bool g_inside = false;
bool g_made = false;
double g_buffer = -1, g_list = -1, g_sprite = -1;
std::vector<CInstance*> g_scene;
bool g_put_back = false;

void Line(const std::string& text)
{
    const std::string line = text + "\n";
    if (write(g_log, line.data(), line.size()) < 0) _exit(3);
}

void Sink(const char* text, bool)
{
    if (std::strcmp(text, "a step keeps every body finite ") == 0) g_put_back = true;
}

// A built-in by name through the checked path; its result as a number (-1
// when it gave none).
double Named(CInstance* self, const char* name, std::vector<double> numbers)
{
    int id = -1;
    if (!Builtin_Find(name, &id)) {
        Line(std::string("U ") + name);
        return -1;
    }
    return sweep_calls::CallWithNumbers(self, id, numbers);
}

// The scene every row starts from: a fresh world at 0.1 m a pixel, the four
// instances back at their places with bodies, fixture records 1 to 6
// (5 a box, 6 a polygon of three points), joints 1 to 9 of self and the
// other body, a few particles and a particle group.
void MakeScene(CInstance* self)
{
    RunRoom* room = Run_State().room;
    Physics_DestroyRoomWorld(room);
    Physics_Reset();
    room->physics_world = Physics_MakeWorld(0.1f, 60, 0.0f, 10.0f);
    for (size_t k = 0; k < g_scene.size(); ++k) {
        g_scene[k]->x = kPlaces[k].x;
        g_scene[k]->y = kPlaces[k].y;
        g_scene[k]->image_angle = 0;
    }
    const double other = g_scene[1]->id;
    struct Shape {
        const char* set;
        std::vector<double> size;
        double density;
        int instance;  // -1: not bound
    };
    const Shape shapes[] = {{"physics_fixture_set_circle_shape", {4}, 1, 0},
                            {"physics_fixture_set_box_shape", {32, 4}, 1, 1},
                            {"physics_fixture_set_box_shape", {320, 8}, 0, 2},
                            {"physics_fixture_set_box_shape", {4, 4}, 1, 3},
                            {"physics_fixture_set_box_shape", {4, 4}, 1, -1}};
    for (const Shape& s : shapes) {
        const double f = Named(self, "physics_fixture_create", {});
        std::vector<double> args{f};
        args.insert(args.end(), s.size.begin(), s.size.end());
        Named(self, s.set, args);
        Named(self, "physics_fixture_set_density", {f, s.density});
        if (s.instance >= 0) Named(self, "physics_fixture_bind", {f, double(g_scene[size_t(s.instance)]->id)});
    }
    const double polygon = Named(self, "physics_fixture_create", {});
    Named(self, "physics_fixture_set_polygon_shape", {polygon});
    for (const auto& p : {std::pair{0.0, 0.0}, std::pair{8.0, 0.0}, std::pair{8.0, 8.0}})
        Named(self, "physics_fixture_add_point", {polygon, p.first, p.second});
    Named(self, "physics_fixture_set_density", {polygon, 1});
    Named(self, "physics_joint_distance_create", {-1, other, 100, 400, 160, 400, 0});
    Named(self, "physics_joint_rope_create", {-1, other, 100, 400, 160, 400, 80, 0});
    Named(self, "physics_joint_revolute_create", {-1, other, 130, 400, -45, 45, 1, 10, 1, 1, 0});
    Named(self, "physics_joint_prismatic_create", {-1, other, 130, 400, 1, 0, -10, 10, 1, 10, 1, 1, 0});
    Named(self, "physics_joint_pulley_create", {-1, other, 100, 300, 160, 300, 0, 0, 0, 0, 1, 0});
    Named(self, "physics_joint_wheel_create", {-1, other, 100, 400, 0, 1, 1, 10, 1, 4, 0.7, 0});
    Named(self, "physics_joint_weld_create", {-1, other, 130, 400, 0, 4, 0.5, 0});
    Named(self, "physics_joint_friction_create", {-1, other, 130, 400, 10, 10, 0});
    Named(self, "physics_joint_gear_create", {-1, other, 3, 4, 1});
    for (int i = 0; i < 4; ++i) Named(self, "physics_particle_create", {0, 290.0 + 4 * i, 300, 0, 0, 16777215, 1, 0});
    Named(self, "physics_particle_group_begin", {0, 0, 300, 250, 0, 0, 0, 0, 16777215, 1, 1, 0});
    Named(self, "physics_particle_group_circle", {8, 0});
    Named(self, "physics_particle_group_end", {});
}

// The handles no scene remakes: a buffer, a list of polygon points, a sprite.
void MakeHandles(CInstance* self)
{
    g_buffer = Named(self, "buffer_create", {4096, 1, 1});
    g_list = Named(self, "ds_list_create", {});
    for (double v : {290, 290, 310, 290, 310, 310}) Named(self, "ds_list_add", {g_list, v});
    const double surface = Named(self, "surface_create", {16, 16});
    Named(self, "surface_set_target", {surface});
    Named(self, "draw_clear", {0xFFFFFF});
    Named(self, "surface_reset_target", {});
    g_sprite = Named(self, "sprite_create_from_surface", {surface, 0, 0, 16, 16, 0, 0, 0, 0});
}

// What is wrong with the scene after a call and its step: a body or an
// instance at a non-finite place; empty when nothing.
std::string SceneFault()
{
    for (CInstance* i : g_scene) {
        if (!std::isfinite(i->x) || !std::isfinite(i->y) || !std::isfinite(i->image_angle))
            return "instance " + std::to_string(i->id) + " at a non-finite place";
        for (PhysicsVariable v : {PHY_POSITION_X, PHY_POSITION_Y, PHY_ROTATION}) {
            double d = 0;
            if (Physics_GetVariable(i, v, ARRAY_INDEX_NO_INDEX, &d) && !std::isfinite(d))
                return "the body of instance " + std::to_string(i->id) + " at a non-finite place";
        }
    }
    return std::string();
}

// The argument lists of a row with the value in place `at` (-1: every
// place): its handles resolved, "J" and "K" taking each joint and kind in
// turn, but only their first where the value stands in a handle's place.
std::vector<std::vector<double>> ArgumentLists(const Row& row, int at, double value)
{
    auto is_handle = [](const char* a) { return std::strcmp(a, "J") == 0 || std::strcmp(a, "K") == 0; };
    const bool every = at < 0 || !is_handle(row.args[size_t(at)]);
    std::vector<std::vector<double>> lists{{}};
    for (size_t k = 0; k < row.args.size(); ++k) {
        const char* a = row.args[k];
        std::vector<double> choices;
        if (at < 0 || int(k) == at) choices = {value};
        else if (std::strcmp(a, "O") == 0) choices = {double(g_scene[1]->id)};
        else if (std::strcmp(a, "B") == 0) choices = {g_buffer};
        else if (std::strcmp(a, "L") == 0) choices = {g_list};
        else if (std::strcmp(a, "S") == 0) choices = {g_sprite};
        else if (std::strcmp(a, "J") == 0) for (int j = 1; j <= (every ? kJoints : 1); ++j) choices.push_back(j);
        else if (std::strcmp(a, "K") == 0)
            for (size_t n = 0; n < (every ? std::size(kWrittenKinds) : 1); ++n) choices.push_back(kWrittenKinds[n]);
        else choices = {std::atof(a)};
        std::vector<std::vector<double>> grown;
        for (const std::vector<double>& l : lists)
            for (double c : choices) {
                grown.push_back(l);
                grown.back().push_back(c);
            }
        lists = std::move(grown);
    }
    return lists;
}

std::string Text(const std::vector<double>& args)
{
    std::string text;
    for (double a : args) {
        char n[32];
        std::snprintf(n, sizeof n, "%g", a);
        text += (text.empty() ? "" : ", ") + std::string(n);
    }
    return "(" + text + ")";
}

long g_calls = 0;

// One call, what it sets taken up, the world's step; its faults logged. On
// a fresh scene a step that had to put a body back is a fault (the call let
// through what Box2D made NaN of); after the row's other calls it is the
// guard doing its work on a combination, counted.
void Sweep(CInstance* self, const Row& row, const std::vector<double>& args, bool fresh)
{
    const std::string what = std::string(row.name) + Text(args);
    Line("C " + std::to_string(g_next) + " " + what);
    if (fresh) MakeScene(self);
    g_put_back = false;
    const double start = ThreadCpuSeconds();
    Named(self, row.name, args);
    if (row.then == 'b' && !args.empty()) Named(self, "physics_fixture_bind", {args[0], -1});
    if (row.then == 'g') Named(self, "physics_particle_group_end", {});
    HandleInstanceMovement(false);
    const double seconds = ThreadCpuSeconds() - start;
    if (seconds > kCallSeconds * kSanitizerSlowdown) Line("F slow: " + what + " " + std::to_string(seconds) + " s");
    const std::string fault = SceneFault();
    if (!fault.empty()) Line("F " + what + ": " + fault);
    if (g_put_back) Line((fresh ? "F " : "G ") + what + ": a step had to put a body back");
    ++g_calls;
}

// The draw event: the handles first, then a row a frame, each from a fresh
// scene: every argument the value, then each argument alone.
void SweepDraw(CInstance* self, CInstance*)
{
    if (g_inside) return;
    g_inside = true;
    error_sink::Install(Sink);
    if (!g_made) {
        g_made = true;
        g_scene.assign(std::size(kPlaces), nullptr);
        for (CInstance* i = Run_State().room->instances.head; i != nullptr; i = i->next)
            if (i->object_index >= 0 && size_t(i->object_index) < g_scene.size()) g_scene[size_t(i->object_index)] = i;
        MakeHandles(self);
        std::set<std::string> rows;
        for (const Row& r : kRows) rows.insert(r.name);
        for (int id = 0; id < Builtin_Count(); ++id) {
            const BuiltinFunction* record = Builtin_Record(id);
            if (record != nullptr && std::strncmp(record->name, "physics_", 8) == 0 && rows.count(record->name) == 0)
                Line(std::string("W ") + record->name);
        }
        g_next = g_first;
    } else if (g_next < std::size(kRows)) {
        const Row& row = kRows[g_next];
        // Each call on a fresh scene, then all of them on one.
        for (const bool fresh : {true, false}) {
            if (!fresh) MakeScene(self);
            for (const Value& v : kValues)
                for (int at = row.args.empty() ? 0 : -1; at < int(row.args.size()); ++at)
                    for (const std::vector<double>& args : ArgumentLists(row, at, v.value)) Sweep(self, row, args, fresh);
        }
        ++g_next;
    } else {
        Line("E " + std::to_string(g_calls));
        _exit(0);
    }
    g_inside = false;
}

harness::Game SweepGame()
{
    harness::Game game;
    game.header.window_width = 64;
    game.header.window_height = 64;
    const int sweeper = game.AddObject("obj_sweeper");
    const int room = game.AddRoom("room_physics");
    for (const char* name : {"obj_other", "obj_floor", "obj_neighbour"}) game.AddObject(name);
    RoomSpec& r = game.Room(room);
    r.width = 640;
    r.height = 480;
    r.speed = 60;
    r.physics = true;
    for (int k = 0; k < 4; ++k) game.Place(room, k, int32_t(kPlaces[k].x), int32_t(kPlaces[k].y));
    game.On(sweeper, EVENT_DRAW, 0, game.Code(SweepDraw));
    game.frame_limit = 0;
    game.configure = [] {
        Runner_Settings().headless = false;
        Runner_Settings().no_errors = true;
        Runner_Hooks().end_frame = nullptr;
        Runner_InstallAll();
        Timing_SetMessagePump(harness::Pump);
        error_sink::Install(Sink);
    };
    return game;
}

[[noreturn]] void RunChild(const fs::path& dir, const fs::path& log, size_t first)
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
    if (chdir(dir.c_str()) != 0) _exit(4);
    setenv("HOME", dir.c_str(), 1);
    g_first = first;
    harness::Game game = SweepGame();
    game.Run();
    Line("X the game ended before the sweep did");
    _exit(5);
}

bool HaveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

TEST(PhysicsValuesSweep, EveryPhysicsBuiltInTakesHugeFiniteValuesAndTheWorldStaysFinite)
{
    if (!HaveDisplay()) {
        SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    }
    const fs::path dir = fs::temp_directory_path() / ("physics_values_sweep_" + std::to_string(getpid()));
    fs::create_directories(dir);
    long calls = 0, put_back = 0;
    // A child that fails is named by its call; the next starts after its row.
    for (size_t first = 0, children = 0; first < std::size(kRows) && children < std::size(kRows); ++children) {
        const fs::path log = dir / ("child_" + std::to_string(children) + ".log");
        const pid_t pid = child_process::Fork([&]() -> int { RunChild(dir, log, first); });
        const int status = child_process::Wait(pid, kChildSeconds * kSanitizerSlowdown, "the physics sweep's child", nullptr, 1);
        std::ifstream in(log);
        std::string line, last = "start-up";
        long row = -1;
        bool ended = false;
        while (std::getline(in, line)) {
            if (line.rfind("C ", 0) == 0) {
                row = std::atol(line.c_str() + 2);
                last = line.substr(line.find(' ', 2) + 1);
            } else if (line.rfind("F ", 0) == 0) {
                ADD_FAILURE() << line.substr(2);
            } else if (line.rfind("G ", 0) == 0) {
                ++put_back;
            } else if (line.rfind("W ", 0) == 0) {
                ADD_FAILURE() << line.substr(2) << " has no row";
            } else if (line.rfind("U ", 0) == 0) {
                ADD_FAILURE() << line.substr(2) << " is not registered";
            } else if (line.rfind("X ", 0) == 0) {
                ADD_FAILURE() << line.substr(2);
            } else if (line.rfind("E ", 0) == 0) {
                calls += std::atol(line.c_str() + 2);
                ended = true;
            } else if (line.find("runtime error:") != std::string::npos ||
                       line.find("ERROR: AddressSanitizer") != std::string::npos) {
                ADD_FAILURE() << "sanitizer report in " << last << ": " << line;
            }
        }
        if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
        const std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                    : "exit status " + std::to_string(WEXITSTATUS(status));
        ADD_FAILURE() << last << ": " << how;
        if (row < 0) break;
        first = size_t(row) + 1;
    }
    std::printf("physics values sweep: %zu built-ins, %zu values, %ld calls, %ld steps of a row's calls together that "
                "put a body back\n",
                std::size(kRows), std::size(kValues), calls, put_back);
    EXPECT_GT(calls, long(std::size(kRows) * std::size(kValues)));
    if (std::getenv("RUNNER_SWEEP_KEEP") == nullptr) fs::remove_all(dir);
}

}  // namespace physics_values
