// The back wall: its surfaces are made in the Draw that finds them missing
// (and nothing else is drawn then), flying droplets in front of it mark it,
// stick, drip and fall off, rain streaks scroll a cycle a second, and Room
// End frees both surfaces.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "arena_run.h"
#include "game/arena/arena_events.h"
#include "gfx/pipeline/batch.h"
#include "gfx/textures/surface.h"

namespace arena_test {
namespace {

using arena::Create;

// A droplet as the blood code leaves one in flight (or landed, or a streak).
CInstance* Droplet(float x, float y, double done, double streak, double drip, float speed = 0)
{
    CInstance* d = Create(x, y, asset::obj_blood);
    Set(d, var::done, done);
    Set(d, var::streak, streak);
    Set(d, var::drip, drip);
    d->SetHSpeed(speed);
    return d;
}

CInstance* Wall(double rain, double screen = asset::bg_screen)
{
    CInstance* w = Create(0, 0, asset::obj_backwall);
    Set(w, var::rain, rain);
    Set(w, var::screen, screen);
    return w;
}

TEST_F(ArenaRun, TheWallsFirstDrawOnlyMakesItsSurface)
{
    RunInDuelRoom(3, [&](int step) {
        static CInstance* wall;
        if (step == 0) {
            wall = Wall(1);
            EXPECT_EQ(Num(wall, var::surf), -4);
            EXPECT_EQ(Num(wall, var::c), 155 + 168 * 256 + 178 * 65536);
            EXPECT_EQ(Num(wall, var::rcolour), 16777215);
            EXPECT_EQ(wall->depth, 100.0f);
            Droplet(50, 50, 0, 0, 1);  // a drip would be drawn and might fall off
            return;
        }
        const double surf = Num(wall, var::surf);
        ASSERT_TRUE(Surface_Exists(int(surf))) << step;
        EXPECT_EQ(Surface_GetWidth(int(surf)), 288);
        EXPECT_EQ(Surface_GetHeight(int(surf)), 159);
        if (step == 1) {
            EXPECT_EQ(Num(wall, var::rainsurf), -4) << "no rain step in the first frame";
        } else {
            // The streak surface comes in the second frame; the offset moves from the third.
            ASSERT_TRUE(Surface_Exists(int(Num(wall, var::rainsurf))));
            EXPECT_EQ(Surface_GetHeight(int(Num(wall, var::rainsurf))), 96);
            EXPECT_NEAR(Num(wall, var::rspd), step == 2 ? 0 : 1.6, 1e-12);
        }
    });
}

TEST_F(ArenaRun, RainStreaksScrollBackToTheTopOnTheSixtiethStep)
{
    std::vector<double> offsets;
    RunInDuelRoom(64, [&](int step) {
        static CInstance* wall;
        if (step == 0) {
            wall = Wall(1);
            return;
        }
        if (step >= 3) offsets.push_back(Num(wall, var::rspd));
    });
    ASSERT_GE(offsets.size(), 61u);
    for (size_t k = 0; k < 59; ++k) EXPECT_NEAR(offsets[k], 1.6 * double(k + 1), 1e-9) << k;
    EXPECT_EQ(offsets[59], 0.0) << "the 60th step wraps";
    EXPECT_NEAR(offsets[60], 1.6, 1e-12);
    // Without rain no streak surface is ever made.
    RunInDuelRoom(4, [&](int step) {
        static CInstance* wall;
        if (step == 0) {
            wall = Wall(0);
        } else {
            EXPECT_EQ(Num(wall, var::rainsurf), -4);
        }
    });
}

TEST_F(ArenaRun, TheScreenOverlayIsDrawnLastUnlessTheWallHasNone)
{
    for (double screen : {double(asset::bg_screen), -4.0}) {
        RunInDuelRoom(2, [&](int step) {
            static CInstance* wall;
            if (step == 0) {
                wall = Wall(0, screen);
                return;
            }
            if (step != 2) return;
            GraphicsFlush();
            RValue result = RValue_MakeUndefined();
            arena::BackWall_Draw(wall, wall, &result, 0, nullptr);
            // The last quad still in the batch: the overlay at alpha 0.3, or the wall at 1.
            const DynamicVertexBuffer* b = GR_Batch_SharedBuffer();
            ASSERT_TRUE(b != nullptr && b->locked != nullptr);
            const auto* v = reinterpret_cast<const VertexColourTex*>(b->locked);
            const size_t n = (b->write_pos - b->lock_start) / sizeof(VertexColourTex);
            ASSERT_GT(n, 0u);
            const uint32_t alpha = v[n - 1].colour >> 24;
            if (screen == -4) {
                EXPECT_EQ(alpha, 255u);
            } else {
                EXPECT_NEAR(double(alpha), 0.3 * 255, 1);
            }
            GraphicsFlush();
        });
    }
}

// The defaults the droplet's own Create gives (the blood code's business),
// where it has not given them.
void DropletDefaults()
{
    for (CInstance* d : All(asset::obj_blood))
        if (std::isnan(Num(d, var::done))) {
            Set(d, var::done, 0);
            Set(d, var::streak, 0);
            if (std::isnan(Num(d, var::drip))) Set(d, var::drip, 0);
        }
}

// The wall's Draw run `frames` times in a row (the draw pass does not see the
// wall: it is made invisible), with the droplets' own steps kept out.
void DrawWall(CInstance* wall, int frames, const std::function<void()>& before, const std::function<void()>& after)
{
    RValue result = RValue_MakeUndefined();
    for (int k = 0; k < frames; ++k) {
        before();
        arena::BackWall_Draw(wall, wall, &result, 0, nullptr);
        after();
    }
}

CInstance* HiddenWall()
{
    CInstance* wall = Wall(0);
    wall->visible = 0;
    RValue result = RValue_MakeUndefined();
    arena::BackWall_Draw(wall, wall, &result, 0, nullptr);  // makes the surface
    EXPECT_TRUE(Surface_Exists(int(Num(wall, var::surf))));
    return wall;
}

TEST_F(ArenaRun, LandedStreakingAndFastDropletsNeverMarkTheWall)
{
    struct Case {
        const char* what;
        double done, streak, drip;
        float speed;
        bool sticks;
    };
    const Case cases[] = {
        {"flying slowly", 0, 0, 0, 0, true},     {"landed", 1, 0, 0, 0, false},
        {"streak", 0, 1, 0, 0, false},           {"flying at 7.5", 0, 0, 0, 7.5f, false},
        {"another drip value", 0, 0, 2, 0, false},
    };
    for (const Case& c : cases) {
        RunInDuelRoom(1, [&](int step) {
            if (step != 1) return;
            Random_Seed(5);
            CInstance* wall = HiddenWall();
            std::vector<CInstance*> flying;
            for (int k = 0; k < 20; ++k) flying.push_back(Droplet(float(10 + 12 * k), 40, 0, 0, 0));
            const size_t before = All(asset::obj_blood).size();
            DrawWall(
                wall, 60,
                [&] {
                    for (CInstance* d : flying) {
                        Set(d, var::done, c.done);
                        Set(d, var::streak, c.streak);
                        Set(d, var::drip, c.drip);
                        d->SetSpeed(c.speed);
                    }
                },
                [] {});
            size_t stuck = 0;
            for (CInstance* d : flying) stuck += d->destroyed;
            if (c.sticks) {
                EXPECT_GT(stuck, 0u) << c.what;
                EXPECT_GT(All(asset::obj_blood).size(), before - stuck) << c.what << ": drips left behind";
            } else {
                EXPECT_EQ(stuck, 0u) << c.what;
                EXPECT_EQ(All(asset::obj_blood).size(), before) << c.what;
            }
        });
    }
}

TEST_F(ArenaRun, StuckDropletsLeaveSlidingDripsThatFallOffAtDepth100)
{
    RunInDuelRoom(1, [&](int step) {
        if (step != 1) return;
        Random_Seed(11);
        CInstance* wall = HiddenWall();
        std::map<int32_t, CInstance*> known;  // every droplet seen, by id
        std::map<int32_t, double> drip_of;    // the live ones, with their drip
        for (int k = 0; k < 30; ++k) {
            CInstance* d = Droplet(float(8 + 9 * k), 30, 0, 0, 0);
            d->SetSpeed(0);
            known[d->id] = d;
            drip_of[d->id] = 0;
        }
        int stains = 0, slides = 0, extras = 0, drips_gone = 0, fall_offs = 0;
        DrawWall(
            wall, 150, [] { DropletDefaults(); },
            [&] {
                for (auto it = drip_of.begin(); it != drip_of.end();) {
                    if (!known[it->first]->destroyed) {
                        ++it;
                        continue;
                    }
                    ++(it->second == 1 ? drips_gone : stains);
                    it = drip_of.erase(it);
                }
                for (CInstance* d : All(asset::obj_blood)) {
                    if (known.count(d->id)) continue;
                    known[d->id] = d;
                    EXPECT_EQ(d->hspeed, 0.0f);
                    if (Num(d, var::drip) == 1) {
                        ++slides;
                        EXPECT_EQ(d->depth, 100.0f);
                        EXPECT_GE(d->vspeed, 0.05f);
                        EXPECT_LT(d->vspeed, 0.4f);
                    } else {
                        EXPECT_GE(d->vspeed, 0.8f);
                        EXPECT_LT(d->vspeed, 1.4f);
                        ++(d->depth == 100.0f ? fall_offs : extras);
                    }
                    drip_of[d->id] = Num(d, var::drip);
                }
            });
        EXPECT_GT(stains, 5);
        EXPECT_EQ(slides, stains) << "every stain leaves one sliding drip";
        EXPECT_GT(extras, 0);
        EXPECT_LT(extras, stains);
        EXPECT_GT(drips_gone, 0);
        EXPECT_EQ(fall_offs, drips_gone) << "every drip that falls off becomes a droplet at depth 100";
    });
}

TEST_F(ArenaRun, ALostWallSurfaceComesBackEmptyAndRoomEndFreesBoth)
{
    int old_surf = -1, old_rain = -1;
    RunInDuelRoom(8, [&](int step) {
        static CInstance* wall;
        if (step == 0) {
            wall = Wall(1);
            return;
        }
        if (step == 4) {
            // A device loss: the surface is gone; the next Draw re-creates it and does nothing else.
            old_surf = int(Num(wall, var::surf));
            Surface_Free(old_surf, true);
        } else if (step == 5) {
            EXPECT_TRUE(Surface_Exists(int(Num(wall, var::surf))));
            EXPECT_NEAR(Num(wall, var::rspd), 1.6 * 2, 1e-9) << "no rain step in the re-creating frame";
        } else if (step == 6) {
            EXPECT_NEAR(Num(wall, var::rspd), 1.6 * 3, 1e-9);
            old_surf = int(Num(wall, var::surf));
            old_rain = int(Num(wall, var::rainsurf));
            Command_RestartRoom();
        } else if (step == 7) {
            EXPECT_TRUE(All(asset::obj_backwall).empty());
            EXPECT_FALSE(Surface_Exists(old_surf));
            EXPECT_FALSE(Surface_Exists(old_rain));
        }
    });
    EXPECT_GE(old_rain, 0);
}

}  // namespace
}  // namespace arena_test
