// Conditions and texts compared with literals as a compiler writes them: a
// text local against a literal either way round, a switch chain's dup'd
// value, short-circuits (a constant pushed for the other arm, a b to the
// bt/bf where the value ends), a value's truth branched on, a literal
// stored in a local. The plain dispatch (the fast forms) answers what each
// instruction's own handler answers and what strcmp orders, counts the
// same branches, and stops at a breakpoint on every instruction the checked
// dispatch runs, a bt/bf decided from afar among them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/maths/math_epsilon.h"
#include "core/text/rvalue_string.h"
#include "script/vm/vm_breakpoints.h"
#include "vm_test_support.h"

// Named: the unity build puts this file beside others with helpers of these names.
namespace condition_forms {

using vmtest::Code;
using vmtest::Errors;
using vmtest::kComparedErrors;
using vmtest::Op;

constexpr uint32_t kPush = 0xC0, kPop = 0x45, kB = 0xB6, kBt = 0xB7, kBf = 0xB8, kDup = 0x86, kPopz = 0x9E;

// The data file's texts, by index.
const char* const kLiterals[] = {"walk", "", "wal", "walks", "talk", "w", "wa"};

uint32_t LocalRef(int slot) { return VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX | uint32_t(100000 + slot); }
Code& PushLocal(Code& c, int slot) { return c.W(Op(kPush, VM_VARIABLE, 0, uint16_t(-7))).W(LocalRef(slot)); }
Code& PopLocal(Code& c, int slot) { return c.W(Op(kPop, VM_VARIABLE, VM_VARIABLE, uint16_t(-7))).W(LocalRef(slot)); }
Code& PushText(Code& c, uint32_t literal) { return c.W(Op(kPush, VM_STRING)).W(literal); }
// Argument n copied into local n (the run's arguments give the locals any value).
Code& ArgumentToLocal(Code& c, int n)
{
    c.W(Op(kPush, VM_VARIABLE, 0, uint16_t(-13))).W(VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX | uint32_t(n));
    return PopLocal(c, n);
}

// Branches written before their targets: patched once the label is placed.
struct Labels {
    std::vector<std::pair<size_t, int>> uses;
    std::vector<size_t> at = std::vector<size_t>(16, 0);
    void Branch(Code& c, uint32_t top, int label)
    {
        uses.emplace_back(c.words.size(), label);
        c.W(top << 24);
    }
    void Place(const Code& c, int label) { at[size_t(label)] = c.words.size(); }
    void Patch(Code& c) const
    {
        for (const auto& [word, label] : uses) c.words[word] |= uint32_t(int32_t(at[size_t(label)] - word)) & 0x7FFFFF;
    }
};

struct Outcome {
    uint32_t kind = VALUE_UNDEFINED;
    double value = 0;
    std::vector<std::string> errors;
    uint32_t branches = 0;
};

// Two runs of one buffer (a literal is made at its push's first run, the
// forms that read it run from the second): the second's result, both
// runs' reports and branches.
Outcome RunTwice(const Code& code, bool checked, const std::vector<RValue>& args)
{
    VMBuffer* buffer = code.Buffer();
    buffer->locals = 3;
    Errors().clear();
    VM_SetStackChecks(checked);
    Outcome out;
    for (int run = 0; run < 2; ++run) {
        RValue result = RValue_MakeUndefined();
        const uint32_t before = VM_BranchCount();
        VM_ExecBuffer(buffer, "conditions", nullptr, nullptr, &result, nullptr, int32_t(args.size()), args.data());
        out.branches += VM_BranchCount() - before;
        out.kind = result.Kind();
        out.value = out.kind == VALUE_REAL ? result.val : 0;
        RValue_Free(&result);
    }
    VM_SetStackChecks(false);
    out.errors = Errors();
    VMBuffer_Free(buffer);
    return out;
}

// Both dispatches alike; the plain one's outcome.
Outcome ExpectSame(const Code& code, const std::vector<RValue>& args, const std::string& what)
{
    error_sink::AllowFatal compared(kComparedErrors);
    const Outcome fast = RunTwice(code, false, args), plain = RunTwice(code, true, args);
    EXPECT_EQ(fast.kind, plain.kind) << what;
    EXPECT_EQ(fast.value, plain.value) << what;
    EXPECT_EQ(fast.errors, plain.errors) << what;
    EXPECT_EQ(fast.branches, plain.branches) << what;
    return fast;
}

int32_t g_stopped_at = -1;

// The offsets a breakpoint stops at, one armed at a time at each word of
// the code, under the plain or the checked dispatch.
std::set<int32_t> Stops(const Code& code, const std::vector<RValue>& args, bool checked)
{
    VMBreakHooks hooks;
    hooks.connected = [] { return true; };
    hooks.waitWhilePaused = [] {
        if (g_stopped_at < 0) g_stopped_at = VM_CurrentFrame()->pc;
    };
    VM_SetBreakHooks(hooks);
    std::set<int32_t> stops;
    for (int32_t offset = 0; offset < int32_t(code.words.size() * 4); offset += 4) {
        VMBuffer* buffer = code.Buffer();
        buffer->locals = 3;
        g_stopped_at = -1;
        if (VM_AddBreakpoint(buffer, offset)) {
            VM_ArmBreakpoints();
            VM_SetStackChecks(checked);
            RValue result = RValue_MakeUndefined();
            VM_ExecBuffer(buffer, "conditions", nullptr, nullptr, &result, nullptr, int32_t(args.size()), args.data());
            VM_SetStackChecks(false);
            if (g_stopped_at >= 0) stops.insert(g_stopped_at);
            VM_ClearBreakpoints();
            RValue_Free(&result);
        }
        VMBuffer_Free(buffer);
    }
    VM_SetBreakHooks(VMBreakHooks{});
    return stops;
}

RValue Text(const char* letters, int32_t length)
{
    RValue v = RValue_MakeUndefined();
    v.kind = VALUE_STRING;
    v.flags = 0;
    v.pString = new RValueString(letters, length);
    return v;
}

void FreeAll(std::vector<RValue>& values)
{
    for (RValue& v : values) RValue_Free(&v);
}

bool Holds(int kind, int order)
{
    switch (kind) {
    case VM_CMP_LT: return order < 0;
    case VM_CMP_LE: return order <= 0;
    case VM_CMP_EQ: return order == 0;
    case VM_CMP_NE: return order != 0;
    case VM_CMP_GE: return order >= 0;
    default: return order > 0;
    }
}

struct VMConditionFormsTest : ::testing::Test {
    void SetUp() override
    {
        vmtest::Start();
        VMHooks hooks = VM_Hooks();
        hooks.dataString = [](uint32_t index) -> const char* { return index < std::size(kLiterals) ? kLiterals[index] : nullptr; };
        VM_SetHooks(hooks);
    }
    void TearDown() override { vmtest::Stop(); }
};

// The texts a local holds against each literal: equal, a prefix, longer,
// other letters early or late, empty, and one whose bytes go on past a
// zero byte (strcmp reads up to it, so it equals "walk").
struct Held {
    const char* letters;
    int32_t length;
};
const Held kHeld[] = {{"walk", 4}, {"wal", 3}, {"walks", 5}, {"walk\0x", 6}, {"", 0}, {"wblk", 4}, {"Walk", 4}, {"wa\0lk", 5}, {"w", 1}, {"wb", 2}, {"x", 1}};

TEST_F(VMConditionFormsTest, ATextComparedWithALiteralBranchesAsStrcmpOrdersThem)
{
    enum Shape { LocalFirst, LiteralFirst, SwitchedValue };
    for (Shape shape : {LocalFirst, LiteralFirst, SwitchedValue}) {
        for (const Held& held : kHeld) {
            for (uint32_t literal = 0; literal < std::size(kLiterals); ++literal) {
                for (int kind = VM_CMP_LT; kind <= VM_CMP_GT; ++kind) {
                    for (uint32_t branch : {kBt, kBf}) {
                        const std::string what = "shape " + std::to_string(shape) + " text '" + std::string(held.letters, size_t(held.length)) +
                                                 "' literal '" + kLiterals[literal] + "' kind " + std::to_string(kind) +
                                                 (branch == kBt ? " bt" : " bf");
                        Code c;
                        ArgumentToLocal(c, 0);
                        if (shape == SwitchedValue) {
                            PushLocal(c, 0).W(Op(kDup, VM_VARIABLE));
                            PushText(c, literal).Set(uint32_t(kind), VM_VARIABLE, VM_STRING).Branch(branch, 6);
                            c.W(Op(kPopz, VM_VARIABLE)).PushD(0).Ret(VM_DOUBLE).W(Op(kPopz, VM_VARIABLE)).PushD(1).Ret(VM_DOUBLE);
                        } else {
                            if (shape == LocalFirst) PushText(PushLocal(c, 0), literal).Set(uint32_t(kind), VM_VARIABLE, VM_STRING);
                            else PushLocal(PushText(c, literal), 0).Set(uint32_t(kind), VM_STRING, VM_VARIABLE);
                            c.Branch(branch, 5).PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
                        }
                        std::vector<RValue> args = {Text(held.letters, held.length)};
                        const Outcome out = ExpectSame(c, args, what);
                        const int order = shape == LiteralFirst ? std::strcmp(kLiterals[literal], held.letters)
                                                                : std::strcmp(held.letters, kLiterals[literal]);
                        EXPECT_EQ(out.value, Holds(kind, order) == (branch == kBt) ? 1.0 : 0.0) << what;
                        EXPECT_EQ(args[0].pString->refCount, 1) << what;
                        FreeAll(args);
                    }
                }
            }
        }
    }
    Code formed;
    PushText(PushLocal(formed, 0), 0).Set(VM_CMP_EQ, VM_VARIABLE, VM_STRING).Branch(kBt, 1).PushD(1).Ret(VM_DOUBLE);
    EXPECT_EQ(vmtest::FastFormAt(formed, 0), VMOP_LOC_S_CMP_BR);
}

// Values that are not texts, or no value, take the plain comparison and
// its reports; the switched value's reference is given back either way.
TEST_F(VMConditionFormsTest, OtherValuesComparedWithALiteralRunAsTheirInstructions)
{
    std::vector<std::vector<RValue>> values = {{RValue_MakeReal(4)}, {RValue_MakeUndefined()}, {}};
    RValue flag = RValue_MakeReal(1);
    flag.kind = VALUE_BOOL;
    values.push_back({flag});
    for (size_t v = 0; v < values.size(); ++v) {
        for (bool dup : {false, true}) {
            Code c;
            if (!values[v].empty()) ArgumentToLocal(c, 0);
            PushLocal(c, 0);
            if (dup) c.W(Op(kDup, VM_VARIABLE));
            PushText(c, 0).Set(VM_CMP_NE, VM_VARIABLE, VM_STRING).Branch(kBt, dup ? 6 : 5);
            if (dup) c.W(Op(kPopz, VM_VARIABLE));
            c.PushD(0).Ret(VM_DOUBLE);
            if (dup) c.W(Op(kPopz, VM_VARIABLE));
            c.PushD(1).Ret(VM_DOUBLE);
            const std::string what = "value " + std::to_string(v) + (dup ? " dup" : "");
            const Outcome out = ExpectSame(c, values[v], what);
            if (!values[v].empty()) EXPECT_EQ(out.value, 1.0) << what;
            else EXPECT_FALSE(out.errors.empty()) << what;
        }
    }
}

// if ((k > 2 && k < 7) || (k == 9 && s == "walk")) 1 else 0, as a
// compiler writes it (the value of each && and || made, then branched
// on), the comparisons of k written either way round; k is local 0, s
// local 1.
Code ShortCircuit(bool flipped)
{
    Code c;
    Labels l;
    ArgumentToLocal(ArgumentToLocal(c, 0), 1);
    const auto compare = [&](int kind, int16_t k) {
        if (!flipped) {
            PushLocal(c, 0).PushI(k).Set(uint32_t(kind), VM_VARIABLE, VM_INT32);
        } else {
            const int mirrored = kind == VM_CMP_GT ? VM_CMP_LT : kind == VM_CMP_LT ? VM_CMP_GT : kind;
            PushLocal(c.PushI(k), 0).Set(uint32_t(mirrored), VM_INT32, VM_VARIABLE);
        }
    };
    compare(VM_CMP_GT, 2);
    l.Branch(c, kBf, 0);
    compare(VM_CMP_LT, 7);
    l.Branch(c, kB, 1);
    l.Place(c, 0);
    c.PushI(0);
    l.Place(c, 1);
    l.Branch(c, kBt, 2);
    compare(VM_CMP_EQ, 9);
    l.Branch(c, kBf, 3);
    PushText(PushLocal(c, 1), 0).Set(VM_CMP_EQ, VM_VARIABLE, VM_STRING);
    l.Branch(c, kB, 4);
    l.Place(c, 3);
    c.PushI(0);
    l.Place(c, 4);
    l.Branch(c, kB, 5);
    l.Place(c, 2);
    c.PushI(1);
    l.Place(c, 5);
    l.Branch(c, kBf, 6);
    c.PushD(1).Ret(VM_DOUBLE);
    l.Place(c, 6);
    c.PushD(0).Ret(VM_DOUBLE);
    l.Patch(c);
    return c;
}

// if (s == "" || s == "walk") 1 else 0 (or with the literals pushed
// first), s local 0: the last comparison's value meets the first's at the bf.
Code TextChain(bool flipped)
{
    Code c;
    Labels l;
    ArgumentToLocal(c, 0);
    const auto compare = [&](uint32_t literal) {
        if (!flipped) PushText(PushLocal(c, 0), literal).Set(VM_CMP_EQ, VM_VARIABLE, VM_STRING);
        else PushLocal(PushText(c, literal), 0).Set(VM_CMP_EQ, VM_STRING, VM_VARIABLE);
    };
    compare(1);
    l.Branch(c, kBt, 0);
    compare(0);
    l.Branch(c, kB, 1);
    l.Place(c, 0);
    c.PushI(1);
    l.Place(c, 1);
    l.Branch(c, kBf, 2);
    c.PushD(1).Ret(VM_DOUBLE);
    l.Place(c, 2);
    c.PushD(0).Ret(VM_DOUBLE);
    l.Patch(c);
    return c;
}

TEST_F(VMConditionFormsTest, ATextChainEndingInABranchDecidesAsItsInstructions)
{
    for (bool flipped : {false, true}) {
        const Code c = TextChain(flipped);
        for (const Held& held : kHeld) {
            const std::string what = std::string(flipped ? "flipped " : "") + "'" + std::string(held.letters, size_t(held.length)) + "'";
            std::vector<RValue> args = {Text(held.letters, held.length)};
            const bool expected = held.letters[0] == '\0' || std::strcmp(held.letters, "walk") == 0;
            EXPECT_EQ(ExpectSame(c, args, what).value, expected ? 1.0 : 0.0) << what;
            FreeAll(args);
        }
        std::vector<RValue> number = {RValue_MakeReal(2)};
        ExpectSame(c, number, "a number");
    }
}

TEST_F(VMConditionFormsTest, ShortCircuitsDecideAsTheirInstructionsForEveryKindOfOperand)
{
    for (bool flipped : {false, true}) {
        const Code c = ShortCircuit(flipped);
        for (int k = 0; k <= 10; ++k) {
            for (const char* s : {"walk", "talk"}) {
                const std::string what = std::string(flipped ? "flipped " : "") + "k " + std::to_string(k) + " s " + s;
                std::vector<RValue> args = {RValue_MakeReal(k), Text(s, int32_t(std::strlen(s)))};
                const bool expected = (k > 2 && k < 7) || (k == 9 && std::strcmp(s, "walk") == 0);
                EXPECT_EQ(ExpectSame(c, args, what).value, expected ? 1.0 : 0.0) << what;
                FreeAll(args);
            }
        }
        // k of other kinds: an int64 and a bool compare as numbers, a text
        // and nothing as the operator rules say.
        RValue wide = RValue_MakeReal(0);
        wide.kind = VALUE_INT64;
        wide.v64 = 4;
        RValue truth = RValue_MakeReal(1);
        truth.kind = VALUE_BOOL;
        for (RValue k : {wide, truth, Text("9", 1), RValue_MakeUndefined()}) {
            std::vector<RValue> args = {k, Text("walk", 4)};
            ExpectSame(c, args, std::string(flipped ? "flipped " : "") + "k of kind " + std::to_string(k.Kind()));
            FreeAll(args);
        }
    }
}

// A breakpoint on any instruction stops where the checked dispatch's run
// reaches it, the bt/bf a b or a comparison decides in place among them.
TEST_F(VMConditionFormsTest, ABreakpointOnAnyInstructionOfAShortCircuitStops)
{
    const Code c = ShortCircuit(false);
    for (int k : {0, 4, 8, 9}) {
        std::vector<RValue> args = {RValue_MakeReal(k), Text("walk", 4)};
        const std::set<int32_t> plain = Stops(c, args, false), checked = Stops(c, args, true);
        EXPECT_EQ(plain, checked) << "k " << k;
        EXPECT_GT(checked.size(), 8u) << "k " << k;
        FreeAll(args);
    }
    // The literals are made at the first run: a breakpoint set then, on the
    // bf the text chain's last comparison decides, stops at the second.
    for (const char* s : {"walk", "talk", ""}) {
        std::vector<RValue> args = {Text(s, int32_t(std::strlen(s)))};
        const Code chain = TextChain(false);
        VMBreakHooks hooks;
        hooks.connected = [] { return true; };
        hooks.waitWhilePaused = [] {
            if (g_stopped_at < 0) g_stopped_at = VM_CurrentFrame()->pc;
        };
        VM_SetBreakHooks(hooks);
        VMBuffer* buffer = chain.Buffer();
        buffer->locals = 3;
        RValue result = RValue_MakeUndefined();
        VM_ExecBuffer(buffer, "conditions", nullptr, nullptr, &result, nullptr, 1, args.data());
        const int32_t bf = 4 * int32_t(chain.words.size() - 9);
        ASSERT_TRUE(VM_AddBreakpoint(buffer, bf));
        VM_ArmBreakpoints();
        g_stopped_at = -1;
        VM_ExecBuffer(buffer, "conditions", nullptr, nullptr, &result, nullptr, 1, args.data());
        EXPECT_EQ(g_stopped_at, bf) << s;
        VM_ClearBreakpoints();
        VM_SetBreakHooks(VMBreakHooks{});
        RValue_Free(&result);
        VMBuffer_Free(buffer);
        FreeAll(args);
    }
}

// The handlers the plain dispatch runs at each instruction's start.
std::multiset<uint8_t> Forms(const Code& code)
{
    std::multiset<uint8_t> forms;
    for (int32_t offset = 0; offset < int32_t(code.words.size() * 4); offset += 4) {
        const VMInsn insn = vmtest::InsnAt(code, offset);
        if (insn.offset == offset) forms.insert(insn.fast);
    }
    return forms;
}

// if (k != 3 && !(s != "walk" || k > 5)) 1 else 0 as a compiler writes
// it: the || made a value, converted and negated, meeting the && through a
// b; k local 0, s local 1, the comparisons of k either way round.
Code NegatedShortCircuit(bool flipped)
{
    Code c;
    Labels l;
    ArgumentToLocal(ArgumentToLocal(c, 0), 1);
    const auto compare = [&](int kind, int16_t k) {
        if (!flipped) {
            PushLocal(c, 0).PushI(k).Set(uint32_t(kind), VM_VARIABLE, VM_INT32);
        } else {
            const int mirrored = kind == VM_CMP_GT ? VM_CMP_LT : kind == VM_CMP_LT ? VM_CMP_GT : kind;
            PushLocal(c.PushI(k), 0).Set(uint32_t(mirrored), VM_INT32, VM_VARIABLE);
        }
    };
    compare(VM_CMP_NE, 3);
    l.Branch(c, kBf, 0);
    PushText(PushLocal(c, 1), 0).Set(VM_CMP_NE, VM_VARIABLE, VM_STRING);
    l.Branch(c, kBt, 1);
    compare(VM_CMP_GT, 5);
    l.Branch(c, kB, 2);
    l.Place(c, 1);
    c.PushI(1);
    l.Place(c, 2);
    c.Conv(VM_INT32, VM_BOOL).W(Op(0x12, VM_BOOL, VM_BOOL));
    l.Branch(c, kB, 3);
    l.Place(c, 0);
    c.PushBool(0);
    l.Place(c, 3);
    l.Branch(c, kBf, 4);
    c.PushD(1).Ret(VM_DOUBLE);
    l.Place(c, 4);
    c.PushD(0).Ret(VM_DOUBLE);
    l.Patch(c);
    return c;
}

// The ways a condition takes to its bt/bf through more than one b, and
// through a conversion and a not, decide as the instructions do, and a
// breakpoint on any instruction of them stops where the checked run does.
TEST_F(VMConditionFormsTest, AConditionsWayThroughBranchesAndNotsDecidesAsItsInstructions)
{
    for (bool flipped : {false, true}) {
        const Code nested = ShortCircuit(flipped), negated = NegatedShortCircuit(flipped);
        for (int k = 0; k <= 10; ++k) {
            for (const char* s : {"walk", "talk"}) {
                const std::string what = std::string(flipped ? "flipped " : "") + "k " + std::to_string(k) + " s " + s;
                std::vector<RValue> args = {RValue_MakeReal(k), Text(s, int32_t(std::strlen(s)))};
                const bool expected = k != 3 && !(std::strcmp(s, "walk") != 0 || k > 5);
                EXPECT_EQ(ExpectSame(negated, args, what).value, expected ? 1.0 : 0.0) << what;
                FreeAll(args);
            }
        }
        RValue truth = RValue_MakeReal(1);
        truth.kind = VALUE_BOOL;
        for (RValue k : {truth, Text("9", 1), RValue_MakeUndefined()}) {
            std::vector<RValue> args = {k, Text("walk", 4)};
            ExpectSame(negated, args, std::string(flipped ? "flipped " : "") + "k of kind " + std::to_string(k.Kind()));
            FreeAll(args);
        }
        // The forms that take those ways: k == 9's text comparison and its
        // other arm's 0 through two b's, k > 5 and the 1 of its other arm
        // through a not.
        const std::multiset<uint8_t> nested_forms = Forms(nested), negated_forms = Forms(negated);
        EXPECT_EQ(nested_forms.count(VMOP_LOC_S_CMP_B), 1u);
        EXPECT_EQ(nested_forms.count(VMOP_K_B_BR), 1u);
        EXPECT_EQ(negated_forms.count(VMOP_LOC_K_CMP_B), 1u);
        EXPECT_EQ(negated_forms.count(VMOP_K_B_BR), 1u);
    }
    for (int k : {2, 3, 4, 6}) {
        for (const char* s : {"walk", "talk"}) {
            std::vector<RValue> args = {RValue_MakeReal(k), Text(s, int32_t(std::strlen(s)))};
            for (const Code& c : {ShortCircuit(false), NegatedShortCircuit(true)}) {
                const std::set<int32_t> plain = Stops(c, args, false), checked = Stops(c, args, true);
                EXPECT_EQ(plain, checked) << "k " << k << " s " << s;
            }
            FreeAll(args);
        }
    }
}

// switch (v) as a compiler writes it: per case dup.v 0; push K; a
// comparison; bt/bf, then b to the default; each arm drops the value and
// answers its case's number. The constants of every push kind; an
// equality either way (eq and bt, ne and bf), and one case of another
// order (v < 10 under bf after ge).
Code NumberSwitch()
{
    Code c;
    Labels l;
    ArgumentToLocal(c, 0);
    PushLocal(c, 0);
    const auto test = [&](uint32_t type, double k, int kind, uint32_t branch, int label) {
        c.W(Op(kDup, VM_VARIABLE));
        if (type == VM_NONE) c.PushI(int16_t(k));
        else if (type == VM_INT32) c.PushInt(int32_t(k));
        else if (type == VM_INT64) c.PushL(int64_t(k));
        else c.PushD(k);
        c.Set(uint32_t(kind), VM_VARIABLE, type == VM_NONE ? uint32_t(VM_INT32) : type);
        l.Branch(c, branch, label);
    };
    test(VM_NONE, 0, VM_CMP_EQ, kBt, 0);
    test(VM_INT32, 1, VM_CMP_EQ, kBt, 1);
    test(VM_DOUBLE, 2.5, VM_CMP_NE, kBf, 2);
    test(VM_NONE, -3, VM_CMP_EQ, kBt, 3);
    test(VM_INT64, 4, VM_CMP_EQ, kBt, 4);
    test(VM_DOUBLE, 10, VM_CMP_GE, kBf, 5);
    l.Branch(c, kB, 6);
    for (int label = 0; label <= 6; ++label) {
        l.Place(c, label);
        c.W(Op(kPopz, VM_VARIABLE)).PushD(label == 6 ? -1 : label).Ret(VM_DOUBLE);
    }
    l.Patch(c);
    return c;
}

TEST_F(VMConditionFormsTest, ASwitchOnANumberTakesTheCaseItsComparisonsTake)
{
    const Code c = NumberSwitch();
    EXPECT_EQ(Forms(c).count(VMOP_DUP_K_CMP_BR), 6u);
    RValue wide = RValue_MakeReal(0);
    wide.kind = VALUE_INT64;
    wide.v64 = 4;
    RValue truth = RValue_MakeReal(1);
    truth.kind = VALUE_BOOL;
    struct Case {
        RValue value;
        double answer;  // the case the default epsilon's comparisons take; NaN: not checked
    };
    const double nan = std::nan("");
    // (NaN is not >= 10: the bf after it takes the last case.)
    const Case cases[] = {{RValue_MakeReal(0), 0},        {RValue_MakeReal(-0.0), 0}, {RValue_MakeReal(1 + 1e-11), 1},
                          {RValue_MakeReal(1 + 1e-6), 5}, {RValue_MakeReal(2.5), 2},  {RValue_MakeReal(-3), 3},
                          {wide, 4},                       {truth, 1},                 {RValue_MakeReal(9.9), 5},
                          {RValue_MakeReal(10), -1},       {RValue_MakeReal(nan), 5},  {RValue_MakeReal(1e300), -1},
                          {RValue_MakeUndefined(), nan}};
    for (double epsilon : {MATH_EPSILON_DEFAULT, 0.0, 1e-6, 0.6, -1.0, nan}) {
        Math_SetEpsilon(epsilon);
        for (size_t n = 0; n < std::size(cases); ++n) {
            const std::string what = "epsilon " + std::to_string(epsilon) + " value " + std::to_string(n);
            const Outcome out = ExpectSame(c, {cases[n].value}, what);
            if (epsilon == MATH_EPSILON_DEFAULT && !std::isnan(cases[n].answer)) {
                EXPECT_EQ(out.value, cases[n].answer) << what;
            }
        }
        // A text takes the operator rules' comparison of a text and a number.
        std::vector<RValue> text = {Text("1", 1)};
        ExpectSame(c, text, "a text, epsilon " + std::to_string(epsilon));
        FreeAll(text);
    }
    Math_ResetEpsilon();
    for (double v : {0.0, 2.5, 4.0, 7.0, 20.0}) {
        const std::vector<RValue> args = {RValue_MakeReal(v)};
        const std::set<int32_t> plain = Stops(c, args, false), checked = Stops(c, args, true);
        EXPECT_EQ(plain, checked) << v;
        EXPECT_GE(checked.size(), 8u) << v;
    }
}

// switch (v) over `constants` in their order (a repeat's first case
// taken): case n pushed by push_case, which answers the type it pushed, an
// equality either way (ne and bf where ne_at says, else eq and bt); case n
// answers n, none -1.
Code SwitchOver(const std::vector<double>& constants, const std::function<uint32_t(Code&, size_t, double)>& push_case,
                const std::function<bool(size_t)>& ne_at)
{
    Code c;
    Labels l;
    l.at.resize(constants.size() + 1);
    ArgumentToLocal(c, 0);
    PushLocal(c, 0);
    for (size_t n = 0; n < constants.size(); ++n) {
        c.W(Op(kDup, VM_VARIABLE));
        const uint32_t type = push_case(c, n, constants[n]);
        const bool ne = ne_at(n);
        c.Set(ne ? VM_CMP_NE : VM_CMP_EQ, VM_VARIABLE, type);
        l.Branch(c, ne ? kBf : kBt, int(n));
    }
    l.Branch(c, kB, int(constants.size()));
    for (size_t label = 0; label <= constants.size(); ++label) {
        l.Place(c, int(label));
        c.W(Op(kPopz, VM_VARIABLE)).PushD(label == constants.size() ? -1 : double(label)).Ret(VM_DOUBLE);
    }
    l.Patch(c);
    return c;
}

// A switch over whole numbers in no order: each case as push.i,
// push.int32, push.l or push.d by turn, eq/bt and ne/bf by turn.
Code WholeSwitch(const std::vector<double>& constants)
{
    return SwitchOver(
        constants,
        [](Code& c, size_t n, double k) -> uint32_t {
            switch (n % 4) {
            case 0: c.PushI(int16_t(k)); return VM_INT32;
            case 1: c.PushInt(int32_t(k)); return VM_INT32;
            case 2: c.PushL(int64_t(k)); return VM_INT64;
            default: c.PushD(k); return VM_DOUBLE;
            }
        },
        [](size_t n) { return n % 2 == 1; });
}

// A chain of equal tests against whole numbers is looked up at once (the
// tests each chain's table holds, by its head): the case a value takes,
// the branches counted and the stops are the tests' own under every
// epsilon, near a case, between cases, far out, NaN and every number kind.
TEST_F(VMConditionFormsTest, ASwitchOnWholeNumbersLookedUpTakesTheCaseItsComparisonsTake)
{
    const double nan = std::nan("");
    struct Chain {
        std::vector<double> constants;
        std::vector<int> tables;  // the tests each table covers, in order
    };
    const Chain chains[] = {
        {{3, -2, 7, 0, 3, 5, 100, -1}, {8}},
        {{1, 2}, {}},                               // too short for a table
        {{0, 1, 2, 300, 301, 302, 303}, {3, 4}},   // cut where a table's reach ends
        {{100, -40000, -39999, -40001}, {3}},
        {{0, 1, 2, 2.5, 3, 4, 5}, {3, 3}},         // a case that is no whole number
        {{1, 2, 3, 2147483647}, {3}},
    };
    for (const Chain& chain : chains) {
        const Code c = WholeSwitch(chain.constants);
        {
            VMBuffer* buffer = c.Buffer();
            const VMProgram* program = VM_Prepare(buffer);
            std::vector<int> tables;
            for (int32_t i = 0; i < program->count; ++i)
                if (program->Insns()[i].fast == VMOP_DUP_K_CMP_BR && program->Insns()[i].counter != 0) tables.push_back(program->Insns()[i].counter);
            EXPECT_EQ(tables, chain.tables) << chain.constants[0];
            VMBuffer_Free(buffer);
        }
        std::vector<double> values = {nan, 1e300, -1e300, 0.5, 1e9};
        for (double k : chain.constants)
            for (double d : {0.0, 1e-11, -1e-6, 0.2, 0.25, -0.3, 0.5, 0.7, 1.0})
                values.push_back(k + d);
        for (double epsilon : {MATH_EPSILON_DEFAULT, 0.0, 0.25, 0.3, 0.6, -1.0, nan}) {
            Math_SetEpsilon(epsilon);
            for (double v : values) {
                const std::string what = "epsilon " + std::to_string(epsilon) + " value " + std::to_string(v);
                double answer = -1;
                if (epsilon == MATH_EPSILON_DEFAULT) {
                    for (size_t n = 0; n < chain.constants.size() && answer < 0; ++n)
                        if (std::fabs(v - chain.constants[n]) <= epsilon) answer = double(n);
                }
                const Outcome out = ExpectSame(c, {RValue_MakeReal(v)}, what);
                if (epsilon == MATH_EPSILON_DEFAULT) EXPECT_EQ(out.value, answer) << what;
            }
            RValue wide = RValue_MakeReal(0), truth = RValue_MakeReal(1), small = RValue_MakeReal(0);
            wide.kind = VALUE_INT64, wide.v64 = int64_t(chain.constants.back());
            truth.kind = VALUE_BOOL;
            small.kind = VALUE_INT32, small.v32 = int32_t(chain.constants[1]);
            for (const RValue& v : {wide, truth, small}) ExpectSame(c, {v}, "kind " + std::to_string(v.Kind()));
        }
        Math_ResetEpsilon();
        for (double v : {chain.constants[0], chain.constants.back(), 0.5}) {
            const std::vector<RValue> args = {RValue_MakeReal(v)};
            EXPECT_EQ(Stops(c, args, false), Stops(c, args, true)) << v;
        }
    }
}

// switch (local 0 or, with `stored`, the text literal 0 stored in local 1
// first) over texts: equal tests, one ne/bf and one order test, as a
// chain; each case answers its label, none -1.
Code TextSwitch(bool stored)
{
    Code c;
    Labels l;
    ArgumentToLocal(c, 0);
    if (stored) {
        PopLocal(PushText(c, 0).Conv(VM_STRING, VM_VARIABLE), 1);
    }
    PushLocal(c, stored ? 1 : 0);
    const auto test = [&](uint32_t literal, int kind, uint32_t branch, int label) {
        c.W(Op(kDup, VM_VARIABLE));
        PushText(c, literal).Set(uint32_t(kind), VM_VARIABLE, VM_STRING);
        l.Branch(c, branch, label);
    };
    test(2, VM_CMP_EQ, kBt, 0);
    test(4, VM_CMP_EQ, kBt, 1);
    test(1, VM_CMP_NE, kBf, 2);
    test(0, VM_CMP_EQ, kBt, 3);
    test(3, VM_CMP_GT, kBt, 4);
    l.Branch(c, kB, 5);
    for (int label = 0; label <= 5; ++label) {
        l.Place(c, label);
        c.W(Op(kPopz, VM_VARIABLE)).PushD(label == 5 ? -1 : label).Ret(VM_DOUBLE);
    }
    l.Patch(c);
    return c;
}

TEST_F(VMConditionFormsTest, ASwitchOnATextTakesTheCaseItsComparisonsTake)
{
    EXPECT_EQ(Forms(TextSwitch(false)).count(VMOP_TOP_S_CMP_BR), 5u);
    {
        // The first four tests (the ne/bf one takes equality too) looked up at once.
        VMBuffer* buffer = TextSwitch(false).Buffer();
        const VMProgram* program = VM_Prepare(buffer);
        std::vector<int> tables;
        for (int32_t i = 0; i < program->count; ++i)
            if (program->Insns()[i].fast == VMOP_TOP_S_CMP_BR && program->Insns()[i].counter != 0) tables.push_back(program->Insns()[i].counter);
        EXPECT_EQ(tables, std::vector<int>{4});
        VMBuffer_Free(buffer);
    }
    // kLiterals: "walk", "", "wal", "walks", "talk", ...
    for (const Held& held : kHeld) {
        const std::string text(held.letters, size_t(held.length));
        const char* const letters = text.c_str();
        const double answer = std::strcmp(letters, "wal") == 0     ? 0
                              : std::strcmp(letters, "talk") == 0  ? 1
                              : std::strcmp(letters, "") == 0      ? 2
                              : std::strcmp(letters, "walk") == 0  ? 3
                              : std::strcmp(letters, "walks") > 0 ? 4
                                                                   : -1;
        std::vector<RValue> args = {Text(held.letters, held.length)};
        EXPECT_EQ(ExpectSame(TextSwitch(false), args, "text '" + text + "'").value, answer) << text;
        EXPECT_EQ(args[0].pString->refCount, 1) << text;
        FreeAll(args);
    }
    // The switched text the very record of a case's literal.
    std::vector<RValue> args = {RValue_MakeReal(0)};
    EXPECT_EQ(ExpectSame(TextSwitch(true), args, "stored").value, 3.0);
    for (bool stored : {false, true}) {
        std::vector<RValue> text = {Text("walk", 4)};
        EXPECT_EQ(Stops(TextSwitch(stored), text, false), Stops(TextSwitch(stored), text, true)) << stored;
        FreeAll(text);
    }
}

// A switch's chain of equal tests whose literals share their first two
// letters (the table's key) and repeat one of them: the first equal case
// is taken, for texts made apart and for a literal's own record stored.
TEST_F(VMConditionFormsTest, ASwitchWithRepeatedAndLookAlikeTextCasesTakesTheFirstEqualOne)
{
    // "walks", "walk", "walks" again, "wa", "", "wal": labels 0 to 5, none 6.
    const uint32_t order[] = {3, 0, 3, 6, 1, 2};
    const auto make = [&](int stored) {
        Code c;
        Labels l;
        ArgumentToLocal(c, 0);
        if (stored >= 0) PopLocal(PushText(c, uint32_t(stored)).Conv(VM_STRING, VM_VARIABLE), 0);
        PushLocal(c, 0);
        for (int label = 0; label < int(std::size(order)); ++label) {
            c.W(Op(kDup, VM_VARIABLE));
            PushText(c, order[label]).Set(VM_CMP_EQ, VM_VARIABLE, VM_STRING);
            l.Branch(c, kBt, label);
        }
        l.Branch(c, kB, 6);
        for (int label = 0; label <= 6; ++label) {
            l.Place(c, label);
            c.W(Op(kPopz, VM_VARIABLE)).PushD(label).Ret(VM_DOUBLE);
        }
        l.Patch(c);
        return c;
    };
    const auto expected = [&](const char* letters) {
        for (int label = 0; label < int(std::size(order)); ++label)
            if (std::strcmp(letters, kLiterals[order[label]]) == 0) return double(label);
        return 6.0;
    };
    {
        // The six tests are looked up at once.
        VMBuffer* buffer = make(-1).Buffer();
        const VMProgram* program = VM_Prepare(buffer);
        int32_t tables = 0;
        for (int32_t i = 0; i < program->count; ++i)
            if (program->Insns()[i].fast == VMOP_TOP_S_CMP_BR && program->Insns()[i].counter == 6) ++tables;
        EXPECT_EQ(tables, 1);
        VMBuffer_Free(buffer);
    }
    for (const Held& held : kHeld) {
        const std::string text(held.letters, size_t(held.length));
        std::vector<RValue> args = {Text(held.letters, held.length)};
        EXPECT_EQ(ExpectSame(make(-1), args, "text '" + text + "'").value, expected(text.c_str())) << text;
        FreeAll(args);
    }
    for (uint32_t stored = 0; stored < std::size(kLiterals); ++stored) {
        std::vector<RValue> args = {RValue_MakeReal(0)};
        EXPECT_EQ(ExpectSame(make(int(stored)), args, std::string("stored '") + kLiterals[stored] + "'").value,
                  expected(kLiterals[stored]))
            << kLiterals[stored];
        EXPECT_EQ(Stops(make(int(stored)), args, false), Stops(make(int(stored)), args, true)) << kLiterals[stored];
    }
}

// A local's text tested against literals as if / else if chains them,
// the literal either side (kLiterals: "walk", "", "wal", "walks", "talk",
// "w", "wa"): "wal" eq/bf, "talk" eq/bf, "" ne/bf, "walk" eq/bt (a ||'s
// shape), "wal" again eq/bt, then "wa" eq/bt; the labels 0 to 5, none -1.
// All six are one chain (the repeated literal's test never passes, and the
// tests after it are looked up too); "wal", "walk", "walks" and "wa" share
// their key's two letters.
Code LocalTextChain(bool flipped, int stored)
{
    Code c;
    Labels l;
    ArgumentToLocal(c, 0);
    if (stored >= 0) PopLocal(PushText(c, uint32_t(stored)).Conv(VM_STRING, VM_VARIABLE), 0);
    const auto test = [&](uint32_t literal, int kind, uint32_t branch, int label) {
        if (!flipped) PushText(PushLocal(c, 0), literal).Set(uint32_t(kind), VM_VARIABLE, VM_STRING);
        else PushLocal(PushText(c, literal), 0).Set(uint32_t(kind), VM_STRING, VM_VARIABLE);
        l.Branch(c, branch, label);
    };
    // if / else if: the branch is the miss, the arm follows it.
    test(2, VM_CMP_EQ, kBf, 10);
    c.PushD(0).Ret(VM_DOUBLE);
    l.Place(c, 10);
    test(4, VM_CMP_EQ, kBf, 11);
    c.PushD(1).Ret(VM_DOUBLE);
    l.Place(c, 11);
    test(1, VM_CMP_NE, kBf, 2);
    test(0, VM_CMP_EQ, kBt, 3);
    test(2, VM_CMP_EQ, kBt, 4);
    test(6, VM_CMP_EQ, kBt, 5);
    c.PushD(-1).Ret(VM_DOUBLE);
    for (int label = 2; label <= 5; ++label) {
        l.Place(c, label);
        c.PushD(label).Ret(VM_DOUBLE);
    }
    l.Patch(c);
    return c;
}

TEST_F(VMConditionFormsTest, ALocalsChainOfTextTestsTakesTheArmItsComparisonsTake)
{
    for (bool flipped : {false, true}) {
        {
            // The six tests looked up at once, from the first.
            VMBuffer* buffer = LocalTextChain(flipped, -1).Buffer();
            const VMProgram* program = VM_Prepare(buffer);
            std::vector<int> tables;
            for (int32_t i = 0; i < program->count; ++i)
                if (program->Insns()[i].fast == VMOP_LOC_S_CMP_BR && program->Insns()[i].counter != 0) tables.push_back(program->Insns()[i].counter);
            EXPECT_EQ(tables, std::vector<int>{6}) << flipped;
            VMBuffer_Free(buffer);
        }
        const auto expected = [](const char* letters) {
            return std::strcmp(letters, "wal") == 0    ? 0.0
                   : std::strcmp(letters, "talk") == 0 ? 1.0
                   : std::strcmp(letters, "") == 0     ? 2.0
                   : std::strcmp(letters, "walk") == 0 ? 3.0
                   : std::strcmp(letters, "wa") == 0   ? 5.0
                                                       : -1.0;
        };
        for (const Held& held : kHeld) {
            const std::string text(held.letters, size_t(held.length));
            const std::string what = std::string(flipped ? "flipped " : "") + "text '" + text + "'";
            std::vector<RValue> args = {Text(held.letters, held.length)};
            EXPECT_EQ(ExpectSame(LocalTextChain(flipped, -1), args, what).value, expected(text.c_str())) << what;
            EXPECT_EQ(args[0].pString->refCount, 1) << what;
            FreeAll(args);
        }
        // The local the very record of a literal; a number takes the
        // comparisons' own handler and its reports.
        for (uint32_t stored = 0; stored < std::size(kLiterals); ++stored) {
            const std::string what = std::string(flipped ? "flipped " : "") + "stored '" + kLiterals[stored] + "'";
            std::vector<RValue> args = {RValue_MakeReal(0)};
            EXPECT_EQ(ExpectSame(LocalTextChain(flipped, int(stored)), args, what).value, expected(kLiterals[stored])) << what;
        }
        std::vector<RValue> number = {RValue_MakeReal(2)};
        ExpectSame(LocalTextChain(flipped, -1), number, "a number");
        // A breakpoint on any instruction of any test stops where the
        // checked dispatch's run does.
        for (const char* s : {"walk", "talk", "wa", "x"}) {
            std::vector<RValue> args = {Text(s, int32_t(std::strlen(s)))};
            const std::set<int32_t> plain = Stops(LocalTextChain(flipped, -1), args, false);
            EXPECT_EQ(plain, Stops(LocalTextChain(flipped, -1), args, true)) << flipped << " " << s;
            EXPECT_GE(plain.size(), 12u) << s;
            FreeAll(args);
        }
    }
}

// A code entry's pushes of one data file text share one record, made as
// the code is prepared, so a text stored from one is found equal to
// another by pointer; a watch name is not a data file text.
TEST_F(VMConditionFormsTest, PushesOfOneTextShareItsRecord)
{
    Code c;
    PushText(c, 0).W(Op(kPopz, VM_STRING));
    PushText(c, 2).W(Op(kPopz, VM_STRING));
    PushText(c, 0).W(Op(kPopz, VM_STRING)).PushD(1).Ret(VM_DOUBLE);
    VMBuffer* buffer = c.Buffer();
    const VMProgram* program = VM_Prepare(buffer);
    ASSERT_EQ(program->valid, 1) << program->error;
    const VMInsn* insns = program->Insns();
    const RValueString* first = insns[program->Offsets()[0]].literal;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->text, "walk");
    EXPECT_EQ(insns[program->Offsets()[6]].literal, first);
    EXPECT_NE(insns[program->Offsets()[3]].literal, first);
    // One reference a push.
    EXPECT_EQ(first->refCount, 2);
    VMBuffer_Free(buffer);
}

