// Whole-game scenarios through the scripted harness: fighters made from
// spawn records, the stage dressed as the match set-up would dress a snowy
// grass stage (the set-up itself is the match flow's), the duel run for
// well past its steady state, and a scripted walk through the grass.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "../harness/duel_harness.h"
#include "game/arena/arena_api.h"
#include "game/duel_assets.h"
#include "runner/commands.h"
#include "runner/instance.h"
#include "runner/run_state.h"

namespace arena_test {
namespace {

using namespace harness;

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

}  // namespace
}  // namespace arena_test
