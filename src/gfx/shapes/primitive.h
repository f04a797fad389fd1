// The draw colour and alpha, clears, and the 2D shapes of the script API
// (points, lines, triangles, rectangles, ellipses, rounded rectangles, arrows,
// buttons, health bars) plus user-built primitives of up to 1001 vertices.
// Every shape goes straight into the vertex batch with the white texture, so
// consecutive shapes of one kind join one draw call. Script colours (red in
// the low byte) are combined with the draw alpha unless an alpha is given.
#pragma once

#include <cstdint>

constexpr int kPrimitiveMaxVertices = 1001;

void GR_Draw_SetColour(uint32_t colour);
void GR_Draw_SetAlpha(float alpha);
// Device order (red and blue swapped back to script order), alpha on top.
uint32_t GR_Draw_GetColour();
float GR_Draw_GetAlpha();
// The draw colour as a device ARGB word (what the shapes write).
uint32_t GR_Draw_GetDeviceColour();
void GR_Draw_Clear(uint32_t colour);
void GR_Draw_ClearAlpha(uint32_t colour, float alpha);
void GR_Draw_SetCirclePrecision(int precision);
int GR_Draw_GetCirclePrecision();  // [for tests]

void GR_Draw_Point(float x, float y);
void GR_Draw_PointColour(float x, float y, uint32_t colour);
void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                            uint32_t c3, bool outline);
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                             bool outline);
void GR_Draw_Circle(float x, float y, float r, bool outline);
void GR_Draw_CircleColour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline);
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline);
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline);
void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t c1, uint32_t c2,
                             bool outline);
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up);
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t min, uint32_t mid,
                       uint32_t max, int direction, bool show_back, bool show_border);

// User primitives. texture: -1 none, a texture id, or a texture-page entry
// handle (above 16384). Answers false after "Illegal texture supplied.".
bool GR_Draw_PrimitiveBegin(int type, int64_t texture);
void GR_Draw_Vertex(float x, float y);
void GR_Draw_VertexColour(float x, float y, uint32_t colour, float alpha);
void GR_Draw_VertexTexture(float x, float y, float u, float v);
void GR_Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
void GR_Draw_PrimitiveEnd();
int GR_Draw_PrimitiveVertexCount();  // [for tests]

// Colour, alpha, precision and primitive back to start-up values.
void Primitive_Reset();  // [for tests]
