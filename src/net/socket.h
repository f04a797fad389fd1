// One network endpoint (kxSocket): its OS sockets, connect state, the three
// byte areas and the stream framing state; the process-wide connect
// settings; host names; and the framed-packet header. The operations that
// talk to the system are in socket.cpp, the framing and read paths in
// packet.cpp. Everything runs on the main thread; failures answer negative
// values and log, never raise script errors.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "os/system/net_socket.h"

struct Buffer_Base;
struct kxServer;
struct tagIConsole;

// SocketKind.
constexpr int32_t SOCKET_TCP = 0;
constexpr int32_t SOCKET_UDP = 1;
constexpr int32_t SOCKET_BLUETOOTH = 2;

// SocketState.
constexpr int32_t SOCKET_STATE_NONE = 0;
constexpr int32_t SOCKET_STATE_GREETED = 1;  // accepted by a framed server, reply awaited
constexpr int32_t SOCKET_STATE_CONNECTED = 2;
constexpr int32_t SOCKET_STATE_CLOSED = 3;

// The framed packet header: three little-endian words.
constexpr uint32_t kPacketMagic = 0xDEADC0DE;
constexpr uint32_t kPacketHeaderSize = 12;
// The debugger packet's first two words; its third is the whole size.
constexpr uint32_t kDebugPacketMagic = 0xBE11C0DE;
constexpr uint32_t kDebugPacketHeaderSize = 44;
// The most a peer may announce for one message; a larger header closes a
// stream or drops a datagram before anything grows.
constexpr int64_t kMaxMessageSize = 64 * 1024 * 1024;
// Raw (unframed) stream bytes are handed on in pieces of at most this many,
// so neither the bytes one endpoint holds nor one event's work grow with a
// peer that never pauses.
constexpr int64_t kMaxRawPiece = 65536;
// The most the bytes of unfinished framed messages may add up to over every
// endpoint of the process; the endpoint whose bytes would pass it is closed.
constexpr int64_t kMaxIncompleteBytes = 4 * kMaxMessageSize;

// What one endpoint's read pass (once a frame) may take: this many messages
// (datagrams or raw pieces count as messages), or this long. The rest waits
// in the socket for the next frame, so a peer that never pauses delays its
// own messages and never the frame loop. A fifth of a 60 Hz frame, and
// enough messages for a game's busiest peer.
constexpr int32_t kReadMessagesPerPass = 256;
constexpr int64_t kReadMicrosecondsPerPass = 3000;
// What the reads of one whole update (a frame) may take over every socket
// together: a quarter of a 60 Hz frame, however many peers send. See
// NetFrameShare.
constexpr int64_t kReadMicrosecondsPerFrame = 4000;

// What a stream endpoint may hold of sends its peer has not taken yet (it
// stopped reading, or reads slowly), and what every endpoint together may
// hold; a send past either fails. A send on an endpoint that holds nothing
// is taken whole, whatever its size, while the total is not reached, so a
// game's own large message is never refused for being large.
constexpr int64_t kMaxSendQueue = 4 << 20;
constexpr int64_t kMaxSendQueueTotal = 64 << 20;

// A framed server's client that has not answered the greeting within this
// long is disconnected, so silent clients cannot hold its places.
constexpr int32_t kHandshakeTimeoutMs = 5000;

// What one receive of a stream read pass takes at most, so the pass's
// share is checked between receives however much waits.
constexpr int64_t kReadStepBytes = 256 * 1024;
// A framed message's buffer doubles up to this size; past it the message's
// whole room is taken at once, so no step copies more than this.
constexpr int64_t kReadRoomDoublingLimit = 1 << 20;

constexpr int32_t kScriptReadBufferSize = 65536;
constexpr int32_t kAcceptedReadBufferSize = 4096;
// The passes (frames) a raw connection's bytes that could begin a header
// wait for its rest, then they are raw bytes: a raw peer's message may look
// like a header's first bytes (a lone byte 0xDE does), and a peer that
// pauses this long inside a 12-byte header sent none.
constexpr int32_t kRawHeaderWaitPasses = 8;

