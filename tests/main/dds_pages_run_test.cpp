// A game whose texture pages are DDS (DXT1, DXT5, uncompressed A8R8G8B8)
// beside a PNG one, built by the datafile writer from its manifest and
// started on the installed program. On the recording device every sprite
// the room draws samples a texture that holds its picture; on OpenGL (the
// virtual X screen; skipped without one) the sprites drawn from those pages
// show their pictures, DXT within its loss.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../support/builtin_call.h"
#include "../support/gl_fixture.h"
#include "../support/gl_screen.h"
#include "core/memory/memory.h"
#include "draw/assets/data_chunks.h"
#include "game_harness.h"
#include "gfx/device/graphics_device.h"
#include "gfx/fake/fake_device.h"
#include "gfx/images/image_codecs.h"
#include "gfx/startup/startup.h"
#include "gfx/textures/texture.h"
#include "headless_start.h"
#include "main/install.h"
#include "manifest.h"
#include "runner/instances/run_state.h"
#include "runner/loop/runner_main.h"

namespace {

// One texture page of the test game. The index into kPageCases serves as sprite, object, instance
// and texture page number alike, so one row ties together everything that is written and later
// compared.
struct PageCase {
    const char* format;  // the manifest's page_format
    int width, height;
    // The DXT pages need slack because their colours are stored in 5 or 6 bits a channel: a red of
    // 0x80 (128) becomes 16 of 31, which expands to 132, 4 off. The other two keep 8 bits and must
    // match exactly.
    int tolerance;  // per channel
};
// The order of the manifest's sprites and so of the pages.
const PageCase kPageCases[] = {{"dxt1", 8, 8, 4}, {"dxt5", 10, 6, 4}, {"argb", 7, 5, 0}, {"png", 6, 6, 0}};
constexpr int kScreen = 64;
constexpr int kDrawY = 8;
// A step of 16 keeps the sprites apart, as the widest is 10. The last starts at 48 and ends at 54,
// inside the 64 pixel screen.
int DrawX(size_t page) { return int(page) * 16; }

// Opaque flat 4 x 4 tiles, one a DXT block (kept within its colour
// rounding), a different pattern on every page.
std::vector<uint32_t> Picture(size_t page)
{
    // The tile's column, row and page number are added to choose the colour, so neighbouring tiles
    // differ. Pixel (9, 5) of page 1 gives 2 + 1 + 1 = 4, hence 0x808000.
    static const uint32_t kColours[] = {0xFF2040, 0x40FF20, 0x2040FF, 0xFFFFFF, 0x808000, 0x00C0C0};
    const PageCase& c = kPageCases[page];
    std::vector<uint32_t> out(size_t(c.width) * size_t(c.height));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            out[size_t(y) * size_t(c.width) + size_t(x)] = 0xFF000000u | kColours[(size_t(x / 4 + y / 4) + page) % 6];
    return out;
}

// Alpha, the top byte, is left out of the comparison. For 0xFF808000 and 0xFF848200 the
// differences are 4, 2 and 0, so the result is 4.
int WorstChannel(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int((a >> (c * 8)) & 0xFF) - int((b >> (c * 8)) & 0xFF)));
    return worst;
}

std::filesystem::path WriteDDSGame()
{
    // The process id keeps test processes running at the same time out of each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("dds_pages_run_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string sprites, objects, instances;
    for (size_t i = 0; i < std::size(kPageCases); ++i) {
        const PageCase& c = kPageCases[i];
        // The encoder is given bytes in the order R, G, B, A, while Picture packs 0xAARRGGBB:
        // 0xFFFF2040 becomes FF 20 40 FF.
        std::vector<uint8_t> rgba;
        for (uint32_t p : Picture(i))
            rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
        uint8_t* png = nullptr;
        size_t size = 0;
        EXPECT_TRUE(PNG_Encode(rgba.data(), c.width, c.height, &png, &size));
        const std::string file = std::string("page_") + c.format + ".png";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before BuildDataFile needs it.
        std::ofstream(dir / file, std::ios::binary).write(reinterpret_cast<const char*>(png), std::streamsize(size));
        MM_FREE(png);
        const std::string n = std::to_string(i);
        sprites += std::string(i ? "," : "") + R"({"name": "spr_)" + c.format + R"(", "frames": [")" + file +
                   R"("], "page_format": ")" + c.format + R"("})";
        // Object i shows sprite i, and the instance below refers to object i by the same number.
        objects += std::string(i ? "," : "") + R"({"name": "obj_)" + c.format + R"(", "sprite": )" + n + "}";
        instances += std::string(i ? "," : "") + R"({"object": )" + n + R"(, "x": )" + std::to_string(DrawX(i)) +
                     R"(, "y": )" + std::to_string(kDrawY) + "}";
    }
    const std::string manifest = R"({"header": {"name": "pages", "room_order": [0], "window": {"width": )" +
                                 std::to_string(kScreen) + R"(, "height": )" + std::to_string(kScreen) +
                                 R"(}}, "sprites": [)" + sprites + R"(], "objects": [)" + objects +
                                 R"(], "rooms": [{"name": "room_pages", "instances": [)" + instances + "]}]}";
    const std::vector<uint8_t> bytes = BuildDataFile(manifest, dir.string());
    std::ofstream(dir / "pages.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return dir;
}

