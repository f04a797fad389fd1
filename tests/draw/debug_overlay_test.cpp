// The debug overlay on the recording fake: its bitmap-font printing (tabs,
// codes outside the glyph table), what a scene end draws for each flag, the
// pointer gestures and panel clicks, fps_real's source and the shutdown summary.
#include <cstring>

#include "core/system/debug_timings.h"
#include "core/system/timing.h"
#include "draw/assets/runner_images.h"
#include "gfx/frame/debug_overlay.h"
#include "gfx/textures/embedded_image.h"
#include "gfx/textures/texture.h"
#include "text_support.h"

namespace {

// A click lasts for a single poll: the pointer hook set in SetUp clears it as it reports it.
struct Pointer {
    float x = 0, y = 0;
    bool clicked = false;
};
Pointer g_pointer;
uint32_t g_flags = 0;
// In microseconds. Frame is what moves it once SetUp has put it at 0, so measured times are exact
// and do not depend on the machine.
int64_t g_now = 0;

int64_t HandClock() { return g_now; }

class DebugOverlay : public DrawTest {
protected:
    // Held by the fixture so that the bytes stay in place until TearDown has reset the
    // registration made from them.
    std::vector<uint8_t> table;

    void SetUp() override
    {
        DrawTest::SetUp();
        g_now = 0;
        // The hand clock goes in before Timing_Init, with g_now already 0, so the timing starts
        // from a known instant.
        Timing_SetClock(HandClock);
        Timing_Init();
        DebugTimings_Reset();
        DebugOverlay_Reset();
        table = RunnerImage_BuildTable();
        ASSERT_TRUE(EmbeddedImage_Register(table.data(), table.size()));
        DebugOverlay_Init(kBuiltinFontBoxes, kBuiltinFontFirst, kBuiltinFontLast);
        g_flags = 0;
        g_pointer = Pointer{};
        DebugOverlayHooks& hooks = DebugOverlay_Hooks();
        // The hooks capture nothing and work on the globals above; a test steers the overlay by
        // assigning g_flags or g_pointer and then running a frame.
        hooks.get_flags = [] { return g_flags; };
        hooks.set_flags = [](uint32_t flags) { g_flags = flags; };
        hooks.pointer = [](float* x, float* y) {
            *x = g_pointer.x;
            *y = g_pointer.y;
            const bool clicked = g_pointer.clicked;
            g_pointer.clicked = false;
            return clicked;
        };
        // At 320 x 240 the ten by ten gesture grid has cells of 32 x 24 pixels, the figures Click
        // computes with.
        GR_Graphics().windowed_width = 320;
        GR_Graphics().windowed_height = 240;
        fake->ClearLog();
    }
    void TearDown() override
    {
        DebugOverlay_Reset();
        DebugTimings_Reset();
        EmbeddedImage_Reset();
        Timing_Reset();
        DrawTest::TearDown();
    }

    // One number of a character's box: k 0 and 1 are its left and top on the font page, 2 its
    // width, 3 its height. The index is not checked, so c must lie within the built-in font's
    // range.
    static int Glyph(char c, int k) { return kBuiltinFontBoxes[c - kBuiltinFontFirst][k]; }

    // The x of each quad's first corner among the draws since the log was cleared.
    std::vector<float> QuadXs() const
    {
        std::vector<float> xs;
        for (const FakeDraw& d : fake->draws) {
            // Line lists and other vertex layouts are passed over; reading them with this stride
            // would give meaningless corners.
            if (d.type != PT_TRIANGLELIST || d.stride != sizeof(VertexColourTex)) continue;
            // A quad is two triangles, so six vertices: a batch of 12 vertices yields two values.
            // Requiring six whole vertices keeps the copy inside the buffer. Nothing is flushed
            // here, so text still waiting in the batch is not seen.
            for (size_t off = 0; off + 6 * sizeof(VertexColourTex) <= d.vertices.size(); off += 6 * sizeof(VertexColourTex)) {
                VertexColourTex v;
                std::memcpy(&v, d.vertices.data() + off, sizeof v);
                xs.push_back(v.x);
            }
        }
        return xs;
    }

    // One frame of `micros` whose scene end runs the overlay.
    void Frame(int64_t micros = 10000)
    {
        Start_Frame();
        // The clock moves between the start and the end, so the scene end, where the overlay runs,
        // already sees the frame's full time.
        g_now += micros;
        End_Frame(false);
    }

