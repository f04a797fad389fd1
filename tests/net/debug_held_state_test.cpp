// The state packet of a game held on a runtime error inside byte code two
// script calls deep: the failing level in the packet's head, each calling
// level in the call stack with its code, arguments and locals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../script/vm_test_support.h"
#include "core/system/code_frame.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "debug_inspect_support.h"
#include "lang/gc/gc.h"
#include "net/debug/inspect_commands.h"
#include "net/debug/state_writer.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/bytecode.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/code/script_host.h"
#include "script/vm/vm.h"
#include "script/vm/vm_stack.h"
#include "../support/error_sink.h"

namespace {

using debugtest::ReadRecord;
using debugtest::Reply;
using debugtest::ReplyReader;

constexpr uint32_t kWhole = VM_REF_NO_INDEX | VM_REF_SCOPE_IN_WORD;

// Instruction words written by hand.
struct Code {
    std::vector<uint32_t> words;

    static uint32_t Op(uint32_t top, uint32_t t1 = 0, uint32_t t2 = 0, uint32_t low = 0)
    {
        return (top << 24) | (t2 << 20) | (t1 << 16) | (low & 0xFFFF);
    }
    Code& W(uint32_t w)
    {
        words.push_back(w);
        return *this;
    }
    Code& PushD(double d)
    {
        uint32_t parts[2];
        std::memcpy(parts, &d, 8);
        return W(Op(0xC0, VM_DOUBLE)).W(parts[0]).W(parts[1]);
    }
    Code& PushVar(double d) { return PushD(d).W(Op(0x07, VM_DOUBLE, VM_VARIABLE)); }
    Code& PushV(int16_t scope, uint32_t ref) { return W(Op(0xC0, VM_VARIABLE, 0, uint16_t(scope))).W(ref); }
    Code& PopV(int16_t scope, uint32_t ref) { return W(Op(0x45, VM_VARIABLE, VM_VARIABLE, uint16_t(scope))).W(ref); }
    Code& Call(uint32_t id, int argc) { return W(Op(0xD9, VM_INT32, 0, uint16_t(argc))).W(id); }
    Code& Ret() { return W(Op(0x9C, VM_VARIABLE)); }
    Code& AddD() { return W(Op(OP_ADD, VM_DOUBLE, VM_VARIABLE)); }
};

std::vector<std::vector<uint32_t>> g_entries;
std::vector<std::string> g_names;
int32_t g_local_count = 4;  // locals of every entry
Reply* g_held = nullptr;  // the reply the error report fills

class DebugHeldState : public debugtest::InspectTest {
protected:
    RunRoom* room = nullptr;
    std::vector<uint8_t> file;

    void SetUp() override
    {
        InspectTest::SetUp();
        MemoryManager_Init();
        VM_Reset();
        VM_StackPool_Reset();
        Run_ResetAll();
        room = new RunRoom();
        Run_SetCurrentRoom(room);
        g_entries.clear();
        g_names.clear();
        VMHooks hooks;
        hooks.newLocals = [](int32_t count) -> CInstanceBase* { return VM_NewLocalsObject(count); };
        hooks.disposeLocals = [](CInstanceBase* locals) { KXObjectBase_Dispose(static_cast<KXObjectBase*>(locals)); };
        VM_SetHooks(hooks);
        DebugLinkServices link;
        link.paused = [] { return true; };
        Debug_SetLinkServices(link);
        // The report of a runtime error holds the game: the debugger asks
        // for the held state then.
        error_sink::Install([](const char* text, bool) {
            debugtest::Errors().emplace_back(text);
            if (g_held == nullptr) return;
            debugtest::Request request;
            request.S32(DEBUG_STATE_LOCALS | DEBUG_STATE_SELF | DEBUG_STATE_CALL_STACK);
            debugtest::Call(Debug_Command_GetHeldState, request, g_held);
        });
    }

    void TearDown() override
    {
        g_held = nullptr;
        g_local_count = 4;
        VM_SetStackChecks(false);
        Script_FreeAll();
        Code_Reset();
        Code_SetByteCodeServices(ByteCodeServices{});
        Builtin_FreeAll();
        ScriptHost_Reset();
        CodeFrame_Reset();
        VM_Reset();
        VM_StackPool_Reset();
        Run_SetCurrentRoom(nullptr);
        delete room;
        Run_ResetAll();
        InspectTest::TearDown();
    }

