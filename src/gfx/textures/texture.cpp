/*
 * Turns page bytes, raw pixels and empty sizes into texture records, and gives callers integer ids
 * for them. Plain textures pass through a 32-bit pixel copy in main memory, which SetupD3DTexture
 * hands to the device; render targets have only a device object. In on-demand mode a loaded page
 * may hold just a pointer to its bytes until the first bind decodes them. The records form a
 * linked list, separate from the id table, and both live in g_tex with the settings. Freeing goes
 * through Texture_Free, which asks the render-target stack first, so a full clear has to pop that
 * stack before it starts.
 */
#include "gfx/textures/texture.h"

#include <cstring>
#include <vector>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/maths/pixel_rect.h"
#include "core/memory/memory.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/bitmap.h"
#include "gfx/device/graphics_device.h"
#include "gfx/images/image_codecs.h"
#include "gfx/images/image_dds.h"
#include "gfx/textures/surface.h"

namespace {

// The Windows E_OUTOFMEMORY code. Device creation answers only with a null pointer, so the log
// lines print this for each such failure.
constexpr uint32_t kDeviceOutOfMemory = 0x8007000Eu;

struct TextureState {
    bool on_demand = false;
    bool compress = false;
    // 0 means no override.
    int max_size_override = 0;
    CTexture* list = nullptr;  // every record, newest first
    // The index is the id. Entries are allocated one by one, so a TextureEntry pointer stays valid
    // while the table grows, until GR_Texture_ClearTable.
    std::vector<TextureEntry*> table;
    int64_t swaps = 0;
    // Only compared, never followed; it serves the swap count.
    DeviceTexture* last_bound = nullptr;
};

TextureState g_tex;

// The block starts with 16 bytes: the tag, then width, height and texel kind as 32-bit words.
// Asking for all 16 here lets callers read those words and subtract 16 from the size without
// wrapping.
bool IsRaw(const uint8_t* data, uint32_t size) { return data && size >= 16 && std::memcmp(data, "RAW ", 4) == 0; }

uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    // Copied rather than cast, since the bytes may not be aligned for a 32-bit read.
    std::memcpy(&v, p, 4);
    return v;
}

// A 4444 texel to an ARGB word.
uint32_t Expand4444(uint16_t t)
{
    const uint32_t a = (t >> 12) & 15, r = (t >> 8) & 15, g = (t >> 4) & 15, b = t & 15;
    // Times 17 repeats a 4-bit value in both halves of the byte, so 15 becomes 255 and 8 becomes
    // 136 (0x88), and the full range is reached.
    return (a * 17) << 24 | (r * 17) << 16 | (g * 17) << 8 | (b * 17);
}

void Link(CTexture* t)
{
    t->next = g_tex.list;
    g_tex.list = t;
}

void Unlink(CTexture* t)
{
    // Walks the links themselves rather than the records, so removing the head needs no special
    // case. A record that is not in the list changes nothing.
    for (CTexture** p = &g_tex.list; *p; p = &(*p)->next)
        if (*p == t) {
            *p = t->next;
            return;
        }
}

void SetPoolFlag(CTexture* t, int pool)
{
    // Both bits are cleared first, so at most one pool flag is ever set; a pool other than 0 or 1
    // leaves neither.
    t->flags &= ~(kTexturePoolDefault | kTexturePoolManaged);
    if (pool == 0) t->flags |= kTexturePoolDefault;
    else if (pool == 1) t->flags |= kTexturePoolManaged;
}

void EnsurePixels(CTexture* t)
{
    // Does nothing when a copy already exists, so it can be called before any write. The new copy
    // is zeroed, which reads as transparent black wherever nothing is uploaded.
    if (!t->pixels && !t->render_target && t->width > 0 && t->height > 0)
        t->pixels = static_cast<uint32_t*>(MM_ALLOC_CLEAR((size_t)t->width * t->height * 4));
}

// Decodes a RAW block's texels (already swapped) into the pixel copy.
void RawToPixels(CTexture* t, const uint8_t* texels)
{
    EnsurePixels(t);
    const size_t n = (size_t)t->width * t->height;
    if (t->format == kTextureFormatARGB4444) {
        for (size_t i = 0; i < n; ++i) {
            uint16_t v;
            std::memcpy(&v, texels + i * 2, 2);
            t->pixels[i] = Expand4444(v);
        }
    } else {
        std::memcpy(t->pixels, texels, n * 4);
    }
}

