// Fonts from sprites, the font table, fonts rendered through FreeType with
// their glyph cache, backgrounds loaded from image files, and the resource
// and text built-ins through the registry.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "audio/audio_services.h"
#include "audio/legacy_sound.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/values/fetch.h"
#include "draw/sprites/background_file.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/builtins/builtins_text.h"
#include "draw/text/freetype_library.h"
#include "gfx/images/bitmap.h"
#include "gfx/images/image_codecs.h"
#include "gfx/shapes/primitive.h"
#include "core/values/rvalue_array.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_page.h"
#include "script/builtins/builtin_registry.h"
#include "text_support.h"
#include "../support/builtin_call.h"
#include "../support/error_sink.h"

namespace {

// Error texts in the order they were reported. It is a global because Sink is a plain function
// with no object to write to.
std::vector<std::string> g_font_reports;
// A null text is stored as an empty one, since a std::string cannot be built from null.
void Sink(const char* text, bool) { g_font_reports.emplace_back(text ? text : ""); }

class Fonts : public DrawTest {
protected:
    // Takes the console's lines while a test runs. TearDown puts the saved console back before
    // this member is destroyed.
    LinesConsole log;
    tagIConsole* saved = nullptr;

    void SetUp() override
    {
        DrawTest::SetUp();
        // The base class's reset names sprites, backgrounds and settings but neither fonts nor
        // text state, so both are cleared here and again in TearDown.
        Font_Reset();
        Text_ResetState();
        Console_Settings().second_generation = false;
        saved = ErrorConsole;
        ErrorConsole = &log;
        g_font_reports.clear();
        error_sink::Install(Sink);
    }
    void TearDown() override
    {
        // Restored first, so the remaining steps no longer write to the log. The fonts go before
        // the base class shuts down the graphics device.
        ErrorConsole = saved;
        Font_Reset();
        Text_ResetState();
        DrawTest::TearDown();
    }

    // Sprite 0: two frames of 10 x 12; frame 1 trimmed to 4 pixels at x 3.
    static void LoadSpriteAndGrid(int frames = 2)
    {
        Assets a;
        SpriteSpec s;
        s.name = "spr_letters";
        s.width = 10;
        s.height = 12;
        s.frames.push_back(a.pages.AddImage(SolidPNG(10, 12, 0xFFFFFFFFu), 10, 12));
        // A 4 x 12 image placed at x 3 of a 10 x 12 frame, the shape left when empty columns are
        // cut away. Its stored width and the frame width differ, which lets a test tell which of
        // them a result came from.
        PageEntrySpec trimmed;
        trimmed.page = (int16_t)a.pages.AddPage(SolidPNG(4, 12, 0xFFFFFFFFu));
        trimmed.source_width = trimmed.target_width = 4;
        trimmed.source_height = trimmed.target_height = 12;
        trimmed.target_x = 3;
        trimmed.bounding_width = 10;
        trimmed.bounding_height = 12;
        // Frames after the first share this one entry, so three frames mean one full and two
        // trimmed.
        for (int i = 1; i < frames; ++i) s.frames.push_back(a.pages.AddEntry(trimmed));
        a.sprites = {s};
        // Slot 1 is left empty on purpose: tests use it as a font index that lies inside the table
        // but has no font.
        a.fonts = {GridFont(a.pages, "ab", false), std::nullopt, GridFont(a.pages, "cd", false)};
        a.codes.resize(256);
        // Codes below 128 map to themselves and the upper half to 63, the question mark, so a
        // lookup through the table can be told from the plain code.
        for (int i = 0; i < 256; ++i) a.codes[(size_t)i] = (uint16_t)(i < 128 ? i : 63);
        // A failure here returns from this helper alone; the calling test goes on.
        ASSERT_TRUE(Load(a.Build())) << Error();
    }

