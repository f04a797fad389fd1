// Extension packages from the EXTN chunk: the record tree as read, the
// maker's package dropped at preparation, functions found by name and called
// by id, initialisation and finalisation runs, and chunks that are refused.
#include <random>

#include "../runner/fixtures.h"
#include "core/maths/random.h"
#include "manifest.h"
#include "platform/extensions/extensions.h"
#include "platform/extensions/external_functions.h"
#include "platform_test_support.h"
#include "runner/instances/instance.h"
#include "script/code/code.h"
#include "script/code/script.h"

namespace platform_test {
namespace {

// Builds data files from JSON manifests, loads them through Extension_Load and drives the packages
// by id, by name and through their init and final runs. The order is load, Extension_Prepare, then
// calls; with scripts, Script_Prepare comes before Extension_Prepare. Packages and library
// definitions are global state, so the fixture clears both before and after a test. The functions
// that should work are exports of one test library, whose tick and ticks let a test see whether an
// init or final function ran.
const std::string kLib = EXTERNAL_TEST_LIBRARY;

// Three packages: the maker's, one with two files (the second's library does
// not exist), and one whose function shares a name with the first's.
std::string FixtureManifest(const std::string& more = "")
{
    // The text in more lands ahead of the "extensions" key, so it must end with a comma unless it
    // is empty. Ids are distinct across the packages, so the two functions named "add" can be told
    // apart as 2 and 7.
    return "{" + more + R"("extensions": [
  {"name": "VanduGames", "files": [{"file": ")" + kLib + R"(", "init": "maker_init",
    "functions": [{"name": "maker_fn", "external": "add2", "id": 1, "args": ["real", "real"]},
                  {"name": "maker_init", "external": "tick", "id": 8}]}]},
  {"name": "first", "second": "two", "third": "three", "files": [
    {"file": ")" + kLib + R"(", "init": "ext_init", "final": "ext_final", "kind": 1, "functions": [
      {"name": "add", "external": "add2", "id": 2, "kind": 12, "args": ["real", "real"]},
      {"name": "ext_init", "external": "tick", "id": 3},
      {"name": "ext_final", "external": "tick", "id": 4},
      {"name": "wide", "external": "reals16", "id": 5,
       "args": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1]},
      null,
      {"name": "label", "external": "m_22", "id": 9, "result": "string", "args": ["string"]}]},
    {"file": "missing_library.so", "functions": [
      {"name": "lost", "external": "add2", "id": 6, "args": ["real", "real"]}]}]},
  null,
  {"name": "second", "files": [{"file": ")" + kLib + R"(", "functions": [
      {"name": "add", "external": "m_1", "id": 7}]}]}
]})";
}

class Extensions : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        GameData_Reset();
        Extension_Reset();
        DLL_ResizeTable(0);
        // Makes LoadAll hand the EXTN chunk to Extension_Load. It is set after GameData_Reset, the
        // same order the bit-flip test repeats in each round.
        GameData_SetChunkReader(tags::EXTN, Extension_Load);
    }
    void TearDown() override
    {
        Extension_Reset();
        DLL_ResizeTable(0);
        GameData_Reset();
        PlatformTest::TearDown();
    }

    static bool Load(const std::string& manifest) { return LoadAll(BuildDataFile(manifest, ".")); }

    // The result starts at -99, which no fixture function answers, so a call that leaves it alone
    // can be told from one that answers 0. What Extension_CallFunction returned goes to called
    // when the caller asks for it.
    static double Call(int id, std::vector<double> reals, bool* called = nullptr)
    {
        std::vector<RValue> args;
        for (double d : reals) args.push_back(RValue_MakeReal(d));
        Value result(-99.0);
        const bool ok = Extension_CallFunction(id, int(args.size()), args.data(), &result.v);
        if (called) *called = ok;
        return result.Real();
    }
    // Defines ticks anew on each reading, which adds a record to the library table. The count is
    // kept by the library and is not set back here, so tests compare with a reading taken earlier
    // and not with a fixed number.
    static double Ticks()
    {
        const int index = DLL_Define(kLib.c_str(), "ticks", 0, 0, nullptr, false);
        Value result;
        DLL_Call(index, 0, nullptr, &result.v);
        return result.Real();
    }
};