// Drops the device side only; the record, its pixel copy and its source stay, so SetupD3DTexture
// can build the texture again. With no device there is nothing to release through, and the
// pointers are just forgotten.
void ReleaseDeviceObjects(CTexture* t)
{
    GfxDevice* device = GR_Device();
    if (!device) {
        t->device_texture = nullptr;
        t->target = nullptr;
        return;
    }
    if (t->device_texture || t->target) GraphicsFlush();  // the batch may still point at it
    if (t->device_texture) {
        // A later texture may get the same address, and would then be missed by the swap count.
        if (g_tex.last_bound == t->device_texture) g_tex.last_bound = nullptr;
        device->ReleaseTexture(t->device_texture);
    }
    if (t->target) device->Release(t->target);
    t->device_texture = nullptr;
    t->target = nullptr;
}

void DeleteRecord(CTexture* t)
{
    // Comes before the delete because it reads the record's device pointers and may flush a batch
    // that uses them.
    ReleaseDeviceObjects(t);
    Unlink(t);
    if (t->pixels) MM_FREE(t->pixels);
    delete t;
}

// The common gate for ids from callers: negative, past the end and freed ids all give null. An
// entry in use can still hold a null texture when its creation failed.
TextureEntry* Slot(int id)
{
    if (id < 0 || id >= (int)g_tex.table.size()) return nullptr;
    TextureEntry* e = g_tex.table[(size_t)id];
    return e && e->in_use ? e : nullptr;
}

// Stores 1/size of the real texture, which may be larger than the picture in it. A size of 0 gives
// 1.0 instead of a division by zero.
void SetInverses(TextureEntry* e, int texture_width, int texture_height)
{
    e->inverse_width = texture_width > 0 ? 1.0f / (float)texture_width : 1.0f;
    e->inverse_height = texture_height > 0 ? 1.0f / (float)texture_height : 1.0f;
}

}  // namespace

void Texture_SetOnDemand(bool on) { g_tex.on_demand = on; }
bool Texture_GetOnDemand() { return g_tex.on_demand; }
void Texture_SetCompression(bool on) { g_tex.compress = on; }
bool Texture_GetCompression() { return g_tex.compress; }
// Zero and negative sizes both remove the override.
void Texture_SetMaxSizeOverride(int size) { g_tex.max_size_override = size > 0 ? size : 0; }
int GR_GetMaxTextureSize() { return g_tex.max_size_override > 0 ? g_tex.max_size_override : 8192; }
int64_t Texture_SwapCount() { return g_tex.swaps; }

int Texture_PowerOfTwo(int side)
{
    const int max = GR_GetMaxTextureSize();
    int v = 1;
    while (v < side) {
        // Tested before doubling, so v never passes the limit. A side of 100 gives 128, and 9000
        // gives 8192. With an override of 1000, a side of 600 stops at 512 and returns 1000, so
        // the result is not a power of two when the limit isn't one.
        if (v * 2 > max) return max;
        v *= 2;
    }
    return v;
}

// Makes an empty record and, outside on-demand mode with a device present, its device object at
// once. Plain textures are then rounded up, 100 x 50 becoming 128 x 64, so callers must read the
// real size from the record. Render targets and on-demand textures keep the size asked for.
CTexture* Texture_Create(int width, int height, int, uint32_t flags, int format)
{
    const bool target = (flags & 2) != 0;
    if (!g_tex.on_demand && !target) {
        width = Texture_PowerOfTwo(width);
        height = Texture_PowerOfTwo(height);
    }
    auto* t = new CTexture;
    t->format = format;
    t->width = width;
    t->height = height;
    t->render_target = target;
    Link(t);
    EnsurePixels(t);
    SetPoolFlag(t, target ? 0 : 1);
    if (!g_tex.on_demand && GR_Device() && !SetupD3DTexture(t)) {
        ErrorConsole->Output("CreateTexture failed - %08x\n", kDeviceOutOfMemory);
        return nullptr;
    }
    return t;
}

