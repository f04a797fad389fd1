// Second-generation drawing on the recording fake: tilemap cells culled to
// the visible rectangle and written as quads with their orientation flags,
// the colour fill of a background without a sprite, the default camera and
// a camera behind each view.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "draw/sprites/background.h"
#include "draw/gui/gui_space.h"
#include "draw/sprites/sprite.h"
#include "gfx/images/bitmap.h"
#include "gfx/pipeline/batch.h"
#include "gfx/fake/fake_device.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/startup/startup.h"
#include "gfx/textures/surface.h"
#include "gfx/frame/window_map.h"
#include "room/scene/camera.h"
#include "room/scene/layer.h"
#include "room/scene/layer_draw.h"
#include "room/scene/room.h"
#include "room/scene/room_draw.h"
#include "room/scene/tilemap.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"

namespace {

struct LayerDrawTest : ::testing::Test {
    FakeDevice* fake = nullptr;
    CRoom* room = nullptr;
    int tile_set = -1;

    void SetUp() override
    {
        Error_Reset();
        Run_ResetAll();
        RoomDraw_Reset();
        GuiSpace_Reset();
        Graphics_ResetAll();
        Layer_ResetState();
        Camera_Manager().Clear();
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        std::string error;
        ASSERT_TRUE(GR_D3D_Init(nullptr, 640, 480, 0, &error)) << error;
        GR_Graphics().second_generation = true;
        fake = static_cast<FakeDevice*>(GR_Device());
        // A 64 x 32 tile set of 16 x 16 tiles, four to a row.
        tile_set = Background_AddEmpty();
        CBackground* b = Background_Get(tile_set);
        b->CreateColour(64, 32, 0xFFFFFF, false);
        b->tile_width = b->tile_height = 16;
        b->columns = 4;
        b->tile_count = 8;
        room = new CRoom();
        room->width = 1000;
        room->height = 1000;
        Run_SetCurrentRoom(room);
    }
    void TearDown() override
    {
        Run_SetCurrentRoom(nullptr);
        delete room;
        Background_FreeAll();
        Camera_Manager().Clear();
        Layer_ResetState();
        Sprite_FreeAll();
        Surface_FreeAll();
        RoomDraw_Reset();
        Run_ResetAll();
        GR_Shutdown();
        Graphics_ResetAll();
        Error_Reset();
    }

    CLayerTilemapElement* Tilemap(int32_t width, int32_t height, std::vector<uint32_t> cells)
    {
        auto* e = new CLayerTilemapElement();
        e->tile_set = tile_set;
        e->width = width;
        e->height = height;
        e->cells = std::move(cells);
        return e;
    }

    // The textured vertices drawn since the log was cleared, in order.
    std::vector<VertexColourTex> Drawn() const
    {
        std::vector<VertexColourTex> out;
        for (const FakeDraw& d : fake->draws) {
            if (d.stride != sizeof(VertexColourTex)) continue;
            const size_t n = d.vertices.size() / sizeof(VertexColourTex);
            const size_t at = out.size();
            out.resize(at + n);
            std::memcpy(out.data() + at, d.vertices.data(), n * sizeof(VertexColourTex));
        }
        return out;
    }