// A comparison with an int32 on the left (a constant pushed first) and a
// value on the right, its result kept: every kind at the epsilon's edge.
TEST_F(VMConditionFormsTest, AnInt32ComparedWithAValueAnswersAsTheOperatorRules)
{
    RValue truth = RValue_MakeReal(1);
    truth.kind = VALUE_BOOL;
    const RValue values[] = {RValue_MakeReal(7), RValue_MakeReal(7 + 1e-6), RValue_MakeReal(7 - 1e-6), RValue_MakeReal(6.5),
                             RValue_MakeReal(std::nan("")), truth, RValue_MakeUndefined()};
    for (int kind = VM_CMP_LT; kind <= VM_CMP_GT; ++kind) {
        for (size_t v = 0; v < std::size(values); ++v) {
            Code c;
            ArgumentToLocal(c, 0);
            PushLocal(c.PushInt(7), 0).Set(uint32_t(kind), VM_INT32, VM_VARIABLE).Conv(VM_INT32, VM_DOUBLE).Ret(VM_DOUBLE);
            ExpectSame(c, {values[v]}, "kind " + std::to_string(kind) + " value " + std::to_string(v));
        }
    }
}

// if (v), !v and -v of a value, a bool and a literal stored in a local
// over what it held: the truth of every kind, the local's old text given
// back.
TEST_F(VMConditionFormsTest, AValuesTruthNegationAndStoresIntoALocalRunAsTheirInstructions)
{
    RValue wide = RValue_MakeReal(0);
    wide.kind = VALUE_INT64;
    wide.v64 = 2;
    RValue truth = RValue_MakeReal(1);
    truth.kind = VALUE_BOOL;
    const RValue values[] = {RValue_MakeReal(0.5), RValue_MakeReal(0.6), RValue_MakeReal(-3), truth, wide, RValue_MakeUndefined()};
    for (uint32_t branch : {kBt, kBf}) {
        for (size_t v = 0; v < std::size(values); ++v) {
            Code c;
            ArgumentToLocal(c, 0);
            PushLocal(c, 0).Conv(VM_VARIABLE, VM_BOOL).Branch(branch, 5).PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
            ExpectSame(c, {values[v]}, "value " + std::to_string(v) + (branch == kBt ? " bt" : " bf"));
        }
        std::vector<RValue> text = {Text("yes", 3)};
        Code c;
        ArgumentToLocal(c, 0);
        PushLocal(c, 0).Conv(VM_VARIABLE, VM_BOOL).Branch(branch, 5).PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
        ExpectSame(c, text, "a text's truth");
        FreeAll(text);
    }
    // local 1 = !local 0 over a text, then -local 1 and -local 0 summed:
    // a bool stored and a local negated, of every kind.
    for (size_t v = 0; v < std::size(values); ++v) {
        std::vector<RValue> args = {values[v], Text("held", 4)};
        Code c;
        ArgumentToLocal(ArgumentToLocal(c, 0), 1);
        PushLocal(c, 0).Conv(VM_VARIABLE, VM_BOOL).W(Op(0x12, VM_BOOL, VM_BOOL)).Conv(VM_BOOL, VM_VARIABLE);
        PopLocal(c, 1);
        PushLocal(c, 1).W(Op(0x11, VM_VARIABLE, VM_VARIABLE));
        PushLocal(c, 0).W(Op(0x11, VM_VARIABLE, VM_VARIABLE)).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
        if (v == 0) {
            EXPECT_EQ(vmtest::FastFormAt(c, 32), VMOP_LOC_NOT_POP);
            EXPECT_EQ(vmtest::FastFormAt(c, 40), VMOP_VAR_NOT);
            EXPECT_EQ(vmtest::FastFormAt(c, 48), VMOP_B_POP_LOCAL);
            EXPECT_EQ(vmtest::FastFormAt(c, 60), VMOP_LOC_NEG);
        }
        const Outcome out = ExpectSame(c, args, "not and neg of value " + std::to_string(v));
        if (v == 1) EXPECT_EQ(out.value, 0.6 * -1) << "0.6 is true: !0.6 is 0";
        if (v == 2) EXPECT_EQ(out.value, 3.0 - 1.0) << "-3 is false: !-3 is 1";
        EXPECT_EQ(args[1].pString->refCount, 1);
        FreeAll(args);
    }
    // local 1 = -local 0 over a text, a number or nothing, then returned.
    for (size_t v = 0; v < std::size(values); ++v) {
        for (int start = 0; start < 3; ++start) {
            std::vector<RValue> args = {values[v]};
            if (start == 0) args.push_back(Text("held", 4));
            if (start == 1) args.push_back(RValue_MakeReal(7));
            Code c;
            ArgumentToLocal(c, 0);
            if (start < 2) ArgumentToLocal(c, 1);
            const int32_t at = int32_t(c.words.size() * 4);
            PopLocal(PushLocal(c, 0).W(Op(0x11, VM_VARIABLE, VM_VARIABLE)), 1);
            PushLocal(c, 1).Ret(VM_VARIABLE);
            EXPECT_EQ(vmtest::FastFormAt(c, at), VMOP_LOC_NEG_POP);
            ExpectSame(c, args, "-value " + std::to_string(v) + " over start " + std::to_string(start));
            if (start == 0) EXPECT_EQ(args[1].pString->refCount, 1);
            FreeAll(args);
        }
    }
    // local 0 = "walk" over a text, a number and nothing; then local 0 == "walk".
    for (int start = 0; start < 3; ++start) {
        std::vector<RValue> args;
        if (start == 0) args.push_back(Text("old", 3));
        if (start == 1) args.push_back(RValue_MakeReal(7));
        Code c;
        if (!args.empty()) ArgumentToLocal(c, 0);
        PopLocal(PushText(c, 0).Conv(VM_STRING, VM_VARIABLE), 0);
        PushText(PushLocal(c, 0), 0).Set(VM_CMP_EQ, VM_VARIABLE, VM_STRING).Branch(kBt, 5).PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
        EXPECT_EQ(ExpectSame(c, args, "start " + std::to_string(start)).value, 1.0);
        if (start == 0) EXPECT_EQ(args[0].pString->refCount, 1);
        FreeAll(args);
    }
}

