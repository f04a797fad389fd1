// Glyphs are packed in rows on a page as narrow as fits a square-ish layout;
// faces without a bold or italic file of their own get FreeType's synthetic
// emboldening and slant.
#include "fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <cmath>
#include <memory>

namespace {

// FreeType measures in 1/64 pixel. Adding 63 rounds up, so 64 gives 1 and 65 gives 2.
int Ceil26(FT_Pos v) { return int((v + 63) >> 6); }
// Rounds down for negative values too: -200 gives -4, which keeps a descender's last partial row.
int Floor26(FT_Pos v) { return int(v >> 6); }

// A copy of one rendered glyph, needed because FreeType reuses its glyph slot on the next load.
// The coverage has one byte per pixel in rows without padding, and top counts down from the top of
// the line.
struct Bitmap {
    int32_t character = 0;
    int w = 0, h = 0, left = 0, top = 0, advance = 0;
    std::vector<uint8_t> coverage;
};

}  // namespace

// Renders the glyphs first, then picks a page width from their total area, places the cells and
// paints them. `out` is not touched until rendering is done, so a failed call leaves it as it was.
bool Font_Rasterise(const FontJob& job, const std::string& font_dir, FontPage& out, std::string& error)
{
    if (job.size <= 0 || job.size > 512) {
        error = job.name + ": font size " + std::to_string(job.size) + " is out of range";
        return false;
    }
    if (job.first < 0 || job.last > 0xFFFF || job.first > job.last) {
        error = job.name + ": bad character range";
        return false;
    }
    if (job.face.empty() || job.face.find('/') != std::string::npos) {
        error = job.name + ": the face must be a file name in the font folder";
        return false;
    }
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) {
        error = "FreeType did not start";
        return false;
    }
    std::unique_ptr<FT_LibraryRec_, decltype(&FT_Done_FreeType)> lib_guard(lib, FT_Done_FreeType);
    FT_Face face = nullptr;
    const std::string path = font_dir + "/" + job.face;
    if (FT_New_Face(lib, path.c_str(), 0, &face)) {
        error = job.name + ": cannot open font face " + path;
        return false;
    }
    // Declared after the library guard so that it is destroyed first; a face must be released
    // before its library.
    std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> face_guard(face, FT_Done_Face);
    // The size is in points at 96 dots per inch, so 12 gives 16 pixels to the em.
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(job.size) * 64, 96, 96) || FT_Select_Charmap(face, FT_ENCODING_UNICODE)) {
        error = job.name + ": cannot size font face " + path;
        return false;
    }
    const bool fake_bold = job.bold && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    const bool fake_italic = job.italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
    const FT_Pos ascender = face->size->metrics.ascender;
    const int line = std::max(1, Ceil26(ascender) - Floor26(face->size->metrics.descender));

    std::vector<Bitmap> bitmaps;
    for (int32_t c = job.first; c <= job.last; ++c) {
        const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(c));
        // Index 0 means the face has no such character, so it gets no entry on the page; character
        // 32 is let through.
        if (index == 0 && c != 32) continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP)) continue;
        FT_GlyphSlot slot = face->glyph;
        // Both effects alter the outline, so they must come before rendering.
        if (fake_bold) FT_GlyphSlot_Embolden(slot);
        if (fake_italic) FT_GlyphSlot_Oblique(slot);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) continue;
        Bitmap b;
        b.character = c;
        b.advance = Ceil26(slot->advance.x);
        b.left = slot->bitmap_left;
        // Rows from the line's top: the ascender less the bitmap's top.
        b.top = Ceil26(ascender) - slot->bitmap_top;
        const FT_Bitmap& bm = slot->bitmap;
        b.w = int(bm.width);
        b.h = int(bm.rows);
        b.coverage.resize(size_t(b.w) * size_t(b.h));
        // Copies row by row because FreeType's pitch can be larger than the width.
        for (int y = 0; y < b.h; ++y)
            for (int x = 0; x < b.w; ++x) b.coverage[size_t(y) * size_t(b.w) + size_t(x)] = bm.buffer[y * bm.pitch + x];
        bitmaps.push_back(std::move(b));
    }

    // Cell widths: the ink, or the advance for blank glyphs such as space.
    auto cell_w = [](const Bitmap& b) { return std::max(1, b.w > 0 ? b.w : b.advance); };
    long area = 0;
    for (const Bitmap& b : bitmaps) area += long(cell_w(b) + 1) * (line + 1);
    // For example, 95 cells 8 wide on a line of 19 need 95 * 9 * 20 = 17100 pixels; 128 squared is
    // too small, so the width becomes 256.
    int page_w = 16;
    while (long(page_w) * page_w < area) page_w *= 2;
    // Room for the widest cell and a gap on both sides, so that any cell fits on a fresh row.
    for (const Bitmap& b : bitmaps) page_w = std::max(page_w, cell_w(b) + 2);

    out.glyphs.clear();
    int x = 1, y = 1;
    for (const Bitmap& b : bitmaps) {
        const int w = cell_w(b);
        // The gap of one pixel keeps neighbours from bleeding into each other. In the example a
        // row holds 28 cells.
        if (x + w + 1 > page_w) x = 1, y += line + 1;
        GlyphBox g;
        g.character = b.character;
        g.x = x, g.y = y, g.w = w, g.h = line;
        g.shift = b.advance;
        // The cell begins at the ink's left edge, so the offset carries the bearing that the page
        // leaves out.
        g.offset = b.w > 0 ? b.left : 0;
        out.glyphs.push_back(g);
        x += w + 1;
    }
    // The height follows from the last row used: four rows in the example give 61 + 19 + 1 = 81.
    out.page = Canvas(page_w, std::max(1, y + line + 1));
    // Glyph k belongs to bitmap k, as both lists were filled in the same order.
    for (size_t k = 0; k < bitmaps.size(); ++k) {
        const Bitmap& b = bitmaps[k];
        const GlyphBox& g = out.glyphs[k];
        for (int j = 0; j < b.h; ++j) {
            const int row = b.top + j;
            if (row < 0 || row >= line) continue;  // ink beyond the line box is cut, as the runner does
            for (int i = 0; i < b.w; ++i) {
                const uint8_t a = b.coverage[size_t(j) * size_t(b.w) + size_t(i)];
                if (a) out.page.Set(g.x + i, g.y + row, Rgba{255, 255, 255, a});
            }
        }
    }
    // Transparent pixels are white too, so filtering at glyph edges does not darken them.
    for (Rgba& p : out.page.pixels)
        if (p.a == 0) p = Rgba{255, 255, 255, 0};
    return true;
}

std::string Font_GlyphJson(const FontPage& page)
{
    std::string s = "{\"glyphs\": [";
    for (size_t k = 0; k < page.glyphs.size(); ++k) {
        const GlyphBox& g = page.glyphs[k];
        // The comma goes before each entry but the first, so the list has no trailing comma.
        s += k ? ",\n  " : "\n  ";
        s += "{\"char\": " + std::to_string(g.character) + ", \"x\": " + std::to_string(g.x) +
             ", \"y\": " + std::to_string(g.y) + ", \"w\": " + std::to_string(g.w) + ", \"h\": " + std::to_string(g.h) +
             ", \"shift\": " + std::to_string(g.shift) + ", \"offset\": " + std::to_string(g.offset) + "}";
    }
    s += "\n]}\n";
    return s;
}