    void DrawElement(const CLayerTilemapElement* e, VisibleRect vis, float x = 0.0f, float y = 0.0f)
    {
        fake->ClearLog();
        fake->draws.clear();
        Layer_DrawTilemapElement(vis, nullptr, e, x, y, 0.0f);
        GraphicsFlush();
    }
};

VisibleRect RectLayerDraw(int32_t l, int32_t t, int32_t r, int32_t b)
{
    VisibleRect v;
    v.left = l;
    v.top = t;
    v.right = r;
    v.bottom = b;
    return v;
}

TEST_F(LayerDrawTest, TilemapCellFlagsTurnTheTileCorners)
{
    // Tile 1 lies at u 0.25..0.5, v 0..0.5. Each quad is TL, TR, BL, TR, BR, BL.
    const float l = 0.25f, r = 0.5f, t = 0.0f, b = 0.5f;
    struct Case {
        const char* name;
        uint32_t flags;
        float tl[2], tr[2], bl[2], br[2];
    };
    const Case cases[] = {
        {"plain", 0, {l, t}, {r, t}, {l, b}, {r, b}},
        {"mirror", kTileMirror, {r, t}, {l, t}, {r, b}, {l, b}},
        {"flip", kTileFlip, {l, b}, {r, b}, {l, t}, {r, t}},
        {"mirror and flip: half a turn", kTileMirror | kTileFlip, {r, b}, {l, b}, {r, t}, {l, t}},
        // The tile's left column runs along the cell's top edge.
        {"rotate", kTileRotate, {l, b}, {l, t}, {r, b}, {r, t}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CLayerTilemapElement> e(Tilemap(1, 1, {1u | c.flags}));
        DrawElement(e.get(), RectLayerDraw(0, 0, 100, 100));
        const std::vector<VertexColourTex> v = Drawn();
        ASSERT_EQ(v.size(), 6u) << c.name;
        EXPECT_FLOAT_EQ(v[0].u, c.tl[0]) << c.name;
        EXPECT_FLOAT_EQ(v[0].v, c.tl[1]) << c.name;
        EXPECT_FLOAT_EQ(v[1].u, c.tr[0]) << c.name;
        EXPECT_FLOAT_EQ(v[1].v, c.tr[1]) << c.name;
        EXPECT_FLOAT_EQ(v[2].u, c.bl[0]) << c.name;
        EXPECT_FLOAT_EQ(v[2].v, c.bl[1]) << c.name;
        EXPECT_FLOAT_EQ(v[4].u, c.br[0]) << c.name;
        EXPECT_FLOAT_EQ(v[4].v, c.br[1]) << c.name;
        // Positions do not turn: the quad covers the cell.
        EXPECT_FLOAT_EQ(v[0].x, 0.0f);
        EXPECT_FLOAT_EQ(v[4].x, 16.0f);
        EXPECT_FLOAT_EQ(v[4].y, 16.0f);
        EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    }
}

TEST_F(LayerDrawTest, TilemapEmitsOnlyVisibleNonEmptyCells)
{
    struct Case {
        const char* name;
        VisibleRect vis;
        float x;
        size_t quads;
    };
    // 256 cells in one row, all tile 1; tiles 16 wide.
    const Case cases[] = {
        {"columns 0 to (100 + 16) / 16", RectLayerDraw(0, 0, 100, 10), 0.0f, 7},
        {"from (left - x) / 16", RectLayerDraw(160, 0, 200, 10), 0.0f, 3},
        {"map moved right", RectLayerDraw(0, 0, 100, 10), 50.0f, 4},
        {"left of the map", RectLayerDraw(-500, 0, -200, 10), 0.0f, 0},
        {"past the last column", RectLayerDraw(4090, 0, 5000, 10), 0.0f, 1},
        {"below the map", RectLayerDraw(0, 20, 100, 40), 0.0f, 0},
    };
    std::unique_ptr<CLayerTilemapElement> e(Tilemap(256, 1, std::vector<uint32_t>(256, 1u)));
    for (const Case& c : cases) {
        DrawElement(e.get(), c.vis, c.x);
        EXPECT_EQ(Drawn().size(), c.quads * 6) << c.name;
    }
    // Empty cells cost nothing.
    std::vector<uint32_t> sparse(256, 0u);
    sparse[3] = 2;
    std::unique_ptr<CLayerTilemapElement> s(Tilemap(256, 1, sparse));
    DrawElement(s.get(), RectLayerDraw(0, 0, 4096, 10));
    EXPECT_EQ(Drawn().size(), 6u);
}

// A tilemap a script moved far off: its visible cells are found, and their
// places reckoned, past int (a cell's place is column times tile width), and
// a place with no 64-bit value (1e30, NaN) draws nothing.
TEST_F(LayerDrawTest, TilemapsFarOffFindTheirCellsPastInt)
{
    CBackground* b = Background_Get(tile_set);
    b->tile_width = b->tile_height = 1 << 20;
    std::unique_ptr<CLayerTilemapElement> e(Tilemap(4096, 1, std::vector<uint32_t>(4096, 1u)));
    // Column 3814 of a map at -4e9 starts at -731,136 and covers the view.
    DrawElement(e.get(), RectLayerDraw(0, 0, 100, 10), -4.0e9f);
    const std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, -731136.0f);
    for (const float x : {1e30f, -1e30f, std::nanf(""), INFINITY}) {
        DrawElement(e.get(), RectLayerDraw(0, 0, 100, 10), x);
        EXPECT_TRUE(Drawn().empty()) << x;
        DrawElement(e.get(), RectLayerDraw(0, 0, 100, 10), 0.0f, x);
        EXPECT_TRUE(Drawn().empty()) << x;
    }
}

// A tile set's words as a data file may give them, at the ends of int: the
// spacing of its tiles (a size and two borders) passes int, taken in 64 bits.
TEST_F(LayerDrawTest, TileSetWordsAtTheEndsOfIntDrawWithoutFault)
{
    CBackground* b = Background_Get(tile_set);
    std::unique_ptr<CLayerTilemapElement> e(Tilemap(2, 1, {1u, 2u}));
    const int32_t sizes[][2] = {{INT32_MAX, INT32_MAX}, {16, INT32_MAX}, {16, INT32_MIN}, {INT32_MAX, INT32_MIN}};
    for (const auto& [size, border] : sizes) {
        b->tile_width = b->tile_height = size;
        b->border_x = b->border_y = border;
        DrawElement(e.get(), RectLayerDraw(0, 0, 100, 10));
        EXPECT_LE(Drawn().size(), 12u) << size << " " << border;
    }
}

TEST_F(LayerDrawTest, TilemapMasksCellsAndSkipsTilesOutsideTheFrameTable)
{
    // The element mask and the global mask both apply: 9 & 0x7 shows tile 1.
    std::unique_ptr<CLayerTilemapElement> e(Tilemap(1, 1, {9u}));
    Tilemap_SetGlobalMask(0x7);
    DrawElement(e.get(), RectLayerDraw(0, 0, 100, 100));
    std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].u, 0.25f);
    e->cells[0] = 8u;  // masked to 0: empty
    DrawElement(e.get(), RectLayerDraw(0, 0, 100, 100));
    EXPECT_TRUE(Drawn().empty());
    Tilemap_SetGlobalMask(kTileMaskAll);

    // A frame table maps tile x frames + frame; tiles past it draw nothing.
    const uint32_t table[] = {0, 0, 3, 2};  // tile 1 shows 3 at frame 0, 2 at frame 1
    CBackground* b = Background_Get(tile_set);
    b->frame_table = table;
    b->frames_per_tile = 2;
    b->tile_count = 2;
    e->cells[0] = 1u;
    e->animation_frame = 1.7f;
    DrawElement(e.get(), RectLayerDraw(0, 0, 100, 100));
    v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);  // tile 2
    e->cells[0] = 5u;
    DrawElement(e.get(), RectLayerDraw(0, 0, 100, 100));
    EXPECT_TRUE(Drawn().empty());
    b->frame_table = nullptr;
}

