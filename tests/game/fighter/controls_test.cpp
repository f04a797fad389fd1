// The control schemes write the fighter's inputs from the keys, the mouse
// and the pads they bind, only while the input gate is open; the hand
// schemes change guard by holding or tapping; double-tap windows open on a
// release; the mouse aim's cursor angle chooses the guard.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fighter_fixture.h"
#include "game/script_ids.h"
#include "input/gamepad.h"

namespace {

using namespace fighter_test;

// Key codes as they go into the input's key set; letters go into the same set as their own
// character codes, such as 'S' or 'D'.
constexpr int32_t kUp = 38, kControlsDown = 40, kLeftArrow = 37, kRightArrow = 39;

// One row is one duel: the scheme comes from pad_num, the hand scheme's way of changing guard from
// hold (1 holds, 0 taps), and the step numbers in want decide how long the duel runs.
struct SchemeCase {
    const char* name;
    std::string pad_num;  // "" for pad 0
    double hold;
    // Called with the step number to fill that step's input. What a row does not set counts as
    // released, which is how the rows below express letting go of a key or button.
    std::function<void(int, Input&)> input;
    // Per checked step, the wanted inputs.
    std::map<int, std::map<std::string, double>> want;
};

void RunScheme(const SchemeCase& c)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player(c.pad_num, 80, 1, c.hold);
    s.fighters[0]->pad_slot = 0;
    // The map is ordered, so the entry before end() has the highest checked step. Steps count from
    // 0: a last check at step 4 needs 5 steps. A row with an empty want would have no such entry,
    // so each row must check at least one step.
    s.steps = 1 + std::prev(c.want.end())->first;
    s.setup = [] {
        MakeIdle(Fighter(0));
        Set(Fighter(0), "caninput", 0.0);  // the inputs alone, nothing acts on them
    };
    s.input = c.input;
    s.after_step = [&](int step) {
        auto it = c.want.find(step);
        // Steps without an entry run unchecked; a row lists just the steps where something is to
        // be seen.
        if (it == c.want.end()) return;
        for (const auto& [var, value] : it->second)
            EXPECT_EQ(Real(Fighter(0), var), value) << c.name << ", step " << step << ", " << var;
    };
    RunDuel(s);
}

TEST(FighterControls, EachSchemeWritesTheInputsOfItsBindings)
{
    // The rows differ in what they time. Those with input held throughout are checked once, in
    // step 2, when presses have settled; those about presses, releases and taps are checked step
    // by step.
    const SchemeCase cases[] = {
        {"gamepad attack button", "", 1,
         [](int step, Input& in) {
             // Held in steps 1 and 2 and let go in step 3: strike2 marks the press alone, action
             // lasts as long as the button is down, and strike comes with the release and is gone
             // again in step 4.
             if (step == 1 || step == 2) in.pads[0].Hold(gp_face3);
         },
         {{1, {{"action", 1}, {"strike2", 1}, {"strike", 0}}},
          {2, {{"action", 1}, {"strike2", 0}, {"strike", 0}}},
          {3, {{"action", 0}, {"strike2", 0}, {"strike", 1}}},
          {4, {{"strike", 0}}}}},
        {"gamepad directions, dodge and shove", "", 1,
         [](int, Input& in) {
             in.pads[0].Hold(gp_padu);
             in.pads[0].Hold(gp_padl);
             in.pads[0].Hold(gp_face1);
             in.pads[0].Hold(gp_shoulderrb);
         },
         {{2, {{"up", 1}, {"down", 0}, {"left", 1}, {"right", 0}, {"dodge", 1}, {"R2", 1}}}}},
        {"keyboard", "keyboard", 1,
         [](int, Input& in) {
             // The casts give the braced list one element type; a mix of char and int32_t would
             // not compile as a range.
             for (int32_t k : {int32_t('C'), int32_t('X'), kControlsDown, kRightArrow, int32_t('Z')}) in.keys.insert(k);
         },
         {{2, {{"R2", 1}, {"dodge", 1}, {"down", 1}, {"up", 0}, {"right", 1}, {"left", 0}, {"action", 1}}}}},
        {"keyboarda taps", "keyboarda", 0,
         [](int step, Input& in) {
             // Taps move the guard one place at a time. S in step 1 lowers it and S in step 3
             // leaves it low; W in step 5 brings it back to the middle, W in step 7 raises it, and
             // it stays up in step 8 with no key down. S in step 9 returns it to the middle.
             if (step == 1 || step == 3 || step == 9) in.keys.insert('S');
             if (step == 5 || step == 7) in.keys.insert('W');
         },
         {{1, {{"down", 1}, {"up", 0}}},
          {3, {{"down", 1}, {"up", 0}}},
          {5, {{"down", 0}, {"up", 0}}},
          {6, {{"down", 0}, {"up", 0}}},
          {7, {{"down", 0}, {"up", 1}}},
          {8, {{"down", 0}, {"up", 1}}},
          {9, {{"down", 0}, {"up", 0}}}}},
        {"keyboarda taps together", "keyboarda", 0,
         [](int step, Input& in) {
             // Both taps in one step from the middle guard do not cancel out: the raised guard
             // wins.
             if (step == 1) {
                 in.keys.insert('S');
                 in.keys.insert('W');
             }
         },
         {{1, {{"down", 0}, {"up", 1}}}}},
        {"keyboardb hold", "keyboardb", 1,
         [](int step, Input& in) {
             // With hold at 1 the guard lasts as long as its key. Both directions may be 1
             // together here, unlike in the tapping rows, and both drop in step 3 when the keys
             // are gone.
             if (step >= 1 && step <= 2) {
                 in.keys.insert(kControlsDown);
                 in.keys.insert(kUp);
             }
             in.keys.insert(102);
             in.keys.insert(105);
         },
         {{2, {{"down", 1}, {"up", 1}, {"dodge", 1}, {"R2", 1}}}, {3, {{"down", 0}, {"up", 0}}}}},
        {"keyboardmouse keys", "keyboardmouse", 1,
         [](int, Input& in) {
             in.keys.insert('C');
             in.keys.insert('V');
         },
         {{2, {{"dodge", 1}, {"R2", 1}}}}},
        {"keyboardmouse buttons", "keyboardmouse", 1,
         [](int step, Input& in) {
             // Buttons 1 and 2 stay down in each step while button 0 is down in step 2 alone, so
             // step 2 shows its press (action and strike2) and step 3 its release (strike).
             in.mouse_buttons[1] = true;
             in.mouse_buttons[2] = true;
             in.mouse_buttons[0] = step == 2;
         },
         {{2, {{"dodge", 1}, {"R2", 1}, {"action", 1}, {"strike2", 1}}}, {3, {{"strike", 1}, {"action", 0}}}}},
    };
    for (const SchemeCase& c : cases) RunScheme(c);
}

