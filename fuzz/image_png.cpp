// PNG images through the project's PNG reader: the size from the header,
// the image at full size and halved (the texture scale), as the texture
// pages and the image files read them.
#include "fuzz_support.h"
#include "gfx/images/image_codecs.h"
#include "gfx/textures/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    int width = 0, height = 0;
    PNG_GetSize(data, size, &width, &height, false);
    PNG_GetSize(data, size, &width, &height, true);
    PNG_LoadImage(data, size, &width, &height, false);
    PNG_FreeImage();
    Texture_SetScale(2);
    PNG_LoadImage(data, size, &width, &height, true);
    PNG_FreeImage();
    Texture_SetScale(1);
    return 0;
}
