// Fixture records: reusable descriptions of one part of a body (shape,
// material, collision group, body settings) that scripts build and bind to
// instances. Records live in one program-wide table keyed by id (ids from
// 1, never reused) until deleted. Lengths are metres.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

struct CInstance;

enum class FixtureShape : int32_t { None, Circle, Box, Edge, Chain, Polygon };

constexpr int kPolygonPointLimit = 8;
// Points a chain binds with at most: each segment becomes a fixture of its
// own, and Box2D pairs a body's overlapping fixtures with each other in its
// broad phase, so a chain folded on itself costs the square of its length in
// the step after the bind (about 3 s at this bound).
constexpr int kChainPointLimit = 4096;

struct CPhysicsFixture {
    float linear_damping = 0.0f;
    float angular_damping = 0.0f;
    bool awake = true;
    bool kinematic = false;
    bool chain_loop = false;
    int32_t id = 0;
    FixtureShape shape = FixtureShape::None;
    float radius = 0.0f;                 // circle
    float half_width = 0.0f, half_height = 0.0f;  // box
    std::vector<b2Vec2> points;          // edge, chain, polygon
    int32_t point_capacity = 0;
    // The definition's material, filter and sensor flag.
    float friction = 0.2f, restitution = 0.0f, density = 0.0f;
    bool sensor = false;
    uint32_t category = 1, mask = 0xFFFF;
    int16_t group = 0;

    void SetCircleShape(float radius);
    void SetBoxShape(float half_width, float half_height);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetChainShape(bool loop);
    void SetPolygonShape();
    // False for a ninth polygon point, a point on a circle, box, edge or a
    // record without shape, and a polygon that stops being convex and
    // clockwise on screen (reported, the point kept).
    bool AddPoint(float x, float y);
    bool CheckConvex() const;
};

// Whether polygon points (screen coordinates) run clockwise round a convex
// shape; fewer than 3 do.
bool PhysicsFixture_Convex(const std::vector<b2Vec2>& points);

// The shapes a bind makes (a chain is a run of two-sided edges). Answers
// false after reporting when the record's points cannot make a valid shape.
// Never copied: single points at one of its own shapes.
struct BuiltShapes {
    BuiltShapes() = default;
    BuiltShapes(const BuiltShapes&) = delete;
    BuiltShapes& operator=(const BuiltShapes&) = delete;

    b2CircleShape circle;
    b2PolygonShape polygon;
    std::vector<b2EdgeShape> edges;
    const b2Shape* single = nullptr;  // circle, box, polygon or edge; null for a chain
};
bool PhysicsFixture_BuildShape(const CPhysicsFixture& record, const CInstance* instance, BuiltShapes* out);

CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);
void PhysicsFixture_FreeAll();
