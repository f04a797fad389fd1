/*
 * Turns atlas text into pages and regions, then works out the page coordinates used for drawing.
 * Atlas_Read goes line by line as a small state machine, and calls the loader hook only once the
 * whole text has parsed. The Atlas then holds the textures and hands them to its free hook when it
 * is destroyed. Regions refer to pages by index, and region_index leads from a name to a region.
 */
#include "draw/skeleton/atlas.h"

#include <charconv>
#include <string_view>
#include <unordered_set>

namespace skel {

namespace {

std::string_view TrimAtlas(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Up to four comma-separated integers; false when one is not a number.
bool ReadInts(std::string_view values, int* out, int want, int* got) {
    *got = 0;
    // A short list still returns true with a smaller count, so callers compare got with what they
    // asked for. For "4, 8" and want 2, the first pass stores 4 and the second trims " 8" and
    // stores 8.
    while (*got < want) {
        size_t comma = values.find(',');
        std::string_view item = TrimAtlas(values.substr(0, comma));
        int v = 0;
        auto r = std::from_chars(item.data(), item.data() + item.size(), v);
        // The number must fill the whole item, so "12px" and an empty item are refused. The limit
        // of 16777216 either way keeps later sums such as x + width well inside the range of int.
        if (r.ec != std::errc() || r.ptr != item.data() + item.size() || v < -(1 << 24) || v > (1 << 24))
            return false;
        out[(*got)++] = v;
        if (comma == std::string_view::npos) break;
        values.remove_prefix(comma + 1);
    }
    return true;
}

// "true" or "false" in any case; false when it is neither.
bool ReadFlag(std::string_view value, bool* out) {
    auto is = [value](std::string_view word) {
        if (value.size() != word.size()) return false;
        // Setting bit 0x20 turns an ASCII capital into its small letter: 'T' is 0x54 and becomes
        // 0x74, 't'. The word must therefore be given in small letters.
        for (size_t i = 0; i < word.size(); ++i)
            if ((value[i] | 0x20) != word[i]) return false;
        return true;
    };
    if (is("true")) *out = true;
    else if (is("false")) *out = false;
    else return false;
    return true;
}

}  // namespace

// Without a free hook nothing is released. Textures passed to Atlas_AddRegion are released here
// too, since their pages sit in the same list.
Atlas::~Atlas() {
    if (!hooks.free_page) return;
    // Pages may share a texture (one image named twice): it is freed once.
    std::unordered_set<int> freed;
    for (AtlasPage& page : pages)
        if (page.texture != 0 && freed.insert(page.texture).second) hooks.free_page(hooks.user, page);
}

std::unique_ptr<Atlas> Atlas_Read(const char* text, size_t length, const AtlasHooks& hooks, std::string* error) {
    auto atlas = std::make_unique<Atlas>();
    std::string_view all(text, length);
    if (all.substr(0, 3) == "\xEF\xBB\xBF") all.remove_prefix(3);  // a byte-order mark
    // A bare line names a page at the start of the text or after a blank line, and a region
    // otherwise. So "a.png", "size: 64,64", "head" gives a page of 64 by 64 and then the region
    // head on it.
    bool expect_page = true;
    bool in_page_header = false;
    // Points into atlas->regions, which may move when it grows, so it is cleared by finish_region
    // and taken afresh after each push_back.
    AtlasRegion* region = nullptr;
    bool region_sized = false;
    int line_number = 0;
    auto fail = [&](const std::string& message) {
        if (error) *error = "atlas line " + std::to_string(line_number) + ": " + message;
        return nullptr;
    };
    // Having no open region counts as success. An original size of 0 by 0 means none was given,
    // and the packed size takes its place.
    auto finish_region = [&]() -> bool {
        if (!region) return true;
        if (!region_sized) return false;
        if (region->original_width == 0 && region->original_height == 0) {
            region->original_width = region->width;
            region->original_height = region->height;
        }
        region = nullptr;
        return true;
    };
    size_t at = 0;
    // The <= gives a text that ends in a newline one last empty line, which closes the open
    // region. Without a final newline, at becomes size + 1 and the loop ends.
    while (at <= all.size()) {
        size_t nl = all.find('\n', at);
        if (nl == std::string_view::npos) nl = all.size();
        std::string_view line = TrimAtlas(all.substr(at, nl - at));
        at = nl + 1;
        ++line_number;
        if (line.empty()) {
            if (!finish_region()) return fail("a region without a size");
            expect_page = true;
            if (nl == all.size()) break;
            continue;
        }
        size_t colon = line.find(':');
        if (expect_page && colon == std::string_view::npos) {
            if (!finish_region()) return fail("a region without a size");
            atlas->pages.push_back(AtlasPage{});
            atlas->pages.back().name = std::string(line);
            expect_page = false;
            in_page_header = true;
            continue;
        }
        if (atlas->pages.empty()) return fail("a value before any page");
        expect_page = false;
        if (colon == std::string_view::npos) {
            if (!finish_region()) return fail("a region without a size");
            atlas->regions.push_back(AtlasRegion{});
            region = &atlas->regions.back();
            region->name = std::string(line);
            region->page = int(atlas->pages.size()) - 1;
            region_sized = false;
            in_page_header = false;
            continue;
        }
        std::string_view key = TrimAtlas(line.substr(0, colon));
        std::string_view value = TrimAtlas(line.substr(colon + 1));
        int v[4] = {0, 0, 0, 0};
        int got = 0;
        if (in_page_header) {
            AtlasPage& page = atlas->pages.back();
            if (key == "size") {
                if (!ReadInts(value, v, 2, &got) || got != 2 || v[0] < 0 || v[1] < 0) return fail("bad page size");
                page.width = v[0];
                page.height = v[1];
            } else if (key == "pma") {
                // A page read as straight when it is premultiplied draws
                // every edge wrong, so a value that says neither is refused.
                if (!ReadFlag(value, &page.pma)) return fail("pma must be true or false");
            }  // format, filter, repeat and unknown keys: not ours
            continue;
        }
        if (!region) return fail("a value outside any page header or region");
        if (key == "xy" || key == "size" || key == "bounds" || key == "offset" || key == "orig" ||
            key == "offsets" || key == "index") {
            int want = (key == "bounds" || key == "offsets") ? 4 : key == "index" ? 1 : 2;
            if (!ReadInts(value, v, want, &got) || got != want) return fail("bad value of " + std::string(key));
            if (key == "xy" || key == "bounds") {
                region->x = v[0];
                region->y = v[1];
            }
            if (key == "size" || key == "bounds") {
                // For "bounds: 2,4,10,20" the size is the last two values, 10 by 20; for "size:
                // 10,20" it is the first two.
                int w = key == "bounds" ? v[2] : v[0], h = key == "bounds" ? v[3] : v[1];
                if (w < 0 || h < 0) return fail("negative region size");
                region->width = w;
                region->height = h;
                region_sized = true;
            }
            if (key == "offset" || key == "offsets") {
                region->offset_x = v[0];
                region->offset_y = v[1];
            }
            if (key == "orig" || key == "offsets") {
                int ow = key == "offsets" ? v[2] : v[0], oh = key == "offsets" ? v[3] : v[1];
                if (ow < 0 || oh < 0) return fail("negative original size");
                region->original_width = ow;
                region->original_height = oh;
            }
            if (key == "index") region->index = v[0];
        } else if (key == "rotate") {
            if (value == "true") region->degrees = 90;
            else if (value == "false") region->degrees = 0;
            else if (ReadInts(value, v, 1, &got) && got == 1 && (v[0] == 0 || v[0] == 90)) region->degrees = v[0];
            else return fail("rotate must be true, false, 0 or 90");
        }  // split, pad and unknown keys: nine-patch data a skeleton does not use
    }
    // When the text ends without a newline, no blank line has closed the last region.
    if (!finish_region()) return fail("a region without a size");
    // emplace leaves an existing entry alone, so the first region of a name wins.
    for (size_t i = 0; i < atlas->regions.size(); ++i) atlas->region_index.emplace(atlas->regions[i].name, int(i));
    // The hooks are stored before any page is loaded, so that a failure below frees the loaded
    // textures through the destructor. Earlier failures find no free hook, and there is nothing to
    // free yet.
    atlas->hooks = hooks;
    for (AtlasPage& page : atlas->pages)
        if (hooks.load_page) page.texture = hooks.load_page(hooks.user, page);
    for (AtlasRegion& r : atlas->regions) {
        const AtlasPage& page = atlas->pages[size_t(r.page)];
        // The size is kept un-rotated, so a region of 10 by 20 stored at 90 degrees covers 20 by
        // 10 in the page.
        int pw = r.degrees ? r.height : r.width, ph = r.degrees ? r.width : r.height;
        if (page.width > 0 && page.height > 0 &&
            (r.x < 0 || r.y < 0 || r.x + pw > page.width || r.y + ph > page.height)) {
            line_number = 0;
            if (error) *error = "atlas region \"" + r.name + "\" lies outside its page \"" + page.name + "\"";
            return nullptr;
        }
        // On a 64 by 64 page, x = 2 and width 10 give u = 2/64 = 0.03125 and u2 = 12/64 = 0.1875.
        // A side of unknown size divides by 1, which leaves its coordinates in pixels.
        float fw = page.width > 0 ? float(page.width) : 1, fh = page.height > 0 ? float(page.height) : 1;
        r.u = float(r.x) / fw;
        r.v = float(r.y) / fh;
        r.u2 = float(r.x + pw) / fw;
        r.v2 = float(r.y + ph) / fh;
    }
    return atlas;
}

// The pointer goes into atlas.regions, so a later Atlas_AddRegion may leave it dangling.
const AtlasRegion* Atlas_FindRegion(const Atlas& atlas, const std::string& name) {
    auto it = atlas.region_index.find(name);
    return it == atlas.region_index.end() ? nullptr : &atlas.regions[size_t(it->second)];
}

// Each call adds a new page, even for a page name already present. The coordinates are stored as
// given, without the bounds check of Atlas_Read, and x and y stay 0.
int Atlas_AddRegion(Atlas& atlas, const std::string& page_name, int texture, int page_width, int page_height,
                    const std::string& name, float u, float v, float u2, float v2, int width, int height) {
    AtlasPage page;
    page.name = page_name;
    page.texture = texture;
    page.width = page_width;
    page.height = page_height;
    atlas.pages.push_back(page);
    AtlasRegion r;
    r.name = name;
    r.page = int(atlas.pages.size()) - 1;
    r.u = u;
    r.v = v;
    r.u2 = u2;
    r.v2 = v2;
    r.width = r.original_width = width;
    r.height = r.original_height = height;
    atlas.regions.push_back(r);
    // If the name is already taken, lookups by name still find the older region; the new one is
    // reached by the returned index.
    atlas.region_index.emplace(name, int(atlas.regions.size()) - 1);
    return int(atlas.regions.size()) - 1;
}

}  // namespace skel
