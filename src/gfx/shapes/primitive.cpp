// Shapes write their vertices straight into the batch. All shape vertices but
// those of user primitives get the primitive offset (+1 on x and y), which
// together with the projection's half-pixel shift puts lines on pixel centres.
#include "gfx/shapes/primitive.h"

#include <cmath>
#include <cstring>

#include "core/errors/error.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/colour.h"
#include "gfx/images/colour_mix.h"
#include "gfx/frame/frame.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_draw.h"
#include "gfx/textures/texture_page.h"
#include "gfx/pipeline/transform.h"

namespace {

constexpr float kOffset = 1.0f;
constexpr double kPi = 3.14159265358979323846;

// The current draw settings, and the user primitive being gathered between GR_Draw_PrimitiveBegin
// and GR_Draw_PrimitiveEnd. All drawing here shares the one instance g_prim, so two primitives
// cannot be open at once.
struct PrimitiveState {
    uint32_t colour = 0xFF000000u;  // device ARGB
    int alpha = 255;
    int precision = 24;
    // Room for the largest precision, 64, plus an end entry that closes the circle.
    float cos_table[65] = {};
    float sin_table[65] = {};

    int type = 0;
    int texture = -1;
    // Borrowed, not owned; add_vertex reads through it, so the entry must stay alive until the
    // last vertex is added.
    TexturePageEntry* entry = nullptr;
    float texture_width = 1.0f, texture_height = 1.0f;
    int count = 0;
    VertexColourTex vertices[kPrimitiveMaxVertices] = {};
};

PrimitiveState g_prim;
bool g_tables_ready = false;

void ensure_tables()
{
    if (!g_tables_ready) GR_Draw_SetCirclePrecision(g_prim.precision);
}

// Drops the colour's own top byte and puts the current draw alpha there, so a shape's explicit
// colours still fade with GR_Draw_SetAlpha.
uint32_t with_alpha(uint32_t colour) { return Colour_PackARGB(colour & 0xFFFFFFu, g_prim.alpha); }

// For vertices with position and colour only; the white texture leaves the colour as it is. The
// result may be null, which callers must test before writing.
VertexColour* alloc16(int type, int n)
{
    return static_cast<VertexColour*>(GR_Batch_AllocVertices(type, GR_WhiteTexture(), kLayoutColour, n));
}

VertexColourTex* alloc24(int type, int n)
{
    return static_cast<VertexColourTex*>(GR_Batch_AllocVertices(type, GR_WhiteTexture(), kLayoutColourTex, n));
}

void put16(VertexColour* v, float x, float y, float z, uint32_t c)
{
    v->x = x;
    v->y = y;
    v->z = z;
    v->colour = c;
}

void put24(VertexColourTex* v, float x, float y, float z, uint32_t c, float u = 0.0f, float t = 0.0f)
{
    v->x = x;
    v->y = y;
    v->z = z;
    v->colour = c;
    v->u = u;
    v->v = t;
}

void point(float x, float y, uint32_t c)
{
    VertexColour* v = alloc16(PT_POINTLIST, 1);
    if (v) put16(v, x + kOffset, y + kOffset, GR_Draw_GetDepth(), c);
}

void line(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    VertexColour* v = alloc16(PT_LINELIST, 2);
    if (!v) return;
    const float z = GR_Draw_GetDepth();
    put16(&v[0], x1 + kOffset, y1 + kOffset, z, c1);
    put16(&v[1], x2 + kOffset, y2 + kOffset, z, c2);
}

// Builds the line as a four-cornered fan by moving both ends sideways by half the width. The
// sideways vector is the direction turned by 90 degrees: from (0, 0) to (10, 0) with width 4, t is
// 0 and u is 2, so the corners lie 2 to either side of the line.
void wide_line(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2)
{
    x1 += kOffset;
    y1 += kOffset;
    x2 += kOffset;
    y2 += kOffset;
    const float dx = x2 - x1, dy = y2 - y1;
    const float m = std::sqrt(dx * dx + dy * dy);
    // There is no direction to turn, and the division below would be by zero.
    if (m == 0.0f) return;
    const float t = dy * w / 2.0f / m;
    const float u = dx * w / 2.0f / m;
    VertexColour* v = alloc16(PT_TRIANGLEFAN, 4);
    if (!v) return;
    const float z = GR_Draw_GetDepth();
    put16(&v[0], x1 - t, y1 + u, z, c1);
    put16(&v[1], x2 - t, y2 + u, z, c2);
    put16(&v[2], x2 + t, y2 - u, z, c2);
    put16(&v[3], x1 + t, y1 - u, z, c1);
}

void triangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2, uint32_t c3,
              bool outline)
{
    const float z = GR_Draw_GetDepth();
    if (outline) {
        VertexColourTex* v = alloc24(PT_LINESTRIP, 4);
        if (!v) return;
        put24(&v[0], x1 + kOffset, y1 + kOffset, z, c1);
        put24(&v[1], x2 + kOffset, y2 + kOffset, z, c2);
        put24(&v[2], x3 + kOffset, y3 + kOffset, z, c3);
        put24(&v[3], x1 + kOffset, y1 + kOffset, z, c1);
    } else {
        VertexColourTex* v = alloc24(PT_TRIANGLELIST, 3);
        if (!v) return;
        put24(&v[0], x1 + kOffset, y1 + kOffset, z, c1);
        put24(&v[1], x2 + kOffset, y2 + kOffset, z, c2);
        put24(&v[2], x3 + kOffset, y3 + kOffset, z, c3);
    }
}

