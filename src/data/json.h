// JSON text to and from the data structures: read through json-c trees,
// written as the structures are walked. A map becomes a JSON object and a
// list an array; nested structures held under MapMark and ListMark nest the
// same way both ways. Every conversion that reads or builds maps holds
// DsMutex. json_decode wraps anything that is not an object in a map under
// the key "default".
#pragma once

#include <string>

#include "data/ds/ds_tables.h"

class JsonWriter;
struct RValue;
struct json_object;

// The JSON text of values, written as they are walked (lang/library/
// json_writer.h). Script objects become JSON objects of their enumerable own
// members. A structure met again inside itself, or nested deeper than the
// walk allows, is written as null (an array: as an empty array).
void Json_WriteValue(JsonWriter* out, const RValue* value);
void Json_WriteDsMap(JsonWriter* out, DsIndex map);
void Json_WriteDsList(JsonWriter* out, DsIndex list);
void Json_WriteArray(JsonWriter* out, const RValue* array);

// The JSON text of a map; false (text untouched) for a handle naming no map
// or a text past the text bound (then *tooLong, when given, is set).
bool DsMap_ToJsonText(DsIndex map, std::string* text, bool* tooLong = nullptr);

// Scalars only: null -> undefined, boolean -> 1 or 0, numbers -> real,
// string -> string. Releases what *value held.
void Json_ToValue(json_object* scalar, RValue* value);
// New structures from an object or an array; nulls inside an object are
// dropped, inside an array they become 0.
DsIndex Json_ToDsMap(json_object* object);
void Json_FillDsMap(json_object* object, DsIndex map);
// member: the array is that member of the object; null: the value itself.
DsIndex Json_ToDsList(json_object* value, const char* member);
void Json_FillDsList(json_object* value, const char* member, DsIndex list);

// Parses a whole text (trailing white space allowed); null when it is not
// JSON, or when its parse would cost past JSON_MAX_PARSE_BYTES (then
// *refused, when given, is set, and a line naming `reader` is logged).
json_object* Json_Parse(const char* text, const char* reader = "JSON", bool* refused = nullptr);
// map < 0: a new map from the object text (its handle); else fills that map
// (answers -1). -1 when the text is not a JSON object.
DsIndex DS_MapFromJson(const char* text, DsIndex map);

// The engines of json_encode and json_decode. Decode takes the script's
// argument: a text, or a number that becomes the text "%.2f". A text past
// the bound encodes as the empty text with the runtime error
// "json_encode :: result is too long".
std::string Json_Encode(DsIndex map);
DsIndex Json_Decode(const RValue* argument);

// json_encode, json_decode, load_csv, zip_unzip and the secure map
// built-ins.
void Json_RegisterBuiltins();
