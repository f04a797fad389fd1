// Whole-game scenarios through the scripted harness: fighters made from
// spawn records, the stage dressed as the match set-up would dress a snowy
// grass stage (the set-up itself is the match flow's), the duel run for
// well past its steady state, a scripted walk and a scripted stroke through
// the grass, a scripted kill in front of the indoor back wall, and a walk
// through the scrolling level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../harness/duel_harness.h"
#include "game/arena/arena_api.h"
#include "game/duel_assets.h"
#include "runner/events/commands.h"
#include "runner/instances/instance.h"
#include "runner/loop/run_state.h"

namespace arena_test {
namespace {

using namespace harness;

// keyboarda's keys.
constexpr int32_t kAttackA = 'B', kUpA = 'W', kDownA = 'S';

// The grass row in its snow setting, the snow settings' wind, snow, fog.
void DressSnowyGrassStage()
{
    for (int i = 1; i < 36; i += 2) arena::Create(8.0 * i, 160, asset::obj_grass);
    for (CInstance* t : Instances(asset::obj_grass)) {
        t->SetSpriteIndex(int32_t(arena::Choose({asset::spr_sgrass, asset::spr_sgrass2})));
        arena::SetNum(t, var::snow, 1);
    }
    CInstance* wind = arena::Create(0, 0, asset::obj_windcontroller);
    arena::SetNum(wind, var::force, 0.2);
    arena::Create(0, 0, asset::obj_snowcontroller);
    arena::Create(0, 0, asset::obj_fogcontroller);
}

TEST(ArenaScenario, ASnowyGrassStageStaysWithinItsBoundsAndItsTuftsSettle)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 80, 1);
    s.fighters[1] = FighterSpec::Player("keyboardb", 196, -1);
    constexpr int kSteps = 3000;
    s.steps = kSteps;
    s.setup = [] {
        MakeIdle(Fighter(0));
        MakeIdle(Fighter(1));
        DressSnowyGrassStage();
    };
    // Bounds from the feed rates and lifetimes: 8 flakes every 2 steps, each
    // falling at least ~0.6 px a step through at most ~240 rows (400 steps);
    // a gust every 40 steps at the most, crossing the room in at most 160
    // steps; fog banks every 700 steps, each crossing in at most ~6,800.
    size_t most_flakes = 0, most_gusts = 0, most_banks = 0, most_puffs = 0, least_flakes = 1u << 30;
    int leaning = 0;
    bool settled = false;
    s.after_step = [&](int step) {
        const size_t flakes = Instances(asset::obj_snow).size();
        most_flakes = std::max(most_flakes, flakes);
        if (step > 400) least_flakes = std::min(least_flakes, flakes);
        most_gusts = std::max(most_gusts, Instances(asset::obj_wind).size());
        most_banks = std::max(most_banks, Instances(asset::obj_fog).size());
        most_puffs = std::max(most_puffs, Instances(asset::obj_fade).size());
        EXPECT_TRUE(Instances(asset::obj_rain).empty());
        for (CInstance* t : Instances(asset::obj_grass)) {
            EXPECT_LE(std::fabs(arena::Num(t, var::xset)), 6.0 + 1e-9);
            leaning += arena::Num(t, var::xset) != 0;
        }
        // The wind stops; every gust-leant tuft swings back upright.
        if (step == kSteps - 400) {
            for (CInstance* c : Instances(asset::obj_windcontroller)) arena::Destroy(c);
            for (CInstance* g : Instances(asset::obj_wind)) arena::Destroy(g);
        }
        if (step == kSteps - 1) {
            settled = true;
            for (CInstance* t : Instances(asset::obj_grass))
                settled = settled && arena::Num(t, var::xset) == 0 && arena::Num(t, var::xskew) == 0;
        }
    };
    const RunResult r = RunDuel(s);
    EXPECT_EQ(r.steps_run, kSteps);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_LE(most_flakes, 75u + 4u * 450u);
    EXPECT_GE(least_flakes, 200u) << "a steady stream";
    EXPECT_GE(most_gusts, 1u);
    EXPECT_LE(most_gusts, 5u);
    EXPECT_LE(most_banks, 2u + unsigned(kSteps) / 700u + 1u);
    EXPECT_LE(most_puffs, 200u);
    EXPECT_GT(leaning, 0) << "gusts lean the tufts";
    EXPECT_TRUE(settled);
}

