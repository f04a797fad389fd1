// IPv4 sockets over POSIX for the networking library: stream and datagram
// sockets, their options, transfers, readiness checks (poll, so any
// descriptor number works) and host names. Sends never raise SIGPIPE: a
// closed peer shows as a failed send. Every failing call answers -1 (or
// kNoSocket) and leaves its cause for OS_SocketLastError.
//
// Addresses are host-order words (127.0.0.1 is 0x7F000001) and host-order
// ports. Tests replace the resolver and the datagram send through the hooks,
// so no test asks DNS or reaches a real interface.
#pragma once

#include <cstdint>

using OsSocket = int;
constexpr OsSocket kNoSocket = -1;

constexpr uint32_t kIpAny = 0;
constexpr uint32_t kIpLoopback = 0x7F000001;
constexpr uint32_t kIpBroadcast = 0xFFFFFFFF;

// Receive flags.
constexpr int kRecvPeek = 1;      // leave the bytes waiting
constexpr int kRecvDontWait = 2;  // never block, whatever the socket's mode

// Error codes of OS_SocketLastError, the numbers the runner's log texts use.
constexpr int kSockErrInterrupted = 10004;
constexpr int kSockErrBadFile = 10009;
constexpr int kSockErrAccess = 10013;
constexpr int kSockErrFault = 10014;
constexpr int kSockErrInvalid = 10022;
constexpr int kSockErrTooManyFiles = 10024;
constexpr int kSockErrWouldBlock = 10035;
constexpr int kSockErrInProgress = 10036;
constexpr int kSockErrAlready = 10037;
constexpr int kSockErrNotSocket = 10038;
constexpr int kSockErrNoDestination = 10039;
constexpr int kSockErrMessageSize = 10040;
constexpr int kSockErrProtocolType = 10041;
constexpr int kSockErrProtocolOption = 10042;
constexpr int kSockErrNoProtocol = 10043;
constexpr int kSockErrNotSupported = 10045;
constexpr int kSockErrAddressInUse = 10048;  // no text of its own; the bind messages show it
constexpr int kSockErrTimedOut = 10060;
constexpr int kSockErrRefused = 10061;

// The code of the last failing call of this thread; 0 for causes without one.
int OS_SocketLastError();
// The code of an errno value.
int OS_SocketErrorCode(int errno_value);

OsSocket OS_SocketOpen(bool datagram);
// Shuts both directions down (a failure is ignored), then closes.
int OS_SocketClose(OsSocket s);

int OS_SocketSetNoDelay(OsSocket s, bool on);
int OS_SocketSetLinger(OsSocket s, bool on, int seconds);
int OS_SocketSetNonBlocking(OsSocket s, bool on);
int OS_SocketSetReceiveTimeout(OsSocket s, int milliseconds);
int OS_SocketSetSendTimeout(OsSocket s, int milliseconds);
int OS_SocketSetReuseAddress(OsSocket s);
int OS_SocketSetBroadcast(OsSocket s);

int OS_SocketBind(OsSocket s, uint32_t ip, int port);
int OS_SocketListen(OsSocket s, int backlog);
// The new socket and its peer, or kNoSocket.
OsSocket OS_SocketAccept(OsSocket s, uint32_t* peer_ip, int* peer_port);
// For a process out of descriptors (accept failed with kSockErrTooManyFiles):
// takes the next waiting client with the descriptor held in reserve since
// the first listen, sends it what goes of `data` at once and closes it.
// False when nobody waited or no reserve could be kept.
bool OS_SocketRefuseWaiting(OsSocket s, const void* data, int64_t count);
// 0, or -1 (a non-blocking socket's connect under way gives kSockErrInProgress).
int OS_SocketConnect(OsSocket s, uint32_t ip, int port);
// The pending error of the socket (SO_ERROR) as a code; 0 when none.
int OS_SocketPendingError(OsSocket s);
// The bound address of the socket (tests bind port 0 and ask the kernel's).
bool OS_SocketLocal(OsSocket s, uint32_t* ip, int* port);
bool OS_SocketPeer(OsSocket s, uint32_t* ip, int* port);

int64_t OS_SocketRecv(OsSocket s, void* data, int64_t count, int flags);
int64_t OS_SocketRecvFrom(OsSocket s, void* data, int64_t count, int flags, uint32_t* from_ip, int* from_port);
int64_t OS_SocketSend(OsSocket s, const void* data, int64_t count);  // [for tests]
// Two pieces in one send (a header and its payload), neither copied. Never
// waits, whatever the socket's mode: answers what the socket took now (-1
// with kSockErrWouldBlock when it took nothing).
int64_t OS_SocketSendPair(OsSocket s, const void* first, int64_t first_count, const void* second, int64_t second_count);
int64_t OS_SocketSendTo(OsSocket s, const void* data, int64_t count, uint32_t ip, int port);
// Bytes waiting to be read; -1 when the query fails.
int64_t OS_SocketAvailable(OsSocket s);
// The size of the next waiting datagram (0 for an empty one); -1 when none waits.
int64_t OS_SocketNextDatagramSize(OsSocket s);

struct OsPollEntry {
    OsSocket socket = kNoSocket;
    bool want_read = false;
    bool want_write = false;
    // Out: readable also when the peer closed or an error waits (a read then
    // tells which); writable also when an error waits.
    bool readable = false;
    bool writable = false;
};
// Waits at most timeout milliseconds (0: a look); answers the entries ready, -1 on failure.
int OS_SocketPoll(OsPollEntry* entries, int count, int timeout_ms);
// The milliseconds the calling thread's polls were allowed to wait, summed
// (one without a time-out counts INT32_MAX): a call that must never wait
// on a peer leaves it as it was.
int64_t OS_SocketPollWaitAllowed();  // [for tests]

// "a.b.c.d" exactly; false for any other text.
bool OS_ParseIPv4(const char* text, uint32_t* ip);
// The first IPv4 address the resolver gives; false when none.
bool OS_ResolveHost(const char* name, uint32_t* ip);

struct OsNetHooks {
    bool (*resolve)(const char* name, uint32_t* ip) = nullptr;
    int64_t (*send_to)(OsSocket s, const void* data, int64_t count, uint32_t ip, int port) = nullptr;
};
void OS_SetNetHooks(const OsNetHooks& hooks);  // [for tests]
void OS_ResetNetHooks();  // [for tests]
