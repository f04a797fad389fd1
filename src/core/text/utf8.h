// UTF-8 text helpers for script strings. Script text is zero-terminated
// UTF-8; the lead byte alone decides a character's length (one to four
// bytes) and nothing is validated. Forward walks never pass the terminating
// zero.
#pragma once

#include <cstdint>

// Reads the character at the cursor and moves the cursor past it: a code of
// up to 21 bits (a lead byte F0 to F7 starts four bytes, one outside the
// basic plane). A sequence cut short by the terminator stops the cursor on
// the terminator.
uint32_t UTF8_DecodeChar(const char*& cursor);
// Writes code (no terminator) and moves the cursor past it: codes the
// decoder gives come back as the bytes they were read from (four bytes from
// 0x10000 to 0x1FFFFF); larger ones keep their low 16 bits.
void UTF8_EncodeChar(char*& cursor, uint32_t code);
// A character as the 16-bit tables of fonts and lines hold it: one outside
// the basic plane has no glyph there and stands as U+FFFD.
inline uint16_t UTF8_Narrow(uint32_t code) { return code > 0xFFFF ? 0xFFFD : static_cast<uint16_t>(code); }
// Number of characters before the terminator.
int UTF8_Length(const char* text);
// Compares with A to Z folded; the difference is of the unfolded codes.
int UTF8_CompareNoCase(const char* a, const char* b);
// 0-based character index of needle in text, -1 when absent or either is empty.
int UTF8_Find(const char* needle, const char* text);
// Last position (the terminator included) whose character equals c1 or c2
// taken as signed bytes, walking backwards; null when none.
const char* UTF8_FindLastOfEither(const char* text, int c1, int c2);
