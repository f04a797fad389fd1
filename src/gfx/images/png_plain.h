// A whole-buffer reader for the plain PNG that texture pages are: 8-bit
// RGBA, not interlaced, with no chunk that could change the pixels. It gives
// exactly the words the general PNG reader gives and answers null for
// anything else (other formats, a bad checksum, a short or over-long
// stream), leaving such images, and their messages, to the general reader.
#pragma once

#include <cstddef>
#include <cstdint>

// A width x height block from the memory manager (MM_FREE), or null.
uint32_t* PNG_DecodePlain(const uint8_t* data, size_t size, int* width, int* height);
