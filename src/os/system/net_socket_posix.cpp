/*
 * Wraps the POSIX socket calls and turns their errno into the header's own error codes. Most calls
 * go through Checked, Checked64 or Fail, which store the code per thread for OS_SocketLastError
 * and hand back the failure value. Addresses and ports are swapped to network order on the way in
 * and back on the way out. The hooks and the reserve descriptor are shared by the whole process
 * without a lock, while the last error and the poll total belong to each thread.
 */
#include "os/system/net_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <vector>

namespace {

// A null member means the system's own function, so one hook can be set without the other.
OsNetHooks g_hooks;
thread_local int64_t g_poll_wait_allowed = 0;
thread_local int g_last_error = 0;
// A descriptor held free from the first listen on, so that a process out
// of descriptors can still take a waiting client off the queue to refuse it.
int g_reserve = -1;

// Does nothing while a reserve is held. If the open fails it stays at -1, and the next listen
// tries again.
void KeepReserve()
{
    if (g_reserve < 0) g_reserve = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Call it right after the failing call, before anything else can change errno. Success does not
// clear the stored code, so it means something only after a failure.
template <typename T>
T Fail(T answer)
{
    g_last_error = OS_SocketErrorCode(errno);
    return answer;
}
int Checked(int result) { return result < 0 ? Fail(-1) : result; }
int64_t Checked64(ssize_t result) { return result < 0 ? Fail(int64_t(-1)) : int64_t(result); }

// The port is cut to 16 bits: 65536 would become 0, which in a bind lets the kernel choose.
sockaddr_in Address(uint32_t ip, int port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(uint16_t(port));
    return a;
}

int SetInt(OsSocket s, int level, int name, int value)
{
    return Checked(setsockopt(s, level, name, &value, sizeof value));
}

// 1500 milliseconds become 1 second and 500000 microseconds. 0 means no time-out at all to the
// system, not an immediate one.
int SetTime(OsSocket s, int name, int milliseconds)
{
    timeval t {};
    t.tv_sec = milliseconds / 1000;
    t.tv_usec = (milliseconds % 1000) * 1000;
    return Checked(setsockopt(s, SOL_SOCKET, name, &t, sizeof t));
}

int RecvFlags(int flags)
{
    int f = MSG_NOSIGNAL;
    if (flags & kRecvPeek) f |= MSG_PEEK;
    if (flags & kRecvDontWait) f |= MSG_DONTWAIT;
    return f;
}

int64_t SystemSendTo(OsSocket s, const void* data, int64_t count, uint32_t ip, int port)
{
    const sockaddr_in a = Address(ip, port);
    return Checked64(
        sendto(s, data, size_t(count), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

// Asks for IPv4 only and takes the first address in the list. On failure *ip is left as it was.
bool SystemResolve(const char* name, uint32_t* ip)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    bool ok = false;
    for (addrinfo* a = found; a != nullptr && !ok; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
        *ip = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
        ok = true;
    }
    freeaddrinfo(found);
    return ok;
}

}  // namespace

int OS_SocketErrorCode(int e)
{
    switch (e) {
    case EINTR: return kSockErrInterrupted;
    case EBADF: return kSockErrBadFile;
    case EACCES: return kSockErrAccess;
    case EFAULT: return kSockErrFault;
    case EINVAL: return kSockErrInvalid;
    case EMFILE:
    case ENFILE: return kSockErrTooManyFiles;
    // EWOULDBLOCK is the same number on Linux, so a case of its own would not compile.
    case EAGAIN: return kSockErrWouldBlock;
    case EINPROGRESS: return kSockErrInProgress;
    case EALREADY: return kSockErrAlready;
    case ENOTSOCK: return kSockErrNotSocket;
    case EDESTADDRREQ: return kSockErrNoDestination;
    case EMSGSIZE: return kSockErrMessageSize;
    case EPROTOTYPE: return kSockErrProtocolType;
    case ENOPROTOOPT: return kSockErrProtocolOption;
    case EPROTONOSUPPORT: return kSockErrNoProtocol;
    case EOPNOTSUPP: return kSockErrNotSupported;
    case EADDRINUSE: return kSockErrAddressInUse;
    case ETIMEDOUT: return kSockErrTimedOut;
    case ECONNREFUSED: return kSockErrRefused;
    default: return 0;
    }
}

int OS_SocketLastError() { return g_last_error; }

OsSocket OS_SocketOpen(bool datagram)
{
    // SOCK_CLOEXEC keeps the socket out of programs this process starts; an inherited copy would
    // hold the connection open after the close here.
    const int s = datagram ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)
                           : socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return s < 0 ? Fail(kNoSocket) : s;
}

int OS_SocketClose(OsSocket s)
{
    if (s < 0) return -1;
    // Fails on a socket that was never connected, which must not stop the close.
    shutdown(s, SHUT_RDWR);
    return Checked(close(s));
}

int OS_SocketSetNoDelay(OsSocket s, bool on) { return SetInt(s, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }

int OS_SocketSetLinger(OsSocket s, bool on, int seconds)
{
    linger l {};
    l.l_onoff = on ? 1 : 0;
    l.l_linger = seconds;
    return Checked(setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l));
}

int OS_SocketSetNonBlocking(OsSocket s, bool on)
{
    // The flags are read first so that only O_NONBLOCK changes and the others survive.
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0) return Fail(-1);
    return Checked(fcntl(s, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)));
}

