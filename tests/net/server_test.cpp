// Servers: framed servers greet and prove each client before its connect
// event, refuse clients beyond their maximum, drop wrong replies and silent
// leavers without events; raw servers take clients at once; datagram servers
// name each sender; the client's blocking and stepwise handshakes.
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "../support/descriptor_limit.h"
#include "core/system/notice_limit.h"
#include "core/system/timing.h"
#include "net_fixture.h"
#include "../support/resident_memory.h"

namespace net_test {
namespace {

using ServerTest = NetTest;

std::string ClientReply() { return Words({kClientProof1, kClientProof2, 16, 0}); }
std::string Acknowledgement() { return Words({kServerProof1, kServerProof2, 12}); }
std::string Greeting() { return std::string(kHandshakeGreeting, kGreetingSize); }


TEST_F(ServerTest, ABlockingConnectRunsTheServersConnectEventInsideTheCall)
{
    int port = 0;
    const int server = Server(0, 4, false, &port);
    ASSERT_GE(server, 0);
    const int client = ScriptSocket();
    EXPECT_EQ(CallReal("network_connect", {Num(client), Text("127.0.0.1"), Num(port)}), 0);
    ASSERT_EQ(g_events.size(), 1u);  // no update pass ran
    const Event& e = g_events[0];
    EXPECT_EQ(e.Type(), NETWORK_EVENT_CONNECT);
    EXPECT_EQ(e.Get("id"), server);
    EXPECT_EQ(e.Get("other_port"), LocalPort(Network_Endpoint(client)->socket));
    EXPECT_EQ(e.texts.at("ip"), "127.0.0.1");
    EXPECT_TRUE(Logged("Socket Connected.\n"));

    // Both ways now carry packets.
    const int accepted = int(e.Get("socket"));
    const int buffer = BufferWith("ping");
    EXPECT_EQ(CallReal("network_send_packet", {Num(client), Num(buffer), Num(4)}), 16);
    ASSERT_TRUE(PumpEvents(2));
    EXPECT_EQ(g_events[1].Get("id"), accepted);
    EXPECT_EQ(g_events[1].bytes, "ping");
    EXPECT_EQ(CallReal("network_send_packet", {Num(accepted), Num(buffer), Num(2)}), 14);
    ASSERT_TRUE(PumpEvents(3));
    EXPECT_EQ(g_events[2].Get("id"), client);
    EXPECT_EQ(g_events[2].bytes, "pi");

    // The client leaves: one disconnect event, its slot freed.
    CallReal("network_destroy", {Num(client)});
    ASSERT_TRUE(PumpEvents(4));
    EXPECT_EQ(g_events[3].Type(), NETWORK_EVENT_DISCONNECT);
    EXPECT_EQ(g_events[3].Get("socket"), accepted);
    EXPECT_FALSE(Network_Slot(accepted)->used);
}

TEST_F(ServerTest, AFullServerRefusesTheNextClient)
{
    int port = 0;
    const int server = Server(0, 2, false, &port);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(CallReal("network_connect", {Num(ScriptSocket()), Text("127.0.0.1"), Num(port)}), 0);
    Peer third = Connected(port);
    Pump(10);
    EXPECT_EQ(third.Receive(), "ZK:BYE");
    EXPECT_TRUE(Logged("Client Refused: 127.0.0.1\n"));
    EXPECT_EQ(Network_Slot(server)->server->client_count, 2);
    EXPECT_EQ(g_events.size(), 2u);  // the two connects only

    // A script client is refused the same way and answers -1.
    const int fourth = ScriptSocket();
    EXPECT_EQ(CallReal("network_connect", {Num(fourth), Text("127.0.0.1"), Num(port)}), -1);
}

struct Misbehaviour {
    const char* name;
    std::string reply;  // sent after the greeting; empty: the client closes instead
    const char* line;
};

TEST_F(ServerTest, ClientsThatFailTheHandshakeLeaveWithoutEvents)
{
    const Misbehaviour cases[] = {
        {"a wrong reply", Words({kClientProof1, 0x12345678, 16, 0}), "ERROR: login failed\n"},
        {"a close before replying", "", "Client(1) Disconnected: 127.0.0.1\n"},
    };
    for (const Misbehaviour& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        g_events.clear();
        int port = 0;
        const int server = Server(0, 4, false, &port);
        ASSERT_EQ(server, 0);
        Peer peer = Connected(port);
        Pump(10);
        ASSERT_EQ(peer.Receive(), Greeting());
        ASSERT_TRUE(Network_Slot(1)->used);
        if (c.reply.empty()) peer = Peer();
        else peer.Send(c.reply);
        Pump(10);
        EXPECT_TRUE(Logged(c.line));
        EXPECT_TRUE(g_events.empty());
        EXPECT_FALSE(Network_Slot(1)->used);
        EXPECT_EQ(Network_Slot(server)->server->client_count, 0);
        Network_DestroySocket(server);
    }
}

TEST_F(ServerTest, ARawServersConnectEventComesInTheAcceptingPass)
{
    int port = 0;
    const int server = Server(0, 4, true, &port);
    Peer peer = Connected(port);
    ASSERT_TRUE(PumpUntil([&] { return Network_Slot(1)->used; }));
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].Type(), NETWORK_EVENT_CONNECT);
    EXPECT_EQ(g_events[0].Get("socket"), 1);
    EXPECT_EQ(g_events[0].Get("other_port"), peer.Port());
    EXPECT_EQ(peer.Receive(4096, 50), "");  // no greeting
    peer.Send("unframed");
    ASSERT_TRUE(PumpEvents(2));
    EXPECT_EQ(g_events[1].Get("id"), 1);
    EXPECT_EQ(g_events[1].bytes, "unframed");
    Network_DestroySocket(server);
}

