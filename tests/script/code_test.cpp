/*
 * Runs code entries in their three forms: a native function from an installed table, a stored
 * constant, and byte code handled through a set of callbacks. The native rows or callbacks must be
 * installed before an entry is constructed, because construction looks up its name and its
 * function or buffer there. File-level counters and a captured pointer record what was called, and
 * tests that compare exact counts reset them first. Other tests cover the linked list of live
 * entries and the growing table that finds entries by slot.
 */
#include "core/values/rvalue.h"
#include "script_test_support.h"

namespace {

using CodeTest = ScriptTest;

int g_event_runs = 0;
// Starts as a non-null marker, so finding null later proves that the function ran and was handed
// null.
RValue* g_event_result = reinterpret_cast<RValue*>(1);

RValue* event_function(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    ++g_event_runs;
    g_event_result = result;
    return result;
}

// The row count matters: it is the first capacity that the code table test expects.
NativeCodeRow g_rows[185];

void install_rows()
{
    for (auto& row : g_rows) row = {"zkl_Object_obj_a_Create_0", event_function};
    Code_SetNativeTable(g_rows, 185);
}

TEST_F(CodeTest, NativeEntryRunsItsFunctionWithSelfAndOtherOnly)
{
    install_rows();
    g_event_runs = 0;
    CCode entry(3, 1);
    EXPECT_EQ(entry.kind, CODE_KIND_RUN_FLAGGED);
    EXPECT_STREQ(entry.name, "zkl_Object_obj_a_Create_0");
    EXPECT_STREQ(entry.sourceText, "");
    EXPECT_EQ(entry.native, &g_rows[3]);
    RValue result = RValue_MakeReal(77);
    // The caller's result pointer is not passed on to the native function, which gets null
    // instead. That is why 77 survives the call.
    EXPECT_TRUE(Code_ExecuteChecked(nullptr, nullptr, &entry, &result, 1));
    EXPECT_EQ(g_event_runs, 1);
    EXPECT_EQ(g_event_result, nullptr);
    EXPECT_EQ(result.val, 77);  // never written

    // With execution switched off the call still reports success, but the run count stays at 1.
    CodeExecutionEnabled = false;  // -oldexec
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &entry, &result, 1));
    EXPECT_EQ(g_event_runs, 1);
}

TEST_F(CodeTest, ListHoldsEntriesOfCodeIdZeroOrMore)
{
    install_rows();
    const int before = Code_ListCount();
    {
        // A negative code id leaves the entry unnamed and out of the list.
        CCode none(-1, 0);
        EXPECT_EQ(Code_ListCount(), before);
        EXPECT_EQ(none.name, nullptr);
        CCode a(0, 0), b(1, 0);
        EXPECT_EQ(Code_ListCount(), before + 2);
        EXPECT_EQ(Code_ListHead(), &b);  // newest first
        EXPECT_EQ(b.next, &a);
    }
    EXPECT_EQ(Code_ListCount(), before);
}

TEST_F(CodeTest, ConstantEntryCopiesItsValueEachRun)
{
    // Id -1 avoids any table lookup, so the kind and value can be set by hand.
    CCode entry(-1, 0);
    entry.kind = CODE_KIND_CONSTANT;
    RValue_SetString(&entry.constantValue, "const");
    RValue first = RValue_MakeUndefined(), second = RValue_MakeReal(1);
    Code_Execute(nullptr, nullptr, &entry, &first, 0);
    Code_Execute(nullptr, nullptr, &entry, &second, 0);
    // The string is shared, not duplicated: one reference from the entry and one from each of the
    // two results.
    EXPECT_EQ(entry.constantValue.pString->refCount, 3);
    EXPECT_STREQ(RValue_GetStringText(&second), "const");
    RValue_Free(&first);
    RValue_Free(&second);
}

