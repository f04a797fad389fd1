// The built-ins that work only in a window, swept in one: every built-in of
// the drawing, surface, texture, vertex-buffer, shader, text, particle,
// physics and audio families, called from the draw event of a windowed game
// (Mesa's software OpenGL on the test command's virtual screen) whose room
// has a physics world that steps every frame. Each built-in takes every value
// of kValues as all its arguments, then as all but its first, which is a
// handle: 0 and 1 (a surface, sprite, background, font, vertex buffer,
// shader, particle system, physics fixture and buffer the sweep makes first),
// and the vertex format's or sound's own where its numbering starts elsewhere. After each call the physics world takes the frame's step with
// what the call left; one built-in a frame, so the frame after it (its
// drawing) is measured with it. A batch of built-ins runs in a child with a
// deadline, so a crash names its call and the sweep goes on after it.
// Checked: no sanitizer report, no signal, no early end, no call or frame
// past kCallSeconds of processor time, no built-in with its frame past
// kCallBytes above what the child held before it, draw events still coming.
// The test command runs a share (each built-in with its largest count);
// RUNNER_SWEEP=all adds its least count, and lists of one value after the
// handle, the rest 0 (see ArgumentsOf); RUNNER_SWEEP_ONLY=name calls one
// built-in alone; RUNNER_SWEEP_KEEP=1 keeps the children's logs.
// Beside it, a table of rectangles and tilings at the ends of their ranges
// given to the built-ins that read, write and tile pixels, each checked for
// what it left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "../../support/child_process.h"
#include "../../support/sanitizer_scale.h"
#include "../../support/thread_cpu.h"
#include "../../support/window_required.h"
#include "../sweep_batches.h"
#include "../sweep_calls.h"
#include "core/errors/error.h"
#include "core/values/builtin_function.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "data/save_area.h"
#include "game_harness.h"
#include "core/memory/memory.h"
#include "gfx/device/graphics_device.h"
#include "gfx/images/image_codecs.h"
#include "gfx/pipeline/shader.h"
#include "gfx/startup/startup.h"
#include "gfx/textures/texture.h"
#include "main/install.h"
#include "runner/base/command_line.h"
#include "runner/base/runner_hooks.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_loop.h"
#include "script/builtins/builtin_registry.h"
#include "../../support/error_sink.h"

namespace fs = std::filesystem;

#ifdef RUNNER_SANITIZED
// One allocation past 3 GB is a report, not a machine out of memory.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=3072:quarantine_size_mb=16"; }
#endif

namespace {

// The families swept, by the beginnings of their names.
const char* const kFamilies[] = {
    "draw_", "gpu_", "d3d_", "matrix_", "screen_", "surface_", "application_surface_", "sprite_", "background_",
    "texture_", "vertex_", "shader_", "font_", "string_width", "string_height", "part_", "effect_", "physics_",
    "audio_", "sound_", "action_draw_", "action_sound", "action_effect", "action_part",
};

// Built-ins of those families left out, and why.
struct LeftOut {
    const char* name;
    const char* reason;
};
const LeftOut kLeftOut[] = {
    {"draw_enable_drawevent", "stops the draw events the sweep runs in"},
};

// The values every argument takes in turn.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
struct Value {
    double value;
    const char* name;
};
const Value kValues[] = {
    {0, "0"},
    {-1, "-1"},
    {2147483647.0, "2^31-1"},
    {2147483648.0, "2^31"},
    {-2147483648.0, "-2^31"},
    {9007199254740992.0, "2^53"},
    {-9007199254740992.0, "-2^53"},
    {kNaN, "NaN"},
    {kInf, "Inf"},
    {-kInf, "-Inf"},
    {1e10, "1e10"},
};

// Bounds of a call and of the frame after a built-in (processor time: a
// loaded machine stretches the wall clock, not the work), of the memory a
// built-in and its frame take, and of a batch's child.
constexpr double kCallSeconds = 10;
constexpr long kCallBytes = 512L << 20;
constexpr int kBatchSeconds = 150;
constexpr rlim_t kAddressSpaceBytes = rlim_t{6} << 30;
// Frames without a draw event before the child gives up.
constexpr int kStalledFrames = 10;

bool SweepAll()
{
    const char* v = std::getenv("RUNNER_SWEEP");
    return v != nullptr && std::strcmp(v, "all") == 0;
}

bool InFamilies(const char* name)
{
    for (const LeftOut& l : kLeftOut)
        if (std::strcmp(l.name, name) == 0) return false;
    for (const char* family : kFamilies)
        if (std::strncmp(name, family, std::strlen(family)) == 0) return true;
    return false;
}

// The ids swept, in id order: every registered built-in of the families.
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

// The counts a built-in is called with: its largest within its stated counts
// (its fixed count, its largest, or the least plus three), and with
// RUNNER_SWEEP=all its least too.
std::vector<int> CountsOf(int id)
{
    int least = 0, largest = 0, fixed = 0;
    Builtin_GetCounts(id, &least, &largest);
    Builtin_Get(id, nullptr, nullptr, &fixed, nullptr);
    const int top = fixed >= 0 ? fixed : largest != BUILTIN_NO_LARGEST ? largest : least + 3;
    std::vector<int> counts{top};
    if (SweepAll() && least != top) counts.push_back(least);
    return counts;
}

// ---- the child ----

int g_log = -1;
size_t g_first = 0, g_last = 0;

void Line(const std::string& text)
{
    const std::string line = text + "\n";
    if (write(g_log, line.data(), line.size()) < 0) _exit(3);
}

void CountError(const char*, bool) {}

using sweep_calls::GoOnAfterFatal;

// One call with exactly these arguments on the heap (a read past them is a
// sanitizer report), each holding its own reference, straight to the routine
// as compiled code calls it.
void Call(int id, const BuiltinFunction& record, CInstance* self, const std::vector<RValue>& values)
{
    const int argc = int(values.size());
    RValue* args = static_cast<RValue*>(std::malloc(sizeof(RValue) * (values.empty() ? 1 : values.size())));
    for (int i = 0; i < argc; ++i) {
        RValue_SetUndefined(args[i]);
        args[i].CopyFrom(values[size_t(i)]);
    }
    RValue result = RValue_MakeUndefined();
    const size_t scratch = Fetch_ScratchMark();
    BuiltinFunction* saved = CurrentBuiltin;
    CurrentBuiltin = Builtin_Record(id);
    record.routine(&result, self, self, argc, args);
    CurrentBuiltin = saved;
    Fetch_ReleaseScratch(scratch);
    GoOnAfterFatal();
    RValue_Free(&result);
    for (int i = 0; i < argc; ++i) RValue_Free(&args[i]);
    std::free(args);
}

// A built-in by name with numbers, padded with zeros to its least count;
// its result as a number (-1 when it is not registered or gave none).
double Named(CInstance* self, const char* name, std::vector<double> numbers = {})
{
    int id = -1;
    if (!Builtin_Find(name, &id)) return -1;
    const BuiltinFunction* record = Builtin_Record(id);
    while (int(numbers.size()) < record->least) numbers.push_back(0);
    return sweep_calls::CallWithNumbers(self, id, numbers);
}

const char* kVertexSource = R"(#version 330
in vec3 in_Position;
in vec4 in_Colour;
uniform mat4 zk_Matrices[5];
out vec4 v_vColour;
void main() {
    gl_Position = zk_Matrices[4] * vec4(in_Position, 1.0);
    v_vColour = in_Colour;
}
)";
const char* kFragmentSource = R"(#version 330
in vec4 v_vColour;
out vec4 colour;
void main() { colour = v_vColour; }
)";

