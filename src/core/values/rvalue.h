// The value record every script-visible datum travels in: 16 bytes, an
// 8-byte payload, a flags word and a kind word (low 24 bits are the kind).
// String and Array payloads point at reference-counted records
// (core/rvalue_string.h, core/rvalue_array.h). Offers release, copy, the
// kind's display name and the String value makers.
#pragma once

#include <cstdint>

#include "core/values/rvalue_array.h"
#include "core/text/rvalue_string.h"

struct KXObjectBase;

enum RValueKind : uint32_t {
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6,
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,
    VALUE_VEC44 = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_UNSET = 0x00FFFFFF,
};

constexpr uint32_t KIND_MASK = 0x00FFFFFF;

// Flags word bits.
constexpr uint32_t FLAG_ENUMERABLE = 1u << 0;
constexpr uint32_t FLAG_CONFIGURABLE = 1u << 1;
constexpr uint32_t FLAG_WRITABLE = 1u << 2;
constexpr uint32_t FLAG_OWNED_PTR = 1u << 3;
// The attribute bits of a variable or member.
constexpr uint32_t ATTRIBUTE_MASK = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
// Bits 12-31 of an Array value: the owner tag its record checks together with
// the value's address (core/rvalue_array.h). Copies never carry it; code that
// sets attribute bits must keep these bits (or the value loses in-place writes).
constexpr uint32_t FLAG_OWNER_TAG_SHIFT = 12;
constexpr uint32_t FLAG_OWNER_TAG_MASK = 0xFFFFF000u;

// The pointee of an owned Ptr value: deleted through its virtual destructor
// when the value is released.
struct OwnedPointee {
    virtual ~OwnedPointee() = default;
};

// The whole-variable array index.
constexpr int32_t ARRAY_INDEX_NO_INDEX = INT32_MIN;

// An index a game's code computed. The integer conversion answers the
// marker above for NaN, the infinities and numbers outside the 32-bit range,
// which would read or replace the whole variable; it is taken as the index
// next to it, outside every array as the number it came from is.
inline int32_t ArrayIndex_FromCode(int32_t index) { return index == ARRAY_INDEX_NO_INDEX ? index + 1 : index; }

struct RValue {
    union {
        double val;
        int32_t v32;
        int64_t v64;
        void* ptr;
        RValueString* pString;
        RValueArray* pArray;
        KXObjectBase* pObj;
        OwnedPointee* pOwned;
    };
    uint32_t flags;
    uint32_t kind;

    RValueKind Kind() const { return static_cast<RValueKind>(kind & KIND_MASK); }
    // Kinds 1 to 4 carry a payload that must be released before overwriting.
    bool IsHeavy() const { return (((kind & KIND_MASK) - 1) & 0xFFFFFC) == 0; }

    // Copies source into this value, which must hold no heavy payload: kind
    // and flags, then the payload by kind (a String or Array shares the record
    // and takes a reference; an unowned array record is claimed by this value).
    // A copied Ptr never owns its pointee: only one value may delete it.
    void CopyFrom(const RValue& source);
};
static_assert(sizeof(RValue) == 16, "RValue must stay 16 bytes");

// The attribute bits a variable has once written: a first write (the slot
// Unset) makes an ordinary property, listed and writable; a later one keeps
// the slot's own. The written value's bits are not the variable's.
inline uint32_t RValue_AttributesAfterWrite(const RValue& slot)
{
    return slot.Kind() == VALUE_UNSET ? ATTRIBUTE_MASK : slot.flags & ATTRIBUTE_MASK;
}

inline RValue RValue_MakeReal(double d) { RValue v; v.v64 = 0; v.val = d; v.flags = 0; v.kind = VALUE_REAL; return v; }
inline RValue RValue_MakeUndefined() { RValue v; v.v64 = 0; v.flags = 0; v.kind = VALUE_UNDEFINED; return v; }
inline void RValue_SetUndefined(RValue& v) { v.v64 = 0; v.flags = 0; v.kind = VALUE_UNDEFINED; }
// A built-in's Real result; what the slot held is not released.
inline void RValue_SetReal(RValue* out, double d) { *out = RValue_MakeReal(d); }

// Releases the payload by kind (String and Array references, owned Ptr);
// kind and flags stay: the caller stores the next value.
void RValue_Free(RValue* value);
// Releases what the value held, then makes it Real d.
inline void RValue_ReplaceReal(RValue* value, double d)
{
    RValue_Free(value);
    *value = RValue_MakeReal(d);
}
// Display name of the value's kind ("number", "string", ... "unknown").
const char* RValue_KindName(const RValue* value);
// Text of a String value with a record, else null.
const char* RValue_GetStringText(const RValue* value);
// Releases the value and makes it a String of its own copy of text (a null
// text gives length 0 and a null text). False when no record could be made:
// the value is then a String with a null record.
bool RValue_SetString(RValue* value, const char* text);
// The same on storage that holds nothing yet: no release, flags untouched.
RValue* RValue_CreateString(RValue* value, const char* text);
// RValue_SetString of `length` bytes of text (no terminator among them),
// made in one block with the record.
bool RValue_SetStringBytes(RValue* value, const char* text, int32_t length);

// Asks the object runtime whether an object is a function reference; the
// runtime registers it when it starts. Unset: no object is a method.
using IsMethodHook = bool (*)(const KXObjectBase*);
void RValue_SetIsMethodHook(IsMethodHook hook);
IsMethodHook RValue_GetIsMethodHook();  // [for tests]
