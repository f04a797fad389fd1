/*
 * Implements the socket endpoint that servers and connecting clients share: opening, options,
 * sending, receiving, closing and the connect that PollConnect finishes over several calls.
 * SendPair passes the system what it will take of a stream send and holds the rest in pieces,
 * which FlushSends tries first on the next send, on a server's pass or in Close. Held bytes are
 * counted per endpoint in queued and over all endpoints in g_queued, and the two must change
 * together. On the receiving side Available, Recv and Consumed share one count of bytes known to
 * wait, which spares system calls.
 */
#include "net/socket.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/system/console.h"
#include "core/system/notice_limit.h"
#include "core/system/timing.h"
#include "data/buffer.h"
#include "net/socket_table.h"
#include "runner/base/command_line.h"

namespace {

NetSettings g_settings;
// Numbers endpoints from 1 and is not set back here, so a serial tells a new endpoint from a freed
// one at the same address.
std::atomic<uint64_t> g_serial {0};
// Must stay equal to the sum of queued over the live endpoints; SendPair, FlushSends, DropSends
// and the destructor each keep it so.
int64_t g_queued = 0;  // send bytes held over every endpoint
// Small held sends are gathered into pieces of up to this many bytes.
constexpr size_t kHeldPieceBytes = 65536;

struct ErrorText {
    int code;
    const char* text;
};
// The texts stay as the runner has always logged them.
const ErrorText kErrorTexts[] = {
    {kSockErrInterrupted, "Error (WSAEINTR): interrupted system call\n"},
    {kSockErrBadFile, "Error (WSAEBADF): bad file number\n"},
    {kSockErrAccess, "Error (WSAEACCES): permission denied\n"},
    {kSockErrFault, "Error (WSAEFAULT): bad address\n"},
    {kSockErrInvalid, "Error (WSAEINVAL): invalid argument\n"},
    {kSockErrTooManyFiles, "Error (WSAEMFILE): too many open files\n"},
    {kSockErrWouldBlock, "Error (WSAEWOULDBLOCK): operation would block\n"},
    {kSockErrInProgress, "Error (WSAEINPROGRESS): operation now in progress\n"},
    {kSockErrAlready, "Error (WSAEALREADY): operation already in progress\n"},
    {kSockErrNotSocket, "Error (WSAENOTSOCK): socket operation on non-socket\n"},
    {kSockErrNoDestination, "Error (WSAEDESTADDRREQ): destination address required\n"},
    {kSockErrMessageSize, "Error (WSAEDESTADDRREQ): message too long\n"},
    {kSockErrProtocolType, "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"},
    {kSockErrProtocolOption, "Error (WSAEPROTOTYPE): bad protocol option / protocol not available\n"},
    {kSockErrNoProtocol, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
    {kSockErrNotSupported, "Error (WSAEOPNOTSUPP): operation not supported on socket\n"},
    {kSockErrTimedOut, "Error (WSAETIMEDOUT): Connection timed out.\n"},
    {kSockErrRefused, "Error (WSAECONNREFUSED): Connection refused.\n"},
    {10108, "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n"},
};

// Answers 0 for a datagram sent whole, -2 for a system error and -3 for a short send: 60 of 100
// bytes gives -3. The callers use -1 for failing before the send.
int SendToAnswer(int64_t sent, int64_t count)
{
    if (sent < 0) return -2;
    return sent == count ? 0 : -3;
}

}  // namespace

NetSettings& Net_Settings() { return g_settings; }
void Net_ResetSettings() { g_settings = NetSettings(); }

int Winsock_Start() { return 0; }

void Net_EnsureStarted()
{
    if (g_settings.sockets_started) return;
    Winsock_Start();
    g_settings.sockets_started = true;
}

const char* Winsock_ErrorText(int code)
{
    for (const ErrorText& e : kErrorTexts)
        if (e.code == code) return e.text;
    return nullptr;
}

void Winsock_ReportError()
{
    if (const char* text = Winsock_ErrorText(OS_SocketLastError())) ErrorConsole->Output("%s", text);
}

bool Net_Tracing() { return Runner_Settings().network_debug; }

// The top byte is the first number: 0x7F000001 gives 127.0.0.1. Sixteen characters hold the
// longest address, 15 characters, and its NUL.
std::string Net_IpText(uint32_t ip)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(ip >> 24), int((ip >> 16) & 255), int((ip >> 8) & 255),
                  int(ip & 255));
    return text;
}