int OS_SocketSetReceiveTimeout(OsSocket s, int milliseconds) { return SetTime(s, SO_RCVTIMEO, milliseconds); }
int OS_SocketSetSendTimeout(OsSocket s, int milliseconds) { return SetTime(s, SO_SNDTIMEO, milliseconds); }
int OS_SocketSetReuseAddress(OsSocket s) { return SetInt(s, SOL_SOCKET, SO_REUSEADDR, 1); }
int OS_SocketSetBroadcast(OsSocket s) { return SetInt(s, SOL_SOCKET, SO_BROADCAST, 1); }

int OS_SocketBind(OsSocket s, uint32_t ip, int port)
{
    const sockaddr_in a = Address(ip, port);
    return Checked(bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

int OS_SocketListen(OsSocket s, int backlog)
{
    KeepReserve();
    return Checked(listen(s, backlog));
}

// The order matters: closing the reserve frees the one descriptor that accept4 needs, and closing
// the client frees it again for the new reserve. If another thread takes the free descriptor in
// between, the accept fails and the answer is false. SOCK_NONBLOCK concerns the accepted client;
// whether accept4 itself waits depends on the mode of s.
bool OS_SocketRefuseWaiting(OsSocket s, const void* data, int64_t count)
{
    if (g_reserve < 0) return false;
    close(g_reserve);
    g_reserve = -1;
    const int c = accept4(s, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c >= 0) {
        if (count > 0) send(c, data, size_t(count), MSG_NOSIGNAL | MSG_DONTWAIT);
        close(c);
    }
    KeepReserve();
    return c >= 0;
}

// On Linux the new socket does not inherit the listener's non-blocking mode; it blocks until
// OS_SocketSetNonBlocking is called on it.
OsSocket OS_SocketAccept(OsSocket s, uint32_t* peer_ip, int* peer_port)
{
    sockaddr_in a {};
    socklen_t length = sizeof a;
    const int c = accept4(s, reinterpret_cast<sockaddr*>(&a), &length, SOCK_CLOEXEC);
    if (c < 0) return Fail(kNoSocket);
    if (peer_ip) *peer_ip = ntohl(a.sin_addr.s_addr);
    if (peer_port) *peer_port = ntohs(a.sin_port);
    return c;
}

int OS_SocketConnect(OsSocket s, uint32_t ip, int port)
{
    const sockaddr_in a = Address(ip, port);
    return Checked(connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

// Reading SO_ERROR also clears it, so a second call answers 0 unless a new error came.
int OS_SocketPendingError(OsSocket s)
{
    int e = 0;
    socklen_t length = sizeof e;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &e, &length) < 0) return Fail(-1);
    if (e == 0) return 0;
    const int code = OS_SocketErrorCode(e);
    // An error without a code, such as EHOSTUNREACH, answers -1 so that it is not mistaken for
    // none.
    return code != 0 ? code : -1;
}

bool OS_SocketLocal(OsSocket s, uint32_t* ip, int* port)
{
    sockaddr_in a {};
    socklen_t length = sizeof a;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) < 0) return Fail(false);
    if (ip) *ip = ntohl(a.sin_addr.s_addr);
    if (port) *port = ntohs(a.sin_port);
    return true;
}

bool OS_SocketPeer(OsSocket s, uint32_t* ip, int* port)
{
    sockaddr_in a {};
    socklen_t length = sizeof a;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&a), &length) < 0) return Fail(false);
    if (ip) *ip = ntohl(a.sin_addr.s_addr);
    if (port) *port = ntohs(a.sin_port);
    return true;
}

// On a stream, 0 for a count above 0 means the peer has closed its side.
int64_t OS_SocketRecv(OsSocket s, void* data, int64_t count, int flags)
{
    return Checked64(recv(s, data, size_t(count), RecvFlags(flags)));
}

