// Textured quads on the recording fake: vertex positions, texture
// coordinates, colours and corner ids of the draws, page-entry part clipping
// and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fake_fixture.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_draw.h"
#include "gfx/textures/texture_page.h"

namespace {

class Quads : public FakeGraphics {
protected:
    int tex = -1;
    void SetUp() override
    {
        FakeGraphics::SetUp();
        tex = GR_Texture_Create(64, 32, false, false, 0);  // image 64 x 32 on a 64 x 32 texture
    }
    // The vertices of everything drawn since the log was cleared.
    std::vector<VertexColourTex> Drawn()
    {
        GraphicsFlush();
        std::vector<VertexColourTex> out;
        for (const FakeDraw& d : fake->draws) {
            if (d.stride != sizeof(VertexColourTex)) continue;
            const auto* v = reinterpret_cast<const VertexColourTex*>(d.vertices.data());
            out.insert(out.end(), v, v + d.vertices.size() / sizeof(VertexColourTex));
        }
        return out;
    }
    TexturePageEntry Entry() const
    {
        // A 20 x 10 frame trimmed to 10 x 8 at (5, 2), stored at (16, 4) on the page.
        return TexturePageEntry{16, 4, 10, 8, 5, 2, 10, 8, 20, 10, (int16_t)tex};
    }
};

TEST_F(Quads, PlainDrawCarriesCornerIdsInVertexOrder)
{
    GR_Texture_SetCornerIds(true);
    ASSERT_TRUE(GR_Texture_Draw(tex, 10, 20));
    const std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    const uint32_t white = 0xFFFFFFFFu;
    const uint32_t expected[6] = {white & ~0x10001u, (white & ~0x10000u), (white & ~0x1u), (white & ~0x1u), white,
                                  white & ~0x10001u};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i].colour, expected[i]) << i;
    EXPECT_FLOAT_EQ(v[0].x, 10);
    EXPECT_FLOAT_EQ(v[2].x, 74);
    EXPECT_FLOAT_EQ(v[2].y, 52);
    EXPECT_FLOAT_EQ(v[2].u, 1.0f);
}

TEST_F(Quads, ExtDrawScalesAboutTheOriginAndRotatesCounterClockwise)
{
    ASSERT_TRUE(GR_Texture_DrawExt(tex, 32, 16, 100, 100, 2, 1, 0, 0x0000FF, 0.5f));
    std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 36);
    EXPECT_FLOAT_EQ(v[0].y, 84);
    EXPECT_FLOAT_EQ(v[2].x, 164);
    EXPECT_EQ(v[0].colour, 0x7FFF0000u);
    fake->draws.clear();
    // A quarter turn: the right edge of the box points up the screen.
    ASSERT_TRUE(GR_Texture_DrawExt(tex, 0, 0, 100, 100, 1, 1, (float)M_PI / 2, 0xFFFFFF, 1));
    v = Drawn();
    EXPECT_NEAR(v[1].x, 100, 1e-3);   // top-right corner (64, 0) lands at (100, 36)
    EXPECT_NEAR(v[1].y, 36, 1e-3);
}

// Only quads whose four corners are opaque white let the device skip the colour.
TEST_F(Quads, OnlyOpaqueWhiteQuadsDrawAsWhite)
{
    struct Case {
        uint32_t colour;
        float alpha;
        bool white;
    } cases[] = {{0xFFFFFF, 1, true}, {0xFFFFFF, 0.5f, false}, {0xFFFFFE, 1, false}};
    for (const Case& c : cases) {
        fake->draws.clear();
        ASSERT_TRUE(GR_Texture_DrawExt(tex, 0, 0, 10, 10, 1, 1, 0, c.colour, c.alpha));
        GraphicsFlush();
        ASSERT_EQ(fake->draws.size(), 1u);
        EXPECT_EQ(fake->draws[0].white, c.white) << std::hex << c.colour << " alpha " << c.alpha;
    }
    for (bool corner_ids : {false, true}) {  // the ids take bits of the colour
        GR_Texture_SetCornerIds(corner_ids);
        fake->draws.clear();
        ASSERT_TRUE(GR_Texture_Draw(tex, 10, 20));
        GraphicsFlush();
        ASSERT_EQ(fake->draws.size(), 1u);
        EXPECT_EQ(fake->draws[0].white, !corner_ids);
    }
    GR_Texture_SetCornerIds(false);
}