// A byte area whose growth leaves the new bytes as they were, not zeroed: a
// read buffer's room is written by the receives that fill it, and its
// untouched pages take no memory. Every operation is one block operation,
// never a walk over the bytes, so a large message's room costs the same in
// every build (an unoptimised one too).
class NetBytes {
public:
    NetBytes() = default;
    explicit NetBytes(size_t count) { resize(count); }
    NetBytes(size_t count, uint8_t value) { assign(count, value); }
    NetBytes(NetBytes&& other) noexcept { swap(other); }
    NetBytes& operator=(NetBytes&& other) noexcept
    {
        NetBytes(std::move(other)).swap(*this);
        return *this;
    }
    NetBytes(const NetBytes&) = delete;
    NetBytes& operator=(const NetBytes&) = delete;
    ~NetBytes() { ::operator delete(bytes_); }

    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return count_; }
    size_t capacity() const { return room_; }
    bool empty() const { return count_ == 0; }
    uint8_t& operator[](size_t at) { return bytes_[at]; }
    // Room for exactly `room` bytes (never less than it has).
    void reserve(size_t room)
    {
        if (room <= room_) return;
        auto* grown = static_cast<uint8_t*>(::operator new(room));
        if (count_ > 0) std::memcpy(grown, bytes_, count_);
        ::operator delete(bytes_);
        bytes_ = grown;
        room_ = room;
    }
    void resize(size_t count)
    {
        reserve(count);
        count_ = count;
    }
    void assign(size_t count, uint8_t value)
    {
        resize(count);
        if (count > 0) std::memset(bytes_, value, count);
    }
    void assign(const uint8_t* from, size_t count)
    {
        resize(count);
        if (count > 0) std::memmove(bytes_, from, count);
    }
    void swap(NetBytes& other) noexcept
    {
        std::swap(bytes_, other.bytes_);
        std::swap(count_, other.count_);
        std::swap(room_, other.room_);
    }

private:
    uint8_t* bytes_ = nullptr;
    size_t count_ = 0;
    size_t room_ = 0;
};

struct NetSettings {
    int32_t connect_timeout_ms = 50000;
    bool non_blocking_connect = false;
    bool sockets_started = false;
    int64_t incomplete_limit = kMaxIncompleteBytes;  // tests lower it
    int32_t read_messages_per_pass = kReadMessagesPerPass;
    int64_t read_microseconds_per_pass = kReadMicrosecondsPerPass;
    int64_t read_microseconds_per_frame = kReadMicrosecondsPerFrame;
    int64_t send_queue_limit = kMaxSendQueue;
    int64_t send_queue_total_limit = kMaxSendQueueTotal;
    int32_t handshake_timeout_ms = kHandshakeTimeoutMs;
    // The address the socket and server built-ins bind; tests narrow it to
    // the loopback address.
    uint32_t bind_ip = kIpAny;
};
NetSettings& Net_Settings();
void Net_ResetSettings();

// Starts the socket layer once (nothing to start on POSIX); answers 0.
int Winsock_Start();
// Runs Winsock_Start unless the started flag is set, then sets it.
void Net_EnsureStarted();
// Logs the text of the last socket error code (nothing for codes without one).
void Winsock_ReportError();
// The logged text of a code; null when it has none.
const char* Winsock_ErrorText(int code);
// The -networkdebug switch.
bool Net_Tracing();

// One endpoint's share of a frame, started when its read pass begins. A
// pass always takes its first message, so a readable socket is never
// mistaken for a closed one. Inside an update's frame share it is also cut
// to its part of what the frame has left.
struct NetReadBudget {
    int32_t left;
    int64_t deadline;
    int32_t taken = 0;
    NetReadBudget();
    ~NetReadBudget();
    NetReadBudget(const NetReadBudget&) = delete;
    NetReadBudget& operator=(const NetReadBudget&) = delete;
    // Counts one message; true when the pass has had its share.
    bool Take();
    bool TimeUp() const;
};

