// Byte code that plays: variables of every scope, calls of built-ins and
// scripts on one stack, script_execute, with-statements and the reports
// that name the failing code, its line and the calling levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/system/code_frame.h"
#include "core/profiling/profiler.h"
#include "core/system/console.h"
#include "core/values/fetch.h"
#include "core/values/rvalue_array.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/builtins/callstack.h"
#include "script/code/code.h"
#include "script/variables/global_variables.h"
#include "script/code/script.h"
#include "script/code/script_host.h"
#include "script/code/script_object.h"
#include "script/variables/variables.h"
#include "script/vm/vm_breakpoints.h"
#include "script/vm/vm_program.h"
#include "vm_test_support.h"
#include "../support/line_console.h"

namespace {

using error_sink::ExpectFatal;

using vmtest::Code;
using vmtest::Errors;
using vmtest::Call;
using vmtest::FourSlots;
using vmtest::Op;
using vmtest::PopV;
using vmtest::PushV;

constexpr uint32_t kNoIndex = VM_REF_NO_INDEX | VM_REF_SCOPE_IN_WORD;  // scope in the word, whole variable

// The Real that `main` (the buffer) answers, run once.
double RunMain(VMBuffer* buffer)
{
    RValue result = RValue_MakeUndefined();
    VM_ExecBuffer(buffer, "main", nullptr, nullptr, &result);
    return result.val;
}

// An instance: four slots and the built-in x.
struct Thing final : FourSlots {
    double x = 0;
    int32_t id = 0;
    int32_t object = 0;
};

Thing* AsThing(CInstance* i) { return static_cast<Thing*>(Instance_Object(i)); }
CInstance* AsInstance(Thing* t) { return Object_AsInstance(t); }

std::vector<Thing*> g_things;            // the room, in list order
std::vector<std::vector<uint32_t>> g_entries;  // code entries by id
std::vector<std::string> g_entry_names;
std::vector<std::vector<uint32_t>> g_line_tables;

// Code builders for the forms these tests use.
Code& PushEnv(Code& c, int32_t words) { return c.W((0xBAu << 24) | (uint32_t(words) & 0x7FFFFF)); }
Code& PopEnv(Code& c, int32_t words) { return c.W((0xBBu << 24) | (uint32_t(words) & 0x7FFFFF)); }

struct VMCallsTest : ::testing::Test {
    std::vector<uint8_t> file;

    void SetUp() override
    {
        vmtest::Start();
        g_things.clear();
        g_entries.clear();
        g_entry_names.clear();
        g_line_tables.clear();
        Variable_RegisterBuiltin(
            "x",
            [](CInstance* self, int32_t, RValue* out) {
                if (self == nullptr) return false;
                *out = RValue_MakeReal(AsThing(self)->x);
                return true;
            },
            [](CInstance* self, int32_t, RValue* value) {
                if (self == nullptr) return false;
                AsThing(self)->x = value->val;
                return true;
            });
        Variable_RegisterBuiltin("fps", [](CInstance*, int32_t, RValue* out) { *out = RValue_MakeReal(60); return true; },
                                 nullptr);
        Variable_RegisterBuiltin("argument_count", [](CInstance*, int32_t, RValue* out) {
            *out = RValue_MakeReal(Script_Arguments().count);
            return true;
        }, nullptr);
        Variable_RegisterBuiltin("argument0", [](CInstance*, int32_t, RValue* out) {
            const ArgumentState& a = Script_Arguments();
            if (a.count < 1) return false;
            out->v64 = 0;
            out->CopyFrom(a.values[0]);
            return true;
        }, nullptr);
        ScriptHost host;
        host.findInstance = [](int32_t id) -> CInstance* {
            for (Thing* t : g_things)
                if (t->id == id) return AsInstance(t);
            return nullptr;
        };
        host.objectFirst = [](int32_t object) -> CInstance* {
            for (Thing* t : g_things)
                if (t->object == object) return AsInstance(t);
            return nullptr;
        };
        host.objectNext = [](int32_t object, CInstance* after) -> CInstance* {
            bool seen = false;
            for (Thing* t : g_things) {
                if (seen && t->object == object) return AsInstance(t);
                seen = seen || AsInstance(t) == after;
            }
            return nullptr;
        };
        host.objectName = [](int32_t object) -> const char* { return object == 7 ? "obj_ball" : nullptr; };
        host.instanceObjectIndex = [](CInstance* i) { return AsThing(i)->object; };
        Script_SetHost(host);
    }

    void TearDown() override
    {
        Script_FreeAll();
        Code_Reset();
        Code_SetByteCodeServices(ByteCodeServices{});
        Builtin_FreeAll();
        ScriptHost_Reset();
        Variable_BuiltIn_Free();
        Variable_SetGlobalObject(nullptr);
        CodeFrame_Reset();
        vmtest::Stop();
    }

    // Code entries become the game's; scripts name entries by index.
    void LoadScripts(const std::vector<std::string>& names)
    {
        ByteCodeServices services;
        services.entryCount = [] { return int(g_entries.size()); };
        services.build = [](CCode* entry, int id) {
            const std::vector<uint32_t>& words = g_entries[size_t(id)];
            entry->code = VMBuffer_Create(reinterpret_cast<const uint8_t*>(words.data()), int32_t(words.size() * 4), true);
            entry->code->locals = 4;
            entry->name = g_entry_names[size_t(id)].c_str();
            if (size_t(id) < g_line_tables.size() && !g_line_tables[size_t(id)].empty()) {
                const std::vector<uint32_t>& t = g_line_tables[size_t(id)];
                entry->lineTable = VMBuffer_Create(reinterpret_cast<const uint8_t*>(t.data()), int32_t(t.size() * 4), true);
            }
        };
        services.hasCode = [](const VMBuffer* code) { return code != nullptr && code->size > 0; };
        services.execute = VM_CodeExecute;
        Code_SetByteCodeServices(services);
        file = vmtest::ScriptChunk(names);
        ASSERT_TRUE(Script_Load(file.data(), file.size(), file.data(), file.size()));
        ASSERT_TRUE(Script_Prepare());
    }

    static int Entry(const std::string& name, const Code& code, std::vector<uint32_t> lines = {})
    {
        g_entries.push_back(code.words);
        g_entry_names.push_back(name);
        g_line_tables.resize(g_entries.size());
        g_line_tables.back() = std::move(lines);
        return int(g_entries.size() - 1);
    }

    static RValue Run(const Code& code, CInstance* self = nullptr, CInstance* other = nullptr, const char* name = "main",
                      int32_t locals = 4)
    {
        VMBuffer* buffer = code.Buffer();
        buffer->locals = locals;
        RValue result = RValue_MakeUndefined();
        VM_ExecBuffer(buffer, name, self, other, &result);
        VMBuffer_Free(buffer);
        return result;
    }

    // Runs `code` under both built-in call forms (the object runtime's may
    // throw), each under both dispatches: `prepared` sees the translated
    // buffer, `check` the answer.
    template <class Prepared, class Check>
    static void RunInEveryForm(const Code& code, Prepared prepared, Check check)
    {
        for (bool runtime : {false, true}) {
            for (bool checked : {false, true}) {
                SCOPED_TRACE(std::string(runtime ? "runtime form" : "plain form") + (checked ? ", checked" : ""));
                ObjectRuntime_SetOn(runtime);
                VM_SetStackChecks(checked);
                VMBuffer* buffer = code.Buffer();
                buffer->locals = 4;
                prepared(runtime, buffer);
                RValue result = RValue_MakeUndefined();
                VM_ExecBuffer(buffer, "main", nullptr, nullptr, &result);
                VMBuffer_Free(buffer);
                VM_SetStackChecks(false);
                ObjectRuntime_SetOn(false);
                check(result);
                RValue_Free(&result);
            }
        }
    }
};

// return argument[first] + argument[second] * 2, through the argument scope.
Code OneReturn(uint32_t first, uint32_t second)
{
    Code c;
    PushV(c, -13, kNoIndex | first);
    PushV(c, -13, kNoIndex | second);
    c.PushD(2).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE);
    c.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
    return c.Ret(VM_VARIABLE);
}

// argument0 + argument1 * 2
Code Add2() { return OneReturn(0, 1); }

TEST_F(VMCallsTest, ScriptsRunOnTheCallersStackAndRestoreItsArguments)
{
    Entry("scr_add2", Add2());
    // scr_outer(a): r = scr_add2(a, 1); return r * 100 + argument0 * 10 + argument_count
    Code outer;
    outer.PushD(1).Conv(VM_DOUBLE, VM_VARIABLE);
    PushV(outer, -13, kNoIndex | 0);
    Call(outer, FUNCTION_ID_SCRIPT_BASE + 0, 2);
    outer.PushD(100).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE);
    PushV(outer, -6, kNoIndex | 3);  // argument0, the built-in
    outer.PushD(10).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
    PushV(outer, -6, kNoIndex | 2);  // argument_count
    outer.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
    Entry("scr_outer", outer);
    Entry("scr_empty", Code());
    LoadScripts({"scr_add2", "scr_outer", "scr_empty"});

    Code main;
    main.PushD(5).Conv(VM_DOUBLE, VM_VARIABLE);
    Call(main, FUNCTION_ID_SCRIPT_BASE + 1, 1);
    main.Ret(VM_VARIABLE);
    RValue r = Run(main);
    // scr_add2(5, 1) = 7; then argument0 5 and count 1 again.
    EXPECT_EQ(r.val, 751.0);
    // A script without code yields a real 0 and leaves the stack balanced.
    Code empty;
    empty.PushD(4).Conv(VM_DOUBLE, VM_VARIABLE).PushD(3).Conv(VM_DOUBLE, VM_VARIABLE);
    Call(empty, FUNCTION_ID_SCRIPT_BASE + 2, 2);
    empty.PushD(9).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE).Ret(VM_VARIABLE);
    r = Run(empty);
    EXPECT_EQ(r.kind, uint32_t(VALUE_REAL));
    EXPECT_EQ(r.val, 9.0);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

TEST_F(VMCallsTest, AResultPoppedIntoALocalLandsThereForEveryKindOfResultAndLocal)
{
    // scr_echo(a) returns its argument; scr_twice(a) returns a * 2.
    Code echo;
    PushV(echo, -13, kNoIndex | 0);
    Entry("scr_echo", echo.Ret(VM_VARIABLE));
    Code twice;
    PushV(twice, -13, kNoIndex | 0);
    Entry("scr_twice", twice.PushD(2).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).Ret(VM_VARIABLE));
    // scr_less(a, b) returns a - b * 0.5 (one form reads both arguments and returns).
    Code less;
    PushV(PushV(less, -13, kNoIndex | 0), -13, kNoIndex | 1).PushD(0.5).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE);
    Entry("scr_less", less.Binary(OP_SUB, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE));
    LoadScripts({"scr_echo", "scr_twice", "scr_less"});
    VMHooks hooks = VM_Hooks();
    hooks.dataString = [](uint32_t) -> const char* { return "text"; };
    VM_SetHooks(hooks);
    const uint32_t local0 = kNoIndex | 100000, local1 = kNoIndex | 100001;
    enum Kind { Real, Int64, String, Unset };
    auto push = [](Code& c, Kind kind, double value) -> Code& {
        switch (kind) {
        case Real: return c.PushD(value).Conv(VM_DOUBLE, VM_VARIABLE);
        case Int64: return c.PushL(int64_t(value)).Conv(VM_INT64, VM_VARIABLE);
        default: return c.W(Op(0xC0, VM_STRING)).W(0).Conv(VM_STRING, VM_VARIABLE);
        }
    };
    // scr_less gets a second argument of 2, or none (its form must fail as the plain reads do).
    for (int script : {0, 1, 2, 3}) {
        for (Kind held : {Real, Int64, String, Unset}) {
            for (Kind passed : {Real, Int64, String}) {
                // local 0 = (held); local 0 = script(passed); return local 0, twice in a row.
                // Local 1 keeps what local 0 held: the only reference left once it is returned.
                Code main;
                if (held != Unset) PopV(PushV(PopV(push(main, held, 3), -7, local0), -7, local0), -7, local1);
                for (int round = 0; round < 2; ++round) {
                    if (script == 2) push(main, Real, 2);
                    push(main, passed, 5 + round);
                    Call(main, FUNCTION_ID_SCRIPT_BASE + uint32_t(script < 3 ? script : 2), script == 2 ? 2 : 1);
                    PopV(main, -7, local0);
                }
                PushV(main, -7, local0).Ret(VM_VARIABLE);
                const std::string what = "script " + std::to_string(script) + " held " + std::to_string(held) +
                                         " passed " + std::to_string(passed);
                std::string seen[2];
                error_sink::AllowFatal compared(vmtest::kComparedErrors);
                for (bool checked : {false, true}) {
                    Errors().clear();
                    VM_SetStackChecks(checked);
                    RValue r = Run(main);
                    VM_SetStackChecks(false);
                    seen[checked] = std::to_string(r.Kind()) + " ";
                    if (r.Kind() == VALUE_REAL) seen[checked] += std::to_string(r.val);
                    if (r.Kind() == VALUE_INT64) seen[checked] += std::to_string(r.v64);
                    if (r.Kind() == VALUE_STRING) {
                        seen[checked] += r.pString->text;
                        EXPECT_EQ(r.pString->refCount, 1) << what;  // the locals let theirs go
                    }
                    for (const std::string& e : Errors()) seen[checked] += " | " + e;
                    RValue_Free(&r);
                }
                EXPECT_EQ(seen[0], seen[1]) << what;
                const double results[] = {6.0, 12.0, 5.0};
                if (passed == Real && script < 3) {
                    EXPECT_EQ(seen[0], "0 " + std::to_string(results[script])) << what;
                }
                if (script == 3) {
                    EXPECT_NE(seen[0].find(" | "), std::string::npos) << what;  // argument1 is not set
                }
                if (held == String && script < 2 && !(script == 1 && passed == String)) {  // that one fails
                    Code kept = main;
                    kept.words.resize(kept.words.size() - 3);  // no longer returns local 0
                    RValue r = Run(PushV(kept, -7, local1).Ret(VM_VARIABLE));
                    ASSERT_EQ(r.Kind(), VALUE_STRING) << what;
                    EXPECT_EQ(r.pString->refCount, 1) << what;
                    RValue_Free(&r);
                }
            }
        }
    }
}

TEST_F(VMCallsTest, ScriptExecuteCallsTheNamedScriptWithTheRest)
{
    for (int i = 0; i < 3; ++i) Entry("scr_" + std::to_string(i), Code().PushD(-1).Ret(VM_DOUBLE));
    Entry("scr_add2", Add2());
    LoadScripts({"scr_0", "scr_1", "scr_2", "scr_add2"});
    Code main;
    main.PushD(4).Conv(VM_DOUBLE, VM_VARIABLE).PushD(10).Conv(VM_DOUBLE, VM_VARIABLE);
    main.PushD(3).Conv(VM_DOUBLE, VM_VARIABLE);  // the script's index, the first argument
    Call(main, FUNCTION_ID_SCRIPT_EXECUTE, 3);
    main.Ret(VM_VARIABLE);
    EXPECT_EQ(Run(main).val, 18.0);
    // An index that names no script reports.
    Code bad;
    bad.PushD(42).Conv(VM_DOUBLE, VM_VARIABLE);
    Call(bad, FUNCTION_ID_SCRIPT_EXECUTE, 1);
    bad.Ret(VM_VARIABLE);
    {
        ExpectFatal expect("call to non-existent script\n");
        Run(bad);
    }
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "call to non-existent script\n");
}

TEST_F(VMCallsTest, BuiltinsSeeTheirArgumentsAndTheCallstackStartsWithTheirName)
{
    Builtin_Register("debug_get_callstack", F_DebugGetCallstack, 0, 0);
    const int sub = Builtin_Register("sub", [](RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
        EXPECT_EQ(result->kind, uint32_t(VALUE_REAL));  // starts as real 0
        *result = RValue_MakeReal(argc == 2 ? args[0].val - args[1].val : -1);
    }, 2, 0) - 1;
    Code script;
    Call(script, 0, 0);  // debug_get_callstack
    script.Ret(VM_VARIABLE);
    Entry("scr_stack", script, {0, 4});  // the third line of its source
    LoadScripts({"scr_stack"});
    Script_Get(0)->code->sourceText = "x\ny\nz\n";

    Code main;
    main.PushD(2).Conv(VM_DOUBLE, VM_VARIABLE).PushD(10).Conv(VM_DOUBLE, VM_VARIABLE);
    Call(main, uint32_t(sub), 2);  // 10 - 2
    Call(main, FUNCTION_ID_SCRIPT_BASE, 0);
    main.W(Op(0x9E, VM_VARIABLE));  // popz: the array
    main.Ret(VM_VARIABLE);
    EXPECT_EQ(Run(main).val, 8.0);

    Code stack;
    Call(stack, FUNCTION_ID_SCRIPT_BASE, 0);
    stack.Ret(VM_VARIABLE);
    RValue r = Run(stack, nullptr, nullptr, "caller");
    ASSERT_EQ(r.Kind(), VALUE_ARRAY);
    RValue item = RValue_MakeUndefined();
    const char* expected[] = {"debug_get_callstack", "scr_stack:3", "caller"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(RValue_ArrayGet(&item, &r, i));
        EXPECT_STREQ(RValue_GetStringText(&item), expected[i]) << i;
        RValue_Free(&item);
    }
    RValue_Free(&r);
    EXPECT_TRUE(Errors().empty());
}

// A built-in that runs a script, which calls a built-in: each built-in is
// one level of the chain while it runs, the inner run's chain goes with
// it, and a call after the nested one sees only its own level. CurrentBuiltin
// is the outer one again once the inner returns.
TEST_F(VMCallsTest, NestedBuiltinCallsKeepTheChainInOrder)
{
    Builtin_Register("debug_get_callstack", F_DebugGetCallstack, 0, 0);
    static const BuiltinFunction* s_seen_after = nullptr;
    const int run_scr = Builtin_Register("run_scr", [](RValue* result, CInstance* self, CInstance* other, int, RValue*) {
        Code_ExecuteScript(self, other, Script_Get(0)->code, result, 0);
        s_seen_after = CurrentBuiltin;
    }, 0, 0) - 1;
    Code script;
    Call(script, 0, 0);  // debug_get_callstack
    script.Ret(VM_VARIABLE);
    Entry("scr_stack", script, {0, 4});
    LoadScripts({"scr_stack"});
    Script_Get(0)->code->sourceText = "x\ny\nz\n";

    const auto names = [](RValue& r) {
        std::vector<std::string> out;
        RValue item = RValue_MakeUndefined();
        // One text a level, then a Real 0.
        for (int i = 0; RValue_ArrayGet(&item, &r, i) && item.Kind() == VALUE_STRING; ++i) {
            out.push_back(RValue_GetStringText(&item));
            RValue_Free(&item);
        }
        RValue_Free(&item);
        return out;
    };
    // Twice in one run: through the script, then straight.
    Code nested;
    Call(nested, uint32_t(run_scr), 0);
    nested.Ret(VM_VARIABLE);
    RValue r = Run(nested, nullptr, nullptr, "caller");
    ASSERT_EQ(r.Kind(), VALUE_ARRAY);
    EXPECT_EQ(names(r), (std::vector<std::string>{"debug_get_callstack", "scr_stack:3", "run_scr", "caller"}));
    RValue_Free(&r);
    EXPECT_EQ(s_seen_after, Builtin_Record(run_scr));

    Code after;
    Call(after, uint32_t(run_scr), 0);
    after.W(Op(0x9E, VM_VARIABLE));  // popz: the array
    Call(after, 0, 0);
    after.Ret(VM_VARIABLE);
    r = Run(after, nullptr, nullptr, "caller");
    ASSERT_EQ(r.Kind(), VALUE_ARRAY);
    EXPECT_EQ(names(r), (std::vector<std::string>{"debug_get_callstack", "caller"}));
    RValue_Free(&r);
    EXPECT_EQ(CodeFrame_Innermost(), nullptr);
    EXPECT_EQ(CurrentBuiltin, nullptr);
    EXPECT_TRUE(Errors().empty());
}

