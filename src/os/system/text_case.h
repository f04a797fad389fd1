// Case mapping of 16-bit character codes under a locale chosen for the call
// (the user's default for ""), leaving the process locale alone.
#pragma once

#include <cstddef>
#include <cstdint>

// Replaces each code that the locale's wide-character class calls upper case
// (lower case when toUpper) by its other-case mapping, kept to 16 bits. A
// locale name the system does not know falls back to "C". Answers false
// when no locale could be made (codes unchanged).
bool OS_MapCase(uint16_t* codes, size_t count, bool toUpper, const char* localeName = "");
