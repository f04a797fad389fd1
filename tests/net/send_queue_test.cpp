// A peer that stops reading never holds a send: on every stream path (a raw
// connect, a framed connect, a server's client) a send answers at once, what
// the system cannot take waits in a bounded queue that later updates pass on
// in order, and a send past the bound fails whole. Once the peer reads it
// gets every byte it was promised, exactly as sent.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "../support/resident_memory.h"
#include "net_fixture.h"

namespace net_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kBlock = 65536;
constexpr int64_t kQueueLimit = 256 * 1024;
// A send that has not returned in this long waits on the peer: a quick one
// takes microseconds, and a loaded machine delays one by a fraction of a second.
constexpr int kSendWaitSeconds = 10;

// Closes the peer (with a reset, so a send blocked on it returns) when a
// send has not returned within the time: a send that waits on the peer fails
// the test instead of holding the run. The time counts from the last call
// that returned (Returned), so a long run of quick sends, which a loaded
// machine and the address checker stretch, is not taken for one that waits.
class Watchdog {
public:
    Watchdog(OsSocket peer, int seconds)
        : last_(Clock::now().time_since_epoch().count()),
          thread_([this, peer, seconds] {
              const Clock::duration limit = std::chrono::seconds(seconds);
              std::unique_lock<std::mutex> lock(mutex_);
              while (!cv_.wait_until(lock, LastReturn() + limit, [this] { return done_; })) {
                  if (Clock::now() < LastReturn() + limit) continue;  // a call returned meanwhile
                  fired_ = true;
                  // Closed with a reset in place (the number stays the peer's,
                  // now naming nothing that matters), which ends a send blocked on it.
                  OS_SocketSetLinger(peer, true, 0);
                  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
                  dup2(nothing, peer);
                  close(nothing);
                  return;
              }
          })
    {
    }
    ~Watchdog() { Stop(); }
    // A send (or a frame's update) returned: the next one has the whole time.
    void Returned() { last_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }
    bool Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    Clock::time_point LastReturn() const { return Clock::time_point(Clock::duration(last_.load(std::memory_order_relaxed))); }

    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::atomic<bool> fired_ {false};
    std::atomic<Clock::rep> last_;
    std::thread thread_;
};

struct SendPath {
    const char* name;
    bool framed;
};

class SendQueueTest : public NetTest {
protected:
    // The script socket (or server's client) the test sends on, and the
    // peer that stops reading.
    int id = -1;
    Peer peer;
    Peer listener;

    // peer_receive_buffer: the peer's receive buffer in bytes, set before
    // the connection is made (0: the system's; a raw connect's peer only).
    void Open(const std::string& path, int peer_receive_buffer = 0)
    {
        if (path == "raw connect") {
            listener = Listener();
            if (peer_receive_buffer > 0)  // the accepted peer takes the listener's
                setsockopt(listener.s, SOL_SOCKET, SO_RCVBUF, &peer_receive_buffer, sizeof peer_receive_buffer);
            id = RawClientOf(listener);
            peer = Accept(listener);
        } else if (path == "framed connect") {
            listener = Listener();
            id = ScriptSocket();
            std::thread greeter([&] {
                OsPollEntry p;
                p.socket = listener.s;
                p.want_read = true;
                if (OS_SocketPoll(&p, 1, 5000) != 1) return;
                Peer accepted(OS_SocketAccept(listener.s, nullptr, nullptr));
                OS_SocketSend(accepted.s, kHandshakeGreeting, kGreetingSize);
                std::string reply;
                while (reply.size() < size_t(kClientReplySize)) {
                    const std::string piece = accepted.Receive(int64_t(kClientReplySize) - int64_t(reply.size()), 5000);
                    if (piece.empty()) return;
                    reply += piece;
                }
                const std::string ack = Words({kServerProof1, kServerProof2, uint32_t(kAcknowledgementSize)});
                OS_SocketSend(accepted.s, ack.data(), int64_t(ack.size()));
                peer = std::move(accepted);
            });
            EXPECT_EQ(CallReal("network_connect", {Num(id), Text("127.0.0.1"), Num(listener.Port())}), 0);
            greeter.join();
        } else {
            int port = 0;
            Server(0, 4, false, &port);
            peer = ConnectedPeer(port, 1);
            id = int(g_events[0].Get("socket"));
        }
        ASSERT_NE(peer.s, kNoSocket);
    }

