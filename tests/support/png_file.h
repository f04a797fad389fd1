// A PNG file written where a test wants it (a fixture's folder), outside
// the save area the game's own writer keeps to.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/memory/memory.h"
#include "gfx/images/image_codecs.h"

// rgba: width x height pixels of 4 bytes (red, green, blue, alpha).
inline bool WritePngFile(const char* path, const uint8_t* rgba, int width, int height)
{
    uint8_t* png = nullptr;
    size_t size = 0;
    if (!PNG_Encode(rgba, width, height, &png, &size)) return false;
    FILE* file = std::fopen(path, "wb");
    bool written = file != nullptr && std::fwrite(png, 1, size, file) == size;
    if (file != nullptr) written = std::fclose(file) == 0 && written;
    MM_FREE(png);
    return written;
}
