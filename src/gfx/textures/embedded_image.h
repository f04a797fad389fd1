// The runner's own images (built-in particle shapes, the debug overlay's
// image, start-up splash images): a table of u32 count, then count pairs
// {u32 size, u32 offset from the table's start}, registered once at start-up
// and made into textures on request. The table lives for the run.
#pragma once

#include <cstddef>
#include <cstdint>

// False (and nothing registered) when the table's entries leave its bytes.
bool EmbeddedImage_Register(const uint8_t* table, size_t size);
int EmbeddedImage_Count();
// A texture id for image `index`, -1 when there is no such image or it cannot be decoded.
int EmbeddedImage_CreateTexture(int index);
void EmbeddedImage_Reset();