    // The glyphs' codes in stored order, so a comparison checks the sorting as well as the set.
    // Codes are cut to a char, which is enough for the small codes used here.
    static std::string Chars(const CFontZK* f)
    {
        std::string s;
        for (const FontGlyph* g : f->glyphs) s += (char)g->character;
        return s;
    }
};

TEST_F(Fonts, SpriteFontsTakeOneGlyphPerFrame)
{
    LoadSpriteAndGrid();
    // AB on two frames: A, B and an appended space as wide as the widest.
    const int ab = Font_AddSpriteExt(0, "AB", true, 1);
    CFontZK* f = Font_Get(ab);
    // The appended space comes first because glyphs are kept in order of code: 32, 65, 66.
    EXPECT_EQ(Chars(f), " AB");
    EXPECT_EQ(f->FindGlyph('A')->shift, 11);  // whole frame plus separation
    EXPECT_EQ(f->FindGlyph('B')->shift, 5);   // trimmed frame: 4 + 1
    // The trimmed image sits 3 pixels into its frame, and the offset is that distance negated.
    EXPECT_EQ(f->FindGlyph('B')->offset, -3);
    EXPECT_EQ(f->FindGlyph(' ')->shift, 11);
    EXPECT_EQ(f->first, 32);
    // The expected 35 is 32 plus the three glyphs; the code of 'B' itself is 66.
    EXPECT_EQ(f->last, 35);
    EXPECT_EQ(f->GetHeight("M"), 12);

    // "A B" keeps A and the space (a real frame) and drops B.
    EXPECT_EQ(Chars(Font_Get(Font_AddSpriteExt(0, "A B", false, 0))), " A");

    // Codes from the table: 126 and 127, then 63 from the code table's upper half.
    LoadSpriteAndGrid(3);
    // Three frames take 126, 127 and the table's entry for 128, which is 63. Sorted with the
    // appended space that is 32, 63, 126, 127, so glyph order is not frame order.
    EXPECT_EQ(Chars(Font_Get(Font_AddSprite(0, 126, false, 0))), " ?~\x7f");

    // Drawing puts each frame at the pen; a space only moves it.
    Text_SetFont(Font_AddSpriteExt(0, "AB", false, 0));
    // Two quads for three characters: the space has no frame in this font and adds its shift
    // alone.
    Text_Draw(0, 0, "A B", -1, -1);
    const auto v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[0].x, 0);
    EXPECT_FLOAT_EQ(v[6].x, 20 + 3);  // two shifts of 10, then the trimmed frame's own offset

    // Frames past the sprite's end wrap; a deleted sprite draws nothing.
    CSprite* s = Sprite_Get(0);
    // The font was made from two frames, so 'B' still asks for frame 1, which wraps to frame 0 of
    // the single one left. Two calls of two letters at six vertices make the 24.
    s->frame_count = 1;
    Text_Draw(0, 0, "AB", -1, -1);
    Text_DrawColour(0, 0, "AB", -1, -1, 0, 0, 0, 0, 1);
    EXPECT_EQ(Drawn().size(), 24u);
    // The sprite gets its real frame count back before it is deleted. After the deletion s must
    // not be used.
    s->frame_count = 2;
    ASSERT_TRUE(Sprite_Delete(0));
    Text_Draw(0, 0, "AB", -1, -1);
    Text_DrawColour(0, 0, "AB", -1, -1, 0, 0, 0, 0, 1);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(Fonts, TheTableKeepsSlotsAndNamesNewFontsByIndex)
{
    LoadSpriteAndGrid();
    // The empty slot counts too.
    EXPECT_EQ(Font_Count(), 3);
    EXPECT_STREQ(Font_GetName(1), "<undefined>");
    // A new font goes to the end of the table and does not fill the empty slot 1, so indices
    // already handed out keep their meaning.
    EXPECT_EQ(Font_AddSpriteExt(0, "AB", false, 0), 3);
    EXPECT_STREQ(Font_GetName(3), "__newfont3");
    EXPECT_TRUE(Font_Delete(2));
    EXPECT_FALSE(Font_Delete(2));
    EXPECT_STREQ(Font_GetName(2), "<undefined>");
    // Still four after the deletion: the slot stays, without a font.
    EXPECT_EQ(Font_Count(), 4);
    EXPECT_FALSE(Font_ReplaceSprite(9, 0, 65, false, 0));
    // Codes run from 65 over the sprite's two frames, giving A and B. The font is rebuilt in its
    // slot and keeps the name it had.
    EXPECT_TRUE(Font_ReplaceSprite(3, 0, 65, false, 0));
    EXPECT_EQ(Chars(Font_Get(3)), " AB");
    EXPECT_STREQ(Font_GetName(3), "__newfont3");
    // A deleted current font falls back to the built-in one.
    Text_SetFont(0);
    EXPECT_TRUE(Font_Delete(0));
    EXPECT_STREQ(Text_ActiveFont()->name, "debug");
}

TEST_F(Fonts, FreeTypeFontsRenderGlyphsIntoCacheCellsOnDemand)
{
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    GameFolder folder;
    folder.Copy(kDejaVu, "dejavu.ttf");
    // The range from -5 to 400 is cut to 0 to 255. A size of 12 points at 96 dpi is 12 * 96 / 72 =
    // 16 pixels, the basis of the line height bounds below.
    const int index = Font_Add("dejavu.ttf", 12, true, false, -5, 400);
    CFontZK* f = Font_Get(index);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->first, 0);
    EXPECT_EQ(f->last, 255);
    EXPECT_TRUE(f->bold);
    EXPECT_EQ(f->antialias, 3);
    ASSERT_GT(f->glyphs.size(), 100u);
    EXPECT_GE(f->line_height, 16);  // a 16-pixel em at 96 dpi
    EXPECT_LE(f->line_height, 24);
    EXPECT_EQ(f->texture, f->cache.texture_id);
    EXPECT_GT(f->cache.cell_count, 10);
    // Nothing rendered until looked up; measuring renders.
    FontGlyph* a = f->glyphs[(size_t)(std::lower_bound(f->glyphs.begin(), f->glyphs.end(), 'A',
                                                       [](const FontGlyph* g, int c) { return g->character < c; }) -
                                      f->glyphs.begin())];
    // The list is searched directly because FindGlyph would render the letter and spoil the next
    // check. lower_bound stops at the first code not below 'A', so the match has to be confirmed.
    ASSERT_EQ(a->character, 'A');
    // An x of -1 marks a glyph that holds no cell in the cache.
    EXPECT_EQ(a->x, -1);
    EXPECT_GT(Text_Width("A", -1), 0);
    Text_SetFont(index);
    // Measuring with this font active looks the glyph up, and the lookup is what gives it a cell.
    EXPECT_EQ(Text_Width("A", -1), a->shift);
    // Cells begin 2 texels in from the edge of the texture.
    ASSERT_GE(a->x, 2);  // now in a cell
    ASSERT_GE(a->y, 2);
    // Some texel of its cell is covered.
    CTexture* t = GR_Texture_Get(f->cache.texture_id);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->pixels, nullptr);
    // Counts texels whose alpha, the top byte, is not zero. The cell's corner is added to both
    // coordinates because the pixels belong to the whole cache texture, row by row.
    int covered = 0;
    for (int y = 0; y < f->cache.cell_height; ++y)
        for (int x = 0; x < f->cache.cell_width; ++x) covered += (t->pixels[(size_t)(a->y + y) * t->width + a->x + x] >> 24) > 0;
    EXPECT_GT(covered, 10);
    Text_Draw(10, 10, "AV", -1, -1);
    EXPECT_EQ(Drawn().size(), 12u);
}

