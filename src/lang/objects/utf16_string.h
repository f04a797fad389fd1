// Text helpers of the string methods. Script strings are UTF-8; the methods
// that count positions in UTF-16 code units convert to a C_UTF16String, work
// on units and convert the result back. Also the UTF-8 cursor and encoder,
// case mapping, the literal-separator match step of split and the growing
// text builder of replace.
#pragma once

#include <cstdint>
#include <string>

#include "core/values/rvalue.h"

// Walks a UTF-8 text without validating it: malformed sequences give the
// code point their bits make, and nothing past length bytes is ever read.
struct Utf8Cursor {
    const char* start = nullptr;
    int32_t position = 0;
    int32_t length = 0;

    explicit Utf8Cursor(const char* text);
    bool AtEnd() const { return position >= length; }
    // The code point at the position (0 at the end), then steps past it.
    uint32_t Next();
};

// Appends the UTF-8 form of a code point up to 0x1FFFFF (larger ones append
// nothing); answers the bytes written, at most 4.
int JS_EncodeUTF8(uint32_t code, char* out);
void JS_AppendUTF8(uint32_t code, std::string* out);

// UTF-8 of code units: paired halves join; a leading half followed by a
// non-half is dropped; any other lone half is encoded by itself.
std::string JS_UTF16ToUTF8(const uint16_t* units, int32_t count);

// UTF-16 code units of a UTF-8 text, owned; code points above U+FFFF take a
// surrogate pair.
struct C_UTF16String {
    uint16_t* text = nullptr;
    int32_t length = 0;

    explicit C_UTF16String(const char* utf8);
    ~C_UTF16String();
    C_UTF16String(const C_UTF16String&) = delete;
    C_UTF16String& operator=(const C_UTF16String&) = delete;

    // The first position at or after start where needle occurs, or -1; an
    // empty needle answers min(start, length), a start at or past the end -1.
    int32_t Find(const C_UTF16String& needle, int32_t start) const;
    // The last position at or before start (held to length - needle's
    // length) where needle occurs, or -1. Both in linear time.
    int32_t FindLast(const C_UTF16String& needle, int32_t start) const;
    // UTF-8 of units [first, first + count), clipped to the text.
    std::string ToUTF8(int32_t first, int32_t count) const;
    // The same as a String value.
    void ToUTF8Value(RValue* result, int32_t first, int32_t count) const;
};

// Every code point replaced by its simple lower- or upper-case mapping.
std::string JS_LowerCaseText(const char* text);
std::string JS_UpperCaseText(const char* text);

// The match step of split by a text separator: whether pattern occurs in
// text at byte position q; end gets the byte position after it.
struct MatchState {
    int32_t end = 0;
};

// The result text of replace, grown as needed.
struct JS_TextBuilder {
    std::string text;

    void Init() { text.clear(); }
    void Append(const char* part)
    {
        if (part != nullptr) text += part;
    }
    const char* Text() const { return text.c_str(); }
};
