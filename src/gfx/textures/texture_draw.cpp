/*
 * Turns texture ids and texture-page entries into textured quads in the vertex batch. A draw looks
 * up the table entry, works out four corner positions and four device colours, scales its texel
 * coordinates by the entry's inverse sizes and passes all this to Emit, which writes two
 * triangles. Parts of page entries go through ClipEntryPart first, and the two tiled draws write
 * their vertices themselves. Draw alpha, the corner number switch and the camera callback live in
 * g_draw and hold from draw to draw until set again or reset.
 */
#include "gfx/textures/texture_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gfx/pipeline/batch.h"
#include "gfx/images/colour.h"
#include "gfx/pipeline/view.h"
#include "gfx/device/graphics_device.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "gfx/pipeline/transform.h"

namespace {

// Tiles one tiled draw lays at most (a screen of 2,048 x 2,048 in tiles of a
// pixel): past it, once cut to what the view shows, nothing is drawn, as with
// tiles smaller than the scale allows.
constexpr double kMaxTiles = double(1 << 22);
// An untiled axis this far off draws nothing that could be seen, and past it
// a float no longer holds whole pixels.
constexpr double kFarPosition = double(1 << 30);

// The initialisers are also the start-up values, since TextureDraw_Reset assigns a fresh
// DrawState.
struct DrawState {
    float alpha = 1.0f;
    bool corner_ids = false;
    CameraIs3DFn camera_is_3d = nullptr;
};

DrawState g_draw;

// Clockwise on screen from the top left. The corner number tables, the u/v arrays and the vertex
// orders are all indexed by these values, so a new order here means changing each of them.
enum Corner { kTL, kTR, kBR, kBL };

// Corner numbers live in bit 0 (blue) and bit 16 (red) of the colour word.
uint32_t WithCornerId(uint32_t colour, int id)
{
    // Both bits are cleared first so that the number replaces what the colour had there:
    // 0xFFFFFFFF with id 2 becomes 0xFFFFFFFE. Blue and red change by one step at most.
    colour &= ~0x00010001u;
    if (id & 1) colour |= 0x1u;
    if (id & 2) colour |= 0x10000u;
    return colour;
}

void ApplyCornerIds(uint32_t c[4], bool rotated_for_tiles = false)
{
    if (!g_draw.corner_ids) return;
    // Common assignment: TL 0, TR bit 0, BR bit 16, BL both.
    static const int kCommon[4] = {0, 1, 2, 3};
    // The same numbers moved on by one corner: top left has 1 and bottom left 0. Only the tiled
    // page-entry draw asks for them.
    static const int kTiled[4] = {1, 2, 3, 0};
    const int* ids = rotated_for_tiles ? kTiled : kCommon;
    for (int i = 0; i < 4; ++i) c[i] = WithCornerId(c[i], ids[i]);
}

uint32_t AlphaByteTrunc(float alpha) { return (uint32_t)Colour_FloatToByte(alpha) << 24; }

// Rounds to the nearest byte and clamps, so an alpha just outside 0..1 cannot spill out of the top
// byte. An alpha of 0.5 is 127.5, which the default rounding mode takes to 128.
uint32_t AlphaByteRound(float alpha)
{
    float v = std::nearbyint(alpha * 255.0f);
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    return (uint32_t)v << 24;
}

struct DrawSlot {
    TextureEntry* entry;
    DeviceTexture* texture;
};

// On failure out is left unwritten, so callers must return before they touch it.
bool FindSlot(int id, DrawSlot* out)
{
    TextureEntry* e = GR_Texture_Entry(id);
    if (!e) return false;
    out->entry = e;
    out->texture = Texture_ForSampling(e->texture);
    return true;
}

bool FindEntrySlot(TexturePageEntry* entry, DrawSlot* out) { return entry && FindSlot(entry->texture, out); }

// Corner positions of the box (l, t)-(r, b) offset from (x, y), rotated by a
// unless |a| is below the threshold.
[[gnu::always_inline]] inline void Corners(float x, float y, float l, float t, float r, float b, float a, float threshold, float xs[4], float ys[4])
{
    // Corner by corner: a table of the offsets is stored and read back as a
    // vector, which waits on the stores.
    if (std::fabs(a) < threshold) {
        // An almost straight box skips the sine and cosine. The plain draws pass angle 0 with
        // threshold 1 to take this path every time.
        xs[kTL] = xs[kBL] = x + l;
        xs[kTR] = xs[kBR] = x + r;
        ys[kTL] = ys[kTR] = y + t;
        ys[kBR] = ys[kBL] = y + b;
        return;
    }
    const float c = std::cos(a), s = std::sin(a);
    // Turns one offset about (x, y). Screen y grows downwards, hence the minus on the sine: at a
    // quarter turn the offset (10, 0) becomes (0, -10), straight up, which is counter-clockwise to
    // the eye.
    auto turn = [&](int i, float dx, float dy) {
        xs[i] = x + dx * c + dy * s;
        ys[i] = y - dx * s + dy * c;
    };
    turn(kTL, l, t);
    turn(kTR, r, t);
    turn(kBR, r, b);
    turn(kBL, l, b);
}

// Six vertices in the given corner order.
[[gnu::always_inline]] inline void Emit(DeviceTexture* texture, const float xs[4], const float ys[4], float u0, float v0, float u1, float v1,
          const uint32_t c[4], const int order[6])
{
    // The AND is all ones only when each of the four corners is opaque white. A single cleared bit
    // is enough to make it false, so a quad with corner numbers is not reported as white.
    const bool white = (c[0] & c[1] & c[2] & c[3]) == 0xFFFFFFFFu;
    auto* v = static_cast<VertexColourTex*>(GR_Batch_AllocVertices(PT_TRIANGLELIST, texture, kLayoutColourTex, 6, white));
    // Without room in the batch the quad is dropped. The draws calling this do not learn of it and
    // still answer true.
    if (!v) return;
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    const float z = GR_Draw_GetDepth();
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        const int k = order[i];
        v[i] = VertexColourTex{xs[k], ys[k], z, c[k], us[k], vs[k]};
    }
}