// Literals made for the chains below: look-alike keys, bytes past ASCII,
// the empty text and repeats.
std::vector<std::string>& ManyLiterals()
{
    static std::vector<std::string> texts;
    return texts;
}

void UseManyLiterals()
{
    VMHooks hooks = VM_Hooks();
    hooks.dataString = [](uint32_t index) -> const char* {
        return index < ManyLiterals().size() ? ManyLiterals()[index].c_str() : nullptr;
    };
    VM_SetHooks(hooks);
}

// One test of local `slot` against literal `literal` as an if, an else-if
// or a || writes it: eq/bt (taken on equal), ne/bf, eq/bf (taken on other,
// the arm after it) or ne/bt, the literal either side.
struct LocalTest {
    int slot;
    uint32_t literal;
    int shape;  // 0 eq/bt, 1 ne/bf, 2 eq/bf, 3 ne/bt
    bool flipped;
};

// `tests` in turn, each where the one before finds its text other: a
// taken-on-equal test branches to its arm, a taken-on-other one falls into
// its arm and branches to the next test. A number in local 2 equal to n
// jumps straight to test n. Arm n answers n, none -1.
Code LocalChain(const std::vector<LocalTest>& tests)
{
    Code c;
    Labels l;
    const int tail = 2 * int(tests.size()) + 2;
    l.at.resize(size_t(tail) + 1);
    for (int n = 0; n < 3; ++n) ArgumentToLocal(c, n);
    for (size_t n = 0; n < tests.size(); ++n) {
        PushLocal(c, 2).PushD(double(n)).Set(VM_CMP_EQ, VM_VARIABLE, VM_DOUBLE);
        l.Branch(c, kBt, int(n));
    }
    for (size_t n = 0; n < tests.size(); ++n) {
        const LocalTest& t = tests[n];
        l.Place(c, int(n));
        const uint32_t kind = t.shape == 0 || t.shape == 2 ? VM_CMP_EQ : VM_CMP_NE;
        if (!t.flipped) PushText(PushLocal(c, t.slot), t.literal).Set(kind, VM_VARIABLE, VM_STRING);
        else PushLocal(PushText(c, t.literal), t.slot).Set(kind, VM_STRING, VM_VARIABLE);
        const bool taken_on_equal = t.shape < 2;
        l.Branch(c, t.shape == 0 || t.shape == 3 ? kBt : kBf, taken_on_equal ? int(tests.size() + 1 + n) : int(n + 1));
        if (!taken_on_equal) c.PushD(double(n)).Ret(VM_DOUBLE);
    }
    l.Place(c, int(tests.size()));
    c.PushD(-1).Ret(VM_DOUBLE);
    for (size_t n = 0; n < tests.size(); ++n) {
        l.Place(c, int(tests.size() + 1 + n));
        c.PushD(double(n)).Ret(VM_DOUBLE);
    }
    l.Patch(c);
    return c;
}

