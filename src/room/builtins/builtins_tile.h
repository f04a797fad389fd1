// The legacy tile built-ins (tile_get_*, tile_set_*, tile_add, tile_layer_*)
// over the running room's tiles.
#pragma once

#include <cstddef>

struct LayerBuiltin;

// Swaps the routines into the names the graphics group registered (or
// registers them when it has not).
void Tile_InstallBuiltins();
