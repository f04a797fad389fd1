// The graphics group through the registry: every name resolves once with its
// argument count, and the colour, draw-state, surface and texture built-ins
// answer as scripts expect.
#include <cmath>
#include <cstring>
#include <set>

#include "../support/builtin_call.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue_array.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/gui/gui_space.h"
#include "fixture.h"
#include "gfx/pipeline/gpu_state.h"
#include "gfx/shapes/primitive.h"
#include "gfx/textures/surface.h"
#include "script/builtins/builtin_registry.h"
#include "../support/error_sink.h"

namespace {

// Messages are kept in the order they arrive, because the tests compare the whole list. The sink
// drops its second parameter, so this list does not tell fatal messages from others.
std::vector<std::string> g_errors;
void SinkGraphicsBuiltins(const char* text, bool) { g_errors.emplace_back(text); }

class GraphicsBuiltins : public DrawTest {
protected:
    // The registry is emptied before the group is registered, or names left by an earlier test
    // would upset the count and the duplicate check. The sink goes in last, after g_errors is
    // cleared, so a test begins with an empty list.
    void SetUp() override
    {
        DrawTest::SetUp();
        Builtin_FreeAll();
        Graphics_RegisterFunctions();
        Primitive_Reset();
        GraphicsBuiltins_Reset();
        g_errors.clear();
        error_sink::Install(SinkGraphicsBuiltins);
    }
    // The registry is emptied before the base fixture is torn down, the reverse of the order in
    // SetUp.
    void TearDown() override
    {
        Builtin_FreeAll();
        DrawTest::TearDown();
    }