// The chain's answer as the tests decide it one by one from test `from`
// (strcmp's equality: a text's letters end at a zero byte).
double LocalChainAnswer(const std::vector<LocalTest>& tests, size_t from, const std::vector<std::string>& texts)
{
    for (size_t n = from; n < tests.size(); ++n)
        if (std::strcmp(texts[size_t(tests[n].slot)].c_str(), ManyLiterals()[tests[n].literal].c_str()) == 0) return double(n);
    return -1;
}

// The tables the prepared code holds, by the count of their tests (their
// heads' sets keep it).
std::vector<int> LocalChainTables(const Code& code)
{
    VMBuffer* buffer = code.Buffer();
    buffer->locals = 3;
    const VMProgram* program = VM_Prepare(buffer);
    std::vector<int> tables;
    for (int32_t i = 0; i + 2 < program->count; ++i)
        if (program->Insns()[i].fast == VMOP_LOC_S_CMP_BR && program->Insns()[i].counter != 0) tables.push_back(program->Insns()[i + 2].counter);
    VMBuffer_Free(buffer);
    return tables;
}

// Chains of a local's text tests a game writes: every shape mixed, a test
// of another local inside, repeats, the empty text, look-alike letters and
// bytes past ASCII, a chain longer than a table holds, and a jump from
// elsewhere straight into any test (which then runs from there alone).
TEST_F(VMConditionFormsTest, ALocalsTextChainEnteredAnywhereTakesTheArmItsTestsTake)
{
    ManyLiterals() = {"walk", "", "wal", "walks", "w\xc3\xa9", "w\xc3\xa8", "\xe6\x97\xa5\xe6\x9c\xac", "\xff", "wb", "wa"};
    for (int n = 0; n < 300; ++n) ManyLiterals().push_back("k" + std::to_string(n));
    UseManyLiterals();
    struct Chain {
        const char* name;
        std::vector<LocalTest> tests;
    };
    std::vector<Chain> chains = {
        {"mixed", {{0, 0, 0, false}, {0, 2, 2, true}, {0, 1, 1, false}, {0, 3, 3, true}, {0, 4, 0, false}, {0, 5, 2, false}}},
        {"another local inside", {{0, 0, 0, false}, {0, 2, 0, false}, {1, 0, 0, false}, {0, 4, 0, false}, {0, 5, 0, true}, {0, 6, 0, false}}},
        {"repeats", {{0, 9, 0, false}, {0, 2, 2, false}, {0, 3, 1, true}, {0, 9, 0, false}, {0, 0, 3, false}, {0, 2, 0, false}, {0, 7, 0, false}, {0, 8, 0, false}}},
        {"look-alikes", {{0, 4, 0, false}, {0, 5, 1, false}, {0, 6, 2, false}, {0, 7, 3, false}, {0, 1, 0, false}, {0, 8, 0, false}}},
    };
    Chain longest{"300 tests", {}};
    for (uint32_t n = 0; n < 300; ++n) longest.tests.push_back({0, 10 + n, int(n % 4), n % 3 == 0});
    chains.push_back(longest);
    const std::vector<std::string> held = {"walk", "", "wal", "walks", "w\xc3\xa9", "w\xc3\xa8", "\xe6\x97\xa5\xe6\x9c\xac",
                                           "\xff", "wb", "wa", "k0", "k254", "k255", "k299", "k3", "x",
                                           std::string("walk\0z", 6), std::string("\0z", 2), std::string("w\xc3\xa9\0", 4)};
    for (const Chain& chain : chains) {
        const Code code = LocalChain(chain.tests);
        EXPECT_FALSE(LocalChainTables(code).empty()) << chain.name;
        const size_t count = chain.tests.size();
        for (const size_t from : {size_t(0), size_t(1), size_t(2), size_t(4), count - 1}) {
            for (const std::string& text : held) {
                const std::string what = std::string(chain.name) + " from " + std::to_string(from) + " text '" + text + "'";
                std::vector<RValue> args = {Text(text.c_str(), int32_t(text.size())), Text("walk", 4), RValue_MakeReal(double(from))};
                const double answer = LocalChainAnswer(chain.tests, from, {text, "walk"});
                EXPECT_EQ(ExpectSame(code, args, what).value, answer) << what;
                FreeAll(args);
            }
        }
        // Other values in the local run as the comparisons' own handlers.
        for (const RValue& v : {RValue_MakeReal(0), RValue_MakeUndefined()}) {
            std::vector<RValue> args = {v, Text("walk", 4), RValue_MakeReal(0)};
            ExpectSame(code, args, std::string(chain.name) + " kind " + std::to_string(v.Kind()));
            FreeAll(args);
        }
        if (count > 10) continue;
        for (const char* text : {"wal", "x"}) {
            for (const double from : {0.0, 2.0}) {
                std::vector<RValue> args = {Text(text, int32_t(std::strlen(text))), Text("walk", 4), RValue_MakeReal(from)};
                EXPECT_EQ(Stops(code, args, false), Stops(code, args, true)) << chain.name << " " << text << " " << from;
                FreeAll(args);
            }
        }
    }
}

