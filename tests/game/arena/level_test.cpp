// The scrolling level: ambush triggers and the enemy spawner fire once the
// human fighter is near, with their fighters' fields; the level controller's
// camera, death timing, restart, pause and set-up at every room start.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "arena_run.h"
#include "game/arena/arena_events.h"
#include "gfx/pipeline/batch.h"
#include "input/input_state.h"
#include "os/desktop/window_focus.h"
#include "runner/instances/object.h"

namespace arena_test {
namespace {

using arena::Create;

// Gives an empty string for a missing slot, a value that is not text or a null text pointer, so a
// wrong field shows up as a failed comparison and not as a crash.
std::string TextLevel(CInstance* i, int32_t slot)
{
    const RValue* v = Game_Slot(i, slot);
    return v != nullptr && v->Kind() == VALUE_STRING && v->pString && v->pString->text ? v->pString->text : "";
}

// The pad_num text is what marks a fighter as the human one. Triggers and spawners watch this
// fighter and pass over those marked "ai".
CInstance* Human(float x, float y = 128)
{
    CInstance* f = Create(x, y, asset::obj_player);
    arena::SetText(f, var::pad_num, "keyboardmouse");
    return f;
}

// The AI tuning table: variable, spawner value, ambusher value.
struct TuningRow {
    int32_t slot;
    double spawner, ambush;
};
// The two columns differ only in defensecap and attackcap. The parrycap field is not in the table
// because an ambusher's depends on its spawn flag; the tests check it separately.
const TuningRow kLevelTuning[] = {
    {var::trackrate, -1, -1},   {var::trackcap, 16, 16},      {var::positionrate, -1, -1},
    {var::positioncap, 1, 1},   {var::parryrate, -1, -1},     {var::defenserate, -1, -1},
    {var::defensecap, 16, 24},  {var::attackrate, -1, -1},    {var::attackcap, 45, 40},
    {var::dodgechance, 10, 10}, {var::shovechance, 10, 10},   {var::attackdelaycap, 30, 30},
};

TEST_F(ArenaRun, ATriggerArmsWhenTheFighterReachesItAndFiresOnceTheStepAfter)
{
    struct Case {
        double spawn1, spawn2;
    };
    // These are the same three flag pairs that the placed triggers of room2 carry, so each
    // combination used there is run here.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{0, 0}}) {
        int armed = -1, fired = -1;
        double trigger_id = -1, plain_action = 0;
        RunInDuelRoom(8, [&](int step) {
            // The callback is entered afresh for each step, so the pointer is static to last
            // between steps; step 0 sets it again for each case.
            static CInstance* fighter;
            if (step == 0) {
                CInstance* t = Create(200, 123, asset::obj_ambushtrigger);
                Set(t, var::spawn1, c.spawn1);
                Set(t, var::spawn2, c.spawn2);
                trigger_id = t->id;
                fighter = Human(190);
                // A computer fighter past the trigger is never the one watched.
                arena::SetText(Create(250, 128, asset::obj_player), var::pad_num, "ai");
                // An untouched fighter gives the default action to compare with later, which may
                // be NaN if the field is unset.
                plain_action = Num(Create(20, 60, asset::obj_player), var::action);
                return;
            }
            // Seen by the next step's Step: 199.5 in step 2, 200 from step 3.
            fighter->SetPosition(step < 2 ? 199.5f : 200.0f, 128);
            // Looked up by id each step, since the trigger removes itself when it fires and a kept
            // pointer would then be stale.
            CInstance* t = arena::Find(trigger_id);
            if (t != nullptr) {
                if (step == 1) {
                    EXPECT_EQ(Num(t, var::player), fighter->id);
                }
                if (armed < 0 && t->GetAlarm(0) == 1) armed = step;
                return;
            }
            // The fighters are examined only in the step the trigger vanished, before their own
            // behaviour can change the fields much.
            if (fired >= 0) return;
            fired = step;
            const auto fighters = All(asset::obj_player);
            // Three fighters were made in step 0, so the ambushers are the fourth and fifth in
            // creation order. They stand 180 px either side of the trigger at 200.
            ASSERT_EQ(fighters.size(), 5u);
            CInstance* left = fighters[3];
            CInstance* right = fighters[4];
            EXPECT_EQ(left->x, 20.0f);
            EXPECT_EQ(right->x, 380.0f);
            EXPECT_EQ(left->y, 123.0f);
            EXPECT_EQ(left->image_xscale, 1.0f);
            EXPECT_EQ(right->image_xscale, -1.0f);
            const double left_tag = Num(left, var::tag);
            EXPECT_GE(left_tag, trigger_id);
            EXPECT_LT(left_tag, trigger_id + 100);
            EXPECT_NE(left_tag, std::floor(left_tag)) << "a random fraction";
            EXPECT_EQ(Num(right, var::tag), trigger_id + 1);
            EXPECT_EQ(Num(left, var::colorOut), 100 + 100 * 256 + 100 * 65536);
            EXPECT_EQ(Num(right, var::colorOut), 70 + 70 * 256 + 70 * 65536);
            for (CInstance* f : {left, right}) {
                EXPECT_EQ(TextLevel(f, var::pad_num), "ai");
                EXPECT_EQ(TextLevel(f, var::state), "idle");
                EXPECT_TRUE(std::isnan(Num(f, var::flaw))) << "the trigger's unset flaw";
                EXPECT_GE(f->GetAlarm(0), 7);
                EXPECT_LE(f->GetAlarm(0), 8);
                for (const TuningRow& row : kLevelTuning) EXPECT_EQ(Num(f, row.slot), row.ambush) << row.slot;
            }
            // spawn1 governs the left ambusher and spawn2 the right. A flag of 1 gives a parrycap
            // of 4 and action 1 with a chosen stance; otherwise parrycap is 8 and the action is
            // not touched.
            const double flags[2] = {c.spawn1, c.spawn2};
            CInstance* sides[2] = {left, right};
            for (int k = 0; k < 2; ++k) {
                CInstance* f = sides[k];
                if (flags[k] == 1) {
                    EXPECT_EQ(Num(f, var::parrycap), 4);
                    EXPECT_EQ(Num(f, var::action), 1);
                    EXPECT_LE(Num(f, var::up) + Num(f, var::down), 1) << "one stance: up, middle or down";
                } else {
                    EXPECT_EQ(Num(f, var::parrycap), 8);
                    const double action = Num(f, var::action);
                    // NaN does not compare equal to itself, so two unset actions need their own
                    // test.
                    EXPECT_TRUE(action == plain_action || (std::isnan(action) && std::isnan(plain_action)))
                        << "left at the fighter's default";
                }
            }
        });
        // The fighter is put on x 200 at the end of step 2, so step 3 is the first whose Step can
        // see it there.
        EXPECT_EQ(armed, 3) << "arms on the first step at x 200";
        EXPECT_EQ(fired, 4) << "fires the step after";
    }
}

TEST_F(ArenaRun, TheEnemySpawnerFiresWithin188PixelsOfTheFighter)
{
    // The spawner is at 300, so a fighter at 112 is exactly 188 away and sets it off, while one at
    // 111 is 189 away and must not.
    for (float fighter_x : {111.0f, 112.0f}) {
        bool fired = false;
        RunInDuelRoom(4, [&](int step) {
            static double spawner_id;
            if (step == 0) {
                CInstance* s = Create(300, 120, asset::obj_enemyspawn);
                EXPECT_EQ(Num(s, var::dis), 188);
                EXPECT_EQ(Num(s, var::type), 1);
                spawner_id = s->id;
                Human(fighter_x);
                return;
            }
            // Returns while the spawner still exists and again once its fighter has been checked,
            // so the checks below run once.
            if (fired || arena::Find(spawner_id) != nullptr) return;
            fired = true;
            const auto fighters = All(asset::obj_player);
            ASSERT_EQ(fighters.size(), 2u);
            CInstance* f = fighters[1];
            EXPECT_EQ(f->x, 300.0f);
            EXPECT_EQ(f->image_xscale, -1.0f);
            EXPECT_EQ(Num(f, var::tag), spawner_id);
            EXPECT_EQ(TextLevel(f, var::pad_num), "ai");
            for (const TuningRow& row : kLevelTuning) EXPECT_EQ(Num(f, row.slot), row.spawner) << row.slot;
            EXPECT_EQ(Num(f, var::parrycap), 8);
        });
        EXPECT_EQ(fired, fighter_x >= 112.0f) << fighter_x;
    }
}

// The level controller in room2: made in the menu room, carried over.
struct LevelRun : ArenaRun {
    // Focus is forced on because the level controller pauses the game when focus is lost; without
    // this the result would depend on which window is in front while the tests run.
    void SetUp() override { OS_SetFocusOverride(OSFocusOverride::kFocused); }
    void TearDown() override
    {
        OS_SetFocusOverride(OSFocusOverride::kNone);
        ArenaRun::TearDown();
    }
    // `fn` gets the steps run in room2 (0 after its first).
    int RunLevel(int steps, std::function<void(int step)> fn)
    {
        // The counter is shared through a pointer because the callback holds its captures by value
        // and may be copied. It stays at -1 until room2 is reached.
        auto state = std::make_shared<int>(-1);
        return Run(steps + 2, [state, fn](int frame) {
            if (frame == 0) {
                Create(32, 32, asset::obj_arcade);
                Command_GotoRoom(asset::room2);
                return;
            }
            // The room is checked only until the count has begun. After that, steps are passed on
            // in any room, which the Escape test relies on once the game is back in room1.
            if (*state < 0 && Run_State().room_index != asset::room2) return;
            ++*state;
            fn(*state);
        });
    }
};

// Only asks whether s_stop is playing; it does not stop or start a sound.
bool CallStop(CInstance* self)
{
    return arena::CallReal(builtin::audio_is_playing, self, {arena::R(asset::s_stop)}) > 0.5;
}

// Reads a built-in variable without an instance; array_index picks the entry of an array such as
// the backgrounds. A value that is not a real gives -1, which the camera's range checks reject.
double View(int32_t index, int32_t array_index = 0)
{
    RValue v = RValue_MakeUndefined();
    Game_GetVar(nullptr, Game_BuiltinVar(index), &v, array_index);
    return v.Kind() == VALUE_REAL ? v.val : -1;
}

TEST_F(LevelRun, EachRoomStartDressesTheLevel)
{
    RunLevel(2, [&](int step) {
        if (step != 1) return;
        CInstance* arcade = All(asset::obj_arcade).at(0);
        const auto tufts = All(asset::obj_grass);
        // Tufts 16 px apart from x 8 put the 72nd at 8 + 71 * 16 = 1144, so the count and the two
        // ends together pin the row.
        ASSERT_EQ(tufts.size(), 72u);
        EXPECT_EQ(tufts.front()->x, 8.0f);
        EXPECT_EQ(tufts.back()->x, 1144.0f);
        for (CInstance* t : tufts) {
            EXPECT_EQ(Num(t, var::dark), 1);
            EXPECT_TRUE(t->sprite_index == asset::spr_dgrass || t->sprite_index == asset::spr_dgrass2);
        }
        for (CInstance* w : All(asset::obj_wall)) EXPECT_EQ(w->sprite_index, asset::spr_wall4);
        EXPECT_EQ(View(builtin_var::background_index, 1), asset::background5);
        EXPECT_EQ(View(builtin_var::background_index, 4), asset::bg_grassoverlaydark);
        EXPECT_EQ(Num(arcade, var::bgs), asset::s_morning);
        const auto winds = All(asset::obj_windcontroller);
        ASSERT_EQ(winds.size(), 1u);
        EXPECT_EQ(Num(winds[0], var::freq), 0.25);
        EXPECT_EQ(Num(arcade, var::player), All(asset::obj_player).at(0)->id) << "the placed fighter is found";
        EXPECT_EQ(TextLevel(All(asset::obj_player).at(0), var::pad_num), "keyboardmouse");
        EXPECT_TRUE(All(asset::oPause).empty()) << "no pause while focused";
        // The placed instances' creation codes.
        const auto triggers = All(asset::obj_ambushtrigger);
        ASSERT_EQ(triggers.size(), 3u);
        const double flags[3][2] = {{0, 1}, {1, 1}, {0, 0}};
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(Num(triggers[k], var::spawn1), flags[k][0]) << k;
            EXPECT_EQ(Num(triggers[k], var::spawn2), flags[k][1]) << k;
        }
        // The expected colour comes from the runner's own conversion, so its rounding does not
        // have to be worked out by hand.
        const double hsv = arena::CallReal(builtin::make_colour_hsv, nullptr, {arena::R(148), arena::R(130), arena::R(120)});
        EXPECT_EQ(Num(All(asset::obj_player).at(0), var::colorOut), hsv);
    });
}

