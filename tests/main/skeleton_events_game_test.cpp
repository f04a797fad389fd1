// A game on the installed program whose instance shows a skeleton sprite it
// added from files: each draw runs its animation-update event, and events
// keyed in the animation run its animation-event event once each with their
// values in event_data's map. An event that takes the skeleton away ends
// the draw without touching what it freed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory/memory.h"
#include "data/ds/ds_map.h"
#include "data/save_area.h"
#include "gfx/images/image_codecs.h"
#include "data/ds/ds_tables.h"
#include "installed_game.h"
#include "skeleton_game_support.h"
#include "runner/instances/event_type.h"
#include "runner/instances/instance.h"
#include "runner/variables/variables_runner.h"
#include "script/code/code.h"

namespace {

using namespace harness;

// One box on the root; "swing" turns the root over a second with two keyed
// events: "hit" at a quarter second with values of its own, and at half a
// second with the event's own values.
const char kSwingJson[] = R"({"bones":[{"name":"root"}],
"slots":[{"name":"box","bone":"root","attachment":"box"}],
"skins":{"default":{"box":{"box":{"width":10,"height":10}}}},
"events":{"hit":{"int":7,"float":2.5,"string":"clang"}},
"animations":{"swing":{"bones":{"root":{"rotate":[{"time":0,"angle":0},{"time":1,"angle":90}]}},
  "events":[{"time":0.25,"name":"hit","int":3,"float":0.5,"string":"tick"},{"time":0.5,"name":"hit"}]}}})";
const char kSwingAtlas[] = "swing.png\nsize: 4,4\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                           "box\n  rotate: false\n  xy: 0, 0\n  size: 4, 4\n  orig: 4, 4\n  offset: 0, 0\n"
                           "  index: -1\n";

using skeleton_game::Invoke;
using skeleton_game::Str;

// The instance takes the skeleton sprite its create event adds from files
// it writes to the save area (and removes once read).
void TakeSwing(CInstance* self)
{
    std::vector<uint8_t> white(4 * 4 * 4, 0xFF);
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(PNG_Encode(white.data(), 4, 4, &png, &size));
    const bool written = LoadSave_WriteSaveFile("swing.json", kSwingJson, sizeof kSwingJson - 1) &&
                         LoadSave_WriteSaveFile("swing.atlas", kSwingAtlas, sizeof kSwingAtlas - 1) &&
                         LoadSave_WriteSaveFile("swing.png", png, size);
    MM_FREE(png);
    RValue sprite = Invoke(self, "sprite_add", {Str("swing.json"), RValue_MakeReal(1), RValue_MakeReal(0),
                                                  RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeReal(0)});
    for (const char* name : {"swing.json", "swing.atlas", "swing.png"}) LoadSave_DeleteSaveFile(name);
    ASSERT_TRUE(written);
    ASSERT_GE(sprite.val, 0);
    self->sprite_index = int32_t(sprite.val);
    self->x = 32;
    self->y = 32;
}

struct Seen {
    std::string name, string;
    double track = -1, integer = -1, real = -1;
};

std::string MapText(CDS_Map* map, const char* key)
{
    RValue k = Str(key);
    const MapEntry* e = map->Find(&k);
    RValue_Free(&k);
    const char* t = e != nullptr ? RValue_GetStringText(&e->value) : nullptr;
    return t != nullptr ? t : "(missing)";
}

double MapReal(CDS_Map* map, const char* key)
{
    RValue k = Str(key);
    const MapEntry* e = map->Find(&k);
    RValue_Free(&k);
    return e != nullptr ? e->value.val : -12345;
}

struct SkeletonEventsGame : InstalledGameTest {};

