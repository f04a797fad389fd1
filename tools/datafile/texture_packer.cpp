/*
 * Gathers images and lays them out in rows, called shelves, on shared texture pages that are then
 * encoded as PNG. Add makes a page entry that holds only sizes and keeps the pixels; Pack places
 * the images, draws the pages and fills in each entry's position and page. An entry number can be
 * used as soon as Add returns it, but its placement is valid only after Pack. Both need the same
 * TexturePageWriter, since the entry numbers are its own.
 */
#include "texture_packer.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <stdexcept>
#include <string>

#include "core/memory/memory.h"
#include "gfx/images/image_codecs.h"
#include "image_writers.h"

namespace {

// Empty pixels kept to the right of each image and below each shelf; the page's own edges get
// none.
constexpr int kGap = 1;

// A row of images side by side; next_x already includes the gap after the last one.
struct Shelf {
    int y = 0, height = 0, next_x = 0;
};
struct Page {
    std::vector<Shelf> shelves;
    int next_y = 0;
    // The extent the images really cover, without the trailing gaps; it becomes the size of the
    // page.
    PackSize used;
    bool oversized = false;
};

bool PlaceOnPage(Page& page, const PackSize& s, int side, PackPlace& place)
{
    if (page.oversized) return false;
    // The gap after an image is not counted in the fit, so an image may touch the page's edge.
    // With a side of 64 and a first image 32 wide, next_x is 33: a second one 31 wide fits, one 32
    // wide does not.
    for (Shelf& shelf : page.shelves)
        if (s.height <= shelf.height && shelf.next_x + s.width <= side) {
            place.x = shelf.next_x;
            place.y = shelf.y;
            shelf.next_x += s.width + kGap;
            return true;
        }
    // Only the height is tested for a new shelf; ShelfPack has already made sure that the width
    // fits the side.
    if (page.next_y + s.height > side) return false;
    // Images come tallest first, so the shelf's first image fixes its height.
    page.shelves.push_back({page.next_y, s.height, s.width + kGap});
    place.x = 0;
    place.y = page.next_y;
    page.next_y += s.height + kGap;
    return true;
}

}  // namespace

// With a side of 64, images of 40x30, 20x30 and 10x8 go to (0, 0), (41, 0) and, since 62 + 10
// passes 64, to (0, 31) on a new shelf. The page comes out as 61 x 39.
PackLayout ShelfPack(const std::vector<PackSize>& images, int side)
{
    std::vector<size_t> order(images.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Tallest first means that a shelf is opened by its highest image. The stable sort keeps
    // images of equal size in input order, so the layout depends on the input alone.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (images[a].height != images[b].height) return images[a].height > images[b].height;
        return images[a].width > images[b].width;
    });
    std::vector<Page> pages;
    PackLayout layout;
    layout.places.resize(images.size());
    for (size_t i : order) {
        const PackSize& s = images[i];
        // Places are stored by the image's position in the input, not by the sorted order; Pack
        // relies on this.
        PackPlace& place = layout.places[i];
        bool placed = false;
        if (s.width <= side && s.height <= side) {
            for (size_t p = 0; p < pages.size() && !placed; ++p)
                if (PlaceOnPage(pages[p], s, side, place)) {
                    place.page = int(p);
                    placed = true;
                }
            if (!placed) {
                pages.emplace_back();
                place.page = int(pages.size() - 1);
                // Cannot fail: the page is empty and both sides were tested above.
                placed = PlaceOnPage(pages.back(), s, side, place);
            }
        } else {
            pages.emplace_back();
            // An image larger than the side gets a page of its own size, and the flag keeps later
            // images off it.
            pages.back().oversized = true;
            place = {int(pages.size() - 1), 0, 0};
        }
        PackSize& used = pages[size_t(place.page)].used;
        used.width = std::max(used.width, place.x + s.width);
        used.height = std::max(used.height, place.y + s.height);
    }
    for (const Page& p : pages) layout.pages.push_back(p.used);
    return layout;
}

