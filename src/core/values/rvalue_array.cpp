// Array records: the owner rule, copy on write, growth and element access.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/values/kind_scan.h"
#include "core/values/rvalue.h"

ArrayIndexErrorState ArrayIndexError = {};

void ArrayIndexError_Reset() { ArrayIndexError = {}; }

namespace {

constexpr uint32_t OWNER_TAG_LIMIT = FLAG_OWNER_TAG_MASK >> FLAG_OWNER_TAG_SHIFT;

uint32_t g_last_owner_tag = 0;

uint32_t owner_tag_of(const RValue* value) { return value->flags >> FLAG_OWNER_TAG_SHIFT; }

// Tags only need to differ from the tags of values that might still sit at
// the same address; a running counter that skips 0 is enough.
void make_owner(RValueArray* record, RValue* value)
{
    if (!value) {
        record->owner = nullptr;
        record->ownerTag = 0;
        return;
    }
    g_last_owner_tag = g_last_owner_tag >= OWNER_TAG_LIMIT ? 1 : g_last_owner_tag + 1;
    record->owner = value;
    record->ownerTag = g_last_owner_tag;
    value->flags = (value->flags & ~FLAG_OWNER_TAG_MASK) | (g_last_owner_tag << FLAG_OWNER_TAG_SHIFT);
}

// Makes `value`, which does not hold the record, its owner. A value that
// owns an array of its own keeps that tag, and the record takes it too: the
// value stays the owner of both, and its release frees only the mark on
// the array it holds.
void make_owner_of_other(RValueArray* record, RValue* value)
{
    const uint32_t tag = owner_tag_of(value);
    if (tag == 0) return make_owner(record, value);
    record->owner = value;
    record->ownerTag = tag;
}

struct SplitIndex {
    int32_t row;
    int32_t column;
};

// Truncating division: the column has the sign of the index.
SplitIndex split_index(int32_t index) { return {index / ARRAY_ROW_STRIDE, index % ARRAY_ROW_STRIDE}; }

void fill_index_error(const RValueArray* record, SplitIndex at)
{
    ArrayIndexError.failed = 1;
    ArrayIndexError.row = at.row;
    ArrayIndexError.column = at.column;
    ArrayIndexError.rowCount = record ? record->rowCount : 0;
    const bool row_found = record && at.row >= 0 && at.row < record->rowCount;
    ArrayIndexError.rowLength = row_found ? record->rows[at.row].count : -1;
}

// New space is zeroed here as well as by the memory manager, so a grown
// element reads as Real 0 whatever manager is linked.
void grow_rows(RValueArray* record, int32_t count)
{
    const size_t old_count = static_cast<size_t>(record->rowCount);
    void* block = MM_REALLOC(record->rows, static_cast<size_t>(count) * sizeof(RValueArrayRow));
    record->rows = static_cast<RValueArrayRow*>(block);
    std::memset(record->rows + old_count, 0, (static_cast<size_t>(count) - old_count) * sizeof(RValueArrayRow));
    record->rowCount = count;
}

// A row grows into its spare room without an allocation; past it the room
// doubles (a first allocation is exact, as array_create asks), so writes in
// order reallocate a logarithmic number of times. A large row grows in place
// where the heap can extend it, so it is neither copied nor has its pages
// touched again; else it moves. Columns stay below the row stride, and so
// does the room. The new elements come into being here as Real 0: the room
// past the count is never cleared ahead.
void grow_row(RValueArrayRow* row, int32_t count)
{
    const size_t old_count = static_cast<size_t>(row->count);
    if (count > RValueArray_RowRoom(*row)) {
        const int32_t room = RValueArray_RowRoom(*row);
        const int64_t grown = room > 0 ? int64_t{room} * 2 : count;
        const int32_t capacity = static_cast<int32_t>(std::clamp<int64_t>(grown, count, std::max(count, ARRAY_ROW_STRIDE)));
        // Only the address of the old elements is kept: it is compared,
        // never read, once the block has moved.
        const auto was = reinterpret_cast<uintptr_t>(row->elements);
        auto* const moved = static_cast<RValue*>(MM_RESIZE(row->elements, static_cast<size_t>(capacity) * sizeof(RValue)));
        // Moved bitwise; an element that owns a nested array takes the
        // ownership along, or it would lose its in-place writes.
        if (was != 0 && reinterpret_cast<uintptr_t>(moved) != was) {
            for (size_t i = RValue_FindKind(moved, old_count, VALUE_ARRAY, 1); i < old_count;
                 i += 1 + RValue_FindKind(moved + i + 1, old_count - i - 1, VALUE_ARRAY, 1)) {
                RValue& element = moved[i];
                RValueArray* nested = element.pArray;
                if (nested != nullptr && reinterpret_cast<uintptr_t>(nested->owner) == was + i * sizeof(RValue) &&
                    nested->ownerTag == owner_tag_of(&element))
                    nested->owner = &element;
            }
        }
        row->elements = moved;
        row->capacity = capacity;
    }
    std::memset(static_cast<void*>(row->elements + old_count), 0, (static_cast<size_t>(count) - old_count) * sizeof(RValue));
    row->count = count;
}

// Holds its own reference to a value's payload while the value's storage may
// go away: the source of an assignment can live inside the array being
// released, grown or replaced (a = a[0], a[5] = a[0]).
struct PinnedValue {
    RValue value;
    explicit PinnedValue(const RValue* source)
    {
        value = *source;
        value.flags &= ~(FLAG_OWNER_TAG_MASK | FLAG_OWNED_PTR);
        if (value.Kind() == VALUE_STRING && value.pString) ++value.pString->refCount;
        if (value.Kind() == VALUE_ARRAY && value.pArray) ++value.pArray->refCount;
    }
    ~PinnedValue() { RValue_Free(&value); }
    PinnedValue(const PinnedValue&) = delete;
    PinnedValue& operator=(const PinnedValue&) = delete;
};

// Release, undefined, copy.
void assign(RValue* target, const RValue* source)
{
    if (target == source) return;
    PinnedValue pinned(source);
    RValue_Free(target);
    RValue_SetUndefined(*target);
    target->CopyFrom(pinned.value);
}

// Gives the variable an array record it may write: a non-array becomes an
// Array, a missing record is created, a shared record owned by someone else
// is replaced by a private copy.
RValueArray* writable_record(RValue* variable)
{
    if (variable->Kind() != VALUE_ARRAY) {
        RValue_Free(variable);
        variable->kind = VALUE_ARRAY;
        variable->pArray = nullptr;
    }
    if (!variable->pArray) {
        variable->pArray = RValueArray_Create(variable);
    } else if (!RValueArray_IsOwner(variable->pArray, variable) && variable->pArray->refCount != 1) {
        variable->pArray = RValueArray_Copy(variable->pArray, variable);
    }
    return variable->pArray;
}

void set_element(RValueArray* record, const RValue* source, int32_t index)
{
    const SplitIndex at = split_index(index);
    if (at.row >= record->rowCount) grow_rows(record, at.row + 1);
    if (at.row < 0 || at.column < 0) {
        fill_index_error(record, at);
        return;
    }
    RValueArrayRow& row = record->rows[at.row];
    if (at.column >= row.count) grow_row(&row, at.column + 1);
    RValue* element = &row.elements[at.column];
    RValue_Free(element);
    RValue_SetUndefined(*element);
    element->CopyFrom(*source);
}

}  // namespace

