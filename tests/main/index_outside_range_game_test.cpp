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

// Starts the game once for each dispatch (the plain one, then the checked
// one), its reports collected, and plays `play` in it.
template <typename Play>
void UnderBothDispatches(const std::string& manifest, const char* stem, Play play)
{
    for (bool checked : {false, true}) {
        harness::ResetAll();
        ASSERT_TRUE(StartHeadlessGame(manifest, stem));
        error_sink::Install([](const char* text, bool) { g_reports.emplace_back(text); });
        VM_SetStackChecks(checked);
        play(checked);
        VM_SetStackChecks(false);
        error_sink::Install();
        EndHeadlessGame();
    }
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
                              {"2147483648", "[-67108,-27647] out of range [1,-1]"},  {"1e12", "[-67108,-27647] out of range [1,-1]"},
                              {"1e20", "[-67108,-27647] out of range [1,-1]"},        {"-3e38", "[-67108,-27647] out of range [1,-1]"},
                              {"-1", "[0,-1] out of range [1,2]"}};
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
    UnderBothDispatches(manifest, "index_outside_range_", [&](bool checked) {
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
    });
}

}  // namespace index_outside_range_game

namespace index_outside_range_game {

// array_set_post answers the element the store replaces: at an index outside
// the array (a negative one, or one from NaN, an infinity or a number past
// the 32-bit range) there is none, and it answers 0, never the whole array;
// the store changes nothing.
TEST_F(IndexOutsideRangeGame, ArraySetPostAtAnIndexOutsideTheArrayAnswersNoElement)
{
    const char* kIndexes[] = {"-1", "nan", "inf", "-inf", "1e10", "3e38", "-2147483648"};
    std::vector<std::string> names, texts;
    for (int i = 0; i < int(std::size(kIndexes)); ++i) {
        names.push_back("post_" + std::to_string(i));
        // self.a = [1, 2]; answers the length of array_set_post(a, index, 9).
        texts.push_back(std::string("push.d 1\nconv.d.v\npush.int32 0\npop.v.v self.a[]\n") +
                        "push.d 2\nconv.d.v\npush.int32 1\npop.v.v self.a[]\n" +
                        "push.d 9\nconv.d.v\npush.d " + kIndexes[i] + "\nconv.d.v\npush.v self.a\n" +
                        "call.i array_set_post 3\ncall.i array_length_1d 1\nret.v\n");
    }
    std::vector<script_game::Script> scripts;
    for (size_t i = 0; i < names.size(); ++i) scripts.push_back({names[i].c_str(), texts[i].c_str()});
    const std::string manifest = script_game::Manifest("array_set_post", scripts.data(), scripts.size(), "{\"name\": \"host\"}",
                                                       "{\"object\": \"host\", \"x\": 8, \"y\": 8}");
    UnderBothDispatches(manifest, "array_set_post_", [&](bool checked) {
        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(std::string("index ") + kIndexes[i] + (checked ? ", checked dispatch" : ", plain dispatch"));
            EXPECT_EQ(script_game::RunScript(names[i].c_str(), g_reports), "0");
            EXPECT_EQ(Kept("self"), "length 2");
        }
    });
}

}  // namespace index_outside_range_game

namespace index_outside_range_game {

// A script's argument read or written through an index reaches the element
// at that index, as a local does: a read of argument.#0[1] answers the
// element, never the whole argument, and an index outside the argument's
// array (a negative one, or one from NaN) stops the read or the write with
// the index's report instead of answering or keeping the whole argument.
TEST_F(IndexOutsideRangeGame, AnArgumentThroughAnIndexIsItsElement)
{
    struct Case {
        const char* name;
        const char* index;
        bool write;
        const char* answer;  // the script's Real, or its answer's kind and report
    };
    const Case kCases[] = {
        {"read_0", "0", false, "1"},
        {"read_1", "1", false, "2"},
        {"read_minus_1", "-1", false, "kind 5 | Push :: Execution Error - Variable Index [0,-1] out of range [1,2]"},
        {"read_nan", "nan", false, "kind 5 | Push :: Execution Error - Variable Index [-67108,-27647] out of range [1,-1]"},
        {"write_1", "1", true, "2"},
        {"write_5", "5", true, "6"},
        {"write_minus_1", "-1", true, "kind 5 | Pop :: Execution Error - Variable Index [0,-1] out of range [1,2]"},
        {"write_nan", "nan", true, "kind 5 | Pop :: Execution Error - Variable Index [-67108,-27647] out of range [1,-1]"},
    };
    // Each case a callee (its argument 0 read at the index, or 9 written
    // there and the argument's length answered) and a caller passing it
    // self.a = [1, 2].
    std::vector<std::string> names, texts;
    for (const Case& c : kCases) {
        const std::string index = std::string("push.d ") + c.index + "\nconv.d.v\nconv.v.i\n";
        names.push_back(std::string("callee_") + c.name);
        texts.push_back(c.write ? "push.d 9\nconv.d.v\n" + index +
                                      "pop.v.v argument.#0[]\npush.v argument.#0\ncall.i array_length_1d 1\nret.v\n"
                                : index + "push.v argument.#0[]\nret.v\n");
        names.push_back(c.name);
        texts.push_back(std::string("push.d 1\nconv.d.v\npush.int32 0\npop.v.v self.a[]\n") +
                        "push.d 2\nconv.d.v\npush.int32 1\npop.v.v self.a[]\n" + "push.v self.a\ncall.i callee_" + c.name +
                        " 1\nret.v\n");
    }
    std::vector<script_game::Script> scripts;
    for (size_t i = 0; i < names.size(); ++i) scripts.push_back({names[i].c_str(), texts[i].c_str()});
    const std::string manifest = script_game::Manifest("argument_index", scripts.data(), scripts.size(), "{\"name\": \"host\"}",
                                                       "{\"object\": \"host\", \"x\": 8, \"y\": 8}");
    error_sink::AllowFatal stopped(error_sink::Pattern{"^(Push|Pop) :: Execution Error - Variable Index "});
    UnderBothDispatches(manifest, "argument_index_", [&](bool checked) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (checked ? ", checked dispatch" : ", plain dispatch"));
            const std::string answer = script_game::RunScript(c.name, g_reports);
            EXPECT_EQ(answer.substr(0, std::string(c.answer).size()), c.answer) << answer;
            // The caller's array is its own: the callee's writes copied it.
            EXPECT_EQ(Kept("self"), "length 2");
        }
    });
}

}  // namespace index_outside_range_game
