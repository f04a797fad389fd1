// The tile datum, tilemap and tile element built-ins. Each routine gives the
// result its default, checks the count, finds its element in the target
// room and calls the tilemap engine.
#include "room/builtins/builtins_tilemap.h"

#include <cmath>

#include "core/system/console.h"
#include "core/memory/small_containers.h"
#include "core/values/number_convert.h"
#include "draw/sprites/background.h"
#include "gfx/frame/frame.h"
#include "room/builtins/builtins_layer_args.h"
#include "room/scene/room.h"
#include "room/scene/tilemap.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_state.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Gives scripts access to packed tile values, to the cell grids of tilemap elements and to single
// tile elements placed on layers. The tile_* routines work on a plain number and touch no room.
// Most of the others turn their first argument into an element or layer of the target room, stop
// if it is missing, and then read or write its fields directly. Cell access also needs HasCells to
// hold before Cell may index the grid. The macros and templates stamp out routines that differ in
// one field or bit, and kTilemapTable ties the script names to them for registration.
CRoom* TilemapTarget() { return Layer_GetTargetRoom(); }
// The target room can differ from the running one, so the create routines pass this answer to
// Layer_AddElement. Only the addresses are compared.
bool IsCurrentRoom(const CRoom* room) { return room == static_cast<CRoom*>(Run_State().room); }
// A call made without an instance draws at depth 0.
float CallerDepth(CInstance* self) { return self != nullptr ? self->depth : 0.0f; }
// Keeps the full 32-bit value positive: 0xFFFFFFFF reads as 4294967295, where SetDatum would give
// -1.
void SetUnsigned(RValue* result, uint32_t value) { LayerResult(result, double(value)); }

// ---- tile data ----
uint32_t Datum(RValue* args, int i) { return uint32_t(KXGetInt32(args, i)); }
// Goes through int32_t so the number matches what Datum reads back. A value with the top bit set
// comes out negative: 0x80000000 gives -2147483648, and Datum turns that into 0x80000000 again.
void SetDatum(RValue* result, uint32_t value) { LayerResult(result, double(int32_t(value))); }

// Shared body of the flip, mirror and rotate setters; kBit picks the flag. The other bits of the
// datum pass through unchanged, and the new datum is returned, so a script has to store it back
// with tilemap_set or a similar call.
template <uint32_t kBit>
void SetFlag(RValue* result, int argc, RValue* args, const char* message)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 2, message)) return;
    const uint32_t d = Datum(args, 0);
    // The threshold is strict: 1 sets the bit, while 0.5, 0 and negative numbers clear it.
    SetDatum(result, KXGetReal(args, 1) > 0.5 ? d | kBit : d & ~kBit);
}

// Answers 1 or 0 for one flag bit. The -1 default stays only when the count is wrong, so a script
// can tell that from a clear flag.
template <uint32_t kBit>
void GetFlag(RValue* result, int argc, RValue* args, const char* message)
{
    LayerResult(result, -1.0);
    if (LayerArgCount(argc, 1, message)) LayerResult(result, (Datum(args, 0) & kBit) ? 1.0 : 0.0);
}

