// A game author's events against the skeleton being posed: the sprite it
// poses deleted or replaced from its own animation events, the instance
// destroyed or drawn again from them. Each run ends without touching what
// was freed (the sanitizer build shows it) and the game goes on.
#include <gtest/gtest.h>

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

namespace skeleton_lifetime {

using namespace harness;

// "swing" turns the root over a second with events at 0.25 and 0.5 s;
// "spin" is a second skeleton's only animation.
const char kSwing[] = R"({"bones":[{"name":"root"}],
"slots":[{"name":"box","bone":"root","attachment":"box"}],
"skins":{"default":{"box":{"box":{"width":10,"height":10}}}},
"events":{"hit":{}},
"animations":{"swing":{"bones":{"root":{"rotate":[{"time":0,"angle":0},{"time":1,"angle":90}]}},
  "events":[{"time":0.25,"name":"hit"},{"time":0.5,"name":"hit"}]}}})";
// Two bones and two slots where swing has one of each, so replacing swing with it changes the
// skeleton's shape and not only its data. The tip sits 4 units out from the root and makes a full
// turn in two seconds.
const char kSpin[] = R"({"bones":[{"name":"root"},{"name":"tip","parent":"root","x":4}],
"slots":[{"name":"box","bone":"tip","attachment":"box"},{"name":"b","bone":"root","attachment":"box"}],
"skins":{"default":{"box":{"box":{"width":20,"height":20}},"b":{"box":{"width":4,"height":4}}}},
"animations":{"spin":{"bones":{"tip":{"rotate":[{"time":0,"angle":0},{"time":2,"angle":360}]}}}}})";
// The only region is named box, the attachment name both skeletons use, and it covers the whole 4
// x 4 page.
const char kAtlas[] = "page.png\nsize: 4,4\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                      "box\n  rotate: false\n  xy: 0, 0\n  size: 4, 4\n  orig: 4, 4\n  offset: 0, 0\n  index: -1\n";

using skeleton_game::Invoke;
using skeleton_game::Num;
using skeleton_game::Str;

// Writes the skeleton's files to the save area (kept for replacing) and
// adds or replaces a sprite from them.
void WriteSkeleton(const char* base, const char* json)
{
    // 4 x 4 pixels of 4 bytes each, 64 bytes of opaque white, the size the atlas gives for its
    // page.
    std::vector<uint8_t> white(4 * 4 * 4, 0xFF);
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(PNG_Encode(white.data(), 4, 4, &png, &size));
    const std::string name = base;
    ASSERT_TRUE(LoadSave_WriteSaveFile((name + ".json").c_str(), json, std::strlen(json)));
    // The size of the array counts the terminating zero, which must not end up in the file.
    ASSERT_TRUE(LoadSave_WriteSaveFile((name + ".atlas").c_str(), kAtlas, sizeof kAtlas - 1));
    ASSERT_TRUE(LoadSave_WriteSaveFile("page.png", png, size));
    // The encoder hands its buffer over to the caller, who releases it with MM_FREE once the page
    // is written.
    MM_FREE(png);
}

// Files first, then sprite_add by the name of the .json. A failed write is recorded in
// WriteSkeleton but does not stop this function, so the caller checks the index it returns.
int AddSkeleton(CInstance* self, const char* base, const char* json)
{
    WriteSkeleton(base, json);
    RValue sprite = Invoke(self, "sprite_add", {Str((std::string(base) + ".json").c_str()), Num(1), Num(0), Num(0),
                                                Num(0), Num(0)});
    return int(sprite.val);
}

// Takes over the value: the text is copied before the value is freed, and a value without text
// reads "(none)".
std::string TextOf(RValue v)
{
    const char* t = RValue_GetStringText(&v);
    std::string s = t != nullptr ? t : "(none)";
    RValue_Free(&v);
    return s;
}

struct SkeletonLifetimeGame : InstalledGameTest {};

// What an animation event or the update event does to the sprite, the
// instance or the skeleton being posed.
using Handler = void (*)(CInstance*, CInstance*);

