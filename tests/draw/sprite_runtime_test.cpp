// Sprites made at run time: image strips (PNG or DDS) cut into frames, background
// removal, missing and broken files, copies of data-file sprites read back
// from their pages, merges, and the resource rows' refusals and argument
// counts per data generation.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "text_support.h"

#include "../support/builtin_call.h"
#include "core/errors/error.h"
#include "core/system/console.h"
#include "core/text/stream_console.h"
#include "core/values/rvalue.h"
#include "draw/builtins/builtins_text.h"
#include "draw/sprites/background_file.h"
#include "gfx/textures/texture.h"
#include "draw/sprites/sprite_runtime.h"
#include "gfx/images/bitmap.h"
#include "gfx/images/image_dds.h"
#include "gfx/textures/texture_page.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "script/builtins/builtin_registry.h"
#include "../support/hostile_files.h"
#include "../support/resident_memory.h"
#include "../support/cpu_reference.h"

#include <malloc.h>
#include <sys/resource.h>
#include "../support/error_sink.h"

namespace {

std::vector<std::string> g_sprite_runtime_errors;

// A w x h PNG whose column x has colour RGBA (x, 0, 0, 255) and whose
// bottom-left pixel is the background colour (0, 0, 0): column 0 is it.
Bytes ColumnsPNG(int w, int h)
{
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[((size_t)y * w + x) * 4];
            p[0] = (uint8_t)x;
            p[1] = 0;
            p[2] = 0;
            p[3] = 255;
        }
    return EncodePNG(rgba, w, h);
}

// Device colour word (alpha on top, red in the third byte) of a frame pixel.
uint32_t Pixel(const CSprite& s, int frame, int x, int y)
{
    const CBitmap32* b = s.bitmaps.at((size_t)frame);
    return b->GetPixels()[(size_t)y * b->GetWidth() + x];
}

class RuntimeSprites : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        g_sprite_runtime_errors.clear();
        error_sink::Install([](const char* text, bool) { g_sprite_runtime_errors.push_back(text); });
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        Error_Reset();
        DrawTest::TearDown();
    }
    // Calls a registered row with the given arguments.
    static RValue Call(const char* name, std::vector<RValue> args) { return CallBuiltinWith(name, nullptr, std::move(args)); }
    static std::vector<RValue> Reals(std::initializer_list<double> values)
    {
        std::vector<RValue> out;
        for (double v : values) out.push_back(RValue_MakeReal(v));
        return out;
    }
};

}  // namespace

TEST_F(RuntimeSprites, AStripIsCutIntoEqualFramesDroppingLeftoverColumns)
{
    GameFolder folder;
    folder.Write("strip.png", ColumnsPNG(100, 20));
    struct Case {
        int frames;
        int count, width;
        int textures;  // frames with a texture
    };
    const Case cases[] = {{4, 4, 25, 4}, {3, 3, 33, 3}, {1, 1, 100, 1}, {0, 1, 100, 1}, {-5, 1, 100, 1}, {101, 101, 0, 0}};
    for (const Case& c : cases) {
        const int index = Sprite_Add("strip.png", c.frames, false, false, false, 0, 0);
        ASSERT_GE(index, 0) << c.frames;
        const CSprite& s = *Sprite_Get(index);
        EXPECT_EQ(s.frame_count, c.count) << c.frames;
        EXPECT_EQ(s.width, c.width) << c.frames;
        EXPECT_EQ(s.height, 20) << c.frames;
        int textures = 0;
        for (int32_t t : s.textures) textures += t >= 0;
        EXPECT_EQ(textures, c.textures) << c.frames;
        if (c.width > 0) {
            const int last = c.count - 1;
            EXPECT_EQ((Pixel(s, last, 0, 0) >> 16) & 255, uint32_t(last * c.width)) << c.frames;
            EXPECT_EQ((Pixel(s, last, c.width - 1, 19) >> 16) & 255, uint32_t(c.count * c.width - 1))
                << c.frames << ": the last frame ends before the leftover columns";
        }
    }
}

// A strip longer than a texture's side is still an ordinary image: 60
// frames of 300 x 8 in one 18000 x 8 PNG (576 KB decoded) load, each frame a
// texture of its own. Only the pixels of a decoded image are bounded.
TEST_F(RuntimeSprites, AStripLongerThanATextureSideLoads)
{
    GameFolder folder;
    folder.Write("long.png", ColumnsPNG(18000, 8));
    const int index = Sprite_Add("long.png", 60, false, false, false, 0, 0);
    ASSERT_GE(index, 0);
    const CSprite& s = *Sprite_Get(index);
    EXPECT_EQ(s.frame_count, 60);
    EXPECT_EQ(s.width, 300);
    EXPECT_EQ(s.height, 8);
    int textures = 0;
    for (int32_t t : s.textures) textures += t >= 0;
    EXPECT_EQ(textures, 60);
    EXPECT_EQ((Pixel(s, 59, 299, 7) >> 16) & 255, uint32_t(17999 & 255)) << "the last column";
}

