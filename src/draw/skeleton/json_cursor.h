// A pull reader over JSON text that builds nothing: the skeleton reader
// walks the text and keeps only what it needs, so what it holds stays
// proportional to the file. The first failure sticks: every later call
// answers false or a default, so loops over a broken text end.
#pragma once

#include <string>
#include <string_view>

namespace skel {

enum class JsonKind { Null, False, True, Number, String, Array, Object, Bad };

struct JsonCursor {
    const char* begin = nullptr;
    const char* p = nullptr;
    const char* end = nullptr;
    std::string error;  // empty while all is well
};

constexpr int kJsonMaxDepth = 64;

// Checks the whole text once (syntax, nesting no deeper than kJsonMaxDepth,
// one value with only white space after it).
bool Json_Validate(const char* text, size_t length, std::string* error);
JsonCursor Json_Open(const char* text, size_t length);
// Sets the error (the first one only) with the byte offset of the cursor.
void Json_Fail(JsonCursor& c, std::string_view message);
bool Json_Failed(const JsonCursor& c);
JsonKind Json_Peek(JsonCursor& c);
bool Json_Skip(JsonCursor& c);
// Objects: Enter, then NextKey until it answers false (it consumes '}');
// after each key read or skip its value.
bool Json_EnterObject(JsonCursor& c);
bool Json_NextKey(JsonCursor& c, std::string* key);
// Arrays: Enter, then NextElement until it answers false (consumes ']').
bool Json_EnterArray(JsonCursor& c);
bool Json_NextElement(JsonCursor& c);
// Scalars. A wrong kind fails the cursor (null reads as the default).
bool Json_ReadString(JsonCursor& c, std::string* out);
double Json_ReadNumber(JsonCursor& c, double fallback);
bool Json_ReadBool(JsonCursor& c, bool fallback);
// Number of elements of the array at the cursor, without moving it.
size_t Json_CountElements(JsonCursor& c);

}  // namespace skel
