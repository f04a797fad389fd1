// The code commands over a loopback debugger: the debug-information file
// packet, with and without a loaded file.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "debug_link_fixture.h"
#include "net/debug/commands.h"
#include "net/debug/link.h"
#include "net_fixture.h"
#include "os/system/system_info.h"
#include "runner/datafile/debug_info.h"
#include "runner/instances/run_state.h"
#include "script/vm/vm_breakpoints.h"

namespace {

using debug_test::DebugClient;
using debug_test::PollLink;
using debug_test::Words;

// Sends code commands through a real loopback socket and checks both the reply bytes and the
// global state they change. The base fixture sets up the link before the client connects, and
// PollLink services the runner side while the client waits. The loaded debug information is global
// too, so it is reset after the link has gone down.
class DebugCodeLink : public debug_test::LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(Connect());
    }
    void TearDown() override
    {
        LinkFixture::TearDown();
        DebugInfo_Reset();
    }
};

TEST_F(DebugCodeLink, TheDebugFilePacketCarriesTheWholeFileOrAZeroWord)
{
    DebugInfo_Reset();
    EXPECT_EQ(client.Ask(debug_test::Request(DEBUG_COMMAND_DEBUG_FILE), PollLink), Words({0xBE11C0DEu, 12, 0}));
    EXPECT_TRUE(log_console.Has("Debug_SendKXDebug: packet size 12\n"));

    // The file is 16 bytes: the tag, a size word of 8, then the 8 bytes that word counts. With two
    // header words before it, the packet comes to 24.
    const std::string file = std::string("FORM") + Words({8}) + "ABCD" + Words({0});
    ASSERT_TRUE(DebugInfo_Load({file.begin(), file.end()}));
    EXPECT_EQ(client.Ask(debug_test::Request(DEBUG_COMMAND_DEBUG_FILE), PollLink), Words({0xBE11C0DEu, 24}) + file);
}

TEST_F(DebugCodeLink, AStepOutsideCodeLetsTheGameGoOnAndStopsInTheNextCode)
{
    // The game starts paused so that the two requests can be told apart: mode 7 must leave it
    // paused, mode 1 must release it.
    Run_State().paused = true;
    client.Send(debug_test::Request(DEBUG_COMMAND_STEP, Words({7})));
    ASSERT_TRUE(PollUntil([&] { return output.Has("Debugger step of unknown mode 7 ignored\n"); }));
    EXPECT_TRUE(Run_State().paused);
    EXPECT_EQ(VM_Step().mode, -1);

    client.Send(debug_test::Request(DEBUG_COMMAND_STEP, Words({1})));
    ASSERT_TRUE(PollUntil([] { return VM_Step().mode == 1; }));
    EXPECT_FALSE(Run_State().paused);
    // No code was running when the step came, so it holds no line, code or depth to start from.
    EXPECT_EQ(VM_Step().line, -1);
    EXPECT_EQ(VM_Step().code, nullptr);
    EXPECT_EQ(VM_Step().depth, 0);
    EXPECT_EQ(Debug_State().step_mode, 1);
    // The server's end forgets the step.
    Debug_StopServer();
    EXPECT_EQ(VM_Step().mode, -1);
}

TEST_F(DebugCodeLink, TheGameStructureArrivesWithItsSizeAndCommandAndSevenSections)
{
    const std::string reply = client.Ask(debug_test::Request(DEBUG_COMMAND_GAME_STRUCTURE), PollLink);
    // The later substr offsets rely on this length.
    ASSERT_GE(reply.size(), 40u);
    EXPECT_EQ(reply.substr(0, 4), Words({0xBE11C0DEu}));
    EXPECT_EQ(reply.substr(4, 4), Words({uint32_t(reply.size())}));
    EXPECT_EQ(reply.substr(8, 20), Words({2, 0x5645525Fu, 8, uint32_t(OS_GetType()), 0x434F4445u}));
    // An empty game: the room and time line sections close the packet.
    EXPECT_EQ(reply.substr(reply.size() - 16), Words({0x43434F44u, 0, 0x544D4C4Eu, 0}));
    EXPECT_TRUE(log_console.Has("Debug_SendGameStructure: packet size " + std::to_string(reply.size()) + "\n"));
    EXPECT_FALSE(output.Has("ProcessDebugPacket called with unknown command 2\n"));
}

}  // namespace
