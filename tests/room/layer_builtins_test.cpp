// The layer built-ins: every name with its default and wrong-count text,
// layer lookups by depth, instances on layers (membership, activation
// round trips, a depth merge into a layer with deactivated instances),
// background and sprite element fields and destruction by id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_fixture.h"
#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/rvalue.h"
#include "core/values/rvalue_array.h"
#include "room/builtins/builtins_layer.h"
#include "room/builtins/builtins_layer_args.h"
#include "room/builtins/builtins_tilemap.h"
#include "room/scene/layer.h"
#include "room/scene/layer_draw.h"
#include "room/scene/room.h"
#include "room/scene/room_switch.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/instance_list.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_loop.h"
#include "script/builtins/builtin_registry.h"

namespace {

// Calls the layer built-ins by name on a test room and checks their answers, their messages and
// the layer and instance lists behind them. The fixture registers the functions, and its helpers
// put instances on a layer and read their order back. Layers and elements are addressed by the
// numeric ids that the create calls return, so most tests create first and pass those numbers on.
// Wrong argument counts show up in g_builtin_errors, while lookup failures go to the console,
// which a LogCapture has to be in place to collect before the call.
RValue Text(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, text);
    return v;
}

struct LayerBuiltinsTest : BuiltinRoomTest {
    // Turns on second_generation, a global header setting, so Release has to switch it off again
    // or later tests would run with it.
    void Prepare() override
    {
        Layer_ResetState();
        Header_Settings().second_generation = true;
        Layer_RegisterFunctions();
        // As the start-up has them: an instance leaves its layer as it goes.
        Room_InstallServices();
    }
    void Release() override
    {
        Header_Settings().second_generation = false;
        Layer_ResetState();
    }

    // Enters the instance in three places: the room's list, the id map that Instance_Find
    // searches, and the layer's element list. The built-ins reach it through different ones of
    // these, so leaving one out would make some lookups miss it. Ids have to be unique within a
    // test.
    CInstance* Instance(int32_t id, CLayer* layer)
    {
        auto* i = new CInstance(0.0f, 0.0f, id, -1, false);
        InstanceList_InsertByDepth(room->instances, i);
        Instance_MapInsert(i);
        Layer_AddInstanceElement(room, layer, i);
        return i;
    }
    // Instance ids of a layer's instance elements, in list order.
    static std::vector<int32_t> InstanceOrder(const CLayer* layer)
    {
        std::vector<int32_t> ids;
        // Elements of other kinds share this list, so the kind is tested before the cast to an
        // instance element.
        for (const CLayerElement* e = layer->first; e != nullptr; e = e->next)
            if (e->kind == LAYER_ELEMENT_INSTANCE) ids.push_back(static_cast<const CLayerInstanceElement*>(e)->instance_id);
        return ids;
    }
};

