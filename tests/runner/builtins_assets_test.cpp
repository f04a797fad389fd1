// The runner's resource rows over a game built from a manifest: running
// scripts by index, time line, object and path changes with their messages,
// and the asset-name look-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/builtin_call.h"
#include "core/errors/error.h"
#include "fixtures.h"
#include "manifest.h"
#include "runner/builtins/builtins_assets.h"
#include "runner/instances/object.h"
#include "runner/loop/run_reset.h"
#include "runner/paths/path.h"
#include "runner/instances/run_state.h"
#include "runner/loop/script_host_setup.h"
#include "runner/events/timeline.h"
#include "script/code/code.h"
#include "script/builtins/constants.h"
#include "script/code/script.h"
#include "script/code/script_host.h"
#include "../support/error_sink.h"

namespace {

// Builds a small game file from a JSON manifest, loads it and calls the resource built-ins on the
// result. The bytes in g_file reach the loader through DescribeAssets, which is installed as the
// game data hook, so the file must be built before loading starts. The manifest's code numbers
// index kAssetRows, whose two native routines stand behind the script and the time line moments.
// Messages collect in g_asset_errors and script arguments in g_arguments, both shared by the
// tests. Tests change the loaded assets, and the fixture loads them again each time.
std::vector<std::string> g_asset_errors;
// Holds the arguments of the latest recorded call, not a history.
std::vector<double> g_arguments;

// Records the arguments it was given and answers their count.
RValue* RecordArguments(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    g_arguments.clear();
    // Copies the numeric field alone, so this recorder suits real arguments.
    for (int i = 0; i < argc; ++i) g_arguments.push_back(args[i]->val);
    *result = RValue_MakeReal(argc);
    return result;
}

// Gives the time line moments a valid code entry; it leaves the result as it found it.
RValue* Nothing(CInstance*, CInstance*, RValue* result, int, RValue**) { return result; }

// The order is part of the contract with the manifest: code 0 is the recorder and code 1 does
// nothing.
const NativeCodeRow kAssetRows[] = {{"record", RecordArguments}, {"nothing", Nothing}};

// The descriptor stores a bare pointer into this vector, so the vector must stay alive and must
// not be resized while the loaded data is in use.
std::vector<uint8_t> g_file;
GameDataDescriptor* DescribeAssets(GameDataDescriptor* d)
{
    d->data = g_file.data();
    d->data_size = g_file.size();
    // Must match the number of rows in kAssetRows; SetUp passes the same count again to
    // Code_SetNativeTable.
    d->code_entry_count = 2;
    d->code_table = kAssetRows;
    return d;
}

const char* kManifest = R"({
    "scripts": [{"name": "scr_record", "code": 0}],
    "objects": [{"name": "obj_a"}, {"name": "obj_b", "parent": "obj_a"}, {"name": "obj_c"}],
    "paths": [{"name": "pth_line", "points": [{"x": 0, "y": 0}, {"x": 100, "y": 0}]}],
    "timelines": [null, {"name": "tl_walk", "moments": [{"time": 10, "code": 1}, {"time": 30, "code": 1}]}]})";

struct ResourceRows : RunnerTest {
    void SetUp() override
    {
        RunnerTest::SetUp();
        Run_ResetAll();
        g_asset_errors.clear();
        error_sink::Install([](const char* text, bool) { g_asset_errors.push_back(text); });
        g_file = BuildDataFile(kManifest, ".");
        GameData_Hooks().get_game_data = DescribeAssets;
        ASSERT_TRUE(RunnerLoadGame());
        Code_SetNativeTable(kAssetRows, 2);
        // The header is read first, and if that fails the && skips the load and the assertion
        // stops the setup.
        ASSERT_TRUE(GameData_ReadHeader() && LoadGameData()) << ErrorText();
        ASSERT_TRUE(Script_Prepare());
        Runner_InstallScriptHost();
        Resource_RegisterRunnerAssets(false);
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        ScriptHost_Reset();
        Run_ResetAll();
        // Takes the native table out again so that later tests do not run with this file's rows.
        Code_SetNativeTable(nullptr, 0);
        Error_Reset();
        RunnerTest::TearDown();
    }
    static RValue CallText(const char* name, const char* text) { return CallBuiltinWith(name, nullptr, {TextArgument(text)}); }
};

}  // namespace

