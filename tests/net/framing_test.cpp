// Framing of what arrives on a script socket: framed packets come whole and
// in order however the stream splits them, raw bytes come as one message
// per read, datagrams lose their header, empty messages carry no buffer,
// and lengths a peer announces never make the runner allocate them.
#include "net_fixture.h"

namespace net_test {
namespace {

using FramingTest = NetTest;

// One row of the table below. Each payload is one expected data event holding the bytes after the
// 12-byte header, so an empty string still stands for an event of size 0.
struct StreamCase {
    const char* name;
    std::vector<std::string> segments;  // sent one at a time, with update passes between
    std::vector<std::string> payloads;  // the data events expected, in order
};

// Each row gets its own listener and socket, so bytes held back by one case cannot run into the
// next.
TEST_F(FramingTest, StreamMessagesArriveWholeAndInOrder)
{
    // The cuts follow from the header's three 4-byte words. Cut at 14, the first piece holds the
    // 12 header bytes and "ab", then come "cdef" and "ghij". In the split header, the pieces end
    // after 3 bytes of the magic and after the first byte of the length (3 + 6 = 9), so neither
    // word can be read from one segment.
    const StreamCase cases[] = {
        {"two packets in one segment", {Framed("first") + Framed("second!")}, {"first", "second!"}},
        {"one packet in three segments (the header whole in the first)",
         {Framed("abcdefghij").substr(0, 14), Framed("abcdefghij").substr(14, 4), Framed("abcdefghij").substr(18)},
         {"abcdefghij"}},
        {"ten raw bytes", {"0123456789"}, {"0123456789"}},
        {"twelve bytes that look like a header begin a packet",
         {Words({kPacketMagic, kPacketHeaderSize, 4}), "tail"},
         {"tail"}},
        {"a raw run after a packet", {Framed("pkt"), "raw"}, {"pkt", "raw"}},
        {"an empty packet with another behind it", {Framed("") + Framed("after")}, {"", "after"}},
        {"a header split inside its magic word and its length",
         {Framed("split").substr(0, 3), Framed("split").substr(3, 6), Framed("split").substr(9) + Framed("next")},
         {"split", "next"}},
        {"the start of a magic word, then raw bytes", {"\xDE\xC0", "raw"}, {"\xDE\xC0raw"}},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        Peer listener = Listener();
        const int id = RawClientOf(listener);
        Peer peer = Accept(listener);
        for (const std::string& segment : c.segments) {
            peer.Send(segment);
            // Without passes here the stream could join the segments and the cuts would go
            // untested. The last case also needs these five to stay within kRawHeaderWaitPasses,
            // or its two held bytes would come as a message of their own.
            Pump(5);
        }
        ASSERT_TRUE(PumpEvents(c.payloads.size()));
        // The wait above ends once enough events came; these further passes give a surplus one
        // time to show in the count.
        Pump(5);
        ASSERT_EQ(g_events.size(), c.payloads.size());
        for (size_t k = 0; k < c.payloads.size(); ++k) {
            EXPECT_EQ(g_events[k].Type(), NETWORK_EVENT_DATA);
            EXPECT_EQ(g_events[k].Get("id"), id);
            EXPECT_EQ(g_events[k].Get("size"), double(c.payloads[k].size()));
            EXPECT_EQ(g_events[k].bytes, c.payloads[k]);
            EXPECT_EQ(g_events[k].texts.at("ip"), "127.0.0.1");
        }
        Network_DestroySocket(id);
    }
}

TEST_F(FramingTest, DatagramsLoseTheirHeaderAndEmptyOnesCarryNoBuffer)
{
    // Port 0 lets the system choose a free port, which is read back below for the sender.
    const int id = int(CallReal("network_create_socket_ext", {Num(1), Num(0)}));
    ASSERT_GE(id, 0);
    const int port = LocalPort(Network_Endpoint(id)->socket);
    Peer sender = Datagrams();
    const std::string datagrams[] = {
        Framed("payload"),
        "",  // an empty datagram must not hold back the ones behind it
        "plain",
        Words({kPacketMagic, kPacketHeaderSize, 1000}) + "short",  // announces more than came
        Framed(""),
    };
    // For the empty datagram the right answer is 0, so a zero here is no failure.
    for (const std::string& d : datagrams)
        ASSERT_EQ(OS_SocketSendTo(sender.s, d.data(), int64_t(d.size()), kIpLoopback, port), int64_t(d.size()));
    ASSERT_TRUE(PumpEvents(5));
    // Sizes count the bytes that came behind the header, not those announced: the datagram that
    // promises 1000 brings 5 and is delivered as 5.
    const std::vector<std::pair<std::string, double>> expected = {
        {"payload", 7}, {"", 0}, {"plain", 5}, {"short", 5}, {"", 0}};
    ASSERT_EQ(g_events.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(g_events[k].bytes, expected[k].first);
        EXPECT_EQ(g_events[k].Get("size"), expected[k].second);
        if (expected[k].second == 0) {
            EXPECT_EQ(g_events[k].Get("buffer"), -1);
        }
        EXPECT_EQ(g_events[k].texts.at("ip"), "127.0.0.1");
        EXPECT_EQ(g_events[k].Get("port"), sender.Port());
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// The announced length is nearly 4 GiB as an unsigned word but -16 as a signed one, so a signed
// comparison against an upper limit alone would let it through.
TEST_F(FramingTest, AHugeAnnouncedLengthClosesTheConnectionWithoutGrowing)
{
    Peer listener = Listener();
    const int id = RawClientOf(listener);
    Peer peer = Accept(listener);
    peer.Send(Words({kPacketMagic, kPacketHeaderSize, 0xFFFFFFF0u}) + "xxxx");
    Pump(20);
    EXPECT_TRUE(g_events.empty());
    // The id outlives its connection: the endpoint is still found and only its socket is gone, so
    // a lookup that succeeds does not mean a live connection.
    const kxSocket* endpoint = Network_Endpoint(id);
    ASSERT_NE(endpoint, nullptr);
    EXPECT_EQ(endpoint->socket, kNoSocket);
    EXPECT_LE(endpoint->read_buffer.size(), size_t(kScriptReadBufferSize));
    EXPECT_EQ(peer.Receive(), "");  // the peer sees the close
}

TEST_F(FramingTest, AHugeAnnouncedDatagramIsDropped)
{
    const int id = int(CallReal("network_create_socket_ext", {Num(1), Num(0)}));
    const int port = LocalPort(Network_Endpoint(id)->socket);
    Peer sender = Datagrams();
    // The largest signed 32-bit length: adding the 12 header bytes in that type would overflow.
    // Unlike the datagram that announced 1000, this one is not delivered short, and the socket
    // must go on to read the next.
    const std::string huge = Words({kPacketMagic, kPacketHeaderSize, 0x7FFFFFFFu}) + "x";
    const std::string after = Framed("after");
    OS_SocketSendTo(sender.s, huge.data(), int64_t(huge.size()), kIpLoopback, port);
    OS_SocketSendTo(sender.s, after.data(), int64_t(after.size()), kIpLoopback, port);
    ASSERT_TRUE(PumpEvents(1));
    Pump(5);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].bytes, "after");
}

TEST_F(FramingTest, SendsFrameTheBufferAndNeverReadPastIt)
{
    Peer listener = Listener();
    const int id = RawClientOf(listener);
    Peer peer = Accept(listener);
    const int buffer = BufferWith("hello");
    // A packet's answer counts its header, 12 + 5 = 17, while a raw send answers the payload bytes
    // alone.
    EXPECT_EQ(CallReal("network_send_packet", {Num(id), Num(buffer), Num(5)}), 17);
    EXPECT_EQ(CallReal("network_send_raw", {Num(id), Num(buffer), Num(3)}), 3);
    EXPECT_EQ(CallReal("network_send_packet", {Num(id), Num(buffer), Num(1 << 20)}), 17);  // clamped to the buffer
    // The three sends arrive as one run of 17 + 3 + 17 bytes, which also shows that the clamped
    // send added nothing after "hello".
    EXPECT_EQ(peer.Receive(), Framed("hello") + "hel" + Framed("hello"));
    // Ids this test never created: an unknown buffer or socket answers -1.
    EXPECT_EQ(CallReal("network_send_packet", {Num(id), Num(buffer + 1), Num(5)}), -1);
    EXPECT_EQ(CallReal("network_send_packet", {Num(id + 1), Num(buffer), Num(5)}), -1);
}

TEST_F(FramingTest, TracingDumpsWhatIsSentAndDelivered)
{
    Runner_Settings().network_debug = true;
    Peer listener = Listener();
    const int id = RawClientOf(listener);
    Peer peer = Accept(listener);
    const int buffer = BufferWith("AB-cdefghijklmnopq");
    ASSERT_EQ(CallReal("network_send_packet", {Num(id), Num(buffer), Num(18)}), 30);
    peer.Send(Framed("Z!"));
    ASSERT_TRUE(PumpEvents(1));
    // The two directions differ: a send dumps its 18 payload bytes without the header, 16 to a row
    // and 2 on the row at offset 0x10, while a receive dumps the 12 header bytes too, 14 in all.
    // In the text column "-" and "!" show as dots.
    const std::vector<std::string> expected = {
        "WRI : ",
        "00000000 ::  41 42 2d 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f\t A B . c d e f g h i j k l m n o\n",
        "00000010 ::  70 71\t p q\n",
        "RCV : ",
        "00000000 ::  de c0 ad de 0c 00 00 00 02 00 00 00 5a 21\t . . . . . . . . . . . . Z .\n",
    };
    std::vector<std::string> dump;
    // The log may hold other lines. Six zeros match row offsets below 0x100 only, so a dump longer
    // than 256 bytes would lose its later rows here.
    for (const std::string& line : log.lines)
        if (line.rfind("WRI", 0) == 0 || line.rfind("RCV", 0) == 0 || line.rfind("000000", 0) == 0)
            dump.push_back(line);
    EXPECT_EQ(dump, expected);
}

}  // namespace
}  // namespace net_test

