/*
 * Splits UTF-8 text into 16-bit lines, measures them and draws them glyph by glyph with the
 * current font. Each public drawer goes through PlaceLines or PlaceLinesRotated, which split the
 * text, apply the alignment held in g_text and call back once for each line that is not empty. The
 * callback enters a CFontZK method, which picks the sprite or the texture path for that line.
 * Text_Width and Text_Height use the same splitter, so measured and drawn line breaks agree as
 * long as font and width limit are the same.
 */
#include "draw/text/text.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/system/debug_timings.h"
#include "core/text/text_utils.h"
#include "core/text/utf8.h"
#include "draw/text/font.h"
#include "draw/sprites/sprite.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/bitmap.h"
#include "gfx/images/colour.h"
#include "gfx/device/device.h"
#include "gfx/shapes/primitive.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_draw.h"
#include "gfx/textures/texture_page.h"
#include "gfx/pipeline/transform.h"

namespace {

constexpr uint16_t kCR = 13, kLF = 10, kSpace = 32;
// Doubles as a marker: Text_Split compares the limit with this value and then breaks at line ends
// only, without measuring a glyph.
constexpr int kNoLimit = 10000000;

struct TextState {
    int font = -1;
    int halign = 0, valign = 0;
};

TextState g_text;

uint32_t DrawColour() { return GR_Draw_GetColour(); }

// Two equal characters are not a pair, so LF LF stays two breaks and keeps its blank line.
bool IsPair(uint16_t a, uint16_t b) { return (a == kCR && b == kLF) || (a == kLF && b == kCR); }

// The device colours of the four corners (TL, TR, BR, BL), corner ids applied.
void CornerColours(uint32_t out[4], const uint32_t script[4], float alpha)
{
    // With corner ids on, the lowest bits of red and blue are replaced by the corner's number.
    // Opaque white at BR, 0xFFFFFFFF, becomes 0xFFFFFFFE: red bit 1, blue bit 0. The ids go in
    // after the colour conversion, which could otherwise disturb them.
    for (int i = 0; i < 4; ++i) out[i] = Colour_ToDeviceARGB(script[i], alpha);
    if (!GR_Texture_GetCornerIds()) return;
    static const uint32_t kIds[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};  // {red bit, blue bit}
    for (int i = 0; i < 4; ++i) out[i] = (out[i] & ~0x00010001u) | kIds[i][0] << 16 | kIds[i][1];
}

// The texture a texture font's glyphs sample, its reciprocal size and the
// page origin; false when the font has none.
struct GlyphTexture {
    CTexture* texture = nullptr;
    float iw = 1, ih = 1;
    float page_x = 0, page_y = 0;
    bool page = false;
};

bool FindGlyphTexture(const CFontZK& f, GlyphTexture* out)
{
    // A page entry takes precedence over the font's own texture. Glyph positions are then relative
    // to the entry, so its source position is kept for GlyphUVs to add.
    const int id = f.entry ? f.entry->texture : f.texture;
    const TextureEntry* e = id >= 0 ? GR_Texture_Entry(id) : nullptr;
    if (!e || !e->texture) return false;
    out->texture = e->texture;
    out->iw = e->inverse_width;
    out->ih = e->inverse_height;
    if (f.entry) {
        out->page = true;
        out->page_x = f.entry->source_x;
        out->page_y = f.entry->source_y;
    }
    return true;
}

// A run-time glyph that found no cell has nothing to draw.
bool HasImage(const CFontZK& f, const FontGlyph* g) { return f.cells.empty() || g->x >= 0; }

// Six vertices in the order TL, TR, BR, BR, BL, TL; false when the batch has no room.
bool EmitGlyph(const GlyphTexture& t, const float xs[4], const float ys[4], float u0, float v0, float u1, float v1,
               const uint32_t c[4])
{
    auto* v = static_cast<VertexColourTex*>(
        GR_Batch_AllocVertices(PT_TRIANGLELIST, Texture_ForSampling(t.texture), kLayoutColourTex, 6));
    if (!v) return false;
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    const float z = GR_Draw_GetDepth();
    // Two triangles that share the diagonal from TL to BR.
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int k = kOrder[i];
        v[i] = VertexColourTex{xs[k], ys[k], z, c[k], us[k], vs[k]};
    }
    return true;
}

