// Text drawn on OpenGL: a font of a data file (glyphs on a texture page) in
// its plain, centred, four-colour and rotated forms, and a DejaVu font
// rendered through FreeType; compared with tests/draw/golden/text_*.png
// (RUNNER_UPDATE_GOLDEN=1 rewrites them).
#include "../../support/gl_fixture.h"
#include "../../support/golden.h"
#include "../text_support.h"
#include "gfx/shapes/primitive.h"

namespace {

// Draws text in several layouts on a 128-pixel scene and compares it with stored images. One test
// builds a data file whose font page is made from the built-in font's bitmap and boxes; the other
// loads a TrueType file from disk. Font, alignment and colour are shared state that stays set from
// one draw call to the next, so the order of the calls matters, and fonts and text state are reset
// both before and after a test.
constexpr int kTextGoldenSize = 128;

// The built-in font's image as a white page whose alpha is the coverage.
Bytes FontPagePNG()
{
    std::vector<uint8_t> rgba((size_t)kBuiltinFontWidth * kBuiltinFontHeight * 4);
    for (size_t i = 0; i < (size_t)kBuiltinFontWidth * kBuiltinFontHeight; ++i) {
        // Each byte holds two pixels of 4-bit coverage, the high half first, so pixel 5 is the low
        // half of byte 2. Multiplying by 17 stretches 0..15 over the full 0..255: 8 becomes 136
        // and 15 becomes 255.
        const uint8_t pair = kBuiltinFontImage[i / 2];
        rgba[i * 4 + 0] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 255;
        rgba[i * 4 + 3] = (uint8_t)(((i & 1) ? pair & 0xF : pair >> 4) * 17);
    }
    return EncodePNG(rgba, kBuiltinFontWidth, kBuiltinFontHeight);
}

FontSpec PageFont(TexturePageWriter& pages)
{
    FontSpec f;
    f.name = "fnt_page";
    f.display_name = "DejaVu Sans";
    f.size = 8;
    f.first = kBuiltinFontFirst;
    f.last = kBuiltinFontLast;
    f.entry = pages.AddImage(FontPagePNG(), kBuiltinFontWidth, kBuiltinFontHeight);
    for (int c = kBuiltinFontFirst; c <= kBuiltinFontLast; ++c) {
        // The box table starts at the font's first character, hence the subtraction; an entry
        // holds x, y, width and height on the page.
        const uint8_t* b = kBuiltinFontBoxes[c - kBuiltinFontFirst];
        FontGlyphSpec g;
        g.character = (uint16_t)c;
        g.x = b[0];
        g.y = b[1];
        g.width = b[2];
        g.height = b[3];
        // The pen advances by the width of the box, so neighbouring boxes touch without
        // overlapping.
        g.shift = b[2];
        f.glyphs.push_back(g);
    }
    return f;
}

class TextGolden : public GLTest {
protected:
    static void SetUpTestSuite() { StartGL(kTextGoldenSize, kTextGoldenSize); }
    void SetUp() override
    {
        GLTest::SetUp();
        if (!started_) return;
        ResetData();
        Font_Reset();
        Text_ResetState();
        Console_Settings().second_generation = false;
    }
    void TearDown() override
    {
        Font_Reset();
        Text_ResetState();
        ResetData();
    }

    // Called by the tests after their ASSERT checks instead of from SetUp: a test that stops early
    // then leaves no frame open, which matters because TearDown does not end one.
    static void BeginScene()
    {
        GL_BeginScene(kTextGoldenSize, 0xFF203040u);
        GR_Draw_SetBlendMode(0);
    }
};

TEST_F(TextGolden, DataFileFontLayouts)
{
    Assets a;
    a.fonts = {PageFont(a.pages)};
    ASSERT_TRUE(DrawTest::Load(a.Build())) << DrawTest::Error();
    BeginScene();
    // The data file holds a single font, so its index is 0.
    Text_SetFont(0);
    GR_Draw_SetColour(0xFFFFFF);
    Text_Draw(4, 4, "Hello#World", -1, -1);
    Text_SetHAlign(1);
    // Red is in the low byte, so 0x00FFFF is yellow.
    GR_Draw_SetColour(0x00FFFF);
    Text_Draw(96, 4, "centre#mid", 12, -1);
    // Back to left alignment, or the lines below would be centred on their x as well.
    Text_SetHAlign(0);
    Text_DrawColour(4, 40, "Gradient text", -1, -1, 0x0000FF, 0xFF0000, 0x00FF00, 0xFFFFFF, 1.0f);
    Text_DrawTransformed(20, 120, "Up 45", -1, -1, 1.5f, 1.5f, 45);
    Text_DrawTransformedColour(70, 60, "wrap me now", -1, 40, 1, 1, -20, 0xFF00FF, 0xFF00FF, 0x00FFFF, 0x00FFFF,
                               0.8f);
    GraphicsFlush();
    Golden_Compare(GOLDEN_DIR, "text_datafile_font", kTextGoldenSize);
    End_Frame(false);
}

TEST_F(TextGolden, FreeTypeFont)
{
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    GameFolder folder;
    // Copied into the game folder because Font_Add is given a bare file name.
    folder.Copy(kDejaVu, "dejavu.ttf");
    const int font = Font_Add("dejavu.ttf", 10, false, false, 32, 127);
    ASSERT_TRUE(Font_Exists(font));
    BeginScene();
    Text_SetFont(font);
    GR_Draw_SetColour(0xFFFFFF);
    Text_Draw(4, 4, "FreeType 10pt", -1, -1);
    Text_SetHAlign(2);
    Text_SetVAlign(2);
    GR_Draw_SetColour(0x40C0FF);
    // With both alignments at 2 the point is the text's bottom right corner, 4 pixels in from the
    // edges of the 128-pixel scene.
    Text_Draw(124, 124, "right#bottom", -1, -1);
    Text_SetHAlign(0);
    Text_SetVAlign(0);
    Text_DrawColour(4, 30, "Colours", -1, -1, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1.0f);
    Text_DrawTransformed(10, 110, "Tilted", -1, -1, 1, 1, 30);
    GraphicsFlush();
    Golden_Compare(GOLDEN_DIR, "text_freetype_font", kTextGoldenSize);
    End_Frame(false);
}

}  // namespace
