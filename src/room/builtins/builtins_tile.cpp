// The legacy tile built-ins over the running room's tile array: ids in,
// values out. Unknown ids report "Tile does not exist." and change nothing.
#include "room/builtins/builtins_tile.h"

#include <vector>

#include "core/builtins/array_builtins.h"
#include "core/values/rvalue_array.h"
#include "draw/sprites/background.h"
#include "room/builtins/builtins_layer_args.h"
#include "room/scene/room.h"
#include "runner/instances/run_state.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Lets scripts read, change, add, remove and search tiles in the room that is running now. Scripts
// hold tile ids while the room works with array positions, so handlers translate with FindTile on
// the way in and read the tile's id on the way out. Getters and setters are stamped out by macros
// around TileArg, and the whole-depth operations by another that forwards to the room's own
// methods. The current room is fetched afresh in every call and may be null, which each handler
// allows for. Tile_InstallBuiltins finally registers the table.
CRoom* Current() { return static_cast<CRoom*>(Run_State().room); }

// The tile named by args[0]; null (reported) when there is none.
RoomTile* TileArg(RValue* args)
{
    CRoom* room = Current();
    // Having no running room gives -1 as well, so it takes the same path as an unknown id and is
    // reported with the same message.
    const int32_t index = room != nullptr ? room->FindTile(KXGetInt32(args, 0)) : -1;
    if (index < 0) {
        Error_ShowMessage("Tile does not exist.", false);
        return nullptr;
    }
    return &room->tiles[index];
}

// The result is set to 0 before the lookup, so a getter given an unknown id answers 0 after the
// report. The expression is pasted where the local t is in scope, so it must use that name.
#define TILE_GET(fn, expr)                                         \
    LAYER_BUILTIN(fn)                                              \
    {                                                              \
        LayerResult(result, 0.0);                                  \
        if (const RoomTile* t = TileArg(args)) LayerResult(result, expr); \
    }
// Visibility is turned into 1 or 0; the other getters hand over the field as it is stored.
TILE_GET(f_tile_get_x, t->x)
TILE_GET(f_tile_get_y, t->y)
TILE_GET(f_tile_get_left, t->left)
TILE_GET(f_tile_get_top, t->top)
TILE_GET(f_tile_get_width, t->width)
TILE_GET(f_tile_get_height, t->height)
TILE_GET(f_tile_get_depth, t->depth)
TILE_GET(f_tile_get_visible, t->visible ? 1.0 : 0.0)
TILE_GET(f_tile_get_xscale, t->xscale)
TILE_GET(f_tile_get_yscale, t->yscale)
TILE_GET(f_tile_get_blend, t->blend)
TILE_GET(f_tile_get_alpha, t->alpha)
TILE_GET(f_tile_get_background, t->background_index)

#define TILE_SET(fn, stmt)                              \
    LAYER_BUILTIN(fn)                                   \
    {                                                   \
        if (RoomTile* t = TileArg(args)) stmt;          \
    }
TILE_SET(f_tile_set_position, (t->x = KXGetFloat(args, 1), t->y = KXGetFloat(args, 2)))
TILE_SET(f_tile_set_visible, t->visible = KXGetBool(args, 1))
TILE_SET(f_tile_set_background, t->background_index = KXGetInt32(args, 1))
TILE_SET(f_tile_set_region, (t->left = KXGetInt32(args, 1), t->top = KXGetInt32(args, 2),
                             t->width = KXGetInt32(args, 3), t->height = KXGetInt32(args, 4)))
TILE_SET(f_tile_set_depth, t->depth = KXGetFloat(args, 1))
TILE_SET(f_tile_set_scale, (t->xscale = KXGetFloat(args, 1), t->yscale = KXGetFloat(args, 2)))
TILE_SET(f_tile_set_blend, t->blend = KXGetInt32(args, 1))
TILE_SET(f_tile_set_alpha, t->alpha = KXGetFloat(args, 1))

