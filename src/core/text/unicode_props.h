// Unicode character properties used by the script runtime's number parsing
// and case mapping, from the utf8proc property table.
#pragma once

#include <cstdint>

// White space for number parsing: the listed ASCII/Latin-1 codes, U+2028, and
// above U+00A0 the categories Mc, Zs, Zl, Zp, Cc, Cf, Cs and Co.
bool JS_IsWhiteSpace(uint32_t code);

// The simple (one code point) case mappings; a code point without one, or
// past U+10FFFF, maps to itself.
uint32_t JS_ToLowerCode(uint32_t code);
uint32_t JS_ToUpperCode(uint32_t code);
