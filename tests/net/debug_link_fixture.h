// A debug server started on a free loopback port for each test, with the
// output, error and log consoles captured; the client connects when asked.
#pragma once

#include <functional>

#include "../support/line_console.h"
#include "debug_client.h"
#include "net/debug/link.h"
#include "net_fixture.h"

namespace debug_test {

class LinkFixture : public net_test::NetTest {
protected:
    LineConsole output, log_console, log_output;  // debug, error and log consoles
    DebugClient client;
    int port = -1;

    void SetUp() override
    {
        NetTest::SetUp();
        old_output_ = DebugConsole;
        old_errors_ = ErrorConsole;
        old_log_ = LogConsole;
        DebugConsole = &output;
        ErrorConsole = &log_console;
        LogConsole = &log_output;
        Debug_InstallHooks();
        port = Debug_StartServer(0, false);
        ASSERT_GT(port, 0);
    }
    void TearDown() override
    {
        client.Close();
        Debug_StopServer();
        DebugConsole = old_output_;
        ErrorConsole = old_errors_;
        LogConsole = old_log_;
        NetTest::TearDown();
    }
    bool Connect() { return client.Connect(port, PollLink); }
    // Services the link until done holds or about two seconds have passed.
    bool PollUntil(const std::function<bool()>& done)
    {
        for (int k = 0; k < 2000 && !done(); ++k) {
            PollLink();
            OsPollEntry none;
            OS_SocketPoll(&none, 0, 1);
        }
        return done();
    }

private:
    tagIConsole* old_output_ = nullptr;
    tagIConsole* old_errors_ = nullptr;
    tagIConsole* old_log_ = nullptr;
};

}  // namespace debug_test
