// Every registered built-in, called inside a running headless game with its
// least count of arguments, its largest (its fixed count, or the least plus
// three where it states no largest) and one more, each argument one value of
// a small table of awkward values. Each batch of built-ins runs in a child
// process with a deadline, so a crash or a fatal end names its call and the
// sweep goes on after it. Checked: no sanitizer report, no signal, no early
// end, no call longer than a bound, the child's memory at its end within a
// bound. RUNNER_SWEEP=all runs every built-in with every count; the default
// (the test command's share) runs every built-in with its least count and a
// third of them with the other two, the third chosen by id.
// RUNNER_SWEEP_ONLY=name calls one built-in alone; RUNNER_SWEEP_KEEP=1 keeps
// the children's logs in the temporary folder. A second sweep passes hostile
// shapes of data (see kShapes) under a time and memory budget per call.
// Beside them, a table of the size-taking built-ins given sizes past their
// bounds, each a runtime error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/png_file.h"
#include "core/errors/error.h"
#include "core/values/builtin_function.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "core/values/rvalue_array.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "data/save_area.h"
#include "data/zip.h"
#include "draw/sprites/background.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_runtime.h"
#include "game_harness.h"
#include "gfx/images/image_codecs.h"
#include "headless_start.h"
#include "manifest.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/loop/runner_main.h"
#include "script/builtins/builtin_registry.h"
#include "../support/child_process.h"
#include "../support/hostile_files.h"
#include "../support/thread_cpu.h"
#include "sweep_batches.h"
#include "../support/error_sink.h"

namespace fs = std::filesystem;

#ifdef RUNNER_SANITIZED
// One allocation past 3 GB is a report, not a machine out of memory. A small
// quarantine of freed blocks: the default 256 MB, filled by a call that frees
// much (a structure nested 100,000 deep), grows the child by as much, which
// the shapes' memory budget would take for the call's own.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=3072:quarantine_size_mb=16"; }
#endif