TEST_F(LayerDrawTest, DrawTileTakesTheFrameModuloAndTheGlobalMask)
{
    const uint32_t table[] = {0, 0, 0, 3, 2, 1};  // tile 1: frames 3, 2, 1
    CBackground* b = Background_Get(tile_set);
    b->frame_table = table;
    b->frames_per_tile = 3;
    b->tile_count = 2;
    fake->draws.clear();
    Tilemap_DrawTile(RectLayerDraw(0, 0, 100, 100), tile_set, 1u | kTileFlip, 4, 10.0f, 20.0f, 5.0f);
    GraphicsFlush();
    std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);  // frame 4 mod 3 = 1: tile 2
    EXPECT_FLOAT_EQ(v[0].v, 0.5f);  // flipped
    EXPECT_FLOAT_EQ(v[0].x, 10.0f);
    EXPECT_FLOAT_EQ(v[0].y, 20.0f);
    EXPECT_FLOAT_EQ(v[0].z, 5.0f);
    b->frame_table = nullptr;
}

// Image indices a script left past int (or NaN) on a layer's sprite and
// background, and a view whose edges span more than int: drawn, or not, but
// never through an int that does not hold them.
TEST_F(LayerDrawTest, LayerImageIndicesAndViewsPastIntDraw)
{
    auto* s = new CSprite;
    s->width = s->height = 4;
    s->frame_count = 2;
    s->bitmaps = {new CBitmap32(4, 4, 0x0000FF), new CBitmap32(4, 4, 0x00FF00)};
    s->CreateTextures();
    s->BuildOwnEntries();
    const int sprite = Sprite_Append(s, "spr_layer");
    CLayer* layer = Layer_Create(room, 100, "back");
    auto* back = new CLayerBackgroundElement();
    back->data.sprite = sprite;
    back->data.htiled = back->data.vtiled = true;
    Layer_AddElement(room, layer, back, true);
    auto* lamp = new CLayerSpriteElement();
    lamp->sprite = sprite;
    Layer_AddElement(room, layer, lamp, true);
    for (const float index : {1e10f, -1e10f, std::nanf(""), INFINITY}) {
        back->data.image_index = lamp->image_index = index;
        fake->draws.clear();
        Layer_DrawLayers(room, RectLayerDraw(0, 0, 64, 64));
        GraphicsFlush();
        EXPECT_FALSE(fake->draws.empty()) << index;
        Layer_DrawLayers(room, RectLayerDraw(INT32_MIN, INT32_MIN, 2000000000, 2000000000));
    }
}

