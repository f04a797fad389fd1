// The socket table and the networking events: ids are the lowest free
// slots, one map serves every event and is emptied before each, a data
// event's buffer lives only during the event, scripts may destroy the socket
// or server whose message they are handling, and the built-ins' misuse
// answers with their fixed texts and default results.
#include "net_fixture.h"

#include <algorithm>

#include "core/system/notice_limit.h"
#include "core/system/timing.h"

namespace net_test {
namespace {

using SocketTableTest = NetTest;

// Clients connecting in the program's last second: past the share the lines
// are counted, and the count is told as the sockets close, not lost with
// the second that never ended.
// A clock a microsecond on at each reading: the whole test stays within one
// second of it, however slow the machine.
int64_t g_slow_now = 0;
int64_t SlowClock() { return g_slow_now++; }

TEST_F(SocketTableTest, TheLastSecondsCountIsToldAtShutdown)
{
    g_slow_now = 7000000;
    Timing_SetClock(SlowClock);
    Notice_Reset();
    int port = 0;
    ASSERT_EQ(Server(0, 20, true, &port), 0);
    constexpr int kClients = kNoticesPerSecond + 3;
    std::vector<Peer> peers;
    for (int k = 0; k < kClients; ++k) {
        peers.push_back(Connected(port));
        ASSERT_TRUE(PumpEvents(size_t(k + 1)));
    }
    const auto connected = [&] {
        return std::count_if(log.lines.begin(), log.lines.end(),
                             [](const std::string& line) { return line.rfind("Client(", 0) == 0; });
    };
    EXPECT_EQ(connected(), kNoticesPerSecond);
    EXPECT_FALSE(log.Has("Client Connected: 3 more left out\n"));

    Network_Shutdown();
    EXPECT_TRUE(log.Has("Client Connected: 3 more left out\n"));
}

TEST_F(SocketTableTest, IdsAreTheLowestFreeSlots)
{
    EXPECT_EQ(ScriptSocket(), 0);
    EXPECT_EQ(ScriptSocket(1), 1);
    CallReal("network_destroy", {Num(0)});
    EXPECT_FALSE(Network_Slot(0)->used);
    int port = 0;
    EXPECT_EQ(Server(0, 1, false, &port), 0);
    EXPECT_EQ(ScriptSocket(), 2);
    CallReal("network_destroy", {Num(5000)});  // ignored
    CallReal("network_destroy", {Num(-1)});
}

TEST_F(SocketTableTest, ServerClientLimitsAreChecked)
{
    struct Case {
        int max_clients;
        bool made;
        const char* error;
    };
    const Case cases[] = {
        {1014, true, nullptr},
        {1015, false, "Maximum number of clients for server must be less than 1014 on this platform"},
        {0, false, "Maximum number of clients for server cannot be less than 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_clients);
        errors.clear();
        const double id = CallReal("network_create_server", {Num(0), Num(0), Num(c.max_clients)});
        EXPECT_EQ(id >= 0, c.made);
        if (c.error != nullptr) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], c.error);
        } else {
            EXPECT_TRUE(errors.empty());
            CallReal("network_destroy", {Num(id)});
        }
    }
}

TEST_F(SocketTableTest, EventsShareOneMapEmptiedBeforeEach)
{
    int port = 0;
    Server(0, 4, true, &port);
    Peer peer = Connected(port);
    ASSERT_TRUE(PumpEvents(1));
    peer.Send("data");
    ASSERT_TRUE(PumpEvents(2));
    EXPECT_EQ(g_events[0].map, g_events[1].map);
    EXPECT_TRUE(g_events[0].Has("other_port"));
    EXPECT_FALSE(g_events[1].Has("other_port"));
    EXPECT_FALSE(g_events[1].Has("socket"));
    EXPECT_EQ(Async_Load(), -1);  // outside the events
    // The data event's buffer is gone once the event ran.
    EXPECT_EQ(Buffer_Get(int(g_events[1].Get("buffer"))), nullptr);
}

TEST_F(SocketTableTest, ANonBlockingConnectToAClosedPortFailsWithOneEvent)
{
    // Bound but not listening: refuses, and keeps the port from being our own.
    Peer closed(OS_SocketOpen(false));
    OS_SocketBind(closed.s, kIpLoopback, 0);
    const int closed_port = closed.Port();
    CallReal("network_set_config", {Num(0), Num(100)});
    CallReal("network_set_config", {Num(1), Num(1)});
    const int id = ScriptSocket();
    EXPECT_EQ(CallReal("network_connect_raw", {Num(id), Text("127.0.0.1"), Num(closed_port)}), 0);
    EXPECT_TRUE(g_events.empty());
    ASSERT_TRUE(PumpEvents(1));
    EXPECT_EQ(g_events[0].Type(), NETWORK_EVENT_NONBLOCKING_CONNECT);
    EXPECT_EQ(g_events[0].Get("succeeded"), 0);
    EXPECT_EQ(g_events[0].Get("id"), id);
    EXPECT_EQ(g_events[0].Get("port"), closed_port);
    EXPECT_EQ(Network_Endpoint(id)->socket, kNoSocket);
    Pump(5);
    EXPECT_EQ(g_events.size(), 1u);  // exactly one result
}

