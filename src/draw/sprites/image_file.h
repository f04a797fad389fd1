// Image files a game names (sprite_add, background_add and their replace
// forms), read from the save area, else the game's folder.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes to decode, in a block of the memory manager (the caller frees
// it); null when neither folder has the file or it cannot be read. A file
// whose first bytes are none of the image forms, or declare an image past
// the pixel bound, is answered with those bytes alone: they decode as the
// whole file would (to nothing, with the same notices), and the rest of a
// file of any size is never read.
uint8_t* ImageFile_Read(const char* name, size_t* size);