TEST_F(ServerTest, AClientAnnouncingTooLargeAMessageIsDisconnected)
{
    int port = 0;
    const int server = Server(0, 4, true, &port);
    Peer peer = Connected(port);
    ASSERT_TRUE(PumpEvents(1));
    peer.Send(Words({kPacketMagic, kPacketHeaderSize, 0xFFFFFFFFu}));
    ASSERT_TRUE(PumpEvents(2));
    EXPECT_EQ(g_events[1].Type(), NETWORK_EVENT_DISCONNECT);
    EXPECT_EQ(g_events[1].Get("socket"), 1);
    EXPECT_FALSE(Network_Slot(1)->used);
    EXPECT_EQ(Network_Slot(server)->server->client_count, 0);
    EXPECT_EQ(peer.Receive(), "");  // closed on the peer too
}

// A header costs what arrives behind it, not what it announces: a hundred
// connections announcing the largest message and sending nothing more leave
// the process's size where it was.
TEST_F(ServerTest, SilentPeersAnnouncingTheLargestMessageCommitNoMemory)
{
    int port = 0;
    const int server = Server(0, 128, false, &port);
    ASSERT_GE(server, 0);
    const std::string largest = Words({kPacketMagic, kPacketHeaderSize, uint32_t(kMaxMessageSize) - kPacketHeaderSize});
    std::vector<Peer> peers;
    // Warm up the paths (event maps, buffers) before measuring.
    peers.push_back(ConnectedPeer(port, 1));
    peers.back().Send(largest);
    Pump(5);
    const int64_t before = resident_memory::Held();
    int64_t grown = 0;
    for (size_t k = 1; k < 100 && grown < (16 << 20); ++k) {
        peers.push_back(ConnectedPeer(port, k + 1));
        peers.back().Send(largest);
        Pump(3);
        grown = resident_memory::Held() - before;  // checked as it goes, so a fault stops early
    }
    EXPECT_EQ(peers.size(), 100u);
    EXPECT_LT(grown, int64_t(4) << 20) << "bytes committed for announced messages";
    EXPECT_EQ(Network_Slot(server)->server->client_count, int(peers.size()));
    EXPECT_EQ(Net_IncompleteBytes(), 0);

    // The last one's message still arrives, in pieces, and is delivered whole.
    const std::string payload(300000, 'p');
    Peer last = ConnectedPeer(port, 101);
    const kxSocket* endpoint = Network_Endpoint(int(g_events.back().Get("socket")));
    last.Send(Framed(payload).substr(0, 100000));
    ASSERT_TRUE(PumpUntil([&] { return endpoint->gathered == 100000; }));
    EXPECT_EQ(Net_IncompleteBytes(), int64_t(endpoint->read_buffer.capacity()));
    last.Send(Framed(payload).substr(100000));
    ASSERT_TRUE(PumpEvents(102));
    EXPECT_EQ(g_events.back().bytes, payload);
    EXPECT_EQ(Net_IncompleteBytes(), 0);
}

