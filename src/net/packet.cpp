// The byte areas of an endpoint and the framing: stream bytes gathered
// into whole messages, datagrams read one by one, and each message handed
// to its server or turned into a data event.
#include <algorithm>
#include <cstring>

#include "core/system/console.h"
#include "core/system/notice_limit.h"
#include "core/system/timing.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "net/reliable.h"
#include "net/server.h"
#include "net/socket.h"
#include "net/socket_table.h"

namespace {

int64_t g_incomplete = 0;  // bytes of unfinished framed messages, every endpoint

uint32_t Word(const uint8_t* data, int index)
{
    uint32_t w;
    std::memcpy(&w, data + 4 * index, 4);
    return w;
}

void PutWord(uint8_t* data, int index, uint32_t value) { std::memcpy(data + 4 * index, &value, 4); }

template <typename Bytes>
void GrowTo(Bytes& buffer, int64_t size)
{
    if (int64_t(buffer.size()) < size) buffer.resize(size_t(size));
}

// What a stream message's first 12 bytes announce: its whole size, -1 when
// they are no header (raw bytes).
int64_t AnnouncedSize(const uint8_t* head)
{
    if (Word(head, 0) == kPacketMagic && Word(head, 1) == kPacketHeaderSize)
        return int64_t(Word(head, 2)) + kPacketHeaderSize;
    if (Word(head, 0) == kDebugPacketMagic && Word(head, 1) == kDebugPacketHeaderSize) {
        const int64_t total = Word(head, 2);
        return total >= int64_t(kPacketHeaderSize) ? total : -1;  // shorter than what was read: raw
    }
    return -1;
}

// Whether the first `count` (under 12) bytes could still become a header:
// then the header's rest is waited for rather than the bytes taken as raw
// ones, since a stream may split a header anywhere.
bool MayBeHeader(const uint8_t* head, int64_t count)
{
    const uint32_t kinds[2][2] = {{kPacketMagic, kPacketHeaderSize}, {kDebugPacketMagic, kDebugPacketHeaderSize}};
    const int64_t n = std::min<int64_t>(count, 8);
    for (const auto& words : kinds)
        if (std::memcmp(head, words, size_t(n)) == 0) return true;
    return false;
}

// Before its handshake a server's client may send nothing larger than the
// handshake's own reply.
bool Greeted(const kxSocket& endpoint) { return endpoint.state == SOCKET_STATE_GREETED; }
int64_t MessageLimit(const kxSocket& endpoint) { return Greeted(endpoint) ? int64_t(kClientReplySize) : kMaxMessageSize; }
int64_t RawPieceLimit(const kxSocket& endpoint) { return Greeted(endpoint) ? int64_t(kClientReplySize) : kMaxRawPiece; }

// A greeted client's bytes so far begin a reply that is not yet whole.
bool ReplyStarted(const kxSocket& endpoint)
{
    if (!Greeted(endpoint) || endpoint.gathered >= kClientReplySize) return false;
    const uint32_t words[3] = {kClientProof1, kClientProof2, uint32_t(kClientReplySize)};
    const size_t n = std::min<size_t>(size_t(endpoint.gathered), sizeof words);
    return std::memcmp(endpoint.read_buffer.data(), words, n) == 0;
}

}  // namespace

int64_t Net_IncompleteBytes() { return g_incomplete; }

bool kxSocket::Hold(int64_t bytes)
{
    if (bytes > held && g_incomplete - held + bytes > Net_Settings().incomplete_limit) return false;
    g_incomplete += bytes - held;
    held = bytes;
    return true;
}

void kxSocket::AllocReadBuffer(int32_t size)
{
    read_buffer_base = size > 0 ? size : 0;
    read_buffer.assign(size_t(read_buffer_base), 0);
}

int kxSocket::GatherSome(uint8_t* into, int32_t* have, int32_t count)
{
    while (*have < count) {
        if (socket == kNoSocket) return -1;
        const int64_t n = Recv(into + *have, int64_t(count - *have), kRecvDontWait);
        if (n > 0) {
            *have += int32_t(n);
            continue;
        }
        if (n == 0) return -1;
        const int error = OS_SocketLastError();
        if (error == kSockErrInterrupted) continue;
        return error == kSockErrWouldBlock ? 0 : -1;
    }
    return 1;
}

