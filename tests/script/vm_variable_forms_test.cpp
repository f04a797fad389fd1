// The interpreter's forms for globals and for self's and other's own
// variables against each instruction's own handler (the checked dispatch),
// over objects that keep their members in a map of cells made on first
// touch, as the object layer's instances and global object do: every kind
// held and stored, a variable past the object's members, no object at all.
// The results, the error texts and every cell (its kind, attribute bits and
// value, and the order the cells were made in) come out alike. The global
// object's cells, found once, follow the global object when it changes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/maths/math_epsilon.h"
#include "script/code/script_object.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/global_variables.h"
#include "script/variables/variables.h"
#include "script/vm/vm_program.h"
#include "vm_test_support.h"

namespace variable_forms {

using vmtest::Code;
using vmtest::Errors;
using vmtest::FastFormAt;
using vmtest::Op;

constexpr uint32_t kPush = 0xC0, kPop = 0x45;
constexpr uint32_t kPlain = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;
constexpr int16_t kSelf = -1, kOther = -2, kGlobal = -5;

// An object whose members are cells made when first asked for, kept in the
// member map by id (the map's slot order is the order views walk them).
struct MapObject final : CInstanceBase {
    explicit MapObject(int32_t count)
    {
        kind = SCRIPT_OBJECT_INSTANCE;
        slotCount = count;
        map = new MemberMap(8);
    }
    ~MapObject() override
    {
        for (int i = 0; i < map->capacity; ++i) {
            if (map->slots[i].hash == 0) continue;
            RValue_Free(map->slots[i].value);
            delete map->slots[i].value;
        }
        delete map;
    }
    RValue* GetSlot(int32_t id) override
    {
        if (RValue** found = map->Find(id)) return *found;
        auto* cell = new RValue(RValue_MakeUndefined());
        cell->kind = VALUE_UNSET;
        map->Insert(id, cell);
        return cell;
    }
    int32_t SlotCount() const override { return slotCount; }
    CInstanceBase* ScopeNext() const override { return nullptr; }

    // Every cell in the map's order: id, kind, attribute bits, value.
    std::string Cells() const
    {
        std::string text;
        for (int i = 0; i < map->capacity; ++i) {
            const auto& slot = map->slots[i];
            if (slot.hash == 0) continue;
            const RValue& v = *slot.value;
            text += std::to_string(slot.key) + ":" + std::to_string(v.Kind()) + "/" + std::to_string(v.flags & ATTRIBUTE_MASK);
            if (v.Kind() == VALUE_REAL) text += "=" + std::to_string(v.val);
            if (v.Kind() == VALUE_STRING && v.pString != nullptr) text += "=" + std::string(v.pString->text);
            text += " ";
        }
        return text;
    }
};

uint32_t PushWord(int16_t scope) { return Op(kPush, VM_VARIABLE, 0, uint16_t(scope)); }
uint32_t PopWord(int16_t scope) { return Op(kPop, VM_VARIABLE, VM_VARIABLE, uint16_t(scope)); }

// Kinds a variable holds or is given (through local 0).
enum class Kind { Real, String, Int64, Unset };

Code& Value(Code& c, Kind kind, double value)
{
    switch (kind) {
    case Kind::Real: c.PushD(value).Conv(VM_DOUBLE, VM_VARIABLE); break;
    case Kind::String: c.W(Op(kPush, VM_STRING)).W(0).Conv(VM_STRING, VM_VARIABLE); break;
    case Kind::Int64: c.PushL(int64_t(value)).Conv(VM_INT64, VM_VARIABLE); break;
    case Kind::Unset: break;
    }
    return c;
}

struct Outcome {
    uint32_t kind = VALUE_UNDEFINED;
    double value = 0;
    std::string text;
    std::vector<std::string> errors;
    std::string cells;  // self's, other's and the global object's
    int32_t stringRefs = 0;
};

struct Objects {
    MapObject self{2}, other{2}, global{2};
};

// Runs the code with self, other and the global object as `present` says
// (bits 1, 2, 4), plainly or checked.
Outcome RunForms(const Code& code, bool checked, int present)
{
    // The reports are compared between the two dispatches.
    error_sink::AllowFatal compared(vmtest::kComparedErrors);
    Objects objects;
    Variable_SetGlobalObject(present & 4 ? &objects.global : nullptr);
    VMBuffer* buffer = code.Buffer();
    buffer->locals = 1;
    Errors().clear();
    VM_SetStackChecks(checked);
    RValue result = RValue_MakeUndefined();
    VM_ExecBuffer(buffer, "forms", present & 1 ? Object_AsInstance(&objects.self) : nullptr,
                  present & 2 ? Object_AsInstance(&objects.other) : nullptr, &result);
    VM_SetStackChecks(false);
    // The code's text pushes hold their records: counted without them.
    VMBuffer_Free(buffer);
    Outcome out;
    out.kind = result.Kind();
    if (out.kind == VALUE_REAL) out.value = result.val;
    if (out.kind == VALUE_INT64) out.value = double(result.v64);
    if (out.kind == VALUE_STRING && result.pString != nullptr) {
        out.text = result.pString->text;
        out.stringRefs = result.pString->refCount;
    }
    out.errors = Errors();
    out.cells = objects.self.Cells() + "| " + objects.other.Cells() + "| " + objects.global.Cells();
    RValue_Free(&result);
    Variable_SetGlobalObject(nullptr);
    return out;
}

void ExpectSame(const Code& code, int present, const std::string& what)
{
    const Outcome fast = RunForms(code, false, present), plain = RunForms(code, true, present);
    EXPECT_EQ(fast.kind, plain.kind) << what;
    EXPECT_TRUE(fast.value == plain.value || (std::isnan(fast.value) && std::isnan(plain.value))) << what;
    EXPECT_EQ(fast.text, plain.text) << what;
    EXPECT_EQ(fast.stringRefs, plain.stringRefs) << what;
    EXPECT_EQ(fast.errors, plain.errors) << what;
    EXPECT_EQ(fast.cells, plain.cells) << what;
}

}  // namespace variable_forms