// Before its handshake a client may send nothing larger than the handshake's
// own reply: announcing more ends the connection at once, without events.
TEST_F(ServerTest, BeforeTheHandshakeNothingLargerThanTheReplyIsTaken)
{
    int port = 0;
    const int server = Server(0, 4, false, &port);
    Peer peer = Connected(port);
    Pump(10);
    ASSERT_EQ(peer.Receive(), Greeting());
    peer.Send(Words({kPacketMagic, kPacketHeaderSize, uint32_t(kMaxMessageSize) - kPacketHeaderSize}));
    ASSERT_TRUE(PumpUntil([] { return !Network_Slot(1)->used; }));
    EXPECT_TRUE(Logged("Error: a message of 67108864 bytes is over the limit of 16, connection closed\n"));
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(Network_Slot(server)->server->client_count, 0);
    EXPECT_EQ(peer.Receive(), "");  // closed on the peer too
}

// Unfinished messages of every connection share one limit: the connection
// whose bytes would pass it is dropped with its disconnect event, the others
// go on.
TEST_F(ServerTest, TheConnectionThatWouldPassTheLimitOnUnfinishedMessagesIsDropped)
{
    Net_Settings().incomplete_limit = 64 * 1024;
    int port = 0;
    const int server = Server(0, 4, false, &port);
    Peer first = ConnectedPeer(port, 1);
    Peer second = ConnectedPeer(port, 2);
    const int first_id = int(g_events[0].Get("socket")), second_id = int(g_events[1].Get("socket"));
    const std::string payload(50000, 'q');
    const std::string framed = Framed(payload);
    const kxSocket* first_endpoint = Network_Endpoint(first_id);
    first.Send(framed.substr(0, 40000));
    ASSERT_TRUE(PumpUntil([&] { return first_endpoint->gathered == 40000; }));
    const int64_t first_holds = int64_t(first_endpoint->read_buffer.capacity());
    EXPECT_EQ(Net_IncompleteBytes(), first_holds);
    second.Send(framed.substr(0, 40000));
    ASSERT_TRUE(PumpEvents(3));
    EXPECT_EQ(g_events[2].Type(), NETWORK_EVENT_DISCONNECT);
    EXPECT_EQ(g_events[2].Get("socket"), second_id);
    EXPECT_TRUE(Logged("Error: unfinished messages would hold more than 65536 bytes, connection closed\n"));
    EXPECT_EQ(second.Receive(), "");
    EXPECT_EQ(Net_IncompleteBytes(), first_holds);
    EXPECT_EQ(Network_Slot(server)->server->client_count, 1);

    // The first completes its message, and its share is free again.
    first.Send(framed.substr(40000));
    ASSERT_TRUE(PumpEvents(4));
    EXPECT_EQ(g_events[3].Get("id"), first_id);
    EXPECT_EQ(g_events[3].bytes, payload);
    EXPECT_EQ(Net_IncompleteBytes(), 0);
}

// What counts against the limit is the memory a message's buffer holds (it
// grows by doubling), not the bytes that came: two halves whose bytes fit
// under the limit can hold twice them. The buffer returns to its usual size
// with the message.
TEST_F(ServerTest, UnfinishedMessagesCountTheMemoryTheirBuffersHold)
{
    Net_Settings().incomplete_limit = 100000;
    int port = 0;
    Server(0, 4, false, &port);
    Peer first = ConnectedPeer(port, 1);
    Peer second = ConnectedPeer(port, 2);
    const int first_id = int(g_events[0].Get("socket")), second_id = int(g_events[1].Get("socket"));
    const kxSocket* first_endpoint = Network_Endpoint(first_id);
    const std::string framed = Framed(std::string(90000, 'r'));
    // Part of it, then one byte more: the buffer doubles past the bytes.
    first.Send(framed.substr(0, 33000));
    ASSERT_TRUE(PumpUntil([&] { return first_endpoint->gathered == 33000; }));
    first.Send(framed.substr(33000, 1));
    ASSERT_TRUE(PumpUntil([&] { return first_endpoint->gathered == 33001; }));
    const int64_t holds = int64_t(first_endpoint->read_buffer.capacity());
    EXPECT_GE(holds, 2 * 33000) << "the buffer doubled";
    EXPECT_EQ(Net_IncompleteBytes(), holds);

    // The second's 33001 bytes would fit beside the first's 33001, its
    // memory does not: it is dropped.
    second.Send(framed.substr(0, 33000));
    ASSERT_TRUE(
        PumpUntil([&] { return !Network_Slot(second_id)->used || Network_Endpoint(second_id)->gathered == 33000; }));
    second.Send(framed.substr(33000, 1));
    ASSERT_TRUE(PumpEvents(3));
    EXPECT_EQ(g_events[2].Type(), NETWORK_EVENT_DISCONNECT);
    EXPECT_EQ(g_events[2].Get("socket"), second_id);
    EXPECT_EQ(Net_IncompleteBytes(), holds);

    first.Send(framed.substr(33001));
    ASSERT_TRUE(PumpEvents(4));
    EXPECT_EQ(g_events[3].bytes.size(), 90000u);
    EXPECT_EQ(Net_IncompleteBytes(), 0);
    EXPECT_EQ(first_endpoint->read_buffer.capacity(), size_t(kAcceptedReadBufferSize));
}