TEST_F(LevelRun, TheAmbienceLoopsAndTheCursorIsDrawnAtTheAim)
{
    RunLevel(2, [&](int step) {
        if (step != 2) return;
        CInstance* arcade = All(asset::obj_arcade).at(0);
        EXPECT_TRUE(arena::CallReal(builtin::audio_is_playing, arcade, {arena::R(asset::s_morning)}) > 0.5);
        CInstance* f = All(asset::obj_player).at(0);
        Set(f, var::cursor_x, double(f->x) + 30);
        Set(f, var::cursor_y, double(f->y));
        Set(f, var::mouseframe, 1);
        f->image_blend = 255;
        // Clears whatever was batched before, so the bounds below are those of the cursor alone.
        GraphicsFlush();
        RValue result = RValue_MakeUndefined();
        arena::Arcade_DrawEnd(arcade, arcade, &result, 0, nullptr);
        const DynamicVertexBuffer* b = GR_Batch_SharedBuffer();
        ASSERT_TRUE(b != nullptr && b->locked != nullptr);
        const auto* v = reinterpret_cast<const VertexColourTex*>(b->locked);
        const size_t n = (b->write_pos - b->lock_start) / sizeof(VertexColourTex);
        ASSERT_GT(n, 0u);
        float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
        for (size_t k = 0; k < n; ++k) {
            left = std::min(left, v[k].x);
            right = std::max(right, v[k].x);
            top = std::min(top, v[k].y);
            bottom = std::max(bottom, v[k].y);
            EXPECT_NEAR(double(v[k].colour >> 24), 0.75 * 255, 1) << "three-quarter opacity";
            // A blend of 255 is full red in the low byte, and the vertex holds red in bits 16-23,
            // hence 0xFF0000.
            EXPECT_EQ(v[k].colour & 0xFFFFFFu, 0xFF0000u) << "the fighter's blend";
        }
        // spr_mouse is 8 x 14 with its origin at (2, 3); aimed straight right: no turn.
        const float cx = f->x + 30, cy = f->y;
        // With the origin at (2, 3), an 8 x 14 sprite runs from cx - 2 to cx + 6 and from cy - 3
        // to cy + 11.
        EXPECT_NEAR(left, cx - 2, 1e-3);
        EXPECT_NEAR(right, cx + 6, 1e-3);
        EXPECT_NEAR(top, cy - 3, 1e-3);
        EXPECT_NEAR(bottom, cy + 11, 1e-3);
        GraphicsFlush();
    });
}

