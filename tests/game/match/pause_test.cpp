// The pause screen: it opens on Space, Start or a lost focus, shows the
// frozen picture dimmed with the pause sprite, resumes on Space or Start,
// leaves for the menu room when Escape is held 60 steps, and recovers a
// lost picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "game/common/game_draw.h"
#include "game/match/match_events.h"
#include "gfx/textures/surface.h"
#include "input/gamepad.h"
#include "match_run.h"
#include "runner/builtins/builtins_instance.h"

namespace {

using namespace matchrun;

// Pad 0's buttons held this step (gp_ codes); the rest are up.
void Pad(std::set<int32_t> held)
{
    Gamepad_Hooks().poll = nullptr;  // no device behind the pad: keep what the test sets
    CGamepad* pad = Gamepad_Get(0);
    if (pad == nullptr) return;
    pad->SetConnected(true);
    // Both arrays take their size from the pad's own raw counts and start at zero, so a button
    // absent from `held` is let go by this update and the axes rest at 0. An empty set releases
    // everything.
    std::vector<float> buttons(size_t(pad->RawButtonCount()), 0.0f), axes(size_t(pad->RawAxisCount()), 0.0f);
    // Gamepad_ButtonCode turns a gp_ code into an index of the raw array; at() throws on an index
    // outside it instead of writing past the end.
    for (int32_t code : held) buttons.at(size_t(Gamepad_ButtonCode(0, code))) = 1.0f;
    pad->Update(buttons.data(), axes.data());
}

int Pauses() { return Instance_Number(nullptr, nullptr, asset::oPause); }
CInstance* PauseScreen() { return First(asset::oPause); }
// -1 stands for a slot that is absent or holds something other than a real, so it fails a check
// for 0 as well as one for 1. HandOver writes the flag as a real 0 before the duel begins.
double PauseFlag()
{
    const RValue* v = Game_GlobalSlot(global_var::pause);
    return v != nullptr && v->Kind() == VALUE_REAL ? v->val : -1;
}

struct PauseTest : MatchTest {
    void SetUp() override
    {
        // The base SetUp replaces g_setup as a whole, so drawing has to be turned off after it.
        // The two tests that need a real draw pass turn it on again.
        MatchTest::SetUp();
        g_setup.draw = false;
    }
};

TEST_F(PauseTest, SpaceOrStartResumesAndStartBeatsAHeldEscape)
{
    struct Case {
        const char* name;
        std::set<int32_t> keys, buttons;
    };
    // The keyboard scheme word in player1 reads as pad 0 in the pad checks.
    const Case cases[] = {{"space", {32}, {}}, {"start", {}, {gp_start}}, {"start with escape held", {27}, {gp_start}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The callback captures nothing and reaches these through static storage. They outlive a
        // pass of the loop, which is why the vectors are cleared for each case.
        static const Case* now;
        static std::vector<int> pauses;
        static std::vector<double> flags;
        static bool controller_back = false;
        now = &c;
        pauses.clear();
        flags.clear();
        // Stop drops the callbacks but leaves g_setup as it was, so the settings are put back to
        // the defaults here.
        g_setup = MatchSetup();
        g_setup.draw = false;
        g_before = [](int step) {
            // Called before every step, so the pad is connected from the start and a case's button
            // is down for step 20 alone.
            Pad(step == 20 ? now->buttons : std::set<int32_t>{});
            if (step == 10) IO_KeyDown(32, 0, false);
            if (step == 11) IO_KeyUp(32, 0);
            if (step == 20)
                for (int32_t k : now->keys) IO_KeyDown(k, 0, false);
            if (step == 21)
                for (int32_t k : now->keys) IO_KeyUp(k, 0);
            // The callback runs before its step, so a sample at step n shows what step n - 1 left.
            // Steps 11 to 23 give 13 samples: ten with the pause open, after steps 10 to 19, then
            // three without it, after steps 20 to 22.
            if (step >= 11) {
                pauses.push_back(Pauses());
                flags.push_back(PauseFlag());
            }
            if (step == 21) controller_back = Controller() != nullptr;
        };
        ASSERT_EQ(Play(23), 0) << Duel_FirstError();
        Stop();
        // open from step 10 to step 19; gone after step 20 and not reopened by the same Space
        EXPECT_EQ(pauses, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}));
        EXPECT_EQ(flags.front(), 1);
        EXPECT_EQ(flags.back(), 0);
        EXPECT_TRUE(controller_back);
    }
}

