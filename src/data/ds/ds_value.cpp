// Owned copies of stored values and the value form of the text records.
#include "data/ds/ds_value.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "core/streams/byte_stream.h"
#include "core/system/console.h"
#include "core/values/builtin_function.h"

double DsEpsilon = DS_EPSILON_DEFAULT;

namespace {

// The bytes of a record whose hexadecimal text stays within the text bound.
constexpr int64_t DS_TEXT_BYTES_MAX = SIZE_MAX_TEXT_BYTES / 2;

// What the writes since the last finished text left out, for its notice.
bool g_cut_deep = false;
bool g_cut_cycle = false;

// The arrays a walk is inside, outermost first, each with the row and
// column it stands at (column -1: the row's count comes next). The walks
// keep it on the heap, so no nesting runs the machine stack out.
struct ArrayLevel {
    RValueArray* record;
    int32_t row;
    int32_t column;
};

struct WriteWalk {
    std::vector<ArrayLevel> path;
    std::unordered_set<const RValueArray*> inside;
};

// Writes one value; an array it may go into is entered (its row count
// written, its level pushed) and its elements are written by the walk. An
// array nested deeper than the readers take, or one inside itself, goes out
// as undefined: its walk would never end or not read back.
void write_one(CStream* stream, const RValue* value, WriteWalk& walk)
{
    uint32_t word = value->kind;
    RValueArray* record = word == VALUE_ARRAY ? value->pArray : nullptr;
    if (record != nullptr && walk.path.size() >= size_t(DS_VALUE_DEPTH_MAX)) {
        g_cut_deep = true;
        word = VALUE_UNDEFINED;
    } else if (record != nullptr && walk.inside.count(record) != 0) {
        g_cut_cycle = true;
        word = VALUE_UNDEFINED;
    }
    stream->WriteInt32(static_cast<int32_t>(word));
    switch (word) {
    case VALUE_REAL:
    case VALUE_BOOL: stream->WriteDouble(value->val); break;
    case VALUE_STRING: {
        const RValueString* text = value->pString;
        const int32_t length = text && text->text ? text->length : 0;
        stream->WriteInt32(length);
        if (length > 0) stream->Write(text->text, length);
        break;
    }
    case VALUE_ARRAY:
        if (record == nullptr) {
            stream->WriteInt32(0);
            break;
        }
        stream->WriteInt32(record->rowCount);
        walk.path.push_back({record, 0, -1});
        walk.inside.insert(record);
        break;
    case VALUE_PTR:
    case VALUE_INT64: stream->WriteInt64(value->v64); break;
    case VALUE_UNDEFINED: break;
    case VALUE_INT32: stream->WriteInt32(value->v32); break;
    default:
        ErrorConsole->Output("Attempting to WriteValue for unsupported type %d\n", static_cast<int32_t>(word));
        break;
    }
}

void write_value(CStream* stream, const RValue* value)
{
    // Past the bound nothing more is written: the text is refused whole, and
    // a value shared many times over cannot make the writes run on.
    if (stream->position > DS_TEXT_BYTES_MAX) return;
    WriteWalk walk;
    write_one(stream, value, walk);
    while (!walk.path.empty()) {
        if (stream->position > DS_TEXT_BYTES_MAX) return;
        ArrayLevel& level = walk.path.back();
        if (level.row == level.record->rowCount) {
            walk.inside.erase(level.record);
            walk.path.pop_back();
            continue;
        }
        const RValueArrayRow& row = level.record->rows[level.row];
        if (level.column < 0) {
            stream->WriteInt32(row.count);
            level.column = 0;
        } else if (level.column == row.count) {
            ++level.row;
            level.column = -1;
        } else {
            write_one(stream, &row.elements[level.column++], walk);  // may push: level is stale after it
        }
    }
}

// Takes an extra reference to the payload so that releasing the target
// cannot free what is about to be copied.
void hold(const RValue& v)
{
    if (v.Kind() == VALUE_STRING && v.pString) ++v.pString->refCount;
    if (v.Kind() == VALUE_ARRAY && v.pArray) ++v.pArray->refCount;
}

void unhold(const RValue& v)
{
    if (v.Kind() == VALUE_STRING && v.pString) v.pString->Release();
    if (v.Kind() == VALUE_ARRAY && v.pArray) --v.pArray->refCount;  // the target holds one
}

// A text: s32 length and that many bytes. Past the end it reads as empty; a
// length the bytes left cannot hold is refused.
bool read_text(CStream* stream, RValue* value)
{
    const char* bytes = "";
    int32_t length = 0;
    if (Ds_BytesLeft(stream) >= 4) {
        length = stream->ReadInt32();
        if (length < 0 || length > Ds_BytesLeft(stream)) return false;
        bytes = reinterpret_cast<const char*>(stream->data + stream->position);
        stream->position += length;
    }
    value->flags = 0;
    value->kind = VALUE_STRING;
    value->pString = new RValueString(length > 0 ? bytes : "", length);
    return true;
}

// Reads an array's row count into value and, with rows, pushes its level:
// the walk reads the rows. Nesting past the writers' depth is refused.
bool read_array(RValue* value, CStream* stream, std::vector<ArrayLevel>& path)
{
    if (path.size() >= size_t(DS_VALUE_DEPTH_MAX)) return false;
    int32_t rows = 0;
    // Each row takes at least its element count.
    if (!Ds_ReadCount(stream, 4, &rows)) return false;
    value->flags = 0;
    value->kind = VALUE_ARRAY;
    value->pArray = RValueArray_Create(value);
    if (rows == 0) return true;
    RValueArray* record = value->pArray;
    record->rows = static_cast<RValueArrayRow*>(MM_ALLOC_CLEAR(static_cast<size_t>(rows) * sizeof(RValueArrayRow)));
    record->rowCount = rows;
    path.push_back({record, 0, -1});
    return true;
}

bool read_current(RValue* value, CStream* stream, std::vector<ArrayLevel>& path)
{
    const int32_t word = stream->ReadInt32();
    switch (static_cast<uint32_t>(word)) {
    case VALUE_REAL: *value = RValue_MakeReal(stream->ReadDouble()); return true;
    case VALUE_STRING: return read_text(stream, value);
    case VALUE_ARRAY: return read_array(value, stream, path);
    case VALUE_PTR:
        value->flags = 0;
        value->kind = VALUE_PTR;
        value->v64 = stream->ReadInt64();
        return true;
    case VALUE_UNDEFINED: return true;
    case VALUE_INT32:
        value->flags = 0;
        value->kind = VALUE_INT32;
        value->v64 = 0;
        value->v32 = stream->ReadInt32();
        return true;
    case VALUE_INT64:
        value->flags = 0;
        value->kind = VALUE_INT64;
        value->v64 = stream->ReadInt64();
        return true;
    case VALUE_BOOL:
        *value = RValue_MakeReal(stream->ReadDouble());
        value->kind = VALUE_BOOL;
        return true;
    default:
        ErrorConsole->Output("Attempting to ReadValue for unsupported type %d\n", word);
        return true;
    }
}

// Older records keep an unknown kind with a zero payload. Only plain kinds
// whose zero payload is harmless are kept: a mark read from outside would
// make the container destroy whatever structure has that handle, and a null
// object or string record would be followed later.
bool keeps_zero_payload(uint32_t word)
{
    switch (word) {
    case VALUE_PTR:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
        return true;
    default:
        return false;
    }
}

bool read_older(RValue* value, CStream* stream, std::vector<ArrayLevel>& path)
{
    const uint32_t word = static_cast<uint32_t>(stream->ReadInt32());
    if (word == VALUE_REAL) {
        *value = RValue_MakeReal(stream->ReadDouble());
        return true;
    }
    if (word == VALUE_STRING) return read_text(stream, value);
    if (word == VALUE_ARRAY) return read_array(value, stream, path);
    if (keeps_zero_payload(word)) {
        value->v64 = 0;
        value->flags = 0;
        value->kind = word;
    }
    return true;
}

bool read_oldest(RValue* value, CStream* stream)
{
    const int32_t word = stream->ReadInt32();
    const double real = stream->ReadDouble();
    RValue text = RValue_MakeUndefined();
    if (!read_text(stream, &text)) return false;
    if (word == VALUE_STRING) {
        *value = text;
        return true;
    }
    DsValue_Release(&text);
    // Any kind but a string keeps the number (0 makes it a real; others have
    // no payload in this form and read as undefined).
    if (word == VALUE_REAL) *value = RValue_MakeReal(real);
    return true;
}

// One value of the given form (the older form's arrays hold older values).
bool read_one(RValue* value, CStream* stream, DsValueForm form, std::vector<ArrayLevel>& path)
{
    switch (form) {
    case DS_FORM_OLDEST: return read_oldest(value, stream);
    case DS_FORM_OLDER: return read_older(value, stream, path);
    default: return read_current(value, stream, path);
    }
}

bool read_value(RValue* value, CStream* stream, DsValueForm form)
{
    DsValue_Release(value);
    std::vector<ArrayLevel> path;
    bool ok = read_one(value, stream, form, path);
    while (ok && !path.empty()) {
        ArrayLevel& level = path.back();
        if (level.row == level.record->rowCount) {
            path.pop_back();
            continue;
        }
        RValueArrayRow& row = level.record->rows[level.row];
        if (level.column < 0) {
            int32_t count = 0;
            ok = Ds_ReadCount(stream, DS_MIN_VALUE_BYTES, &count);
            if (ok && count > 0) {
                row.elements = static_cast<RValue*>(MM_ALLOC_CLEAR(static_cast<size_t>(count) * sizeof(RValue)));
                row.count = count;
            }
            level.column = 0;
        } else if (level.column == row.count) {
            ++level.row;
            level.column = -1;
        } else {
            RValue* element = &row.elements[level.column++];
            DsValue_Release(element);  // a fresh slot reads as undefined until its value is read
            ok = read_one(element, stream, form, path);  // may push: level is stale after it
        }
    }
    // What was read so far hangs from the value: releasing it frees it all.
    if (!ok) DsValue_Release(value);
    return ok;
}

}  // namespace