    static void Entry(const std::string& name, const Code& code)
    {
        g_entries.push_back(code.words);
        g_names.push_back(name);
    }

    // The entries become scripts 0, 1, ... of the same names.
    void LoadScripts()
    {
        ByteCodeServices services;
        services.entryCount = [] { return int(g_entries.size()); };
        services.build = [](CCode* entry, int id) {
            const std::vector<uint32_t>& words = g_entries[size_t(id)];
            entry->code = VMBuffer_Create(reinterpret_cast<const uint8_t*>(words.data()), int32_t(words.size() * 4), true);
            entry->code->locals = g_local_count;
            entry->name = g_names[size_t(id)].c_str();
        };
        services.hasCode = [](const VMBuffer* code) { return code != nullptr && code->size > 0; };
        services.execute = VM_CodeExecute;
        Code_SetByteCodeServices(services);
        file = vmtest::ScriptChunk(g_names);
        ASSERT_TRUE(Script_Load(file.data(), file.size(), file.data(), file.size()));
        ASSERT_TRUE(Script_Prepare());
    }

    // Local slot n of a locals section, which must hold exactly that one.
    static double OnlyLocal(ReplyReader& r, int32_t slot)
    {
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.S32(), slot);
        return ReadRecord(r).real;
    }
};

TEST_F(DebugHeldState, AnErrorTwoCallsDeepShowsEveryLevelWithArgumentsAndLocals)
{
    // scr_inner(a): local 1 = 7; script_execute(42) -> no such script.
    Code inner;
    inner.PushVar(7).PopV(-7, kWhole | 100001);
    inner.PushVar(42).Call(FUNCTION_ID_SCRIPT_EXECUTE, 1).Ret();
    Entry("scr_inner", inner);
    // scr_outer(a): local 2 = 3; scr_inner(10).
    Code outer;
    outer.PushVar(3).PopV(-7, kWhole | 100002);
    outer.PushVar(10).Call(FUNCTION_ID_SCRIPT_BASE + 0, 1).Ret();
    Entry("scr_outer", outer);
    // scr_main(): local 0 = 1; scr_outer(5, 6).
    Code main;
    main.PushVar(1).PopV(-7, kWhole | 100000);
    main.PushVar(6).PushVar(5).Call(FUNCTION_ID_SCRIPT_BASE + 1, 2).Ret();
    Entry("scr_main", main);
    LoadScripts();

    CInstance* self = room->AddInstance(0, 0, 0);
    Reply held;
    g_held = &held;
    RValue result = RValue_MakeUndefined();
    {
        error_sink::ExpectFatal expect("call to non-existent script\n");
        VM_ExecCode(Script_Get(2)->code, self, self, &result);
    }
    RValue_Free(&result);
    ASSERT_EQ(debugtest::Errors().size(), 1u);
    EXPECT_EQ(debugtest::Errors()[0], "call to non-existent script\n");

    const uint64_t innerBase = Debug_CodeBase(Script_Get(0)->code->code);
    const uint64_t outerBase = Debug_CodeBase(Script_Get(1)->code->code);
    const uint64_t mainBase = Debug_CodeBase(Script_Get(2)->code->code);
    EXPECT_NE(innerBase, 0u);
    EXPECT_NE(innerBase, outerBase);
    EXPECT_NE(outerBase, mainBase);

    ReplyReader r(held);
    EXPECT_EQ(r.U32(), 1u);  // paused
    r.U32();                 // memory
    EXPECT_EQ(r.U64(), 0u);
    // The failing level: scr_inner, run for the instance, with its local.
    EXPECT_EQ(r.U64(), innerBase);
    r.U32();  // pc
    EXPECT_EQ(r.U32(), uint32_t(self->id));
    EXPECT_EQ(r.U32(), uint32_t(self->id));
    EXPECT_EQ(OnlyLocal(r, 1), 7.0);
    EXPECT_EQ(r.U32(), 1u);  // self's state follows
    Reply selfRecord;
    Debug_WriteInstance(selfRecord.get(), self);
    ASSERT_LE(r.pos + selfRecord.size(), r.size);
    EXPECT_EQ(std::memcmp(r.data + r.pos, selfRecord.buffer.data, selfRecord.size()), 0);
    r.pos += selfRecord.size();
    // The call stack: scr_inner's arguments, then its two callers.
    ASSERT_EQ(r.U32(), 1u);
    EXPECT_EQ(ReadRecord(r).real, 10.0);
    ASSERT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U64(), outerBase);
    r.U32();  // pc of the call
    EXPECT_EQ(r.U32(), uint32_t(self->id));
    EXPECT_EQ(r.U32(), uint32_t(self->id));
    ASSERT_EQ(r.U32(), 2u);
    EXPECT_EQ(ReadRecord(r).real, 5.0);
    EXPECT_EQ(ReadRecord(r).real, 6.0);
    EXPECT_EQ(OnlyLocal(r, 2), 3.0);
    EXPECT_EQ(r.U64(), mainBase);
    r.U32();
    EXPECT_EQ(r.U32(), uint32_t(self->id));
    EXPECT_EQ(r.U32(), uint32_t(self->id));
    ASSERT_EQ(r.U32(), 0u);  // scr_main was run without arguments
    EXPECT_EQ(OnlyLocal(r, 0), 1.0);
    // Then the sections that follow every held packet.
    EXPECT_EQ(r.U32(), 0u);  // globals not asked
    EXPECT_EQ(r.Text(), "");
    EXPECT_TRUE(r.ok);
}

