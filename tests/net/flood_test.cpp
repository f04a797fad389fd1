// A peer that sends without pause: the frame loop keeps its room speed while
// a client floods a server, every socket gets its own share of each frame,
// and every message still arrives, whole and in order.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "core/system/timing.h"
#include "frame_meter.h"
#include "net_fixture.h"
#include "runner/base/runner_hooks.h"
#include "runner/loop/run_loop.h"
#include "../support/sanitizer_scale.h"

namespace net_test {
namespace {

constexpr int kRoomSpeed = 30;
constexpr int64_t kFloodMicroseconds = 2000000;
constexpr uint32_t kMessageSize = 16;  // header and a 4-byte number

// Byte `at` of what the flooding client sends: framed messages numbered
// 0, 1, 2... back to back, or a raw pattern.
uint8_t StreamByte(bool framed, uint64_t at)
{
    if (!framed) return uint8_t(at ^ (at >> 8) ^ (at >> 16));
    const uint32_t words[4] = {kPacketMagic, kPacketHeaderSize, 4, uint32_t(at / kMessageSize)};
    uint8_t bytes[kMessageSize];
    std::memcpy(bytes, words, sizeof bytes);
    return bytes[at % kMessageSize];
}

// Sends the stream from a thread of its own for a bounded time and amount,
// never blocking past its deadline; it stops only at a message's end.
struct Flooder {
    std::atomic<uint64_t> sent {0};
    std::atomic<bool> done {false};
    std::thread thread;

    void Start(OsSocket s, bool framed)
    {
        OS_SocketSetNonBlocking(s, true);
        thread = std::thread([this, s, framed] {
            using Clock = std::chrono::steady_clock;
            const auto stop = Clock::now() + std::chrono::microseconds(kFloodMicroseconds);
            const auto hard_stop = stop + std::chrono::seconds(2);
            // The sanitizers' build reads the stream several times slower:
            // it is flooded with somewhat more than the least the test asks.
            constexpr uint64_t kLargest = kSanitizerSlowdown > 1 ? uint64_t(3) << 19 : uint64_t(1) << 30;
            uint8_t chunk[64 * kMessageSize];
            uint64_t at = 0;
            while (at < kLargest && Clock::now() < stop) {
                for (size_t k = 0; k < sizeof chunk; ++k) chunk[k] = StreamByte(framed, at + k);
                size_t done_bytes = 0;
                while (done_bytes < sizeof chunk && Clock::now() < hard_stop) {
                    const int64_t n = OS_SocketSend(s, chunk + done_bytes, int64_t(sizeof chunk - done_bytes));
                    if (n > 0) {
                        done_bytes += size_t(n);
                        continue;
                    }
                    OsPollEntry wait;
                    wait.socket = s;
                    wait.want_write = true;
                    OS_SocketPoll(&wait, 1, 20);
                }
                at += done_bytes;
                sent = at;
                if (done_bytes < sizeof chunk) break;
            }
            done = true;
        });
    }
    ~Flooder()
    {
        if (thread.joinable()) thread.join();
    }
};

// Checks each delivered piece against the stream as it was sent.
struct StreamCheck {
    bool framed = true;
    uint64_t received = 0;
    int faults = 0;

    void Take(const std::string& bytes)
    {
        if (framed && bytes.size() != 4) ++faults;
        const uint64_t at = framed ? received / kMessageSize * kMessageSize + kPacketHeaderSize : received;
        for (size_t k = 0; k < bytes.size(); ++k)
            if (uint8_t(bytes[k]) != StreamByte(framed, at + k)) ++faults;
        received += framed ? kMessageSize : bytes.size();
    }
};

class FloodTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        Runner_Hooks().network_update = Network_Update;
        room->speed = kRoomSpeed;
        Run_State().running = true;
        frame_meter::UseGameClock();
    }

    // From now on a frame has time for one read: each message read spends
    // twice the frame's read time on the game's clock. `read` gets each
    // sender's index in `ids`.
    void OneReadAFrame(const std::vector<int>& ids, std::vector<int>* read)
    {
        static int64_t now = 0;
        Timing_SetClock([] { return now; });
        g_on_event = [&ids, read](const Event& e) {
            if (e.Type() != NETWORK_EVENT_DATA) return;
            read->push_back(int(std::find(ids.begin(), ids.end(), int(e.Get("id"))) - ids.begin()));
            now += 2 * Net_Settings().read_microseconds_per_frame;
        };
    }