TEST(ArenaScenario, AFighterWalkingThroughTheGrassBendsTheTuftsUnderIt)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 60, 1);
    s.steps = 40;
    s.setup = [] {
        MakeIdle(Fighter(0));
        for (int i = 1; i < 36; i += 2) arena::Create(8.0 * i, 160, asset::obj_grass);
    };
    s.input = [](int step, Input& in) {
        if (step >= 1 && step < 30) in.keys.insert('D');
    };
    int bent_under = 0, bent_elsewhere = 0, leaning_forward = 0;
    float walked_from = 0, walked_to = 0;
    s.after_step = [&](int step) {
        CInstance* f = Fighter(0);
        if (step == 0) walked_from = f->x;
        walked_to = f->x;
        for (CInstance* t : Instances(asset::obj_grass)) {
            if (std::fabs(arena::Num(t, var::xspeed) - 0.7) > 1e-9) continue;  // pushed this step: 0.8 less End Step's 0.1
            if (std::fabs(t->x - f->x) > 12) {
                ++bent_elsewhere;
                continue;
            }
            ++bent_under;
            leaning_forward += arena::Num(t, var::xskew) > 0;
        }
    };
    RunDuel(s);
    EXPECT_GT(walked_to, walked_from + 10) << "the fighter walked right";
    EXPECT_GT(bent_under, 10) << "tufts under the walking fighter are pushed step after step";
    EXPECT_GT(leaning_forward, 0) << "the way it walks";
    EXPECT_EQ(bent_elsewhere, 0) << "only under its foot";
}

TEST(ArenaScenario, WalkingRightThroughTheLevelSetsOffItsAmbushesInOrder)
{
    Scenario s;
    s.steps = 800;
    s.setup = [] { Command_GotoRoom(asset::room2); };
    s.input = [](int, Input& in) { in.keys.insert('D'); };
    std::vector<std::pair<int, float>> fired;  // step, trigger x
    std::vector<std::pair<int32_t, float>> waiting;
    bool started = false;
    float reached = 0;
    s.after_step = [&](int step) {
        if (Run_State().room_index != asset::room2) return;
        std::vector<CInstance*> walkers;
        for (CInstance* f : Instances(asset::obj_player))
            if (arena::IsText(f, var::pad_num, "keyboardmouse")) walkers.push_back(f);
        ASSERT_EQ(walkers.size(), 1u);
        if (!started) {
            started = true;
            MakeIdle(walkers[0]);
            for (CInstance* t : Instances(asset::obj_ambushtrigger)) waiting.push_back({t->id, t->x});
            return;
        }
        reached = walkers[0]->x;
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (arena::Find(it->first) == nullptr) {
                fired.push_back({step, it->second});
                EXPECT_GE(reached, it->second) << "fired once the walker reached it";
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
        // The ambushers would bar the way: they go once counted.
        for (CInstance* f : Instances(asset::obj_player))
            if (arena::IsText(f, var::pad_num, "ai")) arena::Destroy(f);
    };
    const RunResult r = RunDuel(s);
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(fired.size(), 3u) << "the walker reached x " << reached;
    EXPECT_EQ(fired[0].second, 256.0f);
    EXPECT_EQ(fired[1].second, 560.0f);
    EXPECT_EQ(fired[2].second, 850.0f);
}

// A scripted low swing (keyboarda's) through a close row of tufts: those
// within 20 px of the stroke's x are cut to stubs, and those it overlaps
// farther out stay whole.
TEST(ArenaScenario, AStrokeInAWholeGameCutsTheTuftsWithinTwentyPixelsOnly)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 100, 1);
    s.steps = 60;
    s.setup = [] {
        MakeIdle(Fighter(0));
        for (int x = 60; x <= 220; x += 3) arena::Create(x, 160, asset::obj_grass);
    };
    s.input = [](int step, Input& in) {
        if (step >= 5 && step < 13) in.keys.insert(kDownA);
        if (step == 10) in.keys.insert(kAttackA);
    };
    std::map<int32_t, bool> cut;             // every tuft, by id
    std::set<int32_t> touched_near, touched_far;  // overlapped by a stroke, by distance
    std::vector<float> before;               // the strokes' x after the last step
    int cuts = 0, strokes_seen = 0;
    s.after_step = [&](int) {
        std::vector<float> seen = before;
        before.clear();
        for (CInstance* st : Instances(asset::obj_slash)) {
            ++strokes_seen;
            seen.push_back(st->x);
            before.push_back(st->x);
            for (CInstance* t : Instances(asset::obj_grass)) {
                const bool touching = t->bbox_right >= st->bbox_left && t->bbox_left <= st->bbox_right &&
                                      t->bbox_bottom >= st->bbox_top && t->bbox_top <= st->bbox_bottom;
                if (touching) (std::fabs(t->x - st->x) < 20 ? touched_near : touched_far).insert(t->id);
            }
        }
        for (CInstance* t : Instances(asset::obj_grass)) {
            const bool now = arena::Num(t, var::cut) == 1;
            if (now && !cut[t->id]) {
                ++cuts;
                bool near = false;
                for (float x : seen) near = near || std::fabs(t->x - x) < 20;
                EXPECT_TRUE(near) << "tuft at " << t->x << " cut 20 px or more from every stroke";
                EXPECT_NE(t->sprite_index, asset::spr_grass);
                EXPECT_NE(t->sprite_index, asset::spr_grass2);
            }
            cut[t->id] = now;
        }
    };
    const RunResult r = RunDuel(s);
    EXPECT_TRUE(r.errors.empty());
    ASSERT_GT(strokes_seen, 0) << "the swing made no stroke";
    EXPECT_GT(cuts, 3) << "tufts under the stroke are cut";
    EXPECT_FALSE(touched_far.empty()) << "the stroke also overlaps tufts 20 px or more away";
    for (int32_t id : touched_near) EXPECT_TRUE(cut[id]) << "a tuft the stroke overlapped within 20 px stayed whole";
    for (int32_t id : touched_far) EXPECT_FALSE(cut[id]) << "a tuft 20 px or more away was cut";
    EXPECT_EQ(cuts, int(touched_near.size()));
}

