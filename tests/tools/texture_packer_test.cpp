// Shelf packing of images onto shared texture pages: every image lies inside
// its page, no two overlap (a gap of one pixel between them), pages stay
// within their side, and an image larger than a page gets one of its own.
#include <gtest/gtest.h>

#include <vector>

#include "image_writers.h"
#include "texture_packer.h"

namespace {

bool Apart(const PackSize& a, const PackPlace& pa, const PackSize& b, const PackPlace& pb)
{
    // At least one pixel of gap on some axis.
    return pa.page != pb.page || pa.x + a.width + 1 <= pb.x || pb.x + b.width + 1 <= pa.x ||
           pa.y + a.height + 1 <= pb.y || pb.y + b.height + 1 <= pa.y;
}

void ExpectSoundLayout(const std::vector<PackSize>& images, const PackLayout& layout, int side)
{
    ASSERT_EQ(layout.places.size(), images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const PackPlace& p = layout.places[i];
        ASSERT_GE(p.page, 0);
        ASSERT_LT(size_t(p.page), layout.pages.size());
        const PackSize& page = layout.pages[size_t(p.page)];
        EXPECT_GE(p.x, 0);
        EXPECT_GE(p.y, 0);
        EXPECT_LE(p.x + images[i].width, page.width) << "image " << i;
        EXPECT_LE(p.y + images[i].height, page.height) << "image " << i;
        if (images[i].width <= side && images[i].height <= side) {
            EXPECT_LE(page.width, side);
            EXPECT_LE(page.height, side);
        }
        for (size_t j = 0; j < i; ++j)
            EXPECT_TRUE(Apart(images[i], p, images[j], layout.places[j])) << "images " << j << " and " << i;
    }
}

TEST(ShelfPack, ManyImagesShareAPageWithoutOverlap)
{
    std::vector<PackSize> images;
    for (int i = 0; i < 200; ++i) images.push_back({8 + (i * 37) % 90, 6 + (i * 53) % 70});
    const PackLayout layout = ShelfPack(images, 2048);
    ExpectSoundLayout(images, layout, 2048);
    EXPECT_EQ(layout.pages.size(), 1u);
}

TEST(ShelfPack, ShelvesGoTallestFirstLeftToRight)
{
    // Heights 10, 30, 20: the 30 opens the first shelf at the top left.
    const std::vector<PackSize> images = {{5, 10}, {7, 30}, {9, 20}};
    const PackLayout layout = ShelfPack(images, 64);
    ASSERT_EQ(layout.pages.size(), 1u);
    EXPECT_EQ(layout.places[1].x, 0);
    EXPECT_EQ(layout.places[1].y, 0);
    EXPECT_EQ(layout.places[2].x, 8);  // 7 wide + 1 of gap
    EXPECT_EQ(layout.places[2].y, 0);
    EXPECT_EQ(layout.places[0].x, 18);
    EXPECT_EQ(layout.places[0].y, 0);
    // The page is cropped to what it holds.
    EXPECT_EQ(layout.pages[0].width, 23);
    EXPECT_EQ(layout.pages[0].height, 30);
}

TEST(ShelfPack, FullPagesOpenNewOnesAndTooLargeImagesGoAlone)
{
    std::vector<PackSize> images(20, PackSize{30, 30});
    images.push_back({100, 20});  // wider than a page of 64
    images.push_back({10, 10});
    const PackLayout layout = ShelfPack(images, 64);
    ExpectSoundLayout(images, layout, 64);
    // Four 30x30 images fit a 64x64 page (two shelves of two).
    int on_first = 0;
    for (size_t i = 0; i < 20; ++i) on_first += layout.places[i].page == layout.places[0].page;
    EXPECT_EQ(on_first, 4);
    const PackPlace& big = layout.places[20];
    EXPECT_EQ(big.x, 0);
    EXPECT_EQ(big.y, 0);
    EXPECT_EQ(layout.pages[size_t(big.page)].width, 100);
    EXPECT_EQ(layout.pages[size_t(big.page)].height, 20);
    for (size_t i = 0; i < images.size(); ++i) {
        if (i != 20) {
            EXPECT_NE(layout.places[i].page, big.page) << "image " << i << " shares the oversized page";
        }
    }
}

TEST(ShelfPack, ExactFitUsesTheWholeSide)
{
    // 32 + 1 + 31 = 64: two images fill a shelf with no room for a gap after the last;
    // of equal heights the wider goes first.
    const std::vector<PackSize> images = {{31, 64}, {32, 64}};
    const PackLayout layout = ShelfPack(images, 64);
    ASSERT_EQ(layout.pages.size(), 1u);
    EXPECT_EQ(layout.places[1].x, 0);
    EXPECT_EQ(layout.places[0].x, 33);
    EXPECT_EQ(layout.pages[0].width, 64);
    EXPECT_EQ(layout.pages[0].height, 64);
}

TEST(TexturePacker, FillsInTheEntriesItReserved)
{
    TexturePageWriter pages;
    const int own = pages.AddImage(std::vector<uint8_t>{1, 2, 3}, 4, 4);  // a page of its own first
    TexturePacker packer;
    Image a{16, 8, std::vector<uint32_t>(16 * 8, 0xFF0000FFu)};
    Image b{4, 12, std::vector<uint32_t>(4 * 12, 0xFF00FF00u)};
    const int ea = packer.Add(pages, a);
    const int eb = packer.Add(pages, b);
    packer.Pack(pages, 64);
    EXPECT_EQ(pages.Entry(own).page, 0);
    const PageEntrySpec& pa = pages.Entry(ea);
    const PageEntrySpec& pb = pages.Entry(eb);
    EXPECT_EQ(pa.page, 1);
    EXPECT_EQ(pb.page, 1);
    // b is taller, so it opens the shelf.
    EXPECT_EQ(pb.source_x, 0);
    EXPECT_EQ(pa.source_x, 5);
    EXPECT_EQ(pa.source_y, 0);
    EXPECT_EQ(pa.source_width, 16);
    EXPECT_EQ(pa.source_height, 8);
    EXPECT_EQ(pa.bounding_width, 16);
    EXPECT_EQ(pa.target_height, 8);
}

}  // namespace
