// Render targets on OpenGL: anti-aliasing at the sample counts the device
// offers (the back buffer and surfaces alike), a shader writing two colour
// targets at once, and texture pages kept compressed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../support/gl_fixture.h"
#include "../support/gl_screen.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/bitmap.h"
#include "gfx/device/graphics_device.h"
#include "gfx/frame/device_setup.h"
#include "gfx/images/image_codecs.h"
#include "gfx/shapes/primitive.h"
#include "gfx/pipeline/shader.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_copy.h"
#include "gfx/textures/texture_draw.h"
#include "../support/error_sink.h"

namespace {

// Side in pixels of the suite's square window. It is also the first argument of the GL_ReadScreen
// calls, and the smallest accepted count of smoothed edge pixels is derived from it: 64 / 2 = 32.
constexpr int kGlTargetsSize = 64;

void SinkGlTargets(const char*, bool) {}

class GLTargets : public GLTest {
protected:
    static void SetUpTestSuite() { StartGL(kGlTargetsSize, kGlTargetsSize); }
    static void TearDownTestSuite()
    {
        // Shaders are dropped first, while what StartGL set up is still there for them.
        Shader_Reset();
        GLTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        GLTest::SetUp();
        // Returning from the base SetUp does not leave this function, so started_ is tested here
        // before any graphics call is made.
        if (!started_) return;
        error_sink::Install(SinkGlTargets);
        Shader_Reset();
    }
    void TearDown() override
    {
        if (!started_) return;
        // The steps run from user to used: no shader is current when the shaders are dropped, and
        // the sample count goes back to 0 before the reset that puts it into effect. A test that
        // an ASSERT ended early is cleaned up here too.
        Shader_SetPending(nullptr);
        Shader_Apply();
        Shader_Reset();
        Surface_FreeAll();
        Display_SetAntialias(0);
        GR_Display_Reset();
        Texture_SetCompression(false);
    }
};

// ARGB pixels of a surface, rows top down.
std::vector<uint32_t> SurfacePixels(int id)
{
    const int w = Surface_GetWidth(id), h = Surface_GetHeight(id);
    std::vector<uint32_t> out;
    // The grabbed bitmap belongs to the caller, so its words are copied out before it is deleted.
    // A failed grab gives an empty vector, which callers must rule out before indexing.
    CBitmap32* b = Surface_GrabPixels(id, 0, 0, w, h);
    if (b == nullptr) return out;
    const uint32_t* words = b->GetPixels();
    out.assign(words, words + size_t(w) * h);
    delete b;
    return out;
}

// Pixels neither black nor white in red: the edge's coverage shows.
int PartlyCovered(const std::vector<uint32_t>& pixels)
{
    // The scene is white on black, so one channel is enough: a red of 0x80 counts, 0 and 255 do
    // not.
    int n = 0;
    for (uint32_t p : pixels) {
        const uint32_t red = (p >> 16) & 255;
        n += red != 0 && red != 255;
    }
    return n;
}

// A white triangle whose long edge runs diagonally across a black square.
void DiagonalScene(int size)
{
    // Viewport and projection both follow size, so the same picture fits the window and a smaller
    // surface. At size 64 the long edge runs from (64, 0) to (0, 51.2).
    GR_Viewport_Set(0, 0, size, size);
    GR_View_SetProjection(0, 0, float(size), float(size), 0);
    GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER);
    GR_Draw_SetColour(0xFFFFFF);
    GR_Draw_SetAlpha(1.0f);
    GR_Draw_Triangle(0, 0, float(size), 0, 0, float(size) * 0.8f, false);
    // Sends the batched triangle now, before the caller switches targets or reads pixels back.
    GraphicsFlush();
}

