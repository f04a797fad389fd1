/*
 * Computes distances, directions, direction components and dot products without keeping any state.
 * Square roots and trigonometry run in double and are rounded back to float at each step, so the
 * placing of the casts decides the last bits of a result. The direction functions share one
 * convention: y grows downwards while angles grow counter-clockwise, hence the sign flips.
 */
#include "core/maths/geometry.h"

#include <cmath>

#include "core/builtins/math_builtins.h"

namespace {

constexpr float SNAP_FRACTION = 0.0001f;

float length_of(float sum_of_squares) { return static_cast<float>(std::sqrt(static_cast<double>(sum_of_squares))); }

// Rounding noise of the float steps shows as a tiny fraction above an integer;
// values just below an integer are left alone.
float snap_to_integer(float v)
{
    // Truncation goes towards zero, so 2.00005 becomes 2 and -2.00005 becomes -2, while 1.99995
    // truncates to 1 and stays as it is. Tiny values of either sign become zero.
    const float whole = std::trunc(v);
    return std::fabs(v - whole) < SNAP_FRACTION ? whole : v;
}

float direction_radians(float direction)
{
    return static_cast<float>(static_cast<double>(direction) * MATH_PI_F / 180.0);
}

}  // namespace

float Math_PointDistance(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    return length_of(dx * dx + dy * dy);
}

float Math_PointDistance3D(float x1, float y1, float z1, float x2, float y2, float z2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float dz = z2 - z1;
    return length_of(dx * dx + dy * dy + dz * dz);
}

float Math_PointDirection(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    // Vertical directions are answered exactly, without the rounding of the arctangent; two equal
    // points give 0.
    if (dx == 0.0f) {
        if (dy > 0.0f) return 270.0f;
        if (dy < 0.0f) return 90.0f;
        return 0.0f;
    }
    // From (0, 0) to (1, 1) the arctangent gives 45, returned as 315; to (1, -1) it gives -45,
    // returned as 45.
    float a = static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)));
    a = static_cast<float>(static_cast<double>(a) * 180.0 / MATH_PI_F);
    // Screen y grows downwards: flip to counter-clockwise.
    return a <= 0.0f ? -a : static_cast<float>(360.0 - static_cast<double>(a));
}

float Math_LengthDirX(float length, float direction)
{
    const float r = direction_radians(direction);
    return snap_to_integer(static_cast<float>(std::cos(static_cast<double>(r))) * length);
}

float Math_LengthDirY(float length, float direction)
{
    const float r = direction_radians(direction);
    // Negated because up is negative y: length 10 at direction 90 gives -10.
    return snap_to_integer(-(static_cast<float>(std::sin(static_cast<double>(r))) * length));
}

double Math_DotProduct(double x1, double y1, double x2, double y2) { return x1 * x2 + y1 * y2; }

double Math_DotProduct3D(double x1, double y1, double z1, double x2, double y2, double z2)
{
    return (x1 * x2 + y1 * y2) + z1 * z2;
}

double Math_DotProductNormalised(float x1, float y1, float x2, float y2)
{
    // The products are summed in double but the squared lengths in float. For (3, 4) and (4, 3)
    // this is 24 / (5 * 5) = 0.96.
    const double dot = static_cast<double>(x1) * x2 + static_cast<double>(y1) * y2;
    const float l1 = length_of(x1 * x1 + y1 * y1);
    const float l2 = length_of(x2 * x2 + y2 * y2);
    return dot / (static_cast<double>(l1) * l2);
}

double Math_DotProduct3DNormalised(float x1, float y1, float z1, float x2, float y2, float z2)
{
    const double dot = (static_cast<double>(x1) * x2 + static_cast<double>(y1) * y2) + static_cast<double>(z1) * z2;
    const float l1 = length_of(x1 * x1 + y1 * y1 + z1 * z1);
    const float l2 = length_of(x2 * x2 + y2 * y2 + z2 * z2);
    return dot / (static_cast<double>(l1) * l2);
}