// A framed server's client that never answers the greeting is disconnected
// after the handshake's time-out, without events, and its place is free
// again; clients that answered stay.
TEST_F(ServerTest, ClientsThatNeverAnswerTheGreetingLeaveAfterTheTimeOut)
{
    static int64_t now = 0;
    now = 1000000;
    Timing_SetClock([] { return now; });
    Net_Settings().handshake_timeout_ms = 2000;
    int port = 0;
    const int server = Server(0, 4, false, &port);
    Peer good = ConnectedPeer(port, 1);
    std::vector<Peer> silent;
    for (int k = 0; k < 3; ++k) {
        silent.push_back(Connected(port));
        ASSERT_TRUE(PumpUntil([&] { return Network_Slot(server)->server->client_count == k + 2; }));
        EXPECT_EQ(silent.back().Receive(), Greeting());
    }
    Peer refused = Connected(port);
    Pump(10);
    EXPECT_EQ(refused.Receive(), "ZK:BYE");

    now += 2000000;  // not past it yet
    Pump(5);
    EXPECT_EQ(Network_Slot(server)->server->client_count, 4);
    now += 1000;
    Pump(5);
    EXPECT_EQ(Network_Slot(server)->server->client_count, 1);
    for (const Peer& peer : silent) EXPECT_EQ(peer.Receive(), "") << "closed on the peer";
    EXPECT_TRUE(Logged("Client(2) did not answer the greeting: 127.0.0.1\n"));
    EXPECT_EQ(g_events.size(), 1u);  // the good client's connect only

    Peer later = ConnectedPeer(port, 2);
    EXPECT_EQ(Network_Slot(server)->server->client_count, 2);
    good.Send(Framed("still here"));
    ASSERT_TRUE(PumpEvents(3));
    EXPECT_EQ(g_events[2].bytes, "still here");
    Timing_SetClock(nullptr);
}

// However many peers connect, the last slots of the socket table stay for
// the game's own sockets and servers.
TEST_F(ServerTest, AcceptedClientsLeaveTheLastSlotsToTheGame)
{
    int port = 0;
    const int server = Server(0, 64, true, &port);
    ASSERT_GE(server, 0);
    // Taken by others, but for one more than the slots kept.
    int free_slots = kSocketTableSize - 1;
    while (free_slots > kSlotsKeptForGame + 1) {
        ASSERT_GE(Network_AllocSlot(), 0);
        --free_slots;
    }
    Peer first = Connected(port);
    ASSERT_TRUE(PumpEvents(1));
    Peer second = Connected(port);
    Pump(10);
    EXPECT_EQ(second.Receive(), "ZK:BYE");
    EXPECT_TRUE(Logged("Client Refused: 127.0.0.1\n"));
    EXPECT_EQ(g_events.size(), 1u);
    EXPECT_GE(ScriptSocket(), 0);
    int other_port = 0;
    EXPECT_GE(Server(0, 4, false, &other_port), 0);
}

