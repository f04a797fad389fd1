// The script table of a data file: written from a manifest's "scripts" list,
// read by the runner's SCPT reader, bound to the game's native code entries
// and run by index.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"
#include "manifest.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"
#include "script/code/code.h"
#include "script/code/script.h"

namespace {

using BytesScriptTable = std::vector<uint8_t>;

// The counters are global and the fixture never clears them, so a test that reads them has to zero
// them first.
int g_script_ran[3] = {};
template <int N>
RValue* Count(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    ++g_script_ran[N];
    return result;
}
// A row's position is the code id a manifest gives as "code": code 2 runs Count<2>, which adds to
// g_script_ran[2].
const NativeCodeRow kScriptTableRows[3] = {{"zkl_Script_a", &Count<0>}, {"zkl_Script_b", &Count<1>}, {"zkl_Script_c", &Count<2>}};

// The descriptor gets a raw pointer into this vector, so the bytes must stay here, unresized, for
// as long as the game data may be read.
BytesScriptTable g_script_table_file;
GameDataDescriptor* NativeCodeOf3ScriptTable(GameDataDescriptor* d)
{
    d->data = g_script_table_file.data();
    d->data_size = g_script_table_file.size();
    // Valid code ids are therefore 0 to 2, and this count must match the rows of kScriptTableRows.
    d->code_entry_count = 3;
    d->code_table = kScriptTableRows;
    return d;
}

struct ScriptTable : RunnerTest {
    void TearDown() override
    {
        // The script table and the native table outlive the test object, so both are emptied
        // before the base fixture is torn down.
        Script_FreeAll();
        Code_SetNativeTable(nullptr, 0);
        RunnerTest::TearDown();
    }
    // Loads a manifest's file as a native-code game of three code entries.
    bool Load(const std::string& manifest)
    {
        // A bad manifest throws out of Load here, so manifests meant to fail go through BuildError
        // instead.
        g_script_table_file = BuildDataFile(manifest, ".");
        GameData_Hooks().get_game_data = NativeCodeOf3ScriptTable;
        if (!RunnerLoadGame()) return false;
        Code_SetNativeTable(kScriptTableRows, 3);
        // A failed header read skips LoadGameData, and the false result sends the caller to
        // ErrorText.
        return GameData_ReadHeader() && LoadGameData();
    }
    // An accepted manifest answers "(built)", which holds none of the expected messages, so a
    // missing error fails the search too.
    static std::string BuildError(const std::string& manifest)
    {
        try {
            BuildDataFile(manifest, ".");
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(built)";
    }
};

TEST_F(ScriptTable, ScriptsKeepTheirIndicesAndRunTheirCodeEntries)
{
    // The entries come out of index order and leave index 1 out; the highest index, 3, makes the
    // count 4.
    ASSERT_TRUE(Load(R"({"scripts": [{"name": "scr_c", "index": 3, "code": 2}, {"name": "scr_a", "index": 0, "code": 0},
                                     {"name": "scr_b", "index": 2, "code": 1}]})"))
        << ErrorText();
    EXPECT_EQ(Script_GetCount(), 4);
    EXPECT_FALSE(Script_Exists(1));  // a free index stays an empty slot
    EXPECT_STREQ(Script_GetName(1), "<undefined>");
    EXPECT_EQ(Script_Find("scr_a"), 0);
    EXPECT_EQ(Script_Find("scr_b"), 2);
    EXPECT_EQ(Script_Find("scr_c"), 3);
    EXPECT_EQ(Script_Find("scr_none"), -1);

    ASSERT_TRUE(Script_Prepare());
    for (int& n : g_script_ran) n = 0;
    RValue result = RValue_MakeReal(0);
    // Index 3 leads to code 2 and index 2 to code 1, so an index mistaken for a code id would show
    // up in the counters.
    EXPECT_TRUE(Script_Perform(3, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_TRUE(Script_Perform(2, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_FALSE(Script_Perform(1, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_EQ(g_script_ran[0], 0);
    EXPECT_EQ(g_script_ran[1], 1);
    EXPECT_EQ(g_script_ran[2], 1);
}

TEST_F(ScriptTable, ListsWithoutIndicesArePlacedByPosition)
{
    // The null entry still takes position 1, which puts "third" at index 2.
    ASSERT_TRUE(Load(R"({"scripts": [{"name": "first", "code": 2}, null, {"name": "third", "code": 0}]})")) << ErrorText();
    EXPECT_EQ(Script_GetCount(), 3);
    EXPECT_EQ(Script_Find("first"), 0);
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_EQ(Script_Find("third"), 2);
    EXPECT_EQ(Script_Get(0)->codeId, 2);
}

TEST_F(ScriptTable, ACodeIdOutsideTheCodeTableRefusesTheFileAndLeavesTheTableAlone)
{
    // Code 3 is the first id past the three rows. The valid "scr_a" stands before it, so the count
    // of 0 below shows that no half-filled table remains.
    EXPECT_FALSE(Load(R"({"scripts": [{"name": "scr_a", "code": 0}, {"name": "scr_far", "code": 3}]})"));
    EXPECT_EQ(GameData_Error().tag, tags::SCPT);
    EXPECT_NE(ErrorText().find("script code id"), std::string::npos) << ErrorText();
    EXPECT_EQ(Script_GetCount(), 0);
}

TEST_F(ScriptTable, ManifestErrorsNameTheEntry)
{
    struct Case {
        const char* manifest;
        const char* message;
    };
    // Each case pairs a manifest with a part of its message, where the number in brackets is the
    // entry's position counted from 0.
    const Case cases[] = {
        {R"({"scripts": [{"code": 0}]})", "scripts[0].name"},
        {R"({"scripts": [{"name": "", "code": 0}]})", "a script needs a name"},
        {R"({"scripts": [{"name": "s"}]})", "scripts[0].code"},
        {R"({"scripts": [{"name": "s", "code": -1}]})", "scripts[0].code"},
        {R"({"scripts": [{"name": "s", "code": 0, "text": "x"}]})", "scripts[0].text: unknown key"},
        {R"({"scripts": [{"name": "s", "index": 1, "code": 0}, {"name": "t", "index": 1, "code": 1}]})",
         "index 1 is taken twice"},
    };
    for (const Case& c : cases) {
        const std::string error = BuildError(c.manifest);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.manifest << "\n" << error;
    }
}

TEST_F(ScriptTable, AResetEmptiesTheTable)
{
    ASSERT_TRUE(Load(R"({"scripts": [{"name": "scr_a", "code": 0}]})")) << ErrorText();
    EXPECT_EQ(Script_GetCount(), 1);
    Run_ResetAll();
    EXPECT_EQ(Script_GetCount(), 0);
    EXPECT_EQ(Script_Find("scr_a"), -1);
}

}  // namespace