// Tries the cheapest way first: localhost is replaced by its number, a dotted address is parsed,
// and only other names reach the resolver. The comparison is case-sensitive, so Localhost goes to
// the resolver.
bool Net_ResolveAddress(const char* host, uint32_t* ip)
{
    if (host == nullptr) return false;
    if (std::strcmp(host, "localhost") == 0) host = "127.0.0.1";
    if (OS_ParseIPv4(host, ip)) return true;
    return OS_ResolveHost(host, ip);
}

std::string Net_ResolveText(const char* host)
{
    uint32_t ip = 0;
    return Net_ResolveAddress(host, &ip) ? Net_IpText(ip) : std::string();
}

void Net_HexDump(tagIConsole* console, const uint8_t* data, int64_t count)
{
    for (int64_t at = 0; at < count; at += 16) {
        const int64_t n = count - at < 16 ? count - at : 16;
        // One line: 8 + 4 + 16 * 3 + 1 + 16 * 2 + 1 characters.
        char line[128];
        int used = std::snprintf(line, sizeof line, "%08x :: ", unsigned(at));
        for (int64_t k = 0; k < n; ++k)
            used += std::snprintf(line + used, sizeof line - size_t(used), " %02x", data[at + k]);
        line[used++] = '\t';
        for (int64_t k = 0; k < n; ++k) {
            const unsigned char c = data[at + k];
            used += std::snprintf(line + used, sizeof line - size_t(used), " %c", std::isalnum(c) ? c : '.');
        }
        line[used++] = '\n';
        line[used] = '\0';
        console->Output("%s", line);
    }
}

kxSocket::kxSocket(int32_t k) : kind(k), serial(++g_serial) {}

kxSocket::kxSocket(OsSocket os_socket, int32_t k, bool with_read_buffer) : kxSocket(k)
{
    socket = os_socket;
    if (with_read_buffer) AllocReadBuffer(kAcceptedReadBufferSize);
}

// Takes the endpoint's held bytes off the total; otherwise a destroyed endpoint would go on using
// up the limit shared by the others.
kxSocket::~kxSocket()
{
    Hold(0);
    g_queued -= queued;
}

int64_t Net_QueuedSendBytes() { return g_queued; }

void kxSocket::SetIpText(const std::string& text)
{
    std::memset(ip, 0, sizeof ip);
    std::snprintf(ip, sizeof ip, "%s", text.c_str());
}

int kxSocket::CreateClientSocket()
{
    socket = OS_SocketOpen(kind == SOCKET_UDP);
    if (socket == kNoSocket) return -1;
    // A datagram the system cannot take now is dropped, never waited for.
    if (kind == SOCKET_UDP) OS_SocketSetNonBlocking(socket, true);
    return 0;
}

int kxSocket::CreateSocket()
{
    if (kind != SOCKET_TCP && kind != SOCKET_UDP) return -1;
    if (socket == kNoSocket) {
        socket = OS_SocketOpen(kind == SOCKET_UDP);
        if (socket == kNoSocket) {
            ErrorConsole->Output("Error: Can't create socket\n");
            return -1;
        }
    }
    if (kind != SOCKET_UDP) {
        int r = OS_SocketSetNoDelay(socket, true);
        if (r != 0) {
            ErrorConsole->Output("Error (0x%8x): Could not set socket option\n", unsigned(OS_SocketLastError()));
            return r;
        }
        // Linger is on only for the debugger's sockets. With a time of zero, closing resets the
        // connection and discards unsent data instead of finishing in the background.
        r = OS_SocketSetLinger(socket, debugger, 0);
        if (r != 0) {
            ErrorConsole->Output("Error (0x%08x): Could not set socket option\n", unsigned(OS_SocketLastError()));
            return r;
        }
    }
    if (OS_SocketSetNonBlocking(socket, true) != 0) ErrorConsole->Output("Error: Can't put socket into ASYNC mode\n");
    return SetTimeouts(receive_timeout, send_timeout);
}

int kxSocket::SetTimeouts(int32_t receive_ms, int32_t send_ms)
{
    receive_timeout = receive_ms;
    send_timeout = send_ms;
    const int r = OS_SocketSetReceiveTimeout(socket, receive_ms);
    if (r != 0) return r;
    return OS_SocketSetSendTimeout(socket, send_ms);
}

int kxSocket::SetLinger()
{
    const int r = OS_SocketSetLinger(socket, true, 0);
    if (r != 0) ErrorConsole->Output("Error (0x%08x): Could not set socket option\n", unsigned(OS_SocketLastError()));
    return r;
}