TEST(FighterControls, NoSchemeGivenMeansAPadThatAnswersNothing)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("", 80, 1);
    s.steps = 2;
    s.setup = [] {
        CInstance* f = Fighter(0);
        MakeIdle(f);
        Set(f, "pad_num", -4.0);
        // The inputs start at 1 so that a 0 after the first step shows they were written, not
        // merely left alone.
        for (const char* input : {"left", "right", "up", "down", "action", "strike", "strike2", "dodge", "R2"}) Set(f, input, 1.0);
    };
    s.input = [](int, Input& in) {
        // The attack button is held on each pad, so reading a real pad by mistake would show up as
        // action at 1.
        for (auto& pad : in.pads) pad.Hold(gp_face3);
    };
    s.after_step = [](int step) {
        if (step != 0) return;
        for (const char* input : {"left", "right", "up", "down", "action", "strike", "strike2", "dodge", "R2"})
            EXPECT_EQ(Real(Fighter(0), input), 0.0) << input;
    };
    RunDuel(s);
}

// Both fighters use the same scheme and the same held D key, so a difference between their inputs
// comes from the gate alone: fighter 0 waits for its alarm 2, fighter 1 is let through by a
// hit-stop.
TEST(FighterControls, InputsAreGatheredOnlyAfterTheCountdownOrInAHitStop)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 80, 1);
    s.steps = 6;
    s.setup = [] {
        MakeIdle(Fighter(0));
        Set(Fighter(0), "alarm[2]", 3.0);
        Set(Fighter(0), "drawspeed", 99.0);
        Set(Fighter(0), "caninput", 0.0);
        Set(Fighter(1), "caninput", 0.0);
    };
    s.input = [](int, Input& in) { in.keys.insert('D'); };
    std::vector<double> right;
    s.after_step = [&](int step) {
        right.push_back(Real(Fighter(0), "right"));
        if (step == 0) {
            // A hit-stop opens the gate while the countdown still runs.
            CInstance* g = Fighter(1);
            Set(g, "alarm[2]", 9.0);
            Set(g, "hitstop", 1.0);
        }
    };
    s.fighters[1] = FighterSpec::Player("keyboarda", 196, -1);
    double g_right = 0;
    // The first callback is copied before the member is replaced. The new one calls the copy;
    // calling s.after_step from inside itself would recurse without end.
    auto after = s.after_step;
    s.after_step = [&](int step) {
        after(step);
        // Read one step after the hit-stop was set, when fighter 1's alarm 2, set to 9, is still
        // far from running out.
        if (step == 1) g_right = Real(Fighter(1), "right");
    };
    RunDuel(s);
    EXPECT_EQ(right, (std::vector<double>{0, 0, 0, 1, 1, 1}));  // alarm 2 runs out in step 2, reads -1 from step 3
    EXPECT_EQ(g_right, 1.0);
}

