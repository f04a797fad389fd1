// Value release and copy by kind, kind names and String records.
#include "core/values/kind_scan.h"
#include "core/values/rvalue.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/memory/memory.h"

namespace {

IsMethodHook g_is_method = nullptr;
ArrayFreedHook g_array_freed = nullptr;

// Every element holding a reference released and left undefined before its
// row storage goes (the others hold nothing a release could reach).
void free_one_record(RValueArray* record)
{
    if (g_array_freed != nullptr) g_array_freed(record);
    for (int32_t r = 0; r < record->rowCount; ++r) {
        RValueArrayRow& row = record->rows[r];
        // Nothing reaches the row while it goes: its count and elements stay.
        RValue* const elements = row.elements;
        const int32_t count = row.count;
        const auto size = static_cast<size_t>(count > 0 ? count : 0);
        for (size_t c = RValue_FindKind(elements, size, VALUE_STRING, 4); c < size;
             c += 1 + RValue_FindKind(elements + c + 1, size - c - 1, VALUE_STRING, 4)) {
            RValue_Free(&elements[c]);
            RValue_SetUndefined(elements[c]);
        }
        MM_FREE(row.elements);
        row.elements = nullptr;
    }
    MM_FREE(record->rows);
    record->rows = nullptr;
    MM_FREE(record);
}

// A record that an element of the one being freed held last waits its turn
// here, so arrays nested to any depth are freed in a loop, not by recursion.
thread_local std::vector<RValueArray*> t_waiting;
thread_local bool t_freeing = false;

void free_array_record(RValueArray* record)
{
    if (t_freeing) {
        t_waiting.push_back(record);
        return;
    }
    t_freeing = true;
    free_one_record(record);
    while (!t_waiting.empty()) {
        RValueArray* next = t_waiting.back();
        t_waiting.pop_back();
        free_one_record(next);
    }
    t_freeing = false;
}

// A String value made from a fresh record; a record without its text (out of
// memory) counts as no record.
bool store_new_string(RValue* value, RValueString* record, const char* text)
{
    if (record && text && !record->text) {
        delete record;
        record = nullptr;
    }
    value->kind = VALUE_STRING;
    value->pString = record;
    return record != nullptr;
}

}  // namespace

void RValueArray_SetFreedHook(ArrayFreedHook hook) { g_array_freed = hook; }

void RValue_Free(RValue* value)
{
    switch (value->Kind()) {
    case VALUE_STRING:
        if (value->pString) value->pString->Release();
        value->pString = nullptr;
        break;
    case VALUE_ARRAY: {
        RValueArray* record = value->pArray;
        if (!record) break;
        const int32_t before = record->refCount--;
        if (RValueArray_IsOwner(record, value)) {
            record->owner = nullptr;
            record->ownerTag = 0;
        }
        if (before > 1) break;
        free_array_record(record);
        value->pArray = nullptr;
        break;
    }
    case VALUE_PTR:
        if ((value->flags & FLAG_OWNED_PTR) && value->pOwned) {
            delete value->pOwned;
            // A second release must not delete it again.
            value->pOwned = nullptr;
        }
        break;
    default:
        break;
    }
}

void RValue::CopyFrom(const RValue& source)
{
    kind = source.kind;
    flags = source.flags & ~FLAG_OWNER_TAG_MASK;
    switch (source.Kind()) {
    case VALUE_REAL:
    case VALUE_INT64:
    case VALUE_BOOL:
        v64 = source.v64;
        break;
    case VALUE_STRING:
        pString = source.pString;
        if (pString) ++pString->refCount;
        break;
    case VALUE_ARRAY:
        pArray = source.pArray;
        if (pArray) {
            ++pArray->refCount;
            RValueArray_ClaimIfUnowned(pArray, this);
        }
        break;
    case VALUE_PTR:
        ptr = source.ptr;
        flags &= ~FLAG_OWNED_PTR;
        break;
    case VALUE_OBJECT:
    case VALUE_ITERATOR:
        ptr = source.ptr;
        break;
    case VALUE_INT32:
        v32 = source.v32;
        break;
    default:
        break;
    }
}

const char* RValue_KindName(const RValue* value)
{
    static const char* const names[] = {
        "number", "string", "array", "ptr", "vec3", "undefined", "object", "int32",
        "vec4", "vec44", "int64", "accessor", "null", "bool", "iterator",
    };
    const uint32_t kind = value->Kind();
    if (kind == VALUE_OBJECT) {
        return value->pObj && g_is_method && g_is_method(value->pObj) ? "method" : "object";
    }
    if (kind < sizeof names / sizeof names[0]) return names[kind];
    return "unknown";
}

const char* RValue_GetStringText(const RValue* value)
{
    if (value->Kind() != VALUE_STRING || !value->pString) return nullptr;
    return value->pString->text;
}

bool RValue_SetString(RValue* value, const char* text)
{
    RValue_Free(value);
    RValue_SetUndefined(*value);
    return store_new_string(value, new RValueString(text), text);
}

bool RValue_SetStringBytes(RValue* value, const char* text, int32_t length)
{
    RValue_Free(value);
    RValue_SetUndefined(*value);
    RValueString* record = RValueString::Join(text, length, nullptr, 0);
    if (record == nullptr) record = new RValueString(text, length);
    return store_new_string(value, record, text);
}

RValue* RValue_CreateString(RValue* value, const char* text)
{
    store_new_string(value, new RValueString(text), text);
    return value;
}

void RValue_SetIsMethodHook(IsMethodHook hook) { g_is_method = hook; }
IsMethodHook RValue_GetIsMethodHook() { return g_is_method; }
