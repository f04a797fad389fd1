// Rows are laid top to bottom: a name label, then the strip's frames, each
// over a checkerboard so transparency shows, wrapping at the sheet width.
#include "sheets.h"

#include <algorithm>
#include <map>

#include "fonts.h"

namespace {

// The width at which frames wrap, not the width of the picture: a family with few frames gets a
// narrower sheet, and a frame too wide for it still gets a line to itself and widens the sheet.
constexpr int kSheetWidth = 640;
constexpr int kMaxSheetHeight = 2048;
constexpr int kLabelHeight = 12;
const Rgba kPaper{40, 40, 48, 255};
const Rgba kCheckA{96, 96, 104, 255};
const Rgba kCheckB{128, 128, 136, 255};

struct Label {
    FontPage font;
    bool ok = false;
};

// Glyphs are looked up by character code. A character the font lacks is skipped without moving x,
// so it leaves no gap.
void DrawText(Canvas& c, const Label& label, int x, int y, const std::string& text)
{
    if (!label.ok) return;
    for (char ch : text) {
        const auto it = std::find_if(label.font.glyphs.begin(), label.font.glyphs.end(),
                                     [&](const GlyphBox& g) { return g.character == (unsigned char)ch; });
        if (it == label.font.glyphs.end()) continue;
        for (int j = 0; j < it->h; ++j)
            for (int i = 0; i < it->w; ++i) {
                const Rgba p = label.font.page.Get(it->x + i, it->y + j);
                // Only the alpha of the font page is used, as coverage for one fixed text colour.
                if (p.a) c.Blend(x + it->offset + i, y + j, Rgba{230, 230, 210, p.a});
            }
        x += it->shift;
    }
}

bool SheetHas(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

}  // namespace

std::string Sheet_Family(const std::string& name, const std::string& module)
{
    std::string base = name.rfind("spr_", 0) == 0 ? name.substr(4) : name;
    if (module != "effect") {
        // Numbered costume and pose variants share their family's sheet.
        while (!base.empty() && (std::isdigit(static_cast<unsigned char>(base.back())) || base.back() == '_')) base.pop_back();
        // "spr_walk_12" from module "fighter" loses its prefix, then its trailing digits and
        // underscore, and gives "fighter_walk"; a name that was all digits ends up empty and goes
        // to "misc".
        return (module == "fighter" ? "fighter_" : "standin_") + (base.empty() ? std::string("misc") : base);
    }
    // Order matters, because the first word found anywhere in the name wins: "rain_floor" is
    // weather, not scenery.
    static const std::pair<const char*, const char*> kWords[] = {
        {"highs", "strokes"}, {"mids", "strokes"}, {"lows", "strokes"}, {"grass", "grass"},
        {"blood", "blood"},   {"stain", "blood"},  {"rain", "weather"}, {"snow", "weather"},
        {"wind", "weather"},  {"fog", "weather"},  {"cloud", "weather"}, {"breath", "weather"},
        {"shine", "weather"}, {"wall", "scenery"}, {"floor", "scenery"}, {"river", "scenery"},
        {"water", "scenery"}, {"bg", "scenery"},   {"hsv", "menu"},     {"ui", "menu"},
        {"arrow", "menu"},    {"mouse", "menu"},   {"aused", "menu"},
    };
    for (const auto& [word, family] : kWords)
        if (SheetHas(base, word)) return family;
    return "props";
}

Canvas Canvas_Scale(const Canvas& src, int factor)
{
    Canvas out(src.width * factor, src.height * factor);
    for (int y = 0; y < src.height; ++y) {
        Rgba* row = &out.pixels[size_t(y) * size_t(factor) * size_t(out.width)];
        const Rgba* in = &src.pixels[size_t(y) * size_t(src.width)];
        for (int x = 0; x < src.width; ++x)
            for (int k = 0; k < factor; ++k) row[size_t(x) * size_t(factor) + size_t(k)] = in[x];
        // The first output row of each block is filled pixel by pixel, then copied to the factor -
        // 1 rows below it.
        for (int k = 1; k < factor; ++k) std::copy(row, row + out.width, row + size_t(k) * size_t(out.width));
    }
    return out;
}

std::vector<Sheet> Sheets_Build(const std::vector<SheetItem>& items, const std::string& font_dir)
{
    Label label;
    std::string why;
    // If this fails, DrawText returns at once and the sheets are still built, without labels.
    label.ok = Font_Rasterise(FontJob{"label", "DejaVuSans.ttf", 7, false, false, 32, 126}, font_dir, label.font, why);

    std::map<std::string, std::vector<const SheetItem*>> families;
    // Items without a strip or a positive frame width are dropped here, since the code below
    // dereferences the strip and divides by the width.
    for (const SheetItem& it : items)
        if (it.strip && it.frame_width > 0) families[it.family].push_back(&it);

    std::vector<Sheet> sheets;
    for (const auto& [family, members] : families) {
        // Place rows first, then paint, splitting when a sheet grows too tall.
        struct Placed {
            const SheetItem* item;
            int y;
        };
        std::vector<std::vector<Placed>> parts(1);
        std::vector<int> heights(1, 2);
        int width = 0;
        for (const SheetItem* it : members) {
            const int fw = it->frame_width, fh = it->strip->height;
            const int frames = std::max(1, it->strip->width / fw);
            const int per_line = std::max(1, (kSheetWidth - 4) / (fw + 2));
            // Rounds up. With frames 64 wide, 636 / 66 gives 9 per line, so 20 frames need (20 +
            // 8) / 9 = 3 lines; at 64 high the row takes 12 + 3 * 66 + 4 = 214 pixels.
            const int lines = (frames + per_line - 1) / per_line;
            const int row_h = kLabelHeight + lines * (fh + 2) + 4;
            width = std::max(width, std::min(frames, per_line) * (fw + 2) + 4);
            // The test for an empty part lets a row taller than the limit stand alone instead of
            // leaving a blank part before it.
            if (heights.back() + row_h > kMaxSheetHeight && !parts.back().empty()) {
                parts.emplace_back();
                heights.push_back(2);
            }
            parts.back().push_back(Placed{it, heights.back()});
            heights.back() += row_h;
        }
        // Leaves room for labels over narrow strips. The parts of a family share this width.
        width = std::max(width, 160);
        for (size_t p = 0; p < parts.size(); ++p) {
            Canvas c(width, heights[p]);
            c.FillRect(0, 0, c.width, c.height, kPaper);
            for (const Placed& pl : parts[p]) {
                const SheetItem& it = *pl.item;
                // These sums must match the placing loop above, or the frames would run out of the
                // height reserved for their row.
                const int fw = it.frame_width, fh = it.strip->height;
                const int frames = std::max(1, it.strip->width / fw);
                const int per_line = std::max(1, (kSheetWidth - 4) / (fw + 2));
                DrawText(c, label, 2, pl.y, it.name + "  " + std::to_string(fw) + "x" + std::to_string(fh) + " x" +
                                               std::to_string(frames));
                for (int f = 0; f < frames; ++f) {
                    const int x0 = 2 + (f % per_line) * (fw + 2), y0 = pl.y + kLabelHeight + (f / per_line) * (fh + 2);
                    for (int y = 0; y < fh; ++y)
                        for (int x = 0; x < fw; ++x) {
                            // Squares of 4 pixels, counted from the frame's own corner so that
                            // frames share the same pattern. The board is set first because the
                            // strip is blended over it.
                            c.Set(x0 + x, y0 + y, ((x / 4 + y / 4) & 1) ? kCheckA : kCheckB);
                            c.Blend(x0 + x, y0 + y, it.strip->Get(f * fw + x, y));
                        }
                }
            }
            sheets.push_back(Sheet{parts.size() > 1 ? family + "_" + std::to_string(p + 1) : family, std::move(c)});
        }
    }
    return sheets;
}
