// The debugger link in the frame loop: a loopback debugger, one step per
// frame, pauses the game (the steps stop, the frames go on pacing and
// polling), picks the instance under a click made while paused, resumes and
// restarts it; and a runner started as the program starts it listens on no
// socket.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../net/debug_client.h"
#include "game_harness.h"
#include "headless_start.h"
#include "gfx/device/graphics_device.h"
#include "gfx/frame/window_map.h"
#include "input/input_state.h"
#include "net/debug/link.h"
#include "runner/loop/run_state.h"
#include "runner/loop/runner_main.h"
#include "runner/instances/sprite_seam.h"

using namespace harness;
using debug_test::DebugClient;
using debug_test::ReplyReader;
using debug_test::Request;
using debug_test::Words;

namespace {

// What the game did, frame by frame (before each frame's work).
struct FrameRecord {
    int64_t steps;
    bool paused;
    int64_t now;
};

// The debugger's side as steps, one tried per frame until it is done: a
// loopback byte reaches the other end a moment later, so nothing waits for
// a reply within the frame that asked for it.
using Step = std::function<bool()>;
std::vector<FrameRecord> g_record;
std::vector<Step> g_steps;
size_t g_step = 0;
int g_creates = 0;

std::chrono::steady_clock::time_point g_deadline;

void EachFrame()
{
    g_record.push_back({Run_State().step_count, Run_State().paused, g_now});
    if (g_step < g_steps.size()) {
        if (g_steps[g_step]()) ++g_step;
        else std::this_thread::sleep_for(std::chrono::microseconds(200));  // the frames' clock is the test's
    }
    if (std::chrono::steady_clock::now() > g_deadline) Run_State().running = false;  // a broken script still ends
}

// Bytes gathered until there are n.
struct Inbox {
    DebugClient* client = nullptr;
    std::string bytes;
    bool Has(size_t n)
    {
        bytes += client->ReceiveAvailable();
        return bytes.size() >= n;
    }
    std::string Take(size_t n)
    {
        std::string out = bytes.substr(0, n);
        bytes.erase(0, n);
        return out;
    }
};

using DebuggerFrameLoopTest = GameTest;

TEST_F(DebuggerFrameLoopTest, PauseHoldsTheStepsWhileFramesPaceAndPollThenResumeAndRestartRunThem)
{
    g_record.clear();
    g_step = 0;
    g_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    g_creates = 0;
    Game game;
    game.frame_limit = 2000;
    const int obj = game.AddObject("obj");
    game.Object(obj).sprite = 0;
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance*, CInstance*) { ++g_creates; }));
    const int room = game.AddRoom("room");
    game.Place(room, obj, 300, 300);
    const int32_t target = game.Place(room, obj, 100, 100);

    DebugClient client;
    Inbox inbox{&client, {}};
    size_t paused_from = 0, held_until = 0, resumed_at = 0;
    int32_t picked = -2;
    uint32_t paused_word = 9;
    int held = 0, after = 0;
    g_steps = {
        [&] { return client.Open(Debug_StartServer(0, false)); },
        [&] {
            if (!inbox.Has(size_t(kGreetingSize))) return false;
            inbox.Take(size_t(kGreetingSize));
            client.Send(Words({kClientProof1, kClientProof2, uint32_t(kClientReplySize), 0}));
            return true;
        },
        [&] { return inbox.Has(size_t(kAcknowledgementSize)) && !inbox.Take(size_t(kAcknowledgementSize)).empty(); },
        [&] {
            client.Send(Request(3));
            return true;
        },
        [&] {
            paused_from = g_record.size() - 1;
            return Run_State().paused;
        },
        [&] { return ++held >= 10; },
        [&] {
            IO_MouseMove(104, 106);
            IO_MouseDown(1, 104, 106);
            return true;
        },
        [&] {
            client.Send(Request(15) + Request(1, Words({0, 0})));
            return true;
        },
        [&] {
            if (!inbox.Has(16 + 8)) return false;
            uint32_t size = 0;
            std::memcpy(&size, inbox.bytes.data() + 16 + 4, 4);
            if (!inbox.Has(16 + size_t(size))) return false;
            ReplyReader pick{inbox.Take(16)};
            pick.at = 12;
            picked = pick.S32();
            ReplyReader info{inbox.Take(size)};
            info.at = 12;
            paused_word = info.U32();
            return true;
        },
        [&] {
            IO_MouseUp(1, 104, 106);
            held_until = g_record.size() - 1;
            client.Send(Request(4));
            return true;
        },
        [&] {
            resumed_at = g_record.size() - 1;
            return !Run_State().paused;
        },
        [&] { return ++after >= 5; },
        [&] {
            client.Send(Request(14));
            return true;
        },
        [&] { return g_creates == 4; },
        [&] {
            Run_State().room_command = ROOM_COMMAND_END;
            return true;
        },
    };

    game.configure = [] {
        SpriteSeam_SetLookup([](int32_t index, SpriteInfo* out) {
            if (index != 0) return false;
            *out = SpriteInfo();
            out->frames = 1;
            out->width = out->height = 16;
            out->bbox_right = out->bbox_bottom = 15;
            return true;
        });
        Debug_InstallHooks();
        Runner_Hooks().before_frame = EachFrame;
        // Window and room of one size: a window point is the room point.
        GR_Graphics().client_width = 640;
        GR_Graphics().client_height = 480;
        WindowMapServices map;
        map.current_room = [](int* width, int* height) {
            *width = 640;
            *height = 480;
            return true;
        };
        WindowMap_SetServices(map);
    };
    EXPECT_EQ(game.Run(), 0);
    client.Close();
    Debug_StopServer();
    GR_Graphics().client_width = GR_Graphics().client_height = 0;
    WindowMap_SetServices(WindowMapServices());

    ASSERT_EQ(g_step, g_steps.size()) << "the script stopped at step " << g_step;
    ASSERT_GT(held_until, paused_from + 10);
    for (size_t f = paused_from; f <= held_until; ++f) {
        EXPECT_TRUE(g_record[f].paused) << f;
        EXPECT_EQ(g_record[f].steps, g_record[paused_from].steps) << f;
        // Every held frame still waits its frame time.
        EXPECT_GE(g_record[f + 1].now - g_record[f].now, 16000) << f;
    }
    EXPECT_GT(g_record.back().steps, 0);
    EXPECT_GT(g_record[resumed_at + 3].steps, g_record[resumed_at].steps);
    EXPECT_EQ(paused_word, 1u);  // answered by a poll of a held frame
    EXPECT_EQ(picked, target);
    EXPECT_EQ(g_creates, 4);     // the restart ran the create events again
}

