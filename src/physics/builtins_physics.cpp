// The physics_* built-ins: fetch the arguments, find the world, the fixture
// record or self's body, convert pixels and degrees, call the physics
// routine, set the result. The joint and debug-drawing routines live with
// their families; the particle family comes last, from its own table.
#include <iterator>
#include <string>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "physics/body.h"
#include "physics/debug_draw.h"
#include "physics/fixture.h"
#include "physics/input_checks.h"
#include "physics/particles_builtins.h"
#include "physics/joints_builtins.h"
#include "physics/physics.h"
#include "physics/world.h"
#include "runner/instances/instance.h"
#include "runner/instances/instance_iterator.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "script/builtins/builtin_registry.h"

namespace {

// These texts are shared so that the same missing thing reads the same from every built-in that
// reports it; kBindNoWorld serves the bind and remove routines.
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoBody = "The instance does not have an associated physics representation";
constexpr const char* kBindNoWorld = "Cannot bind a fixture if no physics world exists for the current room";
// Report returns to its caller, so a routine that cannot go on after it must also return, or hand
// back null or -1, itself.
void Report(const char* text) { Error_ReportRuntime(text, false); }

// The walk over a target's live instances.
template <typename F>
void ForEachTarget(int32_t target, CInstance* self, F&& f)
{
    // The callback runs in the middle of the walk, for instances that are neither destroyed nor
    // deactivated at the moment they are reached. The walk has no early exit: a callback that has
    // its answer must ignore the remaining calls itself.
    for (InstanceIterator it(target, self, self); CInstance* i = it.Current(); it.Next())
        if (!i->destroyed && !i->deactivated) f(i);
}

// The world, after reporting a missing room or world.
CPhysicsWorld* WorldOrReport(const char* no_room, const char* no_world)
{
    // Room and world are tested apart because each has its own message. Both failures come back as
    // null, so callers test only the result and must not report again.
    const RunRoom* room = Run_State().room;
    if (room == nullptr) {
        Report(no_room);
        return nullptr;
    }
    if (room->physics_world == nullptr) Report(no_world);
    return room->physics_world;
}

// Argument 0 is the fixture id for every routine that uses this. Null means the failure has
// already been reported.
CPhysicsFixture* FixtureOrReport(RValue* args)
{
    CPhysicsFixture* f = PhysicsFixture_Find(KXGetInt32(args, 0));
    if (f == nullptr) Report(kNoFixture);
    return f;
}

// World family.
void F_WorldCreate(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    RunRoom* room = Run_State().room;
    if (room == nullptr) {
        Report(kNoRoom);
        return;
    }
    // The scale is checked before anything is touched, so a refused value leaves the room and a
    // world it already has as they were.
    const float scale = KXGetFloat(args, 0);
    if (!Physics_CheckFault(Physics_ScaleFault(scale))) return;
    const int32_t rate = Physics_WholeRate(Physics_StepRate());
    // A second call on the same room keeps the existing world and replaces only its scale and
    // update speed. Lengths converted earlier are not converted again here: a radius of 32 pixels
    // set at scale 0.1 was handed on as 3.2, and a new scale does not revisit it.
    if (room->physics_world != nullptr) {
        room->physics_world->scale = scale;
        room->physics_world->update_speed = rate;
    } else {
        room->physics_world = CPhysicsWorld::Create(scale, rate);
    }
}

void F_WorldGravity(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    // Gravity goes through as given, without the pixel scale that positions get.
    if (CPhysicsWorld* w = WorldOrReport(kNoRoom, kNoWorld)) w->SetGravity(KXGetFloat(args, 0), KXGetFloat(args, 1));
}

// Values past the bounds of a step are kept, but the step takes no more than
// kPhysicsMaxSubSteps sub-steps of kPhysicsMaxIterations iterations: said once
// here, as the value is set.
void F_WorldUpdateSpeed(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* w = WorldOrReport(kNoRoom, kNoWorld);
    if (w == nullptr) return;
    w->update_speed = KXGetInt32(args, 0);
    const double rate = Physics_StepRate();
    // The comparison is made in double so that the product cannot overflow an int. With a step
    // rate of 60 the report starts above 60 times kPhysicsMaxSubSteps. A rate of zero or less
    // gives no usable bound, so nothing is said then.
    if (rate > 0.0 && double(w->update_speed) > rate * kPhysicsMaxSubSteps)
        Report(("physics_world_update_speed: a step takes at most " + std::to_string(kPhysicsMaxSubSteps) +
                " sub-steps")
                   .c_str());
}

void F_WorldUpdateIterations(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* w = WorldOrReport(kNoRoom, kNoWorld);
    if (w == nullptr) return;
    w->iterations = KXGetInt32(args, 0);
    // A value equal to the limit passes silently; only one past it is reported, after it has been
    // stored.
    if (w->iterations > kPhysicsMaxIterations)
        Report(("physics_world_update_iterations: a sub-step takes at most " + std::to_string(kPhysicsMaxIterations) +
                " iterations")
                   .c_str());
}

void F_PauseEnable(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    // Unlike the other world routines this one does not tell a missing room from a missing world:
    // one message, carrying the function's name, covers both.
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w == nullptr) {
        Report("physics_pause_enable() The current room does not have a physics world representation");
        return;
    }
    w->paused = KXGetBool(args, 0);
}