TEST_F(LevelRun, WalkingRightSetsOffTheAmbushesInOrder)
{
    std::vector<std::pair<int, float>> fired;  // step, trigger x
    RunLevel(110, [&](int step) {
        // Ids and positions are noted at the start because a trigger cannot be asked for its x
        // once it is gone. The list is static, so step 0 clears what an earlier run may have left.
        static std::vector<std::pair<int32_t, float>> waiting;
        if (step == 0) {
            waiting.clear();
            for (CInstance* t : All(asset::obj_ambushtrigger)) waiting.push_back({t->id, t->x});
        }
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (arena::Find(it->first) == nullptr) {
                fired.push_back({step, it->second});
                // Erasing hands back the next entry, so the iterator is advanced only in the other
                // branch.
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
        CInstance* walker = All(asset::obj_player).at(0);
        // At 8 px a step, 110 steps cover 880 px, which takes the fighter past the last trigger at
        // 850.
        walker->SetPosition(walker->x + 8, walker->y);
    });
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0].second, 256.0f);
    EXPECT_EQ(fired[1].second, 560.0f);
    EXPECT_EQ(fired[2].second, 850.0f);
    EXPECT_LT(fired[0].first, fired[1].first);
    EXPECT_LT(fired[1].first, fired[2].first);
}

