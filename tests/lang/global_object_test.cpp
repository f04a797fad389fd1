// The global object as the variable code sees it: global slots in its name
// map, function references for unassigned globals named like built-ins, and
// instances of the object layer as self of variable reads and writes.
#include "lang_test_support.h"

namespace {

void draw_routine(RValue*, CInstance*, CInstance*, int, RValue*) {}

class GlobalObjectTest : public LangTest {
protected:
    KXObjectBase* global = nullptr;

    void SetUp() override
    {
        LangTest::SetUp();
        Variable_InitNameTables(3, 3, 0);
        Variable_Define("lives", VARIABLE_SCOPE_GLOBAL, 0);
        Variable_Define("draw_sprite", VARIABLE_SCOPE_GLOBAL, 1);
        Builtin_Register("draw_sprite", draw_routine, 4, 0);
        global = GlobalObject_Create(3);
    }
};

TEST_F(GlobalObjectTest, GlobalsLiveInTheGlobalObject)
{
    RValue v = RValue_MakeReal(3);
    Variable_SetGlobal(100000, ARRAY_INDEX_NO_INDEX, &v);
    ASSERT_NE(global->map, nullptr);
    EXPECT_EQ(global->GetSlot(0)->val, 3.0);
    EXPECT_EQ(global->GetSlot(0)->flags, 7u);
    EXPECT_EQ(global->FindSlot("lives"), global->GetSlot(0));  // by name, through the global table

    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(Variable_GetGlobal(100000, ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.val, 3.0);

    // The same slot as self of a variable read.
    EXPECT_TRUE(Variable_GetValue(Object_AsInstance(global), 100000, ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.val, 3.0);
    EXPECT_FALSE(Variable_GetValue(Object_AsInstance(global), 100003, ARRAY_INDEX_NO_INDEX, &out));
}

TEST_F(GlobalObjectTest, UnassignedBuiltinNameGivesAFunctionReference)
{
    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(Variable_GetGlobal(100001, ARRAY_INDEX_NO_INDEX, &out));
    ASSERT_EQ(out.Kind(), VALUE_OBJECT);
    ASSERT_EQ(out.pObj->kind, OBJECT_KIND_FUNCTION);
    EXPECT_EQ(static_cast<CScriptRef*>(out.pObj)->routine, &draw_routine);
    EXPECT_STREQ(RValue_KindName(&out), "method");
    EXPECT_EQ(global->GetSlot(1)->Kind(), VALUE_UNSET);  // nothing stored
}

TEST_F(GlobalObjectTest, ResetForgetsTheGlobalObject)
{
    ScriptObjects_Reset();
    EXPECT_EQ(GlobalObject_Get(), nullptr);
    EXPECT_EQ(Variable_GlobalObject(), nullptr);
    EXPECT_EQ(GC_ObjectTable().used, 0);
    RValue out = RValue_MakeReal(1);
    EXPECT_FALSE(Variable_GetGlobal(100000, ARRAY_INDEX_NO_INDEX, &out));
}

}  // namespace
