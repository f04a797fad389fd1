// Geometry built-ins: distances, directions and dot products.
#include "core/values/fetch.h"
#include "core/maths/geometry.h"
#include "script/builtins/builtins_math.h"

namespace {

// Whether the first N arguments are all finite Reals, looked over together:
// x - x is 0 for a finite x and NaN for any other, so their sum is 0 only
// when every one is finite.
template <int N>
bool all_plain_finite(const RValue* args)
{
    uint32_t kinds = 0;
    double zero = 0.0;
    for (int i = 0; i < N; ++i) {
        kinds |= args[i].kind;
        zero += args[i].val - args[i].val;
    }
    return (kinds & KIND_MASK) == VALUE_REAL && zero == 0.0;
}

// The arguments in order, read as floats or as reals: the common call of
// finite Reals at once, any other through the fetchers one by one.
template <int N>
struct Floats {
    float v[N];
    explicit Floats(const RValue* args)
    {
        if (all_plain_finite<N>(args)) {
            for (int i = 0; i < N; ++i) v[i] = static_cast<float>(args[i].val);
            return;
        }
        for (int i = 0; i < N; ++i) v[i] = KXGetFloat(args, i);
    }
};

template <int N>
struct Reals {
    double v[N];
    explicit Reals(const RValue* args)
    {
        if (all_plain_finite<N>(args)) {
            for (int i = 0; i < N; ++i) v[i] = args[i].val;
            return;
        }
        for (int i = 0; i < N; ++i) v[i] = KXGetReal(args, i);
    }
};

MATH_BUILTIN(f_point_distance)
{
    const Floats<4> a(args);
    RValue_SetReal(result, Math_PointDistance(a.v[0], a.v[1], a.v[2], a.v[3]));
}

MATH_BUILTIN(f_point_distance_3d)
{
    const Floats<6> a(args);
    RValue_SetReal(result, Math_PointDistance3D(a.v[0], a.v[1], a.v[2], a.v[3], a.v[4], a.v[5]));
}

MATH_BUILTIN(f_point_direction)
{
    const Floats<4> a(args);
    RValue_SetReal(result, Math_PointDirection(a.v[0], a.v[1], a.v[2], a.v[3]));
}

MATH_BUILTIN(f_lengthdir_x)
{
    const Floats<2> a(args);
    RValue_SetReal(result, Math_LengthDirX(a.v[0], a.v[1]));
}

MATH_BUILTIN(f_lengthdir_y)
{
    const Floats<2> a(args);
    RValue_SetReal(result, Math_LengthDirY(a.v[0], a.v[1]));
}

MATH_BUILTIN(f_dot_product)
{
    const Reals<4> a(args);
    RValue_SetReal(result, Math_DotProduct(a.v[0], a.v[1], a.v[2], a.v[3]));
}

MATH_BUILTIN(f_dot_product_3d)
{
    const Reals<6> a(args);
    RValue_SetReal(result, Math_DotProduct3D(a.v[0], a.v[1], a.v[2], a.v[3], a.v[4], a.v[5]));
}

MATH_BUILTIN(f_dot_product_normalised)
{
    const Floats<4> a(args);
    RValue_SetReal(result, Math_DotProductNormalised(a.v[0], a.v[1], a.v[2], a.v[3]));
}

MATH_BUILTIN(f_dot_product_3d_normalised)
{
    const Floats<6> a(args);
    RValue_SetReal(result, Math_DotProduct3DNormalised(a.v[0], a.v[1], a.v[2], a.v[3], a.v[4], a.v[5]));
}

const BuiltinTableEntry kGeometryBuiltins[] = {
    {"point_distance", f_point_distance, 4, 0},
    {"point_distance_3d", f_point_distance_3d, 6, 0},
    {"point_direction", f_point_direction, 4, 0},
    {"lengthdir_x", f_lengthdir_x, 2, 0},
    {"lengthdir_y", f_lengthdir_y, 2, 0},
    {"dot_product", f_dot_product, 4, 0},
    {"dot_product_3d", f_dot_product_3d, 6, 0},
    {"dot_product_normalised", f_dot_product_normalised, 4, 0},
    {"dot_product_normalized", f_dot_product_normalised, 4, 0},
    {"dot_product_3d_normalised", f_dot_product_3d_normalised, 6, 0},
    {"dot_product_3d_normalized", f_dot_product_3d_normalised, 6, 0},
};

}  // namespace

void MathFamily_RegisterGeometry() { MathFamily_RegisterTable(kGeometryBuiltins); }
