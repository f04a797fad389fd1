// What the sizes a manifest gives may come to. A few hundred bytes of JSON
// can ask for gigabytes (a tile map of 65536 x 65536 cells, a frame table of
// 2^31 entries, a strip of 32767 frames); each product is held to the
// runner's bound for it before anything is made, and what adds up over the
// whole manifest to the bound of one data file, with a fault naming the
// field, the sizes and the bound.
#pragma once

#include <cstdint>
#include <string>

// Tile-map cells and tile-set frame-table entries (4 bytes each) of one data
// file, and of any one map or table in it: the bound layer_tilemap_create
// holds a map to.
constexpr int64_t kManifestMaxElements = int64_t{1} << 26;

// What the manifest has asked for so far.
struct SizeBudget {
    int64_t elements = 0;        // cells and frame-table entries
    int64_t decoded_bytes = 0;   // 4 bytes a pixel of every image
};

// `a` x `b` elements of the field at `path` ("cells", "entries"); answers
// their count.
int64_t Bounds_ChargeElements(SizeBudget& budget, const std::string& path, int64_t a, int64_t b, const char* what);
// An image that becomes one texture (a frame, a background, a page): at most
// 16384 a side and 67108864 pixels, and its pixels charged to the budget of
// SIZE_MAX_DECODED_ASSETS bytes that the runner holds a file's pages to.
void Bounds_ChargeImage(SizeBudget& budget, const std::string& path, int64_t width, int64_t height,
                        const std::string& what);
// A strip of `count` frames of width x height, cut into frames: each frame
// one texture, the strip's pixels at most the image bound's.
void Bounds_ChargeStrip(SizeBudget& budget, const std::string& path, int64_t width, int64_t height, int64_t count);
// An image the runner makes on its own (a skeleton's page, a vector
// sprite's bitmap): the bound of one texture, nothing charged.
void Bounds_CheckImage(const std::string& path, int64_t width, int64_t height, const std::string& what);
