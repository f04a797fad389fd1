// Particle systems join the depth merge of first-generation rooms: at one
// depth the instance draws first, then the particles, then the tile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory/memory.h"
#include "core/maths/random.h"
#include "draw/sprites/background.h"
#include "draw/particles/particle_system.h"
#include "draw/particles/particle_type.h"
#include "draw/sprites/runner_images.h"
#include "draw/sprites/sprite.h"
#include "gfx/pipeline/batch.h"
#include "gfx/images/bitmap.h"
#include "gfx/images/embedded_image.h"
#include "gfx/fake/fake_device.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "room/room.h"
#include "room/room_draw.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/loop/run_state.h"

namespace {

// Draws whole frames of a small room on a recording fake device and checks the order in which
// textures were used. SetUp brings up the device, the embedded images and the particle textures,
// then makes an empty room current. The test fills that room with one sprite instance, one tile
// and one particle, and between frames changes only the particle system's depth. Draws are told
// apart by texture pointer alone, so the three things must not share a texture.
struct ParticleMergeTest : ::testing::Test {
    FakeDevice* fake = nullptr;
    CRoom* room = nullptr;
    std::vector<uint8_t> images;

    void SetUp() override
    {
        Run_ResetAll();
        RoomDraw_Reset();
        Graphics_ResetAll();
        Particle_FreeAll();
        // Chosen before GR_D3D_Init, because the cast to FakeDevice below holds only if the
        // recording backend was made.
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        std::string error;
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0, &error)) << error;
        fake = static_cast<FakeDevice*>(GR_Device());
        // Kept in a member so that the bytes handed over by pointer outlive SetUp, until TearDown
        // resets the registration.
        images = RunnerImage_BuildTable();
        ASSERT_TRUE(EmbeddedImage_Register(images.data(), images.size()));
        Particle_CreateTextures();
        Object_Init();
        room = new CRoom();
        room->width = 320;
        room->height = 240;
        Run_SetCurrentRoom(room);
    }
    void TearDown() override
    {
        // The room stops being current before it is deleted, so the run state is not left pointing
        // at freed memory. If an assertion in SetUp fails, gtest still runs this with a null room,
        // which delete accepts.
        Run_SetCurrentRoom(nullptr);
        delete room;
        Object_FreeAll();
        Sprite_FreeAll();
        Background_FreeAll();
        Particle_FreeAll();
        Particle_ForgetTextures();
        EmbeddedImage_Reset();
        RoomDraw_Reset();
        Run_ResetAll();
        GR_Shutdown();
        Graphics_ResetAll();
    }

    // The texture of each draw of one frame, in order.
    std::vector<const DeviceTexture*> Frame()
    {
        Start_Frame();
        // Cleared after Start_Frame and read before End_Frame, so the list holds only the draws
        // DrawRoom made.
        fake->ClearLog();
        fake->draws.clear();
        DrawRoom();
        std::vector<const DeviceTexture*> out;
        for (const FakeDraw& d : fake->draws) out.push_back(d.texture);
        End_Frame(false);
        return out;
    }
};

TEST_F(ParticleMergeTest, AtOneDepthTheInstanceThenTheParticlesThenTheTileDraw)
{
    auto* s = new CSprite;
    s->width = s->height = 4;
    s->frame_count = 1;
    s->bitmaps = {new CBitmap32(4, 4, 0x0000FF)};
    s->CreateTextures();
    s->BuildOwnEntries();
    s->ComputeRotationRadius();
    const int sprite = Sprite_Append(s, "spr_block");
    CInstance* instance = room->AddInstance(20, 20, Object_Add());
    instance->sprite_index = sprite;

    const int background = Background_AddEmpty();
    Background_Get(background)->CreateColour(8, 8, 0x00FF00, false);
    room->tiles = static_cast<RoomTile*>(MM_ALLOC(sizeof(RoomTile)));
    // MM_ALLOC gives raw storage, so a default tile is assigned before single fields are set. Its
    // depth stays at the default, as does the instance's.
    room->tiles[0] = RoomTile();
    room->tiles[0].x = 40;
    room->tiles[0].y = 40;
    room->tiles[0].background_index = background;
    room->tiles[0].width = room->tiles[0].height = 8;
    room->tile_count = room->tile_capacity = 1;

    const int32_t ps = Particle_SystemCreate(-1, true), t = Particle_TypeCreate();
    Particle_TypeShape(t, kShapeDisk);
    Particle_Create(ps, 60, 60, t, 1);

    const DeviceTexture* instance_texture = nullptr;
    {
        // The frame's draws: find the three by their textures.
        const std::vector<const DeviceTexture*> drawn = Frame();
        ASSERT_GE(drawn.size(), 3u);
        // Taken as the instance for now; the next frame bears it out, since it stays first when
        // the particles move.
        instance_texture = drawn[0];
        EXPECT_NE(drawn[1], drawn[0]);
        EXPECT_NE(drawn[2], drawn[1]);
        EXPECT_NE(drawn[2], drawn[0]);
    }
    // Moving the particles below the instance puts them after the tile.
    Particle_SystemDepth(ps, -1);
    const std::vector<const DeviceTexture*> lower = Frame();
    ASSERT_GE(lower.size(), 3u);
    EXPECT_EQ(lower[0], instance_texture);
    // At depth -1 the particles come last, which tells the two remaining textures apart: index 1
    // is the tile, index 2 the particle. Back at depth 0 these two must swap.
    const DeviceTexture* tile_texture = lower[1];
    const DeviceTexture* particle_texture = lower[2];
    // And at one depth the particles came between the two.
    Particle_SystemDepth(ps, 0);
    const std::vector<const DeviceTexture*> same = Frame();
    ASSERT_GE(same.size(), 3u);
    EXPECT_EQ(same[0], instance_texture);
    EXPECT_EQ(same[1], particle_texture);
    EXPECT_EQ(same[2], tile_texture);
    // Above everything they come first.
    Particle_SystemDepth(ps, 5);
    EXPECT_EQ(Frame()[0], particle_texture);
}

}  // namespace
