/*
 * Point, rectangle, circle and triangle tests that share no state and give their answer as a plain
 * return value. The point tests compare directly, while the rectangle tests first sort their
 * corners or reduce the question to single points: the triangle case asks Point_InTriangle about
 * each corner, the circle case looks at the nearest point and then the corners.
 */
#include "runner/collision/geometry_tests.h"

#include <algorithm>
#include <cmath>

bool Point_InTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3)
{
    // Solves w = u * e1 + v * e2 from the corner x1, y1. With corners (0,0), (4,0), (0,4) the
    // point (1,1) gives u = v = 0.25 and is inside; (2,2) gives u + v = 1 and is outside, so the
    // edge opposite the first corner does not count.
    const float e1x = x2 - x1, e1y = y2 - y1, e2x = x3 - x1, e2y = y3 - y1, wx = px - x1, wy = py - y1;
    const float a = e1x * e1x + e1y * e1y, b = e1x * e2x + e1y * e2y, c = e1x * wx + e1y * wy;
    const float d = e2x * e2x + e2y * e2y, e = e2x * wx + e2y * wy;
    const float inv = 1.0f / (a * d - b * b);
    const float u = (d * c - b * e) * inv, v = (a * e - b * c) * inv;
    return u >= 0.0f && v >= 0.0f && u + v < 1.0f;
}

int Geometry_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2)
{
    return x1 <= px && px <= x2 && y1 <= py && py <= y2 ? 1 : 0;
}

int Geometry_PointInCircle(float px, float py, float cx, float cy, float r)
{
    const float dx = px - cx, dy = py - cy;
    return r >= std::sqrt(dx * dx + dy * dy) ? 1 : 0;
}

int Geometry_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                  float dy2)
{
    const float sl = std::min(sx1, sx2), sr = std::max(sx1, sx2), st = std::min(sy1, sy2), sb = std::max(sy1, sy2);
    const float dl = std::min(dx1, dx2), dr = std::max(dx1, dx2), dt = std::min(dy1, dy2), db = std::max(dy1, dy2);
    // Containment must be tested before overlap, since a contained rectangle overlaps too and
    // would otherwise return 2.
    if (sl >= dl && sr <= dr && st >= dt && sb <= db) return 1;
    // Axis-aligned rectangles meet (a corner inside or crossing edges)
    // exactly when both spans overlap, edges included.
    return sl <= dr && dl <= sr && st <= db && dt <= sb ? 2 : 0;
}

int Geometry_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                                 float x3, float y3)
{
    const float cx[4] = {sx1, sx2, sx1, sx2}, cy[4] = {sy1, sy1, sy2, sy2};
    int inside = 0;
    for (int k = 0; k < 4; ++k) inside += Point_InTriangle(cx[k], cy[k], x1, y1, x2, y2, x3, y3);
    return inside == 4 ? 1 : inside > 0 ? 2 : 0;
}

int Geometry_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r)
{
    // Clamping the centre gives the rectangle's nearest point; if that is out of reach, nothing
    // meets. For a rectangle 0 to 4 on both axes, centre (6,2) and r 2, the nearest point is (4,2)
    // at squared distance 4, so the shapes touch and the result is 2.
    const float nx = std::clamp(cx, std::min(sx1, sx2), std::max(sx1, sx2));
    const float ny = std::clamp(cy, std::min(sy1, sy2), std::max(sy1, sy2));
    const float r2 = r * r;
    auto within = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r2; };
    if (!within(nx, ny)) return 0;
    // The farthest point of a rectangle from any centre is a corner, so four corners within reach
    // prove that the whole rectangle is.
    return within(sx1, sy1) && within(sx2, sy1) && within(sx1, sy2) && within(sx2, sy2) ? 1 : 2;
}
