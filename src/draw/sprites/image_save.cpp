#include "draw/sprites/image_save.h"

#include <string>

#include "core/memory/memory.h"
#include "data/save_area.h"
#include "gfx/images/image_codecs.h"

bool Image_SavePNG(const char* name, const uint8_t* rgba, int width, int height)
{
    if (name == nullptr || rgba == nullptr || width < 1 || height < 1) return false;
    const std::string path = LoadSave_ResolveSavePath(name);  // logs a refusal
    if (path.empty()) return false;
    uint8_t* png = nullptr;
    size_t size = 0;
    if (!PNG_Encode(rgba, width, height, &png, &size)) return false;
    const bool written = LoadSave_ReplaceFile(path.c_str(), png, size);
    MM_FREE(png);
    return written;
}
