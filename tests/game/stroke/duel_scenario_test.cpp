// Whole duels, keyboard against keyboard with a fixed clock and seed: the
// left fighter ("keyboarda", at x 120) swings at the right one
// ("keyboardb"), which guards, dodges, swings back or dies; strokes meet
// guards, each other, bodies and corpses; bodies bleed and throw their
// pieces; droplets land and are stamped into the floor; the killer's blade
// turns bloody and sheds once. The same script gives the same run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../harness/duel_harness.h"
#include "game/duel_assets.h"
#include "runner/events/commands.h"

namespace {

using namespace harness;

// Keys of the two schemes.
constexpr int32_t kDuelScenarioAttackA = 'B', kDuelScenarioUpA = 'W', kDuelScenarioDownA = 'S', kLeftA = 'A';
constexpr int32_t kAttackB = 99 /* numpad 3 */, kDodgeB = 102 /* numpad 6 */, kUpB = 38, kLeftB = 37;

struct PressDuelScenario {
    int from;
    int32_t key;
    int steps;
};

// What a duel left behind, step by step.
struct SeenDuelScenario {
    std::vector<std::string> a_state, b_state;
    std::vector<double> b_hp, b_death, b_dead, a_bloodied, a_colour1, a_colour2;
    std::vector<int> droplets, sparks, strokes, pieces, thrown, b_strokes, bloody_strokes;
    std::string digest;
    int sword_thrown = 0, torso_pieces = 0, head_pieces = 0, chops = 0;
};

Scenario Duel(double bx, int32_t seed_clock, std::vector<PressDuelScenario> presses, int steps, SeenDuelScenario* seen)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 120, 1);
    s.fighters[1] = FighterSpec::Player("keyboardb", bx, -1);
    s.steps = steps;
    s.seed_clock = seed_clock;
    s.setup = [] {
        for (CInstance* f : Fighters()) MakeIdle(f);
        // The floor that takes resting droplets in, as the match makes it.
        Command_CreateInstance(asset::obj_bloodsurf, 0, 0);
    };
    s.input = [presses](int step, Input& in) {
        for (const PressDuelScenario& p : presses)
            if (step >= p.from && step < p.from + p.steps) in.keys.insert(p.key);
    };
    s.trace = {"x", "y", "state", "hp", "death", "dead", "sprite_index", "image_index", "bloodied", "colorIn1"};
    s.after_step = [seen](int) {
        CInstance* a = Fighter(0);
        CInstance* b = Fighter(1);
        seen->a_state.push_back(Text(a, "state"));
        seen->b_state.push_back(Text(b, "state"));
        seen->b_hp.push_back(Real(b, "hp"));
        seen->b_death.push_back(Real(b, "death"));
        seen->b_dead.push_back(Real(b, "dead"));
        seen->a_bloodied.push_back(Real(a, "bloodied"));
        seen->a_colour1.push_back(Real(a, "colorIn1"));
        seen->a_colour2.push_back(Real(a, "colorIn2"));
        if (Text(b, "state") == "chop") ++seen->chops;
        const std::vector<CInstance*> strokes = Instances(asset::obj_slash);
        int from_b = 0, bloody = 0;
        for (CInstance* st : strokes) {
            from_b += Real(st, "tag") == 1;
            bloody += Real(st, "blood") == 1;
        }
        seen->strokes.push_back(int(strokes.size()));
        seen->b_strokes.push_back(from_b);
        seen->bloody_strokes.push_back(bloody);
        seen->droplets.push_back(int(Instances(asset::obj_blood).size()));
        seen->sparks.push_back(int(Instances(asset::obj_anim).size()));
        const std::vector<CInstance*> pieces = Instances(asset::obj_anim2);
        seen->pieces.push_back(int(pieces.size()));
        for (CInstance* p : pieces) {
            seen->torso_pieces = std::max(seen->torso_pieces, int(Real(p, "torso")));
            seen->head_pieces = std::max(seen->head_pieces, int(Real(p, "head")));
        }
        const std::vector<CInstance*> thrown = Instances(asset::obj_phys);
        seen->thrown.push_back(int(thrown.size()));
        for (CInstance* t : thrown) seen->sword_thrown += Real(t, "sprite_index") == asset::spr_sword;
        std::string line = std::to_string(seen->droplets.back()) + "/" + std::to_string(seen->sparks.back()) + "/" +
                           std::to_string(seen->pieces.back()) + "/" + std::to_string(seen->thrown.back()) + "/" +
                           std::to_string(seen->strokes.back());
        for (CInstance* st : strokes) line += " " + Show(Get(st, "x")) + "," + Show(Get(st, "image_index"));
        seen->digest += line + "\n";
    };
    return s;
}

