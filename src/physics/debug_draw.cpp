/*
 * Draws physics state in pixels, along two paths. For the whole world, DrawDebug sets the flags on
 * the world's renderer and Box2D calls its Draw methods back, which set a colour and multiply
 * metres by K(). For a single instance, CPhysicsObject walks its body's fixtures and joints itself
 * and sets no colour, so the current draw colour applies. Both script functions report an error
 * and draw nothing when there is no current world.
 */
#include "physics/debug_draw.h"

#include <cmath>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "gfx/shapes/primitive.h"
#include "physics/body.h"
#include "physics/joints.h"
#include "physics/world.h"
#include "runner/instances/instance.h"

uint32_t Physics_DebugColour(const b2Color& colour)
{
    // The cast goes through int32_t because converting a negative float straight to unsigned is
    // undefined. A component of 0.5 gives 128; the mask stops a larger one spilling into the next
    // colour's byte.
    auto byte = [](float c) { return uint32_t(int32_t(c * 256.0f)) & 0xFFu; };
    return byte(colour.r) | byte(colour.g) << 8 | byte(colour.b) << 16;
}

uint32_t Physics_DebugFlags(uint32_t script_flags)
{
    struct Pair {
        uint32_t script, library;
    };
    // Oriented boxes (16) and core shapes (32) have no Box2D drawing.
    static constexpr Pair kPairs[] = {{1, b2Draw::e_shapeBit},
                                      {2, b2Draw::e_jointBit},
                                      {4, b2Draw::e_centerOfMassBit},
                                      {8, b2Draw::e_aabbBit},
                                      {64, b2Draw::e_pairBit}};
    // The bits differ between the two sides, so they are mapped one by one: script flags 5 give
    // shapes and centres of mass, and bits not in the table are dropped.
    uint32_t flags = 0;
    for (const Pair& p : kPairs)
        if (script_flags & p.script) flags |= p.library;
    return flags;
}

// Worked out afresh at each draw call, so a changed scale takes effect at once; the scale must not
// be 0.
float CPhysicsDebugRender::K() const { return 1.0f / world_->scale; }

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour)
{
    GR_Draw_SetColour(Physics_DebugColour(colour));
    const float k = K();
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& p = v[i];
        // The modulo closes the outline: with 4 vertices, the edge from v[3] ends at v[0].
        const b2Vec2& q = v[(i + 1) % count];
        GR_Draw_Line(p.x * k, p.y * k, q.x * k, q.y * k);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour)
{
    if (count < 3) return;
    GR_Draw_SetColour(Physics_DebugColour(colour));
    const float k = K();
    // A fan around v[0], which fills the shape exactly because Box2D's polygons are convex: 5
    // vertices give (0,1,2), (0,2,3) and (0,3,4).
    for (int32 i = 1; i + 1 < count; ++i)
        GR_Draw_Triangle(v[0].x * k, v[0].y * k, v[i].x * k, v[i].y * k, v[i + 1].x * k, v[i + 1].y * k, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float r, const b2Color& colour)
{
    GR_Draw_SetColour(Physics_DebugColour(colour));
    const float k = K();
    GR_Draw_Ellipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, true);
}

// The axis is ignored, so a solid circle does not show its body's rotation.
void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& c, float r, const b2Vec2&, const b2Color& colour)
{
    GR_Draw_SetColour(Physics_DebugColour(colour));
    const float k = K();
    GR_Draw_Ellipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour)
{
    GR_Draw_SetColour(Physics_DebugColour(colour));
    const float k = K();
    GR_Draw_Line(p1.x * k, p1.y * k, p2.x * k, p2.y * k);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf)
{
    constexpr float kAxis = 0.4f;  // metres
    const float k = K();
    const b2Vec2 p = xf.p;
    // The columns of the rotation are the body's own axes in the world; x is drawn in red (the low
    // byte) and y in blue (the third byte).
    const b2Vec2 x = p + kAxis * b2Vec2(xf.q.c, xf.q.s);
    const b2Vec2 y = p + kAxis * b2Vec2(-xf.q.s, xf.q.c);
    GR_Draw_SetColour(255);
    GR_Draw_Line(p.x * k, p.y * k, x.x * k, x.y * k);
    GR_Draw_SetColour(16711680);
    GR_Draw_Line(p.x * k, p.y * k, y.x * k, y.y * k);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float size, const b2Color& colour)
{
    GR_Draw_SetColour(Physics_DebugColour(colour));
    const float k = K(), h = 0.5f * size;
    GR_Draw_Rectangle(p.x * k - h, p.y * k - h, p.x * k + h, p.y * k + h, false);
}

