// The shared helper scripts, called through the code table inside the
// started duel: easing, rolls and range tests, text split into lists, list
// and instance utilities, pinning to another instance, drawing helpers'
// positions and the draw state they leave, and colours handed to shaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../harness/duel_harness.h"
#include "../harness/in_duel.h"
#include "core/maths/random.h"
#include "draw/builtins/builtins_graphics.h"
#include "game/common/calls.h"
#include "game/duel_assets.h"
#include "game/script_ids.h"
#include "game/tables.h"
#include "gfx/device/gpu_state.h"
#include "gfx/shapes/primitive.h"
#include "gfx/pipeline/shader.h"
#include "runner/builtins/builtins_instance.h"
#include "runner/events/commands.h"
#include "runner/instances/instance.h"

namespace {

using harness::CallScript;
using harness::RunInDuel;
using harness::Value;

// Walls serve these tests as plain instances with a position, an angle and a box.
CInstance* NewWall(float x, float y) { return Command_CreateInstance(asset::obj_wall, x, y); }

// The room's own walls out of the way of instance lists.
void ClearWalls()
{
    for (CInstance* w : harness::Instances(asset::obj_wall)) Instance_Destroy(w, w, 0, nullptr);
}

// For the approach scripts a is the value, b the target and c the step or, for smooth_approach,
// the share of the gap to close. A step never overshoots: 8 toward 10 by 5 gives 10.
// smooth_approach snaps when close, since half the gap from 9.9998 would give only 9.9999. Angles
// take the short way, so 350 toward 10 by 5 gives 355, and -10 toward 350 gives 350 as both are
// the same angle. within takes a from b up to but not including c, so reversed bounds hold
// nothing.
TEST(CommonScripts, EaseNumbersAndAnglesTowardTheirTargets)
{
    struct Case {
        int32_t script;
        double a, b, c, want;
    };
    const Case cases[] = {
        {script_id::approach, 3, 10, 5, 8},
        {script_id::approach, 8, 10, 5, 10},
        {script_id::approach, 10, 2, 3, 7},
        {script_id::approach, 10, 10, 3, 10},
        {script_id::smooth_approach, 0, 10, 0.5, 5},
        {script_id::smooth_approach, 9.9998, 10, 0.5, 10},
        {script_id::smooth_approach, 10, 0, 0.25, 7.5},
        {script_id::angle_approach, 350, 10, 5, 355},
        {script_id::angle_approach, 10, 350, 5, 5},
        {script_id::angle_approach, 10, 350, 25, 350},
        {script_id::angle_approach, -10, 350, 5, 350},
        {script_id::angle_approach, 90, 100, 20, 100},
        {script_id::angle_approach, 100, 90, 5, 95},
        {script_id::within, 5, 5, 10, 1},
        {script_id::within, 10, 5, 10, 0},
        {script_id::within, 0, 5, 10, 0},
        {script_id::within, 9.99, 5, 10, 1},
        {script_id::within, 5, 5, 0, 0},
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            const Value got = CallScript(c.script, nullptr, {c.a, c.b, c.c});
            // The range test must hand back a plain real too, not a boolean kind.
            EXPECT_EQ(got.v.Kind(), VALUE_REAL);
            EXPECT_NEAR(got.Real(), c.want, 1e-9) << kEntryNames[c.script] << "(" << c.a << ", " << c.b << ", " << c.c << ")";
        }
    });
}

TEST(CommonScripts, PercentChanceTakesOneDrawOfTheGenerator)
{
    RunInDuel([] {
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(CallScript(script_id::percent_chance, nullptr, {100.0}).Real(), 1.0);
            EXPECT_EQ(CallScript(script_id::percent_chance, nullptr, {-1.0}).Real(), 0.0);
        }
        // A roll is one draw: the next draw after it is the generator's second.
        Random_Seed(77);
        // The first draw is thrown away here because the roll below should use up exactly that
        // one. A script that drew twice, or not at all, would shift the comparison.
        Random_Next();
        const uint32_t second = Random_Next();
        Random_Seed(77);
        CallScript(script_id::percent_chance, nullptr, {50.0});
        EXPECT_EQ(Random_Next(), second);
        // About half of many rolls at 50 come up.
        int hits = 0;
        for (int i = 0; i < 2000; ++i) hits += int(CallScript(script_id::percent_chance, nullptr, {50.0}).Real());
        // With 2000 fair rolls the expected count is 1000 and the standard deviation about 22, so
        // limits 150 away leave chance almost no part in a failure.
        EXPECT_GT(hits, 850);
        EXPECT_LT(hits, 1150);
    });
}

