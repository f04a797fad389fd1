#include "physics/data_audit.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "physics/box2d_library.h"
#include "physics/fixture.h"
#include "physics/input_checks.h"
#include "physics/world.h"
#include "room/scene/room.h"
#include "room/scene/room_table.h"
#include "runner/instances/object.h"
#include "runner/instances/sprite_seam.h"

namespace {

std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...)
{
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

struct WorldScale {
    int32_t room;
    const char* name;
    float scale;
};

// A room instance's place and image as its record gives them.
struct Placement {
    float x = 0.0f, y = 0.0f, xscale = 1.0f, yscale = 1.0f, angle = 0.0f;
};

std::string PlaceFault(float x, float y, float angle)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle)) return "body position and angle are finite";
    if (Physics_Past(std::fabs(x), kPhysicsMaxLength) || Physics_Past(std::fabs(y), kPhysicsMaxLength))
        return Physics_BoundText("|body position|", "<=", kPhysicsMaxLength);
    if (Physics_Past(std::fabs(angle), kPhysicsMaxAngle)) return Physics_BoundText("|body angle|", "<=", kPhysicsMaxAngle);
    return std::string();
}

// The first points of an object's polygon that the bind takes, at a world's
// scale and an instance's image scale: backwards for a mirrored image.
std::vector<b2Vec2> PolygonPoints(const CObject& o, float scale, const Placement& at)
{
    const bool reversed = at.xscale * at.yscale < 0.0f;
    std::vector<b2Vec2> points;
    for (int32_t k = 0; k < o.point_count && o.points != nullptr && points.size() < size_t(kPolygonPointLimit); ++k) {
        const int32_t p = reversed ? o.point_count - 1 - k : k;
        points.emplace_back(o.points[2 * p] * scale * at.xscale, o.points[2 * p + 1] * scale * at.yscale);
    }
    return points;
}

// The fatal error a polygon's points give as the instance code adds them
// one by one (each adding checks the order so far), in the runner's words
// but for the fixture's number, which only a run gives.
std::string ConvexFault(const CObject& o, float scale, const Placement& at)
{
    if (o.shape == 0) return std::string();
    std::vector<b2Vec2> points = PolygonPoints(o, scale, at);
    for (size_t n = points.size(); n >= 3; --n) {
        points.resize(n);
        if (!PhysicsFixture_Convex(points))
            return "ERROR: The polygon shape for its fixture is concave or ordered anti-clockwise (a fatal error: the "
                   "run ends)";
    }
    return std::string();
}

// The fault of an object's body as the instance code binds it at a world's
// scale: its lengths at the image scale, then (for a room instance, whose
// record gives its place) its polygon's size, the body's place and angle,
// then the mass its density makes of it. The order of a polygon's points
// is ConvexFault's; faults the bind does not report are left to it.
std::string BodyFault(const CObject& o, float scale, const Placement& at, bool placed)
{
    b2CircleShape circle;
    b2PolygonShape polygon;
    const b2Shape* shape = nullptr;
    b2Vec2 offset(0.0f, 0.0f);
    if (o.shape == 0) {
        if (o.point_count < 2 || o.points == nullptr) return std::string();
        // A circle's scale must not vary across axes; the bind takes 1 then.
        const float k = std::fabs(at.xscale - at.yscale) >= 0.0001f ? 1.0f : at.xscale;
        const float r = o.points[2] * scale * k;
        if (!std::isfinite(r)) return "circle radius is finite";
        if (Physics_Past(std::fabs(r), kPhysicsMaxLength)) return Physics_BoundText("|circle radius|", "<=", kPhysicsMaxLength);
        if (r < 0.0f) return placed ? "circle radius >= 0" : std::string();
        circle.m_radius = r;
        shape = &circle;
        offset.Set(-o.points[0] * k, -o.points[1] * k);
    } else {
        const std::vector<b2Vec2> points = PolygonPoints(o, scale, at);
        for (const b2Vec2& p : points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return "polygon vertices are finite";
            if (Physics_Past(std::fabs(p.x), kPhysicsMaxLength) || Physics_Past(std::fabs(p.y), kPhysicsMaxLength))
                return Physics_BoundText("|polygon vertices|", "<=", kPhysicsMaxLength);
        }
        if (points.size() < 3) return placed ? "polygon has at least 3 vertices" : std::string();
        const std::string fault = Physics_PolygonFault(points.data(), int32_t(points.size()));
        if (!fault.empty()) return placed ? fault : std::string();
        polygon.Set(points.data(), int32_t(points.size()));
        shape = &polygon;
    }
    if (placed) {
        const float a = -at.angle * kPhysicsPi / 180.0f;
        const b2Vec2 r = Physics_RotateVector(a, offset);
        const std::string fault = PlaceFault((at.x - r.x) * scale, (at.y - r.y) * scale, a);
        if (!fault.empty()) return fault;
        if (Physics_Past(std::fabs(offset.x * scale), kPhysicsMaxLength) || Physics_Past(std::fabs(offset.y * scale), kPhysicsMaxLength))
            return Physics_BoundText("|body offset|", "<=", kPhysicsMaxLength);
    }
    if (o.density <= 0.0f) return std::string();
    BodyMassChange made;
    made.added = shape;
    made.added_density = o.density;
    return Physics_BodyMassFault(nullptr, made);
}

}  // namespace

