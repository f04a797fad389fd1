// The graphics choices of "options.ini" and the command line in a started
// game: "CreateTexturesOnDemand" decides whether the data file's texture
// pages are decoded at load or only when first used; -vanillaGFX,
// -manualvsync (or "AlternateSyncMethod") and -compresstextures reach the
// device.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/memory/memory.h"
#include "game_harness.h"
#include "gfx/device/graphics_device.h"
#include "gfx/images/image_codecs.h"
#include "gfx/textures/texture.h"
#include "headless_start.h"
#include "main/install.h"
#include "manifest.h"
#include "runner/instances/run_state.h"
#include "runner/loop/runner_main.h"

namespace {

// Runs a small one-room game headless, once for each row of a case table, and checks what its
// graphics settings have become by the first frame. A frame hook copies the texture and device
// state into globals and ends the room, so Runner_Main returns and the test can compare the copies
// with the row. The hooks are plain functions, which is why the results and the hook they chain to
// live at namespace scope. Each case writes or omits "options.ini", starts the game, runs it and
// then resets the runner and the harness before the next.
FrameHook g_texture_mode_run_installed = nullptr;
bool g_on_demand = false;
int g_pages_waiting = 0;

// Calls the hook that StartHeadless returned before sampling, then asks for the end of the room,
// so one frame is enough.
void EachFrameTextureModeRun()
{
    if (g_texture_mode_run_installed != nullptr) g_texture_mode_run_installed();
    g_on_demand = Texture_GetOnDemand();
    // Pages made on demand keep their encoded image until first used.
    g_pages_waiting = 0;
    // A page counts as waiting when it has an encoded source but no decoded pixels; ids from 256
    // up are not looked at.
    for (int id = 0; id < 256; ++id)
        if (const CTexture* t = GR_Texture_Get(id); t != nullptr && t->source != nullptr && t->pixels == nullptr)
            ++g_pages_waiting;
    Run_State().room_command = ROOM_COMMAND_END;
}

// Nothing in the room draws the sprite, so an on-demand page is never made.
const char* kTextureModeRunManifest = R"({
  "header": {"name": "pages", "room_order": [0], "window": {"width": 32, "height": 32}},
  "sprites": [{"name": "spr_dot", "frames": ["dot.png"]}],
  "objects": [{"name": "obj_still"}],
  "rooms": [{"name": "room_only", "instances": [{"object": "obj_still", "x": 8, "y": 8}]}]
})";

struct TextureModeRun : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override
    {
        // The installed hooks are dropped here too, so a test that leaves early passes nothing on
        // to the next.
        Runner_ResetInstalled();
        harness::ResetAll();
    }
};

// A folder holding the game "pages.win" built from kManifest.
std::filesystem::path WriteTextureModeGame(const char* name)
{
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / (name + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const uint8_t dot[4] = {0, 255, 0, 255};
    uint8_t* png = nullptr;
    size_t size = 0;
    EXPECT_TRUE(PNG_Encode(dot, 1, 1, &png, &size));
    // The temporary stream closes at the end of this statement, so the image is complete on disk
    // before BuildDataFile is given the folder.
    std::ofstream(dir / "dot.png", std::ios::binary).write(reinterpret_cast<const char*>(png), std::streamsize(size));
    // PNG_Encode allocated the buffer, and the caller releases it.
    MM_FREE(png);
    const std::vector<uint8_t> bytes = BuildDataFile(kTextureModeRunManifest, dir.string());
    std::ofstream(dir / "pages.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return dir;
}

TEST_F(TextureModeRun, TheOptionsFileChoosesWhenTheGamesPagesAreDecoded)
{
    const std::filesystem::path dir = WriteTextureModeGame("texture_mode_run_");

    const struct {
        const char* options;  // null: no options file
        bool on_demand;
    } kCases[] = {{nullptr, false}, {"[Windows]\nCreateTexturesOnDemand=0\n", false},
                  {"[Windows]\nCreateTexturesOnDemand=1\n", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.options ? c.options : "no options file");
        // Clears the previous case's file, so a null row really runs without one; removing a
        // missing file is no error.
        std::filesystem::remove(dir / "options.ini");
        if (c.options) std::ofstream(dir / "options.ini") << c.options;
        // Both globals start at values the case does not expect, so a hook that never ran fails
        // the checks below.
        g_on_demand = !c.on_demand;
        g_pages_waiting = -1;
        g_texture_mode_run_installed = StartHeadless(dir / "pages.win", EachFrameTextureModeRun);
        EXPECT_EQ(Runner_Main(), 0);
        EXPECT_EQ(g_on_demand, c.on_demand);
        // The manifest's single sprite gives one page: 1 waiting on demand, 0 when it was decoded
        // at load.
        EXPECT_EQ(g_pages_waiting, c.on_demand ? 1 : 0);
        Runner_ResetInstalled();
        harness::ResetAll();
    }
    std::filesystem::remove_all(dir);
}

// The rows below and the hook fill this by position, so the field order matters; {} means all four
// are off.
struct DeviceChoices {
    bool vanilla = false, alternate_sync = false, presents_in_sync = false, compressed = false;
} g_texture_mode_seen;

void SeeDeviceChoices()
{
    if (g_texture_mode_run_installed != nullptr) g_texture_mode_run_installed();
    const GraphicsDevice& gd = GR_Graphics();
    // Compression is asked of the texture code, while the other three values are read from the
    // device.
    g_texture_mode_seen = {gd.vanilla, gd.alternate_sync, gd.present.vsync, Texture_GetCompression()};
    Run_State().room_command = ROOM_COMMAND_END;
}

TEST_F(TextureModeRun, EachGraphicsOptionReachesTheDevice)
{
    const std::filesystem::path dir = WriteTextureModeGame("graphics_options_run_");
    // Arguments carry their own leading space because they are appended straight to the game's
    // path. Either way of choosing the alternate sync is expected to set both alternate_sync and
    // presents_in_sync.
    const struct {
        const char* arguments;
        const char* options;  // null: no options file
        DeviceChoices seen;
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
        std::filesystem::remove(dir / "options.ini");
        if (c.options) std::ofstream(dir / "options.ini") << c.options;
        // Each row expects at least one false, so starting from all true exposes a hook that never
        // ran.
        g_texture_mode_seen = DeviceChoices{true, true, true, true};
        g_texture_mode_run_installed = StartHeadless(dir / "pages.win", SeeDeviceChoices);
        Runner_ParseCommandLine(("-game " + (dir / "pages.win").string() + c.arguments).c_str());
        // Set after the command line is parsed, so the run is headless whatever parsing left in
        // the settings.
        Runner_Settings().headless = true;
        EXPECT_EQ(Runner_Main(), 0);
        EXPECT_EQ(g_texture_mode_seen.vanilla, c.seen.vanilla);
        EXPECT_EQ(g_texture_mode_seen.alternate_sync, c.seen.alternate_sync);
        EXPECT_EQ(g_texture_mode_seen.presents_in_sync, c.seen.presents_in_sync);
        EXPECT_EQ(g_texture_mode_seen.compressed, c.seen.compressed);
        Runner_ResetInstalled();
        harness::ResetAll();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
