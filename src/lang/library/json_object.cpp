/*
 * Converts between JSON text and script values and publishes the JSON and resource objects.
 * JSON.parse first estimates what the parse would hold, then lets json-c build a tree, turns that
 * tree into values recursively and releases it. JSON.stringify goes the other way through a
 * JsonWriter and a value writer that is registered from outside; JS_JsonWriteObject calls the same
 * writer for its members, so nested values pass through it again. Until JS_SetJsonWriteValue is
 * called, values are written as null.
 */
#include "lang/library/json_object.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/system/console.h"
#include "lang/objects/conversions.h"
#include "lang/objects/exceptions.h"
#include "lang/library/library_support.h"
#include "lang/objects/global_object.h"
#include "lang/objects/property_iterator.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/array_objects.h"
#include "lang/objects/standard_object.h"

// The cost count stops at this depth and the depth error message names it, so both would be off if
// the tokener used another limit.
static_assert(JSON_PARSE_DEPTH == JSON_TOKENER_DEFAULT_DEPTH, "the tokener's depth is the one told");

// Estimates the bytes a parse would hold in one pass over the text, without building anything. For
// [1,2] the array costs 96 + 384 and the numbers 96 each, 672 in all; the longest run is 1
// character and counts twice on top, giving 674.
uint64_t Json_ParseCost(const char* text, size_t length)
{
    constexpr uint64_t kValue = 96, kArray = 384, kObject = 784, kMember = 192;
    uint64_t cost = 0, longest = 0;
    int depth = 0;
    size_t at = 0;
    while (at < length) {
        const char c = text[at];
        if (c == '/' && at + 1 < length && (text[at + 1] == '*' || text[at + 1] == '/')) {
            // A comment, which the parser passes over: a quote or bracket in
            // it is no token.
            const bool line = text[at + 1] == '/';
            at += 2;
            while (at < length && !(line ? text[at] == '\n' : text[at] == '*' && at + 1 < length && text[at + 1] == '/'))
                ++at;
            // Steps over the newline or the two closing characters. An unclosed comment leaves the
            // position past the end, which the loop conditions allow for.
            at += line ? 1 : 2;
        } else if (c == '"' || c == '\'') {
            // A string, in either quote: its bytes (an escape counts as its
            // text), to its closing quote.
            const size_t start = ++at;
            while (at < length && text[at] != c) at += text[at] == '\\' ? 2 : 1;
            // A backslash as the last character steps past the end, so the position is capped
            // before the length is taken.
            const uint64_t bytes = std::min(at, length) - start;
            cost += kValue + bytes;
            longest = std::max(longest, bytes);
            ++at;
        } else if (c == '{' || c == '[') {
            // The tokener gives up on deeper nesting, so nothing after this point adds to the
            // cost.
            if (++depth > JSON_PARSE_DEPTH) break;
            cost += kValue + (c == '{' ? kObject : kArray);
            ++at;
        } else if (c == '}' || c == ']') {
            --depth;
            ++at;
        } else if (c == ':') {
            cost += kMember;
            ++at;
        } else if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++at;
        } else {
            // A number or a word: up to the next character that ends it.
            const size_t start = at;
            // At least one character is taken, so a lone slash or a zero byte still moves the
            // position; without that the outer loop would never end.
            do ++at;
            while (at < length && text[at] != '\0' && std::strchr("{}[],:\"'/ \t\n\r", text[at]) == nullptr);
            cost += kValue;
            longest = std::max<uint64_t>(longest, at - start);
        }
    }
    return cost + 2 * longest;
}

bool Json_ParseAffordable(const char* reader, const char* text, size_t length)
{
    // Called before the tokener is made, so a refused text never reaches json-c. A cost equal to
    // the limit still passes. The refusal is only logged here; raising the script exception is
    // left to the caller.
    const uint64_t cost = Json_ParseCost(text, length);
    if (cost <= JSON_MAX_PARSE_BYTES) return true;
    ErrorConsole->Output("%s: a JSON text of %zu bytes is refused: its parse would hold %llu bytes (at most %llu)\n",
                         reader, length, static_cast<unsigned long long>(cost),
                         static_cast<unsigned long long>(JSON_MAX_PARSE_BYTES));
    return false;
}

namespace {

JsonWriteValueFn g_write_value = nullptr;

void write_value(JsonWriter* out, const RValue* value)
{
    if (g_write_value != nullptr) g_write_value(out, value);
    else out->Null();
}

}  // namespace

