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

double Hsv(CInstance* self, double h, double s, double v)
{
    RValue a = RValue_MakeReal(h), b = RValue_MakeReal(s), c = RValue_MakeReal(v), out = RValue_MakeUndefined();
    Game_Call(self, self, &out, Game_Builtin(0), {&a, &b, &c});
    return ai::Num(out);
}

TEST_F(DuelAi, EachLevelSetsItsWholeRowAndColour)
{
    struct Row {
        double flaw;
        double values[17];  // kTuning order; kSentinel where the level keeps the value
        double h, s, v;
    };
    const Row rows[] = {
        {4, {128, -1, 30, -1, 24, -1, 20, -1, 50, -1, 60, -1, 100, 5, 5, 60, 0}, 64, 47, 110},
        {3, {64, -1, 12, -1, 12, -1, 20, -1, 65, -1, 36, -1, 50, 5, 5, 20, 5}, 67, 122, 110},
        {2, {32, -1, 6, -1, 1, -1, 16, -1, 55, -1, 28, -1, 40, 8, 8, 8, kSentinel}, 28, 119, 110},
        {1, {16, -1, 2, -1, 4, -1, 12, -1, 32, -1, 22, -1, 25, 10, 10, 4, 25}, 5, 140, 110},
        {0, {kSentinel, -1, 1, -1, 2, -1, 8, -1, 40, -1, 10, -1, 4, 35, 15, 2, 50}, 31, 150, 140},
    };
    Run([&] {
        RemoveFighters();
        for (const Row& row : rows) {
            CInstance* f = MakeFighter(100, 160);
            for (int32_t slot : kTuning) Set(f, slot, kSentinel);
            Set(f, var::colorOut, kSentinel);
            Set(f, var::flaw, row.flaw);
            const int draws = Draws([&] { CallScript(script_id::scr_flaw, f); });
            const std::string where = "flaw " + std::to_string(int(row.flaw));
            for (size_t k = 0; k < std::size(kTuning); ++k) Expect(f, Want(kTuning[k], row.values[k]), where);
            Expect(f, Want(var::colorOut, Hsv(f, row.h, row.s, row.v)), where);
            Expect(f, Want(var::flaw, row.flaw), where);
            EXPECT_EQ(draws, 0) << where;
        }
        // Two levels never share a colour.
        EXPECT_NE(Hsv(nullptr, 64, 47, 110), Hsv(nullptr, 67, 122, 110));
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