// Built-ins that run scripts that run them again, five levels deep, the
// innermost ending each way a call can end: each level of the chain, the
// running built-in and the error report's calling levels are as the
// out-of-line call (the profiler on) makes them, and nothing of the chain
// or the running built-in is left once the run is over.
namespace nested_ends {
enum End { kReturn, kExit, kScriptError, kFetchError, kProfilerOn };
int g_depth = 0, g_end = kReturn;
std::vector<std::string> g_log;
std::string Chain()
{
    std::string text;
    for (const CodeLevel& level : CodeFrame_Levels())
        text += std::string(level.name != nullptr ? level.name : "?") + (level.line >= 0 ? ":" + std::to_string(level.line) : "") + " ";
    return text + "| " + (CurrentBuiltin != nullptr ? CurrentBuiltin->name : "none");
}
void ProfilerOn()
{
    Profiler().Init(nullptr, 0, false, ProfilerNames());
    Profiler().SetEnabled(true);
    Profiler().FrameStart();
}
}  // namespace nested_ends

TEST_F(VMCallsTest, BuiltinsNestedThroughScriptsEndingEveryWayLeaveTheChainAsTheOutOfLineCallDoes)
{
    using namespace nested_ends;
    const int probe = Builtin_Register("probe", [](RValue* result, CInstance*, CInstance*, int, RValue*) {
        g_log.push_back("probe " + Chain());
        *result = RValue_MakeReal(0);
    }, 0, 0) - 1;
    const int descend = Builtin_Register("descend", [](RValue* result, CInstance* self, CInstance* other, int, RValue*) {
        if (g_depth < 5) {
            ++g_depth;
            Code_ExecuteScript(self, other, Script_Get(0)->code, result, 0);
            g_log.push_back("back " + Chain());
            return;
        }
        switch (g_end) {
        case kReturn: g_log.push_back("innermost " + Chain()); break;
        case kExit: Code_ExecuteScript(self, other, Script_Get(1)->code, result, 0); break;
        case kScriptError: Code_ExecuteScript(self, other, Script_Get(2)->code, result, 0); break;
        case kFetchError: {
            const RValue undefined = RValue_MakeUndefined();
            KXGetReal(&undefined, 0);
            break;
        }
        case kProfilerOn: ProfilerOn(); break;
        default: break;
        }
        if (g_end == kScriptError || g_end == kFetchError) {
            const std::string report = Error_LastText();
            g_log.push_back("report " + report.substr(report.find("called from")));
        }
        g_log.push_back("end " + Chain());
    }, 0, 0) - 1;
    // scr_down: descend() twice; scr_exit: probe(), exit; scr_fail: probe(),
    // then a local never set.
    Code down;
    Call(down, uint32_t(descend), 0).W(Op(0x9E, VM_VARIABLE));
    Call(down, uint32_t(probe), 0).Ret(VM_VARIABLE);
    Code exits;
    Call(exits, uint32_t(probe), 0).W(Op(0x9E, VM_VARIABLE)).W(Op(0x9D));
    Code fails;
    Call(fails, uint32_t(probe), 0).W(Op(0x9E, VM_VARIABLE));
    PushV(fails, -7, kNoIndex | 100001);
    fails.Ret(VM_VARIABLE);
    Entry("scr_down", down);
    Entry("scr_exit", exits);
    Entry("scr_fail", fails);
    LoadScripts({"scr_down", "scr_exit", "scr_fail"});
    Code main;
    Call(main, uint32_t(descend), 0).W(Op(0x9E, VM_VARIABLE));
    Call(main, uint32_t(probe), 0).W(Op(0x9E, VM_VARIABLE));
    Call(main, uint32_t(probe), 0).Ret(VM_VARIABLE);
    for (int end : {kReturn, kExit, kScriptError, kFetchError, kProfilerOn}) {
        SCOPED_TRACE(end);
        std::vector<std::string> logs[2];
        for (bool profiled : {false, true}) {
            g_depth = 0, g_end = end;
            g_log.clear();
            if (profiled) ProfilerOn();
            {
                error_sink::AllowFatal reported(error_sink::Pattern{"not set before reading it|argument 1"});
                RValue r = Run(main, nullptr, nullptr, "caller");
                RValue_Free(&r);
            }
            if (Profiler_Active()) {
                Profiler().FrameEnd();
                Profiler().Shutdown();
            }
            logs[profiled] = g_log;
            EXPECT_EQ(CodeFrame_Innermost(), nullptr);
            EXPECT_EQ(CurrentBuiltin, nullptr);
        }
        EXPECT_EQ(logs[0], logs[1]);
        ASSERT_FALSE(logs[0].empty());
        EXPECT_EQ(logs[0].back(), "probe probe caller | probe");
    }
    // The levels themselves, once: the innermost of five.
    g_depth = 0, g_end = kReturn;
    g_log.clear();
    RValue r = Run(main, nullptr, nullptr, "caller");
    RValue_Free(&r);
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.front(), "innermost descend scr_down descend scr_down descend scr_down descend scr_down descend scr_down "
                             "descend caller | descend");
}

TEST_F(VMCallsTest, VariablesOfEveryScopeReadAndWrite)
{
    Thing self, other, ball;
    self.id = 100001;
    other.id = 100002;
    ball.id = 100003;
    ball.object = 7;
    ball.x = 40;
    self.x = 3;
    g_things = {&self, &other, &ball};
    Script_InstanceIdsChanged();
    self.slots[1] = RValue_MakeReal(25);
    other.slots[0] = RValue_MakeReal(8);
    Thing globals;
    globals.slots[2] = RValue_MakeReal(1000);
    Variable_SetGlobalObject(&globals);

    struct Read {
        int16_t scope;
        uint32_t ref;
        double value;
    };
    const Read reads[] = {
        {-1, kNoIndex | 0, 3},           // self.x through the getter
        {-1, kNoIndex | 100001, 25},     // self.hp through the slot
        {-2, kNoIndex | 100000, 8},      // other
        {-5, kNoIndex | 100002, 1000},   // global
        {7, kNoIndex | 0, 40},           // an object index
        {3, kNoIndex | VM_REF_INSTANCE_ID | 0, 40},  // an instance id (100003)
        {-6, kNoIndex | 1, 60},          // a global built-in
    };
    for (const Read& c : reads) {
        Code code;
        PushV(code, c.scope, c.ref);
        code.Ret(VM_VARIABLE);
        EXPECT_EQ(Run(code, AsInstance(&self), AsInstance(&other)).val, c.value) << (&c - reads);
    }
    // Local or self: self when the locals have no such slot.
    Code either;
    PushV(either, -8, kNoIndex | 100001);
    either.Ret(VM_VARIABLE);
    EXPECT_EQ(Run(either, AsInstance(&self), nullptr, "either", 0).val, 25.0);
    // Writes: self.x, other's slot, global, a local read back, an object's x.
    Code w;
    w.PushD(11).Conv(VM_DOUBLE, VM_VARIABLE);
    PopV(w, -1, kNoIndex | 0);
    w.PushD(12).Conv(VM_DOUBLE, VM_VARIABLE);
    PopV(w, -2, kNoIndex | 100003);
    w.PushD(13).Conv(VM_DOUBLE, VM_VARIABLE);
    PopV(w, -5, kNoIndex | 100000);
    w.PushD(14).Conv(VM_DOUBLE, VM_VARIABLE);
    PopV(w, 7, kNoIndex | 0);
    w.PushD(15).Conv(VM_DOUBLE, VM_VARIABLE);
    PopV(w, -7, kNoIndex | 100002);
    PushV(w, -7, kNoIndex | 100002);
    w.Ret(VM_VARIABLE);
    EXPECT_EQ(Run(w, AsInstance(&self), AsInstance(&other)).val, 15.0);
    EXPECT_EQ(self.x, 11.0);
    EXPECT_EQ(other.slots[3].val, 12.0);
    EXPECT_EQ(globals.slots[0].val, 13.0);
    EXPECT_EQ(ball.x, 14.0);

    // Array elements: self.hp[2] = 5 with the value on top (pop.i.v).
    Code a;
    a.PushI(-1).PushI(2);  // scope, index
    a.PushD(5).Conv(VM_DOUBLE, VM_VARIABLE);
    a.W(Op(0x45, VM_INT32, VM_VARIABLE, uint16_t(-1))).W(0x00000000u | 100001);
    a.PushI(-1).PushI(2);
    a.W(Op(0xC0, VM_VARIABLE, 0, uint16_t(-1))).W(100001);
    a.Ret(VM_VARIABLE);
    EXPECT_EQ(Run(a, AsInstance(&self)).val, 5.0);
    EXPECT_EQ(self.slots[1].Kind(), VALUE_ARRAY);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

TEST_F(VMCallsTest, ArgumentScopeReadsTheRunningCodesArguments)
{
    const RValue args[] = {RValue_MakeReal(1), RValue_MakeReal(2), RValue_MakeReal(3)};
    Code code;
    PushV(code, -13, kNoIndex | 2);  // depth 0, index 2
    code.Ret(VM_VARIABLE);
    VMBuffer* buffer = code.Buffer();
    RValue r = RValue_MakeUndefined();
    VM_ExecBuffer(buffer, "args", nullptr, nullptr, &r, nullptr, 3, args);
    EXPECT_EQ(r.val, 3.0);
    VMBuffer_Free(buffer);
    Code deep;
    PushV(deep, -13, kNoIndex | 0x102);  // one scope up: none outside the object runtime
    deep.Ret(VM_VARIABLE);
    {
        ExpectFatal expect("Unable to find any instance for argument scope '1 / 2'");
        Run(deep);
    }
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Unable to find any instance for argument scope '1 / 2'");
}

// An argument holding an array or a text reads as a copy, whole or by
// element: the reads with the scope in the word (the inline ones) leave the
// answer, every reference count and the array's owner as the full reads
// (the scope on the stack) leave them, under both dispatches, through a
// script's call and its return of the copy too.
TEST_F(VMCallsTest, ArgumentsHoldingArraysAndTextsReadAsCopiesLikeTheFullReads)
{
    // argument k whole (element < 0) or its element.
    auto argument = [](Code& c, bool in_word, uint32_t k, int16_t element) {
        if (!in_word) c.PushI(-13);
        if (element >= 0) c.PushI(element);
        const uint32_t index = element >= 0 ? 0 : VM_REF_NO_INDEX;
        if (in_word) PushV(c, -13, VM_REF_SCOPE_IN_WORD | index | k);
        else PushV(c, 0, index | k);
    };
    for (bool in_word : {true, false}) {
        // scr_ends(a): a[0] + a[2].
        Code ends;
        argument(ends, in_word, 0, 0);
        argument(ends, in_word, 0, 2);
        ends.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
        Entry(in_word ? "scr_ends_word" : "scr_ends_stack", ends);
    }
    LoadScripts({"scr_ends_word", "scr_ends_stack"});

    // The caller's array, its owner: [1.5, "ab", 4].
    RValue own = RValue_MakeUndefined();
    RValue element = RValue_MakeReal(1.5);
    RValue_ArraySet(&own, &element, 0);
    RValue_CreateString(&element, "ab");
    RValue_ArraySet(&own, &element, 1);
    RValue_Free(&element);
    element = RValue_MakeReal(4);
    RValue_ArraySet(&own, &element, 2);
    RValueArray* const record = own.pArray;
    RValueString* const text = RValue_AsArrayElement(&own, 1)->pString;
    RValue args[2];
    args[0].v64 = 0;
    args[0].CopyFrom(own);
    RValue_CreateString(&args[1], "cd");
    ASSERT_EQ(record->refCount, 2);

    std::set<std::string> seen;
    for (bool in_word : {true, false}) {
        // main(a, t): l0 = a; l1 = a[1]; l2 = t; scr_ends(a) + a[2] + scr_ends(a).
        Code main;
        argument(main, in_word, 0, -1);
        PopV(main, -7, kNoIndex | 100000);
        argument(main, in_word, 0, 1);
        PopV(main, -7, kNoIndex | 100001);
        argument(main, in_word, 1, -1);
        PopV(main, -7, kNoIndex | 100002);
        argument(main, in_word, 0, -1);
        Call(main, FUNCTION_ID_SCRIPT_BASE + (in_word ? 0 : 1), 1);
        argument(main, in_word, 0, 2);
        main.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
        PushV(main, -7, kNoIndex | 100000);
        Call(main, FUNCTION_ID_SCRIPT_BASE + (in_word ? 0 : 1), 1);
        main.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
        for (bool checked : {false, true}) {
            for (int run = 0; run < 2; ++run) {
                const std::string what = std::string(in_word ? "in the word" : "on the stack") +
                                         (checked ? ", checked" : "") + ", run " + std::to_string(run);
                VM_SetStackChecks(checked);
                VMBuffer* buffer = main.Buffer();
                buffer->locals = 4;
                RValue r = RValue_MakeUndefined();
                VM_ExecBuffer(buffer, "main", nullptr, nullptr, &r, nullptr, 2, args);
                VMBuffer_Free(buffer);
                VM_SetStackChecks(false);
                EXPECT_EQ(r.Kind(), VALUE_REAL) << what;
                EXPECT_EQ(r.val, 15.0) << what;
                EXPECT_EQ(record->refCount, 2) << what;
                EXPECT_TRUE(RValueArray_IsOwner(record, &own)) << what;
                EXPECT_EQ(text->refCount, 1) << what;
                EXPECT_EQ(args[1].pString->refCount, 1) << what;
                seen.insert(std::to_string(r.val) + " " + std::to_string(record->refCount));
            }
        }
    }
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    RValue_Free(&args[1]);
    RValue_Free(&args[0]);
    RValue_Free(&own);
}

// Copies of an array taken from the arguments are written on their own: a
// copy moved into an untouched local, one stored over a local holding an
// array of its own, the same array passed twice, and a script writing its
// argument and a local copy of it. The caller's array keeps its elements,
// its owner and its count, under the inline reads (scope in the word) and
// the full ones and both dispatches, call after call.
TEST_F(VMCallsTest, WritesThroughCopiesOfArgumentsLeaveTheCallersArrayAlone)
{
    auto argument = [](Code& c, bool in_word, uint32_t k, int16_t element) {
        if (!in_word) c.PushI(-13);
        if (element >= 0) c.PushI(element);
        const uint32_t index = element >= 0 ? 0 : VM_REF_NO_INDEX;
        if (in_word) PushV(c, -13, VM_REF_SCOPE_IN_WORD | index | k);
        else PushV(c, 0, index | k);
    };
    auto local = [](Code& c, bool pop, uint32_t k, int16_t element) {
        if (element >= 0) c.PushI(element);
        const uint32_t ref = VM_REF_SCOPE_IN_WORD | (element >= 0 ? 0 : VM_REF_NO_INDEX) | (100000 + k);
        if (pop) PopV(c, -7, ref);
        else PushV(c, -7, ref);
    };
    auto real = [](Code& c, double d) { c.PushD(d).Conv(VM_DOUBLE, VM_VARIABLE); };
    for (bool in_word : {true, false}) {
        // scr_poke(a): a[1] = 7; b = a; b[2] = 5; a[1] * 10 + b[2] + a[2]
        Code poke;
        real(poke, 7);
        if (!in_word) poke.PushI(-13);
        poke.PushI(1);
        if (in_word) PopV(poke, -13, VM_REF_SCOPE_IN_WORD | 0);
        else PopV(poke, 0, 0);
        argument(poke, in_word, 0, -1);
        local(poke, true, 0, -1);
        real(poke, 5);
        local(poke, true, 0, 2);
        argument(poke, in_word, 0, 1);
        poke.PushD(10).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE);
        local(poke, false, 0, 2);
        poke.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
        argument(poke, in_word, 0, 2);
        poke.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
        Entry(in_word ? "scr_poke_word" : "scr_poke_stack", poke);
    }
    LoadScripts({"scr_poke_word", "scr_poke_stack"});

    // The caller's array [1, 2, 3], its owner, passed twice.
    RValue own = RValue_MakeUndefined();
    for (int i = 0; i < 3; ++i) {
        RValue element = RValue_MakeReal(i + 1);
        RValue_ArraySet(&own, &element, i);
    }
    RValueArray* const record = own.pArray;
    RValue args[2];
    for (RValue& a : args) {
        a.v64 = 0;
        a.CopyFrom(own);
    }

    for (bool in_word : {true, false}) {
        // main(a, b): l0 = a; l0[0] = 9; l1[0] = 4; l1 = b; l2 = scr_poke(a);
        // l3 = scr_poke(b); l0[0] * 1000 + l1[0] * 100 + l2 + l3 + a[1] + b[2]
        Code main;
        argument(main, in_word, 0, -1);
        local(main, true, 0, -1);
        real(main, 9);
        local(main, true, 0, 0);
        real(main, 4);
        local(main, true, 1, 0);
        argument(main, in_word, 1, -1);
        local(main, true, 1, -1);
        for (uint32_t k : {0u, 1u}) {
            argument(main, in_word, k, -1);
            Call(main, FUNCTION_ID_SCRIPT_BASE + (in_word ? 0 : 1), 1);
            local(main, true, 2 + k, -1);
        }
        local(main, false, 0, 0);
        main.PushD(1000).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE);
        local(main, false, 1, 0);
        main.PushD(100).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
        for (uint32_t k : {2u, 3u}) {
            local(main, false, k, -1);
            main.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
        }
        argument(main, in_word, 0, 1);
        main.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
        argument(main, in_word, 1, 2);
        main.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
        for (bool checked : {false, true}) {
            const std::string what = std::string(in_word ? "in the word" : "on the stack") + (checked ? ", checked" : "");
            VM_SetStackChecks(checked);
            VMBuffer* buffer = main.Buffer();
            buffer->locals = 4;
            for (int run = 0; run < 500; ++run) {
                RValue r = RValue_MakeUndefined();
                VM_ExecBuffer(buffer, "main", nullptr, nullptr, &r, nullptr, 2, args);
                ASSERT_EQ(r.Kind(), VALUE_REAL) << what;
                // 9000 + 100 + 78 + 78 + 2 + 3
                ASSERT_EQ(r.val, 9261.0) << what << ", run " << run;
                ASSERT_EQ(record->refCount, 3) << what << ", run " << run;
            }
            VMBuffer_Free(buffer);
            VM_SetStackChecks(false);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(RValue_AsArrayElement(&own, i)->val, i + 1.0) << what;
            EXPECT_TRUE(RValueArray_IsOwner(record, &own)) << what;
            for (const RValue& a : args) EXPECT_EQ(a.pArray, record) << what;
        }
    }
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    for (RValue& a : args) RValue_Free(&a);
    RValue_Free(&own);
}

TEST_F(VMCallsTest, FailedReadsAndWritesReportTheirTexts)
{
    Thing self;
    self.object = 7;
    self.slots[0] = RValue_MakeReal(1);
    RValue_ArrayElementForWrite(&self.slots[2], 1);  // hp: two elements
    g_things = {};
    Script_InstanceIdsChanged();
    // Each program fails: its one report is the text compared.
    error_sink::AllowFatal compared(error_sink::Pattern{"^(Variable|Unable to find|Pop ::|Push ::) "});
    auto run = [&](const Code& c) {
        Errors().clear();
        Run(c, AsInstance(&self), nullptr, "scr_fail");
        return Errors().empty() ? std::string() : Errors()[0];
    };
    char text[256];
    Code unset;
    PushV(unset, -1, kNoIndex | 100001);
    unset.Ret(VM_VARIABLE);
    std::snprintf(text, sizeof text, "Variable obj_ball.%s(100001, %d) not set before reading it.",
                  Variable_GetName("scr_fail", -1, 100001), INT32_MIN);
    EXPECT_EQ(run(unset), text);

    Code none;
    PushV(none, 7, kNoIndex | 0);
    none.Ret(VM_VARIABLE);
    EXPECT_EQ(run(none), "Unable to find any instance for object index '7' name 'obj_ball'");

    Code read_only;
    read_only.PushD(1).Conv(VM_DOUBLE, VM_VARIABLE);
    PopV(read_only, -6, kNoIndex | 1);  // fps
    read_only.Ret(VM_NONE);
    EXPECT_EQ(run(read_only), "Pop :: Execution Error - Variable set failed fps - read only variable?");

    Code past;
    past.PushI(-1).PushI(5);
    past.W(Op(0xC0, VM_VARIABLE, 0, uint16_t(-1))).W(100002);
    past.Ret(VM_VARIABLE);
    std::snprintf(text, sizeof text, "Push :: Execution Error - Variable Index [0,5] out of range [1,2] - -1.%s(100002,5)",
                  Variable_GetName("scr_fail", -1, 100002));
    EXPECT_EQ(run(past), text);

    Code invalid;
    invalid.PushD(1).Conv(VM_DOUBLE, VM_VARIABLE);
    PopV(invalid, -20, kNoIndex | 100000);
    invalid.Ret(VM_NONE);
    std::snprintf(text, sizeof text, "Pop :: Execution Error - Variable references invalid object (-20).%s",
                  Variable_GetName("scr_fail", -20, 100000));
    EXPECT_EQ(run(invalid), text);
}

