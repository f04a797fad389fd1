// 3D drawing on OpenGL, compared with PNGs in tests/draw/golden
// (RUNNER_UPDATE_GOLDEN=1 rewrites them): a perspective scene of a block, a
// cylinder and a floor lit by a directional and a point light in linear fog;
// a script vertex buffer drawn before and after freezing; a model drawn with
// two draw colours.
#include <vector>

#include "../../support/builtin_call.h"
#include "../../support/golden.h"
#include "../fixture.h"
#include "builtin_golden_fixture.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/values/rvalue.h"
#include "draw/builtins/builtins_graphics.h"
#include "gfx/shapes/primitive.h"
#include "script/builtins/builtin_registry.h"
#include "../../support/error_sink.h"

namespace {

double CallThreeDGolden(const char* name, std::initializer_list<double> reals = {}) { return CallBuiltin(name, reals).val; }

std::vector<uint32_t> Screen()
{
    GraphicsFlush();
    int w = kSize, h = kSize;
    uint32_t* pixels = GR_Screen_ReadRect(kSize, kSize, 0, 0, &w, &h);
    std::vector<uint32_t> out(pixels, pixels + size_t(w) * size_t(h));
    MM_FREE(pixels);
    return out;
}

uint32_t Pixel(int x, int y)
{
    GraphicsFlush();
    return GR_Draw_GetPixel(x, y) & 0xFFFFFFu;
}

class ThreeDGolden : public BuiltinGoldenTest {
protected:
    static void SetUpTestSuite()
    {
        StartDrawing();
        Vertex_RegisterFunctions();
    }

    void SetUp() override
    {
        GLTest::SetUp();
        if (!started_) return;
        error_sink::Install(DropError);
        Primitive_Reset();
        GL_BeginScene(kSize, 0xFF302010u);
    }

