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
#include "runner/run_loop.h"
#include "runner/run_room.h"
#include "runner/run_state.h"
#include "runner/runner_main.h"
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
