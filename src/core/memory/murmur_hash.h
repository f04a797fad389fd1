// MurmurHash3, x86 32-bit variant, and the text hash built on it. The text
// hash keys the name maps, so its values must stay bit-exact.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed);

// Hash of a zero-terminated text (its bytes without the terminator), seed 0.
uint32_t Hash_String(const char* text);
