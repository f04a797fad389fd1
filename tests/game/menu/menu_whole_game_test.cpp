// The whole game from the duel's start by keys (or a test pad) alone:
// through the menu into a one-round match, the players walking in and
// striking at intervals, the end menu's Return back to a fresh menu. Headless, on the virtual clock (the
// game's randomize included) with the window focused, so a run repeats.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "core/maths/random.h"
#include "game/native.h"
#include "gfx/textures/surface.h"
#include "input/gamepad.h"
#include "menu_run.h"
#include "os/desktop/window_focus.h"
#include "runner/instances/instance.h"
#include "script/variables/builtin_variables.h"

namespace menu_test {
namespace {

using namespace menu;

constexpr int kMatchSteps = 5000;

int LiveSurfacesMenuWholeGame()
{
    int n = 0;
    for (int id = 0; id < 4096; ++id) n += Surface_Exists(id);
    return n;
}

std::vector<CInstance*> FightersMenuWholeGame() { return InstancesOf(asset::obj_player); }

CInstance* Tagged(double tag)
{
    for (CInstance* f : FightersMenuWholeGame())
        if (IsReal(Slot(f, var::tag)) && AsReal(Slot(f, var::tag)) == tag) return f;
    return nullptr;
}

// A built-in variable of an instance (the first element of an array one).
double BuiltinVar(CInstance* self, const char* name)
{
    RValue out = RValue_MakeUndefined();
    Variable_GetValue(self, Variable_FindBuiltin(name), 0, &out);
    const double v = out.Kind() == VALUE_REAL ? out.val : out.Kind() == VALUE_INT32 ? out.v32 : -12345;
    RValue_Free(&out);
    return v;
}

bool Alive(CInstance* f) { return f != nullptr && AsReal(Slot(f, var::hp)) > 0; }

// Every game variable of the controller and the fighters, as text.
std::string DumpMenuWholeGame()
{
    std::string out;
    for (int32_t object : {int32_t(asset::obj_controller), int32_t(asset::obj_player)})
        for (CInstance* i : InstancesOf(object)) {
            char head[80];
            std::snprintf(head, sizeof head, "[%d %d %.3f %.3f %g]", i->object_index, i->id, i->x, i->y,
                          double(i->image_index));
            out += head;
            for (int32_t slot = kGameGlobalCount; slot < kGameSlotCount; ++slot) {
                const RValue* v = Game_Slot(i, slot);
                if (v == nullptr) continue;
                if (v->Kind() == VALUE_REAL) {
                    char text[40];
                    std::snprintf(text, sizeof text, " %d=%.17g", slot, v->val);
                    out += text;
                } else if (v->Kind() == VALUE_STRING) {
                    out += " " + std::to_string(slot) + "=" + RValue_GetStringText(v);
                }
            }
        }
    return out;
}

// One player's keys in the match: walk towards the opponent until close,
// and strike (the attack key held a few steps, then let go) at
// intervals.
struct StrikerMenuWholeGame {
    int32_t walk;  // the key (or pad button) walking towards the opponent
    int32_t attack;
    int32_t every = 30;
    bool pad = false;  // buttons of the test pad in slot 0
};

// The test pad in slot 0: the buttons held, fed at every poll.
std::set<int32_t> g_menu_whole_game_pad0;

void PollPad0MenuWholeGame()
{
    if (CGamepad* p = Gamepad_Get(0)) {
        float buttons[16] = {};
        for (int32_t code : g_menu_whole_game_pad0) buttons[Gamepad_ButtonCode(0, code)] = 1;
        p->Update(buttons, nullptr);
    }
}

void Press(bool pad, int32_t code, bool down)
{
    if (pad) {
        if (down) g_menu_whole_game_pad0.insert(code);
        else g_menu_whole_game_pad0.erase(code);
    } else if (down) {
        IO_KeyDown(code, 0, false);
    } else {
        IO_KeyUp(code, 0);
    }
}

void Drive(const StrikerMenuWholeGame& s, CInstance* self, CInstance* foe, int match_frame)
{
    const bool far = foe != nullptr && std::abs(foe->x - self->x) > 40;
    Press(s.pad, s.walk, far && Alive(self));
    const int phase = match_frame % s.every;
    if (phase == 0 && Alive(self)) Press(s.pad, s.attack, true);
    if (phase == 4) Press(s.pad, s.attack, false);
}

struct WholeGame : MenuRun {
    void SetUp() override
    {
        MenuRun::SetUp();
        OS_SetFocusOverride(OSFocusOverride::kFocused);
        Random_SetClock([]() -> int64_t { return g_now; });
        g_menu_whole_game_pad0.clear();
    }
    void TearDown() override
    {
        Random_SetClock(nullptr);
        OS_SetFocusOverride(OSFocusOverride::kNone);
        MenuRun::TearDown();
    }

