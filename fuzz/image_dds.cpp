// DDS images through the project's DDS reader, as texture pages and image
// files reach it.
#include "core/memory/memory.h"
#include "fuzz_support.h"
#include "gfx/images/image_dds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    int width = 0, height = 0;
    if (uint32_t* pixels = DDS_Decode(data, size, &width, &height)) MM_FREE(pixels);
    return 0;
}
