// The code commands over a loopback debugger: the debug-information file
// packet, with and without a loaded file.
#include <gtest/gtest.h>

#include <string>

#include "debug_client.h"
#include "net/debug/commands.h"
#include "net/debug/link.h"
#include "net_fixture.h"
#include "runner/debug_info.h"

namespace {

using debug_test::DebugClient;
using debug_test::PollLink;
using debug_test::Request;
using debug_test::Words;

class DebugCodeLink : public net_test::NetTest {
protected:
    LineConsole output, log_output;
    tagIConsole* old_output = nullptr;
    tagIConsole* old_log = nullptr;
    DebugClient client;
    int port = -1;

    void SetUp() override
    {
        NetTest::SetUp();
        old_output = DebugConsole;
        old_log = LogConsole;
        DebugConsole = &output;
        LogConsole = &log_output;
        Debug_InstallHooks();
        port = Debug_StartServer(0, false);
        ASSERT_GT(port, 0);
        ASSERT_TRUE(client.Connect(port, PollLink));
    }
    void TearDown() override
    {
        client.Close();
        Debug_StopServer();
        DebugInfo_Reset();
        DebugConsole = old_output;
        LogConsole = old_log;
        NetTest::TearDown();
    }
};

TEST_F(DebugCodeLink, TheDebugFilePacketCarriesTheWholeFileOrAZeroWord)
{
    DebugInfo_Reset();
    EXPECT_EQ(client.Ask(Request(DEBUG_COMMAND_DEBUG_FILE), PollLink), Words({0xBE11C0DEu, 12, 0}));
    EXPECT_TRUE(log_output.Has("Debug_SendKXDebug: packet size 12\n"));

    const std::string file = std::string("FORM") + Words({8}) + "ABCD" + Words({0});
    ASSERT_TRUE(DebugInfo_Load(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
    EXPECT_EQ(client.Ask(Request(DEBUG_COMMAND_DEBUG_FILE), PollLink), Words({0xBE11C0DEu, 24}) + file);
}

}  // namespace
