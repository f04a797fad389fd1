// Tilemaps: a grid of 32-bit cells over a tile set (a background with tile
// geometry). A cell holds the tile index in its low 19 bits and three
// orientation flags: bit 28 mirrors, bit 29 flips, bit 30 turns the tile a
// quarter turn. Tile sets whose page entry is untrimmed are drawn by writing
// the visible cells straight into the vertex batch; trimmed ones fall back
// to one part draw per cell.
#pragma once

#include <cstdint>

class CBackground;
struct CLayer;
struct CLayerTilemapElement;
struct DeviceTexture;
struct VisibleRect;

constexpr uint32_t kTileIndexMask = 0x7FFFF;
constexpr uint32_t kTileMirror = 1u << 28, kTileFlip = 1u << 29, kTileRotate = 1u << 30;
constexpr uint32_t kTileMaskAll = 0x7FFFFFFF;

// Where the tiles of a tile set lie: lengths in texture coordinates.
struct TileSetLayout {
    DeviceTexture* texture = nullptr;
    float scale_s = 1.0f, scale_t = 1.0f;  // page entry size / bounding size
    float origin_u = 0.0f, origin_v = 0.0f;
    float tile_w = 0.0f, tile_h = 0.0f;
    float border_x = 0.0f, border_y = 0.0f;
    float pitch_x = 0.0f, pitch_y = 0.0f;
    bool untrimmed = true;  // the quad path
};

// False when the background is missing, has no texture or no tile geometry.
bool Tilemap_GetTileSetLayout(const CBackground* tile_set, TileSetLayout* out);
// The tile a cell shows at animation frame `frame`: 0 for an empty cell or
// one outside the tile set's frame table.
uint32_t Tilemap_ShownTile(const CBackground* tile_set, uint32_t cell, int32_t frame);

// The mask every cell is and-ed with before drawing (all bits at start).
uint32_t Tilemap_GetGlobalMask();
void Tilemap_SetGlobalMask(uint32_t mask);
void Tilemap_ResetState();

// Draws a tilemap element; with a layer at the layer's offset and the
// current draw depth, without one at (x, y) and `depth`.
void Layer_DrawTilemapElement(const VisibleRect& vis, const CLayer* layer, const CLayerTilemapElement* element,
                              float x, float y, float depth);
// One cell of `tile_set` at (x, y) and depth (the back end of draw_tile).
void Tilemap_DrawTile(const VisibleRect& vis, int32_t tile_set, uint32_t data, int32_t frame, float x, float y,
                      float depth);

// The cell under room point (x, y) of a tilemap on a layer: false outside
// the grid. Single precision, one reciprocal multiply per axis.
bool Tilemap_PixelToCell(const CLayerTilemapElement* element, const CBackground* tile_set, float x, float y,
                         int32_t* column, int32_t* row);
// The largest tilemap layer_tilemap_create makes (256 MiB of cells).
constexpr int64_t kTilemapMaxCells = int64_t(1) << 26;
