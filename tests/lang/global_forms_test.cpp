// The interpreter's forms for globals over the object layer's global object:
// the cells they keep follow the global object when a member is deleted,
// when it releases its members and when it is made again; every read and
// write answers as each instruction's own handler does (the checked
// dispatch), a global holding an accessor pair among them.
#include <string>

#include "../script/vm_test_support.h"
#include "lang/objects/global_object.h"
#include "lang/runtime/interpreter_ops.h"
#include "object_model_support.h"

namespace global_forms {

using vmtest::Code;
using vmtest::Op;

constexpr uint32_t kPlainRef = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;

Code& PushGlobal(Code& c, int16_t scope, int32_t id) { return c.W(Op(0xC0, VM_VARIABLE, 0, uint16_t(scope))).W(kPlainRef | uint32_t(id)); }
Code& PopGlobal(Code& c, int32_t id) { return c.W(Op(0x45, VM_VARIABLE, VM_VARIABLE, uint16_t(-5))).W(kPlainRef | uint32_t(id)); }

// What a run answered: its value, or its error's text.
std::string Run(const Code& code, bool checked)
{
    // The reports are compared between the two dispatches.
    error_sink::AllowFatal compared(vmtest::kComparedErrors);
    VMBuffer* buffer = code.Buffer();
    buffer->locals = 1;
    lang_errors().clear();
    VM_SetStackChecks(checked);
    RValue result = RValue_MakeUndefined();
    VM_ExecBuffer(buffer, "globals", nullptr, nullptr, &result);
    VM_SetStackChecks(false);
    VMBuffer_Free(buffer);
    std::string answer = !lang_errors().empty()           ? "error: " + lang_errors().front()
                         : result.Kind() == VALUE_REAL    ? std::to_string(result.val)
                         : result.Kind() == VALUE_OBJECT  ? "object"
                                                          : "kind " + std::to_string(result.Kind());
    RValue_Free(&result);
    return answer;
}

// The plain dispatch's answer, which the checked one gives too.
std::string Both(const Code& code)
{
    const std::string plain = Run(code, false);
    EXPECT_EQ(plain, Run(code, true));
    return plain;
}

void getter_answering_42(RValue* result, CInstance*, CInstance*, int, RValue*) { *result = RValue_MakeReal(42.0); }

}  // namespace global_forms

namespace {

using namespace global_forms;

class GlobalFormsTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        VM_Reset();
        VM_StackPool_Reset();
    }
    void TearDown() override
    {
        VM_Reset();
        VM_StackPool_Reset();
        ObjectModelTest::TearDown();
    }
};

TEST_F(GlobalFormsTest, TheCellsFollowDeletedMembersReleasedMembersAndANewGlobalObject)
{
    const int32_t lives = Variable_Define("lives", VARIABLE_SCOPE_GLOBAL, 2);
    Code write, read, both;
    PopGlobal(write.PushD(6).Conv(VM_DOUBLE, VM_VARIABLE), lives).PushD(0).Ret(VM_DOUBLE);
    PushGlobal(read, -5, lives).Ret(VM_VARIABLE);
    PushGlobal(PopGlobal(both.PushD(6).Conv(VM_DOUBLE, VM_VARIABLE), lives), -5, lives).Ret(VM_VARIABLE);
    const std::string unset = "error: Variable global.lives(100002, -2147483648) not set before reading it.";

    EXPECT_EQ(Both(both), "6.000000");
    EXPECT_EQ(GlobalObject_Get()->FindSlot("lives")->flags & ATTRIBUTE_MASK, ATTRIBUTE_MASK);
    ASSERT_TRUE(Variable_DeleteGlobalScoped(lives, ARRAY_INDEX_NO_INDEX));
    EXPECT_EQ(Both(read), unset);
    EXPECT_EQ(Both(both), "6.000000");

    // Released members: the global object holds no slots now, so a write
    // stores nothing and a read fails.
    GlobalObject_Get()->ReleaseMembers();
    EXPECT_EQ(Both(write), "0.000000");
    EXPECT_EQ(Both(read), "error: Push :: Execution Error - Variable Get -5.lives(100002, -2147483648)");

    // A new global object (the old one's memory taken again): its own cells.
    GlobalObject_Dispose();
    GlobalObject_Create(4);
    EXPECT_EQ(Both(read), unset);
    EXPECT_EQ(Both(both), "6.000000");
    EXPECT_EQ(GlobalObject_Get()->FindSlot("lives")->val, 6.0);
    RValue seven = RValue_MakeReal(7);
    Variable_SetGlobal(lives, ARRAY_INDEX_NO_INDEX, &seven);
    EXPECT_EQ(Both(read), "7.000000");
}

// Members past the global object's slots (as variable_global_set makes for
// a name the game never compiled) grow and rehash its map after the forms
// kept a cell: they still read and write the map's own cell.
TEST_F(GlobalFormsTest, KeptCellsAreTheMapsOwnAfterItGrows)
{
    const int32_t lives = Variable_Define("lives", VARIABLE_SCOPE_GLOBAL, 2);
    Code step, read;
    PushGlobal(PopGlobal(step.PushD(6).Conv(VM_DOUBLE, VM_VARIABLE), lives), -5, lives).Ret(VM_VARIABLE);
    PushGlobal(read, -5, lives).Ret(VM_VARIABLE);
    ASSERT_EQ(Both(step), "6.000000");
    KXObjectBase* global = GlobalObject_Get();
    for (int32_t n = 0; n < 200; ++n) *global->GetSlot(global->SlotCount() + n) = RValue_MakeReal(n);
    EXPECT_EQ(Variable_GlobalCell(lives), global->GetSlot(lives - VARIABLE_SLOT_BASE));
    RValue nine = RValue_MakeReal(9);
    Variable_SetGlobal(lives, ARRAY_INDEX_NO_INDEX, &nine);
    EXPECT_EQ(Both(read), "9.000000");
    EXPECT_EQ(Both(step), "6.000000");
    EXPECT_EQ(global->GetSlot(lives - VARIABLE_SLOT_BASE)->val, 6.0);
}

TEST_F(GlobalFormsTest, AnAccessorGlobalOfTheObjectRuntimeReadsAsItsOwnHandlersRead)
{
    ObjectRuntime_SetOn(true);
    JS_InstallInterpreter();
    KXObjectBase* global = GlobalObject_Get();
    KXObjectBase* pair = KXObjectBase::Allocate(2, VALUE_UNSET, false);
    pair->kind = OBJECT_KIND_ACCESSOR_PAIR;
    RValue* getter = pair->GetSlot(0);
    getter->ptr = JS_NewFunction(getter_answering_42, 0, false);
    getter->kind = VALUE_ACCESSOR;
    define(global, "answer", object_value(pair), 1 | 2);
    const int32_t answer = Variable_FindSlot(global, "answer");
    ASSERT_LT(answer, global->SlotCount());
    // A Real in another of the global object's slots.
    const int32_t count = answer == 3 ? 2 : 3;
    *global->GetSlot(count) = RValue_MakeReal(5);
    Code plain, chain, real;
    PushGlobal(plain, -5, VARIABLE_SLOT_BASE + answer).Ret(VM_VARIABLE);
    PushGlobal(chain, -11, VARIABLE_SLOT_BASE + answer).Ret(VM_VARIABLE);
    PushGlobal(real, -5, VARIABLE_SLOT_BASE + count).Ret(VM_VARIABLE);
    EXPECT_EQ(Both(plain), "object");
    Both(chain);
    EXPECT_EQ(Both(real), "5.000000");
}

}  // namespace