// A plain bind comes first, so address reuse is turned on only when that fails, for example while
// old connections still hold the port. The answer is 0 or that of the second try.
int kxSocket::Bind(uint32_t address, int bind_port)
{
    int r = OS_SocketBind(socket, address, bind_port);
    if (r == 0) return 0;
    ErrorConsole->Output("Error (0x%8x): Can't bind port\n", unsigned(OS_SocketLastError()));
    ErrorConsole->Output("Setting SO_REUSEADDR and retrying...");
    OS_SocketSetReuseAddress(socket);
    r = OS_SocketBind(socket, address, bind_port);
    if (r != 0)
        ErrorConsole->Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", unsigned(OS_SocketLastError()));
    return r;
}

int kxSocket::Listen(int backlog)
{
    const int r = OS_SocketListen(socket, backlog);
    if (r != 0) ErrorConsole->Output("Error: Can't listen to socket\n");
    return r;
}

OsSocket kxSocket::Accept()
{
    const OsSocket s = OS_SocketAccept(socket, nullptr, nullptr);
    // Running out of descriptors is the server's to report, once.
    const int code = s == kNoSocket ? OS_SocketLastError() : 0;
    if (code != 0 && code != kSockErrTooManyFiles)
        if (const char* text = Winsock_ErrorText(code)) Notice_Limited(ErrorConsole, "accept failed", "%s", text);
    return s;
}

// Keeps known_waiting in step with what was read: 100 known and 30 read leaves 70, and a read of
// 150 leaves 0 rather than a negative count. A peek takes nothing, so it changes nothing; an end
// or an error clears the count, which makes Available ask the system again.
void kxSocket::Consumed(int64_t n, int flags)
{
    if ((flags & kRecvPeek) != 0) return;
    if (n <= 0) known_waiting = 0;
    else known_waiting = known_waiting > n ? known_waiting - n : 0;
}

int64_t kxSocket::Recv(void* data, int64_t count, int flags)
{
    const int64_t n = OS_SocketRecv(socket, data, count, flags);
    Consumed(n, flags);
    if (n > 0 && (flags & kRecvPeek) == 0) bytes_read += n;
    return n;
}

int64_t kxSocket::RecvFrom(void* data, int64_t count, int flags, std::string* from_ip, int* from_port)
{
    uint32_t from = 0;
    const int64_t n = OS_SocketRecvFrom(socket, data, count, flags, &from, from_port);
    if (n >= 0 && from_ip) *from_ip = Net_IpText(from);
    if (kind != SOCKET_UDP) Consumed(n, flags);
    return n;
}

// May answer less than what waits: after 100 counted and 30 read, it answers 70 even if 50 more
// bytes have come since. Without a socket, or when the system call fails, the answer is 0.
int64_t kxSocket::Available()
{
    if (socket == kNoSocket) return 0;
    // Bytes once counted stay waiting until read, so the count is asked again
    // only when they are used up.
    if (known_waiting > 0 && kind != SOCKET_UDP) return known_waiting;
    const int64_t n = OS_SocketAvailable(socket);
    known_waiting = n < 0 ? 0 : n;
    return known_waiting;
}

int64_t kxSocket::Send(const void* data, int64_t count) { return SendPair(data, count, nullptr, 0); }

