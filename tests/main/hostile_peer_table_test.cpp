// One game, built by the datafile writer from a manifest of byte code, serves
// (a framed server, a raw server, a reliable datagram socket), connects out
// and fetches over HTTP, at a room speed of 60. Each row of the table turns
// one kind of hostile peer on it and measures through the game's own frame
// loop: the steps a second and the longest gap between two steps (on the
// game's clock: the main thread's processor time plus the sleeps the loop
// asked for, so a machine busy with other work neither stretches nor
// shrinks the frames), the longest wall-clock gap (a step that waits on a
// peer shows there), the process's resident memory, the log's growth, and
// how long a request to a good HTTP server made during the attack takes.
//
// Every row must keep the frame rate at or above 90 % of the room speed
// (80 % when the machine is loaded: a one-minute load average at or above
// its number of processors), no more than one gap past 100 ms and none past
// 1 s (a machine that takes the game's processor for a moment stretches one
// step; a stall the game makes comes again with every request), no wall-clock
// gap of 3 s, the rise of resident memory during the row within its bound
// (128 MiB, or what the row states), the log's growth within 64 KB, and the
// good request served within 5 s; the attack goes on for 2 s of the game's
// time and while the good request waits within those 5 s. HTTP transfers
// run with short time-outs (an idle second; 1 KiB each half second), the
// good request's too. The table runs in about 55 s.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../net/hostile_http.h"
#include "../support/machine_load.h"
#include "../support/resident_memory.h"
#include "../support/manifest_text.h"
#include "../support/sanitizer_scale.h"
#include "core/system/console.h"
#include "core/system/timing.h"
#include "game_harness.h"
#include "gfx/startup/startup.h"
#include "hostile_peers.h"
#include "main/install.h"
#include "manifest.h"
#include "net/http_client.h"
#include "net/socket_table.h"
#include "runner/base/command_line.h"
#include "runner/instances/run_room.h"
#include "runner/loading/game_data.h"
#include "runner/loop/run_loop.h"
#include "runner/loop/run_reset.h"
#include "runner/loop/runner_main.h"
#include "script/variables/global_variables.h"
#include "script/variables/variables.h"

