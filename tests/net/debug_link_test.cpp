// The debugger link over loopback: start and refusal, the framed
// handshake, batches, unknown commands, the picked instance, the debug
// information reply, pause, restart, quit and disconnection, and packets
// that lie about their sizes.
#include <gtest/gtest.h>

#include <thread>

#include "core/system/debug_capture.h"
#include "core/profiling/profiler.h"
#include "debug_link_fixture.h"
#include "net/debug/commands.h"
#include "net/debug/link.h"
#include "net/debug/wire.h"
#include "data/ds/ds_list.h"
#include "net_fixture.h"

namespace {

using debug_test::DebugClient;
using debug_test::PollLink;
using debug_test::RequestWithSize;
using debug_test::Words;

// The tests work both ends of the link from one thread unless a test says otherwise: the client
// sends, and PollLink is handed along so that the server is serviced while the client waits for
// its reply.
class DebugLinkTest : public debug_test::LinkFixture {
protected:
    // Returns the whole reply packet, header included. An expected value therefore begins with the
    // magic word, the packet's full size in bytes and the command, and the command's own data
    // follows from byte 12.
    std::string Ask(uint32_t command, const std::string& arguments = "")
    {
        return client.Ask(debug_test::Request(command, arguments), PollLink);
    }
    // Looks at the debug console alone. Messages sent to the error console are checked through
    // log_console instead.
    bool Said(const std::string& line) const { return output.Has(line); }
};

TEST_F(DebugLinkTest, ItListensOnLoopbackOnlyOnThePortItLogs)
{
    // The fixture asked for port 0, so the number is known only from what Debug_StartServer
    // returned.
    EXPECT_TRUE(Said("Debug server listening on 127.0.0.1:" + std::to_string(port) + "\n"));
    EXPECT_TRUE(Debug_Gathering());
    // Not reachable on any other address of the machine.
    uint32_t ip = 0;
    ASSERT_TRUE(Net_ResolveAddress("127.0.0.2", &ip));
    const OsSocket other = OS_SocketOpen(false);
    EXPECT_NE(OS_SocketConnect(other, ip, port), 0);
    OS_SocketClose(other);
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(Debug_IsConnected());
    EXPECT_TRUE(Said("Debugger connected\n"));
}

TEST_F(DebugLinkTest, WithoutAServerNothingListensNothingIsConnectedAndAPollDoesNothing)
{
    // TearDown calls Debug_StopServer again, so stopping must also work when there is no server
    // left.
    Debug_StopServer();
    EXPECT_FALSE(Debug_HasServer());
    Debug_Poll();
    EXPECT_FALSE(Debug_IsConnected());
    EXPECT_FALSE(Debug_Gathering());
    DebugClient late;
    // The port still holds the old server's number. The open must fail because nothing listens
    // there after the stop.
    EXPECT_FALSE(late.Open(port));

    Header_Settings().debugging_disabled = true;
    // A refused start returns -1 instead of a port number, so callers can tell it from a real
    // port.
    EXPECT_EQ(Debug_StartServer(0, false), -1);
    EXPECT_TRUE(Said("Debugging is disabled for this game; no debug server\n"));
    EXPECT_FALSE(Debug_HasServer());
}

TEST_F(DebugLinkTest, AnEmptyBatchUnknownCommandsAndThePickedInstanceAnswerAsTheyShould)
{
    ASSERT_TRUE(Connect());
    // Command 19 is a batch whose first argument word is the entry count. With no entries the
    // reply is three header words and the count 0, which makes 4 words or 16 bytes.
    EXPECT_EQ(Ask(19, Words({0})), Words({kDebugPacketMagic, 16, 19, 0}));

    // Outside a batch an unknown command gets no reply at all, just one line on the debug console.
    // A client that waited for an answer would wait in vain.
    client.Send(debug_test::Request(5));
    EXPECT_EQ(client.Drain(PollLink), "");
    EXPECT_EQ(std::count(output.lines.begin(), output.lines.end(),
                         "ProcessDebugPacket called with unknown command 5\n"),
              1);

    // With no instance picked the reply carries all bits set, which is -1 as a signed word.
    EXPECT_EQ(Ask(15), Words({kDebugPacketMagic, 16, 15, 0xFFFFFFFFu}));
    // In a batch an unknown entry is its command word alone.
    EXPECT_EQ(Ask(19, Words({2, 99, 15})), Words({kDebugPacketMagic, 28, 19, 2, 99, 15, 0xFFFFFFFFu}));
    // Batch entries are read by Debug_ReadCommand, which reports to the error console. The batch
    // still went on past entry 99: count 2, 99, 15 and its answer after three header words make 7
    // words or 28 bytes.
    EXPECT_TRUE(log_console.Has("Debug_ReadCommand: unknown command 99\n"));
}

TEST_F(DebugLinkTest, PacketsThatLieAboutTheirSizesAreRefusedAndTheLinkStaysUp)
{
    ASSERT_TRUE(Connect());
    struct Case {
        const char* what;
        std::string packet;
    };
    // A request header takes 16 bytes, since one argument word makes the 20 byte packet further
    // down. The first case is cut to 12 bytes, with a size word that agrees with the cut.
    const Case cases[] = {
        {"size word shorter than the header", RequestWithSize(1, "", 12).substr(0, 12)},
        {"arguments missing", debug_test::Request(1)},
        {"batch count past the end", debug_test::Request(19, Words({1000}))},
        {"batch entry's arguments missing", debug_test::Request(19, Words({1, 1}))},
        {"negative batch count", debug_test::Request(19, Words({0xFFFFFFFFu}))},
    };
    // The cases share one connection, so a refused packet that left bytes behind or dropped the
    // link would spoil what follows. The valid batch after the loop checks for that.
    for (const Case& c : cases) {
        client.Send(c.packet);
        EXPECT_EQ(client.Drain(PollLink), "") << c.what;
    }
    EXPECT_TRUE(Debug_IsConnected());
    EXPECT_EQ(Ask(19, Words({0})), Words({kDebugPacketMagic, 16, 19, 0}));

    // A size word that disagrees with the bytes handed over never gets that far
    // on the socket; given directly it is refused before any read.
    kxSocket fake(SOCKET_TCP);
    // The socket is never connected. A reply would be written into this buffer, so a position
    // still at 0 shows that nothing was answered.
    fake.reply_buffer = std::make_unique<Buffer_Base>(64, BUFFER_GROW, 1);
    const std::string lying = RequestWithSize(19, Words({0}), 400);
    // The call is told 20 bytes while the packet's size word says 400. Trusting the word would
    // read far past the end of the string.
    ProcessDebugPacket(&fake, reinterpret_cast<const uint8_t*>(lying.data()), int64_t(lying.size()));
    EXPECT_EQ(fake.reply_buffer->position, 0);
    EXPECT_TRUE(Said("Debugger packet of 20 bytes refused\n"));
}

TEST_F(DebugLinkTest, DebugInformationCarriesStateTagsOutputAndProfilerAndSwitchesThem)
{
    Header_Settings().second_generation = true;
    ASSERT_TRUE(Connect());
    // Empties the gathered output first, so that the text in the reply is exactly the one line
    // added below.
    Debug_ClearOutput();
    Debug_AddTag(DEBUG_TAG_GAME_FLOW, "Room switch from %s to %s", "a", "b");
    Debug_AddTag(DEBUG_TAG_GRAPHICS, "Flushed all textures");
    Debug_GatherOutput("hello\n");
    Run_State().fps = 42;

    // The first argument, 77, is echoed back. The second is a set of flags: bit 0 turns the
    // profiler on and bit 1 turns frame pacing off, so 3 does both.
    debug_test::ReplyReader r{Ask(1, Words({77, 3}))};
    EXPECT_EQ(r.U32(), kDebugPacketMagic);
    // The size word counts the entire packet, its own header included.
    EXPECT_EQ(r.U32(), r.bytes.size());
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 0u);   // not paused
    EXPECT_EQ(r.U32(), 77u);  // echo
    const uint32_t samples = r.U32();
    EXPECT_GT(samples, 0u);  // the polls of the handshake ran unpaused
    EXPECT_LE(samples, 128u);
    // The sample values depend on timing, so they are read past rather than compared.
    for (uint32_t k = 0; k < samples; ++k) r.F32();
    EXPECT_EQ(r.S32(), 42);
    r.U32();  // memory in use: the C allocator's count (a sanitizer's allocator reports none)
    EXPECT_EQ(r.U64(), 0u);
    // The tag count is 16 bits wide. Later reads depend on it, hence the assertion.
    ASSERT_EQ(r.U16(), 2);
    EXPECT_EQ(r.U16(), DEBUG_TAG_GAME_FLOW);
    EXPECT_EQ(r.Text(), "Room switch from a to b");
    EXPECT_EQ(r.U16(), DEBUG_TAG_GRAPHICS);
    EXPECT_EQ(r.Text(), "Flushed all textures");
    EXPECT_EQ(r.Text(), "hello\n");
    EXPECT_EQ(r.S32(), 0);  // no profiled frame yet
    EXPECT_EQ(r.Left(), 0u);
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(Profiler().enabled);
    EXPECT_FALSE(Run_State().timing_wait);

