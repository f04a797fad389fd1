// Saving the screen: the back buffer's pixels land in a PNG in the save
// area with red first; an empty name is reported and writes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "data/save_area.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/images/image_codecs.h"
#include "gfx/startup/startup.h"
#include "room/saving/screenshot.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"
#include "../support/error_sink.h"

namespace {

// Saves the screen through Command_SaveScreenshot on a fake graphics device of 64 by 32 pixels and
// looks at what reaches the disk. SetUp points XDG_DATA_HOME at a new temporary directory before
// it sets the game, so each test saves into its own tree, and TearDown deletes that tree. Error
// texts arrive through the installed sink, which captures nothing and so needs this list to be
// global.
std::vector<std::string> g_reports;

struct Screenshot : ::testing::Test {
    std::string root;

    void SetUp() override
    {
        g_reports.clear();
        Error_Reset();
        error_sink::Install([](const char* text, bool) { g_reports.push_back(text); });
        Run_ResetAll();
        Graphics_ResetAll();
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        std::string error;
        ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 32, 0, &error)) << error;
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array,
        // and root copies it only after the call.
        char pattern[] = "/tmp/screenshot_testXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        LoadSave_SetGame((root + "/game.win").c_str(), "shots");
    }
    void TearDown() override
    {
        LoadSave_Reset();
        unsetenv("XDG_DATA_HOME");
        GR_Shutdown();
        Graphics_ResetAll();
        Run_ResetAll();
        Error_Reset();
        // With an error code passed in, remove_all reports a failure there instead of throwing out
        // of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

// A file that cannot be opened gives the same empty vector as a file with no bytes.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

TEST_F(Screenshot, WritesTheBackBufferRedFirst)
{
    ASSERT_TRUE(Start_Frame());
    // Script colours keep red in the low byte, so a save that skipped the swap would decode as
    // 0x0000FF below.
    GR_D3D_Clear(0xFF0000FFu, 1.0f, CLEAR_TARGET);  // script red
    End_Frame(false);
    Command_SaveScreenshot("shot.png");
    EXPECT_TRUE(g_reports.empty());
    const std::vector<uint8_t> file = ReadFile(LoadSave_ResolveSavePath("shot.png"));
    ASSERT_FALSE(file.empty());
    int w = 0, h = 0;
    uint32_t* decoded = Image_Decode(file.data(), file.size(), &w, &h);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    // Device words: red in bits 16 to 23.
    EXPECT_EQ(decoded[3 * w + 3] & 0xFFFFFFu, 0xFF0000u);
    MM_FREE(decoded);
}

TEST_F(Screenshot, EmptyNameIsReported)
{
    Command_SaveScreenshot("");
    Command_SaveScreenshot(nullptr);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0], "Trying to save screen to empty image file name.");
}

}  // namespace

namespace {

TEST_F(Screenshot, NamesOutsideTheSaveAreaAreRefused)
{
    // One name climbs out with two dots, the other is an absolute path.
    Command_SaveScreenshot("../escaped.png");
    Command_SaveScreenshot((root + "/outside.png").c_str());
    EXPECT_TRUE(ReadFile(root + "/escaped.png").empty());
    EXPECT_TRUE(ReadFile(root + "/outside.png").empty());
}

}  // namespace