// The same five vertices serve as a closed strip or as a fan. Colours belong to positions after
// sorting: c1 is the corner with the smaller x and y, whichever way round the corners were given.
void colour_rectangle(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                      bool outline)
{
    x2 += 1.0f;
    y2 += 1.0f;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // A far edge on a whole number moves just past it: 20 became 21 above and becomes 21.01 here,
    // while 20.5 became 21.5 and stays.
    if (x2 == std::trunc(x2)) x2 += 0.01f;
    if (y2 == std::trunc(y2)) y2 += 0.01f;
    VertexColourTex* v = alloc24(outline ? PT_LINESTRIP : PT_TRIANGLEFAN, 5);
    if (!v) return;
    const float z = GR_Draw_GetDepth();
    put24(&v[0], x1, y1, z, c1);
    put24(&v[1], x2, y1, z, c2);
    put24(&v[2], x2, y2, z, c3);
    put24(&v[3], x1, y2, z, c4);
    put24(&v[4], x1, y1, z, c1);
}

// Fits the ellipse into the given box; the radii use absolute differences, so the corners may come
// in any order. A circle at 10, 10 with radius 5 arrives as a box from 5 to 15 and gets centre 11
// after the offset, radius still 5.
void ellipse(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    ensure_tables();
    x1 += kOffset;
    y1 += kOffset;
    x2 += kOffset;
    y2 += kOffset;
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    const float rx = std::fabs(x1 - x2) / 2.0f, ry = std::fabs(y1 - y2) / 2.0f;
    const int p = g_prim.precision;
    const float z = GR_Draw_GetDepth();
    if (outline) {
        VertexColour* v = alloc16(PT_LINESTRIP, p + 1);
        if (!v) return;
        for (int i = 0; i <= p; ++i)
            put16(&v[i], g_prim.cos_table[i] * rx + cx, g_prim.sin_table[i] * ry + cy, z, edge);
    } else {
        VertexColour* v = alloc16(PT_TRIANGLELIST, 3 * p);
        if (!v) return;
        for (int i = 0; i < p; ++i) {
            put16(&v[3 * i], cx, cy, z, centre);
            put16(&v[3 * i + 1], g_prim.cos_table[i] * rx + cx, g_prim.sin_table[i] * ry + cy, z, edge);
            put16(&v[3 * i + 2], g_prim.cos_table[i + 1] * rx + cx, g_prim.sin_table[i + 1] * ry + cy, z, edge);
        }
    }
}

// Traces four quarter arcs round the shape. rx and ry are the full width and height of the corner
// ellipse, as both are halved when used: with w 100, an rx of 20 puts the arc centres 40 from the
// middle and gives them radius 10.
void round_rect(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre, uint32_t edge,
                bool outline)
{
    ensure_tables();
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x2 == std::trunc(x2)) x2 += 0.01f;
    if (y2 == std::trunc(y2)) y2 += 0.01f;
    x1 += kOffset;
    y1 += kOffset;
    x2 += kOffset;
    y2 += kOffset;
    const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    if (rx > w) rx = w;
    if (ry > h) ry = h;
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    const float dx = w / 2.0f - rx / 2.0f, dy = h / 2.0f - ry / 2.0f;
    const int p = g_prim.precision;
    // Four arcs of p / 4 + 1 points each, the first slot and a closing copy: with p 24 that is 28
    // + 2 = 30.
    const int n = p + 6;
    VertexColourTex* v = alloc24(outline ? PT_LINESTRIP : PT_TRIANGLEFAN, n);
    if (!v) return;
    const float z = GR_Draw_GetDepth();
    const float arc_x[4] = {cx + dx, cx - dx, cx - dx, cx + dx};
    const float arc_y[4] = {cy + dy, cy + dy, cy - dy, cy - dy};
    int k = 1;
    for (int a = 0; a < 4; ++a) {
        // Both ends of a quarter are included, so neighbouring arcs share a table entry but not a
        // centre, and the step between them makes the straight edge.
        for (int i = a * p / 4; i <= (a + 1) * p / 4; ++i) {
            put24(&v[k++], g_prim.cos_table[i] * rx / 2.0f + arc_x[a], g_prim.sin_table[i] * ry / 2.0f + arc_y[a], z,
                  edge);
        }
    }
    v[k] = v[1];
    // An outline needs no centre; a copy of the first arc point fills slot 0 and adds only a
    // segment of no length.
    if (outline) v[0] = v[1];
    else put24(&v[0], cx, cy, z, centre);
}

}  // namespace

