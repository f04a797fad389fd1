// The fast forms over the object layer's "Locals" objects (members made at
// first touch, reached through the object's cell table): every form gives
// the result and the error texts its own instructions give, and leaves the
// same members, made in the same order, as the checked dispatch (each
// instruction's own handler) does, whatever the locals it reads and writes
// held before: never touched, a Real, an integer, a string.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../script/vm_test_support.h"
#include "lang_test_support.h"
#include "core/values/rvalue_array.h"
#include "script/code/code.h"
#include "script/vm/vm_program.h"

namespace {

using vmtest::Code;
using vmtest::Op;

constexpr uint32_t kPush = 0xC0, kPop = 0x45, kB = 0xB6, kBt = 0xB7, kBf = 0xB8;

uint32_t LocalRef(int slot) { return VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX | uint32_t(100000 + slot); }
Code& PushLocal(Code& c, int slot) { return c.W(Op(kPush, VM_VARIABLE, 0, uint16_t(-7))).W(LocalRef(slot)); }
Code& PopLocal(Code& c, int slot) { return c.W(Op(kPop, VM_VARIABLE, VM_VARIABLE, uint16_t(-7))).W(LocalRef(slot)); }

enum class Start { Untouched, Real, Int64, String };
const Start kStarts[] = {Start::Untouched, Start::Real, Start::Int64, Start::String};

// Local `slot` written as `start` says (nothing for untouched).
Code& Prefix(Code& c, Start start, int slot, double value)
{
    switch (start) {
    case Start::Untouched: return c;
    case Start::Real: c.PushD(value).Conv(VM_DOUBLE, VM_VARIABLE); break;
    case Start::Int64: c.PushL(int64_t(value)).Conv(VM_INT64, VM_VARIABLE); break;
    case Start::String: c.W(Op(kPush, VM_STRING)).W(0).Conv(VM_STRING, VM_VARIABLE); break;
    }
    return PopLocal(c, slot);
}

// The bodies, over locals a (0), b (1) and c (2), each the run of
// instructions one fast form covers, then b (or the value on top) returned.
// a is never written by a body; b is the destination; c a second operand.
using Body = void (*)(Code&);
struct Form {
    const char* name;
    Body body;
};
const Form kForms[] = {
    {"local op constant into a local",
     [](Code& c) { PushLocal(c, 0).PushD(2.5).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE), PopLocal(c, 1), PushLocal(c, 1).Ret(VM_VARIABLE); }},
    {"local op constant",
     [](Code& c) { PushLocal(c, 0).PushInt(-4).Binary(OP_SUB, VM_VARIABLE, VM_INT32).Ret(VM_VARIABLE); }},
    {"variable op constant into a local",
     [](Code& c) {
         c.PushD(3).Conv(VM_DOUBLE, VM_VARIABLE).PushD(0.5).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE);
         PopLocal(c, 1), PushLocal(c, 1).Ret(VM_VARIABLE);
     }},
    {"local op two constants into a local",
     [](Code& c) {
         PushLocal(c, 0).PushD(2).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE).PushD(3).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE);
         PopLocal(c, 1), PushLocal(c, 1).Ret(VM_VARIABLE);
     }},
    {"local op (local op constant) into a local",
     [](Code& c) {
         PushLocal(PushLocal(c, 2), 0).PushD(0.5).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
         PopLocal(c, 1), PushLocal(c, 1).Ret(VM_VARIABLE);
     }},
    {"(local op constant) op local into a local",
     [](Code& c) {
         PushLocal(c, 0).PushD(1).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE);
         PushLocal(c, 2).Binary(OP_SUB, VM_VARIABLE, VM_VARIABLE);
         PopLocal(c, 1), PushLocal(c, 1).Ret(VM_VARIABLE);
     }},
    {"two locals into a local",
     [](Code& c) {
         PushLocal(PushLocal(c, 0), 2).Binary(OP_MUL, VM_VARIABLE, VM_VARIABLE);
         PopLocal(c, 1), PushLocal(c, 1).Ret(VM_VARIABLE);
     }},
    {"two locals returned", [](Code& c) { PushLocal(PushLocal(c, 0), 2).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE); }},
    {"local against a constant",
     [](Code& c) {
         PushLocal(c, 0).PushD(5).Set(VM_CMP_LT, VM_VARIABLE, VM_DOUBLE).Branch(kBt, 5);
         c.PushD(0).Ret(VM_DOUBLE).PushD(1).Ret(VM_DOUBLE);
     }},
    // b counts up to 4 from what it held (a counter stepped and tested).
    {"a counting loop",
     [](Code& c) {
         PushLocal(c, 1).PushI(1).Binary(OP_ADD, VM_VARIABLE, VM_INT32), PopLocal(c, 1);
         PushLocal(c, 1).PushInt(4).Set(VM_CMP_LT, VM_VARIABLE, VM_INT32).Branch(kBt, -11);
         PushLocal(c, 1).Ret(VM_VARIABLE);
     }},
    // b = (a + 1) * 2 until b passes 30, a stepped by the plain pop between.
    {"two constants into a local, then its test",
     [](Code& c) {
         PushLocal(c, 0).PushD(1).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE).PushD(2).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE);
         PopLocal(c, 1);
         PushLocal(c, 1).PushD(30).Set(VM_CMP_LT, VM_VARIABLE, VM_DOUBLE).Branch(kBf, 7);
         PushLocal(c, 1).Conv(VM_VARIABLE, VM_VARIABLE), PopLocal(c, 0);
         c.Branch(kB, -24);
         PushLocal(c, 1).Ret(VM_VARIABLE);
     }},
};

