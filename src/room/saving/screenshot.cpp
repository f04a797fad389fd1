/*
 * Copies the back buffer into memory, swaps the red and blue bytes of each pixel in place and
 * hands the result to the PNG writer. The pixel block belongs to the command from the read until
 * MM_FREE.
 */
#include "room/saving/screenshot.h"

#include <cstdint>

#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "draw/sprites/image_save.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/images/image_codecs.h"

void Command_SaveScreenshot(const char* name)
{
    if (name == nullptr || *name == '\0') {
        Error_ReportRuntime("Trying to save screen to empty image file name.", false);
        return;
    }
    // The read also takes both sizes by address, so the loop and the writer use what it leaves
    // there.
    int width = Display_GetBackBufferWidth(), height = Display_GetBackBufferHeight();
    uint32_t* pixels = GR_Screen_ReadRect(width, height, 0, 0, &width, &height);
    if (pixels == nullptr) return;
    // Device words hold blue in the first byte; the file wants red first.
    auto* bytes = reinterpret_cast<uint8_t*>(pixels);
    for (int64_t k = 0; k < int64_t(width) * height; ++k) {
        uint8_t* p = bytes + k * 4;
        const uint8_t first = p[0];
        p[0] = p[2];
        p[2] = first;
    }
    write_png_file(name, bytes, width, height);
    MM_FREE(pixels);
}