// What StartHeadless returned. Both hooks below call it before their own work, so each test must
// assign it before Runner_Main.
FrameHook g_dds_installed = nullptr;
int g_dds_frame = 0;
bool g_dds_rendering = false;
// Per page: draws that sampled its texture, and the worst channel difference
// between its picture and what the device holds or shows (-1: not seen).
std::vector<int> g_dds_draws, g_dds_worst;

void SeeRecordedPages()
{
    if (g_dds_installed != nullptr) g_dds_installed();
    if (++g_dds_frame < 2) return;  // the first frame has drawn the room
    // The cast holds only while headless recording is on, which the test sets before it starts the
    // game.
    auto* fake = static_cast<FakeDevice*>(GR_Device());
    for (size_t i = 0; i < std::size(kPageCases); ++i) {
        const CTexture* t = GR_Texture_Get(TXTR_PageTexture(int(i)));
        // Skipping leaves the page at 0 draws and -1, which the test reports as failures.
        if (t == nullptr || t->device_texture == nullptr) continue;
        for (const FakeDraw& d : fake->draws)
            if (d.texture == t->device_texture) ++g_dds_draws[i];
        int w = 0, h = 0;
        const std::vector<uint32_t> texels = FakeDevice::TexturePixels(t->device_texture, &w, &h);
        const std::vector<uint32_t> picture = Picture(i);
        // The sizes must agree before texels are compared by index; otherwise the page stays at
        // -1.
        if (w != kPageCases[i].width || h != kPageCases[i].height || texels.size() != picture.size()) continue;
        g_dds_worst[i] = 0;
        for (size_t p = 0; p < picture.size(); ++p)
            g_dds_worst[i] = std::max(g_dds_worst[i], WorstChannel(texels[p], picture[p]));
    }
    Run_State().room_command = ROOM_COMMAND_END;
}

// Draws the sprites itself in a fresh scene instead of relying on what the room left on the
// screen.
void SeeDrawnPages()
{
    if (g_dds_installed != nullptr) g_dds_installed();
    if (++g_dds_frame < 2) return;
    // Set ahead of the early return, so the run also ends where nothing can be rendered.
    Run_State().room_command = ROOM_COMMAND_END;
    g_dds_rendering = Graphics_IsRendering();
    if (!g_dds_rendering) return;
    GL_BeginScene(kScreen, 0xFF000000u);
    for (size_t i = 0; i < std::size(kPageCases); ++i) CallBuiltin("draw_sprite", {double(i), 0, double(DrawX(i)), kDrawY});
    // The pixels are read before End_Frame, while the scene just drawn is still current.
    const std::vector<uint32_t> screen = GL_ReadScreen(kScreen, kScreen, kScreen);
    End_Frame(false);
    if (screen.size() != size_t(kScreen) * kScreen) return;
    for (size_t i = 0; i < std::size(kPageCases); ++i) {
        const std::vector<uint32_t> picture = Picture(i);
        // From here 0 means compared and equal. Pixel (9, 5) of page 1 is read at column 25, row
        // 13, which is screen index 857, and compared with picture index 59.
        g_dds_worst[i] = 0;
        for (int y = 0; y < kPageCases[i].height; ++y)
            for (int x = 0; x < kPageCases[i].width; ++x)
                g_dds_worst[i] = std::max(g_dds_worst[i],
                                          WorstChannel(screen[size_t(kDrawY + y) * kScreen + size_t(DrawX(i) + x)],
                                                       picture[size_t(y) * size_t(kPageCases[i].width) + size_t(x)]));
    }
}

struct DDSPagesRun : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override
    {
        harness::ResetAll();
        dir = WriteDDSGame();
        g_dds_frame = 0;
        g_dds_rendering = false;
        g_dds_draws.assign(std::size(kPageCases), 0);
        // -1 lets a page that was never compared be told from a perfect match, which is 0.
        g_dds_worst.assign(std::size(kPageCases), -1);
    }
    void TearDown() override
    {
        // Recording is switched off here so that it does not carry over into the OpenGL test.
        Graphics_SetHeadlessRecording(false);
        Runner_ResetInstalled();
        harness::ResetAll();
        std::filesystem::remove_all(dir);
    }
};

TEST_F(DDSPagesRun, TheRecordingDeviceSamplesEachPagesPicture)
{
    Graphics_SetHeadlessRecording(true);
    g_dds_installed = StartHeadless(dir / "pages.win", SeeRecordedPages);
    ASSERT_EQ(Runner_Main(), 0);
    for (size_t i = 0; i < std::size(kPageCases); ++i) {
        SCOPED_TRACE(kPageCases[i].format);
        EXPECT_GE(g_dds_draws[i], 1) << "the room drew the sprite from its page";
        // This lower bound is needed because -1 would pass the tolerance check below.
        EXPECT_GE(g_dds_worst[i], 0) << "the page became a texture of the picture's size";
        EXPECT_LE(g_dds_worst[i], kPageCases[i].tolerance);
    }
}

TEST_F(DDSPagesRun, OpenGLShowsEachPagesPicture)
{
    g_dds_installed = StartHeadless(dir / "pages.win", SeeDrawnPages);
    ASSERT_EQ(Runner_Main(), 0);
    // Only the frame hook learns whether a device renders, so the skip is decided after the run.
    if (!g_dds_rendering) GTEST_SKIP() << "no OpenGL device";
    for (size_t i = 0; i < std::size(kPageCases); ++i) {
        SCOPED_TRACE(kPageCases[i].format);
        EXPECT_GE(g_dds_worst[i], 0) << "the screen was read";
        EXPECT_LE(g_dds_worst[i], kPageCases[i].tolerance);
    }
}

}  // namespace