TEST_F(GLTargets, AntialiasingSmoothsADiagonalEdgeAtTheSampleCountsOffered)
{
    // OpenGL 3.3 offers at least 4 samples; the mask names 2, 4, 8 and 16 only.
    const uint32_t mask = GR_Graphics().multisample_mask;
    // Bit n of the mask stands for n samples, so 4 samples is the value 16.
    EXPECT_NE(mask & (1u << 4), 0u);
    EXPECT_EQ(mask & ~((1u << 2) | (1u << 4) | (1u << 8) | (1u << 16)), 0u);
    // The refused count comes after 4, so it has to switch smoothing off and cannot pass merely
    // because smoothing was never on.
    for (const int samples : {0, 4, 3}) {  // 3 is no sample count: off
        SCOPED_TRACE(samples);
        // The setting alone changes nothing on the device; the display reset applies it to the
        // back buffer.
        Display_SetAntialias(samples);
        ASSERT_TRUE(GR_Display_Reset());
        const bool smooth = samples == 4;
        EXPECT_EQ(GR_Graphics().present.multisample, smooth ? 4 : 0);
        GL_DefaultState();
        Start_Frame();
        DiagonalScene(kGlTargetsSize);
        const int on_screen = PartlyCovered(GL_ReadScreen(kGlTargetsSize, kGlTargetsSize, kGlTargetsSize));
        // A surface made now takes the same samples; drawn to the screen it
        // shows its resolved picture.
        const int surface = Surface_Create(32, 32, -1);
        ASSERT_TRUE(Surface_SetTarget(0, surface));
        DiagonalScene(32);
        ASSERT_TRUE(Surface_ResetTarget());
        // DiagonalScene(32) left a 32-pixel viewport and projection behind, so the window's own
        // are set again before the surface is drawn.
        GR_Viewport_Set(0, 0, kGlTargetsSize, kGlTargetsSize);
        GR_View_SetProjection(0, 0, kGlTargetsSize, kGlTargetsSize, 0);
        GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET);
        GR_Draw_SetBlendMode(0);
        Surface_Draw(surface, 0, 0);
        const int surface_shown = PartlyCovered(GL_ReadScreen(kGlTargetsSize, 32, 32));
        const int in_surface = PartlyCovered(SurfacePixels(surface));
        End_Frame(false);
        Surface_Free(surface, true);
        if (smooth) {
            // The edge crosses all 64 columns of the window and all 32 of the surface; asking for
            // half of each, 32 and 16, leaves room for columns where the samples happen to agree.
            EXPECT_GE(on_screen, kGlTargetsSize / 2);
            EXPECT_GE(in_surface, 16);
            // The surface is opaque and drawn one to one, so each smoothed pixel must arrive on
            // the screen unchanged.
            EXPECT_EQ(surface_shown, in_surface);
        } else {
            EXPECT_EQ(on_screen, 0);
            EXPECT_EQ(in_surface, 0);
            EXPECT_EQ(surface_shown, 0);
        }
    }
}

// The last of the five matrices takes the position straight to clip space.
const char* kTargetsVertex = R"(attribute vec3 in_Position;
attribute vec4 in_Colour;
varying vec4 v_vColour;
uniform mat4 zk_Matrices[5];
void main()
{
    gl_Position = zk_Matrices[4] * vec4(in_Position, 1.0);
    v_vColour = in_Colour;
}
)";

// Each output gets its own constant colour, red or green, so a surface's pixels tell which output
// filled it, whatever the vertex colour was.
const char* kTwoOutputs = R"(varying vec4 v_vColour;
void main()
{
    gl_FragData[0] = vec4(1.0, 0.0, 0.0, 1.0);
    gl_FragData[1] = vec4(0.0, 1.0, 0.0, 1.0);
}
)";

TEST_F(GLTargets, AShaderWritingTwoOutputsFillsTheSurfacesOnSlotsZeroAndOne)
{
    EXPECT_EQ(GR_Graphics().colour_targets, 4);
    // Sources go in pairs, vertex then fragment; the unused slots stay null.
    const char* sources[8] = {kTargetsVertex, kTwoOutputs, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    CShader* shader = Shader_Create("sh_two", 1, sources, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(Shader_Compile(shader)) << shader->error_text;
    const int first = Surface_Create(16, 16, -1), second = Surface_Create(16, 16, -1);
    GL_DefaultState();
    Start_Frame();
    ASSERT_TRUE(Surface_SetTarget(0, first));
    ASSERT_TRUE(Surface_SetTarget(1, second));
    GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET);  // both slots
    Shader_SetPending(shader);
    Shader_Apply();
    GR_Draw_Rectangle(4, 4, 11, 11, false);
    // Flushed while the two-output shader is still current, so the rectangle is drawn with it.
    GraphicsFlush();
    Shader_SetPending(nullptr);
    Shader_Apply();
    GR_Draw_SetColour(0xFF0000);  // blue, through the fixed pipeline: slot 0 only
    GR_Draw_Rectangle(0, 14, 15, 15, false);
    ASSERT_TRUE(Surface_ResetTarget());
    // Slot 1 is unbound with the level: this draw reaches the back buffer alone.
    GR_Draw_Rectangle(0, 0, 3, 3, false);
    End_Frame(false);

    // Both sizes are asserted before any lookup, because a failed grab gives an empty vector and
    // the lambda below does not check its index.
    const std::vector<uint32_t> a = SurfacePixels(first), b = SurfacePixels(second);
    ASSERT_EQ(a.size(), 256u);
    ASSERT_EQ(b.size(), 256u);
    auto at = [](const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * 16 + size_t(x)]; };
    EXPECT_EQ(at(a, 8, 8), 0xFFFF0000u);
    EXPECT_EQ(at(b, 8, 8), 0xFF00FF00u);
    // Pixel (1, 1) lies outside the shader's rectangle but inside the one drawn after the target
    // reset, so blue here would mean that a surface was still bound.
    EXPECT_EQ(at(a, 1, 1), 0xFF000000u);
    EXPECT_EQ(at(b, 1, 1), 0xFF000000u) << "the clear reached slot 1";
    EXPECT_EQ(at(a, 8, 15), 0xFF0000FFu);
    EXPECT_EQ(at(b, 8, 15), 0xFF000000u) << "a single-output draw leaves slot 1 alone";
    Surface_Free(first, true);
    Surface_Free(second, true);
}

