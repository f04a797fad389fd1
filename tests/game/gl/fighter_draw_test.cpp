// The fighter's draw event on OpenGL, inside the running duel, drawn onto a
// surface and read back: the cloth takes each colorOut, the blade turns red
// only when colorIn1/colorIn2 name its greys, the white flash silhouette is
// 8 % larger, the reflection hangs mirrored at y + 50, and every copy moves
// with xoffs. The flashing, reflected frame is saved as a PNG to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "../harness/duel_harness.h"
#include "../../support/png_file.h"
#include "core/memory/memory.h"
#include "game/duel_assets.h"
#include "game/fighter/fighter.h"
#include "gfx/images/image_codecs.h"
#include "gfx/shapes/primitive.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_copy.h"
#include "runner/events/commands.h"

namespace {

using namespace harness;

// Each test runs its body through RunInDuel, builds a fighter with NewFighter, sets instance
// variables by name and calls Draw, which hands back a 128 x 128 ARGB copy of what one draw event
// painted. The checks mostly compare such copies with one another: pixels that differ between two
// costumes count as cloth, and LitBox turns the lit pixels into extents that can be measured. A
// test keeps using the same instance, so a variable set for one draw stays in force for the next
// unless it is set again or the draw event changes it.
constexpr int kSize = 128;
constexpr float kX = 50, kY = 50;

struct PxFighterDraw {
    int r, g, b, a;
};
// Rows run top down, kSize pixels each. There is no bounds check, so x and y must both lie in
// 0..127.
PxFighterDraw At(const std::vector<uint32_t>& shot, int x, int y)
{
    const uint32_t v = shot[size_t(y) * kSize + size_t(x)];
    return {int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255), int(v >> 24)};
}
bool Dark(PxFighterDraw p) { return p.r < 8 && p.g < 8 && p.b < 8; }

// Hue on a 0..1 circle: (40, 200, 40) has green highest and blue equal to red, giving (0 + 2) / 6
// = 1/3. The second fmod brings a negative red sector back into range, so -0.5 becomes 5.5. Greys
// have no hue and return 0, the same as pure red.
float HueFighterDraw(PxFighterDraw p)
{
    const float r = p.r / 255.0f, g = p.g / 255.0f, b = p.b / 255.0f;
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), c = mx - mn;
    if (c <= 0) return 0;
    float h = mx == r ? std::fmod(std::fmod((g - b) / c, 6.0f) + 6.0f, 6.0f) : mx == g ? (b - r) / c + 2 : (r - g) / c + 4;
    return h / 6;
}

// Red sits in the low byte here, the reverse of the ARGB words At unpacks: Rgb(200, 40, 40) is 200
// + 10240 + 2621440 = 2631880.
double Rgb(int r, int g, int b) { return r + 256.0 * g + 65536.0 * b; }

// The fighter drawn once by its draw event onto a black surface.
std::vector<uint32_t> Draw(CInstance* f)
{
    const int surface = Surface_Create(kSize, kSize, -1);
    EXPECT_TRUE(Surface_SetTarget(0, surface));
    GR_Draw_ClearAlpha(0, 1);
    Value result;
    Game_CodeTable()[fighter_code::draw].function(f, f, &result.v, 0, nullptr);
    Surface_ResetTarget();
    // Starts as a full-size black picture, so a failed read still leaves every index At may use
    // valid.
    std::vector<uint32_t> shot(size_t(kSize) * kSize, 0);
    uint32_t* block = GR_Texture_ReadRect(GR_Texture_Get(Surface_GetTexture(surface)), 0, 0, kSize, kSize);
    EXPECT_NE(block, nullptr);
    if (block != nullptr) {
        std::copy(block, block + shot.size(), shot.begin());
        // The block read back belongs to the caller, so it is released once its pixels are copied.
        MM_FREE(block);
    }
    Surface_Free(surface, true);
    return shot;
}

CInstance* NewFighter()
{
    CInstance* f = Command_CreateInstance(asset::obj_player, kX, kY);
    Set(f, "hair", Value("short"));
    for (const char* piece : {"hat", "hak", "robe"}) Set(f, piece, 0.0);
    // This event runs after the hair and clothing are chosen and before anim_idlemid is read for
    // the sprite.
    Game_CodeTable()[fighter_code::alarm0 + 11].function(f, f, nullptr, 0, nullptr);
    Set(f, "sprite_index", Real(f, "anim_idlemid"));
    Set(f, "image_index", 0.0);
    Set(f, "colorOut", Rgb(40, 200, 40));
    return f;
}

// Edges are inclusive, so a width is right - left + 1. The starting values are inside out (left
// 128, right -1): the first lit pixel sets all four edges, and a box that found nothing has left
// greater than right.
struct Box {
    int left = kSize, top = kSize, right = -1, bottom = -1;
};
Box LitBox(const std::vector<uint32_t>& shot, int top = 0, int bottom = kSize - 1)
{
    Box b;
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < kSize; ++x)
            if (!Dark(At(shot, x, y))) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}

void SavePng(const std::vector<uint32_t>& shot, const char* name)
{
    std::vector<uint8_t> rgba;
    for (uint32_t v : shot) {
        rgba.push_back(uint8_t(v >> 16)), rgba.push_back(uint8_t(v >> 8)), rgba.push_back(uint8_t(v));
        // Alpha is forced to opaque, so the surface's own alpha can't hide parts of the saved
        // picture.
        rgba.push_back(255);
    }
    EXPECT_TRUE(WritePngFile(name, rgba.data(), kSize, kSize));
    std::printf("saved %s\n", name);
}