// Handles the sweep made, beside 0 and 1: those of kinds whose numbering
// starts elsewhere.
double g_format = -1, g_sound = -1;

// A handle of each kind the families take, made through the built-ins; each
// answer goes to the log. (Surface 0 is the application surface.)
void MakeHandles(CInstance* self)
{
    std::string made = std::string("H rendering=") + (Graphics_IsRendering() ? "1" : "0");
    auto note = [&](const char* what, double value) {
        made += std::string(" ") + what + "=" + std::to_string(int64_t(value));
        return value;
    };
    const double surface = note("surface", Named(self, "surface_create", {64, 64}));
    Named(self, "surface_set_target", {surface});
    Named(self, "draw_clear", {0x336699});
    Named(self, "draw_rectangle", {4, 4, 20, 20, 0});
    Named(self, "surface_reset_target");
    note("sprite", Named(self, "sprite_create_from_surface", {surface, 0, 0, 16, 16, 0, 0, 0, 0}));
    note("background", Named(self, "background_create_from_surface", {surface, 0, 0, 16, 16, 0, 0}));
    note("font", Named(self, "font_add_sprite", {0, 32, 1, 1}));
    Named(self, "vertex_format_begin");
    Named(self, "vertex_format_add_position");
    Named(self, "vertex_format_add_colour");
    g_format = note("format", Named(self, "vertex_format_end"));
    const double buffer = note("vertex buffer", Named(self, "vertex_create_buffer"));
    Named(self, "vertex_begin", {buffer, g_format});
    for (int i = 0; i < 3; ++i) {
        Named(self, "vertex_position", {buffer, 8.0 * i, 16.0 * (i % 2)});
        Named(self, "vertex_colour", {buffer, 0xFFFFFF, 1});
    }
    Named(self, "vertex_end", {buffer});
    const char* sources[8] = {nullptr, nullptr, kVertexSource, kFragmentSource, nullptr, nullptr, nullptr, nullptr};
    const char* attributes[] = {"in_Position", "in_Colour"};
    CShader* shader = Shader_Create("sh_sweep", 1, sources, nullptr, nullptr, nullptr, 2, attributes);
    note("shader", shader != nullptr && Shader_Compile(shader) ? shader->index : -1);
    const double system = note("particle system", Named(self, "part_system_create"));
    note("particle type", Named(self, "part_type_create"));
    note("emitter", Named(self, "part_emitter_create", {system}));
    // Bodies for self and the floor beneath it (object 1), so the world's
    // steps have contacts to solve.
    const double fixture = note("fixture", Named(self, "physics_fixture_create"));
    Named(self, "physics_fixture_set_circle_shape", {fixture, 4});
    Named(self, "physics_fixture_set_density", {fixture, 1});
    note("self's fixture", Named(self, "physics_fixture_bind", {fixture, double(self->id)}));
    const double floor = Named(self, "physics_fixture_create");
    Named(self, "physics_fixture_set_box_shape", {floor, 32, 4});
    Named(self, "physics_fixture_set_density", {floor, 0});
    note("floor's fixture", Named(self, "physics_fixture_bind", {floor, Named(self, "instance_find", {1, 0})}));
    for (int i = 0; i < 8; ++i) Named(self, "physics_particle_create", {0, 8.0 + i, 8, 0, 0, 0xFFFFFF, 1, 0});
    Named(self, "physics_particle_group_begin", {0, 0, 32, 32, 0, 0, 0, 0, 0xFFFFFF, 1, 1, 0});
    Named(self, "physics_particle_group_circle", {4});
    note("particle group", Named(self, "physics_particle_group_end"));
    const double samples = note("buffer", Named(self, "buffer_create", {4096, 0, 1}));
    g_sound = note("sound", Named(self, "audio_create_buffer_sound", {samples, 4, 22050, 0, 4096, 0}));
    note("audio emitter", Named(self, "audio_emitter_create"));
    Named(self, "audio_play_sound", {g_sound, 0, 0});
    Line(made);
}

// The handles a built-in's first argument takes in turn.
std::vector<double> HandlesFor(const char* name)
{
    std::vector<double> handles{0, 1};
    if (std::strncmp(name, "vertex_format_", 14) == 0) handles.push_back(g_format);
    if (std::strncmp(name, "audio_", 6) == 0 || std::strncmp(name, "sound_", 6) == 0) handles.push_back(g_sound);
    return handles;
}

