// IK, transform and path constraints: each changes its bones' world
// transforms (through their applied local values where it can, so the
// bones' children follow) after the bones it reads are computed.
#include <algorithm>
#include <cmath>

#include "draw/skeleton/skeleton_internal.h"

namespace skel {

namespace {

// A world direction in the bone's effective parent space.
void ParentDirection(const Skeleton& s, const Bone& bone, float wx, float wy, float* lx, float* ly) {
    // Inverts the 2×2 matrix from EffectiveParent, so the direction comes out in the frame the
    // bone's local rotation is measured in.
    float m[4];
    EffectiveParent(s, bone, m);
    float det = m[0] * m[3] - m[1] * m[2];
    // A parent squashed to a line has no inverse. The zero factor yields (0, 0), which AimBone
    // takes as "no direction" and leaves the bone alone.
    float id = std::fabs(det) > 1e-12f ? 1 / det : 0;
    *lx = (wx * m[3] - wy * m[1]) * id;
    *ly = (wy * m[0] - wx * m[2]) * id;
}

// Rebuilds the bone with a new rotation and scale, keeping its applied position and shears.
void UpdateFromApplied(Skeleton& s, int index, float rotation, float scale_x, float scale_y) {
    Bone& b = s.bones[size_t(index)];
    Bone_UpdateWorldTransform(s, index, b.ax, b.ay, rotation, scale_x, scale_y, b.ashear_x, b.ashear_y);
}

// Turns a bone so its X axis points at a world point; `mix` of the way.
void AimBone(Skeleton& s, int index, float tx, float ty, float mix, bool compress, bool stretch, bool uniform) {
    Bone& b = s.bones[size_t(index)];
    // The target, relative to the bone's origin, in the bone's inherited space.
    float wx = tx - b.world_x, wy = ty - b.world_y;
    float lx, ly;
    ParentDirection(s, b, wx, wy, &lx, &ly);
    if (lx == 0 && ly == 0) return;
    // Shear X turns the X axis on top of the rotation, so it is taken off to get the rotation
    // alone. A negative X scale flips that axis, hence the half turn below.
    float aim = std::atan2(ly, lx) * kRadDeg - b.ashear_x;
    if (b.ascale_x < 0) aim += 180;
    // Wrapping the difference turns the bone the short way: from 170 to an aim of -170 the
    // difference is -340, wrapped to 20, so a mix of 0.5 gives 180.
    float rotation = b.arotation + WrapDegrees(aim - b.arotation) * mix;
    float sx = b.ascale_x, sy = b.ascale_y;
    if ((compress || stretch) && b.data->length > 0) {
        // The bone's length in that space against the distance to the target.
        float length = b.data->length * std::fabs(sx);
        float distance = std::sqrt(lx * lx + ly * ly);
        if (length > 1e-4f && ((compress && distance < length) || (stretch && distance > length))) {
            // Scales by the mixed share of the shortfall or excess: length 100, distance 150 and
            // mix 0.5 give 1.25. The length guard above keeps the division away from zero.
            float f = (distance / length - 1) * mix + 1;
            sx *= f;
            if (uniform) sy *= f;
        }
    }
    UpdateFromApplied(s, index, rotation, sx, sy);
}

}  // namespace

// Solves one bone by aiming it, and two bones with the law of cosines: the parent is turned first,
// then the child is rebuilt under it and aimed at the target. The order matters, since turning the
// parent moves the child's origin.
void IkConstraint_Apply(Skeleton& s, int index) {
    IkConstraint& c = s.ik[size_t(index)];
    const IkConstraintData& d = *c.data;
    if (c.mix <= 0) return;
    const Bone& target = s.bones[size_t(d.target)];
    const float tx = target.world_x, ty = target.world_y;
    if (d.bones.size() == 1) {
        AimBone(s, d.bones[0], tx, ty, c.mix, c.compress, c.stretch, d.uniform);
        return;
    }
    // Two bones: the triangle parent origin, child origin, target.
    const int pi = d.bones[0], ci = d.bones[1];
    Bone& parent = s.bones[size_t(pi)];
    Bone& child = s.bones[size_t(ci)];
    // Both lengths are measured in world space, so they already include the scales in effect and
    // compare directly with the target distance.
    float l1 = std::hypot(child.world_x - parent.world_x, child.world_y - parent.world_y);
    float tipx, tipy;
    Bone_LocalToWorld(child, child.data->length, 0, &tipx, &tipy);
    float l2 = std::hypot(tipx - child.world_x, tipy - child.world_y);
    float dx = tx - parent.world_x, dy = ty - parent.world_y;
    float dd = std::hypot(dx, dy);
    // With the child on the parent's origin, or the target on it, the triangle has no usable angle
    // and the cosine below would divide by nearly zero. The child alone is aimed.
    if (l1 < 1e-4f || dd < 1e-4f) {
        AimBone(s, ci, tx, ty, c.mix, false, false, false);
        return;
    }
    float scale = 1;
    // Applies when the target is out of reach: lengths 100 and 50, distance 200 and mix 0.5 give
    // about 1.17.
    if (c.stretch && l1 + l2 > 1e-4f && dd > l1 + l2) scale = (dd / (l1 + l2) - 1) * c.mix + 1;
    // The angle at the parent between the target and the child, on the
    // side the bend direction says (in world space, where y-down and
    // reflections turn the sense of "positive").
    float cos_a = (l1 * l1 + dd * dd - l2 * l2) / (2 * l1 * dd);
    // Lengths that form no triangle push the cosine out of range, where acos returns NaN. Lengths
    // 100 and 50 with distance 200 give 1.1875, clamped to 1: angle 0, a straight chain. Lengths
    // 40 and 100 with distance 30 give -3.125, clamped to -1: the parent points away from the
    // target.
    cos_a = std::clamp(cos_a, -1.0f, 1.0f);
    float a = std::acos(cos_a) * kRadDeg;
    float pdet = parent.a * parent.d - parent.b * parent.c;
    float sense = pdet < 0 ? -1.0f : 1.0f;
    if (l2 < 1e-4f) a = 0;
    float want = std::atan2(dy, dx) * kRadDeg - a * float(c.bend_direction) * sense;
    float now = std::atan2(child.world_y - parent.world_y, child.world_x - parent.world_x) * kRadDeg;
    // Turn the parent so its child lies on the wanted line: the world turn,
    // carried into the parent's own rotation (same sense unless reflected).
    float pm[4];
    EffectiveParent(s, parent, pm);
    float edet = pm[0] * pm[3] - pm[1] * pm[2];
    float turn = WrapDegrees(want - now) * (edet < 0 ? -1.0f : 1.0f);
    // The stretch goes on the parent alone; the child keeps its own scale and is aimed below with
    // compress and stretch off.
    float psx = parent.ascale_x * scale, psy = parent.ascale_y * (d.uniform ? scale : 1);
    UpdateFromApplied(s, pi, parent.arotation + turn * c.mix, psx, psy);
    // The child follows its parent's new transform, then aims at the target.
    Bone_UpdateWorldTransform(s, ci, child.ax, child.ay, child.arotation, child.ascale_x, child.ascale_y,
                              child.ashear_x, child.ashear_y);
    AimBone(s, ci, tx, ty, c.mix, false, false, false);
}

void TransformConstraint_Apply(Skeleton& s, int index) {
    TransformConstraint& c = s.transform[size_t(index)];
    const TransformConstraintData& d = *c.data;
    const Bone& t = s.bones[size_t(d.target)];
    // Local mode mixes applied values and rebuilds the bone from them; the world mode further down
    // edits the matrix and position, then derives the applied values.
    if (d.local) {
        for (int bi : d.bones) {
            Bone& b = s.bones[size_t(bi)];
            float rotation = b.arotation, x = b.ax, y = b.ay, sx = b.ascale_x, sy = b.ascale_y, shy = b.ashear_y;
            if (d.relative) {
                rotation += (t.arotation + d.offset_rotation) * c.mix_rotate;
                x += (t.ax + d.offset_x) * c.mix_x;
                y += (t.ay + d.offset_y) * c.mix_y;
                // Scale is relative to 1, so an unscaled target changes nothing: target scale 1.5,
                // no offset and mix 0.5 multiply by 1.25.
                sx *= ((t.ascale_x - 1 + d.offset_scale_x) * c.mix_scale_x) + 1;
                sy *= ((t.ascale_y - 1 + d.offset_scale_y) * c.mix_scale_y) + 1;
                shy += (t.ashear_y + d.offset_shear_y) * c.mix_shear_y;
            } else {
                rotation += WrapDegrees(t.arotation - rotation + d.offset_rotation) * c.mix_rotate;
                x += (t.ax - x + d.offset_x) * c.mix_x;
                y += (t.ay - y + d.offset_y) * c.mix_y;
                // A bone scaled to almost nothing stays that way instead of being pulled back to a
                // visible size.
                if (std::fabs(sx) > 1e-5f) sx = (sx + (t.ascale_x - sx + d.offset_scale_x) * c.mix_scale_x);
                if (std::fabs(sy) > 1e-5f) sy = (sy + (t.ascale_y - sy + d.offset_scale_y) * c.mix_scale_y);
                shy += WrapDegrees(t.ashear_y - shy + d.offset_shear_y) * c.mix_shear_y;
            }
            Bone_UpdateWorldTransform(s, bi, x, y, rotation, sx, sy, b.ashear_x, shy);
        }
        return;
    }
    // The columns (a, c) and (b, d) are the target's world X and Y axes. The shear here is the
    // angle between them, 90 when the target is neither sheared nor mirrored.
    const float t_rot = std::atan2(t.c, t.a) * kRadDeg;
    const float t_sx = std::hypot(t.a, t.c), t_sy = std::hypot(t.b, t.d);
    const float t_shear = WrapDegrees(std::atan2(t.d, t.b) * kRadDeg - t_rot);
    for (int bi : d.bones) {
        Bone& b = s.bones[size_t(bi)];
        // The steps for each bone run in order on the same matrix, each reading what the last one
        // left. Rotation turns both axes together, so it keeps their lengths and the angle between
        // them.
        if (c.mix_rotate != 0) {
            float r = d.relative ? (t_rot + d.offset_rotation)
                                 : WrapDegrees(t_rot - std::atan2(b.c, b.a) * kRadDeg + d.offset_rotation);
            r *= c.mix_rotate * kDegRad;
            float cs = std::cos(r), sn = std::sin(r);
            float a = b.a, bb = b.b, cc = b.c, dd = b.d;
            b.a = cs * a - sn * cc, b.b = cs * bb - sn * dd;
            b.c = sn * a + cs * cc, b.d = sn * bb + cs * dd;
        }
        if (c.mix_x != 0 || c.mix_y != 0) {
            float px, py;
            // The offset is a point in the target's space, so it turns and scales with the target.
            Bone_LocalToWorld(t, d.offset_x, d.offset_y, &px, &py);
            if (d.relative) {
                b.world_x += px * c.mix_x;
                b.world_y += py * c.mix_y;
            } else {
                b.world_x += (px - b.world_x) * c.mix_x;
                b.world_y += (py - b.world_y) * c.mix_y;
            }
        }
        if (c.mix_scale_x != 0) {
            float sx = std::hypot(b.a, b.c);
            if (sx > 1e-5f) {
                // `want` is the change in length at full mix. For length 2, target 3, no offset
                // and mix 0.5, absolute mode goes to 2.5; relative mode multiplies by 1 + (3 - 1)
                // * 0.5 and goes to 4.
                float want = d.relative ? sx * (t_sx - 1 + d.offset_scale_x) : (t_sx + d.offset_scale_x - sx);
                float f = (sx + want * c.mix_scale_x) / sx;
                b.a *= f, b.c *= f;
            }
        }
        if (c.mix_scale_y != 0) {
            float sy = std::hypot(b.b, b.d);
            if (sy > 1e-5f) {
                float want = d.relative ? sy * (t_sy - 1 + d.offset_scale_y) : (t_sy + d.offset_scale_y - sy);
                float f = (sy + want * c.mix_scale_y) / sy;
                b.b *= f, b.d *= f;
            }
        }
        if (c.mix_shear_y != 0) {
            // Shear swings the Y axis alone, keeping its length, so the scale mixed in above
            // survives. In relative mode 90 is taken off so that an unsheared target adds nothing.
            float rx = std::atan2(b.c, b.a) * kRadDeg;
            float ry = std::atan2(b.d, b.b) * kRadDeg;
            float shear = WrapDegrees(ry - rx);
            float r = d.relative ? (t_shear - 90 + d.offset_shear_y)
                                 : WrapDegrees(t_shear - shear + d.offset_shear_y);
            float angle = (ry + r * c.mix_shear_y) * kDegRad;
            float len = std::hypot(b.b, b.d);
            b.b = std::cos(angle) * len, b.d = std::sin(angle) * len;
        }
        // The matrix was edited directly, so the applied values must be brought back in line:
        // local mode and the IK code start from them.
        Bone_UpdateAppliedTransform(s, bi);
    }
}

namespace {

void CurvePoint(const float* p, float t, float* x, float* y) {
    // p: x0,y0, cx1,cy1, cx2,cy2, x1,y1
    float u = 1 - t;
    // Cubic Bézier weights, which sum to 1; at t = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
    float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    *x = a * p[0] + b * p[2] + c * p[4] + d * p[6];
    *y = a * p[1] + b * p[3] + c * p[5] + d * p[7];
}

}  // namespace

// Path constraint: the bones are laid along the path attachment the target
// slot shows, from `position` on, `spacing` apart.
void PathConstraint_Apply(Skeleton& s, int index) {
    PathConstraint& c = s.path[size_t(index)];
    const PathConstraintData& d = *c.data;
    if (c.mix_rotate == 0 && c.mix_x == 0 && c.mix_y == 0) return;
    const Slot& slot = s.slots[size_t(d.target)];
    const Attachment* path = slot.attachment;
    if (!path || path->type != AttachmentType::Path || d.bones.empty()) return;
    const int vertex_count = path->world_vertices_length / 2;
    // Curves: each vertex is (in handle, point, out handle).
    const int points = vertex_count / 3;
    // A closed path has one more curve, from the last point back to the first: 12 vertices are 4
    // points, so 3 curves open or 4 closed.
    const int curves = path->closed ? points : points - 1;
    if (curves < 1) return;
    std::vector<float>& w = c.scratch;
    // One buffer holds the world vertices, then 8 control floats per curve, then 17 running
    // lengths per curve. The pointers below point into it, so it must not be resized while they
    // are in use.
    w.resize(size_t(path->world_vertices_length) + 2 + size_t(curves) * 8 + size_t(curves) * 17);
    VertexAttachment_ComputeWorldVertices(s, d.target, *path, 0, path->world_vertices_length, w.data(), 0, 2);
    // The control points of each curve and its sampled lengths.
    float* control = w.data() + path->world_vertices_length + 2;
    float* lengths = control + curves * 8;
    float total = 0;
    for (int i = 0; i < curves; ++i) {
        // Curve 0 uses vertices 1, 2, 3 and 4: point, out handle, next in handle, next point. The
        // modulo wraps the last curve of a closed path to vertices 0 and 1.
        int p0 = i * 3 + 1, o0 = i * 3 + 2, i1 = ((i + 1) % points) * 3, p1 = ((i + 1) % points) * 3 + 1;
        float* q = control + i * 8;
        q[0] = w[size_t(p0) * 2], q[1] = w[size_t(p0) * 2 + 1];
        q[2] = w[size_t(o0) * 2], q[3] = w[size_t(o0) * 2 + 1];
        q[4] = w[size_t(i1) * 2], q[5] = w[size_t(i1) * 2 + 1];
        q[6] = w[size_t(p1) * 2], q[7] = w[size_t(p1) * 2 + 1];
        float* l = lengths + i * 17;
        // Lengths run on across curves, so a curve starts at the value the previous one ended on,
        // and `locate` can compare path distances with them directly. They sum 16 straight chords
        // per curve, an approximation.
        l[0] = total;
        float px = q[0], py = q[1];
        for (int k = 1; k <= 16; ++k) {
            float x, y;
            CurvePoint(q, float(k) / 16, &x, &y);
            total += std::hypot(x - px, y - py);
            l[k] = total;
            px = x, py = y;
        }
    }
    // A path collapsed to a point has no direction, and fmod by a zero total would give NaN.
    if (total <= 1e-6f) return;
    // Distance along the path of each bone.
    auto locate = [&](float distance, float* x, float* y, float* angle) {
        // On a closed path of length 400, -50 wraps to 350; on an open one 450 stops at 400, so
        // bones beyond the end gather there.
        if (path->closed) {
            distance = std::fmod(distance, total);
            if (distance < 0) distance += total;
        } else {
            distance = std::clamp(distance, 0.0f, total);
        }
        int curve = 0;
        while (curve < curves - 1 && lengths[curve * 17 + 16] < distance) ++curve;
        const float* l = lengths + curve * 17;
        int k = 1;
        while (k < 16 && l[k] < distance) ++k;
        float span = l[k] - l[k - 1];
        float f = span > 1e-6f ? (distance - l[k - 1]) / span : 0;
        // Turns a distance into a curve parameter by interpolating within a chord: distance 25
        // between samples 2 and 3 at lengths 20 and 30 gives t = 2.5 / 16. This evens out speed
        // along the curve.
        float t = (float(k - 1) + f) / 16;
        const float* q = control + curve * 8;
        CurvePoint(q, t, x, y);
        float ax, ay, bx, by;
        // The tangent is the direction between two points just either side of t, one-sided at the
        // curve's ends.
        CurvePoint(q, std::max(0.0f, t - 0.001f), &ax, &ay);
        CurvePoint(q, std::min(1.0f, t + 0.001f), &bx, &by);
        *angle = std::atan2(by - ay, bx - ax);
    };
    float position = c.position;
    if (d.position_mode == PositionMode::Percent) position *= total;
    for (size_t i = 0; i < d.bones.size(); ++i) {
        Bone& b = s.bones[size_t(d.bones[i])];
        // World length, taken before this bone is turned or scaled; the chain modes and the Length
        // spacing below both use this value.
        float bone_length = b.data->length * std::hypot(b.a, b.c);
        float x, y, angle;
        locate(position, &x, &y, &angle);
        b.world_x += (x - b.world_x) * c.mix_x;
        b.world_y += (y - b.world_y) * c.mix_y;
        if (c.mix_rotate != 0) {
            float r = angle - std::atan2(b.c, b.a) + d.offset_rotation * kDegRad;
            if (d.rotate_mode != RotateMode::Tangent && bone_length > 1e-6f) {
                float nx, ny, na;
                // The chain modes point the bone at the path point one bone length further on,
                // rather than along the tangent.
                locate(position + bone_length, &nx, &ny, &na);
                r = std::atan2(ny - y, nx - x) - std::atan2(b.c, b.a) + d.offset_rotation * kDegRad;
                if (d.rotate_mode == RotateMode::ChainScale) {
                    // On a bend the straight distance is shorter than the bone: 80 against 100
                    // gives 0.8, and mix 0.5 scales the X axis by 0.9.
                    float f = std::hypot(nx - x, ny - y) / bone_length;
                    float g = (f - 1) * c.mix_rotate + 1;
                    b.a *= g, b.c *= g;
                }
            }
            // Wrapped before mixing so that a partial mix turns the short way.
            r = WrapDegrees(r * kRadDeg) * kDegRad * c.mix_rotate;
            float cs = std::cos(r), sn = std::sin(r);
            float a = b.a, bb = b.b, cc = b.c, dd = b.d;
            b.a = cs * a - sn * cc, b.b = cs * bb - sn * dd;
            b.c = sn * a + cs * cc, b.d = sn * bb + cs * dd;
        }
        Bone_UpdateAppliedTransform(s, d.bones[i]);
        // With a path of 400 and four bones, Percent spacing 0.1 steps 40 and Proportional spacing
        // 1 steps 100. Length adds the spacing to the bone's length: 10 + 50 steps 60.
        float step = c.spacing;
        switch (d.spacing_mode) {
            case SpacingMode::Length: step += bone_length; break;
            case SpacingMode::Percent: step *= total; break;
            case SpacingMode::Proportional: step = step * total / float(d.bones.size()); break;
            case SpacingMode::Fixed: break;
        }
        position += step;
    }
}

}  // namespace skel
