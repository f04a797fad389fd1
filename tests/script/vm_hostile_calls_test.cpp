// Calls a game author may write against the call forms worked out at their
// call site: every kind of argument, odd stack depths, with-statements,
// breakpoints and switches mid-run, compared between the plain dispatch and
// the checked one (every instruction's own handler).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/profiling/profiler.h"
#include "core/system/code_epoch.h"
#include "core/system/console.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/code/script_host.h"
#include "script/code/script_object.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/global_variables.h"
#include "script/variables/variables.h"
#include "script/vm/vm_breakpoints.h"
#include "script/vm/vm_program.h"
#include "vm_test_support.h"

namespace hostile_calls {

using vmtest::Code;
using vmtest::Errors;
using vmtest::Call;
using vmtest::FourSlots;
using vmtest::Op;
using vmtest::PopV;
using vmtest::PushV;

// Or'ed with a variable's number to make the reference word that PushV and PopV take. The scope
// travels separately as their second argument: -13 for a script argument, -7 for a local and -6
// for a built-in in these tests.
constexpr uint32_t kNoIndex = VM_REF_NO_INDEX | VM_REF_SCOPE_IN_WORD;

using Thing = FourSlots;

// Looked up in SetUp, so code that uses them (RecursionEnd, or Push with Undefined) has to be
// built inside a test body, after registration.
uint32_t g_argc_id = 0, g_undef_id = 0;  // the built-ins' indexes
// This vector and the two after it run in parallel: slot i holds the words, name and local count
// of script i. They sit at namespace scope because the service lambdas in LoadScripts capture
// nothing and reach the entries through them.
std::vector<std::vector<uint32_t>> g_entries;
std::vector<std::string> g_names;
std::vector<int32_t> g_locals;

Code& PushArg(Code& c, uint32_t n) { return PushV(c, -13, kNoIndex | n); }

// Kinds of value an argument may be.
enum Kind { Real, Int32, Int64, Bool, String, Undefined };
const char* const kKindNames[] = {"real", "int32", "int64", "bool", "string", "undefined"};

// Pushes one argument and converts it to a variable, the form in which the calls here take their
// arguments. String and Undefined ignore the value: a string comes from data index 0, which the
// hook set in SetUp answers with "text".
Code& Push(Code& c, Kind kind, double value)
{
    switch (kind) {
    case Real: return c.PushD(value).Conv(VM_DOUBLE, VM_VARIABLE);
    // Clamps before the cast, because converting an out-of-range double to int32_t is undefined.
    // So -2^53 becomes INT32_MIN. A NaN would pass both tests unclamped, so callers must keep it
    // away from here and from the Int64 case.
    case Int32: return c.PushInt(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : int32_t(value)).Conv(VM_INT32, VM_VARIABLE);
    case Int64: return c.PushL(int64_t(value)).Conv(VM_INT64, VM_VARIABLE);
    case Bool: return c.PushBool(value != 0).Conv(VM_BOOL, VM_VARIABLE);
    case String: return c.W(Op(0xC0, VM_STRING)).W(0).Conv(VM_STRING, VM_VARIABLE);
    case Undefined: return PushV(c, -6, kNoIndex | g_undef_id);
    }
    return c;
}

// Turns a result into text that two runs can be compared by. The kind is part of the text, so a
// real 1 and an int32 1 count as different answers. Kinds outside the list show their number
// alone, not their contents.
std::string Text(const RValue& r)
{
    char buffer[64];
    switch (r.Kind()) {
    // Hex floats lose no bits: -0.0 prints apart from 0.0, and 2 - 1e-14 apart from 2, where a
    // short decimal form would hide the difference.
    case VALUE_REAL: std::snprintf(buffer, sizeof buffer, "real %a", r.val); return buffer;
    case VALUE_INT32: return "int32 " + std::to_string(r.v32);
    case VALUE_INT64: return "int64 " + std::to_string(r.v64);
    case VALUE_BOOL: return "bool " + std::to_string(r.val);
    case VALUE_STRING: return std::string("string ") + (r.pString != nullptr ? r.pString->text : "");
    default: return "kind " + std::to_string(r.Kind());
    }
}

struct VMHostileCallsTest : ::testing::Test {
    // A member rather than a local of LoadScripts, so the bytes handed to Script_Load outlive the
    // scripts, which TearDown frees before the fixture is destroyed.
    std::vector<uint8_t> file;