// Both orders give two clockwise triangles. The common one splits the quad from top left to bottom
// right, the part one from top right to bottom left. The split matters once corner colours differ,
// because each triangle blends only its own three corners.
const int kCommonOrder[6] = {kTL, kTR, kBR, kBR, kBL, kTL};
const int kPartOrder[6] = {kTL, kTR, kBL, kTR, kBR, kBL};

void Fill(uint32_t c[4], uint32_t colour)
{
    for (int i = 0; i < 4; ++i) c[i] = colour;
}

// Steps 1 to 5 of a page-entry part: clipped to the stored rectangle. False
// when nothing is left to draw.
struct PartQuad {
    // The draw position after the cut, and a size that is not yet scaled.
    float x, y, width, height;
    float u0, v0, u1, v1;  // texels
};

// The part is given in the coordinates of the entry's full box, in which the stored picture starts
// at (target_x, target_y). The cut happens in those units, and the result is turned into texels of
// the texture page at the end.
bool ClipEntryPart(const TexturePageEntry* e, float left, float top, float width, float height, float x, float y,
                   float xscale, float yscale, float angle, PartQuad* q)
{
    const double c = std::cos(angle), s = std::sin(angle);
    float part_left, part_top;
    // A part that starts left of the stored picture loses the empty strip, and the draw position
    // moves on so that the remaining pixels stay in place. With target_x 4, left 0, width 10,
    // xscale 2 and angle 0, d is 4, the width becomes 6 and x grows by 8. The move drops its
    // fraction.
    if (left < e->target_x) {
        const float d = (float)e->target_x - left;
        width -= d;
        x += (float)std::trunc(d * c * xscale);
        y -= (float)std::trunc(d * s * yscale);
        part_left = 0;
    } else {
        part_left = left - (float)e->target_x;
    }
    // The same for the top, where the move follows the box's own downward axis: (sin, cos) on
    // screen, so straight down at angle 0.
    if (top < e->target_y) {
        const float d = (float)e->target_y - top;
        height -= d;
        x += (float)std::trunc(d * s * xscale);
        y += (float)std::trunc(d * c * yscale);
        part_top = 0;
    } else {
        part_top = top - (float)e->target_y;
    }
    // Cuts on the right and bottom need no move, since the position belongs to the top left
    // corner. A part wholly beyond the picture ends with a size of zero or less and is refused
    // below.
    if (width > (float)e->target_width - part_left) width = (float)e->target_width - part_left;
    if (height > (float)e->target_height - part_top) height = (float)e->target_height - part_top;
    if (width <= 0 || height <= 0) return false;
    // The picture may be stored at another size than it is shown. With source_width 32 and
    // target_width 64, sx is 0.5, so a part at 10 with width 20 covers texels 5 to 15 from
    // source_x.
    const float sx = e->target_width ? (float)e->source_width / (float)e->target_width : 1.0f;
    const float sy = e->target_height ? (float)e->source_height / (float)e->target_height : 1.0f;
    q->x = x;
    q->y = y;
    q->width = width;
    q->height = height;
    q->u0 = (float)e->source_x + sx * part_left;
    q->v0 = (float)e->source_y + sy * part_top;
    q->u1 = q->u0 + sx * width;
    q->v1 = q->v0 + sy * height;
    return true;
}

