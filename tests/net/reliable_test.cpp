// Reliable datagrams between script sockets and plain loopback peers, with a
// clock the tests move by hand.
#include <sys/socket.h>

#include <random>

#include "core/system/notice_limit.h"
#include "core/system/timing.h"
#include "data/crc32.h"
#include "net/reliable.h"
#include "net_fixture.h"

namespace net_test {
namespace {

int64_t g_now = 0;

// The bytes with their checksum written over the first word.
std::string Sealed(std::string d)
{
    const uint32_t crc = CRC32_Calc(d.data() + 4, d.size() - 4);
    std::memcpy(d.data(), &crc, 4);
    return d;
}
std::string Datagram(uint32_t type, uint32_t id, const std::string& payload)
{
    return Sealed(Words({0, type, id}) + payload);
}
uint32_t ReliableWordAt(const std::string& bytes, size_t offset)
{
    uint32_t w = 0;
    if (offset + 4 <= bytes.size()) std::memcpy(&w, bytes.data() + offset, 4);
    return w;
}
bool ChecksumHolds(const std::string& d)
{
    return d.size() >= 4 && CRC32_Calc(d.data() + 4, d.size() - 4) == ReliableWordAt(d, 0);
}
void SendTo(const Peer& from, int port, const std::string& d)
{
    ASSERT_EQ(OS_SocketSendTo(from.s, d.data(), int64_t(d.size()), kIpLoopback, port), int64_t(d.size()));
}
// The ids an acknowledgement datagram lists.
std::vector<uint32_t> AckedIds(const std::string& d)
{
    std::vector<uint32_t> ids;
    for (size_t at = 12; at + 4 <= d.size(); at += 4) ids.push_back(ReliableWordAt(d, at));
    return ids;
}

class ReliableTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        g_now = 1000000000;
        Timing_SetClock([] { return g_now; });
    }
    void TearDown() override
    {
        NetTest::TearDown();
        Timing_SetClock(nullptr);
    }
    void Advance(int64_t microseconds)
    {
        g_now += microseconds;
        Network_Update();
    }
    // A reliable datagram socket bound on a kernel-chosen port.
    int ReliableSocket(int* port)
    {
        const int id = int(CallReal("network_create_socket_ext", {Num(1), Num(0)}));
        EXPECT_GE(id, 0);
        CallReal("network_set_config", {Num(2), Num(id)});
        *port = LocalPort(Network_Endpoint(id)->socket);
        return id;
    }
    double SendUdp(int id, const char* host, int port, const std::string& payload)
    {
        const int buffer = BufferWith(payload.empty() ? std::string("x") : payload);
        const double r = CallReal("network_send_udp", {Num(id), Text(host), Num(port), Num(buffer), Num(payload.size())});
        Buffer_Free(buffer);
        return r;
    }
    // Everything waiting on a plain peer now.
    static std::vector<std::string> Drain(const Peer& p, int wait_ms = 50)
    {
        std::vector<std::string> got;
        for (std::string d = p.Receive(4096, wait_ms); !d.empty(); d = p.Receive(4096, 0)) got.push_back(d);
        return got;
    }
    std::vector<std::string> DataFor(int id) const
    {
        std::vector<std::string> payloads;
        for (const Event& e : g_events)
            if (e.Type() == NETWORK_EVENT_DATA && int(e.Get("id")) == id) payloads.push_back(e.bytes);
        return payloads;
    }
};