// Fixture family.
void F_FixtureCreate(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_SetReal(result, PhysicsFixture_Create()->id); }

// Apply is a template argument, so each setter becomes a plain function of the built-in signature
// and can stand in the table without a hand-written wrapper. Argument 0 has been used for the
// fixture id; Apply reads its values from argument 1 on, and is not called when the fixture is
// missing.
template <auto Apply>
void FixtureSetter(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = FixtureOrReport(args)) Apply(f, args);
}

// Shapes in pixels need the world's scale.
template <auto Apply>
void FixtureShapeSetter(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    // Fixture and world are both checked before Apply runs, so a failure leaves the record
    // unchanged. With both missing, only the fixture is reported.
    CPhysicsFixture* f = FixtureOrReport(args);
    if (f == nullptr) return;
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w == nullptr) {
        Report(kNoWorld);
        return;
    }
    // The scale is the one in force at this call, so the world must be created before shapes are
    // given in pixels.
    Apply(f, args, w->scale);
}

// At scale 0.1 the point (50, 20) is handed on as (5, 2). AddPoint answers false for a refused
// point, and the single message lists all the conditions because the answer does not say which one
// failed.
void AddFixturePoint(CPhysicsFixture* f, RValue* args, float scale)
{
    if (!f->AddPoint(KXGetFloat(args, 1) * scale, KXGetFloat(args, 2) * scale))
        Report("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

// Binds one fixture record to every live target and returns the id from the last binding: with
// three targets, the first two ids are not returned. The result is -1 when the fixture or the
// world is missing, and also, without a report, when no target is live.
int32_t BindFixtureToTarget(int32_t fixture_id, CInstance* self, int32_t target, float ox, float oy)
{
    CPhysicsFixture* f = PhysicsFixture_Find(fixture_id);
    if (f == nullptr) {
        Report(kNoFixture);
        return -1;
    }
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w == nullptr) {
        Report(kBindNoWorld);
        return -1;
    }
    int32_t id = -1;
    ForEachTarget(target, self, [&](CInstance* i) { id = w->BindFixture(f, i, ox, oy); });
    return id;
}

// The plain bind is the extended one with a zero offset.
void F_FixtureBind(RValue* result, CInstance* self, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, BindFixtureToTarget(KXGetInt32(args, 0), self, KXGetInt32(args, 1), 0.0f, 0.0f));
}

void F_FixtureBindExt(RValue* result, CInstance* self, CInstance*, int, RValue* args)
{
    // The offsets are passed on unscaled, unlike the shape lengths above, which are multiplied by
    // the world's scale before they leave this file.
    RValue_SetReal(result, BindFixtureToTarget(KXGetInt32(args, 0), self, KXGetInt32(args, 1), KXGetFloat(args, 2),
                                        KXGetFloat(args, 3)));
}

void F_FixtureDelete(RValue*, CInstance*, CInstance*, int, RValue* args) { PhysicsFixture_Delete(KXGetInt32(args, 0)); }