LAYER_BUILTIN(f_tile_add)
{
    const int32_t background = KXGetInt32(args, 0);
    CRoom* room = Current();
    // The background is checked before the room, so a bad background is reported even when no room
    // is running. A missing room alone gives -1 without a message.
    if (!Background_Exists(background)) {
        LayerResult(result, -1.0);
        Error_ShowMessage("Background does not exist.", false);
        return;
    }
    if (room == nullptr) {
        LayerResult(result, -1.0);
        return;
    }
    // Only the fields below are filled in from the call; scale, alpha and visibility keep whatever
    // a newly made RoomTile starts with.
    RoomTile t;
    t.background_index = background;
    t.left = KXGetInt32(args, 1);
    t.top = KXGetInt32(args, 2);
    t.width = KXGetInt32(args, 3);
    t.height = KXGetInt32(args, 4);
    t.x = KXGetFloat(args, 5);
    t.y = KXGetFloat(args, 6);
    t.depth = KXGetFloat(args, 7);
    // White, with all three colour channels full. The call takes no blend argument; tile_set_blend
    // changes it later.
    t.blend = 0xFFFFFF;
    const int32_t index = room->AddTile(t);
    // AddTile returns a position in the array, while scripts need the id, so the id is read back
    // from the new tile.
    LayerResult(result, room->tiles[index].id);
}

LAYER_BUILTIN(f_tile_delete)
{
    CRoom* room = Current();
    // The lookup is done here rather than through TileArg because DeleteTile wants the position,
    // not a pointer.
    const int32_t index = room != nullptr ? room->FindTile(KXGetInt32(args, 0)) : -1;
    if (index < 0) Error_ShowMessage("Tile does not exist.", false);
    else room->DeleteTile(index);
}

LAYER_BUILTIN(f_tile_exists)
{
    CRoom* room = Current();
    // Asks FindTile directly, so testing an unknown id answers 0 without the error message that
    // TileArg would show.
    LayerResult(result, room != nullptr && room->FindTile(KXGetInt32(args, 0)) >= 0 ? 1.0 : 0.0);
}

LAYER_BUILTIN(f_tile_get_count)
{
    const CRoom* room = Current();
    LayerResult(result, room != nullptr ? room->tile_count : 0);
}

LAYER_BUILTIN(f_tile_get_id)
{
    const CRoom* room = Current();
    const int32_t k = KXGetInt32(args, 0);
    // The argument is a position, not an id. With three tiles, 0 to 2 give ids; 3, a negative
    // number or a missing room gives -1, with no report.
    LayerResult(result, room != nullptr && k >= 0 && k < room->tile_count ? room->tiles[k].id : -1);
}

// An array created with one element 0 and grown to the ids found.
void IdArray(RValue* result, const std::vector<int32_t>& ids)
{
    // The length is at least 1: three ids make three elements, while an empty list still makes
    // one, which the loop below then leaves as created.
    Array_Create(result, int32_t(std::max<size_t>(ids.size(), 1)), nullptr);
    if (result->pArray == nullptr) return;
    for (size_t k = 0; k < ids.size(); ++k) result->pArray->rows[0].elements[k] = RValue_MakeReal(ids[k]);
}

LAYER_BUILTIN(f_tile_get_ids)
{
    // The count is tested before anything else; on a mismatch the result is left untouched.
    if (argc != 0) {
        Error_ShowMessage("Incorrect argument count", false);
        return;
    }
    const CRoom* room = Current();
    // With no room or no tiles the result is not written at all, so no array is made. Past this
    // point there is at least one id.
    if (room == nullptr || room->tile_count == 0) return;
    std::vector<int32_t> ids;
    for (int32_t k = 0; k < room->tile_count; ++k) ids.push_back(room->tiles[k].id);
    IdArray(result, ids);
}

LAYER_BUILTIN(f_tile_get_ids_at_depth)
{
    const CRoom* room = Current();
    // A room without tiles leaves the result unwritten, but a room whose tiles all lie at other
    // depths goes on to IdArray with an empty list and gets the one-element array.
    if (room == nullptr || room->tile_count == 0) return;
    // Read as float, just as tile_add and tile_set_depth read it, because the comparison below is
    // exact. A depth of 0.1 kept as a double would not equal the same number once rounded to
    // float.
    const float depth = KXGetFloat(args, 0);
    std::vector<int32_t> ids;
    for (int32_t k = 0; k < room->tile_count; ++k)
        if (room->tiles[k].depth == depth) ids.push_back(room->tiles[k].id);
    IdArray(result, ids);
}