// Clears the index bits and keeps the rest, so an emptied tile still carries its flip, mirror and
// rotate flags. tile_get_empty tests the same bits and therefore answers 1 for it.
LAYER_BUILTIN(f_tile_set_empty)
{
    LayerResult(result, -1.0);
    if (LayerArgCount(argc, 1, "tile_set_empty() - wrong number of arguments"))
        SetDatum(result, Datum(args, 0) & ~kTileIndexMask);
}
// The old index is cleared before the new one is merged in. Without that step, old index 5 and new
// index 2 would combine to 7.
LAYER_BUILTIN(f_tile_set_index)
{
    LayerResult(result, -1.0);
    if (LayerArgCount(argc, 2, "tile_set_index() - wrong number of arguments"))
        SetDatum(result, (Datum(args, 0) & ~kTileIndexMask) | Datum(args, 1));  // the index is not masked
}
LAYER_BUILTIN(f_tile_set_flip) { SetFlag<kTileFlip>(result, argc, args, "tile_set_flip() - wrong number of arguments"); }
LAYER_BUILTIN(f_tile_set_mirror) { SetFlag<kTileMirror>(result, argc, args, "tile_set_mirror() - wrong number of arguments"); }
LAYER_BUILTIN(f_tile_set_rotate) { SetFlag<kTileRotate>(result, argc, args, "tile_set_rotate() - wrong number of arguments"); }
// Only index 0 counts as empty; flags do not matter, so a datum holding nothing but the flip bit
// is still empty.
LAYER_BUILTIN(f_tile_get_empty)
{
    LayerResult(result, -1.0);
    if (LayerArgCount(argc, 1, "tilemap_tile_get_empty() - wrong number of arguments"))
        LayerResult(result, (Datum(args, 0) & kTileIndexMask) == 0 ? 1.0 : 0.0);
}
LAYER_BUILTIN(f_tile_get_index)
{
    LayerResult(result, -1.0);
    if (LayerArgCount(argc, 1, "tilemap_tile_get_index() - wrong number of arguments"))
        LayerResult(result, double(Datum(args, 0) & kTileIndexMask));
}
LAYER_BUILTIN(f_tile_get_flip) { GetFlag<kTileFlip>(result, argc, args, "tilemap_tile_get_flip() - wrong number of arguments"); }
LAYER_BUILTIN(f_tile_get_mirror) { GetFlag<kTileMirror>(result, argc, args, "tilemap_tile_get_mirror() - wrong number of arguments"); }
LAYER_BUILTIN(f_tile_get_rotate) { GetFlag<kTileRotate>(result, argc, args, "tilemap_tile_get_rotate() - wrong number of arguments"); }

// The global mask is one value shared by all tilemaps. EffectiveIndex combines it with the mask of
// the single tilemap, so changing it alters which data the cell setters accept.
LAYER_BUILTIN(f_tilemap_set_global_mask)
{
    LayerResult(result, -1.0);
    if (LayerArgCount(argc, 1, "tilemap_set_global_mask() - wrong number of arguments"))
        Tilemap_SetGlobalMask(KXGetUint32(args, 0));
}
LAYER_BUILTIN(f_tilemap_get_global_mask) { SetUnsigned(result, Tilemap_GetGlobalMask()); }

// ---- tilemap elements ----
CLayerTilemapElement* TilemapArg(RValue* args, CLayer** layer = nullptr)
{
    // The kind is part of the lookup, which is what makes it valid to treat the result as a
    // tilemap. Callers must expect null.
    return ElementArg<CLayerTilemapElement>(TilemapTarget(), args, 0, LAYER_ELEMENT_TILEMAP, layer);
}
// The precondition for Cell. A tilemap with a zero side, or with fewer cells than its size calls
// for, fails. The product is taken in 64 bits because 65536 by 65536 would not fit in 32.
bool HasCells(const CLayerTilemapElement* e)
{
    return e->width > 0 && e->height > 0 && int64_t(e->cells.size()) >= int64_t(e->width) * e->height;
}
// Cells lie row by row: in a map 10 wide, column 3 of row 2 is cell 23. Nothing is checked here,
// so the caller must have passed HasCells and have a column and row inside the map.
uint32_t& Cell(CLayerTilemapElement* e, int32_t x, int32_t y) { return e->cells[size_t(x) + size_t(e->width) * size_t(y)]; }
// The index left after the tilemap's own mask, the global mask and the index bits are applied. It
// serves only the range checks; the setters store the datum unmasked, so a later change of mask
// still finds all the bits.
uint32_t EffectiveIndex(const CLayerTilemapElement* e, uint32_t data)
{
    return data & e->mask & Tilemap_GetGlobalMask() & kTileIndexMask;
}

// The number is stored without looking the tile set up, and existing cells are left as they are.
// The result stays -1 after a successful change too, as it does in tilemap_x and tilemap_y.
LAYER_BUILTIN(f_tilemap_tileset)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 2, "tilemap_tileset() - wrong number of arguments")) return;
    if (CLayerTilemapElement* e = TilemapArg(args)) e->tile_set = KXGetInt32(args, 1);
}
LAYER_BUILTIN(f_tilemap_x)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 2, "tilemap_x() - wrong number of arguments")) return;
    if (CLayerTilemapElement* e = TilemapArg(args)) e->x = KXGetFloat(args, 1);
}
LAYER_BUILTIN(f_tilemap_y)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 2, "tilemap_y() - wrong number of arguments")) return;
    if (CLayerTilemapElement* e = TilemapArg(args)) e->y = KXGetFloat(args, 1);
}