    // Everything was sent once; the flags switch back.
    debug_test::ReplyReader again{Ask(1, Words({5, 0}))};
    // Skips five words, 5 x 4 = 20 bytes: three of header, the pause state and the echo. The next
    // word is the sample count.
    again.at = 20;
    for (uint32_t k = again.U32(); k > 0; --k) again.F32();
    // Steps over the frame rate (4), the memory count (4) and the 64-bit item (8) to reach the tag
    // count.
    again.at += 4 + 4 + 8;
    EXPECT_EQ(again.U16(), 0);
    EXPECT_EQ(again.Text(), "");
    EXPECT_FALSE(Profiler().enabled);
    EXPECT_TRUE(Run_State().timing_wait);
}

TEST_F(DebugLinkTest, FirstGenerationDebugInformationAveragesTheFrameRateAndSendsNoTags)
{
    Header_Settings().second_generation = false;
    ASSERT_TRUE(Connect());
    Ask(1, Words({0, 0}));  // empties what the handshake recorded
    debug_test::ReplyReader r{Ask(1, Words({9, 0}))};
    // Starts after the 12 byte header. This layout has no block of samples: the frame rate follows
    // the echo directly.
    r.at = 12;
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 9u);
    r.S32();  // the average of the polls since the last reply
    r.U32();
    EXPECT_EQ(r.U64(), 0u);
    EXPECT_EQ(r.Text(), "");  // output follows at once: no tag count
    EXPECT_EQ(r.S32(), 0);
    EXPECT_EQ(r.Left(), 0u);

    // No poll since the last reply: the average is 0, not a division by zero.
    Debug_State().fps_sum = 0;
    Debug_State().fps_count = 0;
    Buffer_Standard reply(0, BUFFER_GROW, 1);
    const std::string arguments = Words({1, 0});
    DebugRequest request(reinterpret_cast<const uint8_t*>(arguments.data()), arguments.size());
    // Called directly because a round trip over the link would poll and so record new samples. The
    // result has no packet header, so offset 8 skips just the pause state and the echo.
    Debug_WriteDebugInfo(&reply, request);
    debug_test::ReplyReader direct{std::string(reinterpret_cast<const char*>(reply.data), size_t(reply.position))};
    direct.at = 8;
    EXPECT_EQ(direct.S32(), 0);
}

