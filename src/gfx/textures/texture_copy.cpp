/*
 * Moves 32-bit colour words between textures and plain memory blocks. A texture that is no render
 * target is served from its memory copy and uploaded again after a write, while a render target is
 * read and written through the device. Both ways cut the rectangle to the texture first but keep
 * the block's own row length. The texture-to-texture copy is a read into a temporary block
 * followed by a write.
 */
#include "gfx/textures/texture_copy.h"

#include <cstring>
#include <vector>

#include "core/maths/pixel_rect.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "gfx/pipeline/batch.h"
#include "gfx/device/graphics_device.h"
#include "gfx/textures/texture.h"

uint32_t* GR_Texture_ReadRect(CTexture* t, int x, int y, int w, int h)
{
    // The block is w x h words: a size no image may have gives nothing.
    if (!t || !Size_ImageFits(w, h)) return nullptr;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // Draws still waiting in the batch must reach the target before it is read back.
    GraphicsFlush();
    Texture_EnsureCreated(t);
    PixelRect part;
    if (!PixelRect_Clip(x, y, w, h, t->width, t->height, &part)) return nullptr;
    const int cw = part.width, ch = part.height;
    // Sized for the uncut rectangle and cleared, so words outside the texture stay zero. With a
    // texture 10 wide, x 8 and w 4, each row gets two words and then two zeros.
    auto* result = static_cast<uint32_t*>(MM_ALLOC_CLEAR((size_t)w * h * 4));
    if (!t->render_target) {
        if (!t->pixels) {
            MM_FREE(result);
            return nullptr;
        }
        for (int row = 0; row < ch; ++row)
            std::memcpy(result + (size_t)row * w, t->pixels + (size_t)(y + row) * t->width + x, (size_t)cw * 4);
        return result;
    }
    GfxDevice* device = GR_Device();
    // Whole rows are read straight into the result; cut ones through a copy.
    std::vector<uint32_t> rows(cw == w ? 0 : (size_t)cw * ch);
    uint32_t* read = cw == w ? result : rows.data();
    if (!device || !t->target || !device->ReadPixels(t->target, x, y, cw, ch, read)) {
        MM_FREE(result);
        return nullptr;
    }
    if (cw != w)
        for (int row = 0; row < ch; ++row)
            std::memcpy(result + (size_t)row * w, rows.data() + (size_t)row * cw, (size_t)cw * 4);
    return result;
}

uint32_t* GR_Texture_GetPixels(CTexture* t, int x, int y, int w, int h) { return GR_Texture_ReadRect(t, x, y, w, h); }

void GR_Texture_WriteRect(const uint32_t* block, CTexture* t, int x, int y, int w, int h)
{
    if (!block || !t || w < 1 || h < 1) return;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    Texture_EnsureCreated(t);
    PixelRect part;
    if (!PixelRect_Clip(x, y, w, h, t->width, t->height, &part)) return;
    const int cw = part.width, ch = part.height;
    if (!t->render_target) {
        if (!t->pixels) return;
        for (int row = 0; row < ch; ++row)
            std::memcpy(t->pixels + (size_t)(y + row) * t->width + x, block + (size_t)row * w, (size_t)cw * 4);
        Texture_UploadRect(t, x, y, cw, ch);
        return;
    }
    GfxDevice* device = GR_Device();
    if (!device || !t->target) return;
    // Earlier draws still in the batch would otherwise land on top of the words written here.
    GraphicsFlush();
    std::vector<uint32_t> rows((size_t)cw * ch);
    for (int row = 0; row < ch; ++row)
        std::memcpy(rows.data() + (size_t)row * cw, block + (size_t)row * w, (size_t)cw * 4);
    device->UpdateTexture(device->GetRenderTargetTexture(t->target), x, y, cw, ch, rows.data());
    t->flags |= kTextureTargetNewer;
}

void GR_Texture_CopyRect(CTexture* dst, int x, int y, CTexture* src, int sx, int sy, int w, int h)
{
    if (!dst || !src) return;
    Texture_EnsureCreated(dst);
    Texture_EnsureCreated(src);
    // In 64 bits: the cuts move coordinates by sizes near the ends of int.
    int64_t dx = x, dy = y, fx = sx, fy = sy, cw = w, ch = h;
    // Each cut moves the other side's start by the same amount, so pixels keep their pairing: sx
    // -3, x 5, w 10 becomes fx 0, dx 8, cw 7. The cuts are made here because the read and the
    // write move a negative start to 0 without shrinking the size.
    if (fx < 0) { cw += fx; dx -= fx; fx = 0; }
    if (fy < 0) { ch += fy; dy -= fy; fy = 0; }
    if (dx < 0) { cw += dx; fx -= dx; dx = 0; }
    if (dy < 0) { ch += dy; fy -= dy; dy = 0; }
    if (cw > dst->width - dx) cw = dst->width - dx;
    if (cw > src->width - fx) cw = src->width - fx;
    if (ch > dst->height - dy) ch = dst->height - dy;
    if (ch > src->height - fy) ch = src->height - fy;
    if (cw < 1 || ch < 1) return;
    // The read is complete before the write starts, so source and destination may be one texture
    // with overlapping rectangles.
    uint32_t* block = GR_Texture_ReadRect(src, int(fx), int(fy), int(cw), int(ch));
    if (!block) return;
    GR_Texture_WriteRect(block, dst, int(dx), int(dy), int(cw), int(ch));
    MM_FREE(block);
    dst->flags |= kTextureTargetNewer;
}
