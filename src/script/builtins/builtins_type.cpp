// Type tests and conversions: is_*, typeof, real, bool, string, int64, ptr.
#include "core/values/fetch.h"
#include "core/builtins/type_builtins.h"
#include "script/builtins/builtins_math.h"

namespace {

// Each kind used in the table below yields its own plain function, because a table row holds a
// function without any extra data. The answer is a real 1 or 0, not a VALUE_BOOL as f_bool gives.
template <RValueKind Kind>
MATH_BUILTIN(is_kind)
{
    *result = RValue_MakeReal(Value_IsKind(&args[0], Kind) ? 1.0 : 0.0);
}

MATH_BUILTIN(f_typeof)
{
    RValue_SetString(result, RValue_KindName(&args[0]));
}

MATH_BUILTIN(f_real)
{
    // A real is read straight from its field; other kinds go through the conversion.
    const double x = args[0].Kind() == VALUE_REAL ? args[0].val : RValue_AsReal(&args[0]);
    *result = RValue_MakeReal(x);
}

MATH_BUILTIN(f_bool)
{
    *result = RValue_MakeReal(RValue_AsBool(&args[0]) ? 1.0 : 0.0);
    // Only the tag changes here, after the assignment above, which would otherwise overwrite it.
    result->kind = VALUE_BOOL;
}

MATH_BUILTIN(f_string) { Value_ToString(result, &args[0]); }

MATH_BUILTIN(f_int64)
{
    const int64_t n = RValue_AsInt64(&args[0]);
    result->v64 = n;
    result->flags = 0;
    result->kind = VALUE_INT64;
}

MATH_BUILTIN(f_ptr)
{
    const intptr_t p = RValue_AsPtr(&args[0]);
    // Clears all 64 payload bits first, since a 32-bit pointer would fill just half of them.
    result->v64 = 0;
    result->ptr = reinterpret_cast<void*>(p);
    result->flags = 0;  // owns nothing
    result->kind = VALUE_PTR;
}

// A further kind test needs no new function, just a row naming its kind.
const BuiltinTableEntry kTypeBuiltins[] = {
    {"is_real", is_kind<VALUE_REAL>, 1, 0},
    {"is_string", is_kind<VALUE_STRING>, 1, 0},
    {"is_array", is_kind<VALUE_ARRAY>, 1, 0},
    {"is_ptr", is_kind<VALUE_PTR>, 1, 0},
    {"is_vec3", is_kind<VALUE_VEC3>, 1, 0},
    {"is_undefined", is_kind<VALUE_UNDEFINED>, 1, 0},
    {"is_int32", is_kind<VALUE_INT32>, 1, 0},
    {"is_vec4", is_kind<VALUE_VEC4>, 1, 0},
    {"is_matrix", is_kind<VALUE_VEC44>, 1, 0},
    {"is_int64", is_kind<VALUE_INT64>, 1, 0},
    {"is_bool", is_kind<VALUE_BOOL>, 1, 0},
    {"typeof", f_typeof, 1, 0},
    {"real", f_real, 1, 0},
    {"bool", f_bool, 1, 0},
    {"string", f_string, 1, 0},
    {"int64", f_int64, 1, 0},
    {"ptr", f_ptr, 1, 0},
};

}  // namespace

void MathFamily_RegisterTypes() { MathFamily_RegisterTable(kTypeBuiltins); }