TEST_F(DebugLinkTest, PauseResumeAndRestartActOnTheRunState)
{
    Header_Settings().second_generation = true;
    ASSERT_TRUE(Connect());
    client.Send(debug_test::Request(3));
    // Sending does not service the link, so the effect is awaited by polling.
    ASSERT_TRUE(PollUntil([] { return Run_State().paused; }));
    EXPECT_TRUE(Profiler().paused);
    client.Send(debug_test::Request(4));
    ASSERT_TRUE(PollUntil([] { return !Run_State().paused; }));
    EXPECT_FALSE(Profiler().paused);

    // Leaves the restart's own tag as number 0.
    Debug_ClearTags();
    client.Send(debug_test::Request(14));
    ASSERT_TRUE(PollUntil([] { return Run_State().room_command == ROOM_COMMAND_RESTART; }));
    ASSERT_EQ(Debug_TagCount(), 1);
    EXPECT_EQ(Debug_Tag(0).text, "Game restarted");
}

TEST_F(DebugLinkTest, ADisconnectWhilePausedLetsTheGameRunWithPacingBackOn)
{
    ASSERT_TRUE(Connect());
    Ask(1, Words({0, 2}));  // pacing off
    client.Send(debug_test::Request(3));
    ASSERT_TRUE(PollUntil([] { return Run_State().paused; }));
    client.Close();
    ASSERT_TRUE(PollUntil([] { return !Debug_IsConnected(); }));
    // With the debugger gone nobody could send a resume, so the disconnect itself must undo the
    // pause and the pacing switch.
    EXPECT_FALSE(Run_State().paused);
    EXPECT_TRUE(Run_State().timing_wait);
    EXPECT_TRUE(Said("Debugger disconnected\n"));
    EXPECT_TRUE(Debug_HasServer());  // a new debugger may attach
}

TEST_F(DebugLinkTest, QuitRemovesTheServerOnlyOnceTheDebuggerHasGone)
{
    ASSERT_TRUE(Connect());
    client.Send(debug_test::Request(20));
    ASSERT_TRUE(PollUntil([this] { return Said("Got Debugger quit command\n"); }));
    // These polls run with the client still attached and give the server ample chance to go too
    // early.
    for (int k = 0; k < 20; ++k) PollLink();
    EXPECT_TRUE(Debug_HasServer());
    client.Close();
    ASSERT_TRUE(PollUntil([] { return !Debug_HasServer(); }));
    EXPECT_TRUE(Said("Killing debug server\n"));
    DebugClient late;
    EXPECT_FALSE(late.Open(port));
}