// Takes two blocks as one run of bytes. The answer is the full total, even if part or all of it is
// only held, or -1 when the send is refused or fails. Negative counts are treated as zero.
int64_t kxSocket::SendPair(const void* first, int64_t first_count, const void* second, int64_t second_count)
{
    if (socket == kNoSocket) return -1;
    first_count = first_count > 0 ? first_count : 0;
    second_count = second_count > 0 ? second_count : 0;
    const int64_t total = first_count + second_count;
    FlushSends();  // what waits goes first
    if (socket == kNoSocket) return -1;
    int64_t sent = 0;
    // Both limits are checked before a byte is taken, so a refusal never leaves half a message in
    // the stream. With a socket limit of 1000 and 900 held, 100 more bytes fit and 101 are
    // refused.
    if (queued > 0 && (queued + total > g_settings.send_queue_limit ||
                       g_queued + total > g_settings.send_queue_total_limit)) {
        Notice_Limited(ErrorConsole, "Error: send refused, the peer is not reading",
                       "Error: send refused, the peer is not reading: %lld bytes of socket %d wait\n",
                       static_cast<long long>(queued), int(id));
        return -1;
    }
    // One that holds nothing takes a send whole while the total has room:
    // otherwise every socket whose peer stopped reading could hold one more
    // message past it.
    if (queued == 0 && g_queued >= g_settings.send_queue_total_limit) {
        Notice_Limited(ErrorConsole, "Error: send refused, the peers are not reading",
                       "Error: send refused, the peers are not reading: %lld bytes wait over every socket\n",
                       static_cast<long long>(g_queued));
        return -1;
    }
    // Only an endpoint holding nothing may send directly; otherwise new bytes would overtake the
    // held ones. A would-block answer means that none went, so the whole message is held.
    if (queued == 0) {
        sent = OS_SocketSendPair(socket, first, first_count, second, second_count);
        if (sent < 0) {
            if (OS_SocketLastError() != kSockErrWouldBlock) return -1;
            sent = 0;
        }
    }
    // What the system did not take is held whole, in order: a small rest
    // joins the last piece (up to kHeldPieceBytes), so many small sends cost
    // about their bytes, not an allocation each; a larger one is a piece of
    // its own (no large block is ever grown or moved).
    if (sent < total) {
        const size_t rest = size_t(total - sent);
        if (send_queue.empty() || send_queue.back().size() + rest > kHeldPieceBytes) send_queue.emplace_back();
        std::vector<uint8_t>& piece = send_queue.back();
        const size_t before = piece.size();
        // The last piece may also be the front one, already partly sent. Growing it may move its
        // bytes, which does not upset FlushSends because send_queue_at is an offset and not a
        // pointer.
        piece.resize(before + rest);
        uint8_t* at = piece.data() + before;
        const auto take = [&at](const void* data, int64_t count, int64_t skip) {
            if (count <= skip) return;
            std::memcpy(at, static_cast<const uint8_t*>(data) + skip, size_t(count - skip));
            at += count - skip;
        };
        // The sent count runs over both blocks. With blocks of 10 and 100 bytes and 30 sent, the
        // first is skipped and the second gives its last 80, from byte 20 on.
        take(first, first_count, sent);
        take(second, second_count, sent > first_count ? sent - first_count : 0);
        queued += total - sent;
        g_queued += total - sent;
    }
    return total;
}

// Sends pieces from the front until the system takes no more. send_queue_at marks how much of the
// front piece has gone: if 400 of 1000 bytes go, it becomes 400 and the next call offers the other
// 600. It returns to 0 when a piece is finished.
void kxSocket::FlushSends()
{
    while (queued > 0 && socket != kNoSocket) {
        const std::vector<uint8_t>& piece = send_queue.front();
        const int64_t left = int64_t(piece.size() - send_queue_at);
        const int64_t n = OS_SocketSendPair(socket, piece.data() + send_queue_at, left, nullptr, 0);
        if (n <= 0) {
            // Nothing goes now; a peer that is gone takes nothing ever.
            if (n < 0 && OS_SocketLastError() != kSockErrWouldBlock) DropSends();
            return;
        }
        queued -= n;
        g_queued -= n;
        if (n < left) {
            send_queue_at += size_t(n);
            return;
        }
        send_queue.pop_front();
        send_queue_at = 0;
    }
}

void kxSocket::DropSends()
{
    g_queued -= queued;
    queued = 0;
    send_queue.clear();
    send_queue_at = 0;
}

// A second call answers -1 and changes nothing, so overlapping failure paths may each call it. The
// flush has to come before the system's close, while the socket still exists.
int kxSocket::Close()
{
    if (socket == kNoSocket) return -1;
    FlushSends();  // a last try: what the system does not take now is dropped
    DropSends();
    const int r = OS_SocketClose(socket);
    socket = kNoSocket;
    // The same endpoint may open another socket later, in ConnectTo, and bytes counted for the old
    // one must not be credited to it.
    known_waiting = 0;
    Hold(0);  // what it gathered can no longer be completed
    return r;
}

int kxSocket::GetPeerAddress()
{
    uint32_t peer = 0;
    int peer_port = 0;
    if (OS_SocketPeer(socket, &peer, &peer_port)) {
        SetIpText(Net_IpText(peer));
        other_port = peer_port;
    }
    return other_port;
}

int kxSocket::SendTo(const char* host, int to_port, const void* data, int64_t count)
{
    uint32_t address = 0;
    if (!Net_ResolveAddress(host, &address)) return -1;
    return SendToAnswer(OS_SocketSendTo(socket, data, count, address, to_port), count);
}

// The broadcast socket is opened on first use and kept for later calls. It is separate from the
// endpoint's own socket, so the broadcast option does not touch that one.
int kxSocket::SendBroadcast(int to_port, const void* data, int64_t count)
{
    if (broadcast_socket == kNoSocket) {
        broadcast_socket = OS_SocketOpen(true);
        if (broadcast_socket == kNoSocket) return -1;
        OS_SocketSetBroadcast(broadcast_socket);
        OS_SocketSetNonBlocking(broadcast_socket, true);
    }
    return SendToAnswer(OS_SocketSendTo(broadcast_socket, data, count, kIpBroadcast, to_port), count);
}