// D is down in step 1 and released in step 2, which opens the window at 7; it counts 6, 5 and the
// second press in step 5 spends it, leaving -1. The release after that press does not open it
// again within the run.
TEST(FighterControls, ReleasingADirectionOpensItsDoubleTapWindow)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 80, 1, 1);
    s.steps = 12;
    s.setup = [] {
        MakeIdle(Fighter(0));
        Set(Fighter(0), "caninput", 0.0);
    };
    s.input = [](int step, Input& in) {
        if (step == 1 || step == 5) in.keys.insert('D');
        // A is pressed for one step like D, but W is held from the same step on, so its release in
        // step 9 must leave doubletapl at 0.
        if (step == 8) in.keys.insert('A');
        if (step >= 8) in.keys.insert('W');  // a guard held: no window
    };
    std::vector<double> r, l;
    s.after_step = [&](int) {
        r.push_back(Real(Fighter(0), "doubletapr"));
        l.push_back(Real(Fighter(0), "doubletapl"));
    };
    RunDuel(s);
    EXPECT_EQ(r, (std::vector<double>{0, 0, 7, 6, 5, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(l, (std::vector<double>(12, 0)));
}

TEST(FighterControls, SpentWindowsAreReleasedThirtyStepsLater)
{
    RunInDuel([] {
        CInstance* f = Ready();
        // A negative window is a spent one. The step must start alarm 3 at 30; the direct Step
        // does not count alarms down, so the full 30 can be read afterwards.
        Set(f, "doubletapl", -2.0);
        Step(f);
        EXPECT_EQ(Real(f, "alarm[3]"), 30.0);
        Set(f, "alarm[3]", 12.0);
        Step(f);
        EXPECT_EQ(Real(f, "alarm[3]"), 12.0) << "a running release is not restarted";
        Set(f, "doubletapl", 5.0);
        Set(f, "hitstop", 1.0);
        Step(f);
        EXPECT_EQ(Real(f, "doubletapl"), 5.0) << "windows wait during a hit-stop";
    });
}

// The limits are not the same on both sides. Facing right, the middle zone ends between 19 and
// 20.5 degrees above the horizontal; facing left, it still holds at 157, which is 23 degrees from
// straight ahead, and ends before 155.
TEST(FighterControls, MouseAimZonesChooseTheGuard)
{
    struct Case {
        double xscale, angle;
        double up, down, frame;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 0},    {1, 19, 0, 0, 0},    {1, 20.5, 1, 0, 1}, {1, 45, 1, 0, 1},   {1, 300, 0, 1, 2},
        {1, 338, 0, 1, 2},  {1, 341, 0, 0, 0},   {-1, 150, 1, 0, 1}, {-1, 155, 1, 0, 1}, {-1, 180, 0, 0, 0},
        {-1, 203, 0, 0, 0}, {-1, 210, 0, 1, 2},  {-1, 157, 0, 0, 0}, {-1, 205, 0, 1, 2},
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            CInstance* f = Ready(140, c.xscale);
            // With sensitivity and speed at zero the guard has to follow from the placed cursor
            // alone.
            Set(f, "mousesensitivity", 0.0);
            Set(f, "hspd", 0.0);
            const double rad = c.angle * M_PI / 180;
            // The cursor is put on a circle of radius 35 round the aim's origin (140, 135). Screen
            // y grows downwards, hence the minus: at 45 degrees the cursor lies about 24.7 above
            // the origin and must raise the guard.
            Set(f, "cursor_x", 140 + 35 * std::cos(rad));
            Set(f, "cursor_y", 135 - 35 * std::sin(rad));
            Set(f, "mouseup", 7.0);
            Set(f, "mousedown", 7.0);
            RunEntry(script_id::scr_mouse, f);
            EXPECT_EQ(Real(f, "up"), c.up) << "facing " << c.xscale << " angle " << c.angle;
            EXPECT_EQ(Real(f, "down"), c.down) << "facing " << c.xscale << " angle " << c.angle;
            EXPECT_EQ(Real(f, "mouseframe"), c.frame) << "facing " << c.xscale << " angle " << c.angle;
            Instance_Destroy(f, f, 0, nullptr);
        }
        // Behind a right-facing fighter the cursor is held 20 in front.
        CInstance* f = Ready(140, 1);
        Set(f, "mousesensitivity", 0.0);
        Set(f, "cursor_x", 105.0);
        Set(f, "cursor_y", 135.0);
        RunEntry(script_id::scr_mouse, f);
        EXPECT_NEAR(Real(f, "cursor_x"), 160, 1e-9);
        // On the origin the cursor goes straight ahead.
        Set(f, "cursor_x", 140.0);
        Set(f, "cursor_y", 135.0);
        RunEntry(script_id::scr_mouse, f);
        // With no direction to read, the cursor goes out to the radius of 35 on the facing side:
        // 140 + 35 = 175, at the same height, which is the middle guard.
        EXPECT_NEAR(Real(f, "cursor_x"), 175, 1e-9);
        EXPECT_NEAR(Real(f, "cursor_y"), 135, 1e-9);
        EXPECT_EQ(Real(f, "mouseframe"), 0.0);
    });
}

}  // namespace