// Reads a list back through the list builtins. A number comes out as its decimal text, so 5 shows
// as 5.000000 and a piece stored with the wrong kind fails the comparison instead of passing
// unseen.
std::vector<std::string> ListTexts(double list)
{
    std::vector<std::string> out;
    const int n = int(Game_CallReal(builtin::ds_list_size, nullptr, {list}));
    for (int i = 0; i < n; ++i) {
        Value v;
        // The arguments are passed by address, so the list and index values need names that live
        // through the call.
        RValue l = RValue_MakeReal(list), k = RValue_MakeReal(i);
        Game_CallInto(builtin::ds_list_find_value, nullptr, &v.v, {&l, &k});
        out.push_back(v.v.Kind() == VALUE_STRING ? v.Text() : std::to_string(v.Real()));
    }
    return out;
}

// The same walk for lists of numbers and instance ids, which come back as reals and can be
// compared directly.
std::vector<double> ListReals(double list)
{
    std::vector<double> out;
    const int n = int(Game_CallReal(builtin::ds_list_size, nullptr, {list}));
    for (int i = 0; i < n; ++i) {
        Value v;
        RValue l = RValue_MakeReal(list), k = RValue_MakeReal(i);
        Game_CallInto(builtin::ds_list_find_value, nullptr, &v.v, {&l, &k});
        out.push_back(v.Real());
    }
    return out;
}

// Gives the list's id as a real, the form in which the scripts take it. No values give an empty
// list, which the edge cases below use.
double MakeList(std::vector<double> values)
{
    const double list = Game_CallReal(builtin::ds_list_create, nullptr, {});
    for (double v : values) Game_CallReal(builtin::ds_list_add, nullptr, {list, v});
    return list;
}

// Text with n delimiters splits into n + 1 pieces, so two commas in a row leave an empty piece
// between them and a trailing comma leaves one at the end. Only one character is skipped at each
// match, however long the delimiter is: a--b split at -- gives a and -b.
TEST(CommonScripts, StringSplitKeepsEmptyPiecesAndLongDelimitersTails)
{
    struct Case {
        const char* text;
        const char* delimiter;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"ab,cd,,ef", ",", {"ab", "cd", "", "ef"}},
        {"whole", ",", {"whole"}},
        {"", ",", {""}},
        {"a,b,", ",", {"a", "b", ""}},
        {"a--b", "--", {"a", "-b"}},
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            const Value list = CallScript(script_id::string_split, nullptr, {c.text, c.delimiter});
            EXPECT_EQ(ListTexts(list.Real()), c.pieces) << "\"" << c.text << "\" at \"" << c.delimiter << "\"";
        }
    });
}

TEST(CommonScripts, ListHelpersReverseDeleteAndPick)
{
    RunInDuel([] {
        const double source = MakeList({1, 2, 3});
        // Reversing builds a new list, so the caller then holds two ids. Even an empty source gets
        // a list of its own.
        const double reversed = CallScript(script_id::ds_list_reverse, nullptr, {source}).Real();
        EXPECT_NE(reversed, source);
        EXPECT_EQ(ListReals(reversed), (std::vector<double>{3, 2, 1}));
        EXPECT_EQ(ListReals(source), (std::vector<double>{1, 2, 3}));  // left as it was

        const double empty = MakeList({});
        const double empty_reversed = CallScript(script_id::ds_list_reverse, nullptr, {empty}).Real();
        EXPECT_NE(empty_reversed, empty);
        EXPECT_TRUE(ListReals(empty_reversed).empty());

        const double mixed = MakeList({1, 2, 1, 3});
        // This one works in place and returns 0, not a list id, so the result is read from the
        // list that was passed in.
        EXPECT_EQ(CallScript(script_id::ds_list_delete_all, nullptr, {mixed, 1.0}).Real(), 0.0);
        EXPECT_EQ(ListReals(mixed), (std::vector<double>{2, 3}));

        // An empty list has nothing to pick, and the script answers undefined, which callers have
        // to tell apart from a real.
        EXPECT_EQ(CallScript(script_id::ds_list_random, nullptr, {empty}).v.Kind(), VALUE_UNDEFINED);
        const double one = MakeList({42});
        EXPECT_EQ(CallScript(script_id::ds_list_random, nullptr, {one}).Real(), 42.0);
        // Every index can come, the last one included.
        bool seen[3] = {};
        // The source still holds 1, 2 and 3 because the reversal left it alone, so value - 1
        // indexes seen. In 200 picks the chance of missing one of the three is negligible.
        for (int i = 0; i < 200; ++i) seen[int(CallScript(script_id::ds_list_random, nullptr, {source}).Real()) - 1] = true;
        EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
    });
}

