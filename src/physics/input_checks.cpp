#include "physics/input_checks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/system/error.h"

void Physics_Refuse(const char* check)
{
    const std::string text = std::string(check) + " ";
    Error_ReportRuntime(text.c_str(), false);
}

bool Physics_CheckFinite(std::initializer_list<float> values, const char* check)
{
    for (float v : values)
        if (!std::isfinite(v)) {
            Physics_Refuse(check);
            return false;
        }
    return true;
}

namespace {

double Cross(const b2Vec2& o, const b2Vec2& a, const b2Vec2& b)
{
    return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
}

}  // namespace

bool Physics_CheckPolygon(const b2Vec2* points, int32_t count)
{
    // Welding as Box2D does: a point closer than half the linear slop to a
    // kept one is dropped.
    std::vector<b2Vec2> kept;
    for (int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) {
            Physics_Refuse("polygon vertices are finite");
            return false;
        }
        bool unique = true;
        for (const b2Vec2& k : kept)
            if (b2DistanceSquared(points[i], k) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop)) unique = false;
        if (unique) kept.push_back(points[i]);
    }
    if (kept.size() < 3) {
        Physics_Refuse("polygon keeps at least 3 vertices after welding and hull");
        return false;
    }
    // Convex hull without collinear points (monotone chain).
    std::sort(kept.begin(), kept.end(), [](const b2Vec2& a, const b2Vec2& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    std::vector<b2Vec2> hull(2 * kept.size() + 1);
    size_t k = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], kept[i]) <= 0.0) --k;
        hull[k++] = kept[i];
    }
    for (size_t i = kept.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && Cross(hull[k - 2], hull[k - 1], kept[i - 1]) <= 0.0) --k;
        hull[k++] = kept[i - 1];
    }
    const size_t hull_count = k > 1 ? k - 1 : k;
    if (hull_count < 3) {
        Physics_Refuse("polygon keeps at least 3 vertices after welding and hull");
        return false;
    }
    double area = 0.0;
    for (size_t i = 0; i < hull_count; ++i) area += Cross(hull[0], hull[i], hull[(i + 1) % hull_count]);
    if (0.5 * area <= double(b2_epsilon)) {
        Physics_Refuse("polygon area > epsilon");
        return false;
    }
    return true;
}

bool Physics_CheckSegments(const b2Vec2* points, int32_t count, bool loop)
{
    const int32_t segments = loop ? count : count - 1;
    for (int32_t i = 0; i < segments; ++i) {
        const b2Vec2& a = points[i];
        const b2Vec2& b = points[(i + 1) % count];
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y) ||
            b2DistanceSquared(a, b) <= b2_linearSlop * b2_linearSlop) {
            Physics_Refuse("segment length > linear slop");
            return false;
        }
    }
    return true;
}