namespace {

using namespace variable_forms;

struct VMVariableFormsTest : ::testing::Test {
    void SetUp() override
    {
        vmtest::Start();
        VMHooks hooks = VM_Hooks();
        hooks.dataString = [](uint32_t) -> const char* { return "text"; };
        VM_SetHooks(hooks);
        Variable_InitNameTables(2, 2, 0);
        Variable_Define("score", VARIABLE_SCOPE_GLOBAL, 0);
        Variable_Define("lives", VARIABLE_SCOPE_GLOBAL, 1);
        Variable_Define("hp", VARIABLE_SCOPE_SELF, 0);
        Variable_Define("mp", VARIABLE_SCOPE_SELF, 1);
    }
    void TearDown() override
    {
        Math_ResetEpsilon();
        Variable_SetGlobalObject(nullptr);
        Variable_ResetNames();
        vmtest::Stop();
    }
};

TEST_F(VMVariableFormsTest, EveryKindStoredAndReadBackAsThePlainHandlersDo)
{
    const struct {
        int16_t scope;
        int present;  // the object the scope names, present
        uint8_t push, pop;
    } scopes[] = {{kSelf, 1, VMOP_PUSHV_SELF, VMOP_POPV_SELF},
                  {kOther, 2, VMOP_PUSHV_OTHER, VMOP_POPV_OTHER},
                  {kGlobal, 4, VMOP_PUSHV_GLOBAL, VMOP_POPV_GLOBAL}};
    // Member 0, member 1 (member 0 touched before it: the cells' order),
    // member 5 (past the objects' two).
    for (const auto& scope : scopes) {
        for (uint32_t id : {100000u, 100001u, 100005u}) {
            for (Kind held : {Kind::Real, Kind::String, Kind::Int64, Kind::Unset}) {
                for (Kind put : {Kind::Real, Kind::String, Kind::Int64}) {
                    for (int present : {7, 7 & ~scope.present}) {
                        // (member 0 = 1 first for member 1: the order of
                        // the cells); var = held; var = put; var += 1.5 (a
                        // Real put); member 0 read again; var returned.
                        Code code;
                        if (id == 100001u) Value(code, Kind::Real, 1).W(PopWord(scope.scope)).W(kPlain | 100000u);
                        if (held != Kind::Unset) {
                            Value(code, held, 2).W(PopWord(scope.scope)).W(kPlain | id);
                        }
                        Value(code, put, 9).W(PopWord(scope.scope)).W(kPlain | id);
                        if (put == Kind::Real) {
                            code.W(PushWord(scope.scope)).W(kPlain | id).PushD(1.5).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE);
                            code.W(PopWord(scope.scope)).W(kPlain | id);
                        }
                        if (id == 100001u) code.W(PushWord(scope.scope)).W(kPlain | 100000u).W(Op(0x9E, VM_VARIABLE));
                        code.W(PushWord(scope.scope)).W(kPlain | id).Ret(VM_VARIABLE);
                        const std::string what = "scope " + std::to_string(scope.scope) + " id " + std::to_string(id) +
                                                 " held " + std::to_string(int(held)) + " put " + std::to_string(int(put)) +
                                                 " present " + std::to_string(present);
                        ExpectSame(code, present, what);
                        const Outcome fast = RunForms(code, false, present);
                        const bool stored = present == 7 && id != 100005u;
                        EXPECT_EQ(fast.errors.empty(), stored) << what;
                        if (stored && put == Kind::Real) {
                            EXPECT_EQ(fast.value, 10.5) << what;
                        }
                        if (stored && put == Kind::String) {
                            EXPECT_EQ(fast.stringRefs, 2) << what << ": the result and the variable";
                        }
                    }
                }
            }
        }
        // The forms the plain dispatch runs.
        Code code;
        code.W(PushWord(scope.scope)).W(kPlain | 100000u).W(PopWord(scope.scope)).W(kPlain | 100001u);
        EXPECT_EQ(FastFormAt(code, 0), scope.push);
        EXPECT_EQ(FastFormAt(code, 8), scope.pop);
    }
}