// A local's tests whose other ways close a loop (each eq/bf to the next,
// the fourth back to the second): the table holds each test once, and a
// text equal to one literal leaves from the first test it meets, wherever
// it is entered. (A text equal to none of the loop's would go round for ever.)
TEST_F(VMConditionFormsTest, ALocalsTextTestsClosingALoopAreLookedUpOnceEach)
{
    ManyLiterals() = {"walk", "wal", "talk", "wa"};
    UseManyLiterals();
    Code c;
    Labels l;
    for (int n = 0; n < 3; ++n) ArgumentToLocal(c, n);
    for (int n = 0; n < 4; ++n) {
        PushLocal(c, 2).PushD(double(n)).Set(VM_CMP_EQ, VM_VARIABLE, VM_DOUBLE);
        l.Branch(c, kBt, n);
    }
    for (int n = 0; n < 4; ++n) {
        l.Place(c, n);
        PushText(PushLocal(c, 0), uint32_t(n)).Set(VM_CMP_EQ, VM_VARIABLE, VM_STRING);
        l.Branch(c, kBf, n == 3 ? 1 : n + 1);
        c.PushD(double(n)).Ret(VM_DOUBLE);
    }
    l.Patch(c);
    EXPECT_EQ(LocalChainTables(c), std::vector<int>{4});
    for (int from = 0; from < 4; ++from) {
        for (int t = from == 0 ? 0 : 1; t < 4; ++t) {
            const char* text = ManyLiterals()[size_t(t)].c_str();
            const std::string what = "from " + std::to_string(from) + " text '" + text + "'";
            std::vector<RValue> args = {Text(text, int32_t(std::strlen(text))), Text("walk", 4), RValue_MakeReal(from)};
            EXPECT_EQ(ExpectSame(c, args, what).value, double(t)) << what;
            FreeAll(args);
        }
    }
}

