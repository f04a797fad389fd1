/*
 * Exercises the registry of built-in functions along three paths: registering records and finding
 * them by name, calling a routine by id through Code_CallBuiltin, and refusing argument counts
 * that a record does not allow. Builtin_Register answers the count after the addition, so tests
 * subtract one to get an id. Several tests expect their first registration to get id 0 and
 * therefore need an empty registry at their start. The routines called here leave what they saw in
 * globals, which a test reads after the call because the argument array is gone by then. Expected
 * fatal errors must be announced with ExpectFatal before the call that raises them.
 */
#include <cstring>
#include <optional>
#include <vector>

#include "core/values/rvalue.h"
#include "script/builtins/builtins_math.h"
#include "script_test_support.h"

namespace {

using error_sink::ExpectFatal;

using BuiltinRegistryTest = ScriptTest;

// Leaves the result as the dispatcher prepared it. It differs from other_noop only in its address,
// which is how tests tell which routine a record holds.
void noop(RValue*, CInstance*, CInstance*, int, RValue*) {}
void other_noop(RValue*, CInstance*, CInstance*, int, RValue*) {}

// Capacity moves in steps of 500: 500 records fit exactly, the next one takes it to 1000, and ids
// handed out before the growth still name the same records.
TEST_F(BuiltinRegistryTest, GrowsBy500AndKeepsIds)
{
    char name[32];
    for (int i = 0; i < 500; ++i) {
        std::snprintf(name, sizeof name, "f%d", i);
        // The answer is the count after the addition, so the record named f7 is announced as 8
        // while its id is 7.
        EXPECT_EQ(Builtin_Register(name, noop, 1, 0), i + 1);
    }
    EXPECT_EQ(Builtin_Capacity(), 500);
    EXPECT_EQ(Builtin_Register("f500", noop, 1, 0), 501);
    EXPECT_EQ(Builtin_Capacity(), 1000);
    // -5 is neither a valid id nor the -1 of a failed lookup, so a lookup that forgets to write
    // its answer is noticed.
    int id = -5;
    EXPECT_TRUE(Builtin_Find("f7", &id));
    EXPECT_EQ(id, 7);
    EXPECT_TRUE(Builtin_Find("f500", &id));
    EXPECT_EQ(id, 500);
    // Freeing gives up the capacity as well as the records, so the next registration starts from
    // id 0 again.
    Builtin_FreeAll();
    EXPECT_EQ(Builtin_Count(), 0);
    EXPECT_EQ(Builtin_Capacity(), 0);
}

// Past the index's first size (extensions registering thousands of
// functions) it grows; every name is still found, a repeated name answers its
// first record, and after a reset the old names are gone and new ones found.
TEST_F(BuiltinRegistryTest, EveryNameIsFoundAcrossIndexGrowthAndAfterAReset)
{
    char name[32];
    // The second round runs on the registry that Builtin_FreeAll emptied. It uses another prefix,
    // so that a stale index entry from the first round cannot pass for a new name.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first registrations" : "after a reset");
        const char* prefix = round == 0 ? "g" : "h";
        constexpr int kNames = 20000;
        // ASSERT rather than EXPECT, since one shifted id would otherwise be reported again for up
        // to 20000 names.
        for (int i = 0; i < kNames; ++i) {
            std::snprintf(name, sizeof name, "%s%d", prefix, i);
            ASSERT_EQ(Builtin_Register(name, noop, 1, 0), i + 1);
        }
        // Repeats of early names, registered after the index grew.
        for (int i = 0; i < 100; ++i) {
            // i * 7 names g0, g7 and so on up to g693, which are registered already. Their second
            // records get ids from 20000 on, while the lookups below must still answer the first
            // ids.
            std::snprintf(name, sizeof name, "%s%d", prefix, i * 7);
            Builtin_Register(name, other_noop, 2, 0);
        }
        int id = -5;
        for (int i = 0; i < kNames; ++i) {
            std::snprintf(name, sizeof name, "%s%d", prefix, i);
            ASSERT_TRUE(Builtin_Find(name, &id)) << name;
            ASSERT_EQ(id, i) << name;
        }
        // This name was never registered, although a record with id 20000 exists: it is the repeat
        // of name 0.
        std::snprintf(name, sizeof name, "%s%d", prefix, kNames);
        EXPECT_FALSE(Builtin_Find(name, &id));
        if (round == 1) {
            EXPECT_FALSE(Builtin_Find("g5", &id)) << "a name from before the reset";
        }
        Builtin_FreeAll();
    }
}