// A frame is a texture of its own and keeps a texture's side: a long strip
// as one frame, or a tall one, is refused as a file past the bound is, and
// a replace leaves the sprite as it was; cut into frames of that side or
// less, the same strip loads.
TEST_F(RuntimeSprites, AFramePastATexturesSideIsRefused)
{
    GameFolder folder;
    folder.Write("long.png", ColumnsPNG(16385 * 2, 1));
    folder.Write("tall.png", ColumnsPNG(1, 16385));
    const struct {
        const char* file;
        int frames;
        bool loads;
    } cases[] = {{"long.png", 1, false}, {"long.png", 2, false}, {"long.png", 3, true}, {"tall.png", 1, false}};
    for (const auto& c : cases) {
        const int index = Sprite_Add(c.file, c.frames, false, false, false, 0, 0);
        EXPECT_EQ(index >= 0, c.loads) << c.file << " in " << c.frames;
        if (index < 0) continue;
        const CSprite& s = *Sprite_Get(index);
        EXPECT_EQ(s.width, 16385 * 2 / 3);
        EXPECT_FALSE(Sprite_Replace(index, "long.png", 1, false, false, false, 0, 0));
        EXPECT_EQ(Sprite_Get(index)->frame_count, 3);
        EXPECT_EQ(Sprite_Get(index)->width, 16385 * 2 / 3);
    }
}

// A run-time load that cannot make what it was asked for answers as its
// failure case does, -1, and keeps no slot: a frame count past the bound.
TEST_F(RuntimeSprites, ALoadThatCannotBeMadeAnswersMinusOneAndKeepsNoSlot)
{
    GameFolder folder;
    folder.Write("strip.png", ColumnsPNG(16, 4));
    const int sprites = Sprite_Count();
    EXPECT_EQ(Sprite_Add("strip.png", 1000000000, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Count(), sprites);
    EXPECT_GE(Sprite_Add("strip.png", 4, false, false, false, 0, 0), 0) << "a count within the bound loads";
}

// A background image wider or taller than the largest texture gives a
// background of the clamped size filled with opaque blue, from every form
// of the call; only the side past the texture is clamped, so what is made
// is never larger than the image the decoders' pixel bound let through.
TEST_F(RuntimeSprites, ABackgroundPastTheLargestTextureIsBlueOfTheClampedSize)
{
    GameFolder folder;
    folder.Write("strip.png", ColumnsPNG(16, 4));
    folder.Write("tall.png", ColumnsPNG(4, 16));
    Texture_SetMaxSizeOverride(8);
    const struct {
        const char* file;
        bool alpha;
        int width, height;
    } cases[] = {{"strip.png", false, 8, 4}, {"strip.png", true, 8, 4}, {"tall.png", false, 4, 8}};
    for (const auto& c : cases) {
        const int before = Background_Count();
        const int index = c.alpha ? Background_AddAlpha(c.file, true) : Background_Add(c.file, false, false, true);
        ASSERT_EQ(index, before) << c.file << " makes a new background";
        const CBackground& b = *Background_Get(index);
        EXPECT_EQ(b.GetWidth(), c.width) << c.file;
        EXPECT_EQ(b.GetHeight(), c.height) << c.file;
        EXPECT_EQ(b.bitmap->GetPixels()[0], 0xFF0000FFu) << c.file << ": opaque blue, not the image";
    }
    const int within = Background_AddEmpty();
    Background_Get(within)->CreateColour(2, 2, 0x00FF00, false);
    EXPECT_TRUE(Background_Replace(within, "strip.png", false, false, true));
    EXPECT_EQ(Background_Get(within)->GetWidth(), 8);
    EXPECT_TRUE(Background_ReplaceAlpha(within, "tall.png", true));
    EXPECT_EQ(Background_Get(within)->GetHeight(), 8);
    Texture_SetMaxSizeOverride(0);

    // At the real size a long strip stays a strip: 8192 x 2, not 8192 x 8192.
    folder.Write("long.png", ColumnsPNG(GR_GetMaxTextureSize() + 100, 2));
    const int long_index = Background_Add("long.png", false, false, false);
    ASSERT_GE(long_index, 0);
    const CBackground& b = *Background_Get(long_index);
    EXPECT_EQ(b.GetWidth(), GR_GetMaxTextureSize());
    EXPECT_EQ(b.GetHeight(), 2);
    EXPECT_EQ(size_t(b.bitmap->GetWidth()) * size_t(b.bitmap->GetHeight()), size_t(GR_GetMaxTextureSize()) * 2u);
}

// An image file in DDS form is read as a PNG one is.
TEST_F(RuntimeSprites, AStripInDDSFormIsCutAsAPNGIs)
{
    std::vector<uint32_t> columns(size_t(40) * 8);
    for (size_t i = 0; i < columns.size(); ++i) columns[i] = 0xFF000000u | uint32_t(i % 40) << 16;
    GameFolder folder;
    folder.Write("strip.dds", DDS_Encode(columns.data(), 40, 8, DDSFormat::kARGB, true));
    const int index = Sprite_Add("strip.dds", 4, false, false, false, 0, 0);
    ASSERT_GE(index, 0);
    const CSprite& s = *Sprite_Get(index);
    EXPECT_EQ(s.frame_count, 4);
    EXPECT_EQ(s.width, 10);
    EXPECT_EQ(s.height, 8);
    EXPECT_EQ(Pixel(s, 3, 9, 7), 0xFF270000u);
}

TEST_F(RuntimeSprites, RemovingTheBackgroundClearsTheBottomLeftColour)
{
    GameFolder folder;
    std::vector<uint8_t> rgba(4 * 2 * 4, 0);
    auto set = [&](int x, int y, uint32_t c) {
        for (int k = 0; k < 4; ++k) rgba[((size_t)y * 4 + x) * 4 + (size_t)k] = (uint8_t)(c >> (24 - 8 * k));
    };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) set(x, y, 0x00FF00FFu);  // green background
    set(1, 0, 0xFF000080u);                                 // half-transparent red
    folder.Write("spot.png", EncodePNG(rgba, 4, 2));

    const CSprite& kept = *Sprite_Get(Sprite_Add("spot.png", 1, false, false, false, 0, 0));
    EXPECT_EQ(Pixel(kept, 0, 0, 1) >> 24, 255u) << "the background stays";
    EXPECT_EQ(Pixel(kept, 0, 1, 0) >> 24, 0x80u) << "the file's alpha is kept";
    EXPECT_FALSE(kept.transparent);

    const CSprite& removed = *Sprite_Get(Sprite_Add("spot.png", 1, false, true, false, 0, 0));
    EXPECT_EQ(Pixel(removed, 0, 0, 1) >> 24, 0u);
    EXPECT_EQ(Pixel(removed, 0, 3, 0) >> 24, 0u);
    EXPECT_EQ(Pixel(removed, 0, 1, 0) >> 24, 255u) << "other colours become opaque";
    EXPECT_EQ(removed.box_left, 1);
    EXPECT_EQ(removed.box_right, 1);
    EXPECT_EQ(removed.box_bottom, 0);
}