// On "indoors" (its plain variant, as the stage set-up dresses it: the back
// wall over the upper room, the floor that takes resting droplets) a scripted
// kill's blood marks the wall: droplets flying in front of it are drawn onto
// its surface and every stain leaves a sliding drip (drip 1, depth 100),
// which only the wall makes. Without the wall no drip appears.
TEST(ArenaScenario, AFightersDeathBloodMarksTheIndoorBackWall)
{
    for (bool with_wall : {true, false}) {
        SCOPED_TRACE(with_wall ? "with the wall" : "without the wall");
        Scenario s;
        s.fighters[0] = FighterSpec::Player("keyboarda", 120, 1);
        s.fighters[1] = FighterSpec::Player("keyboardb", 150, -1);
        s.steps = 200;
        s.setup = [with_wall] {
            for (CInstance* f : Fighters()) MakeIdle(f);
            Command_CreateInstance(asset::obj_bloodsurf, 0, 0);
            if (with_wall) arena::Create(0, 0, asset::obj_backwall);
        };
        s.input = [](int step, Input& in) {
            if (step >= 5 && step < 13) in.keys.insert(kUpA);
            if (step == 10) in.keys.insert(kAttackA);
        };
        std::set<int32_t> drips;
        int most_droplets = 0;
        bool surface = false;
        std::string b_state;
        s.after_step = [&](int) {
            b_state = Text(Fighter(1), "state");
            const std::vector<CInstance*> droplets = Instances(asset::obj_blood);
            most_droplets = std::max(most_droplets, int(droplets.size()));
            for (CInstance* d : droplets)
                if (arena::Num(d, var::drip) == 1) {
                    drips.insert(d->id);
                    EXPECT_EQ(d->depth, 100.0f);
                    EXPECT_LT(d->y, 160.0f) << "a drip on the wall";
                }
            for (CInstance* w : Instances(asset::obj_backwall))
                surface = arena::CallReal(::builtin::surface_exists, w, {arena::R(arena::Num(w, var::surf))}) > 0.5;
        };
        const RunResult r = RunDuel(s);
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(b_state, "dead") << "the scripted kill";
        EXPECT_GT(most_droplets, 0) << "the kill bled";
        if (with_wall) {
            EXPECT_TRUE(surface);
            EXPECT_GT(drips.size(), 0u) << "no stain marked the wall";
        } else {
            EXPECT_TRUE(drips.empty());
        }
    }
}

}  // namespace
}  // namespace arena_test