void ExpectSameAfterABreakpointComesAndGoes(const Code& code, const std::vector<std::vector<RValue>>& runs, const std::string& what);

// A || of a local's text tests as a compiler writes it: each but the last
// bt to the arm that pushes 1, the last's value b to where both meet, maybe
// through a not, and a bt/bf there. The last test is looked up with the
// others when it tests the same local; a jump from elsewhere into any test
// runs from there alone. (A not-equal test's other way leaves the ||: a
// chain starts after it.)
struct OrChain {
    const char* name;
    std::vector<LocalTest> tests;  // the last one's shape: 0 eq, 1 ne
    bool negated;                  // `not (...)`
    uint32_t branch;               // where they meet: kBt or kBf
    int tests_looked_up;
};

Code OrChainCode(const OrChain& chain)
{
    Code c;
    Labels l;
    const int count = int(chain.tests.size());
    l.at.resize(size_t(count) + 4);
    const int arm = count, meet = count + 1, taken = count + 2;
    for (int n = 0; n < 3; ++n) ArgumentToLocal(c, n);
    for (int n = 0; n < count; ++n) {
        PushLocal(c, 2).PushD(double(n)).Set(VM_CMP_EQ, VM_VARIABLE, VM_DOUBLE);
        l.Branch(c, kBt, n);
    }
    for (int n = 0; n < count; ++n) {
        const LocalTest& t = chain.tests[size_t(n)];
        l.Place(c, n);
        const uint32_t kind = t.shape == 0 ? VM_CMP_EQ : VM_CMP_NE;
        if (!t.flipped) PushText(PushLocal(c, t.slot), t.literal).Set(kind, VM_VARIABLE, VM_STRING);
        else PushLocal(PushText(c, t.literal), t.slot).Set(kind, VM_STRING, VM_VARIABLE);
        l.Branch(c, n + 1 < count ? kBt : kB, n + 1 < count ? arm : meet);
    }
    l.Place(c, arm);
    c.PushI(1);
    l.Place(c, meet);
    if (chain.negated) c.Conv(VM_INT32, VM_BOOL).W(Op(0x12, VM_BOOL, VM_BOOL));
    l.Branch(c, chain.branch, taken);
    c.PushD(0).Ret(VM_DOUBLE);
    l.Place(c, taken);
    c.PushD(1).Ret(VM_DOUBLE);
    l.Patch(c);
    return c;
}

double OrChainAnswer(const OrChain& chain, size_t from, const std::vector<std::string>& texts)
{
    bool value = false;
    for (size_t n = from; n < chain.tests.size() && !value; ++n) {
        const LocalTest& t = chain.tests[n];
        value = (std::strcmp(texts[size_t(t.slot)].c_str(), ManyLiterals()[t.literal].c_str()) == 0) == (t.shape == 0);
    }
    return (value != chain.negated) == (chain.branch == kBt) ? 1.0 : 0.0;
}

