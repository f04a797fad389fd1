// The HTTP client against a loopback server: status steps, the thread slots,
// body growth and size caps, header maps across redirects, transport errors
// and their log lines, the URL-to-transfer mapping, shutdown with stalled
// transfers, and peers that never finish: time-outs, body limits and
// downloads into files.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/builtin_call.h"
#include "../support/line_console.h"
#include "../support/resident_memory.h"
#include "../support/sanitizer_scale.h"
#include "data/async_results.h"
#include "data/ds/builtins_ds.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "hostile_http.h"
#include "http_server.h"
#include "net/http_client.h"
#include "runner/base/async_requests.h"

namespace {

using http_test::Seen;
using http_test::Server;
using Clock = std::chrono::steady_clock;

// Polls until the request is finished; records the statuses seen. The
// bound only ends a failing test: a loaded machine may take seconds.
bool FinishRequest(HttpRequest* r, std::vector<int32_t>* steps = nullptr, int ms = 20000,
                   resident_memory::Rise* resident = nullptr)
{
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        Http_Poll();
        if (resident != nullptr) resident->Sample();
        int32_t s = r->status;
        if (steps && (steps->empty() || steps->back() != s)) steps->push_back(s);
        if (s == REQUEST_FINISHED) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DS_Reset();
        AsyncRequest_Reset();
        Async_InstallDataServices();
        saved_log_ = ErrorConsole;
        ErrorConsole = &log_;
    }
    void TearDown() override
    {
        AsyncRequest_Reset();
        Http_Reset();
        DS_Reset();
        ErrorConsole = saved_log_;
    }

    // The request made by the last entry point call.
    static HttpRequest* Last() { return static_cast<HttpRequest*>(AsyncRequest_Head()); }

    static bool Finish(HttpRequest* r, std::vector<int32_t>* steps = nullptr, int ms = 20000)
    {
        return FinishRequest(r, steps, ms);
    }

    static std::string Header(HttpRequest* r, const char* key)
    {
        CDS_Map* map = DS_Map_Get(r->header_map);
        RValue k = RValue_MakeUndefined();
        RValue_CreateString(&k, key);
        MapEntry* e = map ? map->Find(&k) : nullptr;
        RValue_Free(&k);
        return e ? std::string(RValue_GetStringText(&e->value)) : std::string("<none>");
    }

    static std::string Body(HttpRequest* r) { return std::string(reinterpret_cast<char*>(r->data), size_t(r->downloaded)); }

    LineConsole log_;
    tagIConsole* saved_log_ = nullptr;
};

