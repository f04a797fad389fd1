/*
 * Turns script values of mixed kinds into C++ numbers, pointers and texts along two routes. The
 * fetchers take an argument array and an index, switch on the kind and end in wrong_kind; the
 * lenient conversions first pass through_arrays and end in lenient_error. The routes also read
 * text differently: numeric fetchers want the whole text to be a number, lenient conversions take
 * the number it begins with. Texts made for non-string arguments go onto one scratch stack shared
 * by nested built-in calls, so each caller takes its mark before the call and releases back to it
 * afterwards.
 */
#include "core/values/fetch.h"

#include <cmath>

#include "core/values/builtin_function.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/values/number_convert.h"
#include "core/values/value_text.h"

BuiltinFunction* CurrentBuiltin = nullptr;

// Number of live entries in g_scratch, and also the mark a caller takes. It has external linkage
// because the inline mark and release functions in the header read it.
size_t g_fetch_scratch_count = 0;

namespace {

// A stack of owned text blocks. Slots at or past the count are stale or not yet written and must
// not be read.
char** g_scratch = nullptr;
size_t g_scratch_capacity = 0;

const char* builtin_name() { return CurrentBuiltin != nullptr ? CurrentBuiltin->name : ""; }

void wrong_kind(const RValue* args, int index, const char* expecting)
{
    Error_Fatal("%s argument %d incorrect type (%s) expecting a %s", builtin_name(), index + 1,
                RValue_KindName(&args[index]), expecting);
}

// The number of a String or Object argument; NaN when an object does not convert.
double to_number(const RValue* value)
{
    // The status of JS_ToNumber is dropped: a failed conversion leaves its output untouched, so
    // this preset NaN becomes the answer.
    RValue number = RValue_MakeReal(JS_NaN());
    JS_ToNumber(&number, value);
    return number.val;
}

// Keeps a text block until the caller of the built-in releases the scratch.
const char* keep_scratch(char* text)
{
    // The list is full when count and capacity meet. Room doubles from 16 (16, 32, 64), and the
    // first growth hands MM_REALLOC a null block.
    if (g_fetch_scratch_count == g_scratch_capacity) {
        const size_t capacity = g_scratch_capacity == 0 ? 16 : g_scratch_capacity * 2;
        g_scratch = static_cast<char**>(MM_REALLOC(g_scratch, capacity * sizeof(char*)));
        g_scratch_capacity = capacity;
    }
    g_scratch[g_fetch_scratch_count++] = text;
    return text;
}

// NaN and infinities become 0 before the truncation sees them. The lenient conversions below call
// the truncation directly, without this step.
int32_t int32_of_real(double x) { return Number_IsNonFinite(x) ? 0 : Number_TruncInt32(x); }
uint32_t uint32_of_real(double x)
{
    // Going through 64 bits makes the result wrap modulo 2^32: -1.0 gives 4294967295 and
    // 4294967297.0 gives 1.
    return Number_IsNonFinite(x) ? 0u : static_cast<uint32_t>(static_cast<uint64_t>(Number_TruncInt64(x)));
}
int64_t int64_of_real(double x) { return Number_IsNonFinite(x) ? 0 : Number_TruncInt64(x); }

// Arrays followed through their first elements before the value counts as
// an array (of the wrong kind): an array holding itself would otherwise be
// copied without end, each copy's first element the array again.
constexpr int LENIENT_ARRAY_DEPTH_MAX = 128;

// Follows an array value to its first element until a non-array is reached.
RValue* through_arrays(RValue* value)
{
    // The loop also ends on a null, from the caller or from the element access, so callers test
    // for null before they read a kind. At the depth limit the array itself comes back and lands
    // in the caller's default case.
    for (int depth = 0; value != nullptr && value->Kind() == VALUE_ARRAY; ++depth) {
        if (depth == LENIENT_ARRAY_DEPTH_MAX) return value;
        value = RValue_ArrayElementForWrite(value, 0);
    }
    return value;
}

void lenient_error(const RValue* value, const char* family)
{
    // No built-in or argument position is named, as wrong_kind does, because a lenient conversion
    // knows just the value; family tells which conversion was asked for.
    if (value->Kind() == VALUE_UNSET) Error_Fatal("%s argument is unset", family);
    else Error_Fatal("%s argument incorrect type %d", family, static_cast<int>(value->Kind()));
}

}  // namespace

