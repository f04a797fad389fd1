// Vector sprites: a dictionary of items (tessellated shapes and bitmaps) and a
// timeline of frames whose placed objects carry a depth, an optional clip
// depth, a 2D matrix and a colour transform. Shapes arrive with their fill,
// line and fringe triangles, so drawing only transforms vertices, colours or
// textures them and emits triangles; clip objects mask through the stencil.
// The block reader checks every count, length and index against the bytes
// left and the path's vertices: a path with a bad index is kept but never
// drawn, a block that runs out is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// x' = a x + c y + tx, y' = b x + d y + ty
struct VectorMatrix {
    float a = 1, c = 0, tx = 0, b = 0, d = 1, ty = 0;
};

struct VectorGradient {
    int32_t kind = 0;   // 0 linear, 1 radial
    int32_t entry = -1; // texture-page entry index (blocks of version 8 on)
    VectorMatrix matrix;
    std::vector<uint32_t> ratios, colours;  // colours 0xAARRGGBB
    int texture = -1;
};

struct VectorFillStyle {
    int32_t type = 0;  // 1 solid, 2 gradient, 3 bitmap
    uint32_t colour = 0;
    VectorGradient gradient;
    int32_t bitmap_kind = 0;
    int32_t bitmap_item = -1;  // item index
    VectorMatrix matrix;
};

struct VectorPath {
    int32_t fill = -1, line = -1;
    uint32_t fill_vertex_count = 0;  // as declared
    std::vector<float> fill_vertices, line_vertices;              // x, y pairs
    std::vector<uint16_t> fill_triangles, line_triangles;         // index triples
    std::vector<uint16_t> fill_fringe_edges, line_fringe_edges;   // index pairs
    std::vector<float> fill_fringe_vectors, line_fringe_vectors;  // x, y pairs
    bool valid = true;  // false: an index leaves its vertices; never drawn
};

struct VectorSubshape {
    std::vector<VectorFillStyle> fills;
    std::vector<uint32_t> lines;  // line colours
    std::vector<VectorPath> paths;
};

enum : int32_t { kVectorShape = 1, kVectorBitmap = 2 };

struct VectorItem {
    int32_t kind = 0;
    int32_t id = 0;
    std::vector<VectorSubshape> subshapes;
    int32_t image_type = 0, width = 0, height = 0, entry = -1;
    std::vector<uint8_t> blobs[3];  // blocks before version 8: the image data
    int texture = -1;
};

struct VectorObject {
    bool draw = false;
    int32_t item = -1, depth = 0, clip_depth = 0;
    int32_t mult[4] = {256, 256, 256, 256};  // red, green, blue, alpha
    int32_t add[4] = {};
    VectorMatrix matrix;
};

struct VectorFrame {
    std::vector<VectorObject> objects;
};

struct VectorData {
    uint32_t version = 4;
    std::vector<uint8_t> shared_tables;
    std::vector<VectorItem> items;
    float left = 0, right = 0, top = 0, bottom = 0;  // pixels
    std::vector<VectorFrame> frames;
    int32_t mask_width = 0, mask_height = 0;
    std::vector<std::vector<uint8_t>> masks;  // width x height bytes, 1 solid
};

// Largest bound (pixels, either sign), the most mask bytes a block may
// declare, and the most bytes its records (items, subshapes, fills, lines,
// paths, frames, objects) and its gradients' textures may hold: a record
// read from a word or two holds a hundred bytes, a gradient's texture keeps
// 36 KiB from 48 (its 16 KiB of texels, the device's copy, their records). A block past them is refused, as is one whose
// bitmaps' images together pass the same budget.
constexpr float kVectorMaxBound = 1 << 24;
constexpr uint64_t kVectorMaxMaskBytes = uint64_t(1) << 28;
constexpr uint64_t kVectorMaxRecordBytes = uint64_t(1) << 28;

// Reads a block; null when it runs out of bytes or a count cannot fit.
VectorData* VectorData_Read(const uint8_t* bytes, size_t size);
// Frees the textures its gradients and bitmaps made, then the data.
void VectorData_Free(VectorData* data);

// The bytes the image of a bitmap item of a block before version 8 declares
// it decodes to, read from its header (0 when it declares none the decoder
// would take): the header of what is decoded, the shared tables before its
// own bytes for the kind that joins them.
uint64_t VectorBitmap_DeclaredBytes(const VectorItem& item, const std::vector<uint8_t>& tables);

// The pixels (0xAARRGGBB) of a bitmap item of a block before version 8, by
// its image type 0..9; empty when the data does not decode or is too short.
std::vector<uint32_t> VectorBitmap_Pixels(const VectorItem& item, const std::vector<uint8_t>& shared_tables,
                                          int* width, int* height);

uint32_t VectorGradient_ColourAt(const VectorGradient& gradient, int ratio);
// 256 x 1 (linear) or 64 x 64 (radial) texels of the gradient, 0xAARRGGBB; empty for other kinds.
std::vector<uint32_t> VectorGradient_Texels(const VectorGradient& gradient, int* width, int* height);

// The anti-alias switch and fringe level (0..1) of draw_enable_swf_aa and
// draw_set_swf_aa_level.
struct VectorSettings {
    bool antialias = false;
    float level = 1.0f;
};
VectorSettings& Vector_Settings();

// Most masks draw_shape keeps pending between a begin (-1) and an end (-2).
constexpr int kMaxPendingMasks = 64;
// Paths with more vertices than this are skipped when drawn.
constexpr uint32_t kMaxVectorVertices = 65536;
