// Rooms with layers and backgrounds with tile sets written from a manifest
// and read back, and the manifest mistakes the builder refuses.
#include "game_harness.h"

#include <stdexcept>

#include "core/memory/memory.h"
#include "draw/sprites/background.h"
#include "gfx/images/image_codecs.h"
#include "draw/sprites/data_chunks.h"
#include "draw/sprites/sprite.h"
#include "manifest.h"
#include "room/layer.h"
#include "room/room.h"
#include "room/room_table.h"

using namespace harness;

namespace {

// A folder holding one 1 x 1 image, "pixel.png", for the manifests to name.
struct ImageFolder {
    std::string dir;
    ImageFolder()
    {
        char pattern[] = "/tmp/layer_manifestXXXXXX";
        // mkdtemp replaces the X's inside the array itself, so the pattern must be a writable
        // array, and it holds the finished path once the call returns. If no folder can be made,
        // the image goes into the current one.
        dir = mkdtemp(pattern) != nullptr ? pattern : ".";
        const uint8_t pixel[4] = {200, 100, 50, 255};
        uint8_t* png = nullptr;
        size_t size = 0;
        if (PNG_Encode(pixel, 1, 1, &png, &size))
            if (FILE* f = std::fopen((dir + "/pixel.png").c_str(), "wb")) {
                std::fwrite(png, 1, size, f);
                std::fclose(f);
            }
        // The encoder hands its buffer to the caller, who releases it with MM_FREE whether or not
        // the file could be opened.
        MM_FREE(png);
    }
    ~ImageFolder()
    {
        // The image goes first, because remove takes away a folder only when it is empty.
        std::remove((dir + "/pixel.png").c_str());
        std::remove(dir.c_str());
    }
};

// Splices its arguments in as raw JSON: room_extra follows the room's name and background_extra
// the image's name, so a non-empty one must start with a comma. The two tests vary just these
// places and leave the rest of the manifest valid.
std::string Manifest(const std::string& room_extra, const std::string& header_version = "[2, 0, 0, 0]",
                     const std::string& background_extra = "")
{
    return R"({"header": {"name": "layers", "version": )" + header_version + R"(, "room_order": [0]},
  "sprites": [{"name": "spr_a", "frames": ["pixel.png"]}],
  "backgrounds": [{"name": "ts_a", "image": "pixel.png")" + background_extra + R"(}],
  "objects": [{"name": "obj_a"}],
  "rooms": [{"name": "room_a")" + room_extra + "}]}";
}

// With no id of its own a layer gets its position + 1, so these four are 1, 9, 3 and 4. The cells
// above 3 carry a high bit beside the tile number: 268435458 is 0x10000002, tile 2 with bit 28
// set. The middle instance names no layer.
const char* kLayers = R"(, "format": 2,
  "layers": [
    {"name": "sky", "type": "background", "depth": 300, "hspeed": -1.5,
     "background": {"sprite": "spr_a", "htiled": true, "colour": 2164195328}},
    {"name": "map", "id": 9, "type": "tilemap", "depth": 200,
     "tilemap": {"tile_set": "ts_a", "width": 3, "height": 2, "cells": [0, 1, 268435458, 3, 536870913, 1073741826]}},
    {"name": "props", "type": "assets", "depth": 100, "visible": false,
     "tiles": [{"x": 5, "y": 6, "sprite": "spr_a", "width": 4, "height": 3}],
     "sprites": [{"name": "lamp", "sprite": 0, "x": 7, "y": 8, "rotation": 90}]},
    {"name": "actors", "type": "instances"}
  ],
  "instances": [{"object": "obj_a", "layer": "actors", "id": 100010},
                {"object": "obj_a", "x": 3},
                {"object": "obj_a", "layer": "actors", "id": 100020}])";

// Writes the kind numbers without a separator, which reads clearly only while they have one digit:
// "47" is a sprite element followed by a tile element, "22" two instance elements.
std::string Kinds(const CLayer* layer)
{
    std::string text;
    for (const CLayerElement* e = layer->first; e != nullptr; e = e->next) text += std::to_string(e->kind);
    return text;
}

}  // namespace

using LayerManifestTest = GameTest;