// The sweep's place, kept across draw events.
struct Progress {
    std::vector<int> ids;
    size_t next = 0;
    bool handles = false;
    bool inside = false;  // a call of ours draws the room again (screen_redraw)
    int frames_since_draw = 0;
    long calls = 0;
    double frame_started = -1;  // processor time when the last built-in's frame began
    long frame_base_kb = 0;
    std::string previous;  // the built-in whose frame runs now
};
Progress g_progress;
void (*g_installed_before)() = nullptr;

long ResidentKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The peak resident size since the last reset (VmHWM), and the reset; where
// the reset is refused the peak is the process's, which only grows.
bool ResetPeak()
{
    const int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0) return false;
    const bool reset = write(fd, "5", 1) == 1;
    close(fd);
    return reset;
}

long PeakKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

bool g_fresh_peak = false;

// Closes the frame of the last built-in: its time and memory with the
// built-in's own calls.
void EndBuiltinFrame()
{
    Progress& p = g_progress;
    if (p.frame_started < 0) return;
    const double seconds = ThreadCpuSeconds() - p.frame_started;
    if (seconds > kCallSeconds * kSanitizerSlowdown) Line("S the frame after " + p.previous + " " + std::to_string(seconds) + " s");
    else if (seconds > 0.2) Line("T the frame after " + p.previous + " " + std::to_string(seconds));
    const long above_kb = PeakKb() - p.frame_base_kb;
    if (g_fresh_peak && above_kb * 1024 > kCallBytes) Line("M " + p.previous + " and its frame " + std::to_string(above_kb) + " kB");
    p.frame_started = -1;
}

// The argument lists of one count and value: every argument the value;
// after each handle, every other argument the value; and with
// RUNNER_SWEEP=all, after each handle, one argument the value and the rest 0
// (a rectangle with one corner at the end of int).
struct Arguments {
    std::vector<double> numbers;
    std::string what;
};
std::vector<Arguments> ArgumentsOf(int argc, const Value& v, const std::vector<double>& handles)
{
    std::vector<Arguments> lists{{std::vector<double>(size_t(argc), v.value), v.name}};
    for (double handle : handles) {
        if (argc == 0) break;
        const std::string first = std::to_string(int64_t(handle));
        if (v.value != handle) {
            lists.push_back({std::vector<double>(size_t(argc), v.value), first + " then " + v.name});
            lists.back().numbers[0] = handle;
        }
        if (!SweepAll() || v.value == 0) continue;
        for (int at = 1; at < argc; ++at) {
            lists.push_back({std::vector<double>(size_t(argc), 0), first + " then " + v.name + " at " + std::to_string(at)});
            lists.back().numbers[0] = handle;
            lists.back().numbers[size_t(at)] = v.value;
        }
    }
    return lists;
}

void SweepBuiltin(int id, CInstance* self)
{
    Progress& p = g_progress;
    const BuiltinFunction copy = *Builtin_Record(id);
    g_fresh_peak = ResetPeak();
    p.frame_base_kb = ResidentKb();
    const std::vector<double> handles = HandlesFor(copy.name);
    for (int argc : CountsOf(id)) {
        for (const Value& v : kValues) {
            for (const Arguments& list : ArgumentsOf(argc, v, handles)) {
                const std::string what = std::string(copy.name) + " " + std::to_string(argc) + " " + list.what;
                Line("C " + std::to_string(p.next) + " " + what);
                std::vector<RValue> args;
                for (double number : list.numbers) args.push_back(RValue_MakeReal(number));
                const double start = ThreadCpuSeconds();
                Call(id, copy, self, args);
                // The step of the frame, with what this call left.
                HandleInstanceMovement(false);
                const double seconds = ThreadCpuSeconds() - start;
                if (seconds > kCallSeconds * kSanitizerSlowdown) Line("S " + what + " " + std::to_string(seconds) + " s");
                else if (seconds > 0.2) Line("T " + what + " " + std::to_string(seconds));
                ++p.calls;
            }
        }
    }
    // What follows until the next draw event is this built-in's frame.
    p.previous = copy.name;
    Line("F " + std::to_string(p.next) + " the frame after " + copy.name);
    p.frame_started = ThreadCpuSeconds();
}

void Finish()
{
    Line("E " + std::to_string(g_progress.calls) + " " + std::to_string(ResidentKb()));
    _exit(0);
}

// The draw event: handles first (a frame of their own), then one built-in a
// draw event.
void SweepDraw(CInstance* self, CInstance*)
{
    Progress& p = g_progress;
    if (p.inside) return;
    p.inside = true;
    p.frames_since_draw = 0;
    EndBuiltinFrame();
    if (!p.handles) {
        p.handles = true;
        p.ids = SweptIds();
        Line("N " + std::to_string(p.ids.size()));
        // Named as the batch's last: a child that fails here gives the batch up.
        Line("C " + std::to_string(g_last - 1) + " making the handles");
        MakeHandles(self);
        p.next = g_first;
    } else if (p.next < g_last && p.next < p.ids.size()) {
        SweepBuiltin(p.ids[p.next], self);
        ++p.next;
    } else {
        Finish();
    }
    p.inside = false;
}

// Before every frame: a child whose draw events stopped gives up, naming the
// built-in after which they did.
void Watch()
{
    if (g_installed_before != nullptr) g_installed_before();
    error_sink::Install(CountError);
    Progress& p = g_progress;
    if (++p.frames_since_draw > kStalledFrames) {
        Line("X no draw event for " + std::to_string(kStalledFrames) + " frames after " +
             (p.previous.empty() ? std::string("start-up") : p.previous));
        _exit(6);
    }
}

