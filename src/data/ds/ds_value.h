// What every data structure shares about the values it stores: the marks of
// owned nested structures, the comparison tolerance, owned-copy helpers and
// the one-line text form (hexadecimal of a little-endian byte record). Readers
// of the text form take outside input: counts are checked against the bytes
// left, and a refused text answers false.
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"
#include "core/values/value_compare.h"

struct CStream;

// Bits above the kind of a stored real: the real is the handle of a nested
// list (ListMark) or map (MapMark) that the container owns.
constexpr uint32_t ListMark = 0x40000000u;
constexpr uint32_t MapMark = 0x80000000u;

// Tolerance of every real comparison inside the structures.
extern double DsEpsilon;
constexpr double DS_EPSILON_DEFAULT = 1e-08;

// A marked element: a real (low 16 bits of the kind word 0) with a mark.
inline bool Ds_IsMapMarked(const RValue& v) { return (v.kind & 0xFFFFu) == 0 && (v.kind & MapMark) != 0; }
inline bool Ds_IsListMarked(const RValue& v) { return (v.kind & 0xFFFFu) == 0 && (v.kind & ListMark) != 0; }

// RValue_Compare with the structures' tolerance.
inline int Ds_Compare(const RValue* left, const RValue* right) { return RValue_Compare(left, right, DsEpsilon); }

// Releases what a slot holds and leaves it undefined; a value without a
// payload to release is not passed to RValue_Free.
inline void DsValue_Release(RValue* slot)
{
    if (slot->IsHeavy()) RValue_Free(slot);
    RValue_SetUndefined(*slot);
}
// Releases the target and makes it an owned copy of source (flag bits
// included); safe when both share a payload or are the same value. Inline
// for the commonest stores (a real over a value without a payload, a text
// over its own record), which take or drop no reference.
void DsValue_AssignOther(RValue* target, const RValue* source);
[[gnu::always_inline]] inline void DsValue_Assign(RValue* target, const RValue* source)
{
    if (target == source) return;
    const bool plain = !target->IsHeavy() && source->Kind() == VALUE_REAL;
    if (plain || (target->Kind() == VALUE_STRING && source->Kind() == VALUE_STRING && target->pString == source->pString)) {
        if (plain) target->v64 = source->v64;
        target->flags = source->flags & ~FLAG_OWNER_TAG_MASK;
        target->kind = source->kind;
        return;
    }
    DsValue_AssignOther(target, source);
}
// A copy for a script: as DsValue_Assign, then the top 8 bits of the kind
// word cleared so no mark is visible.
inline void DsValue_AssignUnmarked(RValue* target, const RValue* source)
{
    DsValue_Assign(target, source);
    target->kind &= 0x00FFFFFFu;
}

// Visitor of stored values for the collector's marking pass.
using DsValueVisitor = void (*)(RValue* value, void* context);

// How ReadValue decodes one value.
enum DsValueForm : int {
    DS_FORM_CURRENT = 0,
    DS_FORM_OLDEST = 1,  // kind, real, text: always all three
    DS_FORM_OLDER = 2,   // kind, then a real, a text or an older array
};

// Arrays nested deeper than this inside one stored value are written as
// undefined, and refused by the readers: the cut-off of a chain built on
// purpose. No game nests so deep; the walks keep their path on the heap.
constexpr int DS_VALUE_DEPTH_MAX = 512;

// Appends the value form of one value; unsupported kind words go out alone
// and are reported on the error console. An array nested deeper than
// DS_VALUE_DEPTH_MAX or inside itself is written as undefined (the next
// Ds_FinishText says so on the debug console, naming the built-in); once
// the stream holds more than a text of the bound's half, nothing more is
// written (Ds_FinishText then refuses the text).
void WriteValue(CStream* stream, const RValue* value);
// Releases the target and reads one value into it. False when the bytes
// cannot be a value (a count or length beyond what is left, nesting too
// deep): the target is then undefined and the whole text must be refused.
bool ReadValue(RValue* value, CStream* stream, DsValueForm form);

// Writing: a stream with the tag written; Ds_FinishText turns it into the
// caller-owned upper-case hexadecimal text (memory manager), or answers null
// with the runtime error "<built-in> :: result is too long" for a text past
// the text bound (core/size_limits.h).
char* Ds_FinishText(CStream* stream);
// Reading: decodes a hexadecimal text (either case, an even number of
// digits and nothing else) into the stream; false for anything else, and
// for a text whose first s32 is neither tag (told before the rest is decoded).
bool Ds_DecodeText(CStream* stream, const char* text, int32_t tag, int32_t older_tag);
// Bytes between the position and the end of the decoded text.
int64_t Ds_BytesLeft(const CStream* stream);
// Reads an s32 count of items that take at least minBytes each; false for a
// negative count or one the bytes left cannot hold. A count cut off by the
// end of the text reads 0.
bool Ds_ReadCount(CStream* stream, int64_t minBytes, int32_t* count);

// The smallest value form takes 4 bytes (a kind word alone).
constexpr int64_t DS_MIN_VALUE_BYTES = 4;

// Grows a slot array of oldCapacity slots to capacity slots (new slots read
// as real 0); the process ends when it cannot.
RValue* DsSlots_Grow(RValue* items, int32_t oldCapacity, int64_t capacity);
// Releases slots 0 .. count - 1 and frees the array.
void DsSlots_Free(RValue* items, int32_t count);
