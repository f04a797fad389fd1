// A texture atlas as the skeleton exporter writes it: pages (one image each)
// holding named regions. Both region layouts are read (bounds/offsets and
// xy/size/orig/offset). Page images are not loaded here: the caller gives a
// hook that turns a page name into a texture and another that frees it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace skel {

struct AtlasPage {
    std::string name;  // the image file name as written in the atlas
    int width = 0, height = 0;
    bool pma = false;  // premultiplied alpha
    int texture = 0;   // the engine's texture id the page loader gave, 0 for none
};

struct AtlasRegion {
    std::string name;
    int page = 0;             // index into Atlas::pages
    int x = 0, y = 0;         // packed rectangle in the page, origin top-left
    int width = 0, height = 0;  // packed size, un-rotated orientation
    int offset_x = 0, offset_y = 0;       // whitespace stripped at left and bottom
    int original_width = 0, original_height = 0;
    int degrees = 0;          // 0 or 90 (stored rotated counter-clockwise)
    int index = -1;
    float u = 0, v = 0, u2 = 0, v2 = 0;  // page coordinates of the packed rectangle
};

struct AtlasHooks {
    // Called once per page after its header is read; returns the texture id
    // (0 = none). May set the page's size when the atlas gives none.
    int (*load_page)(void* user, AtlasPage& page) = nullptr;
    void (*free_page)(void* user, AtlasPage& page) = nullptr;
    void* user = nullptr;
};

struct Atlas {
    std::vector<AtlasPage> pages;
    std::vector<AtlasRegion> regions;
    std::unordered_map<std::string, int> region_index;  // the first region of each name
    AtlasHooks hooks;
    ~Atlas();
};

// Reads atlas text; null with `error` set when it is malformed (a region
// before any page, a number that is not one, a region outside its page).
std::unique_ptr<Atlas> Atlas_Read(const char* text, size_t length, const AtlasHooks& hooks,
                                  std::string* error);
// The first region of that name, or null.
const AtlasRegion* Atlas_FindRegion(const Atlas& atlas, const std::string& name);
// Adds a page and a region covering the given page coordinates (attachments
// made at run time from textures); returns the region's index.
int Atlas_AddRegion(Atlas& atlas, const std::string& page_name, int texture, int page_width,
                    int page_height, const std::string& name, float u, float v, float u2, float v2,
                    int width, int height);

}  // namespace skel
