// One frame of a first-generation room with 20,000 sprite instances that all
// use one sprite on one texture page, drawn by DrawRoom into the application
// surface and copied to the window: on OpenGL (offscreen, Mesa's software
// renderer unless a GPU driver is there) and on the recording fake (the
// pipeline's and batch's own cost). Reports draw calls per frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "../tests/support/game_file.h"
#include "core/memory.h"
#include "draw/data_chunks.h"
#include "draw/sprite.h"
#include "gfx/batch.h"
#include "gfx/frame.h"
#include "gfx/graphics_device.h"
#include "gfx/image_codecs.h"
#include "gfx/startup.h"
#include "gfx/surface.h"
#include "room/room.h"
#include "room/room_draw.h"
#include "runner/game_data.h"
#include "runner/game_header.h"
#include "runner/instance.h"
#include "runner/run_state.h"

namespace {

constexpr int kInstances = 20000;
constexpr int kWidth = 1024, kHeight = 768;

std::vector<uint8_t> BuildGame()
{
    std::vector<uint8_t> rgba(16 * 16 * 4);
    for (size_t i = 0; i < 16 * 16; ++i) {
        const uint8_t c[4] = {uint8_t(i), uint8_t(255 - i), 128, 255};
        std::memcpy(&rgba[i * 4], c, 4);
    }
    uint8_t* png = nullptr;
    size_t size = 0;
    PNG_Encode(rgba.data(), 16, 16, &png, &size);
    std::vector<uint8_t> image(png, png + size);
    MM_FREE(png);

    Assets a;
    SpriteSpec sprite;
    sprite.name = "dot";
    sprite.width = sprite.height = 16;
    sprite.box_right = sprite.box_bottom = 15;
    sprite.origin_x = sprite.origin_y = 8;
    sprite.frames = {a.pages.AddImage(image, 16, 16)};
    ObjectSpec object;
    object.name = "mover";
    object.sprite = 0;
    a.sprites = {sprite};
    a.objects = {object};
    return a.Build();
}

void run(benchmark::State& state, bool opengl)
{
    std::string error;
    if (!opengl) {
        Graphics_ResetAll();
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        if (!GR_D3D_Init(nullptr, kWidth, kHeight, 0, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    } else {
        GraphicsStartOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.headless = true;
        if (!Graphics_Start(options, &error) || !Graphics_IsRendering()) {
            state.SkipWithError(("no OpenGL device: " + error).c_str());
            Graphics_Stop();
            return;
        }
    }
    Run_ResetAll();
    RoomDraw_Reset();
    std::vector<uint8_t> file = BuildGame();
    Draw_RegisterChunkReaders();
    if (!GameData_LoadMemory(file.data(), file.size()) || !GameData_ReadHeader() || !LoadGameData()) {
        state.SkipWithError("the game data did not load");
        return;
    }
    auto* room = new CRoom();
    room->width = kWidth;
    room->height = kHeight;
    Run_SetCurrentRoom(room);
    for (int i = 0; i < kInstances; ++i) {
        CInstance* in = room->AddInstance(float(i * 37 % kWidth), float(i * 91 % kHeight), 0);
        in->image_speed = 0.0f;
        if (i % 4 == 0) in->SetImageAngle(float(i % 360));  // a quarter take the transformed draw
    }
    int64_t calls = 0, frames = 0;
    for (auto _ : state) {
        Start_Frame();
        const int64_t before = GR_Batch_Stats().draw_calls;
        DrawRoom();
        GraphicsFlush();
        calls += GR_Batch_Stats().draw_calls - before;
        if (opengl) (void)GR_Draw_GetPixel(0, 0);  // waits for the frame's drawing
        End_Frame(false);
        ++frames;
    }
    state.counters["draw_calls_per_frame"] = frames ? double(calls) / double(frames) : 0.0;
    state.counters["instances"] = kInstances;
    Run_SetCurrentRoom(nullptr);
    delete room;
    Surface_FreeAll();
    RoomDraw_Reset();
    Run_ResetAll();
    Sprite_FreeAll();
    DataChunks_Reset();
    GameData_Reset();
    if (opengl) Graphics_Stop();
    else GR_Shutdown();
}

void BM_RoomDrawOpenGL(benchmark::State& state) { run(state, true); }
void BM_RoomDrawFake(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_RoomDrawOpenGL)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_RoomDrawFake)->Unit(benchmark::kMillisecond);

}  // namespace
