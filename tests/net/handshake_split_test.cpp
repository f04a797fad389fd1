// A stream may cut any message anywhere: each handshake message (the
// greeting, the client's reply, the acknowledgement), cut at every byte
// position with a pause between the pieces, is gathered until whole on the
// server's side and on the client's, in both connect modes.
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/system/timing.h"
#include "net_fixture.h"

namespace net_test {
namespace {

std::string Greeting() { return std::string(kHandshakeGreeting, kGreetingSize); }
std::string ClientReply() { return Words({kClientProof1, kClientProof2, 16, 0}); }
std::string Acknowledgement() { return Words({kServerProof1, kServerProof2, 12}); }

// One cut: the greeting's or the acknowledgement's (0: sent whole).
struct Cut {
    size_t greeting;
    size_t acknowledgement;
};
std::vector<Cut> ClientSideCuts()
{
    std::vector<Cut> cuts;
    for (size_t at = 1; at < size_t(kGreetingSize); ++at) cuts.push_back({at, 0});
    for (size_t at = 1; at < size_t(kAcknowledgementSize); ++at) cuts.push_back({0, at});
    return cuts;
}
std::string CutText(const Cut& cut)
{
    return "greeting cut at " + std::to_string(cut.greeting) + ", acknowledgement cut at " +
           std::to_string(cut.acknowledgement);
}

// Sends `bytes` cut at `at` (0: whole), `pause` run between the pieces.
void SendCut(const Peer& peer, const std::string& bytes, size_t at, const std::function<void()>& pause)
{
    if (at == 0) return peer.Send(bytes);
    peer.Send(bytes.substr(0, at));
    pause();
    peer.Send(bytes.substr(at));
}

// Exactly `count` bytes; fewer when the peer closes or five seconds pass.
std::string ReceiveExactly(const Peer& peer, size_t count)
{
    std::string bytes;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (bytes.size() < count && std::chrono::steady_clock::now() < give_up) {
        OsPollEntry wait;
        wait.socket = peer.s;
        wait.want_read = true;
        if (OS_SocketPoll(&wait, 1, 10) != 1) continue;
        char piece[64];
        const int64_t n = OS_SocketRecv(peer.s, piece, int64_t(std::min(sizeof piece, count - bytes.size())),
                                        kRecvDontWait);
        if (n <= 0) break;
        bytes.append(piece, size_t(n));
    }
    return bytes;
}

using HandshakeSplitTest = NetTest;

TEST_F(HandshakeSplitTest, AStepwiseConnectGathersEachMessageCutAnywhere)
{
    CallReal("network_set_config", {Num(1), Num(1)});
    Peer listener = Listener();
    for (const Cut& cut : ClientSideCuts()) {
        SCOPED_TRACE(CutText(cut));
        g_events.clear();
        const int client = ScriptSocket();
        ASSERT_EQ(CallReal("network_connect", {Num(client), Text("127.0.0.1"), Num(listener.Port())}), 0);
        Peer peer = Accept(listener);
        // The update passes between the pieces see the first one alone.
        const auto pause = [this] {
            OS_SocketPoll(nullptr, 0, 2);
            Pump(3);
        };
        SendCut(peer, Greeting(), cut.greeting, pause);
        std::string reply;
        ASSERT_TRUE(PumpUntil([&] {
            reply += peer.Receive(int64_t(kClientReplySize) - int64_t(reply.size()), 0);
            return reply.size() >= size_t(kClientReplySize) || !g_events.empty();
        }));
        ASSERT_EQ(reply, ClientReply());
        SendCut(peer, Acknowledgement() + Framed("after"), cut.acknowledgement, pause);
        ASSERT_TRUE(PumpEvents(2));
        EXPECT_EQ(g_events[0].Type(), NETWORK_EVENT_NONBLOCKING_CONNECT);
        ASSERT_EQ(g_events[0].Get("succeeded"), 1);
        EXPECT_EQ(g_events[1].bytes, "after") << "the acknowledgement's bytes and no more were taken";
        Network_DestroySocket(client);
    }
}

TEST_F(HandshakeSplitTest, ABlockingConnectGathersEachMessageCutAnywhere)
{
    Peer listener = Listener();
    for (const Cut& cut : ClientSideCuts()) {
        SCOPED_TRACE(CutText(cut));
        g_events.clear();
        std::string reply;
        Peer peer;
        // The server's side runs beside the blocking call.
        std::thread server([&] {
            peer = Accept(listener);
            const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
            SendCut(peer, Greeting(), cut.greeting, pause);
            reply = ReceiveExactly(peer, size_t(kClientReplySize));
            if (reply.size() == size_t(kClientReplySize))
                SendCut(peer, Acknowledgement() + Framed("after"), cut.acknowledgement, pause);
        });
        const int client = ScriptSocket();
        const double answer = CallReal("network_connect", {Num(client), Text("127.0.0.1"), Num(listener.Port())});
        server.join();
        EXPECT_EQ(reply, ClientReply());
        ASSERT_EQ(answer, 0);
        ASSERT_TRUE(PumpEvents(1));
        EXPECT_EQ(g_events[0].bytes, "after") << "the acknowledgement's bytes and no more were taken";
        Network_DestroySocket(client);
    }
}

TEST_F(HandshakeSplitTest, AServerGathersTheClientsReplyCutAnywhere)
{
    int port = 0;
    const int server = Server(0, 4, false, &port);
    ASSERT_GE(server, 0);
    for (size_t at = 1; at < size_t(kClientReplySize); ++at) {
        SCOPED_TRACE("reply cut at " + std::to_string(at));
        g_events.clear();
        Peer peer = Connected(port);
        std::string greeting;
        ASSERT_TRUE(PumpUntil([&] {
            greeting += peer.Receive(int64_t(kGreetingSize) - int64_t(greeting.size()), 0);
            return greeting.size() >= size_t(kGreetingSize);
        }));
        SendCut(peer, ClientReply(), at, [this] {
            OS_SocketPoll(nullptr, 0, 2);
            Pump(3);
        });
        ASSERT_TRUE(PumpEvents(1));
        EXPECT_EQ(g_events[0].Type(), NETWORK_EVENT_CONNECT);
        EXPECT_EQ(ReceiveExactly(peer, size_t(kAcknowledgementSize)), Acknowledgement());
        peer.Send(Framed("after"));
        ASSERT_TRUE(PumpEvents(2));
        EXPECT_EQ(g_events[1].bytes, "after");
        Network_DestroySocket(int(g_events[0].Get("socket")));
    }
    EXPECT_FALSE(Logged("ERROR: login failed\n"));
}

// A server that resets the connection as it accepts it: a blocking connect
// fails at once, not after the handshake's time-out of five seconds. The
// game's clock moves a millisecond each time it is read, so a wait for the
// time-out shows as readings, however loaded the machine.
TEST_F(HandshakeSplitTest, ABlockingConnectToAServerThatResetsFailsAtOnce)
{
    static std::atomic<int64_t> readings {0};
    readings = 0;
    Timing_SetClock([] { return ++readings * 1000; });
    Peer listener = Listener();
    std::thread server([&] {
        Peer peer = Accept(listener);
        OS_SocketSetLinger(peer.s, true, 0);  // closed with a reset
    });
    const int client = ScriptSocket();
    EXPECT_EQ(CallReal("network_connect", {Num(client), Text("127.0.0.1"), Num(listener.Port())}), -1);
    server.join();
    EXPECT_LT(readings, 2500) << "readings of the game's clock: half the handshake's time-out";
}

// A server that leaves at each step of a stepwise connect (before the
// greeting, within it, after the reply, within the acknowledgement), by a
// close, a reset or a half-close: the connect fails within a few passes,
// not after the connect time-out.
TEST_F(HandshakeSplitTest, AStepwiseConnectFailsAtOnceWhenItsServerLeavesAtAnyStep)
{
    CallReal("network_set_config", {Num(1), Num(1)});
    Peer listener = Listener();
    enum Leave { kClose, kReset, kHalfClose };
    for (int step = 0; step < 4; ++step) {
        for (const Leave leave : {kClose, kReset, kHalfClose}) {
            SCOPED_TRACE("step " + std::to_string(step) + ", leaving by " + std::to_string(leave));
            g_events.clear();
            const int client = ScriptSocket();
            ASSERT_EQ(CallReal("network_connect", {Num(client), Text("127.0.0.1"), Num(listener.Port())}), 0);
            Peer peer = Accept(listener);
            Pump(3);
            if (step >= 1) peer.Send(Greeting().substr(0, step == 1 ? 9 : size_t(kGreetingSize)));
            if (step >= 2) {
                std::string reply;
                ASSERT_TRUE(PumpUntil([&] {
                    reply += peer.Receive(int64_t(kClientReplySize) - int64_t(reply.size()), 0);
                    return reply.size() >= size_t(kClientReplySize);
                }));
            }
            if (step == 3) peer.Send(Acknowledgement().substr(0, 6));
            Pump(3);
            ASSERT_TRUE(g_events.empty());
            if (leave == kReset) OS_SocketSetLinger(peer.s, true, 0);
            if (leave == kHalfClose) shutdown(peer.s, SHUT_WR);
            else Peer gone = std::move(peer);
            int passes = 0;
            ASSERT_TRUE(PumpUntil([&] { return !g_events.empty() || ++passes > 10; }));
            ASSERT_EQ(g_events.size(), 1u) << "no answer within 10 passes";
            EXPECT_EQ(g_events[0].Type(), NETWORK_EVENT_NONBLOCKING_CONNECT);
            EXPECT_EQ(g_events[0].Get("succeeded"), 0);
            Network_DestroySocket(client);
        }
    }
}

}  // namespace
}  // namespace net_test
