// Golden scenes rendered offscreen on OpenGL and compared, with a small
// tolerance, against PNGs kept beside this file: a textured quad drawn with
// origin, scale, rotation, tint and two blend modes; nested surfaces drawn
// into each other; the ninth nested target refused. Set
// RUNNER_UPDATE_GOLDEN=1 to rewrite the PNGs when a change is intended.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory.h"
#include "gfx/batch.h"
#include "gfx/frame.h"
#include "gfx/gpu_state.h"
#include "gfx/graphics_device.h"
#include "gfx/image_codecs.h"
#include "gfx/startup.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/texture_draw.h"
#include "gfx/transform.h"
#include "golden.h"

namespace {

constexpr int kSize = 64;

void Sink(const char*, bool) {}

class Golden : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GraphicsStartOptions options;
        options.width = kSize;
        options.height = kSize;
        options.headless = std::getenv("DISPLAY") == nullptr;
        std::string error;
        started_ = Graphics_Start(options, &error) && Graphics_IsRendering();
        if (!started_) reason_ = error.empty() ? "no OpenGL device" : error;
    }
    static void TearDownTestSuite() { Graphics_Stop(); }

    void SetUp() override
    {
        if (!started_) GTEST_SKIP() << "OpenGL unavailable: " << reason_;
        Error_SetSink(Sink);
        GPUState::SetDefaults();
        GR_Texture_SetInterpolation(false);
        GR_Texture_SetBlending(true);
        GR_3D_SetMode(false);
        GR_Transform_SetIdentity();
        Start_Frame();
        GR_Viewport_Set(0, 0, kSize, kSize);
        GR_View_SetProjection(0, 0, kSize, kSize, 0);
        GR_D3D_Clear(0xFF302010u, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER);
    }

    void TearDown() override
    {
        if (!started_) return;
        End_Frame(false);
        Surface_FreeAll();
        Error_SetSink(nullptr);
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

    static void Compare(const char* name) { Golden_Compare(GOLDEN_DIR, name, kSize); }

    static inline bool started_ = false;
    static inline std::string reason_;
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