TEST_F(LayerManifestTest, LayersAndTileSetsRoundTrip)
{
    ImageFolder images;
    // The frame table needs tile_count x frames_per_tile entries, here 3 x 2 = 6, two in a row for
    // each tile.
    const std::string tile_set = R"(, "tile_set": {"tile_width": 16, "tile_height": 8, "border_x": 1, "border_y": 2,
        "columns": 4, "tile_count": 3, "frames_per_tile": 2, "frame_time": 250000, "frame_table": [0, 0, 1, 2, 2, 1]})";
    std::vector<uint8_t> bytes = BuildDataFile(Manifest(kLayers, "[2, 0, 0, 0]", tile_set), images.dir);
    ResetAll();
    Room_InstallServices();
    Draw_RegisterChunkReaders();
    // The steps run in this order and stop at the first that fails, so the error printed belongs
    // to that step.
    ASSERT_TRUE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData())
        << LoadError_Text(GameData_Error());
    CRoom* r = Room_Get(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->format, 2);
    ASSERT_EQ(r->layers.count, 4);
    // The list ascends by depth, so following next gives actors, props (100), map (200) and sky
    // (300), the reverse of their order in the manifest.
    const CLayer* actors = r->layers.first;
    EXPECT_EQ(actors->name, "actors");
    EXPECT_EQ(actors->id, 4) << "a layer's id defaults to its position + 1";
    EXPECT_EQ(Kinds(actors), "22");
    // Listed in reverse file order: the second named instance first.
    EXPECT_EQ(static_cast<const CLayerInstanceElement*>(actors->first)->instance_id, 100020);

    const CLayer* props = actors->next;
    EXPECT_FALSE(props->visible);
    EXPECT_EQ(Kinds(props), "47");
    // The cast to a sprite element, and the one to a tile element below, rest on the kinds "47"
    // checked just before: the sprite stands first although the manifest gives the tile first.
    const auto* lamp = static_cast<const CLayerSpriteElement*>(props->first);
    EXPECT_EQ(lamp->name, "lamp");
    EXPECT_EQ(lamp->angle, 90.0f);
    const auto* tile = static_cast<const CLayerTileElement*>(props->last);
    EXPECT_EQ(tile->sprite, 0);
    EXPECT_EQ(tile->width, 4);
    EXPECT_EQ(tile->x, 5.0f);

    const CLayer* map = props->next;
    EXPECT_EQ(map->id, 9);
    const auto* tiles = static_cast<const CLayerTilemapElement*>(map->first);
    EXPECT_EQ(tiles->name, "map");
    EXPECT_EQ(tiles->tile_set, 0);
    EXPECT_EQ(tiles->width, 3);
    EXPECT_EQ(tiles->cells, (std::vector<uint32_t>{0, 1, 268435458u, 3, 536870913u, 1073741826u}));

    const CLayer* sky = map->next;
    EXPECT_EQ(sky->hspeed, -1.5f);
    const LayerBackground& b = static_cast<const CLayerBackgroundElement*>(sky->first)->data;
    EXPECT_TRUE(b.htiled);
    EXPECT_FALSE(b.vtiled);
    // The manifest's colour 2164195328 is 0x80FF0000: the low 24 bits become the blend and the top
    // byte, 128, the alpha of 128 / 255.
    EXPECT_EQ(b.blend, 0xFF0000u);
    EXPECT_NEAR(b.alpha, 128.0f / 255.0f, 1e-6);

    const CBackground* set = Background_Get(0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->tile_width, 16);
    EXPECT_EQ(set->tile_height, 8);
    EXPECT_EQ(set->border_y, 2);
    EXPECT_EQ(set->columns, 4);
    EXPECT_EQ(set->tile_count, 3);
    EXPECT_EQ(set->frames_per_tile, 2);
    EXPECT_EQ(set->frame_time, 250000);
    ASSERT_NE(set->frame_table, nullptr);
    // Entry 3 is tile 1 x 2 frames + frame 1, which the table sets to 2.
    EXPECT_EQ(set->frame_table[3], 2u);
    // The load filled the global sprite and background tables, so they are emptied before the next
    // test.
    Sprite_FreeAll();
    Background_FreeAll();
}

TEST_F(LayerManifestTest, MistakesAreRefusedWithTheirPlace)
{
    ImageFolder images;
    // One mistake for each manifest, with a fragment of the message it must give. For example a 2
    // x 2 tilemap with three cells must name the 4 cells expected, and a tile_count of 2 with no
    // frames_per_tile counts as one frame a tile, so 2 entries are expected.
    struct Case {
        std::string manifest;
        const char* message;
    };
    const Case cases[] = {
        {Manifest(R"(, "layers": [{"type": "instances"}])"), "layers need a room format of 2 or more"},
        {Manifest(R"(, "format": 2, "layers": [{"name": "a"}])"), "a layer needs a type"},
        {Manifest(R"(, "format": 2, "layers": [{"type": "clouds"}])"), "expected background, instances"},
        {Manifest(R"(, "format": 2, "layers": [{"type": 2, "id": 3}, {"type": 2, "id": 3}])"), "is used twice"},
        {Manifest(R"(, "format": 2, "layers": [{"type": "tilemap", "tiles": []}])"), "belongs to another layer type"},
        {Manifest(R"(, "format": 2, "layers": [{"type": "tilemap", "tilemap": {"tile_set": 0, "width": 2,
             "height": 2, "cells": [1, 2, 3]}}])"),
         "expected width x height = 4 cells"},
        {Manifest(R"(, "format": 2, "layers": [{"name": "m", "type": "tilemap", "tilemap": {"tile_set": 0}}],
             "instances": [{"object": 0, "layer": "m"}])"),
         "names no instance layer of the room"},
        {Manifest("", "[1, 0, 0, 0]", R"(, "tile_set": {"tile_width": 8})"), "tile sets need second-generation data"},
        {Manifest("", "[2, 0, 0, 0]", R"(, "tile_set": {"tile_count": 2, "frame_table": [0]})"),
         "expected tile_count x frames_per_tile = 2 entries"},
    };
    for (const Case& c : cases) {
        try {
            BuildDataFile(c.manifest, images.dir);
            ADD_FAILURE() << "accepted: " << c.manifest;
        } catch (const std::runtime_error& e) {
            // Only the fragment has to occur somewhere in the message, so the place the builder
            // adds around it may be worded freely.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}