// A non-blocking connect that is refused, or whose server resets the
// connection before the game's next frame, fails within a few passes, not
// after the connect time-out (50 s), with the handshake or without.
TEST_F(SocketTableTest, ANonBlockingConnectRefusedOrResetFailsAtOnce)
{
    CallReal("network_set_config", {Num(1), Num(1)});
    for (const bool reset : {false, true}) {
        for (const char* connect : {"network_connect", "network_connect_raw"}) {
            SCOPED_TRACE(std::string(connect) + (reset ? ", reset at once" : ", refused"));
            g_events.clear();
            Peer listener = Listener();
            const int port = listener.Port();
            if (!reset) Peer closed = std::move(listener);
            const int id = ScriptSocket();
            ASSERT_EQ(CallReal(connect, {Num(id), Text("127.0.0.1"), Num(port)}), 0);
            if (reset) {
                Peer peer = Accept(listener);
                OS_SocketSetLinger(peer.s, true, 0);
            }
            OS_SocketPoll(nullptr, 0, 5);  // the refusal or the reset has come
            int passes = 0;
            ASSERT_TRUE(PumpUntil([&] { return !g_events.empty() || ++passes > 5; }));
            ASSERT_EQ(g_events.size(), 1u) << "no answer within 5 passes";
            EXPECT_EQ(g_events[0].Type(), NETWORK_EVENT_NONBLOCKING_CONNECT);
            EXPECT_EQ(g_events[0].Get("succeeded"), 0);
            EXPECT_EQ(Network_Endpoint(id)->socket, kNoSocket);
            Pump(3);
            EXPECT_EQ(g_events.size(), 1u);  // exactly one result
            Network_DestroySocket(id);
        }
    }
}

TEST_F(SocketTableTest, ANonBlockingConnectSucceedsWithoutAHandshake)
{
    CallReal("network_set_config", {Num(1), Num(1)});
    Peer listener = Listener();
    const int id = RawClientOf(listener);
    ASSERT_TRUE(PumpEvents(1));
    EXPECT_EQ(g_events[0].Get("succeeded"), 1);
    EXPECT_EQ(g_events[0].Get("socket"), id);
}

// Destroys the given id from inside the first event that arrives.
struct DestroyCase {
    const char* name;
    bool destroy_server;  // else the socket the event is about
    int events_after;     // what arrives in all
};

TEST_F(SocketTableTest, ScriptsMayDestroyWhatTheirEventIsAbout)
{
    const DestroyCase cases[] = {
        {"the client whose data is delivered", false, 1},
        {"the server of that client", true, 2},
    };
    for (const DestroyCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        int port = 0;
        const int server = Server(0, 4, true, &port);
        Peer peer = Connected(port);
        ASSERT_TRUE(PumpEvents(1));
        const int client = int(g_events[0].Get("socket"));
        g_on_event = [&](const Event& e) {
            if (e.Type() != NETWORK_EVENT_DATA || e.bytes != "one") return;
            Network_DestroySocket(c.destroy_server ? server : client);
        };
        peer.Send(Framed("one") + Framed("two"));
        Pump(20);
        g_on_event = nullptr;
        ASSERT_EQ(int(g_events.size()), 1 + c.events_after);
        EXPECT_FALSE(Network_Slot(c.destroy_server ? server : client)->used);
        if (c.destroy_server) {
            EXPECT_EQ(g_events[2].bytes, "two");  // the client reads on, as a plain socket
            EXPECT_TRUE(Network_Slot(client)->used);
        }
        Network_Shutdown();
    }
}

TEST_F(SocketTableTest, APlainSocketDestroyedInItsEventReadsNoFurther)
{
    Peer listener = Listener();
    const int id = RawClientOf(listener);
    Peer peer = Accept(listener);
    g_on_event = [id](const Event&) { Network_DestroySocket(id); };
    peer.Send(Framed("one") + Framed("two"));
    Pump(20);
    EXPECT_EQ(g_events.size(), 1u);
    EXPECT_FALSE(Network_Slot(id)->used);
    EXPECT_EQ(ScriptSocket(), id);  // the slot is free for the next socket
}

