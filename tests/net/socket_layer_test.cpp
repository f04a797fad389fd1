// The socket layer: system errors logged with their fixed texts, host names
// ("localhost" without the resolver, never DNS here), the blocking connect's
// time-out and refusal, a used port's bind messages, broadcasts on their own
// socket, and sends to a peer that has gone.
#include <cerrno>
#include <csignal>

#include "net_fixture.h"

namespace net_test {
namespace {

using SocketLayerTest = NetTest;

// Names passed to FakeResolve, in order. A test clears the list first, so an empty list proves
// that the resolver was not asked.
std::vector<std::string> g_resolved;

// Installed through OsNetHooks::resolve. It records the name before judging it, so refused lookups
// show up in g_resolved too.
bool FakeResolve(const char* name, uint32_t* ip)
{
    g_resolved.push_back(name);
    if (std::string(name) != "peer.test") return false;
    *ip = kIpLoopback;
    return true;
}

TEST_F(SocketLayerTest, SystemErrorsAreLoggedWithTheirTexts)
{
    struct Case {
        int errno_value;
        const char* text;  // null: nothing logged
    };
    const Case cases[] = {
        {EINTR, "Error (WSAEINTR): interrupted system call\n"},
        {EAGAIN, "Error (WSAEWOULDBLOCK): operation would block\n"},
        {EINPROGRESS, "Error (WSAEINPROGRESS): operation now in progress\n"},
        {EMSGSIZE, "Error (WSAEDESTADDRREQ): message too long\n"},
        {EPROTONOSUPPORT, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
        {ETIMEDOUT, "Error (WSAETIMEDOUT): Connection timed out.\n"},
        {ECONNREFUSED, "Error (WSAECONNREFUSED): Connection refused.\n"},
        {ENOENT, nullptr},
    };
    for (const Case& c : cases) {
        // Each errno is first turned into the code that the texts are looked up by. EXPECT_STREQ
        // takes two null pointers as equal, so the ENOENT row passes only when there is no text at
        // all.
        const char* text = Winsock_ErrorText(OS_SocketErrorCode(c.errno_value));
        EXPECT_STREQ(text, c.text) << c.errno_value;
    }
    // A failing accept reports its error.
    Peer not_listening(OS_SocketOpen(false));
    kxSocket endpoint(SOCKET_TCP);
    endpoint.socket = not_listening.s;
    EXPECT_EQ(endpoint.Accept(), kNoSocket);
    EXPECT_TRUE(Logged("Error (WSAEINVAL): invalid argument\n"));
    // The endpoint only borrowed this socket; clearing the field leaves not_listening as its one
    // holder.
    endpoint.socket = kNoSocket;
}

TEST_F(SocketLayerTest, HostNamesResolveWithoutDnsForLocalhostAndDottedText)
{
    OsNetHooks hooks;
    hooks.resolve = FakeResolve;
    OS_SetNetHooks(hooks);
    g_resolved.clear();
    struct Case {
        const char* host;
        const char* text;
        bool asks_resolver;
    };
    // The match on "localhost" is exact: "LocalHost" goes to the resolver, which refuses it, and
    // the script gets an empty string. An empty host is asked for as well.
    const Case cases[] = {
        {"localhost", "127.0.0.1", false}, {"10.1.2.3", "10.1.2.3", false}, {"LocalHost", "", true},
        {"peer.test", "127.0.0.1", true},  {"", "", true},
    };
    for (const Case& c : cases) {
        g_resolved.clear();
        int id = -1;
        ASSERT_TRUE(Builtin_Find("network_resolve", &id));
        RValue arg = Text(c.host);
        RValue* args[] = {&arg};
        RValue result = RValue_MakeUndefined();
        // Called by its id because the answer is a string, where CallReal gives a number. The
        // argument and the result are both freed by the loop.
        Code_CallBuiltin(nullptr, nullptr, &result, 1, id, args);
        EXPECT_STREQ(RValue_GetStringText(&result), c.text) << c.host;
        EXPECT_EQ(!g_resolved.empty(), c.asks_resolver) << c.host;
        RValue_Free(&result);
        RValue_Free(&arg);
    }
    // A host that does not resolve sends nothing and answers -1.
    Peer listener = Listener();
    const int id = ScriptSocket();
    // The capitals send this name to FakeResolve, which refuses it. The same id then connects by
    // the lower-case name, so a failed lookup must leave the socket usable.
    EXPECT_EQ(CallReal("network_connect_raw", {Num(id), Text("LOCALHOST"), Num(listener.Port())}), -1);
    EXPECT_EQ(CallReal("network_connect_raw", {Num(id), Text("localhost"), Num(listener.Port())}), 0);
}

TEST_F(SocketLayerTest, ABlockingConnectFailsOnRefusalAndOnItsTimeOut)
{
    // Bound but never listening: the port stays taken, so no other program can answer on it, and a
    // connect is refused. Port 0 lets the system choose a free one.
    Peer closed(OS_SocketOpen(false));
    OS_SocketBind(closed.s, kIpLoopback, 0);
    const int id = ScriptSocket();
    // Refused: the ready socket holds the error, so the connect failed.
    EXPECT_EQ(CallReal("network_connect_raw", {Num(id), Text("127.0.0.1"), Num(closed.Port())}), -1);
    // The failed connect gives up its system socket but not the id, which connects again below.
    EXPECT_EQ(Network_Endpoint(id)->socket, kNoSocket);

    // A listener whose queue is full leaves the next connect unanswered.
    Peer full = Listener(0);
    std::vector<Peer> queued;
    // These connects fill the queue. They are non-blocking so that the loop itself does not hang
    // on one that gets no answer, and they are kept in the vector so that they stay open during
    // the connect under test.
    for (int k = 0; k < 4; ++k) {
        Peer p(OS_SocketOpen(false));
        OS_SocketSetNonBlocking(p.s, true);
        OS_SocketConnect(p.s, kIpLoopback, full.Port());
        queued.push_back(std::move(p));
    }
    // Setting 0 is the connect time-out; at 0 the blocking connect gives up instead of holding up
    // the test.
    CallReal("network_set_config", {Num(0), Num(0)});
    EXPECT_EQ(CallReal("network_connect_raw", {Num(id), Text("127.0.0.1"), Num(full.Port())}), -1);
    EXPECT_TRUE(Logged("Socket timeout connecting\n"));
}

TEST_F(SocketLayerTest, BindingAUsedPortLogsBothAttempts)
{
    Peer holder = Datagrams();
    EXPECT_EQ(CallReal("network_create_socket_ext", {Num(1), Num(holder.Port())}), -1);
    // The error code is printed in hex, padded with blanks to eight places, hence the gap after
    // 0x. The first logged line is shown if the check fails.
    EXPECT_TRUE(Logged("Error (0x    2740): Can't bind port\n")) << log.lines.front();
    EXPECT_TRUE(Logged("Setting SO_REUSEADDR and retrying..."));
    EXPECT_TRUE(Logged("Error (0x    2740): Can't bind port even with SO_REUSEADDR\n"));
    // The table was empty, so the attempt would have taken slot 0; a failed create must hand it
    // back.
    EXPECT_FALSE(Network_Slot(0)->used);
}

struct SentDatagram {
    OsSocket socket;
    uint32_t ip;
    int port;
    std::string bytes;
};
std::vector<SentDatagram> g_sent;

// Replaces the system's send. It copies the bytes, since the pointer belongs to the caller, and
// reports them all as sent, so the built-in answers the full count while nothing reaches the
// network.
int64_t RecordSend(OsSocket s, const void* data, int64_t count, uint32_t ip, int port)
{
    g_sent.push_back({s, ip, port, std::string(static_cast<const char*>(data), size_t(count))});
    return count;
}

TEST_F(SocketLayerTest, BroadcastsGoOutOnTheirOwnSocketMadeOnce)
{
    OsNetHooks hooks;
    hooks.send_to = RecordSend;
    OS_SetNetHooks(hooks);
    g_sent.clear();
    const int id = ScriptSocket(1);
    const int buffer = BufferWith("hail");
    EXPECT_EQ(CallReal("network_send_broadcast", {Num(id), Num(6510), Num(buffer), Num(4)}), 4);
    EXPECT_EQ(CallReal("network_send_broadcast", {Num(id), Num(6511), Num(buffer), Num(2)}), 2);
    ASSERT_EQ(g_sent.size(), 2u);
    const kxSocket* endpoint = Network_Endpoint(id);
    // Both sends are compared with the one broadcast socket the endpoint holds now, so a fresh
    // socket for each send would fail here.
    for (const SentDatagram& d : g_sent) {
        EXPECT_EQ(d.ip, kIpBroadcast);
        EXPECT_EQ(d.socket, endpoint->broadcast_socket);
        EXPECT_NE(d.socket, endpoint->socket);
    }
    EXPECT_EQ(g_sent[0].port, 6510);
    EXPECT_EQ(g_sent[0].bytes, "hail");
    EXPECT_EQ(g_sent[1].bytes, "ha");
}

TEST_F(SocketLayerTest, ASendToAPeerThatHasGoneFailsWithoutASignal)
{
    Peer listener = Listener();
    const int id = RawClientOf(listener);
    {
        Peer peer = Accept(listener);
        OS_SocketSetLinger(peer.s, true, 0);  // the close resets the connection
    }
    const int buffer = BufferWith(std::string(1024, 'x'));
    double answer = 0;
    // The reset may take a moment to arrive, so early sends can still succeed. Up to 50 tries are
    // made; a SIGPIPE with its default action would end the program before the final check.
    for (int k = 0; k < 50 && answer >= 0; ++k) {
        answer = CallReal("network_send_raw", {Num(id), Num(buffer), Num(1024)});
        OsPollEntry wait;
        // With no entries to watch, the poll is just a pause of 2 ms.
        OS_SocketPoll(&wait, 0, 2);
    }
    EXPECT_EQ(answer, -1);
}

}  // namespace
}  // namespace net_test
