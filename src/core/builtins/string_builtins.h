// Engine routines of the string built-ins: build, measure, search and edit
// script texts (UTF-8 of 16-bit characters). Positions and counts are in
// characters from 1 unless a routine names bytes. Routines that make a text
// release the result and store a new String in it; the texts they walk are
// re-encoded character by character. A null text reads as empty.
#pragma once

#include <cstdint>

#include "core/memory/size_limits.h"
#include "core/values/rvalue.h"

// Results longer than SIZE_MAX_TEXT_BYTES are refused with a runtime error.

// printf fixed point with a field of total + decimals and decimals digits.
void String_Format(RValue* result, double value, int32_t total, int32_t decimals);
void String_Chr(RValue* result, int32_t code);
void String_AnsiChar(RValue* result, int32_t code);
int32_t String_Ord(const char* text);
int32_t String_Length(const char* text);
int32_t String_ByteLength(const char* text);
// Position of needle in text, 0 when absent or either is empty.
int32_t String_Pos(const char* needle, const char* text);
void String_Copy(RValue* result, const char* text, int32_t index, int32_t count);
void String_CharAt(RValue* result, const char* text, int32_t index);
// Whether the first `bytes` bytes of text (it has that many) are ASCII and
// none is 0: there a character is a byte.
bool String_IsPlainAscii(const char* text, int32_t bytes);
// String_Copy of a text whose byte length is known (its record's): a part
// that ends within a plain ASCII start is cut out without a walk of the
// letters before it.
void String_CopyKnown(RValue* result, const char* text, int32_t length, int32_t index, int32_t count);
// String_IsPlainAscii of a record's whole text, looked at once and kept in
// the record (keptAscii).
bool String_RecordIsPlainAscii(RValueString* record);
// String_CopyKnown of a text known to be plain ASCII over its length: a
// part of one letter is the letter's shared record.
void String_CopyAscii(RValue* result, const char* text, int32_t length, int32_t index, int32_t count);
// -1 past the end.
int32_t String_OrdAt(const char* text, int32_t index);
// Signed byte at a 1-based byte index held to the text; 0 for an empty text.
int32_t String_ByteAt(const char* text, int32_t index);
// An index outside the text is reported (not fatal) and the text kept.
void String_SetByteAt(RValue* result, const char* text, int32_t index, int32_t byte);
void String_Delete(RValue* result, const char* text, int32_t index, int32_t count);
void String_Insert(RValue* result, const char* substring, const char* text, int32_t index);
// Case mapping under the user's default locale. whole (optional) is the
// String value text is the record of: an ASCII text the mapping leaves as
// it is answers that record, not a copy.
void String_Lower(RValue* result, const char* text, const RValue* whole = nullptr);
void String_Upper(RValue* result, const char* text, const RValue* whole = nullptr);
void String_Repeat(RValue* result, const char* text, int32_t count);
void String_Letters(RValue* result, const char* text);
void String_Digits(RValue* result, const char* text);
void String_LettersDigits(RValue* result, const char* text);
void String_Replace(RValue* result, const char* text, const char* substring, const char* replacement);
void String_ReplaceAll(RValue* result, const char* text, const char* substring, const char* replacement);
// Occurrences of needle, overlapping ones counted.
int32_t String_Count(const char* needle, const char* text);
// Every # not preceded by a backslash becomes a carriage return and line feed.
void String_HashToNewline(RValue* result, const char* text);

// Gives up the table of shared one-letter records (values holding one keep
// it); the next one-letter answer makes them again.
void String_LettersReset();  // [for tests]
