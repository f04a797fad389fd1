// Collision queries and region deactivation in a room of 10,000 instances
// of 10 x 10 boxes on a grid, in list mode (argument 0) and with the
// collision tree (argument 1).
#include <benchmark/benchmark.h>

#include "../tests/support/box_sprite.h"

#include "runner/collision/collision_instance.h"
#include "runner/collision/collision_pass.h"
#include "runner/collision/collision_queries.h"
#include "runner/datafile/game_options.h"
#include "runner/instances/instance.h"
#include "runner/instances/instance_activation.h"
#include "runner/instances/object.h"
#include "runner/loop/run_loop.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/instances/sprite_seam.h"
#include "runner/loop/run_reset.h"

namespace {

constexpr int kInstances = 10000;
constexpr int kColumns = 100;
constexpr float kSpacing = 40.0f;

struct Crowd {
    RunRoom* room = nullptr;
    CInstance* caller = nullptr;

    explicit Crowd(bool tree)
    {
        Run_ResetAll();
        Collision_Reset();
        Activation_Reset();
        SpriteSeam_SetLookup(BoxSprite);
        if (tree) Options().flags |= 1u << option_bit::kFastCollision;
        else Options().flags &= ~(1u << option_bit::kFastCollision);
        Collision_InstallHooks();
        Object_Init();
        const int32_t mover = Object_Add();
        const int32_t crowd = Object_Add();
        Object_Get(mover)->sprite = 0;
        Object_Get(crowd)->sprite = 0;
        room = new RunRoom();
        room->width = room->height = int32_t(kColumns * kSpacing);
        Run_SetCurrentRoom(room);
        for (int k = 0; k < kInstances; ++k) {
            CInstance* i = room->AddInstance(float(k % kColumns) * kSpacing, float(k / kColumns) * kSpacing, crowd);
            i->solid = 1;
        }
        caller = room->AddInstance(5.0f, 5.0f, mover);
        Collision_ProcessDirty();
    }
    ~Crowd()
    {
        delete room;
        Run_SetCurrentRoom(nullptr);
        Collision_Reset();
        Activation_Reset();
        Object_FreeAll();
        Options().flags &= ~(1u << option_bit::kFastCollision);
        SpriteSeam_SetLookup(nullptr);
        Run_ResetAll();
    }
};

// Spreads probe positions over the room; about a quarter of them hit.
float ProbeX(int64_t n) { return float((n * 7919) % (kColumns * 40)); }
float ProbeY(int64_t n) { return float((n * 104729) % (kColumns * 40)); }

void BM_PlaceMeeting(benchmark::State& state)
{
    Crowd crowd(state.range(0) != 0);
    int64_t n = 0, hits = 0;
    for (auto _ : state) {
        hits += Command_PlaceMeeting(crowd.caller, 1, ProbeX(n), ProbeY(n));
        ++n;
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hit_rate"] = double(hits) / double(n);
}
BENCHMARK(BM_PlaceMeeting)->Arg(0)->Arg(1);

void BM_CollisionRectangle(benchmark::State& state)
{
    Crowd crowd(state.range(0) != 0);
    int64_t n = 0, hits = 0;
    for (auto _ : state) {
        const float x = ProbeX(n), y = ProbeY(n);
        hits += Command_CollisionRectangle(crowd.caller, x, y, x + 24.0f, y + 24.0f, TARGET_ALL, false, true) !=
                nullptr;
        ++n;
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hit_rate"] = double(hits) / double(n);
}
BENCHMARK(BM_CollisionRectangle)->Arg(0)->Arg(1);

// The step pattern around a fighter: everything outside a view-sized
// region off, then everything back on, and the list update of the step.
void BM_DeactivateRegionActivateAll(benchmark::State& state)
{
    Crowd crowd(state.range(0) != 0);
    int64_t n = 0;
    for (auto _ : state) {
        const float x = ProbeX(n) * 0.5f, y = ProbeY(n) * 0.5f;
        Instance_DeactivateRegion(crowd.caller, Activation_Region(x, y, 640.0f, 480.0f), false, true);
        UpdateActiveLists();
        Instance_ActivateAll();
        UpdateActiveLists();
        ++n;
    }
    state.counters["live"] = double(crowd.room->instances.count);
}
BENCHMARK(BM_DeactivateRegionActivateAll)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The two calls alone: the instances are back on at the end of each round,
// so the queue is emptied instead of applied.
void BM_DeactivateRegionActivateAllCalls(benchmark::State& state)
{
    Crowd crowd(state.range(0) != 0);
    RunState& run = Run_State();
    int64_t n = 0;
    for (auto _ : state) {
        const float x = ProbeX(n) * 0.5f, y = ProbeY(n) * 0.5f;
        Instance_DeactivateRegion(crowd.caller, Activation_Region(x, y, 640.0f, 480.0f), false, true);
        Instance_ActivateAll();
        run.activation_changes.count = 0;
        run.activation_pending = false;
        ++n;
    }
    state.counters["live"] = double(crowd.room->instances.count);
}
BENCHMARK(BM_DeactivateRegionActivateAllCalls)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
