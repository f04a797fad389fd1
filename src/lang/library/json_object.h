// The JSON object: "parse" turns JSON text into script values through
// json-c (objects become plain objects, arrays Arrays, booleans 1 and 0,
// null undefined); "stringify" writes json-c's plain text of the tree the
// data layer's value-to-JSON routine builds, which hands script objects
// back to JS_JsonFromObject; a value holding itself is a TypeError, one
// nested too deep a RangeError, one whose text would pass the text bound a
// RangeError "Invalid string length". Also the "resource" object of asset
// indices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/values/builtin_function.h"
#include "lang/objects/script_object.h"

struct json_object;

// The data layer's value-to-JSON routine, installed at start-up; without it
// every value is written as null.
using JsonFromValueFn = json_object* (*)(const RValue* value);
void JS_SetJsonFromValue(JsonFromValueFn convert);
JsonFromValueFn JS_GetJsonFromValue();

// The walk of a value into JSON: the structures (objects, arrays, maps,
// lists) on the path from the root to the one being written. The value-to-
// JSON routine asks before descending into each structure and writes null
// where it is refused: for a structure already on the path (a cycle), at
// JSON_DEPTH_LIMIT structures or when the machine stack runs low (too deep),
// and for everything after a refusal. The walk also counts what it makes
// (JSON_STRUCTURE_BYTES a structure, JSON_SCALAR_BYTES and its text a
// scalar): past the text bound (core/size_limits.h) it is too long and
// refuses everything further, so a structure shared many times over cannot
// make it run for minutes. A scope starts a walk of its own (a getter may
// stringify while its owner is being written) and tells how it ended.
constexpr int JSON_DEPTH_LIMIT = 10000;
// JSON.parse reads this many levels of arrays and objects (the parser's own
// depth); text nested deeper, as JSON.stringify may write it, is refused.
constexpr int JSON_PARSE_DEPTH = 32;
constexpr int64_t JSON_STRUCTURE_BYTES = 1024;  // about what json-c makes for an object
constexpr int64_t JSON_SCALAR_BYTES = 64;
enum class JsonWalkEnd { Whole, Cycle, TooDeep, TooLong };
bool JS_JsonEnter(const void* structure);
void JS_JsonLeave();
// Counts a scalar of `bytes` bytes of text; false (and nothing to write)
// once the walk is too long.
bool JS_JsonSpend(int64_t bytes);
class JsonWalkScope {
public:
    JsonWalkScope();
    ~JsonWalkScope();
    JsonWalkScope(const JsonWalkScope&) = delete;
    JsonWalkScope& operator=(const JsonWalkScope&) = delete;
    JsonWalkEnd End() const;

private:
    size_t base_;
    JsonWalkEnd outer_;
    int64_t outerSpent_;
};

void JS_InitJSON();
void JS_JSON_parse(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_JSON_stringify(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// A json-c object of the object's enumerable own names and every element
// of an array, however it was added (values looked up along the prototype
// chain).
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
