// The contacts of one game step: one record per fixture pair, holding the
// manifold of every report (at most 8), merged through a per-step index,
// and the listener that feeds them from inside Box2D's step.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

struct CPhysicsWorld;

constexpr int kContactManifolds = 8;

struct PhysicsWorldManifold {
    b2Vec2 normal;
    b2Vec2 points[2];
};

struct PhysicsContactRecord {
    int32_t count = 0;
    b2Fixture* fixture_a = nullptr;  // null once removed
    b2Fixture* fixture_b = nullptr;
    b2Manifold manifolds[kContactManifolds];
    PhysicsWorldManifold world[kContactManifolds];
};

// Records in report order; capacity grows by 10 and is kept between steps,
// so a steady number of contacts allocates nothing.
class PhysicsContactStack {
public:
    PhysicsContactStack();
    // Starts a step's index (records already held stay findable).
    void BeginStep();
    void Push(b2Contact* contact);
    // Last in, first out; null when empty.
    PhysicsContactRecord* Pop();
    int32_t Count() const { return count_; }
    int32_t Capacity() const { return int32_t(records_.size()); }
    PhysicsContactRecord* Records() { return records_.data(); }

private:
    struct Slot {
        uint32_t stamp = 0;
        int32_t index = 0;
    };
    size_t SlotOf(const b2Fixture* a, const b2Fixture* b) const;
    void Index(int32_t record);
    void Reindex();
    std::vector<PhysicsContactRecord> records_;
    std::vector<Slot> slots_;
    int32_t count_ = 0;
    uint32_t stamp_ = 1;
};

class PhysicsContactListener : public b2ContactListener {
public:
    explicit PhysicsContactListener(CPhysicsWorld* world) : world_(world) {}
    void BeginContact(b2Contact* contact) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

private:
    CPhysicsWorld* world_;
};
