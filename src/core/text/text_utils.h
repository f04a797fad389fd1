// Small text helpers shared by several built-in families: the "#" line
// break of first-generation drawn text, bounded lengths, copies, text
// trimming, percent-encoding, the text table and the environment.
#pragma once

#include <cstddef>
#include <cstdint>

// First-generation data: rewrites "#" as a carriage return and "\#" as "#",
// in place; second-generation data leaves the text alone. Answers the
// resulting length in characters (0 for null).
int Text_HashToNewline(char* text);
// Bytes before the first zero among the first n bytes, or n when none.
size_t Text_BoundedLength(const char* bytes, size_t n);
// A new copy (memory manager, owned by the caller) of text; null for null.
char* Text_Copy(const char* text);

// A new text (memory manager, owned by the caller) with ASCII letters,
// digits and "-._~" kept and every other byte written as "%XX" (uppercase
// hexadecimal); null for null or an empty text.
char* Url_Encode(const char* text);

// Frees the text *variable held, then stores a new copy (memory manager) of
// text without leading and trailing bytes that are 32 or less as signed
// bytes (control bytes, blanks and every byte from 128 up); null stays null.
void String_TrimCopy(char** variable, const char* text);

// A table of texts the shutdown frees (String_FreeTable: every text freed,
// every entry null).
constexpr int STRING_TABLE_SIZE = 16;
extern char* g_StringTable[STRING_TABLE_SIZE];
void String_FreeTable();

// A new text (memory manager, owned by the caller) of the environment
// variable's UTF-8 value, or null when it is not set.
char* Platform_GetEnvironmentVariable(const char* name);

// The C runtime's text-to-integer reading (leading blanks, sign, digits),
// clamped to the int range.
int ParseIntLikeAtoi(const char* text);
