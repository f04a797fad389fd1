// The tile datum, tilemap and tile element built-ins: every name with its
// default and wrong-count text, datum bits, writes at the tile-count
// boundary and under the masks, pixel to cell, tile element fields and
// destruction by id.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "builtin_fixture.h"
#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/rvalue.h"
#include "core/values/rvalue_array.h"
#include "draw/sprites/background.h"
#include "room/builtins/builtins_layer_args.h"
#include "room/builtins/builtins_tilemap.h"
#include "room/scene/layer.h"
#include "room/scene/room.h"
#include "room/scene/tilemap.h"
#include "runner/instances/run_state.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Calls the tile and tilemap built-ins by name, as a script would, and checks their answers
// together with what they leave on a layer. Prepare registers the functions and makes a tile set
// of five tiles, which bounds the indices a write accepts; SetUp adds the layer once the base
// fixture has run, because it needs the room. The tests mostly go through Real, which packs plain
// numbers into arguments and unpacks a numeric answer, and they find refusals in g_builtin_errors
// or in the captured log.
struct TilemapBuiltinsTest : BuiltinRoomTest {
    CLayer* layer = nullptr;
    int tile_set = -1;

    void SetUp() override
    {
        BuiltinRoomTest::SetUp();
        layer = Layer_Create(room, 0, "Ground");
        // A layer offset other than zero makes the pixel tests fail if a lookup forgets to add it
        // to the tilemap's own x.
        layer->x = 100.0f;
    }
    void Prepare() override
    {
        Layer_ResetState();
        Tilemap_RegisterFunctions();
        tile_set = Background_AddEmpty();
        CBackground* b = Background_Get(tile_set);
        // Width and height differ, so mixing up the axes shows: a 4 by 3 tilemap covers 64 by 24
        // pixels.
        b->tile_width = 16;
        b->tile_height = 8;
        b->columns = 5;
        // Indices 0 to 4 are valid, and 5 is the first one out of range.
        b->tile_count = 5;
    }
    void Release() override
    {
        Background_FreeAll();
        Layer_ResetState();
    }

    // Tile datum built-ins answer bools too.
    double Real(const char* name, std::vector<double> args)
    {
        const RValue r = Call(name, RealArgs(args));
        // An answer of another kind becomes -12345, which no test expects, so it fails the
        // comparison instead of passing as a number.
        return r.kind == VALUE_REAL || r.kind == VALUE_BOOL ? r.val : -12345.0;
    }
    // A 4 x 3 tilemap at (20, 0) on the layer (so its cells start at x 120).
    int32_t Tilemap()
    {
        return int32_t(Real("layer_tilemap_create", {double(layer->id), 20, 0, double(tile_set), 4, 3}));
    }
    CLayerTilemapElement* Element(int32_t id)
    {
        return static_cast<CLayerTilemapElement*>(Layer_GetElementByID(room, id, nullptr));
    }
};

