// Pixel copies between textures and memory: reading a rectangle of a texture
// (a render target's picture included), writing memory into a texture, and
// copying a rectangle between textures. Blocks are width x height device
// colour words from the memory manager (MM_FREE), rows top to bottom.
#pragma once

#include <cstdint>

struct CTexture;

// Zero where the rectangle leaves the texture; null when nothing is left.
uint32_t* GR_Texture_ReadRect(CTexture* texture, int x, int y, int width, int height);
uint32_t* GR_Texture_GetPixels(CTexture* texture, int x, int y, int width, int height);
// The block's rows are width words apart; its clipped top-left part is written at x, y.
void GR_Texture_WriteRect(const uint32_t* block, CTexture* texture, int x, int y, int width, int height);
void GR_Texture_CopyRect(CTexture* destination, int x, int y, CTexture* source, int sx, int sy, int width, int height);
