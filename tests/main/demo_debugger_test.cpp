// A debugger on the loopback attached to the byte-code demo while it runs:
// a breakpoint on the player's step event holds the game there, a watch of
// the event's local plus 1 answers from the held frame, and after the
// breakpoint is taken away a resume lets the frames go on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "../support/process_folder.h"
#include "../net/debug_client.h"
#include "assembler.h"
#include "core/errors/error.h"
#include "game_harness.h"
#include "headless_start.h"
#include "manifest.h"
#include "net/debug/commands.h"
#include "net/debug/link.h"
#include "net/debug/state_writer.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/run_state.h"
#include "runner/loop/runner_main.h"
#include "script/code/bytecode.h"
#include "script/code/code.h"
#include "script/code/source_lines.h"
#include "script/variables/variables.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"
#include "../support/error_sink.h"


namespace {

using debug_test::DebugClient;
using debug_test::ReplyReader;
using debug_test::Request;
using debug_test::Words;

std::atomic<int> g_frame{0};
std::atomic<bool> g_done{false};
void (*g_installed_before_frame)() = nullptr;
std::thread g_client;
int g_port = -1;
uint64_t g_base = 0;
bool g_second_generation = false;

struct Seen {
    double held_watch = -1;          // the watch's answer while held
    int held_frames_before = -1, held_frames_after = -1;
    int resumed_frame = -1;
    int holds = -1;  // holds entered by the time the watch answered
    bool connected = false;
} g_seen;

// The code and line each hold happened at, recorded on the game's thread as the
// interpreter enters the link's hold loop.
std::mutex g_held_mutex;
std::vector<std::string> g_held_in;
void (*g_link_wait)() = nullptr;
void RecordingWait()
{
    if (const VMExecFrame* frame = VM_CurrentFrame()) {
        std::lock_guard<std::mutex> lock(g_held_mutex);
        g_held_in.push_back(std::string(VM_FrameName(frame)) + ":" +
                            std::to_string(VM_CodeLine(VM_FrameLineTable(frame), VM_FrameSourceText(frame), frame->currentOffset)));
    }
    g_link_wait();
}
size_t HoldCount()
{
    std::lock_guard<std::mutex> lock(g_held_mutex);
    return g_held_in.size();
}
void (*g_body)() = nullptr;  // the client's part of the running test

// The player's step event opens with `start_x = x` on line 1; line 2
// starts after those two two-word instructions.
constexpr uint32_t kLine2 = 16;

// start_x + 1, with the local's reference patched as the runner would.
std::string WatchStartXPlusOne()
{
    AsmContext context;
    context.where = "watch";
    context.locals = {"start_x"};
    AssembledCode code = Assemble("push.v local.start_x\npush.d 1\nadd.d.v\nret.v\n", context);
    for (const AsmVariableRef& ref : code.variables)
        code.words[ref.instruction / 4 + 1] |= uint32_t(VARIABLE_SLOT_BASE + ref.slot) & VM_REF_ID_MASK;
    const std::string bytes(reinterpret_cast<const char*>(code.words.data()), code.words.size() * 4);
    std::string block = Words({2}) + std::string("w", 1) + std::string(1, '\0');
    block += Words({uint32_t(bytes.size())}) + bytes;
    block += Words({0, 0, 1, uint32_t(std::strlen("start_x") + 1)}) + std::string("start_x", 7) + std::string(1, '\0');
    block += Words({0});
    return Words({1, 7}) + block;
}

// The watch's one answer; -1 when it is not a real.
double AskWatch(DebugClient& client)
{
    ReplyReader r{client.Ask(Request(DEBUG_COMMAND_WATCHES, WatchStartXPlusOne()), nullptr)};
    r.Skip(12);
    if (r.U32() != 1 || r.U32() != 7 || r.U32() != 0) return -1;
    uint64_t bits = r.U64();
    double value;
    std::memcpy(&value, &bits, 8);
    return r.failed ? -1 : value;
}

std::string Breakpoint(bool set)
{
    std::string body = Words({1, uint32_t(g_base + kLine2), uint32_t((g_base + kLine2) >> 32), set ? 1u : 0u});
    if (g_second_generation) body += Words({0});
    return body;
}

// A bound for a failing run only: the steps wait on each other, not on time.
template <typename Done>
bool WaitFor(Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

void ClientBody()
{
    DebugClient client;
    g_seen.connected = client.Connect(g_port, nullptr);
    if (!g_seen.connected) return void(g_done = true);
    client.Send(Request(DEBUG_COMMAND_BREAKPOINTS, Breakpoint(true)));
    // Held: the frames stop while a watch reads the held event's local. The
    // game's thread answers the watch from its hold loop, so the frame count
    // before the question and after the answer spans a turn of that loop.
    WaitFor([] { return HoldCount() >= 1; });
    g_seen.held_frames_before = g_frame;
    double answer = -1;
    WaitFor([&] { return (answer = AskWatch(client)) == 321.0; });
    g_seen.held_watch = answer;
    g_seen.held_frames_after = g_frame;
    g_seen.holds = int(HoldCount());
    client.Send(Request(DEBUG_COMMAND_BREAKPOINTS, Breakpoint(false)));
    client.Send(Request(DEBUG_COMMAND_RESUME));
    const int from = g_frame;
    if (WaitFor([&] { return g_frame >= from + 5; })) g_seen.resumed_frame = g_frame;
    client.Close();
    g_done = true;
}

// Held at line 2 of the player's step event, which calls the clamp script:
// step into stops in the script, step out back in the event (still on line
// 2, after the call), step over runs the rest of the event without stopping
// in the second call and stops in the next code at the event's depth, the
// player's draw event of the same frame.
struct Stepped {
    std::vector<std::string> held_in;
    double watch_after_out = -1;
    int frame_before_over = -1, frame_after_over = -1;
} g_stepped;

void StepBody()
{
    DebugClient client;
    g_seen.connected = client.Connect(g_port, nullptr);
    if (!g_seen.connected) return void(g_done = true);
    client.Send(Request(DEBUG_COMMAND_BREAKPOINTS, Breakpoint(true)));
    const bool held = WaitFor([] { return HoldCount() >= 1; });
    client.Send(Request(DEBUG_COMMAND_BREAKPOINTS, Breakpoint(false)));
    if (held) {
        client.Send(Request(DEBUG_COMMAND_STEP, Words({0})));
        if (WaitFor([] { return HoldCount() >= 2; })) {
            client.Send(Request(DEBUG_COMMAND_STEP, Words({2})));
            if (WaitFor([] { return HoldCount() >= 3; })) {
                WaitFor([&] { return (g_stepped.watch_after_out = AskWatch(client)) == 321.0; });
                g_stepped.frame_before_over = g_frame;
                client.Send(Request(DEBUG_COMMAND_STEP, Words({1})));
                if (WaitFor([] { return HoldCount() >= 4; })) g_stepped.frame_after_over = g_frame;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(g_held_mutex);
        g_stepped.held_in = g_held_in;
    }
    client.Send(Request(DEBUG_COMMAND_RESUME));
    const int from = g_frame;
    if (WaitFor([&] { return g_frame >= from + 5; })) g_seen.resumed_frame = g_frame;
    client.Close();
    g_done = true;
}

void EachFrameDemoDebugger()
{
    if (g_installed_before_frame != nullptr) g_installed_before_frame();
    if (g_frame == 1) {
        g_second_generation = Header_Settings().second_generation;
        for (const CCode* entry = Code_ListHead(); entry != nullptr; entry = entry->next)
            if (entry->name != nullptr && std::strcmp(entry->name, "obj_player_step") == 0)
                g_base = Debug_CodeBase(entry->code);
        g_port = Debug_StartServer(0, false);
        VMBreakHooks hooks = VM_BreakHooks();
        g_link_wait = hooks.waitWhilePaused;
        hooks.waitWhilePaused = RecordingWait;
        VM_SetBreakHooks(hooks);
        if (g_port > 0 && g_base != 0) g_client = std::thread(g_body);
        else g_done = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (++g_frame >= 20000 || g_done) Run_State().room_command = ROOM_COMMAND_END;
}

std::filesystem::path BuildDemo()
{
    const std::filesystem::path dir =
        test_support::ProcessFolder("demo_debugger_test");
    std::vector<uint8_t> debug;
    const std::vector<uint8_t> bytes = BuildDataFileFromManifest(DEMO_MANIFEST, "", &debug);
    std::ofstream(dir / "demo.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(dir / "demo.kxdebug", std::ios::binary)
        .write(reinterpret_cast<const char*>(debug.data()), std::streamsize(debug.size()));
    return dir / "demo.win";
}

struct DemoDebugger : ::testing::Test {
    void SetUp() override
    {
        harness::ResetAll();
        error_sink::Install(harness::RecordError);
        harness::g_errors.clear();
        g_frame = 0;
        g_done = false;
        g_seen = Seen();
        g_base = 0;
        g_body = ClientBody;
        g_held_in.clear();
        g_stepped = Stepped();
    }
    void TearDown() override
    {
        if (g_client.joinable()) g_client.join();
        Debug_StopServer();
        Runner_ResetInstalled();
        harness::ResetAll();
    }
};

TEST_F(DemoDebugger, ABreakpointInTheStepEventHoldsTheGameAWatchReadsItsLocalAndResumeGoesOn)
{
    const std::filesystem::path path = BuildDemo();
    g_installed_before_frame = StartHeadless(path, EachFrameDemoDebugger);
    EXPECT_EQ(Runner_Main(), 0);
    if (g_client.joinable()) g_client.join();
    ASSERT_NE(g_base, 0u);
    ASSERT_TRUE(g_seen.connected);
    EXPECT_EQ(g_seen.held_watch, 321.0);  // the player starts at x 320
    EXPECT_EQ(g_seen.held_frames_before, g_seen.held_frames_after);
    EXPECT_EQ(g_seen.holds, 1) << "one hold, not left and entered again";
    EXPECT_GT(g_seen.resumed_frame, g_seen.held_frames_after);
    EXPECT_TRUE(harness::g_errors.empty()) << harness::g_errors.front();
}

TEST_F(DemoDebugger, StepIntoOutAndOverFollowTheCallIntoTheClampScriptAndBackLineByLine)
{
    const std::filesystem::path path = BuildDemo();
    g_body = StepBody;
    g_installed_before_frame = StartHeadless(path, EachFrameDemoDebugger);
    EXPECT_EQ(Runner_Main(), 0);
    if (g_client.joinable()) g_client.join();
    ASSERT_TRUE(g_seen.connected);
    // Code and line of each hold.
    EXPECT_EQ(g_stepped.held_in, (std::vector<std::string> {"obj_player_step:2", "scr_clamp:2", "obj_player_step:2",
                                                            "obj_player_draw:1"}));
    EXPECT_EQ(g_stepped.watch_after_out, 321.0);  // back in the event's frame with its local
    EXPECT_EQ(g_stepped.frame_after_over, g_stepped.frame_before_over);
    EXPECT_GT(g_seen.resumed_frame, g_stepped.frame_after_over);
    EXPECT_TRUE(harness::g_errors.empty()) << harness::g_errors.front();
}

}  // namespace