// Takes the tilemap, the datum, then the column and row in cells. True is returned only once the
// cell is written; a position outside the map answers false without a message.
LAYER_BUILTIN(f_tilemap_set)
{
    LayerResultBool(result, false);
    if (!LayerArgCount(argc, 4, "tilemap_set() - wrong number of arguments\n")) return;
    CLayerTilemapElement* e = TilemapArg(args);
    if (e == nullptr) {
        DebugConsole->Output("tilemap_set() - couldn't find specified tilemap\n");
        return;
    }
    if (!HasCells(e)) {
        DebugConsole->Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    const uint32_t data = Datum(args, 1);
    const int32_t x = KXGetInt32(args, 2), y = KXGetInt32(args, 3);
    if (x < 0 || x >= e->width || y < 0 || y >= e->height) return;
    const CBackground* b = Background_Get(e->tile_set);
    // Indices run from 0, so a set of 64 tiles accepts 63 and refuses 64. With no tile set found
    // there is no count to compare with, and the datum is stored unchecked.
    if (b != nullptr && int64_t(EffectiveIndex(e, data)) >= int64_t(b->tile_count)) {
        DebugConsole->Output("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    Cell(e, x, y) = data;
    LayerResultBool(result, true);
}

// The tilemap (on a layer, with cells and a tile set) and the cell under
// the point; false with the messages of `name` otherwise.
enum class PixelFind { kFound, kMissing, kOutside };
// Shared by the pixel setter and the three pixel getters. The column and row may be used only
// after kFound. kFound also promises that the cells and the tile set exist, which the setter
// relies on when it looks the set up again.
PixelFind FindAtPixel(RValue* args, const char* name, CLayerTilemapElement** out, int32_t* column, int32_t* row,
                      bool newline_errors)
{
    CLayerTilemapElement* e = TilemapArg(args);
    if (e == nullptr || e->layer == nullptr) {
        DebugConsole->Output("%s() - couldn't find specified tilemap\n", name);
        return PixelFind::kMissing;
    }
    const char* nl = newline_errors ? "\n" : "";
    if (!HasCells(e)) {
        // The joined string is a temporary that lives until the call returns, so its text pointer
        // is valid for the message but must not be kept.
        Error_ShowMessage((std::string(name) + "() - tilemap element corrupted" + nl).c_str(), false);
        return PixelFind::kMissing;
    }
    const CBackground* b = Background_Get(e->tile_set);
    if (b == nullptr) {
        Error_ShowMessage((std::string(name) + "() - could not find tileset for this map" + nl).c_str(), false);
        return PixelFind::kMissing;
    }
    *out = e;
    // newline_errors also tells the argument layouts apart: the setter has the datum in argument 1
    // and the point in 2 and 3, while the getters have the point in 1 and 2.
    const int first = newline_errors ? 2 : 1;
    return Tilemap_PixelToCell(e, b, KXGetFloat(args, first), KXGetFloat(args, first + 1), column, row)
               ? PixelFind::kFound
               : PixelFind::kOutside;
}

// Works like tilemap_set, but the position is a point in pixels that FindAtPixel turns into a
// cell. Here a missing tile set refuses the write, because its tile size is needed to find the
// cell.
LAYER_BUILTIN(f_tilemap_set_at_pixel)
{
    LayerResultBool(result, false);
    if (!LayerArgCount(argc, 4, "tilemap_set_at_pixel() - wrong number of arguments")) return;
    CLayerTilemapElement* e = nullptr;
    int32_t column = 0, row = 0;
    if (FindAtPixel(args, "tilemap_set_at_pixel", &e, &column, &row, true) != PixelFind::kFound) return;
    const uint32_t data = Datum(args, 1);
    // Background_Get is used without a null check because FindAtPixel has just found this same
    // tile set.
    if (int64_t(EffectiveIndex(e, data)) >= int64_t(Background_Get(e->tile_set)->tile_count)) {
        DebugConsole->Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    Cell(e, column, row) = data;
    LayerResultBool(result, true);
}

// Builds a getter for one field. expr is evaluated with e in scope, and name must be a string
// literal because it is joined to the message at compile time. A missing tilemap leaves -1, the
// same number a tilemap placed at x -1 reports.
#define TILEMAP_GET(fn, name, expr)                                                \
    LAYER_BUILTIN(fn)                                                              \
    {                                                                              \
        LayerResult(result, -1.0);                                                 \
        if (!LayerArgCount(argc, 1, name "() - wrong number of arguments")) return; \
        if (const CLayerTilemapElement* e = TilemapArg(args)) LayerResult(result, expr); \
    }
// These read stored fields only and do not ask for HasCells, so they also answer for a tilemap of
// 0 by 0.
TILEMAP_GET(f_tilemap_get_tileset, "tilemap_get_tileset", e->tile_set)
TILEMAP_GET(f_tilemap_get_width, "tilemap_get_width", e->width)
TILEMAP_GET(f_tilemap_get_height, "tilemap_get_height", e->height)
TILEMAP_GET(f_tilemap_get_x, "tilemap_get_x", e->x)
TILEMAP_GET(f_tilemap_get_y, "tilemap_get_y", e->y)
TILEMAP_GET(f_tilemap_get_mask, "tilemap_get_mask", double(e->mask))

template <bool kWidth>
void TileSize(RValue* result, int argc, RValue* args, const char* name)
{
    // The tile size belongs to the tile set, not to the tilemap, so changing the set with
    // tilemap_tileset can change this answer. A missing tilemap gives -1 silently; a missing set
    // gives -1 with a message.
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 1, (std::string(name) + "() - wrong number of arguments").c_str())) return;
    const CLayerTilemapElement* e = TilemapArg(args);
    if (e == nullptr) return;
    const CBackground* b = Background_Get(e->tile_set);
    if (b == nullptr) {
        Error_ShowMessage((std::string(name) + "() - could not find tileset for this map").c_str(), false);
        return;
    }
    LayerResult(result, kWidth ? b->tile_width : b->tile_height);
}
LAYER_BUILTIN(f_tilemap_get_tile_width) { TileSize<true>(result, argc, args, "tilemap_get_tile_width"); }
LAYER_BUILTIN(f_tilemap_get_tile_height) { TileSize<false>(result, argc, args, "tilemap_get_tile_height"); }

// Takes a column and row in cells and returns the whole datum, flags included. It goes out
// unsigned, so a stored cell is never mistaken for the -1 that stands for a failed call or a
// position outside the map.
LAYER_BUILTIN(f_tilemap_get)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 3, "tilemap_get() - wrong number of arguments")) return;
    CLayerTilemapElement* e = TilemapArg(args);
    if (e == nullptr) {
        DebugConsole->Output("tilemap_get() - couldn't find specified tilemap\n");
        return;
    }
    if (!HasCells(e)) {
        Error_ShowMessage("tilemap_get() - tilemap element corrupted", false);
        return;
    }
    const int32_t x = KXGetInt32(args, 1), y = KXGetInt32(args, 2);
    if (x < 0 || x >= e->width || y < 0 || y >= e->height) return;
    SetUnsigned(result, Cell(e, x, y));
}