TEST_F(LayerBuiltinsTest, EveryNameAnswersItsDefaultOnAWrongCount)
{
    size_t count = 0, tilemap_count = 0;
    const LayerBuiltin* table = Layer_Builtins(&count);
    Tilemap_Builtins(&tilemap_count);
    // The registry holds 92 layer built-ins plus 59 from the tilemap table, 151 in all. Adding or
    // removing one in either table means changing these numbers.
    ASSERT_EQ(count, 92u);
    EXPECT_EQ(Builtin_Count(), 151);
    EXPECT_EQ(count + tilemap_count, 151u);
    // An exception to the usual answer of -1. wrong is the number of arguments to pass, negative
    // to skip the name; expected -12345 leaves the result unchecked. With a null message the loop
    // still looks for the general wrong-number text.
    struct Special {
        const char* name;
        int wrong;
        double expected;
        const char* message;  // null: no message
    };
    // Names belong here when their default, their text or the count that counts as wrong differs
    // from the general case. layer_background_change, for one, reports itself as
    // layer_background_sprite.
    const Special specials[] = {
        {"layer_set_target_room", -1, 0, nullptr},
        {"layer_get_target_room", -1, 0, nullptr},
        {"layer_reset_target_room", -1, 0, nullptr},
        {"layer_is_draw_depth_forced", -1, 0, nullptr},
        {"layer_get_forced_depth", -1, 0, nullptr},
        {"layer_force_draw_depth", 1, -12345, "layer_force_draw_depth() - takes two parameters"},
        {"layer_create", 0, -1, "layer_create() - must have at least 1 argument"},
        {"layer_get_id_at_depth", 2, -12345, "layer_get_id_at_depth() - takes a single argument"},
        {"layer_destroy_instances", 2, -1, "layer_destroy_instances() - takes one argument"},
        {"layer_depth", 3, -1, "layer_depth() - wrong number of parameters"},
        {"layer_get_all", 1, -1, "layer_get_all() - doesn't take any arguments"},
        {"layer_get_all_elements", 2, -1, "layer_get_all_elements() - takes one argument"},
        {"layer_get_name", 2, -1, "layer_get_name() - takes a layer name or ID"},
        {"layer_get_element_layer", 2, -1, "layer_get_element_layer() - takes a single parameter"},
        {"layer_get_element_type", 2, -1, "layer_get_element_type() - takes a single parameter"},
        {"layer_element_move", 3, -1, "layer_element_move() - takes two parameters"},
        {"layer_background_change", 3, -1, "layer_background_sprite() - wrong number of arguments"},
        {"layer_instance_get_instance", 2, -4, nullptr},
        {"layer_get_visible", 2, 0, nullptr},
        {"layer_exists", 2, 0, nullptr},
        {"layer_get_x", 2, 0, nullptr},
        {"layer_get_y", 2, 0, nullptr},
        {"layer_get_hspeed", 2, 0, nullptr},
        {"layer_get_vspeed", 2, 0, nullptr},
        {"layer_background_exists", 3, 0, nullptr},
        {"layer_sprite_exists", 3, 0, nullptr},
        {"instance_activate_layer", 2, 0, nullptr},
        {"instance_deactivate_layer", 2, 0, nullptr},
    };
    for (size_t k = 0; k < count; ++k) {
        const std::string name = table[k].name;
        const Special* special = nullptr;
        for (const Special& s : specials)
            if (name == s.name) special = &s;
        if (special != nullptr && special->wrong < 0) continue;  // no count test
        // Emptied for each name, so the size check below proves that this one call reported
        // exactly one error.
        g_builtin_errors.clear();
        // One argument more than the table's argc unless a special row says otherwise.
        // layer_create needs such a row: it takes a variable number, so passing none is what makes
        // it fail.
        const int wrong = special ? special->wrong : table[k].argc + 1;
        const double result = Real(table[k].name, std::vector<double>(size_t(wrong), 0.0));
        double expected = special ? special->expected : -1.0;
        std::string message = special && special->message ? special->message : name + "() - wrong number of arguments";
        if (expected != -12345) {
            EXPECT_EQ(result, expected) << name;
        }
        ASSERT_EQ(g_builtin_errors.size(), 1u) << name;
        // Looks for the text anywhere in the error, so whatever surrounds it does not matter.
        EXPECT_NE(g_builtin_errors[0].find(message), std::string::npos) << name << ": " << g_builtin_errors[0];
    }
    // None of the rejected calls, layer_create among them, may have left a layer behind.
    EXPECT_EQ(room->layers.count, 0);
}