// Escape goes down before step 20 and up before step 20 + hold, so exactly `hold` steps see it
// held: 20 to 78 for 59, and 20 to 79 for 60.
TEST_F(PauseTest, EscapeHeldSixtyStepsLeavesAndFiftyNineReturnToThePause)
{
    for (int held : {59, 60}) {
        SCOPED_TRACE(held);
        static int hold;
        static double buffer_at_last = -1, buffer_after = -1;
        static int32_t room = -1;
        static size_t left = 9;
        static std::vector<DrawCall> gui;
        hold = held;
        gui.clear();
        g_setup = MatchSetup();
        g_setup.draw = false;
        g_before = [](int step) {
            if (step == 10) IO_KeyDown(32, 0, false);
            if (step == 11) IO_KeyUp(32, 0);
            if (step == 20) IO_KeyDown(27, 0, false);
            if (step == 30) {
                // "Returning..." while held
                GameDraw_SetRecorder(&gui);
                // With the draw pass off, the event is run by hand between the recorder's start
                // and stop, so `gui` holds this event's calls and no others.
                RunEntry(match::kPauseDrawGui, PauseScreen());
                GameDraw_SetRecorder(nullptr);
            }
            // Read before the next line releases the key, when the counter has seen all its held
            // steps. The null check covers the 60 case, where the pause screen is on its way out.
            if (step == 20 + hold && PauseScreen()) buffer_at_last = Number(PauseScreen(), var::exitbuffer);
            if (step == 20 + hold) IO_KeyUp(27, 0);
            // One step with the key up has passed by now, enough to show the counter falling from
            // 59 to 0 instead of keeping its value for a later press.
            if (step == 21 + hold) {
                if (PauseScreen()) buffer_after = Number(PauseScreen(), var::exitbuffer);
                room = Room();
                left = All(asset::obj_controller).size() + All(asset::obj_pspawner).size() + Pauses();
            }
        };
        ASSERT_EQ(Play(22 + held), 0) << Duel_FirstError();
        Stop();
        bool returning = false;
        for (const DrawCall& c : gui)
            returning = returning || (c.op == DrawOp::TextOutlined && c.text == "Returning..." &&
                                      c.args == std::vector<double>{144, 108, 16777215, 4210752});
        EXPECT_TRUE(returning);
        if (held == 59) {
            EXPECT_EQ(buffer_at_last, 59);
            EXPECT_EQ(buffer_after, 0);
            EXPECT_EQ(room, asset::room0);
        } else {
            EXPECT_EQ(room, asset::room1);
            EXPECT_EQ(left, 0u);  // pause, controller and spawn records gone
        }
    }
}

TEST_F(PauseTest, LosingFocusPausesAndRegainingItDoesNotResume)
{
    static std::vector<int> pauses;
    pauses.clear();
    g_before = [](int step) {
        if (step == 10) OS_SetFocusOverride(OSFocusOverride::kUnfocused);
        if (step == 12) OS_SetFocusOverride(OSFocusOverride::kFocused);
        // Step 11 samples while the focus is still lost, step 20 after eight steps with it back. A
        // 1 in both means one pause screen, neither doubled nor closed.
        if (step == 11 || step == 20) pauses.push_back(Pauses());
    };
    ASSERT_EQ(Play(21), 0) << Duel_FirstError();
    EXPECT_EQ(pauses, (std::vector<int>{1, 1}));
}