// A local as the view of a held level shows it.
struct Member {
    int32_t id;
    uint32_t kind;
    double value;
    bool operator==(const Member&) const = default;
};

struct Outcome {
    uint32_t kind = VALUE_UNDEFINED;
    double value = 0;
    std::vector<std::string> errors;
    std::vector<Member> members;  // in the order the map walks them
    bool operator==(const Outcome&) const = default;
};

class LocalsDispatchTest : public LangTest {
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        VM_Reset();
        VM_StackPool_Reset();
        VMHooks hooks;
        hooks.newLocals = [](int32_t count) -> CInstanceBase* { return VM_NewLocalsObject(count); };
        hooks.disposeLocals = [](CInstanceBase* locals) { KXObjectBase_Dispose(static_cast<KXObjectBase*>(locals)); };
        hooks.dataString = [](uint32_t) -> const char* { return "text"; };
        VM_SetHooks(hooks);
    }
    void TearDown() override
    {
        VM_SetStackChecks(false);
        VM_Reset();
        VM_StackPool_Reset();
        LangTest::TearDown();
    }

    // Runs the code in a "Locals" object of its own (three locals), plainly
    // or checked; what it answered and the members it left.
    static Outcome Run(const Code& code, bool checked)
    {
        KXObjectBase* locals = VM_NewLocalsObject(3);
        const Outcome out = RunIn(code, locals, checked);
        KXObjectBase_Dispose(locals);
        return out;
    }
    // The same in the given object, which stays.
    static Outcome RunIn(const Code& code, KXObjectBase* locals, bool checked)
    {
        VMBuffer* buffer = code.Buffer();
        buffer->locals = 3;
        lang_errors().clear();
        VM_SetStackChecks(checked);
        RValue result = RValue_MakeUndefined();
        VM_ExecBuffer(buffer, "forms", nullptr, nullptr, &result, locals);
        VM_SetStackChecks(false);
        Outcome out;
        out.kind = result.Kind();
        if (out.kind == VALUE_REAL) out.value = result.val;
        out.errors = lang_errors();
        if (const MemberMap* map = locals->Members()) {
            for (int i = 0; i < map->capacity; ++i) {
                const auto& slot = map->slots[i];
                if (slot.hash == 0) continue;
                out.members.push_back({slot.key, slot.value->Kind(), slot.value->Kind() == VALUE_REAL ? slot.value->val : 0});
            }
        }
        RValue_Free(&result);
        VMBuffer_Free(buffer);
        return out;
    }
};

