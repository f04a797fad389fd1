// The script's HTTP built-ins against a loopback server: answered ids, the
// HTTP event's keys and lifetime, progress events, posted bodies, downloads
// into the save area and into buffers, refused arguments, and transfers that
// fail part way.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/async_results.h"
#include "data/ds/ds_engine.h"
#include "data/save_area.h"
#include "http_server.h"
#include "net/http_client.h"
#include "net_fixture.h"
#include "runner/events/events.h"
#include "runner/base/runner_hooks.h"

namespace {

using namespace net_test;
using http_test::Seen;
using WebServer = http_test::Server;

std::string Answer(const std::string& status, const std::string& headers, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

class HttpBuiltinsTest : public NetTest {
protected:
    std::filesystem::path folder;

    void SetUp() override
    {
        NetTest::SetUp();
        Async_InstallDataServices();
        Runner_Hooks().async_pollers = Http_Poll;
        char pattern[] = "/tmp/http_builtins_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        LoadSave_SetSaveArea((folder.string() + "/").c_str());
    }
    void TearDown() override
    {
        AsyncRequest_Reset();
        Http_Reset();
        Runner_Hooks().async_pollers = nullptr;
        LoadSave_Reset();
        std::filesystem::remove_all(folder);
        NetTest::TearDown();
    }

    // Asynchronous passes until the final HTTP event (one without progress
    // status 1) of that id arrived.
    const Event* FinalEvent(double id)
    {
        for (int k = 0; k < 5000; ++k) {
            Event_HandleAsync();
            for (const Event& e : g_events)
                if (e.Get("id") == id && e.Get("status") != 1) return &e;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return nullptr;
    }
    static std::string TextOf(const Event& e, const char* key)
    {
        auto it = e.texts.find(key);
        return it == e.texts.end() ? "<none>" : it->second;
    }
};

TEST_F(HttpBuiltinsTest, GetAnswersTheIdThenProgressAndOneFinalEventWhoseMapsDieWithIt)
{
    // The rest of the body waits until the test has seen a progress event.
    WebServer server([&](int fd, const Seen&) {
        WebServer::Send(fd, "HTTP/1.1 200 OK\r\nX-Tag: t1\r\nContent-Length: 6\r\nConnection: close\r\n\r\nabc");
        server.Hold();
        WebServer::Send(fd, "def");
    });
    double next = AsyncRequest_NextId();
    std::vector<bool> headers_live;
    g_on_event = [&](const Event& e) {
        headers_live.push_back(DS_Map_Get(int32_t(e.Get("response_headers"))) != nullptr);
    };
    EXPECT_EQ(CallReal("http_get", {Text(server.Url("/t").c_str())}), next);
    bool progressed = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!progressed && std::chrono::steady_clock::now() < until) {
        Event_HandleAsync();
        for (const Event& e : g_events) progressed = progressed || (e.Get("id") == next && e.Get("status") == 1);
        if (!progressed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server.Release();
    EXPECT_TRUE(progressed) << "no progress event while the body was held back";
    const Event* done = FinalEvent(next);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->Get("status"), 0);
    EXPECT_EQ(done->Get("http_status"), 200);
    EXPECT_EQ(TextOf(*done, "result"), "abcdef");
    EXPECT_EQ(TextOf(*done, "url"), server.Url("/t"));
    // Progress came first, while the body was held back.
    ASSERT_GE(g_events.size(), 2u);
    EXPECT_EQ(g_events.front().Get("status"), 1);
    EXPECT_EQ(g_events.front().Get("contentLength"), 6);
    EXPECT_EQ(&g_events.back(), done);
    ASSERT_FALSE(headers_live.empty());
    EXPECT_TRUE(headers_live.back());
    // After the event: async_load is back, the event map and the header map are gone.
    EXPECT_EQ(Async_Load(), -1);
    EXPECT_EQ(DS_Map_Get(done->map), nullptr);
    EXPECT_EQ(DS_Map_Get(int32_t(done->Get("response_headers"))), nullptr);
}

// The body becomes the result text as it arrived, without a copy: cut at
// its first zero byte as any text is, whole otherwise, also when it ends
// exactly where its buffer would have to grow.
TEST_F(HttpBuiltinsTest, GetResultIsTheBodyCutAtItsFirstZeroByte)
{
    const struct {
        std::string body;
        std::string text;
    } cases[] = {
        {"plain text", "plain text"},
        {std::string("ab\0cd", 5), "ab"},
        {std::string("\0x", 2), ""},
        {std::string(HTTP_BUFFER_START, 'b'), std::string(HTTP_BUFFER_START, 'b')},
        {std::string(HTTP_BUFFER_START - 1, 'c'), std::string(HTTP_BUFFER_START - 1, 'c')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.size());
        WebServer server([&](int fd, const Seen&) {
            const std::string answer = Answer("200 OK", "", c.body);
            size_t at = 0;
            while (at < answer.size()) {
                const ssize_t n = ::send(fd, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
                if (n <= 0) break;
                at += size_t(n);
            }
        });
        g_events.clear();
        const Event* e = FinalEvent(CallReal("http_get", {Text(server.Url("/z").c_str())}));
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(TextOf(*e, "result") == c.text) << TextOf(*e, "result").size() << " bytes";
    }
}

TEST_F(HttpBuiltinsTest, AddressesOtherThanLowercaseHttpStartNothing)
{
    for (const char* url : {"HTTP://127.0.0.1/", "Https://127.0.0.1/", "ftp://127.0.0.1/", "127.0.0.1"}) {
        EXPECT_EQ(CallReal("http_get", {Text(url)}), -1) << url;
        EXPECT_EQ(CallReal("http_post_string", {Text(url), Text("a")}), -1) << url;
    }
    EXPECT_EQ(AsyncRequest_Count(), 0);
}

TEST_F(HttpBuiltinsTest, PostStringSendsBodyAndFormContentType)
{
    WebServer server([&](int fd, const Seen&) { WebServer::Send(fd, Answer("200 OK", "", "ok")); });
    double id = CallReal("http_post_string", {Text(server.Url("/p").c_str()), Text("name=ann&score=7")});
    ASSERT_NE(FinalEvent(id), nullptr);
    std::vector<Seen> seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].head.rfind("POST /p HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(seen[0].head.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_EQ(seen[0].body, "name=ann&score=7");
}

TEST_F(HttpBuiltinsTest, GetFileWritesIntoTheSaveArea)
{
    WebServer server([&](int fd, const Seen&) { WebServer::Send(fd, Answer("200 OK", "", "file body")); });
    double id = CallReal("http_get_file", {Text(server.Url("/f").c_str()), Text("dl/got.txt")});
    const Event* e = FinalEvent(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Get("status"), 0);
    std::ifstream in(folder / "dl" / "got.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "file body");
    EXPECT_EQ(TextOf(*e, "result"), (folder / "dl" / "got.txt").string());
    // The file the body arrived in became the target: nothing else is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "dl"), {}), 1);
}

// The file the body arrives in is this runner's own: one of the name another
// runner would have used for its request of the same number is left alone,
// and a name near the longest a folder takes still gets its file.
TEST_F(HttpBuiltinsTest, GetFileUsesAFileOfItsOwnWhateverTheName)
{
    WebServer server([&](int fd, const Seen&) { WebServer::Send(fd, Answer("200 OK", "", "file body")); });
    std::filesystem::create_directories(folder / "dl");
    const std::string longest(250, 'n');
    for (const std::string& name : {std::string("got.txt"), longest + ".txt"}) {
        SCOPED_TRACE(name.size());
        // Another runner's downloads under way, for the request numbers near this one's.
        const double before = CallReal("http_get", {Text(server.Url("/t").c_str())});
        ASSERT_NE(FinalEvent(before), nullptr);
        std::vector<std::filesystem::path> others;
        for (int n = 1; n <= 8 && name.size() < 200; ++n) {
            others.push_back(folder / "dl" / (name + "." + std::to_string(int(before) + n) + ".part"));
            std::ofstream(others.back()) << "theirs";
        }
        const double id = CallReal("http_get_file", {Text(server.Url("/f").c_str()), Text(("dl/" + name).c_str())});
        const Event* e = FinalEvent(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Get("status"), 0);
        std::ifstream in(folder / "dl" / name);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "file body");
        for (const auto& other : others) EXPECT_TRUE(std::filesystem::exists(other)) << other;
        for (const auto& other : others) std::filesystem::remove(other);
        std::filesystem::remove(folder / "dl" / name);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "dl"), {}), 0);
    }
}

TEST_F(HttpBuiltinsTest, RequestSendsVerbHeaderLinesAndBodyFromTextOrBuffer)
{
    WebServer server([&](int fd, const Seen&) { WebServer::Send(fd, Answer("200 OK", "", "answer")); });
    int32_t headers = DS_Map_Create();
    DS_Map_AddString(headers, "X-Game", "duel");
    double id = CallReal("http_request", {Text(server.Url("/r").c_str()), Text("PUT"), Num(headers), Text("hello")});
    ASSERT_NE(FinalEvent(id), nullptr);

    // A written buffer sends as many bytes as Content-Length says.
    int buffer = Buffer_Create(16, BUFFER_GROW, 1);
    Buffer_Base* b = Buffer_Get(buffer);
    b->WriteBytes("0123456789", 1, 10);
    int32_t sized = DS_Map_Create();
    DS_Map_AddString(sized, "Content-Length", "4");
    id = CallReal("http_request", {Text(server.Url("/b").c_str()), Text("POST"), Num(sized), Num(buffer)});
    const Event* e = FinalEvent(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(TextOf(*e, "result"), "answer");

    std::vector<Seen> seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].head.rfind("PUT /r HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(seen[0].head.find("X-Game: duel\r\n"), std::string::npos);
    EXPECT_EQ(seen[0].body, "hello");
    EXPECT_EQ(seen[1].head.rfind("POST /b HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(seen[1].body, "0123");
}

// The answer lands at the buffer's position when it arrives (the game may
// have written meanwhile) and the position moves to its end.
TEST_F(HttpBuiltinsTest, RequestWithEmptyBufferReceivesTheAnswerIntoIt)
{
    WebServer server([&](int fd, const Seen&) { WebServer::Send(fd, Answer("200 OK", "", "0123456789abc")); });
    for (const std::string written : {"", "xyz"}) {
        SCOPED_TRACE(written);
        int buffer = Buffer_Create(4, BUFFER_GROW, 1);
        int32_t headers = DS_Map_Create();
        double id = CallReal("http_request", {Text(server.Url("/").c_str()), Text("GET"), Num(headers), Num(buffer)});
        Buffer_Base* b = Buffer_Get(buffer);
        b->WriteBytes(written.data(), 1, int64_t(written.size()));
        const Event* e = FinalEvent(id);
        ASSERT_NE(e, nullptr);
        const std::string whole = written + "0123456789abc";
        EXPECT_EQ(e->Get("sizeDownloaded"), 13);
        EXPECT_EQ(e->Get("result"), double(whole.size()));
        b = Buffer_Get(buffer);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data), whole.size()), whole);
        EXPECT_EQ(b->position, int32_t(whole.size()));
    }
}

// A buffer that cannot grow to take the answer (in use: a sound plays its
// bytes) holds none of it, and the answer says the transfer failed.
TEST_F(HttpBuiltinsTest, AnAnswerABufferCannotTakeIsAFailure)
{
    WebServer server([&](int fd, const Seen&) { WebServer::Send(fd, Answer("200 OK", "", "0123456789abc")); });
    const int buffer = Buffer_Create(4, BUFFER_GROW, 1);
    int32_t headers = DS_Map_Create();
    const double id = CallReal("http_request", {Text(server.Url("/").c_str()), Text("GET"), Num(headers), Num(buffer)});
    Buffer_Get(buffer)->lock_count = 1;
    const Event* e = FinalEvent(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Get("status"), -1);
    EXPECT_EQ(e->Get("result"), 0);
    EXPECT_EQ(Buffer_Get(buffer)->size, 4);
    Buffer_Get(buffer)->lock_count = 0;
}

TEST_F(HttpBuiltinsTest, RequestWithBadHeaderMapOrBodyStartsNothing)
{
    int32_t numeric = DS_Map_Create();
    DS_Map_AddReal(numeric, "X-Count", 3);
    int32_t fine = DS_Map_Create();
    const std::string url = "http://127.0.0.1:9/";
    EXPECT_EQ(CallReal("http_request", {Text(url.c_str()), Text("GET"), Num(numeric), Text("")}), -1);
    EXPECT_EQ(CallReal("http_request", {Text(url.c_str()), Text("GET"), Num(9999), Text("")}), -1);
    EXPECT_EQ(CallReal("http_request", {Text(url.c_str()), Text("GET"), Num(fine), Num(777)}), -1);
    EXPECT_EQ(AsyncRequest_Count(), 0);
}

TEST_F(HttpBuiltinsTest, RefusedConnectionReportsStatusMinusOneAndLogsTheError)
{
    int port;
    {
        WebServer probe([](int, const Seen&) {});
        port = probe.Port();
    }
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    double id = CallReal("http_get", {Text(url.c_str())});
    const Event* e = FinalEvent(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Get("status"), -1);
    EXPECT_EQ(e->Get("http_status"), 200);
    bool logged = false;
    for (const std::string& line : log.lines) logged |= line.rfind("HttpError:HttpSendRequest: ", 0) == 0;
    EXPECT_TRUE(logged);
}

// A transfer cut off, stalled or past its limit fails: status -1 even with
// part of a body, its error logged, and a download leaves the file it would
// have replaced as it was, with nothing else beside it.
TEST_F(HttpBuiltinsTest, TransfersThatFailPartWayReportStatusMinusOneAndLeaveNoFile)
{
    enum class Peer { CutOff, Stalled, Endless };
    struct Case {
        Peer peer;
        const char* builtin;
        const char* error;
    } cases[] = {
        {Peer::CutOff, "http_get", "HttpError:InternetReadFile: "},
        {Peer::Stalled, "http_get", "HttpError:InternetReadFile: Timeout was reached"},
        {Peer::Endless, "http_get", "HttpError:InternetReadFile: Maximum file size exceeded"},
        {Peer::CutOff, "http_get_file", "HttpError:InternetReadFile: "},
        {Peer::Stalled, "http_get_file", "HttpError:InternetReadFile: Timeout was reached"},
        {Peer::Endless, "http_get_file", "HttpError:InternetReadFile: Maximum file size exceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.builtin) + " " + std::to_string(int(c.peer)));
        // Only the stalled peer is to meet the idle time-out.
        Http_Settings().idle_timeout_ms = c.peer == Peer::Stalled ? 300 : 10000;
        Http_Settings().request_body_limit = 256 << 10;
        Http_Settings().file_body_limit = 256 << 10;
        WebServer server([&](int fd, const Seen&) {
            if (c.peer == Peer::Endless) {
                WebServer::Send(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
                const std::string block(65536, 'z');
                // Ends when the client hangs up; bounded for a client without limits.
                for (int i = 0; i < 256 && ::send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0; ++i) {}
            } else {
                WebServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
            }
            if (c.peer != Peer::CutOff) server.Hold();
        });
        std::filesystem::create_directories(folder / "dl");
        std::ofstream(folder / "dl" / "got.txt") << "old";
        log.lines.clear();
        g_events.clear();
        double id = c.builtin == std::string("http_get")
                        ? CallReal("http_get", {Text(server.Url("/t").c_str())})
                        : CallReal("http_get_file", {Text(server.Url("/f").c_str()), Text("dl/got.txt")});
        const Event* e = FinalEvent(id);
        server.Release();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Get("status"), -1);
        bool logged = false;
        for (const std::string& line : log.lines) logged |= line.rfind(c.error, 0) == 0;
        EXPECT_TRUE(logged);
        std::ifstream in(folder / "dl" / "got.txt");
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_TRUE(text.str() == "old") << text.str().size() << " bytes";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "dl"), {}), 1);
    }
}

