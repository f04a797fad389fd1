// The layer built-ins (layer_*, instance_activate_layer,
// instance_deactivate_layer); Layer_RegisterFunctions registers them with the
// tilemap and tile ones.
#pragma once

#include <cstddef>

struct LayerBuiltin;

void Layer_RegisterFunctions();
// This file's table, in registration order.
const LayerBuiltin* Layer_Builtins(size_t* count);  // [for tests]
