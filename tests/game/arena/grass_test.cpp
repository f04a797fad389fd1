// Grass tufts: the spring that swings a lean back at 60 %, the pushes of
// gusts (only under half the limit) and of walking fighters (by their foot),
// the cut by a stroke, and the quad they draw.
#include <cmath>
#include <set>
#include <utility>

#include "arena_run.h"
#include "game/arena/arena_events.h"
#include "gfx/pipeline/batch.h"
#include "gfx/device/graphics_device.h"

namespace arena_test {
namespace {

using arena::Create;

// The stroke's Collision event with the tuft, run as the collision pass runs
// it; the event reads only the stroke's x, so a plain instance stands in
// (when the pass runs it is the stroke's own collision area's business).
void StrokeAt(CInstance* tuft, float x)
{
    CInstance* stroke = Create(x, 150, asset::obj_spawn);
    RValue result = RValue_MakeUndefined();
    arena::Grass_CollisionStroke(tuft, stroke, &result, 0, nullptr);
    arena::Destroy(stroke);
}

// Makes a tuft whose yset is fixed at 0, whatever creation left there. The default place, (100,
// 160), is what the distances in the tests below are measured from.
CInstance* Tuft(double x = 100, double y = 160)
{
    CInstance* t = Create(x, y, asset::obj_grass);
    Set(t, var::yset, 0);
    return t;
}

TEST_F(ArenaRun, ALeanSwingsBackAtSixtyPercentUntilItSnapsUpright)
{
    // The drawn lean first travels |push|, then 1.6 times the previous target on each swing, as it
    // crosses from one side to 0.6 of it on the other. That sums to |push| + 1.6 |push| / 0.4 = 5
    // |push|. For a push of 6 this is 30 px or 150 steps, and the run allows 178.
    for (double push : {6.0, -3.0, 0.15, 0.0}) {
        CInstance* t = nullptr;
        std::vector<double> targets;
        double settled = -1;
        // At 0.2 px a step the swings (5 |push| in all) take 25 |push| steps.
        RunInDuelRoom(int(28 * std::fabs(push)) + 10, [&](int step) {
            if (step == 0) {
                t = Tuft();
                Set(t, var::xskew, push);
                targets.push_back(push);
                return;
            }
            const double skew = Num(t, var::xskew);
            // Only changes are recorded, so the list holds one entry per swing however many steps
            // a swing takes. A push of 0 leaves just the starting entry.
            if (skew != targets.back()) targets.push_back(skew);
            // The drawn lean never passes its target.
            EXPECT_LE(std::fabs(Num(t, var::xset)), std::fabs(push) + 1e-9);
            settled = Num(t, var::xset);
        });
        ASSERT_GE(targets.size(), 1u);
        // The last entry is left out because it is the snap to 0, not a 60 % swing. A push of 0.15
        // has only the entries 0.15 and 0, so nothing is compared here.
        for (size_t k = 1; k + 1 < targets.size(); ++k)
            EXPECT_NEAR(targets[k], targets[k - 1] * -0.6, 1e-9) << "push " << push << " swing " << k;
        EXPECT_EQ(targets.back(), 0.0) << push;
        if (targets.size() > 1) {
            // The entry before the final 0 must be one whose next swing would be too small. From 6
            // the targets shrink to about 0.101, whose next swing of 0.06 becomes 0; from 0.15 the
            // next would be 0.09, so it stops at once.
            EXPECT_LT(std::fabs(targets[targets.size() - 2] * 0.6), 0.1) << "snaps under 0.1";
        }
        EXPECT_EQ(settled, 0.0) << "settled upright after push " << push;
    }
}

// The run-down stops at the first value that is not above zero and keeps the overshoot: 0.12 goes
// to 0.02, then to -0.08, and stays there. Twelve steps are enough, since the largest start, 0.8,
// needs eight.
TEST_F(ArenaRun, APushsExtraSpeedRunsDownByATenthAStep)
{
    struct Case {
        double start, end;
    };
    // From a fighter (0.8) and gusts of force 1, 0.5, 0.2, 0.05, 0.02.
    const Case cases[] = {{0.8, 0}, {0.6, 0}, {0.3, 0}, {0.12, -0.08}, {0.03, -0.07}, {0.012, -0.088}};
    for (const Case& c : cases) {
        CInstance* t = nullptr;
        double end = -1;
        RunInDuelRoom(12, [&](int step) {
            if (step == 0) {
                t = Tuft();
                Set(t, var::xspeed, c.start);
            }
            end = Num(t, var::xspeed);
        });
        EXPECT_NEAR(end, c.end, 1e-9) << c.start;
    }
}

TEST_F(ArenaRun, AGustPushesOnlyATuftLeaningUnderHalfItsLimit)
{
    // A gust adds hspeed * force to the lean, held to 6, and sets the extra speed to 0.6 * force,
    // which has lost 0.1 by the time it is read. So 2.9 + 4 * 1 is held to 6 with speed 0.5, and
    // force 0.2 gives 0.8 with 0.12 - 0.1 = 0.02. A lean of exactly 3 either way is already too
    // far, while -2.9 still moves to 1.1.
    struct Case {
        double skew;
        float hspeed;
        double force;
        double skew_after, xspeed_after;  // after the step's End Step
    };
    const Case cases[] = {
        {0, 4, 1, 4, 0.5},         {0, 4, 0.2, 0.8, 0.02},   {2.9, 4, 1, 6, 0.5},
        {3, 4, 1, 3, 0},           {-3, 4, 1, -3, 0},        {-2.9, 4, 1, 1.1, 0.5},
        {0, 2, 0.05, 0.1, -0.07},
    };
    for (const Case& c : cases) {
        CInstance* t = nullptr;
        CInstance* gust = nullptr;
        RunInDuelRoom(1, [&](int step) {
            if (step == 0) {
                t = Tuft();
                Set(t, var::xskew, c.skew);
                Set(t, var::xset, c.skew);  // at its target: no swing this step...
                Set(t, var::xset, 0);       // ...but the spring follows from upright
                // The gust starts one step's travel short of x 92, so its own movement brings it
                // to the same place whatever its hspeed is.
                gust = Create(92 - c.hspeed, 108, asset::obj_wind);
                gust->SetHSpeed(c.hspeed);
                Set(gust, var::force, c.force);
                return;
            }
            EXPECT_NEAR(Num(t, var::xskew), c.skew_after, 1e-6) << c.skew << " " << c.force;
            EXPECT_NEAR(Num(t, var::xspeed), c.xspeed_after, 1e-6) << c.skew << " " << c.force;
            arena::Destroy(gust);
        });
    }
}

TEST_F(ArenaRun, AWalkingFighterBendsATuftUnderItsFootOnly)
{
    // A fighter's push replaces the lean with its hspd, held to 6, and sets the extra speed to
    // 0.8, read as 0.7 after one run-down. The last two rows must leave both values at 0: one
    // fighter has no speed, the other's foot misses the tuft.
    struct Case {
        const char* what;
        float fighter_x;
        double hspd;
        double skew_after, xspeed_after;
    };
    // spr_pmid's box puts the foot segment at y + 21: 156, inside the tuft's rows 152-159.
    const Case cases[] = {
        {"walking right over it", 100, 2, 2, 0.7},
        {"walking left over it", 106, -1.5, -1.5, 0.7},
        {"running hard: clamped", 100, 9, 6, 0.7},
        {"standing still", 100, 0, 0, 0},
        {"boxes overlap, foot beside it", 112, 2, 0, 0},
    };
    for (const Case& c : cases) {
        CInstance* t = nullptr;
        RunInDuelRoom(1, [&](int step) {
            if (step == 1) {
                EXPECT_NEAR(Num(t, var::xskew), c.skew_after, 1e-9) << c.what;
                EXPECT_NEAR(Num(t, var::xspeed), c.xspeed_after, 1e-9) << c.what;
                return;
            }
            t = Tuft();
            CInstance* f = Create(c.fighter_x, 135, asset::obj_player);
            // The sprite is set by hand so that the collision box, and with it the height of the
            // foot, is known: 135 + 21 = 156.
            f->SetSpriteIndex(asset::spr_pmid);
            Set(f, var::hspd, c.hspd);
        });
    }
}

TEST_F(ArenaRun, AStrokeCutsATuftToAStubWithASprayOfBlades)
{
    // The tuft's dark value picks the stub before snow is looked at, but snow still adds its own
    // spray: 6 clumps on top of the 12 blades, and 8 puffs. That is why the last row has a dark
    // stub with 18 pieces. Either sprite of a pair is accepted.
    struct Case {
        const char* what;
        double dark, snow;
        std::set<int32_t> stubs;
        size_t pieces, puffs;
        bool grey;
    };
    const Case cases[] = {
        {"plain", 0, 0, {asset::spr_grasscut, asset::spr_grasscut2}, 12, 0, false},
        {"dark 1", 1, 0, {asset::spr_dgrasscut, asset::spr_dgrasscut2}, 12, 0, false},
        {"dark 2", 2, 0, {asset::spr_ngrasscut, asset::spr_ngrasscut2}, 12, 0, true},
        {"snow", 0, 1, {asset::spr_sgrasscut, asset::spr_sgrasscut2}, 18, 8, false},
        {"dark wins over snow", 1, 1, {asset::spr_dgrasscut, asset::spr_dgrasscut2}, 18, 8, false},
    };
    for (const Case& c : cases) {
        CInstance* t = nullptr;
        RunInDuelRoom(1, [&](int step) {
            if (step == 0) {
                t = Tuft();
                Set(t, var::dark, c.dark);
                Set(t, var::snow, c.snow);
                t->image_index = 1;  // stained
                return;
            }
            // The stroke is 19 px left of the tuft, just within reach; the next test shows that 20
            // px is too far on either side.
            StrokeAt(t, 81);
            EXPECT_EQ(Num(t, var::cut), 1) << c.what;
            EXPECT_TRUE(c.stubs.count(t->sprite_index)) << c.what << " " << t->sprite_index;
            EXPECT_EQ(Num(t, var::sw), 16) << c.what;
            EXPECT_EQ(Num(t, var::sh), t->sprite_index == asset::spr_grasscut ? 6 : 5) << c.what;
            // The pieces are read right after the event, before they have moved, so their x still
            // shows the spread around the tuft at 100.
            const auto pieces = All(asset::obj_phys);
            EXPECT_EQ(pieces.size(), c.pieces) << c.what;
            EXPECT_EQ(All(asset::obj_fade).size(), c.puffs) << c.what;
            int blades = 0, short_blades = 0, clumps = 0;
            for (CInstance* p : pieces) {
                const double spin = Num(p, var::spin);
                EXPECT_TRUE(std::set<double>({-15, -10, -5, 5, 10, 15}).count(spin)) << spin;
                EXPECT_LE(p->vspeed, 0.0f);
                EXPECT_LE(std::fabs(p->hspeed), 2.0f);
                EXPECT_LE(std::fabs(p->x - 100), 4.0f);
                if (p->sprite_index == asset::spr_breath) {
                    ++clumps;
                    EXPECT_EQ(p->image_xscale, 0.5f);
                    EXPECT_EQ(p->image_alpha, 0.7f);
                    continue;
                }
                EXPECT_EQ(p->sprite_index, asset::spr_grassblade);
                // Blades come in two lengths told apart only by image_yscale; the conditional
                // picks which counter is increased.
                ++(p->image_yscale == 0.5f ? short_blades : blades);
                EXPECT_EQ(p->image_blend, c.grey ? 8421504u : 16777215u) << c.what;
            }
            EXPECT_EQ(blades, 8);
            EXPECT_EQ(short_blades, 4);
            EXPECT_EQ(clumps, c.snow == 1 ? 6 : 0);
            for (CInstance* puff : All(asset::obj_fade)) {
                EXPECT_EQ(puff->image_xscale, 1.5f);
                EXPECT_EQ(Num(puff, var::alph2), 0.5);
                EXPECT_EQ(puff->image_alpha, 0.3f);
            }
        });
    }
}

TEST_F(ArenaRun, ACutTuftOrADistantStrokeIsLeftAlone)
{
    // NaN equals no number, so a cut value of NaN does not pass for an uncut tuft and the stroke
    // is ignored, just as it is for one already cut.
    struct Case {
        const char* what;
        float stroke_x;
        double cut;
    };
    const Case cases[] = {
        {"already cut", 100, 1},
        {"stroke 20 px to the left", 80, 0},
        {"stroke 20 px to the right", 120, 0},
        {"cut not a number", 100, std::nan("")},
    };
    for (const Case& c : cases) {
        CInstance* t = nullptr;
        int32_t sprite = -1;
        RunInDuelRoom(1, [&](int step) {
            if (step == 0) {
                t = Tuft();
                // Remembered from the tuft itself, so the check holds whichever sprite creation
                // gave it.
                sprite = t->sprite_index;
                Set(t, var::cut, c.cut);
                return;
            }
            StrokeAt(t, c.stroke_x);
            EXPECT_EQ(t->sprite_index, sprite) << c.what;
            EXPECT_TRUE(All(asset::obj_phys).empty()) << c.what;
        });
    }
}

// The vertices a draw leaves in the batch's shared buffer before it is flushed.
std::vector<VertexColourTex> Batched(CInstance* tuft)
{
    // Empties the buffer first, so that what is found after the draw belongs to this tuft alone.
    GraphicsFlush();
    RValue result = RValue_MakeUndefined();
    arena::Grass_Draw(tuft, tuft, &result, 0, nullptr);
    std::vector<VertexColourTex> out;
    const DynamicVertexBuffer* b = GR_Batch_SharedBuffer();
    // With no locked buffer nothing was batched, and the empty result makes the caller's assertion
    // fail instead of reading through a null pointer.
    if (b != nullptr && b->locked != nullptr) {
        const auto* v = reinterpret_cast<const VertexColourTex*>(b->locked);
        // The byte distance written since the lock, divided by the vertex size, is the vertex
        // count. The vertices are copied out because the flush below gives the buffer up.
        out.assign(v, v + (b->write_pos - b->lock_start) / sizeof(VertexColourTex));
    }
    GraphicsFlush();
    return out;
}

TEST_F(ArenaRun, ATuftDrawsAQuadWhoseTopEdgeLeans)
{
    RunInDuelRoom(1, [&](int step) {
        if (step != 1) return;
        CInstance* t = Tuft(50, 160);
        // The sprite and both offsets are set and drawn within one callback, so no step can move
        // the spring between setting and drawing.
        t->SetSpriteIndex(asset::spr_grass);
        Set(t, var::xset, 3);
        Set(t, var::yset, 2);
        t->image_alpha = 0.5f;
        // Top edge at y - sh + yset = 150, shifted right by xset; bottom on y.
        const std::set<std::pair<float, float>> want = {{45, 150}, {61, 150}, {58, 160}, {42, 160}};
        for (uint32_t blend : {16777215u, 128u}) {
            t->image_blend = blend;
            const std::vector<VertexColourTex> drawn = Batched(t);
            ASSERT_FALSE(drawn.empty()) << blend;
            // Triangles that share corners repeat vertices; sets reduce them to the four distinct
            // corners and to the one colour they must share.
            std::set<std::pair<float, float>> corners;
            std::set<uint32_t> colours;
            for (const VertexColourTex& v : drawn) {
                corners.insert({v.x, v.y});
                colours.insert(v.colour);
            }
            EXPECT_EQ(corners, want) << blend;
            ASSERT_EQ(colours.size(), 1u) << blend;
            const uint32_t c = *colours.begin();
            // Half opacity is 0.5 * 255 = 127.5, cut down to 127 rather than rounded up.
            EXPECT_EQ(c >> 24, 127u) << "alpha";
            // The vertex keeps red in bits 16-23; white stays white.
            EXPECT_EQ(c & 0xFFFFFFu, blend == 128u ? 0x800000u : 0xFFFFFFu) << blend;
        }
    });
}

TEST_F(ArenaRun, ForegroundGrassSortsByItsRowAtRoomStart)
{
    RunInDuelRoom(1, [&](int step) {
        if (step != 0) return;
        CInstance* t = Create(40, 150, asset::obj_foregroundgrass);
        EXPECT_EQ(t->sprite_index, asset::spr_fgrass);
        EXPECT_EQ(Num(t, var::sw), 32);
        EXPECT_EQ(Num(t, var::sh), 23);
        RValue result = RValue_MakeUndefined();
        // The event is called by hand because this tuft is made after the room has started.
        arena::ForegroundGrass_RoomStart(t, t, &result, 0, nullptr);
        EXPECT_EQ(t->depth, float(-40 - 1.5));
    });
}

}  // namespace
}  // namespace arena_test