TEST_F(LayerDrawTest, BackgroundWithoutSpriteFillsTheTargetWithItsColour)
{
    CLayer* layer = Layer_Create(room, 100, "back");
    auto* e = new CLayerBackgroundElement();
    e->data.sprite = -1;
    e->data.blend = 0x0000FF;
    e->data.alpha = 1.0f;
    Layer_AddElement(room, layer, e, true);
    fake->draws.clear();
    Layer_DrawLayers(room, RectLayerDraw(0, 0, 640, 480));
    ASSERT_EQ(fake->draws.size(), 1u);
    const FakeDraw& d = fake->draws[0];
    EXPECT_EQ(d.type, uint32_t(PT_TRIANGLESTRIP));
    ASSERT_EQ(d.vertices.size(), 4 * sizeof(VertexColour));
    VertexColour v[4];
    std::memcpy(v, d.vertices.data(), sizeof v);
    EXPECT_FLOAT_EQ(v[0].x, -1.0f);
    EXPECT_FLOAT_EQ(v[3].x, 1.0f);
    EXPECT_FLOAT_EQ(v[3].y, 1.0f);
    EXPECT_EQ(v[0].colour, 0xFFFF0000u);  // device ARGB of red
    // An invisible background draws nothing.
    e->data.visible = false;
    fake->draws.clear();
    Layer_DrawLayers(room, RectLayerDraw(0, 0, 640, 480));
    EXPECT_TRUE(fake->draws.empty());
}

TEST_F(LayerDrawTest, ForcedDepthAppliesToEveryLayer)
{
    CLayer* layer = Layer_Create(room, 100, "tiles");
    Layer_AddElement(room, layer, Tilemap(1, 1, {1u}), true);
    Layer_DrawSettings().force_depth = true;
    Layer_DrawSettings().forced_depth = -40.0f;
    fake->draws.clear();
    Layer_DrawLayers(room, RectLayerDraw(0, 0, 640, 480));
    std::vector<VertexColourTex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].z, -40.0f);
    Layer_DrawSettings().force_depth = false;
    fake->draws.clear();
    Layer_DrawLayers(room, RectLayerDraw(0, 0, 640, 480));
    v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].z, 100.0f);
}

