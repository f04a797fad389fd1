#include "core/streams/value_buffer.h"

#include <cstring>

#include "core/system/console.h"
#include "core/values/array_path.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"

namespace {

// One walk of a value into a buffer. An array shared many times over (each
// level holding the one below twice) is 2^40 values from a few kilobytes:
// the walk ends at the first write the buffer refuses (it is full, or cannot
// grow past its bound), and once it has written what the largest buffer
// holds (a wrap buffer takes every write), so it never runs for hours.
struct Walk {
    ArrayPath<VALUE_BUFFER_DEPTH_MAX> path;
    int64_t bytes = 0;
    bool ended = false;

    // The write's success, counting its bytes.
    bool Wrote(bool written, int64_t length)
    {
        bytes += length;
        if (!written || bytes > SIZE_MAX_BUFFER_BYTES) ended = true;
        return written;
    }
};

bool write_int64(IBuffer* buffer, int64_t n, Walk& walk)
{
    const auto bits = static_cast<uint64_t>(n);
    return walk.Wrote(buffer->WriteInt64(static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)), 8);
}

bool write_value(const RValue* value, IBuffer* buffer, Walk& walk)
{
    if (walk.ended) return false;
    const RValueArray* record = value->kind == VALUE_ARRAY ? value->pArray : nullptr;
    if (record != nullptr && !walk.path.MayEnter(record)) {
        // An array inside itself would never end: it goes out as undefined.
        walk.Wrote(buffer->WriteInt32(VALUE_UNDEFINED), 4);
        return false;
    }
    bool whole = walk.Wrote(buffer->WriteInt32(static_cast<int32_t>(value->kind)), 4);
    if (walk.ended) return false;
    switch (value->kind) {
    case VALUE_REAL:
    case VALUE_BOOL: {
        // The f64's bytes as they are: a typed f64 write takes its number
        // through the argument fetcher, which makes NaN and the infinities 0.
        int64_t bits = 0;
        std::memcpy(&bits, &value->val, sizeof bits);
        whole = write_int64(buffer, bits, walk) && whole;
        break;
    }
    case VALUE_STRING: {
        const char* text = RValue_GetStringText(value);
        whole = walk.Wrote(buffer->WriteString(text), int64_t(text != nullptr ? std::strlen(text) : 0) + 1) && whole;
        break;
    }
    case VALUE_ARRAY: {
        if (record == nullptr) {
            whole = walk.Wrote(buffer->WriteInt32(0), 4) && whole;
            break;
        }
        whole = walk.Wrote(buffer->WriteInt32(record->rowCount), 4) && whole;
        walk.path.Enter(record);
        for (int32_t r = 0; r < record->rowCount && !walk.ended; ++r) {
            const RValueArrayRow& row = record->rows[r];
            whole = walk.Wrote(buffer->WriteInt32(row.count), 4) && whole;
            for (int32_t c = 0; c < row.count && !walk.ended; ++c)
                whole = write_value(&row.elements[c], buffer, walk) && whole;
        }
        walk.path.Leave();
        break;
    }
    case VALUE_PTR:
        whole = write_int64(buffer, static_cast<int64_t>(reinterpret_cast<intptr_t>(value->ptr)), walk) && whole;
        break;
    case VALUE_INT32: whole = walk.Wrote(buffer->WriteInt32(value->v32), 4) && whole; break;
    case VALUE_INT64: whole = write_int64(buffer, value->v64, walk) && whole; break;
    default: break;
    }
    return whole && !walk.ended;
}

bool read_s32(IBuffer* buffer, int32_t* n)
{
    if (!buffer->Read(BUFFER_S32, &buffer->temp)) return false;
    *n = KXGetInt32(&buffer->temp, 0);
    return true;
}

bool read_u64(IBuffer* buffer, int64_t* n)
{
    if (!buffer->Read(BUFFER_U64, &buffer->temp)) return false;
    *n = buffer->temp.Kind() == VALUE_INT64 ? buffer->temp.v64 : 0;
    return true;
}

bool known_kind(uint32_t kind) { return kind <= VALUE_ITERATOR || kind == VALUE_UNSET; }