TEST_F(LayerBuiltinsTest, LayersByDepthSkipDynamicOnes)
{
    // A dynamic layer alone at depth 50 has to stay invisible to both lookups, which then answer
    // as if the room had no layers.
    Layer_CreateDynamic(room, 50);
    EXPECT_EQ(Reals(Call("layer_get_id_at_depth", {RValue_MakeReal(50)})), std::vector<double>{-1});
    EXPECT_EQ(Reals(Call("layer_get_all", {})), std::vector<double>{});
    const double a = Call("layer_create", {RValue_MakeReal(50), Text("A")}).val;
    const double b = Call("layer_create", {RValue_MakeReal(50), Text("B")}).val;
    const std::vector<double> both = Reals(Call("layer_get_id_at_depth", {RValue_MakeReal(50)}));
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(Reals(Call("layer_get_all", {})).size(), 2u);
    // Two layers may share a depth, and the test accepts their ids in either order.
    EXPECT_TRUE((both == std::vector<double>{a, b}) || (both == std::vector<double>{b, a}));

    // No name: a nameless, non-dynamic layer.
    const double nameless = Real("layer_create", {100});
    RValue name = Call("layer_get_name", {RValue_MakeReal(nameless)});
    ASSERT_EQ(name.kind, VALUE_STRING);
    EXPECT_STREQ(RValue_GetStringText(&name), "");
    EXPECT_FALSE(Layer_GetByID(room, int32_t(nameless))->dynamic);
    EXPECT_EQ(Call("layer_get_id", {Text("b")}).val, b);  // names match case-insensitively

    LogCapture log;
    // No layer has the id 9999. This getter answers 0 and logs it, while the background getter
    // below answers 1 for an unknown element, so the fallback differs between built-ins.
    EXPECT_EQ(Real("layer_get_visible", {9999}), 0.0);
    EXPECT_NE(log.Text().find("layer_get_visible() - could not find specified layer in current room\n"),
              std::string::npos);
    EXPECT_EQ(Real("layer_background_get_visible", {9999}), 1.0);
}

TEST_F(LayerBuiltinsTest, HasInstanceAnswersMinusOneForAnotherLayer)
{
    CLayer* here = Layer_Create(room, 0, "here");
    CLayer* there = Layer_Create(room, 10, "there");
    Instance(100001, there);
    // A missing membership is answered with -1, not 0, so a script that tests the result as a
    // truth value has to compare with 1.
    EXPECT_EQ(Real("layer_has_instance", {double(here->id), 100001}), -1.0);
    EXPECT_EQ(Real("layer_has_instance", {double(there->id), 100001}), 1.0);
    LogCapture log;
    // An unknown instance gives the same -1 as one on another layer; the log line is what tells
    // the two cases apart.
    EXPECT_EQ(Real("layer_has_instance", {double(here->id), 100099}), -1.0);
    EXPECT_NE(log.Text().find("layer_has_instance() - could not find specified instance\n"), std::string::npos);
    // layer_add_instance moves it.
    Real("layer_add_instance", {double(here->id), 100001});
    EXPECT_EQ(Real("layer_has_instance", {double(here->id), 100001}), 1.0);
    // The instance takes over the depth of its new layer, 0, and not the 10 of the layer it came
    // from.
    EXPECT_EQ(Instance_Find(100001)->depth, 0.0f);
}

TEST_F(LayerBuiltinsTest, DeactivateThenActivateRestoresTheLayer)
{
    CLayer* layer = Layer_Create(room, 0, "things");
    for (int32_t id : {100001, 100002, 100003}) Instance(id, layer);
    // An element that is not an instance, so the test can see at which end of the list the
    // instances are placed.
    auto* sprite = new CLayerSpriteElement();
    Layer_AddElement(room, layer, sprite, true);
    // Reads the starting order from the layer instead of assuming creation order, so the test
    // depends on the round trip alone.
    const std::vector<int32_t> before = InstanceOrder(layer);
    EXPECT_EQ(Real("instance_deactivate_layer", {double(layer->id)}), 0.0);
    for (int32_t id : before) EXPECT_TRUE(Instance_Find(id)->deactivated) << id;
    EXPECT_EQ(layer->last->kind, LAYER_ELEMENT_INSTANCE);  // moved behind the sprite
    Real("instance_activate_layer", {double(layer->id)});
    for (int32_t id : before) EXPECT_FALSE(Instance_Find(id)->deactivated) << id;
    EXPECT_EQ(InstanceOrder(layer), before);
    // Activating brings the instances back in front of the sprite, which undoes the move to the
    // tail made by the deactivation.
    EXPECT_EQ(layer->first->kind, LAYER_ELEMENT_INSTANCE);
    EXPECT_EQ(layer->last, sprite);
}

