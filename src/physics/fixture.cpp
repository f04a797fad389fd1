/*
 * Keeps the game's fixture records by id and turns them into Box2D shapes. A record gets its shape
 * from one of the Set methods; chains and polygons then take their points through AddPoint, in
 * order. PhysicsFixture_BuildShape checks the record's values and fills the caller's BuiltShapes.
 * The records live in g_fixtures until PhysicsFixture_Delete or PhysicsFixture_FreeAll.
 */
#include "physics/fixture.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "core/errors/error.h"
#include "physics/input_checks.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"

namespace {

// Owns the records. Each sits in its own allocation, so a pointer from Create or Find stays valid
// while others are added, until its record is deleted.
std::map<int32_t, std::unique_ptr<CPhysicsFixture>> g_fixtures;
int32_t g_last_id = 0;

// Drops the old points so that a new shape starts empty. It also zeroes point_capacity, so the
// setters call it before giving their own.
void ClearShape(CPhysicsFixture* f, FixtureShape shape)
{
    f->shape = shape;
    f->points.clear();
    f->point_capacity = 0;
}

}  // namespace

void CPhysicsFixture::SetCircleShape(float r)
{
    ClearShape(this, FixtureShape::Circle);
    radius = r;
}

void CPhysicsFixture::SetBoxShape(float hw, float hh)
{
    ClearShape(this, FixtureShape::Box);
    half_width = hw;
    half_height = hh;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    ClearShape(this, FixtureShape::Edge);
    points = {b2Vec2(x1, y1), b2Vec2(x2, y2)};
    point_capacity = 2;
}

void CPhysicsFixture::SetChainShape(bool loop)
{
    ClearShape(this, FixtureShape::Chain);
    chain_loop = loop;
    point_capacity = 8;
}

void CPhysicsFixture::SetPolygonShape()
{
    ClearShape(this, FixtureShape::Polygon);
    point_capacity = kPolygonPointLimit;
}

bool CPhysicsFixture::AddPoint(float x, float y)
{
    switch (shape) {
    case FixtureShape::Polygon:
        if (int32_t(points.size()) >= kPolygonPointLimit) return false;
        points.emplace_back(x, y);
        // Checking after each point finds a bad order at the first point that breaks it; that
        // point stays in the list.
        return CheckConvex();
    case FixtureShape::Chain:
        // A full chain grows its capacity by half: 8, then 12, then 18.
        if (int32_t(points.size()) >= point_capacity) point_capacity = int32_t(points.size()) * 3 / 2;
        points.emplace_back(x, y);
        return true;
    default: return false;
    }
}

bool PhysicsFixture_Convex(const std::vector<b2Vec2>& points)
{
    const int32_t count = int32_t(points.size());
    if (count <= 2) return true;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t n = (i + 1) % count;
        for (int32_t j = 0; j < count; ++j) {
            if (j == i || j == n) continue;
            const float dyj = points[j].y - points[i].y, dxn = points[n].x - points[i].x;
            const float dxj = points[j].x - points[i].x, dyn = points[n].y - points[i].y;
            // Each edge needs the other vertices on the same side. (0,0), (1,0), (1,1) gives v = 1
            // for the first edge and passes; (0,0), (0,1), (1,1) gives -1 and fails. Points in a
            // line give about 0, which the small tolerance lets through.
            const float v = float(double(dyj) * double(dxn) - double(dxj) * double(dyn));
            if (v <= -0.00001f) return false;
        }
    }
    return true;
}