TEST_F(Fonts, TheGlyphCacheReusesTheOldestCell)
{
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    GameFolder folder;
    folder.Copy(kDejaVu, "dejavu.ttf");
    // Set before the font is made, because the cache is laid out for the size in force at that
    // moment. A small texture makes the cells run out within the alphabet.
    Font_SetDynamicTextureSize(128);
    Font_SetAddAntialias(false);
    CFontZK* f = Font_Get(Font_Add("dejavu.ttf", 12, false, false, 32, 127));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->antialias, 0);
    const int cells = f->cache.cell_count;
    ASSERT_GT(cells, 1);
    // With at most 25 cells the last letter asked for, 'A' + cells, is 'Z' at the furthest.
    ASSERT_LT(cells, 26);
    // Two texels of margin on either side leave 124 of 128, and each cell takes 2 more than its
    // own size. A cell of 20 x 20 would fit 5 times each way, 25 in all.
    EXPECT_EQ(cells, ((128 - 4) / (f->cache.cell_width + 2)) * ((128 - 4) / (f->cache.cell_height + 2)));
    // One more letter than there are cells: the first letter loses its cell to the last.
    FontGlyph* first = f->FindGlyph('A');
    // The position is copied now, since losing the cell overwrites it in the glyph.
    const int x = first->x, y = first->y;
    // Fills the remaining cells and then asks for one letter more. 'A' was looked up first and not
    // since, so its cell is the oldest.
    for (int i = 1; i <= cells; ++i) f->FindGlyph((uint32_t)('A' + i));
    EXPECT_EQ(first->x, -1);
    // This letter already has a cell, so looking it up again returns it without pushing out
    // another.
    const FontGlyph* last = f->FindGlyph((uint32_t)('A' + cells));
    EXPECT_EQ(last->x, x);
    EXPECT_EQ(last->y, y);
    EXPECT_EQ(f->FindGlyph('A')->x, f->FindGlyph('A')->x);  // rendered again on its next lookup
    EXPECT_NE(first->x, -1);
    // Mono rendering: coverage is all or nothing.
    CTexture* t = GR_Texture_Get(f->cache.texture_id);
    ASSERT_NE(t, nullptr);
    // Runs over the whole texture; parts that hold no glyph pass with an alpha of 0.
    for (size_t i = 0; i < (size_t)t->width * t->height; ++i) {
        const uint32_t alpha = t->pixels[i] >> 24;
        ASSERT_TRUE(alpha == 0 || alpha == 255) << i;
    }
}

