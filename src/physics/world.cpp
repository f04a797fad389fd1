/*
 * Steps a room's Box2D world and keeps it in line with the game's instances, turning pixels into
 * world units through scale and back again. Body and instance are linked both ways: a body's user
 * data holds its instance, whose physics_object holds the body. Each game step moves path
 * followers, records old positions, then runs sub-steps that are each bracketed by a snapshot of
 * all bodies and a check that may undo them. Instances are placed and collisions dispatched only
 * after the last sub-step. Teardown runs in a fixed order, because Box2D frees contacts and joints
 * along with bodies.
 */
#include "physics/world.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/profiling/profiler.h"
#include "core/system/timing.h"
#include "physics/body.h"
#include "physics/box2d_library.h"
#include "physics/debug_draw.h"
#include "physics/input_checks.h"
#include "physics/joints.h"
#include "runner/instances/event_type.h"
#include "runner/events/events.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"

CPhysicsWorld* Physics_CurrentWorld()
{
    const RunRoom* room = Run_State().room;
    return room != nullptr ? room->physics_world : nullptr;
}

double Physics_StepRate()
{
    if (Header_Settings().second_generation) return GameTimingSource.GetFPS();
    const RunRoom* room = Run_State().room;
    return room != nullptr ? double(room->speed) : 0.0;
}

b2Vec2 Physics_RotateVector(float angle, b2Vec2 v)
{
    if (v.x == 0.0f && v.y == 0.0f) return v;
    const float c = std::cos(angle), s = std::sin(angle);
    // A quarter turn takes (1, 0) to about (0, 1), so positive angles turn x towards y.
    return b2Vec2(v.x * c - v.y * s, v.y * c + v.x * s);
}

int32_t Physics_WholeRate(double rate)
{
    // The negated test also catches NaN, for which each ordered comparison is false. A rate of 0.5
    // gives 0, and 59.9 is cut to 59 below.
    if (!(rate >= 1.0)) return 0;
    // The bound is tested before the cast because converting a double outside the int32_t range is
    // undefined.
    return rate >= double(INT32_MAX) ? INT32_MAX : int32_t(rate);
}

// Category 1 with mask 6 packs to 0x0000000600000001. This relies on uintptr_t being 64 bits wide.
uintptr_t Physics_PackFilter(uint32_t category, uint32_t mask) { return uintptr_t(category) | (uintptr_t(mask) << 32); }
uint32_t Physics_FixtureCategory(b2Fixture* f) { return uint32_t(f->GetUserData().pointer); }
uint32_t Physics_FixtureMask(b2Fixture* f) { return uint32_t(f->GetUserData().pointer >> 32); }

bool PhysicsContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b)
{
    // Fixtures sharing a non-zero group are settled by its sign alone: two in group -1 never
    // touch, two in group 2 always do. Groups 2 and 3 differ, so that pair falls through to the
    // categories.
    const int16_t ga = a->GetFilterData().groupIndex, gb = b->GetFilterData().groupIndex;
    if (ga == gb && ga != 0) return ga > 0;
    // Both sides must agree. Category 1 with mask 2 touches category 2 with mask 1, but not
    // category 2 with mask 4.
    return (Physics_FixtureCategory(a) & Physics_FixtureMask(b)) != 0 &&
           (Physics_FixtureCategory(b) & Physics_FixtureMask(a)) != 0;
}

CPhysicsWorld::CPhysicsWorld(float scale_, int32_t update_speed_)
    : world(std::make_unique<b2World>(b2Vec2(0.0f, 10.0f))), update_speed(update_speed_), scale(scale_)
{
    Init();
}

CPhysicsWorld* CPhysicsWorld::Create(float scale_, int32_t update_speed_)
{
    return Box2DLibrary_Require() ? new CPhysicsWorld(scale_, update_speed_) : nullptr;
}

CPhysicsWorld* CPhysicsWorld::CreateCopy(const CPhysicsWorld& other)
{
    auto* copy = new CPhysicsWorld(other.scale, other.update_speed);
    copy->iterations = other.iterations;
    // Gravity goes straight to the b2World, as it is already in force in the other world and a new
    // world has no bodies to wake.
    copy->world->SetGravity(other.world->GetGravity());
    return copy;
}

void CPhysicsWorld::Init()
{
    paused = false;
    current_contact = nullptr;
    // Box2D keeps plain pointers to these two members, so they must stay alive and in place for as
    // long as the b2World uses them.
    world->SetContactListener(&listener);
    world->SetContactFilter(&filter);
    for (PhysicsCollisionCategory& c : categories) c = PhysicsCollisionCategory();
    Physics_CreateDebugRender(this);
}