int FirstStep(const std::vector<std::string>& states, const std::string& state, int from = 0)
{
    for (size_t k = size_t(from); k < states.size(); ++k)
        if (states[k] == state) return int(k);
    return -1;
}

int Peak(const std::vector<int>& counts) { return counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end()); }

double Grey1() { return 208 + 205 * 256 + 205 * 65536; }
double Grey2() { return 171 + 168 * 256 + 169 * 65536; }

TEST(DuelStrokes, AGuardedMidStrokeIsBlockedAndABufferedSwingCountersIt)
{
    SeenDuelScenario seen;
    RunDuel(Duel(160, 1000000, {{10, kDuelScenarioAttackA, 1}, {32, kAttackB, 1}}, 110, &seen));
    const int block = FirstStep(seen.b_state, "block");
    ASSERT_GE(block, 0) << "the mid stroke was not blocked";
    EXPECT_EQ(seen.a_state[size_t(block)], "block") << "the blocked stroke's owner recoils";
    EXPECT_GT(Peak(seen.sparks), 0);
    const int counter = FirstStep(seen.b_state, "busy", block);
    ASSERT_GT(counter, block) << "the swing pressed in the block did not follow it";
    // Its stroke meets the first fighter's guard in turn.
    const int a_ready = FirstStep(seen.a_state, "idle", counter);
    ASSERT_GT(a_ready, counter);
    const int counter_block = FirstStep(seen.a_state, "block", a_ready);
    EXPECT_GT(counter_block, a_ready) << "the counter swing's stroke was not met";
    EXPECT_EQ(seen.b_state[size_t(counter_block)], "block");
    for (double hp : seen.b_hp) EXPECT_GT(hp, 0);

    // Without the press the guard just ends.
    SeenDuelScenario plain;
    RunDuel(Duel(160, 1000000, {{10, kDuelScenarioAttackA, 1}}, 110, &plain));
    EXPECT_EQ(FirstStep(plain.b_state, "busy"), -1);
}

TEST(DuelStrokes, StrokesSwungTogetherClashAndBothFightersLive)
{
    SeenDuelScenario seen;
    RunDuel(Duel(160, 1000000, {{10, kDuelScenarioAttackA, 1}, {10, kAttackB, 1}}, 60, &seen));
    EXPECT_EQ(Peak(seen.sparks), 2) << "equal frames: a spark from each side";
    EXPECT_EQ(FirstStep(seen.b_state, "block"), -1);
    EXPECT_EQ(FirstStep(seen.b_state, "dead"), -1);
    EXPECT_EQ(FirstStep(seen.a_state, "dead"), -1);
    EXPECT_EQ(seen.strokes.back(), 0);
}

TEST(DuelStrokes, ADodgeCarriesTheFighterThroughAMidStrokesHitWindow)
{
    for (int at : {24, 26, 28}) {
        SeenDuelScenario seen;
        RunDuel(Duel(160, 1000000, {{10, kDuelScenarioAttackA, 1}, {at, kDodgeB, 2}}, 60, &seen));
        ASSERT_GE(FirstStep(seen.b_state, "dodge"), 0) << at;
        EXPECT_LT(FirstStep(seen.b_state, "dodge"), 36) << at;
        EXPECT_EQ(FirstStep(seen.b_state, "block"), -1) << at;
        for (double hp : seen.b_hp) EXPECT_GT(hp, 0) << at;
        EXPECT_EQ(seen.strokes.back(), 0) << at;
    }
}

