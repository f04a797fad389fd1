// The particle system a physics world carries: particles in index order
// (structure of arrays), groups as contiguous index ranges, deletion marked
// now and compacted at the start of the next world step, and approximate
// fluid dynamics run after every Box2D sub-step: gravity, neighbour pressure
// and damping through a spatial hash, rigid groups moved as one body, and
// push-out from the world's fixtures. Lengths in metres.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

// Particle flags with a meaning here; the others are stored as given.
constexpr uint32_t kParticleZombie = 1u << 1;  // removed at the next step
constexpr uint32_t kParticleWall = 1u << 2;    // never moves
// Group flags with a meaning here.
constexpr uint32_t kParticleGroupRigid = 1u << 1;

struct ParticleColour {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// The shape a group is filled from: none, a circle, or a polygon (a box is
// a polygon). A pending polygon keeps up to 8 points as added.
struct ParticleShape {
    enum Kind : uint8_t { kNone, kCircle, kPolygon };
    Kind kind = kNone;
    b2CircleShape circle;
    b2PolygonShape polygon;
    const b2Shape* Get() const;
};

struct ParticleGroupDef {
    uint32_t flags = 0;
    uint32_t group_flags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linear_velocity{0.0f, 0.0f};
    float angular_velocity = 0.0f;
    ParticleColour colour;
    float strength = 1.0f;
    ParticleShape shape;
    bool destroy_automatically = true;
    int32_t user_data = 0;
};

struct ParticleGroup {
    int32_t first = 0, end = 0;  // particle indices first .. end - 1
    uint32_t group_flags = 0;
    float strength = 1.0f;
    int32_t user_data = 0;
    bool destroy_automatically = true;
    bool dead = false;  // freed by the system at the next chance
    // The transform: a rigid group's follows its motion, others keep the
    // creation one.
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    // A rigid group's motion, kept between sub-steps.
    b2Vec2 linear_velocity{0.0f, 0.0f};
    float angular_velocity = 0.0f;
    int32_t Count() const { return end - first; }
};

// Mass properties of a run of particles.
struct ParticleGroupMass {
    float mass = 0.0f, inertia = 0.0f;
    b2Vec2 centre{0.0f, 0.0f}, velocity{0.0f, 0.0f};
    float angular_velocity = 0.0f;
};

// Particles a system holds at most, whatever its maximum count says: a
// sub-step's work and memory grow with them.
constexpr int32_t kParticleLimit = 1 << 16;
// Neighbours a particle is tested against at most in a sub-step: a fluid at
// rest has some eight, but particles piled on one point would each be tested
// against every other.
constexpr int32_t kParticleNeighbourScan = 32;

struct ParticleSystem {
    // Settings.
    int32_t max_count = 0;  // 0 (or less): no limit but kParticleLimit
    float radius = 1.0f;
    float density = 1.0f;
    float damping = 1.0f;
    float gravity_scale = 1.0f;

    // Particles, index order.
    std::vector<uint32_t> flags;
    std::vector<b2Vec2> position, velocity;
    std::vector<ParticleColour> colour;
    std::vector<int32_t> user_data;
    // Groups in creation order; a live group is never empty of range except
    // between its emptying and the next compaction.
    std::vector<std::unique_ptr<ParticleGroup>> groups;

    int32_t Count() const { return int32_t(flags.size()); }
    float Diameter() const { return 2.0f * radius; }
    float Stride() const { return 0.75f * Diameter(); }
    float MassPerParticle() const { return density * Stride() * Stride(); }
    bool Full() const { return Count() >= kParticleLimit || (max_count > 0 && Count() >= max_count); }

    // The new index, or -1 when the maximum count is reached (reported when
    // kParticleLimit is).
    int32_t Create(uint32_t flags, b2Vec2 position, b2Vec2 velocity, ParticleColour colour, int32_t user_data);
    // A group filled from the definition's shape (which must be set up) on a
    // grid of stride spacing; takes only the particles that fit. Null when
    // the grid would be unreasonably large (reported).
    ParticleGroup* CreateGroup(const ParticleGroupDef& def);
    // Marks for removal at the next compaction.
    void Destroy(int32_t index);
    // Marks every particle inside the shape (placed by xf); the count marked.
    int32_t DestroyInShape(const b2Shape& shape, const b2Transform& xf);
    void DestroyGroupParticles(ParticleGroup* group);
    // Reorders particles so from's range follows or precedes to's; from is freed.
    void Join(ParticleGroup* to, ParticleGroup* from);
    // Removes marked particles, shifting group ranges; groups left empty
    // with destroy-automatically set become dead.
    void Compact();
    // Frees dead groups (after the world emptied their slots).
    void FreeDeadGroups();
    ParticleGroupMass GroupMass(const ParticleGroup& group) const;

    // One sub-step of h seconds in the world's gravity, colliding with its fixtures.
    void Step(b2World& world, float h);
    // Neighbour pairs the last sub-step found.
    int32_t ContactCount() const { return int32_t(contacts_.size()); }  // [for tests]
    void Clear();

private:
    struct Contact {
        int32_t a, b;
        float weight;
        b2Vec2 normal;  // a to b
    };
    std::vector<Contact> contacts_;
    std::vector<float> weights_;
    std::vector<int32_t> group_of_;  // index into groups, -1 none
    struct Proxy {
        uint64_t cell;
        int32_t index;
    };
    std::vector<Proxy> proxies_;  // sorted by cell, then index
    std::vector<b2Fixture*> found_;
    struct Touch {
        float depth = 0.0f;  // overlap of the particle's radius
        b2Vec2 normal{0.0f, 0.0f};   // out of the fixture
        b2Vec2 surface{0.0f, 0.0f};  // the fixture's velocity there
    };

    void Rotate(int32_t first, int32_t middle, int32_t last);
    void FindContacts();
    void SolvePressureAndDamping(float h);
    // Rigid groups take their momentum's motion as one body.
    void SolveRigid(float h);
    void CollideWithFixtures(b2World& world, float h);
    bool DeepestTouch(b2World& world, b2Vec2 p, float r, Touch* out);
    void CollideRigidGroups(b2World& world);
};