namespace {

// Built-ins the sweep leaves out, and why: each would end or restart the game
// or change its room (the batch's game stops before the rest ran), open a
// dialog, start a transfer to another machine or launch a program. (The waits
// for a key or a button return at once headless, so they take part.)
struct LeftOut {
    const char* name;
    const char* reason;
};
const LeftOut kLeftOut[] = {
    {"game_end", "ends the game"},
    {"game_restart", "restarts the game"},
    {"game_load", "restarts the game from a save"},
    {"game_load_buffer", "restarts the game from a save"},
    {"action_end_game", "ends the game"},
    {"action_restart_game", "restarts the game"},
    {"action_load_game", "restarts the game from a save"},
    {"room_goto", "changes the room"},
    {"room_goto_next", "changes the room"},
    {"room_goto_previous", "changes the room"},
    {"room_restart", "changes the room"},
    {"action_another_room", "changes the room"},
    {"action_current_room", "changes the room"},
    {"action_next_room", "changes the room"},
    {"action_previous_room", "changes the room"},
    {"show_message", "opens a dialog"},
    {"show_message_ext", "opens a dialog"},
    {"show_question", "opens a dialog"},
    {"show_error", "opens a dialog and may end the game"},
    {"show_menu", "opens a dialog"},
    {"show_menu_pos", "opens a dialog"},
    {"show_info", "opens a dialog"},
    {"get_string", "opens a dialog"},
    {"get_integer", "opens a dialog"},
    {"get_color", "opens a dialog"},
    {"get_open_filename", "opens a dialog"},
    {"get_open_filename_ext", "opens a dialog"},
    {"get_save_filename", "opens a dialog"},
    {"get_save_filename_ext", "opens a dialog"},
    {"show_message_async", "opens a dialog"},
    {"show_question_async", "opens a dialog"},
    {"get_string_async", "opens a dialog"},
    {"get_integer_async", "opens a dialog"},
    {"get_login_async", "opens a dialog"},
    {"highscore_show", "opens a dialog"},
    {"highscore_show_ext", "opens a dialog"},
    {"action_highscore_show", "opens a dialog"},
    {"action_message", "opens a dialog"},
    {"action_show_info", "opens a dialog"},
    {"show_video", "plays a video in a window"},
    {"action_show_video", "plays a video in a window"},
    {"splash_show_video", "plays a video in a window"},
    {"splash_show_image", "opens a window"},
    {"splash_show_text", "opens a window"},
    {"http_get", "starts a transfer"},
    {"http_get_file", "starts a transfer"},
    {"http_post_string", "starts a transfer"},
    {"http_request", "starts a transfer"},
    {"network_connect", "starts a transfer"},
    {"network_connect_raw", "starts a transfer"},
    {"network_create_server", "opens a port"},
    {"network_create_server_raw", "opens a port"},
    {"network_send_broadcast", "starts a transfer"},
    {"network_send_udp", "starts a transfer"},
    {"network_send_udp_raw", "starts a transfer"},
    {"url_open", "launches a program"},
    {"url_open_ext", "launches a program"},
    {"url_open_full", "launches a program"},
    {"action_webpage", "launches a program"},
    {"execute_shell", "launches a program"},
    {"execute_program", "launches a program"},
};

// The values every argument of a call takes in turn.
enum ValueKind { kMinusOne, kNaN, kHuge, kIntMax, kText, kArray, kUndefined, kValueCount };
const char* const kValueNames[kValueCount] = {"-1", "NaN", "1e10", "2^31-1", "text", "array", "undefined"};

RValue MakeValue(int kind)
{
    RValue v = RValue_MakeUndefined();
    switch (kind) {
    case kMinusOne: v = RValue_MakeReal(-1); break;
    case kNaN: v = RValue_MakeReal(std::nan("")); break;
    case kHuge: v = RValue_MakeReal(1e10); break;
    case kIntMax: v = RValue_MakeReal(2147483647.0); break;
    case kText: RValue_CreateString(&v, "../\n%s%n"); break;
    case kArray: Array_CreateResult(&v, 2, 1.0, 2.0); break;
    default: break;
    }
    return v;
}

// Bounds of a call (the processor time it took: a loaded machine stretches
// the wall clock, not the work; a call that waits is ended with its child by
// the child's bound) and of a child.
constexpr double kCallSeconds = 10;
// A batch takes a few seconds (some 4 on eight quiet cores); its deadline
// stays far below the program's own time-out (600 s, 900 under the
// sanitizers), so a hang is ended here, named by its call, and the sweep goes on.
constexpr int kBatchSeconds = 120;
constexpr long kResidentBoundKb = 2L * 1024 * 1024;
constexpr rlim_t kAddressSpaceBytes = rlim_t{4} << 30;

bool SweepAll()
{
    const char* v = std::getenv("RUNNER_SWEEP");
    return v != nullptr && std::strcmp(v, "all") == 0;
}

// The largest count a built-in is called with within its stated counts: its
// fixed count, its largest, or the least plus three.
int TopCountOf(int id)
{
    int least = 0, largest = 0, fixed = 0;
    Builtin_GetCounts(id, &least, &largest);
    Builtin_Get(id, nullptr, nullptr, &fixed, nullptr);
    return fixed >= 0 ? fixed : largest != BUILTIN_NO_LARGEST ? largest : least + 3;
}

// The counts a built-in is called with.
std::vector<int> CountsOf(int id, bool all)
{
    int least = 0, largest = 0;
    Builtin_GetCounts(id, &least, &largest);
    const int top = TopCountOf(id);
    std::vector<int> counts{least};
    if (all || id % 3 == 0) {
        if (top != least) counts.push_back(top);
        counts.push_back(top + 1);
    }
    return counts;
}

// ---- the child ----

int g_log = -1;
int g_first = 0, g_last = 0;
FrameHook g_installed = nullptr;
int g_errors = 0;

void Line(const std::string& text)
{
    const std::string line = text + "\n";
    if (write(g_log, line.data(), line.size()) < 0) _exit(3);
}

void CountError(const char*, bool) { ++g_errors; }

// One call with the values given, one an argument: within the stated counts
// straight to the routine with exactly that many arguments on the heap, so a
// read past them is a sanitizer report; past the largest through the checked
// path, which refuses it. Each argument holds its own reference and is
// released after the call, as the interpreter's stack items are.
void Call(int id, const BuiltinFunction& record, CInstance* self, const std::vector<RValue>& values)
{
    const int argc = int(values.size());
    RValue* args = static_cast<RValue*>(std::malloc(sizeof(RValue) * values.size()));
    std::vector<RValue*> pointers;
    for (int i = 0; i < argc; ++i) {
        RValue_SetUndefined(args[i]);
        args[i].CopyFrom(values[size_t(i)]);
        pointers.push_back(&args[i]);
    }
    RValue result = RValue_MakeUndefined();
    if (Builtin_CountFits(record, argc)) {
        const size_t scratch = Fetch_ScratchMark();
        BuiltinFunction* saved = CurrentBuiltin;
        CurrentBuiltin = Builtin_Record(id);
        record.routine(&result, self, self, argc, args);
        CurrentBuiltin = saved;
        Fetch_ReleaseScratch(scratch);
    } else {
        Code_CallBuiltin(self, self, &result, argc, id, pointers.data());
    }
    RValue_Free(&result);
    for (int i = 0; i < argc; ++i) RValue_Free(&args[i]);
    std::free(args);
}

void SweepFrame()
{
    if (g_installed != nullptr) g_installed();
    error_sink::Install(CountError);
    Line("N " + std::to_string(Builtin_Count()));
    CInstance* self = Run_State().room != nullptr ? Run_State().room->instances.head : nullptr;
    std::set<std::string> left_out;
    for (const LeftOut& l : kLeftOut) left_out.insert(l.name);
    const bool all = SweepAll();
    const char* only = std::getenv("RUNNER_SWEEP_ONLY");
    long calls = 0;
    for (int id = g_first; id < g_last && id < Builtin_Count(); ++id) {
        const BuiltinFunction* record = Builtin_Record(id);
        if (record == nullptr || record->routine == nullptr || left_out.count(record->name)) continue;
        if (only != nullptr && std::strcmp(only, record->name) != 0) continue;
        const BuiltinFunction copy = *record;
        for (int argc : CountsOf(id, all)) {
            for (int value = 0; value < kValueCount; ++value) {
                Line("C " + std::to_string(id) + " " + copy.name + " " + std::to_string(argc) + " " + kValueNames[value]);
                const double start = ThreadCpuSeconds();
                RValue v = MakeValue(value);
                Call(id, copy, self, std::vector<RValue>(size_t(argc), v));
                RValue_Free(&v);
                const double seconds = ThreadCpuSeconds() - start;
                const std::string what = std::string(copy.name) + " " + std::to_string(argc) + " " + kValueNames[value];
                if (seconds > kCallSeconds) Line("S " + what + " " + std::to_string(seconds));
                else if (seconds > 0.1) Line("T " + what + " " + std::to_string(seconds));
                ++calls;
            }
        }
    }
    long resident_kb = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        long pages = 0, resident = 0;
        if (std::fscanf(f, "%ld %ld", &pages, &resident) == 2) resident_kb = resident * (sysconf(_SC_PAGESIZE) / 1024);
        std::fclose(f);
    }
    Line("E " + std::to_string(calls) + " " + std::to_string(resident_kb));
    _exit(0);
}