    // Aims at the middle of a cell, so Click(9, 0) presses at 304, 12. The frame is part of the
    // click, since the overlay reads the pointer at a scene end.
    void Click(int cell_x, int cell_y)
    {
        g_pointer = Pointer{cell_x * 32.0f + 16.0f, cell_y * 24.0f + 12.0f, true};
        Frame();
    }
};

TEST_F(DebugOverlay, TabsMoveToTheNextMultipleOf64AndUnknownCodesOnlyAdvance)
{
    const int fps_width = DebugOverlay_TextWidth("60fps", -1);
    // The first row of the table relies on this: were the text 64 wide or more, its tab would land
    // on a later stop.
    ASSERT_LT(fps_width, 64);
    struct Case {
        const char* text;
        float advance;
        size_t quads;
        const char* what;
    };
    const float space = float(Glyph(' ', 2));
    // In the first row the second tab starts at 64 and adds nothing, leaving five letters and the
    // bracket as six quads. The literal with the control code is split because "\x01b" would be
    // read as the one code 0x1b.
    const Case cases[] = {
        {"60fps\t\t(", 64.0f + float(Glyph('(', 2)), 6, "two tabs after a short text put the next character at 64"},
        {"a\t", 64.0f, 1, "a tab after a character moves to 64"},
        {"\x90", space, 0, "a code above 136 advances without drawing"},
        {"a\x01" "b", float(Glyph('a', 2) + Glyph('b', 2)), 2, "control codes draw nothing and take no room"},
        {"a b", float(Glyph('a', 2) + Glyph('b', 2)) + space, 2, "a space only advances"},
    };
    for (const Case& c : cases) {
        fake->ClearLog();
        const float advance = DebugOverlay_Print(0, 0, 1, 1, 0xFFFFFFFFu, c.text, -1);
        // Printed quads wait in the batch; without the flush the log would still be empty when
        // QuadXs reads it.
        GraphicsFlush();
        EXPECT_FLOAT_EQ(advance, c.advance) << c.what;
        const std::vector<float> xs = QuadXs();
        EXPECT_EQ(xs.size(), c.quads) << c.what;
        // Six quads occur in the first row alone, where index 5 is the bracket after the tabs.
        if (c.quads == 6 && xs.size() == 6) {
            EXPECT_FLOAT_EQ(xs[5], 64.0f) << c.what;
        }
    }
    // A start already on a multiple of 64 keeps it.
    EXPECT_FLOAT_EQ(DebugOverlay_Print(0, 0, 1, 1, 0xFFFFFFFFu, "\t", -1), 0.0f);
    // The advance is measured from the start position, so staying at 64 returns 0 and not 64.
    EXPECT_FLOAT_EQ(DebugOverlay_Print(64, 0, 1, 1, 0xFFFFFFFFu, "\t", -1), 0.0f);
    // Count limits the characters; scale widens them.
    EXPECT_FLOAT_EQ(DebugOverlay_Print(0, 0, 2, 1, 0xFFFFFFFFu, "ab", 1), 2.0f * float(Glyph('a', 2)));
    EXPECT_EQ(DebugOverlay_TextWidth("ab", 1), Glyph('a', 2));
    EXPECT_EQ(DebugOverlay_LineHeight(), Glyph('@', 3) + 2);
}

TEST_F(DebugOverlay, GlyphQuadsTakeTheirBoxOnTheFontPage)
{
    DebugOverlay_Print(10.7f, 20.2f, 1, 1, 0xFF0000FFu, "A", -1);
    GraphicsFlush();
    ASSERT_EQ(fake->draws.size(), 1u);
    const FakeDraw& d = fake->draws[0];
    ASSERT_EQ(d.vertices.size(), 6 * sizeof(VertexColourTex));
    VertexColourTex v[6];
    std::memcpy(v, d.vertices.data(), sizeof v);
    EXPECT_FLOAT_EQ(v[0].x, 10.0f);  // truncated
    EXPECT_FLOAT_EQ(v[0].y, 20.0f);
    // The font page is 256 x 128, which turns box pixels into texture coordinates. Vertex 0 is the
    // top left corner and vertex 2 the one diagonally opposite.
    EXPECT_FLOAT_EQ(v[0].u, Glyph('A', 0) / 256.0f);
    EXPECT_FLOAT_EQ(v[0].v, Glyph('A', 1) / 128.0f);
    EXPECT_FLOAT_EQ(v[2].x, 10.0f + Glyph('A', 2));
    EXPECT_FLOAT_EQ(v[2].y, 20.0f + Glyph('A', 3));
    EXPECT_FLOAT_EQ(v[2].u, (Glyph('A', 0) + Glyph('A', 2)) / 256.0f);
    EXPECT_FLOAT_EQ(v[0].z, 0.7f);
    EXPECT_EQ(v[0].colour, 0xFFFF0000u);  // red and blue swapped
}

TEST_F(DebugOverlay, EachFlagDrawsItsPartAndWithNoneOnlyThePointerIsHandled)
{
    struct Case {
        uint32_t flags;
        bool bars, text;
    };
    const Case cases[] = {
        {0, false, false},
        {kOverlayTimings, true, true},
        {kOverlayPanel, false, true},
    };
    for (const Case& c : cases) {
        g_flags = c.flags;
        fake->ClearLog();
        Frame();
        bool lines = false, text = false;
        for (const FakeDraw& d : fake->draws) {
            if (d.type == PT_LINELIST) {
                lines = true;
                // Five ticks of two vertices each. The exact size is required before the copy
                // fills v; the ticks then stand at x 0, 80, 160, 240 and 320, the quarters of the
                // window's width.
                ASSERT_EQ(d.vertices.size(), 10 * sizeof(VertexColourTex));
                VertexColourTex v[10];
                std::memcpy(v, d.vertices.data(), sizeof v);
                for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(v[i * 2].x, float(i * 80)) << "tick " << i;
            }
            // Glyphs are told from plain shapes by their texture: the bars use none or the white
            // one.
            if (d.texture != nullptr && d.texture != GR_WhiteTexture()) text = true;
        }
        EXPECT_EQ(lines, c.bars) << "flags " << c.flags;
        EXPECT_EQ(text, c.text) << "flags " << c.flags;
        EXPECT_EQ(g_flags, c.flags);
    }
}

// The last frame decides the rate: 1000000 / 12500 is 80, while the first frame of 16000 would
// have given 62.5.
TEST_F(DebugOverlay, TheFrameRateLinePutsTheCountsAt64AndFpsRealIsTheTotalTiming)
{
    g_flags = kOverlayTimings;
    Frame(16000);
    Frame(12500);  // the previous present took no time on the hand clock
    EXPECT_DOUBLE_EQ(DebugTimings_RealFps(), 80.0);
    // "80fps" then two tabs: the outline passes and the text each restart at x 0
    // (outline at -1 and 1), so a '(' quad starts at 63, 65 or 64.
    bool at_64 = false;
    for (float x : QuadXs()) at_64 = at_64 || x == 64.0f;
    EXPECT_TRUE(at_64);
}

TEST_F(DebugOverlay, GesturesOpenThePanelThenTheMenuAndClicksWorkIt)
{
    // One turn around the corner cells and most of a second, seven clicks in all.
    const int panel[7][2] = {{0, 0}, {9, 0}, {9, 9}, {0, 9}, {0, 0}, {9, 0}, {9, 9}};
    // A wrong cell in the middle restarts the gesture.
    Click(0, 0);
    Click(9, 0);
    Click(5, 5);
    // The two right clicks before the wrong one must not count, so six more leave the flags at 0
    // and the seventh opens the panel.
    for (int i = 0; i < 6; ++i) Click(panel[i][0], panel[i][1]);
    EXPECT_EQ(g_flags, 0u);
    Click(panel[6][0], panel[6][1]);
    EXPECT_EQ(g_flags, kOverlayPanel);

    const int menu[8][2] = {{5, 5}, {0, 0}, {5, 5}, {9, 0}, {5, 5}, {9, 9}, {5, 5}, {0, 9}};
    // Steps at even i are shifted a cell to the right, (6, 5) for (5, 5), and must still be
    // accepted; the corner steps are exact.
    for (int i = 0; i < 8; ++i) Click(menu[i][0] + (i % 2 ? 0 : 1), menu[i][1]);  // within one cell
    EXPECT_EQ(g_flags, kOverlayPanel | kOverlayMenu);

    struct Step {
        float x, y;
        uint32_t flags;
        const char* what;
    };
    // The flags carry over from step to step, so the order matters: the timings go on and off
    // again, and the audio bit set in the second step survives CLOSE.
    const Step steps[] = {
        {20, 15, kOverlayPanel | kOverlayMenu | kOverlayTimings, "FPS line toggles the timings"},
        {20, 35, kOverlayPanel | kOverlayMenu | kOverlayTimings | kOverlayAudio, "AUDIO line toggles bit 4"},
        {200, 200, kOverlayPanel | kOverlayMenu | kOverlayTimings | kOverlayAudio, "elsewhere: nothing"},
        {20, 15, kOverlayPanel | kOverlayMenu | kOverlayAudio, "FPS again"},
        {300, 88, kOverlayAudio, "CLOSE clears the panel and the menu"},
    };
    for (const Step& s : steps) {
        g_pointer = Pointer{s.x, s.y, true};
        Frame();
        EXPECT_EQ(g_flags, s.flags) << s.what;
    }
}

// The first 101 frames are not counted: a shorter run (a headless one has
// none) says that none was measured, never the statistics' start values
// (2147483647, -2147483648).
TEST_F(DebugOverlay, ShutdownSummaryWritesTheThreeStatistics)
{
    const struct {
        int frames;
        const char* figures;
    } cases[] = {{0, "not measured: 0 frames ran, the rates are taken from the 102nd frame on\n"},
                 {101, "not measured: 101 frames ran, the rates are taken from the 102nd frame on\n"},
                 {102, "50, 50, 40\n"}};
    for (const auto& c : cases) {
        // Restarts the frame count, so that a case does not include the frames of the one before.
        DebugTimings_Reset();
        LinesConsole log;
        tagIConsole* saved = ErrorConsole;
        ErrorConsole = &log;
        for (int i = 0; i < c.frames; ++i) Frame(20000);
        Display_LogFPSSummary();
        // Put back before the checks: a failing ASSERT returns at once and would leave
        // ErrorConsole pointing at a destroyed local.
        ErrorConsole = saved;
        ASSERT_EQ(log.lines.size(), 4u);
        EXPECT_EQ(log.lines[1], "minFPS, maxFPS, avgFPS\n");
        EXPECT_EQ(log.lines[2], c.figures) << c.frames << " frames";
        EXPECT_EQ(log.lines[0], log.lines[3]);
    }
}

}  // namespace
