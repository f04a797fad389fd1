// Layers in a saved room: ids, names, depths, dynamic flags and every saved
// element field come back; instances find their layers again; a damaged
// layer section refuses the room; restored cameras number later ones after
// themselves.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/system/console.h"
#include "data/buffer.h"
#include "room/scene/camera.h"
#include "room/scene/layer.h"
#include "room/scene/room.h"
#include "room/saving/room_save.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/instance_list.h"
#include "runner/instances/run_state.h"
#include "runner/base/saved_game_io.h"
#include "runner/loop/run_reset.h"

namespace {

// Gives the tests here a fresh buffer and a clean set of the process-wide state they touch: run
// state, header settings, layer state and the camera manager. GoogleTest builds a new fixture
// object per test, so the buffer starts empty, but the globals outlive it and are reset on both
// sides of a test. Without that, camera ids such as the 0 to 5 expected below would depend on
// which tests ran earlier.
struct SavedLayersTest : ::testing::Test {
    Buffer_Standard buffer{64, BUFFER_GROW, 1};

    void SetUp() override
    {
        Run_ResetAll();
        Header_ResetSettings();
        // Set after the header reset, so the reset cannot undo it.
        Header_Settings().second_generation = true;
        Layer_ResetState();
        Camera_Manager().Clear();
    }
    void TearDown() override
    {
        Camera_Manager().Clear();
        Layer_ResetState();
        Header_ResetSettings();
        Run_ResetAll();
    }
    // Walks the layer's element list and returns the first element of the kind, or null when there
    // is none. The cast is unchecked, so T has to be the element type that belongs to `kind`.
    // First match is enough because the tests put at most one element of a kind on a layer.
    template <typename T>
    static const T* Find(const CLayer* layer, int32_t kind)
    {
        for (const CLayerElement* e = layer->first; e != nullptr; e = e->next)
            if (e->kind == kind) return static_cast<const T*>(e);
        return nullptr;
    }
};

TEST_F(SavedLayersTest, LayersAndTheirElementsRoundTrip)
{
    CRoom room;
    CLayer* ground = Layer_Create(&room, 100, "Ground");
    ground->x = 12.5f;
    ground->hspeed = -1.5f;
    ground->begin_script = 4;
    ground->shader = 2;
    CLayer* dynamic = Layer_CreateDynamic(&room, -50);
    dynamic->visible = false;
    auto* back = Layer_NewBackgroundElement();
    back->data.sprite = 6;
    back->data.htiled = true;
    back->data.blend = 0x00FF00;
    back->data.image_speed = 0.5f;
    Layer_AddElement(&room, ground, back, false);
    auto* map = Layer_NewTilemapElement();
    map->name = "cells";
    map->tile_set = 3;
    map->width = 3;
    map->height = 2;
    // Six cells for the 3 x 2 size above. One has a high bit set, so a cell cut to fewer bits on
    // the way through would show.
    map->cells = {1, 2, 3, 0x10000004u, 5, 0};
    map->mask = 0x7;
    map->animation_frame = 2.0f;
    Layer_AddElement(&room, ground, map, false);
    auto* sprite = Layer_NewSpriteElement();
    sprite->sprite = 8;
    sprite->image_index = 3.0f;
    sprite->angle = 45.0f;
    sprite->x = -3.0f;
    Layer_AddElement(&room, dynamic, sprite, false);
    auto* tile = Layer_NewTileElement();
    tile->sprite = 9;
    tile->left = 16;
    tile->width = 32;
    tile->blend = 0xFFFFFFFFu;
    Layer_AddElement(&room, dynamic, tile, false);

    room.Serialise(&buffer);
    // Writing leaves the position at the end of the record; reading has to start from the
    // beginning.
    buffer.Seek(0, 0);
    CRoom loaded;
    ASSERT_TRUE(loaded.Deserialise(&buffer));
    // Nothing may be left over: a field written but not read, or the reverse, would leave the two
    // sides out of step.
    EXPECT_EQ(buffer.BytesLeft(), 0);

    ASSERT_EQ(loaded.layers.count, 2);
    // Looked up by the ids of the original room, which checks that loading keeps ids instead of
    // giving out new ones.
    const CLayer* g = Layer_GetByID(&loaded, ground->id);
    const CLayer* d = Layer_GetByID(&loaded, dynamic->id);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(d, nullptr);
    // The dynamic layer was created second but has depth -50 against 100, so the list starts with
    // the lowest depth, not the oldest layer.
    EXPECT_EQ(loaded.layers.first, d) << "depth order";
    EXPECT_EQ(g->name, "Ground");
    EXPECT_TRUE(d->name.empty());
    EXPECT_EQ(g->depth, 100);
    EXPECT_EQ(d->depth, -50);
    EXPECT_FALSE(g->dynamic);
    EXPECT_TRUE(d->dynamic);
    EXPECT_FALSE(d->visible);
    EXPECT_EQ(g->x, 12.5f);
    EXPECT_EQ(g->hspeed, -1.5f);
    EXPECT_EQ(g->begin_script, 4);
    EXPECT_EQ(g->shader, 2);

    const auto* b = Find<CLayerBackgroundElement>(g, LAYER_ELEMENT_BACKGROUND);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->data.sprite, 6);
    EXPECT_TRUE(b->data.htiled);
    EXPECT_EQ(b->data.blend, 0x00FF00u);
    EXPECT_EQ(b->data.image_speed, 0.5f);
    const auto* m = Find<CLayerTilemapElement>(g, LAYER_ELEMENT_TILEMAP);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name, "cells");
    EXPECT_EQ(m->tile_set, 3);
    EXPECT_EQ(m->cells, (std::vector<uint32_t>{1, 2, 3, 0x10000004u, 5, 0}));
    EXPECT_EQ(m->mask, 0x7u) << "a saved tilemap keeps its mask";
    EXPECT_EQ(m->animation_frame, 2.0f);
    const auto* s = Find<CLayerSpriteElement>(d, LAYER_ELEMENT_SPRITE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sprite, 8);
    EXPECT_EQ(s->image_index, 0.0f) << "the image index is not saved";
    EXPECT_EQ(s->angle, 45.0f);
    EXPECT_EQ(s->x, -3.0f);
    const auto* t = Find<CLayerTileElement>(d, LAYER_ELEMENT_TILE);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->left, 16);
    EXPECT_EQ(t->width, 32);
    EXPECT_EQ(t->blend, 0xFFFFFFFFu);
    // Reading does not move the layer id counters.
    EXPECT_EQ(Layer_LargestIdRead(), 0);
}

