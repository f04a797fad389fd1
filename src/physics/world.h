// A room's physics world over a Box2D world: units at the border with the
// instances, the per-step update (sub-steps, placement of bound instances,
// collision events), contacts, collision categories and binding.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/memory/free_slots.h"
#include "physics/contacts.h"
#include "physics/particles.h"

struct Buffer_Base;
struct CInstance;
struct CPhysicsFixture;
struct CPhysicsJoint;
struct CPhysicsObject;
struct RunRoom;

// Single-precision pi of the angle conversions.
constexpr float kPhysicsPi = 3.1415927410125732f;

// Sub-steps of one game step at most: an update speed past this many times
// the step rate cuts the step's time into this many equal sub-steps instead.
constexpr int32_t kPhysicsMaxSubSteps = 16;
// Solver iterations of a sub-step at most (each of velocity and position).
constexpr int32_t kPhysicsMaxIterations = 100;

struct PhysicsCollisionCategory {
    int32_t owner = -1;  // object index; -1 free
    uint32_t bits = 0;
    uint32_t mask = 0;
};
constexpr int kCollisionCategoryCount = 32;

// Lets two fixtures touch by the 32-bit category and mask kept in each
// fixture's user data (Box2D's own filter is 16-bit), after the group rule.
class PhysicsContactFilter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};

// The 32-bit category (low word) and mask (high word) of a fixture.
uintptr_t Physics_PackFilter(uint32_t category, uint32_t mask);
uint32_t Physics_FixtureCategory(b2Fixture* f);
uint32_t Physics_FixtureMask(b2Fixture* f);

struct CPhysicsWorld {
    CPhysicsWorld(float scale, int32_t update_speed);
    // A new world once Box2D is open (it opens here the first time); null
    // after the report when it cannot be.
    static CPhysicsWorld* Create(float scale, int32_t update_speed);
    // A fresh world with the other's update speed, iterations, scale and
    // current gravity; contacts, categories and pause are not copied.
    static CPhysicsWorld* CreateCopy(const CPhysicsWorld& other);
    // Destroy: every body's instance unbound, then the Box2D world.
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // Gravity in m/s^2; a non-zero one wakes every sleeping dynamic body.
    // Refused (report, no change) when not finite or past its bound.
    void SetGravity(float x, float y);
    // One game step: paths, sub-steps (kPhysicsMaxSubSteps at most),
    // placement, collision events.
    void Update(int32_t step_rate, bool any_path);

    // Binding (body.cpp).
    int32_t BindFixture(CPhysicsFixture* record, CInstance* instance, float offset_x, float offset_y);
    void DestroyBody(CPhysicsObject* object);
    bool TestOverlap(CInstance* instance, CInstance* other, float x, float y, float angle);
    // Every body of this world loses its instance binding and is destroyed.
    void DestroyAllBodies();

    // Contacts (contacts.cpp).
    void PushContact(b2Contact* contact) { contacts.Push(contact); }
    void ForgetFixture(const b2Fixture* fixture);
    void ForgetBody(b2Body* body);
    void DispatchCollisions();
    int32_t GetContactPointCount(const CInstance* instance) const;
    bool GetContactPoint(const CInstance* instance, int32_t index, float* x, float* y) const;
    bool GetContactNormal(const CInstance* instance, int32_t index, float* x, float* y) const;

    // Collision categories (categories.cpp).
    int32_t CategoryForObject(int32_t object_index);
    int32_t FindCategoryOwner(int32_t object_index, int32_t partner_count);
    int32_t GetCollisionCategory(int32_t object_index);
    void RefreshFilters();

