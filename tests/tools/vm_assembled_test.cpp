// Assembled byte code run by the interpreter through Code_Execute: the
// entries are written into a data file, loaded and patched by the runner's
// reader, and run with a result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/runner_reset.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "manifest.h"
#include "room/scene/room.h"
#include "room/scene/room_switch.h"
#include "runner/base/command_line.h"
#include "runner/loading/code_chunks.h"
#include "runner/datafile/debug_info.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/datafile/game_options.h"
#include "runner/datafile/language.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/code/code.h"
#include "script/variables/variables.h"
#include "script/vm/vm.h"
#include "../support/error_sink.h"

namespace {

// Keep appends each reported text here and Clean empties it, so a test sees only the reports made
// since its last Load.
std::vector<std::string> g_errors;
// The flag that comes with the text is dropped, so the tests compare the bare message with no mark
// for a fatal one.
void Keep(const char* text, bool) { g_errors.push_back(text); }

struct VMAssembledTest : ::testing::Test {
    // Members rather than locals of Load: GameData_LoadMemory is given a bare pointer into file,
    // and Execute runs entries after Load has returned.
    std::vector<uint8_t> file, debug;

    void SetUp() override
    {
        MemoryManager_Init();
        Clean();
    }
    void TearDown() override { Clean(); }
    // Runs before and after each test and once more inside Load, so a test that loads a second
    // file would also start from empty name tables and an empty error list.
    static void Clean()
    {
        ResetRunnerToProcessStart();
        Room_InstallServices();
        Variable_ResetNames();
        Builtin_FreeAll();
        VM_Reset();
        g_errors.clear();
    }

    // Builds and loads a file whose code entries are `entries` (name, text).
    void Load(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        std::string m = "{\"header\": {\"name\": \"t\", \"bytecode_version\": 16, \"room_order\": [0]}, "
                        "\"rooms\": [{\"name\": \"room0\"}], \"code\": [";
        for (size_t i = 0; i < entries.size(); ++i) {
            std::string text;
            for (char c : entries[i].second) {
                // The text goes into a JSON string, so quotes and backslashes get a backslash and
                // a line break becomes the two characters \n. For example push.s "hi" is written
                // as push.s \"hi\".
                if (c == '"' || c == '\\') text += '\\';
                if (c == '\n') text += "\\n";
                else text += c;
            }
            // The comma goes in front of every entry but the first, which leaves no trailing
            // comma. Names are copied unescaped, so they must hold no quote or backslash.
            m += (i ? ", " : "") + std::string("{\"name\": \"") + entries[i].first + "\", \"text\": \"" + text + "\"}";
        }
        m += "]}";
        file = BuildDataFile(m, "", "", &debug);
        // The reset has to come before the sink and the built-ins are installed, because it would
        // undo that work if it ran later.
        Clean();
        error_sink::Install(Keep);
        Variable_BuiltIn_Init();
        if (!debug.empty()) DebugInfo_Load({debug.begin(), debug.end()});
        // The steps run left to right and stop at the first failure. A failed ASSERT leaves only
        // Load, not the test that called it.
        ASSERT_TRUE(GameData_LoadMemory(file.data(), file.size()) && GameData_ReadHeader() && LoadGameData());
    }

    // Runs entry number index, in the order given to Load, with null for both instances. The
    // result starts as undefined, and the caller must free it when it can hold a string.
    RValue Execute(int index)
    {
        CCode entry(index, 0);
        RValue result = RValue_MakeUndefined();
        Code_Execute(nullptr, nullptr, &entry, &result, 0);
        return result;
    }
};

// The integer returns come back as reals, and 4294967296 is 2 to the 32nd, so a cut to 32 bits
// would show as 0. In loop, dup.i keeps a copy of the counter because the comparison uses one up;
// the branch is taken while the counter is below 100, so 100 is left for ret.i.
TEST_F(VMAssembledTest, EachReturnTypeReachesTheResultWithItsKind)
{
    Load({{"ret_d", "push.d 2.5\nret.d\n"},
          {"ret_i", "push.int32 -7\nret.i\n"},
          {"ret_l", "push.int64 4294967296\nret.l\n"},
          {"ret_b", "push.bool true\nret.b\n"},
          {"ret_s", "push.s \"hi\"\nret.s\n"},
          {"ret_v", "push.int32 9\nconv.i.v\nret.v\n"},
          {"ret_e", "ret.e\n"},
          {"loop", "push.i 0\ntop:\npush.i 1\nadd.i.i\ndup.i\npush.int32 100\nset.lt.i.i\nbt top\nret.i\n"}});
    struct Expect {
        uint32_t kind;
        double value;
    };
    // Row i belongs to entry i above. The 0 in the string and undefined rows is a filler that is
    // not compared.
    const Expect expected[] = {{VALUE_REAL, 2.5}, {VALUE_REAL, -7},        {VALUE_REAL, 4294967296.0},
                               {VALUE_BOOL, 1},   {VALUE_STRING, 0},       {VALUE_REAL, 9},
                               {VALUE_UNDEFINED, 0}, {VALUE_REAL, 100}};
    for (int i = 0; i < 8; ++i) {
        RValue r = Execute(i);
        EXPECT_EQ(r.kind, expected[i].kind) << i;
        if (r.kind == VALUE_STRING) {
            EXPECT_STREQ(RValue_GetStringText(&r), "hi");
        } else if (r.kind != VALUE_UNDEFINED) {
            EXPECT_EQ(r.val, expected[i].value) << i;
        }
        RValue_Free(&r);
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(g_errors.empty()) << g_errors.front();
}

TEST_F(VMAssembledTest, UnsetVariablesAndBuiltinIndicesReportTheirTexts)
{
    Load({{"read_local", "push.l local.tmp\nret.v\n"},
          {"read_global", "push.g global.points\nret.v\n"},
          {"read_builtin", "push.b builtin.#9999\nret.v\n"},
          {"index_check", "push.int32 32000\nbreak.e -1\nret.i\n"}});
    const char* reports[] = {"local variable tmp(100000, -2147483648) not set before reading it.",
                             "global variable name 'points' index (100000) not set before reading it.",
                             "Invalid byte code in read_builtin at offset 0: push.b names built-in variable 9999",
                             "Array index must be < 32000"};
    for (int i = 0; i < 4; ++i) {
        // Made anew for each entry and gone at the end of the turn, so each expected report is
        // tied to the one entry that must raise it.
        error_sink::ExpectFatal expect(reports[i]);
        Execute(i);
    }
    // Stops here if the count differs, since the lines below index four elements. The third text
    // is compared whole here, while the list above holds only its beginning.
    ASSERT_EQ(g_errors.size(), 4u);
    EXPECT_EQ(g_errors[0], "local variable tmp(100000, -2147483648) not set before reading it.");
    EXPECT_EQ(g_errors[1], "global variable name 'points' index (100000) not set before reading it.");
    EXPECT_EQ(g_errors[2], "Invalid byte code in read_builtin at offset 0: push.b names built-in variable 9999, which "
                           "does not exist");
    EXPECT_EQ(g_errors[3], "Array index must be < 32000");
}

}  // namespace
