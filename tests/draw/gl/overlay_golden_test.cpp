// The debug overlay on OpenGL, compared with tests/draw/golden/overlay_*.png
// (RUNNER_UPDATE_GOLDEN=1 rewrites them): the timing bars and frame-rate line
// over a frame of nested timings on a hand-driven clock, and the information
// panel with its menu.
#include "../../support/gl_fixture.h"
#include "../../support/golden.h"
#include "../fixture.h"
#include "core/system/debug_timings.h"
#include "core/system/timing.h"
#include "draw/text/font.h"
#include "draw/assets/runner_images.h"
#include "gfx/frame/debug_overlay.h"
#include "gfx/textures/embedded_image.h"

namespace {

// Draws the debug overlay onto a 256-pixel scene and compares the result with stored images. SetUp
// puts the hand-driven clock, the built-in font and fixed hook answers in place, then opens a
// scene; a test picks its flags, records the stages, draws, flushes and compares, and TearDown
// ends the frame before undoing the rest. Two globals steer this from outside the overlay: g_now
// is the time HandClock returns, and g_flags is what the get_flags hook answers.
constexpr int kOverlayGoldenSize = 256;
uint32_t g_flags = 0;
int64_t g_now = 0;
int64_t HandClock() { return g_now; }

class OverlayGolden : public GLTest {
protected:
    // Held for the whole suite, so the pointer given to EmbeddedImage_Register stays valid until
    // TearDownTestSuite resets the registration.
    static inline std::vector<uint8_t> images;

    static void SetUpTestSuite()
    {
        StartGL(kOverlayGoldenSize, kOverlayGoldenSize);
        if (!started_) return;
        images = RunnerImage_BuildTable();
        EmbeddedImage_Register(images.data(), images.size());
    }
    static void TearDownTestSuite()
    {
        EmbeddedImage_Reset();
        Graphics_Stop();
    }

    void SetUp() override
    {
        GLTest::SetUp();
        if (!started_) return;
        g_now = 0;
        // The clock goes in before Timing_Init, with g_now already back at 0, so a time read while
        // starting up comes from the test and not from the machine.
        Timing_SetClock(HandClock);
        Timing_Init();
        DebugTimings_Reset();
        DebugOverlay_Init(kBuiltinFontBoxes, kBuiltinFontFirst, kBuiltinFontLast);
        DebugOverlayHooks& hooks = DebugOverlay_Hooks();
        hooks.get_flags = [] { return g_flags; };
        hooks.game_info = [](const char** name, int* major, int* minor) {
            *name = "Duel";
            *major = 1;
            *minor = 4;
            return true;
        };
        hooks.object_marker = [] { return true; };
        GR_Graphics().windowed_width = kOverlayGoldenSize;
        GR_Graphics().windowed_height = kOverlayGoldenSize;
        GL_BeginScene(kOverlayGoldenSize, 0xFF405060u);
    }
    void TearDown() override
    {
        if (!started_) return;
        // Cleared before End_Frame because the get_flags hook is still installed there and would
        // otherwise go on answering with the test's flags.
        g_flags = 0;
        End_Frame(false);
        DebugOverlay_Reset();
        DebugTimings_Reset();
        Timing_Reset();
    }

    // Stage timings as the frame loop nests them, 66.7 ms being the full width.
    static void Stages()
    {
        struct Stage {
            uint32_t colour;
            const char* name;
            int64_t begin, end;
        };
        const Stage stages[] = {
            {0xFF808080u, "Garbage Collector", 0, 2000},
            {0xFF00FF00u, "IO&Vandu", 2000, 4000},
            {0xFF0000FFu, "Update", 4000, 20000},
            {0xFF00FFFFu, "Draw", 20000, 36000},
            {0xFF008080u, "Scroll", 36000, 38000},
        };
        // Stage times are offsets from the clock on entry: with g_now at 0, Update begins at 4000
        // and ends at 20000, so it lasts 16000.
        const int64_t base = g_now;
        for (const Stage& s : stages) {
            g_now = base + s.begin;
            DebugOverlay_BeginTiming(s.colour, s.name);
            g_now = base + s.end;
            DebugOverlay_EndTiming();
        }
        // Leaves the clock 2000 past the end of Scroll at 38000, so the last stretch belongs to no
        // stage.
        g_now = base + 40000;
    }
};

TEST_F(OverlayGolden, TimingBarsAndTheFrameRateLine)
{
    g_flags = kOverlayTimings;
    Stages();
    DebugOverlay_Draw();
    GraphicsFlush();
    Golden_Compare(GOLDEN_DIR, "overlay_bars", kOverlayGoldenSize);
}

TEST_F(OverlayGolden, ThePanelWithItsMenu)
{
    g_flags = kOverlayPanel | kOverlayMenu | kOverlayTimings;
    Stages();
    DebugOverlay_Draw();
    GraphicsFlush();
    Golden_Compare(GOLDEN_DIR, "overlay_panel", kOverlayGoldenSize);
}

}  // namespace
