// The built-ins that need real pixels, or device state a game reads back:
// surfaces, pixel reads, sprites and backgrounds made from the screen or a
// surface, buffers from surfaces, shaders, vertex buffers, texture queries,
// the adapter's answers and the window's place and limits. A headless run
// starts on the recording fake; the first call of one of these starts the
// real device before the built-in runs, so it answers as if the device had
// been there from the start.
#pragma once

#include <cstddef>

// The list, in one place.
const char* const* PixelBuiltins_Names(size_t* count);  // [for tests]
bool PixelBuiltins_Lists(const char* name);

// Makes every registered built-in of the list start the deferred device
// (gfx/startup) first. Once per registry; a second call changes nothing.
void PixelBuiltins_Install();