// Writes to the entry itself, so a zero side stays 1 for later draws too.
void FixEntrySides(TexturePageEntry* e)
{
    if (e->target_width == 0) e->target_width = 1;
    if (e->target_height == 0) e->target_height = 1;
}

}  // namespace

void GR_Texture_SetDrawAlpha(float alpha) { g_draw.alpha = alpha; }
float GR_Texture_GetDrawAlpha() { return g_draw.alpha; }
void GR_Texture_SetCornerIds(bool on) { g_draw.corner_ids = on; }
bool GR_Texture_GetCornerIds() { return g_draw.corner_ids; }
void GR_Texture_SetCameraIs3D(CameraIs3DFn fn) { g_draw.camera_is_3d = fn; }
CameraIs3DFn GR_Texture_GetCameraIs3D() { return g_draw.camera_is_3d; }
// The callback runs only when the first two tests hold. With none installed the answer is false.
bool GR_Texture_CameraIs3D() { return GR_Graphics().second_generation && g_draw.camera_is_3d && g_draw.camera_is_3d(); }
// This drops the installed camera callback as well, so it has to be installed again before 3D
// cameras are noticed.
void TextureDraw_Reset() { g_draw = DrawState{}; }

bool GR_Texture_Draw(int id, float x, float y)
{
    DrawSlot s;
    if (!FindSlot(id, &s)) return false;
    const TextureEntry* e = s.entry;
    float xs[4], ys[4];
    Corners(x, y, 0, 0, e->width, e->height, 0, 1, xs, ys);
    uint32_t c[4];
    Fill(c, 0x00FFFFFFu | AlphaByteTrunc(g_draw.alpha));
    ApplyCornerIds(c);
    Emit(s.texture, xs, ys, 0, 0, e->width * e->inverse_width, e->height * e->inverse_height, c, kCommonOrder);
    return true;
}

bool GR_Texture_DrawPageEntry(TexturePageEntry* entry, float x, float y)
{
    DrawSlot s;
    if (!FindEntrySlot(entry, &s)) return false;
    // Must follow FindEntrySlot, which is what turns away a null entry.
    FixEntrySides(entry);
    float xs[4], ys[4];
    Corners(x + entry->target_x, y + entry->target_y, 0, 0, entry->target_width, entry->target_height, 0, 1, xs, ys);
    uint32_t c[4];
    Fill(c, 0x00FFFFFFu | AlphaByteTrunc(g_draw.alpha));
    ApplyCornerIds(c);
    const float iw = s.entry->inverse_width, ih = s.entry->inverse_height;
    Emit(s.texture, xs, ys, entry->source_x * iw, entry->source_y * ih, (entry->source_x + entry->source_width) * iw,
         (entry->source_y + entry->source_height) * ih, c, kCommonOrder);
    return true;
}

bool GR_Texture_DrawExt(int id, float xorigin, float yorigin, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha)
{
    DrawSlot s;
    if (!FindSlot(id, &s)) return false;
    TextureEntry* e = s.entry;
    if (e->width == 0 || e->height == 0) {
        // Size and inverse are set together so that 8 * 0.125 still gives u and v of 1 at the far
        // corner. The values stay in the table entry after this draw.
        e->width = e->height = 8;
        e->inverse_width = e->inverse_height = 0.125f;
    }
    // Places the origin on (x, y), which is also the point Corners turns about. For a texture 32
    // wide with xorigin 16 and xscale 2, l is -32 and the right side 32, so the picture is centred
    // on x.
    const float l = -xorigin * xscale, t = -yorigin * yscale;
    float xs[4], ys[4];
    Corners(x, y, l, t, l + e->width * xscale, t + e->height * yscale, angle, 0.001f, xs, ys);
    uint32_t c[4];
    Fill(c, Colour_ToDeviceARGB(colour, alpha));
    Emit(s.texture, xs, ys, 0, 0, e->width * e->inverse_width, e->height * e->inverse_height, c, kCommonOrder);
    return true;
}