TEST_F(VMConditionFormsTest, AnOrChainsLastTestEndingInABranchIsLookedUpWithTheOthers)
{
    ManyLiterals() = {"a", "e", "i", "o", "u", "", "ab", "walk", "wal"};
    UseManyLiterals();
    const std::vector<OrChain> chains = {
        {"vowels", {{0, 0, 0, false}, {0, 1, 0, false}, {0, 2, 0, false}, {0, 3, 0, false}, {0, 4, 0, false}}, false, kBf, 5},
        {"mixed", {{0, 7, 1, false}, {0, 8, 0, true}, {0, 5, 0, false}, {0, 6, 1, true}}, true, kBt, 3},
        {"last repeats", {{0, 0, 0, false}, {0, 1, 0, true}, {0, 6, 0, false}, {0, 0, 0, false}}, false, kBt, 4},
        {"last not equal", {{0, 0, 0, false}, {0, 1, 0, false}, {0, 8, 1, false}}, true, kBf, 3},
        {"last of another local", {{0, 0, 0, false}, {0, 1, 0, false}, {0, 2, 0, false}, {1, 7, 0, false}}, false, kBf, 3},
    };
    const std::vector<std::string> held = {"a", "e", "i", "o", "u", "", "ab", "walk", "wal", "x", "aa",
                                           std::string("a\0z", 3), std::string("\0z", 2), std::string("wal\0", 4)};
    for (const OrChain& chain : chains) {
        const Code code = OrChainCode(chain);
        EXPECT_EQ(LocalChainTables(code), std::vector<int>{chain.tests_looked_up}) << chain.name;
        for (size_t from = 0; from < chain.tests.size(); ++from) {
            for (const std::string& text : held) {
                const std::string what = std::string(chain.name) + " from " + std::to_string(from) + " text '" + text + "'";
                std::vector<RValue> args = {Text(text.c_str(), int32_t(text.size())), Text("walk", 4), RValue_MakeReal(double(from))};
                EXPECT_EQ(ExpectSame(code, args, what).value, OrChainAnswer(chain, from, {text, "walk"})) << what;
                FreeAll(args);
            }
        }
        for (const RValue& v : {RValue_MakeReal(0), RValue_MakeUndefined()}) {
            std::vector<RValue> args = {v, Text("walk", 4), RValue_MakeReal(0)};
            ExpectSame(code, args, std::string(chain.name) + " kind " + std::to_string(v.Kind()));
            FreeAll(args);
        }
        std::vector<std::vector<RValue>> runs;
        for (const char* text : {"u", "wal", "a", "x"})
            for (const double from : {0.0, 2.0}) runs.push_back({Text(text, int32_t(std::strlen(text))), Text("walk", 4), RValue_MakeReal(from)});
        for (const auto& args : runs) EXPECT_EQ(Stops(code, args, false), Stops(code, args, true)) << chain.name;
        ExpectSameAfterABreakpointComesAndGoes(code, runs, chain.name);
        for (auto& args : runs) FreeAll(args);
    }
}

// A numeric switch (push.d and push.int32 cases by turn, eq/bt and ne/bf
// by turn) over constants at a table's edges: the case each value takes
// under every epsilon, against the tests in turn.
Code NumberSwitch(const std::vector<double>& constants)
{
    return SwitchOver(
        constants,
        [](Code& c, size_t n, double k) -> uint32_t {
            if (n % 2 == 0 && k == std::trunc(k) && std::fabs(k) <= 2147483647.0 && !std::signbit(k)) {
                c.PushInt(int32_t(k));
                return VM_INT32;
            }
            c.PushD(k);
            return VM_DOUBLE;
        },
        [](size_t n) { return n % 3 == 1; });
}

TEST_F(VMConditionFormsTest, ANumberSwitchAtATablesEdgesTakesTheCaseItsTestsTake)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    std::vector<std::vector<double>> switches = {
        {-0.0, 0, 1, -1},
        {2147483647, 2147483646, 2147483392, 2147483647},
        {-2147483647, -2147483646, -2147483392},
        {-2147483648.0, 2147483648.0, 0, 1, 2},
        {0, 255, 128, 255, 1},  // the widest span a table holds
        {0, 256, 1, 2, 3},      // one past it
        {-128, 127, -5, 5},
        {1e12, 1e12 + 1, 1e12 + 2},  // whole, but past an int32: no table
    };
    std::vector<double> many;
    for (int n = 0; n < 300; ++n) many.push_back(double((n * 37) % 256) - 100);
    switches.push_back(many);
    for (const std::vector<double>& constants : switches) {
        const Code code = NumberSwitch(constants);
        std::vector<double> values = {nan, inf, -inf, -0.0, 0.5, -0.5, 1e300, 3e38, -3e38, 1e20, -1e20, 1e12, 1e-38, -1e-38};
        for (const double k : constants)
            for (const double d : {0.0, 0.25, -0.25, 0.5, -0.5, std::nextafter(0.25, 1.0), 0.75, 1.0})
                values.push_back(k + d);
        for (const double epsilon : {MATH_EPSILON_DEFAULT, 0.0, -0.0, 0.25, std::nextafter(0.25, 0.0), std::nextafter(0.25, 1.0), 0.5, inf, nan}) {
            Math_SetEpsilon(epsilon);
            for (const double v : values) {
                const std::string what = "first " + std::to_string(constants[0]) + " epsilon " + std::to_string(epsilon) + " value " + std::to_string(v);
                double answer = -1;
                for (size_t n = 0; n < constants.size() && answer < 0; ++n) {
                    const double d = v - constants[n];
                    if (n % 3 == 1 ? !(d < -epsilon || d > epsilon) && !std::isnan(d) && !std::isnan(epsilon) : std::fabs(d) <= epsilon)
                        answer = double(n);
                }
                const Outcome out = ExpectSame(code, {RValue_MakeReal(v)}, what);
                // ne/bf's equality: neither less nor greater, a NaN counted apart.
                if (!std::isnan(v) && !std::isnan(epsilon)) EXPECT_EQ(out.value, answer) << what;
            }
            RValue wide = RValue_MakeReal(0), small = RValue_MakeReal(0), truth = RValue_MakeReal(1);
            wide.kind = VALUE_INT64, wide.v64 = int64_t(constants[1]) + (int64_t(1) << 40);
            small.kind = VALUE_INT32, small.v32 = int32_t(std::max(-2147483647.0, std::min(2147483647.0, constants[1])));
            truth.kind = VALUE_BOOL;
            for (const RValue& v : {wide, small, truth}) ExpectSame(code, {v}, "kind " + std::to_string(v.Kind()));
        }
        Math_ResetEpsilon();
        if (constants.size() > 10) continue;
        for (const double v : {constants[2], constants.back(), 0.5}) {
            const std::vector<RValue> args = {RValue_MakeReal(v)};
            EXPECT_EQ(Stops(code, args, false), Stops(code, args, true)) << v;
        }
    }
}

// One run's answer and branches counted on a buffer kept across runs.
std::pair<double, uint32_t> RunOnce(VMBuffer* buffer, const std::vector<RValue>& args)
{
    RValue result = RValue_MakeUndefined();
    const uint32_t before = VM_BranchCount();
    VM_ExecBuffer(buffer, "conditions", nullptr, nullptr, &result, nullptr, int32_t(args.size()), args.data());
    const std::pair<double, uint32_t> out{result.Kind() == VALUE_REAL ? result.val : -100, VM_BranchCount() - before};
    RValue_Free(&result);
    return out;
}

// A breakpoint set on any instruction and cleared again leaves a code
// entry whose runs answer and count branches as a fresh one's, and stop
// nowhere; the entry is freed with whatever tables it still holds.
void ExpectSameAfterABreakpointComesAndGoes(const Code& code, const std::vector<std::vector<RValue>>& runs, const std::string& what)
{
    static int stops = 0;
    VMBreakHooks hooks;
    hooks.connected = [] { return true; };
    hooks.waitWhilePaused = [] { ++stops; };
    VM_SetBreakHooks(hooks);
    std::vector<std::pair<double, uint32_t>> fresh;
    {
        VMBuffer* buffer = code.Buffer();
        buffer->locals = 3;
        for (const auto& args : runs) RunOnce(buffer, args), fresh.push_back(RunOnce(buffer, args));
        VMBuffer_Free(buffer);
    }
    for (int32_t offset = 0; offset < int32_t(code.words.size() * 4); offset += 4) {
        VMBuffer* buffer = code.Buffer();
        buffer->locals = 3;
        RunOnce(buffer, runs[0]);
        if (VM_AddBreakpoint(buffer, offset)) {
            VM_ArmBreakpoints();
            for (const auto& args : runs) RunOnce(buffer, args);
            VM_ClearBreakpoints();
            stops = 0;
            for (size_t r = 0; r < runs.size(); ++r)
                EXPECT_EQ(RunOnce(buffer, runs[r]), fresh[r]) << what << " offset " << offset << " run " << r;
            EXPECT_EQ(stops, 0) << what << " offset " << offset;
        }
        VMBuffer_Free(buffer);
    }
    VM_SetBreakHooks(VMBreakHooks{});
}

TEST_F(VMConditionFormsTest, ALookedUpChainRunsAsAFreshOneOnceABreakpointComesAndGoes)
{
    ManyLiterals() = {"walk", "", "wal", "walks", "w\xc3\xa9", "w\xc3\xa8", "\xe6\x97\xa5\xe6\x9c\xac", "\xff", "wb", "wa"};
    UseManyLiterals();
    const std::vector<LocalTest> mixed = {{0, 0, 0, false}, {0, 2, 2, true}, {0, 1, 1, false}, {0, 3, 3, true}, {0, 4, 0, false}, {0, 5, 2, false}};
    std::vector<std::vector<RValue>> texts;
    for (const char* text : {"walk", "wal", "", "w\xc3\xa8", "x"})
        for (const double from : {0.0, 2.0})
            texts.push_back({Text(text, int32_t(std::strlen(text))), Text("walk", 4), RValue_MakeReal(from)});
    ExpectSameAfterABreakpointComesAndGoes(LocalChain(mixed), texts, "local chain");
    for (auto& args : texts) FreeAll(args);
    std::vector<std::vector<RValue>> numbers;
    for (const double v : {0.0, 1.0, -1.0, 255.0, 128.25, 7.0, 0.5}) numbers.push_back({RValue_MakeReal(v)});
    ExpectSameAfterABreakpointComesAndGoes(NumberSwitch({0, 255, 128, 255, 1, -1}), numbers, "number switch");
}

std::vector<uint32_t> g_pumped_at;

// The literals of the pump tests' chains, and the pump noting the branch
// count at each call.
void UsePumpedChainLiterals()
{
    ManyLiterals() = {"walk", "", "wal", "walks", "wa", "talk", "w"};
    UseManyLiterals();
    VMHooks hooks = VM_Hooks();
    hooks.pumpMessages = [] { g_pumped_at.push_back(VM_BranchCount()); };
    VM_SetHooks(hooks);
}

// A 9000-turn loop over a chain run on `text` (local 0) under both
// dispatches: the pump falls at every whole 4096 of the branch count, and
// both count the same branches.
void ExpectPumpedAsTheTestsWould(Code& c, const char* text)
{
    uint32_t branches[2] = {0, 0};
    for (const bool checked : {false, true}) {
        VMBuffer* buffer = c.Buffer();
        buffer->locals = 3;
        VM_SetStackChecks(checked);
        std::vector<RValue> args = {Text(text, int32_t(std::strlen(text)))};
        RunOnce(buffer, args);
        g_pumped_at.clear();
        const uint32_t before = VM_BranchCount();
        EXPECT_EQ(RunOnce(buffer, args).first, 9000.0) << text;
        const uint32_t after = VM_BranchCount();
        VM_SetStackChecks(false);
        branches[checked] = after - before;
        std::vector<uint32_t> due;
        for (uint32_t at = (before / 4096 + 1) * 4096; at <= after; at += 4096) due.push_back(at);
        EXPECT_EQ(g_pumped_at, due) << text << (checked ? ", checked" : "");
        FreeAll(args);
        VMBuffer_Free(buffer);
    }
    EXPECT_EQ(branches[0], branches[1]) << text;
}

