// Pixels of the installed program on OpenGL (Mesa under Xvfb; skipped without
// a rendering device): a surface set and reset inside a GUI event returns to
// the GUI projection, a shader bound across a surface switch draws in the
// surface's space, display_reset anti-aliases at a level display_aa offers,
// and surface_set_target_ext binds the extra colour targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/window_required.h"
#include "core/memory/memory.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "game_harness.h"
#include "gfx/pipeline/batch.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/pipeline/shader.h"
#include "gfx/startup/startup.h"
#include "installed_game.h"
#include "main/install.h"
#include "runner/base/command_line.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"

namespace {

using namespace harness;

// Plays a one-room game for each test, with a single object that makes its graphics calls inside a
// draw event and leaves pixels or answers in static variables, which the test checks once Run has
// returned. The event code captures nothing, so those statics are its only way out, and they are
// reset before each run. It also notes in g_rendering whether there is a device; without one it
// returns early and the test skips or fails through the window macro. Apart from the anti-aliasing
// test, the work is done at step 0 alone.
constexpr int32_t kDrawGui = 64;

struct WiringGL : InstalledGameTest {};

// The object's index goes back through obj, because the caller needs it to attach its draw event
// after the room is set up. Placing reads *obj, so it has to follow InstalledGame.
Game GLGame(int* obj)
{
    Game game = InstalledGame(obj, 320, 240);
    game.Place(game.AddRoom("room_start"), *obj);
    game.frame_limit = 2;
    return game;
}

// Set by the event code at each call. It stays false if the event never runs, so that case takes
// the no-device path too.
bool g_rendering = false;

// The back buffer's pixel as 0xRRGGBB.
uint32_t ScreenPixel(int x, int y)
{
    // Shapes drawn just before may still wait in the batch; without the flush the read could miss
    // them.
    GraphicsFlush();
    int bw = 0, bh = 0, w = 1, h = 1;
    GR_Display_GetSize(&bw, &bh);
    uint32_t* block = GR_Screen_ReadRect(bw, bh, x, y, &w, &h);
    if (block == nullptr) return 0xDEADBEEF;
    // Dropping the top byte keeps a real pixel from ever equalling the 0xDEADBEEF that marks a
    // failed read.
    const uint32_t pixel = block[0] & 0xFFFFFFu;
    MM_FREE(block);
    return pixel;
}

TEST_F(WiringGL, ASurfaceResetInAGuiEventReturnsToTheGuiProjection)
{
    int obj = 0;
    Game game = GLGame(&obj);
    static uint32_t inside, outside;
    inside = outside = 0xDEADBEEF;
    g_rendering = false;
    game.On(obj, EVENT_DRAW, kDrawGui, game.Code([](CInstance* self, CInstance*) {
        g_rendering = Graphics_IsRendering();
        if (!g_rendering || Run_State().step_count != 0) return;
        const double surface = Call(self, "surface_create", {32, 32});
        Call(self, "surface_set_target", {surface});
        Call(self, "draw_clear", {0xFF0000});  // blue
        Call(self, "surface_reset_target");
        // Script colours hold red in the low byte while ScreenPixel gives it in the high one, so
        // this 0x0000FF is expected back as 0xFF0000.
        Call(self, "draw_set_colour", {0x0000FF});  // red
        Call(self, "draw_rectangle", {100, 100, 110, 110, 0});
        // The rectangle spans 100 to 110, so (105, 105) is its middle and (120, 105) lies ten
        // pixels past its right edge. Under a projection left over from the 32x32 surface it would
        // not land there.
        inside = ScreenPixel(105, 105);
        outside = ScreenPixel(120, 105);
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    if (!g_rendering) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no OpenGL device";
    EXPECT_EQ(inside, 0xFF0000u) << "the rectangle is at its GUI position";
    EXPECT_NE(outside, 0xFF0000u);
}

// Positions go through a matrix uniform, so where a shape lands depends on that uniform following
// the change of target while the shader stays bound. The fragment shader passes the colour on
// untouched, which lets the test compare exact values.
const char* kVertex = R"(#version 330
in vec3 in_Position;
in vec4 in_Colour;
uniform mat4 zk_Matrices[5];
out vec4 v_vColour;
void main() {
    gl_Position = zk_Matrices[4] * vec4(in_Position, 1.0);
    v_vColour = in_Colour;
}
)";
const char* kFragment = R"(#version 330
in vec4 v_vColour;
out vec4 colour;
void main() { colour = v_vColour; }
)";

TEST_F(WiringGL, AShaderBoundAcrossASurfaceSwitchDrawsInTheSurfacesSpace)
{
    int obj = 0;
    Game game = GLGame(&obj);
    static uint32_t inside, outside;
    inside = outside = 0xDEADBEEF;
    g_rendering = false;
    game.On(obj, EVENT_DRAW, 0, game.Code([](CInstance* self, CInstance*) {
        g_rendering = Graphics_IsRendering();
        if (!g_rendering || Run_State().step_count != 0) return;
        const char* sources[8] = {nullptr, nullptr, kVertex, kFragment, nullptr, nullptr, nullptr, nullptr};
        const char* attributes[] = {"in_Position", "in_Colour"};
        CShader* shader = Shader_Create("sh_flat", 1, sources, nullptr, nullptr, nullptr, 2, attributes);
        // A failed assertion leaves only this lambda and the game plays on. inside then keeps its
        // marker, which masks to 0xADBEEF and fails the colour check as well.
        ASSERT_TRUE(Shader_Compile(shader)) << shader->error_text;
        const double surface = Call(self, "surface_create", {32, 32});
        Call(self, "shader_set", {double(shader->index)});
        // The shader must already be set when the target changes: setting it afterwards would not
        // test a switch under a bound shader.
        Call(self, "surface_set_target", {surface});
        Call(self, "draw_clear", {0x000000});
        Call(self, "draw_set_colour", {0x00FF00});  // green
        Call(self, "draw_rectangle", {2, 2, 6, 6, 0});
        Call(self, "surface_reset_target");
        Call(self, "shader_reset");
        // (4, 4) is the middle of the 2 to 6 rectangle and (20, 20) is cleared background. Pure
        // green reads the same in either channel order, so no swap is needed here.
        inside = uint32_t(Call(self, "surface_getpixel", {surface, 4, 4}));
        outside = uint32_t(Call(self, "surface_getpixel", {surface, 20, 20}));
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    if (!g_rendering) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no OpenGL device";
    EXPECT_EQ(inside & 0xFFFFFFu, 0x00FF00u) << "drawn through the surface's projection";
    EXPECT_EQ(outside & 0xFFFFFFu, 0u);
}

// Pixels written into a surface from a buffer come back out unchanged.
TEST_F(WiringGL, SurfacePixelsRoundTripThroughBuffers)
{
    int obj = 0;
    Game game = GLGame(&obj);
    static std::vector<uint8_t> written, read;
    written.clear();
    read.clear();
    g_rendering = false;
    game.On(obj, EVENT_DRAW, 0, game.Code([](CInstance* self, CInstance*) {
        g_rendering = Graphics_IsRendering();
        if (!g_rendering || Run_State().step_count != 0) return;
        const double surface = Call(self, "surface_create", {4, 4});
        // 4 x 4 pixels of 4 bytes each make the 64 bytes.
        const int32_t source = Buffer_Create(64, BUFFER_FIXED, 1);
        const int32_t copy = Buffer_Create(64, BUFFER_FIXED, 1);
        Buffer_Base* in = Buffer_Get(source);
        // The first pixel is 0, 5, 10, 255 and the second 20, 25, 30, 255; from i = 52 the product
        // passes 255 and wraps, 260 becoming 4. Differing channels and neighbours make a swap or
        // shift in one direction show.
        for (int i = 0; i < 64; ++i) in->data[i] = uint8_t(i % 4 == 3 ? 255 : i * 5);  // opaque pixels
        written.assign(in->data, in->data + 64);
        Call(self, "buffer_set_surface", {double(source), surface, 0, 0, 0});
        Call(self, "buffer_get_surface", {double(copy), surface, 0, 0, 0});
        read.assign(Buffer_Get(copy)->data, Buffer_Get(copy)->data + 64);
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    if (!g_rendering) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no OpenGL device";
    EXPECT_EQ(read, written);
}

// Pixels of the top-left w x h of the back buffer whose red is neither 0 nor 255.
int PartlyRed(int w, int h)
{
    GraphicsFlush();
    int bw = 0, bh = 0, gw = w, gh = h;
    GR_Display_GetSize(&bw, &bh);
    uint32_t* block = GR_Screen_ReadRect(bw, bh, 0, 0, &gw, &gh);
    // -1 fails both the check for 0 before the reset and the one for at least 32 after it, so a
    // failed read cannot pass as a result.
    if (block == nullptr) return -1;
    int n = 0;
    for (int i = 0; i < gw * gh; ++i) {
        // The triangle is white on black, so one channel is enough: a pixel half covered by it
        // resolves to about 127, a full or empty one to 255 or 0.
        const uint32_t red = (block[i] >> 16) & 255;
        n += red != 0 && red != 255;
    }
    MM_FREE(block);
    return n;
}

TEST_F(WiringGL, DisplayResetAntialiasesAtALevelDisplayAaOffers)
{
    int obj = 0;
    Game game = GLGame(&obj);
    game.frame_limit = 4;
    static double levels;
    static uint32_t offered;
    static int before, after;
    levels = before = after = -1;
    offered = 0;
    g_rendering = false;
    game.On(obj, EVENT_DRAW, kDrawGui, game.Code([](CInstance* self, CInstance*) {
        g_rendering = Graphics_IsRendering();
        if (!g_rendering) return;
        const int64_t step = Run_State().step_count;
        // Step 0 measures the hard edge and asks for the reset, step 1 is passed over, and step 2
        // measures again; hence the limit of four frames in place of two.
        if (step != 0 && step != 2) return;
        Call(self, "draw_clear", {0x000000});
        Call(self, "draw_set_colour", {0xFFFFFF});
        // The sloping edge from (64, 0) to (0, 50) crosses 64 columns, so asking for 32 partly
        // covered pixels leaves ample room for differences in sampling.
        Call(self, "draw_triangle", {0, 0, 64, 0, 0, 50, 0});
        (step == 0 ? before : after) = PartlyRed(64, 64);
        if (step != 0) return;
        RValue v = RValue_MakeUndefined();
        Variable_GetValue(nullptr, Variable_FindBuiltin("display_aa"), 0, &v);
        levels = v.val;
        offered = GR_Graphics().multisample_mask;
        Call(self, "display_reset", {4, 0});  // before the next frame
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    if (!g_rendering) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no OpenGL device";
    EXPECT_EQ(uint32_t(levels), offered);
    EXPECT_NE(uint32_t(levels) & (1u << 4), 0u);
    EXPECT_EQ(before, 0) << "hard edges without anti-aliasing";
    EXPECT_GE(after, 32) << "the edge's pixels are partly covered";
}

TEST_F(WiringGL, SurfaceSetTargetExtBindsTheExtraColourTargets)
{
    int obj = 0;
    Game game = GLGame(&obj);
    static std::vector<double> answers;
    answers.clear();
    g_rendering = false;
    game.On(obj, EVENT_DRAW, 0, game.Code([](CInstance* self, CInstance*) {
        g_rendering = Graphics_IsRendering();
        if (!g_rendering || Run_State().step_count != 0) return;
        const double a = Call(self, "surface_create", {8, 8}), b = Call(self, "surface_create", {8, 8});
        answers.push_back(Call(self, "surface_set_target", {a}));
        // Answers are kept in call order: the plain target, slots 1 to 4, then the reset. The
        // fifth, 0, is slot 4 refused, and the closing 1 shows that the reset still succeeds after
        // that refusal.
        for (const double slot : {1, 2, 3, 4}) answers.push_back(Call(self, "surface_set_target_ext", {slot, b}));
        answers.push_back(Call(self, "surface_reset_target"));
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    if (!g_rendering) SKIP_OR_FAIL_WITHOUT_WINDOW() << "no OpenGL device";
    EXPECT_EQ(answers, (std::vector<double>{1, 1, 1, 1, 0, 1})) << "slots 1 to 3 bind; there is no slot 4";
}

}  // namespace