// Frees from the top down. With five texts and a mark of 2, entries 4, 3 and 2 go, and the two
// that belong to outer calls stay valid. The list itself is kept for reuse.
void Fetch_ReleaseScratchTo(size_t mark)
{
    while (g_fetch_scratch_count > mark) MM_FREE(g_scratch[--g_fetch_scratch_count]);
}

void Fetch_Reset()
{
    // The texts go first, since their pointers live in the list. The capacity must return to 0
    // with the pointer, or the next keep_scratch would skip its allocation and write through null.
    Fetch_ReleaseScratchTo(0);
    if (g_scratch != nullptr) MM_FREE(g_scratch);
    g_scratch = nullptr;
    g_scratch_capacity = 0;
}

// Each kind has its own test: a Real of 0.5, a negative one or NaN is false, while a Bool with any
// non-zero payload is true. Strings and objects are refused here, not converted.
bool KXGetBool(const RValue* args, int index)
{
    const RValue& v = args[index];
    switch (v.Kind()) {
    case VALUE_REAL: return v.val > 0.5;
    case VALUE_BOOL: return v.val != 0.0;  // NaN counts as true
    case VALUE_INT32: return v.v32 > 0;
    case VALUE_INT64: return v.v64 > 0;
    default: wrong_kind(args, index, "Number (KXGB)"); return false;
    }
}

int32_t Fetch_Int32(const RValue* args, int index)
{
    const RValue& v = args[index];
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return int32_of_real(v.val);
    case VALUE_STRING:
    case VALUE_OBJECT: return int32_of_real(to_number(&v));
    case VALUE_INT32: return v.v32;
    // Keeps the low 32 bits, so 4294967297 gives 1.
    case VALUE_INT64: return static_cast<int32_t>(v.v64);
    default: wrong_kind(args, index, "Number (KXGI32)"); return 0;
    }
}

uint32_t KXGetUint32(const RValue* args, int index)
{
    const RValue& v = args[index];
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return uint32_of_real(v.val);
    case VALUE_STRING:
    case VALUE_OBJECT: return uint32_of_real(to_number(&v));
    case VALUE_INT32: return static_cast<uint32_t>(v.v32);
    case VALUE_INT64: return static_cast<uint32_t>(v.v64);
    default: wrong_kind(args, index, "Number (KXGU32)"); return 0;
    }
}

int64_t KXGetInt64(const RValue* args, int index)
{
    const RValue& v = args[index];
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return int64_of_real(v.val);
    case VALUE_STRING:
    case VALUE_OBJECT: return int64_of_real(to_number(&v));
    case VALUE_INT32: return v.v32;
    case VALUE_INT64: return v.v64;
    default: wrong_kind(args, index, "Number"); return 0;
    }
}

double Fetch_Real(const RValue* args, int index)
{
    const RValue& v = args[index];
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return Number_IsNonFinite(v.val) ? 0.0 : v.val;
    case VALUE_STRING:
    case VALUE_OBJECT: return to_number(&v);  // NaN and infinities pass unchanged
    case VALUE_INT32: return v.v32;
    case VALUE_INT64: return static_cast<double>(v.v64);
    default: wrong_kind(args, index, "Number (KXGR)"); return 0.0;
    }
}

// Strings and objects end in the error here, although Fetch_Real converts them.
float Fetch_Float(const RValue* args, int index)
{
    const RValue& v = args[index];
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return Number_IsNonFinite(v.val) ? 0.0f : static_cast<float>(v.val);
    case VALUE_INT32: return static_cast<float>(v.v32);
    case VALUE_INT64: return static_cast<float>(v.v64);
    default: wrong_kind(args, index, "Number (KXGF)"); return 0.0f;
    }
}

intptr_t KXGetPtrOrInt(const RValue* args, int index)
{
    const RValue& v = args[index];
    switch (v.Kind()) {
    // A Real passes through 32 bits, so a full address has to arrive as an Int64 or a pointer. The
    // answer after an error is -1, not 0.
    case VALUE_REAL: return Number_TruncInt32(v.val);
    case VALUE_INT32: return v.v32;
    // Pointers and 64-bit integers are kept whole.
    case VALUE_INT64: return static_cast<intptr_t>(v.v64);
    case VALUE_PTR: return reinterpret_cast<intptr_t>(v.ptr);
    default: wrong_kind(args, index, "Number or Pointer"); return -1;
    }
}

