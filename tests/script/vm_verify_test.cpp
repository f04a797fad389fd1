// The verifier of Prepare follows the kind of every stack item along every
// path: an instruction reading an item of another kind, a stack
// rearrangement below the top or across an item, a built-in call with
// fewer arguments than it reads (or more than its largest) and an operand
// naming what no table holds are refused naming the offset; paths that meet with items of other kinds are refused only where
// such an item is read (or where it holds something to release), a rise only
// over plain numbers;
// and the shape before every instruction stays with the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/builtins/builtin_registry.h"
#include "script/builtins/builtins_math.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/global_variables.h"
#include "script/code/script_object.h"
#include "script/vm/vm_program.h"
#include "vm_test_support.h"

namespace {

using vmtest::Code;
using vmtest::Errors;
using vmtest::Op;

constexpr uint32_t kPlain = VM_REF_NO_INDEX | VM_REF_SCOPE_IN_WORD;

struct VMVerifyTest : ::testing::Test {
    void SetUp() override
    {
        vmtest::Start();
        MathFamily_RegisterStrings();
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        vmtest::Stop();
    }
    static uint32_t Id(const char* name)
    {
        int id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        return uint32_t(id);
    }
};

// Pushes a string value of the data file's table entry 0.
Code& PushText(Code& c) { return c.W(Op(0xC0, VM_STRING)).W(0).Conv(VM_STRING, VM_VARIABLE); }

// Code the verifier must refuse, at the offset and for the reason given.
struct Bad {
    const char* what;
    Code code;
    int32_t offset;
    const char* reason;
};

template <size_t N>
void ExpectRefused(const Bad (&cases)[N])
{
    for (const Bad& c : cases) {
        VMBuffer* buffer = c.code.Buffer();
        const VMProgram* program = VM_Prepare(buffer);
        EXPECT_FALSE(program->valid) << c.what;
        EXPECT_EQ(program->badOffset, c.offset) << c.what;
        EXPECT_STREQ(program->error, c.reason) << c.what;
        VMBuffer_Free(buffer);
    }
}

TEST_F(VMVerifyTest, ItemsOfAnotherKindAreRefusedWhereTheyAreRead)
{
    const uint32_t length = Id("string_length"), format = Id("string_format");
    const Bad cases[] = {
        // Two int64 items read by a built-in as one value: a forged string.
        {"forged value", Code().PushL(4294967296).PushL(0x4141414141414141).W(Op(0xD9, VM_INT32, 0, 1)).W(length).Ret(VM_VARIABLE),
         24, "call reads a variable where the stack holds an int64"},
        // The stack pointer moved down over a value the store released.
        {"rearrangement below the top",
         Code().PushD(1).Conv(VM_DOUBLE, VM_VARIABLE).W(Op(0x45, VM_VARIABLE, VM_VARIABLE, uint16_t(-5))).W(kPlain | 100000)
             .W(0x059FFC00).W(Op(0x9E, VM_VARIABLE)).W(Op(0x9D)),
         24, "popv moves the stack below its top"},
        {"sinking under a negative count", Code().PushInt(1).PushInt(2).W(Op(0x05, VM_NONE, VM_INT32, 0x00FF)).W(Op(0x9D)), 16,
         "popv moves the stack below its top"},
        {"sinking into half a double", Code().PushD(1).PushInt(2).W(Op(0x05, VM_NONE, VM_INT32, 0x0001)).W(Op(0x9D)), 20,
         "popv splits a stack item"},
        {"rising through half a double", Code().PushD(1).W(Op(0x05, VM_NONE, VM_NONE, 0x0100)).W(Op(0x9D)), 12,
         "popv splits a stack item"},
        {"built-in given fewer arguments", Code().PushD(1).Conv(VM_DOUBLE, VM_VARIABLE).W(Op(0xD9, VM_INT32, 0, 1)).W(format).Ret(VM_VARIABLE),
         16, "call of string_format with 1 argument; it takes 3"},
        {"double as a condition", Code().PushD(1).Branch(0xB7, 1).W(Op(0x9D)), 12, "bt reads an int32 or a bool where the stack holds a double"},
        {"double as a with target", Code().PushD(1).Branch(0xBA, 1).Branch(0xBB, 0).W(Op(0x9D)), 12,
         "pushenv reads an int32 where the stack holds a double"},
        {"int32 as a with-statement", Code().PushInt(1).Branch(0xBB, 0).W(Op(0x9D)), 8,
         "popenv reads a with-statement's state where the stack holds an int32"},
        {"string returned as an int32", PushText(Code().PushInt(1)).W(Op(0x9C, VM_INT32)), 20,
         "ret reads an int32 where the stack holds a variable"},
        {"dup of an int64 as doubles", Code().PushL(1).W(Op(0x86, VM_DOUBLE)).W(Op(0x9D)), 12,
         "dup reads a double where the stack holds an int64"},
        {"values moved past an int32", Code().PushD(1).Conv(VM_DOUBLE, VM_VARIABLE).PushInt(2).W(Op(0x86, VM_VARIABLE, 0, 0x0111)).W(Op(0x9D)),
         24, "dup reads a variable where the stack holds an int32"},
        {"index of a double", Code().PushD(1).W(Op(0xC0, VM_VARIABLE, 0, uint16_t(-1))).W(VM_REF_SCOPE_IN_WORD | 100000).Ret(VM_VARIABLE), 12,
         "push reads an int32 where the stack holds a double"},
        {"variable stored as a string", Code().PushD(1).Conv(VM_DOUBLE, VM_VARIABLE).W(Op(0x45, VM_VARIABLE, VM_STRING, uint16_t(-1))).W(kPlain | 100000).W(Op(0x9D)),
         16, "pop reads a string where the stack holds a variable"},
        {"operator over a bool", Code().PushD(1).PushBool(1).Binary(OP_ADD, VM_DOUBLE, VM_DOUBLE).W(Op(0x9D)), 20,
         "add reads a double where the stack holds a bool"},
        {"an int64 taken as an int32 result", Code().PushInt(1).PushL(2).Binary(OP_ADD, VM_INT32, VM_INT64).W(Op(0x9C, VM_INT32)), 24,
         "ret reads an int32 where the stack holds an int64"},
    };
    ExpectRefused(cases);
}

// Nothing the stack holds is ever left where nothing can release it: a rise
// of pop.e drops plain numbers only, and a value, string or with-statement
// may not meet another kind where paths meet (what to give back at the end
// would depend on the path taken).
TEST_F(VMVerifyTest, NoValueStringOrWithStatementIsAbandoned)
{
    const Bad cases[] = {
        {"a rise over a value (pop.e.v 1024)", Code().W(Op(0xC0, VM_STRING)).W(0).Conv(VM_STRING, VM_VARIABLE).W(Op(0x05, VM_NONE, VM_VARIABLE, 0x0400)).W(Op(0x9D)), 12,
         "popv drops a variable as the stack rises"},
        {"a rise over a string", Code().PushD(1).W(Op(0xC0, VM_STRING)).W(0).W(Op(0x05, VM_NONE, VM_NONE, 0x0400)).W(Op(0x9D)),
         20, "popv drops a string as the stack rises"},
        {"a rise over a with-statement", Code().PushI(-1).Branch(0xBA, 3).W(Op(0x05, VM_NONE, VM_NONE, 0x0800)).Branch(0xBB, 0).W(Op(0x9D)),
         8, "popv drops a with-statement's state as the stack rises"},
        {"a string meets a double",
         Code().PushInt(0).Branch(0xB7, 4).W(Op(0xC0, VM_STRING)).W(0).Branch(0xB6, 4).PushD(1).PushD(5).Ret(VM_DOUBLE), 24,
         "push: a value, string or with-statement meets another kind where paths meet"},
        {"a value meets two doubles",
         PushText(Code().PushInt(0).Branch(0xB7, 5)).Branch(0xB6, 7).PushD(1).PushD(2).PushD(5).Ret(VM_DOUBLE), 40,
         "push: a value, string or with-statement meets another kind where paths meet"},
    };
    ExpectRefused(cases);
    // The swap form compilers emit moves values and strings, and a rise over
    // numbers drops them: both stay accepted.
    Code swap = Code().W(Op(0xC0, VM_STRING)).W(0).Conv(VM_STRING, VM_VARIABLE).PushD(2).Conv(VM_DOUBLE, VM_VARIABLE).W(Op(0x05, VM_NONE, VM_VARIABLE, 4));
    swap.W(Op(0x9E, VM_VARIABLE)).Ret(VM_VARIABLE);
    Code rise = Code().W(Op(0xC0, VM_STRING)).W(0).Conv(VM_STRING, VM_VARIABLE).PushD(1).PushInt(2).W(Op(0x05, VM_NONE, VM_NONE, 0x0300)).Ret(VM_VARIABLE);
    for (const Code* fine : {&swap, &rise}) {
        VMBuffer* buffer = fine->Buffer();
        const VMProgram* program = VM_Prepare(buffer);
        EXPECT_TRUE(program->valid) << program->error;
        VMBuffer_Free(buffer);
    }
}

// An operand naming a function, script or built-in variable that no table
// holds would fail wherever it is reached: the code is refused before it runs.
TEST_F(VMVerifyTest, AnOperandNamingWhatNoTableHoldsIsRefused)
{
    const uint32_t past_builtins = uint32_t(Builtin_Count());
    const uint32_t past_variables = uint32_t(Variable_BuiltinCount());
    const std::string no_function = "call names function " + std::to_string(past_builtins) + ", which does not exist";
    const std::string no_variable =
        "push.b names built-in variable " + std::to_string(past_variables) + ", which does not exist";
    const Bad cases[] = {
        {"a built-in past the registry", Code().PushD(1).W(Op(0xD9, VM_INT32, 0, 0)).W(past_builtins).Ret(VM_VARIABLE), 12,
         no_function.c_str()},
        {"a script of an empty table", Code().W(Op(0xD9, VM_INT32, 0, 0)).W(uint32_t(FUNCTION_ID_SCRIPT_BASE) + 3).Ret(VM_VARIABLE),
         0, "call names script 3, which does not exist"},
        {"a built-in variable past the registry", Code().PushD(1).W(Op(0xC3, VM_VARIABLE)).W(past_variables).Ret(VM_VARIABLE), 12,
         no_variable.c_str()},
    };
    ExpectRefused(cases);
}

void TakesAny(RValue*, CInstance*, CInstance*, int, RValue*) {}

// Registered counts below what the routine reads (the object runtime's entry
// points declare none) are not a limit.
TEST_F(VMVerifyTest, ABuiltInMayBeGivenMoreArgumentsThanItDeclares)
{
    Builtin_Register("declares_none", TakesAny, 0, 0);
    const uint32_t id = Id("declares_none");
    Code code;
    code.PushD(1).Conv(VM_DOUBLE, VM_VARIABLE).PushD(2).Conv(VM_DOUBLE, VM_VARIABLE).W(Op(0xD9, VM_INT32, 0, 2)).W(id)
        .Ret(VM_VARIABLE);
    VMBuffer* buffer = code.Buffer();
    const VMProgram* program = VM_Prepare(buffer);
    EXPECT_TRUE(program->valid) << program->error;
    VMBuffer_Free(buffer);
}

// A built-in of a varying count states its least and largest; a call outside
// them is refused, inside them accepted, whatever the fixed ones allow.
TEST_F(VMVerifyTest, AVaryingCountIsHeldToItsLeastAndLargest)
{
    Builtin_Register("reads_two_of_three", TakesAny, BuiltinArgs(2, 3), 0);
    Builtin_Register("reads_one_or_more", TakesAny, BuiltinArgs(1), 0);
    struct Case {
        const char* name;
        uint16_t given;
        const char* reason;  // null: accepted
    };
    const Case cases[] = {
        {"reads_two_of_three", 0, "call of reads_two_of_three with 0 arguments; it takes 2"},
        {"reads_two_of_three", 1, "call of reads_two_of_three with 1 argument; it takes 2"},
        {"reads_two_of_three", 2, nullptr},
        {"reads_two_of_three", 3, nullptr},
        {"reads_two_of_three", 4, "call of reads_two_of_three with 4 arguments; it takes at most 3"},
        {"reads_one_or_more", 0, "call of reads_one_or_more with 0 arguments; it takes 1"},
        {"reads_one_or_more", 1, nullptr},
        {"reads_one_or_more", 9, nullptr},
    };
    for (const Case& c : cases) {
        Code code;
        for (int i = 0; i < c.given; ++i) code.PushD(i).Conv(VM_DOUBLE, VM_VARIABLE);
        code.W(Op(0xD9, VM_INT32, 0, c.given)).W(Id(c.name)).Ret(VM_VARIABLE);
        VMBuffer* buffer = code.Buffer();
        const VMProgram* program = VM_Prepare(buffer);
        if (c.reason == nullptr) {
            EXPECT_TRUE(program->valid) << c.name << " with " << c.given << ": " << program->error;
        } else {
            EXPECT_FALSE(program->valid) << c.name << " with " << c.given;
            EXPECT_EQ(program->badOffset, int32_t(c.given) * 16) << c.name << " with " << c.given;
            EXPECT_STREQ(program->error, c.reason) << c.name << " with " << c.given;
        }
        VMBuffer_Free(buffer);
    }
}

TEST_F(VMVerifyTest, APathsDisagreementMattersOnlyWhereTheItemIsRead)
{
    // if (c) push 1 (int64) else push 1.0 (double); the item is then dropped
    // as what either path pushed, or left alone.
    auto branches = [](Code c) {
        c.PushInt(0).Branch(0xB7, 5).PushL(1).Branch(0xB6, 4).PushD(1);
        return c;
    };
    Code read_int = branches(Code()).W(Op(0x9E, VM_INT64)).W(Op(0x9D));
    Code read_double = branches(Code()).W(Op(0x9E, VM_DOUBLE)).W(Op(0x9D));
    Code unread = branches(Code()).PushD(5).Ret(VM_DOUBLE);
    for (const Code* refused : {&read_int, &read_double}) {
        VMBuffer* buffer = refused->Buffer();
        const VMProgram* program = VM_Prepare(buffer);
        EXPECT_FALSE(program->valid);
        EXPECT_EQ(program->badOffset, 40);
        EXPECT_STREQ(program->error, "popz reads an item whose kind differs on the paths that meet before it");
        VMBuffer_Free(buffer);
    }
    EXPECT_EQ(vmtest::RunCode(unread).val, 5.0);
    EXPECT_TRUE(Errors().empty());
    // Items under the disagreement stay readable.
    Code under;
    under.PushD(7);
    under.PushInt(0).Branch(0xB7, 4).PushInt(1).Branch(0xB6, 3).PushBool(1);  // an int32 or a bool
    under.W(Op(0x05, VM_NONE, VM_NONE, 0x0100)).Ret(VM_DOUBLE);  // drop the mixed word, return the 7
    EXPECT_EQ(vmtest::RunCode(under).val, 7.0);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(VMVerifyTest, TheShapeBeforeEveryInstructionStaysWithTheProgram)
{
    // x + 1.5 as a double, a with-statement around a store, a call's result.
    Code c;
    c.PushInt(3).Conv(VM_INT32, VM_VARIABLE).PushD(1.5).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE);  // 0, 8, 12, 24
    c.PushI(-1).Branch(0xBA, 1).Branch(0xBB, 0);                                                    // 28, 32, 36
    c.W(Op(0xD9, VM_INT32, 0, 1)).W(Id("string_length")).Ret(VM_VARIABLE);                          // 40, 48
    VMBuffer* buffer = c.Buffer();
    const VMProgram* program = VM_Prepare(buffer);
    ASSERT_TRUE(program->valid) << program->error;
    auto kinds = [&](int32_t offset) {
        std::vector<uint8_t> out;
        const VMStackItem* items = program->Items();
        for (int32_t s = program->States()[program->Offsets()[offset / 4]]; s > 0; s = items[s].below)
            out.push_back(items[s].kind);
        return out;
    };
    using K = std::vector<uint8_t>;
    EXPECT_EQ(kinds(0), K{});
    EXPECT_EQ(kinds(24), (K{VMK_DOUBLE, VMK_VARIABLE}));  // top first
    EXPECT_EQ(kinds(28), K{VMK_VARIABLE});
    EXPECT_EQ(kinds(36), (K{VMK_WITH, VMK_VARIABLE}));
    EXPECT_EQ(kinds(40), K{VMK_VARIABLE});
    EXPECT_EQ(kinds(48), K{VMK_VARIABLE});
    EXPECT_EQ(program->DepthAt(program->Offsets()[36 / 4]), 16 + VM_WITH_STATE_SIZE);
    EXPECT_EQ(program->maxDepth, 16 + VM_WITH_STATE_SIZE);
    VMBuffer_Free(buffer);
}

}  // namespace
