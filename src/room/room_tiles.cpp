// Legacy tiles of a running room: one array in insertion order with a
// lookup hint. Removals compact in place keeping the order; an empty array
// is freed.
#include <cmath>
#include <cstring>

#include "core/memory/memory.h"
#include "room/room.h"
#include "runner/datafile/game_header.h"

namespace {

// The tile's span on one axis from `at` over size x scale, smaller end first.
void Span(float at, int32_t size, float scale, float* low, float* high)
{
    // A negative scale extends the tile backwards: at 100 with size 16 and scale -2 the end is 68,
    // giving low 68 and high 100.
    const float end = at + float(size) * scale;
    *low = std::fmin(at, end);
    *high = std::fmax(at, end);
}

bool Contains(const RoomTile& t, float x, float y)
{
    float x0, x1, y0, y1;
    Span(t.x, t.width, t.xscale, &x0, &x1);
    Span(t.y, t.height, t.yscale, &y0, &y1);
    // The high edges are excluded, so of two tiles spanning 0..16 and 16..32 only the second
    // contains 16. A tile of zero size contains no point.
    return x0 <= x && x < x1 && y0 <= y && y < y1;
}

}  // namespace

int32_t CRoom::FindTile(int32_t id)
{
    // The hint is checked against the bounds and the id before use, so a stale one costs a scan
    // and never gives a wrong tile.
    if (tile_hint >= 0 && tile_hint < tile_count && tiles[tile_hint].id == id) return tile_hint;
    for (int32_t k = 0; k < tile_count; ++k) {
        if (tiles[k].id == id) {
            tile_hint = k;
            return k;
        }
    }
    return -1;
}

// Returns the index of the new tile, not its id; the id in the passed record is replaced by a
// fresh one.
int32_t CRoom::AddTile(const RoomTile& tile)
{
    if (tile_count == tile_capacity) {
        // Growing may move the array, so pointers into tiles do not survive an add.
        tile_capacity = tile_count + 10;
        tiles = static_cast<RoomTile*>(MM_REALLOC(tiles, sizeof(RoomTile) * size_t(tile_capacity)));
    }
    RoomTile& added = tiles[tile_count];
    added = tile;
    HeaderSettings& header = Header_Settings();
    // The counter holds the last id given: at 500 the new tile gets 501.
    added.id = int32_t(++header.tile_id_counter);
    tile_hint = tile_count++;
    return tile_hint;
}

void CRoom::DeleteTile(int32_t index)
{
    if (index < 0 || index >= tile_count) return;
    // The ranges overlap, hence memmove. Deleting index 1 of 5 moves three tiles down; deleting
    // the last moves none.
    std::memmove(tiles + index, tiles + index + 1, sizeof(RoomTile) * size_t(tile_count - index - 1));
    --tile_count;
    tile_hint = -1;
    if (tile_count == 0) {
        MM_FREE(tiles);
        tiles = nullptr;
        // The capacity must return to zero with the pointer, since AddTile allocates only when
        // count equals capacity.
        tile_capacity = 0;
    }
}

void CRoom::SortTiles()
{
    bool sorted = true;
    // The order kept is descending depth; equal neighbours count as sorted.
    for (int32_t k = 1; k < tile_count && sorted; ++k) sorted = !(tiles[k].depth > tiles[k - 1].depth);
    if (sorted) return;
    // Insertion sort: stable, and cheap for the nearly sorted arrays rooms keep.
    for (int32_t k = 1; k < tile_count; ++k) {
        const RoomTile t = tiles[k];
        int32_t j = k - 1;
        // The strict comparison keeps tiles of equal depth in their old order. Depths 10, 30, 20
        // become 30, 10, 20 and then 30, 20, 10.
        while (j >= 0 && tiles[j].depth < t.depth) {
            tiles[j + 1] = tiles[j];
            --j;
        }
        tiles[j + 1] = t;
    }
    tile_hint = -1;
}

void CRoom::HideTileLayer(float depth)
{
    for (int32_t k = 0; k < tile_count; ++k)
        if (tiles[k].depth == depth) tiles[k].visible = false;
}

void CRoom::ShowTileLayer(float depth)
{
    for (int32_t k = 0; k < tile_count; ++k)
        if (tiles[k].depth == depth) tiles[k].visible = true;
}

void CRoom::ShiftTileLayer(float depth, float dx, float dy)
{
    for (int32_t k = 0; k < tile_count; ++k) {
        if (tiles[k].depth != depth) continue;
        tiles[k].x += dx;
        tiles[k].y += dy;
    }
}

// The array is not sorted again here, so SortTiles has to follow where depth order matters. Moving
// tiles to a depth already in use merges the two groups for good.
void CRoom::SetTileLayerDepth(float depth, float new_depth)
{
    for (int32_t k = 0; k < tile_count; ++k)
        if (tiles[k].depth == depth) tiles[k].depth = new_depth;
}

namespace {

// Works in place because kept never passes k, so a write lands only on a slot already examined.
template <typename Drop>
void Compact(CRoom* room, Drop drop)
{
    int32_t kept = 0;
    for (int32_t k = 0; k < room->tile_count; ++k)
        if (!drop(room->tiles[k])) room->tiles[kept++] = room->tiles[k];
    room->tile_count = kept;
    room->tile_hint = -1;
    if (kept == 0) {
        MM_FREE(room->tiles);
        room->tiles = nullptr;
        room->tile_capacity = 0;
    }
}

}  // namespace

void CRoom::DeleteTileLayer(float depth)
{
    Compact(this, [depth](const RoomTile& t) { return t.depth == depth; });
}

void CRoom::DeleteTilesAt(float depth, float x, float y)
{
    Compact(this, [=](const RoomTile& t) { return t.depth == depth && Contains(t, x, y); });
}

int32_t CRoom::FindTileAt(float depth, float x, float y)
{
    int32_t best = -1;
    float best_distance = 0.0f;
    for (int32_t k = 0; k < tile_count; ++k) {
        const RoomTile& t = tiles[k];
        if (t.depth != depth || !Contains(t, x, y)) continue;
        float x0, x1, y0, y1;
        Span(t.x, t.width, t.xscale, &x0, &x1);
        Span(t.y, t.height, t.yscale, &y0, &y1);
        // Compares squared distances to the tile centres, which needs no root. For x 12, spans
        // 0..16 and 8..40 have centres 8 and 24, giving 16 and 144, so the first wins.
        const float dx = (x0 + x1) / 2.0f - x, dy = (y0 + y1) / 2.0f - y;
        const float distance = dx * dx + dy * dy;
        // On a tie the earlier tile in the array stays chosen.
        if (best < 0 || distance < best_distance) {
            best = k;
            best_distance = distance;
        }
    }
    // A FindTile for this tile's id then succeeds without a scan.
    if (best >= 0) tile_hint = best;
    return best;
}