// font_set_dynamic_texture_size(20000) and a font of size 1 laid out 25
// million cells on a texture that was made at the largest size anyway:
// 22 s and 1.8 GB. The cache is no larger than the largest texture, and has
// no more cells than the font has glyphs.
TEST_F(Fonts, TheGlyphCacheIsBoundByTheLargestTextureAndTheGlyphs)
{
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    GameFolder folder;
    folder.Copy(kDejaVu, "dejavu.ttf");
    // The override stands in for a device limit: 16384 is asked for below and the cache must come
    // out at 1024.
    Texture_SetMaxSizeOverride(1024);
    Font_SetDynamicTextureSize(16384);
    CFontZK* f = Font_Get(Font_Add("dejavu.ttf", 1, false, false, 32, 127));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->cache.texture_width, 1024);
    EXPECT_EQ(f->cache.texture_height, 1024);
    EXPECT_GT(f->cache.cell_count, 100);
    // Together with the check above this needs more than 100 glyphs, though 32 to 127 is 96 codes:
    // the bound is the length of the glyph list and not the range asked for.
    EXPECT_LE(f->cache.cell_count, (int)f->glyphs.size());
    CTexture* t = GR_Texture_Get(f->cache.texture_id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 1024);
    // The last texel is transparent white, the cleared value, which shows that the clearing covers
    // the full 1024 x 1024.
    EXPECT_EQ(t->pixels[(size_t)1024 * 1024 - 1], 0x00FFFFFFu) << "cleared to the last texel";
    EXPECT_GT(Text_Width("abc", -1), 0);
    // The override is global; 0 takes it away again for the tests that follow.
    Texture_SetMaxSizeOverride(0);
}

