// Writers of the image chunks: texture pages (TXTR, one encoded image per
// page), texture-page entries (TPAG), embedded images (EMBI), sprites (SPRT)
// and backgrounds (BGND). SPRT and BGND come before TPAG in the file, so
// their entry references are placeholders that WriteTPAG fills in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class DataFileWriter;

struct PageEntrySpec {
    int16_t source_x = 0, source_y = 0, source_width = 0, source_height = 0;
    int16_t target_x = 0, target_y = 0, target_width = 0, target_height = 0;
    int16_t bounding_width = 0, bounding_height = 0;
    int16_t page = 0;
};

class TexturePageWriter {
public:
    // An encoded image (PNG) as one page; its index.
    int AddPage(std::vector<uint8_t> image);
    int AddEntry(const PageEntrySpec& entry);
    // A whole page image as one entry of the given size (a new page).
    int AddImage(std::vector<uint8_t> image, int width, int height);
    // A u32 naming entry `index` (0 for -1), filled in by WriteTPAG.
    void Reference(DataFileWriter& w, int index);
    void WriteTPAG(DataFileWriter& w);
    // Page records: flags, mip levels (second generation only), image offset.
    void WriteTXTR(DataFileWriter& w, bool second_generation);
    // Pairs of (name, entry index); version 1.
    void WriteEMBI(DataFileWriter& w, const std::vector<std::pair<std::string, int>>& images);
    size_t EntryCount() const { return entries_.size(); }
    const PageEntrySpec& Entry(int index) const { return entries_.at((size_t)index); }
    // Entries may be placed after they are referenced (packing), up to WriteTPAG.
    void SetEntry(int index, const PageEntrySpec& entry) { entries_.at((size_t)index) = entry; }

private:
    std::vector<std::vector<uint8_t>> pages_;
    std::vector<PageEntrySpec> entries_;
    std::vector<uint32_t> entry_offsets_;
    std::vector<std::pair<uint32_t, int>> references_;  // (placeholder offset, entry index)
};

// A vector block: items (shapes with styles and tessellated paths, bitmaps),
// a timeline of frames of placed objects, run-length masks. Colours are
// 0xAARRGGBB; coordinates in twips.
struct VectorFillSpec {
    int32_t type = 1;  // 1 solid, 2 gradient, 3 bitmap
    uint32_t colour = 0xFFFFFFFFu;
    int32_t gradient_kind = 0, entry = -1;
    float matrix[6] = {1, 0, 0, 0, 1, 0};  // a, c, tx, b, d, ty
    std::vector<std::pair<uint32_t, uint32_t>> stops;  // ratio, colour
    int32_t bitmap_kind = 0, bitmap_id = -1;
};
struct VectorPathSpec {
    int32_t fill = -1, line = -1;
    std::vector<float> fill_vertices, line_vertices;
    std::vector<uint16_t> fill_triangles, line_triangles;
    std::vector<uint16_t> fill_fringe_edges, line_fringe_edges;
    std::vector<float> fill_fringe_vectors, line_fringe_vectors;
};
struct VectorSubshapeSpec {
    std::vector<VectorFillSpec> fills;
    std::vector<uint32_t> lines;
    std::vector<VectorPathSpec> paths;
};
struct VectorItemSpec {
    int32_t kind = 1, id = 0;
    std::vector<VectorSubshapeSpec> subshapes;
    int32_t image_type = 0, width = 0, height = 0, entry = -1;  // bitmaps
    std::vector<uint8_t> blobs[3];  // bitmaps of versions below 8
};
struct VectorObjectSpec {
    bool draw = true;
    int32_t item = 0, depth = 1, clip_depth = 0;
    int32_t mult[4] = {256, 256, 256, 256}, add[4] = {};
    float matrix[6] = {1, 0, 0, 0, 1, 0};
};
struct VectorBlockSpec {
    uint32_t version = 8;
    bool version_word = true;  // bit 31 of the first word
    std::vector<VectorItemSpec> items;
    float bounds[4] = {};  // left, right, top, bottom in twips
    std::vector<std::vector<VectorObjectSpec>> frames;
    int32_t mask_width = 0, mask_height = 0;
    std::vector<std::vector<uint8_t>> masks;  // run bytes
};
std::vector<uint8_t> VectorBlock(const VectorBlockSpec& block);

struct SpriteSpec {
    std::string name;
    int32_t width = 1, height = 1;
    int32_t box_left = 0, box_right = 0, box_bottom = 0, box_top = 0;
    bool transparent = true, smooth = false, preload = true;
    int32_t bbox_mode = 0;
    bool precise = false;
    int32_t origin_x = 0, origin_y = 0;
    std::vector<int> frames;                  // entry indices (-1 for none)
    std::vector<std::vector<uint8_t>> masks;  // width x height bytes, 1 = solid; packed on writing
    bool extended = false;                    // frame-count word -1, kind and (second generation) speed follow
    int32_t kind = 0;
    float playback_speed = 30.0f;
    int32_t speed_type = 0;
    // Kind 2 (extended): the skeleton body written in place of frames and
    // masks; the texts are scrambled on writing.
    std::string skeleton_json, skeleton_atlas;
    std::vector<uint8_t> skeleton_page;  // PNG
    int32_t skeleton_page_width = 0, skeleton_page_height = 0;
    // Kind 1 (extended): the vector version, the frames as the bitmap entries
    // (version 8 on) and the block.
    uint32_t vector_version = 8;
    std::vector<uint8_t> vector_block;
};
// The kind-2 body of a sprite record.
std::vector<uint8_t> SkeletonBody(const SpriteSpec& sprite);
void WriteSpriteChunk(DataFileWriter& w, const std::vector<std::optional<SpriteSpec>>& sprites,
                      TexturePageWriter& pages, bool second_generation);

struct BackgroundSpec {
    std::string name;
    bool transparent = false, smooth = false, preload = false;
    int entry = -1;
    // Second generation only.
    uint32_t version = 2;
    int32_t tile_width = 0, tile_height = 0, border_x = 0, border_y = 0, columns = 0;
    int32_t frames_per_tile = 0, tile_count = 0;
    int64_t frame_time = 0;
    std::vector<uint32_t> frame_table;
};
struct FontGlyphSpec {
    uint16_t character = 0;
    int16_t x = 0, y = 0, width = 0, height = 0, shift = 0, offset = 0;
    std::vector<std::pair<uint16_t, int16_t>> kerning;
};
struct FontSpec {
    std::string name, display_name;
    int32_t size = 12;
    bool bold = false, italic = false;
    uint32_t first = 32, charset = 0, antialias = 0;  // antialias is stored plus one when not 0
    uint32_t last = 127;
    int entry = -1;
    float scale_x = 1.0f, scale_y = 1.0f;
    std::vector<FontGlyphSpec> glyphs;  // written in the given order (the runner wants them ascending)
};
// FONT: the records, then the 256 character codes (0..255 when `codes` is empty).
void WriteFontChunk(DataFileWriter& w, const std::vector<std::optional<FontSpec>>& fonts, TexturePageWriter& pages,
                    const std::vector<uint16_t>& codes = {});
void WriteBackgroundChunk(DataFileWriter& w, const std::vector<std::optional<BackgroundSpec>>& backgrounds,
                          TexturePageWriter& pages, bool second_generation);

// Width and height from a PNG's header; false when it is no PNG.
bool PNGHeaderSize(const std::vector<uint8_t>& png, int* width, int* height);