    // Runs frames while `going` holds, the quiet client sending `message`
    // every tenth frame from the tenth on (every client has been read by
    // then: on first contact a quiet client is one of many new ones); hands
    // every other data event to `on_data`. Checks
    // the steps a second and the longest gap between two steps, and the
    // frames the quiet client's message waited once it was in the server's
    // socket, which is the frame loop's part.
    void RunFrames(const Peer& quiet, int quiet_id, const std::string& message, const std::function<bool()>& going,
                   const std::function<void(const Event&, int frame)>& on_data, int quiet_frames)
    {
        // Sent at once: otherwise the system holds a small message until the
        // last one is acknowledged, and a delayed acknowledgement takes many
        // of these frames, which run back to back on the game's clock.
        OS_SocketSetNoDelay(quiet.s, true);
        const auto in_server_socket = [&] {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (OS_SocketAvailable(Network_Endpoint(quiet_id)->socket) < int64_t(message.size())) {
                if (std::chrono::steady_clock::now() >= give_up) return false;
                OS_SocketPoll(nullptr, 0, 1);
            }
            return true;
        };
        int frame = 0, quiet_sent_frame = -1, slowest_quiet = 0;
        g_on_event = [&](const Event& e) {
            if (e.Type() != NETWORK_EVENT_DATA) return;
            if (int(e.Get("id")) != quiet_id) {
                on_data(e, frame);
            } else if (quiet_sent_frame >= 0) {
                slowest_quiet = std::max(slowest_quiet, frame - quiet_sent_frame);
                quiet_sent_frame = -1;
            }
        };
        frame_meter::Meter meter;
        while (going()) {
            if (quiet_sent_frame >= 0) slowest_quiet = std::max(slowest_quiet, frame - quiet_sent_frame);
            if (frame % 10 == 9 && quiet_sent_frame < 0) {
                quiet.Send(message);
                quiet_sent_frame = frame;
                // Carrying it is the system's part, however loaded the machine.
                EXPECT_TRUE(in_server_socket()) << "the quiet client's message reached the server";
            }
            Run_Frame();
            ++frame;
            meter.FrameEnded();
            g_events.clear();
        }
        g_on_event = nullptr;
        RecordProperty("steps_per_second", int(meter.StepsPerSecond()));
        RecordProperty("longest_gap_us", int(meter.LongestGap()));
        EXPECT_GE(meter.StepsPerSecond(), 0.9 * kRoomSpeed)
            << meter.ends.size() << " steps in " << meter.Seconds() << " s";
        EXPECT_LE(meter.LongestGap(), 4 * 1000000 / kRoomSpeed) << "microseconds between two steps";
        RecordProperty("slowest_quiet_frames", slowest_quiet);
        EXPECT_LE(slowest_quiet, quiet_frames) << "frames the quiet client's message waited";
    }
};

TEST_F(FloodTest, AFloodingClientSlowsOnlyItsOwnMessages)
{
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw server" : "framed server");
        g_events.clear();
        int port = 0;
        const int server = Server(0, 4, raw, &port);
        ASSERT_GE(server, 0);
        Peer flooding = raw ? Connected(port) : ConnectedPeer(port, 1);
        ASSERT_TRUE(PumpEvents(1));
        Peer quiet = raw ? Connected(port) : ConnectedPeer(port, 2);
        ASSERT_TRUE(PumpEvents(2));
        const int flooding_id = int(g_events[0].Get("socket"));
        const int quiet_id = int(g_events[1].Get("socket"));

        StreamCheck check;
        check.framed = !raw;
        const auto take = [&](const Event& e, int) {
            if (e.Type() == NETWORK_EVENT_DATA && int(e.Get("id")) == flooding_id) check.Take(e.bytes);
        };
        Flooder flooder;
        flooder.Start(flooding.s, !raw);
        // Out of the read round, it is read first: in the frame its message came.
        RunFrames(quiet, quiet_id, raw ? std::string("q") : Framed("q"), [&] { return !flooder.done; }, take, 1);
        flooder.thread.join();

        // What the flood left in the socket arrives afterwards, all of it, in order.
        g_on_event = [&](const Event& e) { take(e, 0); };
        const uint64_t sent = flooder.sent;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int pass = 0; pass < 10000000 && check.received < sent && std::chrono::steady_clock::now() < give_up;
             ++pass) {
            Network_Update();
            g_events.clear();
        }
        EXPECT_EQ(check.received, sent);
        EXPECT_EQ(check.faults, 0);
        EXPECT_GT(sent, uint64_t(1) << 20) << "the client flooded";
        g_on_event = nullptr;
        Network_DestroySocket(server);
        Network_DestroySocket(flooding_id);
        Network_DestroySocket(quiet_id);
    }
}

