// An instance's skeleton through what a game does to instances and sprites
// around it: copied, deactivated and activated again, carried into another
// room, the game saved and loaded or restarted, the sprite deleted or
// replaced while the instance and a copy drawn from it show it. Each run
// ends without touching what was freed (the sanitizer build shows it), and
// the skeleton answers as its instance's sprite says afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/memory/memory.h"
#include "data/save_area.h"
#include "gfx/images/image_codecs.h"
#include "installed_game.h"
#include "skeleton_game_support.h"
#include "runner/instances/event_type.h"
#include "runner/instances/instance.h"
#include "script/code/code.h"

namespace skeleton_state_lifetime {

using namespace harness;

// "swing" turns the root over a second, "spin" turns it the other way;
// "tip" is another skeleton's only animation.
const char kSwing[] = R"({"bones":[{"name":"root"}],
"slots":[{"name":"box","bone":"root","attachment":"box"}],
"skins":{"default":{"box":{"box":{"width":10,"height":10}}}},
"animations":{"swing":{"bones":{"root":{"rotate":[{"time":0,"angle":0},{"time":1,"angle":90}]}}},
  "spin":{"bones":{"root":{"rotate":[{"time":0,"angle":0},{"time":1,"angle":-90}]}}}}})";
const char kTip[] = R"({"bones":[{"name":"root"}],
"slots":[{"name":"box","bone":"root","attachment":"box"}],
"skins":{"default":{"box":{"box":{"width":20,"height":20}}}},
"animations":{"tip":{"bones":{"root":{"translate":[{"time":0,"x":0},{"time":1,"x":9}]}}}}})";
const char kAtlas[] = "page.png\nsize: 4,4\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                      "box\n  rotate: false\n  xy: 0, 0\n  size: 4, 4\n  orig: 4, 4\n  offset: 0, 0\n  index: -1\n";

using skeleton_game::Invoke;
using skeleton_game::Num;
using skeleton_game::Str;

std::string Animation(CInstance* self)
{
    RValue v = Invoke(self, "skeleton_animation_get", {});
    const char* t = RValue_GetStringText(&v);
    std::string s = t != nullptr ? t : "(none)";
    RValue_Free(&v);
    return s;
}

void WriteSkeleton(const char* base, const char* json)
{
    std::vector<uint8_t> white(4 * 4 * 4, 0xFF);
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(PNG_Encode(white.data(), 4, 4, &png, &size));
    const std::string name = base;
    ASSERT_TRUE(LoadSave_WriteSaveFile((name + ".json").c_str(), json, std::strlen(json)));
    ASSERT_TRUE(LoadSave_WriteSaveFile((name + ".atlas").c_str(), kAtlas, sizeof kAtlas - 1));
    ASSERT_TRUE(LoadSave_WriteSaveFile("page.png", png, size));
    MM_FREE(png);
}

double AddSkeleton(CInstance* self, const char* base, const char* json)
{
    WriteSkeleton(base, json);
    RValue sprite = Invoke(self, "sprite_add", {Str((std::string(base) + ".json").c_str()), Num(1), Num(0), Num(0),
                                                Num(0), Num(0)});
    return sprite.val;
}

// What the step event does at a frame of the run (counted by the object's
// own steps, which a restart starts again), and what the log must read
// at the end of it.
struct Turn {
    const char* what;
    void (*step)(CInstance* self, int frame);
    std::vector<std::string> log;
    const char* report = nullptr;  // what every error reported says; none when null
};

int g_frame = 0;
int32_t g_first = -1;  // the placed instance's id
int g_restarts = 0;
double g_sprite = -1;
std::vector<std::string> g_seen;

void Note(const std::string& s)
{
    if (std::find(g_seen.begin(), g_seen.end(), s) == g_seen.end()) g_seen.push_back(s);
}

// Draws a copy of the instance's skeleton as a second instance would.
void DrawCopy(CInstance* self)
{
    RValue r = Invoke(self, "draw_skeleton_instance", {Num(self->id), Str(""), Str(""), Num(3), Num(10), Num(10),
                                                       Num(1), Num(1), Num(0), Num(0xFFFFFF), Num(1)});
    RValue_Free(&r);
}