TEST(CommonScripts, InstanceListsHoldEveryActiveInstanceAndLeaveThemActive)
{
    RunInDuel([] {
        // The room's walls have to go first, or they would appear in each list made from the wall
        // object below.
        ClearWalls();
        const double nothing = CallScript(script_id::instance_nearest_list, nullptr, {0.0, 0.0, double(asset::obj_wall)}).Real();
        EXPECT_TRUE(ListReals(nothing).empty());

        // The walls are 300, 10 and 100 px from the origin and are made in an order that differs
        // from the one by distance, so a list in order of creation would fail.
        CInstance* far = NewWall(300, 0);
        CInstance* near = NewWall(10, 0);
        CInstance* mid = NewWall(0, 100);
        const double list = CallScript(script_id::instance_nearest_list, nullptr, {0.0, 0.0, double(asset::obj_wall)}).Real();
        EXPECT_EQ(ListReals(list), (std::vector<double>{double(near->id), double(mid->id), double(far->id)}));
        // A wall left deactivated would drop out of the game's steps and object lookups, so
        // building the list must leave each one active.
        for (CInstance* i : {far, near, mid}) EXPECT_FALSE(i->deactivated) << i->id;

        const double shuffled = CallScript(script_id::instance_list_random, nullptr, {double(asset::obj_wall)}).Real();
        std::vector<double> ids = ListReals(shuffled);
        // The order is random, so the ids are sorted before comparing. The expected ones are
        // written in order of creation, which is also ascending.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<double>{double(far->id), double(near->id), double(mid->id)}));
        // An instance id is accepted in place of an object and gives a list of that one instance.
        const double single = CallScript(script_id::instance_list_random, nullptr, {double(mid->id)}).Real();
        EXPECT_EQ(ListReals(single), (std::vector<double>{double(mid->id)}));
    });
}

TEST(CommonScripts, StickToFollowsTheTargetAndTurnsWithIt)
{
    RunInDuel([] {
        // stick_to_angle is given the wall object further down and takes the first wall made, so
        // the room's walls must be gone and the target must be made before the follower, which is
        // a wall too.
        ClearWalls();
        CInstance* target = NewWall(100, 50);
        CInstance* follower = NewWall(0, 0);
        // The follower is placed at the target's position plus the offset: 100 + 10 and 50 - 5.
        CallScript(script_id::stick_to, follower, {double(target->id), 10.0, -5.0});
        EXPECT_FLOAT_EQ(follower->x, 110.0f);
        EXPECT_FLOAT_EQ(follower->y, 45.0f);

        Game_SetReal(target, builtin_var::image_angle, 90);
        CallScript(script_id::stick_to_angle, follower, {double(asset::obj_wall), 10.0, 0.0, 15.0});
        // The first wall made is the target: the offset turns a quarter counter-clockwise.
        EXPECT_NEAR(follower->x, 100.0, 1e-4);
        // y grows downward, so the offset (10, 0) turned by 90 degrees becomes (0, -10) and 50
        // becomes 40. The follower's angle is the target's 90 plus the extra 15.
        EXPECT_NEAR(follower->y, 40.0, 1e-4);
        EXPECT_NEAR(Game_GetReal(follower, builtin_var::image_angle), 105.0, 1e-4);
    });
}

