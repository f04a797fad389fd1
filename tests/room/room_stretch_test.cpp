// A background slot with the stretch word set is scaled to the room when the
// room is read: a 200 x 100 background in a 1024 x 768 room.
#include "game_harness.h"

#include <cstring>

#include "../support/game_file.h"
#include "core/memory/memory.h"
#include "draw/sprites/data_chunks.h"
#include "gfx/images/image_codecs.h"
#include "room/room.h"
#include "room/room_table.h"

using namespace harness;

namespace {

using RoomStretchTest = GameTest;

// Nothing but the load is exercised: no frame runs, so the scales must already be set when the
// ROOM data has been read.
TEST_F(RoomStretchTest, StretchedSlotsScaleToTheRoom)
{
    std::vector<uint8_t> rgba(200 * 100 * 4, 0xFF);
    uint8_t* png = nullptr;
    size_t size = 0;
    PNG_Encode(rgba.data(), 200, 100, &png, &size);
    // The vector takes its own copy, so the encoder's buffer can be released straight away with
    // MM_FREE.
    std::vector<uint8_t> image(png, png + size);
    MM_FREE(png);

    Assets a;
    BackgroundSpec back;
    back.name = "bg_wide";
    back.entry = a.pages.AddImage(image, 200, 100);
    a.backgrounds = {back};
    RoomSpec room;
    room.name = "room";
    room.width = 1024;
    room.height = 768;
    RoomSpec::Background stretched;
    stretched.visible = true;
    stretched.background = 0;
    stretched.stretch = true;
    RoomSpec::Background plain = stretched;
    plain.stretch = false;
    RoomSpec::Background missing = stretched;
    // The game has a single background, index 0, so 7 names nothing and there is no size to divide
    // the room by.
    missing.background = 7;
    room.backgrounds = {stretched, plain, missing};
    a.rooms = {room};
    std::vector<uint8_t> bytes = a.Build();

    ResetAll();
    Room_InstallServices();
    Draw_RegisterChunkReaders();
    GameData_Hooks().get_game_data = nullptr;
    ASSERT_TRUE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData());
    const CRoom* r = Room_Get(0);
    ASSERT_NE(r, nullptr);
    // Each axis has its own factor, room size over background size: 1024 / 200 = 5.12 and 768 /
    // 100 = 7.68, so the picture's proportions are not kept.
    EXPECT_FLOAT_EQ(r->backgrounds[0].xscale, 5.12f);
    EXPECT_FLOAT_EQ(r->backgrounds[0].yscale, 7.68f);
    EXPECT_EQ(r->backgrounds[1].xscale, 1.0f) << "not stretched";
    EXPECT_EQ(r->backgrounds[2].xscale, 1.0f) << "no such background";
}

}  // namespace
