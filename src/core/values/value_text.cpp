// Text form of values. The conversion marks are shared by every conversion:
// a visit counter raised on each entry, the depth of running entries, and a
// threshold (the counter at the outermost entry, raised after each ","
// between elements). An array or object whose mark is below the threshold is
// expanded and stamped; otherwise it prints as already seen. The threshold
// rise lets an array repeated in one row print in full each time, which also
// lets a self-containing array in a later column escape the marks: the path
// list catches that case.
#include "core/values/value_text.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "core/values/number_convert.h"
#include "core/text/string_builder.h"

namespace {

struct ConversionMarks {
    uint32_t visit = 0;
    uint32_t depth = 0;
    uint32_t threshold = 0;
    // The running conversion passed the text bound: nothing more is walked
    // (a fatal report that returns must not leave an array shared many
    // times over to be printed in full).
    bool tooLong = false;
    // Arrays and objects being expanded by the running entries, outermost first.
    const void* path[VALUE_TEXT_DEPTH_MAX] = {};
    int pathLength = 0;
};

ConversionMarks g_marks;
ValueTextHooks g_text_hooks;

bool on_path(const void* container)
{
    for (int i = 0; i < g_marks.pathLength; ++i) {
        if (g_marks.path[i] == container) return true;
    }
    return false;
}

// Room on the path for one more container that is not already on it.
bool may_expand(const void* container)
{
    return g_marks.pathLength < VALUE_TEXT_DEPTH_MAX && !on_path(container);
}

struct PathEntry {
    explicit PathEntry(const void* container) { g_marks.path[g_marks.pathLength++] = container; }
    ~PathEntry() { --g_marks.pathLength; }
    PathEntry(const PathEntry&) = delete;
    PathEntry& operator=(const PathEntry&) = delete;
};

void append_real(char** cursor, char** start, int32_t* capacity, double x)
{
    char text[TEXT_REAL_CAPACITY];
    Text_FormatReal(x, text);
    Text_AppendString(cursor, start, capacity, text);
}

// Elements are read by index on every step: an object's toString may run
// script code that grows or drops the array while it prints, so the record is
// held for the duration and never walked through a stale row pointer.
void append_array(char** cursor, char** start, int32_t* capacity, RValueArray* record, uint32_t entry)
{
    Text_AppendString(cursor, start, capacity, "{ ");
    if (record != nullptr && record->visitMark < g_marks.threshold && may_expand(record)) {
        record->visitMark = entry;
        ++record->refCount;
        {
            PathEntry on(record);
            for (int32_t r = 0; r < record->rowCount; ++r) {
                Text_AppendString(cursor, start, capacity, "{ ");
                for (int32_t c = 0; r < record->rowCount && c < record->rows[r].count; ++c) {
                    if (c > 0) {
                        Text_AppendString(cursor, start, capacity, ",");
                        g_marks.threshold = g_marks.visit;
                    }
                    RValue_AppendText(cursor, start, capacity, &record->rows[r].elements[c]);
                }
                Text_AppendString(cursor, start, capacity, " }, ");
            }
        }
        RValue hold = RValue_MakeUndefined();
        hold.kind = VALUE_ARRAY;
        hold.pArray = record;
        RValue_Free(&hold);
    }
    Text_AppendString(cursor, start, capacity, " }");
}

void append_object(char** cursor, char** start, int32_t* capacity, KXObjectBase* object, uint32_t entry)
{
    if (object == nullptr) {
        Text_AppendString(cursor, start, capacity, "null");
        return;
    }
    if (g_text_hooks.visitMark == nullptr || g_text_hooks.callToString == nullptr) return;
    uint32_t* mark = g_text_hooks.visitMark(object);
    if (*mark >= g_marks.threshold || !may_expand(object)) return;
    *mark = entry;
    PathEntry on(object);
    RValue result = RValue_MakeUndefined();
    result.kind = VALUE_UNSET;
    g_text_hooks.callToString(object, &result);
    if (result.Kind() == VALUE_STRING) Text_AppendString(cursor, start, capacity, RValue_GetStringText(&result));
    RValue_Free(&result);
}

}  // namespace