    // What one whole game showed.
    struct Outcome {
        int match_start = -1;  // the first frame in the duel room
        int menu_opened = -1;  // the frame the end menu showed
        double first_scores = -1;  // p1k + p2k in the duel room's first frame
        int first_alarm0 = -9;
        std::vector<std::string> schemes;  // tag 1's, then tag 0's
        double winner = -9;
        double left_walked = 0;  // the furthest the left fighter came in
        bool left_alive = false, right_alive = false;  // tags 1 and 0 when the menu opened
        int back_in_menu = -1;
        size_t controllers_after = 99, records_after = 99, menus_after = 0;
        int surfaces_before = -1, surfaces_after = -2;  // live drawing surfaces in the menu
        std::vector<std::string> dumps;
        std::map<int, std::string> states;  // the fighters' states now and then, for a failure message
        // The match's picture a few steps in: the view and the application surface.
        double view_w = -1, view_h = -1, view_top = -1;
        int picture_w = -1, picture_h = -1;
        int last_frame = -1;
        double start_sound = -1, start_music = -1, start_cropped = -1;  // the globals after the first frame
    };

    // Plays the menu keys already scripted, then the match with `left`
    // (tag 1, the menu's player 1) and optionally `right` (tag 0) driven,
    // then Return from the end menu.
    // With `pad_presses`, the test pad arrives in slot 0 at frame 1 and
    // presses those buttons (one step each) in the menu. With `then`, the
    // run goes on in the fresh menu, `then` called with the frames since it
    // came (from 0), until the game ends by itself.
    Outcome Play(const StrikerMenuWholeGame& left, const StrikerMenuWholeGame* right, const std::map<int, int32_t>* pad_presses = nullptr,
                 std::function<void(int since)> then = nullptr)
    {
        Outcome o;
        script.watch = [&](int frame) {
            o.last_frame = frame;
            if (frame == 1) {
                o.start_sound = Global(global_var::soundvolume);
                o.start_music = Global(global_var::musicvolume);
                o.start_cropped = Global(global_var::cropped);
            }
            const int32_t room = Run_State().room_index;
            if (pad_presses != nullptr && o.match_start < 0) {
                if (frame == 1) {
                    if (Gamepad_Get(0) == nullptr) Gamepad_Set(0, new CGamepad(16, 4));
                    Gamepad_Get(0)->SetConnected(true);
                    Gamepad_Hooks().poll = PollPad0MenuWholeGame;
                }
                g_menu_whole_game_pad0.clear();
                if (auto it = pad_presses->find(frame); it != pad_presses->end()) g_menu_whole_game_pad0 = {it->second};
            }
            if (o.match_start < 0 && room == asset::room0) o.match_start = frame;
            if (frame == 8) o.surfaces_before = LiveSurfacesMenuWholeGame();
            if (o.match_start < 0) return;
            const int at = frame - o.match_start;
            const auto controllers = InstancesOf(asset::obj_controller);
            CInstance* c = controllers.empty() ? nullptr : controllers.front();
            if (at == 0 && c != nullptr) {
                // the controller came from the menu room, where no fighter stood
                o.first_scores = AsReal(Slot(c, var::p1k)) + AsReal(Slot(c, var::p2k));
                o.first_alarm0 = c->GetAlarm(0);
                for (double tag : {1, 0})
                    if (CInstance* f = Tagged(tag)) o.schemes.push_back(TextOf(Slot(f, var::pad_num)));
            }
            if (at == 3 && c != nullptr) {
                o.view_w = BuiltinVar(c, "view_wview");
                o.view_h = BuiltinVar(c, "view_hview");
                o.view_top = BuiltinVar(c, "view_yview");
                const int app = Surface_GetApplicationSurface();
                o.picture_w = Surface_GetWidth(app);
                o.picture_h = Surface_GetHeight(app);
            }
            if (room == asset::room0 && c != nullptr && o.menu_opened < 0) {
                if (at % 50 == 0) o.dumps.push_back(DumpMenuWholeGame());
                if (at % 250 == 0) {
                    std::string s;
                    for (CInstance* f : FightersMenuWholeGame())
                        s += TextOf(Slot(f, var::state)) + "@" + std::to_string(int(f->x)) + "/hp" +
                             TextOf(Slot(f, var::hp)) + " ";
                    o.states[at] = s;
                }
                if (AsReal(Slot(c, var::display_menu)) == 1) {
                    o.menu_opened = frame;
                    o.winner = AsReal(Slot(c, var::winner));
                    o.left_alive = Alive(Tagged(1));
                    o.right_alive = Alive(Tagged(0));
                    o.dumps.push_back(DumpMenuWholeGame());
                    for (int32_t k : {left.walk, left.attack}) Press(left.pad, k, false);
                    if (right != nullptr)
                        for (int32_t k : {right->walk, right->attack}) Press(right->pad, k, false);
                    return;
                }
                if (CInstance* me = Tagged(1)) {
                    o.left_walked = std::max(o.left_walked, double(me->x - me->xstart));
                    Drive(left, me, Tagged(0), at);
                }
                if (right != nullptr)
                    if (CInstance* me = Tagged(0)) Drive(*right, me, Tagged(1), at);
                return;
            }
            if (o.menu_opened >= 0 && o.back_in_menu < 0) {
                // The end menu: down to "Return", then confirm.
                const int since = frame - o.menu_opened;
                const int32_t down = left.pad ? pad::padd : key::down, confirm = left.pad ? pad::face1 : key::enter;
                if (since == 2) Press(left.pad, down, true);
                if (since == 3) Press(left.pad, down, false);
                if (since == 4) Press(left.pad, confirm, true);
                if (since == 5) Press(left.pad, confirm, false);
                if (room == asset::room1 && since > 5) o.back_in_menu = frame;
                return;
            }
            if (o.back_in_menu >= 0 && frame == o.back_in_menu + 2) {
                o.controllers_after = InstancesOf(asset::obj_controller).size();
                o.records_after = InstancesOf(asset::obj_pspawner).size();
                o.menus_after = InstancesOf(asset::obj_menu3).size();
                o.surfaces_after = LiveSurfacesMenuWholeGame();
                if (!then) g_frame_limit = frame + 1;  // done
            }
            if (then && o.back_in_menu >= 0) then(frame - o.back_in_menu);
        };
        Random_Reset();  // as at a process start
        const int status = Run(next + 60 + kMatchSteps + 100 + (then ? 100 : 0));
        EXPECT_EQ(status, 0) << Duel_FirstError();
        return o;
    }

