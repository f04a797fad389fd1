// Textured quads: a texture id (a slot of the texture table) or a texture-page
// entry plus position, origin, scale, rotation, colours and alpha become six
// vertices of the vertex batch (four-vertex fans for each tile of the
// texture-id tiled draw). Angles are radians, counter-clockwise on screen;
// colours are script colours (red in the low byte); alpha is 0..1. Each draw
// answers false for an unknown texture or entry and draws nothing.
#pragma once

#include <cstdint>

struct CTexture;
struct TexturePageEntry;

// The draw alpha the plain draws use (drawing state; 1 at start).
void GR_Texture_SetDrawAlpha(float alpha);
float GR_Texture_GetDrawAlpha();
// Corner numbers in the lowest bits of the blue and red bytes of each corner.
void GR_Texture_SetCornerIds(bool on);
bool GR_Texture_GetCornerIds();

bool GR_Texture_Draw(int id, float x, float y);
bool GR_Texture_DrawPageEntry(TexturePageEntry* entry, float x, float y);
bool GR_Texture_DrawExt(int id, float xorigin, float yorigin, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha);
bool GR_Texture_DrawPageEntryExt(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                                 float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawPageEntryPart(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                                  float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int id, float left, float top, float width, float height, float x, float y, float xscale,
                            float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
bool GR_Texture_DrawPageEntryGeneral(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                                     float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                                     uint32_t c3, uint32_t c4, float alpha);
bool GR_Texture_DrawTiled(int id, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                          bool tile_x, bool tile_y, float area_left, float area_top, float area_width,
                          float area_height, uint32_t colour, float alpha);
bool GR_Texture_DrawPageEntryTiled(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y,
                                   float xscale, float yscale, bool tile_x, bool tile_y, float area_left,
                                   float area_top, float area_width, float area_height, uint32_t colour, float alpha);
bool GR_Texture_DrawPageEntryPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3,
                                 float x4, float y4, uint32_t colour, float alpha);
// One quad in the common corner order: corners top-left, top-right,
// bottom-right, bottom-left; u/v already scaled; device colours in the same
// order.
void GR_Texture_WriteQuad(CTexture* texture, const float xs[4], const float ys[4], float u0, float v0, float u1,
                          float v1, const uint32_t colours[4]);

// Whether the active camera is not two-dimensional (second-generation data
// only); the room layer installs it. Tiled page-entry draws then draw once.
using CameraIs3DFn = bool (*)();
void GR_Texture_SetCameraIs3D(CameraIs3DFn fn);
CameraIs3DFn GR_Texture_GetCameraIs3D();  // [for tests]
bool GR_Texture_CameraIs3D();

// Draw alpha, corner ids and the camera seam back to start-up.
void TextureDraw_Reset();