TEST_F(ReliableTest, ReliableSendsCarryHeadChecksumAndSharedPacketIds)
{
    int port_a = 0, port_b = 0;
    const int a = ReliableSocket(&port_a);
    const int b = ReliableSocket(&port_b);
    Peer receiver = Datagrams();

    const uint32_t first = Rely_NextPacketId();
    EXPECT_EQ(SendUdp(a, "127.0.0.1", receiver.Port(), "0123456789"), 10);
    EXPECT_EQ(SendUdp(b, "127.0.0.1", receiver.Port(), "xyz"), 3);
    EXPECT_EQ(SendUdp(a, "localhost", receiver.Port(), ""), -4);  // goes out all the same
    const std::vector<std::string> got = Drain(receiver);
    ASSERT_EQ(got.size(), 3u);
    const struct {
        uint32_t id;
        std::string payload;
    } expected[] = {{first, "0123456789"}, {first + 1, "xyz"}, {first + 2, ""}};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].size(), 12 + expected[k].payload.size());
        EXPECT_TRUE(ChecksumHolds(got[k]));
        EXPECT_EQ(ReliableWordAt(got[k], 4), RELY_RELIABLE);
        EXPECT_EQ(ReliableWordAt(got[k], 8), expected[k].id);
        EXPECT_EQ(got[k].substr(12), expected[k].payload);
    }
    EXPECT_EQ(Rely_PendingCount(), 3u);

    // A plain socket frames instead, and counts the header.
    const int plain = ScriptSocket(1);
    EXPECT_EQ(SendUdp(plain, "127.0.0.1", receiver.Port(), "0123456789"), 22);
    EXPECT_EQ(receiver.Receive(), Framed("0123456789"));
    CallReal("network_set_config", {Num(3), Num(a)});
    EXPECT_EQ(SendUdp(a, "127.0.0.1", receiver.Port(), "ab"), 14);
    EXPECT_EQ(receiver.Receive(), Framed("ab"));
    EXPECT_EQ(Rely_NextPacketId(), first + 3);
}