    void SetUp() override
    {
        vmtest::Start();
        g_entries.clear();
        g_names.clear();
        g_locals.clear();
        // Reports the argument count of the script that is running. RecursionEnd mixes it into its
        // result, so a call worked out at its site with the wrong argument frame shows up in the
        // answer.
        Variable_RegisterBuiltin("argument_count", [](CInstance*, int32_t, RValue* out) {
            *out = RValue_MakeReal(Script_Arguments().count);
            return true;
        }, nullptr);
        Variable_RegisterBuiltin("undef", [](CInstance*, int32_t, RValue* out) {
            *out = RValue_MakeUndefined();
            return true;
        }, nullptr);
        g_argc_id = uint32_t(Variable_FindBuiltin("argument_count"));
        g_undef_id = uint32_t(Variable_FindBuiltin("undef"));
        // Starts from the hooks already installed and replaces one of them, so the rest of the
        // test setup stays in force.
        VMHooks hooks = VM_Hooks();
        hooks.dataString = [](uint32_t) -> const char* { return "text"; };
        VM_SetHooks(hooks);
    }

    void TearDown() override
    {
        // Breakpoints name code buffers of the scripts, so they are dropped while those buffers
        // still exist. The scripts follow, before the code tables and services they were built
        // from are reset.
        VM_ClearBreakpoints();
        Script_FreeAll();
        Code_Reset();
        Code_SetByteCodeServices(ByteCodeServices{});
        Builtin_FreeAll();
        ScriptHost_Reset();
        Variable_BuiltIn_Free();
        Variable_SetGlobalObject(nullptr);
        vmtest::Stop();
    }

    // Queues a script for LoadScripts. Scripts are numbered in the order of these calls, and a
    // call site reaches number i as FUNCTION_ID_SCRIPT_BASE + i, so reordering the calls changes
    // which callee a test runs.
    static int Entry(const std::string& name, const Code& code, int32_t locals)
    {
        g_entries.push_back(code.words);
        g_names.push_back(name);
        g_locals.push_back(locals);
        return int(g_entries.size() - 1);
    }

    // Builds and prepares the queued entries. Call it after the last Entry: the built code keeps
    // c_str() pointers into g_names, and a later push_back could move those strings.
    void LoadScripts()
    {
        ByteCodeServices services;
        services.entryCount = [] { return int(g_entries.size()); };
        services.build = [](CCode* entry, int id) {
            const std::vector<uint32_t>& words = g_entries[size_t(id)];
            entry->code = VMBuffer_Create(reinterpret_cast<const uint8_t*>(words.data()), int32_t(words.size() * 4), true);
            entry->code->locals = g_locals[size_t(id)];
            entry->name = g_names[size_t(id)].c_str();
        };
        services.hasCode = [](const VMBuffer* code) { return code != nullptr && code->size > 0; };
        services.execute = VM_CodeExecute;
        Code_SetByteCodeServices(services);
        file = vmtest::ScriptChunk(g_names);
        ASSERT_TRUE(Script_Load(file.data(), file.size(), file.data(), file.size()));
        ASSERT_TRUE(Script_Prepare());
    }