CTexture* Texture_CreateFromPixels(const uint32_t* pixels, int width, int height, TextureInfo* info)
{
    CTexture* t = Texture_Create(width, height, 1, 0, kTextureFormatARGB);
    if (!t) return nullptr;
    // Reports the rounded size, not the picture's, because texture coordinates are worked out from
    // it.
    if (info) *info = TextureInfo{t->width, t->height, 32, 0, kTextureFormatARGB};
    Texture_Upload(t, 0, width, height, pixels);
    return t;
}

// Answers from the declared size alone. For a RAW block neither the texel kind nor the data length
// is looked at; Texture_CreateFromMemory checks those.
ImageDeclared Texture_CheckPage(const uint8_t* data, uint32_t size, int64_t* width, int64_t* height)
{
    if (!IsRaw(data, size)) return Image_CheckDeclared(data, size, width, height);
    *width = ReadU32(data + 4);
    *height = ReadU32(data + 8);
    return Size_ImageFits(*width, *height) ? ImageDeclared::kAllowed : ImageDeclared::kTooLarge;
}

CTexture* Texture_CreateFromMemory(uint8_t* data, uint32_t size, TextureInfo* info, int format)
{
    if (!data) return nullptr;
    if (IsRaw(data, size)) {
        const uint32_t w = ReadU32(data + 4), h = ReadU32(data + 8), kind = ReadU32(data + 12);
        if (kind > 1 || !Size_ImageFits(w, h)) return nullptr;
        const uint32_t texel = kind == 0 ? 4 : 2;
        // Done in 64 bits so that a large declared size cannot wrap and pass. A 4 x 4 block of
        // kind 0 needs 64 bytes after the header, 80 in all.
        if ((uint64_t)w * h * texel > (uint64_t)size - 16) {
            ErrorConsole->Output("RAW texture block of %u x %u is longer than its data\n", w, h);
            return nullptr;
        }
        uint8_t* texels = data + 16;
        const size_t n = (size_t)w * h;
        if (kind == 0) {
            // Exchanges the first and third byte of each texel, red and blue, in the caller's
            // buffer. A second pass over the same block would swap them back, so a block must come
            // through here once.
            for (size_t i = 0; i < n; ++i) std::swap(texels[i * 4], texels[i * 4 + 2]);
        } else {
            for (size_t i = 0; i < n; ++i) {
                uint16_t v;
                std::memcpy(&v, texels + i * 2, 2);
                // Reverses the four nibbles, so 0x1234 becomes 0x4321 and the lowest one lands on
                // top, where Expand4444 reads alpha.
                v = (uint16_t)((v & 0xF) << 12 | (v & 0xF0) << 4 | (v & 0xF00) >> 4 | (v & 0xF000) >> 12);
                std::memcpy(texels + i * 2, &v, 2);
            }
        }
        const int code = kind == 0 ? kTextureFormatARGB : kTextureFormatARGB4444;
        if (info) *info = TextureInfo{(int)w, (int)h, kind == 0 ? 32 : 16, 0, code};
        if (g_tex.on_demand) {
            auto* t = new CTexture;
            t->format = code;
            t->width = (int)w;
            t->height = (int)h;
            // The bytes are not copied: the caller's buffer must stay alive and unchanged until
            // SetupD3DTexture has read it. The texels are already swapped by now, which is why
            // that later step only expands them.
            t->source = data;
            t->source_size = size;
            SetPoolFlag(t, 1);
            Link(t);
            return t;
        }
        CTexture* t = Texture_Create((int)w, (int)h, 0, 0, code);
        if (t) Texture_Upload(t, 0, (int)w, (int)h, texels);
        return t;
    }
    if (format == kTextureFormatDefault) format = kTextureFormatARGB;
    // The image becomes one texture of its own size: past a texture's side
    // it is refused from its header, whatever its pixels (a splash strip).
    int64_t declared_w = 0, declared_h = 0;
    if (Image_CheckDeclared(data, size, &declared_w, &declared_h) == ImageDeclared::kTooLarge) {
        ErrorConsole->Output("an image of %lld x %lld is refused as a texture (at most %lld a side, %lld pixels)\n",
                             (long long)declared_w, (long long)declared_h, (long long)SIZE_MAX_IMAGE_SIDE,
                             (long long)SIZE_MAX_IMAGE_PIXELS);
        return nullptr;
    }
    if (g_tex.on_demand) {
        // The size is needed now although the picture is decoded later. PNG and DDS give it
        // through their size readers; other formats are decoded once just for the size and the
        // pixels thrown away. A PNG whose size can't be read still gets a 1 x 1 record, while the
        // other kinds return null.
        int w = 1, h = 1;
        if (Image_IsPNG(data, size)) {
            if (!PNG_GetSize(data, size, &w, &h, true)) {
                ErrorConsole->Output("an error occured\n");
                w = h = 1;
            }
        } else if (Image_IsDDS(data, size)) {
            if (!DDS_GetSize(data, size, &w, &h)) return nullptr;
        } else {
            uint32_t* pixels = Image_Decode(data, size, &w, &h);
            if (!pixels) return nullptr;
            MM_FREE(pixels);
        }
        auto* t = new CTexture;
        t->format = format;
        t->width = w;
        t->height = h;
        t->flags |= kTextureFromImage;
        t->source = data;
        t->source_size = size;
        SetPoolFlag(t, 1);
        Link(t);
        if (info) *info = TextureInfo{w, h, format == kTextureFormatARGB ? 32 : 16, 0, format};
        return t;
    }
    int w = 0, h = 0;
    uint32_t* pixels = Image_Decode(data, size, &w, &h);
    if (!pixels) return nullptr;
    // The image keeps its own size: the device samples any size.
    auto* t = new CTexture;
    t->format = format;
    t->width = w;
    t->height = h;
    t->flags |= kTextureFromImage;
    // The record takes over the decoder's buffer, and DeleteRecord gives it back with MM_FREE.
    t->pixels = pixels;
    SetPoolFlag(t, 1);
    Link(t);
    // A failure here does not lose the record: it still has its pixels, and Texture_EnsureCreated
    // tries again at the next bind.
    if (GR_Device()) SetupD3DTexture(t);
    if (info) *info = TextureInfo{w, h, 32, 0, format};
    return t;
}