// An 8 x 8 image whose 4 x 4 blocks hold colours that no two-colour line
// through colour space gives back exactly.
std::vector<uint8_t> BlockyPNG(std::vector<uint32_t>* argb)
{
    // Builds the picture twice, as RGBA bytes for the encoder and as ARGB words for the
    // comparison. Pixel (5, 2) has r = 180, g = 72 and b = 3 * 85 = 255, hence the word
    // 0xFFB448FF. The words are appended, so argb should come in empty.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t r = uint8_t(x * 36), g = uint8_t(y * 36), b = uint8_t(((x ^ y) & 3) * 85);
            rgba.insert(rgba.end(), {r, g, b, 255});
            argb->push_back(0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b);
        }
    uint8_t* png = nullptr;
    size_t size = 0;
    // ASSERT cannot be used in a function that returns a value. After a failed encode the null
    // pointer and zero size still make a valid, empty vector.
    EXPECT_TRUE(PNG_Encode(rgba.data(), 8, 8, &png, &size));
    std::vector<uint8_t> bytes(png, png + size);
    MM_FREE(png);
    return bytes;
}

TEST_F(GLTargets, CompressedPagesKeepTheirPictureApproximately)
{
    std::vector<uint32_t> source;
    std::vector<uint8_t> png = BlockyPNG(&source);
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        // Set before the page is created, since the choice between compressed and plain is made
        // when the image is loaded into it.
        Texture_SetCompression(compress);
        const int page = GR_Texture_CreateFromPage(png.data(), uint32_t(png.size()));
        ASSERT_GE(page, 0);
        GL_BeginScene(kGlTargetsSize, 0xFF000000u);
        GR_Draw_SetBlendMode(0);
        ASSERT_TRUE(GR_Texture_Draw(page, 0, 0));
        const std::vector<uint32_t> drawn = GL_ReadScreen(kGlTargetsSize, 8, 8);
        ASSERT_EQ(drawn.size(), 64u);
        int differ = 0;
        // Sums the differences of the three colour channels; over 64 pixels that is 192 values, so
        // a mean below 48 means a sum below 9216.
        double error = 0;
        for (size_t i = 0; i < 64; ++i) {
            differ += drawn[i] != source[i];
            for (int shift : {0, 8, 16}) error += std::abs(int((drawn[i] >> shift) & 255) - int((source[i] >> shift) & 255));
        }
        if (compress) {
            EXPECT_GT(differ, 0) << "the blocks were compressed";
            EXPECT_LT(error / (64 * 3), 48.0);
        } else {
            EXPECT_EQ(differ, 0);
        }
        // A texel written later lands exactly, compressed page or not.
        const uint32_t magenta = 0xFFFF00FFu;
        // Texel (3, 5) is drawn at the same place on the screen, which is word 5 * 8 + 3 = 43 of
        // the 8 x 8 read. The clear in between removes the earlier picture, so the read sees only
        // the new draw.
        GR_Texture_WriteRect(&magenta, GR_Texture_Get(page), 3, 5, 1, 1);
        GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET);
        ASSERT_TRUE(GR_Texture_Draw(page, 0, 0));
        EXPECT_EQ(GL_ReadScreen(kGlTargetsSize, 8, 8)[5 * 8 + 3], magenta);
        End_Frame(false);
        GR_Texture_Free(page);
    }
}

}  // namespace