    // The result, the reports and the branches taken of one run.
    static std::string RunText(const Code& code, bool checked, int32_t locals = 4)
    {
        Errors().clear();
        VM_SetStackChecks(checked);
        // The counter runs on from one run to the next, so the text carries the difference. It
        // catches a fast form that gets the right answer but accounts for its branches
        // differently.
        const uint32_t before = VM_BranchCount();
        VMBuffer* buffer = code.Buffer();
        buffer->locals = locals;
        RValue result = RValue_MakeUndefined();
        Thing self;
        VM_ExecBuffer(buffer, "main", Object_AsInstance(&self), nullptr, &result);
        VMBuffer_Free(buffer);
        VM_SetStackChecks(false);
        // The text is made before RValue_Free below, since a string result is read through its
        // pointer.
        std::string text = Text(result) + " after " + std::to_string(VM_BranchCount() - before) + " branches";
        for (const std::string& e : Errors()) text += " | " + e;
        RValue_Free(&result);
        return text;
    }
};

// scr_end(...): if (argument[a] < k) return argument[a];
//               return argument[a] + argument_count * 1000 (a level of its own).
Code RecursionEnd(uint32_t a, double k)
{
    Code c;
    // The branch distance is in words, counted from the branch itself: 24 + 4 * 4 = 40. It is
    // taken when the compare fails. With a = 0 and k = 2, scr_end(1) falls through and returns 1,
    // while scr_end(5) jumps and returns 5 + 1 * 1000 = 1005.
    PushArg(c, a).PushD(k).Set(VM_CMP_LT, VM_VARIABLE, VM_DOUBLE).Branch(0xB8, 4);  // 0, 8, 20, 24: to 40
    PushArg(c, a).Ret(VM_VARIABLE);                                                 // 28, 36
    PushArg(c, a);                                                                  // 40
    PushV(c, -6, kNoIndex | g_argc_id).PushD(1000).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE);
    return c.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
}