TEST_F(LocalsDispatchTest, EveryFormAnswersAndMakesMembersAsItsInstructionsDo)
{
    int fast_runs = 0;
    for (const Form& form : kForms) {
        for (Start a : kStarts) {
            for (Start b : kStarts) {
                for (Start c : {Start::Untouched, Start::Real}) {
                    const std::string what = std::string(form.name) + ", starts " + std::to_string(int(a)) + " " +
                                             std::to_string(int(b)) + " " + std::to_string(int(c));
                    // Written c, b, a: a member's place in the map follows its first touch.
                    Code code;
                    Prefix(Prefix(Prefix(code, c, 2, 1.5), b, 1, 3), a, 0, 7);
                    form.body(code);
                    error_sink::AllowFatal compared(vmtest::kComparedErrors);
                    const Outcome plain = Run(code, false), checked = Run(code, true);
                    EXPECT_EQ(plain, checked) << what;
                    fast_runs += plain.errors.empty();
                }
            }
        }
    }
    EXPECT_GT(fast_runs, 0);

    // The fast forms are the ones the plain dispatch runs there.
    Code pair;
    PushLocal(PushLocal(pair, 2), 0).PushD(0.5).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
    PopLocal(pair, 1).Ret(VM_NONE);
    VMBuffer* buffer = pair.Buffer();
    EXPECT_EQ(VM_Prepare(buffer)->Insns()[0].fast, VMOP_LOC_LOC_K_MUL_ADD_POP);
    VMBuffer_Free(buffer);
}

// A Real written by one form and read by the next within one level: the
// level's table holds the member from its first touch on.
TEST_F(LocalsDispatchTest, ALoopOverLocalsRunsOnTheTableAfterItsFirstTurn)
{
    // acc = 0; i = 0; do { acc = acc + i * 0.5; i = i + 1 } while (i < 1000)
    Code loop;
    loop.PushD(0).Conv(VM_DOUBLE, VM_VARIABLE), PopLocal(loop, 0);
    loop.PushI(0).Conv(VM_INT32, VM_VARIABLE), PopLocal(loop, 1);
    PushLocal(PushLocal(loop, 0), 1).PushD(0.5).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
    PopLocal(loop, 0);
    PushLocal(loop, 1).PushI(1).Binary(OP_ADD, VM_VARIABLE, VM_INT32), PopLocal(loop, 1);
    PushLocal(loop, 1).PushInt(1000).Set(VM_CMP_LT, VM_VARIABLE, VM_INT32).Branch(kBt, -22);
    PushLocal(loop, 0).Ret(VM_VARIABLE);
    const Outcome plain = Run(loop, false), checked = Run(loop, true);
    EXPECT_EQ(plain, checked);
    EXPECT_TRUE(plain.errors.empty()) << plain.errors.front();
    EXPECT_EQ(plain.value, 0.5 * 999 * 1000 / 2);
    const std::vector<Member> members = {{0, VALUE_REAL, 0.5 * 999 * 1000 / 2}, {1, VALUE_REAL, 1000}};
    EXPECT_EQ(plain.members, members);
}

// A call's object given back and taken again keeps the cells its members
// had: a fast form's first touch takes the kept cell, whatever the last
// call left in it, and the member shows as a new one would, in its place.
TEST_F(LocalsDispatchTest, AFirstTouchOfARecycledObjectShowsOnlyWhatThisCallWrote)
{
    // Left by an earlier call: a text in 1, a Real in 0, and 2 touched.
    Code earlier;
    earlier.W(Op(kPush, VM_STRING)).W(0).Conv(VM_STRING, VM_VARIABLE), PopLocal(earlier, 1);
    earlier.PushD(1.5).Conv(VM_DOUBLE, VM_VARIABLE), PopLocal(earlier, 0);
    earlier.PushD(4).Conv(VM_DOUBLE, VM_VARIABLE), PopLocal(earlier, 2);
    earlier.Ret(VM_NONE);
    // b = 2 + 3; a = b * 0.5; return a + b (1 touched first, 2 never).
    Code later;
    later.PushD(2).Conv(VM_DOUBLE, VM_VARIABLE).PushD(3).Conv(VM_DOUBLE, VM_VARIABLE);
    later.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE), PopLocal(later, 1);
    PushLocal(later, 1).PushD(0.5).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE), PopLocal(later, 0);
    PushLocal(PushLocal(later, 0), 1).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);

    const std::vector<Member> members = {{0, VALUE_REAL, 2.5}, {1, VALUE_REAL, 5}};
    for (const bool checked : {false, true}) {
        // Given back with its members held in the table alone (no map yet).
        KXObjectBase* locals = VM_NewLocalsObject(3);
        VMBuffer* buffer = earlier.Buffer();
        buffer->locals = 3;
        VM_ExecBuffer(buffer, "earlier", nullptr, nullptr, nullptr, locals);
        VMBuffer_Free(buffer);
        ASSERT_EQ(locals->map, nullptr);
        VM_DisposeLocalsObject(locals);
        KXObjectBase* again = VM_NewLocalsObject(3);
        ASSERT_EQ(again, locals);
        const Outcome outcome = RunIn(later, again, checked);
        EXPECT_TRUE(outcome.errors.empty()) << checked;
        EXPECT_EQ(outcome.value, 7.5) << checked;
        EXPECT_EQ(outcome.members, members) << checked;
        EXPECT_EQ(again->FindMember(2), nullptr) << checked;
        KXObjectBase_Dispose(again);
    }
}