TEST_F(Extensions, EmptyChunkGivesNoPackagesAndOneEmptyTableEntry)
{
    ASSERT_TRUE(Load("{}")) << ErrorText();
    EXPECT_TRUE(Extension_Packages().empty());
    EXPECT_TRUE(Extension_Prepare());
    EXPECT_EQ(Extension_DllIndex(0), -1);
    bool called = true;
    EXPECT_EQ(Call(0, {}, &called), -99);
    EXPECT_FALSE(called);
    EXPECT_EQ(Extension_FindFunction("add"), -1);
    EXPECT_TRUE(Extension_RunInitFunctions());
    EXPECT_TRUE(Extension_RunFinalFunctions());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Extensions, ChunkReadsIntoTheRecordTree)
{
    ASSERT_TRUE(Load(FixtureManifest())) << ErrorText();
    const auto& packages = Extension_Packages();
    ASSERT_EQ(packages.size(), 4u);
    // A null in the manifest keeps its place as a null pointer, so "second" stays at index 3. Code
    // that walks the packages must expect such gaps; preparation makes another one at index 0.
    EXPECT_EQ(packages[2], nullptr);
    const CExtensionPackage& first = *packages[1];
    EXPECT_EQ(first.name, "first");
    EXPECT_EQ(first.second_text, "two");
    EXPECT_EQ(first.third_text, "three");
    ASSERT_EQ(first.files.size(), 2u);
    const CExtensionFile& file = first.files[0];
    EXPECT_EQ(file.file_name, kLib);
    EXPECT_EQ(file.init_function, "ext_init");
    EXPECT_EQ(file.final_function, "ext_final");
    EXPECT_EQ(file.kind, 1u);
    EXPECT_TRUE(file.constants.empty());
    ASSERT_EQ(file.functions.size(), 6u);
    const CExtensionFunction& add = file.functions[0];
    EXPECT_EQ(add.name, "add");
    EXPECT_EQ(add.external_name, "add2");
    EXPECT_EQ(add.id, 2);
    EXPECT_EQ(add.kind, 12);
    EXPECT_EQ(add.arg_count, 2);
    EXPECT_EQ(add.arg_kinds[1], 0);
    // Slots past the argument count hold kExtensionNoKind: add declares two arguments, so slot 2
    // is the first without a kind.
    EXPECT_EQ(add.arg_kinds[2], kExtensionNoKind);
    // Twenty kinds: the first 16 are kept, the count stays 20.
    const CExtensionFunction& wide = file.functions[3];
    EXPECT_EQ(wide.arg_count, 20);
    EXPECT_EQ(wide.arg_kinds[14], 0);
    EXPECT_EQ(wide.arg_kinds[15], 1);
    // A function slot at offset 0 keeps its defaults and stays out of the ids.
    EXPECT_EQ(file.functions[4].id, -1);
    EXPECT_EQ(file.functions[4].arg_count, -1);
    EXPECT_EQ(file.functions[5].result_kind, 1);
}

TEST_F(Extensions, UnnamedPackageGetsATemporaryName)
{
    Random_Seed(7);
    ASSERT_TRUE(Load(R"({"extensions": [{"files": []}]})")) << ErrorText();
    // Seeding again with 7 replays the same sequence, so the load must have taken its number as
    // the first draw after the seed. Another draw made earlier in loading would change the name.
    Random_Seed(7);
    EXPECT_EQ(Extension_Packages()[0]->name, "temp" + std::to_string(Random_Int(999)));
}