// The locals a held level shows: its members in the order the view walks
// them, the same whether the fast forms ran (the plain dispatch) or each
// instruction's own handler (the checked one). A fast form makes an
// untouched local only where the instruction that writes it would, so a
// read that fails before that write leaves it unmade.
TEST_F(DebugHeldState, AHeldLevelShowsTheSameLocalsUnderEitherDispatch)
{
    g_local_count = 10;
    const uint32_t local = kWhole | 100000;
    // Locals 8 and 0 share a home in the view's map: made 8 first, 8 is
    // walked first. Then local 1 (never written) is read.
    Code made;
    made.PushVar(1.5).PopV(-7, local + 8);
    made.PushV(-7, local + 8).PushD(2).AddD().PopV(-7, local + 0);
    made.PushV(-7, local + 1).Ret();
    Entry("scr_made", made);
    // local 3 = 1; local 0 = local 5 + 2 with local 5 never written.
    Code unread;
    unread.PushVar(1).PopV(-7, local + 3);
    unread.PushV(-7, local + 5).PushD(2).AddD().PopV(-7, local + 0);
    unread.PushV(-7, local + 0).Ret();
    Entry("scr_unread", unread);
    LoadScripts();
    CInstance* self = room->AddInstance(0, 0, 0);

    struct Member {
        int32_t id;
        uint32_t kind;
        double value;
        bool operator==(const Member&) const = default;
    };
    // The held level's locals, run plainly or checked.
    auto shown = [&](int script, bool checked) {
        Reply held;
        g_held = &held;
        debugtest::Errors().clear();
        error_sink::ExpectFatal unset("not set before reading it.");
        VM_SetStackChecks(checked);
        RValue result = RValue_MakeUndefined();
        VM_ExecCode(Script_Get(script)->code, self, self, &result);
        VM_SetStackChecks(false);
        RValue_Free(&result);
        g_held = nullptr;
        EXPECT_EQ(debugtest::Errors().size(), 1u);
        ReplyReader r(held);
        r.U32();  // paused
        r.U32();  // memory
        r.U64();
        EXPECT_EQ(r.U64(), Debug_CodeBase(Script_Get(script)->code->code));
        r.U32();  // pc
        r.U32();  // self
        r.U32();  // other
        std::vector<Member> members(r.U32());
        for (Member& m : members) {
            m.id = r.S32();
            const debugtest::Record record = ReadRecord(r);
            m.kind = record.kind & KIND_MASK;
            m.value = record.real;
        }
        EXPECT_TRUE(r.ok);
        return members;
    };
    const std::vector<Member> made_view = {{8, VALUE_REAL, 1.5}, {0, VALUE_REAL, 3.5}, {1, VALUE_UNSET, 0}};
    const std::vector<Member> unread_view = {{3, VALUE_REAL, 1}, {5, VALUE_UNSET, 0}};
    // Twice each way: the later runs take the "Locals" object back.
    for (int round = 0; round < 2; ++round) {
        for (bool checked : {false, true}) {
            EXPECT_EQ(shown(0, checked), made_view) << "round " << round << (checked ? " checked" : " plain");
            EXPECT_EQ(shown(1, checked), unread_view) << "round " << round << (checked ? " checked" : " plain");
        }
    }
}

}  // namespace