// A high stroke against a mid guard grazes the body behind its front
// columns (death 4); a low one that passes short of them does no harm, and
// the guard catches it at the last moment.
TEST(DuelStrokes, GrazesKillBehindTheFrontColumnsAndOtherwiseDoNoHarm)
{
    SeenDuelScenario graze;
    RunDuel(Duel(160, 1000000, {{5, kDuelScenarioUpA, 8}, {10, kDuelScenarioAttackA, 1}}, 60, &graze));
    EXPECT_EQ(graze.b_death.back(), 4);
    EXPECT_EQ(graze.b_hp.back(), 0);
    EXPECT_EQ(graze.b_state.back(), "dead");

    SeenDuelScenario harmless;
    RunDuel(Duel(160, 1000000, {{5, kDuelScenarioDownA, 8}, {10, kDuelScenarioAttackA, 1}}, 60, &harmless));
    for (double hp : harmless.b_hp) EXPECT_GT(hp, 0);
    EXPECT_GE(FirstStep(harmless.b_state, "block"), 0) << "the last-moment block";
}

// A fighter that dodges forward past the stroke's origin is behind it when
// the high stroke decides: death 99, which takes no life.
TEST(DuelStrokes, AHighStrokeOnAFighterDodgedPastItsOriginIsHarmless)
{
    SeenDuelScenario seen;
    RunDuel(Duel(140, 1000000, {{5, kDuelScenarioUpA, 8}, {10, kDuelScenarioAttackA, 1}, {18, kDodgeB, 2}, {18, kLeftB, 4}}, 60, &seen));
    EXPECT_GE(FirstStep(seen.b_state, "dodge"), 0);
    EXPECT_EQ(seen.b_death.back(), 99);
    for (double hp : seen.b_hp) EXPECT_GT(hp, 0);
    EXPECT_EQ(FirstStep(seen.b_state, "dead"), -1);
    EXPECT_EQ(seen.a_bloodied.back(), 0) << "no kill, no blood on the blade";
    EXPECT_EQ(Peak(seen.droplets), 0);
}

struct KillCase {
    const char* what;
    std::vector<PressDuelScenario> presses;
    double bx;
    int32_t seed_clock;
    double death;
};

TEST(DuelStrokes, KillsOfEveryDeathTypeBleedThrowTheSwordAndPiecesAndBloodyTheBlade)
{
    const PressDuelScenario swing{10, kDuelScenarioAttackA, 1};
    const PressDuelScenario high{5, kDuelScenarioUpA, 8}, low{5, kDuelScenarioDownA, 8}, guard_high{0, kUpB, 200};
    const KillCase cases[] = {
        {"low ahead", {low, swing}, 125, 3000000, 1},
        {"mid through the guard", {guard_high, swing}, 150, 2000000, 1},
        {"high ahead", {high, swing}, 150, 1000000, 2},
        {"high through", {high, swing}, 135, 1000000, 3},
        {"high graze", {high, swing}, 160, 1000000, 4},
        {"high ahead", {high, swing}, 155, 3000000, 5},
        {"mid ahead", {guard_high, swing}, 155, 1000000, 6},
    };
    for (const KillCase& c : cases) {
        const std::string label = std::string(c.what) + " death " + std::to_string(int(c.death));
        SeenDuelScenario seen;
        RunDuel(Duel(c.bx, c.seed_clock, c.presses, 140, &seen));
        EXPECT_EQ(seen.b_death.back(), c.death) << label;
        EXPECT_EQ(seen.b_hp.back(), 0) << label;
        EXPECT_EQ(seen.b_state.back(), "dead") << label;
        EXPECT_EQ(seen.b_dead.back(), 1) << label << ": the onset ran once";
        EXPECT_GT(seen.sword_thrown, 0) << label << ": the sword flies";
        EXPECT_EQ(seen.torso_pieces, c.death == 3 ? 1 : 0) << label;
        EXPECT_EQ(seen.head_pieces, c.death == 5 ? 1 : 0) << label;
        // Droplets fly, land and are stamped into the floor.
        const int peak = Peak(seen.droplets);
        EXPECT_GT(peak, 0) << label;
        EXPECT_LT(seen.droplets.back(), peak) << label << ": resting droplets are stamped";
        // The killer's blade.
        EXPECT_EQ(seen.a_bloodied.back(), 1) << label;
        EXPECT_EQ(seen.a_colour1.back(), Grey1()) << label;
        EXPECT_EQ(seen.a_colour2.back(), Grey2()) << label;
    }
}

