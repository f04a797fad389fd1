// Loading a data file of 1,000 sprites, 1,000 objects and 100 rooms from
// memory through the runner's reader and the sprite, texture, object and room
// chunk readers (the recording fake stands in for the graphics device).
// Reports the file size; the tear-down between loads is not timed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../tests/support/game_file.h"
#include "allocation_count.h"
#include "core/memory/memory.h"
#include "draw/sprites/data_chunks.h"
#include "draw/sprites/sprite.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/images/image_codecs.h"
#include "room/room_switch.h"
#include "room/room_table.h"
#include "runner/datafile/data_reader.h"
#include "runner/datafile/game_data.h"
#include "runner/instances/object.h"
#include "runner/loop/run_state.h"

namespace {

// BuildGame writes one complete data file in memory, and the benchmark loads those same bytes
// again in each round. A round installs the room services and chunk readers, runs the three load
// stages in order, checks the table sizes and then calls Unload, so that the next load starts from
// cleared tables. The graphics device is started once before the rounds and shut down after the
// last Unload.
constexpr int kSprites = 1000, kObjects = 1000, kRooms = 100, kInstancesPerRoom = 20;

std::vector<uint8_t> BuildGame()
{
    std::vector<uint8_t> rgba(16 * 16 * 4, 0xFF);
    uint8_t* png = nullptr;
    size_t size = 0;
    PNG_Encode(rgba.data(), 16, 16, &png, &size);
    // The encoder hands back its own buffer, so the bytes are copied out before MM_FREE releases
    // it.
    std::vector<uint8_t> image(png, png + size);
    MM_FREE(png);

    TexturePageWriter pages;
    // All sprites share this one page entry, twice each as two frames, so the load is weighted
    // towards table entries and not image data.
    const int entry = pages.AddImage(image, 16, 16);
    std::vector<std::optional<SpriteSpec>> sprites;
    for (int i = 0; i < kSprites; ++i) {
        SpriteSpec s;
        s.name = "spr_" + std::to_string(i);
        s.width = s.height = 16;
        s.box_right = s.box_bottom = 15;
        s.frames = {entry, entry};
        sprites.push_back(s);
    }
    std::vector<std::optional<ObjectSpec>> objects;
    for (int i = 0; i < kObjects; ++i) {
        ObjectSpec o;
        o.name = "obj_" + std::to_string(i);
        o.sprite = i % kSprites;
        o.depth = i % 7;
        objects.push_back(o);
    }
    HeaderSpec header;
    std::vector<std::optional<RoomSpec>> rooms;
    // Instance ids run on across rooms, from 100000 to 101999 for the 2,000 instances, so no two
    // rooms share one.
    int32_t id = 100000;
    for (int r = 0; r < kRooms; ++r) {
        RoomSpec room;
        room.name = "room_" + std::to_string(r);
        room.views_enabled = true;
        room.views.resize(1);
        room.views[0].visible = true;
        for (int k = 0; k < kInstancesPerRoom; ++k) {
            RoomSpec::Instance in;
            in.x = k * 31 % 640;
            in.y = k * 17 % 480;
            // Carries on through the objects from room to room: room 1 starts at object 20, and
            // room 50 wraps from 1000 back to 0, so each object is placed twice.
            in.object = (r * kInstancesPerRoom + k) % kObjects;
            in.id = id++;
            room.instances.push_back(in);
        }
        rooms.push_back(room);
        header.room_order.push_back(r);
    }

    DataFileWriter w;
    // Written only after the room loop, which fills header.room_order. The object and room writers
    // below take their bytecode version from this same header, so the layouts agree.
    WriteHeaderChunk(w, header);
    WriteOptionsChunk(w, OptionsSpec{});
    WriteLanguageChunk(w, LanguageSpec{});
    for (uint32_t tag : {tags::EXTN, tags::SOND, tags::AGRP}) WriteEmptyAssetChunk(w, tag);
    WriteSpriteChunk(w, sprites, pages, false);
    WriteEmptyAssetChunk(w, tags::BGND);
    for (uint32_t tag : {tags::PATH, tags::SCPT, tags::GLOB, tags::SHDR, tags::FONT, tags::TMLN})
        WriteEmptyAssetChunk(w, tag);
    WriteObjectChunk(w, objects, header.bytecode_version);
    WriteRoomChunk(w, rooms, header.bytecode_version);
    w.EmptyChunk(tags::DAFL);
    pages.WriteTPAG(w);
    w.EmptyChunk(tags::CODE);
    w.EmptyChunk(tags::VARI);
    w.EmptyChunk(tags::FUNC);
    w.WriteStrings();
    pages.WriteTXTR(w, false);
    WriteEmptyAssetChunk(w, tags::AUDO);
    return w.Finish();
}

// Runs after each good load and once more after the loop, so it must also work on tables that are
// already empty or, after a failed load, partly filled.
void Unload()
{
    Room_FreeAll();
    Object_FreeAll();
    Sprite_FreeAll();
    DataChunks_Reset();
    GameData_Reset();
    Run_ResetAll();
}

void BM_LoadGame1000Sprites1000Objects100Rooms(benchmark::State& state)
{
    const std::vector<uint8_t> file = BuildGame();
    Graphics_ResetAll();
    GR_Graphics().backend = GraphicsBackend::kRecordingFake;
    std::string error;
    if (!GR_D3D_Init(nullptr, 640, 480, 0, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Run_ResetAll();
    long long allocations = 0;
    for (auto _ : state) {
        // Taken before the services and readers are installed, so their heap calls count as part
        // of a load, just as their time does.
        const long long before = Bench_Allocations();
        Room_InstallServices();
        Draw_RegisterChunkReaders();
        // The stages stop at the first failure. SkipWithError only marks the run as failed, so the
        // break is what leaves the loop.
        if (!GameData_LoadMemory(file.data(), file.size()) || !GameData_ReadHeader() || !LoadGameData()) {
            state.SkipWithError(LoadError_Text(GameData_Error()).c_str());
            break;
        }
        // Added up before the pause, which keeps the heap calls of the checks and of Unload out of
        // the total.
        allocations += Bench_Allocations() - before;
        state.PauseTiming();
        // Guards the timing against a load that reports success but leaves entries out.
        if (Sprite_Count() != kSprites || Object_Count() != kObjects || Room_Count() != kRooms) {
            state.SkipWithError("the loaded tables do not match the file");
            state.ResumeTiming();
            break;
        }
        Unload();
        state.ResumeTiming();
    }
    // Clears what a failed round left behind, while the graphics device is still up.
    Unload();
    GR_Shutdown();
    Graphics_ResetAll();
    // The allocation counter below is an average per load, left out when heap calls are not being
    // counted or no round ran, which also avoids dividing by zero.
    state.counters["file_bytes"] = double(file.size());
    // Heap calls of one load (the tear-down between loads not counted).
    if (Bench_CountsAllocations() && state.iterations() > 0)
        state.counters["allocations"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_LoadGame1000Sprites1000Objects100Rooms)->Unit(benchmark::kMillisecond);

}  // namespace