TEST_F(HttpBuiltinsTest, GetFileFromAnUnreachableServerWritesNothing)
{
    int port;
    {
        WebServer probe([](int, const Seen&) {});
        port = probe.Port();
    }
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    double id = CallReal("http_get_file", {Text(url.c_str()), Text("dl/none.txt")});
    const Event* e = FinalEvent(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Get("status"), -1);
    EXPECT_FALSE(std::filesystem::exists(folder / "dl" / "none.txt"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "dl"), {}), 0);
}

// Every request built-in answers the id its request takes, while another
// thread (a library's) posts without pause and so takes ids of its own.
TEST_F(HttpBuiltinsTest, TheIdAnsweredIsTheRequestsWhileAnotherThreadPosts)
{
    Http_SetTransport([](HttpRequest*) {});  // each request ends at once, unsent
    const DsIndex headers = DS_Map_Create();
    std::atomic<bool> stop {false};
    std::thread poster([&stop] {
        while (!stop) Async_PostEvent(-1, 70);
    });
    const std::string url = "http://127.0.0.1:1/x";
    auto head_id = [] {
        MutexHold hold(DsMutex());
        return AsyncRequest_Head() != nullptr ? AsyncRequest_Head()->id : -1;
    };
    int wrong = 0;
    for (int i = 0; i < 200; ++i) {
        const double get = CallReal("http_get", {Text(url.c_str())});
        wrong += get != head_id();
        const double post = CallReal("http_post_string", {Text(url.c_str()), Text("b")});
        wrong += post != head_id();
        const double file = CallReal("http_get_file", {Text(url.c_str()), Text("dl/f.txt")});
        wrong += file != head_id();
        const double request = CallReal("http_request", {Text(url.c_str()), Text("GET"), Num(headers), Text("b")});
        wrong += request != head_id();
    }
    stop = true;
    poster.join();
    EXPECT_EQ(wrong, 0) << "of 800 requests";
    DS_Map_Destroy(headers);
}

}  // namespace
