// The JSON object: "parse" turns JSON text into script values through
// json-c (objects become plain objects, arrays Arrays, booleans 1 and 0,
// null undefined); "stringify" writes the plain text of the data layer's
// value-to-JSON writer, which hands script objects back to
// JS_JsonWriteObject; a value holding itself is a TypeError, one nested too
// deep a RangeError, one whose text would pass the text bound a RangeError
// "Invalid string length". Also the "resource" object of asset indices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/values/builtin_function.h"
#include "lang/library/json_writer.h"
#include "lang/objects/script_object.h"

struct json_object;

// The data layer's value-to-JSON writer, installed at start-up; without it
// every value is written as null.
using JsonWriteValueFn = void (*)(JsonWriter* out, const RValue* value);
void JS_SetJsonWriteValue(JsonWriteValueFn write);
JsonWriteValueFn JS_GetJsonWriteValue();  // [for tests]

// JSON.parse reads this many levels of arrays and objects (the parser's own
// depth); text nested deeper, as JSON.stringify may write it, is refused.
constexpr int JSON_PARSE_DEPTH = 32;

// What json-c holds while it parses a text, told from the text in one pass
// before any of it is built: each value's object and its slot in an array
// (96 bytes), an array's list (384), an object's table (784) and each of its
// members' entries and key (192), the bytes of every string, and the longest
// token twice (the tokener's buffer). Its tokens are the parser's: strings
// in either quote, comments passed over (a quote in one starts nothing).
// A text nested past the parser's depth
// is counted up to there, where the parse stops. A short value costs some
// 40 times its text: a text of "0," under the text bound would ask for 10 GB.
uint64_t Json_ParseCost(const char* text, size_t length);
// The parse cost past which a text is refused unparsed (no game's save comes
// near: 130,000 maps of a few members, 7 MB as json_encode writes them, cost
// some 150 MB).
constexpr uint64_t JSON_MAX_PARSE_BYTES = uint64_t(1) << 30;
// Whether the text's parse is within JSON_MAX_PARSE_BYTES; a line among the
// runner's notices, naming `reader`, when not.
bool Json_ParseAffordable(const char* reader, const char* text, size_t length);

void JS_InitJSON();
void JS_JSON_parse(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_JSON_stringify(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Writes a JSON object of the object's enumerable own names, taken before
// any value is read, and every element of an array however it was added
// (values looked up along the prototype chain); a name met twice is written
// once, where it was first met.
void JS_JsonWriteObject(JsonWriter* out, const RValue* value);
void JS_ObjectFromJson(json_object* object, RValue* result);
void JS_JSONToValue(json_object* value, RValue* out);
void JS_JSONArrayToValue(json_object* array, RValue* out);

// One asset kind of the resource object: its count and the name at an
// index (null where no asset exists).
struct ResourceKind {
    int32_t (*count)() = nullptr;
    const char* (*name)(int32_t index) = nullptr;
};
// Builds "resource" on the global object from the kinds in order; a later
// kind's index wins for a repeated name.
void JS_CreateResourceObject(const ResourceKind* kinds, int kindCount);
