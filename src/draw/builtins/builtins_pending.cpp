// Names of the graphics group whose engines come with other parts of the
// system (room tiles): registered now with the placeholder
// so compiled games resolve them; their owners swap in the real routines.
#include "draw/builtins/builtins_family.h"

namespace {

// Registers the room-tile script names as one constant table passed to the shared registration
// routine in a single call. Each row gives a name, a routine, an argument count and a flag. The
// routine is the same placeholder in every row, so rows differ only in name and argument count:
// tile_add takes 8 values, tile_get_count takes none. No tile state is kept here.
const GraphicsBuiltin kPendingBuiltins[] = {
    {"tile_get_x", Graphics_Placeholder, 1, 0},
    {"tile_get_y", Graphics_Placeholder, 1, 0},
    {"tile_get_left", Graphics_Placeholder, 1, 0},
    {"tile_get_top", Graphics_Placeholder, 1, 0},
    {"tile_get_width", Graphics_Placeholder, 1, 0},
    {"tile_get_height", Graphics_Placeholder, 1, 0},
    {"tile_get_depth", Graphics_Placeholder, 1, 0},
    {"tile_get_visible", Graphics_Placeholder, 1, 0},
    {"tile_get_xscale", Graphics_Placeholder, 1, 0},
    {"tile_get_yscale", Graphics_Placeholder, 1, 0},
    {"tile_get_blend", Graphics_Placeholder, 1, 0},
    {"tile_get_alpha", Graphics_Placeholder, 1, 0},
    {"tile_get_background", Graphics_Placeholder, 1, 0},
    {"tile_set_position", Graphics_Placeholder, 3, 0},
    {"tile_set_visible", Graphics_Placeholder, 2, 0},
    {"tile_set_background", Graphics_Placeholder, 2, 0},
    {"tile_set_region", Graphics_Placeholder, 5, 0},
    {"tile_set_depth", Graphics_Placeholder, 2, 0},
    {"tile_set_scale", Graphics_Placeholder, 3, 0},
    {"tile_set_blend", Graphics_Placeholder, 2, 0},
    {"tile_set_alpha", Graphics_Placeholder, 2, 0},
    {"tile_add", Graphics_Placeholder, 8, 0},
    {"tile_delete", Graphics_Placeholder, 1, 0},
    {"tile_exists", Graphics_Placeholder, 1, 0},
    {"tile_get_count", Graphics_Placeholder, 0, 0},
    {"tile_get_id", Graphics_Placeholder, 1, 0},
    {"tile_get_ids", Graphics_Placeholder, 0, 0},
    {"tile_get_ids_at_depth", Graphics_Placeholder, 1, 0},
    {"tile_layer_find", Graphics_Placeholder, 3, 0},
    {"tile_layer_hide", Graphics_Placeholder, 1, 0},
    {"tile_layer_show", Graphics_Placeholder, 1, 0},
    {"tile_layer_delete", Graphics_Placeholder, 1, 0},
    {"tile_layer_delete_at", Graphics_Placeholder, 3, 0},
    {"tile_layer_shift", Graphics_Placeholder, 3, 0},
    {"tile_layer_depth", Graphics_Placeholder, 2, 0},
};

}  // namespace

void GraphicsFamily_RegisterPending()
{
    // The array itself is passed to GraphicsTableSize, so a row added to the table is registered
    // without a separate count to keep in step. An argument count changed in a row has to agree
    // with the routine that later takes over that name.
    GraphicsFamily_Register(kPendingBuiltins, GraphicsTableSize(kPendingBuiltins));
}
