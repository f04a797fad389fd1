// Whole walks through the menu: two keyboard halves into a match between two
// players, a pad from its arrival into a match, and settings that a run
// leaves behind for the next one.
#include <set>

#include "input/gamepad.h"
#include "menu_run.h"

namespace menu_test {
namespace {

using namespace menu;

struct Handed {
    bool reached = false;  // the match start ran and the room changed
    int32_t room = -1;
    std::vector<std::string> pad_nums;
    std::string controller_player2, stagepick;
};

// Captures what the match start made just before it leaves the menu room.
void CaptureAtRoomChange(Handed& h)
{
    g_before_room_change = [&h] {
        h.reached = true;
        auto records = InstancesOf(asset::obj_pspawner);
        std::sort(records.begin(), records.end(), [](CInstance* a, CInstance* b) { return a->id < b->id; });
        for (CInstance* r : records) h.pad_nums.push_back(TextOf(Slot(r, var::pad_num)));
        const auto c = InstancesOf(asset::obj_controller);
        if (!c.empty()) {
            h.controller_player2 = TextOf(Slot(c.front(), var::player2));
            h.stagepick = TextOf(Slot(c.front(), var::stagepick));
        }
    };
}

std::function<void(int)> WatchRoom(Handed& h)
{
    return [&h](int) { h.room = Run_State().room_index; };
}

TEST_F(MenuRun, TwoKeyboardHalvesReachAMatchBetweenTwoPlayers)
{
    Tap({key::space}, 10);
    Tap({key::down});         // Vs Player
    Tap({key::space}, 10);
    Tap({key::space}, 2);     // player 1 joins
    Tap({key::down}, 2);
    Tap({key::down}, 2);      // "Keyboard (left side held)"
    Tap({key::space}, 2);
    Tap({key::numpad1}, 2);   // player 2 joins beside the left half
    Tap({key::down}, 2);
    Tap({key::down}, 2);
    Tap({key::down}, 2);      // "Keyboard (right side held)"
    Tap({key::enter}, 2);
    Tap({key::B}, 2);         // player 1 ready
    Tap({key::numpad1}, 12);  // player 2 ready: on to the stage page
    Tap({key::down}, 2);
    Tap({key::down}, 2);      // "Field"
    Tap({key::space}, 10);    // vs player skips the difficulty
    Tap({key::space}, 5);     // "Infinite"
    Handed handed;
    CaptureAtRoomChange(handed);
    script.watch = WatchRoom(handed);
    ASSERT_EQ(Run(next), 0) << Duel_FirstError();
    ASSERT_TRUE(handed.reached);
    EXPECT_EQ(handed.room, asset::room0);
    EXPECT_EQ(handed.pad_nums, (std::vector<std::string>{"keyboarda", "keyboardb"}));
    EXPECT_EQ(handed.controller_player2, "keyboardb");
    EXPECT_EQ(handed.stagepick, "pyramid");
    EXPECT_TRUE(g_errors.empty()) << Duel_FirstError();
}

// A test pad in slot 0, fed at every poll.
std::set<int32_t> g_pad0;

void PollPad0()
{
    if (CGamepad* p = Gamepad_Get(0)) {
        float buttons[16] = {};
        for (int32_t code : g_pad0) buttons[Gamepad_ButtonCode(0, code)] = 1;
        p->Update(buttons, nullptr);
    }
}

TEST_F(MenuRun, APadFromItsArrivalDrivesTheMenuIntoAMatch)
{
    g_pad0.clear();
    std::map<int, std::set<int32_t>> presses;
    int f = 4;
    const auto press = [&](int32_t button, int wait) {
        presses[f] = {button};
        f += wait;
    };
    press(pad::start, 10);   // title
    press(pad::face1, 10);   // Vs Computer
    press(pad::start, 2);    // the pad joins player 1's column
    press(pad::padr, 2);     // hair: long
    press(pad::face1, 12);   // ready
    press(pad::padd, 2);     // "Plains"
    press(pad::start, 10);
    press(pad::start, 10);   // "Normal"
    press(pad::face1, 5);    // "Infinite"
    Handed handed;
    CaptureAtRoomChange(handed);
    auto capture = WatchRoom(handed);
    double hair = -1, arrival_menu_pad = -1;
    script.watch = [&](int frame) {
        if (frame == 1) {
            if (Gamepad_Get(0) == nullptr) Gamepad_Set(0, new CGamepad(16, 4));
            Gamepad_Get(0)->SetConnected(true);
            Gamepad_Hooks().poll = PollPad0;
        }
        if (frame == 3) arrival_menu_pad = MenuReal(var::playermenu);
        g_pad0.clear();
        if (auto it = presses.find(frame); it != presses.end()) g_pad0 = it->second;
        if (Menu() != nullptr) hair = MenuReal(var::hair1);
        capture(frame);
    };
    ASSERT_EQ(Run(f), 0) << Duel_FirstError();
    g_pad0.clear();
    EXPECT_EQ(arrival_menu_pad, 0);
    ASSERT_TRUE(handed.reached);
    EXPECT_EQ(handed.room, asset::room0);
    EXPECT_EQ(handed.pad_nums.size(), 2u);
    EXPECT_EQ(handed.pad_nums[0], "0");
    EXPECT_EQ(handed.pad_nums[1], "ai");
    EXPECT_EQ(handed.stagepick, "grass");
    EXPECT_EQ(hair, 1);
}

TEST_F(MenuRun, SettingsChangedInOneRunStartTheNext)
{
    // First run: options, sound down five steps, crop to 16:9, leave.
    Tap({key::space}, 10);
    Tap({key::down});
    Tap({key::down});
    Tap({key::space}, 10);  // Options
    Hold({key::left}, 5);
    Tap({key::up});         // cropped widescreen
    Tap({key::right});      // 16:9
    Tap({key::escape}, 3);
    ASSERT_EQ(Run(next), 0) << Duel_FirstError();
    Restart();
    double sound = -1, cropped = -1;
    script.watch = [&](int frame) {
        if (frame != 1) return;
        sound = Global(global_var::soundvolume);
        cropped = Global(global_var::cropped);
    };
    ASSERT_EQ(Run(2), 0) << Duel_FirstError();
    EXPECT_NEAR(sound, 0.95, 1e-9);
    EXPECT_EQ(cropped, 1);
}

TEST_F(MenuRun, EachModeConfirmReadsTheStoredCostumeAgain)
{
    WriteSettings("[save1]\r\nhat1=\"1\"\r\n");
    Tap({key::space}, 10);
    double first = -1, again = -1;
    script.watch = [&](int frame) {
        if (frame == 12) SetReal(Menu(), var::hat1, 0);  // an edit never stored
        if (frame == 13) first = MenuReal(var::hat1);
        if (frame == 15) again = MenuReal(var::hat1);
    };
    Wait(2);
    Tap({key::space}, 2);  // Vs Computer at step 14: read again
    ASSERT_EQ(Run(next + 2), 0) << Duel_FirstError();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(again, 1);
}

}  // namespace
}  // namespace menu_test