TEST_F(VMCallsTest, PopRearrangementSinksTheTopItem)
{
    // 1, 2, 3 (3 on top): the top int sinks under the two below it, then
    // nothing is dropped: 3, 1, 2 from the bottom; the top is now 2.
    Code c;
    c.PushInt(1).PushInt(2).PushInt(3);
    c.W(Op(0x05, VM_NONE, VM_INT32, 0x0002));
    c.Ret(VM_INT32);
    EXPECT_EQ(Run(c).val, 2.0);
    // Then the stack rises by one word: the top is 1.
    Code d;
    d.PushInt(1).PushInt(2).PushInt(3);
    d.W(Op(0x05, VM_NONE, VM_INT32, 0x0102));
    d.W(Op(0x9E, VM_INT32)).Ret(VM_INT32);
    EXPECT_EQ(Run(d).val, 3.0);
}

// A with hook like the runner's: all and object 7 collect the room's
// things in list order; an instance id finds one.
int32_t FakeWithBegin(void* state, CInstance** self, CInstance** other, int32_t target)
{
    auto* s = static_cast<VMWithState*>(state);
    s->savedSelf = *self;
    s->savedOther = *other;
    std::vector<Thing*> found;
    for (Thing* t : g_things)
        if (target == -3 || t->object == target || t->id == target) found.push_back(t);
    if (found.empty()) return 0;
    s->targets = static_cast<CInstance**>(MM_ALLOC_CLEAR(sizeof(CInstance*) * found.size()));
    for (size_t i = 0; i + 1 < found.size(); ++i) s->targets[i + 1] = AsInstance(found[i]);
    s->cursor = s->targets + found.size();
    *self = AsInstance(found.back());
    *other = s->savedSelf;
    return int32_t(found.size());
}

TEST_F(VMCallsTest, WithStatementsVisitTheirTargetsAndRestoreSelfAndOther)
{
    VMHooks hooks;
    hooks.withBegin = FakeWithBegin;
    hooks.withEnd = [](void* state, CInstance** self, CInstance** other) {
        auto* s = static_cast<VMWithState*>(state);
        if (s->targets != nullptr) MM_FREE(s->targets);
        s->targets = nullptr;
        *self = s->savedSelf;
        *other = s->savedOther;
    };
    VM_SetHooks(hooks);
    Thing a, b, c, runner, caller;
    a.id = 100001, b.id = 100002, c.id = 100003;
    a.object = b.object = c.object = 7;
    runner.x = 1000;
    runner.id = 100009;
    caller.x = 5000;

    // with (target) { x = x * 10 + order; order += 1 } where order is global 0,
    // and other.x is added to each; then self.x + other.x is returned.
    Thing globals;
    Variable_SetGlobalObject(&globals);
    auto program = [](int32_t target) {
        Code w;
        w.PushInt(target);
        PushEnv(w, 0);  // patched below
        const size_t start = w.words.size();
        PushV(w, -1, kNoIndex | 0);
        w.PushD(10).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE);
        PushV(w, -5, kNoIndex | 100000);
        w.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
        PopV(w, -1, kNoIndex | 0);
        PushV(w, -5, kNoIndex | 100000);
        w.PushD(1).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE);
        PopV(w, -5, kNoIndex | 100000);
        PushV(w, -2, kNoIndex | 0);  // other.x is the runner's
        PopV(w, -1, kNoIndex | 100001);
        const size_t end = w.words.size();
        PopEnv(w, int32_t(start) - int32_t(end));
        w.words[start - 1] = (0xBAu << 24) | uint32_t(int32_t(end - start + 1)) ;
        PushV(w, -1, kNoIndex | 0);
        PushV(w, -2, kNoIndex | 0);
        w.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
        return w;
    };
    auto reset = [&] {
        a.x = 1, b.x = 2, c.x = 3;
        RValue_Free(&globals.slots[0]);
        globals.slots[0] = RValue_MakeReal(0);
        for (Thing* t : {&a, &b, &c}) RValue_Free(&t->slots[1]), t->slots[1] = RValue_MakeReal(0);
    };
    g_things = {&a, &b, &c};
    Script_InstanceIdsChanged();
    reset();
    EXPECT_EQ(Run(program(7), AsInstance(&runner), AsInstance(&caller)).val, 6000.0);
    EXPECT_EQ(c.x, 30.0);  // first
    EXPECT_EQ(b.x, 21.0);
    EXPECT_EQ(a.x, 12.0);  // last
    EXPECT_EQ(a.slots[1].val, 1000.0);  // other is the runner in the block

    // Two instances run in collection order.
    g_things = {&a, &b};
    Script_InstanceIdsChanged();
    reset();
    Run(program(-3), AsInstance(&runner), AsInstance(&caller));
    EXPECT_EQ(a.x, 10.0);
    EXPECT_EQ(b.x, 21.0);

    // One instance id; other swaps; noone and an empty object skip.
    reset();
    Run(program(100002), AsInstance(&runner), AsInstance(&caller));
    EXPECT_EQ(b.x, 20.0);
    reset();
    EXPECT_EQ(Run(program(-2), AsInstance(&runner), AsInstance(&caller)).val, 51000.0);
    EXPECT_EQ(caller.x, 50000.0);
    EXPECT_EQ(caller.slots[1].val, 1000.0);  // other was the runner
    reset();
    EXPECT_EQ(Run(program(-4), AsInstance(&runner), AsInstance(&caller)).val, 51000.0);
    EXPECT_EQ(Run(program(8), AsInstance(&runner), AsInstance(&caller)).val, 51000.0);
    EXPECT_EQ(globals.slots[0].val, 0.0);
    EXPECT_TRUE(Errors().empty());

    // with (global) and with (local) report.
    {
        ExpectFatal global("Cannot use global in with statement"), local("Cannot use local in with statement");
        Run(program(-5), AsInstance(&runner));
        Run(program(-7), AsInstance(&runner));
    }
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[0], "Cannot use global in with statement");
    EXPECT_EQ(Errors()[1], "Cannot use local in with statement");
}

TEST_F(VMCallsTest, ReportNamesTheCodeItsLineAndTheCallingLevels)
{
    // scr_outer calls scr_inner, which reads a local never set.
    Code inner;
    inner.PushD(0).W(Op(0x9E, VM_DOUBLE));
    PushV(inner, -7, kNoIndex | 100001);
    inner.Ret(VM_VARIABLE);
    Code outer;
    outer.PushD(0).PushD(0).W(Op(0x9E, VM_DOUBLE)).W(Op(0x9E, VM_DOUBLE));
    Call(outer, FUNCTION_ID_SCRIPT_BASE + 1, 0);
    outer.Ret(VM_VARIABLE);
    // Line tables map code offsets to positions in the source texts.
    Entry("scr_outer", outer, {0, 0, 32, 2});
    Entry("scr_inner", inner, {0, 0, 16, 23});
    LoadScripts({"scr_outer", "scr_inner"});
    Script_Get(0)->code->sourceText = "a\nscr_inner();\n";
    Script_Get(1)->code->sourceText = "first line\nsecond line\nx = y + 1;\n";
    ErrorServices services;
    services.interpreterPosition = VM_InterpreterPosition;
    Error_SetServices(services);
    Code main;
    Call(main, FUNCTION_ID_SCRIPT_BASE, 0);
    main.Ret(VM_VARIABLE);
    ExpectFatal expect("not set before reading it");
    Run(main, nullptr, nullptr, "gml_Object_obj_e_KeyPress_69");
    ASSERT_EQ(Errors().size(), 1u);
    const std::string report = Error_LastText();
    EXPECT_NE(report.find(" at scr_inner (line 3) - x = y + 1;\n"), std::string::npos) << report;
    const size_t inner_at = report.find("called from - scr_inner (line 2)");
    const size_t outer_at = report.find("called from - scr_outer (line 1)");
    const size_t main_at = report.find("called from - gml_Object_obj_e_KeyPress_69\n");
    EXPECT_NE(inner_at, std::string::npos) << report;
    EXPECT_LT(inner_at, outer_at) << report;
    EXPECT_LT(outer_at, main_at) << report;
    EXPECT_NE(main_at, std::string::npos) << report;
}

TEST_F(VMCallsTest, EndlessRecursionReportsStackOverflowAndExits)
{
    Code self_call;
    Call(self_call, FUNCTION_ID_SCRIPT_BASE, 0);
    self_call.Ret(VM_VARIABLE);
    Entry("scr_forever", self_call);
    LoadScripts({"scr_forever"});
    EXPECT_EXIT(
        {
            Console_Settings().headless = true;
            Run(self_call, nullptr, nullptr, "main");
        },
        ::testing::ExitedWithCode(ERROR_STATUS_RUNTIME), "Stack overflow detected - scr_forever");
}

TEST_F(VMCallsTest, DeepRecursionOfASmallScriptRuns)
{
    // scr_down(n): return n <= 0 ? 0 : scr_down(n - 1) + 1, called 10000 deep.
    Code down;
    PushV(down, -13, kNoIndex | 0);
    down.PushD(0).Set(VM_CMP_LE, VM_VARIABLE, VM_DOUBLE).Branch(0xB8, 5);  // 0, 8, 20, 24
    down.PushD(0).Ret(VM_DOUBLE);                                          // 28, 40
    PushV(down, -13, kNoIndex | 0);                                        // 44
    down.PushD(1).Binary(OP_SUB, VM_VARIABLE, VM_DOUBLE);
    Call(down, FUNCTION_ID_SCRIPT_BASE, 1);
    down.PushD(1).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE).Ret(VM_VARIABLE);
    Entry("scr_down", down);
    LoadScripts({"scr_down"});
    Code main;
    main.PushD(10000).Conv(VM_DOUBLE, VM_VARIABLE);
    Call(main, FUNCTION_ID_SCRIPT_BASE, 1);
    main.Ret(VM_VARIABLE);
    EXPECT_EQ(Run(main).val, 10000.0);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// scr_leaf(a), given 0: return k, entered as a level; or return k + a - a,
// one expression of its argument, worked out at its call.
Code Leaf(double k, bool expression)
{
    Code c;
    if (!expression) return c.PushD(k).Conv(VM_DOUBLE, VM_VARIABLE).Ret(VM_VARIABLE);
    c.PushD(k);
    PushV(c, -13, kNoIndex | 0).Binary(OP_ADD, VM_DOUBLE, VM_VARIABLE);
    PushV(c, -13, kNoIndex | 0).Binary(OP_SUB, VM_VARIABLE, VM_VARIABLE);
    return c.Ret(VM_VARIABLE);
}

