// Particle systems in layer rooms live on layers as particle-system
// elements: made at depth 0 or on a named layer, moved by depth or layer,
// taken off by a clear or a destroy, and taken off (or destroyed when not
// persistent) at room end and put back at room start.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "builtin_fixture.h"
#include "game_harness.h"
#include "draw/builtins/builtins_particle.h"
#include "draw/particles/particle_system.h"
#include "room/scene/layer.h"
#include "room/scene/room_switch.h"
#include "room/scene/room_table.h"
#include "runner/events/commands.h"
#include "runner/instances/event_type.h"
#include "runner/datafile/game_header.h"

namespace {

RValue TextParticleLayers(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, text);
    return v;
}

struct ParticleLayersTest : BuiltinRoomTest {
    void Prepare() override
    {
        Layer_ResetState();
        Header_Settings().second_generation = true;
        Room_InstallServices();
        Particle_FreeAll();
        Particle_RegisterFunctions(true);
    }
    void Release() override
    {
        Particle_FreeAll();
        Particle_LayerServices() = ParticleLayerServices();
        Header_Settings().second_generation = false;
        Layer_ResetState();
    }

    // {layer depth, system} of every particle-system element, in draw order.
    static std::vector<std::pair<int32_t, int32_t>> Placed(CRoom* r)
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (CLayer* layer = r->layers.first; layer != nullptr; layer = layer->next)
            for (CLayerElement* e = layer->first; e != nullptr; e = e->next)
                if (e->kind == LAYER_ELEMENT_PARTICLE_SYSTEM)
                    out.emplace_back(layer->depth, static_cast<CLayerParticleSystemElement*>(e)->system);
        return out;
    }
    using Placement = std::vector<std::pair<int32_t, int32_t>>;
};

TEST_F(ParticleLayersTest, SystemsSitAtDepthZeroAndFollowTheirDepthTruncated)
{
    const int32_t a = Particle_SystemCreate(-1, true);
    const int32_t b = Particle_SystemCreate(-1, true);
    EXPECT_EQ(Placed(room), (Placement{{0, b}, {0, a}}));  // each goes to the front
    EXPECT_TRUE(room->layers.first->dynamic);

    Particle_SystemDepth(a, -7.9f);
    Particle_SystemDepth(b, 12.5f);
    EXPECT_EQ(Placed(room), (Placement{{-7, a}, {12, b}}));
    // The layer at 0 went with its last element.
    EXPECT_EQ(Layer_FindAtDepth(room, 0, false), nullptr);
    EXPECT_EQ(Particle_SystemGetLayer(a), -1);

    // A cleared system is off the layers until it is placed again; a destroyed one is gone.
    Particle_SystemClear(a);
    EXPECT_EQ(Placed(room), (Placement{{12, b}}));
    EXPECT_EQ(Particle_SystemGet(a)->element_id, -1);
    Particle_SystemDepth(a, 3.0f);
    EXPECT_EQ(Placed(room), (Placement{{3, a}, {12, b}}));
    Particle_SystemDestroy(b);
    EXPECT_EQ(Placed(room), (Placement{{3, a}}));
}

TEST_F(ParticleLayersTest, CreateLayerFindsTheLayerByNameOrIdOrCreatesNothing)
{
    CLayer* fx = Layer_Create(room, 40, "Effects");
    CLayer* top = Layer_Create(room, -20, "top");

    const double by_name = Call("part_system_create_layer", {TextParticleLayers("effects")}).val;
    ASSERT_EQ(by_name, 0.0);
    EXPECT_EQ(Real("part_system_get_layer", {0}), fx->id);
    EXPECT_EQ(Particle_SystemGet(0)->depth, 40.0f);
    EXPECT_FALSE(Particle_SystemGet(0)->destroy_at_room_end);

    EXPECT_EQ(Real("part_system_create_layer", {double(top->id), 0}), 1.0);
    EXPECT_TRUE(Particle_SystemGet(1)->destroy_at_room_end);
    EXPECT_EQ(Placed(room), (Placement{{-20, 1}, {40, 0}}));

    EXPECT_EQ(Call("part_system_create_layer", {TextParticleLayers("missing")}).val, -1.0);
    EXPECT_EQ(Real("part_system_create_layer", {999}), -1.0);
    EXPECT_FALSE(Particle_SystemExists(2));
    EXPECT_EQ(Placed(room).size(), 2u);
}

TEST_F(ParticleLayersTest, MovingToALayerAnswersMinusOneAndMovesTheElement)
{
    CLayer* fx = Layer_Create(room, 40, "fx");
    const int32_t ps = Particle_SystemCreate(-1, true);
    EXPECT_EQ(Call("part_system_layer", {RValue_MakeReal(ps), TextParticleLayers("fx")}).val, -1.0);
    EXPECT_EQ(Placed(room), (Placement{{40, ps}}));
    EXPECT_EQ(Particle_SystemGetLayer(ps), fx->id);
    // An unknown layer leaves the system where it is.
    EXPECT_EQ(Call("part_system_layer", {RValue_MakeReal(ps), TextParticleLayers("nowhere")}).val, -1.0);
    EXPECT_EQ(Placed(room), (Placement{{40, ps}}));
}

