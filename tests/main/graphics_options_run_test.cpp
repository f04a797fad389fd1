// The graphics options of the command line and "options.ini" reach the
// device of a started game: -vanillaGFX, -manualvsync (or the options file's
// "AlternateSyncMethod") and -compresstextures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/memory.h"
#include "game_harness.h"
#include "gfx/graphics_device.h"
#include "gfx/image_codecs.h"
#include "gfx/texture.h"
#include "headless_start.h"
#include "main/install.h"
#include "manifest.h"
#include "runner/run_state.h"
#include "runner/runner_main.h"

namespace {

// Plays one small generated game once per option case and compares the device state seen inside a
// frame with what the case expects. EachFrame stands in for the runner's per-frame hook: it calls
// the displaced hook kept in g_installed, copies the device's state into g_seen and ends the run.
// The test reads g_seen once Runner_Main has returned, and resets the runner before the next case.
FrameHook g_installed = nullptr;

// The order of the members matters: EachFrame and the case table both fill this by position.
struct Seen {
    bool vanilla = false, alternate_sync = false, presents_in_sync = false, compressed = false;
} g_seen;

void EachFrame()
{
    if (g_installed != nullptr) g_installed();
    const GraphicsDevice& gd = GR_Graphics();
    g_seen = {gd.vanilla, gd.alternate_sync, gd.present.vsync, Texture_GetCompression()};
    // Requests the end at the first frame, so that Runner_Main returns to the test.
    Run_State().room_command = ROOM_COMMAND_END;
}

const char* kManifest = R"({
  "header": {"name": "options", "room_order": [0], "window": {"width": 32, "height": 32}},
  "sprites": [{"name": "spr_dot", "frames": ["dot.png"]}],
  "objects": [{"name": "obj_still"}],
  "rooms": [{"name": "room_only", "instances": [{"object": "obj_still", "x": 8, "y": 8}]}]
})";

struct GraphicsOptionsRun : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override
    {
        Runner_ResetInstalled();
        harness::ResetAll();
    }
};

TEST_F(GraphicsOptionsRun, EachOptionReachesTheDevice)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("graphics_options_run_" + std::to_string(getpid()));
    // The image must be on disk before BuildDataFile runs, since the manifest names dot.png as the
    // sprite's frame.
    std::filesystem::create_directories(dir);
    const uint8_t dot[4] = {0, 255, 0, 255};
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(PNG_Encode(dot, 1, 1, &png, &size));
    std::ofstream(dir / "dot.png", std::ios::binary).write(reinterpret_cast<const char*>(png), std::streamsize(size));
    MM_FREE(png);
    const std::vector<uint8_t> bytes = BuildDataFile(kManifest, dir.string());
    std::ofstream(dir / "options.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    // Either way of choosing the alternate sync must set two fields, alternate_sync and
    // presents_in_sync; a file with the value 0 must give the same result as no file.
    const struct {
        const char* arguments;
        const char* options;  // null: no options file
        Seen seen;
    } cases[] = {
        {"", nullptr, {}},
        {" -vanillaGFX", nullptr, {true, false, false, false}},
        {" -manualvsync", nullptr, {false, true, true, false}},
        {"", "[Windows]\nAlternateSyncMethod=1\n", {false, true, true, false}},
        {"", "[Windows]\nAlternateSyncMethod=0\n", {}},
        {" -compresstextures", nullptr, {false, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.arguments) + (c.options ? c.options : ""));
        // The directory is shared by the cases, so a file left by the previous one would otherwise
        // reach a case that has none.
        std::filesystem::remove(dir / "options.ini");
        if (c.options) std::ofstream(dir / "options.ini") << c.options;
        // Every case expects at least one false, so starting with all true makes a run that never
        // reaches the hook fail.
        g_seen = Seen{true, true, true, true};
        g_installed = StartHeadless(dir / "options.win", EachFrame);
        // StartHeadless parsed only the -game argument; this second parse adds the case's own
        // options before the start.
        Runner_ParseCommandLine(("-game " + (dir / "options.win").string() + c.arguments).c_str());
        Runner_Settings().headless = true;
        EXPECT_EQ(Runner_Main(), 0);
        EXPECT_EQ(g_seen.vanilla, c.seen.vanilla);
        EXPECT_EQ(g_seen.alternate_sync, c.seen.alternate_sync);
        EXPECT_EQ(g_seen.presents_in_sync, c.seen.presents_in_sync);
        EXPECT_EQ(g_seen.compressed, c.seen.compressed);
        Runner_ResetInstalled();
        harness::ResetAll();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