void GR_Draw_SetColour(uint32_t colour) { g_prim.colour = with_alpha(colour); }

void GR_Draw_SetAlpha(float alpha)
{
    // Written this way round so that NaN becomes 0 too.
    if (!(alpha >= 0.0f)) alpha = 0.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    // Truncates, so 0.5 gives 127. The current colour takes the new alpha at once, and textures
    // get the clamped float.
    g_prim.alpha = int(alpha * 255.0f);
    g_prim.colour = Colour_SetAlphaByte(g_prim.colour, g_prim.alpha);
    GR_Texture_SetDrawAlpha(alpha);
}

uint32_t GR_Draw_GetColour() { return Colour_SwapRedBlue(g_prim.colour); }
float GR_Draw_GetAlpha() { return float(g_prim.alpha) / 255.0f; }
uint32_t GR_Draw_GetDeviceColour() { return g_prim.colour; }

void GR_Draw_Clear(uint32_t colour)
{
    GR_D3D_Clear(colour, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL);
}

void GR_Draw_ClearAlpha(uint32_t colour, float alpha)
{
    GR_D3D_Clear((colour & 0xFFFFFFu) | (uint32_t(Colour_FloatToByte(alpha)) << 24), 1.0f,
                 CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL);
}

// Limits the steps to 4 to 64 and rounds down to a multiple of 4, so 30 becomes 28: round_rect
// needs to split the table into four equal quarters.
void GR_Draw_SetCirclePrecision(int precision)
{
    if (precision < 4) precision = 4;
    if (precision > 64) precision = 64;
    precision &= ~3;
    g_prim.precision = precision;
    for (int i = 0; i <= precision; ++i) {
        const double a = double(i) * 2.0 * kPi / double(precision);
        g_prim.cos_table[i] = float(std::cos(a));
        g_prim.sin_table[i] = float(std::sin(a));
    }
    g_tables_ready = true;
}

int GR_Draw_GetCirclePrecision() { return g_prim.precision; }

void GR_Draw_Point(float x, float y) { point(x, y, g_prim.colour); }
void GR_Draw_PointColour(float x, float y, uint32_t colour) { point(x, y, with_alpha(colour)); }
void GR_Draw_Line(float x1, float y1, float x2, float y2) { line(x1, y1, x2, y2, g_prim.colour, g_prim.colour); }

void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    line(x1, y1, x2, y2, with_alpha(c1), with_alpha(c2));
}

void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width)
{
    wide_line(x1, y1, x2, y2, width, g_prim.colour, g_prim.colour);
}

void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2)
{
    wide_line(x1, y1, x2, y2, width, with_alpha(c1), with_alpha(c2));
}

void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    const uint32_t c = g_prim.colour;
    triangle(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                            uint32_t c3, bool outline)
{
    triangle(x1, y1, x2, y2, x3, y3, with_alpha(c1), with_alpha(c2), with_alpha(c3), outline);
}

// Filled, the far edges move out by one so that both end pixels are covered: 10 to 20 spans 10 to
// 21, with no offset. Outlined, the corners stay as given and get the offset.
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const uint32_t c = g_prim.colour;
    const float z = GR_Draw_GetDepth();
    if (outline) {
        const float xs[5] = {x1, x2, x2, x1, x1};
        const float ys[5] = {y1, y1, y2, y2, y1};
        VertexColourTex* v = alloc24(PT_LINESTRIP, 5);
        if (!v) return;
        for (int i = 0; i < 5; ++i) put24(&v[i], xs[i] + kOffset, ys[i] + kOffset, z, c);
        // Draws the four corners again as points; the fifth entry only repeats the first. The
        // strip is fully written before more vertices are requested.
        VertexColourTex* p = alloc24(PT_POINTLIST, 4);
        if (!p) return;
        for (int i = 0; i < 4; ++i) put24(&p[i], xs[i] + kOffset, ys[i] + kOffset, z, c);
        return;
    }
    const float x2p = x2 + 1.0f, y2p = y2 + 1.0f;
    VertexColourTex* v = alloc24(PT_TRIANGLELIST, 6);
    if (!v) return;
    put24(&v[0], x1, y1, z, c);
    put24(&v[1], x2p, y1, z, c);
    put24(&v[2], x2p, y2p, z, c);
    put24(&v[3], x2p, y2p, z, c);
    put24(&v[4], x1, y2p, z, c);
    put24(&v[5], x1, y1, z, c);
}