[[noreturn]] void RunChild(const fs::path& game, const fs::path& log, int first, int last, FrameHook frame = SweepFrame)
{
    // The sweep's calls are meant to report: its own sink counts them.
    error_sink::AllowFatal every_report(error_sink::Pattern{""});
    g_log = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
#ifndef RUNNER_SANITIZED
    // A size that gets past its bound fails here rather than in the machine's
    // memory (the sanitizer build caps allocations below instead).
    const rlimit cap{kAddressSpaceBytes, kAddressSpaceBytes};
    setrlimit(RLIMIT_AS, &cap);
#endif
    dup2(g_log, 1);
    dup2(g_log, 2);
    // "../" in a name lands beside the game's folder, inside the sweep's own.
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

using sweep_batches::Batch;

struct Outcome {
    long calls = 0;
    long largest_resident_kb = 0;
    std::vector<std::string> faults;
    std::vector<std::string> slowest;  // calls past a tenth of a second, for the log
    std::map<std::string, long> shape_calls;  // calls made with each shape
};

// Reads a finished child's log: answers the id after the last call begun
// when the child did not finish (its last call is the fault), else -1.
long Judge(const Batch& b, int status, bool timed_out, Outcome* out)
{
    std::ifstream in(b.log);
    std::string line, last_call;
    bool ended = false;
    while (std::getline(in, line)) {
        if (line.rfind("C ", 0) == 0) last_call = line.substr(2);
        else if (line.rfind("S ", 0) == 0) out->faults.push_back("slow call: " + line.substr(2));
        else if (line.rfind("M ", 0) == 0) out->faults.push_back("call past its memory budget: " + line.substr(2));
        else if (line.rfind("F ", 0) == 0) out->faults.push_back(line.substr(2));
        else if (line.rfind("T ", 0) == 0) out->slowest.push_back(line.substr(2));
        else if (line.rfind("K ", 0) == 0) {
            char* name = nullptr;
            const long calls = std::strtol(line.c_str() + 2, &name, 10);
            out->shape_calls[name != nullptr && *name == ' ' ? name + 1 : ""] += calls;
        }
        else if (line.rfind("E ", 0) == 0) {
            long calls = 0, resident = 0;
            std::istringstream(line.substr(2)) >> calls >> resident;
            out->calls += calls;
            out->largest_resident_kb = std::max(out->largest_resident_kb, resident);
            if (resident > kResidentBoundKb)
                out->faults.push_back("resident memory " + std::to_string(resident) + " kB after ids " +
                                      std::to_string(b.first) + ".." + std::to_string(b.last - 1));
            ended = true;
        } else if (sweep_batches::SanitizerReport(line)) {
            out->faults.push_back("sanitizer report in " + last_call + ": " + line);
        }
    }
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) return -1;
    out->faults.push_back((last_call.empty() ? std::string("start-up") : last_call) + ": " +
                          sweep_batches::EndText(status, timed_out));
    return last_call.empty() ? long(b.last) + 1 : std::atol(last_call.c_str()) + 1;
}

// A finished child's log, whole.
std::string ReadLog(const fs::path& log)
{
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Manifest()
{
    return R"({
  "header": {"name": "sweep", "window": {"width": 64, "height": 64}, "room_order": [0]},
  "sprites": [{"name": "spr_any", "frames": []}],
  "objects": [{"name": "obj_self", "sprite": "spr_any"}],
  "rooms": [{"name": "room_only", "width": 64, "height": 64, "speed": 60,
             "instances": [{"object": "obj_self", "x": 8, "y": 8}]}]
})";
}

// Runs the ids 0 .. registered - 1 in batches of children with the frame
// hook, a few at a time, each under the batch deadline; a child that ends
// early is judged and the rest of its batch runs in a new child.
void RunBatches(const fs::path& game, const fs::path& dir, int registered, int per_batch, FrameHook frame, Outcome* out)
{
    sweep_batches::Plan plan;
    plan.dir = dir;
    plan.per_batch = size_t(per_batch);
    plan.jobs = std::max(1, std::min(4, int(sysconf(_SC_NPROCESSORS_ONLN)) / 2));
    plan.deadline = std::chrono::seconds(kBatchSeconds);
    plan.indices = size_t(std::max(0, registered));
    if (plan.indices == 0) return;
    sweep_batches::Run(
        plan, [&](const Batch& b) { RunChild(game, b.log, int(b.first), int(b.last), frame); },
        [&](const Batch& b, int status, bool late) { return Judge(b, status, late, out); });
}

// The sweep's game, built in its own folder; the registry's size as the
// game's start-up fills it, counted by a child that calls nothing, so this
// process stays as it was (0 when the game did not start).
int BuildSweepGame(const fs::path& dir, fs::path* game)
{
    const fs::path work = dir / "game";
    fs::create_directories(work);
    const std::vector<uint8_t> bytes = BuildDataFile(Manifest(), work.string());
    *game = work / "sweep.win";
    std::ofstream(*game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const fs::path log = dir / "count.log";
    const fs::path path = *game;
    const pid_t pid = child_process::Fork([&]() -> int { RunChild(path, log, 0, 0); });
    const int status = child_process::Wait(pid, 120, "the sweep's counting child");
    int registered = 0;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("N ", 0) == 0) registered = std::atoi(line.c_str() + 2);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? registered : 0;
}