void GlyphUVs(const GlyphTexture& t, const FontGlyph* g, float e, float* u0, float* v0, float* u1, float* v1)
{
    // On a page the sampled area grows by e texels on each side, to match the quad that
    // DrawTextureLine widens by the same edge. With page_x 100, glyph x 10, width 8 and e 1, it
    // spans texels 109 to 119 before the scaling by iw.
    if (t.page) {
        *u0 = (t.page_x + g->x - e) * t.iw;
        *u1 = (t.page_x + g->x + g->width + e) * t.iw;
        *v0 = (t.page_y + g->y - e) * t.ih;
        *v1 = (t.page_y + g->y + g->height + e) * t.ih;
    } else {
        *u0 = g->x * t.iw;
        *u1 = (float)(g->x + g->width) * t.iw;
        *v0 = g->y * t.ih;
        *v1 = (float)(g->y + g->height) * t.ih;
    }
}

// The texture-font line drawer shared by Draw and DrawTransformed.
void DrawTextureLine(CFontZK& f, float x, float y, const uint16_t* line, float sx, float sy, float angle,
                     uint32_t colour, float alpha)
{
    GlyphTexture t;
    if (!line || !*line || !FindGlyphTexture(f, &t)) return;
    const uint32_t script[4] = {colour, colour, colour, colour};
    uint32_t c[4];
    CornerColours(c, script, alpha);
    const float e = f.edge;
    // Angles within 0.001 degrees of zero take the axis-aligned path, which needs no sine or
    // cosine per glyph.
    const bool rotated = std::fabs(angle) >= 0.001f;
    // Degrees to radians. As y grows downwards, the sine is subtracted from y below: at 90 degrees
    // an advance of 10 moves the pen 10 up the screen.
    const float r = angle * 0.017453292f, cs = std::cos(r), sn = std::sin(r);
    for (; *line; ++line) {
        FontGlyph* g = f.FindGlyph(*line);
        // A character without a glyph takes no space: the pen stays where it is.
        if (!g) continue;
        if (HasImage(f, g)) {
            float u0, v0, u1, v1;
            GlyphUVs(t, g, e, &u0, &v0, &u1, &v1);
            float xs[4], ys[4];
            if (!rotated) {
                const float X = x + g->offset * sx;
                xs[0] = xs[3] = X - e;
                xs[1] = xs[2] = X + g->width * sx + e;
                ys[0] = ys[1] = y - e;
                ys[2] = ys[3] = y + g->height * sy + e;
            } else {
                // The quad is built from two vectors: (wx, wy) runs along the baseline and (hx,
                // hy) down the glyph. At 90 degrees and scale 1, a glyph 8 wide and 12 high gives
                // (0, -8) and (12, 0).
                const float px = x + cs * sx * g->offset, py = y - sn * sx * g->offset;
                const float wx = g->width * sx * cs, wy = -g->width * sx * sn;
                const float hx = g->height * sy * sn, hy = g->height * sy * cs;
                xs[0] = px - e, ys[0] = py - e;
                xs[1] = px + wx - e, ys[1] = py + wy - e;
                xs[2] = px + wx + hx + e, ys[2] = py + wy + hy + e;
                xs[3] = px + hx + e, ys[3] = py + hy + e;
            }
            // Once the batch has no room, the rest of the line is dropped.
            if (!EmitGlyph(t, xs, ys, u0, v0, u1, v1, c)) return;
        }
        // The pen advances even for a glyph without an image, so later glyphs keep their places.
        if (rotated) {
            x += g->shift * sx * cs;
            y -= g->shift * sx * sn;
        } else {
            x += g->shift * sx;
        }
    }
}

