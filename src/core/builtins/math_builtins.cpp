#include "core/builtins/math_builtins.h"

#include <cmath>
#include <cstring>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/maths/math_epsilon.h"
#include "core/memory/memory.h"
#include "core/maths/random.h"

namespace {

constexpr float SNAP_LIMIT = 1e-5f;
constexpr double COS_SNAP_LIMIT = 9.999999747378752e-6;

float to_radians(float degrees) { return static_cast<float>(static_cast<double>(degrees) * MATH_PI_F / 180.0); }
float to_degrees(double radians) { return static_cast<float>(radians * 180.0 / MATH_PI_F); }

bool outside_unit(float x) { return x < -1.0f || x > 1.0f; }

// Index of the value whose real is smallest (or largest); ties keep the
// earliest; -1 for no values. Every value is read, in order.
int pick_extreme(int count, const RValue* values, bool largest)
{
    if (count <= 0) return -1;
    int best_index = 0;
    double best = KXGetReal(values, 0);
    for (int i = 1; i < count; ++i) {
        const double x = KXGetReal(values, i);
        if (largest ? x > best : x < best) {
            best = x;
            best_index = i;
        }
    }
    return best_index;
}

int pick_random(int count)
{
    // Through a float, as the index always was: large counts lose precision.
    const int index = static_cast<int>(static_cast<float>(Random_Int(count)));
    return index > count - 1 ? count - 1 : index;
}

// Releases the result and makes it a copy of values[index] (the Real 0 for -1).
__attribute__((noinline)) void set_any_copy_or_zero(RValue* result, const RValue* values, int index)
{
    if (index >= 0 && &values[index] == result) return;
    if (result->IsHeavy()) RValue_Free(result);
    RValue_SetUndefined(*result);
    if (index < 0) *result = RValue_MakeReal(0.0);
    else result->CopyFrom(values[index]);
}

inline void set_copy_or_zero(RValue* result, const RValue* values, int index)
{
    // A Real or an Int32 over a result holding nothing: its copy is its bits
    // (no owner tag to drop, nothing to count), with no call.
    if (index >= 0 && &values[index] != result && !result->IsHeavy() &&
        (values[index].Kind() == VALUE_REAL || values[index].Kind() == VALUE_INT32)) {
        const RValue& value = values[index];
        result->v64 = value.Kind() == VALUE_INT32 ? uint64_t(uint32_t(value.v32)) : value.v64;
        result->flags = value.flags & ~FLAG_OWNER_TAG_MASK;
        result->kind = value.kind;
        return;
    }
    set_any_copy_or_zero(result, values, index);
}

}  // namespace

double Math_Random(double x) { return Random_Real(x); }

double Math_RandomRange(double a, double b)
{
    const double low = a < b ? a : b;
    const double high = a < b ? b : a;
    return low + Random_Real(1.0) * (high - low);
}

int64_t Math_IRandom(int64_t n)
{
    // Wrapping steps: the extreme n ask for the opposite extreme, never trap.
    const auto un = static_cast<uint64_t>(n);
    return Random_Int64Below(static_cast<int64_t>(n >= 0 ? un + 1 : un - 1));
}

int64_t Math_IRandomRangeInt64(int64_t a, int64_t b)
{
    const int64_t low = a < b ? a : b;
    const int64_t high = a < b ? b : a;
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
    return static_cast<int64_t>(static_cast<uint64_t>(Random_Int64Below(static_cast<int64_t>(span))) +
                                static_cast<uint64_t>(low));
}

double Math_Round(double x)
{
    const double r = std::nearbyint(x);  // the default rounding: halves to even
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return -2147483648.0;
    return r;
}

double Math_Frac(double x) { return x - std::trunc(x); }