// A colour number keeps red in its lowest byte and blue in its third, so 255 is red and 16711680
// is blue. 4210752 has 64 in each channel, which becomes 64 / 255. Alpha is not divided in either
// script: 0.5 stays 0.5, and the 255 given to the rgba one stays 255.
TEST(CommonScripts, ShaderUniformsTakeChannelsOverTwoFiftyFiveAndAlphaAsIs)
{
    struct Case {
        int32_t script;
        std::vector<double> args;  // after the uniform
        double want[4];
    };
    const Case cases[] = {
        {script_id::shader_set_uniform_color, {16777215, 1}, {1, 1, 1, 1}},
        {script_id::shader_set_uniform_color, {255, 1}, {1, 0, 0, 1}},
        {script_id::shader_set_uniform_color, {4210752, 1}, {64 / 255.0, 64 / 255.0, 64 / 255.0, 1}},
        {script_id::shader_set_uniform_color, {16711680, 0.5}, {0, 0, 1, 0.5}},
        {script_id::shader_set_uniform_rgba, {255, 128, 0, 255}, {1, 128 / 255.0, 0, 255}},
    };
    RunInDuel([&] {
        // The shader is made current before its uniform is set, since uniform calls act on the
        // shader in use.
        Game_CallReal(builtin::shader_set, nullptr, {double(asset::shColorReplaceBlend)});
        Value uniform;
        Value name("colorIn");
        RValue shader = RValue_MakeReal(asset::shColorReplaceBlend);
        Game_CallInto(builtin::shader_get_uniform, nullptr, &uniform.v, {&shader, &name.v});
        const int index = int(uniform.Real());
        // A name that is not found gives a negative handle, which would index outside the record's
        // uniforms below.
        ASSERT_GE(index, 0);
        const CShader* record = Shader_Get(asset::shColorReplaceBlend);
        for (const Case& c : cases) {
            std::vector<Value> args{uniform};
            for (double a : c.args) args.push_back(a);
            EXPECT_EQ(CallScript(c.script, nullptr, args).Real(), 0.0);
            // Reads the values back from the shader's own record, so the check covers what was
            // stored and not only the script's return value.
            const std::vector<double>& got = record->uniforms[size_t(index)].registers;
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[size_t(k)], c.want[k], 1e-6) << kEntryNames[c.script] << " " << k;
        }
        // The shader is switched off again so that later drawing does not go through it.
        Game_CallReal(builtin::shader_reset, nullptr, {});
        EXPECT_EQ(CallScript(script_id::script26, nullptr, {}).Real(), 0.0);
        EXPECT_EQ(CallScript(script_id::script27, nullptr, {}).Real(), 0.0);
    });
}

TEST(CommonScripts, TextHelpersLeaveWhiteAndTheirAlpha)
{
    RunInDuel([] {
        // Both start away from white and full alpha, so the checks can tell a state the helper set
        // from one it never touched.
        GR_Draw_SetAlpha(0.5f);
        GR_Draw_SetColour(255);
        CallScript(script_id::draw_text_outlined, nullptr, {10.0, 10.0, "Returning...", 255.0, 4210752.0});
        EXPECT_EQ(GR_Draw_GetColour() & 0xFFFFFFu, 16777215u);
        // The outlined helper hands back the alpha it found. The tolerance is one step of an
        // eight-bit alpha.
        EXPECT_NEAR(GR_Draw_GetAlpha(), 0.5f, 1.0f / 255);

        CallScript(script_id::draw_text_shadow, nullptr, {10.0, 10.0, "x", 255.0, 0.0, 0.3});
        EXPECT_EQ(GR_Draw_GetColour() & 0xFFFFFFu, 16777215u);
        // Unlike the outlined helper, the shadow ones end at full alpha and do not restore the 0.5
        // that was set before.
        EXPECT_FLOAT_EQ(GR_Draw_GetAlpha(), 1.0f);

        // The call above left alpha at 1, so it is lowered again; otherwise a helper that never
        // touched it would pass.
        GR_Draw_SetAlpha(0.5f);
        CallScript(script_id::draw_text_shadow_ext, nullptr, {10.0, 10.0, "x", 255.0, 0.0, 45.0, 3.0, 0.3});
        EXPECT_EQ(GR_Draw_GetColour() & 0xFFFFFFu, 16777215u);
        EXPECT_FLOAT_EQ(GR_Draw_GetAlpha(), 1.0f);
    });
}