namespace hostile_table {
namespace {

constexpr int kRoomSpeed = 60;
constexpr int64_t kRowMicroseconds = 2000000;        // game time measured per row
constexpr int64_t kLongGapMicroseconds = 100000 * kSanitizerSlowdown;  // on the game's clock
constexpr int kLongGapsAllowed = 1;
constexpr int64_t kLongestGapMicroseconds = 10 * kLongGapMicroseconds;
constexpr int64_t kLongestWallGapMilliseconds = 3000;
constexpr int64_t kMemoryBound = int64_t(128) << 20;
constexpr int64_t kMiB = int64_t(1) << 20;
constexpr int64_t kLogBound = 64 * 1024;
constexpr int64_t kFetchMilliseconds = 5000;

// The game: its create event opens the servers and the socket, its step
// starts a fetch when global.fetch_url is set, starts global.attack_count
// fetches of global.attack_url, connects to global.connect_port (framed when
// global.connect_framed) and then sends a 64 KiB block on that socket every
// step until global.drop_sender; its networking event counts events, its
// HTTP event sets global.fetched when the fetch succeeded.
// Byte code of a built-in's call with number arguments (pushed last first),
// its result left on the stack; and of global.NAME = value.
std::string CallWithNumbers(const char* name, std::vector<double> args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
    return code + "call.i " + name + " " + std::to_string(args.size()) + "\n";
}
std::string SetGlobal(const char* name, double value)
{
    return "push.d " + std::to_string(value) + "\nconv.d.v\npop.v.v global." + name + "\n";
}
std::string SetGlobalEmpty(const char* name) { return std::string("push.s \"\"\nconv.s.v\npop.v.v global.") + name + "\n"; }

std::string CreateCode()
{
    return CallWithNumbers("network_create_server", {0, 0, 1000}) + "pop.v.v global.framed\n" +
           CallWithNumbers("network_create_server_raw", {0, 0, 1000}) + "pop.v.v global.raw\n" +
           CallWithNumbers("network_create_socket_ext", {1, 0}) + "pop.v.v global.udp\n" +
           // Reliable datagrams on it: network_set_config(2, udp).
           "push.v global.udp\npush.d 2\nconv.d.v\ncall.i network_set_config 2\npopz.v\n" +
           CallWithNumbers("buffer_create", {65536, 0, 1}) + "pop.v.v global.block\n" + SetGlobalEmpty("fetch_url") +
           SetGlobalEmpty("attack_url") + SetGlobal("attack_count", 0) + SetGlobal("fetch_id", -1) +
           SetGlobal("fetched", 0) + SetGlobal("connect_port", 0) + SetGlobal("connect_framed", 0) +
           SetGlobal("sender", -1) + SetGlobal("drop_sender", 0) + SetGlobal("events", 0) + "exit.i\n";
}

constexpr const char* kStep = R"(push.v global.fetch_url
push.s ""
conv.s.v
set.ne.v.v
bf no_fetch
push.v global.fetch_url
call.i http_get 1
pop.v.v global.fetch_id
push.s ""
conv.s.v
pop.v.v global.fetch_url
no_fetch:
push.v global.attack_count
push.d 0
set.gt.d.v
bf no_attack
push.v global.attack_url
call.i http_get 1
popz.v
push.v global.attack_count
push.d 1
sub.d.v
pop.v.v global.attack_count
b no_fetch
no_attack:
push.v global.connect_port
push.d 0
set.gt.d.v
bf no_connect
push.d 0
conv.d.v
call.i network_create_socket 1
pop.v.v global.sender
push.v global.connect_framed
conv.v.b
bf raw_connect
push.v global.connect_port
push.s "127.0.0.1"
conv.s.v
push.v global.sender
call.i network_connect 3
popz.v
b connected
raw_connect:
push.v global.connect_port
push.s "127.0.0.1"
conv.s.v
push.v global.sender
call.i network_connect_raw 3
popz.v
connected:
push.d 0
conv.d.v
pop.v.v global.connect_port
no_connect:
push.v global.drop_sender
conv.v.b
bf no_drop
push.v global.sender
call.i network_destroy 1
popz.v
push.d -1
conv.d.v
pop.v.v global.sender
push.d 0
conv.d.v
pop.v.v global.drop_sender
no_drop:
push.v global.sender
push.d 0
set.ge.d.v
bf no_send
push.v global.connect_framed
conv.v.b
bf raw_send
push.d 65536
conv.d.v
push.v global.block
push.v global.sender
call.i network_send_packet 3
popz.v
b no_send
raw_send:
push.d 65536
conv.d.v
push.v global.block
push.v global.sender
call.i network_send_raw 3
popz.v
no_send:
exit.i
)";

constexpr const char* kNetworking = R"(push.v global.events
push.d 1
add.d.v
pop.v.v global.events
exit.i
)";

constexpr const char* kHttp = R"(push.s "id"
conv.s.v
push.v builtin.async_load
call.i ds_map_find_value 2
push.v global.fetch_id
set.eq.v.v
bf not_ours
push.s "status"
conv.s.v
push.v builtin.async_load
call.i ds_map_find_value 2
push.d 0
set.eq.d.v
bf not_ours
push.s "http_status"
conv.s.v
push.v builtin.async_load
call.i ds_map_find_value 2
push.d 200
set.eq.d.v
bf not_ours
push.d 1
conv.d.v
pop.v.v global.fetched
not_ours:
exit.i
)";