const char* Fetch_StringOrNull(const RValue* args, int index)
{
    const RValue& v = args[index];
    switch (v.Kind()) {
    case VALUE_STRING: return RValue_GetStringText(&v);
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_OBJECT: {
        // The append gets buffer, cursor and capacity by address so that it can move the text to a
        // larger block. Hence start is handed to the scratch list after the call, when it names
        // the final block.
        int32_t capacity = 16;
        auto* start = static_cast<char*>(MM_ALLOC_CLEAR(static_cast<size_t>(capacity)));
        char* cursor = start;
        RValue_AppendText(&cursor, &start, &capacity, &v);
        return keep_scratch(start);
    }
    default: wrong_kind(args, index, "String (KXGS)"); return nullptr;
    }
}

double RValue_AsReal(RValue* value)
{
    RValue* v = through_arrays(value);
    if (v == nullptr) return 0.0;
    switch (v->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return v->val;
    // Text after the number is ignored: "12abc" gives 12 here, where the numeric fetchers get NaN.
    case VALUE_STRING: return Number_ParseReal(RValue_GetStringText(v));
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return static_cast<double>(v->v64);
    case VALUE_UNDEFINED: return 0.0;
    default: lenient_error(v, "REAL"); return 0.0;
    }
}

int32_t RValue_AsInt32(RValue* value)
{
    RValue* v = through_arrays(value);
    if (v == nullptr) return 0;
    switch (v->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return Number_TruncInt32(v->val);
    // Text saturates where an Int64 is cut: "3000000000" gives 2147483647, the Int64 3000000000
    // gives -1294967296.
    case VALUE_STRING: return Number_ParseInt32(RValue_GetStringText(v));
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return static_cast<int32_t>(v->v64);
    case VALUE_PTR: return static_cast<int32_t>(reinterpret_cast<intptr_t>(v->ptr));
    case VALUE_UNDEFINED: return 0;
    default: lenient_error(v, "I32"); return 0;
    }
}

int64_t RValue_AsInt64(RValue* value)
{
    RValue* v = through_arrays(value);
    if (v == nullptr) return 0;
    switch (v->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return Number_TruncInt64(v->val);
    case VALUE_STRING: return Number_ParseInt64(RValue_GetStringText(v), 10);
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return v->v64;
    case VALUE_PTR: return reinterpret_cast<intptr_t>(v->ptr);
    case VALUE_UNDEFINED: return 0;
    default: lenient_error(v, "I64"); return 0;
    }
}

intptr_t RValue_AsPtr(RValue* value)
{
    RValue* v = through_arrays(value);
    if (v == nullptr) return 0;
    switch (v->Kind()) {
    // Pointer-sized results keep all 64 bits.
    case VALUE_REAL:
    case VALUE_BOOL: return static_cast<intptr_t>(Number_TruncInt64(v->val));
    // Text is read as hexadecimal, with or without 0x: "10" gives 16.
    case VALUE_STRING: return static_cast<intptr_t>(Number_ParseInt64(RValue_GetStringText(v), 16));
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return static_cast<intptr_t>(v->v64);
    case VALUE_PTR: return reinterpret_cast<intptr_t>(v->ptr);
    // An object answers with its own address; the other lenient conversions report it as a wrong
    // type.
    case VALUE_OBJECT: return reinterpret_cast<intptr_t>(v->pObj);
    case VALUE_UNDEFINED: return 0;
    default: lenient_error(v, "PTR"); return 0;
    }
}

bool RValue_AsBool(RValue* value)
{
    RValue* v = through_arrays(value);
    if (v == nullptr) return false;
    switch (v->Kind()) {
    case VALUE_REAL:
    // A Bool shares the 0.5 threshold here, so a NaN payload is false, unlike in KXGetBool.
    case VALUE_BOOL: return v->val > 0.5;
    case VALUE_STRING: return Number_ParseReal(RValue_GetStringText(v)) > 0.5;
    case VALUE_INT32: return v->v32 > 0;
    case VALUE_INT64: return v->v64 > 0;
    case VALUE_PTR: return reinterpret_cast<intptr_t>(v->ptr) > 0;
    case VALUE_UNDEFINED: return false;
    default: lenient_error(v, "bool"); return false;
    }
}