// A count of items that each take at least four more bytes of the buffer.
bool plausible_count(IBuffer* buffer, int32_t count)
{
    return count >= 0 && int64_t{count} <= buffer->BytesLeft() / 4;
}

// Reads into out, which holds no heavy payload. On failure out still holds a
// value that can be released (an array filled as far as it got).
bool read_value(RValue* out, IBuffer* buffer, int depth)
{
    int32_t kind = 0;
    if (!read_s32(buffer, &kind)) return false;
    // Only the kinds a variable holds: a word with a data structure's mark
    // would make whatever takes the value the owner of the structure whose
    // handle it holds.
    if (!known_kind(uint32_t(kind))) return false;
    out->v64 = 0;
    out->kind = static_cast<uint32_t>(kind);
    switch (out->kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        if (!buffer->Read(BUFFER_F64, &buffer->temp)) return false;
        out->val = buffer->temp.val;
        return true;
    case VALUE_STRING: {
        char* text = buffer->ReadString();
        if (text == nullptr) return false;
        out->kind = VALUE_UNDEFINED;
        const uint32_t flags = out->flags;
        RValue_SetString(out, text);
        out->flags = flags;
        MM_FREE(text);
        return true;
    }
    case VALUE_ARRAY: {
        if (depth >= VALUE_BUFFER_DEPTH_MAX) return false;
        int32_t rowCount = 0;
        if (!read_s32(buffer, &rowCount) || !plausible_count(buffer, rowCount)) return false;
        RValueArray* record = RValueArray_Create(out);
        out->pArray = record;
        if (rowCount == 0) return true;
        record->rows = static_cast<RValueArrayRow*>(MM_ALLOC_CLEAR(sizeof(RValueArrayRow) * static_cast<size_t>(rowCount)));
        record->rowCount = rowCount;
        for (int32_t r = 0; r < rowCount; ++r) {
            int32_t count = 0;
            if (!read_s32(buffer, &count) || !plausible_count(buffer, count)) return false;
            if (count == 0) continue;
            RValueArrayRow& row = record->rows[r];
            row.elements = static_cast<RValue*>(MM_ALLOC_CLEAR(sizeof(RValue) * static_cast<size_t>(count)));
            row.count = count;
            for (int32_t c = 0; c < count; ++c) {
                if (!read_value(&row.elements[c], buffer, depth + 1)) return false;
            }
        }
        return true;
    }
    case VALUE_PTR: {
        int64_t bits = 0;
        if (!read_u64(buffer, &bits)) return false;
        out->ptr = reinterpret_cast<void*>(static_cast<intptr_t>(bits));
        out->flags &= ~FLAG_OWNED_PTR;
        return true;
    }
    case VALUE_INT32: {
        int32_t n = 0;
        if (!read_s32(buffer, &n)) return false;
        out->v32 = n;
        return true;
    }
    case VALUE_INT64: return read_u64(buffer, &out->v64);
    default: return true;
    }
}

}  // namespace

bool RValue_WriteToBuffer(const RValue* value, IBuffer* buffer)
{
    Walk walk;
    return write_value(value, buffer, walk);
}

bool RValue_ReadFromBuffer(RValue* value, IBuffer* buffer)
{
    RValue built = RValue_MakeUndefined();
    if (!read_value(&built, buffer, 0)) {
        if (built.IsHeavy()) RValue_Free(&built);
        ErrorConsole->Output("Value data in the buffer is short or corrupt\n");
        return false;
    }
    const uint32_t flags = value->flags;
    *value = built;
    value->flags = flags;
    // A pointer from outside data is never deleted by its holder.
    if (value->Kind() == VALUE_PTR) value->flags &= ~FLAG_OWNED_PTR;
    if (value->Kind() == VALUE_ARRAY && value->pArray != nullptr) {
        // The record was made for the local value: the target owns it now.
        value->pArray->owner = nullptr;
        value->pArray->ownerTag = 0;
        RValueArray_ClaimIfUnowned(value->pArray, value);
    }
    return true;
}