// FreeType is opened by the first font made from a file: without it (or an
// entry of it) the font answers as one whose file cannot be opened, and the
// console says why, naming the library.
TEST_F(Fonts, WithoutFreeTypeAFontFileAnswersAsOneThatCannotBeOpened)
{
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing opened FreeType yet
    GameFolder folder;
    folder.Copy(kDejaVu, "dejavu.ttf");
    // The exit code tells which check failed in the child: 2 no font was made, 3 the reason naming
    // the library is absent, 4 the report on the file is absent, 5 something was drawn or
    // measured. TearDown does not run after std::exit, hence the explicit Font_Reset.
    EXPECT_EXIT(
        {
            FreeTypeLibrary_SetName("libfreetype-absent.so.6");
            const int index = Font_Add("dejavu.ttf", 12, false, false, 32, 127);
            if (!Font_Exists(index)) std::exit(2);
            const std::string why = "FreeType :: cannot load libfreetype-absent.so.6 (";
            if (std::none_of(log.lines.begin(), log.lines.end(), [&](const std::string& l) { return l.rfind(why, 0) == 0; }))
                std::exit(3);
            if (!log.Has("FreeType :: error = 00000021(33) :: Unable to open font file dejavu.ttf")) std::exit(4);
            Text_SetFont(index);
            Text_Draw(0, 0, "abc", -1, -1);
            const bool nothing = Drawn().empty() && Text_Width("abc", -1) == 0;
            Font_Reset();  // the table freed, as the fixture would
            std::exit(nothing ? 0 : 5);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Fonts, FontsWithoutCellsOrFilesDrawNothing)
{
    GameFolder folder;
    // A font whose file is missing still gets a slot and an index. It draws nothing and measures
    // 0, so a game can go on using the index.
    const int missing = Font_Add("nowhere.ttf", 12, false, false, 32, 127);
    EXPECT_TRUE(Font_Exists(missing));
    EXPECT_TRUE(log.Has("FreeType :: unable to find font file nowhere.ttf"));
    Text_SetFont(missing);
    Text_Draw(0, 0, "abc", -1, -1);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(Text_Width("abc", -1), 0);

    // Returns without marking the test skipped, because the half above needs no installed font and
    // has already been checked.
    if (!std::filesystem::exists(kDejaVu)) return;
    folder.Copy(kDejaVu, "dejavu.ttf");
    // Taking the margins of 2 from both sides leaves 4 texels, too few for a glyph cell at this
    // size.
    Font_SetDynamicTextureSize(8);  // smaller than one cell
    CFontZK* f = Font_Get(Font_Add("dejavu.ttf", 12, false, false, 32, 127));
    EXPECT_EQ(f->cache.cell_count, 0);
    EXPECT_NE(f->FindGlyph('a'), nullptr);
    // The missing font above took index 0, so this one is index 1 and is named after it.
    Text_SetFont(Font_Find("__newfont1"));
    Text_Draw(0, 0, "abc", -1, -1);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_GT(Text_Width("abc", -1), 0);  // the metrics are still known
}

TEST_F(Fonts, BackgroundsLoadFromImageFilesBesideTheGame)
{
    GameFolder folder;
    folder.Write("custom.png", SolidPNG(8, 4, 0x00FF00FFu));
    Bytes corrupt = SolidPNG(8, 4, 0x00FF00FFu);
    // A PNG's signature and header chunk take 33 bytes, so 40 keep the size readable and break off
    // in what follows.
    corrupt.resize(40);  // the header survives, the image data does not
    folder.Write("broken.png", corrupt);
    const int before = Background_Count();
    const int index = Background_Add("custom.png", false, false, true);
    // The new background goes to the end of the table, so its index is the former count.
    ASSERT_EQ(index, before);
    CBackground* b = Background_Get(index);
    EXPECT_EQ(b->GetWidth(), 8);
    EXPECT_EQ(b->GetHeight(), 4);
    EXPECT_STREQ(Background_GetName(index), ("__newbackground" + std::to_string(index)).c_str());
    ASSERT_TRUE(b->Draw(3, 4));
    EXPECT_EQ(Drawn().size(), 6u);

    EXPECT_EQ(Background_Add("broken.png", false, false, true), -1);
    EXPECT_TRUE(log.Has("Failed to decode background data in broken.png"));
    EXPECT_EQ(Background_Count(), before + 1);  // no slot kept
    EXPECT_EQ(Background_Add("absent.png", false, false, true), -1);
    EXPECT_EQ(Background_AddAlpha(nullptr, true), -1);

    // Replacing keeps the old image when the new one does not decode.
    EXPECT_FALSE(Background_Replace(index, "broken.png", false, false, true));
    EXPECT_EQ(Background_Get(index)->GetWidth(), 8);
    folder.Write("wide.png", SolidPNG(16, 2, 0xFF0000FFu));
    // The replacement may have another size; the index stays the same and now answers for the new
    // image.
    EXPECT_TRUE(Background_ReplaceAlpha(index, "wide.png", true));
    EXPECT_EQ(Background_Get(index)->GetWidth(), 16);
    // No background lives at that index, so the call fails although the file itself is good.
    EXPECT_FALSE(Background_Replace(index + 5, "wide.png", false, false, true));
}

class ResourceBuiltins : public Fonts {
protected:
    void SetUp() override
    {
        Fonts::SetUp();
        // The registry is emptied before the built-ins are added, so nothing registered elsewhere
        // can answer for them.
        Builtin_FreeAll();
        Graphics_RegisterFunctions();
        Text_InstallBuiltins();
        Resource_RegisterDrawAssets(800, false);
    }
    void TearDown() override
    {
        // The built-ins go first, while the fonts and the device they work on still exist.
        Builtin_FreeAll();
        Fonts::TearDown();
    }
    // Looks the built-in up by name as a script would, with no calling instance.
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        return CallBuiltinWith(name, nullptr, std::move(args));
    }
    // For built-ins that answer with a number. Another kind of value is recorded as a failure
    // under the built-in's name, and the test goes on.
    static double Real(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(r.Kind(), VALUE_REAL) << name;
        return r.val;
    }
    static RValue R(double v) { return RValue_MakeReal(v); }
    static RValue S(const char* text)
    {
        // The value has to be a valid one before a string is put into it, so it starts as
        // undefined.
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        return v;
    }
    static std::string Text(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        // The text is copied out before the value is freed. An answer of another kind turns into a
        // marker that matches no expected name.
        std::string out = r.Kind() == VALUE_STRING ? RValue_GetStringText(&r) : "<not a string>";
        RValue_Free(&r);
        return out;
    }
};

TEST_F(ResourceBuiltins, SoundRowsAnswerFromTheLegacyTable)
{
    AudioServices& files = Audio_Services();
    // One file exists as far as the sound table can tell, so both outcomes of an add are within
    // reach without a real bundle.
    files.bundle_file_exists = [](const char* name) { return std::string(name) == "boom.wav"; };
    files.read_bundle_file = [](const char*, size_t* size) {
        auto* bytes = static_cast<uint8_t*>(MM_ALLOC(4));
        std::memcpy(bytes, "RIFF", 4);
        *size = 4;
        return bytes;
    };
    EXPECT_EQ(Real("sound_add", {S("boom.wav"), R(2), R(0)}), 0);
    // A missing file answers -1 but still takes row 1: the rows below find it existing with a kind
    // of -1, and it can be deleted later.
    EXPECT_EQ(Real("sound_add", {S("none.wav"), R(0), R(0)}), -1);
    const struct {
        const char* name;
        double index;
        double expected;
    } rows[] = {
        {"sound_exists", 0, 1},   {"sound_exists", 1, 1},     {"sound_exists", 2, 0},
        {"sound_get_kind", 0, 2}, {"sound_get_kind", 1, -1},  {"sound_get_kind", 9, -1},
        {"sound_get_preload", 0, 0}, {"sound_get_preload", 9, 0},
    };
    for (const auto& row : rows) EXPECT_EQ(Real(row.name, {R(row.index)}), row.expected) << row.name << " " << row.index;
    EXPECT_EQ(Text("sound_get_name", {R(0)}), "boom.wav");
    EXPECT_EQ(Text("sound_name", {R(5)}), "<undefined>");
    EXPECT_EQ(Real("sound_replace", {R(0), S("boom.wav"), R(1), R(1)}), 1);
    // The replacement takes over the kind and the preload setting as well as the file: the kind
    // goes from 2 to 1, preload from 0 to 1.
    EXPECT_EQ(Real("sound_get_kind", {R(0)}), 1);
    EXPECT_EQ(Real("sound_get_preload", {R(0)}), 1);
    EXPECT_EQ(Real("sound_replace", {R(7), S("boom.wav"), R(1), R(1)}), 0);
    EXPECT_EQ(Real("sound_delete", {R(1)}), 1);
    EXPECT_EQ(Real("sound_delete", {R(1)}), 0);
    EXPECT_EQ(Real("sound_exists", {R(1)}), 0);
    // The sound table and the service hooks are global, and the fixture's TearDown names neither,
    // so the test clears them itself.
    Sound_Clear();
    Audio_ResetServices();
}

TEST_F(ResourceBuiltins, SpriteBackgroundAndFontInquiries)
{
    LoadSpriteAndGrid();
    // Rows for missing assets are part of the table because the answers differ: the size of the
    // empty font slot 1 is 0, while the first code of index 7, past the table, is -1.
    struct Case {
        const char* name;
        double index, answer;
    } cases[] = {
        {"sprite_get_width", 0, 10},     {"sprite_get_height", 0, 12},   {"sprite_get_number", 0, 2},
        {"sprite_get_xoffset", 0, 0},    {"sprite_get_width", -1, -1},   {"sprite_get_transparent", 4, -1},
        {"sprite_exists", 0, 1},         {"sprite_exists", 1, 0},        {"background_exists", 0, 0},
        {"background_get_width", 0, -1}, {"font_exists", 1, 0},          {"font_get_size", 0, 9},
        {"font_get_size", 1, 0},         {"font_get_bold", 0, 1},        {"font_get_first", 0, 32},
        {"font_get_last", 2, 127},       {"font_get_first", 7, -1},      {"sprite_set_cache_size", 0, 0},
    };
    // The extra 0 lets one loop also serve sprite_set_cache_size, which takes a second argument.
    for (const Case& c : cases) EXPECT_EQ(Real(c.name, {R(c.index), R(0)}), c.answer) << c.name << "(" << c.index << ")";
    EXPECT_EQ(Text("sprite_get_name", {R(0)}), "spr_letters");
    EXPECT_EQ(Text("font_get_name", {R(1)}), "<undefined>");
    EXPECT_EQ(Text("font_get_fontname", {R(0)}), "Grid Sans");
    EXPECT_EQ(Text("font_get_fontname", {R(1)}), "");
    EXPECT_EQ(Real("font_get_dynamic_texture_size", {}), 1024);
    Call("font_set_dynamic_texture_size", {R(256)});
    // Set through the script function and read back through the C++ one, so both are shown to work
    // on the same setting.
    EXPECT_EQ(Font_GetDynamicTextureSize(), 256);
}

TEST_F(ResourceBuiltins, BackgroundAndFontChangesReportMissingAssets)
{
    LoadSpriteAndGrid();
    GameFolder folder;
    folder.Write("custom.png", SolidPNG(4, 4, 0xFFFFFFFFu));
    // Starts like a PNG signature and then breaks off, so the file is found but does not decode.
    folder.Write("bad.png", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
    const double bg = Real("background_add", {S("custom.png"), R(0), R(0)});
    EXPECT_EQ(bg, 0);
    EXPECT_EQ(Real("background_exists", {R(bg)}), 1);
    EXPECT_EQ(Real("background_get_width", {R(bg)}), 4);
    EXPECT_EQ(Real("background_add", {S("bad.png"), R(0), R(0)}), -1);
    // Index 1 shows that the failed add before it took no slot.
    EXPECT_EQ(Real("background_duplicate", {R(bg)}), 1);
    EXPECT_EQ(Real("background_create_colour", {R(3), R(5), R(255)}), 2);
    EXPECT_EQ(Real("background_get_height", {R(2)}), 5);
    EXPECT_EQ(Real("background_delete", {R(bg)}), 1);
    // The first delete succeeds silently; this second one gives the first of the reports compared
    // below.
    EXPECT_EQ(Real("background_delete", {R(bg)}), 0);
    EXPECT_EQ(Real("background_replace", {R(bg), S("custom.png"), R(0), R(0)}), 0);
    EXPECT_EQ(Real("background_duplicate", {R(bg)}), -1);
    Call("background_assign", {R(bg), R(9)});
    // The whole list is compared, so it also shows that the add of bad.png reported nothing
    // through this sink.
    EXPECT_EQ(g_font_reports, (std::vector<std::string>{
                             "Trying to delete non-existing background.", "Trying to replace non-existing background.",
                             "Trying to duplicate non-existing background.", "Error assigning a background."}));
    // Cleared so that the next comparison holds the font messages alone.
    g_font_reports.clear();

    EXPECT_EQ(Real("font_add_sprite", {R(7), R(32), R(0), R(0)}), -1);
    EXPECT_EQ(Real("font_replace_sprite", {R(0), R(7), R(32), R(0), R(0)}), 0);
    // Slot 1 lies within the table but is empty, and that counts as non-existing.
    EXPECT_EQ(Real("font_delete", {R(1)}), 0);
    EXPECT_EQ(g_font_reports, (std::vector<std::string>{"Trying to create font from non-existing sprite.",
                                                   "Trying to replace font from non-existing sprite.",
                                                   "Trying to delete non-existing font."}));
    const double f = Real("font_add_sprite_ext", {R(0), S("AB"), R(1), R(0)});
    // The data file filled slots 0 to 2, and the refused add above took none.
    EXPECT_EQ(f, 3);
    EXPECT_EQ(Real("font_get_last", {R(f)}), 35);
    EXPECT_EQ(Real("font_add_get_enable_aa", {}), 1);
    Call("font_add_enable_aa", {R(0)});
    EXPECT_FALSE(Font_GetAddAntialias());
}

TEST_F(ResourceBuiltins, SavesWriteRunTimePixelsToTheSaveArea)
{
    LoadSpriteAndGrid();
    GameFolder folder;
    // Built by hand with bitmaps in memory, because frames from a data file have no pixels to save
    // here.
    auto* s = new CSprite;
    s->width = 2;
    s->height = 1;
    s->frame_count = 2;
    s->bitmaps = {new CBitmap32(2, 1, 0x0000FF), new CBitmap32(1, 1, 0x00FF00)};  // the second smaller than the sprite
    const int index = Sprite_Append(s, "spr_runtime");
    Call("sprite_save_strip", {R(index), S("strip.png")});
    size_t size = 0;
    uint8_t* bytes = LoadSave_ReadSaveFile("strip.png", &size);
    ASSERT_NE(bytes, nullptr);
    int w = 0, h = 0;
    uint32_t* pixels = Image_Decode(bytes, size, &w, &h);
    // The decoded pixels are a separate buffer, so the file's bytes can go before the next check
    // may leave the test.
    MM_FREE(bytes);
    ASSERT_NE(pixels, nullptr);
    // Two frames side by side, each given the sprite's width of 2 even though the second bitmap is
    // 1 wide.
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(pixels[3], 0xFF000000u);  // past the small frame: the strip's opaque black
    // Pixels 0 and 1 are the first frame and pixel 2 is the second, whose colour must differ.
    EXPECT_EQ(pixels[0], pixels[1]);
    EXPECT_NE(pixels[0], pixels[2]);
    MM_FREE(pixels);

    Call("sprite_save", {R(0), R(0), S("frame.png")});  // a data-file frame has no pixels here
    EXPECT_TRUE(log.Has("sprite_save() failed - no bitmap data available"));
    // The refused save leaves no file behind, not even an empty one.
    EXPECT_FALSE(LoadSave_SaveFileExists("frame.png"));
    Call("sprite_save", {R(index), R(1), S("frame.png")});
    EXPECT_TRUE(LoadSave_SaveFileExists("frame.png"));
    Call("background_save", {R(5), S("bg.png")});
    EXPECT_EQ(g_font_reports, std::vector<std::string>{"Trying to save non-existing background bitmap."});
}

// Every image save resolves its name in the save area and makes its folders;
// a name leaving it (parent folder, absolute path elsewhere, a link pointing
// out, a link to a file outside that does not exist yet) is refused and
// writes nothing anywhere.
TEST_F(ResourceBuiltins, ImageSavesStayInTheSaveArea)
{
    GameFolder folder;
    const std::filesystem::path outside = folder.root / "outside";
    std::filesystem::create_directories(outside);
    const std::string save = LoadSave_GetSaveArea();
    ASSERT_FALSE(save.empty());
    // The folder has to exist before the two links can be made inside it.
    std::filesystem::create_directories(save);
    std::filesystem::create_directory_symlink(outside, std::filesystem::path(save) / "out");
    // The target does not exist, so writing through this link would create made.png in the outside
    // folder.
    std::filesystem::create_symlink(outside / "made.png", std::filesystem::path(save) / "dangling.png");
    const std::filesystem::path saved_cwd = std::filesystem::current_path();
    // With the game folder as the working directory, a name resolved against it by mistake would
    // show up as a file there, which is checked below.
    std::filesystem::current_path(folder.game);
    const double surface = Real("surface_create", {R(4), R(4)});
    ASSERT_GE(surface, 0);

    using Save = std::function<void(const char*)>;
    // Wraps each save so that it takes nothing but the name; the loop can then put the same names
    // through all of them.
    const std::pair<const char*, Save> saves[] = {
        {"screen_save", [](const char* n) { Call("screen_save", {S(n)}); }},
        {"screen_save_part", [](const char* n) { Call("screen_save_part", {S(n), R(0), R(0), R(2), R(2)}); }},
        {"surface_save", [surface](const char* n) { Call("surface_save", {R(surface), S(n)}); }},
        {"surface_save_part",
         [surface](const char* n) { Call("surface_save_part", {R(surface), S(n), R(0), R(0), R(2), R(2)}); }},
        {"sprite_save", [](const char* n) {
             // The lambda runs once per name, and each run appends a new sprite of its own.
             auto* s = new CSprite;
             s->width = s->height = 1;
             s->frame_count = 1;
             s->bitmaps = {new CBitmap32(1, 1, 0x0000FF)};
             Call("sprite_save", {R(Sprite_Append(s, "spr_saved")), R(0), S(n)});
         }},
    };
    // Kept in a variable because the loop below uses its character pointer.
    const std::string absolute = (outside / "abs.png").string();
    for (const auto& [builtin, call] : saves) {
        for (const char* refused : {"../x.png", absolute.c_str(), "out/x.png", "dangling.png"}) {
            call(refused);
            // One check covers three of the names: the absolute path, the linked folder and the
            // dangling link all lead into this folder. The parent-folder name leads elsewhere and
            // is looked for separately.
            EXPECT_TRUE(std::filesystem::is_empty(outside)) << builtin << " wrote " << refused;
            EXPECT_FALSE(std::filesystem::exists(folder.root / "x.png")) << builtin << " wrote " << refused;
        }
        // Without this the file of the previous built-in would satisfy the check, and the folder
        // would not have to be made again.
        std::filesystem::remove_all(std::filesystem::path(save) / "shots");
        call("shots/a.png");
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(save) / "shots/a.png")) << builtin;
        EXPECT_FALSE(std::filesystem::exists(folder.game / "shots")) << builtin;
    }
    // The working directory belongs to the whole process, so it is put back for later tests.
    std::filesystem::current_path(saved_cwd);
}