void DrawSpriteLine(CFontZK& f, float x, float y, const uint16_t* line, float sx, float sy, float angle,
                    uint32_t colour, float alpha)
{
    CSprite* s = Sprite_Get(f.sprite);
    if (!s || !line) return;
    const float r = angle * 0.017453292f, cs = std::cos(r), sn = std::sin(r);
    for (; *line; ++line) {
        FontGlyph* g = f.FindGlyph(*line);
        if (!g) continue;
        // A space only moves the pen; no sprite is drawn for it.
        if (*line != kSpace)
            s->Draw(g->width, x + g->offset * sx * cs, y - g->offset * sx * sn, sx, sy, angle, colour, alpha);
        x += g->shift * sx * cs;
        y -= g->shift * sx * sn;
    }
}

// The four-colour line drawer; `transformed` picks the rules of DrawTransformedColour.
void DrawColourLine(CFontZK& f, float x, float y, const uint16_t* line, float sx, float sy, float angle,
                    const uint32_t cols[4], float alpha, bool transformed)
{
    // Walks the line with two positions: x and y are the pen on screen, while p measures how far
    // along the line the colours have got. Glyph colours are interpolated from p against the whole
    // line's width, so the gradient spans the line and does not restart at each glyph.
    if (!line || !*line) return;
    const int total = f.GetStringWidth(line);
    const float r = angle * 0.017453292f, cs = std::cos(r), sn = std::sin(r);
    CSprite* s = f.IsSpriteFont() ? Sprite_Get(f.sprite) : nullptr;
    if (f.IsSpriteFont() && !s) return;
    const int own_id = f.texture;
    float p = 0;
    // A line of zero width gets ratio 0, the left colours, instead of a division by zero.
    auto at = [&](float pos) { return total != 0 ? pos / (float)total : 0.0f; };
    for (; *line; ++line) {
        FontGlyph* g = f.FindGlyph(*line);
        if (!g) continue;
        // Texture fonts ignore the scale in the advance unless the call is a transformed one;
        // sprite fonts apply it in both cases.
        const float step = transformed || s ? g->shift * sx : (float)g->shift;
        if (s && *line == kSpace) {
            if (!transformed) p += g->shift * sx;
            x += step * cs;
            y -= step * sn;
            continue;
        }
        const uint32_t c1 = Colour_Lerp(cols[0], cols[1], at(p)), c2 = Colour_Lerp(cols[0], cols[1], at(p + g->shift));
        const uint32_t c3 = Colour_Lerp(cols[3], cols[2], at(p + g->shift)), c4 = Colour_Lerp(cols[3], cols[2], at(p));
        const float off = (transformed || s) ? g->offset * sx : (float)g->offset;
        const float gx = x + off * cs, gy = y - off * sn;
        // The texture drawers are given the angle in radians, while the sprite below is given
        // degrees.
        const float a = transformed ? r : 0.0f;
        if (s) {
            s->DrawGeneral(g->width, 0, 0, (float)s->width, (float)s->height, gx, gy, sx, sy, transformed ? angle : 0,
                           c1, c2, c3, c4, alpha);
        } else if (HasImage(f, g)) {
            if (f.entry)
                GR_Texture_DrawPageEntryGeneral(f.entry, g->x, g->y, g->width, g->height, gx, gy, sx, sy, a, c1, c2,
                                                c3, c4, alpha);
            else if (own_id >= 0)
                GR_Texture_DrawGeneral(own_id, g->x, g->y, g->width, g->height, gx, gy, transformed ? sx : 1.0f,
                                       transformed ? sy : 1.0f, a, c1, c2, c3, c4, alpha);
        }
        p += g->shift;
        x += step * cs;
        y -= step * sn;
    }
}

}  // namespace

// ---- Per-line glyph drawing ------------------------------------------------------

