// The debugger's code commands on loaded byte code: breakpoint requests
// (positions checked, conditions with second-generation data only), the
// stop at a breakpoint and watches, including malformed and looping code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/memory/memory.h"
#include "debug_inspect_support.h"
#include "net/debug/code_commands.h"
#include "net/debug/state_writer.h"
#include "runner/datafile/game_header.h"
#include "script/code/bytecode.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"
#include "script/vm/vm_stack.h"

namespace {

using debugtest::ReadRecord;
using debugtest::Reply;
using debugtest::ReplyReader;
using debugtest::Request;

// Assembles byte code word by word, loads it as the script scr_loop and calls the breakpoint and
// watch handlers directly, with no socket. The fixture installs the byte code services before it
// loads and prepares the script, then takes the base that turns byte offsets into debugger
// positions. Break hooks stand in for the debugger: a stop raises g_stops and returns at once, so
// a run can be checked both for its result and for how often it stopped. Conditions and watches
// share one block format, which Watch writes.
uint32_t Op(uint32_t top, uint32_t t1 = 0, uint32_t t2 = 0, uint32_t low = 0)
{
    return (top << 24) | (t2 << 20) | (t1 << 16) | (low & 0xFFFF);
}

// Gives three words, 12 bytes: the push instruction and then the double's 8 bytes as they lie in
// memory. The instruction after it therefore starts 12 bytes later, which matters for offsets into
// the code.
std::vector<uint32_t> PushD(double d)
{
    uint32_t parts[2];
    std::memcpy(parts, &d, 8);
    return {Op(0xC0, VM_DOUBLE), parts[0], parts[1]};
}

std::vector<uint32_t> Join(std::initializer_list<std::vector<uint32_t>> parts)
{
    std::vector<uint32_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// i = 0; do i += 1 while i < 3; return i. Offsets: 8 add, 16 push.i32
// with its operand at 20, 32 ret; 36 bytes.
const std::vector<uint32_t> kLoop = {
    Op(0x84, VM_NONE, 0, 0), Op(0x84, VM_NONE, 0, 1), Op(OP_ADD, VM_INT32, VM_INT32), Op(0x86, VM_INT32),
    Op(0xC0, VM_INT32),      3u,                      Op(0x15, VM_INT32, VM_INT32, VM_CMP_LT << 8),
    0xB7000000u | (uint32_t(-6) & 0x7FFFFF),          Op(0x9C, VM_INT32)};

// The code that the build callback in SetUp turns into a buffer. The callback captures nothing, so
// it reaches the words through this global.
const std::vector<uint32_t>* g_code = nullptr;
// Raised by the waitWhilePaused hook, once a stop. Tests set it back to 0 before a further run
// they want to count.
int g_stops = 0;

std::string Bytes(const std::vector<uint32_t>& words)
{
    return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
}

// A watch-code block: the code and its variable, function and mark lists.
struct Watch {
    // Kept as raw bytes, not words, so that a test can give a length that is not a multiple of 4.
    std::string code;
    std::vector<std::pair<std::string, uint32_t>> functions;  // name, place
    std::vector<std::string> locals;
    // Byte offsets into the code. In the watch test, mark 4 follows the words 0 and 1: the word at
    // 4 is the index into locals, so the result is "second".
    std::vector<uint32_t> marks;

    explicit Watch(std::string c, std::vector<std::pair<std::string, uint32_t>> f = {},
                   std::vector<std::string> l = {}, std::vector<uint32_t> m = {})
        : code(std::move(c)), functions(std::move(f)), locals(std::move(l)), marks(std::move(m))
    {
    }

    // The lists must follow in this order, each after its count, since nothing else separates
    // them. The zero after the code is the count of a list that these tests leave empty. A
    // function entry carries a count of places, here 1, before the place itself.
    void Write(Request& r) const
    {
        r.Text("w").U32(uint32_t(code.size())).Raw(code.data(), code.size());
        r.U32(0);
        r.U32(uint32_t(functions.size()));
        for (const auto& [name, place] : functions) r.Text(name).U32(1).U32(place);
        r.U32(uint32_t(locals.size()));
        for (const std::string& local : locals) r.Text(local);
        r.U32(uint32_t(marks.size()));
        for (uint32_t mark : marks) r.U32(mark);
    }
    // The same bytes on their own, for breakpoint requests, which need the block's length in front
    // of it.
    std::string Block() const
    {
        Request r;
        Write(r);
        return std::string(r.bytes.begin(), r.bytes.end());
    }
};

class DebugCode : public debugtest::InspectTest {
protected:
    uint64_t base = 0;

    void SetUp() override
    {
        InspectTest::SetUp();
        MemoryManager_Init();
        VM_Reset();
        VM_StackPool_Reset();
        g_stops = 0;
        // Must be set before the script is prepared, because the build callback reads it.
        g_code = &kLoop;
        ByteCodeServices services;
        services.entryCount = [] { return 1; };
        services.build = [](CCode* entry, int) {
            entry->code = VMBuffer_Create(reinterpret_cast<const uint8_t*>(g_code->data()),
                                          int32_t(g_code->size() * 4), true);
            entry->name = "scr_loop";
        };
        services.hasCode = [](const VMBuffer* code) { return code != nullptr && code->size > 0; };
        services.execute = VM_CodeExecute;
        Code_SetByteCodeServices(services);
        // SCPT: one script, name at 12, code id 0.
        static const uint8_t file[] = {1, 0, 0, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0,
                                       's', 'c', 'r', '_', 'l', 'o', 'o', 'p', 0};
        // The array is passed as both the chunk and the file, so its offsets count from byte 0:
        // the entry lies at 8 and its text at 16.
        ASSERT_TRUE(Script_Load(file, sizeof file, file, sizeof file));
        ASSERT_TRUE(Script_Prepare());
        // Needs the built code, as Buffer() reaches it through script 0. Tests add a byte offset
        // to this base to name an instruction.
        base = Debug_CodeBase(Buffer());
        ASSERT_NE(base, 0u);
        VMBreakHooks hooks;
        hooks.evaluateCondition = Debug_EvaluateCondition;
        hooks.connected = [] { return true; };
        // Counts and returns instead of waiting, so the loop runs on to its end after a stop.
        hooks.waitWhilePaused = [] { ++g_stops; };
        VM_SetBreakHooks(hooks);
    }
    void TearDown() override
    {
        // Breakpoints go while the code they point into still exists; the scripts, the code and
        // its services follow.
        Debug_ForgetBreakpoints();
        VM_SetBreakHooks(VMBreakHooks{});
        Script_FreeAll();
        Code_Reset();
        Code_SetByteCodeServices(ByteCodeServices{});
        VM_Reset();
        VM_StackPool_Reset();
        InspectTest::TearDown();
    }
    static VMBuffer* Buffer() { return Script_Get(0)->code->code; }
    // Bypasses the game loop and runs the script in the VM directly. The loop ends with i at 3, so
    // a result of 3.0 after stops shows that they left the running code's values intact.
    static double RunLoop()
    {
        RValue result = RValue_MakeUndefined();
        VM_ExecCode(Script_Get(0)->code, nullptr, nullptr, &result);
        return result.val;
    }
    static void Send(const Request& request)
    {
        DebugRequest reader = request.Reader();
        Debug_SetBreakpoints(reader);
    }
};

TEST_F(DebugCode, BreakpointPositionsOutsideInstructionStartsAreIgnored)
{
    Request r;
    // In turn: the push's operand, the end of the 36 bytes, an offset inside a word, an offset far
    // outside, another code's position, and a bare 8 without the base. The good position comes
    // last, so the ignored ones must not end the reading of the list.
    const uint64_t positions[] = {base + 20, base + 36, base + 2, base + 0xFFFFFFF0u, (uint64_t(77) << 32) + 8, 8,
                                  base + 8};
    r.U32(uint32_t(std::size(positions)));
    for (uint64_t p : positions) r.U64(p).U32(1);
    Send(r);
    EXPECT_EQ(VM_BreakpointCount(), 1);
    EXPECT_NE(VM_FindBreakpoint(Buffer(), 8), nullptr);
    EXPECT_EQ(RunLoop(), 3.0);
    // The add at offset 8 runs once a pass, and i takes three passes to go from 0 to 3.
    EXPECT_EQ(g_stops, 3);
    // Cleared by a request with the set flag 0.
    Send(Request().U32(1).U64(base + 8).U32(0));
    EXPECT_EQ(VM_BreakpointCount(), 0);
    g_stops = 0;
    EXPECT_EQ(RunLoop(), 3.0);
    EXPECT_EQ(g_stops, 0);
}

TEST_F(DebugCode, TruncatedBreakpointRequestsChangeNothingPastTheirEnd)
{
    // Claims 1000 entries and holds one and a half.
    Send(Request().U32(1000).U64(base + 8).U32(1).U64(base + 0));
    EXPECT_EQ(VM_BreakpointCount(), 1);
    // From here an entry has a condition length after its set flag. The request claims 5000 bytes
    // with 4 left, so the entry is dropped whole and the earlier breakpoint stays the one in the
    // table.
    Header_Settings().second_generation = true;
    // A condition length past the packet.
    Send(Request().U32(1).U64(base + 0).U32(1).U32(5000).U32(0));
    EXPECT_EQ(VM_BreakpointCount(), 1);
    EXPECT_EQ(RunLoop(), 3.0);
}

TEST_F(DebugCode, ConditionsDecideTheStopWithSecondGenerationData)
{
    const std::string ret = Bytes({Op(0x9C, VM_DOUBLE)});
    struct Case {
        bool secondGeneration;
        std::string code;
        int stops;
    };
    // A condition of 0.5 counts as false and 0.51 as true. An evaluation that fails stops as if
    // the condition held, so the three passes give 0, 3 and 3 stops.
    const Case cases[] = {
        {true, Bytes(PushD(0.5)) + ret, 0},
        {true, Bytes(PushD(0.51)) + ret, 3},
        {true, Bytes({0xB6000005u}), 3},  // a branch past the end: the evaluation fails
    };
    for (const Case& c : cases) {
        Header_Settings().second_generation = c.secondGeneration;
        // Without this the next case would keep the condition before it, since a position that is
        // already set does not take a new one.
        Debug_ForgetBreakpoints();
        Watch condition{c.code};
        const std::string block = condition.Block();
        Request r;
        r.U32(1).U64(base + 8).U32(1).U32(uint32_t(block.size())).Raw(block.data(), block.size());
        Send(r);
        ASSERT_EQ(VM_BreakpointCount(), 1);
        g_stops = 0;
        EXPECT_EQ(RunLoop(), 3.0);
        EXPECT_EQ(g_stops, c.stops) << "condition of " << c.code.size() << " bytes";
    }
    // The same position again keeps the first condition (0.51 above: fails).
    Debug_ForgetBreakpoints();
    const std::string never = Watch{Bytes(PushD(0.0)) + ret}.Block();
    const std::string always = Watch{Bytes(PushD(1.0)) + ret}.Block();
    Request twice;
    // The false condition comes first. Had the second entry replaced it, the run would stop three
    // times instead of none.
    twice.U32(2);
    twice.U64(base + 8).U32(1).U32(uint32_t(never.size())).Raw(never.data(), never.size());
    twice.U64(base + 8).U32(1).U32(uint32_t(always.size())).Raw(always.data(), always.size());
    Send(twice);
    g_stops = 0;
    RunLoop();
    EXPECT_EQ(g_stops, 0);
}

TEST_F(DebugCode, FirstGenerationBreakpointsCarryNoCondition)
{
    // The words after the set flag are the next entry.
    Send(Request().U32(2).U64(base + 8).U32(1).U64(base + 0).U32(1));
    EXPECT_EQ(VM_BreakpointCount(), 2);
    // An entry is 12 bytes here. Reading a condition length after the first would eat half of the
    // second entry's position, and the count above would not reach 2.
    EXPECT_EQ(VM_FindBreakpoint(Buffer(), 8)->conditionLength, 0);
}

TEST_F(DebugCode, WatchesAnswerTheirValueOrUnableToEvaluate)
{
    // Pushes 2 and 3, adds them and returns the 5 as a double.
    const std::string add = Bytes(Join({PushD(2), PushD(3), {Op(OP_ADD, VM_DOUBLE, VM_DOUBLE), Op(0x9C, VM_DOUBLE)}}));
    struct Case {
        Watch watch;
        double real;         // expected when text is empty
        std::string text;
    };
    const std::string unable = "Unable to evaluate";
    std::vector<Case> cases;
    cases.push_back({Watch{add}, 5.0, ""});
    // Places and marks outside the code or off a word are skipped.
    cases.push_back({Watch{add, {{"nothing", 4000}, {"nothing", 2}}, {}, {2, 0, 9000}}, 5.0, ""});
    cases.push_back({Watch{Bytes({0xDEADBEEFu, 0x12345678u})}, 0, unable});
    cases.push_back({Watch{Bytes({0xB6000000u})}, 0, unable});  // b to itself: the budget ends it
    cases.push_back({Watch{Bytes({Op(0x9D)}) + "ab"}, 0, unable});  // not whole words
    // A function name that names nothing: the call reports.
    cases.push_back({Watch{Bytes({Op(0xD9, VM_INT32, 0, 0), 0u, Op(0x9C, VM_VARIABLE)}), {{"no_such_function", 0}}},
                     0, unable});
    // A mark turns the word before it into a push of a local name.
    cases.push_back({Watch{Bytes({0u, 1u, Op(0x9C, VM_STRING)}), {}, {"first", "second"}, {4}}, 0, "second"});

    Request r;
    r.U32(uint32_t(cases.size()));
    for (size_t n = 0; n < cases.size(); ++n) {
        // The number is the debugger's own name for the watch. The reply repeats it before the
        // value, in the order of the request.
        r.U32(uint32_t(100 + n));
        cases[n].watch.Write(r);
    }
    Reply reply;
    debugtest::Call(Debug_EvaluateWatches, r, &reply);
    ReplyReader out(reply);
    ASSERT_EQ(out.U32(), cases.size());
    for (size_t n = 0; n < cases.size(); ++n) {
        EXPECT_EQ(out.U32(), 100 + n);
        const debugtest::Record record = ReadRecord(out);
        if (cases[n].text.empty()) {
            EXPECT_EQ(record.real, cases[n].real) << n;
        } else {
            EXPECT_EQ(record.text, cases[n].text) << n;
        }
    }
    EXPECT_TRUE(out.ok);
    // A watch that fails answers with text and leaves no error behind, and the evaluating flag is
    // down again after the last one.
    EXPECT_TRUE(debugtest::Errors().empty());
    EXPECT_FALSE(Error_State().watchEvaluating);
}

TEST_F(DebugCode, AWatchCallingCodeWithABreakpointDoesNotStop)
{
    Send(Request().U32(1).U64(base + 8).U32(1));
    ASSERT_EQ(VM_BreakpointCount(), 1);
    Request r;
    r.U32(1).U32(5);
    // Place 0 is the offset of the call instruction whose target the name supplies. The answer 3.0
    // shows that scr_loop really ran, passing the breakpoint at 8 three times without a stop.
    Watch{Bytes({Op(0xD9, VM_INT32, 0, 0), 0u, Op(0x9C, VM_VARIABLE)}), {{"scr_loop", 0}}}.Write(r);
    Reply reply;
    debugtest::Call(Debug_EvaluateWatches, r, &reply);
    ReplyReader out(reply);
    EXPECT_EQ(out.U32(), 1u);
    EXPECT_EQ(out.U32(), 5u);
    EXPECT_EQ(ReadRecord(out).real, 3.0);
    EXPECT_EQ(g_stops, 0);
    // The breakpoint still holds ordinary runs.
    EXPECT_EQ(RunLoop(), 3.0);
    EXPECT_EQ(g_stops, 3);
}

TEST_F(DebugCode, AWatchCountPastItsPacketAnswersNone)
{
    Reply reply;
    // The count claims far more than the one word that follows. The answer is still a reply, with
    // a count of 0.
    debugtest::Call(Debug_EvaluateWatches, Request().U32(0x40000000u).U32(1), &reply);
    ReplyReader out(reply);
    EXPECT_EQ(out.U32(), 0u);
}

}  // namespace
