// One full game step (every pass, no drawing) over a room of 10,000
// instances: once with a native step and begin-step event, once with byte
// code for the step and alarm events (bench/lua/runner_step.lua does the
// same work on 10,000 Lua tables; bench/interp_compare.sh sets the two side
// by side). Heap allocations are counted by wrapping the C allocator.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "../tests/support/game_file.h"
#include "allocation_count.h"
#include "../tests/support/headless_game.h"
#include "chunk_writers.h"
#include "core/memory/memory.h"
#include "core/system/timing.h"
#include "main/install.h"
#include "manifest.h"
#include "room/scene/room_switch.h"
#include "runner/base/command_line.h"
#include "runner/datafile/data_layout.h"
#include "runner/instances/event_type.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/loop/run_loop.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/loop/run_reset.h"
#include "runner/loop/runner_main.h"
#include "runner/events/timeline.h"
#include "script/code/code.h"
#include "writer.h"

namespace {

constexpr int kRunnerStepInstances = 10000;

int64_t g_steps_seen = 0;

RValue* StepEvent(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    ++g_steps_seen;
    return result;
}

const NativeCodeRow kRows[] = {{"unused", StepEvent}, {"step", StepEvent}, {"begin_step", StepEvent}};

// The crowd's room of walkers, with the time lines given.
std::vector<uint8_t> BuildCrowd(const std::vector<std::optional<TimeLineSpec>>& timelines = {})
{
    HeaderSpec header;
    header.room_order = {0};
    header.instance_id_start = 100000 + kRunnerStepInstances;
    ObjectSpec object;
    object.name = "walker";
    object.events = {{EVENT_STEP, EVENT_STEP_NORMAL, 1}, {EVENT_STEP, EVENT_STEP_BEGIN, 2}};
    RoomSpec room;
    room.name = "crowd";
    room.width = 4000;
    room.height = 4000;
    for (int i = 0; i < kRunnerStepInstances; ++i) {
        RoomSpec::Instance in;
        in.x = (i % 100) * 40;
        in.y = (i / 100) * 40;
        in.object = 0;
        in.id = 100001 + i;
        room.instances.push_back(in);
    }
    return BuildPlainGame(header, OptionsSpec(), LanguageSpec(), {object}, {room}, timelines);
}

std::vector<uint8_t> g_file;

GameDataDescriptor* Describe(GameDataDescriptor* d)
{
    d->data = g_file.data();
    d->data_size = g_file.size();
    d->code_entry_count = 3;
    d->code_table = kRows;
    return d;
}

void BM_FullStep10000Instances(benchmark::State& state)
{
    g_file = BuildCrowd();
    Run_ResetAll();
    Room_InstallServices();
    GameData_Hooks().get_game_data = Describe;
    Runner_InitSubsystems();
    if (!Runner_Startup()) {
        state.SkipWithError("the game did not start");
        return;
    }
    if (Run_State().room == nullptr || Run_State().room->instances.count != kRunnerStepInstances) {
        state.SkipWithError("the room does not hold the instances");
        return;
    }
    g_steps_seen = 0;
    const long long heap_before = MemoryManager_TotalUsed();
    for (auto _ : state) DoAStep();
    state.counters["events_per_step"] = double(g_steps_seen) / double(state.iterations());
    state.counters["heap_growth_bytes"] = double(MemoryManager_TotalUsed() - heap_before);
    Run_EndGame();
    Runner_FreeAll();
    Run_ResetAll();
}
BENCHMARK(BM_FullStep10000Instances)->Unit(benchmark::kMicrosecond);

// 100 instances made and destroyed a step in the crowd's room: all at one
// depth (arg 0), the common case, or the crowd and the new ones each at a
// depth of its own (arg 1), where a walk from the tail crossed the room.
void BM_CreateDestroy100In10000Instances(benchmark::State& state)
{
    g_file = BuildCrowd();
    Run_ResetAll();
    Room_InstallServices();
    GameData_Hooks().get_game_data = Describe;
    Runner_InitSubsystems();
    if (!Runner_Startup() || Run_State().room == nullptr) {
        state.SkipWithError("the game did not start");
        return;
    }
    RunRoom* room = Run_State().room;
    const bool spread = state.range(0) != 0;
    if (spread) {
        int k = 0;
        for (CInstance* i = room->instances.head; i != nullptr; i = i->next) {
            i->depth = float(k++);
            Run_QueueDepthChange(i);
        }
        Run_ApplyDepthChanges();
    }
    std::vector<CInstance*> made(100);
    int n = 0;
    for (auto _ : state) {
        for (CInstance*& i : made) {
            const float depth = spread ? float((n++ * 7919) % 10000) : 0.0f;
            i = room->AddInstanceAtDepth(0.0f, 0.0f, depth, 0);
        }
        for (CInstance* i : made) i->destroyed = 1;
        room->RemoveDestroyedInstances();
    }
    Run_EndGame();
    Runner_FreeAll();
    Run_ResetAll();
}
BENCHMARK(BM_CreateDestroy100In10000Instances)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Per instance and step: the alarm counts down (native) and at 0 its byte
// code re-launches hspeed and vspeed from the id and re-arms at
// 20 + id mod 40; the step's byte code wraps x and y into the 1024x768 room;
// friction 0.05 and the motion are the runner's own.
constexpr const char* kCreate = R"(push.d 0.05
conv.d.v
pop.v.v self.friction
push.v self.id
push.d 40
mod.d.v
push.d 1
add.d.v
push.i 0
pop.v.v self.alarm[]
exit.i
)";