    void Expect(const Outcome& o)
    {
        ASSERT_GE(o.match_start, 0) << "the match never started";
        EXPECT_EQ(o.first_scores, 0);
        EXPECT_EQ(o.first_alarm0, -1);
        ASSERT_GE(o.menu_opened, 0) << "no end menu within the run; states " << ::testing::PrintToString(o.states);
        EXPECT_LE(o.menu_opened - o.match_start, kMatchSteps) << ::testing::PrintToString(o.states);
        EXPECT_GT(o.left_walked, 10) << "the player never walked in";
        // winner 2 shows "Player 1 Wins" (the left side, tag 1), 1 the right side, 0 a draw.
        const double want = o.left_alive && !o.right_alive ? 2 : o.right_alive && !o.left_alive ? 1 : 0;
        EXPECT_EQ(o.winner, want) << "left alive " << o.left_alive << ", right alive " << o.right_alive;
        EXPECT_FALSE(o.left_alive && o.right_alive) << "the match ended with both alive";
        EXPECT_GE(o.back_in_menu, 0) << "Return did not bring the menu";
        EXPECT_EQ(o.menus_after, 1u);
        EXPECT_EQ(o.controllers_after, 0u);
        EXPECT_EQ(o.records_after, 0u);
        EXPECT_EQ(o.surfaces_after, o.surfaces_before) << "the match left drawing surfaces behind";
        EXPECT_TRUE(g_errors.empty()) << ::testing::PrintToString(g_errors);
    }
};

// Title, Vs Computer, a keyboard join on "Keyboard (legacy)", ready,
// "Plains", "Normal", 1 round to win.
void ScriptVsComputer(MenuRun& run)
{
    run.Tap({key::space}, 10);  // title
    run.Tap({key::space}, 10);  // Vs Computer
    run.Tap({key::space});      // player 1 joins from the keyboard
    run.Tap({key::down});       // "Keyboard (legacy)"
    run.Tap({key::space});      // chosen
    run.Tap({key::space}, 12);  // ready: the computer is ready already
    run.Tap({key::down});       // "Plains"
    run.Tap({key::space}, 10);
    run.Tap({key::space}, 10);  // "Normal"
    run.Tap({key::down});       // "Rounds to win: "
    run.Tap({key::left});
    run.Tap({key::left});       // 1
    run.Tap({key::enter}, 4);
}

constexpr int32_t kNumpad3 = 99;

TEST_F(WholeGame, VsComputerFromTheMenuPlaysOneRoundAndReturnsToAFreshMenu)
{
    ScriptVsComputer(*this);
    const Outcome first = Play({key::right, key::Z}, nullptr);
    Expect(first);
    EXPECT_EQ(first.schemes, (std::vector<std::string>{"keyboard", "ai"}));
    const auto saved = ReadIni(SaveFile(), "save1");
    EXPECT_EQ(saved.size(), 14u);

    // The same keys from the same start give the same game.
    Restart();
    std::filesystem::remove_all(data_home);
    std::filesystem::create_directories(data_home);
    ScriptVsComputer(*this);
    const Outcome second = Play({key::right, key::Z}, nullptr);
    Expect(second);

    EXPECT_EQ(second.menu_opened, first.menu_opened);
    ASSERT_EQ(second.dumps.size(), first.dumps.size());
    for (size_t i = 0; i < first.dumps.size(); ++i)
        EXPECT_EQ(second.dumps[i], first.dumps[i]) << "at dump " << i;
}

TEST_F(WholeGame, VsComputerDrivenByAPadFromItsArrivalPlaysOneRoundAndReturnsToAFreshMenu)
{
    std::map<int, int32_t> presses;
    int f = 4;
    const auto press = [&](int32_t button, int wait) {
        presses[f] = button;
        f += wait;
    };
    press(pad::start, 10);  // title
    press(pad::face1, 10);  // Vs Computer
    press(pad::start, 2);   // the pad joins player 1's column
    press(pad::face1, 12);  // ready
    press(pad::padd, 2);    // "Plains"
    press(pad::start, 10);
    press(pad::start, 10);  // "Normal"
    press(pad::padd, 2);    // "Rounds to win: "
    press(pad::padl, 2);
    press(pad::padl, 2);    // 1
    press(pad::start, 4);
    next = f;
    constexpr int32_t kFace3 = 32771;
    const Outcome o = Play({pad::padr, kFace3, 30, true}, nullptr, &presses);
    Expect(o);
    EXPECT_EQ(o.schemes, (std::vector<std::string>{"0", "ai"}));
}

// Title, Vs Player, player 1 on "Keyboard (left side held)", player 2
// beside it on "Keyboard (right side held)", both ready, "Plains", 1 round
// to win.
void ScriptVsPlayer(MenuRun& run)
{
    run.Tap({key::space}, 10);
    run.Tap({key::down});          // Vs Player
    run.Tap({key::space}, 10);
    run.Tap({key::space}, 2);      // player 1 joins
    run.Tap({key::down}, 2);
    run.Tap({key::down}, 2);       // "Keyboard (left side held)"
    run.Tap({key::space}, 2);
    run.Tap({key::numpad1}, 2);    // player 2 joins beside the left half
    run.Tap({key::down}, 2);
    run.Tap({key::down}, 2);
    run.Tap({key::down}, 2);       // "Keyboard (right side held)"
    run.Tap({key::enter}, 2);
    run.Tap({key::B}, 2);          // player 1 ready
    run.Tap({key::numpad1}, 12);   // player 2 ready: on to the stage page
    run.Tap({key::down}, 2);       // "Plains"
    run.Tap({key::space}, 10);     // vs player skips the difficulty
    run.Tap({key::down});          // "Rounds to win: "
    run.Tap({key::left});
    run.Tap({key::left});          // 1
    run.Tap({key::enter}, 4);
}

TEST_F(WholeGame, VsPlayerWithBothKeyboardHalvesPlaysOneRoundAndReturnsToAFreshMenu)
{
    ScriptVsPlayer(*this);
    const StrikerMenuWholeGame right{key::left, kNumpad3, 37};
    const Outcome o = Play({key::D, key::B}, &right);
    Expect(o);
    EXPECT_EQ(o.schemes, (std::vector<std::string>{"keyboarda", "keyboardb"}));
    EXPECT_EQ(ReadIni(SaveFile(), "save1").size(), 14u);
}


// One run changes the settings and leaves the options page; the next run in
// the same save area starts with them, and its match draws the 16:9 band.
TEST_F(WholeGame, SettingsLeftByOneRunStartTheNextAndItsMatchShowsTheWideBand)
{
    Tap({key::space}, 10);  // title
    Tap({key::down});
    Tap({key::down});
    Tap({key::space}, 10);  // Options
    Hold({key::left}, 5);   // sound 0.95
    Tap({key::up});         // cropped widescreen
    Tap({key::right});      // 16:9
    Tap({key::escape}, 3);  // back, the settings written
    ASSERT_EQ(Run(next + 10), 0) << Duel_FirstError();
    EXPECT_TRUE(g_errors.empty()) << ::testing::PrintToString(g_errors);
    const auto written = ReadIni(SaveFile(), "save1");
    EXPECT_EQ(written.count("sound") ? written.at("sound") : "", "0.950000");
    EXPECT_EQ(written.count("cropped") ? written.at("cropped") : "", "1.000000");

    Restart();
    ScriptVsComputer(*this);
    const Outcome o = Play({key::right, key::Z}, nullptr);
    Expect(o);
    EXPECT_NEAR(o.start_sound, 0.95, 1e-9);
    EXPECT_EQ(o.start_music, 1);
    EXPECT_EQ(o.start_cropped, 1);
    // the menu's rain loop took the stored volume at once
    const auto rain_gain = std::find_if(g_sound_calls.begin(), g_sound_calls.end(), [](const SoundCall& c) {
        return c.name == kSoundGain && c.args.size() >= 2 && c.args[0] == asset::s_rainindoors;
    });
    ASSERT_NE(rain_gain, g_sound_calls.end());
    EXPECT_NEAR(rain_gain->args[1], 0.95, 1e-9);
    // the match: a 288x162 picture of the room, 36 pixels down
    EXPECT_EQ(o.view_w, 288);
    EXPECT_EQ(o.view_h, 162);
    EXPECT_EQ(o.view_top, 36);
    EXPECT_EQ(o.picture_w, 288);
    EXPECT_EQ(o.picture_h, 162);
}

constexpr int kQuitAt = 14;  // the frame, counted from the fresh menu's, Quit's confirm goes down

// "Quit" on a menu reached again after a match ends the run by itself, a
// step after its confirm, with status 0.
TEST_F(WholeGame, QuitAfterAMatchEndsTheRunWithStatusZero)
{
    ScriptVsComputer(*this);
    const Outcome o = Play({key::right, key::Z}, nullptr, nullptr, [](int since) {
        const std::map<int, std::pair<int32_t, bool>> keys = {
            {2, {key::space, true}},  {3, {key::space, false}},   // title
            {12, {key::up, true}},    {13, {key::up, false}},      // "Quit"
            {kQuitAt, {key::space, true}}, {kQuitAt + 1, {key::space, false}}};
        if (auto it = keys.find(since); it != keys.end()) Press(false, it->second.first, it->second.second);
    });
    Expect(o);
    ASSERT_GE(o.back_in_menu, 0);
    EXPECT_EQ(o.last_frame, StepOf(o.back_in_menu + kQuitAt) + 1) << "the run did not end on Quit";
}

}  // namespace
}  // namespace menu_test
