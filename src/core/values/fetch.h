// Argument fetchers of built-in routines and the lenient conversions of the
// value operators.
//
// A fetcher (KXGet*) reads args[index], converts what it can and raises a
// fatal error naming the running built-in (CurrentBuiltin), the argument
// (index + 1) and its kind for what it cannot; when the error returns it
// answers its default. Strings and objects reach the numeric fetchers through
// JS_ToNumber.
//
// A lenient conversion (RValue_As*) parses text, reads an array through its
// first element (made writable and created as Real 0 when missing; an array
// still found 128 levels down is reported as an array) and reports other
// kinds with a short message.
//
// Texts that KXGetString makes for non-string arguments live in a scratch list
// until the caller of the built-in releases it (Fetch_ReleaseScratch).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/values/number_convert.h"
#include "core/values/rvalue.h"

bool KXGetBool(const RValue* args, int index);
uint32_t KXGetUint32(const RValue* args, int index);
int64_t KXGetInt64(const RValue* args, int index);
// Any kind, out of line; the fetchers below read a Real in place, and the
// Real ones an Int32 too (a whole constant a compiler pushed as one).
int32_t Fetch_Int32(const RValue* args, int index);
double Fetch_Real(const RValue* args, int index);
float Fetch_Float(const RValue* args, int index);

inline int32_t KXGetInt32(const RValue* args, int index)
{
    const RValue& v = args[index];
    if (v.Kind() != VALUE_REAL) return Fetch_Int32(args, index);
    // The range first: a NaN or an infinity fails it too, so a whole
    // number in range costs one test.
    if (__builtin_expect(v.val > -2147483649.0 && v.val < 2147483648.0, 1)) return static_cast<int32_t>(v.val);
    return Number_IsNonFinite(v.val) ? 0 : INT32_MIN;
}
inline double KXGetReal(const RValue* args, int index)
{
    const RValue& v = args[index];
    if (v.Kind() != VALUE_REAL) return v.Kind() == VALUE_INT32 ? double(v.v32) : Fetch_Real(args, index);
    return Number_IsNonFinite(v.val) ? 0.0 : v.val;
}
inline float KXGetFloat(const RValue* args, int index)
{
    const RValue& v = args[index];
    if (v.Kind() != VALUE_REAL) return v.Kind() == VALUE_INT32 ? float(v.v32) : Fetch_Float(args, index);
    return Number_IsNonFinite(v.val) ? 0.0f : static_cast<float>(v.val);
}
intptr_t KXGetPtrOrInt(const RValue* args, int index);
// Any kind, out of line; the fetchers below read a String's record in place.
const char* Fetch_StringOrNull(const RValue* args, int index);
// The record's text for a String; a scratch text for a Real, Bool, Int32,
// Int64 or Object. Null for a String without a record and after an error
// (when the report returns to the built-in): for the built-ins that answer
// such an argument by doing nothing.
inline const char* KXGetStringOrNull(const RValue* args, int index)
{
    const RValue& v = args[index];
    if (v.Kind() == VALUE_STRING) return v.pString != nullptr ? v.pString->text : nullptr;
    return Fetch_StringOrNull(args, index);
}
// The same, but never null: those are the empty text, so no caller reads
// through a null.
inline const char* KXGetString(const RValue* args, int index)
{
    const char* text = KXGetStringOrNull(args, index);
    return text != nullptr ? text : "";
}

// Short names for built-in bodies that read many arguments; a file brings
// them in with `using namespace builtin_args;`.
namespace builtin_args {
inline int32_t I(const RValue* args, int index) { return KXGetInt32(args, index); }
inline float F(const RValue* args, int index) { return KXGetFloat(args, index); }
inline double D(const RValue* args, int index) { return KXGetReal(args, index); }
inline bool B(const RValue* args, int index) { return KXGetBool(args, index); }
// A colour argument.
inline uint32_t C(const RValue* args, int index) { return static_cast<uint32_t>(KXGetInt32(args, index)); }
}  // namespace builtin_args

double RValue_AsReal(RValue* value);
int32_t RValue_AsInt32(RValue* value);
int64_t RValue_AsInt64(RValue* value);
intptr_t RValue_AsPtr(RValue* value);
bool RValue_AsBool(RValue* value);

// Scratch texts: take a mark before calling a built-in, release to it after.
// Inline: every built-in call takes one, and most make no text.
extern size_t g_fetch_scratch_count;
void Fetch_ReleaseScratchTo(size_t mark);
inline size_t Fetch_ScratchMark() { return g_fetch_scratch_count; }
inline void Fetch_ReleaseScratch(size_t mark)
{
    if (g_fetch_scratch_count > mark) Fetch_ReleaseScratchTo(mark);
}
// Frees every scratch text and the list.
void Fetch_Reset();  // [for tests]
