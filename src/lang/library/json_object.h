// The JSON object: "parse" turns JSON text into script values through
// json-c (objects become plain objects, arrays Arrays, booleans 1 and 0,
// null undefined); "stringify" writes json-c's plain text of the tree the
// data layer's value-to-JSON routine builds, which hands script objects
// back to JS_JsonFromObject. Also the "resource" object of asset indices.
#pragma once

#include <cstdint>

#include "core/values/builtin_function.h"
#include "lang/objects/script_object.h"

struct json_object;

// The data layer's value-to-JSON routine, installed at start-up; without it
// every value is written as null.
using JsonFromValueFn = json_object* (*)(const RValue* value);
void JS_SetJsonFromValue(JsonFromValueFn convert);
JsonFromValueFn JS_GetJsonFromValue();

void JS_InitJSON();
void JS_JSON_parse(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_JSON_stringify(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// A json-c object of the object's enumerable own names (values looked up
// along the prototype chain).
json_object* JS_JsonFromObject(const RValue* value);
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
