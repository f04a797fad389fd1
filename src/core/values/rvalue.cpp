// Value release and copy by kind, kind names and String records.
#include "core/values/rvalue.h"

#include <cstring>
#include <new>

#include "core/memory/memory.h"

namespace {

IsMethodHook g_is_method = nullptr;
ArrayFreedHook g_array_freed = nullptr;

// Own copy of length bytes of text plus a terminator; null stays null.
char* duplicate_text(const char* text, size_t length)
{
    if (!text) return nullptr;
    char* copy = static_cast<char*>(MM_ALLOC(length + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Depth first: every element released and left undefined before its row
// storage goes.
void free_array_record(RValueArray* record)
{
    if (g_array_freed != nullptr) g_array_freed(record);
    for (int32_t r = 0; r < record->rowCount; ++r) {
        RValueArrayRow& row = record->rows[r];
        for (int32_t c = 0; c < row.count; ++c) {
            RValue& element = row.elements[c];
            if (element.IsHeavy()) RValue_Free(&element);
            RValue_SetUndefined(element);
        }
        MM_FREE(row.elements);
        row.elements = nullptr;
    }
    MM_FREE(record->rows);
    record->rows = nullptr;
    MM_FREE(record);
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

RValueString::RValueString(const char* source)
    : RValueString(source, source ? static_cast<int32_t>(std::strlen(source)) : 0)
{
}

RValueString::RValueString(const char* source, int32_t sourceLength)
    : text(duplicate_text(source, sourceLength > 0 ? static_cast<size_t>(sourceLength) : 0)),
      refCount(1),
      length(text && sourceLength > 0 ? sourceLength : 0)
{
}

void RValueString::Release()
{
    if (--refCount > 0) return;
    MM_FREE(text);
    text = nullptr;
    length = 0;
    delete this;
}

void* RValueString::operator new(size_t size) noexcept { return MM_ALLOC(size); }
void RValueString::operator delete(void* block) noexcept { MM_FREE(block); }

RValueString* RValueString_ReleaseRef(RValueString* record)
{
    if (record) record->Release();
    return nullptr;
}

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

RValue* RValue_CreateString(RValue* value, const char* text)
{
    store_new_string(value, new RValueString(text), text);
    return value;
}

void RValue_SetStringFromRecord(RValue* value, const RValueString* record)
{
    const char* text = record ? record->text : nullptr;
    RValueString* copy = new RValueString(text, record ? record->length : 0);
    RValue_Free(value);
    RValue_SetUndefined(*value);
    store_new_string(value, copy, text);
}

void RValue_SetIsMethodHook(IsMethodHook hook) { g_is_method = hook; }
IsMethodHook RValue_GetIsMethodHook() { return g_is_method; }