// Two records share one name and get ids 0 and 1. Builtin_Get copies a record's fields out by id,
// skips outputs passed as null, and leaves the outputs alone when the id is out of range.
TEST_F(BuiltinRegistryTest, GetReplaceAndLongNames)
{
    Builtin_Register("ds_grid_get", noop, 3, 7);
    Builtin_Register("ds_grid_get", noop, 2, 1);  // duplicates are not checked
    Builtin_Replace("ds_grid_get", other_noop);
    // Replacing a name that is not registered adds no record: id 2 is still refused further down.
    Builtin_Replace("missing", other_noop);
    const char* name = nullptr;
    BuiltinRoutine routine = nullptr;
    int argc = 0, flag = 0;
    EXPECT_TRUE(Builtin_Get(0, &name, &routine, &argc, &flag));
    EXPECT_STREQ(name, "ds_grid_get");
    EXPECT_EQ(routine, other_noop);
    EXPECT_EQ(argc, 3);
    EXPECT_EQ(flag, 7);
    EXPECT_TRUE(Builtin_Get(1, &name, &routine, &argc, &flag));
    EXPECT_EQ(routine, noop);  // only the first record is replaced

    // The pointer itself is compared below, not its text, which shows that a refused Builtin_Get
    // did not write to name.
    const char* untouched = "keep";
    name = untouched;
    EXPECT_FALSE(Builtin_Get(2, &name, &routine, &argc, &flag));  // id == count
    EXPECT_FALSE(Builtin_Get(-1, &name, &routine, &argc, &flag));
    EXPECT_EQ(name, untouched);
    // Still the count of record 1, left by the last Builtin_Get that succeeded.
    EXPECT_EQ(argc, 2);

    // Of the 100 characters 63 are kept, which makes 64 bytes with the terminator.
    const std::string longName(100, 'n');
    Builtin_Register(longName.c_str(), noop, 0, 0);
    EXPECT_TRUE(Builtin_Get(2, &name, nullptr, nullptr, nullptr));
    EXPECT_EQ(std::strlen(name), 63u);
}

// A name is looked up among scripts first, then extension functions, then the built-in records.
// Each source answers in its own id range: scripts from 100000, extensions from 500000, records
// from 0. scr_move is known to all three and answers 100001, the script; ext_fn has no script and
// answers 500000 + 4.
TEST_F(BuiltinRegistryTest, FindShadowingOrder)
{
    Builtin_Register("floor", noop, 1, 0);
    Builtin_Register("script_execute", noop, BuiltinArgs(1), 0);
    Builtin_Register("ext_fn", noop, 1, 0);
    Builtin_Register("scr_move", noop, 1, 0);
    // The finder also claims scr_move, so that the script has an extension function to win against
    // as well as a record.
    Builtin_SetExtensionFinder([](const char* name) { return std::strcmp(name, "ext_fn") == 0 || std::strcmp(name, "scr_move") == 0 ? 4 : -1; });
    const auto image = DataFileImage::WithScripts({{"scr_other", 0}, {"scr_move", 1}});
    static const NativeCodeRow rows[] = {{"a", nullptr}, {"b", nullptr}};

    // Byte-code game: script_execute has its own id.
    int id = 0;
    // The name is registered as record 1, yet without a native table the lookup answers the
    // reserved id instead of that record.
    EXPECT_TRUE(Builtin_Find("script_execute", &id));
    EXPECT_EQ(id, FUNCTION_ID_SCRIPT_EXECUTE);

    // With a native table set and the image loaded the game counts as native code, and
    // script_execute falls back to its record, id 1.
    Code_SetNativeTable(rows, 2);
    ASSERT_TRUE(image.Load());
    // One lookup and its answer. The id is checked for misses too, because a failed lookup writes
    // -1.
    struct Case {
        const char* name;
        bool found;
        int id;
    };
    const Case cases[] = {
        {"scr_move", true, 100001},       // a script shadows extension and built-in
        {"ext_fn", true, 500004},         // an extension shadows a built-in
        {"floor", true, 0},
        {"script_execute", true, 1},      // native-code game: an ordinary record
        {"Floor", false, -1},             // case-sensitive
        {"", false, -1},
        {nullptr, false, -1},
        {"unknown", false, -1},
    };
    for (const Case& c : cases) {
        // No case expects 12345, so a lookup that leaves id unwritten fails the check whether or
        // not the name is found.
        id = 12345;
        EXPECT_EQ(Builtin_Find(c.name, &id), c.found) << (c.name ? c.name : "(null)");
        EXPECT_EQ(id, c.id) << (c.name ? c.name : "(null)");
    }
}

