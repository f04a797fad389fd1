// The record behind an Array value: rows of elements addressed by one
// combined index (row * 32000 + column), shared by reference count and copied
// on write by any holder other than the record's owner. Offers the element
// reads and writes of variables, compiled code and the array built-ins, and
// the shared record of the last failed element access.
//
// The owner is the value that may write in place while the record is shared.
// Values get moved bitwise (stack items through the interpreter's registers,
// stack growth, row growth), so the owner is known by a tag kept in its flags
// word (FLAG_OWNER_TAG_MASK), not by its address: a moved owner stays the
// owner, and its release clears the mark wherever it lies. Copies never
// carry the tag, so a value that later lands at the old address gains
// nothing. `owner` keeps where the owner was when it claimed, for the record.
#pragma once

#include <cstdint>

struct RValue;

struct RValueArrayRow {
    int32_t count;      // elements in the row: its highest column + 1
    // Elements allocated; those past count are not yet in being (any bytes):
    // a growth makes them a Real 0 as the count reaches them. Rows made
    // elsewhere may leave it 0: then exactly count are allocated.
    int32_t capacity;
    RValue* elements;   // count values; null when the row is empty
};
static_assert(sizeof(RValueArrayRow) == 16, "the capacity sits in what was padding");

// Elements a row holds room for: a write up to it needs no allocation.
inline int32_t RValueArray_RowRoom(const RValueArrayRow& row)
{
    return row.capacity > row.count ? row.capacity : row.count;
}

struct RValueArray {
    int32_t refCount;     // values pointing at the record
    uint32_t ownerTag;    // tag the owner carries in its flags; 0 with no owner
    RValueArrayRow* rows; // rowCount entries
    RValue* owner;        // the value that may write in place; null when none
    uint32_t visitMark;   // stamp of the last text conversion that expanded it
    int32_t rowCount;
};

constexpr int32_t ARRAY_ROW_STRIDE = 32000;

// The last failed element access. Reads and writes set it on failure and
// never clear it; the interpreter clears `failed` before an access.
struct ArrayIndexErrorState {
    uint8_t failed;
    int32_t row;
    int32_t column;
    int32_t rowCount;   // 0 when there was no record
    int32_t rowLength;  // -1 when no row was found
};
extern ArrayIndexErrorState ArrayIndexError;
void ArrayIndexError_Reset();  // [for tests]

// Told about every record just before it is freed (the debugger's handle
// table forgets it); unset: nothing is told.
using ArrayFreedHook = void (*)(const RValueArray* record);
void RValueArray_SetFreedHook(ArrayFreedHook hook);

// True when value (a holder of the record) is its owner: it carries the tag.
bool RValueArray_IsOwner(const RValueArray* record, const RValue* value);
// Makes value the owner when the record has none.
void RValueArray_ClaimIfUnowned(RValueArray* record, RValue* value);
// A value that goes away without being released (a result moved to its
// caller) gives up the ownership it holds: the mark is cleared, so a later
// holder may claim the record as though the value had been released.
void RValue_LeaveOwnership(RValue* value);

// New empty record, reference count 1, owned by owner (may be null).
RValueArray* RValueArray_Create(RValue* owner);
// Private one-level copy owned by newOwner; the source loses one reference
// (it has other holders and is not freed). Null gives null.
RValueArray* RValueArray_Copy(RValueArray* source, RValue* newOwner);

// Every index below is a combined index; ARRAY_INDEX_NO_INDEX means the
// variable as a whole where an operation says so.

// Makes value an array it may write (converting or copying it), grows it and
// answers the element; null for a negative row or column.
RValue* RValue_ArrayElementForWrite(RValue* value, int32_t index);
// Reads an element (or the whole variable) into result. False on a failed
// element read: result is then the Real 0 and ArrayIndexError is filled.
bool RValue_ArrayGet(RValue* result, RValue* variable, int32_t index);
// Assigns value to the whole variable or to one element (growing the array).
// The value may become the owner of a record, so it is not const.
void RValue_ArraySet(RValue* variable, RValue* value, int32_t index);
// Stores value into one element of a variable that holds an array record it
// may write; a negative row or column stores nothing and fills ArrayIndexError.
void RValue_ArraySetElement(RValue* variable, RValue* value, int32_t index);
// Read-only lookup without growth; null outside the array ("ARRAY argument is
// unset" reported for an Unset value).
RValue* RValue_AsArrayElement(const RValue* value, int32_t index);

// Makes result an Array owned by it holding one row of count Reals, taken in
// order from the trailing arguments (each a double).
void Array_CreateResult(RValue* result, int count, ...);
