// HTTP servers that attack the client, measured through the frame loop of a
// running game: while the script's requests go to the attacking server the
// game keeps its room speed with no long gap, its resident memory stays
// under a bound, and a request to a good server made during the attack is
// served within a bound.
#include <chrono>
#include <map>
#include <thread>

#include "../support/machine_load.h"
#include "../support/resident_memory.h"
#include "../support/sanitizer_scale.h"
#include "../support/thread_cpu.h"
#include "core/memory/memory.h"
#include "data/async_results.h"
#include "data/ds/ds_engine.h"
#include "frame_meter.h"
#include "hostile_http.h"
#include "net/http_client.h"
#include "net_fixture.h"
#include "runner/base/runner_hooks.h"
#include "runner/loop/run_loop.h"
#include "stalled_lookup.h"

namespace {

using namespace net_test;
using http_test::Attack;
using http_test::AttackOptions;
using http_test::HostileServer;
using Clock = std::chrono::steady_clock;

constexpr int kRoomSpeed = 60;
#if RUNNER_SANITIZED
// The address checker's own work on a large block's release is not the game's.
constexpr int64_t kLongestGap = 40 * 1000000 / kRoomSpeed;
#else
constexpr int64_t kLongestGap = 8 * 1000000 / kRoomSpeed;
#endif
constexpr int64_t kMiB = int64_t(1) << 20;

class HttpFrameLoopTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        Async_InstallDataServices();
        Runner_Hooks().async_pollers = Http_Poll;
        room->speed = kRoomSpeed;
        Run_State().running = true;
        frame_meter::UseGameClock();
        g_text_keep = 64;  // a large result is not copied by the test's own listener
    }
    void TearDown() override
    {
        AsyncRequest_Reset();
        Http_Reset();
        Runner_Hooks().async_pollers = nullptr;
        NetTest::TearDown();
    }
};

struct Row {
    Attack attack;
    int requests;       // to the attacking server, before the good one
    int64_t memory;     // bound on the resident memory's rise
    double status;      // of each attacked request's final event
};

// Time-outs and rates short enough for a test; the good server's request
// takes them too.
HttpSettings Shortened()
{
    HttpSettings s;
    s.idle_timeout_ms = 1000;
    s.rate_window_ms = 500;
    s.min_rate_bytes = 1024;
    s.deadline_ms = 20000;
    return s;
}