// In blocking mode 0 means connected; in non-blocking mode it means only that the attempt is under
// way, with PollConnect to finish it. The socket is made non-blocking before connecting in both
// modes, since a blocking connect could outlast connect_timeout_ms.
int kxSocket::ConnectTo(const char* host, int to_port)
{
    uint32_t address = 0;
    if (!Net_ResolveAddress(host, &address)) return -1;
    SetIpText(Net_IpText(address));
    port = to_port;
    // A full queue would drop the connect until the system retries it (a
    // second or more) or the time-out passes, while the game waits here.
    if (!g_settings.non_blocking_connect) {
        Network_ServeOwnServer(to_port);
        if (id >= 0 && Network_Endpoint(id) != this) return -1;  // its events destroyed this socket
    }
    if (socket == kNoSocket) socket = OS_SocketOpen(false);
    OS_SocketSetNoDelay(socket, true);
    const int nb = OS_SocketSetNonBlocking(socket, true);
    if (nb != 0) ErrorConsole->Output("ioctlsocket failed with error: %ld\n", long(nb));
    if (OS_SocketConnect(socket, address, to_port) != 0) {
        const int e = OS_SocketLastError();
        // These two codes mean that the attempt has started, the usual answer from a non-blocking
        // connect; other codes end it here.
        if (e != kSockErrWouldBlock && e != kSockErrInProgress) {
            ErrorConsole->Output("Error (0x%8x): Could not set socket option\n", unsigned(e));
            Close();
            return -1;
        }
    }
    if (g_settings.non_blocking_connect) {
        connect_pending = true;
        // Clears a refusal left by an earlier attempt, which PollConnect would otherwise take for
        // this one's.
        connect_refused = false;
        connect_start = Timing_GetMicroseconds();
        return 0;
    }
    OsPollEntry entry;
    entry.socket = socket;
    entry.want_read = true;
    entry.want_write = true;
    if (OS_SocketPoll(&entry, 1, g_settings.connect_timeout_ms) == 1) {
        // A refused connect is ready too, with its error pending: that is a
        // failure. The socket stays non-blocking: no send waits on its peer.
        if (OS_SocketPendingError(socket) == 0) return 0;
        Close();
        return -1;
    }
    ErrorConsole->Output("Socket timeout connecting\n");
    Close();
    return -1;
}

// Meant to be called repeatedly until the attempt ends. Once connected, it posts the event at once
// or, if Connect asked for a handshake, starts it and runs its first step in the same call. The
// flags are settled before an event is posted, because a script may destroy the endpoint in it.
void kxSocket::PollConnect()
{
    NetworkWork work;  // the events below may destroy this endpoint
    if (connect_pending) {
        OsPollEntry entry;
        entry.socket = socket;
        entry.want_write = true;
        const bool writable = socket != kNoSocket && OS_SocketPoll(&entry, 1, 0) == 1 && entry.writable;
        // The system hands a pending error out once: a refusal seen stays a
        // failure. Ready without a peer is one too (its error was taken).
        if (writable && (OS_SocketPendingError(socket) != 0 || !OS_SocketPeer(socket, nullptr, nullptr)))
            connect_refused = true;
        if (writable && !connect_refused) {
            connect_pending = false;
            connect_start = 0;
            if (handshake_wanted) {
                handshake_step = 0;
                handshake_running = true;
            } else {
                Network_PostNonBlockingConnectEvent(id, true);
            }
        } else if (connect_refused ||
                   Timing_GetMicroseconds() - connect_start > int64_t(g_settings.connect_timeout_ms) * 1000) {
            // Refused or reset: nothing can come of the wait. Silent: its time-out.
            connect_pending = false;
            connect_start = 0;
            Close();
            Network_PostNonBlockingConnectEvent(id, false);
        }
    }
    // The closing test is needed because the event above may have destroyed the endpoint. One step
    // is taken per call, so a handshake needs at least three calls.
    if (handshake_running && !closing) {
        switch (HandshakeStep()) {
        case 0:
            connect_pending = false;
            connect_start = 0;
            Close();
            handshake_running = false;
            Network_PostNonBlockingConnectEvent(id, false);
            break;
        case 2:
            handshake_running = false;
            Network_PostNonBlockingConnectEvent(id, true);
            break;
        default: break;
        }
    }
}