TEST_F(LevelRun, TheCameraLeadsTheFighterInsideTheRoomWithParallax)
{
    struct Move {
        float x;
        double hspd;
        int steps;
    };
    const Move moves[] = {{400, 3, 30}, {5000, 6, 20}, {-300, -6, 20}, {600, 0, 40}};
    RunLevel(110, [&](int step) {
        static double xview;
        static size_t move;
        static int left;
        static CInstance* followed;
        if (step == 0) {
            move = 0;
            left = moves[0].steps;
            xview = View(builtin_var::view_xview);
            // The camera reads only x and hspd of the instance it follows: a
            // stand-in holds them still whatever the fighter's own step does.
            followed = Create(48, 128, asset::obj_spawn);
            Set(All(asset::obj_arcade).at(0), var::player, followed->id);
        } else {
            // What this step did, from the last view position.
            const Move& m = moves[move];
            // Each step closes a twentieth of the gap to a point 20 steps of hspd ahead of the
            // followed instance, less 144. From a view at 0 with x 400 and hspd 3 this moves (400
            // + 60 - 144) / 20 = 15.8 px. The result is then held to 0 to 864.
            double want = xview + (double(m.x) + 20 * m.hspd - xview - 144) / 20;
            want = std::min(std::max(want, 0.0), 864.0);
            const double got = View(builtin_var::view_xview);
            EXPECT_NEAR(got, want, 1e-3) << step;
            EXPECT_GE(got, 0);
            EXPECT_LE(got, 864);
            // The backgrounds follow the view at a reduced rate: with the view at 864, background
            // 0 is at about 785.5 and background 3 at 576.
            EXPECT_NEAR(View(builtin_var::background_x, 0), got / 1.1, 1e-3);
            EXPECT_NEAR(View(builtin_var::background_x, 3), got / 1.5, 1e-3);
            xview = got;
            // The next move is chosen only after this step has been checked against the old one.
            // The first two moves end at steps 30 and 50 and the third at 70, so steps 49 and 69
            // fall near the end of the two that push past the room's ends.
            if (--left == 0 && move + 1 < std::size(moves)) left = moves[++move].steps;
            if (step == 49) {
                EXPECT_EQ(got, 864) << "held at the right end";
            } else if (step == 69) {
                EXPECT_EQ(got, 0) << "held at the left end";
            }
        }
        const Move& m = moves[move];
        // Set after the checks, for the controller to read in the next step.
        followed->SetPosition(m.x, 128);
        Set(followed, var::hspd, m.hspd);
    });
}

