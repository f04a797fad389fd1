// A data file with a physics room run headless through every installed part
// for 600 steps: boxes and circles dropped on a static floor all come to rest
// on it, none through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "game_harness.h"
#include "headless_start.h"
#include "main/install.h"
#include "manifest.h"
#include "core/errors/error.h"
#include "os/files/dynamic_library.h"
#include "physics/box2d_library.h"
#include "physics/physics.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/loop/runner_main.h"

namespace {

struct Resting {
    int bodies = 0, asleep = 0, on_floor = 0, through = 0;
};

FrameHook g_installed = nullptr;
int g_frame = 0;
Resting g_seen;

constexpr float kFloorTop = 440.0f;

void EachFrame()
{
    if (g_installed != nullptr) g_installed();
    if (++g_frame < 600) return;
    g_seen = Resting();
    for (CInstance* i = Run_State().room->instances.head; i != nullptr; i = i->next) {
        if (std::string(Object_GetName(i->object_index)) == "floor") continue;
        ++g_seen.bodies;
        double sleeping = 0;
        if (Physics_GetVariable(i, PHY_SLEEPING, 0, &sleeping) && sleeping == 1.0) ++g_seen.asleep;
        // Boxes and circles reach 8 pixels below their centre.
        if (std::abs(i->y + 8.0f - kFloorTop) < 0.5f) ++g_seen.on_floor;
        if (i->y > kFloorTop) ++g_seen.through;
    }
    Run_State().room_command = ROOM_COMMAND_END;
}

std::string Manifest()
{
    std::string instances = R"({"object": "floor", "x": 0, "y": 440})";
    for (int k = 0; k < 50; ++k)
        instances += ", {\"object\": \"" + std::string(k % 2 ? "circle" : "box") + "\", \"x\": " + std::to_string(16 + 25 * k) +
                     ", \"y\": " + std::to_string(100 + 7 * (k % 9)) + "}";
    return R"({
  "header": {"name": "falling", "window": {"width": 64, "height": 64}, "room_order": [0]},
  "sprites": [{"name": "spr_any", "frames": []}],
  "code": [{"name": "empty", "text": "exit.i"}],
  "objects": [
    {"name": "floor", "sprite": "spr_any",
     "physics": {"shape": "box", "density": 0, "points": [[0, 0], [1280, 0], [1280, 32], [0, 32]]}},
    {"name": "box", "sprite": "spr_any", "events": [{"type": 4, "number": "floor", "code": "empty"}],
     "physics": {"shape": "box", "density": 0.5, "points": [[-8, -8], [8, -8], [8, 8], [-8, 8]]}},
    {"name": "circle", "sprite": "spr_any", "events": [{"type": 4, "number": "floor", "code": "empty"}],
     "physics": {"shape": "circle", "density": 0.5, "points": [[0, 0], [8, 0]]}}
  ],
  "rooms": [{"name": "room_fall", "width": 1280, "height": 480, "speed": 60,
             "physics": {"gravity": [0, 10], "pixels_to_metres": 0.1},
             "instances": [)" + instances + R"(]}]
})";
}

// Room 0 persistent with physics, room 1 without; a persistent physics
// instance travels between them.
const char* kTravelManifest = R"({
  "header": {"name": "travel", "window": {"width": 64, "height": 64}, "room_order": [0, 1]},
  "sprites": [{"name": "spr_any", "frames": []}],
  "code": [{"name": "empty", "text": "exit.i"}],
  "objects": [
    {"name": "floor", "sprite": "spr_any",
     "physics": {"shape": "box", "density": 0, "points": [[0, 0], [640, 0], [640, 32], [0, 32]]}},
    {"name": "box", "sprite": "spr_any", "events": [{"type": 4, "number": "floor", "code": "empty"}],
     "physics": {"shape": "box", "density": 0.5, "points": [[-8, -8], [8, -8], [8, 8], [-8, 8]]}},
    {"name": "traveller", "sprite": "spr_any", "persistent": true, "events": [{"type": 4, "number": "floor", "code": "empty"}],
     "physics": {"shape": "circle", "density": 0.5, "points": [[0, 0], [8, 0]]}}
  ],
  "rooms": [
    {"name": "room_physics", "speed": 60, "persistent": true, "physics": {"gravity": [0, 10], "pixels_to_metres": 0.1},
     "instances": [{"object": "floor", "x": 0, "y": 440}, {"object": "box", "x": 100, "y": 300},
                   {"object": "box", "x": 200, "y": 200}, {"object": "traveller", "x": 300, "y": 100}]},
    {"name": "room_plain", "speed": 60, "instances": []}
  ]
})";

