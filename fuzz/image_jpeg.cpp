// JPEG images through the project's JPEG reader.
#include "core/memory/memory.h"
#include "fuzz_support.h"
#include "gfx/images/image_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    int width = 0, height = 0;
    if (uint32_t* pixels = JPEG_Decode(data, size, &width, &height)) MM_FREE(pixels);
    return 0;
}