TEST_F(PauseTest, TheFrozenPictureLiesAtTheViewOffsetUnderAHalfDarkCover)
{
    static std::vector<DrawCall> frame;
    static double surf = -1;
    g_setup.cropped = 1;
    g_setup.draw = true;
    g_before = [](int step) {
        if (step == 10) IO_KeyDown(32, 0, false);
        if (step == 11) IO_KeyUp(32, 0);
        // The recorder is on from before step 15 until before step 16, so `frame` receives one
        // whole frame of a pause that is already open. The surface handle is read first, to
        // compare with the recorded draw.
        if (step == 15) {
            surf = Number(PauseScreen(), var::surf_pause);
            GameDraw_SetRecorder(&frame);
        }
        if (step == 16) GameDraw_SetRecorder(nullptr);
    };
    ASSERT_EQ(Play(17), 0) << Duel_FirstError();
    // Picks out one operation's calls in the order they were made. For Alpha that gives 0.5 for
    // the cover and then 1, the full opacity put back.
    const auto find = [&](DrawOp op) {
        std::vector<std::vector<double>> out;
        for (const DrawCall& c : frame)
            if (c.op == op) out.push_back(c.args);
        return out;
    };
    EXPECT_EQ(find(DrawOp::Surface), (std::vector<std::vector<double>>{{surf, 0, 36}}));
    EXPECT_EQ(find(DrawOp::Rectangle), (std::vector<std::vector<double>>{{0, 0, 288, 162, 0}}));
    EXPECT_EQ(find(DrawOp::Sprite), (std::vector<std::vector<double>>{{double(asset::sPaused), 0, 139, 81}}));
    EXPECT_EQ(find(DrawOp::Alpha), (std::vector<std::vector<double>>{{0.5}, {1}}));
    EXPECT_TRUE(find(DrawOp::TextOutlined).empty());
}

TEST_F(PauseTest, ALostPictureIsDrawnFreshForOneFrameThenFrozenAgain)
{
    static bool active_after_loss = false, frozen_again = true, paused_again = false;
    static int width = -1, height = -1, alarm = -9;
    g_setup.draw = true;
    g_before = [](int step) {
        if (step == 10) IO_KeyDown(32, 0, false);
        if (step == 11) IO_KeyUp(32, 0);
        // The surface is freed while the pause still holds its handle. Step 20 then wakes the
        // match and makes a new surface, which step 21 samples; alarm 0 stands at 1, so step 21
        // freezes the match again, as step 22 sees.
        if (step == 20) Surface_Free(int(Number(PauseScreen(), var::surf_pause)), false);
        if (step == 21) {
            active_after_loss = Controller() != nullptr;
            const int surf = int(Number(PauseScreen(), var::surf_pause));
            width = Surface_GetWidth(surf);
            height = Surface_GetHeight(surf);
            alarm = PauseScreen()->GetAlarm(0);
        }
        if (step == 22) {
            frozen_again = Controller() == nullptr;
            paused_again = Pauses() == 1 && PauseFlag() == 1;
        }
    };
    ASSERT_EQ(Play(23), 0) << Duel_FirstError();
    EXPECT_TRUE(active_after_loss);
    EXPECT_EQ(width, 288);  // made at room size
    EXPECT_EQ(height, 216);
    EXPECT_EQ(alarm, 1);
    EXPECT_TRUE(frozen_again);
    EXPECT_TRUE(paused_again);
}

TEST_F(PauseTest, EventsCarryTheirSourceLinesInTheirFrames)
{
    // A text in the hold counter is the fatal error the step's line 11 reports.
    g_before = [](int step) {
        if (step == 10) IO_KeyDown(32, 0, false);
        if (step == 11) IO_KeyUp(32, 0);
        if (step == 15) {
            // Escape is pressed along with the text so that the step tries to count the hold and
            // adds a number to a string.
            SetText(PauseScreen(), var::exitbuffer, "x");
            IO_KeyDown(27, 0, false);
        }
    };
    error_sink::ExpectFatal expect("unable to add a number to string");
    // The exit status is left unchecked, since this run is meant to end in the fatal error and not
    // at step 20.
    Play(20);
    // A std::string must not be built from null, so a missing text becomes an empty report. The
    // message is looked for in g_errors, the call trace in this report.
    const std::string report = Error_LastText() != nullptr ? Error_LastText() : "";
    const auto has = [](const char* text) {
        return std::any_of(g_errors.begin(), g_errors.end(),
                           [&](const std::string& e) { return e.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("unable to add a number to string"));
    EXPECT_NE(report.find("called from - zkl_Object_oPause_Step_0 (line 11)"), std::string::npos) << report;
}

}  // namespace