void DsValue_AssignOther(RValue* target, const RValue* source)
{
    if (!target->IsHeavy() && !source->IsHeavy()) {
        RValue_SetUndefined(*target);
        target->CopyFrom(*source);
        return;
    }
    const RValue pinned = *source;
    hold(pinned);
    DsValue_Release(target);
    target->CopyFrom(pinned);
    unhold(pinned);
}


void WriteValue(CStream* stream, const RValue* value) { write_value(stream, value); }

bool ReadValue(RValue* value, CStream* stream, DsValueForm form) { return read_value(value, stream, form); }

char* Ds_FinishText(CStream* stream)
{
    const char* name = CurrentBuiltin != nullptr ? CurrentBuiltin->name : "ds write";
    if (g_cut_deep)
        DebugConsole->Output("%s :: an array nested deeper than %d levels was written as undefined\n", name,
                             DS_VALUE_DEPTH_MAX);
    if (g_cut_cycle) DebugConsole->Output("%s :: an array inside itself was written as undefined\n", name);
    g_cut_deep = g_cut_cycle = false;
    if (stream->position > DS_TEXT_BYTES_MAX) {
        char message[160];
        std::snprintf(message, sizeof message, "%s :: result is too long", name);
        Error_ReportRuntime(message, false);
        return nullptr;
    }
    char* text = nullptr;
    stream->ToHex(&text);
    return text;
}