void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                             bool outline)
{
    colour_rectangle(x1, y1, x2, y2, with_alpha(c1), with_alpha(c2), with_alpha(c3), with_alpha(c4), outline);
}

void GR_Draw_Circle(float x, float y, float r, bool outline)
{
    ellipse(x - r, y - r, x + r, y + r, g_prim.colour, g_prim.colour, outline);
}

void GR_Draw_CircleColour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline)
{
    ellipse(x - r, y - r, x + r, y + r, with_alpha(c1), with_alpha(c2), outline);
}

void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline)
{
    ellipse(x1, y1, x2, y2, g_prim.colour, g_prim.colour, outline);
}

void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline)
{
    ellipse(x1, y1, x2, y2, with_alpha(c1), with_alpha(c2), outline);
}

void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline)
{
    round_rect(x1, y1, x2, y2, rx, ry, g_prim.colour, g_prim.colour, outline);
}

void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t c1, uint32_t c2,
                             bool outline)
{
    round_rect(x1, y1, x2, y2, rx, ry, with_alpha(c1), with_alpha(c2), outline);
}

// Draws a line and a filled head. The base of the head lies size back from the tip and reaches
// size / 3 to each side: from (0, 0) to (30, 0) with size 9, the base corners are (21, 3) and (21,
// -3) before the offset.
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size)
{
    const float dx = x2 - x1, dy = y2 - y1;
    const float m = std::sqrt(dx * dx + dy * dy);
    if (m == 0.0f) return;
    if (size > m) size = m;
    const uint32_t c = g_prim.colour;
    line(x1, y1, x2, y2, c, c);
    const float l = size * dx / m, g = size * dy / m;
    VertexColourTex* v = alloc24(PT_TRIANGLELIST, 3);
    if (!v) return;
    const float z = GR_Draw_GetDepth();
    put24(&v[0], x2 - l - g / 3.0f + kOffset, y2 - g + l / 3.0f + kOffset, z, c);
    put24(&v[1], x2 + kOffset, y2 + kOffset, z, c);
    put24(&v[2], x2 - l + g / 3.0f + kOffset, y2 - g - l / 3.0f + kOffset, z, c);
}

// Two border triangles split the box along a diagonal, the upper left one light when up and dark
// when down. The middle is then painted over them in the draw colour, 2 inside each edge, so it
// must come last.
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up)
{
    const uint32_t light = with_alpha(0xFFFFFF), dark = with_alpha(0x808080);
    const uint32_t a = up ? light : dark, b = up ? dark : light;
    triangle(x1, y1, x2, y1, x1, y2, a, a, a, false);
    triangle(x1, y2, x2, y1, x2, y2, b, b, b, false);
    GR_Draw_Rectangle(x1 + 2.0f, y1 + 2.0f, x2 - 2.0f, y2 - 2.0f, false);
}