// The sweep's game: an object that sweeps in its draw event (object 0, so an
// object index of 0 names it) over a floor, in a room with a physics world;
// their bodies are bound as the sweep starts.
harness::Game SweepGame(harness::Handler draw)
{
    harness::Game game;
    game.header.window_width = 64;
    game.header.window_height = 64;
    const int sweeper = game.AddObject("obj_sweeper");
    const int floor = game.AddObject("obj_floor");
    const int room = game.AddRoom("room_sweep");
    RoomSpec& r = game.Room(room);
    r.width = r.height = 64;
    r.speed = 60;
    r.physics = true;
    game.Place(room, sweeper, 32, 32);
    game.Place(room, floor, 32, 60);
    game.On(sweeper, EVENT_DRAW, 0, game.Code(std::move(draw)));
    game.frame_limit = 0;
    game.configure = [] {
        // In a window, with no error box to wait on.
        Runner_Settings().headless = false;
        Runner_Settings().no_errors = true;
        // The program's own end of frame presents; the harness's counter goes.
        Runner_Hooks().end_frame = nullptr;
        Runner_InstallAll();
        // The harness's clock runs as frames wait, not the machine's.
        Timing_SetMessagePump(harness::Pump);
        g_installed_before = Runner_Hooks().before_frame;
        Runner_Hooks().before_frame = Watch;
        error_sink::Install(CountError);
    };
    return game;
}

// A child's start: its log, its bounds and its own folder (names the
// built-ins write land there), then the game; it ends by _exit.
[[noreturn]] void RunChild(const fs::path& dir, const fs::path& log, size_t first, size_t last, harness::Handler draw,
                           void (*shape)(harness::Game&) = nullptr)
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
    g_last = last;
    harness::Game game = SweepGame(std::move(draw));
    if (shape != nullptr) shape(game);
    game.Run();
    Line("X the game ended before the sweep did");
    _exit(5);
}

// ---- the parent ----

using sweep_batches::Batch;

struct Outcome {
    size_t swept = 0;  // built-ins of the families
    long calls = 0;
    std::vector<std::string> faults, slowest, handles;
};

// Reads a finished child's log: answers the index after the built-in it
// failed in (its last call or frame begun) when it did not finish, else -1.
long Judge(const Batch& b, int status, bool timed_out, Outcome* out)
{
    std::ifstream in(b.log);
    std::string line, last;
    bool ended = false;
    while (std::getline(in, line)) {
        if (line.rfind("C ", 0) == 0 || line.rfind("F ", 0) == 0) last = line.substr(2);
        else if (line.rfind("N ", 0) == 0) out->swept = size_t(std::atol(line.c_str() + 2));
        else if (line.rfind("H ", 0) == 0) out->handles.push_back(line.substr(2));
        else if (line.rfind("S ", 0) == 0) out->faults.push_back("slow: " + line.substr(2));
        else if (line.rfind("M ", 0) == 0) out->faults.push_back("past the memory budget: " + line.substr(2));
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

// The sweep of the indices 0 .. swept - 1 (the first child counts them) in
// batches of children, a few at a time; a child that ends early is judged and
// the rest of its batch runs in a new child.
void RunSweep(const fs::path& dir, Outcome* out)
{
    sweep_batches::Plan plan;
    plan.dir = dir;
    plan.per_batch = 150;
    plan.jobs = std::max(1, std::min(3, int(sysconf(_SC_NPROCESSORS_ONLN)) / 2));
    plan.deadline = std::chrono::seconds(kBatchSeconds * kSanitizerSlowdown);
    plan.count = [out] { return out->swept; };
    sweep_batches::Run(
        plan, [&](const Batch& b) { RunChild(dir, b.log, b.first, b.last, SweepDraw); },
        [&](const Batch& b, int status, bool late) { return Judge(b, status, late, out); });
}

bool HaveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

TEST(WindowedSweep, EveryWindowBuiltInTakesOddValuesWithinItsBudget)
{
    if (!HaveDisplay()) {
        SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    }
    const fs::path dir = fs::temp_directory_path() / ("windowed_sweep_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome;
    RunSweep(dir, &outcome);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("windowed sweep: %zu built-ins, %ld calls, %.1f s\n", outcome.swept, outcome.calls, seconds);
    if (!outcome.handles.empty()) std::printf("  handles made: %s\n", outcome.handles.front().c_str());
    for (const std::string& call : outcome.slowest) std::printf("  slower than 0.2 s: %s\n", call.c_str());
    for (const std::string& fault : outcome.faults) ADD_FAILURE() << fault;
    // Every family answered: a renamed family would leave its built-ins unswept.
    if (std::getenv("RUNNER_SWEEP_ONLY") == nullptr) {
        EXPECT_GT(outcome.swept, 500u);
    }
    EXPECT_GT(outcome.calls, long(outcome.swept) * 10);
    if (std::getenv("RUNNER_SWEEP_KEEP") == nullptr) fs::remove_all(dir);
}

// ---- rectangles and tilings at the ends of their ranges ----

// A call of a built-in that reads or writes a rectangle of pixels, or tiles
// one, and what it must leave: its result, or a file of the save area, its
// size in pixels (0 by 0: no file) and one of its pixels, within a call's
// budget. Arguments: "s" the surface drawn on (64 by 64, blue with a red
// square at 4..20), "d" a second one, "p" a 16 by 16 sprite, a text in
// quotes, else a number.
constexpr uint32_t kFileRed = 0xFFFF0000, kFileBlue = 0xFF0000FF, kFileClear = 0;  // 0xAARRGGBB
struct RectCall {
    const char* name;
    std::vector<const char*> args;
    double result;  // NaN: not checked
    const char* file = nullptr;
    int file_width = 0, file_height = 0;
    int pixel_x = -1, pixel_y = -1;  // -1: no pixel checked
    uint32_t pixel = 0;
};
const RectCall kRectCalls[] = {
    {"surface_getpixel", {"s", "2147483647", "0"}, 0},
    {"surface_getpixel", {"s", "0", "2147483647"}, 0},
    {"surface_getpixel_ext", {"s", "2147483647", "2147483647"}, 0},
    {"surface_getpixel", {"s", "8", "8"}, 0x0000FF},
    {"surface_save_part", {"s", "'far.png'", "2147483000", "0", "1000", "1"}, kNaN, "far.png", 0, 0},
    // The image is the size asked for, zeros where it leaves the surface (a
    // place below 0 reads from 0); past the image bound there is none.
    {"surface_save_part", {"s", "'huge.png'", "0", "0", "60000", "60000"}, kNaN, "huge.png", 0, 0},
    {"surface_save_part", {"s", "'large.png'", "0", "0", "12000", "12000"}, kNaN, "large.png", 0, 0},
    {"surface_save_part", {"s", "'strip.png'", "0", "0", "16384", "1"}, kNaN, "strip.png", 16384, 1, 100, 0, kFileClear},
    {"surface_save_part", {"s", "'corner.png'", "-8", "-8", "16", "16"}, kNaN, "corner.png", 16, 16, 8, 8, kFileRed},
    {"surface_save_part", {"s", "'left.png'", "-5", "0", "10", "10"}, kNaN, "left.png", 10, 10, 7, 7, kFileRed},
    {"surface_save_part", {"s", "'past.png'", "60", "60", "10", "10"}, kNaN, "past.png", 10, 10, 5, 5, kFileClear},
    {"surface_save_part", {"s", "'inside.png'", "60", "60", "10", "10"}, kNaN, "inside.png", 10, 10, 3, 3, kFileBlue},
    {"surface_save_part", {"s", "'wide.png'", "-2147483648", "0", "2147483647", "1"}, kNaN, "wide.png", 0, 0},
    {"screen_save_part", {"'screen.png'", "2147483647", "0", "1", "1"}, kNaN, "screen.png", 0, 0},
    {"sprite_create_from_surface", {"s", "2147483647", "0", "1", "1", "0", "0", "0", "0"}, kNaN},
    {"sprite_create_from_surface", {"s", "-2147483648", "0", "2147483647", "1", "0", "0", "0", "0"}, kNaN},
    {"background_create_from_surface", {"s", "2147483647", "0", "1", "1", "0", "0"}, kNaN},
    {"sprite_add_from_surface", {"0", "s", "2147483647", "2147483647", "1", "1", "0", "0"}, kNaN},
    {"surface_copy_part", {"d", "0", "0", "s", "-2147483648", "0", "16", "16"}, kNaN},
    {"surface_copy_part", {"d", "2147483647", "0", "s", "0", "0", "2147483647", "16"}, kNaN},
    {"surface_copy_part", {"d", "-2147483648", "-2147483648", "s", "2147483647", "2147483647", "-2147483648", "1"}, kNaN},
    {"surface_copy", {"d", "2147483647", "2147483647", "s"}, kNaN},
    {"draw_getpixel", {"2147483647", "0"}, kNaN},
    // Tilings: a tile too small lays a grid of billions, one too large or
    // too far wraps an int.
    {"draw_sprite_tiled_ext", {"p", "0", "0", "0", "0.0001", "0.0001", "16777215", "1"}, kNaN},
    {"draw_surface_tiled_ext", {"s", "0", "0", "2147483647", "2147483647", "16777215", "1"}, kNaN},
    {"draw_surface_tiled_ext", {"s", "1e10", "-1e10", "1", "1", "16777215", "1"}, kNaN},
};

// The surfaces and the sprite the calls take, made in the first draw event.
double g_drawn = -1, g_second = -1, g_sprite = -1;

// A PNG's size from its header; 0 by 0 when there is no such file.
std::pair<int, int> PngSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return {0, 0};
    auto word = [&](int at) { return int(header[at]) << 24 | int(header[at + 1]) << 16 | int(header[at + 2]) << 8 | header[at + 3]; };
    return {word(16), word(20)};
}

// One pixel of a PNG as 0xAARRGGBB; 1 (no colour a file holds here) when
// it cannot be read.
uint32_t PngPixel(const std::string& path, int x, int y)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int w = 0, h = 0;
    uint32_t* pixels = Image_Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h);
    uint32_t p = 1;
    if (pixels != nullptr && x < w && y < h) p = pixels[size_t(y) * size_t(w) + size_t(x)];
    MM_FREE(pixels);
    return p;
}

