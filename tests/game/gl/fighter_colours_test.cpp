// The generated fighter frames of two costumes drawn through the duel's
// colour-replace shader with the draw event's uniforms: the cloth takes the
// fighter's colour keeping its shading, skin, hair and hakama keep theirs,
// and the blade turns blood red only once a kill has keyed its two greys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "duel_gl.h"
#include "fighter.h"
#include "gfx/device/graphics_device.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_draw.h"

namespace {

constexpr int kScene = 96;

uint32_t Argb(Rgba c) { return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }
Rgba FromArgb(uint32_t v) { return Rgba{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)}; }

bool Near(Rgba a, Rgba b, int step = 1)
{
    return std::abs(a.r - b.r) <= step && std::abs(a.g - b.g) <= step && std::abs(a.b - b.b) <= step;
}

float Hue(Rgba c)
{
    const float r = c.r / 255.0f, g = c.g / 255.0f, b = c.b / 255.0f;
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), ch = mx - mn;
    if (ch <= 0) return 0;
    float h = mx == r ? std::fmod(std::fmod((g - b) / ch, 6.0f) + 6.0f, 6.0f) : mx == g ? (b - r) / ch + 2 : (r - g) / ch + 4;
    return h / 6;
}

// The draw event's uniform values for a fighter of colour `out`; `killed`
// keys the blade's greys as the stroke resolution does after a kill.
void FighterUniforms(CShader* s, Rgba out, bool killed)
{
    auto colour = [s](const char* name, Rgba c) { SetUniform(s, name, {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f}); };
    const Rgba rest{255, 50, 255, 255}, blood{145, 39, 39, 255};
    colour("colorIn", kFighterCloth);
    colour("colorOut", out);
    SetUniform(s, "colorTolerance", {0.1f, 0.9f, 0.9f, 1.0f});
    SetUniform(s, "blend", {1.0f});
    colour("colorIn1", killed ? kFighterBladeEdge : rest);
    colour("colorOut1", blood);
    colour("colorIn2", killed ? kFighterBladeBack : rest);
    colour("colorOut2", blood);
}

struct Frame {
    SpriteJob job;
    Canvas art;
};

Frame MakeFighterColours(const char* name, int height)
{
    Frame f;
    f.job.name = name;
    f.job.width = 41, f.job.height = height, f.job.frame_count = 4;
    f.job.origin_x = 11, f.job.origin_y = height - 26;
    f.job.bbox = {0, 0, 40, height - 1};
    f.art = Canvas(41, height);
    EXPECT_TRUE(Art_DrawFighterFrame(f.job, 0, f.art)) << name;
    return f;
}

class FighterColours : public DuelGLTest {
protected:
    static void SetUpTestSuite() { StartDuel(kScene); }

    void SetUp() override
    {
        DuelGLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (Shader_FindByName("shColorReplaceBlend") < 0) GTEST_SKIP() << "the embedded data holds no shColorReplaceBlend yet";
    }

    // Draws the frames side by side through the shader and reads them back.
    static std::vector<Canvas> DrawThrough(const std::vector<Frame>& frames, Rgba out, bool killed)
    {
        GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET);
        CShader* s = Use("shColorReplaceBlend");
        if (!s) return {};
        FighterUniforms(s, out, killed);
        std::vector<int> textures;
        for (size_t i = 0; i < frames.size(); ++i) {
            std::vector<uint32_t> px;
            for (const Rgba& p : frames[i].art.pixels) px.push_back(Argb(p));
            const int tex = GR_Texture_CreateFromPixels(frames[i].art.width, frames[i].art.height, px.data(), uint32_t(px.size() * 4));
            EXPECT_GE(tex, 0);
            EXPECT_TRUE(GR_Texture_Draw(tex, float(48 * i), 0));
            textures.push_back(tex);
        }
        const std::vector<uint32_t> got = Screen(kScene, kScene);
        EXPECT_EQ(got.size(), size_t(kScene * kScene));
        std::vector<Canvas> shots;
        for (size_t i = 0; i < frames.size(); ++i) {
            Canvas c(frames[i].art.width, frames[i].art.height);
            for (int y = 0; got.size() == size_t(kScene * kScene) && y < c.height; ++y)
                for (int x = 0; x < c.width && int(48 * i) + x < kScene; ++x)
                    c.Set(x, y, FromArgb(got[size_t(y) * size_t(kScene) + 48 * i + size_t(x)]));
            shots.push_back(c);
        }
        for (int t : textures) GR_Texture_Free(t);
        return shots;
    }
};

TEST_F(FighterColours, ClothTakesTheFightersColourAndKillsBloodyTheBlade)
{
    // A short-haired fighter in trousers, and a long-haired one in hakama.
    const std::vector<Frame> frames = {MakeFighterColours("spr_pmid", 39), MakeFighterColours("spr_pmid_9", 39)};
    const Rgba out{150, 60, 60, 255};
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "after a kill" : "at rest");
        const std::vector<Canvas> shots = DrawThrough(frames, out, killed);
        ASSERT_EQ(shots.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(frames[i].job.name);
            int cloth = 0, exact = 0, kept = 0, blade = 0, wrong = 0;
            for (int y = 0; y < frames[i].art.height; ++y)
                for (int x = 0; x < frames[i].art.width; ++x) {
                    const Rgba src = frames[i].art.Get(x, y), got = shots[i].Get(x, y);
                    if (src.a == 0) continue;
                    if (src == kFighterBladeEdge || src == kFighterBladeBack) {
                        ++blade;
                        wrong += !Near(got, killed ? Rgba{145, 39, 39, 255} : src);
                    } else if (std::fabs(Hue(src) - Hue(kFighterCloth)) < 0.01f) {
                        ++cloth;
                        // Shaded cloth lands on the fighter's hue; the key colour on the colour itself.
                        const float d = std::fabs(Hue(got) - Hue(out));
                        wrong += std::min(d, 1 - d) > 0.02f;
                        if (src == kFighterCloth) exact += Near(got, out, 2);
                    } else {
                        ++kept;
                        wrong += !Near(got, src);
                    }
                }
            EXPECT_GT(cloth, 30);
            EXPECT_GT(exact, 20);
            EXPECT_GT(kept, 60);
            EXPECT_GT(blade, 4);
            EXPECT_EQ(wrong, 0);
        }
    }
}

}  // namespace
