// The legacy 3D primitive builder and shapes: vertices of 36 bytes (position,
// normal, colour, texture coordinate) gathered into an array of 1001 and drawn
// through the vertex batch, in pieces of at most 1000 (999 for triangle
// lists) with strips and fans continued across pieces. While a recorder is
// set, finished primitives go to it instead of the batch (3D models).
//
// Colours: a vertex without its own colour takes the draw colour with bit 0
// cleared; one with its own colour has the lowest bit of red (bit 16) set, so
// recolouring can tell the two apart.
#pragma once

#include <cstdint>

#include "gfx/pipeline/batch.h"

using LegacyVertex = VertexNormalColourTex;

constexpr int kPrimitive3DCapacity = 1001;

// Receives finished primitives (type 1..6, count vertices) while set.
using PrimitiveRecorder = void (*)(void* context, int type, int count, const LegacyVertex* vertices);
void GR_3D_SetRecorder(PrimitiveRecorder recorder, void* context);

// texture: a script texture value (texture id, entry handle, or -1).
void GR_3D_PrimitiveBegin(int type, int64_t texture);
void GR_3D_PrimitiveEnd();
// The one writer behind the eight script forms.
void GR_3D_AddVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v, bool own_colour,
                     uint32_t colour, float alpha);
void GR_3D_Vertex(float x, float y, float z);
void GR_3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha);
void GR_3D_VertexTexture(float x, float y, float z, float u, float v);
void GR_3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha);
void GR_3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void GR_3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha);
void GR_3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void GR_3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                     uint32_t colour, float alpha);

void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                     float vrepeat);
void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                        float vrepeat, bool closed, int steps);
void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                    float vrepeat, bool closed, int steps);
void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                         float vrepeat, int steps);
void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                    float vrepeat);
void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                     float vrepeat);

// Builder and recorder back to empty (tests).
void Primitive3D_Reset();
