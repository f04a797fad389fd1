// Two fighters in the duel room driven by scripted keys: they walk toward
// each other and stop apart, change guard in tap and hold mode, charge,
// breathe on a cold stage and keep facing each other; a run repeats exactly.
#include <gtest/gtest.h>

#include <cmath>

#include "../harness/duel_harness.h"
#include "game/duel_assets.h"

namespace {

using namespace harness;

constexpr int32_t kUpArrow = 38, kDownArrow = 40, kDuelScenarioLeftArrow = 37;

Scenario TwoFighters()
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 80, 1, 0);  // tap mode
    s.fighters[1] = FighterSpec::Player("keyboardb", 196, -1, 1);  // hold mode
    s.steps = 260;
    s.setup = [] {
        for (CInstance* f : Fighters()) {
            MakeIdle(f);
            Set(f, "cold", 1.0);
        }
    };
    s.input = [](int step, Input& in) {
        if (step >= 5 && step < 120) {
            in.keys.insert('D');
            in.keys.insert(kDuelScenarioLeftArrow);
        }
        if (step == 130) in.keys.insert('W');           // tap: high guard
        if (step >= 135 && step < 150) in.keys.insert(kDownArrow);  // hold: low guard
        if (step >= 160 && step < 240) in.keys.insert('B');  // charge
        (void)kUpArrow;
    };
    s.trace = {"x", "y", "hspd", "state", "block", "sprite_index", "image_xscale", "charge", "breath", "up", "down"};
    return s;
}

// The narrow movement boxes of both fighters, read with the narrow mask put
// on and taken off again.
struct Boxes {
    double a_right, b_left;
};
Boxes NarrowBoxes(CInstance* a, CInstance* b)
{
    for (CInstance* f : {a, b}) Set(f, "mask_index", double(asset::spr_pmidb));
    const Boxes out{Real(a, "bbox_right"), Real(b, "bbox_left")};
    for (CInstance* f : {a, b}) Set(f, "mask_index", double(asset::spr_pmid));
    return out;
}

TEST(DuelScenario, FightersWalkTogetherStopApartGuardChargeBreatheAndFaceEachOther)
{
    Scenario s = TwoFighters();
    double closest = 1e9;
    int overlaps = 0, faced_away = 0, puffs_seen = 0;
    std::string guard_a, guard_b, guard_b_released;
    double charge_a = 0, x_a_at_stop = 0, x_a_later = 0;
    s.after_step = [&](int step) {
        CInstance* a = Fighter(0);
        CInstance* b = Fighter(1);
        const Boxes boxes = NarrowBoxes(a, b);
        closest = std::min(closest, boxes.b_left - boxes.a_right);
        if (boxes.a_right > boxes.b_left) ++overlaps;
        if (Real(a, "image_xscale") != 1 || Real(b, "image_xscale") != -1) ++faced_away;
        puffs_seen = std::max(puffs_seen, int(Instances(asset::obj_fade).size()));
        if (step == 119) x_a_at_stop = Real(a, "x");
        if (step == 129) x_a_later = Real(a, "x");
        if (step == 132) guard_a = Text(a, "block");
        if (step == 140) guard_b = Text(b, "block");
        if (step == 155) guard_b_released = Text(b, "block");
        if (step == 239) charge_a = Real(a, "charge");
    };
    const RunResult first = RunDuel(s);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(faced_away, 0);
    EXPECT_LE(closest, 3) << "the fighters never came close";
    EXPECT_EQ(x_a_at_stop, x_a_later) << "a fighter kept moving after its keys were released";
    EXPECT_EQ(guard_a, "high");
    EXPECT_EQ(guard_b, "low");
    EXPECT_EQ(guard_b_released, "mid");
    EXPECT_NEAR(charge_a, 1.4, 1e-9);
    EXPECT_GT(puffs_seen, 0) << "no breath puff on a cold stage";
    int footsteps = 0;
    for (const SoundStart& sound : first.sounds)
        if (sound.sound == asset::s_footstep) {
            ++footsteps;
            EXPECT_TRUE(sound.step >= 5 && sound.step < 125) << "a footstep at step " << sound.step;
        }
    EXPECT_GE(footsteps, 4) << "walking fighters step twice per loop";

    // The same script gives the same run.
    Scenario again = TwoFighters();
    const RunResult second = RunDuel(again);
    if (second.trace != first.trace) {
        size_t at = 0;
        while (at < first.trace.size() && at < second.trace.size() && first.trace[at] == second.trace[at]) ++at;
        const size_t line = first.trace.rfind('\n', at) + 1;
        ADD_FAILURE() << "runs part at\n" << first.trace.substr(line, 200) << "\n" << second.trace.substr(line, 200);
    }
}

}  // namespace
