#include "gfx/textures/texture_copy.h"

#include <cstring>
#include <vector>

#include "core/memory/memory.h"
#include "gfx/pipeline/batch.h"
#include "gfx/device/graphics_device.h"
#include "gfx/textures/texture.h"

uint32_t* GR_Texture_ReadRect(CTexture* t, int x, int y, int w, int h)
{
    if (!t || w <= 0 || h <= 0) return nullptr;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    GraphicsFlush();
    Texture_EnsureCreated(t);
    const int cw = x + w > t->width ? t->width - x : w;
    const int ch = y + h > t->height ? t->height - y : h;
    if (cw < 1 || ch < 1) return nullptr;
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
    const int cw = x + w > t->width ? t->width - x : w;
    const int ch = y + h > t->height ? t->height - y : h;
    if (cw < 1 || ch < 1) return;
    if (!t->render_target) {
        if (!t->pixels) return;
        for (int row = 0; row < ch; ++row)
            std::memcpy(t->pixels + (size_t)(y + row) * t->width + x, block + (size_t)row * w, (size_t)cw * 4);
        Texture_UploadRect(t, x, y, cw, ch);
        return;
    }
    GfxDevice* device = GR_Device();
    if (!device || !t->target) return;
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
    if (sx < 0) { w += sx; x -= sx; sx = 0; }
    if (sy < 0) { h += sy; y -= sy; sy = 0; }
    if (x < 0) { w += x; sx -= x; x = 0; }
    if (y < 0) { h += y; sy -= y; y = 0; }
    if (w > dst->width - x) w = dst->width - x;
    if (w > src->width - sx) w = src->width - sx;
    if (h > dst->height - y) h = dst->height - y;
    if (h > src->height - sy) h = src->height - sy;
    if (w < 1 || h < 1) return;
    uint32_t* block = GR_Texture_ReadRect(src, sx, sy, w, h);
    if (!block) return;
    GR_Texture_WriteRect(block, dst, x, y, w, h);
    MM_FREE(block);
    dst->flags |= kTextureTargetNewer;
}