bool GR_Texture_DrawPageEntryExt(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                                 float yscale, float angle, uint32_t colour, float alpha)
{
    DrawSlot s;
    if (!FindEntrySlot(entry, &s)) return false;
    FixEntrySides(entry);
    // The origin is measured in the full box, so the stored picture's offset in it counts:
    // target_x 4, xorigin 16 and xscale 2 put the left side at -24.
    const float l = ((float)entry->target_x - xorigin) * xscale, t = ((float)entry->target_y - yorigin) * yscale;
    float xs[4], ys[4];
    Corners(x, y, l, t, l + entry->target_width * xscale, t + entry->target_height * yscale, angle, 0.001f, xs, ys);
    uint32_t c[4];
    Fill(c, Colour_ToDeviceARGB(colour, alpha));
    ApplyCornerIds(c);
    const float iw = s.entry->inverse_width, ih = s.entry->inverse_height;
    Emit(s.texture, xs, ys, entry->source_x * iw, entry->source_y * ih, (entry->source_x + entry->source_width) * iw,
         (entry->source_y + entry->source_height) * ih, c, kCommonOrder);
    return true;
}

bool GR_Texture_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha)
{
    DrawSlot s;
    if (!FindSlot(id, &s)) return false;
    float xs[4], ys[4];
    // No origin here: the part's top left corner sits on (x, y) and the box turns about it. The
    // part is not cut to the texture, so one reaching past the edge gets u/v past the edge too.
    Corners(x, y, 0, 0, width * xscale, height * yscale, angle, 0.001f, xs, ys);
    uint32_t c[4];
    Fill(c, Colour_ToDeviceARGB(colour, alpha));
    const float iw = s.entry->inverse_width, ih = s.entry->inverse_height;
    Emit(s.texture, xs, ys, left * iw, top * ih, (left + width) * iw, (top + height) * ih, c, kCommonOrder);
    return true;
}

bool GR_Texture_DrawPageEntryPart(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                                  float y, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    DrawSlot s;
    if (!FindEntrySlot(entry, &s)) return false;
    PartQuad q;
    // An empty part of a known entry counts as drawn, unlike an unknown texture.
    if (!ClipEntryPart(entry, left, top, width, height, x, y, xscale, yscale, angle, &q)) return true;
    float xs[4], ys[4];
    Corners(q.x, q.y, 0, 0, q.width * xscale, q.height * yscale, angle, 0.001f, xs, ys);
    uint32_t c[4];
    Fill(c, Colour_ToDeviceARGB(colour, alpha));
    ApplyCornerIds(c);
    const float iw = s.entry->inverse_width, ih = s.entry->inverse_height;
    Emit(s.texture, xs, ys, q.u0 * iw, q.v0 * ih, q.u1 * iw, q.v1 * ih, c, kPartOrder);
    return true;
}

bool GR_Texture_DrawGeneral(int id, float left, float top, float width, float height, float x, float y, float xscale,
                            float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    DrawSlot s;
    if (!FindSlot(id, &s)) return false;
    float xs[4], ys[4];
    // The threshold is a tenth of the one in GR_Texture_DrawPart: an angle of 0.0005 turns the box
    // here but is taken as straight there.
    Corners(x, y, 0, 0, width * xscale, height * yscale, angle, 0.0001f, xs, ys);
    // c1 to c4 belong to top left, top right, bottom right and bottom left.
    const uint32_t c[4] = {Colour_ToDeviceARGB(c1, alpha), Colour_ToDeviceARGB(c2, alpha),
                           Colour_ToDeviceARGB(c3, alpha), Colour_ToDeviceARGB(c4, alpha)};
    const float iw = s.entry->inverse_width, ih = s.entry->inverse_height;
    Emit(s.texture, xs, ys, left * iw, top * ih, (left + width) * iw, (top + height) * ih, c, kCommonOrder);
    return true;
}