// The array holds the script index and 20 values. The first 15 are passed on, so the recorder
// answers 15 and has seen 1 to 15.
TEST_F(ResourceRows, ScriptExecutePassesAtMostFifteenArguments)
{
    std::vector<RValue> args = {RValue_MakeReal(0)};
    for (int i = 1; i <= 20; ++i) args.push_back(RValue_MakeReal(i));
    RValue result = RValue_MakeUndefined();
    // Called directly rather than by name, so that the caller's own array can be inspected
    // afterwards.
    F_ScriptExecute(&result, nullptr, nullptr, int(args.size()), args.data());
    EXPECT_EQ(result.val, 15.0);
    ASSERT_EQ(g_arguments.size(), 15u);
    EXPECT_EQ(g_arguments.front(), 1.0);
    EXPECT_EQ(g_arguments.back(), 15.0);
    EXPECT_EQ(args[20].val, 20.0) << "the caller's arguments are left alone";

    // The leading 0 selects the script and is not passed on, which leaves two arguments.
    EXPECT_EQ(Real("script_execute", {0, 7, 8}), 2.0);
    EXPECT_EQ(g_arguments, (std::vector<double>{7, 8}));
    EXPECT_TRUE(g_asset_errors.empty());
}

TEST_F(ResourceRows, ScriptExecuteOfAMissingScriptReportsAndLeavesTheResult)
{
    for (double index : {99.0, -1.0}) {
        RValue arg = RValue_MakeReal(index);
        // 42 is a marker: seeing it afterwards proves the routine did not write a result for an
        // index past the end or below zero.
        RValue result = RValue_MakeReal(42);
        F_ScriptExecute(&result, nullptr, nullptr, 1, &arg);
        EXPECT_EQ(result.val, 42.0);
    }
    EXPECT_EQ(g_asset_errors, (std::vector<std::string>(2, "Trying to execute non-existing script.")));
}

TEST_F(ResourceRows, TimeLineRowsEditTheLoadedAndAddedLines)
{
    EXPECT_EQ(Real("timeline_exists", {1}), 1.0);
    EXPECT_EQ(Real("timeline_exists", {0}), 0.0);
    EXPECT_EQ(Real("timeline_size", {1}), 2.0);
    EXPECT_EQ(Real("timeline_max_moment", {1}), 30.0);
    // A missing line answers -1, for the empty slot 0 as well as for 5 past the end. An existing
    // line without moments has size 0 and a last moment of 0, as seen further down.
    EXPECT_EQ(Real("timeline_size", {0}), -1.0);
    EXPECT_EQ(Real("timeline_max_moment", {5}), -1.0);

    const double added = Real("timeline_add");
    // The empty slot counts as a place, so the new line comes after 0 and 1.
    EXPECT_EQ(added, 2.0);
    EXPECT_EQ(Real("timeline_max_moment", {added}), 0.0) << "no moments";
    CallBuiltin("timeline_moment_add_script", {added, 5, 0});
    CallBuiltin("timeline_moment_add_script", {added, 5, 3});  // the moment at 5 now runs script 3
    CallBuiltin("timeline_moment_add_script", {added, 2, 0});
    EXPECT_EQ(Real("timeline_size", {added}), 2.0);
    // Moments are kept in time order, so although 2 was added last it has index 0 and the moment
    // at 5 has index 1. The number 3 is stored although the manifest has a single script: adding
    // does not check it.
    EXPECT_EQ(std::get<int32_t>(TimeLine_Get(2)->GetMomentEvent(1)), 3);
    CallBuiltin("timeline_moment_clear", {added, 2});
    EXPECT_EQ(Real("timeline_max_moment", {added}), 5.0);
    CallBuiltin("timeline_clear", {1});
    // Clearing removes the moments but keeps the line; a deleted one would answer -1.
    EXPECT_EQ(Real("timeline_size", {1}), 0.0);

    EXPECT_EQ(Real("timeline_delete", {1}), 1.0);
    EXPECT_EQ(Real("timeline_delete", {1}), 0.0);
    EXPECT_EQ(g_asset_errors, (std::vector<std::string>{"Trying to delete non-existing timeline."}));
    // Deletion leaves a gap instead of moving later lines down, so index 2 stays valid.
    EXPECT_EQ(Real("timeline_exists", {added}), 1.0);
}

TEST_F(ResourceRows, ObjectParentsRefuseCyclesAndMissingParents)
{
    struct Case {
        const char* name;
        double object, parent;
        int32_t parent_after;  // of the object (the file's "none" is -100)
        const char* message;   // "" for none
    };
    // The cases run in order on the same objects. Object 1 is a child of 0, so making 1 the parent
    // of 0 would close a loop and is refused with a message, while naming an object as its own
    // parent is ignored silently. A negative parent detaches the object, which then reads -1
    // rather than the file's -100.
    const Case cases[] = {
        {"itself", 0, 0, -100, ""},
        {"a child's child", 0, 1, -100, "Creating a cycle in the parent relation."},
        {"missing parent", 2, 7, -100, "Setting a non-existing parent."},
        {"missing object", 9, 0, -1, ""},
        {"a new parent", 2, 1, 1, ""},
        {"no parent", 1, -5, -1, ""},
    };
    for (const Case& c : cases) {
        g_asset_errors.clear();
        CallBuiltin("object_set_parent", {c.object, c.parent});
        EXPECT_EQ(Real("object_get_parent", {c.object}), Object_Exists(int32_t(c.object)) ? c.parent_after : -1)
            << c.name;
        if (*c.message) EXPECT_EQ(g_asset_errors, (std::vector<std::string>{c.message})) << c.name;
        else EXPECT_TRUE(g_asset_errors.empty()) << c.name;
    }
    // Relies on the last two cases: object 2 now has parent 1, and object 1 has none.
    EXPECT_EQ(Real("object_is_ancestor", {2, 1}), 1.0);
    EXPECT_EQ(Real("object_is_ancestor", {1, 2}), 0.0);
}