std::string AnswerHttpClient(const std::string& status, const std::string& headers, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

TEST_F(HttpClientTest, GetStepsThroughOpenedReadingAndFinishedWithBody)
{
    Server server([&](int fd, const Seen&) {
        Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nhello");
        server.Hold();
        Server::Send(fd, "world");
    });
    int32_t id = AsyncRequest_NextId();
    Http_Get(server.Url("/a").c_str(), 0, nullptr, nullptr, nullptr);
    HttpRequest* r = Last();
    EXPECT_EQ(r->id, id);
    std::vector<int32_t> steps {r->status};
    // The rest of the body is held back until reading has been seen, however slow the machine.
    auto until = Clock::now() + std::chrono::seconds(20);
    // The transfer's thread moves the status: one reading a pass, or a move
    // between the record and the loop's test would go unrecorded.
    while (Clock::now() < until) {
        Http_Poll();
        const int32_t status = r->status;
        if (steps.back() != status) steps.push_back(status);
        if (status == REQUEST_IN_PROGRESS || status == REQUEST_FINISHED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server.Release();
    ASSERT_TRUE(Finish(r, &steps));
    // The transfer's thread may mark the request opened before the first
    // read here: pending is only the moment before the thread starts.
    EXPECT_TRUE(steps.front() == REQUEST_PENDING || steps.front() == HTTP_OPENED) << steps.front();
    EXPECT_EQ(steps.back(), REQUEST_FINISHED);
    // Reading is seen between opening and the end (the body is held back).
    EXPECT_NE(std::find(steps.begin(), steps.end(), REQUEST_IN_PROGRESS), steps.end());
    EXPECT_EQ(Body(r), "helloworld");
    EXPECT_EQ(r->http_status, 200);
    EXPECT_EQ(r->content_length, 10);
    EXPECT_TRUE(r->error.empty());
}

TEST_F(HttpClientTest, NinthRequestWaitsForASlotAndStartsWhenOneFinishes)
{
    Server server([&](int fd, const Seen&) {
        server.Hold();
        Server::Send(fd, AnswerHttpClient("200 OK", "", "x"));
    });
    std::vector<HttpRequest*> made;
    for (int i = 0; i < 9; ++i) {
        Http_Get(server.Url("/" + std::to_string(i)).c_str(), 0, nullptr, nullptr, nullptr);
        made.push_back(Last());
    }
    EXPECT_EQ(Http_RunningCount(), 8);
    EXPECT_EQ(made[8]->status, HTTP_WAITING_GET);
    auto until = Clock::now() + std::chrono::seconds(20);
    while (server.Held() < 8 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(server.Held(), 8);
    server.Release();
    for (HttpRequest* r : made) ASSERT_TRUE(Finish(r)) << r->url;
    EXPECT_EQ(Body(made[8]), "x");
    EXPECT_EQ(server.Requests().size(), 9u);
}

TEST_F(HttpClientTest, WaitingPostAndGeneralRequestsShowTheirOwnStatus)
{
    Server server([&](int fd, const Seen&) {
        server.Hold();
        Server::Send(fd, AnswerHttpClient("200 OK", "", ""));
    });
    for (int i = 0; i < 8; ++i) Http_Get(server.Url("/").c_str(), 0, nullptr, nullptr, nullptr);
    Http_Post(server.Url("/").c_str(), "a=1", nullptr, nullptr, nullptr);
    EXPECT_EQ(Last()->status, HTTP_WAITING_POST);
    Http_Request(server.Url("/").c_str(), "PUT", "", "", nullptr, nullptr, nullptr, -1);
    EXPECT_EQ(Last()->status, HTTP_WAITING_REQUEST);
    server.Release();
}

TEST_F(HttpClientTest, ChunkedBodyGrowsTheBufferByHalfAndArrivesWhole)
{
    std::string body(300000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
    Server server([&](int fd, const Seen&) {
        Server::Send(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        for (size_t at = 0; at < body.size(); at += 20000) {
            std::string part = body.substr(at, 20000);
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", part.size());
            Server::Send(fd, size + part + "\r\n");
        }
        Server::Send(fd, "0\r\n\r\n");
    });
    Http_Get(server.Url("/big").c_str(), 0, nullptr, nullptr, nullptr);
    HttpRequest* r = Last();
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r->content_length, -1);
    EXPECT_EQ(Body(r), body);
    // 131072 -> 196608 -> 294912 -> 442368: growth by half, never to fit exactly.
    EXPECT_EQ(r->capacity, 442368);
}

TEST_F(HttpClientTest, HugeContentLengthWithoutBodyPresizesOnlyUpToTheCap)
{
    Server server([&](int fd, const Seen&) {
        Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\nConnection: close\r\n\r\nabc");
    });
    Http_Get(server.Url("/").c_str(), 0, nullptr, nullptr, nullptr);
    HttpRequest* r = Last();
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r->content_length, 2147483648LL);
    EXPECT_LE(r->capacity, HTTP_PRESIZE_CAP);
    EXPECT_EQ(Body(r), "abc");
    // The server closed early: the transfer failed while reading.
    EXPECT_EQ(r->error.rfind("InternetReadFile: ", 0), 0u) << r->error;
}

TEST_F(HttpClientTest, HeaderMapKeepsFirstValueSkipsStatusLineAndOnlyFinalResponse)
{
    Server server([&](int fd, const Seen& seen) {
        if (seen.head.rfind("GET /from", 0) == 0) {
            Server::Send(fd, AnswerHttpClient("302 Found", "Location: /to\r\nX-Hop: first\r\n", ""));
        } else {
            Server::Send(fd, AnswerHttpClient("201 Created", "X-Dup: one\r\nX-Dup: two\r\n", "done"));
        }
    });
    Http_Get(server.Url("/from").c_str(), 0, nullptr, nullptr, nullptr);
    HttpRequest* r = Last();
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r->http_status, 201);
    EXPECT_EQ(Header(r, "X-Dup"), "one");
    EXPECT_EQ(Header(r, "X-Hop"), "<none>");
    EXPECT_EQ(Header(r, "Location"), "<none>");
    CDS_Map* map = DS_Map_Get(r->header_map);
    for (MapEntry* e = map->FindFirstKey(); e != nullptr; e = map->FindNextKey(&e->key)) {
        EXPECT_EQ(std::string(RValue_GetStringText(&e->key)).find("HTTP/"), std::string::npos);
    }
    EXPECT_EQ(Body(r), "done");
}

// The worker fills a request's header map in one go under DsMutex while the
// game's code reads it through the map built-ins: starting the worker lets
// the built-ins take the lock, so every read sees the map empty or whole.
TEST_F(HttpClientTest, HeaderMapFilledByTheWorkerIsReadWholeByTheMapBuiltins)
{
    static constexpr int kLines = 3000;
    Builtin_FreeAll();
    DS_RegisterBuiltins();
    DsMutex_UnshareTables();  // no worker of an earlier test is left
    Http_SetTransport([](HttpRequest* r) {
        HttpResponse response;
        response.request = r;
        const std::string status = "HTTP/1.1 200 OK\r\n";
        HttpResponse_Header(response, status.data(), status.size(), 200, 0);
        for (int i = 0; i < kLines; ++i) {
            const std::string line = "X-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
            HttpResponse_Header(response, line.data(), line.size(), 200, 0);
        }
        HttpResponse_Header(response, "\r\n", 2, 200, 0);
    });
    Http_Get("http://127.0.0.1:1/headers", 0, nullptr, nullptr, nullptr);
    HttpRequest* r = Last();
    const double map = r->header_map;
    int torn = 0, reads = 0;
    for (auto until = Clock::now() + std::chrono::seconds(20); r->status != REQUEST_FINISHED && Clock::now() < until; ++reads) {
        const double size = CallBuiltinWith("ds_map_size", nullptr, {RValue_MakeReal(map)}).val;
        torn += size != 0 && size != kLines;
        RValue found = CallBuiltinWith("ds_map_find_value", nullptr, {RValue_MakeReal(map), TextArgument("X-2999")});
        RValue_Free(&found);
        if (reads % 64 == 0) Http_Poll();
    }
    ASSERT_EQ(r->status, REQUEST_FINISHED);
    EXPECT_TRUE(DsMutex_TablesShared());
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(CallBuiltinWith("ds_map_size", nullptr, {RValue_MakeReal(map)}).val, kLines);
    EXPECT_EQ(Header(r, "X-2999"), "2999");
    Builtin_FreeAll();
}

TEST_F(HttpClientTest, RefusedPortNamesTheOperationAndLogsOnlyForScripts)
{
    // A port that was just free: nothing listens there.
    int port;
    {
        Server probe([](int, const Seen&) {});
        port = probe.Port();
    }
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    for (bool script : {false, true}) {
        log_.lines.clear();
        Http_ScriptFlag() = script;
        Http_Get(url.c_str(), 0, nullptr, nullptr, nullptr);
        HttpRequest* r = Last();
        ASSERT_TRUE(Finish(r));
        EXPECT_EQ(r->error.rfind("HttpSendRequest: ", 0), 0u) << r->error;
        EXPECT_EQ(r->http_status, 200);
        EXPECT_EQ(r->downloaded, 0);
        bool logged = false;
        for (const std::string& line : log_.lines) logged |= line.rfind("HttpError:HttpSendRequest: ", 0) == 0;
        EXPECT_EQ(logged, script);
    }
}

TEST_F(HttpClientTest, UnsplittableUrlFailsWithCanonicalizeError)
{
    Http_Get("no scheme at all ::", 0, nullptr, nullptr, nullptr);
    HttpRequest* r = Last();
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r->error.rfind("InternetCanonicalizeUrl: ", 0), 0u) << r->error;
}

TEST_F(HttpClientTest, UrlMapsToTransferOptions)
{
    struct Case {
        const char* url;
        const char* transfer;
        const char* user;
        const char* password;
        bool secure;
    } cases[] = {
        {"https://example.test/a?b=1", "https://example.test/a?b=1", "", "", true},
        {"http://example.test:443/p", "https://example.test:443/p", "", "", true},
        {"http://example.test:8080/p", "http://example.test:8080/p", "", "", false},
        {"http://ann:s3cret@example.test/x", "http://example.test/x", "ann", "s3cret", false},
        {"HTTP://example.test/", "http://example.test/", "", "", false},
    };
    for (const Case& c : cases) {
        HttpTarget t;
        ASSERT_TRUE(Http_ParseUrl(c.url, &t)) << c.url;
        EXPECT_EQ(t.url, c.transfer) << c.url;
        EXPECT_EQ(t.user, c.user) << c.url;
        EXPECT_EQ(t.password, c.password) << c.url;
        EXPECT_EQ(t.secure, c.secure) << c.url;
    }
    HttpTarget t;
    EXPECT_FALSE(Http_ParseUrl("ftp://example.test/", &t));
    EXPECT_FALSE(Http_ParseUrl("", &t));
}

TEST_F(HttpClientTest, PostAndGeneralRequestSendVerbHeadersAndBody)
{
    Server server([&](int fd, const Seen&) { Server::Send(fd, AnswerHttpClient("200 OK", "", "ok")); });
    Http_Post(server.Url("/post").c_str(), "a=1&b=2", nullptr, nullptr, nullptr);
    ASSERT_TRUE(Finish(Last()));
    EXPECT_EQ(Last()->status, REQUEST_FINISHED);
    const char bytes[] = {'x', '\0', 'y'};
    Http_Request(server.Url("/put").c_str(), "PUT", "X-One: 1\r\nContent-Type: text/plain\r\n", bytes, nullptr,
                 nullptr, nullptr, 3);
    HttpRequest* put = Last();
    // The call does not wait for the answer; the worker may already have
    // the head (in progress), but only the frame's poll finishes it.
    EXPECT_NE(put->status, REQUEST_FINISHED);
    ASSERT_TRUE(Finish(put));
    std::vector<Seen> seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].head.rfind("POST /post HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(seen[0].head.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_EQ(seen[0].body, "a=1&b=2");
    EXPECT_EQ(seen[1].head.rfind("PUT /put HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(seen[1].head.find("X-One: 1\r\n"), std::string::npos);
    EXPECT_NE(seen[1].head.find("Content-Type: text/plain\r\n"), std::string::npos);
    EXPECT_NE(seen[1].head.find("Accept: */*\r\n"), std::string::npos);
    EXPECT_EQ(seen[1].body, std::string(bytes, 3));
}

TEST_F(HttpClientTest, HeadRequestFinishesWithoutWaitingForTheAnnouncedBody)
{
    Server server([&](int fd, const Seen&) {
        Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nX-Size: 10\r\n\r\n");
        server.Hold();
    });
    Http_Request(server.Url("/h").c_str(), "HEAD", "", nullptr, nullptr, nullptr, nullptr, 0);
    HttpRequest* r = Last();
    ASSERT_TRUE(Finish(r));  // the body never comes: the server holds it to the end
    EXPECT_TRUE(r->error.empty()) << r->error;
    EXPECT_EQ(r->downloaded, 0);
    EXPECT_EQ(Header(r, "X-Size"), "10");
    EXPECT_EQ(server.Requests().at(0).head.rfind("HEAD /h HTTP/1.1\r\n", 0), 0u);
}

TEST_F(HttpClientTest, ShutdownWithEightStalledTransfersDoesNotWaitForThem)
{
    Server server([&](int fd, const Seen&) {
        Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab");
        server.Hold();
    });
    for (int i = 0; i < 8; ++i) Http_Get(server.Url("/").c_str(), 0, nullptr, nullptr, nullptr);
    auto until = Clock::now() + std::chrono::seconds(30);
    while (server.Held() < 8 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(server.Held(), 8);
    // The transfers stall until the server lets them go, which only a
    // watchdog does, long after a shutdown that ends them itself returned:
    // a shutdown that waited for them shows as the watchdog's release.
    std::mutex watch;
    std::condition_variable returned;
    bool shut = false, released = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(watch);
        if (!returned.wait_for(lock, std::chrono::seconds(30), [&] { return shut; })) {
            released = true;
            server.Release();
        }
    });
    AsyncRequest_FreeAll();
    {
        std::lock_guard<std::mutex> lock(watch);
        shut = true;
        returned.notify_all();
    }
    watchdog.join();
    EXPECT_FALSE(released) << "the shutdown waited for the stalled transfers";
    EXPECT_EQ(Http_RunningCount(), 0);
}

// Peers that never finish a response. A silent one holds the request after
// reading it; a stalled one sends part of the body and holds; an endless one
// sends without end (up to a bound of its own, so a client without limits
// fails the test by waiting instead of eating the machine's memory).
enum class Peer { Silent, Stalled, Endless };
constexpr size_t kEndlessBound = size_t(16) << 20;

void ServePeer(Server& server, Peer peer, int fd)
{
    switch (peer) {
    case Peer::Silent: break;
    case Peer::Stalled: Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"); break;
    case Peer::Endless: {
        Server::Send(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        const std::string block(65536, 'z');
        // Ends when the client hangs up.
        for (size_t sent = 0; sent < kEndlessBound; sent += block.size()) {
            if (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) <= 0) return;
        }
        break;
    }
    }
    server.Hold();
}

// Eight requests to the peer fill every slot; a ninth to a good server waits
// for one. Answers the nine, the ninth last. The ninth keeps the default
// settings, so a slow machine cannot time it out.
template <typename Attacker>
std::vector<HttpRequest*> FillSlotsThenAskAGoodServer(Attacker& peer, const Server& good,
                                                      void (*get)(const char*) = nullptr)

{
    std::vector<HttpRequest*> made;
    for (int i = 0; i < HTTP_MAX_THREADS; ++i) {
        const std::string url = peer.Url("/" + std::to_string(i));
        if (get != nullptr) get(url.c_str());
        else Http_Get(url.c_str(), 0, nullptr, nullptr, nullptr);
        made.push_back(static_cast<HttpRequest*>(AsyncRequest_Head()));
    }
    const HttpSettings shortened = Http_Settings();
    Http_Settings() = HttpSettings();
    Http_Get(good.Url("/ninth").c_str(), 0, nullptr, nullptr, nullptr);
    Http_Settings() = shortened;
    made.push_back(static_cast<HttpRequest*>(AsyncRequest_Head()));
    return made;
}

TEST_F(HttpClientTest, SilentStalledAndEndlessPeersEndEveryRequestAndTheNinthCompletes)
{
    // The endless peer's idle time-out is long: a busy machine may pause its
    // sender, and only the limit is to end those. The stalled peer's first
    // bytes must arrive within the short one, which the sanitizers' slower
    // build stretches.
    struct Case {
        Peer peer;
        int32_t idle_ms;
        const char* error;  // of each of the eight
        const char* body;
    } cases[] = {
        {Peer::Silent, 300 * kSanitizerSlowdown, "HttpSendRequest: Timeout was reached\n", ""},
        {Peer::Stalled, 300 * kSanitizerSlowdown, "InternetReadFile: Timeout was reached\n", "abc"},
        {Peer::Endless, 10000, "InternetReadFile: Maximum file size exceeded\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.peer));
        Http_Reset();
        Http_ScriptFlag() = true;
        log_.lines.clear();
        Http_Settings().idle_timeout_ms = c.idle_ms;
        Http_Settings().request_body_limit = 1 << 20;
        Server peer([&](int fd, const Seen&) { ServePeer(peer, c.peer, fd); });
        Server good([&](int fd, const Seen&) { Server::Send(fd, AnswerHttpClient("200 OK", "", "x")); });
        auto start = Clock::now();
        std::vector<HttpRequest*> made = FillSlotsThenAskAGoodServer(peer, good);
        EXPECT_EQ(made.back()->status, HTTP_WAITING_GET);
        for (HttpRequest* r : made) ASSERT_TRUE(Finish(r, nullptr, 10000)) << r->url;
        // A loose bound: time-outs of 0.3 s, or 8 MiB over loopback.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));
        for (int i = 0; i < HTTP_MAX_THREADS; ++i) {
            HttpRequest* r = made[size_t(i)];
            EXPECT_EQ(r->error, c.error) << r->url;
            EXPECT_EQ(r->http_status, 200);
            if (c.body != nullptr) {
                EXPECT_EQ(Body(r), c.body);
            }
            EXPECT_LE(r->downloaded, 1 << 20);
            EXPECT_LE(r->capacity, 1 << 20);
        }
        EXPECT_TRUE(made.back()->error.empty()) << made.back()->error;
        EXPECT_EQ(Body(made.back()), "x");
        int logged = 0;
        for (const std::string& line : log_.lines) logged += line == "HttpError:" + std::string(c.error) + "\n";
        EXPECT_EQ(logged, HTTP_MAX_THREADS);
        AsyncRequest_Reset();
        EXPECT_EQ(Http_BodyBytesHeld(), 0);
    }
}

// Eight requests of a kind, then a ninth to a good server: every one
// finishes within the time, the resident memory's rise stays under a bound,
// and the ninth is answered. Answers the eight, or nothing when a request
// did not finish.
template <typename Attacker>
std::vector<HttpRequest*> AttackThenAskAGoodServer(Attacker& peer, double seconds, int64_t memory,
                                                   void (*get)(const char*) = nullptr)
{
    Server good([&](int fd, const Seen&) { Server::Send(fd, AnswerHttpClient("200 OK", "", "x")); });
    resident_memory::Rise resident;
    const auto start = Clock::now();
    std::vector<HttpRequest*> made = FillSlotsThenAskAGoodServer(peer, good, get);
    for (HttpRequest* r : made) {
        EXPECT_TRUE(FinishRequest(r, nullptr, 20000, &resident)) << r->url;
        if (r->status != REQUEST_FINISHED) return {};
    }
    EXPECT_LT(Clock::now() - start, std::chrono::duration<double>(seconds));
    EXPECT_LE(resident.Bytes(), memory) << "bytes of resident memory";
    EXPECT_TRUE(made.back()->error.empty()) << made.back()->error;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(made.back()->data), size_t(made.back()->downloaded)), "x");
    made.pop_back();
    return made;
}

// Every part of a response a peer may send without end ends its transfer
// soon, with bounded memory: header and trailer lines at the header limit,
// a line that never ends at the client's own bound on a line, bytes that make
// nothing (a chunk extension) at the rate.
TEST_F(HttpClientTest, EndlessPartsOfAResponseEndEveryTransfer)
{
    using http_test::Attack;
    struct Case {
        Attack attack;
        const char* error;  // of each of the eight
    } cases[] = {
        {Attack::EndlessTrailers, "InternetReadFile: Maximum file size exceeded\n"},
        {Attack::EndlessHeaders, "HttpSendRequest: Maximum file size exceeded\n"},
        {Attack::EndlessInterim, "HttpSendRequest: Maximum file size exceeded\n"},
        // libcurl's own bounds on one line and on a chunk's size.
        {Attack::EndlessHeaderLine, "HttpSendRequest: Out of memory\n"},
        {Attack::EndlessStatusLine, "HttpSendRequest: Out of memory\n"},
        {Attack::EndlessChunkSize, "InternetReadFile: Failure when receiving data from the peer\n"},
        {Attack::EndlessChunkExtension, "InternetReadFile: Timeout was reached\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(http_test::AttackName(c.attack));
        Http_Reset();
        // Bytes keep coming: the idle time-out is not to end them.
        Http_Settings().idle_timeout_ms = 20000;
        Http_Settings().rate_window_ms = 500;
        http_test::HostileServer peer(c.attack);
        for (HttpRequest* r : AttackThenAskAGoodServer(peer, 8, int64_t(64) << 20)) EXPECT_EQ(r->error, c.error) << r->url;
        AsyncRequest_Reset();
    }
}

// A server that drips its body holds a slot until the end of the first
// window of the rate it falls short in; one that keeps to the rate, until the
// deadline. The image loaders' entry takes the same bounds.
TEST_F(HttpClientTest, DrippingServersFreeTheirSlotsAtTheRateOrTheDeadline)
{
    struct Case {
        const char* what;
        int pause_ms;
        int64_t min_rate;
        bool image_entry;
        double least_s;  // the bound that is to end them
    } cases[] = {
        {"below the rate", 100, 1024, false, 0.4},
        {"below the rate, image entry", 100, 1024, true, 0.4},
        {"at the rate, past the deadline", 5, 10, false, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Http_Reset();
        Http_Settings().idle_timeout_ms = 20000;
        Http_Settings().rate_window_ms = 400;
        Http_Settings().min_rate_bytes = c.min_rate;
        Http_Settings().deadline_ms = 1500;
        http_test::AttackOptions options;
        options.pause_ms = c.pause_ms;
        http_test::HostileServer peer(http_test::Attack::Drip, options);
        const auto start = Clock::now();
        auto image_get = [](const char* url) { Http_ScriptGet(url, nullptr, nullptr, nullptr); };
        for (HttpRequest* r : AttackThenAskAGoodServer(peer, 8, int64_t(64) << 20, c.image_entry ? +image_get : nullptr)) {
            EXPECT_EQ(r->error, "InternetReadFile: Timeout was reached\n") << r->url;
            EXPECT_GT(r->downloaded, 0) << "the drip had begun";
        }
        EXPECT_GE(Clock::now() - start, std::chrono::duration<double>(c.least_s));
        AsyncRequest_Reset();
    }
}

TEST_F(HttpClientTest, EndlessBodiesTogetherStopAtTheTotalLimit)
{
    constexpr int64_t kTotal = 4 << 20;
    Http_Settings().request_body_limit = 64 << 20;
    Http_Settings().total_body_limit = kTotal;
    Server peer([&](int fd, const Seen&) { ServePeer(peer, Peer::Endless, fd); });
    Server good([&](int fd, const Seen&) { Server::Send(fd, AnswerHttpClient("200 OK", "", "x")); });
    std::vector<HttpRequest*> made = FillSlotsThenAskAGoodServer(peer, good);
    int64_t most = 0;
    auto until = Clock::now() + std::chrono::seconds(10);
    size_t finished = 0;
    while (finished < made.size() && Clock::now() < until) {
        Http_Poll();
        most = std::max(most, Http_BodyBytesHeld());
        finished = size_t(std::count_if(made.begin(), made.end(),
                                        [](HttpRequest* r) { return r->status == REQUEST_FINISHED; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(finished, made.size());
    EXPECT_LE(most, kTotal);
    int64_t grown = 0;
    for (int i = 0; i < HTTP_MAX_THREADS; ++i) {
        EXPECT_EQ(made[size_t(i)]->error, "InternetReadFile: Maximum file size exceeded\n");
        grown += made[size_t(i)]->capacity - HTTP_BUFFER_START;
    }
    EXPECT_LE(grown, kTotal);
    EXPECT_EQ(Body(made.back()), "x");
    AsyncRequest_Reset();
    EXPECT_EQ(Http_BodyBytesHeld(), 0);
}

// While a body grows, its old buffer and the grown one are both held: the
// total counts them together, so a body stops growing where the two would
// pass it, not where the grown one alone would.
TEST_F(HttpClientTest, AGrowingBodyCountsItsOldAndGrownBuffersTogether)
{
    constexpr int64_t kTotal = 4 << 20;
    Http_Settings().request_body_limit = 64 << 20;
    Http_Settings().total_body_limit = kTotal;
    Server peer([&](int fd, const Seen&) { ServePeer(peer, Peer::Endless, fd); });
    Http_Get(peer.Url("/").c_str(), 0, nullptr, nullptr, nullptr);
    HttpRequest* r = Last();
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r->error, "InternetReadFile: Maximum file size exceeded\n");
    // Growth by half: the buffer before the last growth held two thirds.
    const int64_t grown = r->capacity, before = grown * 2 / 3;
    EXPECT_LE(grown + before - HTTP_BUFFER_START, kTotal) << grown << " bytes grown from " << before;
    EXPECT_GT(grown * 3 / 2 + grown - HTTP_BUFFER_START, kTotal) << "it grew as far as the total lets it";
    AsyncRequest_Reset();
    EXPECT_EQ(Http_BodyBytesHeld(), 0);
}

TEST_F(HttpClientTest, ConnectionNeverAcceptedEndsAtTheConnectTimeOut)
{
    // A listening socket whose accept queue is full: further connections get
    // no answer to their first packet, so they never complete.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    // Only the connect time-out is short: the idle one would take a minute.
    Http_Settings().connect_timeout_ms = 200;
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    Http_Get(url.c_str(), 0, nullptr, nullptr, nullptr);
    HttpRequest* r = Last();
    bool finished = Finish(r, nullptr, 10000);
    for (int fd : fillers) ::close(fd);
    ::close(listener);
    ASSERT_TRUE(finished);
    EXPECT_EQ(r->error, "HttpSendRequest: Timeout was reached\n");
    EXPECT_EQ(r->downloaded, 0);
}

TEST_F(HttpClientTest, DownloadWritesItsFileAsTheBodyArrivesWithinTheFileLimit)
{
    char pattern[] = "/tmp/http_client_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    const std::filesystem::path target = folder / "got.bin";
    const std::filesystem::path part = folder / "got.bin.part";
    const std::filesystem::path outside = folder / "outside.txt";
    std::string body(1 << 20, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
    Server server([&](int fd, const Seen&) { Server::Send(fd, AnswerHttpClient("200 OK", "", body)); });
    auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    struct Case {
        int64_t file_limit;
        bool kept;
        const char* error;
    } cases[] = {
        {2 << 20, true, ""},
        {1 << 20, true, ""},
        {(1 << 20) - 1, false, "InternetReadFile: Maximum file size exceeded\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_limit);
        std::ofstream(target, std::ios::binary) << "old";
        std::ofstream(outside, std::ios::binary) << "outside";
        // A link planted at the download's own name is replaced, never followed.
        std::filesystem::create_symlink(outside, part);
        Http_Settings().file_body_limit = c.file_limit;
        // Far below the body: it must not pass through memory.
        Http_Settings().request_body_limit = 64 << 10;
        Http_GetToFile(server.Url("/f").c_str(), part.c_str(), nullptr, nullptr, nullptr);
        HttpRequest* r = Last();
        ASSERT_TRUE(Finish(r));
        EXPECT_EQ(r->error, c.error);
        EXPECT_EQ(r->capacity, 0);
        EXPECT_EQ(Http_KeepFile(r, target.string()), c.kept);
        // Compared as flags: a failure would print a megabyte.
        EXPECT_TRUE(read(target) == (c.kept ? body : "old"));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(part)));
        EXPECT_TRUE(read(outside) == "outside");
        AsyncRequest_Reset();
    }
    // A download dropped before it finished leaves no file behind.
    Server silent([&](int, const Seen&) { silent.Hold(); });
    Http_GetToFile(silent.Url("/").c_str(), part.c_str(), nullptr, nullptr, nullptr);
    auto until = Clock::now() + std::chrono::seconds(5);
    while (silent.Held() < 1 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(std::filesystem::exists(part));
    AsyncRequest_Reset();
    EXPECT_FALSE(std::filesystem::exists(part));
    std::filesystem::remove_all(folder);
}

}  // namespace
