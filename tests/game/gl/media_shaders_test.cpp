// The duel's shaders as its data ships them, compiled by OpenGL and drawn
// through: the fighter's recolouring (exact pairs, the hue tolerance with its
// wrap, the blend with flat colour, the draw colour on top) and the water
// ripple's displacement of where each pixel samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "duel_gl.h"
#include "gfx/device/graphics_device.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_draw.h"

namespace {

constexpr int kMediaShadersSize = 64;

// The colour as the game hands it over: channels / 255, alpha 1.
void SetColour(CShader* s, const char* name, uint32_t rgb)
{
    SetUniform(s, name, {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, 1.0f});
}

// The fighter's settings: costume red recoloured to blue, the blade's two
// exact colours swapped for their own.
void FighterUniformsMediaShaders(CShader* s, float blend)
{
    SetColour(s, "colorIn", 0xFF0000);
    SetColour(s, "colorOut", 0x0000FF);
    SetUniform(s, "colorTolerance", {0.1f, 0.9f, 0.9f, 1.0f});
    SetUniform(s, "blend", {blend});
    if (Shader_GetUniform(s, "colorIn1") >= 0) {
        SetColour(s, "colorIn1", 0xFF00FF);
        SetColour(s, "colorOut1", 0x336699);
        SetColour(s, "colorIn2", 0x00FFFF);
        SetColour(s, "colorOut2", 0xCC8811);
    }
}

class DuelShaders : public DuelGLTest {
protected:
    static void SetUpTestSuite() { StartDuel(kMediaShadersSize); }

    void SetUp() override
    {
        DuelGLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (Shader_Count() == 0)
            GTEST_SKIP() << "the embedded data holds no shaders yet: the duel's build does not include "
                            "assets/duel/media.json";
    }
};

// Channels of two ARGB colours differ by at most one step.
bool NearMediaShaders(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = int((a >> shift) & 255) - int((b >> shift) & 255);
        if (d < -1 || d > 1) return false;
    }
    return true;
}

std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

TEST_F(DuelShaders, ColourReplaceRecoloursByHueAndSwapsExactColours)
{
    struct Case {
        uint32_t texel;
        uint32_t fighter;  // through shColorReplaceBlend, blend 1
        uint32_t preview;  // through shColorReplaceBlend2, blend 1 (no exact pairs)
    };
    // Hues on a 0..1 circle: red 0, the magenta-red 0xFF0018 is 0.984 (0.016
    // the short way), 0xFF5C00 is 0.06 (inside 0.1), 0xFFD600 0.14 (outside).
    const Case cases[] = {
        {0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu},  // colorIn itself becomes colorOut
        {0xFF800000u, 0xFF000080u, 0xFF000080u},  // a darker shade keeps its value
        {0xFFFF0018u, 0xFF0018FFu, 0xFF0018FFu},  // just below hue 1 wraps round to red
        {0xFFFF5C00u, 0xFF5C00FFu, 0xFF5C00FFu},  // within the hue tolerance: shifted the same way
        {0xFFFFD600u, 0xFFFFD600u, 0xFFFFD600u},  // beyond it: untouched
        {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u},  // far hue
        {0xFFFF00FFu, 0xFF336699u, 0xFFFF00FFu},  // exactly colorIn1 (its hue is far from red)
        {0xFF00FFFFu, 0xFFCC8811u, 0xFF00FFFFu},  // exactly colorIn2
    };
    std::vector<uint32_t> strip;
    for (const Case& c : cases) strip.push_back(c.texel);
    const int tex = GR_Texture_CreateFromPixels(int(strip.size()), 1, strip.data(), uint32_t(strip.size() * 4));
    ASSERT_GE(tex, 0);
    for (const char* shader : {"shColorReplaceBlend", "shColorReplaceBlend2"}) {
        SCOPED_TRACE(shader);
        GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET);
        CShader* s = Use(shader);
        ASSERT_NE(s, nullptr);
        FighterUniformsMediaShaders(s, 1.0f);
        ASSERT_TRUE(GR_Texture_Draw(tex, 0, 0));
        const std::vector<uint32_t> got = Screen(int(strip.size()), 1);
        ASSERT_EQ(got.size(), strip.size());
        const bool fighter = std::string(shader) == "shColorReplaceBlend";
        for (size_t i = 0; i < strip.size(); ++i) {
            const uint32_t want = fighter ? cases[i].fighter : cases[i].preview;
            EXPECT_TRUE(NearMediaShaders(got[i], want)) << "texel " << Hex(cases[i].texel) << ": got " << Hex(got[i]) << " want "
                                            << Hex(want);
        }
    }
    GR_Texture_Free(tex);
}

