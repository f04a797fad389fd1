// Hostile peers for the table of tests/main/hostile_peer_table_test.cpp:
// each kind runs on threads of its own against the running game, given the
// game's ports and globals, and stops (closing everything it opened) when
// destroyed. A new kind is a class deriving from Attack and a row naming it.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../net/hostile_http.h"
#include "data/crc32.h"
#include "net/server.h"
#include "net/socket.h"
#include "os/system/net_socket.h"

namespace hostile {

using WallClock = std::chrono::steady_clock;

// What a row may ask of the game: its ports, and its globals (the game's
// step reads them: see the manifest in the test).
struct Game {
    int framed_port = 0;  // a framed server of 1000 clients
    int raw_port = 0;     // a raw server of 1000 clients
    int udp_port = 0;     // a reliable datagram socket
    std::function<void(const char* global, double value)> set_number;
    std::function<void(const char* global, const std::string& text)> set_text;
};

struct Attack {
    virtual ~Attack() = default;
    // Set up and under way (connections made, handshakes done).
    virtual bool Ready() const { return ready; }
    std::atomic<bool> ready {false};
};

inline std::string Words(std::initializer_list<uint32_t> words)
{
    std::string bytes;
    for (uint32_t w : words) bytes.append(reinterpret_cast<const char*>(&w), 4);
    return bytes;
}

// Closes a socket another thread may be blocked on, with a reset, keeping
// its number taken (by /dev/null) until the owner closes it.
inline void ResetInPlace(OsSocket s)
{
    OS_SocketSetLinger(s, true, 0);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(nothing, s);
    close(nothing);
}

// Reads exactly `count` bytes within the deadline; false otherwise.
inline bool ReadExactly(OsSocket s, size_t count, int milliseconds, std::string* out = nullptr)
{
    std::string got;
    const auto until = WallClock::now() + std::chrono::milliseconds(milliseconds);
    while (got.size() < count && WallClock::now() < until) {
        OsPollEntry p;
        p.socket = s;
        p.want_read = true;
        if (OS_SocketPoll(&p, 1, 20) != 1) continue;
        char bytes[256];
        const int64_t n = OS_SocketRecv(s, bytes, int64_t(std::min(sizeof bytes, count - got.size())), kRecvDontWait);
        if (n <= 0) return false;
        got.append(bytes, size_t(n));
    }
    if (out != nullptr) *out = got;
    return got.size() == count;
}

// A stream socket connected to the game's loopback port; with the framed
// handshake answered when asked. kNoSocket when that failed.
inline OsSocket ConnectTo(int port, bool handshake)
{
    OsSocket s = OS_SocketOpen(false);
    if (s == kNoSocket) return s;
    if (OS_SocketConnect(s, kIpLoopback, port) != 0) {
        OS_SocketClose(s);
        return kNoSocket;
    }
    if (!handshake) return s;
    const std::string reply = Words({kClientProof1, kClientProof2, uint32_t(kClientReplySize), 0});
    if (!ReadExactly(s, kGreetingSize, 10000) || OS_SocketSend(s, reply.data(), int64_t(reply.size())) != 16 ||
        !ReadExactly(s, kAcknowledgementSize, 10000)) {
        OS_SocketClose(s);
        return kNoSocket;
    }
    return s;
}

// Clients sending 64 KiB blocks without pause, framed (after the
// handshake) or raw, from one thread.
class StreamFlood : public Attack {
public:
    StreamFlood(Game& game, int Game::*server, int clients, bool framed)
    {
        const int port = game.*server;
        thread_ = std::thread([this, port, clients, framed] {
            std::string message(size_t(65536), 'f');
            if (framed) message = Words({kPacketMagic, kPacketHeaderSize, 65536}) + message;
            for (int k = 0; k < clients && !stop_; ++k) {
                const OsSocket s = ConnectTo(port, framed);
                if (s == kNoSocket) continue;
                OS_SocketSetNonBlocking(s, true);
                sockets_.push_back({s, 0});
                // The game accepts one client a frame: no queue past its backlog.
                if (!framed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ready = int(sockets_.size()) == clients;
            std::vector<OsPollEntry> wait(sockets_.size());
            while (!stop_) {
                for (Sender& sender : sockets_) {
                    // Whole messages, however the system splits them.
                    const int64_t n = OS_SocketSend(sender.s, message.data() + sender.at,
                                                    int64_t(message.size() - sender.at));
                    if (n > 0) sender.at = (sender.at + size_t(n)) % message.size();
                }
                for (size_t k = 0; k < sockets_.size(); ++k) {
                    wait[k] = OsPollEntry();
                    wait[k].socket = sockets_[k].s;
                    wait[k].want_write = true;
                }
                OS_SocketPoll(wait.data(), int(wait.size()), 10);
            }
        });
    }
    ~StreamFlood() override
    {
        stop_ = true;
        thread_.join();
        for (const Sender& sender : sockets_) OS_SocketClose(sender.s);
    }

private:
    struct Sender {
        OsSocket s;
        size_t at;
    };
    std::vector<Sender> sockets_;
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

// A peer the game connects to (raw or framed) that takes the connection and
// never reads; the game sends it a 64 KiB block every step. Past the
// deadline it resets the connection, so a game blocked in a send goes on
// (and the row fails on its gap instead of hanging).
class SlowReader : public Attack {
public:
    SlowReader(Game& game, bool framed, int deadline_seconds = 10) : game_(game)
    {
        listener_ = OS_SocketOpen(false);
        // A small receive buffer (the accepted socket takes it): on loopback
        // the receiving side's work when it fills runs in the sending thread,
        // the game's; a peer across a network does that work on its own machine.
        const int small = 64 * 1024;
        setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        OS_SocketBind(listener_, kIpLoopback, 0);
        OS_SocketListen(listener_, 4);
        int port = 0;
        OS_SocketLocal(listener_, nullptr, &port);
        game.set_number("connect_framed", framed ? 1 : 0);
        game.set_number("connect_port", port);
        thread_ = std::thread([this, framed, deadline_seconds] {
            OsPollEntry p;
            p.socket = listener_;
            p.want_read = true;
            if (OS_SocketPoll(&p, 1, 10000) != 1) return;
            accepted_ = OS_SocketAccept(listener_, nullptr, nullptr);
            if (accepted_ == kNoSocket) return;
            if (framed) {
                const std::string ack = Words({kServerProof1, kServerProof2, uint32_t(kAcknowledgementSize)});
                OS_SocketSend(accepted_, kHandshakeGreeting, kGreetingSize);
                if (!ReadExactly(accepted_, kClientReplySize, 10000)) return;
                OS_SocketSend(accepted_, ack.data(), int64_t(ack.size()));
            }
            ready = true;
            const auto until = WallClock::now() + std::chrono::seconds(deadline_seconds);
            while (!stop_ && WallClock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!stop_) ResetInPlace(accepted_);
        });
    }
    ~SlowReader() override
    {
        stop_ = true;
        thread_.join();
        game_.set_number("drop_sender", 1);
        if (accepted_ != kNoSocket) OS_SocketClose(accepted_);
        OS_SocketClose(listener_);
    }

private:
    Game& game_;
    OsSocket listener_ = kNoSocket;
    OsSocket accepted_ = kNoSocket;
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

// Clients of the framed server that connect and never answer the greeting;
// one that the server drops is replaced, so `clients` stay connected.
class SilentHandshakes : public Attack {
public:
    SilentHandshakes(Game& game, int clients)
    {
        const int port = game.framed_port;
        ready = true;
        thread_ = std::thread([this, port, clients] {
            std::vector<OsSocket> open;
            while (!stop_) {
                // Drop what the server closed (the greeting is read, never answered).
                for (OsSocket& s : open) {
                    char bytes[64];
                    const int64_t n = OS_SocketRecv(s, bytes, sizeof bytes, kRecvDontWait);
                    if (n == 0 || (n < 0 && OS_SocketLastError() != kSockErrWouldBlock)) {
                        OS_SocketClose(s);
                        s = kNoSocket;
                    }
                }
                open.erase(std::remove(open.begin(), open.end(), kNoSocket), open.end());
                if (int(open.size()) < clients) {
                    const OsSocket s = ConnectTo(port, false);
                    if (s != kNoSocket) open.push_back(s);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                connected_ = int(open.size());
            }
            for (OsSocket s : open) OS_SocketClose(s);
        });
    }
    ~SilentHandshakes() override
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<int> connected_ {0};
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

// Datagrams with a damaged checksum sent without pause from many ports to
// the game's reliable datagram socket.
class BadChecksumFlood : public Attack {
public:
    BadChecksumFlood(Game& game, int ports)
    {
        const int port = game.udp_port;
        ready = true;
        thread_ = std::thread([this, port, ports] {
            std::vector<OsSocket> senders;
            for (int k = 0; k < ports; ++k) {
                senders.push_back(OS_SocketOpen(true));
                OS_SocketSetNonBlocking(senders.back(), true);
            }
            std::string damaged = Words({0x12345678, 1, 7}) + "payload";
            while (!stop_) {
                for (OsSocket s : senders)
                    OS_SocketSendTo(s, damaged.data(), int64_t(damaged.size()), kIpLoopback, port);
                std::this_thread::yield();
            }
            for (OsSocket s : senders) OS_SocketClose(s);
        });
    }
    ~BadChecksumFlood() override
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

// Threads that connect to a server and close at once, without pause; with
// `reset` the close is a reset, so the game may find the connection dead
// before it accepts it.
class ConnectClose : public Attack {
public:
    ConnectClose(Game& game, int Game::*server, int threads, bool reset)
    {
        const int port = game.*server;
        ready = true;
        for (int t = 0; t < threads; ++t)
            threads_.emplace_back([this, port, reset] {
                while (!stop_) {
                    const OsSocket s = OS_SocketOpen(false);
                    if (s == kNoSocket) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        continue;
                    }
                    if (reset) OS_SocketSetLinger(s, true, 0);
                    OS_SocketConnect(s, kIpLoopback, port);
                    OS_SocketClose(s);
                }
            });
    }
    ~ConnectClose() override
    {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_ {false};
    std::vector<std::thread> threads_;
};

// Framed clients that finish the handshake, announce the largest message a
// header may, send `burst` bytes of it as fast as the game takes them and
// then one byte every 50 ms; a client the server closes connects again.
class AnnounceAndDrip : public Attack {
public:
    AnnounceAndDrip(Game& game, int clients, int64_t burst)
    {
        const int port = game.framed_port;
        thread_ = std::thread([this, port, clients, burst] {
            const std::string first =
                Words({kPacketMagic, kPacketHeaderSize, uint32_t(kMaxMessageSize - kPacketHeaderSize)}) +
                std::string(size_t(burst), 'd');
            struct Client {
                OsSocket s;
                size_t at;  // of `first`; past it, the drip
            };
            std::vector<Client> open;
            auto last_drip = WallClock::now();
            while (!stop_) {
                const bool drip = WallClock::now() - last_drip >= std::chrono::milliseconds(50);
                if (drip) last_drip = WallClock::now();
                for (Client& c : open) {
                    char drained[64];
                    int64_t n = OS_SocketRecv(c.s, drained, sizeof drained, kRecvDontWait);
                    bool gone = n == 0 || (n < 0 && OS_SocketLastError() != kSockErrWouldBlock);
                    if (!gone && c.at < first.size()) {
                        n = OS_SocketSend(c.s, first.data() + c.at, int64_t(first.size() - c.at));
                        if (n > 0) c.at += size_t(n);
                        gone = n < 0 && OS_SocketLastError() != kSockErrWouldBlock;
                    } else if (!gone && drip) {
                        gone = OS_SocketSend(c.s, "d", 1) < 0 && OS_SocketLastError() != kSockErrWouldBlock;
                    }
                    if (gone) {
                        OS_SocketClose(c.s);
                        c.s = kNoSocket;
                    }
                }
                open.erase(std::remove_if(open.begin(), open.end(), [](const Client& c) { return c.s == kNoSocket; }),
                           open.end());
                if (int(open.size()) < clients) {
                    const OsSocket s = ConnectTo(port, true);
                    if (s != kNoSocket) {
                        OS_SocketSetNonBlocking(s, true);
                        open.push_back({s, 0});
                    }
                } else {
                    ready = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            for (const Client& c : open) OS_SocketClose(c.s);
        });
    }
    ~AnnounceAndDrip() override
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

// Reliable datagrams with a right checksum, each with a new packet id and
// from a port of its own, sent without pause to the game's reliable
// datagram socket: each is a new peer the game records and acknowledges,
// past the most it keeps.
class ReliableFlood : public Attack {
public:
    explicit ReliableFlood(Game& game)
    {
        const int port = game.udp_port;
        ready = true;
        thread_ = std::thread([this, port] {
            uint32_t id = 1;
            while (!stop_) {
                std::string datagram = Words({0, 1, id++}) + "payload";
                const uint32_t crc = CRC32_Calc(datagram.data() + 4, datagram.size() - 4);
                std::memcpy(datagram.data(), &crc, 4);
                const OsSocket s = OS_SocketOpen(true);
                OS_SocketSendTo(s, datagram.data(), int64_t(datagram.size()), kIpLoopback, port);
                OS_SocketClose(s);
                if (id % 64 == 0) std::this_thread::yield();
            }
        });
    }
    ~ReliableFlood() override
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

// The game's requests to a hostile HTTP server (tests/net/hostile_http.h):
// `requests` of them at once, so HTTP_MAX_THREADS take every slot and the
// good request waits for one.
class HttpServerAttack : public Attack {
public:
    HttpServerAttack(Game& game, http_test::Attack kind, int requests) : server_(kind, Options())
    {
        game.set_text("attack_url", server_.Url("/attack"));
        game.set_number("attack_count", requests);
        ready = true;
    }

private:
    static http_test::AttackOptions Options()
    {
        http_test::AttackOptions options;
        options.pause_ms = 100;
        return options;
    }
    http_test::HostileServer server_;
};

}  // namespace hostile
