#include "draw/sprites/image_save.h"

#include <string>

#include "data/save_area.h"
#include "gfx/images/image_codecs.h"

bool Image_SavePNG(const char* name, const uint8_t* rgba, int width, int height)
{
    if (name == nullptr || rgba == nullptr || width < 1 || height < 1) return false;
    const std::string path = LoadSave_ResolveSavePath(name);  // logs a refusal
    if (path.empty()) return false;
    File_CreateDirectoriesFor(path.c_str());
    return write_png_file(path.c_str(), rgba, width, height);
}