// Builds the device object from whatever the record has: its pixel copy, else its source, else a
// blank copy. It may be called repeatedly, since an object that already exists is kept and counts
// as success.
bool SetupD3DTexture(CTexture* t)
{
    GfxDevice* device = GR_Device();
    if (!t || !device) return false;
    if (t->render_target) {
        if (!t->target) t->target = device->CreateRenderTarget(t->width, t->height);
        if (!t->target) {
            ErrorConsole->Output("SetupD3DTexture failed - %08x\n", kDeviceOutOfMemory);
            return false;
        }
        return true;
    }
    if (t->device_texture) return true;
    // The source is read only while there is no pixel copy. After an unload the texture comes back
    // from the copy, without a second decode.
    if (t->source && !t->pixels) {
        if (IsRaw(t->source, t->source_size)) {
            RawToPixels(t, t->source + 16);
        } else {
            int w = 0, h = 0;
            uint32_t* pixels = Image_Decode(t->source, t->source_size, &w, &h);
            if (!pixels) {
                ErrorConsole->Output("SetupD3DTexture failed - %08x\n", kDeviceOutOfMemory);
                return false;
            }
            // The decoded size replaces the one noted at creation, because the device reads width
            // x height words from the copy.
            t->width = w;
            t->height = h;
            t->pixels = pixels;
        }
    }
    EnsurePixels(t);
    // Only textures made from encoded images are compressed; RAW blocks and run-time textures
    // never carry that flag.
    const bool compress = g_tex.compress && (t->flags & kTextureFromImage) != 0;
    t->device_texture = compress ? device->CreateCompressedTexture(t->width, t->height, t->pixels)
                                 : device->CreateTexture(t->width, t->height, t->pixels);
    if (!t->device_texture) {
        ErrorConsole->Output("SetupD3DTexture failed - %08x\n", kDeviceOutOfMemory);
        return false;
    }
    return true;
}

void Texture_EnsureCreated(CTexture* t)
{
    if (t && !t->device_texture && !t->target) SetupD3DTexture(t);
}

