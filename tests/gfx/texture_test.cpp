// The texture table and CTexture records on the recording fake: slot reuse,
// sizes and texture-coordinate scales, power-of-two rounding, RAW blocks,
// on-demand creation, the entry-handle registry and the embedded images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/memory/memory.h"
#include "fake_fixture.h"
#include "gfx/textures/embedded_image.h"
#include "gfx/images/image_codecs.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_copy.h"
#include "gfx/textures/texture_page.h"
#include "../support/hostile_files.h"

namespace {

// Textures are made here from plain sizes, pixel blocks, PNG files, coverage bytes and an embedded
// table, then read, written, bound and unloaded. Most tests create a texture by id, look up its
// CTexture with GR_Texture_Get and inspect the sides, the pixel copy or the fake device's copy. A
// refused image shows up as a null record. The size override is shared state, so the fixture
// clears it after each test. The handle test at the end needs no device and uses only the page
// entry registry and the named image table.
class Textures : public FakeGraphics {
protected:
    void TearDown() override
    {
        // Doing this in TearDown clears the override even when a failed ASSERT leaves the test
        // early.
        Texture_SetMaxSizeOverride(0);
        FakeGraphics::TearDown();
    }
};

TEST_F(Textures, FreedSlotsAreReusedFirstAndTheTableGrowsByOne)
{
    // Ids 0 to 4 fill five slots. After slot 3 is freed, the next create takes it and the count
    // stays 5; only the create after that grows the table to 6.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(GR_Texture_Create(4, 4, false, false, 0), i);
    GR_Texture_Free(3);
    EXPECT_FALSE(GR_Texture_Exists(3));
    EXPECT_EQ(GR_Texture_Create(4, 4, false, false, 0), 3);
    EXPECT_EQ(GR_Texture_Count(), 5);
    EXPECT_EQ(GR_Texture_Create(4, 4, false, false, 0), 5);
    EXPECT_EQ(GR_Texture_Count(), 6);
    GR_Texture_Free(99);  // unknown: nothing
    int id = 2;
    // Release takes a pointer so that it can set the caller's id to -1, which keeps that variable
    // from naming a freed slot.
    GR_Texture_Release(&id);
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(GR_Texture_Exists(2));
}

TEST_F(Textures, SizesRoundToPowersOfTwoExceptRenderTargets)
{
    // Each side goes up to the next power of two: 300 becomes 512 and 70 becomes 128.
    const int a = GR_Texture_Create(300, 70, false, false, 0);
    EXPECT_EQ(GR_Texture_Get(a)->width, 512);
    EXPECT_EQ(GR_Texture_Get(a)->height, 128);
    const int b = GR_Texture_Create(100, 70, false, false, 0);
    // GR_Texture_GetWidth gives the image's share of the texture, not texels: 100 / 128 = 0.78125.
    // An unknown id gives 1.
    EXPECT_FLOAT_EQ(GR_Texture_GetWidth(b), 100.0f / 128.0f);
    EXPECT_FLOAT_EQ(GR_Texture_GetWidth(12345), 1.0f);
    const int t = GR_Texture_Create(300, 70, true, false, 0);
    EXPECT_EQ(GR_Texture_Get(t)->width, 300);
    EXPECT_EQ(GR_Texture_Get(t)->height, 70);
    EXPECT_NE(GR_Texture_Get(t)->target, nullptr);
    // The override caps the rounded side, so 300 gives 256 where it gave 512 above.
    Texture_SetMaxSizeOverride(256);
    const int c = GR_Texture_Create(300, 70, false, false, 0);
    EXPECT_EQ(GR_Texture_Get(c)->width, 256);
    // Zero rounds to 1, so an empty side still yields a usable size.
    EXPECT_EQ(Texture_PowerOfTwo(0), 1);
    EXPECT_EQ(Texture_PowerOfTwo(1), 1);
}

TEST_F(Textures, RawBlocksAreSwappedInPlaceAndUploaded)
{
    // Builds a block of a four-byte tag, three 32-bit words (width 1, height 1, kind) and the
    // texels, which therefore start at byte 16.
    auto raw = [](uint32_t kind, std::vector<uint8_t> texels) {
        std::vector<uint8_t> b(16);
        std::memcpy(b.data(), "RAW ", 4);
        const uint32_t header[3] = {1, 1, kind};
        std::memcpy(b.data() + 4, header, 12);
        b.insert(b.end(), texels.begin(), texels.end());
        return b;
    };
    std::vector<uint8_t> k0 = raw(0, {0x11, 0x22, 0x33, 0x44});
    const int id0 = GR_Texture_CreateFromPixels(1, 1, k0.data(), (uint32_t)k0.size());
    // Kind 0 holds four bytes per texel. The first and third change places in the caller's own
    // buffer, so the block is modified by the call.
    EXPECT_EQ(k0[16], 0x33);
    EXPECT_EQ(k0[18], 0x11);
    ASSERT_NE(GR_Texture_Get(id0), nullptr);
    EXPECT_EQ(GR_Texture_Get(id0)->pixels[0], 0x44112233u);  // bytes 33 22 11 44

    std::vector<uint8_t> k1 = raw(1, {0x34, 0x12});
    const int id1 = GR_Texture_CreateFromPixels(1, 1, k1.data(), (uint32_t)k1.size());
    uint16_t stored;
    std::memcpy(&stored, k1.data() + 16, 2);
    // Kind 1 holds one 16-bit word per texel: bytes 34 12 read as 0x1234, and its four hex digits
    // come back in reverse order.
    EXPECT_EQ(stored, 0x4321);
    EXPECT_EQ(GR_Texture_Get(id1)->format, kTextureFormatARGB4444);

    std::vector<uint8_t> k2 = raw(2, {0, 0, 0, 0});
    // Kind 2 is refused although the block is long enough for a four-byte texel.
    EXPECT_EQ(GR_Texture_Get(GR_Texture_CreateFromPixels(1, 1, k2.data(), (uint32_t)k2.size())), nullptr);
    // A block shorter than its header says is refused, not read past.
    std::vector<uint8_t> short_block = raw(0, {1, 2});
    EXPECT_EQ(GR_Texture_Get(GR_Texture_CreateFromPixels(1, 1, short_block.data(), (uint32_t)short_block.size())),
              nullptr);
}

TEST_F(Textures, PagesKeepTheirImageSizeAndCopiesReadTheirPixels)
{
    const uint8_t rgba[3 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                     1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(PNG_Encode(rgba, 3, 2, &png, &size));
    const int id = GR_Texture_CreateFromPage(png, (uint32_t)size);
    CTexture* t = GR_Texture_Get(id);
    ASSERT_NE(t, nullptr);
    // A page is not rounded up: 3 stays 3 where a plain create would give 4, so the image fills
    // the texture and the scale is 1.
    EXPECT_EQ(t->width, 3);
    EXPECT_FLOAT_EQ(GR_Texture_GetWidth(id), 1.0f);
    EXPECT_NE(t->device_texture, nullptr);
    // Reading 2 x 2 at x = 2: the column past the texture is zero.
    uint32_t* block = GR_Texture_ReadRect(t, 2, 0, 2, 2);
    ASSERT_NE(block, nullptr);
    // The source bytes are RGBA and the stored words ARGB. Column 2 of row 0 is blue, 0xFF0000FF;
    // column 2 of row 1 is 9, 10, 11, 12, giving 0x0C090A0B.
    EXPECT_EQ(block[0], 0xFF0000FFu);
    EXPECT_EQ(block[1], 0u);
    EXPECT_EQ(block[2], 0x0C090A0Bu);
    const uint32_t write[2] = {0xAABBCCDDu, 0x11223344u};
    // Writes two texels at column 0 of row 1, which are indexes 3 and 4 in a texture 3 wide. One
    // is checked in the pixel copy and the other on the device, as both must be updated.
    GR_Texture_WriteRect(write, t, 0, 1, 2, 1);
    EXPECT_EQ(t->pixels[3], 0xAABBCCDDu);
    int w = 0, h = 0;
    EXPECT_EQ(FakeDevice::TexturePixels(t->device_texture, &w, &h)[4], 0x11223344u);
    // The read block and the encoded PNG belong to the caller and are released with MM_FREE.
    MM_FREE(block);
    MM_FREE(png);
    // Only the first four bytes match a PNG signature, so decoding has to fail.
    const uint8_t junk[8] = {0x89, 'P', 'N', 'G', 1, 2, 3, 4};
    EXPECT_EQ(GR_Texture_Get(GR_Texture_CreateFromPage(const_cast<uint8_t*>(junk), 8)), nullptr);
}

// An image file made one texture of its own size (the splash) keeps a
// texture's side, though the decoders take a longer strip: in either
// creation mode it is refused from its header, at the side and one past.
TEST_F(Textures, AnImageFilePastATexturesSideIsNoTexture)
{
    for (const bool on_demand : {false, true}) {
        Texture_SetOnDemand(on_demand);
        // A side of 16384 is accepted and 16385 refused; width and height are each tried past the
        // limit.
        for (const auto& [w, h, made] : {std::tuple{18000u, 8u, false}, std::tuple{8u, 16385u, false},
                                         std::tuple{16384u, 8u, true}}) {
            std::string png = hostile::Png(w, h);
            const int id = GR_Texture_CreateFromPage(reinterpret_cast<uint8_t*>(png.data()), uint32_t(png.size()));
            EXPECT_EQ(GR_Texture_Get(id) != nullptr, made) << w << " x " << h << (on_demand ? " on demand" : "");
            if (id >= 0) GR_Texture_Free(id);
        }
    }
    // The mode is shared state that this fixture's TearDown does not restore.
    Texture_SetOnDemand(false);
}

TEST_F(Textures, OnDemandRecordsAreCreatedAtFirstUseAndUnloaded)
{
    Texture_SetOnDemand(true);
    const int id = GR_Texture_Create(3, 2, false, false, 0);
    CTexture* t = GR_Texture_Get(id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 3);  // sides kept in on-demand mode
    EXPECT_EQ(t->device_texture, nullptr);
    // The first bind makes the device texture and counts one swap.
    Texture_BindToStage(0, t);
    EXPECT_NE(t->device_texture, nullptr);
    EXPECT_EQ(Texture_SwapCount(), 1);
    Texture_BindToStage(0, t);
    EXPECT_EQ(Texture_SwapCount(), 1);  // the same texture again is not a swap
    // The flush drops the device texture but keeps the record, so t stays valid for the upload
    // below.
    Texture_FlushAll();
    EXPECT_EQ(t->device_texture, nullptr);
    const uint32_t pixels[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(Texture_Upload(t, 0, 3, 2, pixels));  // made again from the pixel copy
    ASSERT_NE(t->device_texture, nullptr);
    int w = 0, h = 0;
    // Index 5 is the last of the 3 x 2 texels, so a match shows the upload reached the end of the
    // second row.
    EXPECT_EQ(FakeDevice::TexturePixels(t->device_texture, &w, &h)[5], 6u);
}

TEST_F(Textures, AlphaTexturesAreWhiteWithCoverage)
{
    const uint8_t coverage[2] = {0, 200};
    const int id = GR_Texture_CreateFromAlpha(2, 1, coverage);
    ASSERT_TRUE(GR_Texture_Exists(id));
    // Coverage 200 is 0xC8 and becomes the alpha byte; the colour bytes are all 0xFF.
    EXPECT_EQ(GR_Texture_Get(id)->pixels[1], 0xC8FFFFFFu);
    EXPECT_EQ(GR_Texture_CreateFromAlpha(0, 1, coverage), -1);
}

TEST_F(Textures, RunnerImagesBecomeTexturesOnRequest)
{
    const uint8_t rgba[4] = {9, 8, 7, 255};
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(PNG_Encode(rgba, 1, 1, &png, &size));
    std::vector<uint8_t> table(256, 0);
    // The header gives the image count, then the size and offset of the one entry. The offset is
    // 256 because the PNG is appended after the 256 zeroed bytes.
    const uint32_t header[3] = {1, (uint32_t)size, 256};
    std::memcpy(table.data(), header, sizeof header);
    table.insert(table.end(), png, png + size);
    MM_FREE(png);
    ASSERT_TRUE(EmbeddedImage_Register(table.data(), table.size()));
    const int id = EmbeddedImage_CreateTexture(0);
    ASSERT_TRUE(GR_Texture_Exists(id));
    EXPECT_EQ(GR_Texture_Get(id)->pixels[0], 0xFF090807u);
    // The table holds one image, so index 1 is already past the end.
    EXPECT_EQ(EmbeddedImage_CreateTexture(1), -1);
    // An entry reaching past the table is refused.
    const uint32_t bad[3] = {1, 4096, 256};
    // The entry now claims 4096 bytes from offset 256, ending at 4352, well past the small table.
    // The failed call also leaves no images registered, so the earlier table is not kept.
    std::memcpy(table.data(), bad, sizeof bad);
    EXPECT_FALSE(EmbeddedImage_Register(table.data(), table.size()));
    EXPECT_EQ(EmbeddedImage_Count(), 0);
    EmbeddedImage_Reset();
}

TEST(TextureHandles, ValuesAboveTheLimitNameEntriesNeverAddresses)
{
    TexturePage_Reset();
    TexturePageEntry a{}, b{};
    const int64_t ha = TexturePage_Handle(&a), hb = TexturePage_Handle(&b);
    // Handles lie above the id limit so that one number can carry either a texture id or an entry
    // handle, and TextureRef_FromValue can tell them apart.
    EXPECT_GT(ha, kTextureIdLimit);
    EXPECT_NE(ha, hb);
    // Asking again for the same entry returns its existing handle.
    EXPECT_EQ(TexturePage_Handle(&a), ha);
    EXPECT_EQ(TexturePage_FromHandle(hb), &b);
    EXPECT_EQ(TextureRef_FromValue(ha).entry, &a);
    EXPECT_EQ(TextureRef_FromValue(16384).entry, nullptr);
    EXPECT_EQ(TextureRef_FromValue(16384).id, 16384);
    EXPECT_EQ(TextureRef_FromValue(-1).id, -1);
    EXPECT_EQ(TextureRef_FromValue((int64_t)(uintptr_t)&a).entry, nullptr);  // an address is no handle
    // Once an entry is forgotten, its old handle resolves to null and not to a stale pointer.
    TexturePage_Forget(&a);
    EXPECT_EQ(TexturePage_FromHandle(ha), nullptr);

    const EmbeddedImage images[2] = {{"sparkle_big", &a}, {"smoke", &b}};
    EMBI_SetTable(images, 2);
    EXPECT_EQ(EMBI_Find("smoke", false)->entry, &b);
    // With false the whole name must match; with true, part of the name is enough to find
    // sparkle_big.
    EXPECT_EQ(EMBI_Find("sparkle", false), nullptr);
    EXPECT_EQ(EMBI_Find("sparkle", true)->entry, &a);
    // The registry holds pointers to the local entries, so it is emptied before they go out of
    // scope.
    TexturePage_Reset();
}

}  // namespace