// 0: the cell, 1: its column, 2: its row.
template <int kWhat>
void GetAtPixel(RValue* result, int argc, RValue* args, const char* name)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 3, (std::string(name) + "() - wrong number of arguments").c_str())) return;
    CLayerTilemapElement* e = nullptr;
    int32_t column = 0, row = 0;
    // A point outside the map and a missing tilemap both leave -1; only the missing one has
    // printed a message.
    if (FindAtPixel(args, name, &e, &column, &row, false) != PixelFind::kFound) return;
    if (kWhat == 0) SetUnsigned(result, Cell(e, column, row));
    else LayerResult(result, kWhat == 1 ? column : row);
}
LAYER_BUILTIN(f_tilemap_get_at_pixel) { GetAtPixel<0>(result, argc, args, "tilemap_get_at_pixel"); }
LAYER_BUILTIN(f_tilemap_get_cell_x_at_pixel) { GetAtPixel<1>(result, argc, args, "tilemap_get_cell_x_at_pixel"); }
LAYER_BUILTIN(f_tilemap_get_cell_y_at_pixel) { GetAtPixel<2>(result, argc, args, "tilemap_get_cell_y_at_pixel"); }

// Writes one datum, flags included, to all cells. Unlike tilemap_set it does not compare the index
// with the tile set's count, and the result stays -1 even when the fill is done.
LAYER_BUILTIN(f_tilemap_clear)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 2, "tilemap_clear() - wrong number of arguments")) return;
    CLayerTilemapElement* e = TilemapArg(args);
    if (e == nullptr || e->layer == nullptr) return;
    if (!HasCells(e)) {
        Error_ShowMessage("tilemap_clear() - tilemap element corrupted", false);
        return;
    }
    const uint32_t data = Datum(args, 1);
    for (uint32_t& c : e->cells) c = data;
}

