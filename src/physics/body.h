// CPhysicsObject: the tie between an instance and its Box2D body, the
// instance's bound fixtures by per-instance id, and the operations the
// built-ins and the phy_ variables perform on the body (metres, radians).
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <map>
#include <vector>

struct CPhysicsWorld;

struct CPhysicsObject {
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, int32_t category, float offset_x, float offset_y);

    // The next id; a fixture list (a chain's edges share one id).
    int32_t AddFixture(std::vector<b2Fixture*> fixtures);
    // False for an unknown id, and (after the report) where what is left
    // would take a dynamic body's mass past its bounds.
    bool RemoveFixture(int32_t bound_id);
    // The first fixture of a bound id, null when unknown.
    b2Fixture* Fixture(int32_t bound_id) const;

    // Inputs are checked: a value that is not finite or passes its bound
    // (bounds.h) is reported and changes nothing; so is a change that would
    // take a dynamic body's mass past its bounds.
    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    void ApplyForce(float px, float py, float fx, float fy);
    void ApplyImpulse(float px, float py, float ix, float iy);
    void ApplyLocalForce(float lx, float ly, float fx, float fy);
    void ApplyLocalImpulse(float lx, float ly, float ix, float iy);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    void SetMassData(float mass, float cx, float cy, float inertia);
    void SetLinearVelocity(float vx, float vy);
    void SetAngularVelocity(float degrees_per_second);
    float GetFixtureFriction(int32_t bound_id) const;
    float GetFixtureDensity(int32_t bound_id) const;
    float GetFixtureRestitution(int32_t bound_id) const;
    void SetFixtureFriction(int32_t bound_id, float value);
    void SetFixtureDensity(int32_t bound_id, float value);
    void SetFixtureRestitution(int32_t bound_id, float value);

    // Debug drawing (debug_draw.cpp) in the draw colour, metres x k as
    // pixels: the fixtures, then the joints.
    void DebugDraw(float k) const;
    void DrawFixtures(float k) const;
    void DrawJoints(float k) const;

    CPhysicsWorld* world;  // the world the body lives in
    b2Body* body;
    float offset_x, offset_y;  // pixels, body frame
    float previous_x, previous_y;  // metres
    int32_t category;
    int32_t next_fixture_id = 0;
    std::map<int32_t, std::vector<b2Fixture*>> fixtures;
};
