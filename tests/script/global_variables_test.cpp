// Global variables: reads and writes by id on the global object, the scope
// chain, the global flags and the saved-game section.
#include "variables_test_support.h"

namespace {

void noop_routine(RValue*, CInstance*, CInstance*, int, RValue*) {}

// The object services as fakes: function references are recorded Ptr
// values; an accessor pair is any object whose first slot holds 77.
struct FakeHooks {
    static int& pushes()
    {
        static int n = 0;
        return n;
    }
    static void Install()
    {
        pushes() = 0;
        ScriptObjectHooks hooks;
        hooks.pushContainer = [](void*) { ++pushes(); };
        hooks.popContainer = [] {};
        hooks.newBuiltinRef = [](RValue* out, BuiltinRoutine routine) {
            out->ptr = reinterpret_cast<void*>(routine);
            out->kind = VALUE_PTR;
        };
        ScriptObject_SetHooks(hooks);
    }
};

class GlobalVariablesTest : public VariablesTest {
protected:
    FakeObject global{4};

    void SetUp() override
    {
        VariablesTest::SetUp();
        Variable_BuiltIn_Init();
        Variable_InitNameTables(4, 4, 0);
        Variable_Define("gold", VARIABLE_SCOPE_GLOBAL, 0);
        Variable_Define("names", VARIABLE_SCOPE_GLOBAL, 1);
        Variable_Define("show_message", VARIABLE_SCOPE_GLOBAL, 2);
        Variable_Define("mode", VARIABLE_SCOPE_GLOBAL, 3);
        Variable_SetGlobalObject(&global);
        Builtin_Register("show_message", noop_routine, 1, 0);
        FakeHooks::Install();
    }
    void TearDown() override
    {
        Variable_SetGlobalObject(nullptr);
        VariablesTest::TearDown();
    }
};

TEST_F(GlobalVariablesTest, ReadsAndWritesById)
{
    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(Variable_GetGlobal(100000, ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.Kind(), VALUE_UNSET);

    RValue v = RValue_MakeReal(12);
    Variable_SetGlobal(100000, ARRAY_INDEX_NO_INDEX, &v);
    EXPECT_TRUE(Variable_GetGlobal(100000, ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.val, 12.0);
    EXPECT_EQ(global.slots[0].flags & 7u, 7u);  // first write: attributes 7
    EXPECT_EQ(FakeHooks::pushes(), 1);            // inside a container scope

    // Later writes keep the attributes the slot has.
    global.slots[0].flags = FLAG_ENUMERABLE;
    v = RValue_MakeReal(13);
    Variable_SetGlobal(100000, ARRAY_INDEX_NO_INDEX, &v);
    EXPECT_EQ(global.slots[0].flags & 7u, FLAG_ENUMERABLE);
    EXPECT_EQ(global.slots[0].val, 13.0);

    // Out of the global object's slots: nothing read or written.
    EXPECT_FALSE(Variable_GetGlobal(100004, ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_FALSE(Variable_GetGlobal(99999, ARRAY_INDEX_NO_INDEX, &out));
    Variable_SetGlobal(99000, ARRAY_INDEX_NO_INDEX, &v);
}

TEST_F(GlobalVariablesTest, ArraysKeepTheirOwnerAfterAttributesAreRestored)
{
    RValue element = RValue_MakeReal(1);
    Variable_SetGlobal(100001, 0, &element);
    Variable_SetGlobal(100001, 1, &element);
    RValue* slot = &global.slots[1];
    ASSERT_EQ(slot->Kind(), VALUE_ARRAY);
    RValueArray* record = slot->pArray;
    EXPECT_TRUE(RValueArray_IsOwner(record, slot));
    EXPECT_EQ(slot->flags & 7u, 7u);

    // A reader shares the record; the owner still writes in place.
    RValue copy = RValue_MakeUndefined();
    EXPECT_TRUE(Variable_GetGlobal(100001, ARRAY_INDEX_NO_INDEX, &copy));
    element = RValue_MakeReal(2);
    Variable_SetGlobal(100001, 1, &element);
    EXPECT_EQ(slot->pArray, record);
    RValue_Free(&copy);
}

TEST_F(GlobalVariablesTest, UnassignedGlobalNamedLikeABuiltinReadsAsAReference)
{
    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(Variable_GetGlobal(100002, ARRAY_INDEX_NO_INDEX, &out));
    ASSERT_EQ(out.Kind(), VALUE_PTR);
    EXPECT_EQ(out.ptr, reinterpret_cast<void*>(&noop_routine));

    // Assigned, it reads its value.
    RValue v = RValue_MakeReal(3);
    Variable_SetGlobal(100002, ARRAY_INDEX_NO_INDEX, &v);
    EXPECT_TRUE(Variable_GetGlobal(100002, ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.Kind(), VALUE_REAL);
}

TEST_F(GlobalVariablesTest, TheScopeChain)
{
    FakeObject behind(4);
    global.next = &behind;
    behind.slots[3] = RValue_MakeReal(40);
    behind.slots[3].flags = FLAG_ENUMERABLE;  // not configurable

    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(Variable_GetGlobalScoped(100003, ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.val, 40.0);

    // A write goes to the object that holds the name.
    RValue v = RValue_MakeReal(41);
    Variable_SetGlobalScoped(100003, ARRAY_INDEX_NO_INDEX, &v);
    EXPECT_EQ(behind.slots[3].val, 41.0);
    EXPECT_EQ(global.slots[3].Kind(), VALUE_UNSET);
    EXPECT_EQ(behind.slots[3].flags & 7u, FLAG_ENUMERABLE);

    // A name nobody holds is created on the head.
    Variable_SetGlobalScoped(100000, ARRAY_INDEX_NO_INDEX, &v);
    EXPECT_EQ(global.slots[0].val, 41.0);
    EXPECT_EQ(global.slots[0].flags & 7u, 7u);

    // Delete: non-configurable refuses, a missing name answers true.
    EXPECT_FALSE(Variable_DeleteGlobalScoped(100003, ARRAY_INDEX_NO_INDEX));
    EXPECT_EQ(behind.slots[3].val, 41.0);
    EXPECT_TRUE(Variable_DeleteGlobalScoped(100001, ARRAY_INDEX_NO_INDEX));
    EXPECT_TRUE(Variable_DeleteGlobalScoped(100000, ARRAY_INDEX_NO_INDEX));
    EXPECT_EQ(global.slots[0].Kind(), VALUE_UNSET);

    // Unset everywhere, named like a built-in: a function reference. The
    // chain names ids by member id (the instance names), not the global table.
    Variable_GetGlobalScoped(100002, ARRAY_INDEX_NO_INDEX, &out);
    EXPECT_EQ(out.Kind(), VALUE_UNSET);
    Variable_Define("show_message", VARIABLE_SCOPE_SELF, 2);
    EXPECT_TRUE(Variable_GetGlobalScoped(100002, ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.Kind(), VALUE_PTR);
}

// An element read or delete passes over the head's Unset slot to the array
// the next object holds, without the report of indexing a non-array.
TEST_F(GlobalVariablesTest, AnElementOfTheScopeChainPassesOverUnsetSlots)
{
    FakeObject behind(4);
    global.next = &behind;
    RValue element = RValue_MakeReal(5);
    RValue_ArraySet(&behind.slots[1], &element, 0);
    element = RValue_MakeReal(6);
    RValue_ArraySet(&behind.slots[1], &element, 1);
    script_errors().clear();

    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(Variable_GetGlobalScoped(100001, 1, &out));
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.val, 6.0);
    Variable_DeleteGlobalScoped(100001, 0);
    EXPECT_TRUE(script_errors().empty()) << script_errors().front();
    EXPECT_EQ(global.slots[1].Kind(), VALUE_UNSET);
    global.next = nullptr;
}

TEST_F(GlobalVariablesTest, GlobalFlags)
{
    EXPECT_EQ(Variable_GetGlobalFlag(100000), 0);
    Variable_InitGlobalFlags();
    const int32_t ids[] = {100000, 109999, 110000, 99999, -5, INT32_MIN};
    for (int32_t id : ids) EXPECT_EQ(Variable_GetGlobalFlag(id), 0) << id;
    Variable_BuiltIn_Free();  // frees the flags with the registry
    EXPECT_EQ(Variable_GetGlobalFlag(100000), 0);
}

// Fills the four globals with a real, a two-row array, a string and unset.
void fill_globals(FakeObject& global)
{
    global.slots[0] = RValue_MakeReal(2.5);
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "sword");
    RValue number = RValue_MakeReal(7);
    RValue_ArraySet(&global.slots[1], &text, 0);
    RValue_ArraySet(&global.slots[1], &number, 32001);
    RValue_SetString(&global.slots[2], "duel");
    global.slots[2].flags = FLAG_ENUMERABLE;
    RValue_Free(&text);
}

TEST_F(GlobalVariablesTest, SaveAndLoadRestoreEveryGlobalAndTheFlags)
{
    fill_globals(global);
    Variable_InitGlobalFlags();
    MemoryBuffer buffer;
    Variable_SaveGlobals(&buffer);
    // count, 4 values, flag count, 10000 flags of 4 bytes
    EXPECT_GT(buffer.bytes.size(), 40000u);

    for (RValue& v : global.slots) {
        RValue_Free(&v);
        v = RValue_MakeReal(-1);
    }
    buffer.position = 0;
    ASSERT_TRUE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(buffer.BytesLeft(), 0);
    EXPECT_EQ(global.slots[0].val, 2.5);
    ASSERT_EQ(global.slots[1].Kind(), VALUE_ARRAY);
    EXPECT_TRUE(RValueArray_IsOwner(global.slots[1].pArray, &global.slots[1]));
    RValue out = RValue_MakeUndefined();
    ASSERT_TRUE(RValue_ArrayGet(&out, &global.slots[1], 0));
    EXPECT_STREQ(RValue_GetStringText(&out), "sword");
    RValue_Free(&out);
    ASSERT_TRUE(RValue_ArrayGet(&out, &global.slots[1], 32001));
    EXPECT_EQ(out.val, 7.0);
    EXPECT_STREQ(RValue_GetStringText(&global.slots[2]), "duel");
    EXPECT_EQ(global.slots[3].Kind(), VALUE_UNSET);
    EXPECT_EQ(Variable_GetGlobalFlag(100000), 0);
}

TEST_F(GlobalVariablesTest, SavedFlagsComeBack)
{
    // A saved game with one flag set, written by hand.
    MemoryBuffer buffer;
    buffer.WriteInt32(4);
    for (int i = 0; i < 4; ++i) {
        RValue v = RValue_MakeReal(i);
        EXPECT_TRUE(RValue_WriteToBuffer(&v, &buffer));
    }
    buffer.WriteInt32(3);
    buffer.WriteInt32(0);
    buffer.WriteInt32(5);  // anything true
    buffer.WriteInt32(0);
    buffer.position = 0;
    ASSERT_TRUE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(global.slots[3].val, 3.0);
    EXPECT_EQ(Variable_GetGlobalFlag(100000), 0);
    EXPECT_EQ(Variable_GetGlobalFlag(100001), 1);
    EXPECT_EQ(Variable_GetGlobalFlag(100003), 0);  // beyond the loaded table
}

TEST_F(GlobalVariablesTest, LoadRefusesAnotherFormatOrShortData)
{
    fill_globals(global);
    Variable_InitGlobalFlags();
    MemoryBuffer saved;
    Variable_SaveGlobals(&saved);

    // Another number of globals: reported, false, nothing changed.
    MemoryBuffer other;
    other.WriteInt32(5);
    other.bytes.insert(other.bytes.end(), saved.bytes.begin() + 4, saved.bytes.end());
    other.position = 0;
    global.slots[0] = RValue_MakeReal(99);
    {
        error_sink::ExpectFatal expect("Save game format has changed");
        EXPECT_FALSE(Variable_LoadGlobals(&other));
    }
    ASSERT_EQ(script_errors().size(), 1u);
    EXPECT_EQ(script_errors()[0], "Save game format has changed");
    EXPECT_EQ(global.slots[0].val, 99.0);

    // Cut anywhere: false, nothing changed.
    const size_t cuts[] = {2, 10, 30, saved.bytes.size() - 1};
    for (size_t cut : cuts) {
        MemoryBuffer shortened;
        shortened.bytes.assign(saved.bytes.begin(), saved.bytes.begin() + static_cast<long>(cut));
        EXPECT_FALSE(Variable_LoadGlobals(&shortened)) << cut;
        EXPECT_EQ(global.slots[0].val, 99.0) << cut;
        EXPECT_STREQ(RValue_GetStringText(&global.slots[2]), "duel") << cut;
    }

    // A flag count larger than the data that follows.
    MemoryBuffer huge;
    huge.WriteInt32(4);
    for (int i = 0; i < 4; ++i) {
        RValue v = RValue_MakeReal(0);
        RValue_WriteToBuffer(&v, &huge);
    }
    huge.WriteInt32(0x7FFFFFFF);
    huge.position = 0;
    EXPECT_FALSE(Variable_LoadGlobals(&huge));
    EXPECT_EQ(global.slots[0].val, 99.0);
}

}  // namespace