struct Visit {
    int frame, room, bodies;
};
std::vector<Visit> g_visits;

// Counts the bound instances of the running room every 30 frames and moves
// between the rooms, restarts and ends.
void TravelFrame()
{
    if (g_installed != nullptr) g_installed();
    ++g_frame;
    RunState& run = Run_State();
    if (g_frame % 30 == 0) {
        int bodies = 0;
        for (CInstance* i = run.room->instances.head; i != nullptr; i = i->next) bodies += i->physics_object != nullptr;
        g_visits.push_back({g_frame, run.room_index, bodies});
    }
    switch (g_frame) {
    case 60: run.room_command = 1; break;
    case 120: run.room_command = 0; break;
    case 180: run.room_command = ROOM_COMMAND_RESTART; break;
    case 240: run.room_command = ROOM_COMMAND_END; break;
    default: break;
    }
}

struct WholeRun : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override
    {
        Runner_ResetInstalled();
        harness::ResetAll();
    }

    // Writes the manifest's data file to a scratch folder and runs it headless
    // to its end with hook in front of each frame; answers the exit code.
    static int Run(const std::string& folder, const std::string& manifest, const char* file, FrameHook hook)
    {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / (folder + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        const std::vector<uint8_t> bytes = BuildDataFile(manifest, dir.string());
        std::ofstream(dir / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        g_installed = StartHeadless(dir / file, hook);
        // A clock that the frame pacing advances instead of sleeping.
        harness::UseVirtualClock();
        const int code = Runner_Main();
        std::filesystem::remove_all(dir);
        return code;
    }
};

TEST_F(WholeRun, DroppedBodiesComeToRestOnTheFloor)
{
    g_frame = 0;
    EXPECT_EQ(Run("physics_run_", Manifest(), "falling.win", EachFrame), 0);

    EXPECT_EQ(g_frame, 600);
    EXPECT_EQ(g_seen.bodies, 50);
    EXPECT_EQ(g_seen.asleep, 50);
    EXPECT_EQ(g_seen.on_floor, 50);
    EXPECT_EQ(g_seen.through, 0);
}

// Box2D is mapped by the room's world, not before; without it the room runs
// without a world (its instances without bodies), saying why, to its end.
TEST_F(WholeRun, TheFirstWorldOpensBox2DAndWithoutItThePhysicsRoomRunsWithoutOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing opened Box2D yet
    EXPECT_EXIT(
        {
            if (OS_FindLoadedLibrary("libbox2d.so.2") != nullptr) std::exit(2);
            g_frame = 0;
            if (Run("physics_run_", Manifest(), "falling.win", EachFrame) != 0) std::exit(3);
            std::exit(OS_FindLoadedLibrary("libbox2d.so.2") != nullptr && g_seen.on_floor == 50 ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            static int reports = 0;
            Error_SetTestObserver([](const char* text, bool fatal) {
                if (!fatal && std::string(text).find("Could not load libbox2d-absent.so.2: ") != std::string::npos) ++reports;
            });
            Box2DLibrary_SetName("libbox2d-absent.so.2");
            g_frame = 0;
            if (Run("physics_run_", Manifest(), "falling.win", EachFrame) != 0 || g_frame != 600) std::exit(2);
            if (g_seen.bodies != 50 || g_seen.asleep != 0 || g_seen.on_floor != 0) std::exit(3);
            std::exit(reports == 1 && OS_FindLoadedLibrary("libbox2d.so.2") == nullptr ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(WholeRun, LeavingAndReenteringAPersistentPhysicsRoomThenRestartAndEnd)
{
    g_frame = 0;
    g_visits.clear();
    EXPECT_EQ(Run("physics_travel_", kTravelManifest, "travel.win", TravelFrame), 0);

    // Four bodies in the physics room; the traveller loses its body in the
    // plain room and gets one again on its return; a restart starts over.
    std::vector<std::string> seen;
    for (const Visit& v : g_visits) seen.push_back(std::to_string(v.room) + ":" + std::to_string(v.bodies));
    EXPECT_EQ(seen, (std::vector<std::string>{"0:4", "0:4", "1:0", "1:0", "0:4", "0:4", "0:4", "0:4"}));
}

}  // namespace