TEST_F(RuntimeSprites, FailedLoadsKeepNoSlotAndNoName)
{
    GameFolder folder;
    Bytes broken = SolidPNG(8, 4, 0x00FF00FFu);
    broken.resize(40);
    folder.Write("broken.png", broken);
    folder.Write("good.png", SolidPNG(8, 4, 0x00FF00FFu));
    const int before = Sprite_Count();
    const char* names[] = {"absent.png", "broken.png", "http://example.com/a.png", "https://example.com/a.png"};
    for (const char* name : names) {
        // Web addresses download into a slot of their own (tested with a loopback server).
        if (std::strncmp(name, "http", 4) != 0) {
            EXPECT_EQ(Sprite_Add(name, 1, false, false, false, 0, 0), -1) << name;
        }
        EXPECT_EQ(Sprite_AddAlpha(name, 1, false, 0, 0), -1) << name;
        EXPECT_EQ(Sprite_Count(), before) << name;
    }
    EXPECT_EQ(Sprite_Add(nullptr, 1, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Find(("__newsprite" + std::to_string(before)).c_str()), -1);

    const int index = Sprite_AddAlpha("good.png", 2, true, 1, 2);
    EXPECT_EQ(index, before);
    EXPECT_EQ(Sprite_Find(("__newsprite" + std::to_string(before)).c_str()), index);
    EXPECT_EQ(Sprite_Get(index)->width, 4);
    EXPECT_EQ(Sprite_Get(index)->origin_y, 2);
    EXPECT_FALSE(Sprite_Replace(index, "absent.png", 1, false, false, false, 0, 0));
    EXPECT_FALSE(Sprite_ReplaceAlpha(index, "http://example.com/a.png", 1, false, 0, 0));
    EXPECT_EQ(Sprite_Get(index)->frame_count, 2) << "a failed replace keeps the old frames";
    EXPECT_FALSE(Sprite_Replace(index + 1, "good.png", 1, false, false, false, 0, 0));
    EXPECT_TRUE(Sprite_Replace(index, "good.png", 1, false, false, false, 0, 0));
    EXPECT_EQ(Sprite_Get(index)->frame_count, 1);
    EXPECT_STREQ(Sprite_Get(index)->name, Sprite_GetName(index));
}

// A 33 KB PNG and a 315-byte GIF that declare 16384 x 16384: sprite_add
// took 160 s and 5 GB for the GIF. Every way a game loads an image file
// refuses them from their headers, at once and with no memory to speak of,
// and keeps what it had.
TEST_F(RuntimeSprites, ImageFilesPastTheBoundAreRefusedAtOnce)
{
    GameFolder folder;
    auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    folder.Write("bomb.png", bytes(hostile::Png(16384, 16384)));
    folder.Write("bomb.gif", bytes(hostile::Gif(16384, 16384, 1, 1, 315)));
    folder.Write("good.png", SolidPNG(8, 4, 0x00FF00FFu));
    const int sprite = Sprite_Add("good.png", 1, false, false, false, 0, 0);
    const int background = Background_Add("good.png", false, false, false);
    ASSERT_GE(sprite, 0);
    ASSERT_GE(background, 0);
    const int sprites = Sprite_Count();
    // The measure: the good file taken by the same calls that add nothing
    // (a replace of each kind, twice); the bombs are refused from their
    // headers, whose decoding takes seconds.
    const double good = LeastCpuSeconds(3, [&] {
        return CpuSecondsOf([&] {
            for (int twice = 0; twice < 2; ++twice) {
                EXPECT_TRUE(Sprite_Replace(sprite, "good.png", 1, false, false, false, 0, 0));
                EXPECT_TRUE(Sprite_ReplaceAlpha(sprite, "good.png", 1, false, 0, 0));
                EXPECT_TRUE(Background_Replace(background, "good.png", false, false, false));
            }
        });
    });
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long peak_kb = usage.ru_maxrss;
    for (const char* name : {"bomb.png", "bomb.gif"}) {
        // The least of up to three runs: a run the loaded machine slowed does
        // not count, and a decoding bomb is slow in every run.
        const double bound = 16 * good + kCpuNoiseSeconds;
        double refused = 1e30;
        for (int run = 0; run < 3 && refused >= bound; ++run)
            refused = std::min(refused, CpuSecondsOf([&] {
                                   EXPECT_EQ(Sprite_Add(name, 1, false, false, false, 0, 0), -1) << name;
                                   EXPECT_EQ(Sprite_AddAlpha(name, 1, false, 0, 0), -1) << name;
                                   EXPECT_FALSE(Sprite_Replace(sprite, name, 1, false, false, false, 0, 0)) << name;
                                   EXPECT_FALSE(Sprite_ReplaceAlpha(sprite, name, 1, false, 0, 0)) << name;
                                   EXPECT_EQ(Background_Add(name, false, false, false), -1) << name;
                                   EXPECT_FALSE(Background_Replace(background, name, false, false, false)) << name;
                               }));
        EXPECT_LT(refused, bound) << name << ": " << refused << " s against " << good << " s for a good file";
    }
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss - peak_kb, 64 * 1024) << "kilobytes of resident memory more at the peak";
    EXPECT_EQ(Sprite_Count(), sprites);
    EXPECT_EQ(Sprite_Get(sprite)->width, 8) << "a refused replace keeps the old frames";
}