// Sweeps every built-in with the frame hook in batches of children, in a
// folder of its own: each fault the batches saw fails the test, and the calls
// slower than a tenth of a second go to the log.
void SweepWith(const char* stem, int per_batch, FrameHook frame, int* registered, Outcome* outcome)
{
    const fs::path dir = fs::temp_directory_path() / (stem + std::to_string(getpid()));
    fs::path game;
    *registered = BuildSweepGame(dir, &game);
    ASSERT_GT(*registered, 1000) << "the sweep's game did not start";
    RunBatches(game, dir, *registered, per_batch, frame, outcome);
    for (const std::string& call : outcome->slowest) std::printf("  slower than 0.1 s: %s\n", call.c_str());
    for (const std::string& fault : outcome->faults) ADD_FAILURE() << fault;
    if (std::getenv("RUNNER_SWEEP_KEEP") == nullptr) fs::remove_all(dir);
}

TEST(BuiltinSweep, EveryBuiltInTakesOddValuesWithoutFault)
{
    int registered = 0;
    Outcome outcome;
    SweepWith("builtin_sweep_", SweepAll() ? 60 : 120, SweepFrame, &registered, &outcome);
    std::printf("built-in sweep: %d registered, %zu left out, %ld calls, largest resident %ld kB\n", registered,
                std::size(kLeftOut), outcome.calls, outcome.largest_resident_kb);
    EXPECT_GT(outcome.calls, long(registered) * 3);
}

// ---- hostile shapes ----

// Every built-in again, each argument one value of a hostile shape: data
// whose nesting, cycles, size or order has made walkers recurse without
// end, sorts and searches take minutes, or readers swell. Each call has a
// budget: kShapeCallSeconds of processor time and kShapeCallBytes of
// memory above what the child held once its shapes were made (its peak
// during the call). A new shape is one row of kShapes: a routine that makes
// it in the running game (structures, files written with
// LoadSave_WriteSaveFile, whose name is then the value), a test of whether
// a call spoiled it (it is then made again), and the built-ins it is for.
// A shape meant for a few built-ins may place its value in the argument
// each reads it from (a file's name; the other arguments numbers), and may
// check what each call left behind (the files an archive wrote).
// RUNNER_SWEEP_SHAPE=name runs one shape alone.

constexpr double kShapeCallSeconds = 5;
constexpr long kShapeCallBytes = 512L << 20;

// What a shape made: the value every argument takes, and what it left in
// the game (destroyed when it is made again).
struct ShapeState {
    RValue value = RValue_MakeUndefined();
    std::vector<std::pair<DsIndex, const void*>> lists, maps;
    const void* inner = nullptr;  // a record the shape checks it still holds
    // A file written into the save area and its length; a sprite and a
    // background for the built-ins that replace one.
    std::string file;
    uintmax_t file_bytes = 0;
    int sprite = -1, background = -1;
};

struct Shape {
    const char* name;
    void (*make)(ShapeState& state);
    // Whether the calls so far left it as made; null: no call can spoil it.
    bool (*intact)(const ShapeState& state);
    // The built-ins it is for: names beginning with this; null: every one.
    const char* only;
    // The arguments of a call of the built-in named, count of them, each
    // the caller's to release; false when the shape is not for it. Null:
    // every argument the shape's value.
    bool (*arguments)(const ShapeState& state, const char* builtin, int count, std::vector<RValue>* args) = nullptr;
    // After each call, what it left that it should not have, said as a
    // fault (empty: nothing); it clears what it found. Null: nothing to check.
    std::string (*left)(const ShapeState& state) = nullptr;
};

RValue Copied(const RValue& v)
{
    RValue out = RValue_MakeUndefined();
    out.CopyFrom(v);
    return out;
}

bool ArgumentsOf(const Shape& shape, const ShapeState& s, const char* builtin, int count, std::vector<RValue>* args)
{
    for (RValue& a : *args) RValue_Free(&a);
    args->clear();
    if (shape.arguments != nullptr) return shape.arguments(s, builtin, count, args);
    for (int i = 0; i < count; ++i) args->push_back(Copied(s.value));
    return true;
}

RValue ArrayHolding(const RValue& inner)
{
    RValue outer = RValue_MakeUndefined();
    RValue copy = inner;
    RValue_ArraySet(&outer, &copy, 0);
    return outer;
}

void MakeSelfArray(ShapeState& s)
{
    s.value = RValue_MakeUndefined();
    RValue zero = RValue_MakeReal(0);
    RValue_ArraySet(&s.value, &zero, 0);
    RValue_ArraySetElement(&s.value, &s.value, 0);
    s.inner = s.value.pArray;
}

bool SelfArrayIntact(const ShapeState& s)
{
    const RValue* first = RValue_AsArrayElement(&s.value, 0);
    return first != nullptr && first->Kind() == VALUE_ARRAY && first->pArray == s.inner;
}

void MakeArrayChain(ShapeState& s)
{
    RValue chain = RValue_MakeReal(1);
    for (int i = 0; i < 200000; ++i) {
        RValue outer = ArrayHolding(chain);
        RValue_Free(&chain);
        chain = outer;
    }
    s.value = chain;
    s.inner = RValue_AsArrayElement(&s.value, 0)->pArray;
}