TEST_F(LevelRun, AfterTheFightersDeathTheStopSoundPlaysThenTheRoomRestarts)
{
    int armed_at = -1, restarted_at = -1;
    RunLevel(190, [&](int step) {
        CInstance* arcade = All(asset::obj_arcade).at(0);
        const auto fighters = All(asset::obj_player);
        if (step == 0) return;
        if (step == 1) {
            Set(fighters.at(0), var::hp, 0);
            return;
        }
        // The restarted room places a fresh fighter (with the placed instance's id again).
        if (restarted_at < 0 && !fighters.empty() && !(Num(fighters[0], var::hp) <= 0)) restarted_at = step;
        // Alarm 1 is the countdown from death to restart. It is first seen at 180 in step 2, reads
        // 40 in step 142, and the new fighter appears in step 183.
        const int alarm = arcade->GetAlarm(1);
        if (armed_at < 0 && alarm == 180) armed_at = step;
        if (restarted_at < 0 && armed_at > 0) {
            // A controller that armed the alarm again on each look at the dead fighter would hold
            // it at 180, and the room would not restart.
            EXPECT_EQ(alarm, 180 - (step - armed_at)) << "a second look at the dead fighter does not re-arm";
            const bool playing = CallStop(arcade);
            // Nothing is asked of the sound once the alarm is below 40, since by then it may have
            // played to its end.
            if (alarm == 40) {
                EXPECT_TRUE(playing) << "s_stop starts when alarm 1 reads 40";
            } else if (alarm > 40) {
                EXPECT_FALSE(playing);
            }
        }
        // Checked one step after the restart, which gives the controller a step to find the new
        // fighter.
        if (restarted_at > 0 && step == restarted_at + 1) {
            EXPECT_EQ(Num(arcade, var::player), fighters.at(0)->id) << "the camera follows the new fighter";
            EXPECT_EQ(arcade->GetAlarm(1), -1);
        }
    });
    EXPECT_EQ(armed_at, 2);
    EXPECT_EQ(restarted_at, armed_at + 181);
}

TEST_F(LevelRun, EscapeRestartsTheGameAndFocusLossPauses)
{
    // The pause deactivates the level controller, so the game is resumed
    // (space) before Escape reaches the controller.
    bool paused = false, resumed = false, restarted = false;
    RunLevel(10, [&](int step) {
        if (step == 1) {
            OS_SetFocusOverride(OSFocusOverride::kUnfocused);
        } else if (step == 2) {
            const auto pauses = All(asset::oPause);
            ASSERT_FALSE(pauses.empty());
            EXPECT_EQ(Num(pauses[0], var::player1), 0);
            paused = true;
            // Focus comes back before space is pressed, so the resumed game does not find itself
            // unfocused again.
            OS_SetFocusOverride(OSFocusOverride::kFocused);
            IO_KeyDown(32, 0, false);
        } else if (step == 3) {
            IO_KeyUp(32, 0);
        } else if (step == 5) {
            EXPECT_TRUE(All(asset::oPause).empty());
            EXPECT_EQ(All(asset::obj_arcade).size(), 1u);
            resumed = true;
            IO_KeyDown(27, 0, false);
        } else if (step == 6) {
            // Each key is released one step after it was pressed, so it counts as a single press.
            IO_KeyUp(27, 0);
        } else if (step >= 7 && Run_State().room_index == asset::room1) {
            EXPECT_TRUE(All(asset::obj_arcade).empty());
            restarted = true;
        }
    });
    // The flags show that each stage was really reached: a failed ASSERT leaves only the callback,
    // and the run would otherwise go on without the later checks.
    EXPECT_TRUE(paused);
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(restarted);
}

}  // namespace
}  // namespace arena_test
