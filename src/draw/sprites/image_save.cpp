/*
 * Encodes RGBA pixels as a PNG in memory, then writes that to the save area; false means a bad
 * argument, a failed encode or a failed write.
 */
#include "draw/sprites/image_save.h"

#include <string>

#include "core/memory/memory.h"
#include "data/save_area.h"
#include "gfx/images/image_codecs.h"

bool write_png_file(const char* name, const uint8_t* rgba, int width, int height)
{
    if (name == nullptr || rgba == nullptr || width < 1 || height < 1) return false;
    uint8_t* png = nullptr;
    size_t size = 0;
    if (!PNG_Encode(rgba, width, height, &png, &size)) return false;
    const bool written = LoadSave_WriteSaveFile(name, png, size);  // logs a refusal
    MM_FREE(png);
    return written;
}
