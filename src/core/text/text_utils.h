// Small text helpers shared by several built-in families: the "#" line
// break of first-generation drawn text, line counting, bounded lengths, text
// trimming and narrowing, the environment and two platform answers.
#pragma once

#include <cstddef>
#include <cstdint>

// First-generation data: rewrites "#" as a carriage return and "\#" as "#",
// in place; second-generation data leaves the text alone. Answers the
// resulting length in characters (0 for null).
int Text_HashToNewline(char* text);
// A new copy (memory manager, owned by the caller) of text; null for null.
char* Text_Copy(const char* text);

// A new text (memory manager, owned by the caller) with ASCII letters,
// digits and "-._~" kept and every other byte written as "%XX" (uppercase
// hexadecimal); null for null or an empty text.
char* Url_PercentEncode(const char* text);

// Frees the text *variable held, then stores a new copy (memory manager) of
// text without leading and trailing bytes that are 32 or less as signed
// bytes (control bytes, blanks and every byte from 128 up); null stays null.
void String_TrimCopy(char** variable, const char* text);

// The C runtime's text-to-integer reading (leading blanks, sign, digits),
// clamped to the int range.
int ParseIntLikeAtoi(const char* text);