void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t min, uint32_t mid,
                       uint32_t max, int direction, bool show_back, bool show_border)
{
    if (show_back) {
        GR_Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
        if (show_border) GR_Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    if (!(amount >= 0.0f)) amount = 0.0f;
    if (amount > 100.0f) amount = 100.0f;
    if (amount == 0.0f) return;
    const float f = amount / 100.0f;
    // One edge moves and the opposite one stays: for a box from 0 to 200 at amount 25, the default
    // gives 0 to 50 and direction 1 gives 150 to 200; 2 grows from the top and 3 from the bottom.
    switch (direction) {
    case 1: x1 = x2 - (x2 - x1) * f; break;
    case 2: y2 = y1 + (y2 - y1) * f; break;
    case 3: y1 = y2 - (y2 - y1) * f; break;
    default: x2 = x1 + (x2 - x1) * f; break;
    }
    // Two ramps meet at mid: amount 25 lies halfway from min to mid, 75 halfway from mid to max.
    const uint32_t c = amount <= 50.0f ? Colour_Mix(min, mid, amount / 50.0f)
                                       : Colour_Mix(mid, max, (amount - 50.0f) / 50.0f);
    GR_Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, false);
    if (show_border) GR_Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

// The state is reset before the texture is looked at, so a refused texture leaves an empty,
// untextured primitive of the new type rather than the previous one.
bool GR_Draw_PrimitiveBegin(int type, int64_t texture)
{
    PrimitiveState& p = g_prim;
    p.count = 0;
    p.type = type;
    p.texture = -1;
    p.entry = nullptr;
    p.texture_width = p.texture_height = 1.0f;
    if (texture == -1) return true;
    if (texture >= 0 && texture <= kTextureIdLimit && GR_Texture_Exists(int(texture))) {
        p.texture = int(texture);
        return true;
    }
    // Anything else must be a live entry handle; small numbers never are.
    TexturePageEntry* entry = texture > kTextureIdLimit ? TexturePage_FromHandle(texture) : nullptr;
    if (!entry) {
        Error_ReportRuntime("Illegal texture supplied.", true);
        return false;
    }
    p.entry = entry;
    p.texture = entry->texture;
    if (CTexture* t = GR_Texture_Get(p.texture)) {
        p.texture_width = float(t->width);
        p.texture_height = float(t->height);
    }
    return true;
}

static void add_vertex(float x, float y, float u, float v, uint32_t colour)
{
    PrimitiveState& p = g_prim;
    // Vertices past the limit are dropped without a message.
    if (p.count >= kPrimitiveMaxVertices) return;
    if (p.entry) {
        // Maps 0 to 1 across the entry to its place on the page: with target_width 64, source_x
        // 128 and a page 512 wide, u 0.5 gives (32 + 128) / 512 = 0.3125.
        u = (float(p.entry->target_width) * u + float(p.entry->source_x)) / p.texture_width;
        v = (float(p.entry->target_height) * v + float(p.entry->source_y)) / p.texture_height;
    }
    put24(&p.vertices[p.count++], x, y, GR_Draw_GetDepth(), colour, u, v);
}

void GR_Draw_Vertex(float x, float y) { add_vertex(x, y, 0.0f, 0.0f, g_prim.colour); }

void GR_Draw_VertexColour(float x, float y, uint32_t colour, float alpha)
{
    add_vertex(x, y, 0.0f, 0.0f, Colour_PackARGB(colour & 0xFFFFFFu, Colour_FloatToByte(alpha)));
}

void GR_Draw_VertexTexture(float x, float y, float u, float v) { add_vertex(x, y, u, v, g_prim.colour); }

void GR_Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha)
{
    add_vertex(x, y, u, v, Colour_PackARGB(colour & 0xFFFFFFu, Colour_FloatToByte(alpha)));
}

// Sends the gathered vertices to the batch in one piece. They stay in g_prim afterwards, with
// their count, until the next begin or a reset.
void GR_Draw_PrimitiveEnd()
{
    PrimitiveState& p = g_prim;
    const int n = p.count;
    int prims = 0;
    // Whole primitives in n vertices: 5 make 4 strip lines, 1 list triangle or 3 strip triangles.
    // Too few vertices give 0 or less, and nothing is drawn.
    switch (p.type) {
    case PT_POINTLIST: prims = n; break;
    case PT_LINELIST: prims = n / 2; break;
    case PT_LINESTRIP: prims = n - 1; break;
    case PT_TRIANGLELIST: prims = n / 3; break;
    case PT_TRIANGLESTRIP:
    case PT_TRIANGLEFAN: prims = n - 2; break;
    default: return;
    }
    if (prims < 1) return;
    DeviceTexture* texture = GR_WhiteTexture();
    // Looked up again, since the texture may have been freed after the begin; the white one then
    // stands in.
    if (p.texture >= 0 && GR_Texture_Exists(p.texture)) texture = Texture_ForSampling(GR_Texture_Get(p.texture));
    void* out = GR_Batch_AllocVertices(p.type, texture, kLayoutColourTex, n);
    if (out) std::memcpy(out, p.vertices, size_t(n) * sizeof(VertexColourTex));
}

int GR_Draw_PrimitiveVertexCount() { return g_prim.count; }

void Primitive_Reset()
{
    g_prim.colour = 0xFF000000u;
    g_prim.alpha = 255;
    g_prim.type = 0;
    g_prim.texture = -1;
    g_prim.entry = nullptr;
    g_prim.count = 0;
    GR_Texture_SetDrawAlpha(1.0f);
    GR_Draw_SetCirclePrecision(24);
}