std::string Manifest()
{
    auto code = [](const char* name, const std::string& text) {
        return std::string("{\"name\": \"") + name + "\", \"text\": \"" + ManifestText(text) + "\"}";
    };
    return std::string(R"({"header": {"name": "hostile", "room_order": [0]},
 "objects": [{"name": "obj_net", "events": [{"type": "create", "code": "net_create"},
   {"type": "step", "code": "net_step"}, {"type": "other", "number": 68, "code": "net_networking"},
   {"type": "other", "number": 62, "code": "net_http"}]}],
 "rooms": [{"name": "room_net", "width": 64, "height": 64, "speed": 60,
   "instances": [{"object": "obj_net", "x": 0, "y": 0}]}],
 "code": [)") +
           code("net_create", CreateCode()) + ",\n" + code("net_step", kStep) + ",\n" + code("net_networking", kNetworking) +
           ",\n" + code("net_http", kHttp) + "]}";
}

// The game's clock: the main thread's processor time and the sleeps the
// frame loop asked for (they are slept too, so the peers' threads run). The
// same from every thread (the mixer's reads it too).
clockid_t g_main_cpu {};
int64_t g_cpu_start = 0;
std::atomic<int64_t> g_slept {0};
int64_t MainCpuMicroseconds()
{
    timespec t {};
    clock_gettime(g_main_cpu, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}
int64_t GameClock() { return MainCpuMicroseconds() - g_cpu_start + g_slept; }
void GameSleep(int64_t milliseconds)
{
    g_slept += milliseconds * 1000;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
void NoPump() {}

int64_t FileSize(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : int64_t(size);
}

int32_t GlobalId(const char* name)
{
    const int32_t index = Variable_FindGlobalIndex(name);
    EXPECT_GE(index, 0) << name;
    return VARIABLE_SLOT_BASE + index;
}
double GlobalNumber(const char* name)
{
    RValue value = RValue_MakeReal(-1);
    Variable_GetGlobal(GlobalId(name), ARRAY_INDEX_NO_INDEX, &value);
    const double number = value.val;
    RValue_Free(&value);
    return number;
}
void SetGlobalNumber(const char* name, double number)
{
    RValue value = RValue_MakeReal(number);
    Variable_SetGlobal(GlobalId(name), ARRAY_INDEX_NO_INDEX, &value);
}
void SetGlobalText(const char* name, const std::string& text)
{
    RValue value = RValue_MakeUndefined();
    RValue_CreateString(&value, text.c_str());
    Variable_SetGlobal(GlobalId(name), ARRAY_INDEX_NO_INDEX, &value);
    RValue_Free(&value);
}
int PortOf(const char* global)
{
    int port = 0;
    if (kxSocket* endpoint = Network_Endpoint(int(GlobalNumber(global))))
        OS_SocketLocal(endpoint->socket, nullptr, &port);
    return port;
}

using Start = std::function<std::unique_ptr<hostile::Attack>(hostile::Game&)>;

struct Row {
    const char* name;
    Start start;
    int64_t memory = kMemoryBound;  // the rise of resident memory during the row
};

template <typename Kind, typename... Args>
Start Peer(Args... args)
{
    return [=](hostile::Game& g) { return std::make_unique<Kind>(g, args...); };
}
Start Http(http_test::Attack kind, int requests) { return Peer<hostile::HttpServerAttack>(kind, requests); }

const Row kRows[] = {
    {"one framed flooder", Peer<hostile::StreamFlood>(&hostile::Game::framed_port, 1, true)},
    {"100 framed flooders", Peer<hostile::StreamFlood>(&hostile::Game::framed_port, 100, true)},
    {"one raw flooder", Peer<hostile::StreamFlood>(&hostile::Game::raw_port, 1, false)},
    {"100 raw flooders", Peer<hostile::StreamFlood>(&hostile::Game::raw_port, 100, false)},
    {"slow reader of a raw connect", Peer<hostile::SlowReader>(false)},
    {"slow reader of a framed connect", Peer<hostile::SlowReader>(true)},
    {"300 silent handshakes", Peer<hostile::SilentHandshakes>(300)},
    {"bad-checksum flood from 50 ports", Peer<hostile::BadChecksumFlood>(50)},
    {"8 requests to a silent server", Http(http_test::Attack::Silent, HTTP_MAX_THREADS)},
    {"8 requests to a dripping server", Http(http_test::Attack::Drip, HTTP_MAX_THREADS)},
    {"8 requests meeting endless trailers", Http(http_test::Attack::EndlessTrailers, HTTP_MAX_THREADS)},
    // The body is held once, with room for what arrives.
    {"a 100 MiB body", Http(http_test::Attack::LargeBody, 1), kMemoryBound + 150 * kMiB},
    {"framed connects closed at once, 4 threads", Peer<hostile::ConnectClose>(&hostile::Game::framed_port, 4, false)},
    {"raw connects reset at once, 4 threads", Peer<hostile::ConnectClose>(&hostile::Game::raw_port, 4, true)},
    // Each holds what it sent of its unfinished message, within their limit.
    {"8 announcing 64 MiB, sending 40 MiB, dripping", Peer<hostile::AnnounceAndDrip>(8, int64_t(40) << 20),
     kMemoryBound + kMaxIncompleteBytes},
    {"reliable datagram flood, a port a datagram", Peer<hostile::ReliableFlood>()},
};

// What a row measured.
struct Figures {
    double steps_per_second = 0;
    int64_t longest_gap = 0;       // microseconds, game clock
    int long_gaps = 0;             // gaps past kLongGapMicroseconds
    int64_t longest_wall_gap = 0;  // milliseconds
    int64_t resident_rise = 0;     // bytes
    int64_t log_bytes = 0;
    int64_t fetch_milliseconds = -1;  // -1: never served
};

class HostilePeerTable : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::filesystem::path log_path;
    bool started = false;

    void SetUp() override
    {
        harness::ResetAll();
        dir = std::filesystem::temp_directory_path() / ("hostile_peer_table_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        log_path = dir / "notices.txt";
        const std::vector<uint8_t> bytes = BuildDataFile(Manifest(), ".");
        const std::filesystem::path game = dir / "hostile.win";
        std::ofstream(game, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        GameData_Reset();
        Runner_ResetSettings();
        // No sound: the mixer's own thread would read the game's clock.
        Runner_ParseCommandLine(("-game " + game.string() + " -noaudio -debugoutput " + log_path.string()).c_str());
        Runner_Settings().headless = true;
        Run_ResetAll();
        Runner_InstallAll();
        Runner_InitSubsystems();
        // The servers listen on this machine only.
        Net_Settings().bind_ip = kIpLoopback;
        started = Runner_Startup();
        // Nothing on standard output from here on (set before the start, a
        // headless run ends after the first room's creation).
        Console_Settings().headless = true;
        pthread_getcpuclockid(pthread_self(), &g_main_cpu);
        const int64_t before = Timing_GetMicroseconds();
        g_slept = 0;
        g_cpu_start = MainCpuMicroseconds();
        Timing_SetClock(GameClock);
        // Going on from where the real clock stood: nothing sees time go back.
        g_slept += before - Timing_GetMicroseconds();
        Timing_SetBlockingSleep(GameSleep);
        Timing_SetMessagePump(NoPump);
        Timing_SetSleepMargin(0);
    }
    void TearDown() override
    {
        Run_EndGame();
        Runner_Shutdown();
        Runner_FreeAll();
        Runner_ResetInstalled();
        Run_ResetAll();
        harness::ResetAll();
        Timing_Reset();
        Http_Settings() = HttpSettings();
        std::filesystem::remove_all(dir);
    }

    // Frames until the test holds or the wall-clock time is up.
    bool FramesUntil(const std::function<bool()>& done, int64_t milliseconds)
    {
        const auto until = hostile::WallClock::now() + std::chrono::milliseconds(milliseconds);
        while (!done()) {
            if (hostile::WallClock::now() >= until) return false;
            Run_Frame();
        }
        return true;
    }

    Figures RunRow(const Row& row, hostile::Game& game, http_test::Server& good)
    {
        using hostile::WallClock;
        const auto since = [](WallClock::time_point t) {
            return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::now() - t).count());
        };
        Figures f;
        std::unique_ptr<hostile::Attack> attack = row.start(game);
        EXPECT_TRUE(FramesUntil([&] { return attack->Ready(); }, 30000)) << "the attack never got under way";
        const int64_t log_before = FileSize(log_path);
        SetGlobalNumber("fetched", 0);
        resident_memory::Rise resident;
        bool asked = false;
        WallClock::time_point asked_at;
        int frames = 0;
        const int64_t start = Timing_GetMicroseconds();
        int64_t last = start;
        auto last_wall = WallClock::now();
        const auto give_up = last_wall + std::chrono::seconds(30);
        const auto going = [&] {
            if (WallClock::now() >= give_up) return false;
            if (Timing_GetMicroseconds() - start < kRowMicroseconds) return true;
            return f.fetch_milliseconds < 0 && since(asked_at) <= kFetchMilliseconds;
        };
        while (going()) {
            if (!asked && Timing_GetMicroseconds() - start >= kRowMicroseconds / 8) {
                SetGlobalText("fetch_url", good.Url("/during"));
                asked = true;
                asked_at = WallClock::now();
            }
            Run_Frame();
            ++frames;
            const int64_t now = Timing_GetMicroseconds();
            f.longest_gap = std::max(f.longest_gap, now - last);
            if (now - last > kLongGapMicroseconds) ++f.long_gaps;
            f.longest_wall_gap = std::max(f.longest_wall_gap, since(last_wall));
            last = now;
            last_wall = WallClock::now();
            resident.Sample();
            if (f.fetch_milliseconds < 0 && asked && GlobalNumber("fetched") == 1) f.fetch_milliseconds = since(asked_at);
        }
        f.steps_per_second = double(frames) * 1e6 / double(Timing_GetMicroseconds() - start);
        f.resident_rise = resident.Bytes();
        f.log_bytes = FileSize(log_path) - log_before;
        attack.reset();
        // The game settles before the next row: the attack's sockets and
        // transfers end.
        const int64_t settle = Timing_GetMicroseconds();
        FramesUntil([&] { return Timing_GetMicroseconds() - settle > 250000; }, 10000);
        return f;
    }
};

TEST_F(HostilePeerTable, EveryPeerKindLeavesTheGameItsFrameRateMemoryLogAndRequests)
{
    ASSERT_TRUE(started);
    ASSERT_EQ(Run_State().room->speed, kRoomSpeed);
    // Past the descriptors of a few hundred connections on both ends.
    rlimit files {};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    http_test::Server good([](int fd, const http_test::Seen&) {
        http_test::Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    });
    hostile::Game game;
    game.framed_port = PortOf("framed");
    game.raw_port = PortOf("raw");
    game.udp_port = PortOf("udp");
    game.set_number = SetGlobalNumber;
    game.set_text = SetGlobalText;
    ASSERT_GT(game.framed_port, 0);
    ASSERT_GT(game.raw_port, 0);
    ASSERT_GT(game.udp_port, 0);

    // Short time-outs, so a transfer held by a hostile server frees its slot soon.
    HttpSettings& http = Http_Settings();
    http.idle_timeout_ms = 1000;
    http.rate_window_ms = 500;
    http.min_rate_bytes = 1024;
    http.deadline_ms = 20000;
    // Warm up (the first transfer starts the HTTP library).
    SetGlobalText("fetch_url", good.Url("/warm"));
    ASSERT_TRUE(FramesUntil([] { return GlobalNumber("fetched") == 1; }, 10000));
    // A headless run starts its real graphics device once the calls it keeps
    // pass their bound: started here, so that one start falls in no row.
    Graphics_StartDeferred();
    // The sanitizers' build draws and reads several times slower: there the
    // game is to keep going at two fifths of its speed (a datagram flood
    // under a busy run of the whole test command made 27 steps of 60); the
    // plain build holds the rate. A game held by a peer makes a few a second,
    // under every floor here: on a machine busy past its cores the
    // sanitizers' build once made 17 steps of 60 in a row no peer held.
    const double floor = kSanitizerSlowdown > 1 ? (MachineLoaded() ? 0.2 : 0.4) : MachineLoaded() ? 0.8 : 0.9;
    // The first flood also pays for the buffers and pages every later one
    // reuses (twice under the sanitizers' allocator it fell below the floor
    // while every later row held): one unmeasured row first.
    RunRow(kRows[0], game, good);

    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const Figures f = RunRow(row, game, good);
        std::printf("[ figures  ] %-36s %5.1f steps/s, longest gap %3lld ms (wall %4lld ms), resident +%4lld MiB, "
                    "log %7lld B, good request %5lld ms\n",
                    row.name, f.steps_per_second, static_cast<long long>(f.longest_gap / 1000),
                    static_cast<long long>(f.longest_wall_gap), static_cast<long long>(f.resident_rise / kMiB),
                    static_cast<long long>(f.log_bytes), static_cast<long long>(f.fetch_milliseconds));
        EXPECT_GE(f.steps_per_second, floor * kRoomSpeed);
        EXPECT_LE(f.long_gaps, kLongGapsAllowed) << "steps longer than " << kLongGapMicroseconds / 1000 << " ms";
        EXPECT_LE(f.longest_gap, kLongestGapMicroseconds) << "microseconds between two steps";
        EXPECT_LT(f.longest_wall_gap, kLongestWallGapMilliseconds) << "milliseconds a step waited";
        EXPECT_LE(f.resident_rise, row.memory) << "bytes of resident memory gained";
        EXPECT_LE(f.log_bytes, kLogBound) << "bytes logged";
        EXPECT_GE(f.fetch_milliseconds, 0) << "the good request was never served";
        EXPECT_LE(f.fetch_milliseconds, kFetchMilliseconds) << "milliseconds until the good request was served";
    }
}

}  // namespace
}  // namespace hostile_table
