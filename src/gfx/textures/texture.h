// Device textures and the texture table. A CTexture is one device texture
// (a texture page, a surface's render target, a run-time image) with its CPU
// pixel copy; the texture table hands out small integer ids for them, reusing
// freed slots first. In on-demand mode records are made without device
// objects and created the first time they are bound, targeted or read.
#pragma once

#include <cstdint>

#include "gfx/images/image_codecs.h"

class CBitmap32;
struct DeviceTexture;
struct DeviceRenderTarget;

enum : uint32_t {
    kTextureTargetNewer = 0x1,     // render target: its picture is newer than what was sampled
    kTextureLevelsFromFile = 0x10,
    kTextureFromImage = 0x100,     // made from an encoded image (PNG, DDS, JPEG, GIF)
    kTexturePoolDefault = 0x10000,
    kTexturePoolManaged = 0x20000,
};

// Format codes (6 is 32-bit ARGB, 11 is 16-bit ARGB 4444).
enum : int32_t { kTextureFormatDefault = 0, kTextureFormatARGB = 6, kTextureFormatARGB4444 = 11 };

struct CTexture {
    int32_t format = kTextureFormatARGB;
    int32_t width = 0, height = 0;
    int32_t levels = 1;
    uint32_t flags = 0;
    bool render_target = false;
    DeviceTexture* device_texture = nullptr;  // plain textures
    DeviceRenderTarget* target = nullptr;     // render targets (colour and depth-stencil)
    uint32_t* pixels = nullptr;               // width x height ARGB words, null for render targets
    const uint8_t* source = nullptr;          // encoded image or "RAW " block made on demand
    uint32_t source_size = 0;
    CTexture* next = nullptr;
};

struct TextureInfo {
    int32_t width = 0, height = 0;
    int32_t bits = 32;
    int32_t levels = 0;
    int32_t format = kTextureFormatARGB;
};

struct TextureEntry {
    CTexture* texture = nullptr;
    int16_t width = 0, height = 0;
    float inverse_width = 1.0f, inverse_height = 1.0f;
    uint8_t in_use = 0;
    uint64_t serial = 0;  // unique to this use of the slot
};

// Settings that steer creation.
void Texture_SetOnDemand(bool on);
bool Texture_GetOnDemand();  // [for tests]
// Device textures of encoded images kept compressed (lossy, less memory).
void Texture_SetCompression(bool on);
bool Texture_GetCompression();  // [for tests]
// The largest texture side: the device's when known, else 8192 (tests may override; 0 restores).
int GR_GetMaxTextureSize();
void Texture_SetMaxSizeOverride(int size);  // [for tests]
int Texture_PowerOfTwo(int side);

// CTexture layer.
CTexture* Texture_Create(int width, int height, int levels, uint32_t flags, int format);
CTexture* Texture_CreateFromPixels(const uint32_t* pixels, int width, int height, TextureInfo* info);
// A "RAW " block (swapped in place) or an encoded PNG, DDS, JPEG or GIF image;
// null for one past a texture's side or the image bound (a line says so).
CTexture* Texture_CreateFromMemory(uint8_t* data, uint32_t size, TextureInfo* info, int format);
// What a page's bytes (either form) declare, read from their header alone,
// as Image_CheckDeclared answers: kTooLarge is a page no decoder takes.
ImageDeclared Texture_CheckPage(const uint8_t* data, uint32_t size, int64_t* width, int64_t* height);
bool SetupD3DTexture(CTexture* texture);
void Texture_EnsureCreated(CTexture* texture);
void Texture_Prefetch(CTexture* texture);
bool Texture_Upload(CTexture* texture, int level, int width, int height, const void* texels);
bool Texture_UploadRect(CTexture* texture, int x, int y, int width, int height);
void Texture_BindToStage(int stage, CTexture* texture);
// Stage 0 modulated by the vertex colour (on) or the texture alone.
void Texture_SetStageBlending(bool on);
// The same after the batch is flushed (texture_set_blending).
void GR_Texture_SetBlending(bool on);
// The device texture to sample: created on demand and resolved when its
// target picture is newer. Null for none.
DeviceTexture* Texture_ForSampling(CTexture* texture);
void Texture_Unload(CTexture* texture);
void Texture_FlushAll();
void Texture_Free(CTexture* texture);
int64_t Texture_SwapCount();

// The texture table.
int GR_Texture_FindFreeSlot();
int GR_Texture_Create(int width, int height, bool render_target, bool unused, int kind);
int GR_Texture_Wrap(CTexture* texture, int width, int height);
int GR_Texture_CreateFromPixels(int width, int height, const void* pixels, uint32_t byte_count);
int GR_Texture_CreateFromPage(uint8_t* data, uint32_t size);
// -1 for no bitmap.
int GR_Texture_CreateFromBitmap(const CBitmap32* bitmap);
int GR_Texture_CreateFromAlpha(int width, int height, const uint8_t* coverage);
bool GR_Texture_Exists(int id);
// What tells this texture from a later one given the same id once it is
// freed: never the same twice in a run; 0 for no texture.
uint64_t GR_Texture_Serial(int id);
CTexture* GR_Texture_Get(int id);
TextureEntry* GR_Texture_Entry(int id);
int GR_Texture_Count();
float GR_Texture_GetWidth(int id);
float GR_Texture_GetHeight(int id);
void GR_Texture_Preload(int id);
void GR_Texture_SetPriority(int id, int priority);
void GR_Texture_Free(int id);
// Frees an asset's texture id (when 0 or more) and sets it to -1.
void GR_Texture_Release(int* id);
void GR_Texture_ClearTable();
void GR_Texture_FreeAll();

// Everything back to start-up (device objects released when a device exists).
void Texture_Reset();