bool GR_Texture_DrawPageEntryGeneral(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                                     float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                                     uint32_t c3, uint32_t c4, float alpha)
{
    // Only the table entry is looked up here, because GR_Texture_WriteQuad takes the texture
    // itself and finds the device texture for it.
    TextureEntry* slot = entry != nullptr ? GR_Texture_Entry(entry->texture) : nullptr;
    if (slot == nullptr) return false;
    PartQuad q;
    if (!ClipEntryPart(entry, left, top, width, height, x, y, xscale, yscale, angle, &q)) return true;
    float xs[4], ys[4];
    Corners(q.x, q.y, 0, 0, q.width * xscale, q.height * yscale, angle, 0.0001f, xs, ys);
    const uint32_t a = AlphaByteRound(alpha);
    // The mask keeps a script colour's top byte from mixing with the alpha. Opaque script red,
    // 0x0000FF, becomes 0xFFFF0000.
    uint32_t c[4] = {Colour_SwapRedBlue(c1 & 0xFFFFFF) | a, Colour_SwapRedBlue(c2 & 0xFFFFFF) | a,
                     Colour_SwapRedBlue(c3 & 0xFFFFFF) | a, Colour_SwapRedBlue(c4 & 0xFFFFFF) | a};
    ApplyCornerIds(c);
    const float iw = slot->inverse_width, ih = slot->inverse_height;
    GR_Texture_WriteQuad(slot->texture, xs, ys, q.u0 * iw, q.v0 * ih, q.u1 * iw, q.v1 * ih, c);
    return true;
}

void GR_Texture_WriteQuad(CTexture* texture, const float xs[4], const float ys[4], float u0, float v0, float u1,
                          float v1, const uint32_t colours[4])
{
    // Colours are used as given: corner numbers are the caller's business.
    Emit(Texture_ForSampling(texture), xs, ys, u0, v0, u1, v1, colours, kCommonOrder);
}