bool ArrayChainIntact(const ShapeState& s)
{
    const RValue* first = RValue_AsArrayElement(&s.value, 0);
    return first != nullptr && first->Kind() == VALUE_ARRAY && first->pArray == s.inner;
}

// Structures nested 100,000 deep through marks, outermost first; maps
// every level when `maps` (with few buckets: the depth is the point).
void MakeNested(ShapeState& s, bool maps)
{
    auto make = [&]() {
        const DsIndex h = maps ? DS_Map_CreateNew(16) : DS_List_CreateNew();
        if (maps) s.maps.push_back({h, DS_Map_Get(h)});
        else s.lists.push_back({h, DS_List_Get(h)});
        return h;
    };
    const DsIndex outer = make();
    DsIndex at = outer;
    for (int i = 0; i < 100000; ++i) {
        const DsIndex next = make();
        RValue mark = RValue_MakeReal(next);
        mark.kind |= maps ? MapMark : ListMark;
        RValue key = RValue_MakeReal(i);
        if (maps) DS_Map_Get(at)->Add(&key, &mark);
        else DS_List_Get(at)->Add(&mark);
        at = next;
    }
    s.value = RValue_MakeReal(outer);
}

void MakeNestedLists(ShapeState& s) { MakeNested(s, false); }
void MakeNestedMaps(ShapeState& s) { MakeNested(s, true); }

// The outermost two levels as made.
bool NestedIntact(const ShapeState& s)
{
    const bool maps = !s.maps.empty();
    const auto& made = maps ? s.maps : s.lists;
    for (size_t i = 0; i < 2; ++i) {
        const void* now = maps ? static_cast<const void*>(DS_Map_Get(made[i].first)) : DS_List_Get(made[i].first);
        if (now != made[i].second) return false;
    }
    return maps ? DS_Map_Get(made[0].first)->Size() == 1 : DS_List_Get(made[0].first)->Size() == 1;
}

// A list of 100,000 numbers in descending order.
void MakeDescendingList(ShapeState& s)
{
    const DsIndex h = DS_List_CreateNew();
    CDS_List* list = DS_List_Get(h);
    for (int i = 100000; i > 0; --i) {
        RValue n = RValue_MakeReal(i);
        list->Add(&n);
    }
    s.lists.push_back({h, list});
    s.value = RValue_MakeReal(h);
}

bool DescendingListIntact(const ShapeState& s)
{
    const CDS_List* list = DS_List_Get(s.lists[0].first);
    return list == s.lists[0].second && list->Size() == 100000 && const_cast<CDS_List*>(list)->GetElement(0)->val == 100000;
}

// A list holding both arrays above: what the ds writers, copies and JSON
// walk when given its handle.
void MakeListOfHostileArrays(ShapeState& s)
{
    const DsIndex h = DS_List_CreateNew();
    CDS_List* list = DS_List_Get(h);
    ShapeState part;
    MakeSelfArray(part);
    list->Add(&part.value);
    s.inner = part.value.pArray;
    RValue_Free(&part.value);
    MakeArrayChain(part);
    list->Add(&part.value);
    RValue_Free(&part.value);
    s.lists.push_back({h, list});
    s.value = RValue_MakeReal(h);
}

bool ListOfHostileArraysIntact(const ShapeState& s)
{
    CDS_List* list = DS_List_Get(s.lists[0].first);
    return list == s.lists[0].second && list->Size() == 2 && list->GetElement(0)->Kind() == VALUE_ARRAY &&
           list->GetElement(0)->pArray == s.inner && list->GetElement(1)->Kind() == VALUE_ARRAY;
}

// A name of the save area for this child alone: the batches share the area
// and run side by side.
std::string ChildsOwn(const char* name) { return std::to_string(getpid()) + "_" + name; }

// A file of the save area, where the built-ins look first; the value is its name.
void WriteShapeFile(ShapeState& s, const char* name, const std::string& bytes)
{
    s.file = ChildsOwn(name);
    s.file_bytes = bytes.size();
    LoadSave_WriteSaveFile(s.file.c_str(), bytes.data(), bytes.size());
    RValue_CreateString(&s.value, s.file.c_str());
}

bool FileIntact(const ShapeState& s)
{
    std::error_code error;
    return fs::file_size(LoadSave_ResolveSavePath(s.file.c_str()), error) == s.file_bytes && !error;
}

// Image bombs: headers that declare 16384 x 16384 pixels (a gigabyte
// decoded, four times the pixel bound) over bytes enough to pass the
// readers' checks of size against length, so the pixel bound alone refuses
// them.
void MakeImage(ShapeState& s, const char* name, const std::string& bytes)
{
    WriteShapeFile(s, name, bytes);
    s.sprite = Sprite_AddEmpty();
    s.background = Background_AddEmpty();
}

void MakeGifBomb(ShapeState& s) { MakeImage(s, "bomb.gif", hostile::Gif(16384, 16384, 1, 1, 315)); }
void MakePngBomb(ShapeState& s) { MakeImage(s, "bomb.png", hostile::Png(16384, 16384)); }
void MakeJpegBomb(ShapeState& s) { MakeImage(s, "bomb.jpg", hostile::Jpeg(16384, 16384, 64 << 10)); }

bool ImageIntact(const ShapeState& s) { return FileIntact(s) && Sprite_Exists(s.sprite) && Background_Exists(s.background); }