// The read time of one whole update, shared among the sockets: each pass
// gets the time the frame has left divided by the passes still expected to
// find messages (those that found some in the previous frame, or were left
// waiting by it), never more than its own share. Once the frame's time is spent the walks stop, and
// the next frame begins with the sockets left unread, so however many peers
// send, the frame keeps its time and no socket starves. Outside an update
// (the debugger link's service, a blocking connect's wait) only each
// pass's own share holds.
struct NetFrameShare {
    NetFrameShare();
    ~NetFrameShare();
    NetFrameShare(const NetFrameShare&) = delete;
    NetFrameShare& operator=(const NetFrameShare&) = delete;
};
// Suspends the frame share for a scope: a blocking wait reads what it waits for.
struct NetFrameShareSuspended {
    NetFrameShareSuspended();
    ~NetFrameShareSuspended();
    NetFrameShareSuspended(const NetFrameShareSuspended&) = delete;
    NetFrameShareSuspended& operator=(const NetFrameShareSuspended&) = delete;

private:
    bool was_active;
};
// True inside an update whose read time is spent.
bool Net_FrameShareSpent();
// Counts passes a spent share left for the next frame as busy ones, so the
// next frame divides its time among them too.
void Net_FrameShareLeftWaiting(int32_t passes);

// "localhost" is 127.0.0.1, dotted text is taken as it is, other names go
// to the resolver; false when the host does not resolve.
bool Net_ResolveAddress(const char* host, uint32_t* ip);
// "%d.%d.%d.%d" of the resolved host; empty when it does not resolve.
std::string Net_ResolveText(const char* host);
std::string Net_IpText(uint32_t ip);

// Hexadecimal dump, 16 bytes a line: "%08x :: ", " %02x" each, a tab, " %c"
// each (a byte that is neither letter nor digit shows as '.').
void Net_HexDump(tagIConsole* console, const uint8_t* data, int64_t count);

struct kxSocket {
    OsSocket socket = kNoSocket;
    OsSocket broadcast_socket = kNoSocket;
    int32_t kind = SOCKET_TCP;
    int32_t state = SOCKET_STATE_NONE;
    bool debugger = false;
    bool connect_pending = false;
    bool connect_refused = false;  // the pending connect reported its failure
    bool handshake_wanted = false;
    bool handshake_running = false;
    bool reliable = false;
    int32_t handshake_step = 0;
    int64_t handshake_start = 0;
    // The handshake message being gathered by the stepwise connect: a stream
    // may bring it in pieces.
    uint8_t handshake_bytes[32] = {};
    int32_t handshake_have = 0;
    int64_t connect_start = 0;
    std::unique_ptr<Buffer_Base> reply_buffer;  // debugger and datagram-server sockets
    NetBytes read_buffer;                       // empty: none
    int32_t read_buffer_base = 0;               // its size between large messages
    std::vector<uint8_t> write_buffer;
    // Stream bytes sent but not yet taken by the system, in order (the
    // first piece from send_queue_at on); later sends and every update pass
    // them on.
    std::deque<std::vector<uint8_t>> send_queue;
    size_t send_queue_at = 0;
    int64_t queued = 0;
    int32_t id = -1;  // table slot; -1 for none
    char ip[64] = {};
    int32_t port = 0;
    int32_t other_port = 0;
    int32_t receive_timeout = 120;
    int32_t send_timeout = 120;
    int32_t expected = 0;  // 0 none begun, -1 raw, else the whole message's bytes
    int32_t gathered = 0;
    // Unique per endpoint made, so a walk can tell a removed one from a new one.
    uint64_t serial = 0;
    // A reader is delivering from it now; a nested reader leaves it alone.
    int32_t reading = 0;
    // The last header read announced more than a message may hold, or the
    // message's bytes would pass the process's limit for unfinished ones.
    bool oversized = false;
    // This endpoint's part of the process's unfinished-message bytes: the
    // room its read buffer takes growing by doubling past its usual size
    // for one (its capacity, up to kReadRoomDoublingLimit).
    int64_t held = 0;
    // Stream bytes known to wait (the last count, less what was read since).
    int64_t known_waiting = 0;
    // Stream bytes received so far.
    int64_t bytes_read = 0;
    // A connection without the handshake's framing (a raw server's client,
    // a raw connect), and the passes for which what could begin a header
    // on it has waited for its rest.
    bool raw_connection = false;
    int32_t header_waits = 0;
    // The script destroyed it during its own event: read no further.
    bool closing = false;
    // A server's client in the read round: read, or passed over by a spent
    // frame, since it was last found with nothing to read. Clients out of
    // the round are read first.
    bool read_backlog = false;
    // The server's pass that found it with nothing to read and took it out
    // of the round: of the clients out of it, the longest quiet is read first.
    uint64_t quiet_since = 0;