bool GR_Texture_DrawTiled(int id, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                          bool tile_x, bool tile_y, float area_left, float area_top, float area_width,
                          float area_height, uint32_t colour, float alpha)
{
    DrawSlot s;
    if (!FindSlot(id, &s)) return false;
    const TextureEntry* e = s.entry;
    // Tile sizes and positions in 64 bits: a scale or position near the end
    // of int (or past it) must not wrap, and a tile is at least a pixel.
    const double tile_w = std::trunc(double(e->width * xscale)), tile_h = std::trunc(double(e->height * yscale));
    // Written as a negated test so that NaN fails it as well. Zero and negative scales stop here
    // too, which keeps the steps below positive.
    if (!(tile_w >= 1 && tile_h >= 1 && tile_w <= INT32_MAX && tile_h <= INT32_MAX)) return false;
    // A tiled axis takes only its position's phase, so any finite one tiles.
    if (!(tile_x ? std::isfinite(x) : std::fabs(x) < kFarPosition)) return false;
    if (!(tile_y ? std::isfinite(y) : std::fabs(y) < kFarPosition)) return false;
    // Tiles step by whole pixels while each quad keeps its full size w x h. At 12.5 pixels a tile
    // the step is 12, so neighbours overlap by half a pixel instead of leaving a gap.
    const int64_t sx = int64_t(tile_w), sy = int64_t(tile_h);
    const uint32_t c = Colour_SwapRedBlue(colour & 0xFFFFFF) | AlphaByteRound(alpha);
    const float u1 = e->width * e->inverse_width, v1 = e->height * e->inverse_height;
    const float l = -xorigin * xscale, t = -yorigin * yscale;
    const float w = e->width * xscale, h = e->height * yscale;

    // The first tile at or before the area's start (where the area begins
    // past it, as many steps on as reach it).
    auto first = [](float pos, int64_t step, bool tiled, float area_start) {
        if (!tiled) return int64_t(std::llround(pos));
        // The phase in double: a position past 64 bits tiles as its phase does.
        int64_t p = int64_t(std::fmod(std::round(double(pos)), double(step)));
        // Brings the phase to zero or just below it, then steps on to the area. For position 70
        // and step 32 the remainder is 6, so p is -26. An area starting at 0 keeps that, while one
        // starting at 100 adds ceil(94 / 32) = 3 steps and begins at 70.
        if (p > 0) p -= step;
        if (double(area_start) > double(p + step))
            p += int64_t(std::ceil((double(area_start) - double(p + step)) / double(step))) * step;
        return p;
    };
    if (tile_x && !(std::isfinite(area_left) && std::isfinite(area_width))) return false;
    if (tile_y && !(std::isfinite(area_top) && std::isfinite(area_height))) return false;
    int64_t x0 = 0, y0 = 0;
    double columns = 1, rows = 1;
    auto count = [&] {
        x0 = first(x, sx, tile_x, area_left), y0 = first(y, sy, tile_y, area_top);
        // Counts the steps from the first tile to the area's end: from -26 to 100 in steps of 32
        // is 3.94, so four tiles, at -26, 6, 38 and 70.
        columns = tile_x ? std::ceil((double(area_left) + area_width - double(x0)) / double(sx)) : 1;
        rows = tile_y ? std::ceil((double(area_top) + area_height - double(y0)) / double(sy)) : 1;
    };
    count();
    if (columns * rows > kMaxTiles && GR_Projection_Range().orthographic && !GR_Texture_CameraIs3D()) {
        // An area of more tiles than a screen shows (a room-sized one): the
        // tiles that can be seen are drawn, the same tiles of the area.
        GR_UpdateVisibleBounds();
        const VisibleRect& b = GR_GetVisibleBounds();
        auto narrow = [](float* start, float* size, double seen_from, double seen_to) {
            const double from = std::max(double(*start), seen_from), to = std::min(double(*start) + *size, seen_to);
            *start = float(from);
            *size = float(std::max(to - from, 0.0));
        };
        // A tile at px is drawn from px + l to px + l + w, so the view is shifted back by l and
        // widened by one tile on the near side, with a pixel to spare at both ends.
        if (tile_x) narrow(&area_left, &area_width, double(b.left) - l - w - 1, double(b.right) - l + 1);
        if (tile_y) narrow(&area_top, &area_height, double(b.top) - t - h - 1, double(b.bottom) - t + 1);
        // The area has moved, so first tile and counts are worked out again. The phase still comes
        // from x and y, which keeps the tiles on the same grid.
        count();
        if ((tile_x && !(area_width > 0)) || (tile_y && !(area_height > 0))) return true;
    }
    if (columns * rows > kMaxTiles) return true;
    const float z = GR_Draw_GetDepth();
    // An untiled axis makes one pass, ended by the break at the foot of its loop.
    for (int64_t py = y0; tile_y ? (float)py < area_top + area_height : py == y0; py += sy) {
        for (int64_t px = x0; tile_x ? (float)px < area_left + area_width : px == x0; px += sx) {
            auto* v = static_cast<VertexColourTex*>(GR_Batch_AllocVertices(PT_TRIANGLEFAN, s.texture, kLayoutColourTex, 4));
            if (!v) return true;
            // The origin is added after the grid is laid. The area decides which tiles are drawn
            // but does not trim them, so the last one may reach past its end.
            const float L = float(px) + l, T = float(py) + t;
            v[0] = VertexColourTex{L, T, z, c, 0, 0};
            v[1] = VertexColourTex{L + w, T, z, c, u1, 0};
            v[2] = VertexColourTex{L + w, T + h, z, c, u1, v1};
            v[3] = VertexColourTex{L, T + h, z, c, 0, v1};
            if (!tile_x) break;
        }
        if (!tile_y) break;
    }
    return true;
}

