// PNG files the game writes (sprite_save, screen_save, surface_save and their
// parts, the screenshot command) go to the save area only: the name is
// resolved there, its folders are made, and a refused name (a path that
// leaves the save area, an absolute path elsewhere, a link pointing out) is
// logged and nothing is written.
#pragma once

#include <cstdint>

// rgba: width x height pixels of 4 bytes (red, green, blue, alpha), rows top to bottom.
bool write_png_file(const char* name, const uint8_t* rgba, int width, int height);