void Text_AppendString(char** cursor, char** start, int32_t* capacity, const char* text)
{
    if (text == nullptr) return;
    const size_t length = std::strlen(text);
    const int64_t used = *start != nullptr ? *cursor - *start : 0;
    const int64_t need = used + static_cast<int64_t>(length) + 1;
    if (need > SIZE_MAX_TEXT_BYTES) {
        g_marks.tooLong = true;
        Error_Fatal("text form of a value too long (%" PRId64 " bytes)", need);
        return;
    }
    if (*start == nullptr || *capacity < need) {
        int64_t grown = int64_t{*capacity} * 2;
        if (grown < need + 1) grown = need + 1;
        if (grown > SIZE_MAX_TEXT_BYTES + 1) grown = need;
        auto* block = static_cast<char*>(MM_REALLOC(*start, static_cast<size_t>(grown)));
        if (block == nullptr) return;
        *start = block;
        *cursor = block + used;
        *capacity = static_cast<int32_t>(grown);
    }
    std::memcpy(*cursor, text, length + 1);
    *cursor += length;
}

void RValue_AppendText(char** cursor, char** start, int32_t* capacity, const RValue* value)
{
    if (g_marks.depth == 0) g_marks.tooLong = false;
    if (g_marks.tooLong) return;
    const uint32_t entry = ++g_marks.visit;
    if (g_marks.depth == 0) g_marks.threshold = entry;
    ++g_marks.depth;
    char text[64];
    switch (value->Kind()) {
    case VALUE_REAL: append_real(cursor, start, capacity, value->val); break;
    case VALUE_STRING: Text_AppendString(cursor, start, capacity, RValue_GetStringText(value)); break;
    case VALUE_ARRAY: append_array(cursor, start, capacity, value->pArray, entry); break;
    case VALUE_PTR:
        std::snprintf(text, sizeof text, "%p", value->ptr);
        Text_AppendString(cursor, start, capacity, text);
        break;
    case VALUE_UNDEFINED: Text_AppendString(cursor, start, capacity, "undefined"); break;
    case VALUE_OBJECT: append_object(cursor, start, capacity, value->pObj, entry); break;
    case VALUE_INT32:
        std::snprintf(text, sizeof text, "%d", value->v32);
        Text_AppendString(cursor, start, capacity, text);
        break;
    case VALUE_INT64:
        std::snprintf(text, sizeof text, "%" PRId64, value->v64);
        Text_AppendString(cursor, start, capacity, text);
        break;
    case VALUE_BOOL: Text_AppendString(cursor, start, capacity, value->val != 0.0 ? "1" : "0"); break;
    case VALUE_UNSET: Error_Fatal("STRING argument is unset"); break;
    default: break;
    }
    --g_marks.depth;
}

char* Text_ValueToString(const RValue* value, int32_t initialCapacity, char** out)
{
    if (initialCapacity < 1) initialCapacity = 1;
    auto* start = static_cast<char*>(MM_ALLOC_CLEAR(static_cast<size_t>(initialCapacity)));
    char* cursor = start;
    int32_t capacity = initialCapacity;
    RValue_AppendText(&cursor, &start, &capacity, value);
    auto* text = static_cast<char*>(MM_REALLOC(start, static_cast<size_t>(cursor - start) + 1));
    if (text == nullptr) text = start;
    if (out != nullptr) *out = text;
    return text;
}

StringBuilder& StringBuilder::AppendValue(const RValue* value)
{
    int32_t scratchCapacity = 256;
    auto* scratch = static_cast<char*>(MM_ALLOC_CLEAR(static_cast<size_t>(scratchCapacity)));
    char* cursor = scratch;
    RValue_AppendText(&cursor, &scratch, &scratchCapacity, value);
    const auto size = static_cast<int32_t>(cursor - scratch);
    char* end = Reserve(size + 1);
    std::memcpy(end, scratch, static_cast<size_t>(size) + 1);
    length += size;
    MM_FREE(scratch);
    return *this;
}

void ValueText_SetHooks(const ValueTextHooks& hooks) { g_text_hooks = hooks; }
const ValueTextHooks& ValueText_GetHooks() { return g_text_hooks; }

void ValueText_Reset()
{
    g_marks = ConversionMarks{};
    g_text_hooks = ValueTextHooks{};
}

void Text_FormatReal(double x, char (&text)[TEXT_REAL_CAPACITY])
{
    if (std::isnan(x)) {
        std::memcpy(text, "NaN", 4);
        return;
    }
    const int64_t whole = Number_TruncInt64(x);
    if (static_cast<double>(whole) != x) {
        std::snprintf(text, sizeof text, "%.2f", x);
        return;
    }
    // The whole number's decimal digits, as "%" PRId64 prints them.
    const std::to_chars_result end = std::to_chars(text, text + sizeof text - 1, whole);
    *end.ptr = 0;
}
