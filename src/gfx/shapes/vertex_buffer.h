// Script vertex buffers: growable byte blocks reached by small handles, written
// vertex by vertex in a script vertex format between a begin and an end, drawn
// by copying into the vertex batch or, once frozen, straight from a device
// buffer. Writers come in two forms with identical bytes: checked (validate
// everything, place each value by the format's element table, raise fatal
// errors) and unchecked (append in call order; a bad call is ignored, never
// unsafe).
#pragma once

#include <cstdint>

struct CTexture;
struct DynamicVertexBuffer;
struct TexturePageEntry;

struct CVertexBuffer {
    uint8_t* data = nullptr;  // zero-filled on allocation; null once frozen
    int32_t capacity = 0;
    int32_t write_offset = 0;
    int32_t element_index = 0;
    int32_t elements_per_vertex = 0;
    uint32_t written_mask = 0;
    int32_t vertex_count = 0;
    bool frozen = false;
    int32_t building_format_id = -1;
    int32_t data_format_id = -1;
    int32_t building_vertex_size = 0;  // the building format's, kept so writers need no lookup
    DynamicVertexBuffer* device_buffer = nullptr;
};

// The buffer of a handle, null when out of range or empty.
CVertexBuffer* VertexBuffer_Get(int64_t handle);
// A new buffer of capacity bytes in the lowest empty slot; its handle.
int VertexBuffer_Create(uint32_t capacity);
bool VertexBuffer_Delete(int64_t handle);
// Whether a handle names an unfrozen buffer being written / finished.
bool VertexBuffer_IsWriting(const CVertexBuffer* vb);

void VertexBuffer_Begin(CVertexBuffer* vb, int32_t format_id, int32_t elements, int32_t vertex_size);
void VertexBuffer_End(CVertexBuffer* vb);

// Element writers by kind, shared by both forms.
enum class VertexWrite : int { kPosition, kPosition3D, kColour, kArgb, kTexcoord, kNormal, kFloat1, kFloat2, kFloat3,
                               kFloat4, kUbyte4 };

// Checked write: answers null on success or the fatal message.
const char* VertexBuffer_WriteChecked(CVertexBuffer* vb, VertexWrite kind, const void* bytes);
// Unchecked write: appends at the write offset; ignored for a buffer that is
// not being written.
void VertexBuffer_WriteUnchecked(CVertexBuffer* vb, VertexWrite kind, const void* bytes);

// The texture of a script texture value (a texture id or an entry handle);
// null for -1 or an unknown value. *entry gets the entry when one was given.
CTexture* Texture_FromScriptValue(int64_t value, TexturePageEntry** entry = nullptr);

// Draws a finished (or frozen) buffer; type 1..6. Large unfrozen buffers are
// split for lists only.
void VertexBuffer_Submit(CVertexBuffer* vb, int type, int64_t texture);
// Vertices per batch request when a buffer too large for one is split: whole
// points, lines or triangles; 0 for strips and fans, which are not split.
int64_t VertexBuffer_ChunkVertices(int type, int vertex_size);
// Moves a finished buffer's vertices into a device buffer.
void VertexBuffer_Freeze(CVertexBuffer* vb);

// A new finished buffer holding bytes in a format (count vertices of
// vertex_size, a trailing partial vertex kept but not counted); -1 on failure.
int VertexBuffer_CreateFromBytes(const uint8_t* bytes, uint32_t size, uint32_t capacity, int32_t format_id,
                                 int32_t elements, int32_t vertex_size);

// Releases every device buffer (graphics shutdown).
void VertexBuffer_ReleaseAllDevice();
// Frees every buffer (tests and a restart).
void VertexBuffer_Reset();