int64_t kxSocket::ReadWithTimeout(int32_t milliseconds, int64_t count)
{
    // While a message is delivered from the read buffer nothing reads into it.
    if (read_buffer.empty() || count <= 0 || reading > 0) return 0;
    GrowTo(read_buffer, count);
    const int64_t start = Timing_GetMicroseconds();
    int32_t have = 0;
    for (;;) {
        // A stream may bring the message in pieces: gathered until whole.
        const int got = GatherSome(read_buffer.data(), &have, int32_t(count));
        if (got != 0) return have;  // whole, or the peer closed or reset: at once
        if (Timing_GetMicroseconds() - start > int64_t(milliseconds) * 1000) return have;
        Network_ProcessServers();
        // A short look instead of a hot spin: readiness ends it at once.
        OsPollEntry entry;
        entry.socket = socket;
        entry.want_read = true;
        if (socket == kNoSocket) return have;
        OS_SocketPoll(&entry, 1, 1);
    }
}

bool kxSocket::ReadHeader()
{
    if (Available() <= 0) return false;
    GrowTo(read_buffer, kPacketHeaderSize);
    // A header cut short by the stream is gathered over several reads.
    const int64_t n = Recv(read_buffer.data() + gathered, int64_t(kPacketHeaderSize) - gathered, 0);
    if (n <= 0) return false;
    gathered += int32_t(n);
    if (gathered < int32_t(kPacketHeaderSize)) {
        if (!MayBeHeader(read_buffer.data(), gathered)) expected = -1;
        return true;
    }
    const int64_t announced = AnnouncedSize(read_buffer.data());
    const int64_t limit = MessageLimit(*this);
    if (announced > limit) {
        Notice_Limited(ErrorConsole, "Error: a message over the limit",
                       "Error: a message of %lld bytes is over the limit of %lld, connection closed\n",
                       static_cast<long long>(announced), static_cast<long long>(limit));
        expected = 0;
        gathered = 0;
        oversized = true;
        return true;
    }
    // The buffer grows as the message's bytes arrive, never on the header's word.
    expected = int32_t(announced);
    return true;
}

bool kxSocket::ReadStream(kxServer* server)
{
    if (read_buffer.empty()) return false;
    if (reading > 0) return true;  // an outer reader is delivering from it
    NetworkWork work;  // an event destroying this endpoint frees it only after the read
    ++reading;
    const int64_t read_before = bytes_read;
    bool result = false;
    NetReadBudget budget;
    for (;;) {
        if (result && budget.TimeUp()) break;
        if (expected == 0) {
            if (!ReadHeader()) break;
            result = true;
            if (oversized) break;
            if (expected == 0) continue;  // the header's rest has not come yet
        }
        const int64_t raw_limit = RawPieceLimit(*this);
        const int64_t room = expected > 0 ? int64_t(expected) - gathered
                                          : std::min<int64_t>(int64_t(read_buffer.size()), raw_limit) - gathered;
        const int64_t waiting = Available();
        if (waiting > 0 && room > 0) {
            const int64_t want = std::min({room, waiting, kReadStepBytes});
            if (expected > 0 && !TakeRoomFor(want)) {
                Notice_Limited(ErrorConsole, "Error: unfinished messages over the limit",
                               "Error: unfinished messages would hold more than %lld bytes, connection closed\n",
                               static_cast<long long>(Net_Settings().incomplete_limit));
                expected = 0;
                gathered = 0;
                Hold(0);
                oversized = true;
                break;
            }
            const int64_t n = Recv(read_buffer.data() + gathered, want, 0);
            if (n <= 0) break;
            gathered += int32_t(n);
            result = true;
        } else if (!(expected > 0 && gathered >= expected)) {
            break;
        }
        if (expected > 0 && gathered >= expected) {
            const int64_t count = gathered;
            expected = 0;
            gathered = 0;
            if (server != nullptr) server->OnData(this, read_buffer.data(), count);
            else Deliver(count, read_buffer.data());
            ShrinkReadBuffer();
            if (closing || socket == kNoSocket) break;
            if (budget.Take()) break;
            continue;
        }
        if (expected < 0 && gathered >= raw_limit) {
            // A peer that never pauses still gets its raw bytes in bounded
            // pieces; after the handshake's reply a new message begins.
            const bool reply = Greeted(*this);
            FlushRaw(server);
            if (!reply) expected = -1;
            if (closing || socket == kNoSocket) break;
            if (budget.Take()) break;
            continue;
        }
        if (expected < 0 && gathered >= int64_t(read_buffer.size())) read_buffer.resize(read_buffer.size() * 2);
    }
    if (oversized) {
        oversized = false;
        ShrinkReadBuffer();
        --reading;
        if (server == nullptr) Close();
        return false;  // a server's client leaves through the disconnect path
    }
    // Raw bytes end with the pass (within its share: a full share ended at a
    // message's end); a header's first bytes wait for the rest, and so does
    // the start of a greeted client's reply (the handshake's time-out bounds
    // the wait).
    if (expected < 0 && gathered > 0 && !closing && !ReplyStarted(*this)) FlushRaw(server);
    if (bytes_read != read_before) header_waits = 0;
    else if (expected == 0 && gathered > 0 && !closing) AgeHeaderStart(server);
    --reading;
    return result;
}