    // Block n: its bytes tell its number, so order and wholeness show.
    static std::string Block(int n)
    {
        std::string bytes(size_t(kBlock), '\0');
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = char((n * 131 + int(k / 4096)) & 0xFF);
        return bytes;
    }
};

TEST_F(SendQueueTest, APeerThatStopsReadingNeverHoldsASend)
{
    const SendPath paths[] = {{"raw connect", false}, {"framed connect", true}, {"server's client", true}};
    for (const SendPath& path : paths) {
        SCOPED_TRACE(path.name);
        Network_Reset();
        Net_Settings().bind_ip = kIpLoopback;
        g_events.clear();
        log.lines.clear();
        Net_Settings().send_queue_limit = kQueueLimit;
        Open(path.name);
        if (HasFatalFailure()) return;
        Watchdog watchdog(peer.s, kSendWaitSeconds);

        // Sends until one is refused: each answers at once.
        const char* routine = path.framed ? "network_send_packet" : "network_send_raw";
        std::string promised;
        double refused = 0;
        const int64_t allowed = OS_SocketPollWaitAllowed();
        for (int n = 0; n < 2000 && refused == 0; ++n) {
            const std::string block = Block(n);
            const int buffer = BufferWith(block);
            const double r = CallReal(routine, {Num(id), Num(buffer), Num(double(kBlock))});
            watchdog.Returned();
            Buffer_Free(buffer);
            if (r < 0) {
                refused = r;
                break;
            }
            EXPECT_EQ(r, double(kBlock + (path.framed ? kPacketHeaderSize : 0)));
            promised += path.framed ? Framed(block) : block;
            Network_Update();  // a frame between sends, as a game sends once a step
            watchdog.Returned();
        }
        EXPECT_FALSE(watchdog.Stop()) << "a send waited on the peer until it was reset";
        EXPECT_EQ(OS_SocketPollWaitAllowed() - allowed, 0) << "milliseconds the sends and frames could wait on a socket";
        EXPECT_EQ(refused, -1) << "a send past the bound fails";
        EXPECT_LE(Network_Endpoint(id)->Queued(), kQueueLimit + kBlock + int64_t(kPacketHeaderSize));
        EXPECT_EQ(Net_QueuedSendBytes(), Network_Endpoint(id)->Queued());
        EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& line) {
            return line.rfind("Error: send refused, the peer is not reading: ", 0) == 0;
        }));

        // The peer reads again: every promised byte, in order, and no more.
        std::string got;
        EXPECT_TRUE(PumpUntil(
            [&] {
                for (std::string piece = peer.Receive(1 << 20, 0); !piece.empty(); piece = peer.Receive(1 << 20, 0))
                    got += piece;
                return got.size() >= promised.size();
            },
            20000));
        EXPECT_EQ(got.size(), promised.size());
        EXPECT_TRUE(got == promised) << "the bytes differ from what was sent";
        EXPECT_EQ(Net_QueuedSendBytes(), 0);
        const int buffer = BufferWith("after");
        EXPECT_GT(CallReal(routine, {Num(id), Num(buffer), Num(5)}), 0);
        peer = Peer();
        listener = Peer();
    }
}