CPhysicsWorld::~CPhysicsWorld()
{
    DestroyParticleGroups();
    // Destroying bodies ends their contacts, and Box2D would report each one to the listener;
    // detaching it first keeps those calls out of a world being torn down.
    world->SetContactListener(nullptr);
    PhysicsJoint_DeleteWorldJoints(this);  // before the bodies go
    DestroyAllBodies();
    // The listener and filter are declared after world, so by default they would be destroyed
    // before it. Resetting here ends the b2World while both still exist.
    world.reset();
    Physics_FreeDebugRender(this);
}

void CPhysicsWorld::DestroyAllBodies()
{
    for (b2Body* b = world->GetBodyList(); b != nullptr;) {
        // The link is read first, since DestroyBody frees b.
        b2Body* next = b->GetNext();
        if (auto* instance = reinterpret_cast<CInstance*>(b->GetUserData().pointer)) {
            CPhysicsObject* object = instance->physics_object;
            // An object that has moved on to another body is kept. The instance's pointer is
            // cleared before the delete, so it never refers to a freed object.
            if (object != nullptr && object->body == b) {
                instance->physics_object = nullptr;
                delete object;
            }
        }
        ForgetBody(b);
        world->DestroyBody(b);
        b = next;
    }
}

void CPhysicsWorld::SetGravity(float x, float y)
{
    if (!Physics_CheckFault(Physics_GravityFault(x, y))) return;
    world->SetGravity(b2Vec2(x, y));
    // Box2D does not integrate sleeping bodies, so without the wake-up they would hang still under
    // the new gravity. With zero gravity there is no pull to react to, and sleepers are left
    // alone.
    if (x == 0.0f && y == 0.0f) return;
    for (b2Body* b = world->GetBodyList(); b != nullptr; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody && !b->IsAwake()) b->SetAwake(true);
}

void CPhysicsWorld::FollowPaths()
{
    RunRoom* room = Run_State().room;
    if (room == nullptr) return;
    for (CInstance* i = room->instances.head; i != nullptr;) {
        // Taken before the end-of-path event, whose game code may change the list.
        CInstance* next = i->next;
        if (i->path_index >= 0) {
            if (i->FollowPath()) PerformEventOnInstance(i, i, EVENT_OTHER, OTHER_END_OF_PATH);
            // Read after the event for the same reason. Dynamic bodies are left to the solver;
            // others are placed from the path, so x = 100 at scale 0.1 puts the body at 10.
            CPhysicsObject* object = i->physics_object;
            if (object != nullptr && object->body->GetType() != b2_dynamicBody)
                object->SetPosition(i->x * scale, i->y * scale);
        }
        i = next;
    }
}

void CPhysicsWorld::SavePreviousPositions()
{
    for (b2Body* b = world->GetBodyList(); b != nullptr; b = b->GetNext()) {
        auto* instance = reinterpret_cast<CInstance*>(b->GetUserData().pointer);
        if (instance == nullptr || instance->physics_object == nullptr) continue;
        // Kept in world units, not pixels, and taken before the first sub-step.
        instance->physics_object->previous_x = b->GetPosition().x;
        instance->physics_object->previous_y = b->GetPosition().y;
    }
}

void CPhysicsWorld::UpdateInstances()
{
    const float inverse = 1.0f / scale;
    for (b2Body* b = world->GetBodyList(); b != nullptr; b = b->GetNext()) {
        auto* instance = reinterpret_cast<CInstance*>(b->GetUserData().pointer);
        if (instance == nullptr || instance->physics_object == nullptr) continue;
        const CPhysicsObject* object = instance->physics_object;
        const float a = b->GetAngle();
        // The offset is in pixels, as it is added after scaling, and it turns with the body. At
        // scale 0.1 a body at x = 3.2 puts its instance at 32 plus the turned offset.
        b2Vec2 offset(object->offset_x, object->offset_y);
        if (offset.x != 0.0f || offset.y != 0.0f)
            offset = b2Vec2(std::cos(a) * offset.x - std::sin(a) * offset.y, std::sin(a) * offset.x + std::cos(a) * offset.y);
        instance->x = b->GetPosition().x * inverse + offset.x;
        instance->y = b->GetPosition().y * inverse + offset.y;
        // Box2D angles are radians and image angles are degrees of the opposite sign: a quarter
        // turn becomes -90.
        instance->SetImageAngle(-a * 180.0f / kPhysicsPi);
        instance->MarkBoxDirty();
    }
}

