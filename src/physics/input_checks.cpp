/*
 * Tests shapes, masses and plain numbers against what Box2D can take, and reports the first
 * condition that fails. The Fault functions work out a text naming that condition, empty when
 * everything holds, and the Check functions turn the text into a report and a false result. Mass
 * is judged on the totals a body would have after a change, before Box2D makes its own sums.
 * Polygons pass through two hulls, one in double and then a replay of Box2D's float set-up,
 * because either can fail where the other holds. Nothing is kept between calls and the inputs are
 * only read.
 */
#include "physics/input_checks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/errors/error.h"

// The text is the condition that had to hold, not the failure: a bad pulley ratio is reported as
// "pulley ratio > 0 ".
void Physics_Refuse(const char* check)
{
    const std::string text = std::string(check) + " ";
    Error_ReportRuntime(text.c_str(), false);
}

// Stops at the first bad value, so a call reports at most once; an empty list passes.
bool Physics_CheckFinite(std::initializer_list<float> values, const char* check)
{
    for (float v : values)
        if (!std::isfinite(v)) {
            Physics_Refuse(check);
            return false;
        }
    return true;
}

bool Physics_CheckMagnitude(std::initializer_list<float> values, double bound, const char* what)
{
    for (float v : values)
        if (Physics_Past(std::fabs(double(v)), bound)) {
            Physics_Refuse(Physics_BoundText((std::string("|") + what + "|").c_str(), "<=", bound).c_str());
            return false;
        }
    return true;
}

bool Physics_CheckFault(const std::string& fault)
{
    if (fault.empty()) return true;
    Physics_Refuse(fault.c_str());
    return false;
}

namespace {

// Box2D sums a body's inertia in single precision and then takes the
// centre's share off: the inertia about the centre must stay above the
// rounding of that sum, about a millionth of it for each term.
constexpr double kFloatShare = 1e-6;

// Mass is tested before inertia, so a body failing both is reported for its mass. The terms are
// the number of fixtures summed, 0 when the inertia was given directly.
std::string CentredMassFault(double mass, double inertia_about_origin, double inertia_about_centre, int32_t terms)
{
    if (Physics_Short(mass, kPhysicsMinMass)) return Physics_BoundText("mass", ">=", kPhysicsMinMass);
    if (Physics_Past(mass, kPhysicsMaxMass)) return Physics_BoundText("mass", "<=", kPhysicsMaxMass);
    if (Physics_Short(inertia_about_centre, kPhysicsMinInertia))
        return Physics_BoundText("inertia about the centre of mass", ">=", kPhysicsMinInertia);
    if (Physics_Past(inertia_about_centre, kPhysicsMaxInertia))
        return Physics_BoundText("inertia about the centre of mass", "<=", kPhysicsMaxInertia);
    // The allowance grows with the number of float additions. With one fixture it is 5 millionths:
    // an inertia of 1000 about the origin needs more than 0.005 left about the centre. Small
    // fixtures far from the body's origin are the ones that fail here.
    if (inertia_about_centre <= kFloatShare * (terms + 4) * inertia_about_origin)
        return "inertia about the centre of mass outlasts float rounding";
    return std::string();
}

}  // namespace

// Adds up the body as it would stand after the change without touching it, so a refusal leaves the
// body as it was.
std::string Physics_BodyMassFault(const b2Body* body, const BodyMassChange& change)
{
    double mass = 0.0, cx = 0.0, cy = 0.0, inertia = 0.0;
    int32_t terms = 0;
    // As Box2D sums: fixtures of density 0 add nothing.
    auto add = [&](const b2Shape* shape, float density) {
        if (density == 0.0f) return;
        b2MassData m;
        shape->ComputeMass(&m, density);
        mass += m.mass;
        // Centres are weighted by mass here and divided by the total after the loop. The inertias
        // can simply be added because ComputeMass gives each about the body's origin, not about
        // the shape's own centre.
        cx += double(m.mass) * m.center.x;
        cy += double(m.mass) * m.center.y;
        inertia += m.I;
        ++terms;
    };
    if (change.added != nullptr) add(change.added, change.added_density);
    if (body != nullptr)
        for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
            if (f != change.removed) add(f->GetShape(), f == change.changed ? change.density : f->GetDensity());
    if (mass == 0.0) return std::string();  // Box2D gives the body a mass of 1 and no turning
    cx /= mass;
    cy /= mass;
    // Parallel axis rule: mass 2 centred at (3, 4) with inertia 60 about the origin leaves 60 - 2
    // * 25 = 10 about the centre.
    return CentredMassFault(mass, inertia, inertia - mass * (cx * cx + cy * cy), terms);
}