TEST_F(ResourceRows, ObjectFlagsAndDeletion)
{
    CallBuiltin("object_set_solid", {0, 1});
    CallBuiltin("object_set_collisions", {0, 0});
    EXPECT_EQ(Real("object_get_solid", {0}), 1.0);
    // Reads the flag bit directly to see that passing 0 cleared it.
    EXPECT_EQ(Object_Get(0)->flags & OBJECT_COLLISIONS, 0);
    EXPECT_EQ(Real("object_get_visible", {9}), 0.0);
    EXPECT_EQ(Real("object_get_sprite", {9}), -1.0);
    const double added = Real("object_add");
    EXPECT_EQ(Real("object_exists", {added}), 1.0);
    EXPECT_EQ(Real("object_delete", {added}), 1.0);
    EXPECT_EQ(Real("object_delete", {added}), 0.0);
    EXPECT_EQ(g_asset_errors, (std::vector<std::string>{"Trying to delete non-existing object."}));
}

TEST_F(ResourceRows, PathRowsReportMissingPaths)
{
    struct Case {
        const char* name;
        double target, source;
        std::vector<std::string> messages;
        double points_after;
    };
    // Path 0 is the only one loaded. When target and source are both missing, the target alone is
    // reported. Appending the path to itself doubles its two points to four, so the append must
    // not chase its own growing end.
    const Case cases[] = {
        {"onto a missing path", 5, 7, {"Appending to non-existing path."}, 2},
        {"a missing path", 0, 7, {"Appending a non-existing path."}, 2},
        {"itself", 0, 0, {}, 4},
    };
    for (const Case& c : cases) {
        g_asset_errors.clear();
        CallBuiltin("path_append", {c.target, c.source});
        EXPECT_EQ(g_asset_errors, c.messages) << c.name;
        EXPECT_EQ(Real("path_get_number", {0}), c.points_after) << c.name;
    }
    // The points now run 0, 100, 0, 100, which makes three stretches of 100.
    EXPECT_EQ(Real("path_get_length", {0}), 300.0) << "there, back and there again";
    EXPECT_EQ(Real("path_get_length", {3}), -1.0);
    g_asset_errors.clear();
    EXPECT_EQ(Real("path_duplicate", {3}), 0.0);
    EXPECT_EQ(Real("path_delete", {3}), 0.0);
    EXPECT_EQ(g_asset_errors, (std::vector<std::string>{"Trying to duplicate non-existing path.",
                                                  "Trying to delete non-existing path."}));
}

TEST_F(ResourceRows, AssetLookUpsFollowTheirOrders)
{
    struct Case {
        const char* name;
        double index, type;
    };
    // The last number is the type code: 0 for objects, 5 for paths, 6 for scripts, 8 for time
    // lines and -1 for an unknown name.
    const Case cases[] = {
        {"obj_b", 1, 0}, {"pth_line", 0, 5}, {"tl_walk", 1, 8}, {"scr_record", 0, 6}, {"nothing_here", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CallText("asset_get_index", c.name).val, c.index) << c.name;
        EXPECT_EQ(CallText("asset_get_type", c.name).val, c.type) << c.name;
    }
    Code_Constant_AddReal("c_answer", 42);
    EXPECT_EQ(CallText("asset_get_index", "c_answer").val, 42.0) << "a named constant";
    // The index look-up also searches constants, but a constant is no asset and so has no type.
    EXPECT_EQ(CallText("asset_get_type", "c_answer").val, -1.0);
    // The fixture's TearDown does not free constants itself, so the test does it here.
    Code_Constant_Free();
}

TEST(ResourceRowsRegistration, ObjectDepthRowsExistOnlyInFirstGenerationData)
{
    for (bool second : {false, true}) {
        // Empties the registry on every round; otherwise the depth rows from the first round would
        // still be found in the second, where they must be absent.
        Builtin_FreeAll();
        Resource_RegisterRunnerAssets(second);
        int id = -1;
        EXPECT_EQ(Builtin_Find("object_get_depth", &id), !second);
        EXPECT_EQ(Builtin_Find("object_set_depth", &id), !second);
        // A row present in both rounds, which shows that a missing depth row is not just a failed
        // registration.
        EXPECT_TRUE(Builtin_Find("timeline_add", &id));
    }
    Builtin_FreeAll();
}