double Math_SignOf(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

double Math_Abs(double x) { return std::fabs(x); }

double Math_Sqrt(double x)
{
    if (x < 0.0) {
        Error_ReportRuntime("Cannot apply sqrt to negative number.", false);
        return 0.0;
    }
    return std::sqrt(x);
}

double Math_Log2(double x) { return std::log(x) / std::log(2.0); }

double Math_LogN(double base, double x) { return std::log(x) / std::log(base); }

double Math_Clamp(double x, double low, double high)
{
    const double raised = x < low ? low : x;
    return high < raised ? high : raised;
}

double Math_Lerp(double a, double b, double t) { return a + t * (b - a); }

double Math_DegToRad(double x) { return x * MATH_PI_F / 180.0; }

double Math_RadToDeg(double x) { return x * 180.0 / MATH_PI_F; }

void Math_SetEpsilonChecked(double x)
{
    if (x >= 0.0 && x < 1.0) Math_SetEpsilon(x == 0.0 ? 1e-11 : x);
}

double Math_AngleDifference(float a, float b)
{
    float d = a - b;
    d = std::fmod(d, 360.0f);
    d = d + 540.0f;
    d = std::fmod(d, 360.0f);
    d = d - 180.0f;
    return d;
}

double Math_Snap(float r) { return std::fabs(r) < SNAP_LIMIT ? 0.0 : static_cast<double>(r); }

double Math_SnapSin(float x) { return Math_Snap(static_cast<float>(std::sin(static_cast<double>(x)))); }
double Math_SnapCos(float x) { return Math_Snap(static_cast<float>(std::cos(static_cast<double>(x)))); }
double Math_SnapTan(float x) { return Math_Snap(static_cast<float>(std::tan(static_cast<double>(x)))); }

double Math_SnapDSin(float degrees) { return Math_SnapSin(to_radians(degrees)); }
double Math_SnapDCos(float degrees) { return Math_SnapCos(to_radians(degrees)); }
double Math_SnapDTan(float degrees) { return Math_SnapTan(to_radians(degrees)); }

double Math_SnapArcSin(float x)
{
    if (outside_unit(x)) {
        Error_ReportRuntime("Error in function arcsin().", false);
        return 0.0;
    }
    return Math_Snap(static_cast<float>(std::asin(static_cast<double>(x))));
}

double Math_SnapArcCos(float x)
{
    if (outside_unit(x)) {
        Error_ReportRuntime("Error in function arccos().", false);
        return 0.0;
    }
    return Math_Snap(static_cast<float>(std::acos(static_cast<double>(x))));
}

double Math_SnapDArcSin(float x)
{
    if (outside_unit(x)) {
        Error_ReportRuntime("Error in function arcsin().", false);
        return 0.0;
    }
    return Math_Snap(to_degrees(std::asin(static_cast<double>(x))));
}

double Math_SnapDArcCos(float x)
{
    if (outside_unit(x)) {
        Error_ReportRuntime("Error in function arccos().", false);
        return 0.0;
    }
    return Math_Snap(to_degrees(std::acos(static_cast<double>(x))));
}

double Math_SnapArcTan(float x) { return Math_Snap(static_cast<float>(std::atan(static_cast<double>(x)))); }
double Math_SnapDArcTan(float x) { return Math_Snap(to_degrees(std::atan(static_cast<double>(x)))); }

double Math_SnapArcTan2(float y, float x)
{
    return Math_Snap(static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x))));
}

double Math_SnapDArcTan2(float y, float x)
{
    return Math_Snap(to_degrees(std::atan2(static_cast<double>(y), static_cast<double>(x))));
}

double Math_Mean(int count, const RValue* values)
{
    if (count <= 0) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += KXGetReal(values, i);
    return sum / count;
}

double Math_Median(int count, const RValue* values)
{
    if (count <= 0) return 0.0;
    constexpr int LOCAL = 32;
    double local[LOCAL];
    double* reals = count <= LOCAL ? local : static_cast<double*>(MM_ALLOC(static_cast<size_t>(count) * sizeof(double)));
    for (int i = 0; i < count; ++i) reals[i] = KXGetReal(values, i);
    // Insertion sort: the ordering (0 only for an exact difference of 0) is
    // not a strict weak order once NaN is among the values, and this sort
    // stays inside the array whatever the comparisons answer.
    for (int i = 1; i < count; ++i) {
        const double x = reals[i];
        int j = i;
        while (j > 0 && !(reals[j - 1] - x == 0.0 || reals[j - 1] - x < 0.0)) {
            reals[j] = reals[j - 1];
            --j;
        }
        reals[j] = x;
    }
    const double median = reals[count / 2];
    if (reals != local) MM_FREE(reals);
    return median;
}

namespace {

// A Real or an Int32 (the only kinds extreme_of_two takes) read as
// KXGetReal reads it.
inline double plain_number(const RValue& v)
{
    if ((v.kind & KIND_MASK) == VALUE_INT32) return double(v.v32);
    return Number_IsNonFinite(v.val) ? 0.0 : v.val;
}

// Two Reals or Int32s over a result holding nothing (the commonest call):
// pick_extreme and set_copy_or_zero's answer with no loop and no call.
// False, nothing written, for any other call.
inline bool extreme_of_two(RValue* result, int count, const RValue* values, bool largest)
{
    static_assert(VALUE_REAL < 8 && VALUE_INT32 < 8);
    constexpr uint32_t kPlain = 1u << VALUE_REAL | 1u << VALUE_INT32;
    if (count != 2) return false;
    const uint32_t first = values[0].kind & KIND_MASK, second = values[1].kind & KIND_MASK;
    if (((first | second) & ~7u) != 0 || ((kPlain >> first) & (kPlain >> second) & 1) == 0 || result->IsHeavy() ||
        result == &values[0] || result == &values[1])
        return false;
    const double a = plain_number(values[0]), b = plain_number(values[1]);
    const RValue& value = values[(largest ? b > a : b < a) ? 1 : 0];
    result->v64 = value.Kind() == VALUE_INT32 ? uint64_t(uint32_t(value.v32)) : value.v64;
    result->flags = value.flags & ~FLAG_OWNER_TAG_MASK;
    result->kind = value.kind;
    return true;
}

// Any other call, out of line: the two's path saves no registers.
__attribute__((noinline)) void extreme_of_any(RValue* result, int count, const RValue* values, bool largest)
{
    set_copy_or_zero(result, values, pick_extreme(count, values, largest));
}

}  // namespace

void Math_MinOf(RValue* result, int count, const RValue* values)
{
    if (!extreme_of_two(result, count, values, false)) extreme_of_any(result, count, values, false);
}

void Math_MaxOf(RValue* result, int count, const RValue* values)
{
    if (!extreme_of_two(result, count, values, true)) extreme_of_any(result, count, values, true);
}

void Math_ChooseOf(RValue* result, int count, const RValue* values)
{
    set_copy_or_zero(result, values, count > 0 ? pick_random(count) : -1);
}