std::vector<std::string> Physics_AuditData()
{
    std::vector<std::string> lines;
    std::vector<WorldScale> scales;
    std::vector<bool> reported(size_t(std::max(Object_Count(), 0)));  // objects named, by index
    for (int32_t r = 0; r < Room_Count(); ++r) {
        const CRoom* room = Room_Get(r);
        if (room == nullptr || !room->physics_enabled) continue;
        const char* name = Room_GetName(r);
        const std::string scale = Physics_ScaleFault(room->pixels_to_metres);
        if (!scale.empty())
            lines.push_back(Line("room %d \"%s\": physics pixels_to_metres %g: %s", r, name, room->pixels_to_metres,
                                 scale.c_str()));
        else
            scales.push_back({r, name, room->pixels_to_metres});
        const std::string gravity = Physics_GravityFault(room->gravity_x, room->gravity_y);
        if (!gravity.empty())
            lines.push_back(Line("room %d \"%s\": physics gravity (%d, %d): %s", r, name, room->gravity_x,
                                 room->gravity_y, gravity.c_str()));
    }
    // The bodies' checks build Box2D's shapes; without it no room makes a
    // world, which is the refusal then.
    std::string missing;
    if (!scales.empty() && !Box2DLibrary_Load(&missing)) {
        lines.push_back(missing);
        scales.clear();
    }
    for (int32_t i = 0; i < Object_Count(); ++i) {
        const CObject* o = Object_Get(i);
        if (o == nullptr || !o->physics) continue;
        const char* name = o->name != nullptr ? o->name : "";
        const std::string material = Physics_MaterialFault(o->density, o->physics_friction, o->restitution);
        if (!material.empty()) {
            reported[size_t(i)] = true;
            lines.push_back(Line("object %d \"%s\": physics density %g, friction %g, restitution %g: %s", i, name,
                                 o->density, o->physics_friction, o->restitution, material.c_str()));
            continue;
        }
        const std::string damping = Physics_DampingFault(o->linear_damping, o->angular_damping);
        if (!damping.empty()) {
            reported[size_t(i)] = true;
            lines.push_back(Line("object %d \"%s\": physics linear_damping %g, angular_damping %g: %s", i, name,
                                 o->linear_damping, o->angular_damping, damping.c_str()));
        }
        for (const WorldScale& w : scales) {
            const std::string shape = BodyFault(*o, w.scale, Placement(), false);
            if (shape.empty()) continue;
            lines.push_back(Line("object %d \"%s\": physics points and density %g in room %d \"%s\" (%g metres a pixel): %s",
                                 i, name, o->density, w.room, w.name, w.scale, shape.c_str()));
            reported[size_t(i)] = true;
            break;
        }
    }
    // A room's own instances bind as the room starts, where their records
    // place them (an object without a sprite gets no body). Each gives the
    // fatal error of its polygon's order, then the bind's refusal; a bind
    // refused above for the object is not named again for each of them.
    for (const WorldScale& w : scales) {
        const CRoom* room = Room_Get(w.room);
        for (int32_t k = 0; k < room->stored_instances.count; ++k) {
            const RoomInstanceRecord rec = room->StoredInstance(k);
            const CObject* o = Object_Get(rec.object_index);
            if (o == nullptr || !o->physics || !SpriteSeam_Exists(o->sprite)) continue;
            Placement at;
            at.x = float(rec.x);
            at.y = float(rec.y);
            at.xscale = rec.xscale;
            at.yscale = rec.yscale;
            at.angle = rec.angle;
            const bool bind_named = reported[size_t(rec.object_index)];
            const std::string faults[] = {ConvexFault(*o, w.scale, at),
                                          bind_named ? std::string() : BodyFault(*o, w.scale, at, true)};
            for (const std::string& fault : faults)
                if (!fault.empty())
                    lines.push_back(Line("room %d \"%s\": instance %d of object \"%s\" at (%d, %d), scale (%g, %g), angle %g: %s",
                                         w.room, w.name, rec.id, o->name != nullptr ? o->name : "", rec.x, rec.y,
                                         rec.xscale, rec.yscale, rec.angle, fault.c_str()));
        }
    }
    return lines;
}