// The event is a subtype of EVENT_OTHER. Handlers are plain function pointers and capture nothing,
// so they report through g_runs.
struct Attack {
    const char* what;
    int32_t event;
    Handler handler;
};

// Runs of the current case's handler, counted over all instances of the object; RunAttacks sets it
// back to 0 before each game.
int g_runs = 0;
// Past this many runs of a handler in 40 frames its events feed themselves.
constexpr int kEnough = 200;

// Each handler runs while the skeleton that raised its event is still being posed, so the pose
// resumes after the change made here.
const Attack kAttacks[] = {
    {"its sprite deleted from an animation event", OTHER_ANIMATION_EVENT,
     [](CInstance* self, CInstance*) {
         ++g_runs;
         EXPECT_EQ(Call(self, "sprite_delete", {double(self->sprite_index)}), 1.0);
     }},
    {"its sprite deleted from the update event", OTHER_ANIMATION_UPDATE,
     [](CInstance* self, CInstance*) {
         // Lets the animation play up to frame 20 first, so the sprite goes in the middle of it
         // and not at the first pose.
         if (self->image_index < 20) return;
         ++g_runs;
         Call(self, "sprite_delete", {double(self->sprite_index)});
     }},
    {"its sprite deleted, then a skeleton question", OTHER_ANIMATION_EVENT,
     [](CInstance* self, CInstance*) {
         ++g_runs;
         Call(self, "sprite_delete", {double(self->sprite_index)});
         // Asked within the same event, after the sprite is gone: the answer must hold no text.
         EXPECT_EQ(TextOf(Invoke(self, "skeleton_animation_get", {})), "(none)");
     }},
    {"its sprite replaced by another skeleton", OTHER_ANIMATION_EVENT,
     [](CInstance* self, CInstance*) {
         ++g_runs;
         WriteSkeleton("spin", kSpin);
         RValue done = Invoke(self, "sprite_replace",
                              {Num(self->sprite_index), Str("spin.json"), Num(1), Num(0), Num(0), Num(0), Num(0)});
         EXPECT_EQ(done.val, 1.0);
         // The sprite keeps its index but now holds the other skeleton, so the answer is already
         // spin, although the create event chose swing.
         EXPECT_EQ(TextOf(Invoke(self, "skeleton_animation_get", {})), "spin");
     }},
    {"its sprite replaced, with no question asked", OTHER_ANIMATION_EVENT,
     [](CInstance* self, CInstance*) {
         // The same replacement, but control goes straight back to the pose without another
         // skeleton call in between.
         ++g_runs;
         WriteSkeleton("spin", kSpin);
         Invoke(self, "sprite_replace",
                {Num(self->sprite_index), Str("spin.json"), Num(1), Num(0), Num(0), Num(0), Num(0)});
     }},
    {"another animation set and its track cleared from its animation event", OTHER_ANIMATION_EVENT,
     [](CInstance* self, CInstance*) {
         ++g_runs;
         // Sets the animation already playing, then clears track 0, both while an event of that
         // track is being handled.
         Invoke(self, "skeleton_animation_set", {Str("swing")});
         Invoke(self, "skeleton_animation_clear", {Num(0)});
     }},
    {"copied from its animation event (the copy takes its skeleton as it is being posed)", OTHER_ANIMATION_EVENT,
     [](CInstance* self, CInstance*) {
         // Copies share the object and so this handler, and could go on copying themselves. Only
         // the first three runs make a copy; the fourth and later ones return here.
         if (++g_runs > 3) return;
         Call(self, "instance_copy", {0});
     }},
    {"its sprite deleted, then copied, from its animation event", OTHER_ANIMATION_EVENT,
     [](CInstance* self, CInstance*) {
         // By the time the copy is made, the index it takes over from the instance no longer names
         // a sprite.
         ++g_runs;
         Call(self, "sprite_delete", {double(self->sprite_index)});
         Call(self, "instance_copy", {0});
     }},
    {"destroyed from its animation event", OTHER_ANIMATION_EVENT,
     [](CInstance* self, CInstance*) {
         ++g_runs;
         Call(self, "instance_destroy");
     }},
    {"destroyed from its update event", OTHER_ANIMATION_UPDATE,
     [](CInstance* self, CInstance*) {
         // No frame is waited for, so the instance goes at its first update event.
         ++g_runs;
         Call(self, "instance_destroy");
     }},
};