LAYER_BUILTIN(f_tile_layer_find)
{
    CRoom* room = Current();
    const int32_t k = room != nullptr ? room->FindTileAt(KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2)) : -1;
    // A position of 0 or more can only come from a room that exists, so room needs no second test
    // here.
    LayerResult(result, k >= 0 ? room->tiles[k].id : -1);
}

// The call text is pasted after room->, so it must name a CRoom method. Without a running room
// nothing happens and nothing is reported, unlike the calls that take a tile id.
#define TILE_LAYER(fn, call)                    \
    LAYER_BUILTIN(fn)                           \
    {                                           \
        if (CRoom* room = Current()) room->call; \
    }
// These pass their arguments on in script order and write no result, so a script is not told
// whether any tile was affected.
TILE_LAYER(f_tile_layer_hide, HideTileLayer(KXGetFloat(args, 0)))
TILE_LAYER(f_tile_layer_show, ShowTileLayer(KXGetFloat(args, 0)))
TILE_LAYER(f_tile_layer_delete, DeleteTileLayer(KXGetFloat(args, 0)))
TILE_LAYER(f_tile_layer_delete_at, DeleteTilesAt(KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2)))
TILE_LAYER(f_tile_layer_shift, ShiftTileLayer(KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2)))
TILE_LAYER(f_tile_layer_depth, SetTileLayerDepth(KXGetFloat(args, 0), KXGetFloat(args, 1)))

const LayerBuiltin kTileTable[] = {
    {"tile_get_x", f_tile_get_x, 1},
    {"tile_get_y", f_tile_get_y, 1},
    {"tile_get_left", f_tile_get_left, 1},
    {"tile_get_top", f_tile_get_top, 1},
    {"tile_get_width", f_tile_get_width, 1},
    {"tile_get_height", f_tile_get_height, 1},
    {"tile_get_depth", f_tile_get_depth, 1},
    {"tile_get_visible", f_tile_get_visible, 1},
    {"tile_get_xscale", f_tile_get_xscale, 1},
    {"tile_get_yscale", f_tile_get_yscale, 1},
    {"tile_get_blend", f_tile_get_blend, 1},
    {"tile_get_alpha", f_tile_get_alpha, 1},
    {"tile_get_background", f_tile_get_background, 1},
    {"tile_set_position", f_tile_set_position, 3},
    {"tile_set_visible", f_tile_set_visible, 2},
    {"tile_set_background", f_tile_set_background, 2},
    {"tile_set_region", f_tile_set_region, 5},
    {"tile_set_depth", f_tile_set_depth, 2},
    {"tile_set_scale", f_tile_set_scale, 3},
    {"tile_set_blend", f_tile_set_blend, 2},
    {"tile_set_alpha", f_tile_set_alpha, 2},
    {"tile_add", f_tile_add, 8},
    {"tile_delete", f_tile_delete, 1},
    {"tile_exists", f_tile_exists, 1},
    {"tile_get_count", f_tile_get_count, 0},
    {"tile_get_id", f_tile_get_id, 1},
    {"tile_get_ids", f_tile_get_ids, 0},
    {"tile_get_ids_at_depth", f_tile_get_ids_at_depth, 1},
    {"tile_layer_find", f_tile_layer_find, 3},
    {"tile_layer_hide", f_tile_layer_hide, 1},
    {"tile_layer_show", f_tile_layer_show, 1},
    {"tile_layer_delete", f_tile_layer_delete, 1},
    {"tile_layer_delete_at", f_tile_layer_delete_at, 3},
    {"tile_layer_shift", f_tile_layer_shift, 3},
    {"tile_layer_depth", f_tile_layer_depth, 2},
};
// Stops the build when a row is added or dropped without this number being changed to match.
static_assert(sizeof kTileTable / sizeof kTileTable[0] == 35);

}  // namespace

// Each row's argc goes to the registry with its routine. Apart from f_tile_get_ids, the handlers
// never test argc themselves, so the counts in the table must cover every index they read:
// tile_add reads up to args[7] and states 8.
void Tile_InstallBuiltins()
{
    // The graphics group registered the names with a placeholder.
    for (const LayerBuiltin& row : kTileTable) Builtin_RegisterOrReplace(row.name, row.routine, row.argc, 0);
}

#undef TILE_GET
#undef TILE_SET
#undef TILE_LAYER