// Out of descriptors, a server takes each waiting client off its queue with
// the one it keeps in reserve and refuses it, saying so once; once
// descriptors are free again it greets clients as before.
TEST_F(ServerTest, OutOfDescriptorsWaitingClientsAreRefusedAndItIsReportedOnce)
{
    int port = 0;
    const int server = Server(0, 16, false, &port);
    std::vector<Peer> waiting;
    for (int k = 0; k < 3; ++k) waiting.emplace_back(OS_SocketOpen(false));

    NoDescriptorsLeft none;
    ASSERT_TRUE(none.Exhausted());
    std::vector<std::string> answers;
    for (const Peer& peer : waiting) {
        OS_SocketConnect(peer.s, kIpLoopback, port);
        Pump(5);
        answers.push_back(peer.Receive(4096, 500));
    }
    Pump(20);
    none.Release();

    for (const std::string& answer : answers) EXPECT_EQ(answer, "ZK:BYE");
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "Error (WSAEMFILE): too many open files\n"), 1);
    const std::string refusing =
        "Server " + std::to_string(server) + " refuses its clients until descriptors are free again\n";
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), refusing), 1);
    EXPECT_EQ(Network_Slot(server)->server->client_count, 0);
    EXPECT_TRUE(g_events.empty());

    Peer later = ConnectedPeer(port, 1);
    EXPECT_EQ(Network_Slot(server)->server->client_count, 1);
}

// At the limit as clients come and go, running out again after every
// accept that succeeds: the report is limited like any repeated line.
TEST_F(ServerTest, RunningOutOfDescriptorsAgainAndAgainIsReportedWithinTheNoticeLimit)
{
    // One second for the whole test: the limit allows its lines once.
    Timing_SetClock([] { return int64_t(0); });
    struct ClockBack {
        ~ClockBack() { Timing_Reset(); }
    } clock_back;
    int port = 0;
    const int server = Server(0, 16, false, &port);
    constexpr int kRounds = 30;
    std::vector<Peer> refused, accepted;
    for (int k = 0; k < kRounds; ++k) {
        refused.emplace_back(OS_SocketOpen(false));
        accepted.emplace_back(OS_SocketOpen(false));
    }
    NoDescriptorsLeft none;
    ASSERT_TRUE(none.Exhausted());
    kxServer* s = Network_Slot(server)->server;
    for (int k = 0; k < kRounds; ++k) {
        OS_SocketConnect(refused[size_t(k)].s, kIpLoopback, port);
        ASSERT_TRUE(PumpUntil([&] { return s->out_of_descriptors; }));
        EXPECT_EQ(refused[size_t(k)].Receive(), "ZK:BYE");
        none.FreeOne();
        OS_SocketConnect(accepted[size_t(k)].s, kIpLoopback, port);
        ASSERT_TRUE(PumpUntil([&] { return s->client_count == 1; }));
        accepted[size_t(k)] = Peer();
        ASSERT_TRUE(PumpUntil([&] { return s->client_count == 0; }));
        // The game's descriptor and the peer's, both given back.
        ASSERT_TRUE(none.TakeOne());
        ASSERT_TRUE(none.TakeOne());
    }
    none.Release();
    const auto count = [&](const std::string& line) { return std::count(log.lines.begin(), log.lines.end(), line); };
    EXPECT_LE(count("Error (WSAEMFILE): too many open files\n"), kNoticesPerSecond);
    EXPECT_LE(count("Server " + std::to_string(server) + " refuses its clients until descriptors are free again\n"),
              kNoticesPerSecond);
}

// An empty packet with another waiting behind it: both are delivered and the
// client stays connected.
TEST_F(ServerTest, AnEmptyPacketFollowedByAnotherIsDeliveredAndKeepsTheClient)
{
    int port = 0;
    const int server = Server(0, 4, false, &port);
    Peer peer = ConnectedPeer(port, 1);
    peer.Send(Framed("") + Framed("after"));
    ASSERT_TRUE(PumpEvents(3));
    EXPECT_EQ(g_events[1].Type(), NETWORK_EVENT_DATA);
    EXPECT_EQ(g_events[1].Get("size"), 0);
    EXPECT_EQ(g_events[2].bytes, "after");
    Pump(10);
    EXPECT_EQ(g_events.size(), 3u);
    EXPECT_EQ(Network_Slot(server)->server->client_count, 1);
}