TEST(CommonScripts, SpriteHelpersLeaveFogOffAndTheDrawColourAsItWas)
{
    RunInDuel([] {
        CInstance* self = NewWall(200, 100);
        const double s = double(asset::spr_pmid);
        GR_Draw_SetColour(255);
        GR_Draw_SetAlpha(0.5f);
        // Fog starts switched on, with a colour and an end of 1 that differ from the cleared
        // state, so the zeros below must come from the helper.
        GR_3D_SetFog(true, 65280, 0, 1);
        CallScript(script_id::draw_sprite_outlined, self, {s, 0.0, 100.0, 80.0, -1.0, 1.0, 0.0, 16777215.0, 255.0});
        EXPECT_FALSE(GR_RenderSettings().fog_enable);
        EXPECT_EQ(GR_RenderSettings().fog_script_colour, 0u);
        EXPECT_EQ(GR_RenderSettings().fog_start, 0.0f);
        EXPECT_EQ(GR_RenderSettings().fog_end, 0.0f);

        // The outlined helper has just cleared the fog, so it is switched on again to give the
        // shadow helper something to clear.
        GR_3D_SetFog(true, 65280, 0, 1);
        CallScript(script_id::draw_sprite_shadow, self, {0.0, 4.0, 1.0, 0.0, 0.5});
        EXPECT_FALSE(GR_RenderSettings().fog_enable);

        CallScript(script_id::draw_sprite_pos_color, self, {s, 0.0, 0.0, 0.0, 10.0, 0.0, 10.0, 10.0, 0.0, 10.0, 255.0, 0.3});
        CallScript(script_id::draw_sprite_scaled_rotated, self, {s, 0.0, 9.0, 9.0, 1.0, 2.0, 1.0, 2.0, 30.0, 255.0, 1.0});
        CallScript(script_id::draw_sprite_pos_transform_rotate, self,
                   {s, 0.0, 1.0, 1.0, 2.0, 2.0, 3.0, 3.0, 4.0, 4.0, 90.0, 255.0, 1.0});
        // Checked once after all five helpers: each was given colours or alphas of its own, and
        // none may leave them behind in the draw state.
        EXPECT_EQ(GR_Draw_GetColour() & 0xFFFFFFu, 255u);
        EXPECT_NEAR(GR_Draw_GetAlpha(), 0.5f, 1.0f / 255);
    });
}

}  // namespace

namespace {

TEST(CommonScripts, MouseOverCountsTheBoxEdgesAsInside)
{
    harness::Scenario s;
    s.steps = 2;
    s.input = [](int, harness::Input& in) {
        in.mouse_x = 300;
        in.mouse_y = 200;
    };
    int checked = 0;
    s.after_step = [&](int step) {
        // By step 1 the scripted mouse position has been taken in, so mouse_x and mouse_y can be
        // read through the wall.
        if (step != 1) return;
        CInstance* wall = Command_CreateInstance(asset::obj_wall, 0, 0);
        const double mx = harness::Real(wall, "mouse_x"), my = harness::Real(wall, "mouse_y");
        // The wall was made at y 0, so bbox_top is the top edge's distance from its origin. This
        // puts the top edge exactly on the mouse row.
        harness::Set(wall, "y", my - harness::Real(wall, "bbox_top") + 0.0);
        for (double shift : {0.0, -1.0}) {
            // The first pass puts the right edge on the mouse column, which counts as inside. In
            // the second pass the difference is already 0, so the wall only moves one pixel left
            // and the mouse is just outside.
            harness::Set(wall, "x", harness::Real(wall, "x") + (mx - harness::Real(wall, "bbox_right")) + shift);
            const double want = shift == 0.0 ? 1.0 : 0.0;
            EXPECT_EQ(CallScript(script_id::mouse_over, wall, {}).Real(), want) << "mouse " << mx << " box right "
                                                                              << harness::Real(wall, "bbox_right");
        }
        ++checked;
    };
    harness::RunDuel(s);
    // The checks sit inside a step hook, so this makes sure that the hook got to them at all.
    EXPECT_EQ(checked, 1);
}

}  // namespace
