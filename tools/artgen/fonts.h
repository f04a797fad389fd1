// Rasterising a font face into a glyph page (white glyphs, coverage in alpha)
// and the glyph table the data file build reads beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "canvas.h"

struct FontJob {
    std::string name;
    std::string face;  // file name inside the font folder
    int32_t size = 12;  // points at 96 dpi, as the runner sizes faces
    bool bold = false, italic = false;
    int32_t first = 32, last = 127;
};

// Each glyph's rectangle on the page spans the whole line height from the
// line's top, so the text drawer only adds `offset` to the pen's x.
struct GlyphBox {
    int32_t character = 0;
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t shift = 0;   // pen advance
    int32_t offset = 0;  // of the rectangle from the pen
};

struct FontPage {
    Canvas page;
    std::vector<GlyphBox> glyphs;  // ascending characters present in the face
};

// False with `error` set when the face cannot be opened or sized.
bool Font_Rasterise(const FontJob& job, const std::string& font_dir, FontPage& out, std::string& error);
// {"glyphs": [{"char", "x", "y", "w", "h", "shift", "offset"}, ...]}
std::string Font_GlyphJson(const FontPage& page);