TEST_F(ReliableTest, ReceivedDatagramsAreCheckedAndDeliveredOnce)
{
    int port = 0;
    const int id = ReliableSocket(&port);
    Peer sender = Datagrams();
    const std::string from = "127.0.0.1:" + std::to_string(sender.Port());
    const std::string crc_line = "RELY: crc on incoming packet from " + from + " does not match, discarding!\n";
    const std::string malformed_line = "RELY: malformed packet from " + from + " (unknown type).  discarding!\n";
    std::string damaged = Datagram(RELY_RELIABLE, 8, "payload");
    damaged[14] ^= 0x20;
    const struct {
        const char* name;
        std::string datagram;
        const char* delivered;  // null: nothing
        std::string line;       // logged, when not empty
        std::vector<uint32_t> acknowledged;
    } cases[] = {
        {"reliable", Datagram(RELY_RELIABLE, 7, "hello"), "hello", "", {7}},
        // Its first acknowledgement may have been lost.
        {"the same again", Datagram(RELY_RELIABLE, 7, "hello"), nullptr,
         "Already received packet 7 from " + from + "\n", {7}},
        {"one byte changed", damaged, nullptr, crc_line, {}},
        {"unknown type", Datagram(5, 9, "payload"), nullptr, malformed_line, {}},
        {"plain sender", Framed("plain"), nullptr, crc_line, {}},
        {"type read from its low byte", Datagram(0x301, 10, "high"), "high", "", {10}},
        {"type 0", Sealed(Words({0, 0}) + "open"), "open", "", {}},
        {"reliable head cut short", Sealed(Words({0, RELY_RELIABLE})), nullptr, malformed_line, {}},
        {"empty payload", Datagram(RELY_RELIABLE, 12, ""), "", "", {12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        log.lines.clear();
        SendTo(sender, port, c.datagram);
        Pump(10);
        const std::vector<std::string> data = DataFor(id);
        if (c.delivered != nullptr) {
            ASSERT_EQ(data.size(), 1u);
            EXPECT_EQ(data[0], c.delivered);
        } else {
            EXPECT_TRUE(data.empty());
        }
        if (!c.line.empty()) {
            EXPECT_TRUE(Logged(c.line)) << c.line;
        }
        // Only the reliable ids are acknowledged, once the sender paused.
        std::vector<uint32_t> acknowledged;
        for (const std::string& ack : Drain(sender, 10)) {
            EXPECT_TRUE(ChecksumHolds(ack));
            EXPECT_EQ(ReliableWordAt(ack, 4), RELY_ACKS);
            for (uint32_t acked : AckedIds(ack)) acknowledged.push_back(acked);
        }
        EXPECT_EQ(acknowledged, c.acknowledged);
    }
}

// While a peer sends, its ids are acknowledged in batches once a second, or
// at once when 254 wait; once it sent nothing for an update, the ids waiting
// go at once; acknowledgements are never sent again.
TEST_F(ReliableTest, AcknowledgementsAreBatchedWhileThePeerSendsAndSentWhenItPauses)
{
    int port = 0;
    ReliableSocket(&port);
    Peer sender = Datagrams();
    // 254 ids read in one update: acknowledged at once, in one batch.
    std::vector<uint32_t> ids;
    for (uint32_t k = 1; k <= 254; ++k) {
        SendTo(sender, port, Datagram(RELY_RELIABLE, 1000 + k, "p"));
        ids.push_back(1000 + k);
    }
    Network_Update();
    std::vector<std::string> acks = Drain(sender);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(AckedIds(acks[0]), ids);
    Pump(5);
    EXPECT_TRUE(Drain(sender, 10).empty());

    // One datagram every update of a tenth of a second: a batch after a second.
    ids.clear();
    size_t batches = 0;
    for (uint32_t k = 1; k <= 15; ++k) {
        SendTo(sender, port, Datagram(RELY_RELIABLE, 2000 + k, "p"));
        ids.push_back(2000 + k);
        Advance(100000);
        acks = Drain(sender, 0);
        if (acks.empty()) continue;
        ++batches;
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(k, 11u) << "a second after the last batch";
        EXPECT_EQ(AckedIds(acks[0]), ids);
        ids.clear();
    }
    EXPECT_EQ(batches, 1u);
    // The sender pauses: what waits goes in the next update.
    Advance(100000);
    acks = Drain(sender);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(AckedIds(acks[0]), ids);
    // Nothing waiting: nothing more, not even again.
    for (int k = 0; k < 10; ++k) Advance(kRelyResendMicroseconds);
    EXPECT_TRUE(Drain(sender, 10).empty());
    EXPECT_EQ(Rely_PendingCount(), 0u);
}

TEST_F(ReliableTest, UnacknowledgedDatagramsGoOutAgainEveryThreeSeconds)
{
    int port = 0;
    const int id = ReliableSocket(&port);
    Peer receiver = Datagrams();
    for (const char* p : {"one", "two", "three"}) SendUdp(id, "127.0.0.1", receiver.Port(), p);
    const std::vector<std::string> first = Drain(receiver);
    ASSERT_EQ(first.size(), 3u);
    Advance(3000000);  // not above 3 s yet
    EXPECT_TRUE(Drain(receiver, 10).empty());
    Advance(1);
    EXPECT_EQ(Drain(receiver), first);  // all due in one frame, in send order
    Advance(2999000);
    EXPECT_TRUE(Drain(receiver, 10).empty());
    Advance(2000);
    EXPECT_EQ(Drain(receiver), first);

    // A resend that fails gives the datagram up without a word; a new socket
    // that took the same id does not send the old one's datagrams.
    log.lines.clear();
    CallReal("network_destroy", {Num(id)});
    EXPECT_EQ(ScriptSocket(1), id);
    Advance(3100000);
    EXPECT_EQ(Rely_PendingCount(), 0u);
    EXPECT_TRUE(Drain(receiver, 10).empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(ReliableTest, AnAcknowledgementFreesOnlyWhatWentToItsSender)
{
    int port_a = 0, port_b = 0;
    const int a = ReliableSocket(&port_a);
    const int b = ReliableSocket(&port_b);
    const uint32_t sent_id = Rely_NextPacketId();
    EXPECT_EQ(SendUdp(a, "localhost", port_b, "to b"), 4);
    // Another sender naming the same id cancels nothing.
    Peer spoofer = Datagrams();
    const std::string ack = Words({sent_id});
    SendTo(spoofer, port_a, Datagram(RELY_ACKS, 99, ack));
    Network_Update();  // a reads the spoofer's, b reads a's datagram
    EXPECT_EQ(DataFor(b), std::vector<std::string> {"to b"});
    EXPECT_EQ(Rely_PendingCount(), 1u);

    // b's batch, sent once b heard nothing more, frees a's datagram; the
    // acknowledgements themselves are not held.
    Pump(5);
    EXPECT_EQ(Rely_PendingCount(), 0u);
    Advance(3100000);
    EXPECT_EQ(DataFor(b), std::vector<std::string> {"to b"});  // never resent
}

// Drops every other datagram each socket sends.
std::map<OsSocket, int> g_sends;
int64_t DropEveryOther(OsSocket s, const void* data, int64_t count, uint32_t ip, int port)
{
    if (g_sends[s]++ % 2 == 0) return count;
    OS_ResetNetHooks();
    const int64_t r = OS_SocketSendTo(s, data, count, ip, port);
    OsNetHooks hooks;
    hooks.send_to = DropEveryOther;
    OS_SetNetHooks(hooks);
    return r;
}

TEST_F(ReliableTest, EveryPayloadArrivesOnceWhenHalfTheDatagramsAreLost)
{
    g_sends.clear();
    OsNetHooks hooks;
    hooks.send_to = DropEveryOther;
    OS_SetNetHooks(hooks);
    int port_a = 0, port_b = 0;
    const int a = ReliableSocket(&port_a);
    const int b = ReliableSocket(&port_b);
    constexpr int kPayloads = 200;
    for (int k = 0; k < kPayloads; ++k) {
        ASSERT_EQ(SendUdp(a, "127.0.0.1", port_b, "payload " + std::to_string(k)), 8 + (k < 10 ? 1 : k < 100 ? 2 : 3));
        if (k % 25 == 0) Pump(2);
    }
    int steps = 0;
    for (; steps < 200 && DataFor(b).size() < size_t(kPayloads); ++steps) {
        g_now += 500000;
        Pump(2);
    }
    EXPECT_LT(steps, 200);
    // Some more time for stray resends: none is delivered again.
    for (int k = 0; k < 20; ++k) {
        g_now += 500000;
        Pump(2);
    }
    std::map<std::string, int> times;
    for (const std::string& p : DataFor(b)) ++times[p];
    EXPECT_EQ(times.size(), size_t(kPayloads));
    for (const auto& [payload, n] : times) EXPECT_EQ(n, 1) << payload;
    EXPECT_TRUE(DataFor(a).empty());
}

TEST_F(ReliableTest, ShortAndRandomDatagramsAreReadWithinBounds)
{
    int port = 0;
    const int id = ReliableSocket(&port);
    std::mt19937 random(54);
    for (int length = 0; length <= 16; ++length) {
        for (int round = 0; round < 200; ++round) {
            // Exactly sized, so a read past the end shows under the address sanitizer.
            std::vector<uint8_t> bytes(static_cast<size_t>(length));
            for (uint8_t& byte : bytes) byte = uint8_t(random());
            if (length >= 8 && round % 2 == 0) {
                bytes[4] = uint8_t(round / 2 % 4);
                const uint32_t crc = CRC32_Calc(bytes.data() + 4, bytes.size() - 4);
                std::memcpy(bytes.data(), &crc, 4);
            }
            const int64_t at = Rely_Receive(id, length ? bytes.data() : nullptr, length, "127.0.0.2", 4000 + round);
            if (at >= 0) {
                EXPECT_LE(at, length);
                EXPECT_GE(length, at == 8 ? 8 : 12);
            }
        }
    }
    Advance(1100000);  // acknowledgements of whatever got through
}

TEST_F(ReliableTest, SpoofedSendersLeaveThePeerListAtItsCap)
{
    int port = 0;
    const int id = ReliableSocket(&port);
    OsNetHooks hooks;
    hooks.send_to = [](OsSocket, const void*, int64_t count, uint32_t, int) { return count; };
    OS_SetNetHooks(hooks);
    const std::string d = Datagram(RELY_RELIABLE, 5, "x");
    const auto* bytes = reinterpret_cast<const uint8_t*>(d.data());
    for (int k = 0; k < 10000; ++k) {
        const std::string ip = "10.0." + std::to_string(k / 250) + "." + std::to_string(k % 250 + 1);
        ASSERT_EQ(Rely_Receive(id, bytes, int64_t(d.size()), ip.c_str(), 5000), 12);
        if (k == 5000) Advance(1100000);  // every peer then known has an acknowledgement pending
    }
    EXPECT_EQ(Rely_PeerCount(), kRelyMaxPeers);
    EXPECT_TRUE(Logged("RELY: too many peers, forgetting 10.0.0.1:5000\n"));
    // The forgotten peers' acknowledgements went with them.
    EXPECT_LE(Rely_PendingCount(), kRelyMaxPeers);
    // The oldest still known is recognised again; a forgotten one counts as new.
    EXPECT_EQ(Rely_Receive(id, bytes, int64_t(d.size()), "10.0.39.250", 5000), -1);
    EXPECT_EQ(Rely_Receive(id, bytes, int64_t(d.size()), "10.0.0.1", 5000), 12);
    EXPECT_EQ(Rely_PeerCount(), kRelyMaxPeers);
}

// A flood of damaged datagrams from many ports costs the log a few lines a
// second and one count, not a line each.
TEST_F(ReliableTest, AFloodOfBadChecksumsLogsAFewLinesAndACount)
{
    int port = 0;
    const int id = ReliableSocket(&port);
    std::vector<Peer> senders;
    for (int k = 0; k < 20; ++k) senders.push_back(Datagrams());
    std::string damaged = Datagram(RELY_RELIABLE, 9, "payload");
    damaged[0] = char(damaged[0] ^ 0x55);
    const auto crc_lines = [&] {
        return std::count_if(log.lines.begin(), log.lines.end(), [](const std::string& line) {
            return line.rfind("RELY: crc on incoming packet from 127.0.0.1:", 0) == 0;
        });
    };
    // In rounds the socket's buffer holds, all within one second of the clock.
    int64_t read = 0;
    for (int round = 0; round < 10; ++round) {
        for (const Peer& sender : senders)
            for (int k = 0; k < 5; ++k) SendTo(sender, port, damaged);
        const OsSocket s = Network_Endpoint(id)->socket;
        ASSERT_TRUE(PumpUntil([&] { return OS_SocketNextDatagramSize(s) < 0; }));
        read += 100;
    }
    EXPECT_EQ(crc_lines(), kNoticesPerSecond);
    EXPECT_TRUE(DataFor(id).empty());
    // The count comes once the second is over, with no datagram after it.
    Advance(1000000);
    EXPECT_TRUE(Logged("RELY: crc does not match: " + std::to_string(read - kNoticesPerSecond) + " more left out\n"));
    EXPECT_EQ(crc_lines(), kNoticesPerSecond);
}

// Counts what the runner sends instead of sending it.
int64_t g_sent_datagrams = 0;
int64_t CountSend(OsSocket, const void*, int64_t count, uint32_t, int)
{
    ++g_sent_datagrams;
    return count;
}

TEST_F(ReliableTest, ADatagramNeverAcknowledgedIsGivenUpAfterItsResends)
{
    int port = 0;
    const int id = ReliableSocket(&port);
    Peer receiver = Datagrams();
    SendUdp(id, "127.0.0.1", receiver.Port(), "lost");
    size_t copies = Drain(receiver).size();
    // Ten resends (half a minute of them), then nothing: the count is stated
    // here, so a change of the constant fails this test.
    constexpr size_t kResends = 10;
    for (size_t k = 0; k < kResends + 5; ++k) {
        Advance(kRelyResendMicroseconds + 1000);
        copies += Drain(receiver, 20).size();
    }
    EXPECT_EQ(copies, 1 + kResends);
    EXPECT_EQ(Rely_PendingCount(), 0u);
    EXPECT_EQ(Rely_PendingBytes(), 0);
}

TEST_F(ReliableTest, APeerSilentPastTheTimeOutIsForgotten)
{
    int port = 0;
    const int id = ReliableSocket(&port);
    OsNetHooks hooks;
    hooks.send_to = CountSend;
    OS_SetNetHooks(hooks);
    const std::string first = Datagram(RELY_RELIABLE, 5, "x");
    const std::string second = Datagram(RELY_RELIABLE, 6, "y");
    const auto receive = [&](const std::string& d, const char* ip) {
        return Rely_Receive(id, reinterpret_cast<const uint8_t*>(d.data()), int64_t(d.size()), ip, 5000);
    };
    ASSERT_EQ(receive(first, "10.0.0.1"), 12);
    ASSERT_EQ(receive(first, "10.0.0.2"), 12);
    // The second peer keeps talking, the first falls silent.
    for (int64_t waited = 0; waited <= kRelyPeerTimeoutMicroseconds; waited += 10000000) {
        Advance(10000000);
        EXPECT_EQ(receive(second, "10.0.0.2"), waited == 0 ? 12 : -1);
    }
    Advance(1000000);
    EXPECT_EQ(Rely_PeerCount(), 1u);
    EXPECT_EQ(receive(first, "10.0.0.2"), -1);  // still known: a duplicate
    EXPECT_EQ(receive(first, "10.0.0.1"), 12);  // forgotten: new again
    // Nothing is held for the forgotten one but the acknowledgement just made.
    for (int k = 0; k < 2 * kRelyMaxResends; ++k) Advance(kRelyResendMicroseconds + 1000);
    Advance(kRelyPeerTimeoutMicroseconds);
    EXPECT_EQ(Rely_PeerCount(), 0u);
    EXPECT_EQ(Rely_PendingCount(), 0u);
}

// A sender that never acknowledges: one address sending without pause, or
// every address of a forged range sending once a second. Nothing is held
// for them (acknowledgements are not sent again), and the runner falls
// silent as soon as they stop.
TEST_F(ReliableTest, SilentSendersHoldNothingAndAreAnsweredNoLongerThanTheySend)
{
    struct Flood {
        const char* name;
        int addresses;
        int per_second;  // datagrams from each address
        int seconds;
    };
    const Flood floods[] = {
        {"one address", 1, 30000, 12},
        {"a forged range", int(kRelyMaxPeers), 1, 12},
    };
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.name);
        Network_Reset();
        int port = 0;
        const int id = ReliableSocket(&port);
        OsNetHooks hooks;
        hooks.send_to = CountSend;
        OS_SetNetHooks(hooks);
        g_sent_datagrams = 0;
        uint32_t next_id = 1;
        for (int second = 0; second < flood.seconds; ++second) {
            for (int a = 0; a < flood.addresses; ++a) {
                const std::string ip = "10.1." + std::to_string(a / 250) + "." + std::to_string(a % 250 + 1);
                for (int k = 0; k < flood.per_second; ++k) {
                    const std::string d = Datagram(RELY_RELIABLE, flood.addresses == 1 ? next_id++ : uint32_t(second + 1), "p");
                    Rely_Receive(id, reinterpret_cast<const uint8_t*>(d.data()), int64_t(d.size()), ip.c_str(), 7000);
                    if (k % 1000 == 999) Advance(1000000 / (flood.per_second / 1000));
                }
            }
            if (flood.per_second < 1000) Advance(1000000);
            EXPECT_EQ(Rely_PendingCount(), 0u);
            EXPECT_EQ(Rely_PendingBytes(), 0);
        }
        EXPECT_GT(g_sent_datagrams, 0) << "the senders were answered";
        // The senders stopped: the ids still waiting go in the next update, then nothing.
        Advance(16000);
        g_sent_datagrams = 0;
        for (int second = 0; second < 55; ++second) Advance(1000000);
        EXPECT_EQ(g_sent_datagrams, 0);
        EXPECT_EQ(Rely_PendingCount(), 0u);
        Advance(kRelyPeerTimeoutMicroseconds);
        EXPECT_EQ(Rely_PeerCount(), 0u);
    }
}

// The game's own reliable datagrams to destinations that never acknowledge
// are held within their bounds, the oldest given up first.
TEST_F(ReliableTest, TheGamesDatagramsToSilentDestinationsStayWithinTheirBounds)
{
    int port = 0;
    const int id = ReliableSocket(&port);
    OsNetHooks hooks;
    hooks.send_to = CountSend;
    OS_SetNetHooks(hooks);
    for (size_t k = 0; k < kRelyMaxPendingPerPeer + 100; ++k) SendUdp(id, "10.2.0.1", 7000, "p");
    EXPECT_EQ(Rely_PendingCount(), kRelyMaxPendingPerPeer);
    const size_t destinations = kRelyMaxPending / kRelyMaxPendingPerPeer + 2;
    for (size_t d = 2; d <= destinations; ++d)
        for (size_t k = 0; k < kRelyMaxPendingPerPeer; ++k)
            SendUdp(id, ("10.2.0." + std::to_string(d)).c_str(), 7000, "p");
    EXPECT_EQ(Rely_PendingCount(), kRelyMaxPending);
    EXPECT_LE(Rely_PendingBytes(), kRelyMaxPendingBytes);
}

// One peer floods a reliable socket over the loopback for a while, frame
// after frame, then falls silent: what the runner holds for it stays the
// same during the flood, and the runner's datagrams to it end within two
// frames of the last one it read.
TEST_F(ReliableTest, AFloodingPeerThatFallsSilentIsAnsweredWithinTwoFrames)
{
    constexpr int64_t kFrame = 16667;
    constexpr int kFloodFrames = 200;  // over three seconds: past a resend's time
    constexpr int kPerFrame = 100;
    int port = 0;
    const int id = ReliableSocket(&port);
    Peer flooder = Datagrams();
    const int room = 1 << 20;  // room for a frame's flood
    setsockopt(Network_Endpoint(id)->socket, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    uint32_t next_id = 1;
    int last_read = -1, last_answer = -1;
    size_t most_pending = 0, most_peers = 0;
    for (int frame = 0; frame < kFloodFrames + 200; ++frame) {
        if (frame < kFloodFrames)
            for (int k = 0; k < kPerFrame; ++k) SendTo(flooder, port, Datagram(RELY_RELIABLE, next_id++, "f"));
        g_events.clear();
        Advance(kFrame);
        if (!DataFor(id).empty()) last_read = frame;
        if (!Drain(flooder, 0).empty()) last_answer = frame;
        most_pending = std::max(most_pending, Rely_PendingCount());
        most_peers = std::max(most_peers, Rely_PeerCount());
    }
    ASSERT_GE(last_read, kFloodFrames - 1);
    EXPECT_LE(last_answer, last_read + 2) << "frames: the last datagram read in " << last_read;
    EXPECT_EQ(most_pending, 0u) << "datagrams held for the flooder";
    EXPECT_EQ(most_peers, 1u);
}

}  // namespace
}  // namespace net_test