TEST_F(SkeletonEventsGame, DrawsRunTheUpdateEventAndKeyedEventsRunOnceWithTheirMap)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 64, 64);
    game.Place(game.AddRoom("room_swing"), obj);
    game.frame_limit = 70;  // past the second event, short of the first again (60 frames a second)
    static int updates, data_during_update;
    static std::vector<Seen> seen;
    static int map_after = 0;
    updates = 0, data_during_update = 0, map_after = 0;
    seen.clear();
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
        TakeSwing(self);
        RValue set = Invoke(self, "skeleton_animation_set", {Str("swing")});
        EXPECT_EQ(set.val, 1.0);
    }));
    game.On(obj, EVENT_OTHER, OTHER_ANIMATION_UPDATE, game.Code([](CInstance*, CInstance*) {
        ++updates;
        data_during_update += RunnerVariable_EventData() != -1;
    }));
    game.On(obj, EVENT_OTHER, OTHER_ANIMATION_EVENT, game.Code([](CInstance*, CInstance*) {
        CDS_Map* map = DS_Map_Get(RunnerVariable_EventData());
        ASSERT_NE(map, nullptr);
        seen.push_back({MapText(map, "name"), MapText(map, "string"), MapReal(map, "track"), MapReal(map, "integer"),
                        MapReal(map, "float")});
        map_after = RunnerVariable_EventData();
    }));
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance*, CInstance*) {
        // The map lived for its event alone.
        if (map_after > 0) {
            EXPECT_EQ(DS_Map_Get(map_after), nullptr);
        }
        EXPECT_EQ(RunnerVariable_EventData(), -1);
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    // Every frame drawn once, each with its update event.
    EXPECT_GE(updates, 60);
    EXPECT_LE(updates, 70);
    EXPECT_EQ(data_during_update, 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, "hit");
    EXPECT_EQ(seen[0].track, 0);
    EXPECT_EQ(seen[0].integer, 3);
    EXPECT_EQ(seen[0].real, 0.5);
    EXPECT_EQ(seen[0].string, "tick");
    EXPECT_EQ(seen[1].integer, 7);
    EXPECT_EQ(seen[1].real, 2.5);
    EXPECT_EQ(seen[1].string, "clang");
}

// A collision test poses the skeleton for its box before the draw does: the
// events of the frames it advanced still run, once each, on the instance.
TEST_F(SkeletonEventsGame, KeyedEventsRunOnceWhenACollisionTestPosesTheSkeletonFirst)
{
    static int object, events;
    Game game = InstalledGame(&object, 64, 64);
    game.Place(game.AddRoom("room_swing"), object);
    game.frame_limit = 70;
    events = 0;
    game.On(object, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
        TakeSwing(self);
        RValue set = Invoke(self, "skeleton_animation_set", {Str("swing")});
        RValue_Free(&set);
    }));
    game.On(object, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
        RValue hit = Invoke(self, "collision_point", {RValue_MakeReal(self->x), RValue_MakeReal(self->y),
                                                        RValue_MakeReal(object), RValue_MakeReal(1),
                                                        RValue_MakeReal(0)});
        RValue_Free(&hit);
    }));
    game.On(object, EVENT_OTHER, OTHER_ANIMATION_EVENT, game.Code([](CInstance*, CInstance*) { ++events; }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    EXPECT_EQ(events, 2);
}

TEST_F(SkeletonEventsGame, AnEventThatTakesTheSkeletonAwayEndsTheDraw)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 64, 64);
    game.Place(game.AddRoom("room_swing"), obj);
    game.frame_limit = 40;
    static int updates_after, events;
    static bool changed;
    updates_after = events = 0;
    changed = false;
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) { TakeSwing(self); }));
    game.On(obj, EVENT_OTHER, OTHER_ANIMATION_UPDATE, game.Code([](CInstance*, CInstance*) { updates_after += changed; }));
    // The first keyed event swaps the sprite for none and asks a skeleton
    // question: the skeleton being posed goes from the instance.
    game.On(obj, EVENT_OTHER, OTHER_ANIMATION_EVENT, game.Code([](CInstance* self, CInstance*) {
        ++events;
        self->sprite_index = -1;
        RValue name = Invoke(self, "skeleton_animation_get", {});
        EXPECT_EQ(RValue_GetStringText(&name), nullptr);
        RValue_Free(&name);
        EXPECT_EQ(self->skeleton, nullptr);
        changed = true;
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(changed);
    EXPECT_EQ(updates_after, 0);
}

}  // namespace