// Locals holding copies of an array and of a text (taken from the call's
// arguments, first into untouched members, then over what an earlier call
// left) give every reference back with their object, and the array keeps
// its owner, under both dispatches.
TEST_F(LocalsDispatchTest, LocalsHoldingCopiesOfAnArrayAndATextGiveTheirReferencesBack)
{
    // a = argument0; t = argument1; c = a; return a[0]
    Code code;
    for (int slot = 0; slot < 2; ++slot) {
        code.W(Op(kPush, VM_VARIABLE, 0, uint16_t(-13))).W(VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX | uint32_t(slot));
        PopLocal(code, slot);
    }
    PushLocal(code, 0), PopLocal(code, 2);
    code.PushI(0).W(Op(kPush, VM_VARIABLE, 0, uint16_t(-7))).W(VM_REF_SCOPE_IN_WORD | 100000u);
    code.Ret(VM_VARIABLE);

    RValue own = RValue_MakeUndefined();
    RValue element = RValue_MakeReal(2.5);
    RValue_ArraySet(&own, &element, 0);
    RValue args[2];
    args[0].v64 = 0;
    args[0].CopyFrom(own);
    RValue_CreateString(&args[1], "text");
    for (const bool checked : {false, true}) {
        KXObjectBase* locals = VM_NewLocalsObject(3);
        for (int call = 0; call < 2; ++call) {
            VMBuffer* buffer = code.Buffer();
            buffer->locals = 3;
            VM_SetStackChecks(checked);
            RValue result = RValue_MakeUndefined();
            VM_ExecBuffer(buffer, "copies", nullptr, nullptr, &result, locals, 2, args);
            VM_SetStackChecks(false);
            VMBuffer_Free(buffer);
            EXPECT_EQ(result.val, 2.5) << checked;
            // Held by the locals too until the object goes back.
            EXPECT_EQ(own.pArray->refCount, 4) << checked << " call " << call;
            EXPECT_EQ(args[1].pString->refCount, 2) << checked << " call " << call;
        }
        VM_DisposeLocalsObject(locals);
        EXPECT_EQ(own.pArray->refCount, 2) << checked;
        EXPECT_TRUE(RValueArray_IsOwner(own.pArray, &own)) << checked;
        EXPECT_EQ(args[1].pString->refCount, 1) << checked;
        EXPECT_TRUE(lang_errors().empty()) << checked;
        KXObjectBase_Dispose(VM_NewLocalsObject(3));
    }
    RValue_Free(&args[1]);
    RValue_Free(&args[0]);
    RValue_Free(&own);
}

// Hooks that make "Locals" objects through the object layer, counting
// them in g_made, and give them back to it.
int g_made;
VMHooks CountingHooks()
{
    g_made = 0;
    VMHooks hooks = VM_Hooks();
    hooks.newLocals = [](int32_t count) -> CInstanceBase* {
        ++g_made;
        return VM_NewLocalsObject(count);
    };
    hooks.disposeLocals = VM_DisposeLocalsObject;
    return hooks;
}
// a = 2; return a
Code ReturnsTwo()
{
    Code code;
    code.PushD(2).Conv(VM_DOUBLE, VM_VARIABLE), PopLocal(code, 0);
    PushLocal(code, 0).Ret(VM_VARIABLE);
    return code;
}