void RectCallNamed(const RectCall& c, CInstance* self, size_t index)
{
    int id = -1;
    if (!Builtin_Find(c.name, &id)) {
        Line("R " + std::to_string(index) + " not registered");
        return;
    }
    std::vector<RValue> args;
    for (const char* a : c.args) {
        RValue v = RValue_MakeUndefined();
        if (std::strcmp(a, "s") == 0) v = RValue_MakeReal(g_drawn);
        else if (std::strcmp(a, "d") == 0) v = RValue_MakeReal(g_second);
        else if (std::strcmp(a, "p") == 0) v = RValue_MakeReal(g_sprite);
        else if (a[0] == '\'') RValue_CreateString(&v, std::string(a + 1, std::strlen(a) - 2).c_str());
        else v = RValue_MakeReal(std::atof(a));
        args.push_back(v);
    }
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result = RValue_MakeUndefined();
    g_fresh_peak = ResetPeak();
    const long base_kb = ResidentKb();
    const double start = ThreadCpuSeconds();
    Code_CallBuiltin(self, self, &result, int(args.size()), id, pointers.data());
    GoOnAfterFatal();
    const double seconds = ThreadCpuSeconds() - start;
    const long above_kb = PeakKb() - base_kb;
    std::string said = "R " + std::to_string(index);
    if (!std::isnan(c.result) && !(result.Kind() == VALUE_REAL && (uint32_t(result.val) & 0xFFFFFF) == c.result))
        said += " answered " + std::to_string(result.Kind() == VALUE_REAL ? result.val : -1.0);
    if (c.file != nullptr) {
        const std::pair<int, int> size = PngSize(LoadSave_ResolveSavePath(c.file));
        if (size != std::pair<int, int>{c.file_width, c.file_height})
            said += " wrote " + std::to_string(size.first) + " by " + std::to_string(size.second);
        else if (c.pixel_x >= 0 && PngPixel(LoadSave_ResolveSavePath(c.file), c.pixel_x, c.pixel_y) != c.pixel)
            said += " wrote pixel " + std::to_string(PngPixel(LoadSave_ResolveSavePath(c.file), c.pixel_x, c.pixel_y));
    }
    if (seconds > kCallSeconds * kSanitizerSlowdown) said += " took " + std::to_string(seconds) + " s";
    if (g_fresh_peak && above_kb * 1024 > kCallBytes) said += " took " + std::to_string(above_kb) + " kB";
    Line(said);
    RValue_Free(&result);
    for (RValue& a : args) RValue_Free(&a);
}