TEST_F(ResourceBuiltins, TextBuiltinsMeasureAndDrawValues)
{
    LoadSpriteAndGrid();
    Call("draw_set_font", {R(0)});
    EXPECT_EQ(Text_GetFont(), 0);
    // The # breaks the line, so the width is that of the longer line, two letters of 10.
    EXPECT_EQ(Real("string_width", {S("ab#a")}), 20);
    // Wrapping at 30 splits the text at the space into two lines of 20. The line separation of 50
    // has no effect on the width.
    EXPECT_EQ(Real("string_width_ext", {S("ab ab"), R(50), R(30)}), 20);
    EXPECT_EQ(Real("string_width_ext", {S("ab ab"), R(-1), R(30)}), 20);
    EXPECT_EQ(Real("string_height", {S("a#b")}), 24);
    // One separation of 30 plus the 12 of the last line. The separation is counted from line to
    // line and is not added to the line height.
    EXPECT_EQ(Real("string_height_ext", {S("a#b"), R(30), R(-1)}), 42);
    Call("draw_set_halign", {R(2)});
    EXPECT_EQ(Text_GetHAlign(), 2);
    // Back to 0, so the draws below start from the default alignment.
    Call("draw_set_halign", {R(0)});
    Call("draw_text", {R(0), R(0), S("ab")});
    EXPECT_EQ(Drawn().size(), 12u);
    Call("draw_text_ext_transformed_colour",
         {R(0), R(0), S("ab"), R(-1), R(-1), R(1), R(1), R(0), R(255), R(255), R(255), R(255), R(1)});
    EXPECT_EQ(Drawn().size(), 12u);
}

}  // namespace

