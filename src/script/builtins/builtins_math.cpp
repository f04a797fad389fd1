// Random numbers and math, and the family's registrar.
#include "script/builtins/builtins_math.h"

#include <cmath>

#include "core/values/fetch.h"
#include "core/builtins/math_builtins.h"
#include "core/maths/math_epsilon.h"
#include "core/maths/random.h"
#include "script/builtins/builtin_registry.h"

namespace {

// One real in, one real out.
template <double (*F)(double)>
MATH_BUILTIN(real_of_real)
{
    // F is a template argument, so each table row gets a routine of its own with a direct call.
    // args[0] is read without looking at argc: the table states a fixed count of 1, and
    // Code_CallBuiltin fills missing slots up to that count with undefined.
    RValue_SetReal(result, F(KXGetReal(args, 0)));
}

// One float in (single-precision trigonometry), one real out.
template <double (*F)(float)>
MATH_BUILTIN(real_of_float)
{
    RValue_SetReal(result, F(KXGetFloat(args, 0)));
}

template <double (*F)(float, float)>
MATH_BUILTIN(real_of_two_floats)
{
    // The first argument is fetched in a statement of its own because C++ leaves open the order in
    // which the arguments of one call are evaluated. This way a bad first argument is met before a
    // bad second one. The other routines with several arguments do the same.
    const float first = KXGetFloat(args, 0);
    RValue_SetReal(result, F(first, KXGetFloat(args, 1)));
}

// The standard functions are overloaded for several types, and C++20 does not promise that their
// address can be taken. These wrappers give real_of_real one plain double function to name.
double floor_of(double x) { return std::floor(x); }
double ceil_of(double x) { return std::ceil(x); }
double sqr_of(double x) { return x * x; }
double exp_of(double x) { return std::exp(x); }
// No range check is made here: with IEEE doubles, std::log gives minus infinity for 0 and NaN for
// a negative number, and that goes straight into result. log10_of behaves alike.
double ln_of(double x) { return std::log(x); }
double log10_of(double x) { return std::log10(x); }

MATH_BUILTIN(f_random)
{
    RValue_SetReal(result, Math_Random(KXGetReal(args, 0)));
}

MATH_BUILTIN(f_random_range)
{
    const double a = KXGetReal(args, 0);
    RValue_SetReal(result, Math_RandomRange(a, KXGetReal(args, 1)));
}

MATH_BUILTIN(f_irandom)
{
    // The draw is made in 64-bit integers and then stored as a double, which holds whole numbers
    // exactly only up to 2^53; larger results are rounded.
    RValue_SetReal(result, static_cast<double>(Math_IRandom(KXGetInt64(args, 0))));
}

MATH_BUILTIN(f_irandom_range)
{
    const int64_t a = KXGetInt64(args, 0);
    RValue_SetReal(result, static_cast<double>(Math_IRandomRangeInt64(a, KXGetInt64(args, 1))));
}

MATH_BUILTIN(f_random_set_seed)
{
    // Read as unsigned and then reinterpreted as signed, so the upper half of the 32-bit range is
    // accepted too: 4294967295 becomes -1.
    Random_Seed(static_cast<int32_t>(KXGetUint32(args, 0)));
    RValue_SetReal(result, 0.0);
}

MATH_BUILTIN(f_random_get_seed)
{
    // The cast undoes the signed form, so a seed held as -1 is answered as 4294967295, not as a
    // negative number.
    RValue_SetReal(result, static_cast<uint32_t>(Random_GetSeed()));
}

MATH_BUILTIN(f_randomize)
{
    RValue_SetReal(result, Random_Randomize());
}

MATH_BUILTIN(f_random_use_old_version)
{
    // Only a number above 0 turns the old version on; 0 and negative numbers turn it off.
    Random_SetOldVersion(KXGetInt32(args, 0) > 0);
    RValue_SetReal(result, 0.0);
}

MATH_BUILTIN(f_power)
{
    const double x = KXGetReal(args, 0);
    // std::pow sets the edge cases: an exponent of 0 gives 1 for any base, and a negative base
    // with a fractional exponent gives NaN.
    RValue_SetReal(result, std::pow(x, KXGetReal(args, 1)));
}

MATH_BUILTIN(f_logn)
{
    // The base comes first: logn(2, 8) reaches Math_LogN as base 2 and value 8.
    const double base = KXGetReal(args, 0);
    RValue_SetReal(result, Math_LogN(base, KXGetReal(args, 1)));
}

// These five hand argc and args on whole. Their varying entries have a least count of 0, so the
// engine routines can be called with argc 0.
MATH_BUILTIN(f_mean) { RValue_SetReal(result, Math_Mean(argc, args)); }
MATH_BUILTIN(f_median) { RValue_SetReal(result, Math_Median(argc, args)); }
MATH_BUILTIN(f_min) { Math_MinOf(result, argc, args); }
MATH_BUILTIN(f_max) { Math_MaxOf(result, argc, args); }
MATH_BUILTIN(f_choose) { Math_ChooseOf(result, argc, args); }

MATH_BUILTIN(f_clamp)
{
    const double x = KXGetReal(args, 0);
    const double low = KXGetReal(args, 1);
    RValue_SetReal(result, Math_Clamp(x, low, KXGetReal(args, 2)));
}

MATH_BUILTIN(f_lerp)
{
    const double a = KXGetReal(args, 0);
    const double b = KXGetReal(args, 1);
    RValue_SetReal(result, Math_Lerp(a, b, KXGetReal(args, 2)));
}

MATH_BUILTIN(f_math_set_epsilon)
{
    // The result stays undefined.
    Math_SetEpsilonChecked(KXGetReal(args, 0));
}

MATH_BUILTIN(f_math_get_epsilon)
{
    RValue_SetReal(result, Math_GetEpsilon());
}

// Registered with one argument but reads two; a call that passes only one
// must not read past the arguments it was given.
MATH_BUILTIN(f_angle_difference)
{
    const float a = argc > 0 ? KXGetFloat(args, 0) : 0.0f;
    const float b = argc > 1 ? KXGetFloat(args, 1) : 0.0f;
    RValue_SetReal(result, Math_AngleDifference(a, b));
}

// One routine may stand under several names: randomise shares f_randomize, and min3 and max3 reuse
// f_min and f_max with a fixed count of 3. Each name still becomes a record with its own id.
const BuiltinTableEntry kMathBuiltins[] = {
    {"random", f_random, 1, 0},
    {"random_range", f_random_range, 2, 0},
    {"irandom", f_irandom, 1, 0},
    {"irandom_range", f_irandom_range, 2, 0},
    {"random_set_seed", f_random_set_seed, 1, 0},
    {"random_get_seed", f_random_get_seed, 0, 0},
    {"randomize", f_randomize, 0, 0},
    {"randomise", f_randomize, 0, 0},
    {"random_use_old_version", f_random_use_old_version, 1, 0},
    {"abs", real_of_real<Math_Abs>, 1, 0},
    {"round", real_of_real<Math_Round>, 1, 0},
    {"floor", real_of_real<floor_of>, 1, 0},
    {"ceil", real_of_real<ceil_of>, 1, 0},
    {"sign", real_of_real<Math_SignOf>, 1, 0},
    {"frac", real_of_real<Math_Frac>, 1, 0},
    {"sqrt", real_of_real<Math_Sqrt>, 1, 0},
    {"sqr", real_of_real<sqr_of>, 1, 0},
    {"exp", real_of_real<exp_of>, 1, 0},
    {"ln", real_of_real<ln_of>, 1, 0},
    {"log10", real_of_real<log10_of>, 1, 0},
    {"log2", real_of_real<Math_Log2>, 1, 0},
    {"power", f_power, 2, 0},
    {"logn", f_logn, 2, 0},
    {"sin", real_of_float<Math_SnapSin>, 1, 0},
    {"cos", real_of_float<Math_SnapCos>, 1, 0},
    {"tan", real_of_float<Math_SnapTan>, 1, 0},
    {"dsin", real_of_float<Math_SnapDSin>, 1, 0},
    {"dcos", real_of_float<Math_SnapDCos>, 1, 0},
    {"dtan", real_of_float<Math_SnapDTan>, 1, 0},
    {"arcsin", real_of_float<Math_SnapArcSin>, 1, 0},
    {"arccos", real_of_float<Math_SnapArcCos>, 1, 0},
    {"darcsin", real_of_float<Math_SnapDArcSin>, 1, 0},
    {"darccos", real_of_float<Math_SnapDArcCos>, 1, 0},
    {"arctan", real_of_float<Math_SnapArcTan>, 1, 0},
    {"darctan", real_of_float<Math_SnapDArcTan>, 1, 0},
    {"arctan2", real_of_two_floats<Math_SnapArcTan2>, 2, 0},
    {"darctan2", real_of_two_floats<Math_SnapDArcTan2>, 2, 0},
    {"degtorad", real_of_real<Math_DegToRad>, 1, 0},
    {"radtodeg", real_of_real<Math_RadToDeg>, 1, 0},
    {"mean", f_mean, BuiltinArgs(0), 0},
    {"median", f_median, BuiltinArgs(0), 0},
    {"min", f_min, BuiltinArgs(0), 0},
    {"max", f_max, BuiltinArgs(0), 0},
    {"min3", f_min, 3, 0},
    {"max3", f_max, 3, 0},
    {"choose", f_choose, BuiltinArgs(0), 0},
    {"clamp", f_clamp, 3, 1},
    {"lerp", f_lerp, 3, 1},
    {"math_set_epsilon", f_math_set_epsilon, 1, 0},
    {"math_get_epsilon", f_math_get_epsilon, 0, 0},
    {"angle_difference", f_angle_difference, 1, 0},
};

}  // namespace

void MathFamily_RegisterTable(const BuiltinTableEntry* entries, int count)
{
    // Builtin_Register answers the new count, and the record just added is the last one, so its id
    // is that count less 1: the first record of an empty registry answers 1 and has id 0. Marking
    // it as not reading self or other is right only while routines in these tables keep to the
    // MATH_BUILTIN signature, which leaves both unnamed.
    for (int i = 0; i < count; ++i) {
        // The family's routines read their arguments alone (MATH_BUILTIN).
        Builtin_SetSelfUnread(Builtin_Register(entries[i].name, entries[i].routine, entries[i].argCount, entries[i].flag) - 1);
    }
}

void MathFamily_RegisterMath() { MathFamily_RegisterTable(kMathBuiltins); }

void Math_RegisterBuiltins()
{
    // Ids are given out in the order of these calls, so moving one shifts the ids of the records
    // after it. Compiled references are resolved by name, and must be resolved after this has run.
    MathFamily_RegisterTypes();
    MathFamily_RegisterMath();
    MathFamily_RegisterStrings();
    MathFamily_RegisterGeometry();
    MathFamily_RegisterArrays();
}
