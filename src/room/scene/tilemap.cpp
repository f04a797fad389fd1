// The quad path writes six vertices per visible cell into the batch in runs
// sized to the cells still to visit, giving back what a run leaves unfilled;
// empty cells and cells outside the frame table cost no vertices.
#include "room/scene/tilemap.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/values/number_convert.h"
#include "draw/sprites/background.h"
#include "gfx/pipeline/batch.h"
#include "gfx/device/device.h"
#include "gfx/frame/frame.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "gfx/pipeline/transform.h"
#include "room/scene/layer.h"

namespace {

uint32_t g_global_mask = kTileMaskAll;

struct Corner {
    float u, v;
};

// Texture coordinates of the four corners (top-left, top-right, bottom-left,
// bottom-right) of a cell showing tile `shown` with the cell's flags.
void CellCorners(const TileSetLayout& l, int32_t columns, uint32_t shown, uint32_t value, Corner out[4])
{
    const int32_t column = int32_t(shown % uint32_t(columns)), row = int32_t(shown / uint32_t(columns));
    float left = l.origin_u + float(column) * l.pitch_x + l.border_x;
    float top = l.origin_v + float(row) * l.pitch_y + l.border_y;
    float right = left + l.tile_w, bottom = top + l.tile_h;
    if (value & kTileMirror) std::swap(left, right);
    if (value & kTileFlip) std::swap(top, bottom);
    Corner tl{left, top}, tr{right, top}, bl{left, bottom}, br{right, bottom};
    if (value & kTileRotate) {
        const Corner old_tl = tl, old_tr = tr, old_bl = bl, old_br = br;
        tl = old_bl;
        tr = old_tl;
        br = old_tr;
        bl = old_br;
    }
    out[0] = tl;
    out[1] = tr;
    out[2] = bl;
    out[3] = br;
}

void WriteQuad(VertexColourTex* v, float x, float y, float w, float h, float z, const Corner c[4])
{
    const VertexColourTex tl{x, y, z, 0xFFFFFFFFu, c[0].u, c[0].v};
    const VertexColourTex tr{x + w, y, z, 0xFFFFFFFFu, c[1].u, c[1].v};
    const VertexColourTex bl{x, y + h, z, 0xFFFFFFFFu, c[2].u, c[2].v};
    const VertexColourTex br{x + w, y + h, z, 0xFFFFFFFFu, c[3].u, c[3].v};
    v[0] = tl;
    v[1] = tr;
    v[2] = bl;
    v[3] = tr;
    v[4] = br;
    v[5] = bl;
}

// One cell through the background's general draw (trimmed tile sets).
void DrawCellPart(CBackground* b, const TileSetLayout& l, uint32_t shown, uint32_t value, float x, float y)
{
    const int32_t column = int32_t(shown % uint32_t(b->columns)), row = int32_t(shown / uint32_t(b->columns));
    // A tile set's words come from the data file: their sums in 64 bits.
    const float pitch_x = float(int64_t{b->tile_width} + 2 * int64_t{b->border_x});
    const float pitch_y = float(int64_t{b->tile_height} + 2 * int64_t{b->border_y});
    const float sx = (value & kTileMirror) ? -1.0f : 1.0f, sy = (value & kTileFlip) ? -1.0f : 1.0f;
    const float hw = float(b->tile_width) / 2.0f, hh = float(b->tile_height) / 2.0f;
    float dx = hw - hw * sx, dy = hh - hh * sy, angle = 0.0f;
    if (value & kTileRotate) {
        dx = hh + hh * sy;
        dy = hw - hw * sx;
        angle = -90.0f;
    }
    b->DrawGeneral((float(column) * pitch_x + float(b->border_x)) * l.scale_s,
                   (float(row) * pitch_y + float(b->border_y)) * l.scale_t, float(b->tile_width) * l.scale_s,
                   float(b->tile_height) * l.scale_t, x + dx, y + dy, sx / l.scale_s, sy / l.scale_t, angle, 0xFFFFFF,
                   0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f);
}

}  // namespace