// The interpreter takes the object a give-back left ready with no call, but
// only with the object runtime off and a give-back hook to take it back;
// otherwise the hooks (or the interpreter's own objects) make the call's.
TEST_F(LocalsDispatchTest, ALocalsObjectLeftReadyIsTakenOnlyWithTheRuntimeOffAndAGiveBackHook)
{
    const VMHooks hooks = CountingHooks();
    VM_SetHooks(hooks);
    VMBuffer* buffer = ReturnsTwo().Buffer();
    buffer->locals = 2;
    const auto call = [&] {
        RValue result = RValue_MakeUndefined();
        VM_ExecBuffer(buffer, "call", nullptr, nullptr, &result, nullptr);
        return result.Kind() == VALUE_REAL ? result.val : -1;
    };
    EXPECT_EQ(call(), 2);
    EXPECT_EQ(g_made, 1);
    CInstanceBase* const ready = g_ready_locals;
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(call(), 2);
    EXPECT_EQ(g_made, 1);
    EXPECT_EQ(g_ready_locals, ready);
    ObjectRuntime_SetOn(true);
    EXPECT_EQ(call(), 2);
    EXPECT_EQ(g_made, 2);
    ObjectRuntime_SetOn(false);
    // Without the hooks the interpreter's own objects serve; the ready one waits.
    VM_SetHooks(VMHooks());
    EXPECT_EQ(call(), 2);
    EXPECT_EQ(g_ready_locals, ready);
    VM_SetHooks(hooks);
    EXPECT_EQ(call(), 2);
    EXPECT_EQ(g_made, 2);
    EXPECT_EQ(g_ready_locals, ready);
    VMBuffer_Free(buffer);
}

// A call site remembers its callee's kind (a script with locals) and takes
// the ready object in line; once the object runtime comes on, the same call
// site makes the callee's object through the hooks again, as a first call
// with the runtime on would.
std::vector<uint32_t> g_callee_words;
// The game's one script, scr_callee (two locals), is `code`.
bool LoadCallee(const Code& code)
{
    g_callee_words = code.words;
    ByteCodeServices services;
    services.entryCount = [] { return 1; };
    services.build = [](CCode* entry, int) {
        entry->code = VMBuffer_Create(reinterpret_cast<const uint8_t*>(g_callee_words.data()),
                                      int32_t(g_callee_words.size() * 4), true);
        entry->code->locals = 2;
        entry->name = "scr_callee";
    };
    services.hasCode = [](const VMBuffer* code) { return code != nullptr && code->size > 0; };
    services.execute = VM_CodeExecute;
    Code_SetByteCodeServices(services);
    const std::vector<uint8_t> file = vmtest::ScriptChunk({"scr_callee"});
    return Script_Load(file.data(), file.size(), file.data(), file.size()) && Script_Prepare();
}
TEST_F(LocalsDispatchTest, ACallSiteTakesTheReadyObjectOnlyWhileTheRuntimeStaysOff)
{
    VM_SetHooks(CountingHooks());
    ASSERT_TRUE(LoadCallee(ReturnsTwo()));
    // return scr_callee(), run in an object of its own so only the callee takes.
    Code main;
    main.W(Op(0xD9, VM_INT32, 0, 0)).W(uint32_t(FUNCTION_ID_SCRIPT_BASE)).Ret(VM_VARIABLE);
    VMBuffer* buffer = main.Buffer();
    KXObjectBase* const own = VM_NewLocalsObject(0);
    const auto call = [&] {
        RValue result = RValue_MakeUndefined();
        VM_ExecBuffer(buffer, "main", nullptr, nullptr, &result, own);
        return result.Kind() == VALUE_REAL ? result.val : -1;
    };
    EXPECT_EQ(call(), 2);
    EXPECT_EQ(g_made, 1);
    CInstanceBase* const ready = g_ready_locals;
    ASSERT_NE(ready, nullptr);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(call(), 2);
        EXPECT_EQ(g_made, 1);
        EXPECT_EQ(g_ready_locals, ready);
    }
    // (The callee made ready by its first run, the call site has its form.)
    EXPECT_EQ(static_cast<const VMProgram*>(buffer->handlers)->Insns()[0].fast, VMOP_CALL_LOCALS);
    ObjectRuntime_SetOn(true);
    EXPECT_EQ(call(), 2);
    EXPECT_EQ(g_made, 2);
    ObjectRuntime_SetOn(false);
    EXPECT_EQ(call(), 2);
    EXPECT_TRUE(lang_errors().empty());
    KXObjectBase_Dispose(own);
    VMBuffer_Free(buffer);
    Script_FreeAll();
    Code_SetByteCodeServices({});
}