TEST_F(ResourceBuiltins, FontTexturesAndTheirUVs)
{
    Assets a;
    PageEntrySpec e;
    e.page = (int16_t)a.pages.AddPage(SolidPNG(256, 128, 0xFFFFFFFFu));
    // The entry covers x 64 to 192 and y 32 to 96 of a 256 x 128 page, which gives 0.25 to 0.75
    // both ways.
    e.source_x = 64;
    e.source_y = 32;
    e.source_width = e.target_width = e.bounding_width = 128;
    e.source_height = e.target_height = e.bounding_height = 64;
    FontSpec f = GridFont(a.pages, "ab", false);
    // Replaces the entry GridFont chose with the one whose rectangle is known.
    f.entry = a.pages.AddEntry(e);
    a.fonts = {f, std::nullopt};
    ASSERT_TRUE(Load(a.Build())) << Error();

    RValue uvs = Call("font_get_uvs", {R(0), R(0)});
    ASSERT_EQ(uvs.Kind(), VALUE_ARRAY);
    // Refers into the returned array, so it may be used only until RValue_Free below.
    const RValueArrayRow& row = uvs.pArray->rows[0];
    ASSERT_EQ(row.count, 4) << "only the rectangle";
    const double expected[4] = {0.25, 0.25, 0.75, 0.75};
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(row.elements[k].val, expected[k]) << k;
    RValue_Free(&uvs);

    const RValue texture = Call("font_get_texture", {R(0)});
    ASSERT_EQ(texture.Kind(), VALUE_PTR);
    // The pointer handed to scripts must lead back to the same page entry the font itself uses.
    EXPECT_EQ(TextureRef_FromValue(texture.v64).entry, Font_Get(0)->GetTextureRef().entry);
    EXPECT_EQ(Call("font_get_texture", {R(1)}).Kind(), VALUE_UNDEFINED) << "a missing font";
    EXPECT_EQ(Call("font_get_uvs", {R(1), R(0)}).Kind(), VALUE_UNDEFINED);
}
