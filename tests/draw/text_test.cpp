// Text layout: line splitting with and without a width, "#" breaks of
// first-generation data, the measures, alignment, the glyph quads of the
// plain, four-colour and transformed drawers, and the fallback character.
#include <cmath>
#include <cstring>

#include "core/system/console.h"
#include "gfx/shapes/primitive.h"
#include "gfx/textures/texture_draw.h"
#include "text_support.h"

namespace {

class Text : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        Font_Reset();
        Text_ResetState();
        Console_Settings().second_generation = false;
    }
    void TearDown() override
    {
        Font_Reset();
        Text_ResetState();
        Console_Settings().second_generation = false;
        DrawTest::TearDown();
    }

    // Loads the grid font and selects it.
    void LoadGrid(const std::string& characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz #\\",
                  bool fallback = false)
    {
        Assets a;
        a.fonts = {GridFont(a.pages, characters, fallback)};
        ASSERT_TRUE(Load(a.Build())) << Error();
        ASSERT_TRUE(Font_Exists(0));
        Text_SetFont(0);
        ASSERT_EQ(Text_GetFont(), 0);
    }

    static std::vector<std::string> Lines(const char* text, int width)
    {
        TStringList list;
        Text_Split(text, width, list);
        std::vector<std::string> out;
        for (int i = 0; i < list.Count(); ++i) {
            std::string s;
            for (const uint16_t* p = list.Line(i); *p; ++p) s += (char)*p;
            out.push_back(s);
        }
        return out;
    }
};

using L = std::vector<std::string>;

TEST_F(Text, SplitsWithoutALimitAtEveryBreak)
{
    LoadGrid();
    struct Case {
        const char* text;
        L lines;
    };
    const Case cases[] = {
        {"ab\r\ncd", {"ab", "cd"}},
        {"ab\n\rcd", {"ab", "cd"}},
        {"ab\r\rcd", {"ab", "", "cd"}},
        {"ab\n", {"ab"}},
        {"", {}},
        {"\nab", {"", "ab"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a#b", {"a", "b"}},       // first-generation "#" is a break
        {"a\\#b", {"a#b"}},        // and "\#" a plain "#"
    };
    for (const Case& c : cases) EXPECT_EQ(Lines(c.text, -1), c.lines) << "text: " << c.text;
}

TEST_F(Text, SplitsAtAWidthBetweenWords)
{
    LoadGrid();
    struct Case {
        const char* text;
        int width;
        L lines;
    };
    const Case cases[] = {
        {"ab cd", 30, {"ab", "cd"}},             // the two words do not fit together (45 > 30)
        {"ab cd", 45, {"ab cd"}},                // exactly the width keeps the last letter
        {"abcdef gh", 30, {"abcdef", "gh"}},     // a long word stays whole on its own line
        {"abcde", 2, {}},                        // one letter is wider than the width: nothing
        {"abcde", 0, {}},
        {"a\nb", 100, {"a\nb"}},                 // LF is no break in width mode
        {"a#b", 100, {"a", "b"}},                // "#" became CR, which is
        {"ab   cd", 30, {"ab", "  cd"}},         // the break takes one space; the rest stay, unmeasured
    };
    for (const Case& c : cases) EXPECT_EQ(Lines(c.text, c.width), c.lines) << "text: " << c.text << " width " << c.width;

    Console_Settings().second_generation = true;
    EXPECT_EQ(Lines("a#b", 100), L({"a#b"}));
}

TEST_F(Text, MeasuresUseTheWidestLineAndTheLineHeight)
{
    LoadGrid();
    EXPECT_EQ(Text_Width("ab#abcd", -1), 40);
    EXPECT_EQ(Text_Width("", -1), 0);
    EXPECT_EQ(Text_Width("a b", -1), 25);
    CFontZK* f = Font_Get(0);
    EXPECT_EQ(f->GetHeight("M"), 14);  // the tallest glyph ("g")
    EXPECT_EQ(f->GetHeight("anything"), 14);
    EXPECT_EQ(Text_Height("ab", -1, -1), 14);
    EXPECT_EQ(Text_Height("ab#cd", -1, -1), 28);
    EXPECT_EQ(Text_Height("ab#cd#ef", 20, -1), 14 + 40);
    EXPECT_EQ(Text_Height("", -1, -1), 0);
}

TEST_F(Text, FontRecordsAndLookup)
{
    LoadGrid("ABC", true);
    CFontZK* f = Font_Get(0);
    EXPECT_STREQ(Font_GetName(0), "fnt_grid");
    EXPECT_STREQ(f->name, "Grid Sans");
    EXPECT_EQ(f->size, 9);
    EXPECT_TRUE(f->bold);
    EXPECT_EQ(f->first, 32);
    EXPECT_EQ(f->last, 127);
    EXPECT_EQ(f->glyphs.size(), 4u);
    for (uint16_t c : {'A', 'B', 'C'}) {
        ASSERT_NE(f->FindGlyph(c), nullptr);
        EXPECT_EQ(f->FindGlyph(c)->character, c);
    }
    EXPECT_EQ(f->FindGlyph('A')->kerning_count, 1);
    ASSERT_NE(f->FindGlyph('!'), nullptr);  // below the first glyph: the fallback
    EXPECT_EQ(f->FindGlyph('!')->character, kFallbackCharacter);
    EXPECT_EQ(Font_Find("fnt_grid"), 0);
    EXPECT_EQ(Font_Find("nope"), -1);

    // Without the fallback glyph an unknown character draws and measures nothing.
    Font_Reset();
    LoadGrid("ABC", false);
    EXPECT_EQ(Font_Get(0)->FindGlyph('!'), nullptr);
    EXPECT_EQ(Text_Width("A!B", -1), 20);
    Text_Draw(0, 0, "A!B", -1, -1);
    const auto v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[6].x, 11);  // B right after A
}

TEST_F(Text, DamagedFontRecordsRefuseTheFile)
{
    Assets a;
    a.fonts = {GridFont(a.pages, "AB", false)};
    Bytes bytes = a.Build();
    size_t chunk = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "FONT", 4) == 0) chunk = i;
    ASSERT_NE(chunk, 0u);
    uint32_t record = 0;
    std::memcpy(&record, &bytes[chunk + 12], 4);
    for (uint32_t bad : {0x7FFFFFFFu, 3u}) {  // a count past the file; a third offset that is a glyph's data
        Bytes copy = bytes;
        std::memcpy(&copy[record + 40], &bad, 4);
        if (bad == 3) {
            const uint32_t wild = 0xFFFFFF00u;
            std::memcpy(&copy[record + 44 + 8], &wild, 4);
        }
        EXPECT_FALSE(Load(copy)) << bad;
        EXPECT_EQ(Font_Count(), 0) << bad;
        ResetData();
    }
}