TEST_F(DuelShaders, BlendZeroGivesFlatColourAndTheDrawColourMultiplies)
{
    const std::vector<uint32_t> strip = {0xFF800000u, 0xFFFF5C00u, 0xFF00FF00u, 0xFFFF00FFu};
    const int tex = GR_Texture_CreateFromPixels(4, 1, strip.data(), 16);
    ASSERT_GE(tex, 0);
    CShader* s = Use("shColorReplaceBlend");
    ASSERT_NE(s, nullptr);
    FighterUniformsMediaShaders(s, 0.0f);
    // Drawn with the blend colour 0x80FF40 (BGR as the game passes it: red 0x40,
    // green 0xFF, blue 0x80) at full alpha.
    ASSERT_TRUE(GR_Texture_DrawExt(tex, 0, 0, 0, 0, 1, 1, 0, 0x80FF40u, 1.0f));
    const std::vector<uint32_t> got = Screen(4, 1);
    ASSERT_EQ(got.size(), 4u);
    // Both reds become flat blue whatever their shade, times the draw colour's blue 0x80.
    EXPECT_TRUE(NearMediaShaders(got[0], 0xFF000080u)) << Hex(got[0]);
    EXPECT_TRUE(NearMediaShaders(got[1], 0xFF000080u)) << Hex(got[1]);
    EXPECT_TRUE(NearMediaShaders(got[2], 0xFF00FF00u)) << Hex(got[2]);  // untouched green times green 0xFF
    // colorOut1 0x336699 times (0x40, 0xFF, 0x80).
    EXPECT_TRUE(NearMediaShaders(got[3], 0xFF0D664Du)) << Hex(got[3]);
    GR_Texture_Free(tex);
}

TEST_F(DuelShaders, WaveShiftsTheSamplePointByCosineAcrossAndThenSineDown)
{
    // A 16 x 16 picture whose every texel is different, drawn 1:1.
    std::vector<uint32_t> picture(256);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) picture[y * 16 + x] = 0xFF000000u | (x * 16) << 16 | (y * 16) << 8 | 0x40u;
    const int tex = GR_Texture_CreateFromPixels(16, 16, picture.data(), 1024);
    ASSERT_GE(tex, 0);
    struct Case {
        const char* what;
        float time, speed, amount, distortion;
    };
    // Distortion 16 makes a full cosine or sine one texel. The cases keep
    // every sample point near a texel's centre, so the texel shown is certain.
    const double pi = 3.14159265358979;
    const Case cases[] = {
        {"phase 0, no ripple: one texel across", 0.0f, 0.5f, 0.0f, 16.0f},
        {"phase pi/2, no ripple: one texel down", float(pi), 0.5f, 0.0f, 16.0f},
        {"phase pi, no ripple: one texel back", float(2 * pi), 0.5f, 0.0f, 16.0f},
        // A quarter turn a texel: rows move across by 0, -1, 0, 1 texels, and
        // how far a pixel moves down follows the column it was moved to.
        {"ripple", float(pi / 2), 0.5f, float(8 * pi), 16.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET);
        CShader* s = Use("shd_wave");
        ASSERT_NE(s, nullptr);
        SetUniform(s, "time", {c.time});
        SetUniform(s, "wave_speed", {c.speed});
        SetUniform(s, "wave_amount", {c.amount});
        SetUniform(s, "wave_distortion", {c.distortion});
        ASSERT_TRUE(GR_Texture_Draw(tex, 0, 0));
        const std::vector<uint32_t> got = Screen(16, 16);
        ASSERT_EQ(got.size(), 256u);
        int wrong = 0, moved = 0;
        for (int y = 1; y < 15; ++y)
            for (int x = 1; x < 15; ++x) {
                const double phase = double(c.time) * c.speed;
                const double u = (x + 0.5) / 16, v = (y + 0.5) / 16;
                const double u2 = u + std::cos(v * c.amount + phase) / c.distortion;
                const double v2 = v + std::sin(u2 * c.amount + phase) / c.distortion;
                const double tx = u2 * 16, ty = v2 * 16;
                ASSERT_LT(std::fabs(tx - std::floor(tx) - 0.5), 0.4);
                ASSERT_LT(std::fabs(ty - std::floor(ty) - 0.5), 0.4);
                const int sx = int(std::floor(tx)), sy = int(std::floor(ty));
                ASSERT_TRUE(sx >= 0 && sx < 16 && sy >= 0 && sy < 16);
                wrong += got[size_t(y * 16 + x)] != picture[size_t(sy * 16 + sx)];
                moved += sx != x || sy != y;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(moved, 0);
    }
    GR_Texture_Free(tex);
}

}  // namespace