uint32_t Tilemap_GetGlobalMask() { return g_global_mask; }
void Tilemap_SetGlobalMask(uint32_t mask) { g_global_mask = mask; }
void Tilemap_ResetState() { g_global_mask = kTileMaskAll; }

bool Tilemap_GetTileSetLayout(const CBackground* b, TileSetLayout* out)
{
    if (b == nullptr || b->tile_width <= 0 || b->tile_height <= 0 || b->columns <= 0) return false;
    TileSetLayout l;
    int texture_id = b->texture;
    float origin_x = 0.0f, origin_y = 0.0f;
    if (const TexturePageEntry* e = b->entry) {
        texture_id = e->texture;
        origin_x = float(e->source_x);
        origin_y = float(e->source_y);
        if (e->bounding_width > 0) l.scale_s = float(e->source_width) / float(e->bounding_width);
        if (e->bounding_height > 0) l.scale_t = float(e->source_height) / float(e->bounding_height);
        l.untrimmed = e->target_x == 0 && e->target_y == 0 && e->source_width == e->bounding_width &&
                      e->source_height == e->bounding_height;
    }
    TextureEntry* t = GR_Texture_Entry(texture_id);
    if (t == nullptr) return false;
    l.texture = Texture_ForSampling(t->texture);
    const float iw = t->inverse_width, ih = t->inverse_height;
    l.origin_u = origin_x * iw;
    l.origin_v = origin_y * ih;
    l.tile_w = float(b->tile_width) * iw;
    l.tile_h = float(b->tile_height) * ih;
    l.border_x = float(b->border_x) * iw;
    l.border_y = float(b->border_y) * ih;
    l.pitch_x = float(int64_t{b->tile_width} + 2 * int64_t{b->border_x}) * iw;
    l.pitch_y = float(int64_t{b->tile_height} + 2 * int64_t{b->border_y}) * ih;
    *out = l;
    return true;
}

uint32_t Tilemap_ShownTile(const CBackground* b, uint32_t cell, int32_t frame)
{
    const uint32_t tile = cell & kTileIndexMask;
    if (tile == 0) return 0;
    // Without a frame table a tile shows itself.
    if (b->frame_table == nullptr || b->frames_per_tile <= 0) return tile;
    if (frame < 0 || frame >= b->frames_per_tile || int64_t(tile) >= int64_t(b->tile_count)) return 0;
    return b->frame_table[int64_t(tile) * b->frames_per_tile + frame];
}