TEST_F(ServerTest, TheStepwiseHandshakeEndsInOnePassWithThePacketBehindIt)
{
    // The pass below is the handshake's whole end, not a pass its frame's
    // share of reading may cut: a loaded machine that stops it for the
    // share's 4 ms cut it under ctest.
    Net_Settings().read_microseconds_per_frame = int64_t{1} << 40;
    CallReal("network_set_config", {Num(1), Num(1)});
    Peer listener = Listener();
    const int client = ScriptSocket();
    EXPECT_EQ(CallReal("network_connect", {Num(client), Text("127.0.0.1"), Num(listener.Port())}), 0);
    Peer peer = Accept(listener);
    peer.Send(Greeting());
    std::string reply;
    ASSERT_TRUE(PumpUntil([&] {
        reply += peer.Receive(16 - int64_t(reply.size()), 0);
        return reply.size() >= 16;
    }, 200));
    EXPECT_EQ(reply, ClientReply());
    EXPECT_TRUE(g_events.empty());
    peer.Send(Acknowledgement() + Framed("behind"));
    OsPollEntry wait;
    OS_SocketPoll(&wait, 0, 20);
    Network_Update();  // one pass
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].Type(), NETWORK_EVENT_NONBLOCKING_CONNECT);
    EXPECT_EQ(g_events[0].Get("succeeded"), 1);
    EXPECT_EQ(g_events[0].Get("socket"), client);
    EXPECT_EQ(g_events[1].bytes, "behind");
}

TEST_F(ServerTest, AStepwiseHandshakeWithAWrongGreetingFails)
{
    CallReal("network_set_config", {Num(1), Num(1)});
    Peer listener = Listener();
    const int client = ScriptSocket();
    CallReal("network_connect", {Num(client), Text("127.0.0.1"), Num(listener.Port())});
    Peer peer = Accept(listener);
    peer.Send(std::string(18, 'x'));
    ASSERT_TRUE(PumpEvents(1));
    EXPECT_EQ(g_events[0].Type(), NETWORK_EVENT_NONBLOCKING_CONNECT);
    EXPECT_EQ(g_events[0].Get("succeeded"), 0);
    EXPECT_EQ(Network_Endpoint(client)->socket, kNoSocket);
}

TEST_F(ServerTest, AStepwiseHandshakeWithASilentServerFailsAfterTheTimeOut)
{
    CallReal("network_set_config", {Num(0), Num(100)});
    CallReal("network_set_config", {Num(1), Num(1)});
    Peer listener = Listener();
    const int client = ScriptSocket();
    CallReal("network_connect", {Num(client), Text("127.0.0.1"), Num(listener.Port())});
    Peer peer = Accept(listener);  // and never greets
    ASSERT_TRUE(PumpEvents(1));
    EXPECT_EQ(g_events[0].Get("succeeded"), 0);
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(),
                            [](const std::string& l) { return l.rfind("handshake wait1 time_expired ", 0) == 0; }));
}

std::vector<std::string> g_debugger_calls;

TEST_F(ServerTest, ADebuggerServersClientsReachTheDebuggerLinkOnly)
{
    g_debugger_calls.clear();
    NetDebuggerHooks& hooks = Net_DebuggerHooks();
    hooks.clear_breakpoints = [] { g_debugger_calls.push_back("clear breakpoints"); };
    hooks.set_paused = [](bool paused) { g_debugger_calls.push_back(paused ? "paused" : "running"); };
    hooks.set_connected = [](bool on) { g_debugger_calls.push_back(on ? "connected" : "disconnected"); };
    hooks.destroy_ping_socket = [] { g_debugger_calls.push_back("ping socket gone"); };
    hooks.process_packet = [](kxSocket* connection, const uint8_t*, int64_t count) {
        g_debugger_calls.push_back("packet " + std::to_string(count) + (connection->id == -1 ? " (no slot)" : ""));
    };
    kxServer server(false);
    ASSERT_EQ(server.Start(SOCKET_TCP, 0, 1, true, kIpLoopback), 0);
    const int port = LocalPort(server.server_socket->socket);
    Peer peer = Connected(port);
    auto pump = [&server] {
        for (int k = 0; k < 20; ++k) {
            server.Process();
            OsPollEntry wait;
            OS_SocketPoll(&wait, 0, 1);
        }
    };
    pump();
    ASSERT_EQ(peer.Receive(), Greeting());
    EXPECT_FALSE(Network_Slot(0)->used);  // a debugger's client takes no slot
    peer.Send(ClientReply());
    pump();
    EXPECT_EQ(peer.Receive(), Acknowledgement());
    peer.Send(Words({kDebugPacketMagic, kDebugPacketHeaderSize, 48}) + std::string(36, '\0'));
    pump();
    peer.Send(Framed("not for the debugger"));
    pump();
    peer = Peer();
    pump();
    const std::vector<std::string> expected = {"ping socket gone", "connected",      "packet 48 (no slot)",
                                               "clear breakpoints", "running", "disconnected"};
    EXPECT_EQ(g_debugger_calls, expected);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(server.client_count, 0);
}

