// The collision built-ins where they meet instances of a skeleton sprite,
// given every awkward number in turn (NaN, infinities, huge and negative
// numbers) in a whole installed game: none crashes or hangs, each answers a
// real, and afterwards the skeletons still answer by their polygons. (A
// wrong kind of argument is a fatal report that ends the game.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/memory/memory.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_skeleton.h"
#include "gfx/images/image_codecs.h"
#include "installed_game.h"
#include "skeleton_game_support.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_state.h"
#include "script/code/code.h"

namespace skeleton_collision_arguments {

using namespace harness;

using skeleton_game::DiamondSprite;

// A built-in and its right arguments: 'o' the object, 'x'/'y' places near
// the second instance, 'b' a flag (precise, notme).
struct Row {
    const char* name;
    const char* args;
};

// The letters in args stand one for each argument, so their count is the call's argument count.
// The circle's radius is written as x and so gets 115 too. The table has 53 arguments in all, and
// with six wrong values for each the sweep makes 318 calls.
const Row kRows[] = {
    {"collision_point", "xyobb"},
    {"collision_rectangle", "xyxyobb"},
    {"collision_line", "xyxyobb"},
    {"collision_circle", "xyxobb"},
    {"collision_ellipse", "xyxyobb"},
    {"place_meeting", "xyo"},
    {"instance_place", "xyo"},
    {"place_free", "xy"},
    {"place_empty", "xy"},
    {"position_meeting", "xyo"},
    {"instance_position", "xyo"},
    {"position_empty", "xy"},
    {"distance_to_object", "o"},
    {"distance_to_point", "xy"},
};

// The sweep runs from 0 up to kWrongCount, so a new kind goes before it and needs its own case in
// WrongValue, whose default serves kIntMax.
enum Wrong { kNaN, kInfinity, kMinusInfinity, kHuge, kNegative, kIntMax, kWrongCount };

RValue WrongValue(int kind)
{
    RValue v = RValue_MakeUndefined();
    switch (kind) {
    case kNaN: v = RValue_MakeReal(std::numeric_limits<double>::quiet_NaN()); break;
    case kInfinity: v = RValue_MakeReal(std::numeric_limits<double>::infinity()); break;
    case kMinusInfinity: v = RValue_MakeReal(-std::numeric_limits<double>::infinity()); break;
    // Finite, yet far beyond the range of both int and float, so a narrowing conversion cannot
    // hold it.
    case kHuge: v = RValue_MakeReal(1e300); break;
    case kNegative: v = RValue_MakeReal(-5); break;
    default: v = RValue_MakeReal(2147483647.0); break;
    }
    return v;
}

// Bad answers are collected here instead of asserted, so one does not cut the sweep short and the
// test can report how many there were.
std::vector<std::string> g_failures;
double g_other = -1;

class SkeletonCollisionArguments : public InstalledGameTest {};

TEST_F(SkeletonCollisionArguments, EveryWrongArgumentAnswersARealAndLeavesThePolygonsAnswering)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 320, 240);
    game.frame_limit = 4;
    const int room = game.AddRoom("room_start");
    game.Place(room, obj, 100, 100);
    game.Place(room, obj, 115, 115);
    static int sprite = -1;
    sprite = -1;
    g_other = -1;
    g_failures.clear();
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
        // The first instance created builds the sprite and the second shares it.
        if (sprite < 0) sprite = DiamondSprite();
        self->SetSpriteIndex(sprite);
        if (self->x == 115) g_other = self->id;
    }));
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
        // One instance in one step does the whole sweep: the one at 100, with the one at 115 as
        // the target.
        if (Run_State().step_count != 1 || self->x != 100) return;
        for (const Row& row : kRows) {
            const size_t argc = std::strlen(row.args);
            for (size_t at = 0; at < argc; ++at) {
                for (int kind = 0; kind < kWrongCount; ++kind) {
                    std::vector<RValue> args;
                    for (size_t i = 0; i < argc; ++i) {
                        const char c = row.args[i];
                        // Exactly one argument is wrong in each call; the rest are right, 115
                        // being the second instance's root in both x and y.
                        args.push_back(i == at ? WrongValue(kind)
                                               : RValue_MakeReal(c == 'o'   ? double(self->object_index)
                                                                 : c == 'b' ? 1.0
                                                                            : 115.0));
                    }
                    // Taken once args is full, since a growing vector moves its elements and would
                    // leave earlier pointers dangling.
                    std::vector<RValue*> pointers;
                    for (RValue& v : args) pointers.push_back(&v);
                    int id = -1;
                    Builtin_Find(row.name, &id);
                    RValue result = RValue_MakeUndefined();
                    Code_CallBuiltin(self, self, &result, int(args.size()), id, pointers.data());
                    if (result.Kind() != VALUE_REAL && result.Kind() != VALUE_BOOL)
                        g_failures.push_back(std::string(row.name) + " argument " + std::to_string(at + 1) +
                                             " kind " + std::to_string(kind) + ": not a real");
                    RValue_Free(&result);
                    for (RValue& v : args) RValue_Free(&v);
                }
            }
        }
        // Still found by its polygons, not by its box.
        const double o = double(self->object_index);
        if (Call(self, "collision_point", {115, 115, o, 1, 1}) != g_other) g_failures.push_back("root not found");
        // The second's box runs from 105 to 125 and so holds 108, but its diamond reaches just the
        // points whose distances in x and y add up to 10 at most, and here they add up to 7 + 7 =
        // 14. The answer -4 means no instance.
        if (Call(self, "collision_point", {108, 108, o, 1, 1}) != -4) g_failures.push_back("box corner found");
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    // Fails if the second instance was never created, as g_other would still be -1.
    ASSERT_GE(g_other, 100000);
    EXPECT_TRUE(g_failures.empty()) << g_failures.size() << " failures, the first: " << g_failures.front();
}

}  // namespace skeleton_collision_arguments