TEST_F(ParticleLayersTest, ALayerOfAnotherRoomTakesTheSystemWhenThatRoomStarts)
{
    const int32_t other_index = Room_Add();
    CLayer* far = Layer_Create(Room_Get(other_index), 75, "far");
    Layer_SetTargetRoom(other_index);
    const int32_t moved = Particle_SystemCreate(-1, true);
    Particle_SystemSetLayer(moved, far->id);
    const int32_t made = Particle_SystemCreate(far->id, false);
    ASSERT_NE(made, -1);
    // Made for another room: drawn in this one at depth 0 until then.
    EXPECT_EQ(Placed(room), (Placement{{0, made}}));
    EXPECT_EQ(Particle_SystemGet(made)->depth, 75.0f);
    Layer_SetTargetRoom(-1);

    // Room end: every element leaves, the system made as not persistent goes.
    Particle_RoomEnd();
    EXPECT_TRUE(Placed(room).empty());
    EXPECT_FALSE(Particle_SystemExists(made));
    ASSERT_TRUE(Particle_SystemExists(moved));

    CRoom next;
    Layer_CopyRoomLayers(&next, Room_Get(other_index));
    Run_SetCurrentRoom(&next);
    Particle_AddLayerElements();
    EXPECT_EQ(Placed(&next), (Placement{{75, moved}}));
    Particle_SystemDestroyAll();
    EXPECT_TRUE(Placed(&next).empty());
    Run_SetCurrentRoom(room);
}

TEST_F(ParticleLayersTest, RoomStartPutsSystemsWithoutTheirLayerAtTheirDepth)
{
    CLayer* fx = Layer_Create(room, 40, "fx");
    const int32_t on_layer = Particle_SystemCreate(fx->id, true);
    const int32_t by_depth = Particle_SystemCreate(-1, true);
    Particle_SystemDepth(by_depth, -3.5f);
    Particle_RoomEnd();
    ASSERT_TRUE(Placed(room).empty());

    CRoom next;  // no layer "fx"
    Run_SetCurrentRoom(&next);
    Particle_AddLayerElements();
    EXPECT_EQ(Placed(&next), (Placement{{-3, by_depth}, {40, on_layer}}));
    Particle_SystemDestroyAll();
    Run_SetCurrentRoom(room);
}

using ParticleRoomSwitchTest = harness::GameTest;

TEST_F(ParticleRoomSwitchTest, AGameTakesItsSystemsFromRoomToRoomByTheirLayersAndDepths)
{
    harness::Game game;
    game.header.major = 2;
    game.configure = [] { Runner_Hooks().room_end_cleanup = Particle_RoomEnd; };  // as the program installs it
    const int controller = game.AddObject("controller");
    for (const char* name : {"first", "second"}) {
        const int r = game.AddRoom(name);
        game.Room(r).format = 2;
        RoomSpec::Layer fx;
        fx.name = "fx";
        fx.id = 7 + r;
        fx.type = 2;
        fx.depth = 40 + r;
        game.Room(r).layers.push_back(fx);
        game.Place(r, controller);
    }
    static int32_t kept = -1, on_layer = -1, passing = -1;
    static std::vector<std::pair<int32_t, int32_t>> second_room;
    second_room.clear();
    game.On(controller, EVENT_OTHER, OTHER_ROOM_START, game.Code([](CInstance*, CInstance*) {
        CRoom* room = static_cast<CRoom*>(Run_State().room);
        if (Run_State().room_index == 0) {
            kept = Particle_SystemCreate(-1, true);
            Particle_SystemDepth(kept, 30.0f);
            on_layer = Particle_SystemCreate(Layer_GetByName(room, "fx")->id, false);
            passing = Particle_SystemCreate(Layer_GetByName(room, "fx")->id, true);
            Command_GotoRoom(1);
            return;
        }
        for (CLayer* layer = room->layers.first; layer != nullptr; layer = layer->next)
            for (CLayerElement* e = layer->first; e != nullptr; e = e->next)
                if (e->kind == LAYER_ELEMENT_PARTICLE_SYSTEM)
                    second_room.emplace_back(layer->depth, static_cast<CLayerParticleSystemElement*>(e)->system);
        Command_EndGame();
    }));
    EXPECT_EQ(game.Run(), 0);
    // The non-persistent system went at room end; the others came back: the
    // one made on layer 7 at its depth there (the second room's "fx" is 8).
    EXPECT_FALSE(Particle_SystemExists(on_layer));
    EXPECT_EQ(second_room, (std::vector<std::pair<int32_t, int32_t>>{{30, kept}, {40, passing}}));
    Particle_FreeAll();
}

}  // namespace