bool Physics_CheckBodyMass(const b2Body* body, const BodyMassChange& change)
{
    return Physics_CheckFault(Physics_BodyMassFault(body, change));
}

bool Physics_CheckMassData(float mass, b2Vec2 centre, float inertia, bool fixed_rotation)
{
    if (!Physics_CheckMagnitude({centre.x, centre.y}, kPhysicsMaxLength, "centre of mass")) return false;
    const float m = mass > 0.0f ? mass : 1.0f;
    // The same float expression Box2D evaluates, so both round alike. Mass 2 at (1, 0) with
    // inertia 2 leaves 0 and is refused; the negated comparison refuses a NaN too.
    if (inertia > 0.0f && !fixed_rotation && !(inertia - m * b2Dot(centre, centre) > 0.0f)) {
        Physics_Refuse("inertia > mass * |centre|^2");
        return false;
    }
    // A body that does not turn has no inertia to judge, so only its mass is bounded.
    if (!(inertia > 0.0f) || fixed_rotation) {
        if (Physics_Short(m, kPhysicsMinMass)) return Physics_CheckFault(Physics_BoundText("mass", ">=", kPhysicsMinMass));
        if (Physics_Past(m, kPhysicsMaxMass)) return Physics_CheckFault(Physics_BoundText("mass", "<=", kPhysicsMaxMass));
        return true;
    }
    const double centred = double(inertia) - double(m) * (double(centre.x) * centre.x + double(centre.y) * centre.y);
    return Physics_CheckFault(CentredMassFault(m, inertia, centred, 0));
}

namespace {

// Twice the signed area of the triangle o, a, b: positive for a counter-clockwise turn with y up,
// 0 for points in a line. (0,0), (1,0), (0,1) gives 1.
double Cross(const b2Vec2& o, const b2Vec2& a, const b2Vec2& b)
{
    return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
}

constexpr const char* kHullFault = "polygon keeps at least 3 vertices after welding and hull";
constexpr const char* kAreaFault = "polygon area > epsilon";

// Box2D's own set-up of the points, step for step in single precision: on
// points nearly in a line its rounding can keep fewer than 3 of them, fail
// to close the hull in 8 steps, or leave no area where the exact sums leave
// some, and each of these stops the process.
std::string SinglePrecisionFault(const b2Vec2* points, int32_t count)
{
    // The caller has already refused larger counts, so this array cannot overflow.
    b2Vec2 ps[b2_maxPolygonVertices];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        bool unique = true;
        for (int32_t j = 0; j < n && unique; ++j)
            unique = !(b2DistanceSquared(points[i], ps[j]) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop));
        if (unique) ps[n++] = points[i];
    }
    if (n < 3) return kHullFault;
    int32_t i0 = 0;
    // The rightmost point, lowest on a tie, is certain to be on the hull, so the walk can start
    // and end there.
    for (int32_t i = 1; i < n; ++i)
        if (ps[i].x > ps[i0].x || (ps[i].x == ps[i0].x && ps[i].y < ps[i0].y)) i0 = i;
    int32_t hull[b2_maxPolygonVertices];
    int32_t m = 0;
    for (int32_t ih = i0;;) {
        // Rounding can keep the walk from returning to its start; without this stop it would write
        // past the hull array.
        if (m >= b2_maxPolygonVertices) return kHullFault;
        hull[m] = ih;
        int32_t ie = 0;
        for (int32_t j = 1; j < n; ++j) {
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[hull[m]], v = ps[j] - ps[hull[m]];
            // A negative cross puts j outside the candidate edge, so j replaces it. On a tie the
            // farther point wins, which drops middle points: from (0,0), (2,0) beats (1,0).
            const float c = b2Cross(r, v);
            if (c < 0.0f || (c == 0.0f && v.LengthSquared() > r.LengthSquared())) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    if (m < 3) return kHullFault;
    b2Vec2 vs[b2_maxPolygonVertices];
    for (int32_t i = 0; i < m; ++i) vs[i] = ps[hull[i]];
    for (int32_t i = 0; i < m; ++i)
        if (!((vs[i + 1 < m ? i + 1 : 0] - vs[i]).LengthSquared() > b2_epsilon * b2_epsilon)) return kHullFault;
    // The area as its centroid and its mass sum it: triangles from the first point.
    float area = 0.0f;
    for (int32_t i = 0; i < m; ++i) area += 0.5f * b2Cross(vs[i] - vs[0], (i + 1 < m ? vs[i + 1] : vs[0]) - vs[0]);
    return area > b2_epsilon ? std::string() : kAreaFault;
}

}  // namespace

