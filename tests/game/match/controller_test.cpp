// The match controller's birth and end: defaults, the wave shader's uniform
// handles, and which stage pictures its end deletes.
#include <gtest/gtest.h>

#include "draw/sprites/background.h"
#include "game/match/match_events.h"
#include "match_run.h"

namespace {

using namespace matchrun;

// Checks the controller at both ends of its life, from inside a running game. The first test
// creates an extra controller in the menu room, reads its variables before it has lived a step,
// and destroys it again. The second gives the match's own controller a pair of stage pictures,
// destroys it, and looks at which pictures still exist. Both do their work in the g_before hook
// and leave the results in static locals, which the test body compares once Play has returned.
TEST_F(MatchTest, CreateSetsTheDefaultsAndTheWaveShadersUniformHandles)
{
    // The name serves only the failure message; the slot is what gets read.
    struct Row {
        const char* name;
        int32_t slot;
        double value;
    };
    // Red sits in the low byte, then green, then blue: 255 + 55552 + 11730944 = 11786751. The
    // three font colours share it.
    const double cream = 255 + 217 * 256 + 179 * 65536;
    const Row rows[] = {
        {"exitbuffer", var::exitbuffer, 0}, {"custombg", var::custombg, 1},    {"custombgf", var::custombgf, 0},
        {"endless", var::endless, 0},       {"display_menu", var::display_menu, 0},
        {"menu_select", var::menu_select, 0}, {"p1k", var::p1k, 0},           {"p2k", var::p2k, 0},
        {"viewoffset", var::viewoffset, 0}, {"rounds", var::rounds, -1},      {"winner", var::winner, -1},
        {"winscore", var::winscore, -99},   {"intro", var::intro, 1},         {"fontcolor1", var::fontcolor1, cream},
        {"fontcolor2", var::fontcolor2, cream}, {"fontcolor3", var::fontcolor3, cream},
        {"count1", var::count1, 0},         {"count2", var::count2, 0},       {"surf", var::surf, -4},
        {"tag", var::tag, 0},               {"reflectcolour", var::reflectcolour, 16777215},
        {"r", var::r, 0},                   {"time", var::time, 0},           {"bgs", var::bgs, -4},
        {"player1", var::player1, -4},      {"frandom", var::frandom, 0},     {"reflection", var::reflection, 0},
        {"waterfloor", var::waterfloor, 0}, {"watermove", var::watermove, 0}, {"watermove2", var::watermove2, -144},
        {"waterframe", var::waterframe, 0}, {"fade", var::fade, 0},           {"fadein", var::fadein, 0},
        {"blend", var::blend, 16777215},    {"floorheight", var::floorheight, 160},
        {"var_time_var", var::var_time_var, 0}, {"var_resolution_x", var::var_resolution_x, 1024},
        {"var_resolution_y", var::var_resolution_y, 768}, {"var_wave_amount", var::var_wave_amount, 420},
        {"var_wave_distortion", var::var_wave_distortion, 420}, {"var_wave_speed", var::var_wave_speed, 0.5},
    };
    static std::vector<std::string> failures;
    static std::vector<double> handles, want_handles;
    static std::string stage, stagepick;
    static int alarm3 = 0;
    static bool seen = false;
    // Static locals outlive the test body, so results of an earlier run in the same process are
    // dropped first.
    failures.clear();
    handles.clear();
    want_handles.clear();
    seen = false;
    static const Row* table = rows;
    static size_t count = std::size(rows);
    g_before = [](int step) {
        if (step != 1) return;
        // A second controller, made in the menu room as the menu makes one.
        CInstance* c = Command_CreateInstance(asset::obj_controller, 0, 0);
        for (size_t i = 0; i < count; ++i)
            if (Number(c, table[i].slot) != table[i].value)
                failures.push_back(std::string(table[i].name) + " = " + std::to_string(Number(c, table[i].slot)));
        stage = Text(c, var::stage);
        stagepick = Text(c, var::stagepick);
        alarm3 = c->GetAlarm(3);
        for (int32_t slot : {var::uni_time, var::uni_mouse_pos, var::uni_resolution, var::uni_wave_amount,
                             var::uni_wave_distortion, var::uni_wave_speed})
            handles.push_back(Number(c, slot));
        // Same order as the slots above, since the two lists are compared position by position.
        for (const char* name : {"time", "mouse_pos", "resolution", "wave_amount", "wave_distortion", "wave_speed"})
            want_handles.push_back(CallBuiltin(c, "shader_get_uniform", {Real(asset::shd_wave), Word(name)}));
        // Removed within the same hook, so the extra controller takes no part in the steps that
        // follow.
        Command_DestroyInstance(c);
        seen = true;
    };
    ASSERT_EQ(Play(2), 0) << Duel_FirstError();
    // Had the hook never reached step 1, the empty failure list would look like success.
    ASSERT_TRUE(seen);
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    EXPECT_EQ(stage, "grass");
    EXPECT_EQ(stagepick, "random");
    EXPECT_EQ(alarm3, 1);  // the music starts on the next alarm pass
    EXPECT_EQ(handles, want_handles);  // headless, every lookup answers -1
}

TEST_F(MatchTest, DestroyDeletesOnlyStagePicturesAddedAtRunTime)
{
    struct Case {
        bool added_sky, added_front;
    };
    // The mixed case shows that sky and front are judged separately: an added sky goes while the
    // built-in front stays.
    for (const Case c : {Case{false, false}, Case{true, true}, Case{true, false}}) {
        SCOPED_TRACE(std::to_string(c.added_sky) + std::to_string(c.added_front));
        static Case now;
        static int sky = -1, front = -1;
        static bool sky_after = false, front_after = false, builtins_after = false;
        now = c;
        g_before = [](int step) {
            if (step != 3) return;
            CInstance* ctrl = Controller();
            // A duplicate gets an id of its own at run time, standing in for a loaded picture;
            // otherwise the variable holds the built-in picture's id, which must survive.
            sky = now.added_sky ? Background_Duplicate(asset::background1) : asset::bg_custom;
            front = now.added_front ? Background_Duplicate(asset::background2) : asset::bg_customf;
            SetNumber(ctrl, var::custombg, sky);
            SetNumber(ctrl, var::custombgf, front);
            Command_DestroyInstance(ctrl);
            // Read right after the destroy call, so the deletion has to happen in the controller's
            // end itself and not in a later step.
            sky_after = Background_Exists(sky);
            front_after = Background_Exists(front);
            builtins_after = Background_Exists(asset::bg_custom) && Background_Exists(asset::bg_customf);
        };
        ASSERT_EQ(Play(4), 0) << Duel_FirstError();
        // Ends this case's game, so the next case starts with a new controller and new duplicates.
        Stop();
        EXPECT_EQ(sky_after, !c.added_sky);
        EXPECT_EQ(front_after, !c.added_front);
        // Checked in all three cases: deleting an added picture must not take a built-in one with
        // it.
        EXPECT_TRUE(builtins_after);
    }
}

}  // namespace