// An image at a size the bound allows, in a file of 2 KB: an 8192 x 8192
// PNG given to sprite_add took 45 s and 1.4 GB, five whole copies of its
// pixels at once. The decoded block becomes the frame (or the background)
// itself: the frame, its texture and the device's copy are all there is.
TEST_F(RuntimeSprites, ALoadedImageCostsNoMoreThanItsFrameAndTexture)
{
    GameFolder folder;
    const std::string png = hostile::Png(2048, 2048);
    folder.Write("large.png", Bytes(png.begin(), png.end()));
    folder.Write("small.png", SolidPNG(4, 4, 0xFF0000FFu));
    const int64_t pixel_bytes = int64_t{2048} * 2048 * 4;
    const int small_sprite = Sprite_Add("small.png", 1, false, false, false, 0, 0);
    const int small_background = Background_Add("small.png", false, false, false);
    struct Case {
        const char* what;
        bool (*load)(int sprite, int background);
    };
    const Case cases[] = {
        {"sprite_add", [](int, int) { return Sprite_Add("large.png", 1, false, false, false, 0, 0) >= 0; }},
        {"sprite_add removing the background",
         [](int, int) { return Sprite_Add("large.png", 1, true, true, true, 0, 0) >= 0; }},
        {"sprite_replace", [](int s, int) { return Sprite_Replace(s, "large.png", 1, false, false, false, 0, 0); }},
        {"background_add", [](int, int) { return Background_Add("large.png", false, false, false) >= 0; }},
        {"background_replace", [](int, int b) { return Background_Replace(b, "large.png", true, false, false); }},
    };
    for (const Case& c : cases) {
        malloc_trim(0);  // what the last case freed leaves the process: the next allocations are counted
        resident_memory::Rise rise;
        ASSERT_TRUE(c.load(small_sprite, small_background)) << c.what;
        EXPECT_LT(rise.Bytes(), 4 * pixel_bytes) << c.what << ": whole copies of the pixels held at once";
        Sprite_FreeAll();
        Background_FreeAll();
        ASSERT_EQ(Sprite_Add("small.png", 1, false, false, false, 0, 0), small_sprite);
        ASSERT_EQ(Background_Add("small.png", false, false, false), small_background);
    }
}