// After the kill the killer walks off and swings at the air: the stroke
// carries the blood (once, one step after it is made) and the blade is
// clean again; a later swing over the corpse chops it.
TEST(DuelStrokes, TheBloodyBladeShedsOnceAndALaterStrokeChopsTheCorpse)
{
    const PressDuelScenario high{5, kDuelScenarioUpA, 8}, swing{10, kDuelScenarioAttackA, 1};
    SeenDuelScenario seen;
    RunDuel(Duel(150, 1000000, {high, swing, {70, kLeftA, 40}, {115, kDuelScenarioAttackA, 1}}, 200, &seen));
    ASSERT_EQ(seen.b_death[100], 2);
    int made = -1;
    for (size_t k = 100; k < seen.bloody_strokes.size(); ++k)
        if (seen.bloody_strokes[k] > 0) {
            made = int(k);
            break;
        }
    ASSERT_GT(made, 0) << "the next stroke did not carry the blood";
    EXPECT_EQ(seen.a_bloodied[size_t(made)], 0) << "the blade is clean once the blood left with the stroke";
    EXPECT_NE(seen.a_colour1[size_t(made)], Grey1());
    // One step later the stroke, still swinging, has shed its mid line
    // (17 positions, twice) and carries no more blood.
    const size_t shed = size_t(made) + 1;
    ASSERT_GT(seen.strokes[shed], 0);
    EXPECT_EQ(seen.bloody_strokes[shed], 0);
    EXPECT_GE(seen.droplets[shed] - seen.droplets[size_t(made)], 34) << "the stroke shed";
    for (size_t k = shed; k < seen.bloody_strokes.size(); ++k) EXPECT_EQ(seen.bloody_strokes[k], 0) << "step " << k;

    SeenDuelScenario chop;
    RunDuel(Duel(150, 1000000, {high, swing, {70, kDuelScenarioAttackA, 1}}, 140, &chop));
    EXPECT_GT(chop.chops, 0) << "the corpse was not chopped";
    EXPECT_EQ(chop.b_dead.back(), 2) << "the chop runs the onset once more";
    EXPECT_EQ(chop.b_state.back(), "dead");
}

TEST(DuelStrokes, TheSameScriptGivesTheSameStepByStep)
{
    const std::vector<PressDuelScenario> presses = {{5, kDuelScenarioUpA, 8}, {10, kDuelScenarioAttackA, 1}, {70, kDuelScenarioAttackA, 1}};
    SeenDuelScenario first, second;
    const RunResult one = RunDuel(Duel(135, 1000000, presses, 160, &first));
    const RunResult two = RunDuel(Duel(135, 1000000, presses, 160, &second));
    EXPECT_EQ(one.steps_run, 160);
    EXPECT_TRUE(one.errors.empty());
    EXPECT_EQ(first.b_death.back(), 3);
    EXPECT_TRUE(one.trace == two.trace) << "the fighters parted";
    EXPECT_TRUE(first.digest == second.digest) << "the effects parted";
}

}  // namespace