    void TearDown() override
    {
        if (!started_) return;
        CallThreeDGolden("d3d_set_lighting", {0});
        CallThreeDGolden("d3d_set_fog", {0, 0, 0, 0});
        CallThreeDGolden("d3d_end");
        End_Frame(false);
    }
};

// First in the suite: no ambient has been defined on this device yet.
TEST_F(ThreeDGolden, AnUndefinedLightShinesWhiteAlongZWithoutAmbient)
{
    CallThreeDGolden("draw_set_colour", {0xFFFFFF});
    CallThreeDGolden("d3d_set_lighting", {1});
    CallThreeDGolden("d3d_light_enable", {7, 1});
    for (const double nz : {-1.0, 1.0}) {
        const double x = nz < 0 ? 0 : 32;
        CallThreeDGolden("d3d_primitive_begin", {4});
        const double corners[6][2] = {{0, 0}, {32, 0}, {0, 64}, {32, 0}, {32, 64}, {0, 64}};
        for (const auto& c : corners) CallThreeDGolden("d3d_vertex_normal", {x + c[0], c[1], 0, 0, 0, nz});
        CallThreeDGolden("d3d_primitive_end");
    }
    // Facing the light: full white (the draw-colour marker clears blue's lowest bit).
    EXPECT_EQ(Pixel(16, 32), 0xFEFFFFu);
    EXPECT_EQ(Pixel(48, 32), 0x000000u);  // facing away, and no ambient
    CallThreeDGolden("d3d_light_enable", {7, 0});
}

TEST_F(ThreeDGolden, LitPerspectiveSceneInFog)
{
    CallThreeDGolden("d3d_start");
    CallThreeDGolden("d3d_set_projection_ext", {0, -70, 45, 0, 0, 5, 0, 0, 1, 60, 1, 1, 1000});
    GR_D3D_Clear(0xFF302010u, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER);
    CallThreeDGolden("d3d_set_fog", {1, 0x404040, 70, 130});
    CallThreeDGolden("d3d_set_lighting", {1});
    CallThreeDGolden("d3d_light_define_ambient", {0x202020});
    CallThreeDGolden("d3d_light_define_direction", {0, 1, 2, -2, 0xC0C0C0});
    CallThreeDGolden("d3d_light_enable", {0, 1});
    CallThreeDGolden("d3d_light_define_point", {1, 18, -25, 30, 45, 0x0060FF});
    CallThreeDGolden("d3d_light_enable", {1, 1});
    CallThreeDGolden("draw_set_colour", {0xFFFFFF});
    CallThreeDGolden("d3d_draw_floor", {-60, -40, 0, 60, 80, 0, -1, 1, 1});
    CallThreeDGolden("d3d_draw_block", {-28, -10, 0, -6, 10, 22, -1, 1, 1});
    CallThreeDGolden("d3d_draw_cylinder", {6, -10, 0, 28, 12, 26, -1, 1, 1, 1, 24});
    // Near floor: ambient 0x20 plus 2/3 of the directional 0xC0 in every
    // channel (the point light reaches none of its far-off corners).
    const uint32_t floor = Pixel(32, 52);
    for (int shift : {0, 8, 16}) EXPECT_NEAR(int((floor >> shift) & 0xFF), 0xA0, 3) << shift;
    // The block's front takes the orange point light: more red than blue.
    const uint32_t block = Pixel(20, 28);
    EXPECT_GT(int(block & 0xFF), int((block >> 16) & 0xFF) + 0x20);
    // The far floor between the shapes lies wholly in the fog.
    EXPECT_EQ(Pixel(32, 20), 0x404040u);
    Golden_Compare(GOLDEN_DIR, "lit_scene", kSize);
}

TEST_F(ThreeDGolden, VertexBufferDrawsAlikeBeforeAndAfterFreezing)
{
    CallThreeDGolden("vertex_format_begin");
    CallThreeDGolden("vertex_format_add_position");
    CallThreeDGolden("vertex_format_add_colour");
    const double format = CallThreeDGolden("vertex_format_end");
    const double vb = CallThreeDGolden("vertex_create_buffer");
    CallThreeDGolden("vertex_begin", {vb, format});
    const double corners[6][3] = {{4, 4, 0x0000FF}, {60, 8, 0x00FF00}, {10, 58, 0xFF0000},
                                  {60, 20, 0xFFFFFF}, {56, 60, 0x00FFFF}, {30, 40, 0xFF00FF}};
    for (const auto& c : corners) {
        CallThreeDGolden("vertex_position", {vb, c[0], c[1]});
        CallThreeDGolden("vertex_colour", {vb, c[2], 1});
    }
    CallThreeDGolden("vertex_end", {vb});
    CallThreeDGolden("vertex_submit", {vb, 4, -1});
    const std::vector<uint32_t> unfrozen = Screen();
    const uint32_t near_red = Pixel(6, 6);
    EXPECT_GT(near_red & 0xFFu, (near_red >> 8) & 0xFFu);  // red leads near the red corner
    EXPECT_GT(near_red & 0xFFu, (near_red >> 16) & 0xFFu);
    GR_D3D_Clear(0xFF302010u, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER);
    CallThreeDGolden("vertex_freeze", {vb});
    CallThreeDGolden("vertex_submit", {vb, 4, -1});
    EXPECT_EQ(Screen(), unfrozen);
    Golden_Compare(GOLDEN_DIR, "vertex_buffer", kSize);
    CallThreeDGolden("vertex_delete_buffer", {vb});
    CallThreeDGolden("vertex_format_delete", {format});
}

TEST_F(ThreeDGolden, ModelDrawnWithTwoDrawColours)
{
    const double m = CallThreeDGolden("d3d_model_create");
    CallThreeDGolden("d3d_model_primitive_begin", {m, 4});
    CallThreeDGolden("d3d_model_vertex", {m, -12, -12, 0});
    CallThreeDGolden("d3d_model_vertex", {m, 12, -12, 0});
    CallThreeDGolden("d3d_model_vertex_colour", {m, 0, 12, 0, 0xFFFFFF, 1});
    CallThreeDGolden("d3d_model_primitive_end", {m});
    CallThreeDGolden("draw_set_colour", {0x0000FF});
    CallThreeDGolden("d3d_model_draw", {m, 16, 16, 0, -1});
    CallThreeDGolden("draw_set_colour", {0x00FF00});
    CallThreeDGolden("d3d_model_draw", {m, 46, 46, 0, -1});
    EXPECT_EQ(Pixel(16, 6) & 0xFFu, 0xFFu);      // red base of the first
    EXPECT_EQ(Pixel(46, 36) & 0xFF00u, 0xFF00u);  // green base of the second
    Golden_Compare(GOLDEN_DIR, "model_two_colours", kSize);
    CallThreeDGolden("d3d_model_destroy", {m});
}

}  // namespace