// Changes how later calls judge a datum, not the cells already stored. With a mask of 0 the
// effective index is 0 for whatever datum is passed, so tilemap_set accepts it for any set with at
// least one tile.
LAYER_BUILTIN(f_tilemap_set_mask)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 2, "tilemap_set_mask() - wrong number of arguments")) return;
    CLayerTilemapElement* e = TilemapArg(args);
    if (e == nullptr) {
        DebugConsole->Output("tilemap_set_mask() - couldn't find specified tilemap\n");
        return;
    }
    e->mask = KXGetUint32(args, 1);
}

// Reads the frame kept on this tilemap element; neither the cells nor the tile set are needed.
LAYER_BUILTIN(f_tilemap_get_frame)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 1, "tilemap_get_frame() - wrong number of arguments")) return;
    const CLayerTilemapElement* e = TilemapArg(args);
    if (e == nullptr) {
        DebugConsole->Output("tilemap_get_frame() - couldn't find specified tilemap\n");
        return;
    }
    LayerResult(result, e->animation_frame);
}

// Draws at the position given in arguments 1 and 2 instead of the element's own x and y, and at
// the caller's depth. The element itself is passed as const and keeps its position.
LAYER_BUILTIN(f_draw_tilemap)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 3, "draw_tilemap() - wrong number of arguments")) return;
    const CLayerTilemapElement* e = TilemapArg(args);
    if (e == nullptr) {
        DebugConsole->Output("draw_tilemap() - couldn't find specified tilemap\n");
        return;
    }
    if (!HasCells(e)) {
        Error_ShowMessage("draw_tilemap() - tilemap element corrupted", false);
        return;
    }
    Layer_DrawTilemapElement(GR_GetVisibleRect(), nullptr, e, KXGetFloat(args, 1), KXGetFloat(args, 2),
                             CallerDepth(self));
}

// Draws one tile straight from a tile set, so argument 0 is a tile set number and not an element.
// No tilemap is involved.
LAYER_BUILTIN(f_draw_tile)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 5, "draw_tile() - wrong number of arguments")) return;
    const int32_t tile_set = KXGetInt32(args, 0);
    const CBackground* b = Background_Get(tile_set);
    if (b == nullptr) {
        DebugConsole->Output("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const uint32_t data = Datum(args, 1);
    // Only the index bits are applied here, without the tilemap or global mask that EffectiveIndex
    // uses. In a set of 64 tiles index 63 is drawn and 64 is refused.
    if (int64_t(data & kTileIndexMask) >= int64_t(b->tile_count)) {
        DebugConsole->Output("draw_tile() - tile index outside tile set count\n");
        return;
    }
    Tilemap_DrawTile(GR_GetVisibleRect(), tile_set, data, KXGetInt32(args, 2), KXGetFloat(args, 3),
                     KXGetFloat(args, 4), CallerDepth(self));
}

// ---- tilemap and tile elements on layers ----
LAYER_BUILTIN(f_layer_tilemap_get_id)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 1, "layer_tilemap_get_id() - wrong number of arguments")) return;
    CLayer* layer = LayerArg(TilemapTarget(), args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    // The tilemap is looked up under the layer's own name, so one whose name differs from its
    // layer is not found. The kind is checked afterwards because an element of another kind may
    // carry that name.
    CLayerElement* e = Layer_FindElementByName(layer, layer->name.c_str());
    if (e != nullptr && e->kind == LAYER_ELEMENT_TILEMAP) LayerResult(result, e->id);
}