// Many clients of a server that stop reading while the game sends to each
// in turn: what every socket holds together stays within the total (one
// message past it at most), however many sockets hold their first message.
// The system takes little of each (small buffers on both ends), so the
// first round of sends alone would hold about three times the total.
TEST_F(SendQueueTest, ManyPeersThatStopReadingHoldNoMoreThanTheTotal)
{
    constexpr int kPeers = 48;
    constexpr int64_t kTotal = 1 << 20;
    Net_Settings().send_queue_limit = kQueueLimit;
    Net_Settings().send_queue_total_limit = kTotal;
    int port = 0;
    const int server = Server(0, kPeers, false, &port);
    std::vector<Peer> peers;
    std::vector<int> ids;
    // Set before the connections are made, so no larger window was offered;
    // the server's clients take its send buffer's size.
    const int small = 4096;
    setsockopt(Network_Endpoint(server)->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    for (int k = 0; k < kPeers; ++k) {
        peers.push_back(ConnectedPeer(port, size_t(k) + 1, small));
        ids.push_back(int(g_events.back().Get("socket")));
    }
    ASSERT_GT(kPeers * kBlock, 2 * kTotal);
    const int buffer = BufferWith(Block(0));
    int64_t most = 0;
    bool any = true;
    for (int round = 0; round < 400 && any; ++round) {
        any = false;
        for (int id : ids) any = CallReal("network_send_packet", {Num(id), Num(buffer), Num(double(kBlock))}) > 0 || any;
        Network_Update();
        most = std::max(most, Net_QueuedSendBytes());
    }
    EXPECT_FALSE(any) << "every send was taken";
    EXPECT_LE(most, kTotal + kBlock + int64_t(kPacketHeaderSize)) << "bytes held for sending over every socket";
}

// Many small sends to a peer that stopped reading: what they hold costs about
// their bytes, as the limit counts them, not a block of its own each.
TEST_F(SendQueueTest, SmallSendsHeldTakeAboutTheMemoryTheyCount)
{
    constexpr int64_t kLimit = 512 * 1024;
    Net_Settings().send_queue_limit = kLimit;
    // Little taken by the system on either end: the sends are held soon.
    const int small = 4096;
    Open("raw connect", small);
    Watchdog watchdog(peer.s, kSendWaitSeconds);
    setsockopt(Network_Endpoint(id)->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const int buffer = BufferWith("s");
    resident_memory::Rise rise;
    for (int n = 0; n < 2000000 && CallReal("network_send_raw", {Num(id), Num(buffer), Num(1)}) > 0; ++n) watchdog.Returned();
    const int64_t grown = rise.Bytes();
    EXPECT_FALSE(watchdog.Stop()) << "a send waited on the peer until it was reset";
    EXPECT_EQ(Network_Endpoint(id)->Queued(), kLimit);
    // Blocks of at most 64 KiB, any two in a row holding more than that.
    EXPECT_LE(Network_Endpoint(id)->send_queue.size(), size_t(2 * kLimit / 65536 + 1)) << "blocks held";
#if !RUNNER_SANITIZED  // the address checker keeps what is freed for a while
    EXPECT_LT(grown, 8 * kLimit) << "bytes of resident memory for the sends held";
#else
    (void)grown;
#endif
}

// What a socket holds for its peer is freed with it.
TEST_F(SendQueueTest, ADestroyedSocketFreesWhatItHeld)
{
    Net_Settings().send_queue_limit = kQueueLimit;
    Open("raw connect");
    Watchdog watchdog(peer.s, kSendWaitSeconds);
    const int buffer = BufferWith(Block(0));
    for (int n = 0; n < 2000 && CallReal("network_send_raw", {Num(id), Num(buffer), Num(double(kBlock))}) > 0; ++n)
        watchdog.Returned();
    EXPECT_FALSE(watchdog.Stop()) << "a send waited on the peer until it was reset";
    EXPECT_GT(Net_QueuedSendBytes(), 0);
    CallReal("network_destroy", {Num(id)});
    EXPECT_EQ(Net_QueuedSendBytes(), 0);
}

// Datagrams never wait either: a datagram the system cannot take now is
// dropped, so every socket the game sends datagrams on is non-blocking (the
// socket, the one its broadcasts go out on, a datagram server's).
TEST_F(SendQueueTest, DatagramSocketsNeverWait)
{
    OsNetHooks hooks;
    hooks.send_to = [](OsSocket, const void*, int64_t count, uint32_t, int) { return count; };
    OS_SetNetHooks(hooks);  // no broadcast leaves the machine
    const int id = ScriptSocket(1);
    const int buffer = BufferWith("hello");
    EXPECT_EQ(CallReal("network_send_broadcast", {Num(id), Num(6510), Num(buffer), Num(5)}), 5);
    int port = 0;
    const int server = Server(1, 4, false, &port);
    const kxSocket* endpoint = Network_Endpoint(id);
    for (OsSocket s : {endpoint->socket, endpoint->broadcast_socket, Network_Endpoint(server)->socket}) {
        ASSERT_NE(s, kNoSocket);
        EXPECT_NE(fcntl(s, F_GETFL) & O_NONBLOCK, 0) << "socket " << s << " may wait";
    }
}

}  // namespace
}  // namespace net_test
