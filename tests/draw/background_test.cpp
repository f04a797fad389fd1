// Backgrounds from BGND records of both generations, the table, run-time
// backgrounds, copies of page images stored at a reduced size; the image
// chunks (TXTR page numbers, EMBI); and a data file built from a manifest
// whose sprites and backgrounds come from PNG files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "core/system/console.h"
#include "fixture.h"
#include "gfx/images/bitmap.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "manifest.h"

namespace {

class Backgrounds : public DrawTest {};

BackgroundSpec Bg(const std::string& name, int entry)
{
    BackgroundSpec b;
    b.name = name;
    b.entry = entry;
    return b;
}

TEST_F(Backgrounds, FirstGenerationRecordsHaveNoTileSet)
{
    Assets a;
    const int e = a.pages.AddImage(SolidPNG(32, 16, 0x102030FFu), 32, 16);
    BackgroundSpec sky = Bg("sky", e);
    sky.transparent = true;
    // The empty first slot still counts: the table has two places, "sky" keeps index 1, and index
    // 0 does not exist.
    a.backgrounds = {std::nullopt, sky};
    ASSERT_TRUE(Load(a.Build())) << Error();
    EXPECT_EQ(Background_Count(), 2);
    EXPECT_FALSE(Background_Exists(0));
    EXPECT_STREQ(Background_GetName(0), "<undefined>");
    EXPECT_EQ(Background_Find("sky"), 1);
    CBackground* b = Background_Get(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetWidth(), 32);
    EXPECT_EQ(b->GetHeight(), 16);
    EXPECT_TRUE(b->transparent);
    EXPECT_EQ(b->tile_count, 0);
    EXPECT_EQ(b->GetTexturePageEntry().entry, b->entry);
    ASSERT_TRUE(b->Draw(5, 6));
    const std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    // The third vertex lies on the right edge: drawn at x 5 with a width of 32, it ends at 37. The
    // six vertices are two triangles.
    EXPECT_FLOAT_EQ(v[2].x, 37);
    EXPECT_TRUE(Background_Delete(1));
    // Deleting empties the slot but keeps the table's length, so index 1 now behaves like the hole
    // at index 0.
    EXPECT_STREQ(Background_GetName(1), "<undefined>");
    // The destination comes first and the source second.
    EXPECT_FALSE(Background_Assign(0, 1));   // empty source
    EXPECT_FALSE(Background_Assign(5, 0));   // out of range
    EXPECT_EQ(Background_Duplicate(1), -1);
}

TEST_F(Backgrounds, SecondGenerationTileSetsFromVersionTwo)
{
    Assets a;
    a.second = true;
    const int e = a.pages.AddImage(SolidPNG(16, 16, 0xFFFFFFFFu), 16, 16);
    BackgroundSpec v1 = Bg("plain", e);
    v1.version = 1;
    v1.tile_width = 99;  // not written for version 1
    BackgroundSpec tiles = Bg("tiles", e);
    tiles.tile_width = 8;
    tiles.tile_height = 8;
    tiles.columns = 2;
    tiles.frames_per_tile = 2;
    tiles.tile_count = 3;
    // The value needs more than 32 bits. If it were read or written as 32 bits, only 5 would come
    // back.
    tiles.frame_time = 0x100000000LL + 5;
    // Three tiles of two frames each make six cells.
    tiles.frame_table = {0, 1, 2, 3, 1, 0};
    a.backgrounds = {v1, tiles};
    ASSERT_TRUE(Load(a.Build())) << Error();
    EXPECT_EQ(Background_Get(0)->tile_width, 0);
    const CBackground* t = Background_Get(1);
    EXPECT_EQ(t->tile_width, 8);
    EXPECT_EQ(t->tile_count, 3);
    EXPECT_EQ(t->frame_time, 0x100000005LL);
    ASSERT_NE(t->frame_table, nullptr);
    uint32_t cell;
    // The cell is copied out bytewise, so the check does not depend on how the table is aligned
    // within the file's data. Cell 3 of the list above holds 3.
    std::memcpy(&cell, t->frame_table + 3, 4);
    EXPECT_EQ(cell, 3u);
}

TEST_F(Backgrounds, DuplicatingAHalfSizePageImage)
{
    Assets a;
    // The 16 x 8 frame was stored at 8 x 4 on its page.
    PageEntrySpec half;
    half.source_width = 8;
    half.source_height = 4;
    half.target_width = 16;
    half.target_height = 8;
    half.bounding_width = 16;
    half.bounding_height = 8;
    // The page is added on its own, without the entry AddImage would give, so that an entry with
    // differing source and target sizes can be laid over it.
    half.page = (int16_t)a.pages.AddPage(SolidPNG(8, 4, 0x00FF00FFu));
    a.backgrounds = {Bg("half", a.pages.AddEntry(half))};
    ASSERT_TRUE(Load(a.Build())) << Error();
    const int copy = Background_Duplicate(0);
    ASSERT_EQ(copy, 1);
    // The number at the end of the name is the new slot's index.
    EXPECT_STREQ(Background_GetName(copy), "__newbackground1");
    const CBackground* b = Background_Get(copy);
    ASSERT_NE(b->bitmap, nullptr);
    // The copied bitmap keeps the stored 8 x 4 pixels, while the entry made for it keeps the 16 x
    // 8 target size, so the copy still draws at full size.
    EXPECT_EQ(b->bitmap->GetWidth(), 8);
    EXPECT_EQ(b->bitmap->GetPixels()[0], 0xFF00FF00u);
    ASSERT_TRUE(b->owns_entry);
    EXPECT_EQ(b->entry->target_width, 16);
    EXPECT_EQ(b->entry->bounding_height, 8);
    EXPECT_TRUE(GR_Texture_Exists(b->entry->texture));
    // The original still draws from the data file's entry.
    EXPECT_FALSE(Background_Get(0)->owns_entry);
}

TEST_F(Backgrounds, RunTimeBackgrounds)
{
    const int i = Background_AddEmpty();
    CBackground* b = Background_Get(i);
    b->CreateColour(4, 2, 0x0000FF, false);
    EXPECT_EQ(b->GetWidth(), 4);
    ASSERT_TRUE(b->owns_entry);
    // The colour given above has red in its low byte, while texture pixels are ARGB, so 0x0000FF
    // becomes 0xFFFF0000.
    EXPECT_EQ(GR_Texture_Get(b->entry->texture)->pixels[0], 0xFFFF0000u);
    ASSERT_TRUE(b->DrawStretched(0, 0, 8, 8, 0xFFFFFF, 1));
    EXPECT_EQ(Drawn().size(), 6u);
    EXPECT_FALSE(b->DrawStretched(0, 0, 0, 8, 0xFFFFFF, 1));
    // The pointer b is used again after this call, so adding a background must not move the ones
    // already in the table.
    const int j = Background_AddEmpty();
    ASSERT_TRUE(Background_Assign(j, i));
    EXPECT_NE(Background_Get(j)->entry, b->entry);  // an own entry is not shared
    Background_Get(j)->CreateGradient(4, 1, 0x000000, 0xFFFFFF, 0, false);
    b->SetAlphaFrom(*Background_Get(j));
    // Alpha is taken from the other image's brightness. The gradient starts at black, so the first
    // pixel becomes fully transparent.
    EXPECT_EQ(b->bitmap->GetPixels()[0] >> 24, 0u);

    // Larger than the largest texture: clamped and filled with opaque blue.
    Texture_SetMaxSizeOverride(8);
    b->CreateFromImage(new CBitmap32(20, 4, 0), false, false, false, false);
    EXPECT_EQ(b->GetWidth(), 8);
    EXPECT_EQ(b->bitmap->GetPixels()[0], 0xFF0000FFu);
    // The limit is global, so the override is taken off again for the tests that follow.
    Texture_SetMaxSizeOverride(0);
}

TEST_F(Backgrounds, PageNumbersOutsideTheListAreLeftAlone)
{
    Assets a;
    const int e = a.pages.AddImage(SolidPNG(2, 2, 0xFFFFFFFFu), 2, 2);
    PageEntrySpec stray;
    stray.source_width = stray.target_width = stray.bounding_width = 2;
    // The file has a single page, number 0, so 7 points past the list. Loading must not use it as
    // an index.
    stray.page = 7;
    a.sprites = {SpriteSpec{}};
    a.sprites[0]->name = "s";
    a.sprites[0]->frames = {e, a.pages.AddEntry(stray)};
    a.embedded = {{"spark_small", e}};
    ASSERT_TRUE(Load(a.Build())) << Error();
    EXPECT_EQ(TXTR_PageCount(), 1);
    // For a valid page the number is replaced by that page's texture handle, as the next check
    // shows. The stray one keeps its raw 7.
    EXPECT_EQ(Sprite_Get(0)->entries[1]->texture, 7);
    EXPECT_EQ(Sprite_Get(0)->entries[0]->texture, TXTR_PageTexture(0));
    // The image is stored as "spark_small", so the search for "spark" succeeds only by matching
    // the start of the name, which the second argument asks for.
    const EmbeddedImage* spark = EMBI_Find("spark", true);
    ASSERT_NE(spark, nullptr);
    EXPECT_EQ(spark->entry, Sprite_Get(0)->entries[0]);  // the one canonical record
}

TEST_F(Backgrounds, ManifestSpritesAndBackgroundsFromPNGFiles)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/draw_manifest_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    auto write = [&](const char* name, const Bytes& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), (long)bytes.size());
    };
    write("walk0.png", SolidPNG(8, 6, 0xFF0000FFu));
    write("walk1.png", SolidPNG(8, 6, 0x00FF00FFu));
    write("floor.png", SolidPNG(4, 4, 0x0000FFFFu));
    const std::string manifest = R"({
        "sprites": [ {"name": "walker", "frames": ["walk0.png", "walk1.png"], "origin": [4, 6], "precise": true} ],
        "backgrounds": [ null, {"name": "floor", "image": "floor.png", "transparent": true} ]
    })";
    const Bytes bytes = BuildDataFile(manifest, dir);
    ASSERT_TRUE(Load(bytes)) << Error();
    const CSprite* s = Sprite_Get(Sprite_Find("walker"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->frame_count, 2);
    EXPECT_EQ(s->width, 8);
    EXPECT_EQ(s->height, 6);
    EXPECT_EQ(s->origin_y, 6);
    // The box edges are inclusive, so a frame 8 pixels wide ends at 7.
    EXPECT_EQ(s->box_right, 7);
    // The PNG helper takes RGBA and textures hold ARGB, so the second frame's green 0x00FF00FF
    // reads back as 0xFF00FF00.
    EXPECT_EQ(GR_Texture_Get(s->entries[1]->texture)->pixels[0], 0xFF00FF00u);
    EXPECT_FALSE(Background_Exists(0));
    EXPECT_EQ(Background_Get(1)->GetWidth(), 4);
    EXPECT_TRUE(Background_Get(1)->transparent);
    for (const char* name : {"walk0.png", "walk1.png", "floor.png"}) std::remove((dir + "/" + name).c_str());
    // rmdir removes only an empty folder, so the three images have to go first.
    rmdir(folder);
    // A missing image must stop the build with an exception and not leave an empty frame in the
    // data file.
    EXPECT_THROW(BuildDataFile(R"({"sprites": [{"name": "x", "frames": ["missing.png"]}]})", dir), std::runtime_error);
}

}  // namespace