void Texture_Prefetch(CTexture* t)
{
    // Outside on-demand mode this does nothing, as creation has already tried to make the device
    // object.
    if (g_tex.on_demand) Texture_EnsureCreated(t);
}

// Writes texels to the top left of the pixel copy, then sends the whole copy to the device. Source
// rows are width texels apart and copy rows t->width apart, so a 100-wide picture fills the first
// 100 columns of a 128-wide texture. A source larger than the texture is cropped, not scaled.
bool Texture_Upload(CTexture* t, int, int width, int height, const void* texels)
{
    if (!t || !texels || t->render_target) return false;
    EnsurePixels(t);
    if (!t->pixels) return false;
    const int rows = height < t->height ? height : t->height;
    const int cols = width < t->width ? width : t->width;
    const auto* src = static_cast<const uint8_t*>(texels);
    for (int y = 0; y < rows; ++y) {
        uint32_t* out = t->pixels + (size_t)y * t->width;
        // The copy is 32-bit whatever the format code; the code only says how the incoming texels
        // are laid out.
        if (t->format == kTextureFormatARGB4444) {
            for (int x = 0; x < cols; ++x) {
                uint16_t v;
                std::memcpy(&v, src + ((size_t)y * width + x) * 2, 2);
                out[x] = Expand4444(v);
            }
        } else {
            std::memcpy(out, src + (size_t)y * width * 4, (size_t)cols * 4);
        }
    }
    GfxDevice* device = GR_Device();
    // Without a device the copy alone is enough: it is sent when the texture is first set up.
    if (!device) return true;
    if (!t->device_texture) return SetupD3DTexture(t);
    // Quads already queued must be drawn with the old picture before it is replaced.
    GraphicsFlush();
    return device->UpdateTexture(t->device_texture, 0, 0, t->width, t->height, t->pixels);
}

// Sends part of the pixel copy to the device, so the caller changes t->pixels first.
bool Texture_UploadRect(CTexture* t, int x, int y, int width, int height)
{
    if (!t) return false;
    // Nothing to refresh yet: SetupD3DTexture will send the whole copy, changes included.
    if (!t->device_texture) return true;
    if (!t->pixels) return false;
    PixelRect part;
    if (!PixelRect_Clip(x < 0 ? 0 : x, y < 0 ? 0 : y, width, height, t->width, t->height, &part)) return true;
    x = part.x;
    y = part.y;
    const int right = x + part.width, bottom = y + part.height;
    GraphicsFlush();
    // Whole rows lie together in the copy: sent as they are.
    if (x == 0 && right == t->width)
        return GR_Device()->UpdateTexture(t->device_texture, 0, y, right, bottom - y, t->pixels + (size_t)y * t->width);
    // The device call takes no row pitch, so a part narrower than the texture is packed into rows
    // of its own width first.
    std::vector<uint32_t> rect((size_t)(right - x) * (bottom - y));
    for (int row = y; row < bottom; ++row)
        std::memcpy(rect.data() + (size_t)(row - y) * (right - x), t->pixels + (size_t)row * t->width + x,
                    (size_t)(right - x) * 4);
    return GR_Device()->UpdateTexture(t->device_texture, x, y, right - x, bottom - y, rect.data());
}

DeviceTexture* Texture_ForSampling(CTexture* t)
{
    GfxDevice* device = GR_Device();
    if (!t || !device) return nullptr;
    Texture_EnsureCreated(t);
    if (t->render_target) {
        t->flags &= ~kTextureTargetNewer;  // the target's own texture is sampled directly
        return t->target ? device->GetRenderTargetTexture(t->target) : nullptr;
    }
    return t->device_texture;
}

void Texture_BindToStage(int stage, CTexture* t)
{
    GfxDevice* device = GR_Device();
    if (stage < 0 || stage > 8 || !device) return;
    DeviceTexture* dt = t ? Texture_ForSampling(t) : nullptr;
    device->SetTexture(stage, dt);
    // One last texture is shared by all stages, and unbinding leaves it alone: binding A, nothing,
    // then A again counts one swap, while A on stage 0 and B on stage 1 in turn count one each
    // time.
    if (dt && dt != g_tex.last_bound) {
        ++g_tex.swaps;
        g_tex.last_bound = dt;
    }
}