// The built-ins that decode an image file named by an argument: where each
// reads the name, and whether argument 0 is the sprite ('s') or the
// background ('b') it replaces. (DDS data must back every pixel it declares,
// so a DDS file is no bomb; vector sprites are left out.)
struct ImageUse {
    const char* builtin;
    int name_at;
    char replaces;
};
const ImageUse kImageUses[] = {
    {"sprite_add", 0, 0},
    {"sprite_add_alpha", 0, 0},
    {"sprite_replace", 1, 's'},
    {"sprite_replace_alpha", 1, 's'},
    {"action_replace_sprite", 1, 's'},
    {"background_add", 0, 0},
    {"background_add_alpha", 0, 0},
    {"background_replace", 1, 'b'},
    {"background_replace_alpha", 1, 'b'},
    {"action_replace_background", 1, 'b'},
};

bool ImageArguments(const ShapeState& s, const char* builtin, int count, std::vector<RValue>* args)
{
    for (const ImageUse& use : kImageUses) {
        if (std::strcmp(use.builtin, builtin) != 0 || count <= use.name_at) continue;
        args->assign(size_t(count), RValue_MakeReal(0));
        if (use.replaces != 0) (*args)[0] = RValue_MakeReal(use.replaces == 's' ? s.sprite : s.background);
        (*args)[size_t(use.name_at)] = Copied(s.value);
        return true;
    }
    return false;
}

// Zip bombs, each past one bound of zip_unzip alone but for the first:
// entries sharing one stream (and 2 GB in all), 600 MB in three entries of
// their own, and one entry more than a call takes.
void MakeSharedZip(ShapeState& s) { WriteShapeFile(s, "shared.zip", hostile::Zip(8, 256u << 20, true)); }
void MakeLargeZip(ShapeState& s) { WriteShapeFile(s, "large.zip", hostile::Zip(3, 200u << 20, false)); }
void MakeCrowdedZip(ShapeState& s) { WriteShapeFile(s, "crowded.zip", hostile::Zip(int(ZIP_MAX_ENTRIES) + 1, 1, false)); }

bool ZipArguments(const ShapeState& s, const char* builtin, int count, std::vector<RValue>* args)
{
    if (std::strcmp(builtin, "zip_unzip") != 0 || count < 2) return false;
    args->assign(size_t(count), RValue_MakeReal(0));
    (*args)[0] = Copied(s.value);
    RValue_CreateString(&(*args)[1], ChildsOwn("unzipped").c_str());
    return true;
}

// A refused archive writes nothing; a bound that gave way writes up to
// gigabytes, which no budget of time or memory sees.
std::string UnzipLeft(const ShapeState&)
{
    const fs::path folder = LoadSave_ResolveSavePath(ChildsOwn("unzipped").c_str());
    std::error_code error;
    uintmax_t bytes = 0;
    long files = 0;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        bytes += it->file_size(error);
        ++files;
    }
    fs::remove_all(folder, error);
    if (files == 0) return "";
    return "the archive wrote " + std::to_string(files) + " files of " + std::to_string(bytes) +
           " bytes in all; past a bound it writes none (and never more than " + std::to_string(ZIP_MAX_TOTAL_BYTES) + ")";
}

const Shape kShapes[] = {
    {"array holding itself", MakeSelfArray, SelfArrayIntact, nullptr},
    {"array chain 200,000 deep", MakeArrayChain, ArrayChainIntact, nullptr},
    {"lists nested 100,000 deep", MakeNestedLists, NestedIntact, nullptr},
    {"maps nested 100,000 deep", MakeNestedMaps, NestedIntact, nullptr},
    {"list of 100,000 in descending order", MakeDescendingList, DescendingListIntact, nullptr},
    {"list holding both arrays", MakeListOfHostileArrays, ListOfHostileArraysIntact, nullptr},
    {"GIF of 315 bytes declaring 16384 x 16384", MakeGifBomb, ImageIntact, nullptr, ImageArguments},
    {"PNG of 33 KB inflating to 16384 x 16384", MakePngBomb, ImageIntact, nullptr, ImageArguments},
    {"JPEG of 64 KB declaring 16384 x 16384", MakeJpegBomb, ImageIntact, nullptr, ImageArguments},
    {"zip of 8 entries sharing one 256 MB stream", MakeSharedZip, FileIntact, nullptr, ZipArguments, UnzipLeft},
    {"zip of 3 entries of 200 MB", MakeLargeZip, FileIntact, nullptr, ZipArguments, UnzipLeft},
    {"zip of 16,385 entries", MakeCrowdedZip, FileIntact, nullptr, ZipArguments, UnzipLeft},
};

// Releases what a shape made: its value, and every structure it made that
// still has its slot (destroying the outermost takes the nested ones).
void Unmake(ShapeState& s)
{
    RValue_Free(&s.value);
    s.value = RValue_MakeUndefined();
    for (const auto& [h, made] : s.lists)
        if (DS_List_Get(h) == made) DS_List_DestroyIndex(h);
    for (const auto& [h, made] : s.maps)
        if (DS_Map_Get(h) == made) DS_Map_DestroyIndex(h);
    s.lists.clear();
    s.maps.clear();
    s.inner = nullptr;
    s.file.clear();
    s.sprite = s.background = -1;
}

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