TEST(FighterDraw, ClothTakesEachColourAndTheBladeReddensOnlyWhenKeyed)
{
    RunInDuel([] {
        CInstance* f = NewFighter();
        Set(f, "colorOut", Rgb(200, 40, 40));
        const std::vector<uint32_t> red = Draw(f);
        Set(f, "colorOut", Rgb(40, 200, 40));
        const std::vector<uint32_t> green = Draw(f);
        int cloth = 0, off_hue = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const PxFighterDraw a = At(red, x, y), b = At(green, x, y);
                // Only colorOut changed between the two draws, so equal pixels are background or
                // parts the costume colour does not reach.
                if (a.r == b.r && a.g == b.g && a.b == b.b) continue;
                ++cloth;
                const float da = std::fabs(HueFighterDraw(a) - 0.0f), db = std::fabs(HueFighterDraw(b) - 1.0f / 3);
                // The shorter way round the circle is taken: a hue of 0.99 is 0.01 from red, not
                // 0.99.
                off_hue += std::min(da, 1 - da) > 0.03f || std::min(db, 1 - db) > 0.03f;
            }
        EXPECT_GT(cloth, 20);
        EXPECT_EQ(off_hue, 0);

        auto blood = [](const std::vector<uint32_t>& shot) {
            int n = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    const PxFighterDraw p = At(shot, x, y);
                    n += std::abs(p.r - 145) <= 2 && std::abs(p.g - 39) <= 2 && std::abs(p.b - 39) <= 2;
                }
            return n;
        };
        EXPECT_EQ(blood(green), 0) << "the blade stays grey at rest";
        Set(f, "colorIn1", Rgb(208, 205, 205));
        Set(f, "colorIn2", Rgb(171, 168, 169));
        EXPECT_GT(blood(Draw(f)), 0) << "a keyed blade is red";
    });
}

TEST(FighterDraw, FlashSilhouetteReflectionAndDrawOffset)
{
    RunInDuel([] {
        CInstance* f = NewFighter();
        const std::vector<uint32_t> body = Draw(f);
        const Box plain = LitBox(body);
        // Also catches an empty picture, whose box would have left 128 and right -1.
        ASSERT_LT(plain.left, plain.right);
        EXPECT_LT(plain.bottom, int(kY) + 30) << "nothing drawn below the body without a reflection";

        // A flash of 12.5 draws a fully opaque white silhouette 8 % larger.
        Set(f, "flash", 12.5);
        const std::vector<uint32_t> flashing = Draw(f);
        // The draw event itself lowers flash, by 0.7 per draw, so it has to be set again before
        // another draw at the same strength.
        EXPECT_NEAR(Real(f, "flash"), 11.8, 1e-9);
        const Box lit = LitBox(flashing);
        const double width = plain.right - plain.left + 1, wide = lit.right - lit.left + 1;
        // The tolerance leaves room for whole-pixel edges: on a body 25 pixels wide, one pixel is
        // already 0.04.
        EXPECT_NEAR(wide / width, 1.08, 0.06) << width << " -> " << wide;
        int white = 0;
        for (int y = lit.top; y <= lit.bottom; ++y)
            for (int x = lit.left; x <= lit.right; ++x) {
                const PxFighterDraw p = At(flashing, x, y);
                white += p.r == 255 && p.g == 255 && p.b == 255;
            }
        EXPECT_GT(white, 0) << "the silhouette is white, not black or garbage";

        // The reflection hangs mirrored below, its top where the body's foot is mirrored about y + 50.
        Set(f, "flash", 0.0);
        Set(f, "reflection", 1.0);
        Set(f, "reflectcolour", 16777215.0);
        const std::vector<uint32_t> reflected = Draw(f);
        // Rows lit only by the reflection.
        Box mirror;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (!Dark(At(reflected, x, y)) && Dark(At(body, x, y))) {
                    mirror.left = std::min(mirror.left, x), mirror.right = std::max(mirror.right, x);
                    mirror.top = std::min(mirror.top, y), mirror.bottom = std::max(mirror.bottom, y);
                }
        ASSERT_LE(mirror.top, mirror.bottom) << "no reflection drawn";
        // A row y mirrors to 150 - y, so a body top at row 30 would put the lowest reflected row
        // at 120.
        EXPECT_NEAR(mirror.bottom, 2 * (kY + 25) - plain.top, 1) << "mirrored about y + 25: its foot at y + 50";
        EXPECT_GE(mirror.top, plain.bottom - 1);

        // Every copy moves with the draw offset.
        Set(f, "xoffs", 10.0);
        Set(f, "flash", 12.5);
        const std::vector<uint32_t> shifted = Draw(f);
        EXPECT_EQ(LitBox(shifted).left, lit.left + 10);
        // Starting two rows below the plain body's last row keeps the body out of both boxes, so
        // the left edges compared belong to what hangs beneath it.
        EXPECT_EQ(LitBox(shifted, plain.bottom + 2, kSize - 1).left, LitBox(reflected, plain.bottom + 2, kSize - 1).left + 10);
        SavePng(shifted, "fighter_draw.png");
    });
}

}  // namespace