// A callee of straight-line arithmetic with locals (x = a0 * 2; return x +
// a1), worked out at its call site: no "Locals" object is made, taken or
// given back there (the ready one's table entry keeps its generation, which
// every give-back moves). The checked dispatch and the object runtime call
// it with its object as always, and every way answers alike.
TEST_F(LocalsDispatchTest, AStraightLineCalleeTakesNoLocalsObjectAtItsCallSite)
{
    VM_SetHooks(CountingHooks());
    Code callee;
    const auto push_arg = [&](uint32_t n) { callee.W(Op(kPush, VM_VARIABLE, 0, uint16_t(-13))).W(VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX | n); };
    push_arg(0);
    callee.PushD(2).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE);
    PopLocal(callee, 0);
    PushLocal(callee, 0);
    push_arg(1);
    callee.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
    ASSERT_TRUE(LoadCallee(callee));
    // return scr_callee(3, 4), run in an object of its own so only the callee takes.
    Code main;
    main.PushD(4).Conv(VM_DOUBLE, VM_VARIABLE).PushD(3).Conv(VM_DOUBLE, VM_VARIABLE);
    main.W(Op(0xD9, VM_INT32, 0, 2)).W(uint32_t(FUNCTION_ID_SCRIPT_BASE)).Ret(VM_VARIABLE);
    VMBuffer* buffer = main.Buffer();
    KXObjectBase* const own = VM_NewLocalsObject(0);
    const auto call = [&](bool checked) {
        RValue result = RValue_MakeUndefined();
        VM_SetStackChecks(checked);
        VM_ExecBuffer(buffer, "main", nullptr, nullptr, &result, own);
        VM_SetStackChecks(false);
        return result.Kind() == VALUE_REAL ? result.val : -1;
    };
    // The first call enters the callee, whose object is made; the second
    // resolves the call site (the callee is prepared now) and enters it too.
    EXPECT_EQ(call(false), 10);
    EXPECT_EQ(call(false), 10);
    EXPECT_EQ(g_made, 1);
    auto* const ready = static_cast<KXObjectBase*>(g_ready_locals);
    ASSERT_NE(ready, nullptr);
    const uint32_t* const generations = GC_ObjectTable().generations;
    const uint32_t generation = generations[ready->tableIndex];
    EXPECT_EQ(static_cast<const VMProgram*>(buffer->handlers)->Insns()[4].fast, VMOP_CALL_STRAIGHT);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(call(false), 10);
    EXPECT_EQ(g_made, 1);
    EXPECT_EQ(g_ready_locals, ready);
    EXPECT_EQ(generations[ready->tableIndex], generation);
    // Checked, the callee runs its instructions: the ready object serves and goes back.
    EXPECT_EQ(call(true), 10);
    EXPECT_EQ(g_ready_locals, ready);
    EXPECT_EQ(generations[ready->tableIndex], generation + 1);
    // The object runtime makes its object through the hooks, as a call always does.
    ObjectRuntime_SetOn(true);
    EXPECT_EQ(call(false), 10);
    EXPECT_EQ(g_made, 2);
    ObjectRuntime_SetOn(false);
    EXPECT_EQ(call(false), 10);
    EXPECT_EQ(call(false), 10);
    EXPECT_EQ(static_cast<const VMProgram*>(buffer->handlers)->Insns()[4].fast, VMOP_CALL_STRAIGHT);
    EXPECT_TRUE(lang_errors().empty());
    KXObjectBase_Dispose(own);
    VMBuffer_Free(buffer);
    Script_FreeAll();
    Code_SetByteCodeServices({});
}

}  // namespace