TEST_F(Text, GlyphQuadsCarryPlaceTextureAndColour)
{
    LoadGrid();
    GR_Draw_SetColour(0x0000FF);  // red
    GR_Texture_SetDrawAlpha(0.5f);
    Text_Draw(100, 50, "AB", -1, -1);
    const auto v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    // A: offset 1, 8 x 12, order TL TR BR BR BL TL.
    EXPECT_FLOAT_EQ(v[0].x, 101);
    EXPECT_FLOAT_EQ(v[0].y, 50);
    EXPECT_FLOAT_EQ(v[1].x, 109);
    EXPECT_FLOAT_EQ(v[2].y, 62);
    EXPECT_FLOAT_EQ(v[4].x, 101);
    EXPECT_FLOAT_EQ(v[5].x, v[0].x);
    EXPECT_EQ(v[0].colour, 0x7FFF0000u);
    // B starts one shift later; its texture rectangle is the second cell of the page.
    const CFontZK* f = Font_Get(0);
    const FontGlyph* b = const_cast<CFontZK*>(f)->FindGlyph('B');
    EXPECT_FLOAT_EQ(v[6].x, 111);
    EXPECT_FLOAT_EQ(v[6].u, b->x / 512.0f);
    EXPECT_FLOAT_EQ(v[6].v, 2 / 16.0f);
    EXPECT_FLOAT_EQ(v[8].u, (b->x + 8) / 512.0f);
}

