// Image files as sprite_add, sprite_add_alpha, background_add and
// background_add_alpha take them (a PNG, JPEG or GIF told apart by its first
// bytes), cut into frames and made into textures and masks, and a texture
// page as the data file holds it (an image file or the raw texel form). The
// first byte chooses the form and its options, the rest is the file.
#include <vector>

#include "draw/sprites/background.h"
#include "draw/sprites/background_file.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_runtime.h"
#include "fuzz_support.h"
#include "gfx/textures/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartGame();
    if (size < 1) return 0;
    const uint8_t options = data[0];
    const bool precise = options & 0x08, remove = options & 0x10, smooth = options & 0x20;
    const int frames = 1 + (options >> 6);
    Fuzz_WriteSaveFile("fuzz.img", data + 1, size - 1);
    switch (options & 0x07) {
    case 0:
    case 1: {
        const int sprite = Sprite_Add("fuzz.img", frames, precise, remove, smooth, 3, 2);
        if (sprite >= 0) Sprite_Delete(sprite);
        break;
    }
    case 2: {
        const int sprite = Sprite_AddAlpha("fuzz.img", frames, precise, 0, 0);
        if (sprite >= 0) Sprite_Delete(sprite);
        break;
    }
    case 3:
    case 4: {
        const int background = Background_Add("fuzz.img", remove, smooth, precise);
        if (background >= 0) Background_Delete(background);
        break;
    }
    case 5: {
        const int background = Background_AddAlpha("fuzz.img", precise);
        if (background >= 0) Background_Delete(background);
        break;
    }
    default: {
        // The page's bytes stay with the texture while it lives, as the data file's do.
        std::vector<uint8_t> page(data + 1, data + size);
        Texture_SetOnDemand(options & 0x08);
        const int texture = GR_Texture_CreateFromPage(page.data(), uint32_t(page.size()));
        if (texture >= 0) {
            GR_Texture_Preload(texture);
            GR_Texture_Free(texture);
        }
        Texture_SetOnDemand(false);
        break;
    }
    }
    return 0;
}