// A hundred clients sending 64 KiB blocks without pause: the frame's network
// time is shared among them, so the frame loop keeps its speed, every
// flooder's turn comes round, and a quiet client's message still arrives
// within a few frames.
TEST_F(FloodTest, AHundredFloodersShareOneFramesTime)
{
    constexpr int kFlooders = 100;
    int port = 0;
    const int server = Server(0, kFlooders + 8, true, &port);
    ASSERT_GE(server, 0);
    // Small socket buffers: what waits in them stays small.
    const int small = 64 * 1024;
    setsockopt(Network_Endpoint(server)->socket, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::vector<Peer> flooding;
    for (int k = 0; k < kFlooders; ++k) {
        flooding.push_back(Connected(port));
        setsockopt(flooding.back().s, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        OS_SocketSetNonBlocking(flooding.back().s, true);
        ASSERT_TRUE(PumpEvents(size_t(k) + 1));  // accepted before the next: the backlog stays short
    }
    Peer quiet = Connected(port);
    ASSERT_TRUE(PumpEvents(kFlooders + 1));
    const int quiet_id = int(g_events.back().Get("socket"));
    g_events.clear();

    // A turn is a flooder's run of reads; what counts is how many turns of
    // the others pass between two of one flooder's, not how many frames: a
    // loaded machine reads fewer messages in a frame's share of time.
    std::map<int, int> last_turn;
    int turns = 0, last_from = -1, most_turns_between = 0;
    const auto on_data = [&](const Event& e, int) {
        const int from = int(e.Get("id"));
        if (from == last_from) return;
        last_from = from;
        ++turns;
        auto it = last_turn.find(from);
        if (it != last_turn.end()) most_turns_between = std::max(most_turns_between, turns - it->second - 1);
        last_turn[from] = turns;
    };

    std::atomic<bool> stop {false};
    std::thread flooder([&] {
        const std::string block(64 * 1024, 'f');
        std::vector<OsPollEntry> wait(flooding.size());
        const auto hard_stop = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stop && std::chrono::steady_clock::now() < hard_stop) {
            for (const Peer& p : flooding) OS_SocketSend(p.s, block.data(), int64_t(block.size()));
            for (size_t k = 0; k < flooding.size(); ++k) {
                wait[k] = OsPollEntry();
                wait[k].socket = flooding[k].s;
                wait[k].want_write = true;
            }
            OS_SocketPoll(wait.data(), int(wait.size()), 20);
        }
    });
    const int64_t start = Timing_GetMicroseconds();
    // Of the clients out of the read round, the longest quiet is read first:
    // flooders found empty for a moment do not delay the quiet client. Two
    // frames more: flooders their own thread left empty for longer than the
    // quiet client's pause (a loaded machine) are quieter still.
    RunFrames(quiet, quiet_id, "q", [&] { return Timing_GetMicroseconds() - start < kFloodMicroseconds; }, on_data, 3);
    stop = true;
    flooder.join();
    EXPECT_EQ(last_turn.size(), size_t(kFlooders)) << "flooders read at all";
    // Each turn comes round: read in turn, a flooder waits for every other's
    // turn once; a few rounds at most, since the flooders' own thread may
    // leave a socket empty for a while and one found empty comes first when
    // it has data again.
    RecordProperty("most_turns_between", most_turns_between);
    EXPECT_LE(most_turns_between, 3 * kFlooders) << "other flooders' turns between two of one flooder's";
}

// A frame with time for one read: clients sending all the time take turns
// round the set, the one just read going last, and a client that sends now
// and then is read in the frame its message arrives. The clock moves only as
// data is delivered, so each frame reads exactly one client.
TEST_F(FloodTest, ClientsTakeTurnsAndAQuietOneIsReadAtOnce)
{
    int port = 0;
    const int server = Server(0, 8, true, &port);
    ASSERT_GE(server, 0);
    std::vector<Peer> busy;
    for (int k = 0; k < 3; ++k) {
        busy.push_back(Connected(port));
        ASSERT_TRUE(PumpEvents(size_t(k) + 1));
    }
    Peer quiet = Connected(port);
    ASSERT_TRUE(PumpEvents(4));
    std::vector<int> ids;
    for (const Event& e : g_events) ids.push_back(int(e.Get("socket")));
    g_events.clear();

    std::vector<int> read;
    OneReadAFrame(ids, &read);
    constexpr int kFrames = 12, kQuietFrame = 7;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (const Peer& p : busy) p.Send("b");
        if (frame == kQuietFrame) quiet.Send("q");
        Network_Update();
        ASSERT_EQ(read.size(), size_t(frame) + 1) << "one read a frame";
    }
    g_on_event = nullptr;
    EXPECT_EQ(read[kQuietFrame], 3) << "the quiet client is read in the frame its message came";
    read.erase(read.begin() + kQuietFrame);
    for (size_t k = 3; k < read.size(); ++k)
        EXPECT_EQ(read[k], read[k - 3]) << "the busy clients take turns; read " << ::testing::PrintToString(read);
    EXPECT_EQ(std::set<int>(read.begin(), read.begin() + 3), (std::set<int> {0, 1, 2}));
}