// References pair a name with an id to fill in, and the null entry ends the table, since no length
// is passed. ceil was registered second and gets 1, floor was first and gets 0, and the unknown
// name gets -1.
TEST_F(BuiltinRegistryTest, ResolvesTheReferenceTable)
{
    Builtin_Register("floor", noop, 1, 0);
    Builtin_Register("ceil", noop, 1, 0);
    // 99 is not an id the test expects, so each of the three references has to be overwritten.
    BuiltinRef refs[] = {{"ceil", 99}, {"nope", 99}, {"floor", 99}};
    BuiltinRef* table[] = {&refs[0], &refs[1], &refs[2], nullptr};
    Builtin_ResolveRefs(table);
    EXPECT_EQ(refs[0].id, 1);
    EXPECT_EQ(refs[1].id, -1);
    EXPECT_EQ(refs[2].id, 0);
}

// --- calls ---

BuiltinFunction* g_seen_inside = nullptr;
// No call passes a negative count, so -1 means that record_call has not run yet.
int g_seen_argc = -1;
// Compared with null after the call and not read through, as it dangles by then; the values are in
// g_seen_values.
RValue* g_seen_args = nullptr;
// The argument values as the routine saw them (the array itself is gone
// once the call returns).
std::vector<RValue> g_seen_values;
// The kind of the result on entry to the routine, which shows what the dispatcher put there before
// running it.
uint32_t g_seen_result_kind = 0;
// Set by the test before it calls the outer routine, whose signature has no room for the id of the
// routine to call in turn.
int g_inner_id = -1;
BuiltinFunction* g_seen_after_inner = nullptr;

// Notes what it was given and writes no result, so whatever the result holds after the call was
// put there by the dispatcher.
void record_call(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    g_seen_inside = CurrentBuiltin;
    g_seen_argc = argc;
    g_seen_args = args;
    g_seen_values.assign(args, args + argc);
    g_seen_result_kind = result->kind;
}

// Reads both arguments through KXGetReal, which reports an argument of the wrong kind under the
// running built-in's name. reads_first_two further down takes the values directly and has no such
// check.
void add_reals(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    result->kind = VALUE_REAL;
    result->val = KXGetReal(args, 0) + KXGetReal(args, 1);
}

// Calls a second built-in while its own call is still running, then looks at CurrentBuiltin again.
// By then it has to point to this routine's record once more, not to the inner one and not to
// null.
void outer_calls_inner(RValue* result, CInstance* self, CInstance* other, int, RValue*)
{
    RValue inner_result = RValue_MakeUndefined();
    Code_CallBuiltin(self, other, &inner_result, 0, g_inner_id, nullptr);
    g_seen_after_inner = CurrentBuiltin;
    result->kind = VALUE_REAL;
    result->val = 1;
}

// For a number the fetcher has to make a text, which lasts no longer than the call. The result is
// read after the call, so it must not depend on that text.
void text_of_first(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetString(result, KXGetString(args, 0));
}

// The call answers the very result pointer it was given. 1.5, 2.25 and their sum 3.75 are exact in
// binary, so a plain comparison is enough. As no built-in was running before, CurrentBuiltin goes
// back to null.
TEST_F(BuiltinRegistryTest, CallCopiesArgumentsAndSetsCurrentBuiltin)
{
    const int id = Builtin_Register("add", add_reals, 2, 0) - 1;
    RValue a = RValue_MakeReal(1.5), b = RValue_MakeReal(2.25);
    // The caller passes an array of pointers, while the routine receives one array of values, so
    // the dispatcher has to gather the arguments first.
    RValue* args[] = {&a, &b};
    RValue result = RValue_MakeUndefined();
    EXPECT_EQ(Code_CallBuiltin(nullptr, nullptr, &result, 2, id, args), &result);
    EXPECT_EQ(result.val, 3.75);
    EXPECT_EQ(CurrentBuiltin, nullptr);
}

