// The arena drawn on OpenGL (Mesa under Xvfb) and read back: snow, fog and
// leaning grass drawn as their layers onto a room-sized surface; the indoor
// wall's own surfaces filling with stains and rain streaks; the menu room's
// blood drops. Checks count covered or changed pixels by rows, with
// tolerances, rather than compare exact images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "../arena/arena_run.h"
#include "game/arena/arena_events.h"
#include "core/memory/memory.h"
#include "gfx/device/graphics_device.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture.h"
#include "gfx/textures/texture_copy.h"

namespace arena_test {
namespace {

using arena::Create;

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

Image ReadSurface(int id)
{
    Image image;
    CSurface* s = Surface_Find(id);
    CTexture* t = s ? GR_Texture_Get(s->texture) : nullptr;
    if (t == nullptr) return image;
    uint32_t* block = GR_Texture_ReadRect(t, 0, 0, t->width, t->height);
    if (block == nullptr) return image;
    image.width = t->width;
    image.height = t->height;
    image.pixels.assign(block, block + size_t(t->width) * size_t(t->height));
    MM_FREE(block);
    return image;
}

// Pixels that differ between two images, in rows [from, to).
int Differences(const Image& a, const Image& b, int from, int to)
{
    if (a.width != b.width || a.height != b.height) return -1;
    int n = 0;
    for (int y = from; y < to && y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) n += a.pixels[size_t(y) * a.width + x] != b.pixels[size_t(y) * a.width + x];
    return n;
}

// Pixels with some coverage, in rows [from, to).
int Opaque(const Image& image, int from = 0, int to = 1 << 30)
{
    int n = 0;
    for (int y = from; y < to && y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) n += (image.pixels[size_t(y) * image.width + x] >> 24) != 0;
    return n;
}

// The instances of the objects drawn by their own Draw (grass) or the
// default drawing, in depth order, onto a transparent room-sized surface.
Image DrawLayers(std::initializer_list<int32_t> objects)
{
    using arena::R;
    const int w = int(arena::RoomWidth()), h = int(arena::RoomHeight());
    const int id = int(arena::CallReal(builtin::surface_create, nullptr, {R(w), R(h)}));
    arena::CallNamedReal("surface_set_target", nullptr, {R(id)});
    arena::CallReal(builtin::draw_clear_alpha, nullptr, {R(0), R(0)});
    std::vector<CInstance*> all;
    for (int32_t object : objects)
        for (CInstance* i : All(object)) all.push_back(i);
    std::stable_sort(all.begin(), all.end(), [](CInstance* a, CInstance* b) { return a->depth > b->depth; });
    RValue result = RValue_MakeUndefined();
    for (CInstance* i : all) {
        if (i->object_index == asset::obj_grass) arena::Grass_Draw(i, i, &result, 0, nullptr);
        else arena::CallNamedReal("draw_self", i, {});
    }
    arena::CallNamedReal("surface_reset_target", nullptr, {});
    Image image = ReadSurface(id);
    Surface_Free(id, true);
    return image;
}

TEST_F(ArenaRun, SnowFogAndLeaningGrassDrawWhereTheyShould)
{
    Image upright, leaning, fog, snow;
    RunInDuelRoom(30, [&](int step) {
        if (step == 0) {
            Random_Seed(3);
            for (int i = 1; i < 36; i += 2) {
                CInstance* tuft = Create(8.0 * i, 160, asset::obj_grass);
                tuft->SetSpriteIndex(asset::spr_sgrass);
                Set(tuft, var::yset, 0);
            }
            Create(0, 0, asset::obj_snowcontroller);
            Create(0, 0, asset::obj_fogcontroller);
            return;
        }
        if (step != 30) return;
        upright = DrawLayers({asset::obj_grass});
        for (CInstance* t : All(asset::obj_grass)) Set(t, var::xset, 6);
        leaning = DrawLayers({asset::obj_grass});
        fog = DrawLayers({asset::obj_fog});
        snow = DrawLayers({asset::obj_snow});
    });
    ASSERT_EQ(upright.width, 288);
    ASSERT_EQ(upright.height, 216);
    // Tufts stand on row 160, 12 rows tall; nothing above or below them.
    EXPECT_GT(Opaque(upright, 148, 160), 18 * 16);
    EXPECT_EQ(Opaque(upright, 0, 148) + Opaque(upright, 160, 216), 0);
    // A lean moves only the tops of the tufts.
    EXPECT_GT(Differences(upright, leaning, 148, 160), 50);
    EXPECT_EQ(Differences(upright, leaning, 0, 148) + Differences(upright, leaning, 160, 216), 0);
    EXPECT_EQ(Differences(upright, leaning, 159, 160), 0) << "the bottom edge stays on the floor";
    // The two fog banks and some hundred flakes show in the sky.
    EXPECT_GT(Opaque(fog, 0, 140), 1000);
    EXPECT_GT(Opaque(snow, 0, 140), 300);
}

TEST_F(ArenaRun, TheIndoorWallCollectsStainsUnderRainStreaks)
{
    int stained = 0, streaked = 0;
    RunInDuelRoom(1, [&](int step) {
        if (step != 1) return;
        Random_Seed(9);
        // The wall's Draw run directly, frame after frame, with the droplets
        // held in flight in front of it (their own steps are the blood code's).
        CInstance* wall = Create(0, 0, asset::obj_backwall);
        wall->visible = 0;
        Set(wall, var::rain, 1);
        for (int k = 0; k < 40; ++k) Create(10 + 7 * k, 40 + (k % 5) * 20, asset::obj_blood);
        RValue result = RValue_MakeUndefined();
        for (int frame = 0; frame < 90; ++frame) {
            for (CInstance* d : All(asset::obj_blood)) {
                if (std::isnan(Num(d, var::drip)) || Num(d, var::drip) != 1) Set(d, var::drip, 0);
                Set(d, var::done, 0);
                Set(d, var::streak, 0);
                if (Num(d, var::drip) == 0) d->SetSpeed(0);
            }
            arena::BackWall_Draw(wall, wall, &result, 0, nullptr);
        }
        stained = Opaque(ReadSurface(int(Num(wall, var::surf))));
        streaked = Opaque(ReadSurface(int(Num(wall, var::rainsurf))));
    });
    EXPECT_GT(stained, 40) << "marks, stains and drip trails on the wall surface";
    EXPECT_GT(streaked, 288) << "the streak band is drawn";
}

TEST_F(ArenaRun, BloodRainFallsBehindTheMenu)
{
    Image drops;
    Run(60, [&](int frame) {
        ASSERT_EQ(Run_State().room_index, asset::room1);
        if (frame == 59) drops = DrawLayers({asset::obj_rain});
    });
    ASSERT_EQ(drops.height, 768);
    // Drops fall through the whole room and rest and splash on rows 653-753.
    EXPECT_GT(Opaque(drops, 0, 640), 100);
    EXPECT_GT(Opaque(drops, 640, 760), 50);
    EXPECT_EQ(Opaque(drops, 760, 768), 0);
}

}  // namespace
}  // namespace arena_test