void CFontZK::Draw(float x, float y, const uint16_t* line, uint32_t colour, float alpha)
{
    if (IsSpriteFont())
        DrawSpriteLine(*this, x, y, line, scale_x, scale_y, 0, colour, alpha);
    else
        DrawTextureLine(*this, x, y, line, scale_x, scale_y, 0, colour, alpha);
}

void CFontZK::DrawTransformed(float x, float y, const uint16_t* line, float xscale, float yscale, float angle,
                              uint32_t colour, float alpha)
{
    // The scales passed in replace the font's own scale_x and scale_y; they are not multiplied
    // together.
    if (IsSpriteFont())
        DrawSpriteLine(*this, x, y, line, xscale, yscale, angle, colour, alpha);
    else
        DrawTextureLine(*this, x, y, line, xscale, yscale, angle, colour, alpha);
}

void CFontZK::DrawColour(float x, float y, const uint16_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha)
{
    // The order is TL, TR, BR, BL, as DrawColourLine expects: index 3 is the left end of the
    // bottom edge.
    const uint32_t cols[4] = {c1, c2, c3, c4};
    DrawColourLine(*this, x, y, line, scale_x, scale_y, 0, cols, alpha, false);
}

void CFontZK::DrawTransformedColour(float x, float y, const uint16_t* line, float xscale, float yscale, float angle,
                                    uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    const uint32_t cols[4] = {c1, c2, c3, c4};
    DrawColourLine(*this, x, y, line, xscale, yscale, angle, cols, alpha, true);
}

// ---- Text state ---------------------------------------------------------------------

void TStringList::Clear()
{
    text.clear();
    lines.clear();
}

void Text_SetFont(int index)
{
    if (Font_Exists(index)) {
        g_text.font = index;
        return;
    }
    // An index without a font selects the built-in one: it is requested here, and -1 is stored
    // instead of the index given.
    Font_CreateBuiltIn();
    g_text.font = -1;
}

int Text_GetFont() { return g_text.font; }
// Values other than 1 (centre) and 2 (right) fall back to 0, left.
void Text_SetHAlign(int value) { g_text.halign = value == 1 || value == 2 ? value : 0; }
int Text_GetHAlign() { return g_text.halign; }
void Text_SetVAlign(int value) { g_text.valign = value == 1 || value == 2 ? value : 0; }

// The font is looked up again on each call, so one that has been deleted since Text_SetFont gives
// way to the built-in font, although g_text still holds its index.
CFontZK* Text_ActiveFont() { return Font_Exists(g_text.font) ? Font_Get(g_text.font) : Font_CreateBuiltIn(); }

void Text_ResetState()
{
    g_text.font = -1;
    g_text.halign = g_text.valign = 0;
    GR_Draw_SetColour(0);
    GR_Texture_SetDrawAlpha(1.0f);
}

void Text_Shutdown()
{
    Font_DeleteBuiltIn();
    Text_ResetState();
}

// ---- The splitter -------------------------------------------------------------------