constexpr const char* kAlarm = R"(push.v self.id
push.d 9
mod.d.v
push.d 4
sub.d.v
pop.v.v self.hspeed
push.v self.id
push.d 7
mod.d.v
push.d 3
sub.d.v
pop.v.v self.vspeed
push.v self.id
push.d 40
mod.d.v
push.d 20
add.d.v
push.i 0
pop.v.v self.alarm[]
exit.i
)";

constexpr const char* kWrap = R"(push.v self.x
push.d 0
set.lt.d.v
bf x_high
push.v self.x
push.d 1024
add.d.v
pop.v.v self.x
b x_done
x_high:
push.v self.x
push.d 1024
set.ge.d.v
bf x_done
push.v self.x
push.d 1024
sub.d.v
pop.v.v self.x
x_done:
push.v self.y
push.d 0
set.lt.d.v
bf y_high
push.v self.y
push.d 768
add.d.v
pop.v.v self.y
b y_done
y_high:
push.v self.y
push.d 768
set.ge.d.v
bf y_done
push.v self.y
push.d 768
sub.d.v
pop.v.v self.y
y_done:
exit.i
)";

std::string Quoted(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c != 0; ++c) out += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    return out + "\"";
}

std::string ByteCodeManifest()
{
    std::string json = R"({"header": {"name": "crowd", "room_order": [0]},
 "objects": [{"name": "mover", "events": [{"type": "create", "code": "mover_create"},
   {"type": "alarm", "number": 0, "code": "mover_alarm"}, {"type": "step", "code": "mover_step"}]}],
 "code": [{"name": "mover_create", "text": )";
    json += Quoted(kCreate) + R"(}, {"name": "mover_alarm", "text": )" + Quoted(kAlarm) +
            R"(}, {"name": "mover_step", "text": )" + Quoted(kWrap) + "}],\n";
    json += R"( "rooms": [{"name": "field", "width": 1024, "height": 768, "instances": [)";
    for (int i = 0; i < kRunnerStepInstances; ++i) {
        if (i > 0) json += ",";
        json += "{\"object\": \"mover\", \"x\": " + std::to_string((i % 100) * 10) +
                ", \"y\": " + std::to_string((i / 100) * 7) + "}";
    }
    return json + "]}]}";
}

void BM_ByteCodeStep10000Instances(benchmark::State& state)
{
    const bool started = StartHeadlessGame(ByteCodeManifest(), "runner_bench_crowd_");
    if (!started || Run_State().room == nullptr || Run_State().room->instances.count != kRunnerStepInstances) {
        state.SkipWithError("the game did not start with its instances");
        Runner_ResetInstalled();
        return;
    }
    Run_State().drawing_enabled = false;  // the step alone, as the native one above
    for (int i = 0; i < 50; ++i) DoAStep();  // every alarm has gone off once
    const long long heap_before = MemoryManager_TotalUsed();
    const long long allocations_before = Bench_Allocations(), live_before = Bench_LiveBlocks();
    for (auto _ : state) DoAStep();
    const double steps = double(state.iterations());
    const long long heap_growth = MemoryManager_TotalUsed() - heap_before;
    const long long allocations = Bench_Allocations() - allocations_before, held = Bench_LiveBlocks() - live_before;
    state.counters["heap_growth_bytes_per_step"] = double(heap_growth) / steps;
    // The platform update's event pump resizes and frees a block of SDL's
    // own every step: counted as an allocation, never held.
    state.counters["allocations_per_step"] = double(allocations) / steps;
    state.counters["blocks_held_growth"] = double(held);
    // The byte code did its work: everyone inside the room (a step moves
    // less than 8), someone moving.
    int outside = 0, moving = 0;
    for (CInstance* i = Run_State().room->instances.head; i != nullptr; i = i->next) {
        outside += i->x < -8 || i->x > 1032 || i->y < -8 || i->y > 776;
        moving += i->hspeed != 0 || i->vspeed != 0;
    }
    if (outside > 0 || moving == 0) state.SkipWithError("the byte code did not wrap or launch the instances");
    Run_EndGame();
    Runner_Shutdown();
    Runner_FreeAll();
    Runner_ResetInstalled();
    Run_ResetAll();
}
BENCHMARK(BM_ByteCodeStep10000Instances)->Unit(benchmark::kMicrosecond);

}  // namespace