TEST_F(TilemapBuiltinsTest, EveryNameAnswersItsDefaultOnAWrongCount)
{
    size_t count = 0;
    const LayerBuiltin* table = Tilemap_Builtins(&count);
    ASSERT_EQ(count, 59u);
    // The registry holds exactly as many functions as the table, so every row was registered and
    // nothing else was.
    EXPECT_EQ(Builtin_Count(), 59);
    for (size_t k = 0; k < count; ++k) {
        const std::string name = table[k].name;
        if (name == "tilemap_get_global_mask") continue;  // takes no count test
        // Cleared for each name, so that the size check below counts the reports of this one call.
        g_builtin_errors.clear();
        // layer_tile_exists accepts one or two arguments, so three is the first count above its
        // range.
        const int wrong = name == "layer_tile_exists" ? 3 : table[k].argc + 1;
        RValue r = Call(table[k].name, std::vector<RValue>(size_t(wrong), RValue_MakeReal(0)));
        double expected_default = -1.0;
        if (name == "tilemap_set" || name == "tilemap_set_at_pixel") expected_default = 0.0;
        if (name == "layer_tilemap_exists" || name == "layer_tile_exists") expected_default = 0.0;
        EXPECT_EQ(r.val, expected_default) << name;
        std::string message = name + "() - wrong number of arguments";
        // The wording differs by family and is pinned as it stands: tile_get_index, for one,
        // reports itself as tilemap_tile_get_index().
        if (name.rfind("tile_get_", 0) == 0) message = "tilemap_" + message;
        if (name == "tilemap_set") message += "\n";
        if (name == "layer_tile_exists") message = "layer_tile_exists() - takes one or two parameters";
        // The remaining layer_tile_ names put the function name in quotes, so layer_tile_get_x is
        // reported as "layer_tile_get_x"().
        const bool quoted = name.rfind("layer_tile_", 0) == 0 && name != "layer_tile_exists" &&
                            name != "layer_tile_create" && name != "layer_tile_destroy" &&
                            name != "layer_tile_region" && name != "layer_tile_get_region";
        if (quoted) message = "\"" + name + "\"() - wrong number of arguments";
        ASSERT_EQ(g_builtin_errors.size(), 1u) << name;
        // A substring search, so the report may carry more text around the message.
        EXPECT_NE(g_builtin_errors[0].find(message), std::string::npos) << name << ": " << g_builtin_errors[0];
    }
    // Nothing was made by the wrong calls.
    EXPECT_EQ(layer->element_count, 0);
}

TEST_F(TilemapBuiltinsTest, TileDatumBits)
{
    const double mirror = double(kTileMirror), all_flags = double(kTileMirror | kTileFlip | kTileRotate);
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    // Setting an index replaces the index bits and keeps the flags: mirror + 5 given index 7
    // becomes mirror + 7. A flag is switched on only above one half, so 0.5 clears flip while 0.6
    // sets it.
    const Case cases[] = {
        {"tile_set_index", {mirror + 5, 7}, mirror + 7},
        {"tile_set_index", {0, 0x80000}, 0x80000},  // the index is not masked
        {"tile_set_empty", {mirror + 5}, mirror},
        {"tile_get_index", {all_flags + 3}, 3},
        {"tile_get_rotate", {all_flags + 3}, 1},
        {"tile_get_flip", {all_flags + 3}, 1},
        {"tile_get_mirror", {all_flags + 3}, 1},
        {"tile_get_mirror", {3}, 0},
        {"tile_get_empty", {mirror}, 1},
        {"tile_get_empty", {1}, 0},
        {"tile_set_flip", {double(kTileFlip) + 2, 0.5}, 2},
        {"tile_set_flip", {2, 0.6}, double(kTileFlip) + 2},
        {"tile_set_rotate", {2, 1}, double(kTileRotate) + 2},
    };
    for (const Case& c : cases) EXPECT_EQ(Real(c.name, c.args), c.expected) << c.name;
    // Bit 31 comes back as a negative 32-bit value.
    EXPECT_EQ(Real("tile_set_index", {-1, 0}), double(int32_t(0xFFF80000u)));
}