TEST_F(ServerTest, ADatagramServerNamesEachSender)
{
    int port = 0;
    const int server = Server(1, 4, false, &port);
    ASSERT_GE(server, 0);
    Peer a = Datagrams(), b = Datagrams();
    OS_SocketSendTo(a.s, "from a", 6, kIpLoopback, port);
    OS_SocketSendTo(b.s, "from b", 6, kIpLoopback, port);
    ASSERT_TRUE(PumpEvents(2));
    EXPECT_EQ(g_events[0].Get("id"), server);
    EXPECT_EQ(g_events[0].bytes, "from a");
    EXPECT_EQ(g_events[0].Get("port"), a.Port());
    EXPECT_EQ(g_events[1].bytes, "from b");
    EXPECT_EQ(g_events[1].Get("port"), b.Port());
    EXPECT_EQ(g_events[1].texts.at("ip"), "127.0.0.1");
}

TEST_F(ServerTest, ADestroyedServersClientsStayReadable)
{
    int port = 0;
    const int server = Server(0, 4, true, &port);
    Peer peer = Connected(port);
    ASSERT_TRUE(PumpEvents(1));
    const int accepted = int(g_events[0].Get("socket"));
    CallReal("network_destroy", {Num(server)});
    EXPECT_FALSE(Network_Slot(server)->used);
    EXPECT_FALSE(Network_Slot(accepted)->owned);
    peer.Send("still here");
    ASSERT_TRUE(PumpEvents(2));
    EXPECT_EQ(g_events[1].Get("id"), accepted);
    EXPECT_EQ(g_events[1].bytes, "still here");
}

}  // namespace
}  // namespace net_test

namespace net_test {
namespace {

// A game connecting to its own server five times a step, blocking: its
// server accepts once a frame, so without serving it first the sixth waiting
// connection finds the listening queue full and the call waits out the
// connect time-out. Every connect succeeds, raw and framed alike.
TEST_F(ServerTest, BlockingConnectsToTheGamesOwnServerFindRoomInItsQueue)
{
    for (const bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "raw" : "framed");
        int port = 0;
        const int server = Server(0, 100, raw, &port);
        ASSERT_GE(server, 0);
        // Long past a loopback connect; a connect left in a full queue fails after it.
        CallReal("network_set_config", {Num(0), Num(2000)});
        constexpr int kSteps = 6, kPerStep = 5;
        for (int step = 0; step < kSteps; ++step) {
            for (int k = 0; k < kPerStep; ++k) {
                const int client = ScriptSocket();
                ASSERT_EQ(CallReal(raw ? "network_connect_raw" : "network_connect",
                                   {Num(client), Text("127.0.0.1"), Num(port)}),
                          0)
                    << "step " << step << ", connect " << k;
            }
            Network_Update();
        }
        ASSERT_TRUE(PumpUntil([&] {
            return std::count_if(g_events.begin(), g_events.end(), [&](const Event& e) {
                       return e.Type() == NETWORK_EVENT_CONNECT && int(e.Get("id")) == server;
                   }) == kSteps * kPerStep;
        }));
        Network_Reset();
        Net_Settings().bind_ip = kIpLoopback;
        g_events.clear();
    }
}

// The server's events that run before a blocking connect may destroy the
// socket that connects: the call fails and opens nothing for it.
TEST_F(ServerTest, ASocketDestroyedByItsOwnServersEventBeforeItsConnectFails)
{
    int port = 0;
    const int server = Server(0, 4, true, &port);
    ASSERT_GE(server, 0);
    Peer waiting = Connected(port);  // waits in the server's queue
    const int client = ScriptSocket();
    g_on_event = [client](const Event& e) {
        if (e.Type() == NETWORK_EVENT_CONNECT) Network_DestroySocket(client);
    };
    EXPECT_EQ(CallReal("network_connect_raw", {Num(client), Text("127.0.0.1"), Num(port)}), -1);
    ASSERT_EQ(g_events.size(), 1u) << "the waiting peer was accepted first";
    g_on_event = nullptr;
    Pump(3);
    EXPECT_EQ(g_events.size(), 1u) << "no connection of the destroyed socket reached the server";
}

}  // namespace
}  // namespace net_test