// Body family: self's body, and the world where one is needed.
CPhysicsObject* BodyOrReport(CInstance* self)
{
    // No self, no physics object and an object without a body all count as the same failure, so
    // callers may use the body of a non-null result.
    CPhysicsObject* o = self != nullptr ? self->physics_object : nullptr;
    if (o == nullptr || o->body == nullptr) {
        Report(kNoBody);
        return nullptr;
    }
    return o;
}

// The returned world is what callers must test: when only the world is missing, *object is already
// set although the call has failed. The body is looked up first, so with both missing only the
// body is reported.
CPhysicsWorld* BodyWorldOrReport(CInstance* self, CPhysicsObject** object)
{
    *object = BodyOrReport(self);
    if (*object == nullptr) return nullptr;
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w == nullptr) Report(kNoWorld);
    return w;
}

// One wrapper serves the force and impulse routines, local and world. Only the point is scaled;
// the vector is not. At scale 0.1 the arguments (100, 50, 3, 4) reach the method as (10, 5, 3, 4).
template <void (CPhysicsObject::*Apply)(float, float, float, float)>
void ApplyAtPoint(RValue*, CInstance* self, CInstance*, int, RValue* args)
{
    CPhysicsObject* o = nullptr;
    if (CPhysicsWorld* w = BodyWorldOrReport(self, &o))
        (o->*Apply)(KXGetFloat(args, 0) * w->scale, KXGetFloat(args, 1) * w->scale, KXGetFloat(args, 2),
                    KXGetFloat(args, 3));
}

void F_ApplyAngularImpulse(RValue*, CInstance* self, CInstance*, int, RValue* args)
{
    CPhysicsObject* o = nullptr;
    // The impulse is not scaled, but a current world is still required; without one it is reported
    // and not applied.
    if (BodyWorldOrReport(self, &o) != nullptr) o->ApplyAngularImpulse(KXGetFloat(args, 0));
}

void F_ApplyTorque(RValue*, CInstance* self, CInstance*, int, RValue* args)
{
    // Torque needs only the body, so no world is looked up here.
    if (CPhysicsObject* o = BodyOrReport(self)) o->ApplyTorque(KXGetFloat(args, 0));
}

void F_MassProperties(RValue*, CInstance* self, CInstance*, int, RValue* args)
{
    CPhysicsObject* o = nullptr;
    // Arguments 1 and 2 are lengths in pixels and are scaled; the first and last are passed as
    // given.
    if (CPhysicsWorld* w = BodyWorldOrReport(self, &o))
        o->SetMassData(KXGetFloat(args, 0), KXGetFloat(args, 1) * w->scale, KXGetFloat(args, 2) * w->scale,
                       KXGetFloat(args, 3));
}

void F_TestOverlap(RValue* result, CInstance* self, CInstance*, int, RValue* args)
{
    // The answer is set first so that the early return below leaves 0 and not an unset result.
    RValue_SetReal(result, 0.0);
    CPhysicsObject* o = nullptr;
    CPhysicsWorld* w = BodyWorldOrReport(self, &o);
    if (w == nullptr) return;
    const float x = KXGetFloat(args, 0) * w->scale, y = KXGetFloat(args, 1) * w->scale;
    // Degrees become radians: 90 gives about 1.571. The sign is kept as given.
    const float angle = KXGetFloat(args, 2) * kPhysicsPi / 180.0f;
    bool overlap = false;
    ForEachTarget(KXGetInt32(args, 3), self, [&](CInstance* i) {
        // Once one target overlaps, the flag spares the remaining targets the shape test, since
        // the walk itself cannot be stopped.
        if (!overlap) overlap = w->TestOverlap(self, i, x, y, angle);
    });
    RValue_SetReal(result, overlap ? 1.0 : 0.0);
}

void F_RemoveFixture(RValue* result, CInstance* self, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, -1.0);
    if (Physics_CurrentWorld() == nullptr) {
        Report(kBindNoWorld);
        return;
    }
    const int32_t bound = KXGetInt32(args, 1);
    double answer = -1.0;
    ForEachTarget(KXGetInt32(args, 0), self, [&](CInstance* i) {
        // The last target with a physics object decides the answer: if the first removes the
        // fixture (1) and the second does not have it (0), the result is 0. Targets without a
        // physics object leave the answer alone, so -1 means there was none to ask.
        if (i->physics_object != nullptr) answer = i->physics_object->RemoveFixture(bound) ? 1.0 : 0.0;
    });
    RValue_SetReal(result, answer);
}