TEST_F(LayerDrawTest, ParticleSystemElementsDrawThroughTheParticleHook)
{
    static std::vector<int32_t> drawn;
    drawn.clear();
    Layer_ParticleHooks().draw_system = [](int32_t system) { drawn.push_back(system); };
    CLayer* layer = Layer_Create(room, 0, "fx");
    auto* e = new CLayerParticleSystemElement();
    e->system = 7;
    Layer_AddElement(room, layer, e, true);
    Layer_DrawLayers(room, RectLayerDraw(0, 0, 640, 480));
    Layer_ParticleHooks().draw_system = nullptr;
    EXPECT_EQ(drawn, std::vector<int32_t>{7});
    // Without the hook the element is passed over.
    Layer_DrawLayers(room, RectLayerDraw(0, 0, 640, 480));
    EXPECT_EQ(drawn.size(), 1u);
}

TEST_F(LayerDrawTest, DefaultViewPointsTheDefaultCamera)
{
    // Without a default camera nothing happens.
    Room_SetDefaultView(10.0f, 20.0f, 300.0f, 200.0f, 0.0f);
    EXPECT_EQ(Camera_Manager().GetActiveCamera(), nullptr);

    Camera_CreateDefault();
    Room_SetDefaultView(10.0f, 20.0f, 300.0f, 200.0f, 0.0f);
    CCamera* c = Camera_GetDefault();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Camera_Manager().GetActiveCamera(), c);
    EXPECT_FLOAT_EQ(c->view_x, 10.0f);
    EXPECT_FLOAT_EQ(c->view_height, 200.0f);
    const VisibleRect& vis = GR_GetVisibleRect();
    // The visible rectangle widens to whole pixels on each side.
    EXPECT_EQ(vis.left, 9);
    EXPECT_EQ(vis.top, 19);
    EXPECT_EQ(vis.right, 310);
    EXPECT_EQ(vis.bottom, 220);
}

TEST_F(LayerDrawTest, EachViewDrawsThroughItsOwnCamera)
{
    Camera_CreateDefault();
    room->views_enabled = true;
    const float camera_x[2] = {0.0f, 900.0f};
    for (int v = 0; v < 2; ++v) {
        RoomView& view = room->views[v];
        view = RoomView();
        view.visible = true;
        view.view_x = 500.0f;  // the views' own rectangles are not used
        view.view_width = 320;
        view.view_height = 240;
        view.port_x = 320 * v;
        view.port_width = 320;
        view.port_height = 240;
        CCamera* c = Camera_Manager().CreateCamera();
        c->view_x = camera_x[v];
        c->view_width = 320.0f;
        c->view_height = 240.0f;
        c->LookAt2D(camera_x[v] + 160.0f, 120.0f);
        view.camera_id = c->id;
    }
    room->show_colour = false;
    // 60 cells of 16 pixels: 21 seen by the first camera, the last 4 by the second.
    CLayer* layer = Layer_Create(room, 0, "map");
    Layer_AddElement(room, layer, Tilemap(60, 1, std::vector<uint32_t>(60, 1u)), true);
    fake->draws.clear();
    DrawRoom();
    std::vector<size_t> sizes;
    for (const FakeDraw& d : fake->draws)
        if (d.stride == sizeof(VertexColourTex) && d.texture != nullptr && d.type == PT_TRIANGLELIST)
            sizes.push_back(d.vertices.size() / sizeof(VertexColourTex));
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], 21u * 6);
    EXPECT_EQ(sizes[1], 4u * 6);
    EXPECT_EQ(Camera_Manager().GetActiveCamera(), nullptr);  // reset after the views
}

}  // namespace