TEST_F(LayerBuiltinsTest, MergedElementsStayAheadOfDeactivatedOnes)
{
    // q holds an active and two deactivated instances; the merged layer's
    // instance must land before the deactivated tail or walks never reach it.
    CLayer* q = Layer_CreateDynamic(room, 20);
    Instance(100001, q);
    for (int32_t id : {100002, 100004}) {
        CInstance* parked = Instance(id, q);
        // Sets the flag on the instance alone; the call after it moves the layer element to match,
        // so the two belong together.
        parked->SetDeactivated(true);
        Layer_UpdateInstanceActivation(room, parked);
    }
    CLayer* moving = Layer_CreateDynamic(room, 10);
    // Saved because the merge removes this layer, after which the pointer must not be used.
    const int32_t moving_id = moving->id;
    Instance(100003, moving);
    Layer_SetDepth(room, moving, 20, true);  // merges into q
    EXPECT_EQ(Layer_GetByID(room, moving_id), nullptr);
    EXPECT_EQ(Instance_Find(100003)->layer_id, q->id);
    std::vector<CInstance*> walk;
    // Collects the instances that events would visit. The deactivated ones are left out, and
    // finding 100003 shows that it landed ahead of them.
    Layer_EventInstances(room, walk);
    std::vector<int32_t> ids;
    for (CInstance* i : walk) ids.push_back(i->id);
    EXPECT_EQ(ids, (std::vector<int32_t>{100001, 100003}));
    // Each merge walks the deactivated tail back to front, which reverses it.
    EXPECT_EQ(InstanceOrder(q), (std::vector<int32_t>{100001, 100003, 100004, 100002}));
}

TEST_F(LayerBuiltinsTest, BackgroundAndSpriteElements)
{
    CLayer* layer = Layer_Create(room, 0, "Back");
    // back and sprite are element ids, and the 3 and 4 at the end of the calls are sprite indexes.
    const double back = Real("layer_background_create", {double(layer->id), 3});
    const double sprite = Real("layer_sprite_create", {double(layer->id), 10, 20, 4});
    // Both blends hold the same 32 bits, all set. The background getter reads them as signed,
    // giving -1, and the sprite getter as unsigned, giving 4294967295.
    EXPECT_EQ(Real("layer_background_get_blend", {back}), -1.0);
    EXPECT_EQ(Real("layer_sprite_get_blend", {sprite}), 4294967295.0);
    EXPECT_EQ(Real("layer_background_get_sprite", {back}), 3.0);
    Real("layer_background_change", {back, 7});
    EXPECT_EQ(Real("layer_background_get_sprite", {back}), 7.0);
    EXPECT_EQ(Real("layer_sprite_get_x", {sprite}), 10.0);
    EXPECT_EQ(Real("layer_sprite_get_xscale", {back}), 1.0);  // not a sprite: the default
    EXPECT_EQ(Real("layer_get_element_type", {sprite}), double(LAYER_ELEMENT_SPRITE));
    EXPECT_EQ(Reals(Call("layer_get_all_elements", {RValue_MakeReal(layer->id)})), (std::vector<double>{sprite, back}));  // added at the front

    LogCapture log;
    // A layer called Back exists, yet the call finds no target: this built-in does not look the
    // target up by name.
    Call("layer_element_move", {RValue_MakeReal(sprite), Text("Back")});
    EXPECT_NE(log.Text().find("layer_element_move() - can't find target layer\n"), std::string::npos);

    // Destroying "a background" by a sprite's id takes the sprite.
    Real("layer_background_destroy", {sprite});
    EXPECT_EQ(Real("layer_get_element_type", {sprite}), -1.0);
    // One of the two elements is left, the background, although the call that removed the sprite
    // was the background one.
    EXPECT_EQ(layer->element_count, 1);
}

