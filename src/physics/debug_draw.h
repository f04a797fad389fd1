// Drawing the physics state for debugging with the primitive drawing in
// pixels: the whole world through Box2D's debug draw, or one instance's
// fixtures and joints on their own.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

#include "core/values/builtin_function.h"

struct CPhysicsWorld;

// Box2D's draw calls turned into lines, triangles and ellipses in the draw
// colour (Box2D's colour, the draw alpha kept). k = 1 / the world's scale.
class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* world) : world_(world) {}
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& transform) override;
    // A filled square of the size in pixels (Box2D marks joint anchors so).
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;

private:
    float K() const;
    CPhysicsWorld* world_;
};

// A Box2D colour as a draw colour: each component x 256, low 8 bits, red
// in the low byte (so 1.0 gives 0).
uint32_t Physics_DebugColour(const b2Color& colour);
// Box2D's draw flags for the script's phy_debug_render_* flags.
uint32_t Physics_DebugFlags(uint32_t script_flags);

// The renderer made with the world, freed after it.
void Physics_CreateDebugRender(CPhysicsWorld* world);
void Physics_FreeDebugRender(CPhysicsWorld* world);

// physics_world_draw_debug (flags) and physics_draw_debug ().
void F_PhysicsWorldDrawDebug(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsDrawDebug(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