TEST_F(VMVariableFormsTest, AVariableReadBeforeItIsSetGivesTheSameText)
{
    const struct {
        int16_t scope;
        const char* text;
    } cases[] = {{kSelf, "Variable <unknown>.mp(100001, -2147483648) not set before reading it."},
                 {kOther, "Variable <unknown>.<unknown variable>(100001, -2147483648) not set before reading it."},
                 {kGlobal, "Variable global.lives(100001, -2147483648) not set before reading it."}};
    for (const auto& c : cases) {
        // Member 0 set, member 1 read.
        Code code;
        Value(code, Kind::Real, 4).W(PopWord(c.scope)).W(kPlain | 100000u);
        code.W(PushWord(c.scope)).W(kPlain | 100001u).Ret(VM_VARIABLE);
        ExpectSame(code, 7, c.text);
        const Outcome fast = RunForms(code, false, 7);
        ASSERT_EQ(fast.errors.size(), 1u) << c.text;
        EXPECT_EQ(fast.errors[0], c.text);
    }
}

TEST_F(VMVariableFormsTest, TheGlobalObjectsCellsFollowTheGlobalObject)
{
    Code write, read;
    Value(write, Kind::Real, 6).W(PopWord(kGlobal)).W(kPlain | 100000u);
    write.PushD(0).Ret(VM_DOUBLE);
    read.W(PushWord(kGlobal)).W(kPlain | 100000u).Ret(VM_VARIABLE);
    auto run = [](const Code& code) {
        VMBuffer* buffer = code.Buffer();
        Errors().clear();
        RValue result = RValue_MakeUndefined();
        VM_ExecBuffer(buffer, "globals", nullptr, nullptr, &result);
        VMBuffer_Free(buffer);
        return result;
    };
    error_sink::ExpectFatal unset("Variable global.score(100000, -2147483648) not set before reading it."),
        failed("Pop :: Execution Error - Variable set failed score - read only variable?");
    MapObject first(2), second(2);
    Variable_SetGlobalObject(&first);
    run(write);
    EXPECT_EQ(run(read).val, 6);
    EXPECT_EQ(first.GetSlot(0)->val, 6);
    EXPECT_EQ(first.GetSlot(0)->flags & ATTRIBUTE_MASK, ATTRIBUTE_MASK) << "a first write makes an ordinary variable";

    // Another global object: its own cell, not the first one's.
    Variable_SetGlobalObject(&second);
    run(read);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Variable global.score(100000, -2147483648) not set before reading it.");
    run(write);
    EXPECT_EQ(second.GetSlot(0)->val, 6);
    *first.GetSlot(0) = RValue_MakeReal(1);

    // A cell the variable built-ins write is the one the forms read.
    RValue seven = RValue_MakeReal(7);
    Variable_SetGlobal(100000, ARRAY_INDEX_NO_INDEX, &seven);
    EXPECT_EQ(run(read).val, 7);

    // No global object: the plain path's report.
    Variable_SetGlobalObject(nullptr);
    run(write);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Pop :: Execution Error - Variable set failed score - read only variable?");
    EXPECT_EQ(first.GetSlot(0)->val, 1);
}

