// The difficulty presets, and the opponent scripts' places in the duel's
// script table.
#include "ai_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "inspect.h"

namespace {

using namespace ai_test;

constexpr double kSentinel = 777;

const int32_t kTuning[] = {var::movedelay,    var::trackrate,    var::trackcap,    var::trackrate2,
                           var::trackcap2,    var::positionrate, var::positioncap, var::parryrate,
                           var::parrycap,     var::defenserate,  var::defensecap,  var::attackrate,
                           var::attackcap,    var::dodgechance,  var::shovechance, var::attackdelaycap,
                           var::counterchance};

// What the levels are for: from "Foolish" (flaw 4) to "Master" (0) the
// fighter looks at its target, moves, guards and decides to attack at least
// as often, and the hardest level does each more often than the easiest
// (parries apart: the two hardest look for one more often than the rest);
// every level decides everything on its first step (its rates start at -1),
// takes nothing from the generator, and has a colour of its own.
TEST_F(DuelAi, EachHarderLevelDecidesAtLeastAsOftenFromItsFirstStep)
{
    // A decision reloads its countdown from the level's cap, which then goes
    // down by one a step.
    struct Decision {
        const char* what;
        int32_t rate;
    };
    const Decision decisions[] = {{"looks at the target", var::trackrate},
                                  {"moves", var::positionrate},
                                  {"guards", var::defenserate},
                                  {"decides to attack", var::attackrate}};
    constexpr int kSteps = 1200;
    Run([&] {
        std::vector<std::vector<int>> made;  // per level, per decision
        std::vector<int> parried_by_level;
        std::vector<double> colours;
        for (const double flaw : {4.0, 3.0, 2.0, 1.0, 0.0}) {
            const std::string where = "flaw " + std::to_string(int(flaw));
            RemoveFighters();
            CInstance* s = MakeFighter(100, 160);
            CInstance* t = MakeFighter(400, 160);  // standing, out of reach
            BaseDecider(s);
            BaseTarget(t);
            Set(s, var::flaw, flaw);
            Set(s, var::colorOut, kSentinel);
            EXPECT_EQ(Draws([&] { CallScript(script_id::scr_flaw, s); }), 0) << where;
            for (int32_t slot : {var::trackrate, var::trackrate2, var::positionrate, var::parryrate, var::defenserate,
                                 var::attackrate})
                Expect(s, Want(slot, -1), where);
            Expect(s, Want(var::flaw, flaw), where);
            const double colour = ai::Num(ai::Get(s, var::colorOut));
            EXPECT_NE(colour, kSentinel) << where;
            for (double other : colours) EXPECT_NE(colour, other) << where << " shares its colour";
            colours.push_back(colour);
            std::vector<int> count(std::size(decisions), 0);
            int parry = 0;
            for (int step = 0; step < kSteps; ++step) {
                std::vector<double> before;
                for (const Decision& d : decisions) before.push_back(ai::Num(ai::Get(s, d.rate)));
                const double parry_before = ai::Num(ai::Get(s, var::parryrate));
                CallScript(script_id::scr_ai, s);
                for (size_t k = 0; k < std::size(decisions); ++k) {
                    // Without a decision the countdown only goes down by one.
                    const bool decided = ai::Num(ai::Get(s, decisions[k].rate)) != before[k] - 1;
                    if (step == 0) {
                        EXPECT_TRUE(decided) << where << ": on its first step it " << decisions[k].what;
                    }
                    count[k] += decided;
                }
                const bool parried = ai::Num(ai::Get(s, var::parryrate)) != parry_before - 1;
                if (step == 0) {
                    EXPECT_TRUE(parried) << where << ": on its first step it looks for a parry";
                }
                parry += parried;
            }
            made.push_back(count);
            parried_by_level.push_back(parry);
        }
        for (size_t k = 0; k < std::size(decisions); ++k) {
            for (size_t level = 1; level < made.size(); ++level)
                EXPECT_GE(made[level][k], made[level - 1][k]) << "a harder level " << decisions[k].what << " less often";
            EXPECT_GT(made.back()[k], made.front()[k]) << "Master " << decisions[k].what << " no more often than Foolish";
        }
        // Parries do not rise level by level (flaw 3 looks for one least
        // often), but the two hardest levels look more often than the three
        // easiest.
        for (size_t hard : {3u, 4u})
            for (size_t easy : {0u, 1u, 2u})
                EXPECT_GT(parried_by_level[hard], parried_by_level[easy])
                    << "flaw " << 4 - hard << " looks for a parry no more often than flaw " << 4 - easy;
    });
}

// Once it has raised its sword, a harder level strikes no later: the hold
// between the raise and the release shortens from Foolish to Master, and
// Master releases on the step after it raised.
TEST_F(DuelAi, EachHarderLevelStrikesNoLaterOnceItHasRaised)
{
    Run([&] {
        std::vector<int> holds;
        for (const double flaw : {4.0, 3.0, 2.0, 1.0, 0.0}) {
            const std::string where = "flaw " + std::to_string(int(flaw));
            RemoveFighters();
            CInstance* s = MakeFighter(100, 160);
            CInstance* t = MakeFighter(150, 160);  // standing, within the attack zone
            BaseDecider(s);
            BaseTarget(t);
            Set(s, var::flaw, flaw);
            CallScript(script_id::scr_flaw, s);
            Random_Seed(7);
            int raised = -1, released = -1;
            for (int step = 0; step < 400 && released < 0; ++step) {
                Set(s, var::state, "idle");
                CallScript(script_id::scr_ai, s);
                if (raised < 0 && ai::Num(ai::Get(s, var::action)) == 1) raised = step;
                if (raised >= 0 && ai::Num(ai::Get(s, var::strike)) == 1) released = step;
            }
            ASSERT_GE(raised, 0) << where << ": never raised its sword";
            ASSERT_GT(released, raised) << where << ": never released its stroke";
            holds.push_back(released - raised);
        }
        for (size_t level = 1; level < holds.size(); ++level)
            EXPECT_LE(holds[level], holds[level - 1])
                << "flaw " << 4 - level << " holds its raised sword longer than flaw " << 5 - level;
        EXPECT_LT(holds.back(), holds.front()) << "Master holds as long as Foolish";
        EXPECT_EQ(holds.back(), 1) << "Master releases on the step after it raised";
        std::printf("steps from the raise to the release, Foolish to Master: %d %d %d %d %d\n", holds[0], holds[1],
                    holds[2], holds[3], holds[4]);
    });
}

// The chances the levels set, as the decider takes them: against a stroke
// swung near it the fighter dodges, next to a standing target it shoves, and
// in its guard it counters. Over the same draws of the generator a harder
// level does each at least as often as the one before, and Master more often
// than Foolish. The chances start at the fighter's Create values, which a
// level may keep.
TEST_F(DuelAi, EachHarderLevelDodgesShovesAndCountersAtLeastAsOften)
{
    struct Moment {
        const char* what;
        float distance;
        const char* own_state;
        const char* target_state;
        int32_t shows;  // the input that shows the act
    };
    const Moment moments[] = {
        {"dodges a stroke", 50, "idle", "busy", var::dodge},
        {"shoves", 30, "idle", "idle", var::R2},
        {"counters from its guard", 30, "block", "idle", var::strike},
    };
    constexpr int kTrials = 400;
    Run([&] {
        for (const Moment& m : moments) {
            std::vector<int> acts;
            for (const double flaw : {4.0, 3.0, 2.0, 1.0, 0.0}) {
                RemoveFighters();
                CInstance* s = MakeFighter(100, 160);
                CInstance* t = MakeFighter(100 + m.distance, 160);
                const int32_t chances[] = {var::dodgechance, var::shovechance, var::counterchance};
                double created[3];
                for (size_t k = 0; k < 3; ++k) created[k] = ai::Num(ai::Get(s, chances[k]));
                BaseDecider(s);
                BaseTarget(t);
                for (size_t k = 0; k < 3; ++k) Set(s, chances[k], created[k]);
                Set(s, var::flaw, flaw);
                CallScript(script_id::scr_flaw, s);
                Set(t, var::state, m.target_state);
                ai::SetBuiltin(t, ai::kImageIndex, 0.5);  // well into its stroke
                Random_Seed(99);
                int n = 0;
                for (int trial = 0; trial < kTrials; ++trial) {
                    Set(s, var::state, m.own_state);
                    Set(s, m.shows, 0);
                    Set(s, var::countertime, 5);
                    Set(s, var::trackrate, 0);
                    Set(s, var::defenserate, 0);
                    CallScript(script_id::scr_ai, s);
                    n += ai::Num(ai::Get(s, m.shows)) == 1;
                }
                acts.push_back(n);
            }
            for (size_t level = 1; level < acts.size(); ++level)
                EXPECT_GE(acts[level], acts[level - 1]) << "a harder level " << m.what << " less often";
            EXPECT_GT(acts.back(), acts.front()) << "Master " << m.what << " no more often than Foolish";
            std::printf("%s in %d trials, Foolish to Master: %d %d %d %d %d\n", m.what, kTrials, acts[0], acts[1],
                        acts[2], acts[3], acts[4]);
        }
    });
}

TEST_F(DuelAi, AFlawOutsideTheLevelsChangesNothing)
{
    Run([&] {
        RemoveFighters();
        const std::function<void(CInstance*)> flaws[] = {
            [](CInstance* f) { Set(f, var::flaw, -99); },
            [](CInstance* f) { Set(f, var::flaw, 2.5); },
            [](CInstance* f) { Set(f, var::flaw, 5); },
            [](CInstance* f) { Set(f, var::flaw, 2 + 1e-9); },
            [](CInstance* f) { Set(f, var::flaw, "2"); },
            [](CInstance* f) { Unset(f, var::flaw); },
        };
        int n = 0;
        for (const auto& flaw : flaws) {
            CInstance* f = MakeFighter(100, 160);
            for (int32_t slot : kTuning) Set(f, slot, kSentinel);
            Set(f, var::colorOut, kSentinel);
            flaw(f);
            CallScript(script_id::scr_flaw, f);
            for (int32_t slot : kTuning) Expect(f, Want(slot, kSentinel), "case " + std::to_string(n));
            Expect(f, Want(var::colorOut, kSentinel), "case " + std::to_string(n));
            ++n;
        }
        // Within the runtime's tolerance a level still matches.
        CInstance* f = MakeFighter(100, 160);
        Set(f, var::flaw, 1 + 1e-11);
        CallScript(script_id::scr_flaw, f);
        Expect(f, Want(var::attackcap, 25), "flaw 1 + 1e-11");
    });
}

TEST_F(DuelAi, TheOpponentScriptsHaveTheirTableIndices)
{
    Run([&] {
        EXPECT_EQ(Script_GetCount(), 41);
        EXPECT_EQ(Script_Find("scr_flaw"), 0);
        EXPECT_EQ(Script_Find("script37"), 7);
        EXPECT_EQ(Script_Find("ai"), 9);
        EXPECT_EQ(Script_Find("scr_aishove"), 10);
        EXPECT_EQ(Script_Find("script25"), 11);
        // Each index runs the entry of its name.
        const struct {
            int index;
            int32_t code;
        } bound[] = {{0, script_id::scr_flaw}, {7, script_id::script37}, {9, script_id::ai},
                     {10, script_id::scr_aishove}, {11, script_id::script25}, {22, script_id::scr_ai},
                     {21, script_id::percent_chance}};
        for (const auto& b : bound) {
            ASSERT_TRUE(Script_Exists(b.index));
            EXPECT_EQ(Script_Get(b.index)->codeId, b.code) << b.index;
            ASSERT_NE(Script_Get(b.index)->native, nullptr) << b.index;
            EXPECT_EQ(Script_Get(b.index)->native->function, Game_CodeTable()[b.code].function) << b.index;
        }
        // Every code entry of a script is in the table once.
        std::vector<int> seen(41, 0);
        for (int i = 0; i < Script_GetCount(); ++i)
            if (Script_Exists(i)) ++seen[size_t(Script_Get(i)->codeId)];
        for (int code = 0; code < 41; ++code) EXPECT_EQ(seen[size_t(code)], 1) << code;
    });
}

TEST(DuelScriptTable, TheDataFileListsAll41Scripts)
{
    const std::string path = testing::TempDir() + "duel_scripts_" + std::to_string(getpid()) + ".win";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(Game_EmbeddedData(), 1, Game_EmbeddedDataSize(), out);
    std::fclose(out);
    char* text = nullptr;
    size_t size = 0;
    std::FILE* listing = open_memstream(&text, &size);
    ASSERT_EQ(PrintDataFileInfo(path.c_str(), listing, stderr), 0);
    std::fclose(listing);
    const std::string info(text, size);
    std::free(text);
    std::remove(path.c_str());
    EXPECT_NE(info.find("scripts (SCPT): 41\n  0 scr_flaw\n"), std::string::npos) << info;
    for (const char* line : {"\n  7 script37\n", "\n  9 ai\n", "\n  10 scr_aishove\n", "\n  11 script25\n",
                             "\n  22 scr_ai\n", "\n  40 within\n"})
        EXPECT_NE(info.find(line), std::string::npos) << line;
}

}  // namespace