const Turn kTurns[] = {
    {"copied: the copy takes a copy of its skeleton, then goes its own way",
     [](CInstance* self, int frame) {
         if (frame == 5 && self->id == g_first) {
             Invoke(self, "skeleton_animation_set", {Str("spin")});
             Call(self, "instance_copy", {0});
             Invoke(self, "skeleton_animation_set", {Str("swing")});
         }
         if (frame == 8) Note(std::to_string(self->id == g_first) + " plays " + Animation(self));
     },
     {"0 plays spin", "1 plays swing"}},
    {"deactivated and activated again",
     [](CInstance* self, int frame) {
         if (frame == 5) {
             Invoke(self, "skeleton_animation_set", {Str("spin")});
             Call(self, "instance_deactivate_object", {double(self->object_index)});
             Call(self, "instance_activate_object", {double(self->object_index)});
         }
         if (frame == 8) Note("plays " + Animation(self));
     },
     {"plays spin"}},
    {"carried into the next room",
     [](CInstance* self, int frame) {
         if (frame == 5) {
             self->persistent = true;
             Invoke(self, "skeleton_animation_set", {Str("spin")});
             Call(self, "room_goto_next");
         }
         if (frame == 8) Note("plays " + Animation(self));
     },
     {"plays spin"}},
    {"the game restarted once",
     [](CInstance* self, int frame) {
         if (frame == 5 && g_restarts++ == 0) {
             DrawCopy(self);
             Call(self, "game_restart");
         }
         if (frame == 8) Note("plays " + Animation(self));
     },
     {"plays swing"}},
    {"saved, its sprite deleted, then loaded",
     [](CInstance* self, int frame) {
         if (frame == 4) {
             RValue r = Invoke(self, "game_save", {Str("skeleton.sav")});
             RValue_Free(&r);
         }
         if (frame == 5) {
             DrawCopy(self);
             Call(self, "sprite_delete", {g_sprite});
             RValue r = Invoke(self, "game_load", {Str("skeleton.sav")});
             RValue_Free(&r);
         }
         if (frame == 8) Note("plays " + Animation(self));
     },
     {"plays (none)"}},
    {"its sprite replaced while it and a copy show it",
     [](CInstance* self, int frame) {
         if (frame == 5) {
             DrawCopy(self);
             WriteSkeleton("tip", kTip);
             RValue r = Invoke(self, "sprite_replace", {Num(self->sprite_index), Str("tip.json"), Num(1), Num(0),
                                                        Num(0), Num(0), Num(0)});
             Note("replaced " + std::to_string(r.val));
             DrawCopy(self);
         }
         if (frame == 8) Note("plays " + Animation(self));
     },
     {"replaced 1.000000", "plays tip"}},
    {"its sprite deleted while a copy is drawn from it",
     [](CInstance* self, int frame) {
         if (frame == 5) {
             DrawCopy(self);
             Call(self, "sprite_delete", {double(self->sprite_index)});
             DrawCopy(self);
         }
         if (frame == 8) Note("plays " + Animation(self));
     },
     {"plays (none)"}},
    {"a bitmap sprite assigned over it",
     [](CInstance* self, int frame) {
         if (frame == 5) {
             WriteSkeleton("swing", kSwing);  // its page.png is a plain 4 x 4 image
             RValue added = Invoke(self, "sprite_add", {Str("page.png"), Num(1), Num(0), Num(0), Num(0), Num(0)});
             const double plain = added.val;
             Call(self, "sprite_assign", {double(self->sprite_index), plain});
             Call(self, "sprite_assign", {plain, double(self->sprite_index)});
             DrawCopy(self);
             Note("plays " + Animation(self));
         }
     },
     {"plays swing"},
     "not supported for skeleton based sprites"},
};

struct SkeletonStateLifetimeGame : InstalledGameTest {};

TEST_F(SkeletonStateLifetimeGame, ItsSkeletonFollowsTheInstanceThroughWhatGamesDoToIt)
{
    for (const Turn& turn : kTurns) {
        SCOPED_TRACE(turn.what);
        static const Turn* current;
        current = &turn;
        int object = 0;
        Game g = InstalledGame(&object, 64, 64);
        g.Place(g.AddRoom("room_one"), object, 32, 32);
        g.AddRoom("room_two");
        g.frame_limit = 24;
        g.On(object, EVENT_CREATE, 0, g.Code([](CInstance* self, CInstance*) {
            if (Call(self, "instance_number", {double(self->object_index)}) > 1) return;  // a copy keeps its own
            g_first = self->id;
            g_sprite = AddSkeleton(self, "swing", kSwing);
            ASSERT_GE(g_sprite, 0);
            self->sprite_index = int(g_sprite);
            Invoke(self, "skeleton_animation_set", {Str("swing")});
            g_frame = 0;
        }));
        g.On(object, EVENT_STEP, 0, g.Code([](CInstance* self, CInstance*) {
            // The first instance counts the frames; copies follow its count.
            if (self->id == g_first) ++g_frame;
            current->step(self, g_frame);
        }));
        g_seen.clear();
        g_restarts = 0;
        ASSERT_EQ(g.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
        for (const std::string& e : g_errors)
            if (turn.report == nullptr || e.find(turn.report) == std::string::npos) ADD_FAILURE() << e;
        std::sort(g_seen.begin(), g_seen.end());
        std::vector<std::string> want = turn.log;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(g_seen, want);
        Runner_ResetInstalled();
        ResetAll();
    }
}

}  // namespace skeleton_state_lifetime