// Draws of itself from its own events, at frames of their own: each pose
// of it runs its events once, never again from a pose nested in them.
const Attack kRedraws[] = {
    {"itself drawn again from its animation event", OTHER_ANIMATION_EVENT,
     [](CInstance* self, CInstance*) {
         // Stops a runaway: if these draws raised events, each would call this handler again. Run
         // 201 returns here, and having passed 200 it fails the upper bound in RunAttacks.
         if (++g_runs > kEnough) return;
         Invoke(self, "draw_skeleton", {Num(self->sprite_index), Str("swing"), Str(""), Num(3), Num(10), Num(10),
                                        Num(1), Num(1), Num(0), Num(0xFFFFFF), Num(1)});
         Invoke(self, "draw_skeleton_instance", {Num(self->id), Str(""), Str(""), Num(3), Num(10), Num(10), Num(1),
                                                 Num(1), Num(0), Num(0xFFFFFF), Num(1)});
         Call(self, "draw_self");
     }},
    {"itself drawn again from its update event", OTHER_ANIMATION_UPDATE,
     [](CInstance* self, CInstance*) {
         if (++g_runs > kEnough) return;
         Call(self, "draw_self");
         // Poses 30 frames ahead of the instance, so the nested pose falls at another time than
         // the one that raised the event.
         Invoke(self, "draw_skeleton", {Num(self->sprite_index), Str("swing"), Str(""), Num(self->image_index + 30),
                                        Num(10), Num(10), Num(1), Num(1), Num(0), Num(0xFFFFFF), Num(1)});
     }},
};

// Plays each case in a game of its own: the create event builds the skeleton and starts swing,
// then the case's handler meets the event it is registered for.
void RunAttacks(const Attack* attacks, size_t count)
{
    for (const Attack& attack : std::vector<Attack>(attacks, attacks + count)) {
        SCOPED_TRACE(attack.what);
        int object = 0;
        Game g = InstalledGame(&object, 64, 64);
        g.Place(g.AddRoom("room_swing"), object, 32, 32);
        g.frame_limit = 40;
        g.On(object, EVENT_CREATE, 0, g.Code([](CInstance* self, CInstance*) {
            const int sprite = AddSkeleton(self, "swing", kSwing);
            // A failed assertion leaves only this create event, before a negative index can reach
            // the instance.
            ASSERT_GE(sprite, 0);
            // The sprite comes before the animation, since skeleton_animation_set works on the
            // skeleton of the instance that calls it.
            self->sprite_index = sprite;
            Invoke(self, "skeleton_animation_set", {Str("swing")});
        }));
        g.On(object, EVENT_OTHER, attack.event, g.Code(attack.handler));
        g_runs = 0;
        ASSERT_EQ(g.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
        // A case whose event never came would otherwise pass without having tested anything.
        EXPECT_GE(g_runs, 1);
        EXPECT_LE(g_runs, kEnough);
        // Done for each case because the fixture's own set-up and teardown surround the whole
        // table, not its single rows.
        Runner_ResetInstalled();
        ResetAll();
    }
}

TEST_F(SkeletonLifetimeGame, EventsThatTakeTheSkeletonsSpriteOrInstanceAwayEndCleanly)
{
    RunAttacks(kAttacks, std::size(kAttacks));
}

TEST_F(SkeletonLifetimeGame, DrawsOfItselfFromItsEventsRaiseNoEventsOfTheirOwn)
{
    // The upper bound on g_runs carries this test: nested draws that raised events would drive the
    // count past it.
    RunAttacks(kRedraws, std::size(kRedraws));
}

}  // namespace skeleton_lifetime
