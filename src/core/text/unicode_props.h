// Unicode character properties used by the script runtime's number parsing
// and case mapping, from the utf8proc property table. The library is loaded
// by the first character past ASCII (past U+00A0 for white space); without
// it such a character keeps its case and is no white space, and the console
// says why once.
#pragma once

#include <cstdint>

// White space for number parsing: the listed ASCII/Latin-1 codes, U+2028, and
// above U+00A0 the categories Mc, Zs, Zl, Zp, Cc, Cf, Cs and Co.
bool JS_IsWhiteSpace(uint32_t code);

// The simple (one code point) case mappings; a code point without one, or
// past U+10FFFF, maps to itself.
uint32_t JS_ToLowerCode(uint32_t code);
uint32_t JS_ToUpperCode(uint32_t code);

// The file name the library is opened by; a test points it elsewhere before the first use.
void Utf8procLibrary_SetName(const char* name);  // [for tests]
