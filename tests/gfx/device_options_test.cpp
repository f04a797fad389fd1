// The command line's device choices on the recording fake: they reach the
// device at start-up, -vanillaGFX keeps a renderer named Intel on real
// clears, alternate sync presents in step with the vertical blank and paces
// the frames to their rate, and compressed textures are asked for encoded
// images only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory/memory.h"
#include "core/system/timing.h"
#include "fake_fixture.h"
#include "gfx/images/image_codecs.h"
#include "gfx/startup/startup.h"
#include "gfx/textures/texture.h"

namespace {

TEST(DeviceOptions, StartOptionsReachTheDevice)
{
    const struct {
        bool vanilla, alternate_sync;
        uint32_t info_flags;
        bool presents_in_sync;
    } cases[] = {
        {false, false, 0, false},
        {true, false, 0, false},
        {false, true, 0, true},           // alternate sync presents at the blank without the vsync flag
        {false, false, kInfoVSync, true},
        {true, true, kInfoVSync, true},
    };
    Graphics_SetHeadlessRecording(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.vanilla) + std::to_string(c.alternate_sync) + std::to_string(c.info_flags));
        GraphicsStartOptions options;
        options.headless = true;
        options.vanilla = c.vanilla;
        options.alternate_sync = c.alternate_sync;
        options.info_flags = c.info_flags;
        std::string error;
        ASSERT_TRUE(Graphics_Start(options, &error)) << error;
        EXPECT_EQ(GR_Graphics().vanilla, c.vanilla);
        EXPECT_EQ(GR_Graphics().alternate_sync, c.alternate_sync);
        auto* fake = static_cast<FakeDevice*>(GR_Device());
        EXPECT_EQ(fake->present_params.vsync, c.presents_in_sync);
        EXPECT_EQ(GR_Graphics().present.vsync, c.presents_in_sync);
        Graphics_Stop();
    }
    Graphics_SetHeadlessRecording(false);
}

using DeviceOptionsFake = FakeGraphics;

TEST_F(DeviceOptionsFake, VanillaKeepsRealClearsOnARendererNamedIntel)
{
    const struct {
        const char* renderer;
        bool vanilla;
        bool manual_clears;
    } cases[] = {
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false, true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true, false},
        {"INTEL HD 4000", false, true},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.renderer) + (c.vanilla ? " vanilla" : ""));
        GraphicsDevice& gd = GR_Graphics();
        gd.manual_clears = gd.batch_workaround = false;
        gd.vanilla = c.vanilla;
        gd.adapters.assign(1, AdapterInfo{});
        gd.adapters[0].description = c.renderer;
        GR_D3D_DetectManualClears();
        EXPECT_EQ(gd.manual_clears, c.manual_clears);
        EXPECT_EQ(gd.batch_workaround, c.manual_clears);
    }
}

// A clock the test moves: sleeps and the polling pump advance it.
int64_t g_now = 0;

TEST_F(DeviceOptionsFake, AlternateSyncPacesPresentsToTheFrameRate)
{
    Timing_SetClock([] { return g_now; });
    Timing_SetBlockingSleep([](int64_t ms) { g_now += ms * 1000; });
    Timing_SetMessagePump([] { ++g_now; });
    Timing_SetSleepMargin(0);
    const struct {
        bool alternate_sync, vsync;
        int pending_reset;
        int64_t period;  // between presents once settled
    } cases[] = {
        {true, true, 0, 33333},   // paced to 30 frames a second
        {true, false, 0, 33333},  // presents at the blank whatever the vsync: paced all the same
        {false, true, 0, 5000},   // the frame loop keeps the pace
        {true, true, 1, 33333},   // a reset due changes nothing
    };
    GraphicsDevice& gd = GR_Graphics();
    gd.adapters.assign(1, AdapterInfo{});
    gd.adapters[0].refresh = 60;
    GR_D3D_SetPacingRate(30);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.alternate_sync) + std::to_string(c.vsync) + std::to_string(c.pending_reset));
        Frame_Reset();
        GR_D3D_SetPacingRate(30);
        gd.alternate_sync = c.alternate_sync;
        gd.vsync = c.vsync;
        gd.pending_reset = c.pending_reset;
        g_now = 1000000;
        std::vector<int64_t> presents;
        for (int frame = 0; frame < 8; ++frame) {
            g_now += 5000;  // the frame's own work
            Start_Frame();
            End_Frame(true);
            presents.push_back(g_now);
        }
        for (size_t k = 4; k < presents.size(); ++k)
            EXPECT_NEAR(double(presents[k] - presents[k - 1]), double(c.period), 2.0) << k;
    }
    gd.pending_reset = 0;
    Timing_Reset();
}

TEST_F(DeviceOptionsFake, CompressionIsAskedForEncodedImagesOnly)
{
    const uint8_t rgba[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 9};
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(PNG_Encode(rgba, 2, 2, &png, &size));
    std::vector<uint8_t> raw(16 + sizeof rgba);
    std::memcpy(raw.data(), "RAW ", 4);
    const uint32_t header[3] = {2, 2, 0};
    std::memcpy(raw.data() + 4, header, 12);
    std::memcpy(raw.data() + 16, rgba, sizeof rgba);
    for (const bool on_demand : {false, true})
        for (const bool compress : {false, true}) {
            SCOPED_TRACE(std::string(on_demand ? "on demand" : "at once") + (compress ? ", compressed" : ""));
            Texture_SetOnDemand(on_demand);
            Texture_SetCompression(compress);
            fake->ClearLog();
            const int page = GR_Texture_CreateFromPage(png, uint32_t(size));
            GR_Texture_Preload(page);
            std::vector<uint8_t> block = raw;
            GR_Texture_Preload(GR_Texture_CreateFromPixels(2, 2, block.data(), uint32_t(block.size())));
            GR_Texture_Preload(GR_Texture_CreateFromPixels(2, 2, rgba, sizeof rgba));
            EXPECT_EQ(fake->Count("CreateTexture"), 3);
            EXPECT_EQ(fake->Count("CreateCompressedTexture"), compress ? 1 : 0);
        }
    Texture_SetOnDemand(false);
    Texture_SetCompression(false);
    MM_FREE(png);
}

}  // namespace