TEST_F(Text, AlignmentMovesLinesByTheirWidth)
{
    LoadGrid();
    struct Case {
        int halign, valign;
        float x0, y0;  // top-left of the first glyph of "abc" (width 30, 2 lines of 14)
    };
    const Case cases[] = {
        {0, 0, 101, 100}, {1, 0, 86, 100}, {2, 0, 71, 100},
        {0, 1, 101, 86},  {0, 2, 101, 72}, {1, 2, 86, 72},
    };
    for (const Case& c : cases) {
        Text_SetHAlign(c.halign);
        Text_SetVAlign(c.valign);
        Text_Draw(100, 100, "abc#a", -1, -1);
        const auto v = Drawn();
        ASSERT_EQ(v.size(), 24u);
        EXPECT_FLOAT_EQ(v[0].x, c.x0) << c.halign << "/" << c.valign;
        EXPECT_FLOAT_EQ(v[0].y, c.y0) << c.halign << "/" << c.valign;
        EXPECT_FLOAT_EQ(v[18].y, c.y0 + 14);
    }
    // An odd width is halved toward zero: "a b" is 25 wide, moved by 12.
    Text_SetHAlign(1);
    Text_SetVAlign(0);
    Text_Draw(100, 0, "a b", -1, -1);
    EXPECT_FLOAT_EQ(Drawn()[0].x, 89);
    Text_SetHAlign(7);
    EXPECT_EQ(Text_GetHAlign(), 0);
}

TEST_F(Text, FourColourTextBlendsAcrossTheLine)
{
    LoadGrid();
    // "ab": 20 wide; a covers 0..10, b 10..20.
    Text_DrawColour(0, 0, "ab", -1, -1, 0x000000, 0x0000C8, 0x00C800, 0xC80000, 1.0f);
    const auto v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    auto red = [](uint32_t argb) { return (argb >> 16) & 255; };
    auto green = [](uint32_t argb) { return (argb >> 8) & 255; };
    auto blue = [](uint32_t argb) { return argb & 255; };
    // Top edge goes c1 -> c2 (red 0 -> 200), bottom c4 -> c3 (blue 200 -> 0, green 0 -> 200).
    uint32_t tl = 0, tr = 0, bl = 0;
    for (const auto& p : std::vector<VertexColourTex>(v.begin(), v.begin() + 6)) {
        if (p.y < 5 && p.x < 3) tl = p.colour;
        if (p.y < 5 && p.x > 3) tr = p.colour;
        if (p.y > 5 && p.x < 3) bl = p.colour;
    }
    EXPECT_EQ(red(tl), 0u);
    EXPECT_EQ(red(tr), 100u);
    EXPECT_EQ(blue(bl), 200u);
    EXPECT_EQ(green(bl), 0u);
    EXPECT_EQ(tl >> 24, 255u);
}

TEST_F(Text, TransformedTextRotatesAndUsesTheGivenScales)
{
    LoadGrid();
    Text_DrawTransformed(50, 50, "ab", -1, -1, 2.0f, 1.0f, 90);
    const auto v = Drawn();
    ASSERT_EQ(v.size(), 12u);
    // Rotated a quarter turn counter-clockwise on screen: the pen runs upwards.
    EXPECT_NEAR(v[0].x, 50, 1e-3);
    EXPECT_NEAR(v[0].y, 48, 1e-3);   // offset 1 x scale 2
    EXPECT_NEAR(v[1].y, 32, 1e-3);   // width 8 x 2 further up
    EXPECT_NEAR(v[2].x, 62, 1e-3);   // height 12 to the right
    EXPECT_NEAR(v[6].y, 28, 1e-3);   // b: pen moved by 10 x 2

    // Angle 0 with the given scales, lines stepped by separation x y scale.
    Text_DrawTransformed(0, 0, "a#b", 20, -1, 1.0f, 2.0f, 0);
    const auto w = Drawn();
    ASSERT_EQ(w.size(), 12u);
    EXPECT_FLOAT_EQ(w[2].y, 24);
    EXPECT_FLOAT_EQ(w[6].y, 40);
}

TEST_F(Text, TheBuiltInFontServesWhenNoFontIsSet)
{
    Text_SetFont(3);  // no such font
    EXPECT_EQ(Text_GetFont(), -1);
    CFontZK* f = Text_ActiveFont();
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "debug");
    EXPECT_EQ(f->size, 10);
    EXPECT_EQ(f->first, 32);
    EXPECT_EQ(f->last, 136);
    EXPECT_EQ(f->glyphs.size(), 105u);
    EXPECT_FLOAT_EQ(f->edge, 0.5f);
    EXPECT_EQ(f->GetHeight("M"), 13);
    EXPECT_EQ(Text_Width("i", -1), kBuiltinFontBoxes['i' - 32][2]);
    Text_Draw(10, 10, "H", -1, -1);
    const auto v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 9.5f);  // the edge offset widens the quad
    EXPECT_FLOAT_EQ(v[0].u, (kBuiltinFontBoxes['H' - 32][0] - 0.5f) / 256.0f);
}

}  // namespace