void CPhysicsWorld::SaveBodyStates()
{
    // The entries hold plain body pointers. They stay valid through the sub-step because Box2D
    // refuses to destroy bodies while it is stepping.
    kept_states.clear();
    for (b2Body* b = world->GetBodyList(); b != nullptr; b = b->GetNext())
        kept_states.push_back({b, b->GetPosition(), b->GetAngle()});
}

bool CPhysicsWorld::RestoreNonFiniteBodies()
{
    bool non_finite = false, far = false;
    for (const KeptBodyState& k : kept_states) {
        b2Body* b = k.body;
        const b2Vec2 p = b->GetPosition(), v = b->GetLinearVelocity();
        const bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(b->GetAngle()) && std::isfinite(v.x) &&
                            std::isfinite(v.y) && std::isfinite(b->GetAngularVelocity());
        // Only a body the step threw there: one already past goes on.
        const bool thrown = finite && (Physics_Past(std::fabs(p.x), kPhysicsMaxReach) || Physics_Past(std::fabs(p.y), kPhysicsMaxReach)) &&
                            !Physics_Past(std::fabs(k.position.x), kPhysicsMaxReach) && !Physics_Past(std::fabs(k.position.y), kPhysicsMaxReach);
        if (finite && !thrown) continue;
        b->SetTransform(k.position, k.angle);
        // The snapshot holds no velocity, so the body restarts at rest. Setting a zero velocity
        // does not wake a body in Box2D, hence the explicit wake below.
        b->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        b->SetAngularVelocity(0.0f);
        b->SetAwake(true);
        non_finite = non_finite || !finite;
        far = far || thrown;
    }
    // Reported once per kind and sub-step, however many bodies went back.
    if (non_finite) Physics_Refuse("a step keeps every body finite");
    if (far) Physics_Refuse(Physics_BoundText("a step keeps every body", "within", kPhysicsMaxReach).c_str());
    return non_finite || far;
}

void CPhysicsWorld::Update(int32_t step_rate, bool any_path)
{
    // A zero rate would divide by zero below.
    if (step_rate <= 0) return;
    // Paths are followed even while the world is paused.
    if (any_path) FollowPaths();
    if (paused) return;
    SavePreviousPositions();
    // Sub-steps of 1 / update speed seconds, the last one the fraction left
    // of the game step. Past kPhysicsMaxSubSteps the game step is cut into
    // that many instead: a float count this small loses nothing as 1 is
    // taken off, where one past 2^24 never went down.
    float dt = 1.0f / float(update_speed);
    // Update speed 90 at 60 steps a second gives e = 1.5: one sub-step of 1/90 and one of 0.5/90,
    // together 1/60 of a second.
    float e = float(update_speed) / float(step_rate);
    if (e > float(kPhysicsMaxSubSteps)) {
        e = float(kPhysicsMaxSubSteps);
        // Update speed 1200 at rate 60 would need 20 sub-steps; it gets 16 of 1/960 instead, still
        // 1/60 in all.
        dt = 1.0f / (float(step_rate) * float(kPhysicsMaxSubSteps));
    }
    const int32_t solver = std::min(iterations, kPhysicsMaxIterations);
    contacts.BeginStep();
    RemoveDeletedParticles();
    while (e > 0.0f) {
        const float h = e > 1.0f ? dt : e * dt;
        SaveBodyStates();
        world->Step(h, solver, solver);
        // Bounds on every value keep the world finite; should a combination
        // of them still overflow, the bodies it reached go back to where the
        // sub-step found them, and the next one starts without the impulses
        // kept from this one (warm starting), which may hold the overflow.
        world->SetWarmStarting(!RestoreNonFiniteBodies());
        particles.Step(*world, h);
        e = e - 1.0f;
    }
    world->ClearForces();
    // Instances are placed before the dispatch so that collision events see the new positions. By
    // then the b2World is unlocked, so event code can change it.
    UpdateInstances();
    DispatchCollisions();
}

// The answer is true whether or not a world was stepped. A rate below 1 reaches Update as 0, which
// returns before even the paths.
bool PhysicsWorldUpdate(RunRoom* room, double step_rate, bool any_path)
{
    if (room != nullptr && room->physics_world != nullptr) {
        ProfileScope marker(STAGE_PHYSICS_WORLD_UPDATE);
        room->physics_world->Update(Physics_WholeRate(step_rate), any_path);
    }
    return true;
}
