// The older menu, made by the test in place of the main menu: its pages, its
// spawn record per discovered pad, and the match start per mode and control
// style.
#include "game/common/game_draw.h"
#include "input/gamepad.h"
#include "menu_run.h"
#include "runner/instances/instance.h"

namespace menu_test {
namespace {

using namespace menu;

// Gives the first live older menu, or null before the swap at the end of frame 1 and once the menu
// is gone. A watch that runs past the match start has to test for null; the others here call it
// only while the menu is up.
CInstance* OldMenu()
{
    const auto all = InstancesOf(asset::obj_menu2);
    return all.empty() ? nullptr : all.front();
}

// At the end of frame 1 the main menu gives way to an older menu.
void UseOldMenu(MenuRun& run, std::function<void(int)> more)
{
    // Replaces any watch set earlier. `more` is copied in, but whatever it captured by reference
    // must stay alive until the run ends.
    run.script.watch = [more](int frame) {
        if (frame == 1) {
            CInstance* main = Menu();
            const Arg x(0.0), y(0.0), o(asset::obj_menu2);
            // The main menu is the caller of both built-ins, so the older menu has to be made
            // before the caller destroys itself.
            CallVoid(main, "instance_create", {&x, &y, &o});
            CallVoid(main, "instance_destroy");
        }
        // Runs after the swap, so on frame 1 the callback already finds the older menu in place.
        if (more) more(frame);
    };
}

// One obj_pspawner as the tests compare it. The pad and player are kept as text because the game
// stores either a number or a word there: "0", "-4" and "keyboard" all fit.
struct Record {
    std::string pad_num, player1;
    double colour;
};

std::vector<Record> Records()
{
    auto all = InstancesOf(asset::obj_pspawner);
    // Sorted by instance id so the order is that of creation, whatever order the object's
    // instances are walked in. The expected lists below rely on it.
    std::sort(all.begin(), all.end(), [](CInstance* a, CInstance* b) { return a->id < b->id; });
    std::vector<Record> out;
    for (CInstance* r : all) out.push_back({TextOf(Slot(r, var::pad_num)), TextOf(Slot(r, var::player1)), Real(r, var::colorOut)});
    return out;
}

TEST_F(MenuRun, TheOlderMenuWalksItsPagesIntoAKeyboardMatchAgainstTheComputer)
{
    std::vector<double> screens;
    std::map<std::string, std::string> controller;
    std::vector<Record> records;
    double colour1 = 0;
    int32_t room = -1;
    UseOldMenu(*this, [&](int frame) {
        if (CInstance* m = OldMenu()) {
            // Sampled on each frame the menu lives, so after the room change `colour1` still holds
            // the last colour the menu had.
            screens.push_back(Real(m, var::screen));
            colour1 = Real(m, var::colorOut1);
        }
        // Overwritten each frame, so it ends as the room of the last frame run.
        room = Run_State().room_index;
        (void)frame;
    });
    // Records and controller are copied at the moment of leaving the room, since the checks below
    // run after the whole run has ended.
    g_before_room_change = [&] {
        {
            records = Records();
            const auto c = InstancesOf(asset::obj_controller);
            if (!c.empty())
                for (const auto& [name, slot] : {std::pair{"player1", var::player1}, {"mode", var::mode},
                                                 {"controls", var::controls}, {"difficulty", var::difficulty},
                                                 {"stagepick", var::stagepick}})
                    controller[name] = TextOf(Slot(c.front(), slot));
        }
    };
    // Leaves frame 1 to the swap: the first key goes down at the end of frame 2 and is pressed in
    // step 3, by the older menu.
    Wait(1);
    Tap({key::space}, 2);  // title
    Tap({key::space}, 2);  // Vs Computer
    Tap({key::space}, 2);  // row 0 before any move: gamepad, no pad: keyboard later
    Tap({key::up}, 2);     // difficulty: from Normal up to Duel
    Tap({key::space}, 2);
    Tap({key::right}, 2);  // colours: hue 148 -> 149 (held one step)
    Tap({key::space}, 2);
    Tap({key::down}, 2);   // Mountains
    // The longer wait gives the match start time to reach the next room. The key goes down at
    // frame 18, and the run ends at frame 28.
    Tap({key::space}, 10);
    ASSERT_EQ(Run(next), 0) << Duel_FirstError();
    ASSERT_EQ(room, asset::room0);
    const std::map<std::string, std::string> want = {
        {"player1", "keyboard"}, {"mode", "0"}, {"controls", "1"}, {"difficulty", "4"}, {"stagepick", "grass"}};
    EXPECT_EQ(controller, want);
    // No pad was announced, so the only record is the one made for the keyboard.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].pad_num, "keyboard");
    EXPECT_EQ(records[0].player1, "keyboard");
    EXPECT_EQ(records[0].colour, colour1);
    // Page 3 is the colour page, as the drawing test below sets it, so a 4 shows the walk went on
    // past it.
    EXPECT_NE(std::find(screens.begin(), screens.end(), 4), screens.end());
}

TEST_F(MenuRun, TheOlderMenuKeepsARecordPerPadAndHandsPlayerOneOn)
{
    struct Step {
        const char* type;
        int32_t pad;
        std::vector<std::string> pads;  // records' pad_num, oldest first
        std::string player1;
    };
    // A repeated pad and pad 13 add no record, and losing unknown pad 5 removes none. Losing pad 0
    // hands player 1 to pad 2; losing the last pad leaves -4.
    const Step steps[] = {
        {"gamepad discovered", 0, {"0"}, "0"},
        {"gamepad discovered", 2, {"0", "2"}, "0"},
        {"gamepad discovered", 0, {"0", "2"}, "0"},
        {"gamepad discovered", 13, {"0", "2"}, "0"},
        {"gamepad lost", 0, {"2"}, "2"},
        {"gamepad lost", 5, {"2"}, "2"},
        {"gamepad lost", 2, {}, "-4"},
    };
    std::vector<std::pair<std::vector<std::string>, std::string>> seen;
    UseOldMenu(*this, [&](int frame) {
        // Event k is posted at the end of frame k + 3 and its outcome read one frame later. Event
        // 0 goes out at frame 3 and is read at frame 4, where k is 1.
        const int k = frame - 3;
        if (k >= 1 && k <= int(std::size(steps))) {
            std::vector<std::string> pads;
            for (const Record& r : Records()) pads.push_back(r.pad_num);
            seen.push_back({pads, TextOf(Slot(OldMenu(), var::player1))});
        }
        // Posted after the read above, so each entry in `seen` shows the state before this frame's
        // event.
        if (k >= 0 && k < int(std::size(steps))) Gamepad_Hooks().post_system_event(steps[k].type, steps[k].pad);
    });
    ASSERT_EQ(Run(int(std::size(steps)) + 5), 0) << Duel_FirstError();
    // Checked first because the loop below indexes `seen` by event.
    ASSERT_EQ(seen.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(seen[i].first, steps[i].pads) << "after event " << i;
        EXPECT_EQ(seen[i].second, steps[i].player1) << "after event " << i;
    }
}

TEST_F(MenuRun, TheOlderMenusMatchStartMakesRecordsByModeAndControlStyle)
{
    struct Case {
        const char* name;
        double mode, controls;
        int pads;
        std::vector<std::string> want;  // pad_num/player1/colour (1, 2, ? for neither) per record
    };
    // With two pads and pad control, record 0 becomes player 1 with colour 1, and record 1 gets
    // colour 2. In the last case the keyboard's record is made at the match start, after pad 0's,
    // so it sorts second.
    const Case cases[] = {
        {"pad against the computer: colours only", 0, 0, 2, {"0/0/1", "1/-4/2"}},
        {"pad control without a pad: a keyboard record", 0, 0, 0, {"keyboard/keyboard/1"}},
        {"keyboard against the computer takes over player 1's record; the other is left alone", 0, 1, 2,
         {"keyboard/keyboard/1", "1/-4/?"}},
        {"keyboard and mouse against a player", 1, 2, 1, {"0/-4/2", "keyboardmouse/keyboardmouse/1"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        double colour1 = 0, colour2 = 0;
        bool captured = false;
        UseOldMenu(*this, [&](int frame) {
            // The order matters: pads are announced at frame 2, their records settled at frame 3,
            // and the match started from frame 4.
            if (frame == 2)
                for (int p = 0; p < c.pads; ++p) Gamepad_Hooks().post_system_event("gamepad discovered", p);
            if (frame == 3)  // the record's own creation leaves player1 at -4
                for (CInstance* r : InstancesOf(asset::obj_pspawner))
                    if (!IsReal(Slot(r, var::player1))) SetReal(r, var::player1, -4);
            if (frame == 4) {
                CInstance* m = OldMenu();
                // Mode and controls are written straight into the menu, so no pages need walking.
                // Alarm 0, set to one step below, then runs the match start.
                SetReal(m, var::mode, c.mode);
                SetReal(m, var::controls, c.controls);
                SetReal(m, var::hval2, 60);
                // A marker value that lets a record holding colour 2 be told from one holding
                // colour 1.
                SetReal(m, var::colorOut2, 12345);
                colour1 = Real(m, var::colorOut1);
                colour2 = 12345;
                SetAlarm(m, 0, 1);
            }
        });
        g_before_room_change = [&] {
            captured = true;
            for (const Record& r : Records())
                got.push_back(r.pad_num + "/" + r.player1 + "/" +
                              (r.colour == colour1 ? "1" : r.colour == colour2 ? "2" : "?"));
        };
        ASSERT_EQ(Run(10), 0) << c.name << ": " << Duel_FirstError();
        // Tells a match start that never came from one that left no records.
        EXPECT_TRUE(captured) << c.name;
        EXPECT_EQ(got, c.want) << c.name;
        // Clears the script and stops the runner, so the next case starts with no pads or records
        // from this one.
        Restart();
    }
}

TEST_F(MenuRun, TheOlderMenusColourPageDrawsPreviewsSlidersAndCursor)
{
    std::vector<DrawCall> calls, drawn;
    UseOldMenu(*this, [&](int frame) {
        if (frame == 2) {
            SetReal(OldMenu(), var::screen, 3);
            SetReal(OldMenu(), var::select, 4);
            SetReal(OldMenu(), var::sval2, 5);
            // Switched on at the end of frame 2, so the list holds the drawing of frame 3 alone,
            // made with the page and cursor just set.
            GameDraw_SetRecorder(&calls);
        }
        if (frame == 3) {
            drawn = calls;
            // The recorder writes into a local list, so it is taken off as soon as the one frame
            // is copied.
            GameDraw_SetRecorder(nullptr);
        }
    });
    ASSERT_EQ(Run(4), 0) << Duel_FirstError();
    GameDraw_SetRecorder(nullptr);
    std::vector<std::string> sprites;
    for (const DrawCall& c : drawn)
        if (c.op == DrawOp::Sprite || c.op == DrawOp::SpriteExt) {
            std::ostringstream s;
            // Eight digits let the float's rounding show: 551.7 held as a float prints as
            // 551.70001, where the default six would give 551.7.
            s.precision(8);
            s << c.args[0] << "@" << c.args[2] << "," << c.args[3];
            sprites.push_back(s.str());
        }
    const std::string ui = std::to_string(asset::spr_ui), ui2 = std::to_string(asset::spr_ui2);
    // The checks below go by drawing order, so a sprite added or dropped anywhere on the page
    // shifts their indices.
    ASSERT_EQ(sprites.size(), 15u);
    EXPECT_EQ(sprites[0], std::to_string(asset::spr_pwalkm1) + "@432,200");
    EXPECT_EQ(sprites[1], std::to_string(asset::spr_pwalkm1) + "@432,400");
    EXPECT_EQ(sprites[11], ui2 + "@551.70001,433");  // saturation 5: 38 + 1.7 right of the strip's left, as a float
    EXPECT_EQ(sprites[14], ui + "@692,428");
}

}  // namespace
}  // namespace menu_test
