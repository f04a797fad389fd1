// Packs many images onto shared texture pages: shelves filled left to right,
// tallest images first, one pixel of gap between neighbours, pages of at most
// kTexturePageSide on each side (cropped to what they hold). An image larger
// than a page gets a page of its own size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class TexturePageWriter;

constexpr int kTexturePageSide = 2048;

struct PackSize {
    int width = 0, height = 0;
};
struct PackPlace {
    int page = 0, x = 0, y = 0;
};
struct PackLayout {
    std::vector<PackPlace> places;  // one per image, in the order given
    std::vector<PackSize> pages;
};
PackLayout ShelfPack(const std::vector<PackSize>& images, int page_side = kTexturePageSide);

// Pixels as device colour words (bytes B, G, R, A in memory), rows top first.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // The w x h part at (x, y).
    Image Crop(int x, int y, int w, int h) const;
};

class TexturePacker {
public:
    // Reserves an entry of `pages` for the image; Pack fixes its place.
    int Add(TexturePageWriter& pages, Image image);
    // Lays out every image added so far, adds their pages (PNG) to `pages`
    // and fills in their entries.
    void Pack(TexturePageWriter& pages, int page_side = kTexturePageSide);

private:
    std::vector<std::pair<int, Image>> images_;  // (entry, image)
};
