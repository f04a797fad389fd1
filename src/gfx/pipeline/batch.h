// The vertex batch: callers ask for room for n vertices of a primitive type,
// texture and layout, write them, and the batch keeps appending into one draw
// call while type, texture, layout and GPU state stay the same. GraphicsFlush
// draws what is pending and sends the dirty GPU state. Three methods, chosen
// at start-up: 0 one shared dynamic buffer used as a ring (default), 1 several
// buffers recycled by frame age, 2 draws from user memory.
#pragma once

#include <cstdint>

#include "gfx/device/device.h"

// Layout keys of the batch's own vertices (a vertex format id has bit 0x1000000).
enum : uint32_t {
    kLayoutColour = 16,           // x y z, ARGB
    kLayoutColourTex = 24,        // x y z, ARGB, u v
    kLayoutNormalColourTex = 36,  // x y z, nx ny nz, ARGB, u v
};

struct VertexColour {
    float x, y, z;
    uint32_t colour;
};
struct VertexColourTex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
struct VertexNormalColourTex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// One device vertex buffer, on the batch's list or owned by a script buffer.
struct DynamicVertexBuffer {
    enum : uint32_t { kLocked = 1, kDynamic = 2, kUsed = 4, kByteMode = 8 };

    DynamicVertexBuffer* prev = nullptr;
    DynamicVertexBuffer* next = nullptr;
    uint32_t flags = 0;
    DeviceVertexBuffer* buffer = nullptr;
    uint32_t key = 0;
    uint32_t vertex_size = 0;
    uint32_t lock_start = 0;
    uint32_t write_pos = 0;
    uint32_t capacity = 0;
    uint8_t* locked = nullptr;
    int64_t stamp = 0;

    // flags: kDynamic, kByteMode. Raises a fatal error when no buffer can be made.
    static DynamicVertexBuffer* Create(uint32_t key, uint32_t count, uint32_t flags);
    bool Lock();
    void Unlock();
    void Update(const void* data, uint32_t bytes);
    void Release();
    bool IsValid() const { return true; }
};

struct BatchStats {
    int64_t draw_calls = 0;
    int buffers_created = 0;
    int64_t bytes_created = 0;
};

// `all_white`: the caller promises that every vertex it writes has colour
// 0xFFFFFFFF; a draw whose every allocation said so tells the device.
void* GR_Batch_AllocVertices(int type, DeviceTexture* texture, uint32_t key, int count, bool all_white = false);
void GraphicsFlush();
void GR_Batch_ReturnVertices(int count);
inline int GR_Batch_GetMaxVertices() { return 65536; }
inline int GR_Batch_GetMaxBytes() { return 2359296; }
void GR_Batch_DrawVertexBuffer(int type, int count, DeviceTexture* texture, DynamicVertexBuffer* buffer);
void GR_Batch_EndFrame();
void GR_Batch_ReleaseAll();

int GR_Batch_GetMethod();
void GR_Batch_SetMethod(int method);
// The texture stage that receives the batch texture (0, or a shader's base sampler).
void GR_Batch_SetTextureStage(int stage);
int GR_Batch_GetTextureStage();
const BatchStats& GR_Batch_Stats();
int64_t GR_Batch_FrameCounter();
// The shared buffer of method 0 (null before the first allocation).
const DynamicVertexBuffer* GR_Batch_SharedBuffer();  // [for tests]
// Releases nothing; forgets every buffer and resets the counters (tests).
void GR_Batch_Reset();