// Argument 0 is the layer and argument 1 the element id. An id that belongs to another kind of
// element, or that is not on this layer, answers 0.
LAYER_BUILTIN(f_layer_tilemap_exists)
{
    LayerResult(result, 0.0);
    if (!LayerArgCount(argc, 2, "layer_tilemap_exists() - wrong number of arguments")) return;
    CLayer* layer = LayerArg(TilemapTarget(), args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    const CLayerElement* e = Layer_FindElementInLayer(layer, KXGetInt32(args, 1));
    LayerResult(result, e != nullptr && e->kind == LAYER_ELEMENT_TILEMAP ? 1.0 : 0.0);
}

// Takes the layer, x, y, tile set, width and height. A width or height of 0 is allowed: the
// tilemap is created without cells, and tilemap_set then declines to write to it.
LAYER_BUILTIN(f_layer_tilemap_create)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 6, "layer_tilemap_create() - wrong number of arguments")) return;
    CRoom* room = TilemapTarget();
    CLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    const int32_t width = KXGetInt32(args, 4), height = KXGetInt32(args, 5);
    // Negative or huge sizes would wrap the cell count or exhaust memory.
    if (width < 0 || height < 0 || int64_t(width) * height > kTilemapMaxCells) {
        DebugConsole->Output("layer_tilemap_create() - invalid tilemap size\n");
        return;
    }
    // The element is made only after the checks, so an early return leaves nothing behind that no
    // layer holds. It is filled in completely before Layer_AddElement receives it.
    CLayerTilemapElement* e = Layer_NewTilemapElement();
    e->x = KXGetFloat(args, 1);
    e->y = KXGetFloat(args, 2);
    e->tile_set = KXGetInt32(args, 3);
    e->width = width;
    e->height = height;
    // One zeroed cell for each position, 6 for a map of 3 by 2. This is what makes HasCells true
    // for the new tilemap, and index 0 makes the cells read as empty.
    e->cells.assign(size_t(width) * size_t(height), 0u);
    LayerResult(result, Layer_AddElement(room, layer, e, IsCurrentRoom(room)));
}

// Shared by layer_tilemap_destroy and layer_tile_destroy. It works by element id alone and does
// not look at the kind, so the two script names differ only in their message. The result stays -1
// in all cases.
void DestroyTilemapById(RValue* result, int argc, RValue* args, const char* message)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 1, message)) return;
    if (CRoom* room = TilemapTarget()) Layer_DestroyElement(room, KXGetInt32(args, 0), true, false);
}
LAYER_BUILTIN(f_layer_tilemap_destroy) { DestroyTilemapById(result, argc, args, "layer_tilemap_destroy() - wrong number of arguments"); }
LAYER_BUILTIN(f_layer_tile_destroy) { DestroyTilemapById(result, argc, args, "layer_tile_destroy() - wrong number of arguments"); }

// With one argument the id is looked up in the whole room and an element of any kind counts. With
// two, the first is the layer, and the element must be a tile on it.
LAYER_BUILTIN(f_layer_tile_exists)
{
    LayerResult(result, 0.0);
    if (argc != 1 && argc != 2) {
        Error_ShowMessage("layer_tile_exists() - takes one or two parameters", false);
        return;
    }
    CRoom* room = TilemapTarget();
    if (argc == 1) {
        LayerResult(result, Layer_GetElementByID(room, KXGetInt32(args, 0), nullptr) != nullptr ? 1.0 : 0.0);
        return;
    }
    const CLayerElement* e = Layer_FindElementInLayer(LayerArg(room, args, 0), KXGetInt32(args, 1));
    LayerResult(result, e != nullptr && e->kind == LAYER_ELEMENT_TILE ? 1.0 : 0.0);
}

// Takes the layer, x, y, sprite, then the left, top, width and height of the source region. Scale,
// blend and alpha are not set here and keep what Layer_NewTileElement gave them.
LAYER_BUILTIN(f_layer_tile_create)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 8, "layer_tile_create() - wrong number of arguments")) return;
    CRoom* room = TilemapTarget();
    CLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    CLayerTileElement* e = Layer_NewTileElement();
    e->x = KXGetFloat(args, 1);
    e->y = KXGetFloat(args, 2);
    e->sprite = KXGetInt32(args, 3);
    e->left = KXGetInt32(args, 4);
    e->top = KXGetInt32(args, 5);
    e->width = KXGetInt32(args, 6);
    e->height = KXGetInt32(args, 7);
    e->visible = true;
    LayerResult(result, Layer_AddElement(room, layer, e, IsCurrentRoom(room)));
}

// The counterpart of TilemapArg for single tiles: the id must belong to a tile element, or the
// result is null.
CLayerTileElement* TilemapTileArg(RValue* args) { return ElementArg<CLayerTileElement>(TilemapTarget(), args, 0, LAYER_ELEMENT_TILE); }

// Builds a setter that runs stmt with e and args in scope once the tile is found. The result is -1
// whether or not the tile existed, so scripts cannot read success from it.
#define TILE_SET(fn, name, stmt)                                                                   \
    LAYER_BUILTIN(fn)                                                                              \
    {                                                                                              \
        LayerResult(result, -1.0);                                                                 \
        if (!LayerArgCount(argc, 2, "\"" name "\"() - wrong number of arguments")) return;         \
        if (CLayerTileElement* e = TilemapTileArg(args)) stmt;                                            \
    }
