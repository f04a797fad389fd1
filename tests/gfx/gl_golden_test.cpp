// Golden scenes rendered offscreen on OpenGL and compared, with a small
// tolerance, against PNGs kept beside this file: a textured quad drawn with
// origin, scale, rotation, tint and two blend modes; nested surfaces drawn
// into each other; the ninth nested target refused. Set
// RUNNER_UPDATE_GOLDEN=1 to rewrite the PNGs when a change is intended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "../support/gl_fixture.h"
#include "../support/golden.h"
#include "gfx/pipeline/batch.h"
#include "gfx/device/graphics_device.h"
#include "gfx/images/image_codecs.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_draw.h"
#include "../support/error_sink.h"

namespace {

constexpr int kGlGoldenSize = 64;

void Sink(const char*, bool) {}

class Golden : public GLTest {
protected:
    static void SetUpTestSuite() { StartGL(kGlGoldenSize, kGlGoldenSize); }

    void SetUp() override
    {
        GLTest::SetUp();
        if (!started_) return;
        error_sink::Install(Sink);
        GR_3D_SetMode(false);
        GL_BeginScene(kGlGoldenSize, 0xFF302010u);
    }

    void TearDown() override
    {
        if (!started_) return;
        End_Frame(false);
        Surface_FreeAll();
    }

    // A 16 x 16 texture: four quadrants (opaque red, green, blue, half-transparent white).
    static int Pattern()
    {
        std::vector<uint32_t> p(256);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                p[(size_t)y * 16 + x] = y < 8 ? (x < 8 ? 0xFFFF0000u : 0xFF00FF00u) : (x < 8 ? 0xFF0000FFu : 0x80FFFFFFu);
        return GR_Texture_CreateFromPixels(16, 16, p.data(), 1024);
    }

    static void Compare(const char* name) { Golden_Compare(GOLDEN_DIR, name, kGlGoldenSize); }
};

TEST_F(Golden, QuadWithOriginScaleRotationAndBlend)
{
    const int tex = Pattern();
    GR_Draw_SetBlendMode(0);
    ASSERT_TRUE(GR_Texture_DrawExt(tex, 8, 8, 24, 24, 2.0f, 1.5f, 0.5235988f, 0xFFFFFF, 1.0f));
    ASSERT_TRUE(GR_Texture_DrawExt(tex, 0, 0, 40, 40, 1, 1, 0, 0x00FFFF, 0.75f));  // tinted yellow, three quarters
    GR_Draw_SetBlendMode(1);  // additive
    ASSERT_TRUE(GR_Texture_DrawPart(tex, 8, 0, 8, 16, 4, 44, 2, 1, 0, 0xFFFFFF, 0.5f));
    GR_Draw_SetBlendMode(0);
    GraphicsFlush();
    Compare("quad_blend");
    GR_Texture_Free(tex);
}

TEST_F(Golden, NestedSurfacesAndTheRefusedNinthTarget)
{
    const int tex = Pattern();
    const int outer = Surface_Create(40, 40, -1), inner = Surface_Create(16, 16, -1);
    ASSERT_TRUE(Surface_SetTarget(0, outer));
    GR_D3D_Clear(0xFF800000u, 1.0f, CLEAR_TARGET);  // dark blue
    ASSERT_TRUE(Surface_SetTarget(0, inner));
    GR_D3D_Clear(0xFF00C0C0u, 1.0f, CLEAR_TARGET);  // olive
    ASSERT_TRUE(GR_Texture_DrawExt(tex, 0, 0, 4, 4, 0.5f, 0.5f, 0, 0xFFFFFF, 1));
    ASSERT_TRUE(Surface_ResetTarget());
    ASSERT_TRUE(Surface_Draw(inner, 4, 20));
    ASSERT_TRUE(Surface_DrawExt(inner, 36, 4, 1, 1, 90, 0xFFFFFF, 1));
    ASSERT_TRUE(Surface_ResetTarget());
    ASSERT_TRUE(Surface_DrawStretched(outer, 2, 2, 60, 30, 0xFFFFFF, 1));

    std::vector<int> level;
    for (int i = 0; i < 9; ++i) level.push_back(Surface_Create(8, 8, -1));
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(Surface_SetTarget(0, level[(size_t)i])) << i;
    EXPECT_FALSE(Surface_SetTarget(0, level[8]));
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(Surface_ResetTarget());
    // Back on the back buffer with its viewport and view.
    ASSERT_TRUE(GR_Texture_Draw(tex, 44, 44));
    GraphicsFlush();
    Compare("nested_surfaces");
    GR_Texture_Free(tex);
}

}  // namespace