// A datagram longer than count is cut, and its rest is lost unless kRecvPeek is set.
// OS_SocketNextDatagramSize tells the size beforehand.
int64_t OS_SocketRecvFrom(OsSocket s, void* data, int64_t count, int flags, uint32_t* from_ip, int* from_port)
{
    sockaddr_in a {};
    socklen_t length = sizeof a;
    const ssize_t n = recvfrom(s, data, size_t(count), RecvFlags(flags), reinterpret_cast<sockaddr*>(&a), &length);
    if (n < 0) return Fail(int64_t(-1));
    if (from_ip) *from_ip = ntohl(a.sin_addr.s_addr);
    if (from_port) *from_port = ntohs(a.sin_port);
    return n;
}

int64_t OS_SocketSend(OsSocket s, const void* data, int64_t count)
{
    return Checked64(send(s, data, size_t(count), MSG_NOSIGNAL));
}

// The answer counts across both pieces: with a 12-byte header and a 100-byte payload, 40 means the
// whole header and 28 payload bytes went. The caller has to send the rest from there.
int64_t OS_SocketSendPair(OsSocket s, const void* first, int64_t first_count, const void* second, int64_t second_count)
{
    iovec parts[2];
    parts[0].iov_base = const_cast<void*>(first);
    parts[0].iov_len = size_t(first_count);
    parts[1].iov_base = const_cast<void*>(second);
    parts[1].iov_len = size_t(second_count);
    msghdr message {};
    message.msg_iov = parts;
    message.msg_iovlen = second_count > 0 ? 2 : 1;
    return Checked64(sendmsg(s, &message, MSG_NOSIGNAL | MSG_DONTWAIT));
}

int64_t OS_SocketSendTo(OsSocket s, const void* data, int64_t count, uint32_t ip, int port)
{
    return g_hooks.send_to ? g_hooks.send_to(s, data, count, ip, port) : SystemSendTo(s, data, count, ip, port);
}

// For a datagram socket Linux gives the size of the next datagram only, and 0 both for none and
// for an empty one. OS_SocketNextDatagramSize tells those two apart.
int64_t OS_SocketAvailable(OsSocket s)
{
    int n = 0;
    if (ioctl(s, FIONREAD, &n) < 0) return Fail(int64_t(-1));
    return n;
}

int64_t OS_SocketNextDatagramSize(OsSocket s)
{
    // MSG_TRUNC answers the datagram's real length, whatever the buffer.
    char probe;
    // MSG_PEEK leaves the datagram queued for the real read. With none waiting the call fails with
    // kSockErrWouldBlock.
    return Checked64(recv(s, &probe, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT));
}

int64_t OS_SocketPollWaitAllowed() { return g_poll_wait_allowed; }

int OS_SocketPoll(OsPollEntry* entries, int count, int timeout_ms)
{
    // Counts what was allowed, not what was spent: a poll of 200 that returns at once still adds
    // 200.
    if (timeout_ms != 0) g_poll_wait_allowed += timeout_ms > 0 ? timeout_ms : INT32_MAX;
    std::vector<pollfd> fds(size_t(count > 0 ? count : 0));
    for (int k = 0; k < count; ++k) {
        fds[size_t(k)].fd = entries[k].socket;
        fds[size_t(k)].events = short((entries[k].want_read ? POLLIN : 0) | (entries[k].want_write ? POLLOUT : 0));
    }
    const int ready = poll(fds.data(), nfds_t(count), timeout_ms);
    // The entries' readable and writable are not touched on this path, so they hold whatever they
    // held before.
    if (ready < 0) return Fail(-1);
    for (int k = 0; k < count; ++k) {
        const short got = fds[size_t(k)].revents;
        // poll reports POLLHUP and POLLERR unasked, so an entry may count in the answer with both
        // its flags false when it did not want that direction.
        entries[k].readable = entries[k].want_read && (got & (POLLIN | POLLHUP | POLLERR)) != 0;
        entries[k].writable = entries[k].want_write && (got & (POLLOUT | POLLERR)) != 0;
    }
    return ready;
}

bool OS_ParseIPv4(const char* text, uint32_t* ip)
{
    in_addr a {};
    // inet_pton takes four decimal parts and nothing shorter: 10.1 is refused.
    if (text == nullptr || inet_pton(AF_INET, text, &a) != 1) return false;
    *ip = ntohl(a.s_addr);
    return true;
}

// Null is refused before the hook is asked, so a test's resolver never sees it.
bool OS_ResolveHost(const char* name, uint32_t* ip)
{
    if (name == nullptr) return false;
    return g_hooks.resolve ? g_hooks.resolve(name, ip) : SystemResolve(name, ip);
}

// Replaces both hooks at once: a member left null goes back to the system's function.
void OS_SetNetHooks(const OsNetHooks& hooks) { g_hooks = hooks; }
void OS_ResetNetHooks() { g_hooks = OsNetHooks(); }