// In layer_tile_visible only 0 hides the tile: 0.3 and -1 both show it, unlike the tile flag
// setters, which need more than 0.5.
TILE_SET(f_layer_tile_change, "layer_tile_change", e->sprite = KXGetInt32(args, 1))
TILE_SET(f_layer_tile_xscale, "layer_tile_xscale", e->xscale = KXGetFloat(args, 1))
TILE_SET(f_layer_tile_yscale, "layer_tile_yscale", e->yscale = KXGetFloat(args, 1))
// A colour past 64 bits converts as the machine does, never undefined.
TILE_SET(f_layer_tile_blend, "layer_tile_blend", e->blend = uint32_t(Number_TruncInt64(KXGetReal(args, 1))))
TILE_SET(f_layer_tile_alpha, "layer_tile_alpha", e->alpha = KXGetFloat(args, 1))
TILE_SET(f_layer_tile_x, "layer_tile_x", e->x = KXGetFloat(args, 1))
TILE_SET(f_layer_tile_y, "layer_tile_y", e->y = KXGetFloat(args, 1))
TILE_SET(f_layer_tile_visible, "layer_tile_visible", e->visible = KXGetReal(args, 1) != 0.0)

// Getters answer -1 for a wrong count and `fallback` for a missing tile.
#define TILE_GET(fn, name, fallback, expr)                                                         \
    LAYER_BUILTIN(fn)                                                                              \
    {                                                                                              \
        LayerResult(result, -1.0);                                                                 \
        if (!LayerArgCount(argc, 1, "\"" name "\"() - wrong number of arguments")) return;         \
        LayerResult(result, fallback);                                                             \
        if (const CLayerTileElement* e = TilemapTileArg(args)) LayerResult(result, expr);                 \
    }
TILE_GET(f_layer_tile_get_sprite, "layer_tile_get_sprite", -1.0, e->sprite)
TILE_GET(f_layer_tile_get_xscale, "layer_tile_get_xscale", 1.0, e->xscale)
TILE_GET(f_layer_tile_get_yscale, "layer_tile_get_yscale", 1.0, e->yscale)
TILE_GET(f_layer_tile_get_blend, "layer_tile_get_blend", 0.0, double(e->blend))
TILE_GET(f_layer_tile_get_alpha, "layer_tile_get_alpha", 0.0, e->alpha)
TILE_GET(f_layer_tile_get_x, "layer_tile_get_x", 0.0, e->x)
TILE_GET(f_layer_tile_get_y, "layer_tile_get_y", 0.0, e->y)
TILE_GET(f_layer_tile_get_visible, "layer_tile_get_visible", 0.0, e->visible ? 1.0 : 0.0)

LAYER_BUILTIN(f_layer_tile_region)
{
    // The region is replaced as a whole in the order left, top, width, height, the same order in
    // which layer_tile_get_region returns it. The numbers are stored without a range check.
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 5, "layer_tile_region() - wrong number of arguments")) return;
    if (CLayerTileElement* e = TilemapTileArg(args)) {
        e->left = KXGetInt32(args, 1);
        e->top = KXGetInt32(args, 2);
        e->width = KXGetInt32(args, 3);
        e->height = KXGetInt32(args, 4);
    }
}

// Returns a four-element array on success but the plain number -1 for a missing tile or wrong
// count, so a script must check the result before indexing it.
LAYER_BUILTIN(f_layer_tile_get_region)
{
    LayerResult(result, -1.0);
    if (!LayerArgCount(argc, 1, "layer_tile_get_region() - wrong number of arguments")) return;
    if (const CLayerTileElement* e = TilemapTileArg(args))
        Array_CreateResult(result, 4, double(e->left), double(e->top), double(e->width), double(e->height));
}