TEST_F(TilemapBuiltinsTest, SetChecksTheMaskedIndexAgainstTheTileCount)
{
    LogCapture log;
    const int32_t id = Tilemap();
    ASSERT_GE(id, 0);
    EXPECT_EQ(Real("tilemap_set", {double(id), 5, 1, 1}), 0.0);  // masked index = tile count
    EXPECT_NE(log.Text().find("tilemap_set() - tile index outside tile set size\n"), std::string::npos);
    // Index 4 is the last tile of the five, so it is written and can be read back.
    EXPECT_EQ(Real("tilemap_set", {double(id), 4, 1, 1}), 1.0);
    EXPECT_EQ(Real("tilemap_get", {double(id), 1, 1}), 4.0);
    EXPECT_EQ(Real("tilemap_set", {double(id), 4, 4, 0}), 0.0);  // outside the grid: silent
    EXPECT_EQ(Real("tilemap_get", {double(id), 4, 0}), -1.0);

    // Under the global mask 0x7 datum 9 is index 1: written whole.
    Real("tilemap_set_global_mask", {7});
    EXPECT_EQ(Real("tilemap_get_global_mask", {}), 7.0);
    // The check looks at 9 & 7 = 1, which is below 5, yet the cell keeps the whole datum, as the
    // read of 9 shows.
    EXPECT_EQ(Real("tilemap_set", {double(id), 9, 2, 2}), 1.0);
    EXPECT_EQ(Real("tilemap_get", {double(id), 2, 2}), 9.0);
    // Back to the full mask, so that masking plays no part in the writes that follow.
    Real("tilemap_set_global_mask", {double(kTileMaskAll)});

    // Without a tile set there is nothing to check against.
    Real("tilemap_tileset", {double(id), 99});
    EXPECT_EQ(Real("tilemap_set", {double(id), 1000, 0, 0}), 1.0);
    EXPECT_EQ(Real("tilemap_get", {double(id), 0, 0}), 1000.0);

    // A tilemap made 0 by 0 keeps no cells.
    const int32_t empty = int32_t(Real("layer_tilemap_create", {double(layer->id), 0, 0, double(tile_set), 0, 0}));
    ASSERT_GE(empty, 0);
    EXPECT_EQ(Real("tilemap_set", {double(empty), 1, 0, 0}), 0.0);
    EXPECT_NE(log.Text().find("tilemap_set() - tilemap is 0 by 0, not setting anything\n"), std::string::npos);
}

TEST_F(TilemapBuiltinsTest, PixelToCellStopsAtTheTilemapsFarEdge)
{
    const int32_t id = Tilemap();  // cells from x 120 to 184, y 0 to 24
    struct Case {
        const char* name;
        double x, y;
        double column, row;
    };
    // Cells are found from the distance to x 120: 183.99 is 63.99 pixels in, and divided by 16
    // that falls in column 3, while 184 gives exactly 4, one past the last. The points at 119.5
    // and -0.01 lie less than a pixel outside, where rounding toward zero would wrongly give cell
    // 0. A miss on one axis makes both getters answer -1.
    const Case cases[] = {
        {"first cell", 120, 0, 0, 0},
        {"just below px = tile width x width", 183.99, 23.99, 3, 2},
        {"px = tile width x width", 184, 0, -1, -1},
        {"left of the tilemap", 119.5, 0, -1, -1},
        {"above the tilemap", 130, -0.01, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Real("tilemap_get_cell_x_at_pixel", {double(id), c.x, c.y}), c.column) << c.name;
        EXPECT_EQ(Real("tilemap_get_cell_y_at_pixel", {double(id), c.x, c.y}), c.row) << c.name;
    }
    EXPECT_EQ(Real("tilemap_set_at_pixel", {double(id), 3, 184, 0}), 0.0);
    EXPECT_EQ(Real("tilemap_set_at_pixel", {double(id), 3, 183.9, 0}), 1.0);
    EXPECT_EQ(Real("tilemap_get", {double(id), 3, 0}), 3.0);
    // 180 is 60 pixels in, so it falls in column 3, the cell just written.
    EXPECT_EQ(Real("tilemap_get_at_pixel", {double(id), 180, 1}), 3.0);
    // Pixels outside the grid are ordinary answers and raise no error.
    EXPECT_TRUE(g_builtin_errors.empty());
}

TEST_F(TilemapBuiltinsTest, CreateRefusesNegativeAndHugeSizes)
{
    LogCapture log;
    // Both large sizes come to 2^27 cells, twice the 2^26 of the size accepted below.
    const double cases[][2] = {{-1, 4}, {4, -1}, {65536, 2048}, {1 << 14, 1 << 13}};
    for (const auto& c : cases) {
        EXPECT_EQ(Real("layer_tilemap_create", {double(layer->id), 0, 0, double(tile_set), c[0], c[1]}), -1.0);
    }
    EXPECT_NE(log.Text().find("layer_tilemap_create() - invalid tilemap size\n"), std::string::npos);
    EXPECT_EQ(layer->element_count, 0);
    // The largest size allowed is made.
    EXPECT_GE(Real("layer_tilemap_create", {double(layer->id), 0, 0, double(tile_set), 1 << 13, 1 << 13}), 0.0);
    // A missing layer.
    EXPECT_EQ(Real("layer_tilemap_create", {999, 0, 0, double(tile_set), 1, 1}), -1.0);
    EXPECT_NE(log.Text().find("layer_tilemap_create() - could not find specified layer in current room\n"),
              std::string::npos);
}

