// A second-generation room built from a manifest by the data-file builder:
// a scrolling tiled background layer, a tilemap with mirrored, flipped and
// rotated cells, an asset layer of tiles and sprites, instances, and two
// views with ports side by side. Drawn here through the room draw pipeline
// on OpenGL, and by the runner program on the same file (its screenshot,
// saved by the room's own GUI-draw code); both are compared with
// tests/room/golden/layer_room.png (RUNNER_UPDATE_GOLDEN=1 rewrites it).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../support/child_process.h"
#include "../../support/golden.h"
#include "gfx/textures/surface.h"
#include "gfx/frame/window_map.h"
#include "runner/datafile/game_options.h"
#include "manifest.h"
#include "room/scene/camera.h"
#include "room/scene/layer.h"
#include "room/scene/room.h"
#include "room/scene/room_draw.h"
#include "room/scene/room_switch.h"
#include "room/scene/room_table.h"
#include "room/scene/room_views.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/run_state.h"
#include "room_gl_fixture.h"

namespace {

// A w x h image whose pixel colours come from `paint` (RGBA).
template <typename Paint>
void WriteImage(const std::filesystem::path& path, int w, int h, Paint paint)
{
    std::vector<uint8_t> rgba(size_t(w * h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = paint(x, y);
            for (int k = 0; k < 4; ++k) rgba[size_t(y * w + x) * 4 + size_t(k)] = uint8_t(c >> (24 - 8 * k));
        }
    const Bytes png = EncodePNG(rgba, w, h);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// The images the manifest names, written into `dir`.
void WriteImages(const std::filesystem::path& dir)
{
    // Sky: a blue gradient with one bright column, so the scroll shows.
    WriteImage(dir / "sky.png", 16, 16, [](int x, int y) {
        return x == 3 ? 0xC0E0FFFFu : uint32_t(20 + y * 6) << 24 | uint32_t(40 + y * 8) << 16 | 0x90FFu;
    });
    // Four 16 x 16 tiles: 0 empty, then an L in red, green and yellow on dark
    // ground, so that mirror, flip and rotation each look different.
    WriteImage(dir / "tiles.png", 64, 16, [](int x, int y) {
        const int tile = x / 16, tx = x % 16;
        if (tile == 0) return 0x00000000u;
        const uint32_t colours[] = {0, 0xE03030FFu, 0x30C040FFu, 0xE0D030FFu};
        const bool mark = (tx < 4 && y < 14) || (y >= 10 && y < 14 && tx < 12);
        return mark ? colours[tile] : 0x302820FFu;
    });
    // Hero: red, green, blue and white quadrants.
    WriteImage(dir / "hero.png", 16, 16, [](int x, int y) {
        const uint32_t colours[4] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFFFFFFu};
        return colours[(y < 8 ? 0 : 2) + (x < 8 ? 0 : 1)];
    });
}

// Cells of the 16 x 8 tilemap: a floor of two rows and a few marked cells.
std::string TilemapCells()
{
    constexpr uint32_t kMirror = 1u << 28, kFlip = 1u << 29, kRotate = 1u << 30;
    std::string text;
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 16; ++col) {
            uint32_t cell = 0;
            if (row >= 6) cell = 1 + uint32_t(col % 3);
            if (row == 6 && col % 4 == 1) cell |= kMirror;
            if (row == 7 && col % 4 == 2) cell |= kFlip;
            if (row == 6 && col % 4 == 3) cell |= kRotate;
            if (row == 2 && (col == 1 || col == 11)) cell = 3 | kMirror | kFlip;
            if (row == 3 && (col == 2 || col == 12)) cell = 2 | kRotate | kMirror;
            text += (text.empty() ? "" : ",") + std::to_string(cell);
        }
    return text;
}

// With `shot`, the shot object saves the screen in its GUI draw and ends the
// game (code for the runner program: this test registers no built-ins).
std::string Manifest(bool shot)
{
    const std::string shot_events =
        shot ? R"(, "events": [{"type": "draw", "number": 64, "code": "shot_gui"}])" : "";
    const std::string shot_code = shot ? R"(
  "code": [
    {"name": "shot_gui",
     "text": "push.s \"shot.png\"\nconv.s.v\ncall.i screen_save 1\npopz.v\ncall.i game_end 0\npopz.v\nexit.i\n"}
  ],)" : "";
    return R"({
  "header": {"name": "layer_room", "version": [2, 0, 0, 0], "window": {"width": 128, "height": 128},
             "room_order": [0]},
  "sprites": [
    {"name": "spr_sky", "frames": ["sky.png"]},
    {"name": "spr_hero", "frames": ["hero.png"], "origin": [8, 8], "bbox": [0, 0, 15, 15]}
  ],
  "backgrounds": [
    {"name": "ts_blocks", "image": "tiles.png",
     "tile_set": {"tile_width": 16, "tile_height": 16, "columns": 4, "tile_count": 4}}
  ],
  "objects": [
    {"name": "obj_hero", "sprite": "spr_hero"},
    {"name": "obj_shot")" + shot_events + R"(}
  ],)" + shot_code + R"(
  "rooms": [
    {"name": "room_layers", "width": 256, "height": 128, "colour": 2105376, "format": 2,
     "views_enabled": true,
     "views": [{"visible": true, "x": 0, "y": 0, "width": 64, "height": 128, "port_x": 0},
               {"visible": true, "x": 160, "y": 0, "width": 64, "height": 128, "port_x": 64}],
     "layers": [
       {"name": "sky", "type": "background", "depth": 300, "hspeed": -1,
        "background": {"sprite": "spr_sky", "htiled": true, "vtiled": true, "colour": 4294967295}},
       {"name": "blocks", "type": "tilemap", "depth": 200,
        "tilemap": {"tile_set": "ts_blocks", "width": 16, "height": 8, "cells": [)" +
           TilemapCells() + R"(]}},
       {"name": "props", "type": "assets", "depth": 100,
        "tiles": [{"x": 20, "y": 20, "sprite": "spr_hero", "left": 4, "top": 4, "width": 10, "height": 8},
                  {"x": 170, "y": 70, "sprite": "spr_hero", "left": 0, "top": 0, "width": 16, "height": 16,
                   "xscale": 2, "yscale": 1, "colour": 4286644223}],
        "sprites": [{"name": "turned", "sprite": "spr_hero", "x": 40, "y": 60, "rotation": 30, "xscale": 1.5},
                    {"name": "tinted", "sprite": "spr_hero", "x": 200, "y": 30, "colour": 4278255615}]},
       {"name": "actors", "type": "instances", "depth": 0}
     ],
     "instances": [
       {"object": "obj_hero", "x": 16, "y": 88, "layer": "actors"},
       {"object": "obj_hero", "x": 190, "y": 100, "layer": "actors", "angle": 45},
       {"object": "obj_hero", "x": 100, "y": 50, "layer": "actors"},
       {"object": "obj_shot", "x": 0, "y": 0, "layer": "actors"}
     ]}
  ]
})";
}

