// A loopback debugger for the link's tests: connects to the debug server
// with the framed handshake, sends requests and reads whole replies. The
// runner side is serviced by the test between the steps: either a pump
// (Debug_Poll in a loop) given to the blocking helpers, or the frame loop
// when the steps are taken one frame apart. Every wait is bounded.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/system/thread.h"
#include "net/debug/link.h"
#include "net/server.h"
#include "net/socket.h"
#include "os/system/net_socket.h"

namespace debug_test {

inline std::string Words(std::initializer_list<uint32_t> words)
{
    std::string bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) bytes.push_back(char(uint8_t(w >> (8 * i))));
    return bytes;
}

// A request: the debugger's header with the given size word, then the arguments.
inline std::string RequestWithSize(uint32_t command, const std::string& arguments, uint32_t size)
{
    return Words({kDebugPacketMagic, kDebugPacketHeaderSize, size, command}) + arguments;
}
inline std::string Request(uint32_t command, const std::string& arguments = "")
{
    return RequestWithSize(command, arguments, uint32_t(16 + arguments.size()));
}

// Little-endian reads of a reply; past the end they answer 0 and set failed.
struct ReplyReader {
    std::string bytes;
    size_t at = 0;
    bool failed = false;

    // Moves past n bytes.
    void Skip(size_t n)
    {
        if (at + n > bytes.size()) {
            failed = true;
            at = bytes.size();
            return;
        }
        at += n;
    }
    // A number of n bytes (at most 8: a wider one fails the reader).
    uint64_t Take(size_t n)
    {
        if (n > 8 || at + n > bytes.size()) {
            failed = true;
            at = bytes.size();
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= uint64_t(uint8_t(bytes[at + i])) << (8 * i);
        at += n;
        return v;
    }
    uint32_t U32() { return uint32_t(Take(4)); }
    int32_t S32() { return int32_t(U32()); }
    uint16_t U16() { return uint16_t(Take(2)); }
    uint64_t U64() { return Take(8); }
    float F32()
    {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // u32 (length + 1), the bytes and a NUL.
    std::string Text()
    {
        const uint32_t n = U32();
        if (n == 0 || at + n > bytes.size()) {
            failed = true;
            return {};
        }
        std::string text = bytes.substr(at, n - 1);
        at += n;
        return text;
    }
    size_t Left() const { return bytes.size() - at; }
};

class DebugClient {
public:
    using Pump = std::function<void()>;

    DebugClient() = default;
    ~DebugClient() { Close(); }
    DebugClient(const DebugClient&) = delete;
    DebugClient& operator=(const DebugClient&) = delete;

    bool Open(int port)
    {
        s_ = OS_SocketOpen(false);
        if (s_ == kNoSocket) return false;
        // Each request leaves at once, as a debugger's does.
        OS_SocketSetNoDelay(s_, true);
        return OS_SocketConnect(s_, kIpLoopback, port) == 0;
    }
    void Close()
    {
        if (s_ != kNoSocket) OS_SocketClose(s_);
        s_ = kNoSocket;
    }

    // Exactly n bytes, waiting up to wait_ms while pumping; fewer on time-out.
    std::string ReceiveExactly(size_t n, const Pump& pump, int wait_ms = 3000)
    {
        std::string bytes;
        for (int waited = 0; bytes.size() < n && waited < wait_ms; ++waited) {
            if (pump) pump();
            OsPollEntry p;
            p.socket = s_;
            p.want_read = true;
            if (OS_SocketPoll(&p, 1, 1) <= 0 || !p.readable) continue;
            std::string chunk(n - bytes.size(), '\0');
            const int64_t got = OS_SocketRecv(s_, chunk.data(), int64_t(chunk.size()), kRecvDontWait);
            if (got <= 0) break;
            bytes.append(chunk.data(), size_t(got));
        }
        return bytes;
    }

    // The greeting, then the client's proof words; true once acknowledged.
    bool Handshake(const Pump& pump)
    {
        if (ReceiveExactly(kGreetingSize, pump) != std::string(kHandshakeGreeting, kGreetingSize)) return false;
        Send(Words({kClientProof1, kClientProof2, uint32_t(kClientReplySize), 0}));
        return ReceiveExactly(kAcknowledgementSize, pump) ==
               Words({kServerProof1, kServerProof2, uint32_t(kAcknowledgementSize)});
    }
    bool Connect(int port, const Pump& pump) { return Open(port) && Handshake(pump); }

    void Send(const std::string& bytes) const { OS_SocketSend(s_, bytes.data(), int64_t(bytes.size())); }

    // One whole reply packet (empty when none arrives in time).
    std::string ReceiveReply(const Pump& pump, int wait_ms = 3000)
    {
        std::string head = ReceiveExactly(8, pump, wait_ms);
        if (head.size() < 8) return {};
        uint32_t size = 0;
        for (int i = 0; i < 4; ++i) size |= uint32_t(uint8_t(head[4 + i])) << (8 * i);
        if (size < 8) return head;
        return head + ReceiveExactly(size - 8, pump, wait_ms);
    }
    std::string Ask(const std::string& request, const Pump& pump)
    {
        Send(request);
        return ReceiveReply(pump);
    }
    // What has arrived by now, without waiting (for clients driven frame by frame).
    std::string ReceiveAvailable()
    {
        std::string bytes(65536, '\0');
        const int64_t got = OS_SocketRecv(s_, bytes.data(), int64_t(bytes.size()), kRecvDontWait);
        bytes.resize(got > 0 ? size_t(got) : 0);
        return bytes;
    }
    // Whatever arrives within wait_ms (nothing expected).
    std::string Drain(const Pump& pump, int wait_ms = 100) { return ReceiveExactly(1 << 20, pump, wait_ms); }

private:
    OsSocket s_ = kNoSocket;
};

// A pump that services the link once and lets the clock move.
inline void PollLink()
{
    Debug_Poll();
    Thread_Sleep(0);
}

}  // namespace debug_test