// The sockets of this process that listen for connections.
std::set<std::string> ListeningSockets()
{
    std::set<std::string> own;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(fds)) {
            char target[256] = {};
            const std::string path = std::string("/proc/self/fd/") + e->d_name;
            if (readlink(path.c_str(), target, sizeof target - 1) > 0 && std::string(target).rfind("socket:[", 0) == 0)
                own.insert(std::string(target).substr(8, std::string(target).size() - 9));
        }
        closedir(fds);
    }
    std::set<std::string> listening;
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state == "0A" && own.count(inode)) listening.insert(local);
        }
    }
    return listening;
}

int g_product_frames = 0;
std::set<std::string> g_seen_listening;
void (*g_installed)() = nullptr;

void ProductFrame()
{
    if (g_installed) g_installed();
    if (g_product_frames == 3) g_seen_listening = ListeningSockets();
    if (++g_product_frames >= 5) Run_State().room_command = ROOM_COMMAND_END;
}

TEST(DebuggerLinkIdle, ARunnerStartedAsTheProgramStartsItListensOnNoSocket)
{
    ResetAll();
    Game game;
    const int room = game.AddRoom("room");
    (void)room;
    const std::vector<uint8_t> bytes = game.Build();
    const std::string path = testing::TempDir() + "idle_link_" + std::to_string(getpid()) + ".win";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    g_product_frames = 0;
    g_seen_listening = {"not checked"};
    g_installed = StartHeadless(path, ProductFrame);
    EXPECT_EQ(Runner_Main(), 0);
    EXPECT_EQ(g_product_frames, 5);
    EXPECT_TRUE(g_seen_listening.empty()) << *g_seen_listening.begin();
    EXPECT_FALSE(Debug_HasServer());
    Runner_ResetInstalled();
    ResetAll();
    std::remove(path.c_str());
}

}  // namespace