TEST_F(HttpFrameLoopTest, AttackingServersLeaveTheRoomSpeedMemoryAndAGoodRequestAlone)
{
    AttackOptions options;
    options.pause_ms = 100;
    const Row rows[] = {
        {Attack::Silent, HTTP_MAX_THREADS, 64 * kMiB, -1},
        {Attack::Drip, HTTP_MAX_THREADS, 64 * kMiB, -1},
        {Attack::EndlessTrailers, HTTP_MAX_THREADS, 64 * kMiB, -1},
        // The body is held once, with room for what arrives.
        {Attack::LargeBody, 1, options.body_bytes * 3 / 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(http_test::AttackName(row.attack));
        HostileServer peer(row.attack, options);
        http_test::Server good([](int fd, const http_test::Seen&) {
            http_test::Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\ngood");
        });
        Http_Settings() = Shortened();
        resident_memory::Rise resident;

        std::map<double, const char*> waiting;
        for (int i = 0; i < row.requests; ++i)
            waiting[CallReal("http_get", {Text(peer.Url("/" + std::to_string(i)).c_str())})] = "attacked";
        const auto made_good = Clock::now();
        const double good_id = CallReal("http_get", {Text(good.Url("/good").c_str())});
        waiting[good_id] = "good";

        frame_meter::Meter meter;
        Clock::duration good_took = Clock::duration::max();
        std::string good_result;
        const auto give_up = Clock::now() + std::chrono::seconds(60);
        while (!waiting.empty() && Clock::now() < give_up) {
            Run_Frame();
            meter.FrameEnded();
            resident.Sample();
            for (const Event& e : g_events) {
                if (e.Get("status") == 1 || waiting.erase(e.Get("id")) == 0) continue;
                if (e.Get("id") == good_id) {
                    good_took = Clock::now() - made_good;
                    good_result = e.texts.count("result") ? e.texts.at("result") : "<long>";
                    EXPECT_EQ(e.Get("status"), 0);
                } else {
                    EXPECT_EQ(e.Get("status"), row.status);
                    if (row.attack == Attack::LargeBody) {
                        EXPECT_EQ(e.text_lengths.at("result"), size_t(options.body_bytes));
                    }
                }
            }
            g_events.clear();
        }
        const int64_t resident_rise = resident.Bytes();
        EXPECT_TRUE(waiting.empty()) << waiting.size() << " requests never finished";
        const double steps = meter.StepsPerSecond();
        const std::string served = good_took == Clock::duration::max()
                                       ? "never"
                                       : "in " + std::to_string(std::chrono::duration<double>(good_took).count()) + " s";
        std::printf("[ figures  ] %s: %.1f steps a second, longest gap %.1f ms, resident rise %.1f MiB, good "
                    "request served %s\n",
                    http_test::AttackName(row.attack), steps, double(meter.LongestGap()) / 1000.0,
                    double(resident_rise) / double(kMiB), served.c_str());
        // A loop that waited on the attack would make a few steps a second;
        // a busy machine's late wake-ups cost a loop that does not a tenth
        // and more (53 of 60 seen under the sanitizers). A row can end in
        // under half a second, where one late frame of the sanitizers' build
        // on a machine busy with the whole test command weighs heavily (16
        // and 45 steps of 60 seen): there the floor is the one the peer
        // table allows such a machine.
        const double floor = kSanitizerSlowdown > 1 ? (MachineLoaded() ? 0.2 : 0.4) : 0.75;
        EXPECT_GE(steps, floor * kRoomSpeed) << meter.ends.size() << " steps in " << meter.Seconds() << " s";
        // The gap the flood test allows; the frame that ends a large body
        // frees its buffer, which a slow machine may take a while over.
        EXPECT_LE(meter.LongestGap(), kLongestGap) << "microseconds between two steps";
        EXPECT_LE(resident_rise, row.memory) << "bytes";
        EXPECT_EQ(good_result, "good");
        // The attack's requests end within their bounds (a second idle, a
        // window of the rate, the header limit) and free a slot for it.
        EXPECT_LT(good_took, std::chrono::seconds(10));
        AsyncRequest_Reset();
    }
}

// A name whose lookup never answers (a name server that drops every
// question): the transfer fails at its connect time-out and frees its slot
// then, and neither a restart nor the game's end waits for the lookup.
TEST_F(HttpFrameLoopTest, ALookupThatNeverAnswersHoldsNoSlotRestartOrEnd)
{
    stalled_lookup::Arm(20000);
    struct LetGo {
        ~LetGo() { stalled_lookup::Release(); }
    } let_go;
    http_test::Server good([](int fd, const http_test::Seen&) {
        http_test::Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\ngood");
    });
    Http_Settings().connect_timeout_ms = 300;
    // Every slot's transfer in a lookup, seen waiting (a lookup that ended
    // with its transfer waits on until it is let go).
    auto stall_every_slot = [this] {
        const int before = stalled_lookup::Waiting();
        for (int i = 0; i < HTTP_MAX_THREADS; ++i)
            CallReal("http_get", {Text(("http://host" + std::to_string(i) + ".stall.test/").c_str())});
        const auto started = Clock::now();
        while (stalled_lookup::Waiting() < before + HTTP_MAX_THREADS && Clock::now() < started + std::chrono::seconds(5))
            Run_Frame();
        return stalled_lookup::Waiting() - before;
    };
    ASSERT_EQ(stall_every_slot(), HTTP_MAX_THREADS);
    const int stalled = stalled_lookup::Waiting();
    const double good_id = CallReal("http_get", {Text(good.Url("/good").c_str())});
    const auto made = Clock::now();
    bool served = false;
    while (!served && Clock::now() < made + std::chrono::seconds(15)) {
        Run_Frame();
        for (const Event& e : g_events) served = served || (e.Get("id") == good_id && e.Get("status") == 0);
        g_events.clear();
    }
    // Served while every lookup still waits (they wait 20 s): a slot was
    // freed by its connect time-out, not by its lookup's end.
    const int waiting_when_served = stalled_lookup::Waiting();
    const double took = std::chrono::duration<double>(Clock::now() - made).count();
    std::printf("[ figures  ] good request behind %d lookups that never answer served after %.2f s\n",
                HTTP_MAX_THREADS, took);
    EXPECT_TRUE(served);
    EXPECT_EQ(waiting_when_served, stalled) << "lookups waiting when the good request was served";

    // A restart, then the end, each with every slot in a lookup.
    Http_Settings().connect_timeout_ms = HttpSettings().connect_timeout_ms;
    for (void (*end)() : {AsyncRequest_EndTransfers, AsyncRequest_FreeAll}) {
        ASSERT_EQ(stall_every_slot(), HTTP_MAX_THREADS);
        const int waiting = stalled_lookup::Waiting();
        const auto ending = Clock::now();
        end();
        // Every lookup still waits: the end did not wait for one.
        const int waiting_after_end = stalled_lookup::Waiting();
        const double end_took = std::chrono::duration<double>(Clock::now() - ending).count();
        std::printf("[ figures  ] transfers in lookups ended in %.2f s\n", end_took);
        EXPECT_EQ(waiting_after_end, waiting) << "lookups waiting once the transfers ended";
        EXPECT_EQ(Http_RunningCount(), 0);
    }
}

// A game that asks for many transfers at once: those that wait for a slot
// hold no body memory, and asking costs the frame little.
TEST_F(HttpFrameLoopTest, RequestsWaitingForASlotHoldNoBodyMemory)
{
    HostileServer peer(Attack::Silent);
    constexpr int kRequests = 2000;
    const long long before = MemoryManager_TotalUsed();
    const double cpu_before = ThreadCpuSeconds();
    for (int i = 0; i < kRequests; ++i) CallReal("http_get", {Text(peer.Url("/").c_str())});
    const double asked = ThreadCpuSeconds() - cpu_before;
    const long long held = MemoryManager_TotalUsed() - before;
    Run_Frame();
    std::printf("[ figures  ] %d requests asked for in %.1f ms of the main thread, holding %.1f MiB\n", kRequests,
                asked * 1000, double(held) / double(kMiB));
    EXPECT_EQ(Http_RunningCount(), HTTP_MAX_THREADS);
    // A record and its header map each; a body buffer only for a transfer
    // that runs (none here: the server is silent).
    EXPECT_LE(held, int64_t(kRequests) * 4096);
    AsyncRequest_Reset();
}

// A large body asked for into a buffer becomes the buffer's own bytes: the
// frame that completes the request does not copy it again.
TEST_F(HttpFrameLoopTest, ALargeBodyIntoABufferIsNotCopiedAgainOnTheMainThread)
{
    AttackOptions options;
    const int64_t n = options.body_bytes;
    // What a copy would cost this thread: the body once into a new buffer.
    double copy_cpu = 0;
    {
        std::string body(size_t(n), 'x');
        Buffer_Base fresh;
        const double before = ThreadCpuSeconds();
        fresh.LoadFromMemory(body.data(), n, 0, n, 0);
        copy_cpu = ThreadCpuSeconds() - before;
    }
    HostileServer peer(Attack::LargeBody, options);
    const int buffer = Buffer_Create(1, BUFFER_GROW, 1);
    const int32_t headers = DS_Map_Create();
    const double id = CallReal("http_request", {Text(peer.Url().c_str()), Text("GET"), Num(headers), Num(buffer)});
    // The body's block once its transfer has ended, before any frame completes it.
    auto* r = dynamic_cast<HttpRequest*>(AsyncRequest_Head());
    ASSERT_NE(r, nullptr);
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    while (!r->ended && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(r->ended);
    const uint8_t* body = r->data;
    double longest_frame = 0;
    Event done;
    while (done.map < 0 && Clock::now() < give_up) {
        const double before = ThreadCpuSeconds();
        Run_Frame();
        longest_frame = std::max(longest_frame, ThreadCpuSeconds() - before);
        for (const Event& e : g_events)
            if (e.Get("id") == id && e.Get("status") != 1) done = e;
        g_events.clear();
    }
    std::printf("[ figures  ] %.0f MiB into a buffer: longest frame %.1f ms of the main thread (a copy takes %.1f ms)\n",
                double(n) / double(kMiB), longest_frame * 1000, copy_cpu * 1000);
    ASSERT_GE(done.map, 0) << "never completed";
    EXPECT_EQ(done.Get("status"), 0);
    EXPECT_EQ(done.Get("result"), double(n));
    Buffer_Base* b = Buffer_Get(buffer);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->size, n);
    EXPECT_EQ(b->position, n);
    for (int64_t at : {int64_t(0), n / 3, n - 1}) EXPECT_EQ(char(b->data[at]), http_test::LargeBodyByte(at)) << at;
    EXPECT_EQ(b->data, body) << "the body was copied";
}

}  // namespace