// Pixels of two PNG files differing as Golden_Compare counts them.
int PixelsOff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, std::string* why)
{
    int wa = 0, ha = 0, wb = 0, hb = 0;
    uint32_t* pa = Image_Decode(a.data(), a.size(), &wa, &ha);
    uint32_t* pb = Image_Decode(b.data(), b.size(), &wb, &hb);
    int off = -1;
    if (pa == nullptr || pb == nullptr || wa != wb || ha != hb) {
        *why = "sizes " + std::to_string(wa) + "x" + std::to_string(ha) + " and " + std::to_string(wb) + "x" +
               std::to_string(hb);
    } else {
        off = 0;
        for (size_t i = 0; i < size_t(wa) * size_t(ha); ++i)
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = int((pa[i] >> shift) & 255) - int((pb[i] >> shift) & 255);
                if (d > 3 || d < -3) {
                    ++off;
                    break;
                }
            }
    }
    MM_FREE(pa);
    MM_FREE(pb);
    return off;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class LayerRoomGolden : public RoomGLTest {
protected:
    void SetUp() override
    {
        RoomGLTest::SetUp();
        if (!started_) return;
        char pattern[] = "/tmp/layer_room_goldenXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        WriteImages(dir_);
        ResetRoomState();
        Layer_ResetState();
    }
    void TearDown() override
    {
        RoomGLTest::TearDown();
        Header_Settings().second_generation = false;
        GR_Graphics().second_generation = false;
        GR_Window_SetColour(0);  // the start-up black
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_;
};

TEST_F(LayerRoomGolden, ABuiltSecondGenerationRoomDrawsThroughItsLayersAndViews)
{
    const std::vector<uint8_t> bytes = BuildDataFile(Manifest(false), dir_.string());
    Room_InstallServices();
    ASSERT_TRUE(DrawTest::Load(bytes)) << DrawTest::Error();
    ASSERT_TRUE(Header_Settings().second_generation);
    GR_Graphics().second_generation = true;
    // The window colour from the options, as the runner's start-up sets it: it
    // shows through where the application surface is not opaque.
    GR_Window_SetColour(Options().window_colour);

    // The room starts as the runner starts it, and its layers take one step.
    room_ = new CRoom();
    room_->CopyFrom(Room_Get(0), true);
    Run_SetCurrentRoom(room_);
    Layer_PrepareRoom(room_);
    Room_SetScreenSizeFromViews(room_);
    Layer_UpdateRoom(room_);

    GL_DefaultState();
    Start_Frame();
    GR_D3D_Clear(0xFF000000u, 1.0f, CLEAR_TARGET | CLEAR_ZBUFFER);
    DrawRoom();
    GraphicsFlush();
    Golden_Compare(GOLDEN_DIR, "layer_room", kWindow);
    End_Frame(false);
}

TEST_F(LayerRoomGolden, TheRunnerProgramShowsTheSameRoom)
{
    const std::vector<uint8_t> bytes = BuildDataFile(Manifest(true), dir_.string());
    const std::filesystem::path data = dir_ / "layer_room.win", log = dir_ / "log.txt";
    std::ofstream(data, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string command = "XDG_DATA_HOME='" + dir_.string() + "' SDL_AUDIODRIVER=dummy " +
                                RUNNER_PROGRAM + " -game '" + data.string() + "' >'" + log.string() + "' 2>&1";
    // The X server refuses connections for a moment while it resets after its
    // last client left (other tests come and go): such a start is tried again.
    int status = 0;
    std::string text;
    for (int attempt = 0; attempt < 5; ++attempt) {
        status = child_process::Run(command, 60);
        std::ifstream in(log);
        text.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("no display is available") == std::string::npos) break;
        usleep(200000);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;

    std::filesystem::path shot;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_))
        if (entry.path().filename() == "shot.png") shot = entry.path();
    ASSERT_FALSE(shot.empty()) << "no screenshot saved\n" << text;
    std::string why;
    const int off = PixelsOff(ReadFile(shot), ReadFile(std::filesystem::path(GOLDEN_DIR) / "layer_room.png"), &why);
    EXPECT_GE(off, 0) << why;
    EXPECT_LE(off, 6) << off << " pixels differ";
}

}  // namespace
