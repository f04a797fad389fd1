// Second-generation data on OpenGL: the background built-ins take a sprite
// index and draw that sprite's first frame, each form where its background
// counterpart would put the picture.
#include <string>
#include <vector>

#include "../../support/builtin_call.h"
#include "../../support/gl_fixture.h"
#include "../../support/gl_screen.h"
#include "../fixture.h"
#include "core/errors/error.h"
#include "draw/builtins/builtins_graphics.h"
#include "../../support/error_sink.h"

namespace {

constexpr int kBackgroundSpriteSize = 64;
// Green reads the same with red and blue swapped, so the comparison holds in either channel order.
constexpr uint32_t kGreen = 0xFF00FF00u;

std::vector<std::string> g_errors;
void Sink(const char* text, bool) { g_errors.emplace_back(text); }

class BackgroundSprites : public GLTest {
protected:
    static void SetUpTestSuite() { StartGL(kBackgroundSpriteSize, kBackgroundSpriteSize); }
    void SetUp() override
    {
        GLTest::SetUp();
        // Without a started device the rest of the set-up is skipped; TearDown makes the same
        // check.
        if (!started_) return;
        ResetData();
        Builtin_FreeAll();
        Graphics_RegisterFunctions();
        g_errors.clear();
        error_sink::Install(Sink);
    }
    void TearDown() override
    {
        if (!started_) return;
        Builtin_FreeAll();
        ResetData();
    }
};

TEST_F(BackgroundSprites, SecondGenerationBackgroundDrawsShowTheSprite)
{
    Assets a;
    a.second = true;
    SpriteSpec s;
    s.name = "spr_tile";
    s.width = s.height = 8;
    // The box edges are inclusive, so a width of 8 ends at 7.
    s.box_right = s.box_bottom = 7;
    s.frames = {a.pages.AddImage(SolidPNG(8, 8, 0x00FF00FFu), 8, 8)};
    a.sprites = {s};
    ASSERT_TRUE(DrawTest::Load(a.Build())) << DrawTest::Error();

    // Each rectangle is half-open: x1 and y1 are the first column and row outside it. For
    // draw_background_ext the 8 x 8 frame at (30, 10) is scaled by 2 and 1, giving 30 + 16 = 46
    // and 10 + 8 = 18.
    const struct {
        const char* name;
        std::vector<double> args;
        int x0, y0, x1, y1;
    } cases[] = {
        {"draw_background", {0, 10, 10}, 10, 10, 18, 18},
        {"draw_background_ext", {0, 30, 10, 2, 1, 0, 0xFFFFFF, 1}, 30, 10, 46, 18},
        {"draw_background_stretched", {0, 10, 30, 20, 12}, 10, 30, 30, 42},
        {"draw_background_part", {0, 0, 0, 4, 4, 50, 30}, 50, 30, 54, 34},
        {"draw_background_general", {0, 0, 0, 8, 8, 40, 50, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1},
         40, 50, 48, 58},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears to opaque black, so green drawn by one case is not counted in the next.
        GL_BeginScene(kBackgroundSpriteSize, 0xFF000000u);
        GR_Draw_SetBlendMode(0);
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(RValue_MakeReal(d));
        CallBuiltinWith(c.name, nullptr, args);
        const std::vector<uint32_t> screen = GL_ReadScreen(kBackgroundSpriteSize, kBackgroundSpriteSize, kBackgroundSpriteSize);
        ASSERT_EQ(screen.size(), size_t(kBackgroundSpriteSize) * kBackgroundSpriteSize);
        // Both counts are needed: inside alone would miss a picture that spills over, outside
        // alone would pass with nothing drawn. The stretched case must give 20 * 12 = 240 inside.
        int inside = 0, outside = 0;
        for (int y = 0; y < kBackgroundSpriteSize; ++y)
            for (int x = 0; x < kBackgroundSpriteSize; ++x)
                if (screen[size_t(y) * kBackgroundSpriteSize + size_t(x)] == kGreen)
                    (x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1 ? inside : outside)++;
        EXPECT_EQ(inside, (c.x1 - c.x0) * (c.y1 - c.y0));
        EXPECT_EQ(outside, 0);
        End_Frame(false);
    }
    // front() is evaluated only when the check fails, so it is not called on an empty list.
    EXPECT_TRUE(g_errors.empty()) << g_errors.front();
    // An index that names no sprite is the missing background.
    CallBuiltin("draw_background", {7, 0, 0});
    // Stops the test here if nothing was reported, since the next line reads the first entry.
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Trying to draw non-existing background.");
}

}  // namespace
