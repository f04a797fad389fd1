// Directions, vector components, distances and dot products in the screen's
// convention (y down, directions counter-clockwise as seen).
#include <gtest/gtest.h>

#include <cmath>

#include "core/maths/geometry.h"

namespace {

// Expected angles follow the drawn direction: (10,10) to (9,11) goes left and down, giving 225.
// Coincident points must give 0, and a vertical difference of either signed zero must give 180
// when pointing left.
TEST(Geometry, PointDirectionTable)
{
    const struct {
        float x1, y1, x2, y2;
        float want;
    } cases[] = {
        {0, 0, 1, 1, 315},  {0, 0, 1, -1, 45},  {0, 0, -1, 0, 180}, {0, 0, 0, -1, 90},
        {0, 0, 0, 0, 0},    {0, 0, 0, 5, 270},  {0, 0, 1, 0, 0},    {10, 10, 9, 11, 225},
        {5, 5, 4, 4, 135},  {0, 0, -1, -0.0f, 180},
    };
    for (const auto& c : cases) {
        // The comparison is exact, with no tolerance, so a change in rounding fails here too.
        EXPECT_EQ(Math_PointDirection(c.x1, c.y1, c.x2, c.y2), c.want)
            << "(" << c.x1 << "," << c.y1 << ") to (" << c.x2 << "," << c.y2 << ")";
    }
    // Between the axes the float steps show.
    const float a = static_cast<float>(std::atan2(-2.0, 1.0));
    // The divisor is pi rounded to float, and the angle is narrowed before and after scaling;
    // other rounding steps could change the last bits.
    const float deg = static_cast<float>(static_cast<double>(a) * 180.0 / 3.1415927410125732);
    // With y down, atan2 yields about -63.43 here; negating it gives the counter-clockwise angle.
    EXPECT_EQ(Math_PointDirection(0, 0, 1, -2), -deg);
}

TEST(Geometry, LengthDirSnapsOnlyJustAboveIntegers)
{
    // x(10,60) falls about 4.8e-7 short of 5 and must stay unsnapped.
    const struct {
        const char* what;
        double got, want;
    } cases[] = {
        {"x(10,90)", Math_LengthDirX(10, 90), 0.0},
        {"y(10,90)", Math_LengthDirY(10, 90), -10.0},
        {"y(10,180)", Math_LengthDirY(10, 180), 0.0},
        {"y(3,30)", Math_LengthDirY(3, 30), -1.5},
        {"x(10,60)", Math_LengthDirX(10, 60), 4.9999995231628418},
        {"x(10,0)", Math_LengthDirX(10, 0), 10.0},
        {"x(10,180)", Math_LengthDirX(10, 180), -10.0},
        {"y(10,270)", Math_LengthDirY(10, 270), 10.0},
        {"x(2,45)", Math_LengthDirX(2, 45), static_cast<double>(static_cast<float>(std::cos(static_cast<double>(static_cast<float>(45 * 3.1415927410125732 / 180)))) * 2.0f)},
    };
    // -0.0 compares equal to 0.0, so this loop can't see a zero's sign.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // cos(90 degrees) is a tiny negative float: snapped to zero, sign kept.
    EXPECT_TRUE(std::signbit(Math_LengthDirX(10, 90)));
}

TEST(Geometry, DistancesInSinglePrecision)
{
    EXPECT_EQ(Math_PointDistance(0, 0, 3, 4), 5.0f);
    EXPECT_EQ(Math_PointDistance(1, 1, 1, 1), 0.0f);
    EXPECT_EQ(Math_PointDistance3D(0, 0, 0, 2, 3, 6), 7.0f);
    const float d = Math_PointDistance(0.1f, 0.2f, 0.4f, 0.6f);
    const float dx = 0.4f - 0.1f, dy = 0.6f - 0.2f;
    // Squares and sum stay in float; only the root is taken in double.
    EXPECT_EQ(d, static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy))));
}

TEST(Geometry, DotProducts)
{
    EXPECT_EQ(Math_DotProduct(1, 2, 3, 4), 11);
    EXPECT_EQ(Math_DotProduct3D(1, 2, 3, 4, 5, 6), 32);
    EXPECT_EQ(Math_DotProductNormalised(1, 0, 0, 1), 0);
    // (18 + 32) / (5 * 10) = 1.
    EXPECT_EQ(Math_DotProductNormalised(3, 4, 6, 8), 1);
    EXPECT_EQ(Math_DotProductNormalised(1, 0, -2, 0), -1);
    EXPECT_EQ(Math_DotProduct3DNormalised(0, 0, 2, 0, 0, 5), 1);
    // A zero-length vector yields NaN, which equals nothing, itself included, hence isnan.
    EXPECT_TRUE(std::isnan(Math_DotProductNormalised(0, 0, 0, 0)));
    EXPECT_TRUE(std::isnan(Math_DotProduct3DNormalised(0, 0, 0, 0, 0, 0)));
}

}  // namespace
