// One full game step (every pass, no drawing) over a room of 10,000
// instances whose object has a native step and begin-step event.
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "../tests/support/game_file.h"
#include "chunk_writers.h"
#include "core/memory.h"
#include "core/timing.h"
#include "room/room_switch.h"
#include "runner/data_layout.h"
#include "runner/event_type.h"
#include "runner/game_data.h"
#include "runner/game_header.h"
#include "runner/instance.h"
#include "runner/run_loop.h"
#include "runner/run_room.h"
#include "runner/run_state.h"
#include "runner/runner_hooks.h"
#include "runner/runner_main.h"
#include "runner/timeline.h"
#include "script/code.h"
#include "writer.h"

namespace {

constexpr int kInstances = 10000;

int64_t g_steps_seen = 0;

RValue* StepEvent(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    ++g_steps_seen;
    return result;
}

const NativeCodeRow kRows[] = {{"unused", StepEvent}, {"step", StepEvent}, {"begin_step", StepEvent}};

std::vector<uint8_t> BuildGame()
{
    HeaderSpec header;
    header.room_order = {0};
    header.instance_id_start = 100000 + kInstances;
    ObjectSpec object;
    object.name = "walker";
    object.events = {{EVENT_STEP, EVENT_STEP_NORMAL, 1}, {EVENT_STEP, EVENT_STEP_BEGIN, 2}};
    RoomSpec room;
    room.name = "crowd";
    room.width = 4000;
    room.height = 4000;
    for (int i = 0; i < kInstances; ++i) {
        RoomSpec::Instance in;
        in.x = (i % 100) * 40;
        in.y = (i / 100) * 40;
        in.object = 0;
        in.id = 100001 + i;
        room.instances.push_back(in);
    }
    return BuildPlainGame(header, OptionsSpec(), LanguageSpec(), {object}, {room});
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
    g_file = BuildGame();
    Run_ResetAll();
    Room_InstallServices();
    GameData_Hooks().get_game_data = Describe;
    Runner_InitSubsystems();
    if (!Runner_Startup()) {
        state.SkipWithError("the game did not start");
        return;
    }
    if (Run_State().room == nullptr || Run_State().room->instances.count != kInstances) {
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

std::vector<uint8_t> BuildGame()
{
    HeaderSpec header;
    header.room_order = {0};
    header.instance_id_start = 100000 + kInstances;
    ObjectSpec object;
    object.name = "walker";
    object.events = {{EVENT_STEP, EVENT_STEP_NORMAL, 1}, {EVENT_STEP, EVENT_STEP_BEGIN, 2}};
    RoomSpec room;
    room.name = "crowd";
    room.width = 4000;
    room.height = 4000;
    for (int i = 0; i < kInstances; ++i) {
        RoomSpec::Instance in;
        in.x = (i % 100) * 40;
        in.y = (i / 100) * 40;
        in.object = 0;
        in.id = 100001 + i;
        room.instances.push_back(in);
    }
    TimeLineSpec line;
    line.name = "march";
    for (int m = 0; m < kMoments; ++m) line.moments.push_back({m, 3});
    return BuildPlainGame(header, OptionsSpec(), LanguageSpec(), {object}, {room}, {line});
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
    g_file = BuildGame();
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
    if (room == nullptr || room->instances.count != kInstances || !TimeLine_Exists(0)) {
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