TEST_F(LayerBuiltinsTest, ForcedDepthAndTargetRoom)
{
    // The first argument switches forcing on. The depth loses its fraction towards zero, so -77.6
    // becomes -77, where rounding down would give -78.
    Call("layer_force_draw_depth", {RValue_MakeReal(1), RValue_MakeReal(-77.6)});
    EXPECT_EQ(Real("layer_is_draw_depth_forced", {}), 1.0);
    EXPECT_EQ(Real("layer_get_forced_depth", {}), -77.0);
    EXPECT_EQ(Real("layer_get_target_room", {}), -1.0);
    // The number is stored without checking that such a room exists, so the getter answers 12
    // while Layer_GetTargetRoom falls back to the current room.
    Real("layer_set_target_room", {12});
    EXPECT_EQ(Real("layer_get_target_room", {}), 12.0);
    // No room 12 in the table: the built-ins use the current room.
    EXPECT_EQ(Layer_GetTargetRoom(), room);
    Real("layer_reset_target_room", {});
    EXPECT_EQ(Real("layer_get_target_room", {}), -1.0);
}

// A layer of a parked room given a new depth: its instances move within that
// room's own list. Queued for the running room's update, they were taken off
// and put on the running room's list instead, which then held both rooms'.
TEST_F(LayerBuiltinsTest, DepthOfALayerInAnotherRoomReordersThatRoomOnly)
{
    CLayer* here = Layer_Create(room, 0, "here");
    // The running room's one instance; the lists are compared against it at the end to show that
    // nothing from the other room got in.
    CInstance* mine = Instance(1, here);
    const int32_t other = Room_Add();
    CRoom* far = Room_Get(other);
    ASSERT_NE(far, nullptr);
    ASSERT_NE(far, room);
    CLayer* far_layer = Layer_Create(far, 10, "far");
    std::vector<CInstance*> parked;
    // Two instances at the layer's depth of 10 and one at 20. The last is left off the layer, so
    // it keeps its depth and shows where the other two move to.
    for (const float depth : {10.0f, 10.0f, 20.0f}) {
        // The size of parked grows with each pass, which gives the ids 100, 101 and 102.
        auto* i = new CInstance(0.0f, 0.0f, 100 + int32_t(parked.size()), -1, false);
        i->depth = depth;
        InstanceList_InsertByDepth(far->instances, i);
        if (depth == 10.0f) Layer_AddInstanceElement(far, far_layer, i);
        parked.push_back(i);
    }
    // Makes layer_depth look for the name in the other room. It is set back before the update, so
    // that the update runs with no target room.
    Layer_SetTargetRoom(other);
    Call("layer_depth", {Text("far"), RValue_MakeReal(30)});
    Layer_SetTargetRoom(-1);
    // Carries out what is queued for the running room. A change to the other room's instances
    // wrongly queued there would take effect here and show in the lists below.
    UpdateActiveLists();
    auto listed = [](const RoomInstanceList& list) {
        std::vector<CInstance*> out;
        for (CInstance* i = list.head; i != nullptr; i = i->next) out.push_back(i);
        return out;
    };
    EXPECT_EQ(listed(room->instances), std::vector<CInstance*>{mine});
    EXPECT_EQ(room->instances.count, 1);
    // The deeper one first now, then the layer's two in the layer's order.
    const std::vector<int32_t> layer_order = InstanceOrder(far_layer);
    ASSERT_EQ(layer_order.size(), 2u);
    // The list runs from smaller to larger depth. With the layer moved from 10 to 30, the instance
    // at 20 comes first and the layer's two follow at 30.
    const std::vector<CInstance*> far_order = listed(far->instances);
    ASSERT_EQ(far_order.size(), 3u);
    EXPECT_EQ(far_order[0], parked[2]);
    EXPECT_EQ(far_order[1]->id, layer_order[0]);
    EXPECT_EQ(far_order[2]->id, layer_order[1]);
    EXPECT_EQ(far_order[1]->sort_depth, 30.0f);
    // Three as before the move, so taking the two out and putting them back neither lost nor
    // doubled an entry.
    EXPECT_EQ(far->instances.count, 3);
}

}  // namespace