// A variable stepped by a constant into itself or into another (push.v,
// push K, an operator, pop.v.v) and tested against one (push.v, push K, a
// comparison, bt or bf): every kind read and overwritten, every comparison
// at the epsilon's edge and on NaN, as the instructions give them.
TEST_F(VMVariableFormsTest, VariablesSteppedAndTestedByAConstantAsTheirInstructions)
{
    const struct {
        int16_t scope;
        uint8_t add, compare;
    } scopes[] = {{kSelf, VMOP_SELF_SLOT_K_ADD_POP, VMOP_SELF_SLOT_K_CMP_BR},
                  {kGlobal, VMOP_GLOBAL_K_ADD_POP, VMOP_GLOBAL_K_CMP_BR}};
    for (const auto& scope : scopes) {
        const auto push = [&](Code& c, uint32_t id) -> Code& { return c.W(PushWord(scope.scope)).W(kPlain | id); };
        const auto pop = [&](Code& c, uint32_t id) -> Code& { return c.W(PopWord(scope.scope)).W(kPlain | id); };
        for (Kind from : {Kind::Real, Kind::String, Kind::Int64, Kind::Unset}) {
            for (Kind into : {Kind::Real, Kind::String, Kind::Unset}) {
                for (uint32_t op : {OP_ADD, OP_SUB, OP_MUL}) {
                    for (bool integer : {false, true}) {
                        const std::string what = "scope " + std::to_string(scope.scope) + " from " + std::to_string(int(from)) +
                                                 " into " + std::to_string(int(into)) + " op " + std::to_string(op) +
                                                 (integer ? " int" : "");
                        // Member 1 = member 0 op K; member 1 returned.
                        Code other;
                        if (from != Kind::Unset) pop(Value(other, from, 7), 100000);
                        if (into != Kind::Unset) pop(Value(other, into, 3), 100001);
                        const int32_t at = int32_t(other.words.size() * 4);
                        push(other, 100000);
                        if (integer) other.PushInt(-4).Binary(op, VM_VARIABLE, VM_INT32);
                        else other.PushD(2.5).Binary(op, VM_VARIABLE, VM_DOUBLE);
                        push(pop(other, 100001), 100001).Ret(VM_VARIABLE);
                        ExpectSame(other, 7, "into another, " + what);
                        const uint8_t form = uint8_t(scope.add + (op == OP_ADD ? 0 : op == OP_SUB ? 1 : 2));
                        EXPECT_EQ(FastFormAt(other, at), form) << what;
                        if (from == Kind::Real && into != Kind::String) {
                            const double k = integer ? -4 : 2.5;
                            EXPECT_EQ(RunForms(other, false, 7).value, op == OP_ADD ? 7 + k : op == OP_SUB ? 7 - k : 7 * k) << what;
                        }
                        // Member 0 op K into member 0.
                        if (into != Kind::Unset) continue;
                        Code self;
                        if (from != Kind::Unset) pop(Value(self, from, 7), 100000);
                        push(self, 100000).PushD(2.5).Binary(op, VM_VARIABLE, VM_DOUBLE);
                        push(pop(self, 100000), 100000).Ret(VM_VARIABLE);
                        ExpectSame(self, 7, "into itself, " + what);
                    }
                }
            }
        }
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (double epsilon : {1e-10, 0.0, -1.0, nan}) {
            Math_SetEpsilon(epsilon);
            for (double v : {5.0, 5.0 + 5e-11, 5.0 - 5e-11, 4.0, 6.0, nan}) {
                for (int kind = VM_CMP_LT; kind <= VM_CMP_GT; ++kind) {
                    for (uint32_t branch : {0xB7u, 0xB8u}) {
                        // member 0 against 5: 1 when the branch is taken.
                        Code code;
                        pop(Value(code, Kind::Real, v), 100000);
                        push(code, 100000).PushD(5).Set(uint32_t(kind), VM_VARIABLE, VM_DOUBLE).Branch(branch, 5);
                        code.PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
                        ExpectSame(code, 7, "scope " + std::to_string(scope.scope) + " value " + std::to_string(v) + " kind " +
                                                std::to_string(kind) + " epsilon " + std::to_string(epsilon));
                        EXPECT_EQ(FastFormAt(code, 24), scope.compare);
                    }
                }
            }
        }
        Math_ResetEpsilon();
        // A string, an unset variable and no object go to the plain handlers.
        for (Kind held : {Kind::String, Kind::Unset}) {
            for (int present : {7, 0}) {
                Code code;
                if (held != Kind::Unset) pop(Value(code, held, 0), 100000);
                push(code, 100000).PushD(5).Set(VM_CMP_NE, VM_VARIABLE, VM_DOUBLE).Branch(0xB7, 5);
                code.PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
                ExpectSame(code, present, "held " + std::to_string(int(held)) + " present " + std::to_string(present));
            }
        }
    }
}

}  // namespace