// A room record whose layer section is written by `layers` (no instances).
void WriteRoomWithLayers(Buffer_Standard& b, const std::function<void(SavedWriter&)>& layers)
{
    CRoom plain;
    plain.Serialise(&b);
    // The record ends with the layer count and the two instance counts.
    b.Seek(0, b.position - 3 * 4);
    SavedWriter w{&b};
    layers(w);
    w.S32(0);
    w.S32(0);
    b.Seek(0, 0);
}

// One saved layer with its fields; the element groups follow.
void LayerHead(SavedWriter& w, int32_t id)
{
    w.S32(id);
    w.Text("L");
    w.S32(0);
    for (int k = 0; k < 4; ++k) w.F32(0.0f);
    // Writes 1, then -1 four times.
    for (int k = 0; k < 5; ++k) w.S32(k < 1 ? 1 : -1);
}

TEST_F(SavedLayersTest, DamagedLayerSectionsAreRefused)
{
    struct Case {
        const char* name;
        std::function<void(SavedWriter&)> layers;
        bool accepted;
    };
    // The first case is the control: it shows that the handwritten field order is one the reader
    // accepts, so the refusals below come from the damage. A change to the saved layout has to be
    // carried into LayerHead and these cases.
    const Case cases[] = {
        {"a sound layer with a 2 x 1 tilemap",
         [](SavedWriter& w) {
             w.S32(1);
             LayerHead(w, 4);
             w.S32(0);
             // Tilemaps are the second of the four element groups; the zeros before and after this
             // map are the empty other groups.
             w.S32(1);
             w.S32(0);
             w.Text("");
             w.F32(0.0f);
             w.F32(0.0f);
             w.S32(2);
             w.S32(1);
             w.F32(0.0f);
             w.U32(7);
             w.U32(8);
             w.U32(0x7FFFFFFF);
             w.S32(0);
             w.S32(0);
         },
         true},
        {"layer count past the end", [](SavedWriter& w) { w.S32(1000000); }, false},
        {"negative layer count", [](SavedWriter& w) { w.S32(-1); }, false},
        {"element count past the end",
         [](SavedWriter& w) {
             w.S32(1);
             LayerHead(w, 4);
             // The first group claims a million elements, with only the two instance counts left
             // to read.
             w.S32(1000000);
         },
         false},
        {"tilemap cells past the end",
         [](SavedWriter& w) {
             w.S32(1);
             LayerHead(w, 4);
             w.S32(0);
             w.S32(1);
             w.S32(0);
             w.Text("");
             w.F32(0.0f);
             w.F32(0.0f);
             // 2^20 by 2^10 is 2^30 cells, or 2^32 bytes, which wraps to 0 in 32-bit arithmetic. A
             // size check done in 32 bits would let this through.
             w.S32(1 << 20);
             w.S32(1 << 10);
             w.F32(0.0f);
         },
         false},
        {"negative tilemap size",
         [](SavedWriter& w) {
             w.S32(1);
             LayerHead(w, 4);
             w.S32(0);
             w.S32(1);
             w.S32(0);
             w.Text("");
             w.F32(0.0f);
             w.F32(0.0f);
             // The product of the two is a plausible 16, so a check on the cell count alone would
             // miss the negative sides.
             w.S32(-4);
             w.S32(-4);
             w.F32(0.0f);
             // Enough words for 16 cells and the fields after them, so running out of data cannot
             // be what refuses the record.
             for (int k = 0; k < 20; ++k) w.U32(0);
         },
         false},
        {"two layers with one id",
         [](SavedWriter& w) {
             w.S32(2);
             for (int k = 0; k < 2; ++k) {
                 LayerHead(w, 4);
                 // Four empty groups make each layer well formed by itself; the repeated id 4 is
                 // the only damage.
                 for (int g = 0; g < 4; ++g) w.S32(0);
             }
         },
         false},
    };
    for (const Case& c : cases) {
        Buffer_Standard b{64, BUFFER_GROW, 1};
        WriteRoomWithLayers(b, c.layers);
        CRoom loaded;
        EXPECT_EQ(loaded.Deserialise(&b), c.accepted) << c.name;
        if (c.accepted) {
            const CLayer* layer = Layer_GetByID(&loaded, 4);
            ASSERT_NE(layer, nullptr);
            const auto* map = Find<CLayerTilemapElement>(layer, LAYER_ELEMENT_TILEMAP);
            ASSERT_NE(map, nullptr);
            EXPECT_EQ(map->cells, (std::vector<uint32_t>{7, 8}));
        }
    }
}