// The rectangle has to lie within the image; nothing here checks it.
Image Image::Crop(int x, int y, int w, int h) const
{
    Image out;
    out.width = w;
    out.height = h;
    out.pixels.resize(size_t(w) * size_t(h));
    for (int j = 0; j < h; ++j)
        std::copy_n(pixels.begin() + ptrdiff_t(size_t(y + j) * size_t(width) + size_t(x)), w,
                    out.pixels.begin() + ptrdiff_t(size_t(j) * size_t(w)));
    return out;
}

int TexturePacker::Add(TexturePageWriter& pages, Image image)
{
    // The entry's fields are int16_t, so 32767 is the largest size they can hold.
    if (image.width < 1 || image.height < 1 || image.width > 32767 || image.height > 32767)
        throw std::invalid_argument("an image of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                                    " cannot go on a texture page");
    PageEntrySpec e;
    e.source_width = e.target_width = e.bounding_width = int16_t(image.width);
    e.source_height = e.target_height = e.bounding_height = int16_t(image.height);
    const int entry = pages.AddEntry(e);
    images_.emplace_back(entry, std::move(image));
    return entry;
}

void TexturePacker::Pack(TexturePageWriter& pages, int side)
{
    std::vector<PackSize> sizes;
    // sizes, layout.places and images_ run in parallel: position i is the same image in all three.
    for (const auto& [entry, image] : images_) sizes.push_back({image.width, image.height});
    const PackLayout layout = ShelfPack(sizes, side);
    // Pages in RGBA bytes, transparent black where no image lies.
    std::vector<std::vector<uint8_t>> rgba;
    for (const PackSize& p : layout.pages) rgba.emplace_back(size_t(p.width) * size_t(p.height) * 4, 0);
    for (size_t i = 0; i < images_.size(); ++i) {
        const Image& image = images_[i].second;
        const PackPlace& at = layout.places[i];
        std::vector<uint8_t>& page = rgba[size_t(at.page)];
        const size_t page_width = size_t(layout.pages[size_t(at.page)].width);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const uint32_t c = image.At(x, y);
                uint8_t* d = &page[((size_t(at.y + y) * page_width) + size_t(at.x + x)) * 4];
                // Pixels hold alpha in the top byte, then red, green and blue, while the page
                // wants bytes in RGBA order: 0x80FF4020 becomes FF 40 20 80.
                d[0] = uint8_t(c >> 16);
                d[1] = uint8_t(c >> 8);
                d[2] = uint8_t(c);
                d[3] = uint8_t(c >> 24);
            }
    }
    std::vector<int> page_ids;
    for (size_t p = 0; p < layout.pages.size(); ++p) {
        uint8_t* png = nullptr;
        size_t size = 0;
        if (!PNG_Encode(rgba[p].data(), layout.pages[p].width, layout.pages[p].height, &png, &size))
            throw std::runtime_error("cannot encode a texture page");
        // The vector copies the encoded bytes, so the encoder's buffer can be freed right after.
        page_ids.push_back(pages.AddPage(std::vector<uint8_t>(png, png + size)));
        MM_FREE(png);
        // Drops the page's raw pixels once encoded, so they do not pile up beside the PNG data.
        rgba[p] = {};
    }
    for (size_t i = 0; i < images_.size(); ++i) {
        // The entry is read back and only its placement changed, which keeps the sizes that Add
        // stored.
        PageEntrySpec e = pages.Entry(images_[i].first);
        e.source_x = int16_t(layout.places[i].x);
        e.source_y = int16_t(layout.places[i].y);
        // The layout counts its pages from 0, while the entry needs the number AddPage returned
        // for that page.
        e.page = int16_t(page_ids[size_t(layout.places[i].page)]);
        pages.SetEntry(images_[i].first, e);
    }
    // Starts the next batch empty, so a later Pack does not place these images again.
    images_.clear();
}