bool RValueArray_IsOwner(const RValueArray* record, const RValue* value)
{
    return record->ownerTag != 0 && record->ownerTag == owner_tag_of(value);
}

void RValueArray_ClaimIfUnowned(RValueArray* record, RValue* value)
{
    if (!record->owner) make_owner(record, value);
}

void RValue_LeaveOwnership(RValue* value)
{
    if (value->Kind() != VALUE_ARRAY || value->pArray == nullptr) return;
    if (RValueArray_IsOwner(value->pArray, value)) make_owner(value->pArray, nullptr);
    value->flags &= ~FLAG_OWNER_TAG_MASK;
}

RValueArray* RValueArray_Create(RValue* owner)
{
    auto* record = static_cast<RValueArray*>(MM_ALLOC_CLEAR(sizeof(RValueArray)));
    record->refCount = 1;
    make_owner(record, owner);
    return record;
}

RValueArray* RValueArray_Copy(RValueArray* source, RValue* newOwner)
{
    if (!source) return nullptr;
    RValueArray* copy = RValueArray_Create(newOwner);
    copy->rowCount = source->rowCount;
    if (copy->rowCount >= 1) {
        copy->rows = static_cast<RValueArrayRow*>(MM_ALLOC_CLEAR(static_cast<size_t>(copy->rowCount) * sizeof(RValueArrayRow)));
    } else {
        copy->rowCount = 0;
    }
    for (int32_t r = 0; r < copy->rowCount; ++r) {
        const RValueArrayRow& from = source->rows[r];
        if (from.count < 1) continue;
        RValueArrayRow& to = copy->rows[r];
        to.elements = static_cast<RValue*>(MM_ALLOC_CLEAR(static_cast<size_t>(from.count) * sizeof(RValue)));
        to.count = from.count;
        for (int32_t c = 0; c < from.count; ++c) to.elements[c].CopyFrom(from.elements[c]);
    }
    --source->refCount;
    return copy;
}