    explicit kxSocket(int32_t kind);
    // Adopts an OS socket (accepted endpoints), with a 4096-byte read buffer when asked.
    kxSocket(OsSocket os_socket, int32_t kind, bool with_read_buffer);
    ~kxSocket();
    kxSocket(const kxSocket&) = delete;
    kxSocket& operator=(const kxSocket&) = delete;

    // The system side.
    int CreateClientSocket();
    int CreateSocket();
    int SetTimeouts(int32_t receive_ms, int32_t send_ms);
    int SetLinger();
    int Bind(uint32_t ip, int port);
    int Listen(int backlog);
    OsSocket Accept();
    int64_t Recv(void* data, int64_t count, int flags);
    int64_t RecvFrom(void* data, int64_t count, int flags, std::string* from_ip, int* from_port);
    int64_t Available();
    // A stream send that never waits: what the system takes now goes, the
    // rest is held (within kMaxSendQueue) and passed on by later sends and
    // updates, in order. Answers the count, or -1 when the peer is gone or
    // the bytes would pass the limits (then nothing of them is sent).
    int64_t Send(const void* data, int64_t count);
    int64_t SendPair(const void* first, int64_t first_count, const void* second, int64_t second_count);
    // Passes held bytes on as far as the system takes them now.
    void FlushSends();
    void DropSends();
    int64_t Queued() const { return queued; }  // [for tests]
    int Close();
    int GetPeerAddress();
    int SendTo(const char* host, int port, const void* data, int64_t count);
    int SendBroadcast(int port, const void* data, int64_t count);
    int ConnectTo(const char* host, int port);
    void PollConnect();

    // Framing and reading.
    void AllocReadBuffer(int32_t size);
    // Gathers `count` bytes into the read buffer across reads, serving the
    // servers meanwhile; answers what it has when they are whole, the peer
    // closed or reset the connection, or the time is up.
    int64_t ReadWithTimeout(int32_t milliseconds, int64_t count);
    // Receives into `into` until `have` reaches `count`, without waiting:
    // 1 whole, 0 more to come, -1 the peer closed or the connection failed.
    int GatherSome(uint8_t* into, int32_t* have, int32_t count);
    bool ReadHeader();
    bool ReadStream(kxServer* server);
    // Grows the read buffer for `count` more bytes of the framed message
    // being gathered; false when the process's limit would be passed.
    bool TakeRoomFor(int64_t count);
    // After a message: its count released, a grown buffer back to its usual size.
    void ShrinkReadBuffer();
    void FlushRaw(kxServer* server);
    // A pass in which the first bytes of what could be a header got no
    // more: on a raw connection, after a few such passes they are raw bytes.
    void AgeHeaderStart(kxServer* server);
    void ReadDatagrams();
    void Deliver(int64_t count, const uint8_t* data);
    int64_t SendPacket(const void* data, int64_t size);
    int64_t SendUdp(const char* host, int port, const void* data, int64_t size, bool framed);
    void FreeBuffers();
    int Destroy();
    // Counts `bytes` as this endpoint's unfinished message; false, counting
    // nothing, when the process's total would pass its limit. 0 releases.
    bool Hold(int64_t bytes);

    // The client side of the handshake (server.cpp).
    int Connect(const char* host, int port);
    int HandshakeStep();

    void SetIpText(const std::string& text);

private:
    void Consumed(int64_t n, int flags);
};

// The bytes of unfinished framed messages held over every endpoint (the
// read buffers' capacity while they gather one).
int64_t Net_IncompleteBytes();  // [for tests]
// The stream bytes held for sending over every endpoint.
int64_t Net_QueuedSendBytes();  // [for tests]

// Reads the next waiting datagram of the endpoint into the buffer (grown
// to fit); answers its size, -1 when none waits.
int64_t Net_ReadDatagram(kxSocket& endpoint, NetBytes& buffer, std::string* from_ip, int* from_port);