// Follows the reference count of a string held by the result: 1 after it is set, 2 with the test's
// own reference, and 1 again once the call has dropped the old result. The routine therefore
// starts with an undefined result instead of the old string.
TEST_F(BuiltinRegistryTest, CallWithNoArgumentsAndAStringResult)
{
    const int id = Builtin_Register("probe", record_call, 0, 0) - 1;
    RValue result = RValue_MakeUndefined();
    RValue_SetString(&result, "held before");
    // Fetched before the call, because the result no longer leads to this record afterwards.
    RValueString* record = result.pString;
    record->refCount++;  // a second holder keeps the record alive to look at
    Code_CallBuiltin(nullptr, nullptr, &result, 0, id, nullptr);
    EXPECT_EQ(g_seen_argc, 0);
    // The caller passed null with a count of 0, and the routine still gets a pointer that is not
    // null.
    EXPECT_NE(g_seen_args, nullptr);
    EXPECT_EQ(g_seen_result_kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);  // the routine wrote nothing
    EXPECT_EQ(record->refCount, 1);             // the result released its reference
    EXPECT_EQ(g_seen_inside->routine, record_call);
    // Gives back the reference taken above, which is the last one, as the count of 1 has just
    // shown.
    record->Release();
}

// BuiltinArgs(0) states a least count of 0 and no largest, so 20 arguments are accepted. Each
// value equals its position, so a swapped or lost argument shows at its index.
TEST_F(BuiltinRegistryTest, ManyArgumentsArriveInOrder)
{
    const int id = Builtin_Register("probe", record_call, BuiltinArgs(0), 0) - 1;
    RValue values[20];
    RValue* args[20];
    for (int i = 0; i < 20; ++i) {
        values[i] = RValue_MakeReal(i);
        args[i] = &values[i];
    }
    RValue result = RValue_MakeUndefined();
    Code_CallBuiltin(nullptr, nullptr, &result, 20, id, args);
    EXPECT_EQ(g_seen_argc, 20);
    // ASSERT, because the loop after it indexes up to 19 and would read past the end if fewer
    // values had arrived.
    ASSERT_EQ(g_seen_values.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(g_seen_values[size_t(i)].val, i);
}

// Through nested calls CurrentBuiltin goes from caller to outer to inner, then back to outer and
// to caller. Each call has to save the pointer it finds and put it back when it ends.
TEST_F(BuiltinRegistryTest, NestedCallsRestoreCurrentBuiltin)
{
    g_inner_id = Builtin_Register("inner", record_call, 0, 0) - 1;
    const int outer = Builtin_Register("outer", outer_calls_inner, 0, 0) - 1;
    // Stands for a built-in that is already running. Its name and address are what matter here; it
    // is not in the registry.
    BuiltinFunction before;
    std::strcpy(before.name, "caller");
    CurrentBuiltin = &before;
    RValue result = RValue_MakeUndefined();
    Code_CallBuiltin(nullptr, nullptr, &result, 0, outer, nullptr);
    EXPECT_STREQ(g_seen_inside->name, "inner");
    EXPECT_STREQ(g_seen_after_inner->name, "outer");
    EXPECT_EQ(CurrentBuiltin, &before);
    // before ends with this test, so the global must not go on pointing to it.
    CurrentBuiltin = nullptr;
}

// Turning 2.5 into the text 2.50 takes scratch memory. The mark after three calls equals the one
// before them, so the scratch does not grow from frame to frame, and the text in the result
// outlives it.
TEST_F(BuiltinRegistryTest, FetcherTextsAreFreedWhenTheCallReturns)
{
    const int id = Builtin_Register("string", text_of_first, 1, 0) - 1;
    RValue number = RValue_MakeReal(2.5);
    RValue* args[] = {&number};
    RValue result = RValue_MakeUndefined();
    const size_t mark = Fetch_ScratchMark();
    // The three calls share one result, so the second and third also replace the string left by
    // the call before.
    for (int frame = 0; frame < 3; ++frame) Code_CallBuiltin(nullptr, nullptr, &result, 1, id, args);
    EXPECT_STREQ(RValue_GetStringText(&result), "2.50");
    EXPECT_EQ(Fetch_ScratchMark(), mark);
    RValue_Free(&result);
}

// The message counts arguments from 1, so the undefined value at index 1 is reported as argument
// 2. The name is that of the registered record, draw_text, although the routine behind it is
// add_reals.
TEST_F(BuiltinRegistryTest, WrongArgumentKindNamesTheBuiltin)
{
    const int id = Builtin_Register("draw_text", add_reals, 2, 0) - 1;
    RValue a = RValue_MakeReal(1), b = RValue_MakeUndefined();
    RValue* args[] = {&a, &b};
    RValue result = RValue_MakeUndefined();
    // Has to exist before the call: without it a fatal error ends the process, as the death test
    // below shows.
    ExpectFatal expect("draw_text argument 2 incorrect type (undefined) expecting a Number (KXGR)");
    Code_CallBuiltin(nullptr, nullptr, &result, 2, id, args);
    ASSERT_EQ(script_errors().size(), 1u);
    EXPECT_EQ(script_errors()[0], "draw_text argument 2 incorrect type (undefined) expecting a Number (KXGR)");
}

// A reference that could not be resolved keeps id -1, and the error for that id gives the name
// from the table passed to Builtin_ResolveRefs. Other unknown ids are reported by number alone.
// The result starts as 5 and ends undefined, so a failed call does not leave an old value behind.
TEST_F(BuiltinRegistryTest, UnresolvedIdIsAFatalErrorNamingTheReference)
{
    Builtin_Register("floor", add_reals, 1, 0);
    BuiltinRef refs[] = {{"floor", 0}, {"draw_sprite_pos", 0}};
    BuiltinRef* table[] = {&refs[0], &refs[1], nullptr};
    Builtin_ResolveRefs(table);
    RValue result = RValue_MakeReal(5);
    ExpectFatal expect("Unknown built-in function", 2);  // the two calls below
    Code_CallBuiltin(nullptr, nullptr, &result, 0, refs[1].id, nullptr);
    // One record is registered, with id 0, so 1 is the first id past the registry.
    Code_CallBuiltin(nullptr, nullptr, &result, 0, 1, nullptr);
    const std::vector<std::string> expected = {"Unknown built-in function draw_sprite_pos (id -1)",
                                               "Unknown built-in function id 1"};
    EXPECT_EQ(script_errors(), expected);
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
}

// Ids from FUNCTION_ID_EXTENSION_BASE on skip the records and go to the installed caller with the
// base taken off, so base + 3 arrives as 3. The result is prepared as a Real 0 here, where a
// registered routine finds undefined.
TEST_F(BuiltinRegistryTest, ExtensionIdsGoToTheInstalledCaller)
{
    Builtin_Register("floor", noop, 1, 0);
    // static lets the lambda below write to it without a capture.
    static int32_t called_index = -1;
    Builtin_SetExtensionCaller([](int32_t index, RValue* result, int argc, RValue* args) {
        called_index = index;
        // The caller finds the Real 0 and copies of the arguments.
        if (result->Kind() == VALUE_REAL && result->val == 0.0 && argc == 1) *result = RValue_MakeReal(args[0].val * 2);
    });
    RValue a = RValue_MakeReal(1.5);
    RValue* args[] = {&a};
    RValue result = RValue_MakeUndefined();
    RValue_SetString(&result, "old");  // released before the call
    Code_CallBuiltin(nullptr, nullptr, &result, 1, FUNCTION_ID_EXTENSION_BASE + 3, args);
    EXPECT_EQ(called_index, 3);
    EXPECT_EQ(result.Kind(), VALUE_REAL);
    EXPECT_EQ(result.val, 3.0);
    EXPECT_TRUE(script_errors().empty());

    // Without a caller the same id is an unknown function, and its message shows the full id
    // 500003, not the index 3.
    Builtin_SetExtensionCaller(nullptr);
    ExpectFatal expect("Unknown built-in function id 500003");
    Code_CallBuiltin(nullptr, nullptr, &result, 1, FUNCTION_ID_EXTENSION_BASE + 3, args);
    EXPECT_EQ(script_errors(), std::vector<std::string> {"Unknown built-in function id 500003"});
}

}  // namespace