// A result of -1 stands for a missing body, which is also reported. No world is needed, since
// these values are not lengths.
template <float (CPhysicsObject::*Get)(int32_t) const>
void FixtureGetter(RValue* result, CInstance* self, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, -1.0);
    if (CPhysicsObject* o = BodyOrReport(self)) RValue_SetReal(result, (o->*Get)(KXGetInt32(args, 0)));
}

// The result is 0 whether or not the value was set; only the report tells a script that the body
// was missing.
template <void (CPhysicsObject::*Set)(int32_t, float)>
void BodyFixtureSetter(RValue* result, CInstance* self, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, 0.0);
    if (CPhysicsObject* o = BodyOrReport(self)) (o->*Set)(KXGetInt32(args, 0), KXGetFloat(args, 1));
}

struct PhysicsRow {
    const char* name;
    int arg_count;
    BuiltinRoutine routine;
};

using F = CPhysicsFixture;
// The routines index args without checking a count, so arg_count must cover the highest index
// read: the edge shape reads up to argument 4 and declares 5. The collision group is cut to 16
// bits, so 65537 is stored as 1.
const PhysicsRow kRows[] = {
    {"physics_world_create", 1, F_WorldCreate},
    {"physics_world_gravity", 2, F_WorldGravity},
    {"physics_world_update_speed", 1, F_WorldUpdateSpeed},
    {"physics_world_update_iterations", 1, F_WorldUpdateIterations},
    {"physics_world_draw_debug", 1, F_PhysicsWorldDrawDebug},
    {"physics_pause_enable", 1, F_PauseEnable},
    {"physics_fixture_create", 0, F_FixtureCreate},
    {"physics_fixture_set_kinematic", 1, FixtureSetter<[](F* f, RValue*) { f->kinematic = true; }>},
    {"physics_fixture_set_awake", 2, FixtureSetter<[](F* f, RValue* a) { f->awake = KXGetBool(a, 1); }>},
    {"physics_fixture_set_density", 2, FixtureSetter<[](F* f, RValue* a) { f->density = KXGetFloat(a, 1); }>},
    {"physics_fixture_set_restitution", 2, FixtureSetter<[](F* f, RValue* a) { f->restitution = KXGetFloat(a, 1); }>},
    {"physics_fixture_set_friction", 2, FixtureSetter<[](F* f, RValue* a) { f->friction = KXGetFloat(a, 1); }>},
    {"physics_fixture_set_collision_group", 2,
     FixtureSetter<[](F* f, RValue* a) { f->group = int16_t(KXGetInt32(a, 1)); }>},
    {"physics_fixture_set_sensor", 2, FixtureSetter<[](F* f, RValue* a) { f->sensor = KXGetBool(a, 1); }>},
    {"physics_fixture_set_linear_damping", 2,
     FixtureSetter<[](F* f, RValue* a) { f->linear_damping = KXGetFloat(a, 1); }>},
    {"physics_fixture_set_angular_damping", 2,
     FixtureSetter<[](F* f, RValue* a) { f->angular_damping = KXGetFloat(a, 1); }>},
    {"physics_fixture_set_circle_shape", 2,
     FixtureShapeSetter<[](F* f, RValue* a, float s) { f->SetCircleShape(KXGetFloat(a, 1) * s); }>},
    {"physics_fixture_set_box_shape", 3,
     FixtureShapeSetter<[](F* f, RValue* a, float s) { f->SetBoxShape(KXGetFloat(a, 1) * s, KXGetFloat(a, 2) * s); }>},
    {"physics_fixture_set_edge_shape", 5, FixtureShapeSetter<[](F* f, RValue* a, float s) {
         // The arguments are two end points, x then y for each, and all four are scaled alike.
         f->SetEdgeShape(KXGetFloat(a, 1) * s, KXGetFloat(a, 2) * s, KXGetFloat(a, 3) * s, KXGetFloat(a, 4) * s);
     }>},
    {"physics_fixture_set_polygon_shape", 1, FixtureSetter<[](F* f, RValue*) { f->SetPolygonShape(); }>},
    {"physics_fixture_set_chain_shape", 2, FixtureSetter<[](F* f, RValue* a) { f->SetChainShape(KXGetBool(a, 1)); }>},
    {"physics_fixture_add_point", 3, FixtureShapeSetter<AddFixturePoint>},
    {"physics_fixture_bind", 2, F_FixtureBind},
    {"physics_fixture_bind_ext", 4, F_FixtureBindExt},
    {"physics_fixture_delete", 1, F_FixtureDelete},
    {"physics_apply_force", 4, ApplyAtPoint<&CPhysicsObject::ApplyForce>},
    {"physics_apply_impulse", 4, ApplyAtPoint<&CPhysicsObject::ApplyImpulse>},
    {"physics_apply_angular_impulse", 1, F_ApplyAngularImpulse},
    {"physics_apply_local_force", 4, ApplyAtPoint<&CPhysicsObject::ApplyLocalForce>},
    {"physics_apply_local_impulse", 4, ApplyAtPoint<&CPhysicsObject::ApplyLocalImpulse>},
    {"physics_apply_torque", 1, F_ApplyTorque},
    {"physics_mass_properties", 4, F_MassProperties},
    {"physics_draw_debug", 0, F_PhysicsDrawDebug},
    {"physics_test_overlap", 4, F_TestOverlap},
    {"physics_remove_fixture", 2, F_RemoveFixture},
    {"physics_get_friction", 1, FixtureGetter<&CPhysicsObject::GetFixtureFriction>},
    {"physics_get_density", 1, FixtureGetter<&CPhysicsObject::GetFixtureDensity>},
    {"physics_get_restitution", 1, FixtureGetter<&CPhysicsObject::GetFixtureRestitution>},
    {"physics_set_friction", 2, BodyFixtureSetter<&CPhysicsObject::SetFixtureFriction>},
    {"physics_set_density", 2, BodyFixtureSetter<&CPhysicsObject::SetFixtureDensity>},
    {"physics_set_restitution", 2, BodyFixtureSetter<&CPhysicsObject::SetFixtureRestitution>},
    // Joints.
    {"physics_joint_distance_create", 7, F_PhysicsJointDistanceCreate},
    {"physics_joint_rope_create", 8, F_PhysicsJointRopeCreate},
    {"physics_joint_revolute_create", 11, F_PhysicsJointRevoluteCreate},
    {"physics_joint_prismatic_create", 13, F_PhysicsJointPrismaticCreate},
    {"physics_joint_pulley_create", 12, F_PhysicsJointPulleyCreate},
    {"physics_joint_wheel_create", 12, F_PhysicsJointWheelCreate},
    {"physics_joint_gear_create", 5, F_PhysicsJointGearCreate},
    {"physics_joint_weld_create", 8, F_PhysicsJointWeldCreate},
    {"physics_joint_friction_create", 7, F_PhysicsJointFrictionCreate},
    {"physics_joint_enable_motor", 2, F_PhysicsJointEnableMotor},
    {"physics_joint_get_value", 2, F_PhysicsJointGetValue},
    {"physics_joint_set_value", 3, F_PhysicsJointSetValue},
    {"physics_joint_delete", 1, F_PhysicsJointDelete},
};
// Adding or dropping a row in either table stops the build until this total is changed too. The
// table above has 54 rows, which leaves 44 for the particle table.
static_assert(std::size(kRows) + kParticleBuiltinCount == 98, "the physics family has 98 built-ins");

}  // namespace

void InitPhysicsFunctions()
{
    // Both tables are registered the same way, so a particle row needs the same name, routine and
    // arg_count fields as a row here.
    for (const PhysicsRow& row : kRows) Builtin_Register(row.name, row.routine, row.arg_count, 0);
    for (const ParticleBuiltin& row : kParticleBuiltins) Builtin_Register(row.name, row.routine, row.arg_count, 0);
}
