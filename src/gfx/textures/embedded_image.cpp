/*
 * Reads a table of image sizes and offsets into a list, and makes a texture from one entry when
 * asked. Registering checks the whole table before it stores anything, so later calls use an
 * entry's offset and size without testing them again. Only the entries are copied: the image bytes
 * stay in the caller's table, which must outlive its registration.
 */
#include "gfx/textures/embedded_image.h"

#include <cstring>
#include <vector>

#include "core/system/console.h"
#include "gfx/textures/texture.h"

namespace {

struct Image {
    uint32_t size, offset;
};

struct Table {
    const uint8_t* bytes = nullptr;
    uint64_t images_size = 0;  // sum of the image sizes
    std::vector<Image> images;
};

Table g_table;

// The copy through memcpy allows a table at an unaligned address; the value is read in the
// machine's byte order.
uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

bool EmbeddedImage_Register(const uint8_t* table, size_t size)
{
    // The previous table is dropped first, so a refused table leaves none registered.
    EmbeddedImage_Reset();
    if (!table || size < 4) return false;
    const uint32_t count = U32(table);
    // The product is taken in 64 bits so a huge count cannot wrap. With size 20 there are 16 bytes
    // of pairs: a count of 2 passes and 3 is refused.
    if ((uint64_t)count * 8 > size - 4) return false;
    std::vector<Image> images(count);
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        images[i] = Image{U32(table + 4 + i * 8), U32(table + 8 + i * 8)};
        // The offset is tested first, which keeps size - offset from wrapping below zero.
        if (images[i].offset > size || images[i].size > size - images[i].offset) {
            ErrorConsole->Output("runner image %u lies outside its table\n", i);
            return false;
        }
        total += images[i].size;
    }
    g_table.bytes = table;
    g_table.images_size = total;
    g_table.images = std::move(images);
    return true;
}

int EmbeddedImage_Count() { return (int)g_table.images.size(); }

int EmbeddedImage_CreateTexture(int index)
{
    if (index < 0 || index >= EmbeddedImage_Count()) return -1;
    const Image& image = g_table.images[(size_t)index];
    // The table may be read-only: RAW blocks, which are swapped in place, are not taken from it.
    if (image.size >= 4 && std::memcmp(g_table.bytes + image.offset, "RAW ", 4) == 0) return -1;
    auto* data = const_cast<uint8_t*>(g_table.bytes + image.offset);
    TextureInfo info;
    CTexture* t = Texture_CreateFromMemory(data, image.size, &info, kTextureFormatDefault);
    if (!t) return -1;
    return GR_Texture_Wrap(t, info.width, info.height);
}

void EmbeddedImage_Reset() { g_table = Table{}; }