TEST_F(SocketTableTest, TheEventsBufferOutlivesTheDestroyOfItsSocket)
{
    struct Case {
        const char* name;
        bool server;  // a datagram server, else a datagram socket
    };
    for (const Case c : {Case{"datagram server", true}, Case{"datagram socket", false}}) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        int port = 0;
        const int id =
            c.server ? Server(1, 4, false, &port) : int(CallReal("network_create_socket_ext", {Num(1), Num(0)}));
        if (!c.server) port = LocalPort(Network_Endpoint(id)->socket);
        std::string after_destroy;
        g_on_event = [&](const Event& e) {
            Network_DestroySocket(id);
            const Buffer_Base* b = Buffer_Get(int(e.Get("buffer")));
            if (b != nullptr) after_destroy.assign(reinterpret_cast<const char*>(b->data), size_t(b->size));
        };
        Peer sender = Datagrams();
        OS_SocketSendTo(sender.s, "first", 5, kIpLoopback, port);
        OS_SocketSendTo(sender.s, "second", 6, kIpLoopback, port);
        Pump(20);
        g_on_event = nullptr;
        ASSERT_EQ(g_events.size(), 1u);
        EXPECT_EQ(after_destroy, "first");
        EXPECT_FALSE(Network_Slot(id)->used);
    }
}

TEST_F(SocketTableTest, ConfigurationAndMisuseAnswerTheirDefaults)
{
    const int id = ScriptSocket(1);
    EXPECT_EQ(CallReal("network_set_config", {Num(2), Num(id)}), 0);
    EXPECT_TRUE(Network_Endpoint(id)->reliable);
    CallReal("network_set_config", {Num(3), Num(id)});
    EXPECT_FALSE(Network_Endpoint(id)->reliable);
    EXPECT_EQ(CallReal("network_set_config", {Num(9), Num(0)}), -1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "network_set_config : unknown parameter");
    errors.clear();

    EXPECT_EQ(CallReal("network_connect", {Num(-1), Text("127.0.0.1"), Num(1)}), 0);
    EXPECT_EQ(CallReal("network_connect", {Num(id), Text("127.0.0.1")}), 0);
    EXPECT_EQ(CallReal("network_connect_raw", {Num(77), Text("127.0.0.1"), Num(1)}), 0);
    EXPECT_EQ(CallReal("network_set_timeout", {Num(77), Num(1), Num(1)}), 0);
    const int buffer = BufferWith("x");
    EXPECT_EQ(CallReal("network_send_raw", {Num(77), Num(buffer), Num(1)}), -1);
    EXPECT_EQ(CallReal("network_send_udp", {Num(77), Text("127.0.0.1"), Num(1), Num(buffer), Num(1)}), -1);
    EXPECT_EQ(CallReal("network_send_broadcast", {Num(id), Num(9), Num(buffer + 5), Num(1)}), -1);
    const std::vector<std::string> expected = {"Illegal socket index", "Illegal argument count", "Illegal Buffer ID"};
    EXPECT_EQ(errors, expected);

    errors.clear();
    EXPECT_GE(ScriptSocket(2), 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error: Bluetooth not yet implemented");
}

TEST_F(SocketTableTest, UdpSendsAnswerWhatWentOut)
{
    const int id = ScriptSocket(1);
    Peer receiver = Datagrams();
    const int buffer = BufferWith("12345");
    EXPECT_EQ(
        CallReal("network_send_udp", {Num(id), Text("127.0.0.1"), Num(receiver.Port()), Num(buffer), Num(5)}), 17);
    EXPECT_EQ(receiver.Receive(), Framed("12345"));
    EXPECT_EQ(CallReal("network_send_udp_raw", {Num(id), Text("localhost"), Num(receiver.Port()), Num(buffer), Num(3)}),
              3);
    EXPECT_EQ(receiver.Receive(), "123");
    OsNetHooks hooks;
    hooks.resolve = [](const char*, uint32_t*) { return false; };
    OS_SetNetHooks(hooks);
    EXPECT_EQ(CallReal("network_send_udp", {Num(id), Text("nowhere.invalid"), Num(9), Num(buffer), Num(5)}), -1);
}

TEST_F(SocketTableTest, ShutdownClosesEverySocketAndServer)
{
    int port = 0;
    Server(0, 4, false, &port);
    CallReal("network_connect", {Num(ScriptSocket()), Text("127.0.0.1"), Num(port)});
    ScriptSocket(1);
    Network_Shutdown();
    for (int k = 0; k < kSocketTableSize; ++k) EXPECT_FALSE(Network_Slot(k)->used) << k;
    Peer probe(OS_SocketOpen(false));
    EXPECT_NE(OS_SocketConnect(probe.s, kIpLoopback, port), 0);  // nobody listens any more
}

}  // namespace
}  // namespace net_test