void Text_Split(const char* source, int max_width, TStringList& list)
{
    // Lines are cut in place: each break character is overwritten with a 0 and the start index of
    // the line is recorded. Null or empty text gives no lines at all, and a break at the very end
    // adds no empty last line.
    list.Clear();
    if (!source) return;
    const int w = max_width < 0 ? kNoLimit : max_width;
    // Text_HashToNewline edits the characters in place, so it works on a copy and the caller's
    // text stays as it was.
    std::string copy(source);
    Text_HashToNewline(copy.data());
    const char* cursor = copy.c_str();
    while (*cursor) list.text.push_back(UTF8_Narrow(UTF8_DecodeChar(cursor)));
    const int n = (int)list.text.size();
    // The extra 0 lies outside n and ends the last line. It has to be added before buf is taken,
    // since growing the vector could move its storage.
    list.text.push_back(0);
    uint16_t* buf = list.text.data();
    CFontZK* font = Text_ActiveFont();
    uint16_t previous = 0;
    int start = 0, i = 0;
    // Ends the line at b and starts the next one after it, so the character at b belongs to
    // neither. It is kept in previous for the pair test.
    auto cut = [&](int b) {
        previous = buf[b];
        buf[b] = 0;
        list.lines.push_back((uint32_t)start);
        start = i = b + 1;
    };
    while (start < n) {
        if (w == kNoLimit) {
            while (i < n && buf[i] != kCR && buf[i] != kLF) ++i;
            // In "A", CR, LF, "B" the cut at CR leaves LF as the first character of the next line,
            // and it is skipped here. Clearing previous matters for CR LF LF, where the second LF
            // must still make a blank line.
            if (i == start && i < n && IsPair(previous, buf[i])) {
                previous = 0;  // one pair is one break
                start = i = i + 1;
                continue;
            }
            cut(i);
            continue;
        }
        while (i < n && buf[i] == kSpace) ++i;
        // The leading spaces just passed are not counted against the limit, yet start has not
        // moved, so they remain part of the line.
        int sum = 0;
        while (i < n && sum < w && buf[i] != kCR) sum += font->GetAdvance(buf[i++]);
        // The last character added went past the limit and is given back. With a limit of 25 and
        // advances of 10, the sum stops at 30 after three characters and i returns to the third. A
        // sum equal to the limit fits.
        if (sum > w) --i;
        if (i < n && buf[i] == kCR) {
            cut(i);
            continue;
        }
        // Not even the first character fits, as with a limit of 0: splitting ends here and the
        // remaining text yields no lines.
        if (i == start) break;
        int b;
        bool trim = true;
        // A line that stopped at a space or at the end of the text breaks right there. Otherwise
        // the break moves back to the last space. With advances of 10 and a limit of 50, "one two
        // three" stops inside "two", goes back to index 3 and yields "one".
        if (i >= n || buf[i] == kSpace) {
            b = i;
        } else {
            b = i - 1;
            while (b >= start && buf[b] != kSpace) --b;
            // With no space to go back to, the word is longer than the limit. It is kept whole up
            // to the next space, so this line may be wider than max_width.
            if (b < start) {
                trim = false;
                b = start;
                while (b < n && buf[b] != kSpace) ++b;
            }
        }
        // Spaces before the break are cut off, so they do not count in the line's width when it is
        // aligned.
        if (trim)
            while (b > start && buf[b - 1] == kSpace) --b;
        // Only spaces came before the break. One is dropped and the loop tries again from the next
        // character, so no empty line is added.
        if (b == start) {
            start = i = b + 1;
            continue;
        }
        cut(b);
    }
}

int Text_Width(const char* text, int max_width)
{
    TStringList list;
    Text_Split(text, max_width, list);
    CFontZK* font = Text_ActiveFont();
    int widest = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const int w = font->GetStringWidth(list.Line(i));
        if (w > widest) widest = w;
    }
    return widest;
}

int Text_Height(const char* text, int separation, int max_width)
{
    TStringList list;
    Text_Split(text, max_width, list);
    // Without this return the formula below would count -1 gaps for a text without lines.
    if (list.Count() == 0) return 0;
    CFontZK* font = Text_ActiveFont();
    const int line = font->GetHeight("M");
    if (separation < 0) separation = line;
    // The last line counts with its own height, not with the separation: three lines of height 20
    // at separation 30 give 20 + 30 * 2 = 80.
    return line + separation * (list.Count() - 1);
}

// ---- The drawers --------------------------------------------------------------------

