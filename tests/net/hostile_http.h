// HTTP servers that attack their client, for tests of the client's bounds
// and of the frame loop under attack: each reads a request and answers it
// its own way, and stops by itself (when it has sent its bound, when the
// client hangs up, or when the server ends), so a client without bounds
// fails its test by waiting instead of eating the machine.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "http_server.h"

namespace http_test {

enum class Attack {
    Silent,                 // reads the request and answers nothing
    Drip,                   // headers, then a body one byte at a time, a pause between bytes
    EndlessTrailers,        // a chunked body that ends, then trailer lines without end
    LargeBody,              // a whole body of the given size, as fast as it is taken
    EndlessHeaders,         // header lines without end
    EndlessHeaderLine,      // one header line that never ends
    EndlessStatusLine,      // a status line that never ends
    EndlessChunkSize,       // a chunk-size line of zeros that never ends
    EndlessChunkExtension,  // a chunk-size line whose extension never ends
    EndlessInterim,         // interim (1xx) answers without end
};

inline const char* AttackName(Attack attack)
{
    switch (attack) {
    case Attack::Silent: return "silent";
    case Attack::Drip: return "dripping";
    case Attack::EndlessTrailers: return "endless trailers";
    case Attack::LargeBody: return "large body";
    case Attack::EndlessHeaders: return "endless headers";
    case Attack::EndlessHeaderLine: return "endless header line";
    case Attack::EndlessStatusLine: return "endless status line";
    case Attack::EndlessChunkSize: return "endless chunk size";
    case Attack::EndlessChunkExtension: return "endless chunk extension";
    case Attack::EndlessInterim: return "endless interim answers";
    }
    return "?";
}

struct AttackOptions {
    int64_t body_bytes = int64_t(100) << 20;  // of a large body
    int pause_ms = 50000;                     // between two bytes of a drip
    int64_t bound = int64_t(256) << 20;       // bytes an endless attack sends at most
};

// Byte `at` of a large body: a pattern without zero bytes, so the body is
// whole as a text.
inline char LargeBodyByte(int64_t at) { return char('a' + at % 23); }

class HostileServer {
public:
    explicit HostileServer(Attack attack, AttackOptions options = {})
        : attack_(attack), options_(options),
          server_([this](int fd, const Seen&) { Answer(fd); })
    {
    }
    // The server, destroyed first, ends every handler at its next byte or pause.

    std::string Url(const std::string& path = "/") const { return server_.Url(path); }
    // Requests read so far.
    size_t Requests() { return server_.Requests().size(); }

private:
    // False once the client hung up, the send timed out or the server ends.
    bool Put(int fd, const char* bytes, size_t size)
    {
        while (size > 0) {
            if (server_.Released()) return false;
            const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes += n;
            size -= size_t(n);
        }
        return true;
    }
    // `prefix`, then `unit` again and again up to the bound, then silence
    // with the connection open: a fast client that got that far without being
    // cut still ends by its own bounds, never by a close that reads as a
    // partial transfer.
    void Endless(int fd, const std::string& prefix, const std::string& unit)
    {
        if (!Put(fd, prefix.data(), prefix.size())) return;
        std::string block;
        while (block.size() < 65536) block += unit;
        for (int64_t sent = 0; sent < options_.bound; sent += int64_t(block.size()))
            if (!Put(fd, block.data(), block.size())) return;
        server_.Hold();
    }
    void Answer(int fd)
    {
        const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        switch (attack_) {
        case Attack::Silent: server_.Hold(); return;
        case Attack::Drip: {
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
            if (!Put(fd, head.data(), head.size())) return;
            for (int k = 0; k < 100000; ++k) {
                if (server_.WaitReleased(options_.pause_ms) || !Put(fd, "d", 1)) return;
            }
            return;
        }
        case Attack::EndlessTrailers:
            return Endless(fd, chunked + "5\r\nhello\r\n0\r\n", "X-Trailer: " + std::string(40, 't') + "\r\n");
        case Attack::LargeBody: {
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(options_.body_bytes) + "\r\n\r\n";
            if (!Put(fd, head.data(), head.size())) return;
            std::string block(65536, '\0');
            for (int64_t at = 0; at < options_.body_bytes; at += int64_t(block.size())) {
                const size_t n = size_t(std::min<int64_t>(int64_t(block.size()), options_.body_bytes - at));
                for (size_t k = 0; k < n; ++k) block[k] = LargeBodyByte(at + int64_t(k));
                if (!Put(fd, block.data(), n)) return;
            }
            return;
        }
        case Attack::EndlessHeaders:
            return Endless(fd, "HTTP/1.1 200 OK\r\n", "X-Header: " + std::string(40, 'h') + "\r\n");
        case Attack::EndlessHeaderLine: return Endless(fd, "HTTP/1.1 200 OK\r\nX-Long: ", "l");
        case Attack::EndlessStatusLine: return Endless(fd, "HTTP/1.1 200 ", "O");
        case Attack::EndlessChunkSize: return Endless(fd, chunked, "0");
        case Attack::EndlessChunkExtension: return Endless(fd, chunked + "5;x=", "e");
        case Attack::EndlessInterim: return Endless(fd, "", "HTTP/1.1 100 Continue\r\n\r\n");
        }
    }

    Attack attack_;
    AttackOptions options_;
    Server server_;  // last: destroyed first, while the rest is whole
};

}  // namespace http_test