void Texture_SetStageBlending(bool on)
{
    if (GfxDevice* device = GR_Device()) device->SetTextureStageBlending(on);
}

void GR_Texture_SetBlending(bool on)
{
    // Quads queued so far are drawn under the old setting before it changes.
    GraphicsFlush();
    Texture_SetStageBlending(on);
}

void Texture_Unload(CTexture* t)
{
    // Render targets keep their picture: only plain textures, which come back
    // from their pixel copy or source, are unloaded.
    if (!g_tex.on_demand || !t || t->render_target) return;
    ReleaseDeviceObjects(t);
}

void Texture_FlushAll()
{
    for (CTexture* t = g_tex.list; t; t = t->next) Texture_Unload(t);
}

void Texture_Free(CTexture* t)
{
    if (!t) return;
    // A saved level would bring the record back as a target when popped, so it must outlive that
    // level.
    if (RenderTarget_StackHolds(t)) {
        Error_ReportRuntime("Cannot free this surface - call surface_reset_target before calling surface_free\n", false);
        return;
    }
    // The current slots are cleared before the delete so that none points at a freed record.
    RenderTarget_ForgetCurrent(t);
    DeleteRecord(t);
}

// Gives the lowest free id, or adds an entry. It does not mark the entry as used, so two calls in
// a row return the same id until TakeSlot or the caller claims it.
int GR_Texture_FindFreeSlot()
{
    for (size_t i = 0; i < g_tex.table.size(); ++i)
        if (!g_tex.table[i]->in_use) return (int)i;
    g_tex.table.push_back(new TextureEntry);
    return (int)g_tex.table.size() - 1;
}

namespace {

uint64_t g_last_serial = 0;  // kept across resets: a serial is never reused

// Claims an id for a record, even a null one: creators that pass their failures here still return
// an id that exists, with no texture behind it. The entry's width and height are the picture's,
// the inverses the texture's.
int TakeSlot(CTexture* t, int width, int height, int texture_width, int texture_height)
{
    const int id = GR_Texture_FindFreeSlot();
    TextureEntry* e = g_tex.table[(size_t)id];
    e->texture = t;
    e->width = (int16_t)width;
    e->height = (int16_t)height;
    if (t) SetInverses(e, texture_width, texture_height);
    else e->inverse_width = e->inverse_height = 1.0f;
    e->in_use = 1;
    e->serial = ++g_last_serial;
    return id;
}

}  // namespace

int GR_Texture_Create(int width, int height, bool render_target, bool, int kind)
{
    const int format = kind == 1 ? 12 : kind == 2 ? 13 : kTextureFormatARGB;
    CTexture* t = Texture_Create(width, height, 1, render_target ? 2 : 0, format);
    return TakeSlot(t, width, height, t ? t->width : 0, t ? t->height : 0);
}

int GR_Texture_Wrap(CTexture* t, int width, int height) { return TakeSlot(t, width, height, width, height); }

int GR_Texture_CreateFromPixels(int width, int height, const void* pixels, uint32_t byte_count)
{
    TextureInfo info;
    CTexture* t = nullptr;
    // The byte count decides what the bytes are: exactly width x height x 4, such as 16384 for 64
    // x 64, means plain ARGB words; any other count is taken as a RAW block or an encoded image.
    if ((uint64_t)byte_count == (uint64_t)width * height * 4 && width > 0 && height > 0)
        t = Texture_CreateFromPixels(static_cast<const uint32_t*>(pixels), width, height, &info);
    else
        t = Texture_CreateFromMemory(static_cast<uint8_t*>(const_cast<void*>(pixels)), byte_count, &info,
                                     kTextureFormatARGB);
    return TakeSlot(t, width, height, info.width, info.height);
}

int GR_Texture_CreateFromBitmap(const CBitmap32* bitmap)
{
    if (!bitmap) return -1;
    return GR_Texture_CreateFromPixels(bitmap->GetWidth(), bitmap->GetHeight(), bitmap->GetPixels(),
                                       (uint32_t)bitmap->GetByteCount());
}