namespace {

template <typename DrawLine>
void PlaceLines(float x, float y, const char* text, int separation, int max_width, DrawLine draw)
{
    TStringList list;
    Text_Split(text, max_width, list);
    CFontZK* font = Text_ActiveFont();
    if (separation < 0) separation = font->GetHeight("M");
    const int lines = list.Count();
    // The block counts as separation times lines, which differs from Text_Height when the
    // separation is not the line height. The integer division keeps the shift whole: three lines
    // at 15 move up by 22.
    if (g_text.valign == 1) y -= (float)((separation * lines) / 2);
    if (g_text.valign == 2) y -= (float)(separation * lines);
    for (int i = 0; i < lines; ++i) {
        const uint16_t* line = list.Line(i);
        // An empty line draws nothing but still moves y down by one separation.
        if (*line) {
            int dx = 0;
            // Each line is aligned by its own width, halved as an integer: a width of 25 shifts it
            // left by 12.
            if (g_text.halign == 1) dx = -(font->GetStringWidth(line) / 2);
            if (g_text.halign == 2) dx = -font->GetStringWidth(line);
            draw(*font, x + (float)dx, y, line);
        }
        y += (float)separation;
    }
}

template <typename DrawLine>
void PlaceLinesRotated(float x, float y, const char* text, int separation, int max_width, float xscale,
                       float yscale, float angle, DrawLine draw)
{
    TStringList list;
    Text_Split(text, max_width, list);
    CFontZK* font = Text_ActiveFont();
    const float r = (float)(angle * 3.1415927 / 180.0), s = std::sin(r), c = std::cos(r);
    if (separation < 0) separation = font->GetHeight("M");
    // The step from line to line is perpendicular to the baseline. At angle 0 it points straight
    // down; at 90 degrees it points right, so the lines stack sideways.
    const float step_x = s * yscale * (float)separation, step_y = c * yscale * (float)separation;
    const int lines = list.Count();
    if (g_text.valign == 1) {
        x -= (float)lines * step_x * 0.5f;
        y -= (float)lines * step_y * 0.5f;
    }
    if (g_text.valign == 2) {
        x -= (float)lines * step_x;
        y -= (float)lines * step_y;
    }
    for (int i = 0; i < lines; ++i) {
        const uint16_t* line = list.Line(i);
        if (*line) {
            float d = 0;
            if (g_text.halign == 1) d = -((float)font->GetStringWidth(line) * xscale * 0.5f);
            if (g_text.halign == 2) d = -((float)font->GetStringWidth(line) * xscale);
            draw(*font, x + d * c, y - d * s, line);
        }
        x += step_x;
        y += step_y;
    }
}

}  // namespace

void Text_Draw(float x, float y, const char* text, int separation, int max_width)
{
    ScopedDebugTiming timing(0x00FFFF00u, "Text");
    // Colour and alpha are read once, before any line is placed, and apply to the whole text.
    const uint32_t colour = DrawColour();
    const float alpha = GR_Texture_GetDrawAlpha();
    PlaceLines(x, y, text, separation, max_width,
               [&](CFontZK& f, float lx, float ly, const uint16_t* line) { f.Draw(lx, ly, line, colour, alpha); });
}

void Text_DrawTransformed(float x, float y, const char* text, int separation, int max_width, float xscale,
                          float yscale, float angle)
{
    ScopedDebugTiming timing(0x00FFFF00u, "Text");
    const uint32_t colour = DrawColour();
    const float alpha = GR_Texture_GetDrawAlpha();
    PlaceLinesRotated(x, y, text, separation, max_width, xscale, yscale, angle,
                      [&](CFontZK& f, float lx, float ly, const uint16_t* line) {
                          f.DrawTransformed(lx, ly, line, xscale, yscale, angle, colour, alpha);
                      });
}

void Text_DrawColour(float x, float y, const char* text, int separation, int max_width, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha)
{
    // The alpha comes from the caller; the global draw alpha and draw colour are not read here.
    PlaceLines(x, y, text, separation, max_width, [&](CFontZK& f, float lx, float ly, const uint16_t* line) {
        f.DrawColour(lx, ly, line, c1, c2, c3, c4, alpha);
    });
}

void Text_DrawTransformedColour(float x, float y, const char* text, int separation, int max_width, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha)
{
    PlaceLinesRotated(x, y, text, separation, max_width, xscale, yscale, angle,
                      [&](CFontZK& f, float lx, float ly, const uint16_t* line) {
                          f.DrawTransformedColour(lx, ly, line, xscale, yscale, angle, c1, c2, c3, c4, alpha);
                      });
}