TEST_F(DebugLinkTest, WhileAModalDialogBlocksTheMainThreadItsServiceThreadAnswers)
{
    ASSERT_TRUE(Connect());
    Debug_StartDialogThread();
    EXPECT_TRUE(Profiler().paused);
    // Nothing on this thread services the link now.
    EXPECT_EQ(client.Ask(debug_test::Request(19, Words({0})), nullptr), Words({kDebugPacketMagic, 16, 19, 0}));
    Debug_StopDialogThread();
    EXPECT_FALSE(Profiler().paused);
}

TEST_F(DebugLinkTest, AServerStartedToWaitHoldsTheGameUntilTheFirstResume)
{
    Debug_StopServer();
    // Replaces the fixture's server with one that waits. The new number goes into port because
    // Connect uses it.
    port = Debug_StartServer(0, true);
    ASSERT_GT(port, 0);
    EXPECT_TRUE(Run_State().paused);
    EXPECT_TRUE(Said("...Waiting for debugger to connect...\n"));
    ASSERT_TRUE(Connect());
    // Connecting alone does not release the game. Command 4 does.
    EXPECT_TRUE(Debug_State().waiting);
    client.Send(debug_test::Request(4));
    ASSERT_TRUE(PollUntil([] { return !Debug_State().waiting; }));
    EXPECT_FALSE(Run_State().paused);
}

TEST_F(DebugLinkTest, AConnectedDebuggerHoldsARuntimeErrorInsteadOfTheDialog)
{
    ASSERT_TRUE(Connect());
    // The error's text as the held-state dump would send it.
    Debug_SetCommandBody(11, [](IBuffer* reply, DebugRequest&) { Debug_WriteErrorText(reply); });
    std::string seen;
    // Error_ShowMessage holds the main thread until a resume arrives, so the debugger's side needs
    // a thread of its own.
    std::thread debugger([&] {
        DebugClient& c = client;
        // An empty text means the error has not been raised yet, so the request is repeated. The
        // tries are bounded, and the resume below is sent either way, so a missing text does not
        // leave the main thread held.
        for (int k = 0; k < 300 && seen.empty(); ++k) {
            const std::string reply = c.Ask(debug_test::Request(11), nullptr);
            debug_test::ReplyReader r{reply};
            r.at = 12;
            const std::string text = r.Text();
            if (!text.empty()) seen = text;
            else Thread_Sleep(5);
        }
        c.Send(debug_test::Request(4));
    });
    // No dialog may show here: only the debugger can answer.
    Error_ShowMessage("the error text", false);
    // The join must come before seen is read, because the other thread writes it.
    debugger.join();
    Debug_SetCommandBody(11, nullptr);
    EXPECT_NE(seen.find("the error text"), std::string::npos) << seen;
    EXPECT_FALSE(Run_State().paused);
    EXPECT_FALSE(Debug_HasErrorText());
}

}  // namespace

// The inspection commands travel the link: their bodies are set by the
// link's installation and come back whole inside a reply packet.
TEST_F(DebugLinkTest, InspectionCommandsAnswerThroughTheLinkAsTheirBodiesWrite)
{
    for (int command : {7, 8, 11, 12, 13, 16, 17, 18}) EXPECT_TRUE(Debug_HasCommandBody(command)) << command;
    const DsIndex list = DS_List_CreateNew();
    for (int i = 0; i < 3; ++i) {
        RValue v = RValue_MakeReal(i);
        DS_List_Get(list)->Add(&v);
    }
    const std::string arguments = Words({1, 0, uint32_t(list), 0xFFFFFFFFu});
    Buffer_Standard direct(0, BUFFER_GROW, 1);
    DebugRequest request(reinterpret_cast<const uint8_t*>(arguments.data()), arguments.size());
    // Writes the command's body without packet framing. The expected reply is that body behind a
    // 12 byte header.
    Debug_ReadCommand(13, &direct, request);
    const std::string body(reinterpret_cast<const char*>(direct.data), size_t(direct.position));
    // Without this check two empty bodies would compare equal and prove nothing.
    ASSERT_FALSE(body.empty());

    ASSERT_TRUE(Connect());
    EXPECT_EQ(Ask(13, arguments), Words({kDebugPacketMagic, uint32_t(12 + body.size()), 13}) + body);
    DS_Reset();
}