TEST_F(CodeTest, CodeTableGrowsFromTheGamesEntryCount)
{
    install_rows();
    EXPECT_EQ(CodeTable_Add(5, 0), 0);
    EXPECT_EQ(CodeTable_Capacity(), 185);
    for (int i = 1; i < 185; ++i) CodeTable_Add(i, 0);
    // Slots 0 to 184 are full, so this add forces growth by about half, from 185 to 278. The slot
    // is counted even though its id is -1.
    EXPECT_EQ(CodeTable_Add(-1, 0), 185);
    EXPECT_EQ(CodeTable_Capacity(), 278);
    EXPECT_EQ(Code_GetByIndex(185), nullptr);  // code id -1: empty slot
    EXPECT_EQ(Code_GetByIndex(186), nullptr);  // index == count
    EXPECT_EQ(Code_GetByIndex(-1), nullptr);
    ASSERT_NE(Code_GetByIndex(0), nullptr);
    // The entry's index is the code id given to CodeTable_Add, here 5, not its slot 0.
    EXPECT_EQ(Code_GetByIndex(0)->index, 5);
}

TEST_F(CodeTest, CodeTableWithoutCodeStoresNothing)
{
    EXPECT_EQ(CodeTable_Add(3, 0), 0);  // byte-code game without a CODE chunk
    EXPECT_EQ(Code_GetByIndex(0), nullptr);
}

// A fake byte-code chunk: code id n has n bytes of code.
struct FakeBuffer {
    int size;
};
int g_executed = 0;
int g_freed = 0;

// Supplies callbacks that treat the opaque buffer pointer as a FakeBuffer. The casts hold because
// build creates the object and the other callbacks here cast it back to the same type.
ByteCodeServices fake_byte_code()
{
    ByteCodeServices s;
    s.entryCount = [] { return 4; };
    s.build = [](CCode* entry, int id) {
        entry->code = reinterpret_cast<VMBuffer*>(new FakeBuffer{id});
        entry->name = "zkl_Script_fake";
    };
    s.hasCode = [](const VMBuffer* code) { return reinterpret_cast<const FakeBuffer*>(code)->size > 0; };
    s.execute = [](CInstance*, CInstance*, CCode*, RValue* result, int) {
        ++g_executed;
        result->kind = VALUE_REAL;
        result->val = 9;
    };
    s.freeBuffer = [](VMBuffer* code) {
        ++g_freed;
        delete reinterpret_cast<FakeBuffer*>(code);
    };
    return s;
}

TEST_F(CodeTest, ByteCodeEntriesRunThroughTheInterpreter)
{
    Code_SetByteCodeServices(fake_byte_code());
    g_executed = g_freed = 0;
    {
        // Ids 0 to 3 exist. Entry 0 gets a buffer of size 0 and is skipped when run, entry 2 runs,
        // and id 9 is out of range and gets no buffer.
        CCode empty(0, 0), full(2, 0), outside(9, 0);
        EXPECT_STREQ(full.name, "zkl_Script_fake");
        EXPECT_EQ(outside.code, nullptr);
        RValue result = RValue_MakeUndefined();
        Code_Execute(nullptr, nullptr, &empty, &result, 0);
        EXPECT_EQ(g_executed, 0);
        EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
        Code_Execute(nullptr, nullptr, &full, &result, 0);
        EXPECT_EQ(g_executed, 1);
        EXPECT_EQ(result.val, 9);
    }
    // Destroying the entries frees two buffers: the empty one counts as well, and the out-of-range
    // entry has none to free.
    EXPECT_EQ(g_freed, 2);
}

TEST_F(CodeTest, ExecutionClearsTheErrorRaisedFlag)
{
    install_rows();
    CCode entry(0, 0);
    // A flag left over from earlier code must not look like an error of this run, so it is set by
    // hand before the call.
    Error_State().raised = true;
    RValue result = RValue_MakeUndefined();
    Code_Execute(nullptr, nullptr, &entry, &result, 0);
    EXPECT_FALSE(Error_State().raised);
}

}  // namespace