// Each row holds the script name, the routine and its argument count. The count should agree with
// the one the routine checks itself. layer_tile_exists differs, since it accepts one or two
// arguments and tests that in its own body.
const LayerBuiltin kTilemapTable[] = {
    {"tile_set_empty", f_tile_set_empty, 1},
    {"tile_set_index", f_tile_set_index, 2},
    {"tile_set_flip", f_tile_set_flip, 2},
    {"tile_set_mirror", f_tile_set_mirror, 2},
    {"tile_set_rotate", f_tile_set_rotate, 2},
    {"tile_get_empty", f_tile_get_empty, 1},
    {"tile_get_index", f_tile_get_index, 1},
    {"tile_get_flip", f_tile_get_flip, 1},
    {"tile_get_mirror", f_tile_get_mirror, 1},
    {"tile_get_rotate", f_tile_get_rotate, 1},
    {"tilemap_set_global_mask", f_tilemap_set_global_mask, 1},
    {"tilemap_get_global_mask", f_tilemap_get_global_mask, 0},
    {"tilemap_tileset", f_tilemap_tileset, 2},
    {"tilemap_x", f_tilemap_x, 2},
    {"tilemap_y", f_tilemap_y, 2},
    {"tilemap_set", f_tilemap_set, 4},
    {"tilemap_set_at_pixel", f_tilemap_set_at_pixel, 4},
    {"tilemap_get_tileset", f_tilemap_get_tileset, 1},
    {"tilemap_get_tile_width", f_tilemap_get_tile_width, 1},
    {"tilemap_get_tile_height", f_tilemap_get_tile_height, 1},
    {"tilemap_get_width", f_tilemap_get_width, 1},
    {"tilemap_get_height", f_tilemap_get_height, 1},
    {"tilemap_get_x", f_tilemap_get_x, 1},
    {"tilemap_get_y", f_tilemap_get_y, 1},
    {"tilemap_get", f_tilemap_get, 3},
    {"tilemap_get_at_pixel", f_tilemap_get_at_pixel, 3},
    {"tilemap_get_cell_x_at_pixel", f_tilemap_get_cell_x_at_pixel, 3},
    {"tilemap_get_cell_y_at_pixel", f_tilemap_get_cell_y_at_pixel, 3},
    {"tilemap_clear", f_tilemap_clear, 2},
    {"tilemap_set_mask", f_tilemap_set_mask, 2},
    {"tilemap_get_mask", f_tilemap_get_mask, 1},
    {"tilemap_get_frame", f_tilemap_get_frame, 1},
    {"draw_tilemap", f_draw_tilemap, 3},
    {"draw_tile", f_draw_tile, 5},
    {"layer_tilemap_get_id", f_layer_tilemap_get_id, 1},
    {"layer_tilemap_exists", f_layer_tilemap_exists, 2},
    {"layer_tilemap_create", f_layer_tilemap_create, 6},
    {"layer_tilemap_destroy", f_layer_tilemap_destroy, 1},
    {"layer_tile_exists", f_layer_tile_exists, BuiltinArgs(1)},
    {"layer_tile_create", f_layer_tile_create, 8},
    {"layer_tile_destroy", f_layer_tile_destroy, 1},
    {"layer_tile_change", f_layer_tile_change, 2},
    {"layer_tile_xscale", f_layer_tile_xscale, 2},
    {"layer_tile_yscale", f_layer_tile_yscale, 2},
    {"layer_tile_blend", f_layer_tile_blend, 2},
    {"layer_tile_alpha", f_layer_tile_alpha, 2},
    {"layer_tile_x", f_layer_tile_x, 2},
    {"layer_tile_y", f_layer_tile_y, 2},
    {"layer_tile_region", f_layer_tile_region, 5},
    {"layer_tile_visible", f_layer_tile_visible, 2},
    {"layer_tile_get_sprite", f_layer_tile_get_sprite, 1},
    {"layer_tile_get_xscale", f_layer_tile_get_xscale, 1},
    {"layer_tile_get_yscale", f_layer_tile_get_yscale, 1},
    {"layer_tile_get_blend", f_layer_tile_get_blend, 1},
    {"layer_tile_get_alpha", f_layer_tile_get_alpha, 1},
    {"layer_tile_get_x", f_layer_tile_get_x, 1},
    {"layer_tile_get_y", f_layer_tile_get_y, 1},
    {"layer_tile_get_region", f_layer_tile_get_region, 1},
    {"layer_tile_get_visible", f_layer_tile_get_visible, 1},
};

}  // namespace

// Hands out the static table itself, so the caller must not free it, and the pointer stays valid
// for the whole run.
const LayerBuiltin* Tilemap_Builtins(size_t* count)
{
    *count = sizeof kTilemapTable / sizeof kTilemapTable[0];
    return kTilemapTable;
}

// Walks the same table that Tilemap_Builtins returns, so a new built-in needs only its routine and
// a row.
void Tilemap_RegisterFunctions()
{
    for (const LayerBuiltin& row : kTilemapTable) Builtin_Register(row.name, row.routine, row.argc, 0);
}

#undef TILE_GET
#undef TILE_SET
