// The largest sizes a game may ask for at run time, in one place. A built-in
// given a size or count past one of these, or one whose byte count does not
// fit 64 bits, refuses it with its runtime error and makes nothing: a size
// read from a data file or a script never ends the process or runs for
// minutes. Each is far above what a real game needs and far below what a
// machine has.
#pragma once

#include <cstdint>

// Elements filled at once: array_create, array_copy, grids (ds_grid_create,
// ds_grid_resize), motion-planning grids, ds_list positions, script Arrays. 16
// bytes an element: 256 MB. (Tile maps, 4 bytes a cell, keep their own bound.)
constexpr int64_t SIZE_MAX_ELEMENTS = int64_t{1} << 24;
// Bytes of a buffer or vertex buffer (create, resize, initial size): 512 MB.
constexpr int64_t SIZE_MAX_BUFFER_BYTES = int64_t{1} << 29;
// A side of an image made at run time (surfaces, sprites, backgrounds), and
// its pixels: 64 M pixels of 4 bytes, 256 MB.
constexpr int64_t SIZE_MAX_IMAGE_SIDE = 16384;
constexpr int64_t SIZE_MAX_IMAGE_PIXELS = int64_t{1} << 26;
// Bytes that the texture pages and the sounds decoded at load of one data
// file come to once decoded (4 bytes a page pixel, the samples of a sound):
// 1 GB. A file past it is refused at load, by the runner and by its check.
constexpr int64_t SIZE_MAX_DECODED_ASSETS = int64_t{1} << 30;
// Bytes of a text a built-in builds from a count (string_repeat, the width of
// string_format): 256 MB.
constexpr int64_t SIZE_MAX_TEXT_BYTES = int64_t{1} << 28;
// Things made one at a time by one call (particles created or burst).
constexpr int64_t SIZE_MAX_COUNT = int64_t{1} << 20;

// The product of a and b when both are at least 0 and the product is at
// most limit; -1 otherwise (a negative factor, an overflow or past limit).
inline int64_t Size_Product(int64_t a, int64_t b, int64_t limit)
{
    int64_t product = 0;
    if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &product) || product > limit) return -1;
    return product;
}

// Whether an image read from a file may be decoded: only its pixels are
// bounded. A long strip is cut into frames, each a texture of its own, so its
// side alone is no fault; what becomes one texture keeps the side bound.
inline bool Size_PixelsFit(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && Size_Product(width, height, SIZE_MAX_IMAGE_PIXELS) >= 0;
}

// Whether an image of width by height (each at least 1) may be made.
inline bool Size_ImageFits(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= SIZE_MAX_IMAGE_SIDE && height <= SIZE_MAX_IMAGE_SIDE &&
           Size_Product(width, height, SIZE_MAX_IMAGE_PIXELS) >= 0;
}
