// The text form of a value: what `string`, the string fetcher, text drawing
// and the operators' type errors print. Integral reals print without
// decimals, others with two; arrays as "{ { 1,2.50,a },  }"; objects through
// their toString (a hook the object runtime installs).
//
// A conversion never prints an array or object again inside itself: visit
// marks stop repeats the way the runtime always has, and an "on the current
// path" list plus a nesting cap end self-containing values whatever route
// reaches them.
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"

// The growable text of a conversion: cursor at the terminating zero, start of
// the block (memory manager; may be null with capacity 0), capacity in bytes.
void Text_AppendString(char** cursor, char** start, int32_t* capacity, const char* text);
void RValue_AppendText(char** cursor, char** start, int32_t* capacity, const RValue* value);

// A new zero-terminated text of the value (memory manager, owned by the
// caller), built in a block of initialCapacity bytes and trimmed to fit; also
// stored in *out when out is not null.
char* Text_ValueToString(const RValue* value, int32_t initialCapacity, char** out);

// The text form of a real into a caller's buffer ("%.2f" of the largest
// double needs 309 digits before the point).
constexpr int32_t TEXT_REAL_CAPACITY = 400;
void Text_FormatReal(double x, char (&text)[TEXT_REAL_CAPACITY]);

// Object text services, installed by the object runtime.
struct ValueTextHooks {
    // The object's 32-bit visit mark.
    uint32_t* (*visitMark)(KXObjectBase* object) = nullptr;
    // Looks toString up through the prototype chain and, when it is callable,
    // calls it with the object as self into result (which arrives Unset).
    void (*callToString)(KXObjectBase* object, RValue* result) = nullptr;
};
void ValueText_SetHooks(const ValueTextHooks& hooks);
const ValueTextHooks& ValueText_GetHooks();  // [for tests]

// Conversion marks back to their start values and hooks cleared.
void ValueText_Reset();  // [for tests]

// Arrays and objects nested deeper than this print as if already printed.
constexpr int VALUE_TEXT_DEPTH_MAX = 128;
