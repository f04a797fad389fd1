// A running room with a physics world over objects loaded from a data file,
// the physics hooks installed as the products install them, collision
// events that log who hit whom and what the contact variables read, and
// the physics built-ins called by name.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "object_fixture.h"
#include "core/system/console.h"
#include "core/values/rvalue.h"
#include "physics/body.h"
#include "physics/fixture.h"
#include "physics/physics.h"
#include "physics/world.h"
#include "runner/events/event_type.h"
#include "runner/loop/runner_hooks.h"
#include "script/builtins/builtin_registry.h"

namespace physics_fixture {

using namespace objects_fixture;

struct CollisionLog {
    std::string self, other;
    int32_t points = 0;
};
inline std::vector<CollisionLog> g_collisions;
// Run by a collision event when set, after the log entry.
inline void (*g_on_collision)(CInstance* self, CInstance* other) = nullptr;

inline RValue* LogCollision(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    double points = 0;
    Physics_GetVariable(self, PHY_COLLISION_POINTS, ARRAY_INDEX_NO_INDEX, &points);
    g_collisions.push_back({Object_GetName(self->object_index), Object_GetName(other->object_index), int32_t(points)});
    if (g_on_collision) g_on_collision(self, other);
    return result;
}

inline const NativeCodeRow kPhysicsRows[] = {{"collide", LogCollision}};

// A collision event of one object with another, running the logging code.
inline ObjectSpec::Event Hits(int32_t other) { return {EVENT_COLLISION, other, 0}; }

// Log lines go here so a test can count warnings.
struct CapturingConsole : tagIConsole {
    std::vector<std::string> lines;
    void Output(const char* format, ...) override
    {
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        lines.push_back(text);
    }
};

inline GameDataDescriptor* DescribePhysics(GameDataDescriptor* d)
{
    d->code_entry_count = 1;
    d->code_table = kPhysicsRows;
    return d;
}

struct PhysicsTest : ObjectTest {
    CapturingConsole log;
    tagIConsole* saved_log = nullptr;

    void SetUp() override
    {
        ObjectTest::SetUp();
        Physics_Reset();
        Code_SetNativeTable(kPhysicsRows, 1);
        GameData_Hooks().get_game_data = DescribePhysics;
        g_collisions.clear();
        g_on_collision = nullptr;
        RunnerHooks& hooks = Runner_Hooks();
        hooks.physics_step = PhysicsWorldUpdate;
        hooks.physics_create_fixture = Physics_CreateInstanceFixture;
        hooks.physics_destroy_body = Physics_DestroyInstanceBody;
        hooks.physics_world_make = Physics_MakeWorld;
        hooks.physics_world_copy = Physics_CopyWorld;
        hooks.physics_world_destroy = Physics_DestroyRoomWorld;
        RunnerVariable_Services().physics_get = Physics_GetVariable;
        RunnerVariable_Services().physics_set = Physics_SetVariable;
        saved_log = ErrorConsole;
        ErrorConsole = &log;
        Builtin_FreeAll();
        InitPhysicsFunctions();
    }
    void TearDown() override
    {
        delete room;  // with the hooks still in place
        room = nullptr;
        ErrorConsole = saved_log;
        Builtin_FreeAll();
        Physics_Reset();
        g_on_collision = nullptr;
        ObjectTest::TearDown();
    }

    // The room with a world: scale 0.1, the update speed, gravity (0, 10).
    CPhysicsWorld& World(int32_t update_speed = 60, float gx = 0.0f, float gy = 10.0f)
    {
        RunRoom& r = Room();
        r.speed = 60;
        if (r.physics_world == nullptr) r.physics_world = Physics_MakeWorld(0.1f, update_speed, gx, gy);
        return *r.physics_world;
    }

    // A record with a box of half extents (metres) and a density.
    static CPhysicsFixture* Box(float hw, float hh, float density)
    {
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetBoxShape(hw, hh);
        f->density = density;
        return f;
    }

    CInstance* Bound(int32_t object, float x, float y, CPhysicsFixture* record, float ox = 0, float oy = 0)
    {
        CInstance* i = Room().AddInstance(x, y, object);
        World().BindFixture(record, i, ox, oy);
        return i;
    }

    void Step(int32_t steps = 1)
    {
        for (int32_t k = 0; k < steps; ++k) PhysicsWorldUpdate(&Room(), 60.0, false);
    }

    // A registered physics built-in called with real arguments.
    RValue Call(const char* name, std::vector<double> reals, CInstance* self = nullptr)
    {
        int id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        const char* n = nullptr;
        BuiltinRoutine routine = nullptr;
        int argc = 0, flag = 0;
        Builtin_Get(id, &n, &routine, &argc, &flag);
        std::vector<RValue> args;
        for (double d : reals) args.push_back(RValue_MakeReal(d));
        RValue result = RValue_MakeReal(-12345);  // "none" built-ins leave it
        routine(&result, self, self, int(args.size()), args.data());
        return result;
    }

    double Get(CInstance* i, PhysicsVariable which, int32_t index = ARRAY_INDEX_NO_INDEX)
    {
        double d = NAN;
        EXPECT_TRUE(Physics_GetVariable(i, which, index, &d)) << which;
        return d;
    }
};

}  // namespace physics_fixture