TEST_F(TilemapBuiltinsTest, TileElementFieldsAndDestructionById)
{
    const double tile = Real("layer_tile_create", {double(layer->id), 5, 6, 3, 1, 2, 16, 8});
    ASSERT_GE(tile, 0.0);
    // The fraction is dropped, not rounded: 255.9 is kept as 255.
    Real("layer_tile_blend", {tile, 255.9});
    EXPECT_EQ(Real("layer_tile_get_blend", {tile}), 255.0);
    // A colour takes the low 32 bits of its 64-bit conversion; one past
    // 64 bits converts as the machine's does (to 0 here), never undefined.
    for (const auto& [given, kept] : {std::pair{4294967295.0, 4294967295.0}, std::pair{-1.0, 4294967295.0},
                                      std::pair{1e20, 0.0}, std::pair{-3e38, 0.0}, std::pair{1e300, 0.0}}) {
        // -1 is all ones as a 64-bit integer, so its low 32 bits read back as 4294967295.
        Real("layer_tile_blend", {tile, given});
        EXPECT_EQ(Real("layer_tile_get_blend", {tile}), kept) << given;
    }
    Real("layer_tile_visible", {tile, 0.0});
    EXPECT_EQ(Real("layer_tile_get_visible", {tile}), 0.0);
    // Unlike the tile flags, visibility has no threshold at one half: 0.2 already counts as
    // visible.
    Real("layer_tile_visible", {tile, 0.2});
    EXPECT_EQ(Real("layer_tile_get_visible", {tile}), 1.0);
    EXPECT_EQ(Real("layer_tile_get_x", {tile}), 5.0);
    EXPECT_EQ(Real("layer_tile_get_xscale", {12345}), 1.0);  // missing tile: the getter's default
    RValue region = Call("layer_tile_get_region", {RValue_MakeReal(tile)});
    ASSERT_EQ(region.kind, VALUE_ARRAY);
    // The third element is the region's width, the 16 given as the seventh argument at creation.
    EXPECT_EQ(region.pArray->rows[0].elements[2].val, 16.0);

    // One argument: any element with the id; two: a tile on that layer.
    auto* sprite = new CLayerSpriteElement();
    const int32_t sprite_id = Layer_AddElement(room, layer, sprite, true);
    EXPECT_EQ(Real("layer_tile_exists", {double(sprite_id)}), 1.0);
    // The sprite is on this layer but is not a tile, so the two-argument form says no where the
    // one-argument form said yes.
    EXPECT_EQ(Real("layer_tile_exists", {double(layer->id), double(sprite_id)}), 0.0);
    EXPECT_EQ(Call("layer_tile_exists", {RValue_MakeReal(0), RValue_MakeReal(tile)}).val, 0.0);
    // A string names the layer, and "ground" finds "Ground", so the lookup ignores case.
    RValue name = RValue_MakeUndefined();
    RValue_SetString(&name, "ground");
    EXPECT_EQ(Call("layer_tile_exists", {name, RValue_MakeReal(tile)}).val, 1.0);

    // Destroying "a tilemap" by the id of a sprite removes the sprite.
    Real("layer_tilemap_destroy", {double(sprite_id)});
    EXPECT_EQ(Layer_GetElementByID(room, sprite_id, nullptr), nullptr);
    Real("layer_tile_destroy", {tile});
    // The sprite and the tile were the only elements, so the count returns to zero.
    EXPECT_EQ(layer->element_count, 0);
}

}  // namespace