    // Particles and particle groups (particles_world.cpp); pixels and
    // degrees already converted by the built-ins unless noted.
    int32_t CreateParticle(uint32_t flags, float x, float y, float xv, float yv, int32_t colour, float alpha,
                           int32_t category);
    void DestroyParticle(int32_t index);
    void DeleteParticlesInCircle(float x, float y, float r);
    void DeleteParticlesInBox(float x, float y, float hw, float hh);
    void DeleteParticlesInPolygon(const b2Vec2* points, int32_t count);  // pixels
    void SetParticleFlags(int32_t index, uint32_t flags);
    void SetParticleCategoryFlags(int32_t category, uint32_t flags);
    void SetParticleGroupFlags(int32_t slot, uint32_t flags);
    uint32_t GetParticleGroupFlags(int32_t slot) const;
    void BeginParticleGroup(uint32_t flags, uint32_t group_flags, float x, float y, float angle, float xv, float yv,
                            float angular_velocity, int32_t colour, float alpha, float strength, int32_t category);
    void SetParticleGroupCircle(float r);
    void SetParticleGroupBox(float hw, float hh);
    void SetParticleGroupPolygon();
    void AddParticleGroupPoint(float x, float y);
    int32_t EndParticleGroup();
    void JoinParticleGroups(int32_t to, int32_t from);
    void DeleteParticleGroup(int32_t slot);
    // The group in a slot; null for an empty or out-of-range slot.
    ParticleGroup* ParticleGroupAt(int32_t slot) const;
    int32_t FreeParticleGroupSlot();
    void WriteParticleData(Buffer_Base* buffer, uint32_t data_flags, int32_t first, int32_t end) const;
    void DrawParticles(uint32_t type_mask, int32_t category, int32_t sprite, int32_t image) const;
    void DrawParticlesExt(uint32_t type_mask, int32_t category, int32_t sprite, int32_t image, float xscale,
                          float yscale, float angle, int32_t colour, float alpha) const;
    // Deleted particles go and emptied groups leave their slots (start of a step).
    void RemoveDeletedParticles();
    // Step 1 of destruction: every group in the table deleted.
    void DestroyParticleGroups();

    // Joints (joints.cpp): points in pixels unless named local, angles in
    // radians; each answers the new id, or -1 after a refusal (report,
    // nothing made).
    int32_t CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float ax, float ay, float bx, float by, bool collide);
    int32_t CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float ax, float ay, float bx, float by, float max_length,
                            bool collide);
    int32_t CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower, float upper, bool limit,
                                float max_motor_torque, float motor_speed, bool motor, bool collide);
    int32_t CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axis_x, float axis_y,
                                 float lower, float upper, bool limit, float max_motor_force, float motor_speed, bool motor,
                                 bool collide);
    int32_t CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float ground_ax, float ground_ay, float ground_bx,
                              float ground_by, float local_ax, float local_ay, float local_bx, float local_by, float ratio,
                              bool collide);
    int32_t CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axis_x, float axis_y, bool motor,
                             float max_motor_torque, float motor_speed, float frequency, float damping_ratio, bool collide);
    int32_t CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float reference_degrees, float frequency,
                            float damping_ratio, bool collide);
    int32_t CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float max_force, float max_torque,
                                bool collide);
    int32_t CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1, CPhysicsJoint* joint2, float ratio);
    void DeleteJoint(int32_t id);
    void DeleteAllJoints();

    // Debug drawing (debug_draw.cpp): script flags, drawn in pixels.
    void DrawDebug(uint32_t flags);

    PhysicsContactStack contacts;
    const PhysicsContactRecord* current_contact = nullptr;
    std::unique_ptr<b2World> world;
    PhysicsContactListener listener{this};
    PhysicsContactFilter filter;
    void* debug_renderer = nullptr;  // made and freed by the debug drawing
    int32_t update_speed = 0;
    int32_t iterations = 10;
    float scale = 0.1f;
    bool paused = false;
    PhysicsCollisionCategory categories[kCollisionCategoryCount];
    ParticleGroupDef pending_group;
    std::vector<ParticleGroup*> group_table;  // null: free slot
    FreeSlots free_groups;                    // emptied slots, reused lowest first
    ParticleSystem particles;

private:
    // A body's place before a sub-step, to go back to should the sub-step
    // leave it non-finite or throw it past kPhysicsMaxReach.
    struct KeptBodyState {
        b2Body* body;
        b2Vec2 position;
        float angle;
    };
    std::vector<KeptBodyState> kept_states;

    void Init();
    void SaveBodyStates();
    // True (after the report) when a body had to go back.
    bool RestoreNonFiniteBodies();
    void FollowPaths();
    void SavePreviousPositions();
    void UpdateInstances();
};

// The current room's world; null when there is no room or no world.
CPhysicsWorld* Physics_CurrentWorld();
// The step rate of the running game: the fixed frame rate of second-
// generation data, else the room speed.
double Physics_StepRate();
// A step rate as whole steps a second: none for a rate below 1 (or NaN), and
// int's largest for one past it (a second-generation game speed has no bound).
int32_t Physics_WholeRate(double rate);

// v turned by angle (radians), single-precision sine and cosine.
b2Vec2 Physics_RotateVector(float angle, b2Vec2 v);