void ShapeFrame()
{
    if (g_installed != nullptr) g_installed();
    error_sink::Install(CountError);
    CInstance* self = Run_State().room != nullptr ? Run_State().room->instances.head : nullptr;
    std::set<std::string> left_out;
    for (const LeftOut& l : kLeftOut) left_out.insert(l.name);
    const char* only = std::getenv("RUNNER_SWEEP_ONLY");
    const char* only_shape = std::getenv("RUNNER_SWEEP_SHAPE");
    std::vector<ShapeState> states(std::size(kShapes));
    std::vector<bool> wanted(std::size(kShapes)), made(std::size(kShapes));
    for (size_t k = 0; k < std::size(kShapes); ++k) {
        wanted[k] = only_shape == nullptr || std::strcmp(only_shape, kShapes[k].name) == 0;
        // A shape for a few built-ins is made when the first of them comes
        // up, so the other batches do not pay for it.
        if (!wanted[k] || kShapes[k].arguments != nullptr) continue;
        // Named as the batch's last id: a child that fails here gives the batch up.
        Line("C " + std::to_string(g_last - 1) + " making the shape " + kShapes[k].name);
        kShapes[k].make(states[k]);
        made[k] = true;
    }
    const long base_kb = ResidentKb();
    long calls = 0;
    std::vector<long> shape_calls(std::size(kShapes));
    std::vector<RValue> args;
    for (int id = g_first; id < g_last && id < Builtin_Count(); ++id) {
        const BuiltinFunction* record = Builtin_Record(id);
        if (record == nullptr || record->routine == nullptr || left_out.count(record->name)) continue;
        if (only != nullptr && std::strcmp(only, record->name) != 0) continue;
        const BuiltinFunction copy = *record;
        const int argc = TopCountOf(id);
        for (size_t k = 0; k < std::size(kShapes); ++k) {
            const Shape& shape = kShapes[k];
            if (!wanted[k] || (shape.only != nullptr && std::strncmp(copy.name, shape.only, std::strlen(shape.only)) != 0)) continue;
            if (!ArgumentsOf(shape, states[k], copy.name, argc, &args)) continue;
            if (!made[k] || (shape.intact != nullptr && !shape.intact(states[k]))) {
                Unmake(states[k]);
                shape.make(states[k]);
                made[k] = true;
                ArgumentsOf(shape, states[k], copy.name, argc, &args);
            }
            const std::string what = std::string(copy.name) + " " + std::to_string(argc) + " " + shape.name;
            Line("C " + std::to_string(id) + " " + what);
            const bool fresh_peak = ResetPeak();
            const double start = ThreadCpuSeconds();
            Call(id, copy, self, args);
            const double seconds = ThreadCpuSeconds() - start;
            const long above_kb = PeakKb() - base_kb;
            if (seconds > kShapeCallSeconds) Line("S " + what + " " + std::to_string(seconds) + " s");
            else if (seconds > 0.1) Line("T " + what + " " + std::to_string(seconds));
            if (fresh_peak && above_kb * 1024 > kShapeCallBytes) Line("M " + what + " " + std::to_string(above_kb) + " kB");
            if (shape.left != nullptr) {
                const std::string left = shape.left(states[k]);
                if (!left.empty()) Line("F " + what + ": " + left);
            }
            ++calls;
            ++shape_calls[k];
        }
    }
    for (RValue& a : args) RValue_Free(&a);
    for (size_t k = 0; k < std::size(kShapes); ++k) Line("K " + std::to_string(shape_calls[k]) + " " + kShapes[k].name);
    Line("E " + std::to_string(calls) + " " + std::to_string(ResidentKb()));
    _exit(0);
}

TEST(BuiltinSweep, EveryBuiltInTakesHostileShapesWithinItsBudget)
{
    int registered = 0;
    Outcome outcome;
    SweepWith("shape_sweep_", 400, ShapeFrame, &registered, &outcome);
    std::printf("shape sweep: %zu shapes, %ld calls, largest resident at the end %ld kB\n", std::size(kShapes), outcome.calls,
                outcome.largest_resident_kb);
    // A shape for a few built-ins that none took (one renamed) proves nothing.
    const bool every_shape = std::getenv("RUNNER_SWEEP_ONLY") == nullptr && std::getenv("RUNNER_SWEEP_SHAPE") == nullptr;
    EXPECT_TRUE(outcome.calls > long(registered) * 3 || !every_shape);
    for (const Shape& shape : kShapes) {
        const long calls = outcome.shape_calls[shape.name];
        std::printf("  %6ld calls: %s\n", calls, shape.name);
        EXPECT_TRUE(calls > 0 || !every_shape) << shape.name << ": no built-in took it";
    }
}

// ---- sizes past their bounds ----

