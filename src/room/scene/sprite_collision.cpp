// Thin adapters: sprite index to CSprite, CollisionBox to BBox.
#include "room/scene/sprite_collision.h"

#include "draw/sprites/sprite.h"
#include "runner/collision/collision_instance.h"
#include "runner/collision/collision_pass.h"
#include "runner/instances/sprite_seam.h"

namespace {

BBox Box(const CollisionBox& b) { return {b.left, b.top, b.right, b.bottom}; }

bool Point(int32_t sprite, int frame, const CollisionBox& box, int x, int y, float xs, float ys, float angle, int px,
           int py)
{
    CSprite* s = Sprite_Get(sprite);
    return s != nullptr && s->CollisionPoint(frame, Box(box), x, y, xs, ys, angle, px, py);
}

bool Rectangle(int32_t sprite, int frame, const CollisionBox& box, int x, int y, float xs, float ys, float angle,
               const CollisionBox& rect)
{
    CSprite* s = Sprite_Get(sprite);
    return s != nullptr && s->CollisionRectangle(frame, Box(box), x, y, xs, ys, angle, Box(rect));
}

bool Ellipse(int32_t sprite, int frame, const CollisionBox& box, int x, int y, float xs, float ys, float angle,
             const CollisionBox& rect)
{
    CSprite* s = Sprite_Get(sprite);
    return s != nullptr && s->CollisionEllipse(frame, Box(box), x, y, xs, ys, angle, Box(rect));
}

bool Line(int32_t sprite, int frame, const CollisionBox& box, int x, int y, float xs, float ys, float angle, int x1,
          int y1, int x2, int y2)
{
    CSprite* s = Sprite_Get(sprite);
    return s != nullptr && s->CollisionLine(frame, Box(box), x, y, xs, ys, angle, x1, y1, x2, y2);
}

bool Sprites(int32_t sa, int fa, const CollisionBox& ba, int xa, int ya, float xsa, float ysa, float aa, int32_t sb,
             int fb, const CollisionBox& bb, int xb, int yb, float xsb, float ysb, float ab)
{
    CSprite* a = Sprite_Get(sa);
    CSprite* b = Sprite_Get(sb);
    return a != nullptr && b != nullptr &&
           PreciseCollision(a, fa, Box(ba), xa, ya, xsa, ysa, aa, b, fb, Box(bb), xb, yb, xsb, ysb, ab);
}

// What instances need of a sprite, from the sprite table.
bool Lookup(int32_t index, SpriteInfo* out)
{
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return false;
    SpriteInfo info;
    info.frames = s->frame_count;
    info.width = s->width;
    info.height = s->height;
    info.xorigin = s->origin_x;
    info.yorigin = s->origin_y;
    info.bbox_left = s->box_left;
    info.bbox_top = s->box_top;
    info.bbox_right = s->box_right;
    info.bbox_bottom = s->box_bottom;
    // A skeleton's collisions are its bounding-box polygons' as posed; the
    // box alone must not decide them.
    info.precise = s->precise || s->kind == kSpriteSkeleton;
    info.kind = s->kind;
    info.playback_speed_type = s->speed_type;
    info.playback_speed = s->playback_speed;
    *out = info;
    return true;
}

}  // namespace

void SpriteCollision_Install()
{
    SpriteSeam_SetLookup(Lookup);
    MaskTests t;
    t.point = Point;
    t.rectangle = Rectangle;
    t.ellipse = Ellipse;
    t.line = Line;
    t.sprites = Sprites;
    Collision_SetMaskTests(t);
    Collision_InstallHooks();
}