void Physics_CreateDebugRender(CPhysicsWorld* world)
{
    auto* render = new CPhysicsDebugRender(world);
    world->debug_renderer = render;
    // Box2D keeps this raw pointer and Physics_FreeDebugRender does not reset it, so the world
    // must not be drawn once the renderer is freed.
    world->world->SetDebugDraw(render);
}

void Physics_FreeDebugRender(CPhysicsWorld* world)
{
    delete static_cast<CPhysicsDebugRender*>(world->debug_renderer);
    world->debug_renderer = nullptr;
}

void CPhysicsWorld::DrawDebug(uint32_t flags)
{
    auto* render = static_cast<CPhysicsDebugRender*>(debug_renderer);
    if (render == nullptr) return;
    render->SetFlags(Physics_DebugFlags(flags));
    world->DebugDraw();
    render->SetFlags(0);
}

void CPhysicsObject::DebugDraw(float k) const
{
    if (body == nullptr) return;
    DrawFixtures(k);
    DrawJoints(k);
}

void CPhysicsObject::DrawFixtures(float k) const
{
    const b2Vec2 o = body->GetPosition();
    const float a = body->GetAngle(), c = std::cos(a), s = std::sin(a);
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            // Centred on the body's position, as PhysicsFixture_BuildShape puts a circle's centre
            // at the body's origin.
            const float r = shape->m_radius;
            GR_Draw_Ellipse((o.x - r) * k, (o.y - r) * k, (o.x + r) * k, (o.y + r) * k, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            const int32 n = polygon->m_count;
            // Rotates, moves, then scales: at a quarter turn (c = 0, s = 1), vertex (1, 0) on a
            // body at (2, 3) with k = 10 lands at (20, 40).
            auto place = [&](const b2Vec2& v) { return b2Vec2((o.x + v.x * c - v.y * s) * k, (o.y + v.x * s + v.y * c) * k); };
            for (int32 i = 0; i < n; ++i) {
                const b2Vec2 p = place(polygon->m_vertices[i]), q = place(polygon->m_vertices[(i + 1) % n]);
                GR_Draw_Line(p.x, p.y, q.x, q.y);
            }
        }
    }
}

void CPhysicsObject::DrawJoints(float k) const
{
    for (const b2JointEdge* e = body->GetJointList(); e != nullptr; e = e->next) {
        b2Joint* j = e->joint;
        const CPhysicsJoint* handle = PhysicsJoint_FindByLibraryJoint(j);
        // The type comes from the game's own joint record, so a joint without one is skipped.
        if (handle == nullptr) continue;
        const b2Vec2 a = k * j->GetAnchorA(), b = k * j->GetAnchorB();
        switch (handle->type) {
        case kJointRevolute:
            // The offsets are added after scaling, so the cross is 4 pixels wide at every world
            // scale.
            GR_Draw_Line(a.x - 2.0f, a.y - 2.0f, a.x + 2.0f, a.y + 2.0f);
            GR_Draw_Line(a.x - 2.0f, a.y + 2.0f, a.x + 2.0f, a.y - 2.0f);
            break;
        case kJointPrismatic: GR_Draw_Line(a.x, a.y, body->GetPosition().x * k, body->GetPosition().y * k); break;
        case kJointDistance: GR_Draw_Line(a.x, a.y, b.x, b.y); break;
        case kJointPulley: {
            const auto* pulley = static_cast<const b2PulleyJoint*>(j);
            const b2Vec2 ga = k * pulley->GetGroundAnchorA(), gb = k * pulley->GetGroundAnchorB();
            // Draws the rope on this body's side only, then the line between the two ground
            // anchors.
            if (j->GetBodyA() == body)
                GR_Draw_Line(a.x, a.y, ga.x, ga.y);
            else
                GR_Draw_Line(b.x, b.y, gb.x, gb.y);
            GR_Draw_Line(ga.x, ga.y, gb.x, gb.y);
            break;
        }
        default: break;
        }
    }
}

namespace {

constexpr const char* kNoWorldToDraw = "The current room does not have a physics world representation";

}  // namespace

void F_PhysicsWorldDrawDebug(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w == nullptr) {
        Error_ReportRuntime(kNoWorldToDraw, false);
        return;
    }
    w->DrawDebug(KXGetUint32(args, 0));
}

void F_PhysicsDrawDebug(RValue*, CInstance* self, CInstance*, int, RValue*)
{
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w == nullptr) {
        Error_ReportRuntime(kNoWorldToDraw, false);
        return;
    }
    // k is pixels per metre, the inverse of the scale. An instance without a physics object or a
    // body draws nothing.
    if (self != nullptr && self->physics_object != nullptr) self->physics_object->DebugDraw(1.0f / w->scale);
}
