// Thin adapters: sprite index to CSprite, CollisionBox to BBox, instance to
// its posed skeleton.
#include "room/scene/sprite_collision.h"

#include <cmath>

#include "core/values/number_convert.h"
#include "draw/sprites/instance_skeleton.h"
#include "draw/sprites/instance_skeleton_collision.h"
#include "draw/sprites/sprite.h"
#include "runner/collision/collision_instance.h"
#include "runner/collision/collision_pass.h"
#include "runner/instances/instance.h"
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

// An instance's skeleton is posed at its whole image index (as it is drawn:
// an index past the int range or no number is held to it, never cast) and
// its placement.
SkeletonPlace PlaceOf(const CInstance* i)
{
    SkeletonPlace at;
    at.frame = Number_TruncInt32(std::floor(double(i->image_index)));
    at.x = i->x, at.y = i->y;
    at.xscale = i->image_xscale, at.yscale = i->image_yscale, at.angle = i->image_angle;
    return at;
}

bool SkeletonState(CInstance* i, CollisionBox* box, bool* boxed)
{
    CInstanceSkeleton* s = InstanceSkeleton_Get(i);
    if (s == nullptr) return false;
    *boxed = InstanceSkeleton_ComputeBoundingBox(*s, PlaceOf(i), &box->left, &box->top, &box->right, &box->bottom);
    return true;
}

bool SkeletonPoint(CInstance* i, float px, float py)
{
    CInstanceSkeleton* s = InstanceSkeleton_Get(i);
    return s != nullptr && InstanceSkeleton_CollisionPoint(*s, PlaceOf(i), px, py);
}

bool SkeletonRectangle(CInstance* i, float x1, float y1, float x2, float y2)
{
    CInstanceSkeleton* s = InstanceSkeleton_Get(i);
    return s != nullptr && InstanceSkeleton_CollisionRectangle(*s, PlaceOf(i), x1, y1, x2, y2);
}

bool SkeletonEllipse(CInstance* i, int x, int y, const CollisionBox& e)
{
    CInstanceSkeleton* s = InstanceSkeleton_Get(i);
    if (s == nullptr) return false;
    SkeletonPlace at = PlaceOf(i);
    at.x = float(x), at.y = float(y);
    return InstanceSkeleton_CollisionEllipse(*s, at, e.left, e.top, e.right, e.bottom);
}

bool SkeletonLine(CInstance* i, float x1, float y1, float x2, float y2)
{
    CInstanceSkeleton* s = InstanceSkeleton_Get(i);
    return s != nullptr && InstanceSkeleton_CollisionLine(*s, PlaceOf(i), x1, y1, x2, y2);
}

bool SkeletonSkeleton(CInstance* a, CInstance* b)
{
    CInstanceSkeleton* sa = InstanceSkeleton_Get(a);
    CInstanceSkeleton* sb = InstanceSkeleton_Get(b);
    return sa != nullptr && sb != nullptr && InstanceSkeleton_CollisionSkeleton(*sa, PlaceOf(a), *sb, PlaceOf(b));
}

bool SkeletonSprite(CInstance* a, int32_t sprite, int frame, const CollisionBox& box, float x, float y, float xscale,
                    float yscale, float angle)
{
    CInstanceSkeleton* s = InstanceSkeleton_Get(a);
    CSprite* other = Sprite_Get(sprite);
    if (s == nullptr || other == nullptr) return false;
    SkeletonPlace at;
    at.frame = frame, at.x = x, at.y = y, at.xscale = xscale, at.yscale = yscale, at.angle = angle;
    return InstanceSkeleton_CollisionSprite(*s, PlaceOf(a), *other, box.left, box.top, box.right, box.bottom, at);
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
    SkeletonTests k;
    k.state = SkeletonState;
    k.point = SkeletonPoint;
    k.rectangle = SkeletonRectangle;
    k.ellipse = SkeletonEllipse;
    k.line = SkeletonLine;
    k.skeletons = SkeletonSkeleton;
    k.sprite = SkeletonSprite;
    Collision_SetSkeletonTests(k);
    Collision_InstallHooks();
}