bool kxSocket::TakeRoomFor(int64_t count)
{
    const int64_t need = int64_t(gathered) + count;
    // What is counted is the memory a doubling buffer commits: its whole
    // room (made exactly that size), not the bytes that arrived; the
    // message's size caps it.
    const int64_t counted = held > 0 ? held : int64_t(read_buffer.size());
    if (need > counted && !Hold(std::max(need, std::min<int64_t>(counted * 2, expected)))) return false;
    if (int64_t(read_buffer.size()) >= need) return true;
    // Doubling keeps the copies few. Past the doubling limit the message's
    // whole room is made at once and never zeroed, so no step copies more
    // than that limit or touches pages its bytes do not fill (untouched,
    // they take no memory: the count above stays what the memory can be).
    int64_t size = std::min<int64_t>(int64_t(read_buffer.size()) * 2, expected);
    if (size > kReadRoomDoublingLimit) size = expected;
    size = std::max(need, size);
    NetBytes grown;
    grown.reserve(size_t(size));
    grown.assign(read_buffer.data(), size_t(gathered));
    grown.resize(size_t(size));
    read_buffer.swap(grown);
    return true;
}

void kxSocket::ShrinkReadBuffer()
{
    Hold(0);
    // A large message's room goes with it; the buffer keeps its usual size.
    if (reading > 1 || int64_t(read_buffer.capacity()) <= int64_t(read_buffer_base)) return;
    NetBytes(size_t(read_buffer_base), 0).swap(read_buffer);
}

void kxSocket::AgeHeaderStart(kxServer* server)
{
    if (!raw_connection || expected != 0 || gathered <= 0) return;
    if (++header_waits < kRawHeaderWaitPasses) return;
    header_waits = 0;
    FlushRaw(server);
}

void kxSocket::FlushRaw(kxServer* server)
{
    const int64_t count = gathered;
    expected = 0;
    gathered = 0;
    if (server != nullptr) server->OnData(this, read_buffer.data(), count);
    else Deliver(count, read_buffer.data());
}

int64_t Net_ReadDatagram(kxSocket& endpoint, NetBytes& buffer, std::string* from_ip, int* from_port)
{
    // Sized by a peek: an empty datagram waits like any other.
    const int64_t size =
        endpoint.kind == SOCKET_UDP ? OS_SocketNextDatagramSize(endpoint.socket) : endpoint.Available();
    if (size < 0 || (size == 0 && endpoint.kind != SOCKET_UDP)) return -1;
    while (int64_t(buffer.size()) < size) buffer.resize(buffer.size() + 32768);
    return endpoint.RecvFrom(buffer.data(), int64_t(buffer.size()), kRecvDontWait, from_ip, from_port);
}