// The same crowd with every instance running a 100-moment looping time line
// at speed 1 (argument 1), against the same step with the line stopped
// (argument 0).
namespace timeline_step {

constexpr int kMoments = 100;

int64_t g_moments_run = 0;

RValue* MomentCode(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    ++g_moments_run;
    return result;
}

const NativeCodeRow kRows[] = {{"unused", StepEvent}, {"step", StepEvent}, {"begin_step", StepEvent},
                               {"moment", MomentCode}};

std::vector<uint8_t> g_file;

std::vector<uint8_t> BuildGameRunnerStep()
{
    TimeLineSpec line;
    line.name = "march";
    for (int m = 0; m < kMoments; ++m) line.moments.push_back({m, 3});
    return BuildCrowd({line});
}

GameDataDescriptor* Describe(GameDataDescriptor* d)
{
    d->data = g_file.data();
    d->data_size = g_file.size();
    d->code_entry_count = 4;
    d->code_table = kRows;
    return d;
}

void BM_FullStepWithTimeLines(benchmark::State& state)
{
    const bool running = state.range(0) != 0;
    g_file = BuildGameRunnerStep();
    Run_ResetAll();
    Room_InstallServices();
    Runner_Hooks().handle_timelines = Event_HandleTimelines;
    Runner_Hooks().timeline_prepare = TimeLine_Prepare;
    GameData_Hooks().get_game_data = Describe;
    Runner_InitSubsystems();
    if (!Runner_Startup()) {
        state.SkipWithError("the game did not start");
        return;
    }
    RunRoom* room = Run_State().room;
    if (room == nullptr || room->instances.count != kRunnerStepInstances || !TimeLine_Exists(0)) {
        state.SkipWithError("the room does not hold the instances and the time line");
        return;
    }
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next) {
        i->timeline_index = 0;
        i->timeline_speed = 1.0f;
        i->timeline_loop = 1;
        i->timeline_running = running ? 1 : 0;
    }
    g_moments_run = 0;
    for (auto _ : state) DoAStep();
    state.counters["moments_per_step"] = double(g_moments_run) / double(state.iterations());
    Run_EndGame();
    Runner_FreeAll();
    Run_ResetAll();
    Runner_Hooks().handle_timelines = nullptr;
    Runner_Hooks().timeline_prepare = nullptr;
}
BENCHMARK(BM_FullStepWithTimeLines)->ArgName("timelines")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace timeline_step