// A frame with time for one read, and three clients out of the read round
// with a message each: the one quiet longest is read first, not the first in
// the table, so a quiet client is not held up by busy ones that were found
// empty for a moment.
TEST_F(FloodTest, OfTheClientsOutOfTheRoundTheLongestQuietIsReadFirst)
{
    int port = 0;
    const int server = Server(0, 8, true, &port);
    ASSERT_GE(server, 0);
    std::vector<Peer> peers;  // two busy ones, then the quiet one
    std::vector<int> ids;
    for (int k = 0; k < 3; ++k) {
        peers.push_back(Connected(port));
        ASSERT_TRUE(PumpEvents(size_t(k) + 1));
        ids.push_back(int(g_events.back().Get("socket")));
    }
    g_events.clear();
    std::vector<int> read;
    OneReadAFrame(ids, &read);
    // Sends one byte from each of `who` and waits until the server's sockets hold them.
    const auto send = [&](std::initializer_list<int> who) {
        for (int k : who) peers[size_t(k)].Send("m");
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (int k : who)
            while (OS_SocketAvailable(Network_Endpoint(ids[size_t(k)])->socket) < 1 &&
                   std::chrono::steady_clock::now() < give_up)
                OS_SocketPoll(nullptr, 0, 1);
    };
    send({2});
    Network_Update();  // the quiet one is read...
    Network_Update();  // ...and found with nothing more
    send({0, 1});
    Network_Update();  // the busy ones: one read,
    Network_Update();  // the other; the first found empty
    Network_Update();  // the second found empty
    ASSERT_EQ(read, (std::vector<int> {2, 0, 1}));
    send({0, 1, 2});
    Network_Update();
    g_on_event = nullptr;
    ASSERT_EQ(read.size(), 4u) << "one read a frame";
    EXPECT_EQ(read[3], 2) << "the client quiet longest is read first";
}

// Twelve messages waiting on each kind of endpoint: one update pass takes
// at most the endpoint's share, the rest follow in later passes, in order.
TEST_F(FloodTest, EachPassTakesAtMostItsShareOfEveryEndpoint)
{
    Timing_Reset();  // the real clock: a share of no time still takes one message
    struct Share {
        int32_t messages;
        int64_t microseconds;
        size_t per_pass;
    };
    const Share shares[] = {{5, 60000000, 5}, {100, 0, 1}};
    const char* const kinds[] = {"script socket", "framed server's client", "datagram socket", "datagram server"};
    for (const Share& share : shares) {
        for (const char* kind : kinds) {
            SCOPED_TRACE(std::string(kind) + ", share of " + std::to_string(share.messages));
            Network_Reset();
            Net_Settings().bind_ip = kIpLoopback;
            g_events.clear();
            Peer listener, peer;
            int id = -1, port = 0;
            const std::string name(kind);
            if (name == "script socket") {
                listener = Listener();
                id = RawClientOf(listener);
                peer = Accept(listener);
            } else if (name == "framed server's client") {
                ASSERT_GE(Server(0, 4, false, &port), 0);
                peer = ConnectedPeer(port, 1);
                id = int(g_events[0].Get("socket"));
            } else if (name == "datagram socket") {
                id = int(CallReal("network_create_socket_ext", {Num(1), Num(0)}));
                port = LocalPort(Network_Endpoint(id)->socket);
                peer = Datagrams();
            } else {
                id = Server(1, 4, false, &port);
                peer = Datagrams();
            }
            const bool datagrams = name.find("datagram") != std::string::npos;
            std::string stream;
            for (int k = 0; k < 12; ++k) {
                const std::string message = Framed("m" + std::to_string(k));
                if (datagrams) OS_SocketSendTo(peer.s, message.data(), int64_t(message.size()), kIpLoopback, port);
                else stream += message;
            }
            if (!datagrams) peer.Send(stream);
            Net_Settings().read_messages_per_pass = share.messages;
            Net_Settings().read_microseconds_per_pass = share.microseconds;
            g_events.clear();
            std::vector<std::string> arrived;
            for (int pass = 0; pass < 200 && arrived.size() < 12; ++pass) {
                const size_t before = arrived.size();
                Network_Update();
                for (const Event& e : g_events)
                    if (e.Type() == NETWORK_EVENT_DATA && int(e.Get("id")) == id) arrived.push_back(e.bytes);
                g_events.clear();
                ASSERT_LE(arrived.size() - before, share.per_pass);
                if (arrived.size() == before) OS_SocketPoll(nullptr, 0, 1);  // a datagram still on its way
            }
            ASSERT_EQ(arrived.size(), 12u);
            for (int k = 0; k < 12; ++k) EXPECT_EQ(arrived[size_t(k)], "m" + std::to_string(k));
        }
    }
}

}  // namespace
}  // namespace net_test