// A sprite built a frame at a time from the screen, the way a game records
// an animation, made every frame's texture, box scan and mask again at each
// addition: 200 additions of 512 x 512 took 33 s. Each addition now costs
// its own frame, however many came before: the last 40 additions make as
// many textures, uploads and box scans as the first 40, and the masks of
// the frames before them are the same blocks.
TEST_F(RuntimeSprites, FramesAddedOneAtATimeCostTheirOwnPixelsOnly)
{
    Resource_RegisterDrawAssets(800, false);
    fake->Clear(CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    const double side = 128;
    // Removing the background makes the frames transparent: boxes and masks are made from their pixels.
    const int index = (int)Call("sprite_create_from_screen", Reals({0, 0, side, side, 1, 0, 0, 0})).val;
    ASSERT_EQ(Sprite_Get(index)->frame_count, 1);
    ASSERT_TRUE(Sprite_Get(index)->precise);
    struct Work {
        int textures, uploads;
        int64_t box_scans;
    };
    auto add = [&](int count) {
        fake->ClearLog();
        const int64_t scans = Bitmap_OpaqueBoundsScans();
        for (int i = 0; i < count; ++i) Call("sprite_add_from_screen", Reals({(double)index, 0, 0, side, side, 1, 0}));
        return Work{fake->Count("CreateTexture"), fake->Count("UpdateTexture"), Bitmap_OpaqueBoundsScans() - scans};
    };
    const Work first = add(40);
    EXPECT_EQ(first.textures, 40) << "one texture for each frame added";
    EXPECT_GE(first.box_scans, 40) << "each frame added is scanned for the box";
    add(360);
    // A mark no mask made from the pixels holds (they are 0 or 1): a remade mask loses it.
    std::vector<const uint8_t*> kept;
    for (SpriteMask& m : Sprite_Get(index)->masks) {
        m.bytes[0] = 2;
        kept.push_back(m.bytes);
    }
    ASSERT_EQ(kept.size(), 401u);
    const Work last = add(40);
    const CSprite& s = *Sprite_Get(index);
    ASSERT_EQ(s.frame_count, 441);
    EXPECT_EQ(s.textures.size(), 441u);
    EXPECT_EQ(s.masks.size(), 441u);
    EXPECT_EQ(last.textures, first.textures) << "textures made by the last 40 additions";
    EXPECT_EQ(last.uploads, first.uploads) << "texture uploads of the last 40 additions";
    EXPECT_EQ(last.box_scans, first.box_scans) << "frames scanned for the box by the last 40 additions";
    int remade = 0;
    for (size_t f = 0; f < kept.size(); ++f)
        remade += s.masks.at(f).bytes != kept[f] || s.masks.at(f).bytes[0] != 2;
    EXPECT_EQ(remade, 0) << "masks of the 401 frames before the last 40 additions made again";

    // Merging appends the source's frames alone.
    const int single = (int)Call("sprite_create_from_screen", Reals({0, 0, side, side, 1, 0, 0, 0})).val;
    fake->ClearLog();
    for (int i = 0; i < 5; ++i) Sprite_Get(index)->Merge(*Sprite_Get(single));
    EXPECT_EQ(fake->Count("CreateTexture"), 5);
    EXPECT_EQ(Sprite_Get(index)->frame_count, 446);
    EXPECT_EQ(Sprite_Get(index)->masks.size(), 446u);
}

TEST_F(RuntimeSprites, ADuplicateOfADataFileSpriteOwnsBitmapsAtTheUntrimmedSize)
{
    Assets a;
    const int page = a.pages.AddPage(SolidPNG(4, 4, 0xFF0000FFu));
    PageEntrySpec trimmed;
    trimmed.source_width = trimmed.source_height = 4;
    trimmed.target_x = 2;
    trimmed.target_y = 3;
    trimmed.target_width = trimmed.target_height = 4;
    trimmed.bounding_width = trimmed.bounding_height = 8;
    trimmed.page = (int16_t)page;
    PageEntrySpec halved = trimmed;  // stored at half scale on its page
    halved.target_x = halved.target_y = 4;
    halved.target_width = halved.target_height = 8;
    halved.bounding_width = halved.bounding_height = 16;
    SpriteSpec plain;
    plain.name = "trimmed";
    plain.width = plain.height = 8;
    plain.frames = {a.pages.AddEntry(trimmed)};
    SpriteSpec scaled = plain;
    scaled.name = "scaled";
    scaled.width = scaled.height = 16;
    scaled.frames = {a.pages.AddEntry(halved)};
    a.sprites = {plain, scaled};
    ASSERT_TRUE(Load(a.Build())) << Error();

    const int copy = Sprite_Duplicate(0);
    ASSERT_GE(copy, 0);
    const CSprite& s = *Sprite_Get(copy);
    ASSERT_EQ(s.bitmaps.size(), 1u);
    EXPECT_EQ(s.bitmaps[0]->GetWidth(), 8);
    EXPECT_EQ(s.bitmaps[0]->GetHeight(), 8);
    EXPECT_EQ(Pixel(s, 0, 2, 3), 0xFFFF0000u);
    EXPECT_EQ(Pixel(s, 0, 5, 6), 0xFFFF0000u);
    EXPECT_EQ(Pixel(s, 0, 1, 3), 0u) << "outside the trimmed part";
    EXPECT_TRUE(s.own_entries);
    EXPECT_GE(s.textures.at(0), 0);
    EXPECT_NE(s.entries[0], Sprite_Get(0)->entries[0]);

    const CSprite& big = *Sprite_Get(Sprite_Duplicate(1));
    EXPECT_EQ(big.bitmaps[0]->GetWidth(), 8) << "16 / scale 2";
    EXPECT_EQ(Pixel(big, 0, 2, 2), 0xFFFF0000u);
    EXPECT_EQ(big.entries[0]->bounding_width, 16) << "drawn at its displayed size";
    EXPECT_EQ(big.entries[0]->target_height, 16);

    EXPECT_EQ(Sprite_Duplicate(99), -1);
}

TEST_F(RuntimeSprites, MergingResizesTheSourceFramesAndNeedsBitmaps)
{
    GameFolder folder;
    folder.Write("big.png", SolidPNG(32, 32, 0xFF0000FFu));
    folder.Write("small.png", SolidPNG(16, 16, 0x0000FFFFu));
    const int big = Sprite_Add("big.png", 1, false, false, false, 0, 0);
    const int small = Sprite_Add("small.png", 1, false, false, false, 0, 0);
    Sprite_Get(big)->Merge(*Sprite_Get(small));
    const CSprite& s = *Sprite_Get(big);
    ASSERT_EQ(s.frame_count, 2);
    EXPECT_EQ(s.bitmaps[1]->GetWidth(), 32);
    EXPECT_EQ(s.bitmaps[1]->GetHeight(), 32);
    EXPECT_EQ(Pixel(s, 1, 31, 31), 0xFF0000FFu);
    EXPECT_EQ(s.entries.size(), 2u);

    Sprite_Get(small)->Merge(*Sprite_Get(small));
    EXPECT_EQ(Sprite_Get(small)->frame_count, 2) << "merging with itself doubles its frames";

    const int empty = Sprite_AddEmpty();
    Sprite_Get(empty)->Merge(*Sprite_Get(small));
    Sprite_Get(small)->Merge(*Sprite_Get(empty));
    EXPECT_EQ(g_sprite_runtime_errors, (std::vector<std::string>{"sprite_merge() requires the destination sprite to have been duplicated",
                                                  "sprite_merge() requires the source sprite to have been duplicated"}));
    EXPECT_EQ(Sprite_Get(small)->frame_count, 2);
}

TEST_F(RuntimeSprites, RowsRefuseSpriteKindsThatCannotTakePart)
{
    Resource_RegisterDrawAssets(800, false);
    const int a = Sprite_AddEmpty(), b = Sprite_AddEmpty(), vector = Sprite_AddEmpty(), skeleton = Sprite_AddEmpty();
    Sprite_Get(vector)->kind = kSpriteVector;
    Sprite_Get(skeleton)->kind = kSpriteSkeleton;
    struct Case {
        const char* row;
        int first, second;
        const char* message;
    };
    const Case cases[] = {
        {"sprite_assign", a, 99, "Cannot assign to or from non-existing sprite"},
        {"sprite_assign", vector, skeleton, "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite"},
        {"sprite_assign", skeleton, vector, "sprite_assign: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_assign", skeleton, a, "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {"sprite_assign", a, skeleton, "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
        {"sprite_merge", 99, a, "Cannot merge to or from non-existing sprite"},
        {"sprite_merge", a, vector, "sprite_merge: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_merge", skeleton, b, "sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {"sprite_duplicate", vector, 0, "sprite_duplicate: not supported for vector sprites"},
        {"sprite_duplicate", skeleton, 0, "sprite_duplicate: not supported for skeleton based sprites"},
        {"sprite_collision_mask", vector, 0, ""},  // no frames: nothing
        {"sprite_set_alpha_from_sprite", vector, a, "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite"},
        {"sprite_set_precise", vector, 1, "sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated"},
        {"sprite_add_from_screen", vector, 0, "sprite_add_from_screen: not supported with vector sprites"},
        {"sprite_add_from_surface", vector, 0, "sprite_add_from_surface: not supported with vector sprites"},
    };
    for (const Case& c : cases) {
        g_sprite_runtime_errors.clear();
        std::vector<RValue> args = Reals({(double)c.first, (double)c.second, 0, 0, 0, 0, 0, 0, 0});
        const RValue r = Call(c.row, args);
        if (*c.message) {
            EXPECT_EQ(g_sprite_runtime_errors, (std::vector<std::string>{c.message})) << c.row;
        } else {
            EXPECT_TRUE(g_sprite_runtime_errors.empty()) << c.row;
        }
        if (std::string(c.row) == "sprite_duplicate") {
            EXPECT_EQ(r.kind, uint32_t(VALUE_UNDEFINED)) << "no result";
        }
    }
    g_sprite_runtime_errors.clear();
    Call("sprite_assign", Reals({(double)a, (double)b}));
    EXPECT_TRUE(g_sprite_runtime_errors.empty());
    EXPECT_EQ(Call("sprite_duplicate", Reals({99})).val, -1.0);
}

TEST_F(RuntimeSprites, ArgumentCountsFollowTheDataGeneration)
{
    struct Case {
        const char* name;
        int gen800, gen700;  // -1: not registered
    };
    const Case cases[] = {
        {"sprite_add", 6, 8},
        {"sprite_replace", 7, 9},
        {"sprite_add_alpha", -1, 6},
        {"sprite_replace_alpha", -1, 7},
        {"sprite_create_from_screen", 8, 10},
        {"sprite_create_from_surface", 9, 11},
        {"sprite_add_from_screen", 7, 5},
        {"sprite_add_from_surface", 8, 6},
        {"background_create_from_screen", 6, 7},
        {"sprite_merge", 2, 2},
    };
    for (int generation : {800, 700}) {
        Builtin_FreeAll();
        Resource_RegisterDrawAssets(generation, false);
        for (const Case& c : cases) {
            const int expected = generation == 800 ? c.gen800 : c.gen700;
            int id = -1;
            const bool found = Builtin_Find(c.name, &id);
            EXPECT_EQ(found, expected >= 0) << c.name << " " << generation;
            int argc = -99;
            if (found) Builtin_Get(id, nullptr, nullptr, &argc, nullptr);
            if (found) {
                EXPECT_EQ(argc, expected) << c.name << " " << generation;
            }
        }
        int id = -1;
        EXPECT_FALSE(Builtin_Find("sprite_set_speed", &id)) << "second-generation data only";
    }
}

TEST_F(RuntimeSprites, AddingFromTheScreenReadsOnlyTheArgumentsGiven)
{
    Resource_RegisterDrawAssets(700, false);
    fake->Clear(CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);  // an opaque green screen
    const int index = Sprite_AddEmpty();
    // Generation-700 data registers the row with five arguments: the flags
    // after them are not the caller's and must not be read.
    std::vector<RValue> args = Reals({(double)index, 0, 0, 4, 2, 1, 1});
    int id = -1;
    ASSERT_TRUE(Builtin_Find("sprite_add_from_screen", &id));
    BuiltinRoutine routine = nullptr;
    Builtin_Get(id, nullptr, &routine, nullptr, nullptr);
    RValue result = RValue_MakeUndefined();
    routine(&result, nullptr, nullptr, 5, args.data());
    const CSprite& s = *Sprite_Get(index);
    ASSERT_EQ(s.frame_count, 1);
    EXPECT_EQ(s.width, 4);
    EXPECT_EQ(s.height, 2);
    EXPECT_EQ(Pixel(s, 0, 0, 1), 0xFF00FF00u) << "the background was not removed";

    routine(&result, nullptr, nullptr, 7, args.data());
    ASSERT_EQ(Sprite_Get(index)->frame_count, 2);
    EXPECT_EQ(Pixel(*Sprite_Get(index), 1, 0, 1) >> 24, 0u) << "given, the flag removes it";

    Call("sprite_add_from_screen", Reals({(double)index, 0, 0, 0, 2}));
    Call("sprite_add_from_screen", Reals({(double)index, 500, 500, 4, 2}));
    EXPECT_EQ(Sprite_Get(index)->frame_count, 2) << "nothing grabbed, nothing added";

    const int created = (int)Call("sprite_create_from_screen", Reals({0, 0, 0, 5, 0, 0, 0, 0, 0, 0})).val;
    EXPECT_EQ(Sprite_Get(created)->frame_count, 0) << "an empty grab still answers the new sprite";
    const int grabbed = (int)Call("sprite_create_from_screen", Reals({1, 1, 3, 3, 0, 0, 0, 0, 1, 2})).val;
    EXPECT_EQ(Sprite_Get(grabbed)->width, 3);
    EXPECT_EQ(Sprite_Get(grabbed)->origin_y, 2);
    EXPECT_EQ(Pixel(*Sprite_Get(grabbed), 0, 2, 2), 0xFF00FF00u);

    // A rectangle past the image bound is cut to the screen first: the grab
    // is the screen's part, as one within the bound that reaches as far.
    const int within = (int)Call("sprite_create_from_screen", Reals({2, 0, 16384, 2, 0, 0, 0, 0, 0, 0})).val;
    const int past = (int)Call("sprite_create_from_screen", Reals({2, 0, 1e9, 2, 0, 0, 0, 0, 0, 0})).val;
    ASSERT_EQ(Sprite_Get(past)->frame_count, 1);
    EXPECT_EQ(Sprite_Get(past)->width, Sprite_Get(within)->width);
    EXPECT_EQ(Sprite_Get(past)->height, 2);
}

TEST_F(RuntimeSprites, ChangingAnOriginOrBoxRefreshesTheInstancesShowingTheSprite)
{
    Resource_RegisterDrawAssets(800, false);
    const int shown = Sprite_AddEmpty(), other = Sprite_AddEmpty();
    RunRoom room;
    Run_SetCurrentRoom(&room);
    CInstance* a = room.AddInstance(0, 0, -1);
    CInstance* b = room.AddInstance(0, 0, -1);
    a->sprite_index = shown;
    b->sprite_index = other;
    struct Case {
        const char* row;
        std::vector<RValue> args;
    };
    const std::vector<Case> cases = {
        {"sprite_set_offset", Reals({(double)shown, 3, 4})},
        {"sprite_set_bbox_mode", Reals({(double)shown, 1})},
        {"sprite_set_bbox", Reals({(double)shown, 0, 0, 2, 2})},
        {"sprite_set_precise", Reals({(double)shown, 0})},
    };
    for (const Case& c : cases) {
        a->bbox_dirty = b->bbox_dirty = 0;
        Call(c.row, c.args);
        EXPECT_EQ(a->bbox_dirty, 1) << c.row;
        EXPECT_EQ(b->bbox_dirty, 0) << c.row << ": another sprite's instance";
    }
    EXPECT_EQ(Sprite_Get(shown)->origin_y, 4);
    room.RemoveAllInstances();
    Run_SetCurrentRoom(nullptr);
}

// A good JPEG whose frame header lies past the head read to judge its size
// (after two long segments) loads with no notice: the head ending first is
// no fault of the file.
TEST_F(RuntimeSprites, AJPEGWhoseFrameFollowsLongSegmentsLoadsWithoutANotice)
{
    GameFolder folder;
    const std::string jpeg = hostile::Jpeg(16, 8, 64);
    std::string file = jpeg.substr(0, 2);
    for (int i = 0; i < 2; ++i) file += std::string("\xFF\xE1\xFF\xFD", 4) + std::string(65533, 'x');
    file += jpeg.substr(2);
    folder.Write("late.jpg", Bytes(file.begin(), file.end()));
    TErrStreamConsole console;
    tagIConsole* was = ErrorConsole;
    ErrorConsole = &console;
    const int sprite = Sprite_Add("late.jpg", 1, false, false, false, 0, 0);
    ErrorConsole = was;
    ASSERT_GE(sprite, 0);
    EXPECT_EQ(Sprite_Get(sprite)->width, 16);
    EXPECT_EQ(console.text != nullptr ? std::string(console.text) : std::string(), "");
}