namespace net_test {
namespace {

// On a raw connection a message may look like a header's first bytes (a
// lone byte 0xDE begins the packet magic): they wait a few passes for the
// rest, then come as raw bytes; a header whose rest comes within them is
// still gathered whole.
TEST_F(FramingTest, ARawConnectionsBytesThatBeginAHeaderComeAsRawBytesAfterAFewPasses)
{
    // Five bytes are the whole magic and the first byte of the header size, still too few to tell
    // the length.
    const std::string header_start = Framed("ab").substr(0, 5);
    for (const bool server_side : {true, false}) {
        SCOPED_TRACE(server_side ? "a raw server's client" : "a raw connect");
        g_events.clear();
        // Declared outside the branch because a Peer closes its socket when destroyed, and the
        // connection is used until the round ends.
        Peer listener;
        Peer peer;
        int reader = -1;
        if (server_side) {
            int port = 0;
            ASSERT_GE(Server(0, 4, true, &port), 0);
            peer = Connected(port);
            ASSERT_TRUE(PumpEvents(1));
            reader = int(g_events[0].Get("socket"));
            // The connect event must go, or the data checks below would read it as the first
            // event.
            g_events.clear();
        } else {
            listener = Listener();
            reader = RawClientOf(listener);
            peer = Accept(listener);
        }
        peer.Send(header_start);
        Pump(kRawHeaderWaitPasses);  // read, then all but one of the passes without more
        peer.Send(Framed("ab").substr(5));
        ASSERT_TRUE(PumpEvents(1));
        EXPECT_EQ(g_events[0].bytes, "ab") << "the header's rest came within the wait";
        // One byte and five bytes must wait equally long: the wait depends on passes, not on how
        // much of a header is there.
        for (const std::string& lone : {std::string("\xDE", 1), header_start}) {
            g_events.clear();
            peer.Send(lone);
            Pump(kRawHeaderWaitPasses);
            EXPECT_TRUE(g_events.empty()) << "the rest may still come";
            // Exactly one pass more ends the wait, so a change of the limit by one in either
            // direction fails here or above.
            Pump(1);
            ASSERT_EQ(g_events.size(), 1u);
            EXPECT_EQ(g_events[0].Get("id"), reader);
            EXPECT_EQ(g_events[0].bytes, lone);
        }
        // The second round starts from a reset network, with the loopback address and the
        // built-ins set up again before anything connects.
        Network_Reset();
        Net_Settings().bind_ip = kIpLoopback;
        InitNetworkingFunctions();
    }
}

}  // namespace
}  // namespace net_test
