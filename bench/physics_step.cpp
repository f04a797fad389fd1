// 1,000 dynamic boxes dropped in stacks onto a static ground, stepped until
// every one sleeps: steps per second through the room world's step
// (placement of the instances, the contact stack, collision events to an
// empty native event) next to plain Box2D stepping the same bodies with the
// same time step and iterations.
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <optional>
#include <vector>

#include "../tests/support/game_file.h"
#include "core/system/code_frame.h"
#include "physics/fixture.h"
#include "physics/physics.h"
#include "physics/world.h"
#include "runner/events/event_type.h"
#include "runner/datafile/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/loop/run_room.h"
#include "runner/loop/run_state.h"
#include "runner/loop/runner_hooks.h"
#include "script/code/code.h"

namespace {

// Both benchmarks lay the same grid of boxes over the same ground through BoxPosition and step
// until AllAsleep or kStepLimit ends the round, so their step counts and rates can be compared.
// The room version needs LoadObjects first, because its instances are made from object numbers 0
// and 1; the plain version creates its bodies directly. Each round builds a fresh world and tears
// it down with the timer paused, which leaves the steps and the sleep check as the timed work.
constexpr int kColumns = 50, kRows = 20;
// In metres, with y growing downwards: the ground's top is at 30, and boxes 1 m wide at a spacing
// of 1.1 start with gaps of 0.1 m.
constexpr float kHalf = 0.5f, kSpacing = 1.1f, kGroundY = 30.0f;
constexpr int kStepLimit = 4000;

RValue* EmptyEvent(CInstance*, CInstance*, RValue* result, int, RValue**) { return result; }
// The last 0 in each collision event of LoadObjects picks this row. Adding a row means raising the
// count both in Describe and in the Code_SetNativeTable call.
const NativeCodeRow kRows_[] = {{"empty", EmptyEvent}};

GameDataDescriptor* Describe(GameDataDescriptor* d)
{
    d->code_entry_count = 1;
    d->code_table = kRows_;
    return d;
}

// Objects 0 ground and 1 box, whose collision events with the ground and
// with boxes are empty (so every pair plain Box2D sees collides here too).
void LoadObjects()
{
    GameData_Reset();
    CodeFrame_Reset();
    Header_ResetSettings();
    Code_Reset();
    Run_ResetAll();
    Code_SetNativeTable(kRows_, 1);
    GameData_Hooks().get_game_data = Describe;
    ObjectSpec ground, box;
    ground.name = "ground";
    box.name = "box";
    box.events.push_back({EVENT_COLLISION, 0, 0});
    box.events.push_back({EVENT_COLLISION, 1, 0});
    const std::vector<uint8_t> bytes = BuildPlainGame(HeaderSpec(), OptionsSpec(), LanguageSpec(), {ground, box});
    GameData_LoadMemory(bytes.data(), bytes.size());
    GameData_ReadHeader();
    LoadGameData();
    RunnerHooks& hooks = Runner_Hooks();
    hooks.physics_destroy_body = Physics_DestroyInstanceBody;
    hooks.physics_world_destroy = Physics_DestroyRoomWorld;
}

// Fills a row from left to right, then moves up: k = 0 is at (5, 29), k = 50 at (5, 27.9) and k =
// 999 at (58.9, 8.1). The ground spans x from -5 to 65, so the outer columns have it beneath them
// too.
b2Vec2 BoxPosition(int k) { return b2Vec2(5.0f + float(k % kColumns) * kSpacing, kGroundY - 1.0f - float(k / kColumns) * kSpacing); }

// Asks dynamic bodies only, so the static ground cannot keep the loop going. A world without
// dynamic bodies counts as asleep.
bool AllAsleep(b2World& world)
{
    for (b2Body* b = world.GetBodyList(); b != nullptr; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody && b->IsAwake()) return false;
    return true;
}

void BM_RoomWorldStep(benchmark::State& state)
{
    LoadObjects();
    int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* room = new RunRoom();
        room->speed = 60;
        Run_SetCurrentRoom(room);
        // At 0.1 metre to the pixel, positions in metres are multiplied by 10 for AddInstance
        // below. The rate and the gravity match the plain world's 1/60 s and (0, 10).
        room->physics_world = Physics_MakeWorld(0.1f, 60, 0.0f, 10.0f);
        CPhysicsWorld& world = *room->physics_world;
        CPhysicsFixture* ground = PhysicsFixture_Create();
        ground->SetBoxShape(35.0f, 0.5f);
        world.BindFixture(ground, room->AddInstance(300.0f, (kGroundY + 0.5f) * 10.0f, 0), 0, 0);
        // One fixture is bound to all 1,000 instances, so a change to its shape or density reaches
        // every box.
        CPhysicsFixture* box = PhysicsFixture_Create();
        box->SetBoxShape(kHalf, kHalf);
        box->density = 1.0f;
        for (int k = 0; k < kColumns * kRows; ++k) {
            const b2Vec2 p = BoxPosition(k);
            world.BindFixture(box, room->AddInstance(p.x * 10.0f, p.y * 10.0f, 1), 0, 0);
        }
        state.ResumeTiming();
        int n = 0;
        // The step comes before the test, so a round has at least one step. A pile that never
        // settles ends at 4,000.
        do {
            PhysicsWorldUpdate(room, 60.0, false);
            ++n;
        } while (n < kStepLimit && !AllAsleep(*world.world));
        steps += n;
        state.PauseTiming();
        delete room;
        Run_SetCurrentRoom(nullptr);
        Physics_Reset();
        // The next round opens with PauseTiming, which needs a running timer.
        state.ResumeTiming();
    }
    // The total is divided by the rounds here (3,000 steps in 3 rounds show as 1,000) and by the
    // measured time in the next counter.
    state.counters["steps"] = benchmark::Counter(double(steps), benchmark::Counter::kAvgIterations);
    state.counters["steps_per_second"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoomWorldStep)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainBox2DStep(benchmark::State& state)
{
    int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
        b2BodyDef ground_def;
        // The same place as the room's ground, whose 300 and 305 pixels are 30 and 30.5 metres.
        ground_def.position.Set(30.0f, kGroundY + 0.5f);
        b2PolygonShape ground_shape;
        ground_shape.SetAsBox(35.0f, 0.5f);
        world->CreateBody(&ground_def)->CreateFixture(&ground_shape, 0.0f);
        b2PolygonShape box_shape;
        box_shape.SetAsBox(kHalf, kHalf);
        b2FixtureDef box_fixture;
        box_fixture.shape = &box_shape;
        box_fixture.density = 1.0f;
        box_fixture.friction = 0.2f;
        for (int k = 0; k < kColumns * kRows; ++k) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position = BoxPosition(k);
            world->CreateBody(&def)->CreateFixture(&box_fixture);
        }
        state.ResumeTiming();
        int n = 0;
        do {
            // Time step, velocity iterations and position iterations; the comparison holds only
            // while they equal those of the room world.
            world->Step(1.0f / 60.0f, 10, 10);
            world->ClearForces();
            ++n;
        } while (n < kStepLimit && !AllAsleep(*world));
        steps += n;
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["steps"] = benchmark::Counter(double(steps), benchmark::Counter::kAvgIterations);
    state.counters["steps_per_second"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainBox2DStep)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