void JS_SetJsonWriteValue(JsonWriteValueFn write) { g_write_value = write; }
JsonWriteValueFn JS_GetJsonWriteValue() { return g_write_value; }

void JS_InitJSON()
{
    KXObjectBase* json = JS_NewPlainObject(JS_Prototypes().object, "JSON");
    JS_BindMethod(json, "parse", JS_JSON_parse, 0, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    JS_BindMethod(json, "stringify", JS_JSON_stringify, 0, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    if (KXObjectBase* global = GlobalObject_Get()) global->AddObject("JSON", json, 0);
}

void JS_JSONToValue(json_object* value, RValue* out)
{
    // Nested arrays and objects come back through here, no deeper than the tokener let the tree
    // grow. json-c gives a JSON null as a null pointer, whose type reads as json_type_null, and it
    // becomes undefined. Booleans become the reals 1 and 0.
    switch (json_object_get_type(value)) {
    case json_type_null:
        RValue_Free(out);
        RValue_SetUndefined(*out);
        break;
    case json_type_boolean: JS_SetResultReal(out, json_object_get_boolean(value) ? 1.0 : 0.0); break;
    case json_type_double: JS_SetResultReal(out, json_object_get_double(value)); break;
    // Integers beyond 32 bits keep their value rather than saturating; json-c
    // holds one past 2^63 unsigned, which its double accessor reads whole.
    case json_type_int: JS_SetResultReal(out, json_object_get_double(value)); break;
    case json_type_string: JS_SetResultText(out, json_object_get_string(value)); break;
    case json_type_object: JS_ObjectFromJson(value, out); break;
    case json_type_array: JS_JSONArrayToValue(value, out); break;
    default: break;
    }
}

void JS_JSONArrayToValue(json_object* array, RValue* out)
{
    const auto count = static_cast<int32_t>(json_object_array_length(array));
    RValue made = RValue_MakeUndefined();
    JS_ArrayCreate(&made, count);
    // The array goes into out before its elements are converted, since converting them may make
    // further objects.
    JS_SetResultObject(out, made.pObj);
    KXObjectBase* store = made.pObj->GetSlot(MEMBER_ELEMENT_STORE)->pObj;
    store->slotCount = count;
    for (int32_t i = 0; i < count; ++i) {
        // The element's contents are handed to the slot by plain assignment, so it must not be
        // freed afterwards.
        RValue element = RValue_MakeUndefined();
        JS_JSONToValue(json_object_array_get_idx(array, static_cast<size_t>(i)), &element);
        element.flags = FLAG_CONFIGURABLE | FLAG_WRITABLE;
        *store->GetSlot(i) = element;
    }
}

void JS_ObjectFromJson(json_object* object, RValue* result)
{
    KXObjectBase* made = JS_NewPlainObject(JS_Prototypes().object, "Object");
    JS_SetResultObject(result, made);
    // A name repeated in the text appears once with its last value, as json-c replaces the earlier
    // member while parsing.
    json_object_object_foreach(object, key, member)
    {
        RValue value = RValue_MakeUndefined();
        JS_JSONToValue(member, &value);
        made->AddValue(key, &value, FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE);
        RValue_Free(&value);
    }
}

void JS_JSON_parse(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue text = RValue_MakeUndefined();
    const int code = JS_ToString(&text, JS_Argument(argc, args, 0));
    // Code 2 returns without throwing here, while code 1 gets its own TypeError.
    if (code == 2) return;
    if (code == 1) {
        RValue_Free(&text);
        JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
        return;
    }
    const char* chars = RValue_GetStringText(&text);
    const std::string source = chars != nullptr ? chars : "";
    RValue_Free(&text);
    if (!Json_ParseAffordable("JSON.parse", source.c_str(), source.size())) {
        JS_ThrowSyntaxError("JSON.parse - input too costly to parse");
        return;
    }
    json_tokener* tokener = json_tokener_new();
    const int length = static_cast<int>(source.size());
    // The terminator goes in too, so a number at the very end is complete.
    json_object* document = json_tokener_parse_ex(tokener, source.c_str(), length + 1);
    // The error and the end position belong to the tokener, so both are read before it is freed.
    // The document outlives it and is released on each way out below.
    const json_tokener_error error = json_tokener_get_error(tokener);
    const bool failed = error != json_tokener_success;
    size_t end = json_tokener_get_parse_end(tokener);
    json_tokener_free(tokener);
    // Checked before the stray character test: a depth error also stops short of the end and would
    // otherwise be reported as an unexpected character.
    if (error == json_tokener_error_depth) {
        // Said as such: the text may be one JSON.stringify wrote, which nests deeper.
        if (document != nullptr) json_object_put(document);
        char message[128];
        std::snprintf(message, sizeof message, "JSON.parse - input nested deeper than %d levels at pos %d of input",
                      JSON_PARSE_DEPTH, static_cast<int>(end));
        JS_ThrowSyntaxError(message);
        return;
    }
    // White space after the document is no stray character.
    while (end < source.size() && std::strchr(" \t\n\r", source[end]) != nullptr) ++end;
    // Catches both text after a complete document and a syntax error in the middle, as either
    // leaves input unread. For "1 x" the blank is skipped and position 2 is reported.
    if (end < source.size()) {
        if (document != nullptr) json_object_put(document);
        char message[128];
        std::snprintf(message, sizeof message, "JSON.parse - unexpected non-whitespace character at pos %d of input",
                      static_cast<int>(end));
        JS_ThrowSyntaxError(message);
        return;
    }
    // What remains here failed with no input left over, so there is no position to name.
    if (failed) {
        if (document != nullptr) json_object_put(document);
        JS_ThrowSyntaxError("JSON.parse - error parsing input data");
        return;
    }
    RValue value = RValue_MakeUndefined();
    JS_JSONToValue(document, &value);
    json_object_put(document);
    RValue_Free(result);
    *result = value;
}

void JS_JSON_stringify(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The outcome is carried out of the block so that the writer and its text are gone before an
    // exception is raised. A refused walk leaves result untouched.
    JsonWalkEnd end = JsonWalkEnd::Whole;
    {
        // The text is kept only whole: the first refusal ends the walk.
        JsonWriter out(false, true);
        write_value(&out, JS_Argument(argc, args, 0));
        end = out.End();
        if (end == JsonWalkEnd::Whole) JS_SetResultText(result, out.Text().c_str());
    }
    if (end == JsonWalkEnd::Cycle) JS_ThrowTypeError("Converting circular structure to JSON");
    else if (end == JsonWalkEnd::TooDeep) JS_ThrowRangeError(JS_TOO_DEEP);
    else if (end == JsonWalkEnd::TooLong) JS_ThrowRangeError(JS_TOO_LONG);
}

void JS_JsonWriteObject(JsonWriter* out, const RValue* value)
{
    out->BeginObject();
    if (value->Kind() == VALUE_OBJECT && value->pObj != nullptr) {
        KXObjectBase* object = value->pObj;
        // The names first, as they stand before any getter runs.
        std::vector<std::string> names;
        std::unordered_set<std::string> seen;
        PropertyIterator walk;
        walk.InitEnumerable(object);
        walk.everyElement = 1;  // pushed and stored elements are not enumerable
        RValue name = RValue_MakeUndefined();
        while (walk.Next(&name)) {
            const char* text = RValue_GetStringText(&name);
            std::string member = text != nullptr ? text : "";
            RValue_Free(&name);
            // A name the walk yields twice is written once, at its first place, so the text has no
            // repeated members.
            if (seen.insert(member).second) names.push_back(std::move(member));
        }
        for (const std::string& member : names) {
            // Once the writer has refused, no further properties are read, so no more getters run
            // for text that is dropped anyway. The object is still closed below.
            if (out->Stopped()) break;
            // A view of the member's own value: not freed here.
            RValue got = RValue_MakeUndefined();
            got.kind = VALUE_UNSET;
            JS_GetProperty(object, &got, member.c_str());
            out->Member(member.data(), member.size());
            write_value(out, &got);
        }
    }
    out->EndObject();
}

void JS_CreateResourceObject(const ResourceKind* kinds, int kindCount)
{
    KXObjectBase* global = GlobalObject_Get();
    // Without a global object there is nothing to attach to, so nothing is made.
    if (global == nullptr) return;
    KXObjectBase* resource = JS_NewPlainObject(JS_Prototypes().object, "Object");
    for (int k = 0; k < kindCount; ++k) {
        const ResourceKind& kind = kinds[k];
        if (kind.count == nullptr || kind.name == nullptr) continue;
        // The value of a name is its index within its own kind, and an index without a name is
        // left out without shifting the rest: for a, none, b the result is a = 0 and b = 2.
        const int32_t count = kind.count();
        for (int32_t i = 0; i < count; ++i)
            if (const char* name = kind.name(i)) resource->AddReal(name, i, FLAG_ENUMERABLE);
    }
    global->AddObject("resource", resource, FLAG_ENUMERABLE);
}