RValue* RValue_ArrayElementForWrite(RValue* value, int32_t index)
{
    const SplitIndex at = split_index(index);
    if (value->Kind() == VALUE_ARRAY && value->pArray) {
        if (!RValueArray_IsOwner(value->pArray, value) && value->pArray->refCount != 1) {
            value->pArray = RValueArray_Copy(value->pArray, value);
        }
    } else {
        RValue_Free(value);
        value->flags = 0;
        value->v64 = 0;
        value->kind = VALUE_ARRAY;
        value->pArray = RValueArray_Create(value);
    }
    RValueArray* record = value->pArray;
    if (at.row >= record->rowCount) grow_rows(record, at.row + 1);
    if (at.row < 0 || at.column < 0) return nullptr;
    RValueArrayRow& row = record->rows[at.row];
    if (at.column >= row.count) grow_row(&row, at.column + 1);
    return &row.elements[at.column];
}

bool RValue_ArrayGet(RValue* result, RValue* variable, int32_t index)
{
    if (variable->Kind() != VALUE_ARRAY) {
        if (index != ARRAY_INDEX_NO_INDEX) Error_Fatal("trying to index a variable which is not an array");
        assign(result, variable);
        return true;
    }
    RValueArray* record = variable->pArray;
    if (record) RValueArray_ClaimIfUnowned(record, variable);
    if (index == ARRAY_INDEX_NO_INDEX) {
        assign(result, variable);
        return true;
    }
    const SplitIndex at = split_index(index);
    if (!record || at.row < 0 || at.row >= record->rowCount || at.column < 0 ||
        at.column >= record->rows[at.row].count) {
        fill_index_error(record, at);
        // Released so a result that held a string or array does not leak it.
        RValue_Free(result);
        result->kind = VALUE_REAL;
        result->val = 0.0;
        return false;
    }
    assign(result, &record->rows[at.row].elements[at.column]);
    return true;
}

void RValue_ArraySet(RValue* variable, RValue* value, int32_t index)
{
    if (index == ARRAY_INDEX_NO_INDEX) {
        // The source claims an unowned record first, so the variable does not
        // become its owner.
        if (variable->Kind() == VALUE_ARRAY && value->Kind() == VALUE_ARRAY && value->pArray) {
            RValueArray_ClaimIfUnowned(value->pArray, value);
        }
        assign(variable, value);
        return;
    }
    PinnedValue pinned(value);
    RValueArray* record = writable_record(variable);
    if (!record->owner) make_owner_of_other(record, value);
    set_element(record, &pinned.value, index);
}

void RValue_ArraySetElement(RValue* variable, RValue* value, int32_t index)
{
    PinnedValue pinned(value);
    // Callers hand an array they may write; anything else gets one rather
    // than a null record.
    RValueArray* record = variable->Kind() == VALUE_ARRAY && variable->pArray ? variable->pArray : writable_record(variable);
    set_element(record, &pinned.value, index);
}

RValue* RValue_AsArrayElement(const RValue* value, int32_t index)
{
    const SplitIndex at = split_index(index);
    if (value->Kind() == VALUE_ARRAY && value->pArray) {
        RValueArray* record = value->pArray;
        if (at.row >= 0 && at.row < record->rowCount && at.column >= 0 && at.column < record->rows[at.row].count) {
            return &record->rows[at.row].elements[at.column];
        }
    }
    if (value->Kind() == VALUE_UNSET) Error_Fatal("ARRAY argument is unset");
    return nullptr;
}

void Array_CreateResult(RValue* result, int count, ...)
{
    if (result->IsHeavy()) RValue_Free(result);
    RValue_SetUndefined(*result);
    result->kind = VALUE_ARRAY;
    RValueArray* record = RValueArray_Create(result);
    result->pArray = record;
    if (count < 0) count = 0;
    record->rows = static_cast<RValueArrayRow*>(MM_ALLOC_CLEAR(sizeof(RValueArrayRow)));
    record->rowCount = 1;
    if (count == 0) return;
    auto* elements = static_cast<RValue*>(MM_ALLOC_CLEAR(sizeof(RValue) * static_cast<size_t>(count)));
    va_list values;
    va_start(values, count);
    for (int i = 0; i < count; ++i) elements[i] = RValue_MakeReal(va_arg(values, double));
    va_end(values);
    record->rows[0].elements = elements;
    record->rows[0].count = count;
}