void kxSocket::ReadDatagrams()
{
    if (reading > 0) return;
    NetworkWork work;
    ++reading;
    std::string from_ip;
    int from_port = 0;
    NetReadBudget budget;
    while (socket != kNoSocket && !closing) {
        const int64_t n = Net_ReadDatagram(*this, read_buffer, &from_ip, &from_port);
        if (n < 0) break;
        SetIpText(from_ip);
        port = from_port;
        if (!reliable) {
            Deliver(n, read_buffer.data());
        } else {
            const int64_t at = Rely_Receive(id, read_buffer.data(), n, ip, port);
            if (at >= 0) Deliver(n - at, read_buffer.data() + at);
        }
        if (budget.Take()) break;  // dropped ones count too: checking them is the work
    }
    --reading;
}

void kxSocket::Deliver(int64_t count, const uint8_t* data)
{
    if (data == nullptr) data = read_buffer.data();
    if (Net_Tracing()) {
        ErrorConsole->Output("RCV : ");
        Net_HexDump(ErrorConsole, data, count);
    }
    const uint8_t* payload = data;
    int64_t length = count;
    if (count >= int64_t(kPacketHeaderSize) && Word(data, 0) == kPacketMagic && Word(data, 1) == kPacketHeaderSize) {
        const int64_t announced = Word(data, 2);
        if (announced > kMaxMessageSize) {
            Notice_Limited(ErrorConsole, "Error: a message dropped",
                           "Error: a message announcing %lld bytes was dropped\n", static_cast<long long>(announced));
            return;
        }
        payload = data + kPacketHeaderSize;
        // Only what arrived behind the header can be handed on.
        length = announced < count - int64_t(kPacketHeaderSize) ? announced : count - int64_t(kPacketHeaderSize);
    }
    NetworkWork work;
    int buffer = -1;
    uint64_t serial = 0;
    if (length > 0) {
        // The script's fixed buffer lies over the received bytes: nothing reads
        // into them while the event runs (readers skip a socket being delivered
        // from, and a destroyed socket keeps its bytes until it is freed).
        buffer = Buffer_WrapMemory(const_cast<uint8_t*>(payload), int32_t(length), false);
        serial = Buffer_Get(buffer)->serial;
    }
    ++reading;
    Network_PostDataEvent(id, buffer, int32_t(length));
    --reading;
    // The event may have deleted it, and another buffer taken the slot.
    if (buffer >= 0) {
        Buffer_Base* b = Buffer_Get(buffer);
        if (b != nullptr && b->serial == serial) Buffer_Free(buffer);
    }
}

int64_t kxSocket::SendPacket(const void* data, int64_t size)
{
    if (Net_Tracing()) {
        ErrorConsole->Output("WRI : ");
        Net_HexDump(ErrorConsole, static_cast<const uint8_t*>(data), size);
    }
    uint8_t header[kPacketHeaderSize];
    PutWord(header, 0, kPacketMagic);
    PutWord(header, 1, kPacketHeaderSize);
    PutWord(header, 2, uint32_t(size));
    // Header and payload leave in one send, the payload straight from the caller.
    return SendPair(header, kPacketHeaderSize, data, size);
}

int64_t kxSocket::SendUdp(const char* host, int to_port, const void* data, int64_t size, bool framed)
{
    const int64_t total = framed ? size + kPacketHeaderSize : size;
    GrowTo(write_buffer, total > 0 ? total : 1);
    uint8_t* at = write_buffer.data();
    if (framed) {
        PutWord(at, 0, kPacketMagic);
        PutWord(at, 1, kPacketHeaderSize);
        PutWord(at, 2, uint32_t(size));
        at += kPacketHeaderSize;
    }
    if (size > 0) std::memcpy(at, data, size_t(size));
    const int r = SendTo(host, to_port, write_buffer.data(), total);
    return r == 0 ? total : r;
}

void kxSocket::FreeBuffers()
{
    // A message being delivered lies in the read buffer: it goes with the endpoint.
    if (reading == 0) NetBytes().swap(read_buffer);
    Hold(0);
}

int kxSocket::Destroy()
{
    FreeBuffers();
    int r = -1;
    if (socket != kNoSocket) r = Close();
    if (broadcast_socket != kNoSocket) {
        r = OS_SocketClose(broadcast_socket);
        broadcast_socket = kNoSocket;
    } else {
        r = -1;
    }
    return r;
}