// A call site that resolved its callee (no locals) while nothing traced,
// the profiler did not record and the object runtime was off goes the
// general way once one of them is on: the trace names the call, the
// profiler marks the callee's code, the object runtime gives the level its
// locals object.
TEST_F(VMCallsTest, AResolvedCallSiteFollowsATraceTheProfilerOrTheObjectRuntimeSwitchedOnLater)
{
    static bool had_locals;
    static int code_marks;  // the profiler's markers of code entries
    const int probe = Builtin_Register("probe", [](RValue* result, CInstance*, CInstance*, int, RValue*) {
        had_locals = VM_CurrentFrame()->locals != nullptr;
        code_marks = 0;
        for (int32_t i = 0; i < Profiler().stack_count; ++i) code_marks += Profiler().stack[i].key >> 28 == PROFILE_CODE;
        *result = RValue_MakeReal(0);
    }, 0, 0) - 1;
    // scr_probe(): return probe(), without locals.
    Code probe_call;
    Call(probe_call, uint32_t(probe), 0);
    Entry("scr_probe", probe_call.Ret(VM_VARIABLE));
    LoadScripts({"scr_probe"});
    Script_Get(0)->code->code->locals = 0;
    Code main;
    Call(main, FUNCTION_ID_SCRIPT_BASE, 0);
    main.Ret(VM_VARIABLE);
    VMBuffer* buffer = main.Buffer();
    buffer->locals = 4;
    const auto run = [&](const char* switched) {
        SCOPED_TRACE(switched);
        LineConsole calls;
        tagIConsole* const kept = ErrorConsole;
        ErrorConsole = &calls;
        had_locals = false;
        RValue result = RValue_MakeUndefined();
        VM_ExecBuffer(buffer, "main", nullptr, nullptr, &result);
        ErrorConsole = kept;
        EXPECT_EQ(result.val, 0.0);
        return calls.lines;
    };
    // Resolved as a level of its own (once the callee is prepared): no
    // trace line, no locals object.
    EXPECT_TRUE(run("nothing").empty());
    EXPECT_TRUE(run("nothing, resolved").empty());
    ASSERT_EQ(VM_Prepare(buffer)->Insns()[0].fast, VMOP_CALL_LEVEL);
    EXPECT_FALSE(had_locals);

    VM_Settings().trace = true;
    EXPECT_EQ(run("trace"), (std::vector<std::string>{"script = main\n", "script call = scr_probe\n"}));
    VM_Settings().trace = false;
    EXPECT_FALSE(had_locals);
    EXPECT_TRUE(run("nothing, resolved again").empty());

    Profiler().Init(nullptr, 0, false, ProfilerNames());
    Profiler().SetEnabled(true);
    Profiler().FrameStart();
    ASSERT_TRUE(Profiler_Active());
    EXPECT_TRUE(run("profiler").empty());
    EXPECT_EQ(code_marks, 1);
    Profiler().FrameEnd();
    Profiler().Shutdown();
    EXPECT_TRUE(run("nothing, resolved once more").empty());

    ObjectRuntime_SetOn(true);
    run("object runtime");
    ObjectRuntime_SetOn(false);
    EXPECT_TRUE(had_locals);

    EXPECT_TRUE(run("nothing again").empty());
    EXPECT_FALSE(had_locals);
    VMBuffer_Free(buffer);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A script's Real result returned joined to the value before it
// (`return f(a) - f(b)`, worked out as the call returns) keeps the
// operator's order, takes the operator's own rules for a left side of
// another kind, and answers as under the checked dispatch, at the bottom
// and inside a level.
TEST_F(VMCallsTest, AResultReturnedJoinedToTheValueBeforeItAnswersAsTheOperatorDoes)
{
    // scr_id(a): return a;  scr_diff(a, b): return scr_id(a) - scr_id(b).
    Code id;
    PushV(id, -13, kNoIndex | 0).Ret(VM_VARIABLE);
    Code diff;
    PushV(diff, -13, kNoIndex | 0);
    Call(diff, FUNCTION_ID_SCRIPT_BASE, 1);
    PushV(diff, -13, kNoIndex | 1);
    Call(diff, FUNCTION_ID_SCRIPT_BASE, 1);
    diff.Binary(OP_SUB, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
    Entry("scr_id", id);
    Entry("scr_diff", diff);
    LoadScripts({"scr_id", "scr_diff"});
    auto real = [](Code& c, double d) -> Code& { return c.PushD(d).Conv(VM_DOUBLE, VM_VARIABLE); };
    struct Case {
        const char* what;
        Code main;
        double want;
    };
    std::vector<Case> cases;
    {
        Code c;
        Call(real(c, 10), FUNCTION_ID_SCRIPT_BASE, 1);
        Call(real(c, 4), FUNCTION_ID_SCRIPT_BASE, 1);
        c.Binary(OP_SUB, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
        cases.push_back({"at the bottom", c, 6});
    }
    {
        Code c;
        // The last argument is pushed first: scr_diff(4, 10).
        Call(real(real(c, 10), 4), FUNCTION_ID_SCRIPT_BASE + 1, 2);
        c.Ret(VM_VARIABLE);
        cases.push_back({"inside a level", c, -6});
    }
    {
        Code c;
        c.PushL(3).Conv(VM_INT64, VM_VARIABLE);
        Call(real(c, 1.5), FUNCTION_ID_SCRIPT_BASE, 1);
        c.Binary(OP_SUB, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
        cases.push_back({"an int64 on the left", c, 1.5});
    }
    for (const Case& k : cases) {
        for (bool checked : {false, true}) {
            VMBuffer* buffer = k.main.Buffer();
            buffer->locals = 4;
            VM_SetStackChecks(checked);
            // Twice: the second run's call sites are resolved.
            for (int run = 0; run < 2; ++run) {
                RValue result = RValue_MakeUndefined();
                VM_ExecBuffer(buffer, "main", nullptr, nullptr, &result);
                EXPECT_EQ(RValue_AsReal(&result), k.want) << k.what << (checked ? ", checked" : "") << ", run " << run;
                RValue_Free(&result);
            }
            VM_SetStackChecks(false);
            VMBuffer_Free(buffer);
        }
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// x = argument0 + k; return x + argument0: straight-line, with a local.
Code StraightLeaf(double k)
{
    Code c;
    PushV(c, -13, kNoIndex | 0).PushD(k).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE);
    PopV(c, -7, kNoIndex | 100001);
    PushV(PushV(c, -7, kNoIndex | 100001), -13, kNoIndex | 0);
    return c.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
}
// scr_leaf of `shape`: 0 entered, 1 one expression, 2 straight-line.
Code LeafOfShape(double k, int shape) { return shape == 2 ? StraightLeaf(k) : Leaf(k, shape == 1); }

// A call site keeps the callee it looked up while no code goes: a script
// compiled anew in the middle of a recursion, or the scripts loaded again,
// make each site look again (the old program is freed by then).
TEST_F(VMCallsTest, ACallSiteFollowsItsScriptWhenTheScriptIsBuiltAnew)
{
    static int rebinds;
    static int shape_now;
    // rebind(): scr_leaf becomes "10 * the rebinds so far", built anew.
    const int rebind = Builtin_Register("rebind", [](RValue* result, CInstance*, CInstance*, int, RValue*) {
        g_entries[1] = LeafOfShape(10.0 * ++rebinds, shape_now).words;
        ASSERT_TRUE(Script_Get(1)->Compile());
        *result = RValue_MakeReal(0);
    }, 0, 0) - 1;
    const auto call_leaf = [](Code& c) { Call(c.PushD(0).Conv(VM_DOUBLE, VM_VARIABLE), FUNCTION_ID_SCRIPT_BASE + 1, 1); };
    for (int shape : {0, 1, 2}) {
        SCOPED_TRACE(shape == 1 ? "one expression, worked out at its call" : shape == 2 ? "straight-line, worked out at its call" : "entered");
        shape_now = shape;
        rebinds = 0;
        g_entries.clear();
        g_entry_names.clear();
        g_line_tables.clear();
        // scr_down(n): return scr_leaf(0) + (n <= 0 ? rebind() : scr_down(n - 1)) + scr_leaf(0)
        Code down;
        call_leaf(down);                                                       // words 0-5
        PushV(down, -13, kNoIndex | 0);                                        // 6, 7
        down.PushD(0).Set(VM_CMP_LE, VM_VARIABLE, VM_DOUBLE).Branch(0xB8, 4);  // 8-10, 11, 12: to 16
        Call(down, uint32_t(rebind), 0);                                       // 13, 14
        down.Branch(0xB6, 9);                                                  // 15: to 24
        PushV(down, -13, kNoIndex | 0);                                        // 16, 17
        down.PushD(1).Binary(OP_SUB, VM_VARIABLE, VM_DOUBLE);                  // 18-20, 21
        Call(down, FUNCTION_ID_SCRIPT_BASE, 1);                                // 22, 23
        down.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);                         // 24
        call_leaf(down);
        down.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
        Entry("scr_down", down);
        Entry("scr_leaf", LeafOfShape(1, shape));
        LoadScripts({"scr_down", "scr_leaf"});
        ASSERT_EQ(VM_Prepare(Script_Get(1)->code->code)->Insns()->fast == VMOP_ARGS_EXPR_RET, shape == 1);
        if (shape != 1) {
            ASSERT_EQ(VM_Prepare(Script_Get(1)->code->code)->straight.span != 0, shape == 2);
        }

        Code main;
        main.PushD(2).Conv(VM_DOUBLE, VM_VARIABLE);
        Call(main, FUNCTION_ID_SCRIPT_BASE, 1);
        main.Ret(VM_VARIABLE);
        VMBuffer* buffer = main.Buffer();
        buffer->locals = 4;
        const auto run = [&] { return RunMain(buffer); };
        // Three levels: each one's first leaf before the rebind at the
        // bottom, each one's second after it.
        EXPECT_EQ(run(), 3 * 1 + 3 * 10.0);
        EXPECT_EQ(run(), 3 * 10 + 3 * 20.0);
        // scr_down's leaf calls took the form the leaf has.
        const VMProgram* down_program = VM_Prepare(Script_Get(0)->code->code);
        int32_t worked_out = 0;
        for (int32_t i = 0; i < down_program->count; ++i) {
            const uint8_t fast = down_program->Insns()[i].fast;
            worked_out += fast == (shape == 2 ? VMOP_CALL_STRAIGHT : VMOP_CALL_PURE);
        }
        EXPECT_EQ(worked_out, shape == 0 ? 0 : 2);
        // The scripts loaded again, scr_leaf's code now 5.
        g_entries[1] = LeafOfShape(5, shape).words;
        LoadScripts({"scr_down", "scr_leaf"});
        rebinds = 0;
        EXPECT_EQ(run(), 3 * 5 + 3 * 10.0);
        VMBuffer_Free(buffer);
        EXPECT_TRUE(Errors().empty()) << Errors().front();
    }
}

// argument0 + argument0 * 2: one argument read twice.
Code Twice() { return OneReturn(0, 0); }

// A script that is one return of its arguments (worked out at its call
// while nothing watches) answers, fails and releases what it was given as
// the same script entered as a level does: every program is run plainly
// and then under the checked dispatch, which enters every script.
TEST_F(VMCallsTest, AScriptThatIsOneReturnOfItsArgumentsAnswersAsAnEnteredOne)
{
    Entry("scr_add2", Add2());
    Entry("scr_twice", Twice());
    LoadScripts({"scr_add2", "scr_twice"});
    ASSERT_EQ(VM_Prepare(Script_Get(0)->code->code)->Insns()[0].fast, VMOP_ARG_ARG_K_RET);
    ASSERT_EQ(VM_Prepare(Script_Get(1)->code->code)->Insns()[0].fast, VMOP_ARG_ARG_K_RET);
    const uint32_t add2 = FUNCTION_ID_SCRIPT_BASE, twice = FUNCTION_ID_SCRIPT_BASE + 1;
    // main's own argument 0 (a string the test holds) goes in where a case names it.
    auto text = [](Code& c) -> Code& { return PushV(c, -13, kNoIndex | 0); };
    auto real = [](Code& c, double d) -> Code& { return c.PushD(d).Conv(VM_DOUBLE, VM_VARIABLE); };
    struct Case {
        const char* what;
        Code main;
        double want;  // NaN: an error
    };
    std::vector<Case> cases;
    {  // the result popped into a local, then read
        Code c;
        real(real(c, 1), 5);
        Call(c, add2, 2);
        PopV(c, -7, kNoIndex | 100000);
        PushV(c, -7, kNoIndex | 100000).Ret(VM_VARIABLE);
        cases.push_back({"into a local", c, 7});
    }
    {  // the result left on the stack for an operator
        Code c;
        real(real(c, 1), 5);
        Call(c, add2, 2);
        c.PushD(10).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).Ret(VM_VARIABLE);
        cases.push_back({"on the stack", c, 70});
    }
    {  // a third argument it does not read, a string, is released
        Code c;
        real(real(text(c), 2), 1);
        Call(c, add2, 3);
        c.Ret(VM_VARIABLE);
        cases.push_back({"a string it does not read", c, 5});
    }
    {  // 28 strings it does not read under its two Reals: each released
        Code c;
        for (int i = 0; i < 28; ++i) text(c);
        real(real(c, 2), 1);
        Call(c, add2, 30);
        c.Ret(VM_VARIABLE);
        cases.push_back({"28 strings it does not read", c, 5});
    }
    {  // joined texts (theirs alone: released in full) between copies it
       // does not read: each copy still gives its reference back
        Code c;
        auto joined = [&](Code& to) -> Code& { return text(text(to)).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE); };
        text(joined(text(joined(joined(text(c))))));
        real(real(c, 2), 1);
        Call(c, add2, 8);
        c.Ret(VM_VARIABLE);
        cases.push_back({"joined texts among copies it does not read", c, 5});
    }
    {  // the largest and smallest finite magnitudes
        Code c;
        real(real(c, 3e38), 1e-38);
        Call(c, add2, 2);
        c.Ret(VM_VARIABLE);
        cases.push_back({"3e38 and 1e-38", c, 1e-38 + 3e38 * 2});
    }
    {  // one argument read twice; the second, a string, is released
        Code c;
        real(text(c), 2);
        Call(c, twice, 2);
        c.Ret(VM_VARIABLE);
        cases.push_back({"argument0 twice", c, 6});
    }
    {  // a string where it multiplies: the script's own error
        Code c;
        real(text(c), 5);
        Call(c, add2, 2);
        c.Ret(VM_VARIABLE);
        cases.push_back({"a string read", c, std::nan("")});
    }
    {  // one argument short
        Code c;
        real(c, 5);
        Call(c, add2, 1);
        c.Ret(VM_VARIABLE);
        cases.push_back({"one short", c, std::nan("")});
    }
    {  // an int64 argument: the operators' own rules
        Code c;
        c.PushL(3).Conv(VM_INT64, VM_VARIABLE);
        real(c, 5);
        Call(c, add2, 2);
        c.Ret(VM_VARIABLE);
        cases.push_back({"an int64", c, 11});
    }
    RValue arg = RValue_MakeUndefined();
    RValue_CreateString(&arg, "held");
    for (const Case& k : cases) {
        std::vector<std::string> errors[2];
        RValue results[2];
        error_sink::AllowFatal compared(vmtest::kComparedErrors);
        for (bool checked : {false, true}) {
            VMBuffer* buffer = k.main.Buffer();
            buffer->locals = 4;
            Errors().clear();
            VM_SetStackChecks(checked);
            results[checked] = RValue_MakeUndefined();
            VM_ExecBuffer(buffer, "main", nullptr, nullptr, &results[checked], nullptr, 1, &arg);
            VM_SetStackChecks(false);
            VMBuffer_Free(buffer);
            errors[checked] = Errors();
            EXPECT_EQ(arg.pString->refCount, 1) << k.what << (checked ? ", checked" : "");
        }
        EXPECT_EQ(errors[0], errors[1]) << k.what;
        EXPECT_EQ(results[0].kind, results[1].kind) << k.what;
        if (std::isnan(k.want)) {
            EXPECT_FALSE(errors[0].empty()) << k.what;
        } else {
            EXPECT_TRUE(errors[0].empty()) << k.what << ": " << errors[0].front();
            EXPECT_EQ(RValue_AsReal(&results[0]), k.want) << k.what;
            EXPECT_EQ(RValue_AsReal(&results[1]), k.want) << k.what;
        }
        RValue_Free(&results[0]);
        RValue_Free(&results[1]);
    }
    RValue_Free(&arg);
}

int32_t g_break_pc = -1;
std::string g_break_code;
std::string g_break_locals;

// The stopped level's locals as a debugger lists them: each slot's kind and
// value, in slot order.
std::string LocalsView(VMExecFrame* frame)
{
    std::string view;
    for (int32_t slot = 0; frame->locals != nullptr && slot < 4; ++slot) {
        const RValue* v = frame->locals->GetSlot(slot);
        view += std::to_string(slot) + ":";
        if (v == nullptr) view += "none";
        else if (v->Kind() == VALUE_UNSET) view += "unset";
        else if (v->Kind() == VALUE_REAL) view += std::to_string(v->val);
        else view += "kind " + std::to_string(v->Kind());
        view += " ";
    }
    return view;
}

// A debugger that notes where the first stop of a run is (while g_break_pc
// is -1), and the locals there, and goes on.
void RecordFirstStop()
{
    VMBreakHooks hooks;
    hooks.connected = [] { return true; };
    hooks.waitWhilePaused = [] {
        if (g_break_pc >= 0) return;
        g_break_pc = VM_CurrentFrame()->pc;
        g_break_code = VM_FrameName(VM_CurrentFrame());
        g_break_locals = LocalsView(VM_CurrentFrame());
    };
    VM_SetBreakHooks(hooks);
}

// Scripts that are one expression of their arguments and real constants:
// a + b + c * d; a + (b + c * d), as deep as such a script may stack;
// (5 * a - b) * 7; and a + (b + (c + d * 2)), one operand deeper, which
// runs as a level. The argument scope's push of argument n.
Code& PushArg(Code& c, uint32_t n) { return PushV(c, -13, kNoIndex | n); }
Code Sum4()
{
    Code c;
    PushArg(PushArg(c, 0), 1).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
    PushArg(PushArg(c, 2), 3).Binary(OP_MUL, VM_VARIABLE, VM_VARIABLE);
    return c.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
}
Code Nested4(bool deeper)
{
    Code c;
    PushArg(PushArg(PushArg(PushArg(c, 0), 1), 2), 3);
    if (deeper) c.PushD(2).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
    else c.Binary(OP_MUL, VM_VARIABLE, VM_VARIABLE);
    c.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
    return c.Ret(VM_VARIABLE);
}
Code Scaled()
{
    Code c;
    c.PushD(5);
    PushArg(c, 0).Binary(OP_MUL, VM_DOUBLE, VM_VARIABLE);
    PushArg(c, 1).Binary(OP_SUB, VM_VARIABLE, VM_VARIABLE);
    return c.PushI(7).Binary(OP_MUL, VM_VARIABLE, VM_INT32).Ret(VM_VARIABLE);
}
// a2 * a0 + 3: argument 1 is never read.
Code Gapped()
{
    Code c;
    PushArg(PushArg(c, 2), 0).Binary(OP_MUL, VM_VARIABLE, VM_VARIABLE);
    return c.PushD(3).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE).Ret(VM_VARIABLE);
}

// main's own arguments, which a call's arguments may name: a text the test
// holds, NaN, an int64, undefined.
struct HeldArguments {
    RValue values[4] = {RValue_MakeUndefined(), RValue_MakeReal(std::nan("")), RValue_MakeUndefined(), RValue_MakeUndefined()};
    HeldArguments()
    {
        RValue_CreateString(&values[0], "held");
        values[2].kind = VALUE_INT64;
        values[2].v64 = 3;
    }
    ~HeldArguments()
    {
        for (RValue& v : values) RValue_Free(&v);
    }
};
// Calls of a script of four arguments at most: Reals, too few, texts and
// other kinds where it reads them or beyond, directly or through
// script_execute.
struct CallCase {
    const char* what;
    std::vector<double> args;  // pushed last first: args[0] is argument 0; -1000 - k is main's argument k
    bool execute;              // through script_execute
};
const std::vector<CallCase>& CallCases()
{
    static const double inf = std::numeric_limits<double>::infinity();
    static const std::vector<CallCase> cases = {
        {"four reals", {1, 2, 3, 4}, false},
        {"through script_execute", {1, 2, 3, 4}, true},
        {"infinities", {inf, -inf, 0, inf}, false},
        {"a NaN", {-1001, 2, 3, 4}, false},
        {"one short", {1, 2, 3}, false},
        {"none", {}, false},
        {"a string read first", {-1000, 2, 3, 4}, false},
        {"a string it reads", {1, -1000, 3, 4}, false},
        {"a string between the arguments scr_gapped reads", {1, -1000, 3}, false},
        {"a string between the arguments scr_gapped reads, through script_execute", {1, -1000, 3}, true},
        {"an int64", {-1002, 2, 3, 4}, false},
        {"an int64 third", {1, 2, -1002, 4}, false},
        {"undefined", {1, 2, 3, -1003}, false},
        {"strings it does not read", {1, 2, 3, 4, -1000, -1000, -1000}, false},
        {"strings it does not read, through script_execute", {1, 2, 3, 4, -1000, -1000}, true},
    };
    return cases;
}

// main: local 0 = script `script` of `args` (pushed last first: args[0] is
// argument 0; -1000 - k is main's argument k, k < 4), called directly or through
// script_execute; return local 0.
Code CallInto(int script, const std::vector<double>& args, bool execute)
{
    Code main;
    for (size_t i = args.size(); i-- > 0;) {
        if (args[i] <= -1000 && args[i] >= -1003) PushArg(main, uint32_t(-1000 - args[i]));
        else main.PushD(args[i]).Conv(VM_DOUBLE, VM_VARIABLE);
    }
    if (execute) {
        main.PushD(script).Conv(VM_DOUBLE, VM_VARIABLE);
        Call(main, FUNCTION_ID_SCRIPT_EXECUTE, int(args.size()) + 1);
    } else {
        Call(main, FUNCTION_ID_SCRIPT_BASE + uint32_t(script), int(args.size()));
    }
    PopV(main, -7, kNoIndex | 100000);
    return PushV(main, -7, kNoIndex | 100000).Ret(VM_VARIABLE);
}

// main run plainly and under the checked dispatch, given `count` arguments
// of `held` (the first a text, which keeps its one reference): both give
// the same reports and result. Answers the plain run's; `plain` sees main's
// program after the plain run.
struct Answered {
    std::vector<std::string> errors;
    double value = 0;
};
Answered RunBothAlike(const Code& main, RValue* held, int32_t count, const std::string& what,
                      const std::function<void(const VMProgram*)>& plain = nullptr)
{
    std::vector<std::string> errors[2];
    RValue results[2];
    for (bool checked : {false, true}) {
        VMBuffer* buffer = main.Buffer();
        buffer->locals = 4;
        Errors().clear();
        VM_SetStackChecks(checked);
        results[checked] = RValue_MakeUndefined();
        VM_ExecBuffer(buffer, "main", nullptr, nullptr, &results[checked], nullptr, count, held);
        VM_SetStackChecks(false);
        if (!checked && plain) plain(VM_Prepare(buffer));
        VMBuffer_Free(buffer);
        errors[checked] = Errors();
        EXPECT_EQ(held[0].pString->refCount, 1) << what << (checked ? ", checked" : "");
    }
    EXPECT_EQ(errors[0], errors[1]) << what;
    EXPECT_EQ(results[0].kind, results[1].kind) << what;
    const double a = RValue_AsReal(&results[0]), b = RValue_AsReal(&results[1]);
    EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << what << ": " << a << " " << b;
    RValue_Free(&results[0]);
    RValue_Free(&results[1]);
    return {errors[0], a};
}

// Such scripts answer, fail and release what they were given as entered
// ones do: every program is run plainly (the call worked out at its site,
// or through script_execute by the script's own form) and then under the
// checked dispatch, which enters every script and runs its instructions.
TEST_F(VMCallsTest, AScriptThatIsOneExpressionOfItsArgumentsAnswersAsAnEnteredOne)
{
    Entry("scr_sum4", Sum4());
    Entry("scr_nested", Nested4(false));
    Entry("scr_scaled", Scaled());
    Entry("scr_deeper", Nested4(true));
    Entry("scr_gapped", Gapped());
    LoadScripts({"scr_sum4", "scr_nested", "scr_scaled", "scr_deeper", "scr_gapped"});
    for (int script = 0; script < 5; ++script) {
        const VMInsn& head = VM_Prepare(Script_Get(script)->code->code)->Insns()[0];
        EXPECT_EQ(head.fast == VMOP_ARGS_EXPR_RET, script != 3) << script;
    }
    HeldArguments held;
    for (int script = 0; script < 5; ++script) {
        for (const CallCase& k : CallCases()) {
            const std::string what = std::string(k.what) + ", script " + std::to_string(script);
            // Short, string, int64 and undefined cases fail alike under both dispatches: compared.
            static const error_sink::Pattern kErrors{"^(Do[A-Z][a-z]+ :|Push :: |Pop :: |Variable .* not set before reading it|undefined value)"};
            error_sink::AllowFatal compared(kErrors);
            RunBothAlike(CallInto(script, k.args, k.execute), held.values, 4, what);
        }
    }
    // The answers themselves, as the operators give them.
    struct Answer {
        int script;
        double want;
    };
    for (const Answer& k : {Answer{0, 1 + 2 + 3 * 4.0}, Answer{1, 1 + (2 + 3 * 4.0)}, Answer{2, (5 * 1 - 2) * 7.0},
                            Answer{3, 1 + (2 + (3 + 4 * 2.0))}, Answer{4, 3 * 1 + 3.0}}) {
        Code main;
        for (double d : {4.0, 3.0, 2.0, 1.0}) main.PushD(d).Conv(VM_DOUBLE, VM_VARIABLE);
        Call(main, FUNCTION_ID_SCRIPT_BASE + uint32_t(k.script), 4);
        main.Ret(VM_VARIABLE);
        RValue r = Run(main);
        EXPECT_EQ(RValue_AsReal(&r), k.want) << k.script;
        RValue_Free(&r);
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// Every shape a one-expression script may take (operands and operators in
// any order the operand stack allows), with its operands all arguments,
// one argument read twice, a real constant first or an integer constant
// last: worked out at its call site it answers as its own instructions do,
// run by the checked dispatch, and as the operators give it.
TEST_F(VMCallsTest, EveryShapeOfAOneExpressionScriptAnswersAsItsInstructions)
{
    const double args[5] = {1.5, -2.25, 3, 7.5, 0.5};
    const uint32_t ops[3] = {OP_SUB, OP_MUL, OP_ADD};
    struct Built {
        std::string what;
        double want;
        bool worked;  // false: a op K or a op (b op K), which have forms of their own
    };
    std::vector<Built> built;
    std::vector<std::string> names;
    for (int shape = 0; shape < kVMPureShapes.count; ++shape) {
        const uint32_t pattern = kVMPureShapes.patterns[shape];
        for (int variant = 0; variant < 4; ++variant) {
            Code c;
            std::vector<double> stack;
            std::vector<uint32_t> types;
            int32_t leaf = 0, op = 0;
            const int32_t leaves = VM_PureShape(pattern).leaves;
            for (uint32_t bits = pattern; bits > 1; bits >>= 1) {
                if (bits & 1) {
                    if (variant == 2 && leaf == 0) {
                        c.PushD(0.75);
                        stack.push_back(0.75), types.push_back(VM_DOUBLE);
                    } else if (variant == 3 && leaf == leaves - 1) {
                        c.PushI(-3);
                        stack.push_back(-3), types.push_back(VM_INT32);
                    } else {
                        const uint32_t index = variant == 1 && leaf == 1 ? 0 : uint32_t(leaf * 2 % 5);
                        PushArg(c, index);
                        stack.push_back(args[index]), types.push_back(VM_VARIABLE);
                    }
                    ++leaf;
                } else {
                    const uint32_t code = ops[op++ % 3];
                    const double b = stack.back(), a = stack[stack.size() - 2];
                    const uint32_t top = types.back(), below = types[types.size() - 2];
                    stack.pop_back(), types.pop_back();
                    stack.back() = code == OP_ADD ? a + b : code == OP_SUB ? a - b : a * b;
                    types.back() = VM_VARIABLE;
                    c.Binary(code, below, top);
                }
            }
            c.Ret(VM_VARIABLE);
            names.push_back("scr_" + std::to_string(names.size()));
            Entry(names.back(), c);
            built.push_back({"shape " + std::to_string(pattern) + " variant " + std::to_string(variant), stack.back(),
                             variant != 3 || (pattern != 0b1011 && pattern != 0b100111)});
        }
    }
    LoadScripts(names);
    for (size_t script = 0; script < built.size(); ++script) {
        const std::string& what = built[script].what;
        const uint8_t form = VM_Prepare(Script_Get(int32_t(script))->code->code)->Insns()->fast;
        ASSERT_EQ(form == VMOP_ARGS_EXPR_RET, built[script].worked) << what;
        Code main;
        for (int i = 4; i >= 0; --i) main.PushD(args[i]).Conv(VM_DOUBLE, VM_VARIABLE);
        Call(main, FUNCTION_ID_SCRIPT_BASE + uint32_t(script), 5);
        PopV(main, -7, kNoIndex | 100000);
        PushV(main, -7, kNoIndex | 100000).Ret(VM_VARIABLE);
        for (bool checked : {false, true}) {
            VM_SetStackChecks(checked);
            RValue r = Run(main);
            VM_SetStackChecks(false);
            EXPECT_EQ(r.Kind(), VALUE_REAL) << what;
            EXPECT_EQ(r.val, built[script].want) << what << (checked ? ", checked" : "");
            RValue_Free(&r);
        }
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// scr_deep(n), script 1: return n <= 0 ? script 0 (1, 2, 3, 4) : scr_deep(n - 1).
Code Deep()
{
    Code deep;
    PushArg(deep, 0);
    deep.PushD(0).Set(VM_CMP_LE, VM_VARIABLE, VM_DOUBLE).Branch(0xB8, 20);  // 0, 8, 20, 24
    for (double d : {4.0, 3.0, 2.0, 1.0}) deep.PushD(d).Conv(VM_DOUBLE, VM_VARIABLE);  // 28 .. 91
    Call(deep, FUNCTION_ID_SCRIPT_BASE, 4);  // 92
    deep.Ret(VM_VARIABLE);                   // 100
    PushArg(deep, 0);                        // 104
    deep.PushD(1).Binary(OP_SUB, VM_VARIABLE, VM_DOUBLE);
    Call(deep, FUNCTION_ID_SCRIPT_BASE + 1, 1);
    return deep.Ret(VM_VARIABLE);
}
// The sum of scr_deep of each of `ns` in turn, in one run (the calls at the
// bottom share their call site).
double DeepOf(std::initializer_list<double> ns)
{
    Code main;
    main.PushD(0).Conv(VM_DOUBLE, VM_VARIABLE);
    for (double n : ns) {
        main.PushD(n).Conv(VM_DOUBLE, VM_VARIABLE);
        Call(main, FUNCTION_ID_SCRIPT_BASE + 1, 1);
        main.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
    }
    RValue v = VMCallsTest::Run(main.Ret(VM_VARIABLE));
    const double d = RValue_AsReal(&v);
    RValue_Free(&v);
    return d;
}

// Such a script with a breakpoint on any of its instructions is entered and
// stops there; past the depth limit its call is the overflow report.
TEST_F(VMCallsTest, AScriptThatIsOneExpressionOfItsArgumentsStopsAtItsBreakpointsAndCountsItsDepth)
{
    Entry("scr_sum4", Sum4(), {0, 0});
    Entry("scr_deep", Deep());  // of scr_sum4(1, 2, 3, 4), which is 15
    LoadScripts({"scr_sum4", "scr_deep"});
    const auto deep_of = [](double n) { return DeepOf({n}); };
    EXPECT_EQ(deep_of(3), 15.0);
    RecordFirstStop();
    for (int32_t offset : {0, 8, 16, 20, 28, 36, 40, 44}) {  // every instruction of scr_sum4
        // Loaded again: a disarmed breakpoint leaves its instructions unfused.
        LoadScripts({"scr_sum4", "scr_deep"});
        ASSERT_EQ(VM_Prepare(Script_Get(0)->code->code)->Insns()[0].fast, VMOP_ARGS_EXPR_RET);
        g_break_pc = -1;
        g_break_code.clear();
        ASSERT_TRUE(VM_AddBreakpoint(Script_Get(0)->code->code, offset)) << offset;
        VM_ArmBreakpoints();
        EXPECT_EQ(deep_of(2), 15.0) << offset;
        EXPECT_EQ(g_break_pc, offset);
        EXPECT_EQ(g_break_code, "scr_sum4") << offset;
        VM_ClearBreakpoints();
    }
    VM_SetBreakHooks(VMBreakHooks{});
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(deep_of(VM_MAX_CALL_DEPTH - 2), 15.0);
    EXPECT_EXIT(
        {
            Console_Settings().headless = true;
            deep_of(VM_MAX_CALL_DEPTH - 1);
        },
        ::testing::ExitedWithCode(ERROR_STATUS_RUNTIME), "Stack overflow detected - scr_sum4");
}

// Such a script with a breakpoint anywhere in it, or under a step, is
// entered and stops there, named in the frame; past the depth limit its call
// is the overflow report.
TEST_F(VMCallsTest, AScriptThatIsOneReturnOfItsArgumentsStopsAtItsBreakpointsAndCountsItsDepth)
{
    Entry("scr_add2", Add2(), {0, 0});
    // scr_deep(n): return n <= 0 ? scr_add2(1, 2) : scr_deep(n - 1), which is 5
    Code deep;
    PushV(deep, -13, kNoIndex | 0);
    deep.PushD(0).Set(VM_CMP_LE, VM_VARIABLE, VM_DOUBLE).Branch(0xB8, 12);  // 0, 8, 20, 24
    deep.PushD(2).Conv(VM_DOUBLE, VM_VARIABLE).PushD(1).Conv(VM_DOUBLE, VM_VARIABLE);  // 28 .. 59
    Call(deep, FUNCTION_ID_SCRIPT_BASE, 2);  // 60
    deep.Ret(VM_VARIABLE);                   // 68
    PushV(deep, -13, kNoIndex | 0);          // 72
    deep.PushD(1).Binary(OP_SUB, VM_VARIABLE, VM_DOUBLE);
    Call(deep, FUNCTION_ID_SCRIPT_BASE + 1, 1);
    deep.Ret(VM_VARIABLE);
    Entry("scr_deep", deep);
    LoadScripts({"scr_add2", "scr_deep"});
    auto main_of = [](double n) {
        Code main;
        main.PushD(n).Conv(VM_DOUBLE, VM_VARIABLE);
        Call(main, FUNCTION_ID_SCRIPT_BASE + 1, 1);
        return main.Ret(VM_VARIABLE);
    };
    auto real_of = [](RValue v) {
        const double d = RValue_AsReal(&v);
        RValue_Free(&v);
        return d;
    };
    EXPECT_EQ(real_of(Run(main_of(3))), 5.0);

    RecordFirstStop();
    // A step from code without source stops at the script's first line.
    Script_Get(0)->code->sourceText = "return argument0 + argument1 * 2;\n";
    g_break_pc = -1;
    VMStepState step;
    step.mode = 0;
    VM_SetStep(step);
    EXPECT_EQ(real_of(Run(main_of(2))), 5.0);
    EXPECT_EQ(g_break_pc, 0);
    EXPECT_EQ(g_break_code, "scr_add2");
    for (int32_t offset : {0, 8, 16, 28, 32, 36}) {  // every instruction of scr_add2
        // Loaded again: a disarmed breakpoint leaves its instructions unfused.
        LoadScripts({"scr_add2", "scr_deep"});
        ASSERT_EQ(VM_Prepare(Script_Get(0)->code->code)->Insns()[0].fast, VMOP_ARG_ARG_K_RET);
        g_break_pc = -1;
        g_break_code.clear();
        ASSERT_TRUE(VM_AddBreakpoint(Script_Get(0)->code->code, offset)) << offset;
        VM_ArmBreakpoints();
        EXPECT_EQ(real_of(Run(main_of(2))), 5.0) << offset;
        EXPECT_EQ(g_break_pc, offset);
        EXPECT_EQ(g_break_code, "scr_add2") << offset;
        VM_ClearBreakpoints();
    }
    VM_SetBreakHooks(VMBreakHooks{});
    EXPECT_TRUE(Errors().empty()) << Errors().front();

    // scr_deep(VM_MAX_CALL_DEPTH - 2) calls scr_add2 at the last depth
    // there is; one deeper, that call is one level too many.
    EXPECT_EQ(real_of(Run(main_of(VM_MAX_CALL_DEPTH - 2))), 5.0);
    EXPECT_EXIT(
        {
            Console_Settings().headless = true;
            Run(main_of(VM_MAX_CALL_DEPTH - 1));
        },
        ::testing::ExitedWithCode(ERROR_STATUS_RUNTIME), "Stack overflow detected - scr_add2");
}

// Scripts of straight-line arithmetic with locals of their own: a local
// statement after another, then a return. The locals' pushes and pops.
Code& PushLocal(Code& c, uint32_t slot) { return PushV(c, -7, kNoIndex | (100000 + slot)); }
Code& PopLocal(Code& c, uint32_t slot) { return PopV(c, -7, kNoIndex | (100000 + slot)); }
Code& Add(Code& c) { return c.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE); }
Code& Sub(Code& c) { return c.Binary(OP_SUB, VM_VARIABLE, VM_VARIABLE); }
Code& Mul(Code& c) { return c.Binary(OP_MUL, VM_VARIABLE, VM_VARIABLE); }
// x = a0 + a1; y = a2 * a3; return x + y (offsets 0, 8, 16, 20, 28, 36, 44,
// 48, 56, 64, 72, 76).
Code Sum4Locals()
{
    Code c;
    PopLocal(Add(PushArg(PushArg(c, 0), 1)), 0);
    PopLocal(Mul(PushArg(PushArg(c, 2), 3)), 1);
    return Add(PushLocal(PushLocal(c, 0), 1)).Ret(VM_VARIABLE);
}
// d = a0 - a1; return d * d + 0.5: a local read twice, a constant.
Code Squared()
{
    Code c;
    PopLocal(Sub(PushArg(PushArg(c, 0), 1)), 2);
    Mul(PushLocal(PushLocal(c, 2), 2)).PushD(0.5).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE);
    return c.Ret(VM_VARIABLE);
}
// x = a0 * a1; y = x + a2; z = y * x; return z - x * y + 2 * a3: too many
// operands for one expression, worked out register by register.
Code Wide()
{
    Code c;
    PopLocal(Mul(PushArg(PushArg(c, 0), 1)), 0);
    PopLocal(Add(PushArg(PushLocal(c, 0), 2)), 1);
    PopLocal(Mul(PushLocal(PushLocal(c, 1), 0)), 3);
    Sub(Mul(PushLocal(PushLocal(PushLocal(c, 3), 0), 1)));
    c.PushD(2);
    PushArg(c, 3).Binary(OP_MUL, VM_DOUBLE, VM_VARIABLE);
    return Add(c).Ret(VM_VARIABLE);
}
// x = a0 + a1; x = a2 * 3; return x + a3: the first write's arguments are
// still read (a text there fails the sum).
Code Rewritten()
{
    Code c;
    PopLocal(Add(PushArg(PushArg(c, 0), 1)), 0);
    PushArg(c, 2).PushInt(3).Binary(OP_MUL, VM_VARIABLE, VM_INT32);
    PopLocal(c, 0);
    return Add(PushArg(PushLocal(c, 0), 3)).Ret(VM_VARIABLE);
}
// x = a1; return x * a0: a local that holds an argument.
Code Copied()
{
    Code c;
    PopLocal(PushArg(c, 1), 1);
    return Mul(PushArg(PushLocal(c, 1), 0)).Ret(VM_VARIABLE);
}
// return x + a0 with x never written; y = x + a0 with x written after:
// reads before a write, never worked out at the call.
Code ReadFirst()
{
    Code c;
    return Add(PushArg(PushLocal(c, 0), 0)).Ret(VM_VARIABLE);
}
Code ReadBeforeWrite()
{
    Code c;
    PopLocal(Add(PushArg(PushLocal(c, 0), 0)), 1);
    PopLocal(PushArg(c, 1), 0);
    return Add(PushLocal(PushLocal(c, 0), 1)).Ret(VM_VARIABLE);
}

// local 0 counts to 10,000 (past two of the debugger's polls); each step
// local 1 = script 0 of 1, 2, 3 and 4 (the last push is argument0); return
// local 1.
Code CallsInALoop()
{
    Code main;
    main.PushD(0).Conv(VM_DOUBLE, VM_VARIABLE);
    PopV(main, -7, kNoIndex | 100000);
    const int32_t top = int32_t(main.words.size());
    for (double d : {4.0, 3.0, 2.0, 1.0}) main.PushD(d).Conv(VM_DOUBLE, VM_VARIABLE);
    Call(main, FUNCTION_ID_SCRIPT_BASE, 4);
    PopV(main, -7, kNoIndex | 100001);
    PushV(main, -7, kNoIndex | 100000);
    main.PushD(1).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE);
    PopV(main, -7, kNoIndex | 100000);
    PushV(main, -7, kNoIndex | 100000);
    main.PushD(10000).Set(VM_CMP_LT, VM_VARIABLE, VM_DOUBLE);
    main.Branch(0xB7, top - int32_t(main.words.size()));
    PushV(main, -7, kNoIndex | 100001);
    main.Ret(VM_VARIABLE);
    return main;
}

// main run while the debugger's poll adds a breakpoint at `offset` of
// script 0 and arms it (the stop noted as RecordFirstStop notes it, whose
// hooks stand): main's answer. The poll is taken away after.
double RunArmingByPoll(VMBuffer* main, int32_t offset)
{
    static int32_t s_offset;
    s_offset = offset;
    VMBreakHooks hooks = VM_BreakHooks();
    hooks.poll = [] {
        if (VM_BreakpointCount() == 0) VM_AddBreakpoint(Script_Get(0)->code->code, s_offset);
        VM_ArmBreakpoints();
    };
    VM_SetBreakHooks(hooks);
    g_break_pc = -1;
    g_break_code.clear();
    RValue r = RValue_MakeUndefined();
    VM_ExecBuffer(main, "main", nullptr, nullptr, &r);
    hooks.poll = nullptr;
    VM_SetBreakHooks(hooks);
    const double d = RValue_AsReal(&r);
    RValue_Free(&r);
    return d;
}

// Such scripts answer, fail, report and release what they were given as
// entered ones do: each call runs plainly (worked out at its call site
// where every argument it reads is a Real) and under the checked dispatch,
// which enters the script and runs its instructions with a locals object.
TEST_F(VMCallsTest, AStraightLineScriptWithLocalsAnswersAsAnEnteredOne)
{
    struct Script {
        const char* name;
        Code code;
        bool straight, flattened;
        double want;  // of arguments 1, 2, 3, 4
    };
    const Script scripts[] = {
        {"scr_sum4_locals", Sum4Locals(), true, true, 15},
        {"scr_squared", Squared(), true, true, 1.5},
        {"scr_wide", Wide(), true, false, 8},
        {"scr_rewritten", Rewritten(), true, false, 13},
        {"scr_copied", Copied(), true, true, 2},
        {"scr_read_first", ReadFirst(), false, false, 0},
        {"scr_read_before_write", ReadBeforeWrite(), false, false, 0},
    };
    std::vector<std::string> names;
    for (const Script& k : scripts) Entry(k.name, k.code), names.push_back(k.name);
    LoadScripts(names);
    for (size_t script = 0; script < std::size(scripts); ++script) {
        const VMStraightCode& code = VM_Prepare(Script_Get(int32_t(script))->code->code)->straight;
        EXPECT_EQ(code.span != 0, scripts[script].straight) << scripts[script].name;
        EXPECT_EQ(code.flattened != 0, scripts[script].flattened) << scripts[script].name;
    }
    HeldArguments held;
    for (size_t script = 0; script < std::size(scripts); ++script) {
        for (const CallCase& k : CallCases()) {
            const std::string what = std::string(k.what) + ", " + scripts[script].name;
            // Compared: a read before a write, and operands of other kinds.
            static const error_sink::Pattern kErrors{"^(Do[A-Z][a-z]+ :|Variable .* not set before reading it|undefined value)"};
            error_sink::AllowFatal compared(kErrors);
            // The plain run's call site has the form wherever the script is
            // straight and the call gives what it reads.
            const bool form = scripts[script].straight && !k.execute &&
                              k.args.size() >= VM_Prepare(Script_Get(int32_t(script))->code->code)->straight.argumentsNeeded;
            const Answered plain = RunBothAlike(CallInto(int(script), k.args, k.execute), held.values, 4, what, [&](const VMProgram* program) {
                for (int32_t i = 0; i < program->count; ++i) {
                    if (program->Insns()[i].op == VMOP_CALL_SCRIPT) {
                        EXPECT_EQ(program->Insns()[i].fast == VMOP_CALL_STRAIGHT, form) << what;
                    }
                }
            });
            if (std::string(k.what) == "four reals" && scripts[script].straight) {
                EXPECT_TRUE(plain.errors.empty()) << what;
                EXPECT_EQ(plain.value, scripts[script].want) << what;
            }
            // A read before a write reports as it always did.
            if (!scripts[script].straight && std::string(k.what) == "four reals") {
                ASSERT_EQ(plain.errors.size(), 1u) << what;
                EXPECT_NE(plain.errors.front().find("not set before reading it"), std::string::npos) << plain.errors.front();
            }
        }
    }
}

// Numbers drawn from `seed`, each below the bound it is asked for.
std::function<uint32_t(uint32_t)> Drawing(uint32_t seed)
{
    return [seed](uint32_t n) mutable {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
}
// A straight-line body drawn by `next` (0 up to its bound): `statements`
// statements into locals of operands of arguments, constants (`constant`
// draws one) and locals already written, then a return; `insns` counts its
// instructions but the return.
struct DrawnBody {
    Code code;
    int32_t insns = 0;
};
DrawnBody DrawStraightLineBody(const std::function<uint32_t(uint32_t)>& next, uint32_t statements,
                               const std::function<double()>& constant)
{
    DrawnBody body;
    Code& c = body.code;
    std::vector<uint32_t> written;
    // An operand: an argument or a written local (a variable), or where
    // `constant` allows, a real constant; answers its type.
    const auto operand = [&](bool constant_allowed) {
        const uint32_t pick = next(written.empty() ? 2 : 3);
        ++body.insns;
        if (pick == 0 || (pick == 1 && !constant_allowed)) return PushArg(c, next(4)), uint32_t(VM_VARIABLE);
        if (pick == 1) return c.PushD(constant()), uint32_t(VM_DOUBLE);
        PushLocal(c, written[next(uint32_t(written.size()))]);
        return uint32_t(VM_VARIABLE);
    };
    const auto op = [&](uint32_t left, uint32_t right) {
        const uint32_t pick = next(3);
        c.Binary(pick == 0 ? OP_ADD : pick == 1 ? OP_SUB : OP_MUL, left, right);
        ++body.insns;
    };
    // acc op b, or acc op (b op c) one level deeper, at most one constant
    // to an operator.
    const auto expression = [&] {
        operand(false);
        for (uint32_t more = 1 + next(2); more-- > 0;) {
            if (next(2) == 0) {
                op(VM_VARIABLE, operand(true));
            } else {
                const uint32_t b = operand(true);
                op(b, operand(b == VM_VARIABLE));
                op(VM_VARIABLE, VM_VARIABLE);
            }
        }
    };
    while (statements-- > 0) {
        expression();
        const uint32_t local = next(4);
        PopLocal(c, local);
        ++body.insns;
        if (std::find(written.begin(), written.end(), local) == written.end()) written.push_back(local);
    }
    expression();
    c.Ret(VM_VARIABLE);
    return body;
}

// Bodies of every length this form takes, built from a seed: statements
// into locals of operands of arguments, constants and locals already
// written, then a return. Worked out at the call site each answers, to the
// bit, what its own instructions give under the checked dispatch.
TEST_F(VMCallsTest, StraightLineBodiesOfManyShapesAnswerAsTheirInstructions)
{
    const std::function<uint32_t(uint32_t)> next = Drawing(12345);
    std::vector<std::string> names;
    std::vector<int32_t> lengths;
    for (int body = 0; body < 60; ++body) {
        const uint32_t statements = next(4);
        const DrawnBody drawn = DrawStraightLineBody(next, statements, [&] { return double(next(7)) - 2.5; });
        names.push_back("scr_" + std::to_string(body));
        lengths.push_back(drawn.insns + 1);
        Entry(names.back(), drawn.code);
    }
    LoadScripts(names);
    // Plain Reals; NaNs of distinct payloads and signs, zeros of both signs
    // and infinities, whose bits only the operand order of each operator
    // decides.
    const auto nan_of = [](uint64_t bits) {
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> sets = {
        {1.5, -2.25, 3, 0.75},
        {nan_of(0x7FF8000000000001ull), nan_of(0xFFF8000000000002ull), nan_of(0x7FF8000000000003ull), nan_of(0xFFF8000000000004ull)},
        {nan_of(0xFFF8000000000000ull), 1.0, nan_of(0x7FF8000000000000ull), -0.0},
        {-0.0, 0.0, -0.0, -0.0},
        {inf, -inf, inf, 0.0},
        {1.0, nan_of(0x7FF800000000BEEFull), -0.0, nan_of(0xFFF800000000CAFEull)},
    };
    int32_t straight = 0, flattened = 0;
    for (size_t script = 0; script < names.size(); ++script) {
        const VMStraightCode& code = VM_Prepare(Script_Get(int32_t(script))->code->code)->straight;
        // Every body this short takes the form (four locals at most, a
        // few constants and operators).
        EXPECT_EQ(code.span != 0, lengths[script] <= VM_STRAIGHT_INSNS) << names[script];
        straight += code.span != 0;
        flattened += code.flattened;
        for (const std::vector<double>& args : sets) {
            // Called (worked out at its site where it is straight-line),
            // under both dispatches, and entered through script_execute.
            Code main, entered;
            for (int i = 3; i >= 0; --i) {
                main.PushD(args[size_t(i)]).Conv(VM_DOUBLE, VM_VARIABLE);
                entered.PushD(args[size_t(i)]).Conv(VM_DOUBLE, VM_VARIABLE);
            }
            Call(main, FUNCTION_ID_SCRIPT_BASE + uint32_t(script), 4);
            PopV(main, -7, kNoIndex | 100000);
            PushV(main, -7, kNoIndex | 100000).Ret(VM_VARIABLE);
            entered.PushD(double(script)).Conv(VM_DOUBLE, VM_VARIABLE);
            Call(entered, FUNCTION_ID_SCRIPT_EXECUTE, 5);
            entered.Ret(VM_VARIABLE);
            RValue r[3];
            for (bool checked : {false, true}) {
                VM_SetStackChecks(checked);
                r[checked] = Run(main);
                VM_SetStackChecks(false);
            }
            r[2] = Run(entered);
            uint64_t bits[3];
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(r[k].Kind(), VALUE_REAL) << names[script];
                std::memcpy(&bits[k], &r[k].val, 8);
            }
            EXPECT_EQ(bits[0], bits[2]) << names[script] << " way " << int(code.way) << std::hex << ": " << bits[0] << " " << bits[2];
            // Which of two NaNs the checked dispatch's operators keep is
            // their own matter (a test of its own).
            if (!std::isnan(r[0].val) || !std::isnan(r[1].val)) {
                EXPECT_EQ(bits[0], bits[1]) << names[script] << std::hex << ": " << bits[0] << " " << bits[1];
            }
        }
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    // Both ways of working one out: as one expression, register by register.
    EXPECT_GT(flattened, 10);
    EXPECT_GT(straight - flattened, 10);
}

// Such a script with a breakpoint on any of its instructions is entered and
// stops there, its locals as the debugger always saw them (those written
// so far); and a breakpoint armed in it while a call site works it out
// stops the next call (arming starts a new code epoch, which the call site
// resolves again).
TEST_F(VMCallsTest, AStraightLineScriptWithLocalsStopsAtItsBreakpoints)
{
    Entry("scr_sum4_locals", Sum4Locals());
    const auto sum_of = [] {
        Code main;
        for (double d : {4.0, 3.0, 2.0, 1.0}) main.PushD(d).Conv(VM_DOUBLE, VM_VARIABLE);
        Call(main, FUNCTION_ID_SCRIPT_BASE, 4);
        RValue v = Run(main.Ret(VM_VARIABLE));
        const double d = RValue_AsReal(&v);
        RValue_Free(&v);
        return d;
    };
    RecordFirstStop();
    struct Stop {
        int32_t offset;
        const char* locals;  // x in slot 0, y in slot 1
    };
    const char* const none = "0:unset 1:unset 2:unset 3:unset ";
    const char* const x = "0:3.000000 1:unset 2:unset 3:unset ";
    const char* const both = "0:3.000000 1:12.000000 2:unset 3:unset ";
    for (const Stop& k : {Stop{0, none}, Stop{8, none}, Stop{16, none}, Stop{20, none}, Stop{28, x}, Stop{36, x},
                          Stop{44, x}, Stop{48, x}, Stop{56, both}, Stop{64, both}, Stop{72, both}, Stop{76, both}}) {
        std::string views[2];
        for (bool checked : {false, true}) {
            // Loaded again: a disarmed breakpoint leaves its instructions unfused.
            LoadScripts({"scr_sum4_locals"});
            ASSERT_NE(VM_Prepare(Script_Get(0)->code->code)->straight.span, 0);
            EXPECT_EQ(sum_of(), 15.0) << k.offset << ", before";
            g_break_pc = -1;
            g_break_code.clear();
            ASSERT_TRUE(VM_AddBreakpoint(Script_Get(0)->code->code, k.offset)) << k.offset;
            VM_ArmBreakpoints();
            VM_SetStackChecks(checked);
            EXPECT_EQ(sum_of(), 15.0) << k.offset;
            VM_SetStackChecks(false);
            EXPECT_EQ(g_break_pc, k.offset);
            EXPECT_EQ(g_break_code, "scr_sum4_locals") << k.offset;
            views[checked] = g_break_locals;
            VM_ClearBreakpoints();
            EXPECT_EQ(sum_of(), 15.0) << k.offset << ", cleared";
        }
        EXPECT_EQ(views[0], k.locals) << k.offset;
        EXPECT_EQ(views[0], views[1]) << k.offset;
    }

    // Armed from the debugger's poll while a loop calls it: local 0 counts
    // to 10,000 (past two polls), local 1 = scr_sum4_locals(1, 2, 3, 4).
    for (int32_t offset : {20, 56, 76}) {
        LoadScripts({"scr_sum4_locals"});
        VMBuffer* buffer = CallsInALoop().Buffer();
        buffer->locals = 2;
        const VMProgram* program = VM_Prepare(buffer);
        EXPECT_EQ(RunArmingByPoll(buffer, offset), 15.0) << offset;
        EXPECT_EQ(g_break_pc, offset);
        EXPECT_EQ(g_break_code, "scr_sum4_locals") << offset;
        VM_ClearBreakpoints();
        // With the breakpoint gone the call site works the script out again.
        RValue r = RValue_MakeUndefined();
        VM_ExecBuffer(buffer, "main", nullptr, nullptr, &r);
        EXPECT_EQ(RValue_AsReal(&r), 15.0) << offset;
        EXPECT_EQ(program->Insns()[11].fast, VMOP_CALL_STRAIGHT) << offset;
        RValue_Free(&r);
        VMBuffer_Free(buffer);
    }
    VM_SetBreakHooks(VMBreakHooks{});
    EXPECT_TRUE(Errors().empty()) << Errors().front();

    // Its call site works it out only where its level would fit: the second
    // bottom call, one level deeper than the first at the same site, is
    // the overflow report past the depth limit.
    Entry("scr_deep", Deep());
    LoadScripts({"scr_sum4_locals", "scr_deep"});
    EXPECT_EQ(DeepOf({VM_MAX_CALL_DEPTH - 3, VM_MAX_CALL_DEPTH - 2}), 30.0);
    EXPECT_EXIT(
        {
            Console_Settings().headless = true;
            DeepOf({VM_MAX_CALL_DEPTH - 2, VM_MAX_CALL_DEPTH - 1});
        },
        ::testing::ExitedWithCode(ERROR_STATUS_RUNTIME), "Stack overflow detected - scr_sum4_locals");
}

// A recursion that ends by an argument below a constant (one form with its
// return) and returns its two calls' Reals joined (worked out as the second
// returns), each level entered at its call site with locals of its own:
// a breakpoint on any of its instructions stops there, and the answer holds.
// scr_fib(n): if (n < 2) return n; return scr_fib(n - 1) + scr_fib(n - 2)
// (script 0); one branch per call.
Code Fib()
{
    Code fib;
    PushArg(fib, 0).PushD(2).Set(VM_CMP_LT, VM_VARIABLE, VM_DOUBLE).Branch(0xB8, 4);  // 0, 8, 20, 24: to 40
    PushArg(fib, 0).Ret(VM_VARIABLE);                                                // 28, 36
    PushArg(fib, 0).PushD(1).Binary(OP_SUB, VM_VARIABLE, VM_DOUBLE);                 // 40, 48, 60
    Call(fib, FUNCTION_ID_SCRIPT_BASE, 1);                                           // 64
    PushArg(fib, 0).PushD(2).Binary(OP_SUB, VM_VARIABLE, VM_DOUBLE);                 // 72, 80, 92
    Call(fib, FUNCTION_ID_SCRIPT_BASE, 1);                                           // 96
    return fib.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);            // 104, 108
}

double FibOf(double n)
{
    Code main;
    main.PushD(n).Conv(VM_DOUBLE, VM_VARIABLE);
    Call(main, FUNCTION_ID_SCRIPT_BASE, 1);
    main.Ret(VM_VARIABLE);
    VMBuffer* buffer = main.Buffer();
    RValue v = RValue_MakeUndefined();
    VM_ExecBuffer(buffer, "main", nullptr, nullptr, &v);
    VMBuffer_Free(buffer);
    const double d = RValue_AsReal(&v);
    RValue_Free(&v);
    return d;
}

std::vector<int32_t> g_pump_depths;

// The index of a program's first script call.
int32_t CallIndex(const VMProgram* program)
{
    int32_t i = 0;
    while (i < program->count && program->Insns()[i].op != VMOP_CALL_SCRIPT) ++i;
    return i;
}

TEST_F(VMCallsTest, ARecursionEndedAtItsCallsPumpsAtTheSameBranchesInTheSameLevels)
{
    // Every 4096th branch pumps messages (where the debugger may stop) in
    // the level that takes it, whether a recursion's ends are worked out
    // at their calls (the plain dispatch) or run as their instructions.
    Entry("scr_fib", Fib());
    LoadScripts({"scr_fib"});
    Script_Get(0)->code->code->locals = 0;  // its calls are level calls (VMOP_CALL_LEVEL)
    const VMProgram* program = VM_Prepare(Script_Get(0)->code->code);
    ASSERT_EQ(program->Insns()[0].fast, VMOP_ARG_K_CMP_BR);
    std::vector<int32_t> depths[2];
    for (bool checked : {false, true}) {
        VM_Reset();
        VMHooks hooks;
        hooks.pumpMessages = [] { g_pump_depths.push_back(VM_TotalDepth(VM_CurrentFrame())); };
        VM_SetHooks(hooks);
        g_pump_depths.clear();
        VM_SetStackChecks(checked);
        EXPECT_EQ(FibOf(20), 6765.0) << checked;
        VM_SetStackChecks(false);
        // fib(20) makes 21891 calls.
        EXPECT_EQ(VM_BranchCount(), 21891u) << checked;
        depths[checked] = g_pump_depths;
    }
    EXPECT_EQ(program->Insns()[CallIndex(program)].fast, VMOP_CALL_LEVEL);
    EXPECT_EQ(depths[0].size(), size_t(21891 / 4096));
    EXPECT_EQ(depths[0], depths[1]);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(VMCallsTest, ARecursionEndedAndJoinedAtItsReturnsStopsAtItsBreakpoints)
{
    Entry("scr_fib", Fib());
    RecordFirstStop();
    // Its levels with locals (VMOP_CALL_LOCALS) and without (VMOP_CALL_LEVEL).
    for (int32_t locals : {4, 0}) {
        for (int32_t offset : {0, 8, 20, 24, 28, 36, 40, 48, 60, 64, 72, 80, 92, 96, 104, 108}) {
            SCOPED_TRACE(locals);
            // Loaded again: a disarmed breakpoint leaves its instructions unfused.
            LoadScripts({"scr_fib"});
            Script_Get(0)->code->code->locals = locals;
            ASSERT_EQ(VM_Prepare(Script_Get(0)->code->code)->Insns()[0].fast, VMOP_ARG_K_CMP_BR);
            EXPECT_EQ(FibOf(7), 13.0) << offset << ", before";
            g_break_pc = -1;
            g_break_code.clear();
            ASSERT_TRUE(VM_AddBreakpoint(Script_Get(0)->code->code, offset)) << offset;
            VM_ArmBreakpoints();
            EXPECT_EQ(FibOf(7), 13.0) << offset;
            EXPECT_EQ(g_break_pc, offset);
            EXPECT_EQ(g_break_code, "scr_fib") << offset;
            VM_ClearBreakpoints();
            EXPECT_EQ(FibOf(7), 13.0) << offset << ", cleared";
        }
    }
    VM_SetBreakHooks(VMBreakHooks{});
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// The caller's instructions after such a call still stop at their
// breakpoints: the pop its result goes to, the one after it, the call itself
// (which the call then enters, as the pass over a breakpoint watches).
TEST_F(VMCallsTest, BreakpointsAfterACallWorkedOutAtItsSiteStopThere)
{
    Entry("scr_add2", Add2());
    LoadScripts({"scr_add2"});
    // local 0 = scr_add2 of 5 and 1 (offsets 0-47); return local 0 + 0.25
    Code main;
    main.PushD(1).Conv(VM_DOUBLE, VM_VARIABLE).PushD(5).Conv(VM_DOUBLE, VM_VARIABLE);
    Call(main, FUNCTION_ID_SCRIPT_BASE, 2);  // 32
    PopV(main, -7, kNoIndex | 100000);      // 40
    PushV(main, -7, kNoIndex | 100000);     // 48
    main.PushD(0.25).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE).Ret(VM_VARIABLE);
    RecordFirstStop();
    for (int32_t offset : {32, 40, 48}) {
        VMBuffer* buffer = main.Buffer();
        buffer->locals = 4;
        g_break_pc = -1;
        g_break_code.clear();
        ASSERT_TRUE(VM_AddBreakpoint(buffer, offset)) << offset;
        VM_ArmBreakpoints();
        RValue r = RValue_MakeUndefined();
        VM_ExecBuffer(buffer, "main", nullptr, nullptr, &r);
        EXPECT_EQ(RValue_AsReal(&r), 7.25) << offset;  // 5 + 1 * 2 (the last push is argument0)
        EXPECT_EQ(g_break_pc, offset);
        EXPECT_EQ(g_break_code, "main") << offset;
        VM_ClearBreakpoints();
        RValue_Free(&r);
        VMBuffer_Free(buffer);
    }
    VM_SetBreakHooks(VMBreakHooks{});
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A call site that works its callee out where it stands still finds a
// breakpoint the debugger arms in the callee while the run goes on (from
// its poll): the next call is entered and stops there.
TEST_F(VMCallsTest, ABreakpointArmedInACalleeWorkedOutAtItsSiteStopsTheNextCall)
{
    Entry("scr_sum4", Sum4());
    LoadScripts({"scr_sum4"});
    RecordFirstStop();
    VMBuffer* buffer = CallsInALoop().Buffer();
    buffer->locals = 2;
    EXPECT_EQ(RunArmingByPoll(buffer, 0), 15.0);
    EXPECT_EQ(g_break_pc, 0);
    EXPECT_EQ(g_break_code, "scr_sum4");
    VM_ClearBreakpoints();
    VM_SetBreakHooks(VMBreakHooks{});
    VMBuffer_Free(buffer);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// Counts the target arrays the with hooks hand out and take back.
int g_arrays_held = 0;

void CountingWithHooks()
{
    VMHooks hooks;
    hooks.withBegin = [](void* state, CInstance** self, CInstance** other, int32_t target) {
        const int32_t n = FakeWithBegin(state, self, other, target);
        if (static_cast<VMWithState*>(state)->targets != nullptr) ++g_arrays_held;
        return n;
    };
    hooks.withEnd = [](void* state, CInstance** self, CInstance** other) {
        auto* s = static_cast<VMWithState*>(state);
        if (s->targets != nullptr) MM_FREE(s->targets), --g_arrays_held;
        s->targets = nullptr;
        *self = s->savedSelf;
        *other = s->savedOther;
    };
    VM_SetHooks(hooks);
}

// The epoch coming round (2^32 moves) to the count a call site kept: the
// site looks its callee up again rather than run the one it kept, freed by
// then; a site under an armed breakpoint too.
TEST_F(VMCallsTest, ACallSiteKeepsNoCountPastTheEpochComingRound)
{
    RecordFirstStop();
    for (const bool shape : {false, true}) {
        for (const bool armed : {false, true}) {
            SCOPED_TRACE(std::string(shape ? "worked out at its call" : "entered") + (armed ? ", a breakpoint on the call" : ""));
            g_entries.clear();
            g_entry_names.clear();
            g_line_tables.clear();
            Entry("scr_leaf", Leaf(1, shape));
            LoadScripts({"scr_leaf"});
            // return scr_leaf(0): the call at offset 16
            Code main;
            main.PushD(0).Conv(VM_DOUBLE, VM_VARIABLE);
            Call(main, FUNCTION_ID_SCRIPT_BASE, 1);
            main.Ret(VM_VARIABLE);
            VMBuffer* buffer = main.Buffer();
            buffer->locals = 4;
            const auto run = [&] { return RunMain(buffer); };
            if (armed) {
                ASSERT_TRUE(VM_AddBreakpoint(buffer, 16));
                VM_ArmBreakpoints();
            }
            EXPECT_EQ(run(), 1.0);
            EXPECT_EQ(run(), 1.0);  // the callee prepared by the first: kept from the second
            const VMInsn& call = VM_Prepare(buffer)->Insns()[2];
            ASSERT_EQ(call.op, armed ? VMOP_BREAKPOINT : VMOP_CALL_SCRIPT);
            const uint32_t kept = uint32_t(call.c);
            EXPECT_NE(kept, 0u) << "the site kept no count";
            // scr_leaf built anew (the old program freed), then the count
            // comes round to the one the site kept.
            g_entries[0] = Leaf(2, shape).words;
            ASSERT_TRUE(Script_Get(0)->Compile());
            g_code_epoch = UINT32_MAX;
            Code_NewEpoch();
            EXPECT_EQ(g_code_epoch, 1u);
            g_code_epoch = kept;
            EXPECT_EQ(run(), 2.0);
            VM_ClearBreakpoints();
            VMBuffer_Free(buffer);
        }
    }
    VM_SetBreakHooks(VMBreakHooks{});
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(VMCallsTest, LeavingAWithBlockWithoutItsEndEndsIt)
{
    CountingWithHooks();
    g_arrays_held = 0;
    Thing a, b, runner;
    a.object = b.object = 7;
    g_things = {&a, &b};
    Script_InstanceIdsChanged();
    // with (obj_ball) { return <what> } in a script; the caller goes on as itself.
    auto with_return = [](Code body) {
        Code w;
        w.PushInt(7);
        PushEnv(w, int32_t(body.words.size()) + 1);
        w.words.insert(w.words.end(), body.words.begin(), body.words.end());
        PopEnv(w, -int32_t(body.words.size()));
        return w.Ret(VM_NONE);
    };
    Code returns = with_return(Code().PushD(3).Ret(VM_DOUBLE));
    Code exits = with_return(Code().W(Op(0x9D)));
    Code fails;
    PushV(fails, -7, kNoIndex | 100003);  // a local never set
    fails = with_return(fails.W(Op(0x9E, VM_VARIABLE)));
    Entry("scr_returns", returns);
    LoadScripts({"scr_returns"});
    struct Case {
        const char* what;
        Code code;
        size_t errors;
    };
    Code call;
    Call(call, FUNCTION_ID_SCRIPT_BASE, 0);
    PushV(call, -1, kNoIndex | 0).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
    const Case cases[] = {{"ret at the bottom", returns, 0}, {"exit at the bottom", exits, 0}, {"error", fails, 1},
                          {"ret of a called script", call, 0}};
    for (const Case& c : cases) {
        Errors().clear();
        std::optional<ExpectFatal> expect;
        if (c.errors != 0) expect.emplace("not set before reading it");
        runner.x = 40;
        const RValue r = Run(c.code, AsInstance(&runner), AsInstance(&runner));
        EXPECT_EQ(g_arrays_held, 0) << c.what;
        EXPECT_EQ(Errors().size(), c.errors) << c.what;
        if (&c == &cases[3]) {
            EXPECT_EQ(r.val, 43.0);  // self.x after the call is the runner's
        }
    }
    // A called script returning a Real from inside the with-statement in a
    // shape a fast form covers elsewhere (the with-state under it is
    // released all the same): argument0; argument0 + argument0;
    // if (argument0 < 2) return argument0; argument0 + (argument0 * 2).
    g_entries.clear();
    g_entry_names.clear();
    Code arithmetic;
    PushArg(arithmetic, 0);
    PushArg(arithmetic, 0).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
    Code less;
    PushArg(less, 0).PushD(2).Set(VM_CMP_LT, VM_VARIABLE, VM_DOUBLE).Branch(0xB8, 4);
    PushArg(less, 0).Ret(VM_VARIABLE);
    less.PushD(5).Ret(VM_DOUBLE);
    Code joined;
    PushArg(joined, 0);
    PushArg(joined, 0).PushD(2).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
    Code argument;
    PushArg(argument, 0).Ret(VM_VARIABLE);
    const Code bodies[] = {argument, arithmetic, less, joined};
    const double expected[] = {1, 2, 1, 3};
    for (const Code& body : bodies) Entry("scr_with_" + std::to_string(&body - bodies), with_return(body));
    LoadScripts({"scr_with_0", "scr_with_1", "scr_with_2", "scr_with_3"});
    for (int32_t k = 0; k < 4; ++k) {
        Code main;
        main.PushD(1).Conv(VM_DOUBLE, VM_VARIABLE);
        Call(main, FUNCTION_ID_SCRIPT_BASE + uint32_t(k), 1);
        RValue r = Run(main.Ret(VM_VARIABLE), AsInstance(&runner), AsInstance(&runner));
        EXPECT_EQ(RValue_AsReal(&r), expected[k]) << k;
        RValue_Free(&r);
        EXPECT_EQ(g_arrays_held, 0) << k;
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(VMCallsTest, AnErrorReleasesWhatEveryLevelsStackHolds)
{
    // The global holds a string; the code pushes copies of it and fails: the
    // copies go, the global's stays alone.
    Thing globals;
    Variable_SetGlobalObject(&globals);
    RValue_CreateString(&globals.slots[0], "kept");
    const RValueString* text = globals.slots[0].pString;
    Code inner;
    PushV(inner, -5, kNoIndex | 100000);
    PushV(inner, -7, kNoIndex | 100003);  // a local never set
    inner.Ret(VM_VARIABLE);
    Entry("scr_bad", Code().W(Op(0x9E, VM_VARIABLE)));  // takes what no one pushed
    Entry("scr_inner", inner);
    LoadScripts({"scr_bad", "scr_inner"});
    struct Case {
        const char* what;
        Code code;
    };
    std::vector<Case> cases(3);
    cases[0].what = "a called level fails";
    PushV(cases[0].code, -5, kNoIndex | 100000);
    PushV(cases[0].code, -5, kNoIndex | 100000);
    Call(cases[0].code, FUNCTION_ID_SCRIPT_BASE + 1, 1);
    cases[0].code.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
    cases[1].what = "not of a string leaves it in place";
    PushV(cases[1].code, -5, kNoIndex | 100000);
    PushV(cases[1].code, -5, kNoIndex | 100000);
    cases[1].code.W(Op(0x12, VM_VARIABLE)).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
    cases[2].what = "script_execute of a script that does not pass Prepare";
    PushV(cases[2].code, -5, kNoIndex | 100000);
    PushV(cases[2].code, -5, kNoIndex | 100000);  // the script: a string is index 0
    Call(cases[2].code, FUNCTION_ID_SCRIPT_EXECUTE, 2);
    cases[2].code.Ret(VM_VARIABLE);
    const char* reports[] = {"not set before reading it", "DoNot :: Execution Engine - Cannot operate on string type",
                             "Invalid byte code in scr_bad at offset 0: popz takes more than the stack holds"};
    for (const Case& c : cases) {
        Errors().clear();
        ExpectFatal expect(reports[&c - cases.data()]);
        Run(c.code);
        EXPECT_EQ(Errors().size(), 1u) << c.what;
        EXPECT_EQ(text->refCount, 1) << c.what;
    }
}

TEST_F(VMCallsTest, ArgumentsOverA4ByteItemReachBuiltinsAndScriptsInLine)
{
    // The stack's items are 4-byte ones: values over an int32 lie off the
    // 8-byte line a value needs, and move into it for the callee.
    Entry("scr_add2", Add2());
    LoadScripts({"scr_add2"});
    const int sub = Builtin_Register("sub", [](RValue* result, CInstance*, CInstance*, int, RValue* args) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(args) % alignof(RValue), 0u);
        // The call is the chain's innermost level, over the running code's.
        ASSERT_NE(CodeFrame_Innermost(), nullptr);
        EXPECT_STREQ(CodeFrame_Innermost()->name, "sub");
        EXPECT_NE(CodeFrame_Innermost()->previous, nullptr);
        *result = RValue_MakeReal(args[0].val - args[1].val);
    }, 2, 0) - 1;
    // 40 + sub(9, 2), then 100 + scr_add2(5, 1); each int32 stays under its call.
    Code main;
    main.PushInt(40).PushD(2).Conv(VM_DOUBLE, VM_VARIABLE).PushD(9).Conv(VM_DOUBLE, VM_VARIABLE);
    Call(main, uint32_t(sub), 2);
    main.Binary(OP_ADD, VM_INT32, VM_VARIABLE);
    main.PushInt(100).PushD(1).Conv(VM_DOUBLE, VM_VARIABLE).PushD(5).Conv(VM_DOUBLE, VM_VARIABLE);
    Call(main, FUNCTION_ID_SCRIPT_BASE, 2);
    main.Binary(OP_ADD, VM_INT32, VM_VARIABLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
    RunInEveryForm(
        main,
        [](bool runtime, VMBuffer* buffer) {
            EXPECT_EQ(VM_Prepare(buffer)->Insns()[5].op, runtime ? VMOP_CALL_BUILTIN_RT : VMOP_CALL_BUILTIN);
        },
        [](const RValue& result) {
            EXPECT_EQ(result.val, 47.0 + 107.0);
            EXPECT_EQ(CodeFrame_Innermost(), nullptr);
            EXPECT_EQ(CurrentBuiltin, nullptr);
        });
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    // A call word may name any id: one far past the extensions reports.
    Code far;
    Call(far, 0xF0000000u, 0);
    far.Ret(VM_VARIABLE);
    ExpectFatal expect("DoCall :: extension function");
    Run(far);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].rfind("DoCall :: extension function", 0), 0u) << Errors()[0];
}

// Built-ins of any argument count over an int32 item: none, one, three, a
// text answer; each answer lands where a pushed value would, the int32
// under it intact, and the arguments' texts are released once.
TEST_F(VMCallsTest, BuiltinsOfAnyCountOverA4ByteItemAnswerInPlace)
{
    const int zero = Builtin_Register("zero_args", [](RValue* result, CInstance*, CInstance*, int argc, RValue*) {
        EXPECT_EQ(argc, 0);
        *result = RValue_MakeReal(2);
    }, 0, 0) - 1;
    const int three = Builtin_Register("three_args", [](RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(args) % alignof(RValue), 0u);
        EXPECT_EQ(argc, 3);
        *result = RValue_MakeReal(args[0].val * 100 + args[1].val * 10 + args[2].val);
    }, 3, 0) - 1;
    const int length = Builtin_Register("text_length", [](RValue* result, CInstance*, CInstance*, int, RValue* args) {
        EXPECT_EQ(args[0].Kind(), VALUE_STRING);
        const char* text = RValue_GetStringText(&args[0]);
        *result = RValue_MakeReal(text != nullptr ? double(std::strlen(text)) : -1);
    }, 1, 0) - 1;
    Thing globals;
    Variable_SetGlobalObject(&globals);
    RValue_CreateString(&globals.slots[0], "hello");
    const RValueString* text = globals.slots[0].pString;
    // ((40 + zero()) + three(1, 2, 3)) + text_length(g0): 40 + 2 + 123 + 5.
    Code main;
    main.PushInt(40);
    Call(main, uint32_t(zero), 0);
    main.Binary(OP_ADD, VM_INT32, VM_VARIABLE);
    main.PushInt(7).PushD(3).Conv(VM_DOUBLE, VM_VARIABLE).PushD(2).Conv(VM_DOUBLE, VM_VARIABLE).PushD(1).Conv(VM_DOUBLE, VM_VARIABLE);
    Call(main, uint32_t(three), 3);
    main.Binary(OP_ADD, VM_INT32, VM_VARIABLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
    main.PushInt(0);
    PushV(main, -5, kNoIndex | 100000);
    Call(main, uint32_t(length), 1);
    main.Binary(OP_ADD, VM_INT32, VM_VARIABLE).Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
    RunInEveryForm(main, [](bool, VMBuffer*) {}, [&](const RValue& result) {
        EXPECT_EQ(result.Kind(), VALUE_REAL);
        EXPECT_EQ(result.val, 40.0 + 2 + 7 + 123 + 5);
        EXPECT_EQ(text->refCount, 1);
    });
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// The globals PushArgumentOfKind reads: 0 "ab", 1 "cd", 2 the array [1].
void SetArgumentGlobals(Thing& globals)
{
    Variable_SetGlobalObject(&globals);
    RValue_CreateString(&globals.slots[0], "ab");
    RValue_CreateString(&globals.slots[1], "cd");
    globals.slots[2] = RValue_MakeUndefined();
    RValue element = RValue_MakeReal(1);
    RValue_ArraySet(&globals.slots[2], &element, 0);
}

// Pushes an argument of the kind its letter names, with globals 0 and 1
// texts and global 2 an array: S global 0 (a shared text), A global 2 (a
// shared array), R a Real, L an int64, T global 0 + global 1 (a joined
// text, its last reference).
void PushArgumentOfKind(Code& main, char kind)
{
    switch (kind) {
    case 'S': PushV(main, -5, kNoIndex | 100000); break;
    case 'A': PushV(main, -5, kNoIndex | 100002); break;
    case 'R': main.PushD(3).Conv(VM_DOUBLE, VM_VARIABLE); break;
    case 'L': main.PushL(int64_t(1) << 40).Conv(VM_INT64, VM_VARIABLE); break;
    case 'T':
        PushV(main, -5, kNoIndex | 100000);
        PushV(main, -5, kNoIndex | 100001);
        main.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE);
        break;
    default: FAIL() << "no argument kind " << kind;
    }
}

// A call's arguments of every kind mix, in line and over an int32 item: a
// text a global holds too loses one reference, a joined text (the last
// reference) and an array go through the general release, and a shared
// text after them is let go once, not twice.
TEST_F(VMCallsTest, BuiltinArgumentsOfMixedKindsAreEachReleasedOnce)
{
    const int kinds = Builtin_Register("kinds_of", [](RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
        // Each argument as a digit: 1 a text, 2 an array, 0 anything else.
        double digits = 0;
        for (int i = 0; i < argc; ++i) digits = digits * 10 + (args[i].Kind() == VALUE_STRING ? 1 : args[i].Kind() == VALUE_ARRAY ? 2 : 0);
        *result = RValue_MakeReal(digits);
    }, BuiltinArgs(0), 0) - 1;
    Thing globals;
    SetArgumentGlobals(globals);
    const RValueString* first = globals.slots[0].pString;
    const RValueString* second = globals.slots[1].pString;
    const RValueArray* array = globals.slots[2].pArray;
    const int32_t array_refs = array->refCount;
    // S: g0 (shared text), T: g0 + g1 (a joined text), A: g2 (array), R: a real.
    struct Case {
        const char* args;  // pushed last first, so the first is args[0]
        double digits;
    };
    const Case cases[] = {{"SR", 10},   {"SAR", 120},    {"RTS", 11},  {"STA", 112},
                          {"A", 2},     {"T", 1},        {"SSTSA", 11112}, {"RRRRS", 1}};
    for (const Case& c : cases) {
        for (bool over_int32 : {false, true}) {
            SCOPED_TRACE(std::string(c.args) + (over_int32 ? " over an int32" : ""));
            Code main;
            if (over_int32) main.PushInt(5);
            const int n = int(std::strlen(c.args));
            for (int i = n - 1; i >= 0; --i) {
                PushArgumentOfKind(main, c.args[i]);
            }
            Call(main, uint32_t(kinds), n);
            if (over_int32) main.Binary(OP_ADD, VM_INT32, VM_VARIABLE);
            main.Ret(VM_VARIABLE);
            RunInEveryForm(main, [](bool, VMBuffer*) {}, [&](const RValue& result) {
                EXPECT_EQ(result.val, c.digits + (over_int32 ? 5 : 0));
                EXPECT_EQ(first->refCount, 1);
                EXPECT_EQ(second->refCount, 1);
                EXPECT_EQ(array->refCount, array_refs);
            });
        }
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A built-in that keeps every argument it is given (as a list or a global
// would) holds each after the call: the release of 0 to 16 arguments of
// every kind, in line and over an int32 item, takes only the call's own
// references. A fresh array or a joined text then lives in the keeper alone.
TEST_F(VMCallsTest, ArgumentsABuiltinKeepsOutliveTheCall)
{
    static std::vector<RValue> kept;
    const int keep = Builtin_Register("keep_all", [](RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
        for (int i = 0; i < argc; ++i) {
            RValue copy;
            copy.CopyFrom(args[i]);
            kept.push_back(copy);
        }
        *result = RValue_MakeReal(argc);
    }, BuiltinArgs(0), 0) - 1;
    const int fresh = Builtin_Register("fresh_array", [](RValue* result, CInstance*, CInstance*, int, RValue*) {
        *result = RValue_MakeUndefined();
        RValue element = RValue_MakeReal(9);
        RValue_ArraySet(result, &element, 0);
    }, 0, 0) - 1;
    Thing globals;
    SetArgumentGlobals(globals);
    const RValueString* shared = globals.slots[0].pString;
    const RValueArray* array = globals.slots[2].pArray;
    const int32_t array_refs = array->refCount;
    // S a shared text, T a joined text, A the global array, F a fresh array,
    // R a real, L an int64.
    const char* const kinds = "STAFRLSFTA";
    for (int n = 0; n <= 16; ++n) {
        for (bool over_int32 : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (over_int32 ? " over an int32" : ""));
            Code main;
            if (over_int32) main.PushInt(5);
            int texts = 0, arrays = 0;
            for (int i = n - 1; i >= 0; --i) {
                const char kind = kinds[(i * 7 + n) % 10];
                texts += kind == 'S';
                arrays += kind == 'A';
                if (kind == 'F') Call(main, uint32_t(fresh), 0);
                else PushArgumentOfKind(main, kind);
            }
            Call(main, uint32_t(keep), n);
            if (over_int32) main.Binary(OP_ADD, VM_INT32, VM_VARIABLE);
            main.Ret(VM_VARIABLE);
            RunInEveryForm(main, [](bool, VMBuffer*) {}, [&](const RValue& result) {
                EXPECT_EQ(result.val, n + (over_int32 ? 5 : 0));
                ASSERT_EQ(kept.size(), size_t(n));
                EXPECT_EQ(shared->refCount, 1 + texts);
                EXPECT_EQ(array->refCount, array_refs + arrays);
                for (const RValue& value : kept) {
                    if (value.Kind() == VALUE_STRING && value.pString != shared) {
                        EXPECT_EQ(value.pString->refCount, 1);
                    }
                    if (value.Kind() == VALUE_ARRAY && value.pArray != array) {
                        EXPECT_EQ(value.pArray->refCount, 1);
                        EXPECT_EQ(value.pArray->rows[0].elements[0].val, 9);
                    }
                }
                for (RValue& value : kept) RValue_Free(&value);
                kept.clear();
                EXPECT_EQ(shared->refCount, 1);
                EXPECT_EQ(array->refCount, array_refs);
            });
        }
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A built-in that writes into its array argument, which a global holds
// too, writes a copy (the global's array stays as it was); the copy its
// argument then owns goes with the argument's release, once.
TEST_F(VMCallsTest, ABuiltinWritingItsArrayArgumentWritesACopyThatGoesWithTheCall)
{
    const int write = Builtin_Register("write_first", [](RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
        RValue nine = RValue_MakeReal(9);
        RValue_ArraySet(&args[0], &nine, 0);
        *result = RValue_MakeReal(args[0].pArray->rows[0].elements[0].val * 10 + argc);
    }, BuiltinArgs(1), 0) - 1;
    Thing globals;
    SetArgumentGlobals(globals);
    const RValueString* text = globals.slots[0].pString;
    const RValueArray* array = globals.slots[2].pArray;
    const int32_t array_refs = array->refCount;
    for (int n : {1, 3}) {
        for (bool over_int32 : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (over_int32 ? " over an int32" : ""));
            Code main;
            if (over_int32) main.PushInt(5);
            for (int i = n - 1; i > 0; --i) PushV(main, -5, kNoIndex | 100000);
            PushV(main, -5, kNoIndex | 100002);
            Call(main, uint32_t(write), n);
            if (over_int32) main.Binary(OP_ADD, VM_INT32, VM_VARIABLE);
            main.Ret(VM_VARIABLE);
            RunInEveryForm(main, [](bool, VMBuffer*) {}, [&](const RValue& result) {
                EXPECT_EQ(result.val, 90 + n + (over_int32 ? 5 : 0));
                EXPECT_EQ(globals.slots[2].pArray, array);
                EXPECT_EQ(array->rows[0].elements[0].val, 1);
                EXPECT_EQ(array->refCount, array_refs);
                EXPECT_EQ(text->refCount, 1);
            });
        }
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// An owned pointer that notes the machine stack's depth it is released at.
struct DepthProbe final : OwnedPointee {
    ~DepthProbe() override
    {
        const auto at = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        lowest = std::min(lowest, at);
        highest = std::max(highest, at);
        ++released;
    }
    static inline uintptr_t lowest = UINTPTR_MAX, highest = 0;
    static inline int released = 0;
};

// Arguments that each need the full release (owned pointers here) are let
// go at one depth of the machine stack, not one level deeper for each: a
// call of many would otherwise overflow a thread's stack.
TEST_F(VMCallsTest, ArgumentsEachNeedingTheFullReleaseAreReleasedAtOneDepth)
{
    const int probe = Builtin_Register("owned_probe", [](RValue* result, CInstance*, CInstance*, int, RValue*) {
        result->kind = VALUE_PTR;
        result->flags = FLAG_OWNED_PTR;
        result->pOwned = new DepthProbe;
    }, 0, 0) - 1;
    const int count = Builtin_Register("count_args", [](RValue* result, CInstance*, CInstance*, int argc, RValue*) {
        *result = RValue_MakeReal(argc);
    }, BuiltinArgs(0), 0) - 1;
    constexpr int kArguments = 2000;
    for (bool over_int32 : {false, true}) {
        SCOPED_TRACE(over_int32 ? "over an int32" : "in line");
        Code main;
        if (over_int32) main.PushInt(5);
        for (int i = 0; i < kArguments; ++i) Call(main, uint32_t(probe), 0);
        Call(main, uint32_t(count), kArguments);
        if (over_int32) main.Binary(OP_ADD, VM_INT32, VM_VARIABLE);
        main.Ret(VM_VARIABLE);
        RunInEveryForm(main, [](bool, VMBuffer*) {}, [&](const RValue& result) {
            EXPECT_EQ(result.val, kArguments + (over_int32 ? 5 : 0));
            EXPECT_EQ(DepthProbe::released, kArguments);
            // One level deeper for each would spread them over tens of
            // kilobytes; a few frames' difference is all one depth allows.
            EXPECT_LT(DepthProbe::highest - DepthProbe::lowest, 4096u);
            DepthProbe::lowest = UINTPTR_MAX;
            DepthProbe::highest = 0;
            DepthProbe::released = 0;
        });
    }
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(VMCallsTest, LineDirectivesNameTheActionAndCountTheLines)
{
    ErrorServices services;
    services.interpreterPosition = VM_InterpreterPosition;
    Error_SetServices(services);
    struct Case {
        const char* name;
        const char* source;
        const char* heading;
        const char* at;
        const char* level;
    };
    // The read of the unset local sits on the fourth line of each text.
    const Case cases[] = {
        {"zkl_Object_obj_test_Create_0", "first\nsecond\nthird\nx = y + 1;\n", "action number 1\n",
         " at zkl_Object_obj_test_Create_0 (line 4) - x = y + 1;\n", "called from - zkl_Object_obj_test_Create_0 (line 3)\n"},
        {"obj_test_events", "first\n#line zkl_Object_obj_test_Create_7 20\nthird\nx = y + 1;\n", "action number 7\n",
         " at zkl_Object_obj_test_Create_7 (line 21) - x = y + 1;\n", "called from - obj_test_events (line 20)\n"},
    };
    for (const Case& c : cases) {
        Errors().clear();
        Error_State().suppressed = false;  // each case's report is shown
        g_entries.clear();
        g_entry_names.clear();
        g_line_tables.clear();
        Code code;
        code.PushD(0).W(Op(0x9E, VM_DOUBLE));
        PushV(code, -7, kNoIndex | 100003);
        code.Ret(VM_VARIABLE);
        const size_t position = std::string(c.source).find("x = y");
        Entry(c.name, code, {0, 0, 16, uint32_t(position)});
        LoadScripts({c.name});
        Script_Get(0)->code->sourceText = c.source;
        Code main;
        Call(main, FUNCTION_ID_SCRIPT_BASE, 0);
        main.Ret(VM_VARIABLE);
        ExpectFatal expect("not set before reading it");
        Run(main);
        ASSERT_EQ(Errors().size(), 1u) << c.name;
        const std::string report = Error_LastText();
        EXPECT_NE(report.find(c.heading), std::string::npos) << report;
        EXPECT_NE(report.find(c.at), std::string::npos) << report;
        EXPECT_NE(report.find(c.level), std::string::npos) << report;
        Script_FreeAll();
    }
}

TEST_F(VMCallsTest, OwnersAndOffsetZeroScriptsOfTheObjectRuntime)
{
    // Two scripts share one block; the second starts at offset 4, past a branch.
    Code block;
    block.Branch(0xB6, 5).PushD(7).W(Op(0x9E, VM_DOUBLE)).W(Op(0x9D));
    Entry("scr_main", block);
    Entry("scr_other", Code().W(Op(0x9D)));
    LoadScripts({"scr_main", "scr_other"});
    EXPECT_STREQ(Script_FindOwner("scr_main"), "scr_main");
    EXPECT_EQ(Script_FindOwner("scr_nothing"), nullptr);
    // Sharing: the second script's entry points into the first's buffer.
    CCode* fn = Script_Get(1)->code;
    const VMBuffer* shared = Script_Get(0)->code->code;
    VMBuffer* saved = fn->code;
    fn->code = const_cast<VMBuffer*>(shared);
    fn->codeOffset = 4;
    EXPECT_STREQ(Script_FindOwner("scr_other"), "scr_main");
    // Entered at its offset it runs on its own stack depth.
    Code main;
    Call(main, FUNCTION_ID_SCRIPT_BASE + 1, 0);
    main.Ret(VM_VARIABLE);
    EXPECT_EQ(Run(main).val, 0.0);
    EXPECT_TRUE(Errors().empty());
    fn->code = saved;
    fn->codeOffset = 0;

    // In the object runtime, Prepare runs offset-0 scripts once in index order.
    static std::vector<int> order;
    order.clear();
    const int mark = Builtin_Register("mark", [](RValue*, CInstance*, CInstance*, int, RValue* args) {
        order.push_back(int(args[0].val));
    }, 1, 0) - 1;
    g_entries.clear();
    g_entry_names.clear();
    for (int i = 0; i < 3; ++i) {
        Code c;
        c.PushD(i).Conv(VM_DOUBLE, VM_VARIABLE);
        Call(c, uint32_t(mark), 1);
        c.Ret(VM_VARIABLE);  // popz.v would need the object layer, absent here
        Entry("scr_def" + std::to_string(i), c);
    }
    ObjectRuntime_SetOn(true);
    LoadScripts({"scr_def0", "scr_def1", "scr_def2"});
    ObjectRuntime_SetOn(false);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// Hostile: hand-made bodies at and past the form's edges, each called with
// Reals, with a text where it reads one (or only into a dead local), and
// with many arguments; both dispatches give the same reports, kinds and
// bits, and every text given comes back to its one reference.
TEST_F(VMCallsTest, HostileStraightLineEdgesAnswerAsEnteredOnes)
{
    struct Body {
        const char* name;
        Code code;
    };
    std::vector<Body> bodies;
    const auto body = [&](const char* name, const std::function<void(Code&)>& make) {
        Code c;
        make(c);
        bodies.push_back({name, c});
    };
    // An argument read only into a local no one reads.
    body("dead_argument", [](Code& c) {
        PopLocal(Mul(PushArg(PushArg(c, 0), 0)), 0);
        Add(PushArg(PushArg(c, 1), 1)).Ret(VM_VARIABLE);
    });
    // A local written and never read, another written twice.
    body("twice_and_dead", [](Code& c) {
        PopLocal(Add(PushArg(PushArg(c, 0), 1)), 0);
        PopLocal(Sub(PushArg(PushArg(c, 1), 0)), 1);
        PopLocal(Mul(PushLocal(PushLocal(c, 1), 1)), 1);
        Sub(PushLocal(PushArg(c, 2), 1)).Ret(VM_VARIABLE);
    });
    // return x, x an operator's result.
    body("return_local", [](Code& c) {
        PopLocal(Sub(PushArg(PushArg(c, 1), 0)), 3);
        PushLocal(c, 3).Ret(VM_VARIABLE);
    });
    // return x, x an argument.
    body("return_local_argument", [](Code& c) {
        PopLocal(PushArg(c, 1), 3);
        PushLocal(c, 3).Ret(VM_VARIABLE);
    });
    // x = a0 - 7 (an int32 on top), y = 7 - a1 (an int32 below), return x - y.
    body("int_constants", [](Code& c) {
        PushArg(c, 0).PushInt(7).Binary(OP_SUB, VM_VARIABLE, VM_INT32);
        PopLocal(c, 0);
        c.PushInt(-7);
        PushArg(c, 1).Binary(OP_SUB, VM_INT32, VM_VARIABLE);
        PopLocal(c, 1);
        Sub(PushLocal(PushLocal(c, 0), 1)).Ret(VM_VARIABLE);
    });
    // The last argument of 64 only.
    body("argument_63", [](Code& c) {
        PopLocal(Add(PushArg(PushArg(c, 63), 63)), 0);
        PushLocal(c, 0).PushD(1).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE).Ret(VM_VARIABLE);
    });
    // Eight arguments, then nine (no local: past a pure expression's length).
    for (int n : {8, 9}) {
        body(n == 8 ? "eight_arguments" : "nine_arguments", [n](Code& c) {
            PushArg(c, 0);
            for (int i = 1; i < n; ++i) Add(PushArg(c, uint32_t(i)));
            c.Ret(VM_VARIABLE);
        });
    }
    // Eight constants, then nine.
    for (int n : {8, 9}) {
        body(n == 8 ? "eight_constants" : "nine_constants", [n](Code& c) {
            PushArg(c, 0);
            for (int i = 0; i < n; ++i) c.PushD(i + 0.25).Binary(i % 2 ? OP_SUB : OP_ADD, VM_VARIABLE, VM_DOUBLE);
            PopLocal(c, 0);
            Mul(PushLocal(PushArg(c, 1), 0)).Ret(VM_VARIABLE);
        });
    }
    // Eleven operators (24 instructions), then ten with a local.
    for (int n : {11, 10}) {
        body(n == 11 ? "eleven_operators" : "ten_operators_local", [n](Code& c) {
            if (n == 10) PopLocal(PushArg(c, 2), 0);
            PushArg(c, 0);
            for (int i = 0; i < n; ++i) {
                if (n == 10 && i == 5) PushLocal(c, 0);
                else PushArg(c, uint32_t(i % 3));
                if (i % 3 == 0) Add(c);
                else if (i % 3 == 1) Sub(c);
                else Mul(c);
            }
            c.Ret(VM_VARIABLE);
        });
    }
    // 24 instructions with the return, then 25.
    for (int n : {24, 25}) {
        body(n == 24 ? "twenty_four" : "twenty_five", [n](Code& c) {
            // pop, push, then (push op) pairs, ret: 3 + 2k (+1 pad).
            int insns = 0;
            PopLocal(Add(PushArg(PushArg(c, 0), 1)), 0), insns += 4;
            PushLocal(c, 0), ++insns;
            const bool odd = (n - insns - 1) % 2 != 0;
            if (odd) PopLocal(PushArg(c, 2), 1), PushLocal(c, 1), Add(c), insns += 3;
            while (insns + 1 < n) Sub(PushArg(c, 3)), insns += 2;
            c.Ret(VM_VARIABLE);
        });
    }
    // Four locals written, then a fifth slot (past the four the script has).
    body("four_locals", [](Code& c) {
        for (uint32_t k = 0; k < 4; ++k) PopLocal(Add(PushArg(PushArg(c, k), 0)), k);
        Add(Add(Add(PushLocal(PushLocal(PushLocal(PushLocal(c, 0), 1), 2), 3)))).Ret(VM_VARIABLE);
    });
    // Five locals (the script given eight slots below).
    body("five_locals", [](Code& c) {
        for (uint32_t k = 0; k < 5; ++k) PopLocal(Add(PushArg(PushArg(c, k % 2), 0)), k);
        Add(PushLocal(PushLocal(c, 0), 4)).Ret(VM_VARIABLE);
    });
    body("fifth_slot", [](Code& c) {
        PopLocal(Add(PushArg(PushArg(c, 0), 1)), 4);
        Add(PushArg(PushLocal(c, 4), 0)).Ret(VM_VARIABLE);
    });
    // Short and full int32 constants on top of an operator.
    body("int32_constants", [](Code& c) {
        PushArg(c, 0).PushI(-5).Binary(OP_MUL, VM_VARIABLE, VM_INT32);
        PopLocal(c, 1);
        PushLocal(c, 1).PushInt(INT32_MIN).Binary(OP_SUB, VM_VARIABLE, VM_INT32);
        PushArg(c, 1).PushInt(INT32_MAX).Binary(OP_ADD, VM_VARIABLE, VM_INT32);
        Mul(c).Ret(VM_VARIABLE);
    });
    // Operators of two constants: a double (no variable) where the body
    // returns or keeps it.
    body("double_item_returned", [](Code& c) {
        PopLocal(Add(PushArg(PushArg(c, 0), 1)), 0);
        c.PushD(2.5).PushI(3).Binary(OP_SUB, VM_DOUBLE, VM_INT32).Ret(VM_VARIABLE);
    });
    body("double_item_kept", [](Code& c) {
        c.PushD(2.5).PushD(4).Binary(OP_MUL, VM_DOUBLE, VM_DOUBLE);
        PopLocal(c, 0);
        Add(PushArg(PushLocal(c, 0), 0)).Ret(VM_VARIABLE);
    });
    body("constant_kept", [](Code& c) {
        c.PushD(2.5);
        PopLocal(c, 0);
        Add(PushArg(PushLocal(c, 0), 0)).Ret(VM_VARIABLE);
    });
    // A local read, then written, then read.
    body("read_write_read", [](Code& c) {
        PopLocal(Add(PushArg(PushLocal(c, 2), 0)), 2);
        Add(PushArg(PushLocal(c, 2), 1)).Ret(VM_VARIABLE);
    });
    std::vector<std::string> names;
    for (const Body& b : bodies) Entry(b.name, b.code), names.push_back(b.name);
    LoadScripts(names);
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (std::string(bodies[i].name) == "five_locals") {
            ASSERT_EQ(Script_Get(int32_t(i))->code->code->ready, nullptr);
            Script_Get(int32_t(i))->code->code->locals = 8;
        }
    }
    for (size_t i = 0; i < bodies.size(); ++i) {
        // The form at every edge it has; one past each, the real call.
        static const std::set<std::string> kStraight = {"dead_argument", "twice_and_dead", "return_local", "argument_63",
                                                        "eight_arguments", "eight_constants", "eleven_operators",
                                                        "ten_operators_local", "twenty_four", "four_locals", "int32_constants"};
        EXPECT_EQ(VM_Prepare(Script_Get(int32_t(i))->code->code)->straight.span != 0, kStraight.count(bodies[i].name) != 0)
            << bodies[i].name;
    }
    HeldArguments held;
    static const error_sink::Pattern kErrors{"^(Do[A-Z][a-z]+ :|Push :: |Invalid byte code|Variable .* not set before reading it|undefined value|.*argument)"};
    error_sink::AllowFatal compared(kErrors);
    // Arguments: -1 main's text, -2 main's NaN, else the Real itself.
    const std::vector<std::pair<const char*, std::vector<double>>> calls = {
        {"reals", {1.5, -2.25, 3, 0.75, 5, 6, 7, 8, 9, 10}},
        {"text first", {-1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"text second", {1, -1, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"text last", {1, 2, 3, 4, 5, 6, 7, 8, -1}},
        {"nan", {-2, 2, -2, 4, 5, 6, 7, 8, 9, 10}},
        {"two", {1, 2}},
        {"64 texts but the last", {}},
    };
    for (size_t script = 0; script < bodies.size(); ++script) {
        for (const auto& [what_call, given] : calls) {
            std::vector<double> args = given;
            if (args.empty()) {
                args.assign(64, -1);
                args[63] = 2.5;
            }
            const std::string what = std::string(bodies[script].name) + ", " + what_call;
            Code main;
            for (size_t i = args.size(); i-- > 0;) {
                if (args[i] == -1) PushArg(main, 0);
                else if (args[i] == -2) PushArg(main, 1);
                else main.PushD(args[i]).Conv(VM_DOUBLE, VM_VARIABLE);
            }
            Call(main, FUNCTION_ID_SCRIPT_BASE + uint32_t(script), int(args.size()));
            PopV(main, -7, kNoIndex | 100000);
            PushV(main, -7, kNoIndex | 100000).Ret(VM_VARIABLE);
            std::vector<std::string> errors[2];
            RValue r[2];
            uint8_t form = 0;
            for (bool checked : {false, true}) {
                VMBuffer* buffer = main.Buffer();
                buffer->locals = 4;
                Errors().clear();
                VM_SetStackChecks(checked);
                r[checked] = RValue_MakeUndefined();
                VM_ExecBuffer(buffer, "main", nullptr, nullptr, &r[checked], nullptr, 4, held.values);
                VM_SetStackChecks(false);
                if (!checked) {
                    const VMProgram* program = VM_Prepare(buffer);
                    for (int32_t k = 0; k < program->count; ++k)
                        if (program->Insns()[k].op == VMOP_CALL_SCRIPT) form = program->Insns()[k].fast;
                }
                VMBuffer_Free(buffer);
                errors[checked] = Errors();
            }
            EXPECT_EQ(errors[0], errors[1]) << what;
            EXPECT_EQ(r[0].Kind(), r[1].Kind()) << what;
            uint64_t bits[2];
            std::memcpy(&bits[0], &r[0].val, 8);
            std::memcpy(&bits[1], &r[1].val, 8);
            if (r[0].Kind() == VALUE_REAL) {
                EXPECT_EQ(bits[0], bits[1]) << what << ": " << r[0].val << " " << r[1].val;
            }
            if (std::string(what_call) == "reals" && std::string(bodies[script].name) != "argument_63" &&
                VM_Prepare(Script_Get(int32_t(script))->code->code)->straight.span != 0) {
                EXPECT_EQ(form, VMOP_CALL_STRAIGHT) << what;
            }
            RValue_Free(&r[0]);
            RValue_Free(&r[1]);
            EXPECT_EQ(held.values[0].pString->refCount, 1) << what;
        }
    }
}

// Hostile: what the dispatch pair leaves out. A straight-line script's real
// calls (an operand that is no Real, too few arguments, script_execute)
// make a level under both dispatches; the locals each level ends with are
// the same under both (here every level's, none left out).
struct SeenLocals final : CInstanceBase {
    std::vector<RValue> slots;
    std::vector<RValue*> table;
    RValue* GetSlot(int32_t id) override { return id >= 0 && size_t(id) < slots.size() ? &slots[size_t(id)] : nullptr; }
    int32_t SlotCount() const override { return int32_t(slots.size()); }
    CInstanceBase* ScopeNext() const override { return nullptr; }
};
std::vector<std::string>* g_seen_locals = nullptr;
CInstanceBase* NewSeenLocals(int32_t count)
{
    auto* locals = new SeenLocals();
    RValue unset;
    unset.v64 = 0;
    unset.flags = 0;
    unset.kind = VALUE_UNSET;
    locals->slots.assign(size_t(count < 0 ? 0 : count), unset);
    locals->table.resize(locals->slots.size());
    for (size_t i = 0; i < locals->slots.size(); ++i) locals->table[i] = &locals->slots[i];
    locals->cells = locals->table.data();
    locals->cellCount = int32_t(locals->table.size());
    return locals;
}
void DisposeSeenLocals(CInstanceBase* base)
{
    auto* locals = static_cast<SeenLocals*>(base);
    std::string view;
    for (RValue& v : locals->slots) {
        if (v.Kind() == VALUE_UNSET) view += "unset ";
        else if (v.Kind() == VALUE_REAL) {
            uint64_t bits;
            std::memcpy(&bits, &v.val, 8);
            view += "real " + std::to_string(bits) + " ";
        } else if (v.Kind() == VALUE_STRING) view += std::string("text ") + v.pString->text + " ";
        else view += "kind " + std::to_string(v.Kind()) + " " + std::to_string(v.v64) + " ";
        RValue_Free(&v);
    }
    if (g_seen_locals != nullptr) g_seen_locals->push_back(view);
    delete locals;
}

TEST_F(VMCallsTest, HostileStraightLineRealCallsEndWithTheSameLocalsUnderBothDispatches)
{
    const std::function<uint32_t(uint32_t)> next = Drawing(4242);
    std::vector<std::string> names;
    for (int body = 0; body < 120; ++body) {
        const uint32_t statements = 1 + next(4);
        names.push_back("scr_l" + std::to_string(body));
        Entry(names.back(), DrawStraightLineBody(next, statements, [&] { return double(next(7)) - 2.5; }).code);
    }
    LoadScripts(names);
    VMHooks saved = VM_Hooks();
    VMHooks hooks = saved;
    hooks.newLocals = NewSeenLocals;
    hooks.disposeLocals = DisposeSeenLocals;
    VM_SetHooks(hooks);
    // main's held arguments: 0 a text, 1 a NaN, 2 an int64, 3 undefined.
    HeldArguments held;
    static const error_sink::Pattern kErrors{"^(Do[A-Z][a-z]+ :|Push :: |Invalid byte code|Variable .* not set before reading it|undefined value|.*argument)"};
    error_sink::AllowFatal compared(kErrors);
    const std::vector<std::pair<const char*, std::vector<double>>> calls = {
        {"reals", {1.5, -2.25, 3, 0.75}},
        {"an int64", {1.5, -1002, 3, 0.75}},
        {"an int64 first", {-1002, 2, 3, 4}},
        {"a text", {1, 2, -1000, 4}},
        {"a nan", {-1001, 2, 3, 4}},
        {"undefined", {1, 2, 3, -1003}},
        {"three", {1, 2, 3}},
    };
    int32_t straight = 0, compared_levels = 0;
    for (size_t script = 0; script < names.size(); ++script) {
        straight += VM_Prepare(Script_Get(int32_t(script))->code->code)->straight.span != 0;
        for (const auto& [what_call, args] : calls) {
            for (bool execute : {false, true}) {
                const std::string what = names[script] + ", " + what_call + (execute ? ", script_execute" : "");
                const Code main = CallInto(int(script), args, execute);
                std::vector<std::string> seen[2];
                std::vector<std::string> errors[2];
                RValue r[2];
                for (bool checked : {false, true}) {
                    VMBuffer* buffer = main.Buffer();
                    buffer->locals = 4;
                    Errors().clear();
                    g_seen_locals = &seen[checked];
                    VM_SetStackChecks(checked);
                    r[checked] = RValue_MakeUndefined();
                    VM_ExecBuffer(buffer, "main", nullptr, nullptr, &r[checked], nullptr, 4, held.values);
                    VM_SetStackChecks(false);
                    g_seen_locals = nullptr;
                    VMBuffer_Free(buffer);
                    errors[checked] = Errors();
                }
                EXPECT_EQ(errors[0], errors[1]) << what;
                EXPECT_EQ(r[0].Kind(), r[1].Kind()) << what;
                // The plain dispatch made no level where it worked the call out:
                // main's alone; else every level alike.
                if (seen[0].size() == seen[1].size()) {
                    EXPECT_EQ(seen[0], seen[1]) << what;
                    compared_levels += int32_t(seen[0].size());
                } else {
                    EXPECT_EQ(seen[0].size() + 1, seen[1].size()) << what;
                    EXPECT_EQ(seen[0].back(), seen[1].back()) << what;
                }
                RValue_Free(&r[0]);
                RValue_Free(&r[1]);
                EXPECT_EQ(held.values[0].pString->refCount, 1) << what;
            }
        }
    }
    VM_SetHooks(saved);
    // Enough of them straight-line, and real calls of them made levels.
    EXPECT_GT(straight, 30);
    EXPECT_GT(compared_levels, 1000);
}

}  // namespace
