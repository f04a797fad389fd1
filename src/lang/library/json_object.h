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
