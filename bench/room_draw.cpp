// One frame of a first-generation room with 20,000 sprite instances that all
// use one sprite on one texture page, drawn by DrawRoom into the application
// surface and copied to the window: on OpenGL (offscreen, Mesa's software
// renderer unless a GPU driver is there) and on the recording fake (the
// pipeline's and batch's own cost). Reports draw calls per frame. The same
// for a large tilemap seen through one view.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "../tests/support/game_file.h"
#include "core/memory/memory.h"
#include "draw/sprites/data_chunks.h"
#include "draw/sprites/sprite.h"
#include "gfx/pipeline/batch.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/images/image_codecs.h"
#include "gfx/frame/startup.h"
#include "gfx/textures/surface.h"
#include "draw/sprites/background.h"
#include "room/camera.h"
#include "room/layer.h"
#include "room/room.h"
#include "room/room_draw.h"
#include "room/tilemap.h"
#include "runner/datafile/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/loop/run_state.h"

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

// The device a run draws on: the recording fake or OpenGL offscreen; false
// (the run skipped) when it cannot be had.
bool StartDevice(benchmark::State& state, bool opengl)
{
    std::string error;
    if (!opengl) {
        Graphics_ResetAll();
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        if (!GR_D3D_Init(nullptr, kWidth, kHeight, 0, &error)) {
            state.SkipWithError(error.c_str());
            return false;
        }
    } else {
        GraphicsStartOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.headless = true;
        if (!Graphics_Start(options, &error) || !Graphics_IsRendering()) {
            state.SkipWithError(("no OpenGL device: " + error).c_str());
            Graphics_Stop();
            return false;
        }
    }
    return true;
}

void run(benchmark::State& state, bool opengl)
{
    if (!StartDevice(state, opengl)) return;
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

// A second-generation room: one 256 x 256-cell tilemap of 16 x 16 tiles
// (4096 x 4096 pixels) seen through one 1024 x 768 view with its camera.
// Only the cells the view shows are emitted, in batch runs.
void run_tilemap(benchmark::State& state, bool opengl)
{
    if (!StartDevice(state, opengl)) return;
    Run_ResetAll();
    RoomDraw_Reset();
    Layer_ResetState();
    Camera_Manager().Clear();
    GR_Graphics().second_generation = true;
    const int tile_set = Background_AddEmpty();
    CBackground* b = Background_Get(tile_set);
    b->CreateColour(256, 256, 0x80C0FF, false);
    b->tile_width = b->tile_height = 16;
    b->columns = 16;
    b->tile_count = 256;
    auto* room = new CRoom();
    room->width = room->height = 256 * 16;
    room->views_enabled = true;
    room->show_colour = false;
    RoomView& view = room->views[0];
    view.visible = true;
    view.view_width = kWidth;
    view.view_height = kHeight;
    view.port_width = kWidth;
    view.port_height = kHeight;
    Camera_CreateDefault();
    CCamera* camera = Camera_Manager().CreateFromView(view);
    view.camera_id = camera->id;
    Run_SetCurrentRoom(room);
    CLayer* layer = Layer_Create(room, 0, "ground");
    auto* map = Layer_NewTilemapElement();
    map->tile_set = tile_set;
    map->width = map->height = 256;
    map->cells.resize(256 * 256);
    for (size_t k = 0; k < map->cells.size(); ++k)
        map->cells[k] = uint32_t(1 + k % 255) | (k % 7 == 0 ? kTileMirror : 0u) | (k % 11 == 0 ? kTileRotate : 0u);
    Layer_AddElement(room, layer, map, true);
    int64_t calls = 0, frames = 0;
    float x = 0.0f;
    for (auto _ : state) {
        // The camera pans, so the visible cells change every frame.
        x = x >= 3000.0f ? 0.0f : x + 7.0f;
        camera->view_x = x;
        camera->LookAt2D(x + kWidth / 2.0f, kHeight / 2.0f);
        Start_Frame();
        const int64_t before = GR_Batch_Stats().draw_calls;
        DrawRoom();
        GraphicsFlush();
        calls += GR_Batch_Stats().draw_calls - before;
        if (opengl) (void)GR_Draw_GetPixel(0, 0);
        End_Frame(false);
        ++frames;
    }
    state.counters["draw_calls_per_frame"] = frames ? double(calls) / double(frames) : 0.0;
    state.counters["cells"] = 256.0 * 256.0;
    Run_SetCurrentRoom(nullptr);
    delete room;
    Background_FreeAll();
    Camera_Manager().Clear();
    Layer_ResetState();
    Surface_FreeAll();
    RoomDraw_Reset();
    Run_ResetAll();
    GR_Graphics().second_generation = false;
    if (opengl) Graphics_Stop();
    else GR_Shutdown();
}

void BM_RoomDrawOpenGL(benchmark::State& state) { run(state, true); }
void BM_RoomDrawFake(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_RoomDrawOpenGL)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_RoomDrawFake)->Unit(benchmark::kMillisecond);

void BM_TilemapDrawOpenGL(benchmark::State& state) { run_tilemap(state, true); }
void BM_TilemapDrawFake(benchmark::State& state) { run_tilemap(state, false); }

BENCHMARK(BM_TilemapDrawOpenGL)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_TilemapDrawFake)->Unit(benchmark::kMillisecond);

}  // namespace
