// The controller's step and Alarm 0: leaving by holding exit, the round end
// (scores, the countdown of highlights, sounds and fade), survival kills
// and the closing countdown, the pause request and the end menu.
#include "game/duel_assets.h"
#include "game/match/match_calls.h"
#include "game/match/match_events.h"
#include "game/native.h"
#include "game/tables.h"
#include "game/vars.h"
#include "runner/instances/instance.h"

namespace match {

namespace {

// Runs a match from the fall of a fighter to the next round, the end menu or the menu room.
// ControllerStep counts the living each step and, below two, passes control to RoundEnd or
// SurvivalEnd depending on endless. Both use Alarm 0 as a timeline: -1 means not started, and
// chosen values on the way down trigger sounds, highlights and the fade. When it runs out,
// ControllerAlarm0 restarts the room, requests Alarm 4 or opens the end menu, which EndMenu then
// handles every step.
constexpr int32_t vk_enter = 13, vk_escape = 27, vk_space = 32, vk_up = 38, vk_down = 40;
constexpr int32_t gp_face1 = 32769, gp_select = 32777, gp_start = 32778, gp_padu = 32781, gp_padd = 32782;

// Health within rounding distance of 0 counts as dead, and so does a fighter without the variable.
bool Alive(CInstance* f) { return Num(f, var::hp) > 1e-10; }
// Any pad_num but the word "ai" makes a human, including a number.
bool Human(CInstance* f) { return !IsWord(f, var::pad_num, "ai"); }
bool Is(double value, double want) { return Game_RealEqual(value, want); }

void Sound(CInstance* self, int32_t sound) { PlaySound(self, sound, false, SoundVolume()); }

void LeaveForMenu(CInstance* self)
{
    // The room changes only after the event ends, so the spawners and the controller can still be
    // destroyed here.
    Call(self, "room_goto", {asset::room1});
    With(asset::obj_pspawner, [](CInstance* spawner) { Destroy(spawner); });
    Destroy(self);
}

// The round's point shown: each living side's counter rises and flashes.
void RaiseCounters(CInstance* self)
{
    With(asset::obj_player, [&](CInstance* f) {
        if (!Alive(f)) return;
        // Tag 0 feeds count1 and tag 1 feeds count2; a fighter with another tag changes neither.
        if (Is(Num(f, var::tag), 0)) {
            SetNum(self, var::count1, Num(self, var::count1) + 1);
            SetNum(self, var::fontcolor1, kHighlight);
        } else if (Is(Num(f, var::tag), 1)) {
            SetNum(self, var::count2, Num(self, var::count2) + 1);
            SetNum(self, var::fontcolor2, kHighlight);
        }
    });
}

void StartFadeOut(CInstance* self)
{
    SetNum(self, var::fade, 0);
    SetNum(self, var::fadein, 1);
}

void RoundEnd(CInstance* self)
{
    const int32_t alarm = self->GetAlarm(0);
    // True only on the first step after the fall, as the alarm is set below, so a round is scored
    // once. p1k and p2k change at once, while count1 and count2 wait for RaiseCounters.
    if (alarm == -1) {
        bool tag0 = false, tag1 = false;
        With(asset::obj_player, [&](CInstance* f) {
            if (!Alive(f)) return;
            tag0 = tag0 || Is(Num(f, var::tag), 0);
            tag1 = tag1 || Is(Num(f, var::tag), 1);
        });
        if (tag0 && !tag1) SetNum(self, var::p1k, Num(self, var::p1k) + 1);
        if (tag1 && !tag0) SetNum(self, var::p2k, Num(self, var::p2k) + 1);
        // With nobody left alive, both sides get the point.
        if (!tag0 && !tag1) {
            SetNum(self, var::p1k, Num(self, var::p1k) + 1);
            SetNum(self, var::p2k, Num(self, var::p2k) + 1);
        }
        const double winscore = Num(self, var::winscore);
        // With winscore 5, p1k going from 4 to 5 makes this the last round, and the alarm gets 400
        // steps instead of 240.
        const bool last = Is(Num(self, var::p1k), winscore) || Is(Num(self, var::p2k), winscore);
        SetBuiltin(self, "alarm", last ? 400 : 240, 0);
        SetNum(self, var::lastround, last ? 1 : 0);
    }
    // Read again because the alarm may just have been set. It drops by one a step, so each value
    // tested below comes up once: 260 is reached 140 steps after a start at 400.
    const int32_t at = self->GetAlarm(0);
    const bool last = Is(Num(self, var::lastround), 1);
    if (at == 260 && last) {
        RaiseCounters(self);
        const double c1 = Num(self, var::count1), c2 = Num(self, var::count2);
        // Gives 1 or 2 for the side with the higher count and 0 for a tie.
        SetNum(self, var::winner, c1 > c2 + 1e-10 ? 1 : c2 > c1 + 1e-10 ? 2 : 0);
        Sound(self, asset::s_score);
        SetNum(self, var::fontcolor3, kHighlight);
    }
    // Ends the highlight ten steps after it began; the pair at 120 and 110 does the same for an
    // ordinary round.
    if (at == 250 && last)
        for (int32_t slot : {var::fontcolor1, var::fontcolor2, var::fontcolor3}) SetNum(self, slot, kCream);
    if (at == 120 && Is(Num(self, var::lastround), 0)) {
        RaiseCounters(self);
        const RValue* display = Game_GlobalSlot(global_var::scoredisplay);
        if (display != nullptr && Is(Real(*display), 1)) Sound(self, asset::s_score);
    }
    if (at == 110)
        for (int32_t slot : {var::fontcolor1, var::fontcolor2}) SetNum(self, slot, kCream);
    if (at == 40) Sound(self, asset::s_stop);
    if (at == 10) StartFadeOut(self);
}

void SurvivalEnd(CInstance* self)
{
    bool player_alive = false;
    With(asset::obj_player, [&](CInstance* f) { player_alive = player_alive || (Alive(f) && Human(f)); });
    const int32_t alarm = self->GetAlarm(0);
    if (player_alive) {
        // A countdown already running means this kill has been dealt with.
        if (alarm != -1) return;
        SetBuiltin(self, "alarm", 200, 0);
        // A fighter that fell before drawing its sword is no kill.
        bool unready = false;
        With(asset::obj_player, [&](CInstance* f) {
            if (Alive(f) || !Is(Num(f, var::victim), 1)) return;
            // Cleared so that the same fighter isn't excused a second time.
            SetNum(f, var::victim, 0);
            unready = true;
        });
        if (!unready) SetNum(self, var::count1, Num(self, var::count1) + 1);
        return;
    }
    // No human is left alive. From 350 the timeline highlights at 290, returns to cream at 280,
    // clears the result at 90, plays the stop sound at 40 and fades from 10.
    switch (alarm) {
    case -1: SetBuiltin(self, "alarm", 350, 0); break;
    case 290:
        Sound(self, asset::s_score);
        SetNum(self, var::fontcolor3, kHighlight);
        SetNum(self, var::winner, -99);
        break;
    case 280: SetNum(self, var::fontcolor3, kCream); break;
    case 90:
        SetNum(self, var::winner, -1);
        SetNum(self, var::count1, -99);
        Sound(self, asset::s_score);
        break;
    case 40: Sound(self, asset::s_stop); break;
    case 10: StartFadeOut(self); break;
    default: break;
    }
}

void EndMenu(CInstance* self)
{
    // Set anew each step, so Alarm 0 can't run out while the menu is open and none of the timeline
    // values above come up.
    SetBuiltin(self, "alarm", 999, 0);
    const bool up = PadPressed(self, var::player1, gp_padu) || KeyPressed(vk_up) || KeyPressed('W');
    const bool down = PadPressed(self, var::player1, gp_padd) || KeyPressed(vk_down) || KeyPressed('S');
    const bool select = PadPressed(self, var::player1, gp_face1) || PadPressed(self, var::player1, gp_start) ||
                        KeyPressed(vk_space) || KeyPressed(vk_enter) || KeyPressed('Z');
    if (down) {
        SetNum(self, var::menu_select, Num(self, var::menu_select) + 1);
        Sound(self, asset::s_ui2);
    }
    if (up) {
        SetNum(self, var::menu_select, Num(self, var::menu_select) - 1);
        Sound(self, asset::s_ui2);
    }
    const double selected = Num(self, var::menu_select);
    // Wraps between the two entries: down from 1 gives 2, which becomes 0, and up from 0 gives -1,
    // which becomes 1.
    if (selected > 1 + 1e-10) SetNum(self, var::menu_select, 0);
    else if (selected < -1e-10) SetNum(self, var::menu_select, 1);
    if (!select) return;
    if (Is(Num(self, var::menu_select), 0)) {
        SetNum(self, var::rounds, 0);
        SetNum(self, var::lastround, 0);
        Call(self, "room_restart", {});
        // Takes back the 999 set above; at -1 the next round's end can start its own countdown.
        SetBuiltin(self, "alarm", -1, 0);
        const struct {
            int32_t slot;
            double value;
        } reset[] = {{var::display_menu, 0}, {var::count1, 0}, {var::count2, 0},
                     {var::p1k, 0},          {var::p2k, 0},    {var::winner, -1}};
        for (const auto& r : reset) SetNum(self, r.slot, r.value);
        Sound(self, asset::s_ui);
    } else if (Is(Num(self, var::menu_select), 1)) {
        LeaveForMenu(self);
    }
}

}  // namespace

MATCH_ENTRY(ControllerStep)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kStep]);
    if (Is(Num(self, var::display_menu), 0)) {
        const bool held = PadHeld(self, var::player1, gp_select) || KeyHeld(vk_escape);
        // Counts steps in a row with exit held; one step without it starts again from 0.
        SetNum(self, var::exitbuffer, held ? Num(self, var::exitbuffer) + 1 : 0);
        if (Num(self, var::exitbuffer) >= 60 - 1e-10) LeaveForMenu(self);
    }

    int32_t living = 0;
    With(asset::obj_player, [&](CInstance* f) { living += Alive(f) ? 1 : 0; });
    if (living < 2) {
        if (Is(Num(self, var::endless), 0)) RoundEnd(self);
        else if (Is(Num(self, var::endless), 1)) SurvivalEnd(self);
    }

    if (Is(Num(self, var::display_menu), 0)) {
        // Losing the window's focus pauses the match as well.
        const bool pause = PadPressed(self, var::player1, gp_start) || KeyPressed(vk_space) ||
                           Call(self, "window_has_focus", {}) <= 0.5;
        if (pause) {
            if (CInstance* p = Create(asset::oPause, 0, 0)) {
                // Without this copy the pause screen would check the device id -4 from its own
                // defaults instead of the controller's pad.
                CopyVar(p, var::player1, self, var::player1);
                CopyVar(p, var::viewoffset, self, var::viewoffset);
            }
        }
    }

    // Comes after RoundEnd and SurvivalEnd, so the alarm value EndMenu sets is the one that stays.
    if (Is(Num(self, var::display_menu), 1)) EndMenu(self);
    return result;
}

MATCH_ENTRY(ControllerAlarm0)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kAlarm0]);
    if (Is(Num(self, var::endless), 0)) {
        if (Is(Num(self, var::lastround), 1)) {
            SetNum(self, var::display_menu, 1);
            SetNum(self, var::lastround, 0);
        } else {
            Call(self, "room_restart", {});
            // A value of -1 stays as it is; once EndMenu has set 0, each restart adds one.
            if (Num(self, var::rounds) > -1 + 1e-10) SetNum(self, var::rounds, Num(self, var::rounds) + 1);
        }
    } else if (Is(Num(self, var::endless), 1)) {
        bool player_dead = false;
        With(asset::obj_player, [&](CInstance* f) { player_dead = player_dead || (Human(f) && !Alive(f)); });
        if (!player_dead) {
            // The human survived, so Alarm 4 is due on the next step and the end menu stays
            // closed.
            SetBuiltin(self, "alarm", 1, 4);
        } else {
            SetNum(self, var::display_menu, 1);
            SetNum(self, var::lastround, 0);
            SetNum(self, var::count1, 0);
        }
    }
    return result;
}

}  // namespace match