// The draw event of the rectangles' child: the surfaces (blue ones, the
// first with a red square at 4..20) and a sprite of its corner, then the
// calls from g_first.
void RectDraw(CInstance* self, CInstance*)
{
    Progress& p = g_progress;
    if (p.inside) return;
    p.inside = true;
    p.frames_since_draw = 0;
    g_drawn = Named(self, "surface_create", {64, 64});
    g_second = Named(self, "surface_create", {64, 64});
    Named(self, "surface_set_target", {g_drawn});
    Named(self, "draw_clear", {0xFF0000});
    Named(self, "draw_set_colour", {0x0000FF});
    Named(self, "draw_rectangle", {4, 4, 20, 20, 0});
    Named(self, "surface_reset_target");
    g_sprite = Named(self, "sprite_create_from_surface", {g_drawn, 0, 0, 16, 16, 0, 0, 0, 0});
    for (size_t i = g_first; i < std::size(kRectCalls); ++i) {
        Line("C " + std::to_string(i) + " " + kRectCalls[i].name);
        RectCallNamed(kRectCalls[i], self, i);
    }
    Line("E 0");
    _exit(0);
}

TEST(WindowedSweep, RectanglesAndTilingsAtTheEndsOfTheirRangesAreCutBeforeAnyWork)
{
    if (!HaveDisplay()) {
        SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    }
    const fs::path dir = fs::temp_directory_path() / ("windowed_rects_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<std::string> said(std::size(kRectCalls));
    // A child that fails is named by its call; the next starts after it.
    for (size_t first = 0, children = 0; first < std::size(kRectCalls) && children < std::size(kRectCalls); ++children) {
        const fs::path log = dir / ("rects_" + std::to_string(children) + ".log");
        const pid_t pid = child_process::Fork([&]() -> int { RunChild(dir, log, first, 0, RectDraw); });
        const int status = child_process::Wait(pid, 60.0 * kSanitizerSlowdown, "the rectangles' child", nullptr, 1);
        std::ifstream in(log);
        std::string line;
        long last = -1;
        bool ended = false;
        while (std::getline(in, line)) {
            if (line.rfind("C ", 0) == 0) last = std::atol(line.c_str() + 2);
            else if (line.rfind("R ", 0) == 0) said[size_t(std::atol(line.c_str() + 2))] = line;
            else if (line == "E 0") ended = true;
            else if (line.find("runtime error:") != std::string::npos || line.find("ERROR: AddressSanitizer") != std::string::npos)
                ADD_FAILURE() << "case " << last << ": " << line;
        }
        if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
        const std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                    : "exit status " + std::to_string(WEXITSTATUS(status));
        ADD_FAILURE() << (last < 0 ? std::string("start-up") : kRectCalls[size_t(last)].name) << " (case " << last
                      << "): " << how;
        if (last < 0) break;
        first = size_t(last) + 1;
    }
    for (size_t i = 0; i < std::size(kRectCalls); ++i) {
        const std::string clean = "R " + std::to_string(i);
        if (said[i].empty()) continue;  // its child's end is the failure
        EXPECT_EQ(said[i], clean) << kRectCalls[i].name << " (case " << i << "):" << said[i].substr(clean.size());
    }
    fs::remove_all(dir);
}

// ---- image indices past int ----

// The image indices a script may leave on an instance with a sprite; each
// draw event takes the next, until the child ends.
const float kIndices[] = {1e10f, -1e10f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
size_t g_index_frame = 0;

// The draw event of the image indices' child: the sweeper and the floor take
// a sprite with precise masks, one a frame, at an index past int; the sweeper
// draws itself and the sprite at its index (-1), asks for its texture and
// tests a precise collision with the floor, and the room draws the floor
// (which has no draw event) as it draws any instance.
void IndexDraw(CInstance* self, CInstance*)
{
    Progress& p = g_progress;
    if (p.inside) return;
    p.inside = true;
    p.frames_since_draw = 0;
    if (g_index_frame == 0) {
        g_drawn = Named(self, "surface_create", {16, 16});
        Named(self, "surface_set_target", {g_drawn});
        Named(self, "draw_clear", {0xFF0000});
        Named(self, "surface_reset_target");
        g_sprite = Named(self, "sprite_create_from_surface", {g_drawn, 0, 0, 16, 16, 0, 0, 0, 0});
        Named(self, "sprite_add_from_surface", {g_sprite, g_drawn, 0, 0, 16, 16, 0, 0});
        Named(self, "sprite_collision_mask", {g_sprite, 1, 0, 0, 0, 0, 0, 0, 0});
    }
    if (g_index_frame == std::size(kIndices)) {
        Line("E 0");
        _exit(0);
    }
    CInstance* floor = Instance_Find(int32_t(Named(self, "instance_find", {1, 0})));
    const float index = kIndices[g_index_frame++];
    Line("C " + std::to_string(g_index_frame - 1) + " image index " + std::to_string(index));
    for (CInstance* i : {self, floor}) {
        i->sprite_index = int32_t(g_sprite);
        i->image_index = index;
        i->image_speed = 0;
        i->visible = true;
    }
    Named(self, "draw_self");
    Named(self, "draw_sprite", {g_sprite, -1, 8, 8});
    Named(self, "action_draw_sprite", {g_sprite, 8, 8, -1});
    Named(self, "sprite_get_texture", {g_sprite, -1});
    Named(self, "place_meeting", {double(floor->x), double(floor->y), 1});
    p.inside = false;
}

TEST(WindowedSweep, ImageIndicesPastIntDrawAndCollide)
{
    if (!HaveDisplay()) {
        SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    }
    const fs::path dir = fs::temp_directory_path() / ("windowed_indices_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path log = dir / "indices.log";
    const pid_t pid = child_process::Fork([&]() -> int { RunChild(dir, log, 0, 0, IndexDraw); });
    const int status = child_process::Wait(pid, 60.0 * kSanitizerSlowdown, "the image indices' child", nullptr, 1);
    std::ifstream in(log);
    std::string line, last = "start-up";
    bool ended = false;
    while (std::getline(in, line)) {
        if (line.rfind("C ", 0) == 0) last = line.substr(2);
        else if (line == "E 0") ended = true;
        else if (line.find("runtime error:") != std::string::npos || line.find("ERROR: AddressSanitizer") != std::string::npos)
            ADD_FAILURE() << last << ": " << line;
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended after " << last;
    fs::remove_all(dir);
}

// ---- window, display, application surface and view port sizes ----

// Sizes past what X and a back buffer hold, asked of the built-ins that size
// the window, the display, the application surface and the view ports, then
// the frames that apply them (a device reset, a switch to fullscreen and
// back, with anti-aliasing). The largest texture side is lowered to
// kLargestSide here, as a device may report it, so the held frames stay
// small. Each row is checked after its frames: the game still drawing, the
// window and the back buffer at most that side (exactly it where the window
// was asked for more), no sanitizer report.
constexpr int kLargestSide = 640;
struct SizeCall {
    int frame;  // of the row
    const char* name;
    std::vector<double> args;
};
// What was asked for more than the largest side, and so ends at it.
enum Held { kNothingHeld = 0, kWindowHeld = 1, kBothHeld = 3 };
struct SizeRow {
    const char* what;
    std::vector<SizeCall> calls;
    Held held;
};
const SizeRow kSizeRows[] = {
    {"window_set_size past X's 16 bits", {{0, "window_set_size", {65536, 65536}}}, kBothHeld},
    {"window_set_size 1e9", {{0, "window_set_size", {1e9, 1e9}}}, kBothHeld},
    {"window_set_rectangle 1e9", {{0, "window_set_rectangle", {0, 0, 1e9, 1e9}}}, kBothHeld},
    {"window_set_size 1e9, then display_reset with 4 samples",
     {{0, "window_set_size", {1e9, 1e9}}, {12, "display_reset", {4, 0}}},
     kBothHeld},
    {"window_set_size 1e9, then fullscreen and back",
     {{0, "window_set_size", {1e9, 1e9}}, {12, "window_set_fullscreen", {1}}, {20, "window_set_fullscreen", {0}}},
     kBothHeld},
    {"fullscreen, window_set_size 1e9 there, then back",
     {{0, "window_set_fullscreen", {1}}, {4, "window_set_size", {1e9, 1e9}}, {8, "window_set_fullscreen", {0}}},
     kBothHeld},
    {"window_set_min_width and _height 1e9", {{0, "window_set_min_width", {1e9}}, {0, "window_set_min_height", {1e9}}}, kWindowHeld},
    {"display_set_size, _all and the GUI size 1e9",
     {{0, "display_set_size", {1e9, 1e9}},
      {0, "display_set_all", {1e9, 1e9, 1e9, 1e9}},
      {0, "display_set_gui_size", {1e9, 1e9}},
      {0, "display_set_gui_maximise", {1e9, 1e9, 1e9, 1e9}}},
     kNothingHeld},
    {"surface_resize of the application surface 1e9, then 2^31-1",
     {{0, "surface_resize", {0, 1e9, 1e9}}, {1, "surface_resize", {0, 2147483647.0, 2147483647.0}}},
     kNothingHeld},
    {"view ports of 1e9, then the room again",
     {{0, "view_set_wport", {0, 1e9}}, {0, "view_set_hport", {0, 1e9}}, {0, "view_set_xport", {0, 1e9}},
      {0, "room_restart", {}}},
     kNothingHeld},
    {"window_set_max_width and _height 1e9, then window_set_size 2^31-1",
     {{0, "window_set_max_width", {1e9}}, {0, "window_set_max_height", {1e9}},
      {1, "window_set_size", {2147483647.0, 2147483647.0}}},
     kBothHeld},
    {"window_set_position and _rectangle far off, 3e38, -1e9",
     {{0, "window_set_position", {1e9, -1e9}}, {0, "window_set_position", {3e38, -3e38}},
      {1, "window_set_rectangle", {-1e9, 1e12, 1e12, 3e38}}, {2, "window_center", {}}},
     kNothingHeld},
    {"view ports whose ends pass 2^31-1, then the room again",
     {{0, "view_set_xport", {0, 2147483647.0}}, {0, "view_set_wport", {0, 2147483647.0}},
      {0, "view_set_yport", {0, -3e38}}, {0, "view_set_hport", {0, -1e9}}, {2, "room_restart", {}}},
     kNothingHeld},
    {"a view port far off and narrow in a larger window, the mouse mapped through it",
     {{0, "window_set_size", {kLargestSide, kLargestSide}}, {0, "view_set_xport", {0, 2e9}},
      {0, "view_set_wport", {0, 200}}, {0, "view_set_yport", {0, -2e9}}, {0, "view_set_hport", {0, 3}},
      {11, "window_view_mouse_get_x", {0}}, {11, "window_view_mouse_get_y", {0}}, {11, "window_views_mouse_get_x", {}},
      {11, "window_mouse_get_x", {}}},
     kNothingHeld},
    {"cameras of 3e38, 1e20 and 1e-38 on the view, the mouse mapped through them",
     {{0, "camera_create_view", {-3e38, 1e12, 3e38, 1e-38, 45}}, {0, "camera_create_view", {0, 0, 1e20, 3e38}},
      {0, "camera_set_view_size", {0, 3e38, 1e-38}}, {0, "camera_set_view_pos", {1, -3e38, 1e12}},
      {0, "view_set_camera", {0, 0}}, {1, "window_view_mouse_get_x", {0}}, {1, "window_view_mouse_get_y", {0}},
      {1, "window_views_mouse_get_x", {}}, {1, "window_views_mouse_get_y", {}}, {2, "view_set_camera", {0, 1}},
      {3, "window_view_mouse_get_x", {0}}, {3, "window_view_mouse_get_y", {0}}, {4, "view_set_camera", {0, -1}}},
     kNothingHeld},
    {"the GUI and the application surface at 3e38 and -1e9",
     {{0, "display_set_gui_size", {3e38, -1e9}}, {0, "display_set_gui_maximise", {3e38, -3e38, 1e20, -1e20}},
      {0, "surface_resize", {0, 3e38, -1e9}}, {1, "surface_resize", {0, 65536, 65536}},
      {2, "application_get_position", {}}},
     kNothingHeld},
};
// Frames a row runs after its last call before its check (a size waits ten
// frames for its device reset), and those of the settling before the next.
constexpr int kApplyFrames = 12, kSettleFrames = 12;
// The calls that put the window back: small, windowed, one sample, no least size.
const SizeCall kSettle[] = {
    {0, "window_set_fullscreen", {0}},       {0, "display_reset", {0, 0}},      {0, "window_set_min_width", {1}},
    {0, "window_set_min_height", {1}},       {0, "window_set_size", {64, 64}},  {0, "surface_resize", {0, 64, 64}},
    {0, "view_set_wport", {0, 64}},          {0, "view_set_hport", {0, 64}},    {0, "view_set_xport", {0, 0}},
};

size_t g_size_row = 0;
int g_size_frame = 0;

void SizeCallNamed(CInstance* self, const SizeCall& c) { Named(self, c.name, c.args); }

// The draw event of the sizes' child: each row's calls at their frames, its
// check kApplyFrames after the last, the settling calls, the next row once
// they are done.
void SizeDraw(CInstance* self, CInstance*)
{
    Progress& p = g_progress;
    if (p.inside) return;
    p.inside = true;
    p.frames_since_draw = 0;
    if (g_size_row == g_first && g_size_frame == 0) Texture_SetMaxSizeOverride(kLargestSide);
    if (g_size_row == std::size(kSizeRows)) {
        Line("E 0");
        _exit(0);
    }
    const SizeRow& row = kSizeRows[g_size_row];
    const int frame = g_size_frame++;
    int check = 0;
    for (const SizeCall& c : row.calls) check = std::max(check, c.frame + kApplyFrames);
    if (frame == 0) Line("C " + std::to_string(g_size_row) + " " + row.what);
    for (const SizeCall& c : row.calls)
        if (c.frame == frame) SizeCallNamed(self, c);
    if (frame == check) {
        const GraphicsDevice& gd = GR_Graphics();
        const int width = int(Named(self, "window_get_width")), height = int(Named(self, "window_get_height"));
        std::string said = "R " + std::to_string(g_size_row);
        auto within = [&](const char* what, int w, int h, bool held) {
            if (w < 1 || h < 1 || w > kLargestSide || h > kLargestSide || (held && (w != kLargestSide || h != kLargestSide)))
                said += std::string(" ") + what + " " + std::to_string(w) + " by " + std::to_string(h);
        };
        within("window", width, height, (row.held & kWindowHeld) != 0);
        // (A least size grows the window without a device reset.)
        within("back buffer", gd.backbuffer_width, gd.backbuffer_height, row.held == kBothHeld);
        Line(said);
        for (const SizeCall& c : kSettle) SizeCallNamed(self, c);
    }
    if (frame == check + kSettleFrames) {
        ++g_size_row;
        g_size_frame = 0;
    }
    p.inside = false;
}

// One view of the whole room, so the view-port built-ins size what is drawn.
void WithAView(harness::Game& game)
{
    RoomSpec& room = game.Room(0);
    room.views_enabled = true;
    RoomSpec::View view;
    view.visible = true;
    view.width = view.height = view.port_width = view.port_height = 64;
    room.views = {view};
}

TEST(WindowedSweep, WindowDisplayAndViewSizesPastWhatXHoldsStayWithinTheLargestSide)
{
    if (!HaveDisplay()) {
        SKIP_OR_FAIL_WITHOUT_WINDOW() << "no display";
    }
    const fs::path dir = fs::temp_directory_path() / ("windowed_sizes_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<std::string> said(std::size(kSizeRows));
    // A child that fails is named by its row; the next starts after it.
    for (size_t first = 0, children = 0; first < std::size(kSizeRows) && children < std::size(kSizeRows); ++children) {
        const fs::path log = dir / ("sizes_" + std::to_string(children) + ".log");
        g_size_row = first;
        g_size_frame = 0;
        const pid_t pid = child_process::Fork([&]() -> int { RunChild(dir, log, first, 0, SizeDraw, WithAView); });
        const int status = child_process::Wait(pid, 60.0 * kSanitizerSlowdown, "the sizes' child", nullptr, 1);
        std::ifstream in(log);
        std::string line;
        long last = -1;
        bool ended = false;
        while (std::getline(in, line)) {
            if (line.rfind("C ", 0) == 0) last = std::atol(line.c_str() + 2);
            else if (line.rfind("R ", 0) == 0) said[size_t(std::atol(line.c_str() + 2))] = line;
            else if (line == "E 0") ended = true;
            else if (line.rfind("X ", 0) == 0 || line.find("runtime error:") != std::string::npos ||
                     line.find("ERROR: AddressSanitizer") != std::string::npos)
                ADD_FAILURE() << "row " << last << ": " << line;
        }
        if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
        const std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                    : "exit status " + std::to_string(WEXITSTATUS(status));
        ADD_FAILURE() << (last < 0 ? std::string("start-up") : kSizeRows[size_t(last)].what) << " (row " << last
                      << "): " << how;
        if (last < 0) break;
        first = size_t(last) + 1;
    }
    for (size_t i = 0; i < std::size(kSizeRows); ++i) {
        const std::string clean = "R " + std::to_string(i);
        if (said[i].empty()) continue;  // its child's end is the failure
        EXPECT_EQ(said[i], clean) << kSizeRows[i].what << " (row " << i << "):" << said[i].substr(clean.size());
    }
    fs::remove_all(dir);
}

}  // namespace
