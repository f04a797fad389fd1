// UTF-8 text helpers for script strings. Script text is zero-terminated UTF-8
// of 16-bit characters (at most three bytes each); the lead byte alone decides
// a character's length and nothing is validated. Forward walks never pass the
// terminating zero.
#pragma once

#include <cstdint>

// Reads the character at the cursor and moves the cursor past it. A sequence
// cut short by the terminator stops the cursor on the terminator.
uint16_t UTF8_DecodeChar(const char*& cursor);
// Writes the low 16 bits of code (one to three bytes, no terminator) and moves
// the cursor past them.
void UTF8_EncodeChar(char*& cursor, uint32_t code);
// Number of characters before the terminator.
int UTF8_Length(const char* text);
// Compares at most n characters; 0 when they all match, else the difference of
// the first pair that differs (an ended text contributes 0).
int UTF8_CompareN(const char* a, const char* b, int n);
// Compares with A to Z folded; the difference is of the unfolded codes.
int UTF8_CompareNoCase(const char* a, const char* b);
// First character position of text where needle starts, or null (a
// TextSearch: linear time).
const char* UTF8_FindSubstring(const char* text, const char* needle);
// 0-based character index of needle in text, -1 when absent or either is empty.
int UTF8_Find(const char* needle, const char* text);
// Last position (the terminator included) whose character equals c1 or c2
// taken as signed bytes, walking backwards; null when none.
const char* UTF8_FindLastOfEither(const char* text, int c1, int c2);
