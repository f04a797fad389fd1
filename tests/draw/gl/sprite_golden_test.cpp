// A sprite read from a data file, drawn on OpenGL with its origin, scale,
// rotation, a tint and two blend modes, then the part and tiled forms;
// compared with tests/draw/golden/sprite_scene.png (RUNNER_UPDATE_GOLDEN=1
// rewrites it).
#include "../../support/gl_fixture.h"
#include "../../support/golden.h"
#include "../fixture.h"

namespace {

constexpr int kSpriteGoldenSize = 64;

// A 16 x 16 frame: opaque red, green and blue quadrants and a half-transparent white one.
Bytes PatternPNG()
{
    std::vector<uint8_t> rgba(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = &rgba[(size_t)(y * 16 + x) * 4];
            const int q = (y < 8 ? 0 : 2) + (x < 8 ? 0 : 1);
            const uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}};
            for (int k = 0; k < 4; ++k) p[k] = colours[q][k];
        }
    return EncodePNG(rgba, 16, 16);
}

class SpriteGolden : public GLTest {
protected:
    static void SetUpTestSuite() { StartGL(kSpriteGoldenSize, kSpriteGoldenSize); }
    void SetUp() override
    {
        GLTest::SetUp();
        if (!started_) return;
        ResetData();
    }
    void TearDown() override { ResetData(); }
};

TEST_F(SpriteGolden, OriginScaleRotationTintAndBlend)
{
    Assets a;
    SpriteSpec hero;
    hero.name = "hero";
    hero.width = hero.height = 16;
    hero.origin_x = hero.origin_y = 8;
    hero.frames = {a.pages.AddImage(PatternPNG(), 16, 16)};
    a.sprites = {hero};
    ASSERT_TRUE(DrawTest::Load(a.Build())) << DrawTest::Error();
    CSprite* s = Sprite_Get(Sprite_Find("hero"));
    ASSERT_NE(s, nullptr);

    GL_BeginScene(kSpriteGoldenSize, 0xFF302010u);
    GR_Draw_SetBlendMode(0);
    s->Draw(0, 22, 22, 2.0f, 1.5f, 30, 0xFFFFFF, 1.0f);
    s->Draw(0, 50, 16, -1.0f, 1.0f, 0, 0x00FFFF, 0.75f);  // mirrored, tinted yellow
    GR_Draw_SetBlendMode(1);                              // additive
    s->DrawPart(0, 8, 0, 8, 16, 4, 44, 2, 1, 0xFFFFFF, 0.5f);
    GR_Draw_SetBlendMode(0);
    s->DrawTiled(0, 40, 40, 0.5f, 0.5f, true, false, 32, 40, 32, 24, 0xFFFFFF, 1);
    GraphicsFlush();
    Golden_Compare(GOLDEN_DIR, "sprite_scene", kSpriteGoldenSize);
    End_Frame(false);
}

}  // namespace
