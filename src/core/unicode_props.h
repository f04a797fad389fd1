// Unicode character properties used by the script runtime's number parsing
// (and later its case mapping), from the utf8proc property table.
#pragma once

#include <cstdint>

// White space for number parsing: the listed ASCII/Latin-1 codes, U+2028, and
// above U+00A0 the categories Mc, Zs, Zl, Zp, Cc, Cf, Cs and Co.
bool JS_IsWhiteSpace(uint32_t code);