TEST_F(Extensions, PreparedFunctionsAreFoundByNameAndCalledById)
{
    ASSERT_TRUE(Load(FixtureManifest())) << ErrorText();
    EXPECT_EQ(Extension_FindFunction("maker_fn"), 1);  // searched until preparation drops it
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(Extension_Packages()[0], nullptr);
    EXPECT_EQ(Extension_FindFunction("maker_fn"), -1);
    EXPECT_EQ(Extension_DllIndex(1), -1);
    EXPECT_EQ(Extension_FindFunction("add"), 2);  // the first package's, not the second's
    EXPECT_EQ(Extension_FindFunction("Add"), -1);
    EXPECT_EQ(Extension_FindFunction("lost"), 6);

    // Here called tells whether the id has a function, not whether library code ran. Id 6 answers
    // true and 0 although its library never loads, while an id without a function answers false
    // and leaves the -99 in place.
    struct Case {
        int id;
        std::vector<double> args;
        bool called;
        double answer;
    };
    const Case cases[] = {
        {2, {1.5, 2.0}, true, 3.5},     // bound
        {7, {}, true, 1},               // the second package's "add" (m_1)
        {2, {1.5}, true, 0},            // another argument count calls nothing
        {5, std::vector<double>(20, 1.0), true, 0},  // 20 arguments: the definition was refused
        {6, {1, 2}, true, 0},           // its library does not load: 0, no error
        {1, {1, 2}, false, -99},        // the maker's function was never defined
        {0, {}, false, -99},            // no function has id 0
        {10, {}, false, -99},           // past the highest id
        {-1, {}, false, -99},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so the check below passes only if Call
        // really wrote it.
        bool called = !c.called;
        EXPECT_EQ(Call(c.id, c.args, &called), c.answer) << c.id;
        EXPECT_EQ(called, c.called) << c.id;
    }
    EXPECT_EQ(Extension_DllIndex(5), -1);
    EXPECT_EQ(Extension_DllIndex(6), -1);

    Value text("in"), result;
    ASSERT_TRUE(Extension_CallFunction(9, 1, &text.v, &result.v));
    EXPECT_EQ(result.Text(), "m_22");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Extensions, NativeCodeCallsThroughTheRegistryIdOfTheName)
{
    ASSERT_TRUE(Load(FixtureManifest())) << ErrorText();
    ASSERT_TRUE(Extension_Prepare());
    int id = -1;
    ASSERT_TRUE(Builtin_Find("add", &id));
    // The registry id is the base plus the function's own id, so "add" gives base + 2: the first
    // package's function wins here as it does in Extension_FindFunction.
    EXPECT_EQ(id, FUNCTION_ID_EXTENSION_BASE + 2);
    Value a(1.25), b(2.0), result;
    RValue* args[2] = {&a.v, &b.v};
    Code_CallBuiltin(nullptr, nullptr, &result.v, 2, id, args);
    EXPECT_EQ(result.Real(), 3.25);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Extensions, InitAndFinalFunctionsRunFromTheirPackagesOnly)
{
    ASSERT_TRUE(Load(FixtureManifest())) << ErrorText();
    ASSERT_TRUE(Extension_Prepare());
    const double before = Ticks();
    EXPECT_TRUE(Extension_RunInitFunctions());
    EXPECT_EQ(Ticks(), before + 1);  // ext_init; maker_init's package is gone
    EXPECT_TRUE(Extension_RunFinalFunctions());
    // ext_final is bound to tick as well, so the second step in the count is the final run.
    EXPECT_EQ(Ticks(), before + 2);
    EXPECT_TRUE(Reports().empty());
}

int g_script_runs = 0;
// Counts a run only when the instances are the expected ones, so a script started with others
// shows up as a missing count in the test that uses it.
RValue* CountRun(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    // The temporary instance: id 0 at (0, 0), both self and other.
    if (self != nullptr && self == other && self->id == 0) ++g_script_runs;
    return result;
}
const NativeCodeRow kScriptRows[1] = {{"zkl_Script_ext_init", &CountRun}};
// ScriptGame receives only the descriptor, so the file's bytes reach it through this global. The
// descriptor keeps a bare pointer into the vector, which must not be changed or resized while the
// game data is in use.
std::vector<uint8_t> g_script_game;
GameDataDescriptor* ScriptGame(GameDataDescriptor* d)
{
    d->data = g_script_game.data();
    d->data_size = g_script_game.size();
    d->code_entry_count = 1;
    d->code_table = kScriptRows;
    return d;
}

TEST_F(Extensions, ScriptOfTheInitNameRunsInsteadOfTheFunction)
{
    // Code 0 refers to the game's only code entry, for which kScriptRows supplies CountRun.
    g_script_game = BuildDataFile(FixtureManifest(R"("scripts": [{"name": "ext_init", "code": 0}],)"), ".");
    GameData_Hooks().get_game_data = ScriptGame;
    ASSERT_TRUE(RunnerLoadGame());
    Code_SetNativeTable(kScriptRows, 1);
    ASSERT_TRUE(GameData_ReadHeader() && LoadGameData()) << ErrorText();
    ASSERT_TRUE(Script_Prepare());
    ASSERT_TRUE(Extension_Prepare());
    g_script_runs = 0;
    const double before = Ticks();
    EXPECT_TRUE(Extension_RunInitFunctions());
    EXPECT_EQ(g_script_runs, 1);
    // An unchanged count shows that the library's function did not run in addition to the script.
    EXPECT_EQ(Ticks(), before);
    EXPECT_TRUE(Extension_RunFinalFunctions());  // ext_final is no script: the function runs
    EXPECT_EQ(Ticks(), before + 1);
    // The calls in Extensions::TearDown name neither the scripts nor the native table, so the test
    // undoes both itself.
    Script_FreeAll();
    Code_SetNativeTable(nullptr, 0);
}