// A loop of 9000 turns over a local's chain of text tests (eq/bt and ne/bt
// by turn, every arm back to the loop's top): the message pump falls at
// every whole 4096 of the branch count under both dispatches, as the tests
// in turn would make it, whichever test the text stops at.
TEST_F(VMConditionFormsTest, ALocalsTextChainLookedUpPumpsWhereItsTestsWould)
{
    UsePumpedChainLiterals();
    for (const char* text : {"walk", "wa", "w", "x"}) {
        Code c;
        Labels l;
        enum { kTop, kOut, kNext };
        l.at.resize(32);
        ArgumentToLocal(c, 0);
        PopLocal(c.PushD(0).Conv(VM_DOUBLE, VM_VARIABLE), 1);
        l.Place(c, kTop);
        PushLocal(c, 1).PushInt(9000).Set(VM_CMP_LT, VM_VARIABLE, VM_INT32);
        l.Branch(c, kBf, kOut);
        PopLocal(PushLocal(c, 1).PushD(1).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE), 1);
        for (uint32_t n = 0; n < 7; ++n) {
            const bool ne = n % 2 == 1;
            PushText(PushLocal(c, 0), n).Set(ne ? VM_CMP_NE : VM_CMP_EQ, VM_VARIABLE, VM_STRING);
            l.Branch(c, kBt, ne ? int(kNext + n) : kTop);
            if (ne) l.Branch(c, kB, kTop), l.Place(c, int(kNext + n));
        }
        l.Branch(c, kB, kTop);
        l.Place(c, kOut);
        PushLocal(c, 1).Ret(VM_VARIABLE);
        l.Patch(c);
        EXPECT_FALSE(LocalChainTables(c).empty()) << text;
        ExpectPumpedAsTheTestsWould(c, text);
    }
}

// OrChainCode's shape with `hops` more b's between the last test's b and
// the bt/bf (a || inside another condition), and a way in from elsewhere
// straight to the bt/bf with a 0 or 1 of its own (local 2 at -1 or -2).
Code OrChainHopsCode(const OrChain& chain, int hops)
{
    Code c;
    Labels l;
    const int count = int(chain.tests.size());
    l.at.resize(size_t(count) + 4 + size_t(hops) + 2);
    const int arm = count, meet = count + 1, taken = count + 2, hop = count + 3, pushed = hop + hops;
    for (int n = 0; n < 3; ++n) ArgumentToLocal(c, n);
    for (int n = 0; n < count; ++n) {
        PushLocal(c, 2).PushD(double(n)).Set(VM_CMP_EQ, VM_VARIABLE, VM_DOUBLE);
        l.Branch(c, kBt, n);
    }
    PushLocal(c, 2).PushD(-2).Set(VM_CMP_EQ, VM_VARIABLE, VM_DOUBLE);
    l.Branch(c, kBt, pushed);
    PushLocal(c, 2).PushD(-1).Set(VM_CMP_EQ, VM_VARIABLE, VM_DOUBLE);
    l.Branch(c, kBt, pushed + 1);
    for (int n = 0; n < count; ++n) {
        const LocalTest& t = chain.tests[size_t(n)];
        l.Place(c, n);
        const uint32_t kind = t.shape == 0 ? VM_CMP_EQ : VM_CMP_NE;
        if (!t.flipped) PushText(PushLocal(c, t.slot), t.literal).Set(kind, VM_VARIABLE, VM_STRING);
        else PushLocal(PushText(c, t.literal), t.slot).Set(kind, VM_STRING, VM_VARIABLE);
        l.Branch(c, n + 1 < count ? kBt : kB, n + 1 < count ? arm : hops > 0 ? hop : meet);
    }
    l.Place(c, arm);
    c.PushI(1);
    l.Place(c, meet);
    if (chain.negated) c.Conv(VM_INT32, VM_BOOL).W(Op(0x12, VM_BOOL, VM_BOOL));
    l.Branch(c, chain.branch, taken);
    c.PushD(0).Ret(VM_DOUBLE);
    l.Place(c, taken);
    c.PushD(1).Ret(VM_DOUBLE);
    for (int h = 0; h < hops; ++h) {
        l.Place(c, hop + h);
        l.Branch(c, kB, h + 1 < hops ? hop + h + 1 : meet);
    }
    l.Place(c, pushed);
    c.PushI(0);
    l.Branch(c, kB, meet);
    l.Place(c, pushed + 1);
    c.PushI(1);
    l.Branch(c, kB, meet);
    l.Patch(c);
    return c;
}

// || chains whose last test reaches its bt/bf through more b's, chains at
// the most a table's counts hold (255 tests, 255 branches where none holds:
// the last's b and bt/bf are two), and a bt/bf also reached from elsewhere: every entry answers and
// counts branches as the tests in turn, and stops at every breakpoint the
// checked dispatch stops at.
TEST_F(VMConditionFormsTest, AnOrChainsLastTestThroughMoreBranchesAndAtTheTablesBoundsRunsAsItsTests)
{
    ManyLiterals() = {"a", "e", "i", "o", "u", "", "ab", "walk", "wal"};
    for (int n = 0; n < 260; ++n) ManyLiterals().push_back("k" + std::to_string(n));
    UseManyLiterals();
    const auto keys = [](int count, const LocalTest& last) {
        std::vector<LocalTest> tests;
        for (int n = 0; n + 1 < count; ++n) tests.push_back({0, uint32_t(9 + n), 0, n % 2 == 1});
        tests.push_back(last);
        return tests;
    };
    struct Case {
        OrChain chain;
        int hops;
    };
    const std::vector<Case> cases = {
        {{"one hop", {{0, 0, 0, false}, {0, 1, 0, false}, {0, 2, 0, false}, {0, 7, 0, true}}, false, kBf, 4}, 1},
        {{"three hops negated", {{0, 0, 0, false}, {0, 8, 0, true}, {0, 5, 0, false}, {0, 6, 1, true}}, true, kBt, 4}, 3},
        {{"hops to a repeat", {{0, 0, 0, false}, {0, 1, 0, false}, {0, 2, 0, false}, {0, 1, 1, false}}, false, kBt, 4}, 2},
        {{"254 with the last", keys(254, {0, 262, 0, false}), false, kBf, 254}, 0},
        {{"254 past a b too many", keys(254, {0, 262, 0, true}), true, kBf, 253}, 1},
        {{"256", keys(256, {0, 264, 1, false}), false, kBt, 255}, 0},
    };
    for (const Case& k : cases) {
        const OrChain& chain = k.chain;
        const Code code = OrChainHopsCode(chain, k.hops);
        EXPECT_EQ(LocalChainTables(code), std::vector<int>{chain.tests_looked_up}) << chain.name;
        const int count = int(chain.tests.size());
        std::vector<std::string> held = {"a", "u", "", "ab", "wal", "walk", "x", std::string("wal\0k", 5), "k0", "k1", "k252", "k253", "k254", "k255"};
        for (const LocalTest& t : {chain.tests.front(), chain.tests[size_t(count) - 2], chain.tests.back()})
            held.push_back(ManyLiterals()[t.literal]);
        for (const int from : {-2, -1, 0, 1, count - 2, count - 1}) {
            for (const std::string& text : held) {
                const std::string what = std::string(chain.name) + " from " + std::to_string(from) + " text '" + text + "'";
                std::vector<RValue> args = {Text(text.c_str(), int32_t(text.size())), Text("walk", 4), RValue_MakeReal(double(from))};
                const double answer = from < 0 ? ((from == -1) != chain.negated) == (chain.branch == kBt) ? 1.0 : 0.0
                                               : OrChainAnswer(chain, size_t(from), {text, "walk"});
                EXPECT_EQ(ExpectSame(code, args, what).value, answer) << what;
                FreeAll(args);
            }
        }
        if (count > 8) continue;  // a breakpoint at every word of the long ones costs more than it finds
        std::vector<std::vector<RValue>> runs;
        for (const char* text : {"a", "walk", "ab", "x"})
            for (const double from : {0.0, 2.0, -1.0}) runs.push_back({Text(text, int32_t(std::strlen(text))), Text("walk", 4), RValue_MakeReal(from)});
        for (const auto& args : runs) EXPECT_EQ(Stops(code, args, false), Stops(code, args, true)) << chain.name;
        ExpectSameAfterABreakpointComesAndGoes(code, runs, chain.name);
        for (auto& args : runs) FreeAll(args);
    }
}

// A loop of 9000 turns over a || chain of a local's text tests whose last
// reaches the loop's bt through two b's and a not: the message pump falls
// at every whole 4096 of the branch count under both dispatches, whichever
// test holds.
TEST_F(VMConditionFormsTest, AnOrChainLookedUpPumpsWhereItsTestsWould)
{
    UsePumpedChainLiterals();
    for (const char* text : {"walk", "wa", "w", "x"}) {
        Code c;
        Labels l;
        enum { kTop, kOut, kArm, kMeet, kHop, kSkip };
        ArgumentToLocal(c, 0);
        PopLocal(c.PushD(0).Conv(VM_DOUBLE, VM_VARIABLE), 1);
        l.Place(c, kTop);
        PushLocal(c, 1).PushInt(9000).Set(VM_CMP_LT, VM_VARIABLE, VM_INT32);
        l.Branch(c, kBf, kOut);
        PopLocal(PushLocal(c, 1).PushD(1).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE), 1);
        for (uint32_t n = 0; n < 7; ++n) {
            PushText(PushLocal(c, 0), n).Set(VM_CMP_EQ, VM_VARIABLE, VM_STRING);
            l.Branch(c, n + 1 < 7 ? kBt : kB, n + 1 < 7 ? kArm : kHop);
        }
        l.Place(c, kArm);
        c.PushI(1);
        l.Place(c, kMeet);
        c.Conv(VM_INT32, VM_BOOL).W(Op(0x12, VM_BOOL, VM_BOOL));
        l.Branch(c, kBt, kTop);
        l.Branch(c, kB, kTop);
        l.Place(c, kHop);
        l.Branch(c, kB, kSkip);
        l.Place(c, kSkip);
        l.Branch(c, kB, kMeet);
        l.Place(c, kOut);
        PushLocal(c, 1).Ret(VM_VARIABLE);
        l.Patch(c);
        EXPECT_EQ(LocalChainTables(c), std::vector<int>{7}) << text;
        ExpectPumpedAsTheTestsWould(c, text);
    }
}

}  // namespace condition_forms