TEST_F(VMHostileCallsTest, ARecursionEndDecidedAtItsCallAnswersAsItsInstructionsForEveryArgument)
{
    // Callees reading argument 0 and argument 1, without locals (level
    // calls) and with them.
    Entry("scr_end0", RecursionEnd(0, 2), 0);
    Entry("scr_end1", RecursionEnd(1, 2), 0);
    Entry("scr_end0_locals", RecursionEnd(0, 2), 2);
    // Constants the compare meets at its edges.
    Entry("scr_end_nan", RecursionEnd(0, std::nan("")), 0);
    Entry("scr_end_inf", RecursionEnd(0, INFINITY), 0);
    Entry("scr_end_minus_zero", RecursionEnd(0, -0.0), 0);
    LoadScripts();
    // The comparisons below mean something only if the callee's opening compare and branch were
    // joined into this one form. Should the preparation stop choosing it, the test ends here
    // instead of passing on plain instructions.
    for (int script = 0; script < 6; ++script)
        ASSERT_EQ(VM_Prepare(Script_Get(script)->code->code)->Insns()[0].fast, VMOP_ARG_K_CMP_BR) << script;
    const double big = 9007199254740993.0;  // 2^53 + 1 as a double rounds
    // Values close under 2 would show a tolerance applied in one dispatch and not in the other.
    // The signed zeros and tiny numbers do the same for the -0.0 constant, and the NaN and
    // infinities meet the constants of their own sort.
    const double values[] = {1, 2, 1.9999999999, 2 - 1e-14, 2 - 1e-5, 2 - 2e-5, -0.0, 0.0, -1e-300, std::nan(""), INFINITY, -INFINITY, big, -big,
                             std::numeric_limits<double>::denorm_min(), 1e300};
    // What lies on the stack beneath the arguments. One to three int32 items shift the arguments
    // by 4, 8 or 12 bytes, so a call form that assumes a fixed alignment or an otherwise empty
    // stack gives itself away.
    struct Below {
        const char* name;
        int int32s;  // 4-byte items under the arguments
        bool with;   // the call inside a with-statement over self
    };
    const Below belows[] = {{"nothing", 0, false}, {"one int32", 1, false}, {"two int32", 2, false},
                            {"three int32", 3, false}, {"with", 0, true}, {"with and one int32", 1, true}};
    int compared = 0;
    // Some combinations are meant to fail, such as a script reading an argument that was not
    // passed. Within this object's scope those errors are collected in Errors() and compared as
    // part of the text.
    error_sink::AllowFatal allowed(vmtest::kComparedErrors);
    for (int script : {0, 1, 2, 3, 4, 5}) {
        // With n = 0, or n = 1 for scr_end1, the tested argument is not passed at all, and the
        // callee's first read is of a missing argument.
        for (int n : {0, 1, 2, 3}) {
            for (Kind kind : {Real, Int32, Int64, Bool, String, Undefined}) {
                for (double v : values) {
                    // Keeps the other kinds to three values, which also keeps NaN and the
                    // infinities away from the integer casts in Push. That leaves 16 + 5 * 3 = 31
                    // kind and value pairs, so 6 * 4 * 31 * 6 * 2 = 8928 programs, each run twice.
                    if (kind != Real && v != 1 && v != 2 && v != -big) continue;
                    for (const Below& below : belows) {
                        for (Kind other : {Real, String}) {
                            // The tested argument is argument (script == 1 ? 1 : 0); the others are `other`.
                            Code main;
                            for (int i = 0; i < below.int32s; ++i) main.PushInt(7 + i);
                            if (below.with) main.PushInt(-1).W((0xBAu << 24) | 0);  // with (self), patched below
                            // Position of the with-statement's opening word, for the patch below.
                            // It has meaning only when below.with is set.
                            const size_t with_at = main.words.size() - 1;
                            const uint32_t tested = script == 1 ? 1 : 0;
                            // Arguments are pushed last to first, so argument 0 ends up on top of
                            // the stack.
                            for (int i = n - 1; i >= 0; --i) {
                                if (uint32_t(i) == tested) Push(main, kind, v);
                                else Push(main, other, 3);
                            }
                            Call(main, FUNCTION_ID_SCRIPT_BASE + uint32_t(script), n);
                            // The same call twice, the second one resolved.
                            PopV(main, -7, kNoIndex | 100000);
                            for (int i = n - 1; i >= 0; --i) {
                                if (uint32_t(i) == tested) Push(main, kind, v);
                                else Push(main, other, 3);
                            }
                            Call(main, FUNCTION_ID_SCRIPT_BASE + uint32_t(script), n);
                            PopV(main, -7, kNoIndex | 100001);
                            if (below.with) {
                                const size_t popenv_at = main.words.size();
                                // The closing word jumps back to the word after the opening one,
                                // its negative distance cut to 23 bits, and the opening word jumps
                                // forward to the closing one. With the opening at word 3 and the
                                // closing at word 13, the distances are -9 and 10.
                                main.W((0xBBu << 24) | (uint32_t(-int32_t(popenv_at - with_at - 1)) & 0x7FFFFF));
                                main.words[with_at] = (0xBAu << 24) | uint32_t(popenv_at - with_at);
                            }
                            // Removes the int32 items only now, after both calls have run above
                            // them.
                            for (int i = 0; i < below.int32s; ++i) main.W(Op(0x9E, VM_INT32));  // popz
                            PushV(main, -7, kNoIndex | 100000);
                            PushV(main, -7, kNoIndex | 100001);
                            main.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
                            const std::string plain = RunText(main, false);
                            const std::string checked = RunText(main, true);
                            EXPECT_EQ(plain, checked) << "script " << script << " n " << n << " " << kKindNames[kind] << " "
                                                      << v << " below " << below.name << " others "
                                                      << kKindNames[other];
                            ++compared;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 0);
    // The plain runs reached the level call's decided form.
    Code once;
    Push(once, Real, 5);
    Call(once, FUNCTION_ID_SCRIPT_BASE, 1);
    Push(once, Real, 1);
    Call(once, FUNCTION_ID_SCRIPT_BASE, 1);
    once.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
    VMBuffer* buffer = once.Buffer();
    RValue r = RValue_MakeUndefined();
    VM_ExecBuffer(buffer, "main", nullptr, nullptr, &r);
    EXPECT_EQ(r.val, 1006.0);
    // Looked at after the run, because the call forms are worked out at their call sites, and
    // before VMBuffer_Free. Both calls must have taken the level form; otherwise the comparisons
    // above would not have covered it.
    const VMProgram* program = VM_Prepare(buffer);
    int levels = 0;
    for (int32_t i = 0; i < program->count; ++i) levels += program->Insns()[i].fast == VMOP_CALL_LEVEL;
    EXPECT_EQ(levels, 2);
    VMBuffer_Free(buffer);
}

// scr_fib(n): if (n < 2) return n; poke(); return scr_fib(n - 1) + scr_fib(n - 2).
Code PokingFib(uint32_t poke)
{
    Code c;
    PushArg(c, 0).PushD(2).Set(VM_CMP_LT, VM_VARIABLE, VM_DOUBLE).Branch(0xB8, 4);  // 0, 8, 20, 24: to 40
    PushArg(c, 0).Ret(VM_VARIABLE);                                                 // 28, 36
    Call(c, poke, 0).W(Op(0x9E, VM_VARIABLE));                                      // 40, 48
    PushArg(c, 0).PushD(1).Binary(OP_SUB, VM_VARIABLE, VM_DOUBLE);
    Call(c, FUNCTION_ID_SCRIPT_BASE, 1);
    PushArg(c, 0).PushD(2).Binary(OP_SUB, VM_VARIABLE, VM_DOUBLE);
    Call(c, FUNCTION_ID_SCRIPT_BASE, 1);
    return c.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE);
}

int g_pokes = 0;
int g_stops = 0;
std::vector<int> g_stop_depths;

TEST_F(VMHostileCallsTest, SwitchesFlippedInsideARecursionLeaveItAnsweringAsItsInstructions)
{
    // Inside the recursion, at its n-th non-end level: a trace, the
    // profiler, breakpoints in the callee (at its start, inside its first
    // form, at the branch's target) armed and disarmed, the code epoch
    // coming round. Each schedule runs under both dispatches.
    const int poke = Builtin_Register("poke", [](RValue* result, CInstance*, CInstance*, int, RValue*) {
        *result = RValue_MakeReal(0);
        // For n = 16 the recursion pokes 1596 times, once for each level with n >= 2. The schedule
        // of 40 therefore runs 39 times in full and a last time up to step 36, each round meeting
        // other depths.
        const int at = ++g_pokes;
        VMBuffer* callee = Script_Get(0)->code->code;
        switch (at % 40) {
        case 3: VM_Settings().trace = true; break;
        case 6: VM_Settings().trace = false; break;
        case 9:
            Profiler().Init(nullptr, 0, false, ProfilerNames());
            Profiler().SetEnabled(true);
            Profiler().FrameStart();
            break;
        case 12: Profiler().SetEnabled(false); break;
        case 15: VM_AddBreakpoint(callee, 40, 0, nullptr); VM_ArmBreakpoints(); break;
        // Added while breakpoints are already armed, so this step has no arming call, unlike steps
        // 15, 24 and 33.
        case 18: VM_AddBreakpoint(callee, 28, 0, nullptr); break;
        case 21: VM_DisarmBreakpoints(); break;
        case 24: VM_AddBreakpoint(callee, 0, 0, nullptr); VM_ArmBreakpoints(); break;
        case 27: VM_ClearBreakpoints(); break;
        // Puts the counter at its top value so that the very next epoch has to wrap, with resolved
        // calls still active further up the recursion.
        case 30: g_code_epoch = UINT32_MAX; Code_NewEpoch(); break;
        case 33: VM_AddBreakpoint(callee, 36, 0, nullptr); VM_ArmBreakpoints(); break;
        case 36: VM_ClearBreakpoints(); break;
        default: break;
        }
    }, 0, 0) - 1;
    Entry("scr_fib", PokingFib(uint32_t(poke)), 0);
    LoadScripts();
    VMBreakHooks hooks;
    hooks.connected = [] { return true; };
    // Returns at once, so a stop is recorded and the run goes on. Depth and position share one
    // number: depth 5 at position 40 gives 5040. The callee is far shorter than 1000 bytes, so the
    // two parts cannot overlap.
    hooks.waitWhilePaused = [] {
        ++g_stops;
        g_stop_depths.push_back(VM_TotalDepth(VM_CurrentFrame()) * 1000 + VM_CurrentFrame()->pc);
    };
    VM_SetBreakHooks(hooks);
    for (int32_t locals : {0, 3}) {
        // The callee uses no locals; the count only decides which kind of call its sites get. It
        // changes after loading, so a new epoch follows to keep call forms worked out for the old
        // count from being used again.
        Script_Get(0)->code->code->locals = locals;
        Code_NewEpoch();
        std::string seen[2];
        std::vector<int> depths[2];
        for (bool checked : {false, true}) {
            g_pokes = 0, g_stops = 0;
            g_stop_depths.clear();
            VM_ClearBreakpoints();
            Code main;
            Push(main, Real, 16);
            Call(main, FUNCTION_ID_SCRIPT_BASE, 1);
            main.Ret(VM_VARIABLE);
 seen[checked] = RunText(main, checked);
            // Two runs with the same answer but a missed stop or an extra poke must still differ,
            // so both counts join the text.
            seen[checked] += " stops " + std::to_string(g_stops) + " pokes " + std::to_string(g_pokes);
            depths[checked] = g_stop_depths;
            // Resets the switches whatever step the schedule ended on, so the checked run starts
            // from the same state as the plain one.
            VM_ClearBreakpoints();
            VM_Settings().trace = false;
            Profiler().SetEnabled(false);
        }
        EXPECT_EQ(seen[0], seen[1]) << "locals " << locals;
        EXPECT_EQ(depths[0], depths[1]) << "locals " << locals;
    }
}

TEST_F(VMHostileCallsTest, ARecursionEndAtTheDepthLimitOverflowsAsItsInstructionsDo)
{
    // scr_down(n): if (n < 1) return n; return scr_down(n - 1) + 1. Its last
    // call makes no level where it is worked out at its site, yet the depth
    // limit counts it as the instructions do; the stack block grows on the way.
    Code down;
    // The last call, with n = 0, returns 0 and each level above it adds 1, so scr_down(n) answers
    // n after n + 1 calls.
    PushArg(down, 0).PushD(1).Set(VM_CMP_LT, VM_VARIABLE, VM_DOUBLE).Branch(0xB8, 4);  // to 40
    PushArg(down, 0).Ret(VM_VARIABLE);
    PushArg(down, 0).PushD(1).Binary(OP_SUB, VM_VARIABLE, VM_DOUBLE);
    Call(down, FUNCTION_ID_SCRIPT_BASE, 1);
    down.PushD(1).Binary(OP_ADD, VM_VARIABLE, VM_DOUBLE).Ret(VM_VARIABLE);
    Entry("scr_down", down, 0);
    LoadScripts();
    auto main = [](double n) {
        Code c;
        Push(c, Real, n);
        Call(c, FUNCTION_ID_SCRIPT_BASE, 1);
        return c.Ret(VM_VARIABLE);
    };
    for (bool checked : {false, true}) {
        // The deepest run that still fits. 0x1.fff8p+13 is 16383, the n passed in, and 16384 is
        // also the number of scr_down calls, from n = 16383 down to 0.
        EXPECT_EQ(RunText(main(VM_MAX_CALL_DEPTH - 1), checked), "real 0x1.fff8p+13 after 16384 branches") << checked;
        // One more level must overflow. EXPECT_EXIT runs the block in a child process, so neither
        // the exit nor the headless setting reaches this one, and it matches the message against
        // the child's error output. No AllowFatal is in force here, so the error does end the
        // process.
        EXPECT_EXIT(
            {
                Console_Settings().headless = true;
                RunText(main(VM_MAX_CALL_DEPTH), checked);
            },
            ::testing::ExitedWithCode(ERROR_STATUS_RUNTIME), "Stack overflow detected - scr_down");
    }
}

TEST_F(VMHostileCallsTest, CallsNestedInCallsArgumentsOverOddDepthsAnswerAsTheirInstructions)
{
    // scr_pure(a, b) = a * 2 + b (one expression, worked out at its site);
    // scr_level(a, b): a level without locals; scr_locals(a, b): one with.
    Code pure;
    PushArg(PushArg(pure, 0).PushD(2).Binary(OP_MUL, VM_VARIABLE, VM_DOUBLE), 1);
    Entry("scr_pure", pure.Binary(OP_ADD, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE), 0);
    Entry("scr_level", RecursionEnd(0, 2), 0);
    Code locals;
    // Moves b through a local before subtracting, so the answer a - b depends on the callee's own
    // local slot being set up properly.
    PushArg(locals, 1);
    PopV(locals, -7, kNoIndex | 100000);
    PushArg(locals, 0);
    PushV(locals, -7, kNoIndex | 100000);
    Entry("scr_locals", locals.Binary(OP_SUB, VM_VARIABLE, VM_VARIABLE).Ret(VM_VARIABLE), 1);
    LoadScripts();
    int compared = 0;
    error_sink::AllowFatal allowed(vmtest::kComparedErrors);
    // outer(inner(x, y), z) with 0-3 int32 items under the outer call, 0-1
    // more between its first argument and the inner call, every pairing.
    for (uint32_t outer = 0; outer < 3; ++outer) {
        for (uint32_t inner = 0; inner < 3; ++inner) {
            for (int under : {0, 1, 2, 3}) {
                for (int between : {0, 1}) {
                    for (Kind kind : {Real, String, Int32}) {
                        // For x = 1, y = 3 and z = 4, an inner scr_pure gives 1 * 2 + 3 = 5. An
                        // outer scr_pure then gives 5 * 2 + 4 = 14, and an outer scr_level gives 5
                        // + 2 * 1000 = 2005.
                        Code main;
                        for (int i = 0; i < under; ++i) main.PushInt(i);
                        Push(main, Real, 4);  // z, argument 1 of the outer call
                        for (int i = 0; i < between; ++i) main.PushInt(9);
                        Push(main, kind, 3);  // y
                        Push(main, Real, 1);  // x
                        Call(main, FUNCTION_ID_SCRIPT_BASE + inner, 2);
                        // The int32s between stay under the inner result: the
                        // result moves over them as the outer's argument 0.
                        for (int i = 0; i < between; ++i) {
                            PopV(main, -7, kNoIndex | 100002);
                            main.W(Op(0x9E, VM_INT32));
                            PushV(main, -7, kNoIndex | 100002);
                        }
                        Call(main, FUNCTION_ID_SCRIPT_BASE + outer, 2);
                        // Lifts the outer result over the items beneath it in the same way, one
                        // per round, so that the return finds nothing but the result on the stack.
                        for (int i = 0; i < under; ++i) {
                            PopV(main, -7, kNoIndex | 100003);
                            main.W(Op(0x9E, VM_INT32));
                            PushV(main, -7, kNoIndex | 100003);
                        }
                        main.Ret(VM_VARIABLE);
                        const std::string plain = RunText(main, false);
                        const std::string checked = RunText(main, true);
                        EXPECT_EQ(plain, checked) << "outer " << outer << " inner " << inner << " under " << under
                                                  << " between " << between << " y " << kKindNames[kind];
                        ++compared;
                    }
                }
            }
        }
    }
    // The full product, 216, is checked so that a loop later narrowed or skipped cannot pass
    // unnoticed.
    EXPECT_EQ(compared, 3 * 3 * 4 * 2 * 3);
}

}  // namespace hostile_calls