int GR_Texture_CreateFromPage(uint8_t* data, uint32_t size)
{
    TextureInfo info;
    // When the image is refused before its size is known, info keeps its zeros and the id is a 0 x
    // 0 entry with a null texture.
    CTexture* t = Texture_CreateFromMemory(data, size, &info, kTextureFormatARGB);
    return TakeSlot(t, info.width, info.height, info.width, info.height);
}

int GR_Texture_CreateFromAlpha(int width, int height, const uint8_t* coverage)
{
    if (width < 1 || height < 1 || !coverage) return -1;
    CTexture* t = Texture_Create(width, height, 1, 0, kTextureFormatARGB);
    // The slot is taken before the upload, so the failure path can drop slot and record together
    // through GR_Texture_Free. Unlike the other creators, this one then returns -1.
    const int id = TakeSlot(t, width, height, t ? t->width : 0, t ? t->height : 0);
    std::vector<uint32_t> texels((size_t)width * height);
    // White with the coverage as alpha, so 128 gives 0x80FFFFFF and the vertex colour can tint it.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0x00FFFFFFu | (uint32_t)coverage[i] << 24;
    if (!t || !Texture_Upload(t, 0, width, height, texels.data())) {
        GR_Texture_Free(id);
        return -1;
    }
    return id;
}

bool GR_Texture_Exists(int id) { return Slot(id) != nullptr; }

uint64_t GR_Texture_Serial(int id)
{
    TextureEntry* e = Slot(id);
    return e ? e->serial : 0;
}

CTexture* GR_Texture_Get(int id)
{
    TextureEntry* e = Slot(id);
    return e ? e->texture : nullptr;
}

TextureEntry* GR_Texture_Entry(int id) { return Slot(id); }
int GR_Texture_Count() { return (int)g_tex.table.size(); }

float GR_Texture_GetWidth(int id)
{
    TextureEntry* e = Slot(id);
    // The share of the texture the picture covers, which is its right-hand texture coordinate: 100
    // pixels in a 128-wide texture give 0.78125. An id not in use gives 1.0.
    return e ? (float)e->width * e->inverse_width : 1.0f;
}

float GR_Texture_GetHeight(int id)
{
    TextureEntry* e = Slot(id);
    return e ? (float)e->height * e->inverse_height : 1.0f;
}

void GR_Texture_Preload(int id) { Texture_EnsureCreated(GR_Texture_Get(id)); }
void GR_Texture_SetPriority(int, int) {}

void GR_Texture_Free(int id)
{
    TextureEntry* e = Slot(id);
    if (!e) return;
    Texture_Free(e->texture);
    // The slot is given up even when Texture_Free refuses; that record then stays in the list
    // until GR_Texture_FreeAll.
    e->texture = nullptr;
    e->in_use = 0;
}

void GR_Texture_Release(int* id)
{
    if (!id) return;
    if (*id >= 0) GR_Texture_Free(*id);
    *id = -1;
}

void GR_Texture_ClearTable()
{
    // Deletes the entries only, not their textures, and ids start from 0 again. Textures still
    // wanted gone must be freed before this.
    for (TextureEntry* e : g_tex.table) delete e;
    g_tex.table.clear();
}

void GR_Texture_FreeAll()
{
    // Saved targets go first; otherwise Texture_Free would refuse the textures they hold.
    RenderTarget_PopAll();
    for (TextureEntry* e : g_tex.table)
        if (e->in_use) {
            Texture_Free(e->texture);
            e->texture = nullptr;
            e->in_use = 0;
        }
    GR_Texture_ClearTable();
    Surface_DeleteRecords();
    // Records no slot names (refused frees, surfaces' leftovers) go as well.
    while (g_tex.list) {
        RenderTarget_ForgetCurrent(g_tex.list);
        // Called directly because Texture_Free may refuse, and this loop ends only if each turn
        // removes the head.
        DeleteRecord(g_tex.list);
    }
    g_tex.last_bound = nullptr;
}

void Texture_Reset()
{
    // Must come before the state is replaced, which would lose the list and table pointers with
    // everything they own.
    GR_Texture_FreeAll();
    g_tex = TextureState{};
    Texture_SetScale(1);
}