// A call of a size-taking built-in with a size past its bound (or one whose
// byte count wraps), and the runtime error it gives. "a" is an array
// argument, "w" an array whose one element sits at row 600 (19,200,001
// elements long), "s" a short text, "f" the name of a 4 by 1 image beside the
// game; the handles 0 are made by kSizeSetUp.
struct SizeCall {
    const char* name;
    std::vector<const char*> args;
    const char* error;
};
const SizeCall kSizeSetUp[] = {
    {"ds_grid_create", {"2", "2"}, nullptr},
    {"ds_list_create", {}, nullptr},
    {"buffer_create", {"16", "1", "1"}, nullptr},
};
const SizeCall kSizeCalls[] = {
    {"ds_grid_create", {"100000", "100000"}, "ds_grid_create: Illegal size"},
    {"ds_grid_create", {"2147483647", "2147483647"}, "ds_grid_create: Illegal size"},
    {"ds_grid_create", {"65536", "65536"}, "ds_grid_create: Illegal size"},  // 2^32 cells: a 32-bit count wraps to 0
    {"ds_grid_resize", {"0", "100000", "100000"}, "ds_grid_resize: Illegal size"},
    {"ds_list_set", {"0", "2147483647", "1"}, "ds_list_set: Illegal position"},
    {"array_create", {"2147483647", "1"}, "array_create :: Illegal size"},
    {"array_create", {"2147483647"}, "array_create :: Illegal size"},
    {"array_copy", {"a", "0", "w", "0", "2147483647"}, "array_copy :: Illegal length"},
    {"buffer_create", {"2147483647", "1", "1"}, "buffer_create: Illegal size"},
    {"buffer_resize", {"0", "2147483647"}, "buffer_resize: Illegal size"},
    {"vertex_create_buffer_ext", {"2147483647"}, "vertex_create_buffer_ext: Illegal size"},
    {"vertex_create_buffer_ext", {"1e10"}, "vertex_create_buffer_ext: Illegal size"},
    {"surface_create", {"100000", "100000"}, "surface_create: Illegal size"},
    {"surface_create", {"16384", "16384"}, "surface_create: Illegal size"},
    {"background_create_colour", {"100000", "100000", "0", "1"}, "background_create_colour: Illegal size"},
    {"background_create_gradient", {"100000", "100000", "0", "0", "0", "1"}, "background_create_gradient: Illegal size"},
    {"mp_grid_create", {"0", "0", "100000", "100000", "1", "1"}, "mp_grid_create: Illegal size"},
    {"string_repeat", {"s", "2147483647"}, "string_repeat :: result is too long"},
    {"string_format", {"1", "2147483647", "0"}, "string_format :: result is too long"},
    {"sprite_add", {"f", "2147483647", "0", "0", "0", "0"}, "sprite_add: Illegal number of frames"},
};

std::vector<std::string> g_reports;
void KeepReport(const char* text, bool) { g_reports.emplace_back(text); }

void CallNamed(const SizeCall& c, CInstance* self)
{
    int id = -1;
    if (!Builtin_Find(c.name, &id)) {
        Line(std::string("U ") + c.name);
        return;
    }
    const BuiltinFunction* record = Builtin_Record(id);
    // The generation's registered count, the missing ones zero.
    const int argc = std::max<int>(int(c.args.size()), record->least);
    std::vector<RValue> args(size_t(argc), RValue_MakeReal(0));
    for (size_t i = 0; i < c.args.size(); ++i) {
        if (std::strcmp(c.args[i], "a") == 0) Array_CreateResult(&args[i], 2, 1.0, 2.0);
        else if (std::strcmp(c.args[i], "w") == 0) {
            RValue one = RValue_MakeReal(1);
            RValue_ArraySet(&args[i], &one, 600 * ARRAY_ROW_STRIDE);
        }
        else if (std::strcmp(c.args[i], "s") == 0) RValue_CreateString(&args[i], "ab");
        else if (std::strcmp(c.args[i], "f") == 0) RValue_CreateString(&args[i], "strip.png");
        else args[i] = RValue_MakeReal(std::atof(c.args[i]));
    }
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result = RValue_MakeUndefined();
    Code_CallBuiltin(self, self, &result, argc, id, pointers.data());
    RValue_Free(&result);
    for (RValue& a : args) RValue_Free(&a);
}

void SizeFrame()
{
    if (g_installed != nullptr) g_installed();
    error_sink::Install(KeepReport);
    CInstance* self = Run_State().room != nullptr ? Run_State().room->instances.head : nullptr;
    for (const SizeCall& c : kSizeSetUp) CallNamed(c, self);
    for (size_t i = 0; i < std::size(kSizeCalls); ++i) {
        g_reports.clear();
        Line("C " + std::to_string(i));
        CallNamed(kSizeCalls[i], self);
        for (const std::string& r : g_reports) {
            std::string flat = r;
            for (char& ch : flat) ch = ch == '\n' ? ' ' : ch;
            Line("R " + std::to_string(i) + " " + flat);
        }
    }
    Line("E");
    _exit(0);
}

TEST(BuiltinSweep, ASizePastItsBoundIsARuntimeErrorAndTheProcessGoesOn)
{
    const fs::path dir = fs::temp_directory_path() / ("size_bounds_" + std::to_string(getpid()));
    const fs::path work = dir / "game";
    fs::create_directories(work);
    const std::vector<uint8_t> bytes = BuildDataFile(Manifest(), work.string());
    const fs::path game = work / "sizes.win";
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const uint8_t pixels[16] = {};
    ASSERT_TRUE(WritePngFile((work / "strip.png").c_str(), pixels, 4, 1));
    const fs::path log = dir / "sizes.log";
    const pid_t pid = child_process::Fork([&]() -> int { RunChild(game, log, 0, 0, SizeFrame); });
    // A deadline: a size that is not refused takes minutes or all memory.
    const int status = child_process::Wait(pid, 120, "the size child", nullptr, 1);
    const std::string text = ReadLog(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && text.find("\nE\n") != std::string::npos)
        << "the child ended early; its last lines:\n"
        << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
    for (size_t i = 0; i < std::size(kSizeCalls); ++i) {
        const std::string want = "R " + std::to_string(i) + " " + kSizeCalls[i].error;
        EXPECT_NE(text.find(want), std::string::npos) << kSizeCalls[i].name << " (case " << i << ") gave no \""
                                                      << kSizeCalls[i].error << "\"";
    }
    EXPECT_EQ(text.find("\nU "), std::string::npos) << "a built-in of the table is not registered";
    fs::remove_all(dir);
}

}  // namespace