TEST_F(Extensions, MissingInitOrFinalFunctionIsFatal)
{
    const std::string manifest = R"({"extensions": [{"name": "p", "files": [
        {"file": ")" + kLib + R"(", "init": "nowhere", "final": "gone"}]}]})";
    ASSERT_TRUE(Load(manifest)) << ErrorText();
    // Preparation succeeds although neither name exists: they are looked up only when the runs are
    // made, and a failed init run does not keep the final run from reporting its own error.
    ASSERT_TRUE(Extension_Prepare());
    error_sink::ExpectFatal init("Could not locate initialization function nowhere"),
        final("Could not locate finalization function gone");
    EXPECT_FALSE(Extension_RunInitFunctions());
    EXPECT_FALSE(Extension_RunFinalFunctions());
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0].text, "Could not locate initialization function nowhere");
    EXPECT_TRUE(Reports()[0].fatal);
    EXPECT_EQ(Reports()[1].text, "Could not locate finalization function gone");
}

TEST_F(Extensions, MalformedChunksAreRefused)
{
    const std::vector<uint8_t> good = BuildDataFile(FixtureManifest(), ".");
    // Word 0 of the chunk counts the packages and their offsets follow, so word 2 leads to the
    // second one. A package has its file count at +12 and its first file's offset at +16; a file
    // has its function count at +16 and its first function's offset at +20; a function has its id
    // at +4 and its argument count at +20. Reordering the fixture's packages, files or functions
    // moves what these offsets reach.
    const uint64_t package = GetU32(good, WordAt(good, tags::EXTN, 2));  // "first"
    const uint64_t file = GetU32(good, package + 16);
    const uint64_t function = GetU32(good, file + 20);
    // Some values are chosen to wrap in 32 bits. 0xFFFFFFFF four-byte offsets plus the count word
    // make 2^34 bytes, which is 0 in 32 bits, and 0x40000000 four-byte argument kinds make 2^32,
    // also 0. A size check done in 32 bits would let both pass.
    struct Case {
        const char* what;
        uint64_t at;
        uint32_t value;
    } cases[] = {
        {"package count past the chunk", WordAt(good, tags::EXTN, 0), 1000000},
        {"package outside the file", WordAt(good, tags::EXTN, 2), uint32_t(good.size() + 4)},
        {"name outside the strings", package, 4},
        {"file count that wraps", package + 12, 0xFFFFFFFFu},
        {"function count past the chunk", file + 16, 5000},
        {"argument count past the file", function + 20, 0x40000000u},
        {"function id too large for the tables", function + 4, 0x7FFFFFFFu},
        {"file list outside the chunk", package + 12 + 4, 8},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        PutU32(bytes, c.at, c.value);
        EXPECT_FALSE(LoadAll(bytes)) << c.what;
        EXPECT_NE(ErrorText().find("EXTN"), std::string::npos) << c.what << ": " << ErrorText();
        // A refused load must leave nothing behind, even when the maker's package before the
        // damaged one was well formed.
        EXPECT_TRUE(Extension_Packages().empty()) << c.what;
    }
}

TEST_F(Extensions, BitFlippedChunksLoadOrAreRefusedWithoutHarm)
{
    const std::vector<uint8_t> good = BuildDataFile(FixtureManifest(), ".");
    const uint64_t begin = ChunkOffset(good, tags::EXTN) + kChunkHeaderSize;
    // The chunk's length is the last word of its header, just before the body. Flips stay within
    // that many bytes, so they damage the records and not the header or other chunks.
    const uint64_t length = GetU32(good, begin - 4);
    // The fixed seed gives the same flips on each run, so a failing round can be repeated.
    std::mt19937 random(64);
    int loaded = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = good;
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i) bytes[begin + random() % length] ^= uint8_t(1u << (random() % 8));
        GameData_Reset();
        GameData_SetChunkReader(tags::EXTN, Extension_Load);
        // A refusal is a good outcome. The rounds that skip the cleanup at the end of the loop are
        // the refused ones, which hold no packages.
        if (!LoadAll(bytes)) continue;
        ++loaded;
        Extension_Prepare();
        for (const char* name : {"add", "wide", "lost", "label"}) {
            Value text("x"), result;
            RValue args[20];
            for (RValue& a : args) a = text.v;
            // A damaged name gives id -1, which Extension_CallFunction must turn down. The count
            // passed is 0, but the array has twenty filled slots, as many as the widest fixture
            // function declares.
            Extension_CallFunction(Extension_FindFunction(name), 0, args, &result.v);
        }
        Extension_Reset();
        DLL_ResizeTable(0);
    }
    // Without a single accepted chunk the preparation and the calls above would never have been
    // tried.
    EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace platform_test