TEST_F(Quads, EmptySlotsAreDrawnAsEightByEightAndEntriesGetSidesOfOne)
{
    const int empty = GR_Texture_Create(0, 0, false, false, 0);
    ASSERT_TRUE(GR_Texture_DrawExt(empty, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(GR_Texture_Entry(empty)->width, 8);
    EXPECT_FLOAT_EQ(GR_Texture_Entry(empty)->inverse_width, 0.125f);
    TexturePageEntry e = Entry();
    e.target_width = 0;
    ASSERT_TRUE(GR_Texture_DrawPageEntry(&e, 0, 0));
    EXPECT_EQ(e.target_width, 1);
}

TEST_F(Quads, PageEntryPartsAreClippedToTheStoredRectangle)
{
    TexturePageEntry e = Entry();
    // Starting 5 texels left of the stored rectangle with xscale 1.5: moved trunc(7.5) = 7 right, 5 narrower.
    ASSERT_TRUE(GR_Texture_DrawPageEntryPart(&e, 0, 2, 12, 8, 100, 50, 1.5f, 1, 0, 0xFFFFFF, 1));
    std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 107);
    EXPECT_FLOAT_EQ(v[1].x, 107 + 7 * 1.5f);    // part order: TL, TR, BL, TR, BR, BL
    EXPECT_FLOAT_EQ(v[0].u, 16.0f / 64);
    EXPECT_FLOAT_EQ(v[1].u, 23.0f / 64);
    EXPECT_FLOAT_EQ(v[2].y, 58);
    fake->draws.clear();
    // Wholly outside the stored rectangle: nothing, but still an answer of true.
    EXPECT_TRUE(GR_Texture_DrawPageEntryPart(&e, 16, 0, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_TRUE(GR_Texture_DrawPageEntryGeneral(&e, 0, 0, 3, 10, 0, 0, 1, 1, 0, 1, 2, 3, 4, 1));
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(Quads, RefusalsDrawNothing)
{
    TexturePageEntry e = Entry();
    EXPECT_FALSE(GR_Texture_DrawPageEntryTiled(&e, 0, 0, 0, 0, -1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_Texture_Draw(77, 0, 0));
    EXPECT_FALSE(GR_Texture_DrawPageEntry(nullptr, 0, 0));
    e.texture = 55;
    EXPECT_FALSE(GR_Texture_DrawPageEntryExt(&e, 0, 0, 0, 0, 1, 1, 0, 0, 1));
    EXPECT_FALSE(GR_Texture_DrawTiled(tex, 0, 0, 0, 0, 0.001f, 1, true, true, 0, 0, 100, 100, 0xFFFFFF, 1));
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(Quads, TiledDrawsCoverTheArea)
{
    // 64 x 32 tiles over a 100 x 40 area from x = 10: columns at -54, 10, 74; rows at 0 and 32.
    ASSERT_TRUE(GR_Texture_DrawTiled(tex, 0, 0, 10, 0, 1, 1, true, true, 0, 0, 100, 40, 0xFFFFFF, 1));
    GraphicsFlush();
    int fans = 0;
    for (const FakeDraw& d : fake->draws) fans += d.type == PT_TRIANGLEFAN ? 1 : 0;
    EXPECT_EQ(fans, 6);
    fake->draws.clear();
    TexturePageEntry e = Entry();
    GR_SetVisibleRect(0, 0, 100, 40, 0);
    ASSERT_TRUE(GR_Texture_DrawPageEntryTiled(&e, 0, 0, 0, 0, 1, 1, true, false, 0, 0, 0, 0, 0xFFFFFF, 1));
    // Columns = trunc((100 + 20 - 1) / 20) + 2 = 7, one row: 42 vertices.
    EXPECT_EQ(Drawn().size(), 42u);
}

// An area of more tiles than a draw lays (a room 100,000 pixels a side in
// tiles of 4 x 2) is drawn where the view shows it, tile for tile as the
// whole area would be there; it drew nothing.
TEST_F(Quads, ATiledAreaPastTheTileBoundIsDrawnWhereTheViewShowsIt)
{
    GR_SetVisibleRect(1000, 2000, 64, 64, 0);
    ASSERT_TRUE(GR_Texture_DrawTiled(tex, 0, 0, 2, 1, 0.0625f, 0.0625f, true, true, 0, 0, 100000, 100000, 0xFFFFFF, 1));
    const std::vector<VertexColourTex> v = Drawn();
    ASSERT_FALSE(v.empty());
    EXPECT_LT(v.size(), 6u * 20 * 40) << "more tiles than the view shows";
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (const VertexColourTex& c : v) {
        // On the grid of the whole area: x = 2 + 4k, y = 1 + 2k.
        EXPECT_EQ(std::fmod(c.x - 2, 4.0f), 0.0f) << c.x;
        EXPECT_EQ(std::fmod(c.y - 1, 2.0f), 0.0f) << c.y;
        left = std::min(left, c.x), right = std::max(right, c.x);
        top = std::min(top, c.y), bottom = std::max(bottom, c.y);
    }
    // The view is covered.
    EXPECT_LE(left, 1000);
    EXPECT_GE(right, 1064);
    EXPECT_LE(top, 2000);
    EXPECT_GE(bottom, 2064);
}

// A tiled axis takes only its position's phase: tiles at 1.5e9, 3e9 or 1e30
// (multiples of the 64-pixel tile in single precision) cover the area as
// tiles at 0 do. A far untiled axis, or a NaN or infinite one, draws nothing.
TEST_F(Quads, TiledDrawsFarOffCoverTheAreaAsNearby)
{
    auto drawn = [&](float x, float y, bool tile_y) {
        fake->draws.clear();
        GR_Texture_DrawTiled(tex, 0, 0, x, y, 1, 1, true, tile_y, 0, 0, 100, 40, 0xFFFFFF, 1);
        GraphicsFlush();
        return Drawn();
    };
    const std::vector<VertexColourTex> near = drawn(0, 0, true);
    ASSERT_FALSE(near.empty());
    for (const float x : {1.5e9f, -1.5e9f, 3e9f, 1e30f, -1e30f}) {
        const std::vector<VertexColourTex> far = drawn(x, 0, true);
        ASSERT_EQ(far.size(), near.size()) << x;
        for (size_t i = 0; i < far.size(); ++i) EXPECT_EQ(far[i].x, near[i].x) << x << " vertex " << i;
        EXPECT_EQ(drawn(0, x, true).size(), near.size()) << x;
    }
    EXPECT_FALSE(drawn(0, 0, false).empty());
    for (const float y : {1.5e9f, 1e30f, std::nanf(""), INFINITY}) EXPECT_TRUE(drawn(0, y, false).empty()) << y;
    for (const float x : {std::nanf(""), -INFINITY}) EXPECT_TRUE(drawn(x, 0, true).empty()) << x;
}

}  // namespace