    // Calls a built-in with real arguments; the result value (Real(), the
    // real it must be).
    static RValue Call(const char* name, std::initializer_list<double> reals = {}) { return CallBuiltin(name, reals); }
};

TEST_F(GraphicsBuiltins, EveryNameOfTheGroupIsRegisteredOnce)
{
    std::set<std::string> names;
    // Ids run from 0 without gaps, so the loop reaches each entry. insert() returns false in its
    // second part when the name is already in the set, which reveals a double registration.
    for (int id = 0; id < Builtin_Count(); ++id) {
        const char* name = nullptr;
        ASSERT_TRUE(Builtin_Get(id, &name, nullptr, nullptr, nullptr));
        EXPECT_TRUE(names.insert(name).second) << "registered twice: " << name;
    }
    // Samples across the families, with their argument counts.
    const struct {
        const char* name;
        int argc;
    } expected[] = {{"make_color_hsv", 3},        {"draw_get_color", 0},          {"draw_clear_alpha", 2},
                    {"draw_sprite_pos", 11},      {"draw_sprite_general", 16},    {"draw_text_ext_transformed_color", 13},
                    {"draw_healthbar", 11},       {"draw_vertex_texture_colour", 6}, {"draw_primitive_end", 0},
                    {"surface_copy_part", 8},     {"draw_surface_ext", 8},        {"sprite_get_texture", 2},
                    {"background_get_uvs", 2},    {"tile_add", 8},                {"skeleton_attachment_create", 8},
                    {"window_get_visible_rects", 4}, {"display_set_gui_size", 2}, {"window_set_color", 1},
                    {"display_get_colordepth", 0}, {"draw_skeleton", 11}};
    for (const auto& e : expected) {
        int id = -1;
        ASSERT_TRUE(Builtin_Find(e.name, &id)) << e.name;
        // No row expects -2, so a lookup that failed to write argc would not pass by chance.
        int argc = -2;
        Builtin_Get(id, nullptr, nullptr, &argc, nullptr);
        EXPECT_EQ(argc, e.argc) << e.name;
    }
    // Every colour name has its color twin (the display colour-depth names have only one form).
    for (const std::string& n : names) {
        // Names without colour in them are skipped. For the others the six letters are swapped for
        // color, so draw_vertex_texture_colour needs draw_vertex_texture_color in the set.
        const size_t at = n.find("colour");
        if (at == std::string::npos) continue;
        std::string twin = n;
        twin.replace(at, 6, "color");
        EXPECT_TRUE(names.count(twin)) << n;
    }
    // The group's 306 names plus the GUI-space and application-surface ones
    // and the pointer-device ones (seven with an older twin, two without)
    // and the four virtual-key ones with their older twins.
    EXPECT_EQ(Builtin_Count(), 306 + 10 + 16 + 8);
}

// Hue runs over a byte-sized circle: 0 is red, 85 green and 170 blue. 255 is red again, and 341
// gives the same green as 85, which is 341 - 256.
TEST_F(GraphicsBuiltins, ColourArithmetic)
{
    // Red sits in the low byte, so 255, 128, 0 gives 255 + 128 * 256 = 33023. Parts are not
    // clamped: a red of 256 spills into green. The results for -1 fit signed arithmetic that
    // rounds towards zero, where -1 % 256 is -1 and -1 / 256 is 0.
    const struct {
        const char* name;
        std::initializer_list<double> args;
        double want;
    } cases[] = {
        {"make_colour_rgb", {255, 128, 0}, 33023},     {"make_colour_rgb", {256, 0, 0}, 256},
        {"make_colour_rgb", {-1, 0, 0}, -1},           {"colour_get_red", {-1}, -1},
        {"colour_get_green", {-1}, 0},                 {"make_colour_hsv", {0, 255, 255}, 255},
        {"make_colour_hsv", {85, 255, 255}, 65280},    {"make_colour_hsv", {170, 255, 255}, 16711680},
        {"make_colour_hsv", {255, 255, 255}, 255},     {"make_colour_hsv", {0, 0, 128}, 8421504},
        {"make_colour_hsv", {341, 255, 255}, 65280},   {"colour_get_hue", {65535}, 43},
        {"colour_get_saturation", {16777215}, 0},      {"colour_get_value", {16777215}, 255},
        {"merge_colour", {0, 16777215, 0.5}, 8421504}, {"merge_colour", {0, 1, 0.5}, 0},
        {"merge_colour", {0, 3, 0.5}, 2},              {"merge_colour", {255, 0, 0.25}, 191},
        {"colour_get_blue", {0xABCDEF}, 0xAB},
    };
    // The merge rows pin the rounding, where halves go to the even number: 0.5 becomes 0, 1.5
    // becomes 2 and 127.5 becomes 128, so black and white meet at 0x808080 = 8421504. 255 * 0.75 =
    // 191.25 gives 191.
    for (const auto& c : cases) EXPECT_EQ(Real(c.name, c.args), c.want) << c.name;
    // The C++ function must agree with the script built-in, the unclamped -1 included.
    EXPECT_EQ(Graphics_MakeColourRGB(255, 128, 0), 33023);
    EXPECT_EQ(Graphics_MakeColourRGB(-1, 0, 0), -1);
}

TEST_F(GraphicsBuiltins, DrawStateRoundTrips)
{
    // Alpha is kept as a byte: 0.5 * 255 = 127.5 is cut to 127. The getter therefore returns 127 /
    // 255 as a float widened to double, and not 0.5.
    Call("draw_set_alpha", {0.5});
    EXPECT_EQ(Real("draw_get_alpha"), double(127.0f / 255.0f));
    EXPECT_EQ(Real("draw_get_alpha"), 0.49803921580314636);
    // The value has a bit set above the 24 colour bits. It is dropped, and 255 reads back.
    Call("draw_set_colour", {16777216 + 255});
    EXPECT_EQ(Real("draw_get_color"), 255);

    Call("draw_set_blend_mode", {7});  // unknown modes act as normal
    EXPECT_EQ(GPUState::GetRenderState(GPU_SRCBLEND), 5u);
    EXPECT_EQ(GPUState::GetRenderState(GPU_DESTBLEND), 6u);
    Graphics_DrawSetBlendMode(3);  // subtract takes alpha away too
    EXPECT_EQ(GPUState::GetRenderState(GPU_SRCBLENDALPHA), 1u);
    EXPECT_EQ(GPUState::GetRenderState(GPU_DESTBLENDALPHA), 4u);

    Call("draw_set_alpha_test_ref_value", {128});
    EXPECT_EQ(Real("draw_get_alpha_test_ref_value"), 128);
    // 30 is not kept as given; it comes back as 28, the next multiple of 4 below it.
    Call("draw_set_circle_precision", {30});
    EXPECT_EQ(GR_Draw_GetCirclePrecision(), 28);
}

TEST_F(GraphicsBuiltins, TriangleAndRectangleOutlineFlagsDiffer)
{
    // draw_triangle counts any real above 0 as an outline; draw_rectangle needs a bool (> 0.5).
    Call("draw_triangle", {0, 0, 10, 0, 0, 10, 0.3});
    Call("draw_rectangle", {0, 0, 10, 10, 0.3});
    // Draws are batched, so the fake device sees them only after the flush. The two calls use
    // different primitive types and so cannot share a batch, which gives two draws in call order.
    GraphicsFlush();
    ASSERT_EQ(fake->draws.size(), 2u);
    EXPECT_EQ(fake->draws[0].type, (uint32_t)PT_LINESTRIP);
    EXPECT_EQ(fake->draws[1].type, (uint32_t)PT_TRIANGLELIST);
}

TEST_F(GraphicsBuiltins, SurfaceLifecycle)
{
    // Two surfaces of equal size must still get different ids.
    const double a = Real("surface_create", {16, 16});
    const double b = Real("surface_create", {16, 16});
    EXPECT_GE(a, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(Real("surface_exists", {a}), 1);
    EXPECT_EQ(Real("surface_get_width", {a}), 16);
    const RValue tex = Call("surface_get_texture", {a});
    // The texture comes back as a pointer value, so the id is read from v64 and not from the real
    // field.
    EXPECT_EQ(tex.kind, (uint32_t)VALUE_PTR);
    EXPECT_EQ(tex.v64, Surface_GetTexture(int(a)));

    // A width of 0 and one of 8193 are each refused with a message, which accounts for the first
    // two entries of the list below. The 32 by 8 resize after them works and adds none.
    Call("surface_resize", {a, 0, 10});
    Call("surface_resize", {a, 8193, 10});
    EXPECT_EQ(Real("surface_resize", {a, 32, 8}), 1);
    EXPECT_EQ(Real("surface_get_height", {a}), 8);

    // With no target set there is nothing to reset and the result is 0. After a successful set it
    // is 1.
    EXPECT_EQ(Real("surface_reset_target"), 0);
    EXPECT_EQ(Real("surface_set_target", {a}), 1);
    EXPECT_EQ(Real("surface_reset_target"), 1);

    // From here on the id is stale. The queries must answer with their fallback values, -1 for the
    // width and 0 for the pixel, and drawing it must do no more than report.
    Call("surface_free", {a});
    EXPECT_EQ(Real("surface_exists", {a}), 0);
    EXPECT_EQ(Real("surface_get_width", {a}), -1);
    EXPECT_EQ(Real("surface_getpixel", {a, 0, 0}), 0);
    Call("draw_surface", {a, 0, 0});

    EXPECT_EQ(Real("surface_get_depth_disable"), 0);
    Call("surface_depth_disable", {1});
    EXPECT_EQ(Real("surface_get_depth_disable"), 1);

    // The list covers the whole test so far. Four calls use the freed surface, but only two
    // messages come from them, so some answer without a word.
    const std::vector<std::string> want = {"Invalid surface dimensions", "Invalid surface dimensions",
                                           "Trying to use non-existing surface.",
                                           "Trying to use non-existing surface."};
    EXPECT_EQ(g_errors, want);

    g_errors.clear();
    // A zero size is fatal in surface_create, unlike in surface_resize, so the expectation must be
    // in place before the call. g_errors is cleared first so that the size check counts this
    // message alone.
    error_sink::ExpectFatal expect("Can't create a surface with either a width or height of 0");
    Call("surface_create", {0, 10});
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Can't create a surface with either a width or height of 0");
}

TEST_F(GraphicsBuiltins, TextureAndSpriteFailures)
{
    // A plain id (or none) has the whole texture as its rectangle.
    const RValue uvs = Call("texture_get_uvs", {-1});
    ASSERT_EQ(uvs.kind, (uint32_t)VALUE_ARRAY);
    const double want[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    for (int i = 0; i < 8; ++i) {
        RValue e;
        ASSERT_TRUE(RValue_ArrayGet(&e, const_cast<RValue*>(&uvs), i));
        EXPECT_EQ(e.val, want[i]) << i;
    }
    // uvs is const, so the array is released through a copy. uvs must not be read after this.
    RValue copy = uvs;
    RValue_Free(&copy);

    // An unknown texture id gives a width of 1, not 0 or -1, and adds no message to the list
    // checked below.
    EXPECT_EQ(Real("texture_get_width", {999}), 1);
    EXPECT_EQ(Call("sprite_get_texture", {42, 0}).kind, (uint32_t)VALUE_UNDEFINED);
    Call("draw_sprite", {42, 0, 0, 0});
    Call("draw_background", {42, 0, 0});
    const std::vector<std::string> errs = {"Trying to get texture from non-existing sprite.",
                                           "Trying to draw non-existing sprite.",
                                           "Trying to draw non-existing background."};
    EXPECT_EQ(g_errors, errs);
    g_errors.clear();
    Call("texture_global_scale", {2});
    EXPECT_TRUE(g_errors.empty());
    // The 2 is accepted before this point. 3 is no power of two and 0 is not positive, so both
    // calls are fatal and the expectation is told to wait for two.
    error_sink::ExpectFatal expect("texture global scale needs to be a positive power of 2 integer", 2);  // 3 and 0
    Call("texture_global_scale", {3});
    Call("texture_global_scale", {0});
    EXPECT_EQ(g_errors.size(), 2u);
}

TEST_F(GraphicsBuiltins, GuiSpace)
{
    EXPECT_EQ(Real("display_set_gui_size", {200, 100}), 0);
    EXPECT_EQ(Real("display_get_gui_width"), 200);
    EXPECT_EQ(Real("display_get_gui_height"), 100);
    // Only the two scales are passed, so the offsets keep the unset marker. The GUI width then
    // follows the back buffer, and the 200 set above no longer counts.
    Call("display_set_gui_maximise", {2, 3});
    EXPECT_TRUE(Gui_Space().maximise);
    EXPECT_EQ(Gui_Space().x_scale, 2.0f);
    EXPECT_EQ(Gui_Space().y_scale, 3.0f);
    EXPECT_EQ(Gui_Space().x_offset, kGuiOffsetUnset);
    EXPECT_EQ(Real("display_get_gui_width"), Display_GetBackBufferWidth());
    // NaN counts as false here: any ordered comparison with it fails, so it cannot pass a
    // greater-than test for true.
    Call("application_surface_enable", {std::nan("")});
    EXPECT_EQ(Real("application_surface_is_enabled"), 0);
}

}  // namespace