bool CPhysicsFixture::CheckConvex() const
{
    if (PhysicsFixture_Convex(points)) return true;
    Error_Fatal("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
    return false;
}

// out->single points into out itself, so out must stay in place while it is used; for a chain it
// is null and the shapes are in out->edges. instance only names the object in an error and may be
// null.
bool PhysicsFixture_BuildShape(const CPhysicsFixture& f, const CInstance* instance, BuiltShapes* out)
{
    const int32_t count = int32_t(f.points.size());
    switch (f.shape) {
    case FixtureShape::None: return false;
    case FixtureShape::Circle:
        if (!Physics_CheckFinite({f.radius}, "circle radius is finite") ||
            !Physics_CheckMagnitude({f.radius}, kPhysicsMaxLength, "circle radius"))
            return false;
        if (f.radius < 0.0f) {
            Physics_Refuse("circle radius >= 0");
            return false;
        }
        out->circle.m_radius = f.radius;
        out->circle.m_p.SetZero();
        out->single = &out->circle;
        return true;
    case FixtureShape::Box:
        if (!Physics_CheckFinite({f.half_width, f.half_height}, "box half extents are finite") ||
            !Physics_CheckMagnitude({f.half_width, f.half_height}, kPhysicsMaxLength, "box half extents"))
            return false;
        // The product is the full area. Half extents of 0.0001 are both positive but give 4e-8,
        // below b2_epsilon (about 1.2e-7), and are refused.
        if (!(f.half_width > 0.0f && f.half_height > 0.0f && 4.0f * f.half_width * f.half_height > b2_epsilon)) {
            Physics_Refuse("box area > epsilon");
            return false;
        }
        out->polygon.SetAsBox(f.half_width, f.half_height);
        out->single = &out->polygon;
        return true;
    case FixtureShape::Edge:
        if (!Physics_CheckSegments(f.points.data(), count, false)) return false;
        out->edges.assign(1, b2EdgeShape());
        out->edges[0].SetTwoSided(f.points[0], f.points[1]);
        out->single = &out->edges[0];
        return true;
    case FixtureShape::Polygon:
        if (count <= 2) {
            char text[1024];
            std::snprintf(text, sizeof text, "Too few vertices in polygon shape fixture for %s",
                          instance != nullptr ? Object_GetName(instance->object_index) : "<undefined>");
            Error_ReportRuntime(text, true);
            return false;
        }
        // Box2D's Set builds a convex hull and asserts on points it cannot use, so the check has
        // to come first.
        if (!Physics_CheckPolygon(f.points.data(), count)) return false;
        out->polygon.Set(f.points.data(), count);
        out->single = &out->polygon;
        return true;
    case FixtureShape::Chain: {
        if (count < (f.chain_loop ? 3 : 2)) {
            Physics_Refuse(f.chain_loop ? "chain loop count >= 3" : "chain count >= 2");
            return false;
        }
        if (count > kChainPointLimit) {
            Physics_Refuse(("chain count <= " + std::to_string(kChainPointLimit)).c_str());
            return false;
        }
        if (!Physics_CheckSegments(f.points.data(), count, f.chain_loop)) return false;
        // Four points make 3 segments, or 4 as a loop, where the modulo below joins the last point
        // to the first.
        const int32_t segments = f.chain_loop ? count : count - 1;
        out->edges.assign(size_t(segments), b2EdgeShape());
        for (int32_t i = 0; i < segments; ++i) out->edges[size_t(i)].SetTwoSided(f.points[size_t(i)], f.points[size_t((i + 1) % count)]);
        out->single = nullptr;
        return true;
    }
    }
    return false;
}

CPhysicsFixture* PhysicsFixture_Create()
{
    auto record = std::make_unique<CPhysicsFixture>();
    record->id = ++g_last_id;
    // Taken before the move, which leaves record empty.
    CPhysicsFixture* raw = record.get();
    g_fixtures[raw->id] = std::move(record);
    return raw;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id)
{
    auto it = g_fixtures.find(id);
    return it != g_fixtures.end() ? it->second.get() : nullptr;
}

bool PhysicsFixture_Delete(int32_t id) { return g_fixtures.erase(id) != 0; }

void PhysicsFixture_FreeAll()
{
    g_fixtures.clear();
    // Ids start at 1 again, so an id kept from before may name a new fixture.
    g_last_id = 0;
}
