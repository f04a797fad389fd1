// An array index a game's code computes from NaN, an infinity or a number
// outside the 32-bit range converts to the integers' minimum, the very value
// that means "no index, the whole variable" to the variable layer: a write
// through it replaced the whole array by the one value and a read answered
// the whole array, both without a word. Such an index is outside every array,
// as the negative number it converts to is: its read and its write report the
// index out of range and leave the array as it was, in the plain dispatch
// (its fast element forms) and the checked one alike, for local, instance and
// global arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_harness.h"
#include "script/variables/global_variables.h"
#include "script/variables/variables.h"
#include "script/vm/vm.h"
#include "../support/error_sink.h"
#include "../support/headless_game.h"
#include "script_game.h"

namespace index_outside_range_game {

std::vector<std::string> g_reports;

// a = [1, 2] in `scope`, the index taken from a local holding `index`, then
// the write a[index] = 9 (or the read of a[index]); answers the length of a
// the script sees after it (undefined, kind 5, where the access stopped it).
std::string Program(const std::string& scope, const std::string& index, bool write)
{
    std::string text = "push.d 1\nconv.d.v\npush.int32 0\npop.v.v " + scope + ".a[]\n" +
                       "push.d 2\nconv.d.v\npush.int32 1\npop.v.v " + scope + ".a[]\n" +
                       "push.d " + index + "\nconv.d.v\npop.v.v local.k\n";
    if (write)
        text += "push.d 9\nconv.d.v\npush.v local.k\nconv.v.i\npop.v.v " + scope + ".a[]\n";
    else
        text += "push.v local.k\nconv.v.i\npush.v " + scope + ".a[]\npopz.v\n";
    return text + "push.v " + scope + ".a\ncall.i array_length_1d 1\nret.v\n";
}

using script_game::Host;

// The instance's or the global array after the script: its length, or what
// it became.
std::string Kept(const std::string& scope)
{
    RValue value = RValue_MakeUndefined();
    const bool read = scope == "self"
                          ? Variable_GetValue(Host(), VARIABLE_SLOT_BASE + Variable_FindInstanceId("a"), ARRAY_INDEX_NO_INDEX, &value)
                          : Variable_GetGlobal(VARIABLE_SLOT_BASE + Variable_FindGlobalIndex("a"), ARRAY_INDEX_NO_INDEX, &value);
    std::string kept = !read                            ? "unread"
                       : value.Kind() != VALUE_ARRAY    ? "kind " + std::to_string(value.Kind())
                       : value.pArray->rowCount != 1    ? "rows " + std::to_string(value.pArray->rowCount)
                                                        : "length " + std::to_string(value.pArray->rows[0].count);
    RValue_Free(&value);
    return kept;
}

struct IndexOutsideRangeGame : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override
    {
        VM_SetStackChecks(false);
        error_sink::Install();
        harness::ResetAll();
    }
};

TEST_F(IndexOutsideRangeGame, AnIndexFromNaNOrOutsideTheRangeIsOutOfRangeNotTheWholeVariable)
{
    // The index as the game holds it, and what the report says of it (no
    // row of the array has a negative number: its length is given as -1).
    struct Index {
        const char* held;
        const char* reported;
    };
    const Index kIndexes[] = {{"nan", "[-67108,-27647] out of range [1,-1]"},         {"inf", "[-67108,-27647] out of range [1,-1]"},
                              {"-inf", "[-67108,-27647] out of range [1,-1]"},        {"1e10", "[-67108,-27647] out of range [1,-1]"},
                              {"-1e10", "[-67108,-27647] out of range [1,-1]"},       {"-2147483648", "[-67108,-27647] out of range [1,-1]"},
                              {"2147483648", "[-67108,-27647] out of range [1,-1]"},  {"-1", "[0,-1] out of range [1,2]"}};
    const char* kScopes[] = {"local", "self", "global"};
    std::vector<std::string> names, texts;
    for (const char* scope : kScopes)
        for (int i = 0; i < int(std::size(kIndexes)); ++i)
            for (bool write : {true, false}) {
                names.push_back(std::string(write ? "write_" : "read_") + scope + "_" + std::to_string(i));
                texts.push_back(Program(scope, kIndexes[i].held, write));
            }
    std::vector<script_game::Script> scripts;
    for (size_t i = 0; i < names.size(); ++i) scripts.push_back({names[i].c_str(), texts[i].c_str()});
    const std::string manifest = script_game::Manifest("index_outside", scripts.data(), scripts.size(),
                                                       R"({"name": "host"})", R"({"object": "host", "x": 8, "y": 8})");

    error_sink::AllowFatal stopped(error_sink::Pattern{"^(Push|Pop) :: Execution Error - Variable Index "});
    for (bool checked : {false, true}) {
        harness::ResetAll();
        ASSERT_TRUE(StartHeadlessGame(manifest, "index_outside_range_"));
        error_sink::Install([](const char* text, bool) { g_reports.emplace_back(text); });
        VM_SetStackChecks(checked);
        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i] + (checked ? ", checked dispatch" : ", plain dispatch"));
            const bool write = names[i].rfind("write_", 0) == 0;
            const Index& index = kIndexes[std::stoi(names[i].substr(names[i].rfind('_') + 1))];
            const std::string scope = names[i].substr(names[i].find('_') + 1, names[i].rfind('_') - names[i].find('_') - 1);
            const std::string answer = script_game::RunScript(names[i].c_str(), g_reports);
            // As at any negative index: a read stops the script with the
            // index's report, a write to a local too, and a write to the
            // instance's or the global array stores nothing; the array keeps
            // its two elements.
            const std::string expected = write && scope != "local"
                                             ? std::string("2")
                                             : std::string("kind 5 | ") + (write ? "Pop" : "Push") +
                                                   " :: Execution Error - Variable Index " + index.reported;
            EXPECT_EQ(answer.substr(0, expected.size()), expected) << answer;
            if (scope != "local") EXPECT_EQ(Kept(scope), "length 2");
        }
        VM_SetStackChecks(false);
        error_sink::Install();
        EndHeadlessGame();
    }
}

}  // namespace index_outside_range_game
