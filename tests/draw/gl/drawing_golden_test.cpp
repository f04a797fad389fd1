// Drawing built-ins on OpenGL, compared with PNGs in tests/draw/golden
// (RUNNER_UPDATE_GOLDEN=1 rewrites them): shapes and user primitives, a
// textured primitive from sprite_get_texture, fog with start = end giving a
// white silhouette, nested surfaces drawn with draw_surface_ext, and the
// blend modes including subtract, which removes alpha as well as colour.
#include "../../support/builtin_call.h"
#include "../../support/golden.h"
#include "../fixture.h"
#include "builtin_golden_fixture.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "draw/builtins/builtins_graphics.h"
#include "draw/builtins/builtins_text.h"
#include "gfx/images/bitmap.h"
#include "gfx/shapes/primitive.h"
#include "gfx/textures/surface.h"
#include "script/builtins/builtin_registry.h"
#include "../../support/error_sink.h"

namespace {

// Passes real numbers only; an argument of another kind, such as a texture pointer, has to go
// through CallBuiltinWith.
RValue Call(const char* name, std::initializer_list<double> reals) { return CallBuiltin(name, reals); }

// A 16 x 16 frame: an opaque yellow disc on transparent black.
Bytes DiscPNG()
{
    std::vector<uint8_t> rgba(16 * 16 * 4, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Doubling the coordinates puts the centre between pixels 7 and 8 without fractions:
            // they give -1 and 1. The radius is 14 in these units, 7 pixels. Pixel (7, 1) gives 1
            // + 169 = 170, within 196, and is filled; (7, 0) gives 226 and stays transparent.
            const int dx = 2 * x - 15, dy = 2 * y - 15;
            if (dx * dx + dy * dy > 14 * 14) continue;
            uint8_t* p = &rgba[size_t(y * 16 + x) * 4];
            p[0] = 255, p[1] = 200, p[2] = 0, p[3] = 255;
        }
    return EncodePNG(rgba, 16, 16);
}

class DrawingGolden : public BuiltinGoldenTest {
protected:
    static void SetUpTestSuite() { StartDrawing(); }

    void SetUp() override
    {
        GLTest::SetUp();
        if (!started_) return;
        ResetData();
        error_sink::Install(DropError);
        Primitive_Reset();
        // Fog is device state that outlives a test, so it is switched off before each one.
        GR_3D_SetFog(false, 0, 0, 0);
        // Untouched pixels read back as 0x302010, the value the tests use to show that nothing was
        // drawn at a point.
        GL_BeginScene(kSize, 0xFF302010u);
    }

    void TearDown() override
    {
        if (!started_) return;
        // The frame is ended before the surfaces and sprite data it may have drawn from are freed.
        End_Frame(false);
        Surface_FreeAll();
        ResetData();
    }

    static int LoadDisc()
    {
        Assets a;
        SpriteSpec disc;
        disc.name = "disc";
        disc.width = disc.height = 16;
        disc.frames = {a.pages.AddImage(DiscPNG(), 16, 16)};
        a.sprites = {disc};
        // An ASSERT cannot be used in a function that returns a value, so a failed load is only
        // recorded here and the callers check the index themselves.
        EXPECT_TRUE(DrawTest::Load(a.Build())) << DrawTest::Error();
        return Sprite_Find("disc");
    }

