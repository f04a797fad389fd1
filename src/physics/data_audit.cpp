#include "physics/data_audit.h"

#include <box2d/box2d.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "physics/input_checks.h"
#include "room/scene/room.h"
#include "room/scene/room_table.h"
#include "runner/instances/object.h"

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

// The fault of an object's shape bound at a world's scale (image scale 1),
// as the instance code builds it: its lengths, then the mass its density
// makes of it. Polygons Box2D cannot make are left to the bind's own report.
std::string ShapeFault(const CObject& o, float scale)
{
    if (o.shape == 0) {
        if (o.point_count < 2 || o.points == nullptr) return std::string();
        const float r = o.points[2] * scale;
        if (!std::isfinite(r)) return "circle radius is finite";
        if (Physics_Past(std::fabs(r), kPhysicsMaxLength)) return Physics_BoundText("|circle radius|", "<=", kPhysicsMaxLength);
        if (r < 0.0f || o.density <= 0.0f) return std::string();
        b2CircleShape circle;
        circle.m_radius = r;
        BodyMassChange made;
        made.added = &circle;
        made.added_density = o.density;
        return Physics_BodyMassFault(nullptr, made);
    }
    std::vector<b2Vec2> points;
    for (int32_t k = 0; k < o.point_count && o.points != nullptr; ++k)
        points.emplace_back(o.points[2 * k] * scale, o.points[2 * k + 1] * scale);
    for (const b2Vec2& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return "polygon vertices are finite";
        if (Physics_Past(std::fabs(p.x), kPhysicsMaxLength) || Physics_Past(std::fabs(p.y), kPhysicsMaxLength))
            return Physics_BoundText("|polygon vertices|", "<=", kPhysicsMaxLength);
    }
    if (points.size() < 3 || o.density <= 0.0f ||
        !Physics_PolygonFault(points.data(), int32_t(points.size())).empty())
        return std::string();
    b2PolygonShape polygon;
    polygon.Set(points.data(), int32_t(points.size()));
    BodyMassChange made;
    made.added = &polygon;
    made.added_density = o.density;
    return Physics_BodyMassFault(nullptr, made);
}

}  // namespace

std::vector<std::string> Physics_AuditData()
{
    std::vector<std::string> lines;
    std::vector<WorldScale> scales;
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
    for (int32_t i = 0; i < Object_Count(); ++i) {
        const CObject* o = Object_Get(i);
        if (o == nullptr || !o->physics) continue;
        const char* name = o->name != nullptr ? o->name : "";
        const std::string material = Physics_MaterialFault(o->density, o->physics_friction, o->restitution);
        if (!material.empty()) {
            lines.push_back(Line("object %d \"%s\": physics density %g, friction %g, restitution %g: %s", i, name,
                                 o->density, o->physics_friction, o->restitution, material.c_str()));
            continue;
        }
        const std::string damping = Physics_DampingFault(o->linear_damping, o->angular_damping);
        if (!damping.empty())
            lines.push_back(Line("object %d \"%s\": physics linear_damping %g, angular_damping %g: %s", i, name,
                                 o->linear_damping, o->angular_damping, damping.c_str()));
        for (const WorldScale& w : scales) {
            const std::string shape = ShapeFault(*o, w.scale);
            if (shape.empty()) continue;
            lines.push_back(Line("object %d \"%s\": physics points and density %g in room %d \"%s\" (%g metres a pixel): %s",
                                 i, name, o->density, w.room, w.name, w.scale, shape.c_str()));
            break;
        }
    }
    return lines;
}