// Runs without the fixture, so the error state and the registry are reset by hand. No ExpectFatal
// is set either, so the error takes its real way out and ends the process with
// ERROR_STATUS_RUNTIME; EXPECT_EXIT runs the statement in a child process, which keeps the test
// program alive.
TEST(BuiltinRegistryDeath, UnresolvedIdEndsTheProcess)
{
    Error_Reset();
    Builtin_FreeAll();
    RValue result = RValue_MakeUndefined();
    EXPECT_EXIT(Code_CallBuiltin(nullptr, nullptr, &result, 0, -1, nullptr), ::testing::ExitedWithCode(ERROR_STATUS_RUNTIME),
                "Unknown built-in function id -1");
}

namespace {

// Counts the runs of the routine, which tells a refused call from one that was reported but ran
// all the same.
int g_fixed_reads = 0;
// Reads two arguments without looking at the count, so it relies on its registrations stating a
// least count of 2.
void reads_first_two(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    ++g_fixed_reads;
    RValue_SetReal(result, args[0].val + args[1].val);
}

// Calls that no verifier saw (native code, function values) are held to the
// same least and largest: outside them the routine does not run and the call
// is a runtime error naming the built-in.
TEST_F(BuiltinRegistryTest, ACallOutsideTheStatedCountsIsARuntimeError)
{
    const int id = Builtin_Register("ranged", reads_first_two, BuiltinArgs(2, 3), 0) - 1;
    const int open = Builtin_Register("open_ended", reads_first_two, BuiltinArgs(2), 0) - 1;
    // -9 is none of the values 2, 3 and -1 expected below, so an output that was not written is
    // noticed.
    int least = -9, largest = -9, count = -9;
    ASSERT_TRUE(Builtin_GetCounts(id, &least, &largest));
    Builtin_Get(id, nullptr, nullptr, &count, nullptr);
    EXPECT_EQ(least, 2);
    EXPECT_EQ(largest, 3);
    EXPECT_EQ(count, -1);  // a varying count, as the function value's length shows
    ASSERT_TRUE(Builtin_GetCounts(open, &least, &largest));
    EXPECT_EQ(largest, BUILTIN_NO_LARGEST);

    // Calls that are let through add the first two values, so the result is 3 whether 2, 3 or 5
    // arguments are given.
    RValue values[5] = {RValue_MakeReal(1), RValue_MakeReal(2), RValue_MakeReal(3), RValue_MakeReal(4), RValue_MakeReal(5)};
    RValue* args[5] = {&values[0], &values[1], &values[2], &values[3], &values[4]};
    struct Case {
        int callee, argc;
        const char* error;  // null: the routine runs
    };
    // Covers both sides of each limit: the range of 2 to 3 refuses 1 and 4 and takes 2 and 3,
    // while the open one refuses 1 and still takes 5.
    const Case cases[] = {
        {id, 0, "ranged :: takes 2 to 3 arguments, given 0"},
        {id, 1, "ranged :: takes 2 to 3 arguments, given 1"},
        {id, 2, nullptr},
        {id, 3, nullptr},
        {id, 4, "ranged :: takes 2 to 3 arguments, given 4"},
        {open, 1, "open_ended :: takes at least 2 arguments, given 1"},
        {open, 5, nullptr},
    };
    for (const Case& c : cases) {
        script_errors().clear();
        g_fixed_reads = 0;
        // Optional, so the expectation exists just for cases that must fail and ends with each
        // turn of the loop.
        std::optional<ExpectFatal> expect;
        if (c.error != nullptr) expect.emplace(c.error, 2);  // the call, then Builtin_CheckCount below
        // -1 is neither the sum 3 nor undefined, so a result the call left alone fails in both
        // branches.
        RValue result = RValue_MakeReal(-1);
        Code_CallBuiltin(nullptr, nullptr, &result, c.argc, c.callee, args);
        if (c.error == nullptr) {
            EXPECT_EQ(g_fixed_reads, 1) << c.argc;
            EXPECT_EQ(result.val, 3.0) << c.argc;
            EXPECT_TRUE(script_errors().empty()) << c.argc;
        } else {
            EXPECT_EQ(g_fixed_reads, 0) << c.argc;
            EXPECT_EQ(result.Kind(), VALUE_UNDEFINED) << c.argc;
            ASSERT_EQ(script_errors().size(), 1u) << c.argc;
            EXPECT_NE(script_errors()[0].find(c.error), std::string::npos) << script_errors()[0];
        }
        // Comes after the check for exactly one message, because a refusal here is reported a
        // second time.
        EXPECT_EQ(Builtin_CheckCount(c.callee, c.argc), c.error == nullptr) << c.argc;
    }
}

// The count test of function values and native calls, by id: a fixed count
// refuses fewer (its own routine answers more), a range refuses both sides,
// and an id that names no record (unknown, a script, an extension) passes
// to its own call. Each refusal is one report in the routines' own words.
TEST_F(BuiltinRegistryTest, TheCountTestByIdRefusesAtEveryLimitInTheRoutinesWords)
{
    // The five records cover the ways to state a count: fixed at 0, 1 and 3, open from 0, and a
    // range of 1 to 2.
    const int none = Builtin_Register("takes_none", noop, 0, 0) - 1;
    const int one = Builtin_Register("takes_one", noop, 1, 0) - 1;
    const int three = Builtin_Register("takes_three", noop, 3, 0) - 1;
    const int any = Builtin_Register("takes_any", noop, BuiltinArgs(0), 0) - 1;
    const int ranged = Builtin_Register("takes_range", noop, BuiltinArgs(1, 2), 0) - 1;
    // takes_none fits any count tried here: nothing lies below its fixed 0, and a count above a
    // fixed one passes this test. Builtin_Count() used as an id is one past the last record, so it
    // names none.
    const struct {
        int id, argc;
        const char* error;  // null: the count fits
    } cases[] = {
        {none, 0, nullptr},
        {none, 1, nullptr},
        {one, 0, "takes_one :: takes 1 argument"},
        {one, 1, nullptr},
        {three, 2, "takes_three :: takes 3 arguments"},
        {three, 3, nullptr},
        {three, 4, nullptr},
        {any, 0, nullptr},
        {any, 9, nullptr},
        {ranged, 0, "takes_range :: takes 1 to 2 arguments, given 0"},
        {ranged, 2, nullptr},
        {ranged, 3, "takes_range :: takes 1 to 2 arguments, given 3"},
        {FUNCTION_ID_UNKNOWN, 0, nullptr},
        {Builtin_Count(), 0, nullptr},
        {FUNCTION_ID_SCRIPT_BASE, 0, nullptr},
        {FUNCTION_ID_EXTENSION_BASE + 1, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " argc " << c.argc);
        script_errors().clear();
        std::optional<ExpectFatal> expect;
        // One report is expected, against two in the test before, because here the count is tested
        // without a call.
        if (c.error != nullptr) expect.emplace(c.error);
        EXPECT_EQ(Builtin_CheckCount(c.id, c.argc), c.error == nullptr);
        if (c.error == nullptr) {
            EXPECT_TRUE(script_errors().empty());
        } else {
            ASSERT_EQ(script_errors().size(), 1u);
            EXPECT_NE(script_errors()[0].find(c.error), std::string::npos) << script_errors()[0];
        }
    }
}

// The kinds of the second and third argument as the routine saw them, copied out because the array
// ends with the call.
uint32_t g_optional_kinds[2] = {};
// Reads args[1] and args[2] whatever the count is, which works because both of its registrations
// allow for three arguments.
void reads_optional(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    g_optional_kinds[0] = args[1].Kind();
    g_optional_kinds[1] = args[2].Kind();
}

// Up to its stated largest (or its fixed count), an argument not given
// reads as undefined, whatever the caller's memory held.
TEST_F(BuiltinRegistryTest, OptionalArgumentsNotGivenReadAsUndefined)
{
    const int id = Builtin_Register("optional", reads_optional, BuiltinArgs(1, 3), 0) - 1;
    RValue first = RValue_MakeReal(1);
    // The caller's array has a single entry, so the dispatcher has to fill the other two arguments
    // itself and not read on past its end.
    RValue* args[] = {&first};
    RValue result = RValue_MakeUndefined();
    // Preset to another kind, so that undefined can come only from a run of the routine.
    g_optional_kinds[0] = g_optional_kinds[1] = VALUE_REAL;
    Code_CallBuiltin(nullptr, nullptr, &result, 1, id, args);
    EXPECT_EQ(g_optional_kinds[0], uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(g_optional_kinds[1], uint32_t(VALUE_UNDEFINED));

    // A fixed count given fewer runs with the real count, the rest undefined.
    const int fixed = Builtin_Register("fixed_three", reads_optional, 3, 0) - 1;
    // Set back, or the kinds left by the first call would pass for those of the second.
    g_optional_kinds[0] = g_optional_kinds[1] = VALUE_REAL;
    Code_CallBuiltin(nullptr, nullptr, &result, 1, fixed, args);
    EXPECT_EQ(g_optional_kinds[0], uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(g_optional_kinds[1], uint32_t(VALUE_UNDEFINED));
}

// A registration that states no least count is refused at start-up.
TEST_F(BuiltinRegistryTest, ABareVaryingCountIsRefused)
{
    script_errors().clear();
    ExpectFatal expect("unstated is registered without its least argument count");
    // A bare -1 says that the count varies but not from where. BuiltinArgs states the least count
    // along with it.
    Builtin_Register("unstated", noop, -1, 0);
    ASSERT_EQ(script_errors().size(), 1u);
    EXPECT_NE(script_errors()[0].find("unstated is registered without its least argument count"), std::string::npos);
}

}  // namespace

namespace {

// A script object that is no instance (the global object stands in so).
struct PlainObject : CInstanceBase {
    // A kind other than SCRIPT_OBJECT_INSTANCE is what marks the object as no instance.
    PlainObject() { kind = SCRIPT_OBJECT_INSTANCE + 1; }
    RValue* GetSlot(int32_t) override { return nullptr; }
    int32_t SlotCount() const override { return 0; }
    CInstanceBase* ScopeNext() const override { return nullptr; }
};

}  // namespace

// A routine marked as taking any object, or as never reading self, gets a
// plain object as self unchecked; any other gets none, and a replaced
// routine loses the never-reads mark (its new routine may read self).
TEST_F(BuiltinRegistryTest, SelfPassedUncheckedOnlyWhereMarked)
{
    // Either mark lets self through. Replacing the routine clears the unread mark but not the
    // other, so a record with both marks still passes self after a replacement, while one marked
    // just unread does not.
    const struct {
        const char* name;
        bool any, unread, replaced, asIs;
    } cases[] = {
        {"unmarked", false, false, false, false},     {"any", true, false, false, true},
        {"unread", false, true, false, true},         {"unread then replaced", false, true, true, false},
        {"any then replaced", true, false, true, true}, {"both then replaced", true, true, true, true},
    };
    PlainObject plain;
    // Typed as a pointer to an instance although the object is none, which is the situation
    // Builtin_Self has to sort out.
    CInstance* const self = Object_AsInstance(&plain);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = Builtin_Register(c.name, noop, 0, 0) - 1;
        if (c.any) Builtin_SetSelfAsObject(c.name);
        if (c.unread) Builtin_SetSelfUnread(id);
        // Has to follow the marks, since the point is what a replacement does to a mark already
        // set.
        if (c.replaced) Builtin_Replace(c.name, other_noop);
        EXPECT_EQ(Builtin_Self(Builtin_Record(id), self), c.asIs ? self : nullptr);
    }
    Builtin_SetSelfUnread(Builtin_Count());  // past the registry: nothing
}

// The argument-only family's records pass self unchecked; others do not.
TEST_F(BuiltinRegistryTest, TheArgumentOnlyFamilyReadsNoSelf)
{
    Math_RegisterBuiltins();
    // The counterpart without a mark, registered beside the real family to show that records do
    // not get the mark by default.
    Builtin_Register("reads_self", noop, 0, 0);
    for (const char* name : {"max", "min", "sqrt", "string_length", "array_length_1d", "point_distance", "is_real"}) {
        int id = -1;
        ASSERT_TRUE(Builtin_Find(name, &id)) << name;
        // selfAsIs is a set of bits, and just the unread one is tested, so these records may carry
        // others.
        EXPECT_NE(Builtin_Record(id)->selfAsIs & BUILTIN_SELF_UNREAD, 0) << name;
    }
    int id = -1;
    ASSERT_TRUE(Builtin_Find("reads_self", &id));
    EXPECT_EQ(Builtin_Record(id)->selfAsIs, 0);
}
