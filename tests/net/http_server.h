// A scripted HTTP/1.1 server on a test thread, bound to 127.0.0.1: each
// connection's request is read whole (headers and a Content-Length body) and
// the handler writes the answer on the socket, so it may delay, chunk or
// hold it until the test releases it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace http_test {

struct Seen {
    std::string head;  // request line and headers
    std::string body;
};

class Server {
public:
    using Handler = std::function<void(int fd, const Seen& request)>;

    explicit Server(Handler handler) : handler_(std::move(handler))
    {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(listen_fd_, 32);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    ~Server()
    {
        Release();
        stopping_ = true;
        ::shutdown(listen_fd_, SHUT_RDWR);
        ::close(listen_fd_);
        acceptor_.join();
        for (std::thread& t : connections_) t.join();
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int Port() const { return port_; }

    // Handlers that hold call this; it returns once Release was called.
    void Hold()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++held_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return released_; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    bool Released()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return released_;
    }
    // Waits up to ms for Release; true when it came.
    bool WaitReleased(int ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return released_; });
    }
    int Held()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    std::vector<Seen> Requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

    static void Send(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

private:
    void AcceptLoop()
    {
        while (!stopping_) {
            int fd = ::accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) return;
            connections_.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Serve(int fd)
    {
        std::string data;
        char chunk[4096];
        size_t end;
        while ((end = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            data.append(chunk, size_t(n));
        }
        Seen seen {data.substr(0, end + 2), data.substr(end + 4)};
        size_t at = seen.head.find("Content-Length: ");
        size_t want = at == std::string::npos ? 0 : std::stoul(seen.head.substr(at + 16));
        while (seen.body.size() < want) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            seen.body.append(chunk, size_t(n));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(seen);
        }
        // A client that stops reading never holds a handler past the test.
        timeval limit {10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        handler_(fd, seen);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    Handler handler_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ {false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    int held_ = 0;
    std::vector<Seen> seen_;
};

}  // namespace http_test