namespace {
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
}  // namespace

bool Ds_DecodeText(CStream* stream, const char* text, int32_t tag, int32_t older_tag)
{
    if (text == nullptr || *text == 0) return false;
    size_t length = 0;
    for (const char* p = text; *p != 0; ++p, ++length) {
        if (!is_hex_digit(*p)) return false;
    }
    if (length % 2 != 0 || length < 8) return false;
    // The tag first: a text of another kind costs no decoded copy.
    CStream head;
    if (head.FromHex(std::string(text, 8).c_str()) != 4) return false;
    const int32_t first = head.ReadInt32();
    if (first != tag && first != older_tag) return false;
    return stream->FromHex(text) == static_cast<int64_t>(length / 2);
}

int64_t Ds_BytesLeft(const CStream* stream)
{
    const int64_t left = stream->size - stream->position;
    return left > 0 ? left : 0;
}

bool Ds_ReadCount(CStream* stream, int64_t minBytes, int32_t* count)
{
    const int32_t n = stream->ReadInt32();
    if (n < 0 || static_cast<int64_t>(n) * minBytes > Ds_BytesLeft(stream)) return false;
    *count = n;
    return true;
}

RValue* DsSlots_Grow(RValue* items, int32_t oldCapacity, int64_t capacity)
{
    const size_t bytes = static_cast<size_t>(capacity) * sizeof(RValue);
    if (capacity > INT32_MAX) MemoryManager_OutOfMemory(bytes);
    if (capacity <= oldCapacity) return items;
    void* block = MM_REALLOC(items, bytes);
    if (block == nullptr) MemoryManager_OutOfMemory(bytes);
    auto* slots = static_cast<RValue*>(block);
    // Zeroed here too: a block the manager hands back unchanged may hold
    // bytes past the old capacity that were never ours.
    std::memset(static_cast<void*>(slots + oldCapacity), 0, static_cast<size_t>(capacity - oldCapacity) * sizeof(RValue));
    return slots;
}

void DsSlots_Free(RValue* items, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) DsValue_Release(&items[i]);
    MM_FREE(items);
}