std::string Physics_PolygonFault(const b2Vec2* points, int32_t count)
{
    // Comes first because the float pass copies the points into arrays of this size.
    if (count > b2_maxPolygonVertices) return Physics_BoundText("polygon count", "<=", b2_maxPolygonVertices);
    // Welding as Box2D does: a point closer than half the linear slop to a
    // kept one is dropped.
    std::vector<b2Vec2> kept;
    for (int32_t i = 0; i < count; ++i) {
        // Must precede the sort: a NaN coordinate would break the ordering std::sort relies on.
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return "polygon vertices are finite";
        if (Physics_Past(std::fabs(points[i].x), kPhysicsMaxLength) || Physics_Past(std::fabs(points[i].y), kPhysicsMaxLength))
            return Physics_BoundText("|polygon vertices|", "<=", kPhysicsMaxLength);
        bool unique = true;
        for (const b2Vec2& k : kept)
            if (b2DistanceSquared(points[i], k) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop)) unique = false;
        if (unique) kept.push_back(points[i]);
    }
    if (kept.size() < 3) return kHullFault;
    // Convex hull without collinear points (monotone chain).
    std::sort(kept.begin(), kept.end(), [](const b2Vec2& a, const b2Vec2& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    std::vector<b2Vec2> hull(2 * kept.size() + 1);
    size_t k = 0;
    // Lower chain, left to right. A point is popped unless the turn through it is strictly to the
    // left, so (1,0) goes between (0,0) and (2,0).
    for (size_t i = 0; i < kept.size(); ++i) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], kept[i]) <= 0.0) --k;
        hull[k++] = kept[i];
    }
    // Upper chain, walked back from the right. The floor t keeps it from popping points of the
    // finished lower chain.
    for (size_t i = kept.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && Cross(hull[k - 2], hull[k - 1], kept[i - 1]) <= 0.0) --k;
        hull[k++] = kept[i - 1];
    }
    // The walk ends on its first point again, so the last entry is dropped: a square leaves 5
    // entries and 4 corners.
    const size_t hull_count = k > 1 ? k - 1 : k;
    if (hull_count < 3) return kHullFault;
    double area = 0.0;
    for (size_t i = 0; i < hull_count; ++i) area += Cross(hull[0], hull[i], hull[(i + 1) % hull_count]);
    if (0.5 * area <= double(b2_epsilon)) return kAreaFault;
    // Takes the points in their given order, not the sorted ones, since which point welding keeps
    // depends on that order.
    return SinglePrecisionFault(points, count);
}

bool Physics_CheckPolygon(const b2Vec2* points, int32_t count) { return Physics_CheckFault(Physics_PolygonFault(points, count)); }

bool Physics_CheckSegments(const b2Vec2* points, int32_t count, bool loop)
{
    // Four points make 3 segments, or 4 in a loop, where the index wraps from point 3 to 0. A loop
    // of one point is a segment of no length and is refused.
    const int32_t segments = loop ? count : count - 1;
    for (int32_t i = 0; i < segments; ++i) {
        const b2Vec2& a = points[i];
        const b2Vec2& b = points[(i + 1) % count];
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y) ||
            b2DistanceSquared(a, b) <= b2_linearSlop * b2_linearSlop) {
            Physics_Refuse("segment length > linear slop");
            return false;
        }
        if (!Physics_CheckMagnitude({a.x, a.y, b.x, b.y}, kPhysicsMaxLength, "segment ends")) return false;
    }
    return true;
}