// Camera ids at the end of int (a saved game's): the count wraps as it
// counts on, never undefined.
TEST_F(SavedLayersTest, CameraIdsAtTheEndOfIntWrap)
{
    CCameraManager& m = Camera_Manager();
    // Starts two short of the wrap, so the three cameras get the last two positive ids and then
    // the lowest int.
    m.next_id = INT32_MAX - 1;
    EXPECT_EQ(m.CreateCamera()->id, INT32_MAX - 1);
    EXPECT_EQ(m.CreateCamera()->id, INT32_MAX);
    EXPECT_EQ(m.CreateCamera()->id, INT32_MIN);
    Camera_WriteAll(&buffer);
    m.Clear();
    buffer.Seek(0, 0);
    std::vector<CCamera> read;
    ASSERT_TRUE(Camera_ReadAll(&buffer, &read));
    Camera_ApplyAll(read);
    ASSERT_EQ(m.count, 3);
    // Adding one to each id with wrapping gives INT32_MAX, INT32_MIN and INT32_MIN + 1; the
    // largest of these is expected.
    EXPECT_EQ(m.next_id, INT32_MAX) << "after the largest id but the one that wrapped";
}

TEST_F(SavedLayersTest, RestoredCamerasNumberLaterOnesAfterThemselves)
{
    CCameraManager& m = Camera_Manager();
    for (int k = 0; k < 6; ++k) m.CreateCamera();
    // Leaves only cameras 4 and 5 to be saved, so their count, 2, differs from the next id, 6.
    for (int id : {0, 1, 2, 3}) m.DestroyCamera(id);
    Camera_WriteAll(&buffer);
    m.Clear();
    // Pushes the live counter well past 6 and fills the manager, so the checks below show that
    // applying the saved cameras replaces both the live cameras and the counter.
    for (int k = 0; k < 40; ++k) m.CreateCamera();
    buffer.Seek(0, 0);
    std::vector<CCamera> read;
    ASSERT_TRUE(Camera_ReadAll(&buffer, &read));
    Camera_ApplyAll(read);
    ASSERT_EQ(m.count, 2);
    EXPECT_EQ(m.next_id, 6);
    EXPECT_EQ(m.CreateCamera()->id, 6);
}

}  // namespace
