// The tile datum, tilemap and tile element built-ins (tile_*, tilemap_*,
// draw_tilemap, draw_tile, layer_tilemap_*, layer_tile_*).
#pragma once

#include <cstddef>

struct LayerBuiltin;

void Tilemap_RegisterFunctions();
// The table registered, in order.
const LayerBuiltin* Tilemap_Builtins(size_t* count);  // [for tests]