// The four area values are unnamed because they are not used: the tiles fill the visible rectangle
// instead.
bool GR_Texture_DrawPageEntryTiled(TexturePageEntry* entry, float xorigin, float yorigin, float x, float y,
                                   float xscale, float yscale, bool tile_x, bool tile_y, float, float, float, float,
                                   uint32_t colour, float alpha)
{
    if (xscale < 0.0001f || yscale < 0.0001f) return false;
    DrawSlot s;
    if (!FindEntrySlot(entry, &s)) return false;
    if (GR_Texture_CameraIs3D() || (!tile_x && !tile_y)) {
        GR_Texture_DrawPageEntryExt(entry, xorigin, yorigin, x, y, xscale, yscale, 0, colour, alpha);
        return true;
    }
    const VisibleRect& vis = GR_GetVisibleRect();
    // Tiles step by the bounding size while each quad covers only the target size. With 64 and 60
    // at scale 1, four pixels stay empty between pictures.
    const float xstep = entry->bounding_width * xscale, ystep = entry->bounding_height * yscale;
    float xstart = x, ystart = y;
    // Counted in doubles: a step of a ten-thousandth of a pixel gives more
    // tiles than an int holds (and past kMaxTiles nothing is drawn).
    double across = 1, down = 1;
    if (tile_x && xstep > 0) {
        // The remainder has the sign of x - vis.left, so taking off a step puts the first tile at
        // or before the left edge, less than two steps away. The two extra columns make up for
        // that: for a view from 0 to 100, step 32 and x 70, the start is -26 and six columns reach
        // 166.
        xstart = vis.left + std::fmod(x - vis.left, xstep) - xstep;
        across = std::trunc(double((float(int64_t(vis.right) - vis.left) + xstep - 1) / xstep)) + 2;
    }
    if (tile_y && ystep > 0) {
        ystart = vis.top + std::fmod(y - vis.top, ystep) - ystep;
        down = std::trunc(double((float(int64_t(vis.bottom) - vis.top) + ystep - 1) / ystep)) + 2;
    }
    // Refuses NaN as well as too many tiles, and so must come before the conversion to int.
    if (!(across * down <= kMaxTiles)) return true;
    const int columns = int(across), rows = int(down);
    if (columns < 1 || rows < 1) return true;
    uint32_t c[4];
    Fill(c, Colour_ToDeviceARGB(colour, alpha));
    ApplyCornerIds(c, true);
    const float iw = s.entry->inverse_width, ih = s.entry->inverse_height;
    const float u0 = entry->source_x * iw, v0 = entry->source_y * ih;
    const float u1 = (entry->source_x + entry->source_width) * iw, v1 = (entry->source_y + entry->source_height) * ih;
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    const float z = GR_Draw_GetDepth();

    int64_t remaining = (int64_t)columns * rows * 6;
    int quad = 0;
    while (remaining > 0) {
        int64_t n = remaining < GR_Batch_GetMaxVertices() ? remaining : GR_Batch_GetMaxVertices();
        // A run longer than one quad is cut to whole quads, so that none is split between two
        // allocations: a limit of 1,000 vertices gives 996. The quad counter carries on from run
        // to run.
        if (n > 6) n -= n % 6;
        auto* v = static_cast<VertexColourTex*>(GR_Batch_AllocVertices(PT_TRIANGLELIST, s.texture, kLayoutColourTex, (int)n));
        if (!v) return true;
        for (int64_t i = 0; i < n; i += 6, ++quad) {
            // Quads are numbered row by row: with six columns, quad 7 is row 1, column 1.
            // Positions are multiplied out from these numbers instead of being summed, so rounding
            // errors do not build up across the view.
            const int r = quad / columns, col = quad % columns;
            const float L = xstart + entry->target_x * xscale + col * xstep, R = L + entry->target_width * xscale;
            const float T = ystart + entry->target_y * yscale + r * ystep, B = T + entry->target_height * yscale;
            const float xs[4] = {L, R, R, L}, ys[4] = {T, T, B, B};
            for (int k = 0; k < 6; ++k) {
                const int corner = kCommonOrder[k];
                v[i + k] = VertexColourTex{xs[corner], ys[corner], z, c[corner], us[corner], vs[corner]};
            }
        }
        remaining -= n;
    }
    return true;
}

bool GR_Texture_DrawPageEntryPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3,
                                 float x4, float y4, uint32_t colour, float alpha)
{
    DrawSlot s;
    if (!FindEntrySlot(entry, &s)) return false;
    // The caller's corners are used as they are, in the order top left, top right, bottom right,
    // bottom left, and the whole source rectangle is stretched over them. When they form no
    // parallelogram the picture bends along the diagonal from the first corner to the third, as
    // each triangle maps its texels separately.
    const float xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
    uint32_t c[4];
    Fill(c, Colour_ToDeviceARGB(colour, alpha));
    ApplyCornerIds(c);
    const float iw = s.entry->inverse_width, ih = s.entry->inverse_height;
    Emit(s.texture, xs, ys, entry->source_x * iw, entry->source_y * ih, (entry->source_x + entry->source_width) * iw,
         (entry->source_y + entry->source_height) * ih, c, kCommonOrder);
    return true;
}
