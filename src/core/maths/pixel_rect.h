// A rectangle of whole pixels cut to an area (0, 0, width, height) in 64-bit
// arithmetic: a script's coordinates and sizes reach the ends of int, where
// x + width in int wraps and lets a read or write through.
#pragma once

#include <cstdint>

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The part of the rectangle (x, y, width, height) inside the area; false, and
// an empty rectangle, when nothing is left.
inline bool PixelRect_Clip(int64_t x, int64_t y, int64_t width, int64_t height, int64_t area_width, int64_t area_height,
                           PixelRect* out)
{
    *out = PixelRect{};
    const int64_t left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
    const int64_t right = x + width < area_width ? x + width : area_width;
    const int64_t bottom = y + height < area_height ? y + height : area_height;
    if (right <= left || bottom <= top) return false;
    *out = PixelRect{int(left), int(top), int(right - left), int(bottom - top)};
    return true;
}