void Layer_DrawTilemapElement(const VisibleRect& vis, const CLayer* layer, const CLayerTilemapElement* e, float x,
                              float y, float depth)
{
    CBackground* b = Background_Get(e->tile_set);
    TileSetLayout l;
    if (!Tilemap_GetTileSetLayout(b, &l)) return;
    float z = depth;
    if (layer != nullptr) {
        x = e->x + layer->x;
        y = e->y + layer->y;
        z = GR_Draw_GetDepth();
    }
    const uint32_t mask = e->mask & g_global_mask;
    const int32_t frame = Number_TruncInt32(e->animation_frame);  // a saved game's NaN too
    const int32_t tw = b->tile_width, th = b->tile_height;
    if (e->width <= 0 || e->height <= 0 || int64_t(e->cells.size()) < int64_t(e->width) * e->height) return;
    if (!l.untrimmed) {
        for (int32_t row = 0; row < e->height; ++row)
            for (int32_t column = 0; column < e->width; ++column) {
                const uint32_t value = e->cells[size_t(row) * size_t(e->width) + size_t(column)] & mask;
                const uint32_t shown = Tilemap_ShownTile(b, value, frame);
                if (shown != 0)
                    DrawCellPart(b, l, shown, value, x + float(int64_t(column) * tw), y + float(int64_t(row) * th));
            }
        return;
    }
    // The visible cells, found in double: a layer moved far off (a script may
    // place one at 1e30, or NaN) has no 64-bit place.
    const double ix = std::trunc(double(x)), iy = std::trunc(double(y));
    if (!(std::isfinite(ix) && std::isfinite(iy))) return;
    auto cells_to = [](double edge, int32_t size, int32_t count) {
        return int32_t(std::clamp(std::trunc(edge / size), 0.0, double(count)));
    };
    const int32_t c0 = cells_to(double(vis.left) - ix, tw, e->width);
    const int32_t c1 = cells_to(double(vis.right) - ix + tw, tw, e->width);
    const int32_t r0 = cells_to(double(vis.top) - iy, th, e->height);
    const int32_t r1 = cells_to(double(vis.bottom) - iy + th, th, e->height);
    if (c0 >= c1 || r0 >= r1) return;
    const int32_t run_max = GR_Batch_GetMaxVertices() / 6;
    int64_t left_to_visit = int64_t(c1 - c0) * (r1 - r0);
    VertexColourTex* v = nullptr;
    int32_t room = 0;
    for (int32_t row = r0; row < r1; ++row) {
        const uint32_t* cells = e->cells.data() + size_t(row) * size_t(e->width);
        for (int32_t column = c0; column < c1; ++column, --left_to_visit) {
            const uint32_t value = cells[column] & mask;
            const uint32_t shown = Tilemap_ShownTile(b, value, frame);
            if (shown == 0) continue;
            if (room == 0) {
                room = int32_t(std::min<int64_t>(run_max, left_to_visit));
                v = static_cast<VertexColourTex*>(
                    GR_Batch_AllocVertices(PT_TRIANGLELIST, l.texture, kLayoutColourTex, room * 6));
                if (v == nullptr) return;
            }
            Corner c[4];
            CellCorners(l, b->columns, shown, value, c);
            WriteQuad(v, x + float(int64_t(column) * tw), y + float(int64_t(row) * th), float(tw), float(th), z, c);
            v += 6;
            --room;
        }
    }
    if (room > 0) GR_Batch_ReturnVertices(room * 6);
}

void Tilemap_DrawTile(const VisibleRect&, int32_t tile_set, uint32_t data, int32_t frame, float x, float y,
                      float depth)
{
    CBackground* b = Background_Get(tile_set);
    TileSetLayout l;
    if (!Tilemap_GetTileSetLayout(b, &l)) return;
    if (b->frames_per_tile > 0) {
        frame %= b->frames_per_tile;
        if (frame < 0) frame += b->frames_per_tile;
    }
    const uint32_t value = data & g_global_mask;
    const uint32_t shown = Tilemap_ShownTile(b, value, frame);
    if (shown == 0) return;
    GR_Draw_SetDepth(depth);
    if (!l.untrimmed) {
        DrawCellPart(b, l, shown, value, x, y);
        return;
    }
    auto* v = static_cast<VertexColourTex*>(GR_Batch_AllocVertices(PT_TRIANGLELIST, l.texture, kLayoutColourTex, 6));
    if (v == nullptr) return;
    Corner c[4];
    CellCorners(l, b->columns, shown, value, c);
    WriteQuad(v, x, y, float(b->tile_width), float(b->tile_height), depth, c);
}

bool Tilemap_PixelToCell(const CLayerTilemapElement* e, const CBackground* b, float x, float y, int32_t* column,
                         int32_t* row)
{
    if (e->layer == nullptr || b == nullptr || b->tile_width <= 0 || b->tile_height <= 0) return false;
    const float px = x - (e->x + e->layer->x), py = y - (e->y + e->layer->y);
    const float tw = float(b->tile_width), th = float(b->tile_height);
    if (!(px >= 0.0f && px < tw * float(e->width) && py >= 0.0f && py < th * float(e->height))) return false;
    const float rx = 1.0f / tw, ry = 1.0f / th;
    *column = std::clamp(int32_t(std::floor(px * rx)), 0, e->width - 1);
    *row = std::clamp(int32_t(std::floor(py * ry)), 0, e->height - 1);
    return true;
}