    static uint32_t Pixel(int x, int y)
    {
        // Drawing is batched, so pending primitives must reach the device before the pixel is
        // read. The result has red in its low byte, like the colours given to the built-ins;
        // callers mask off the top byte.
        GraphicsFlush();
        return GR_Draw_GetPixel(x, y);
    }
};

TEST_F(DrawingGolden, ShapesAndPrimitives)
{
    Call("draw_set_colour", {0x0000FF});
    Call("draw_rectangle", {2, 2, 11, 11, 0});
    EXPECT_EQ(Pixel(2, 2) & 0xFFFFFFu, 0x0000FFu);  // the corners are inclusive
    EXPECT_EQ(Pixel(11, 11) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(Pixel(12, 12) & 0xFFFFFFu, 0x302010u);
    Call("draw_set_colour", {0xFFFFFF});
    Call("draw_rectangle", {14, 2, 25, 11, 1});
    Call("draw_circle_colour", {40, 8, 7, 0xFFFFFF, 0x00FF00, 0});
    // The alpha stays set for later calls, so it goes back to 1 straight after the circle outline.
    Call("draw_set_alpha", {0.5});
    Call("draw_circle", {56, 8, 6, 1});
    Call("draw_set_alpha", {1});
    Call("draw_line_width_colour", {2, 20, 30, 28, 3, 0x00FFFF, 0xFF00FF});
    Call("draw_triangle_colour", {34, 18, 62, 18, 48, 32, 0x0000FF, 0x00FF00, 0xFF0000, 0});
    Call("draw_roundrect_colour_ext", {2, 34, 28, 48, 8, 8, 0xFFFFFF, 0x800000, 0});
    Call("draw_healthbar", {34, 36, 62, 44, 70, 0x202020, 0x0000FF, 0x00FF00, 1, 1, 1});
    Call("draw_arrow", {4, 60, 28, 52, 6});
    Call("draw_primitive_begin", {6});
    Call("draw_vertex_colour", {48, 50, 0xFFFFFF, 1});
    Call("draw_vertex_colour", {36, 62, 0x0000FF, 1});
    // Alpha is given per vertex, so the shape fades towards this corner.
    Call("draw_vertex_colour", {60, 62, 0xFF0000, 0.5});
    Call("draw_vertex_colour", {60, 50, 0x00FF00, 1});
    Call("draw_primitive_end", {});
    // The shapes drawn since the last Pixel call may still be batched. The other golden tests end
    // with a Pixel check, which flushes for them.
    GraphicsFlush();
    Golden_Compare(GOLDEN_DIR, "shapes_primitives", kSize);
}

TEST_F(DrawingGolden, TexturedPrimitiveFromSpriteTexture)
{
    const int disc = LoadDisc();
    ASSERT_GE(disc, 0);
    const RValue tex = Call("sprite_get_texture", {double(disc), 0});
    ASSERT_EQ(tex.kind, (uint32_t)VALUE_PTR);
    CallBuiltinWith("draw_primitive_begin_texture", nullptr, {RValue_MakeReal(5), tex});
    // A strip skewed into a parallelogram, tinted towards the bottom.
    Call("draw_vertex_texture_colour", {12, 8, 0, 0, 0xFFFFFF, 1});
    // The vertices run top left, top right, bottom left, bottom right, as a strip needs. The
    // bottom edge starts at x = 20 instead of 12, which gives the 8 pixel skew.
    Call("draw_vertex_texture_colour", {44, 8, 1, 0, 0xFFFFFF, 1});
    Call("draw_vertex_texture_colour", {20, 56, 0, 1, 0xFF8080, 1});
    Call("draw_vertex_texture_colour", {52, 56, 1, 1, 0xFF8080, 1});
    Call("draw_primitive_end", {});
    const uint32_t top = Pixel(30, 14);  // the disc near the top, where the tint is still nearly white
    EXPECT_GT(top & 0xFFu, 0xC0u);
    // The disc has no blue while the clear colour has 0x30, so zero here shows that the disc
    // covers this pixel.
    EXPECT_EQ((top >> 16) & 0xFFu, 0u);
    EXPECT_EQ(Pixel(2, 2) & 0xFFFFFFu, 0x302010u);    // transparent texels leave the clear colour
    Golden_Compare(GOLDEN_DIR, "textured_primitive", kSize);
}

TEST_F(DrawingGolden, FogWithStartEqualEndDrawsAWhiteSilhouette)
{
    const int disc = LoadDisc();
    ASSERT_GE(disc, 0);
    Call("d3d_set_fog", {1, 0xFFFFFF, 0, 0});
    // At scale 3 the frame covers 48 pixels from (8, 8), so its centre is at (32, 32). The red
    // tint would show if fog did not replace the colour.
    Call("draw_sprite_ext", {double(disc), 0, 8, 8, 3, 3, 0, 0x0000FF, 1});
    // Fog must be off before the second sprite, which is there to show that normal colours return.
    Call("d3d_set_fog", {0, 0, 0, 0});
    Call("draw_sprite", {double(disc), 0, 40, 40});
    EXPECT_EQ(Pixel(32, 32) & 0xFFFFFFu, 0xFFFFFFu);  // inside the fogged disc: white, not red
    EXPECT_EQ(Pixel(48, 48) & 0xFFFFFFu, 0x00C8FFu);  // the plain disc keeps its colour
    EXPECT_EQ(Pixel(9, 9) & 0xFFFFFFu, 0x302010u);    // transparent corners stay transparent
    Golden_Compare(GOLDEN_DIR, "fog_silhouette", kSize);
}

TEST_F(DrawingGolden, NestedSurfacesWithDrawSurfaceExt)
{
    const double outer = Real("surface_create", {32, 32});
    const double inner = Real("surface_create", {16, 16});
    ASSERT_EQ(Real("surface_set_target", {outer}), 1);
    Call("draw_clear_alpha", {0x004000, 1});
    // Targets nest: the first reset below goes back to the outer surface, the second to the
    // screen.
    ASSERT_EQ(Real("surface_set_target", {inner}), 1);
    // White with zero alpha: only the circle should show when this surface is drawn onto others.
    Call("draw_clear_alpha", {0xFFFFFF, 0});
    Call("draw_set_colour", {0x0000FF});
    Call("draw_circle", {8, 8, 6, 0});
    EXPECT_EQ(Real("surface_reset_target", {}), 1);
    Call("draw_surface_ext", {inner, 16, 0, 1, 1, 0, 0xFFFFFF, 1});
    Call("draw_surface_ext", {inner, 0, 16, 1, 1, 0, 0x00FF00, 0.5});
    EXPECT_EQ(Real("surface_reset_target", {}), 1);
    Call("draw_surface_ext", {outer, 0, 0, 1, 1, 0, 0xFFFFFF, 1});
    // The turn is about the top left corner, so the picture rises from y = 64 and fills 32 to 63
    // both ways.
    Call("draw_surface_ext", {outer, 32, 64, 1, 1, 90, 0xFFFFFF, 1});  // turned a quarter counter-clockwise
    Call("draw_surface_stretched", {inner, 40, 0, 24, 24});
    // The inner circle's centre (8, 8) was drawn at x offset 16, which puts it at (24, 8) in the
    // outer surface and on the screen.
    EXPECT_EQ(Pixel(24, 8) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(Pixel(2, 2) & 0xFFFFFFu, 0x004000u);
    Golden_Compare(GOLDEN_DIR, "nested_surfaces_ext", kSize);
}

TEST_F(DrawingGolden, BlendModesWithSubtract)
{
    // Four bands on a surface, each overdrawn by a grey square in one blend mode.
    const double s = Real("surface_create", {64, 64});
    ASSERT_EQ(Real("surface_set_target", {s}), 1);
    Call("draw_clear_alpha", {0x000000, 0});
    const double bands[4] = {0x0000C0, 0x00C000, 0xC00000, 0xC0C0C0};
    // Bands are vertical and 16 wide with inclusive edges: i = 1 covers x = 16 to 31.
    for (int i = 0; i < 4; ++i) {
        Call("draw_set_colour", {bands[i]});
        Call("draw_rectangle", {double(i * 16), 0, double(i * 16 + 15), 63, 0});
    }
    for (int mode = 0; mode < 4; ++mode) {
        Call("draw_set_blend_mode", {double(mode)});
        Call("draw_set_colour", {0x808080});
        Call("draw_set_alpha", {0.75});
        // Each mode gets a horizontal bar across all four bands, so every mode meets every band
        // colour. Mode 2 covers rows 36 to 43.
        Call("draw_rectangle", {4, double(mode * 16 + 4), 59, double(mode * 16 + 11), 0});
        Call("draw_set_alpha", {1});
    }
    Call("draw_set_blend_mode", {3});
    // Subtracting white takes colour and alpha away: a hole through the surface.
    Call("draw_set_colour", {0xFFFFFF});
    // Rows 28 to 35 lie exactly between the bars of modes 1 and 2, so the hole cuts only into
    // plain band colour.
    Call("draw_rectangle", {28, 28, 35, 35, 0});
    // The mode also applies to draw_surface, so it must be back to 0 before the surface is drawn
    // to the screen.
    Call("draw_set_blend_mode", {0});
    EXPECT_EQ(Real("surface_reset_target", {}), 1);
    Call("draw_surface", {s, 0, 0});
    EXPECT_EQ(Pixel(31, 31) & 0xFFFFFFu, 0x302010u);  // the hole shows the clear colour
    Golden_Compare(GOLDEN_DIR, "blend_modes", kSize);
}

}  // namespace

// Sprites grabbed from the back buffer and from a surface hold the pixels drawn there.
TEST_F(DrawingGolden, SpritesMadeFromTheScreenAndASurface)
{
    Resource_RegisterDrawAssets(800, false);
    // Bitmap pixels have red in bits 16 to 23, the reverse of the drawing colours: red drawn as
    // 0x0000FF is expected as 0xFFFF0000.
    auto frame_pixel = [](int sprite, int frame, int x, int y) {
        const CBitmap32* b = Sprite_Get(sprite)->bitmaps.at(size_t(frame));
        return b->GetPixels()[size_t(y) * size_t(b->GetWidth()) + size_t(x)];
    };
    Call("draw_clear", {0x00FF00});  // green
    Call("draw_set_colour", {0x0000FF});
    Call("draw_rectangle", {4, 4, 11, 11, 0});  // red
    // The last two arguments are the origin, x = 3 and y = 4.
    const int screen = int(Real("sprite_create_from_screen", {0, 0, 16, 16, 0, 0, 3, 4}));
    ASSERT_EQ(Sprite_Get(screen)->frame_count, 1);
    EXPECT_EQ(Sprite_Get(screen)->width, 16);
    EXPECT_EQ(Sprite_Get(screen)->origin_y, 4);
    EXPECT_EQ(frame_pixel(screen, 0, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(frame_pixel(screen, 0, 0, 15), 0xFF00FF00u);

    const double surface = Real("surface_create", {8, 8});
    ASSERT_EQ(Real("surface_set_target", {surface}), 1);
    Call("draw_clear_alpha", {0xFF0000, 1});  // blue
    Call("draw_set_colour", {0xFFFFFF});
    Call("draw_rectangle", {2, 2, 5, 5, 0});
    EXPECT_EQ(Real("surface_reset_target", {}), 1);
    const int grabbed = int(Real("sprite_create_from_surface", {surface, 0, 0, 8, 8, 0, 0, 0, 0}));
    ASSERT_EQ(Sprite_Get(grabbed)->frame_count, 1);
    EXPECT_EQ(frame_pixel(grabbed, 0, 3, 3), 0xFFFFFFFFu);
    EXPECT_EQ(frame_pixel(grabbed, 0, 7, 0), 0xFF0000FFu);

    // Appends to the sprite grabbed from the screen, so the new picture is frame 1. Going from 8 x
    // 8 to 16 x 16 doubles positions: surface pixel (3, 3), inside the white square, lands on (6,
    // 6).
    Call("sprite_add_from_surface", {double(screen), surface, 0, 0, 8, 8, 0, 0});
    ASSERT_EQ(Sprite_Get(screen)->frame_count, 2);
    EXPECT_EQ(frame_pixel(screen, 1, 15, 15), 0xFF0000FFu) << "resized to the sprite's 16 x 16";
    EXPECT_EQ(frame_pixel(screen, 1, 6, 6), 0xFFFFFFFFu);
}
