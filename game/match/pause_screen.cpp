// The pause screen: it freezes the picture of the match into a surface of
// its own and deactivates everything else; Start or Space resumes, select or
// Escape held for 60 steps leaves for the menu room. A lost picture is
// recaptured after one normally drawn frame.
#include "game/common/game_draw.h"
#include "game/common/slots.h"
#include "game/duel_assets.h"
#include "game/match/match_calls.h"
#include "game/match/match_events.h"
#include "game/native.h"
#include "game/tables.h"
#include "game/vars.h"

namespace match {

namespace {

// Holds the match still behind a captured picture until the player resumes or leaves. Creation
// captures the application surface and deactivates every other instance; the step event then
// watches for resume or exit, while the draw events show the picture, a dark layer and the
// captions. If the surface is lost, control passes through three events: end step reactivates the
// match, draw makes a new surface and sets Alarm 0, and the alarm captures and deactivates again.
// The surface id, the picture size and the exit counter live in the instance's own slots.
constexpr int32_t vk_pause_escape = 27, vk_pause_space = 32;
constexpr int32_t gp_pause_select = 32777, gp_pause_start = 32778;

// The application surface copied as it is, alpha included.
void CapturePause(CInstance* self)
{
    const int32_t surf = int32_t(Num(self, var::surf_pause));
    GameDraw_SurfaceSetTarget(surf);
    GameDraw_ClearAlpha(0, 0);
    // With blending off the source's alpha is written as it is instead of being mixed with the
    // cleared surface. It has to be turned on again below, because later drawing shares this
    // setting.
    GameDraw_EnableAlphaBlend(false);
    // Stretching to the stored size makes the picture fit the view even when the application
    // surface has another resolution.
    GameDraw_SurfaceStretched(int32_t(Builtin(self, "application_surface")), 0, 0,
                              float(Num(self, var::gui_width)), float(Num(self, var::gui_height)));
    GameDraw_EnableAlphaBlend(true);
    GameDraw_SurfaceResetTarget();
}

void SetPause(double on)
{
    if (RValue* pause = Game_GlobalSlot(global_var::pause)) {
        RValue_Free(pause);
        *pause = RValue_MakeReal(on);
    }
}

}  // namespace

MATCH_ENTRY(PauseCreate)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kPauseCreate]);
    frame.Line(2);
    SetNum(self, var::exitbuffer, 0);
    frame.Line(3);
    // ControllerStep copies its own player1 and viewoffset over these defaults once the instance
    // exists.
    SetNum(self, var::player1, -4);
    frame.Line(4);
    SetPause(1);
    frame.Line(5);
    const double vw = Builtin(self, "view_wview", 0), vh = Builtin(self, "view_hview", 0);
    SetNum(self, var::surf_pause, Call(self, "surface_create", {vw, vh}));
    frame.Line(6);
    // Both sizes must be stored before CapturePause, which reads them.
    SetNum(self, var::gui_width, vw);
    frame.Line(7);
    SetNum(self, var::gui_height, vh);
    frame.Line(8);
    Call(self, "audio_play_sound", {asset::s_ui, 2, 0});
    frame.Line(9);
    Call(self, "audio_sound_gain", {asset::s_ui, SoundVolume(), 0});
    frame.Line(10);
    CapturePause(self);
    frame.Line(16);
    SetNum(self, var::viewoffset, 0);
    frame.Line(17);
    // The 1 spares the calling instance; otherwise the pause screen would deactivate itself too
    // and nothing would be left to resume the match.
    Call(self, "instance_deactivate_all", {1});
    return result;
}

MATCH_ENTRY(PauseStep)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kPauseStep]);
    frame.Line(2);
    if (PadPressed(self, var::player1, gp_pause_start) || KeyPressed(vk_pause_space)) {
        frame.Line(3);
        Call(self, "surface_free", {Num(self, var::surf_pause)});
        frame.Line(4);
        GameDraw_EnableAlphaBlend(true);
        frame.Line(5);
        SetPause(0);
        frame.Line(6);
        Call(self, "instance_activate_all", {});
        frame.Line(7);
        Destroy(self);
        // The instance has just been destroyed, so the exit check below must not run for it.
        return result;
    }
    frame.Line(10);
    if (PadHeld(self, var::player1, gp_pause_select) || KeyHeld(vk_pause_escape)) {
        frame.Line(11);
        Game_SlotAdd(self, var::exitbuffer, 1.0);
        frame.Line(12);
        // Reached on the 60th step in a row with the button held: the counter goes from 59 to 60
        // and 60 - 60 is 0. Letting go earlier sets it back to 0. The small tolerance absorbs
        // rounding.
        if (Num(self, var::exitbuffer) - 60 >= -1e-10) {
            frame.Line(13);
            // GameMaker changes room only after the running event, so the clean-up below still
            // happens in the match room.
            Call(self, "room_goto", {asset::room1});
            frame.Line(15);
            Call(self, "surface_free", {Num(self, var::surf_pause)});
            frame.Line(16);
            GameDraw_EnableAlphaBlend(true);
            frame.Line(17);
            SetPause(0);
            frame.Line(18);
            // Has to come before the two walks below, since deactivated instances aren't found by
            // them.
            Call(self, "instance_activate_all", {});
            frame.Line(19);
            Destroy(self);
            frame.Line(22);
            With(asset::obj_pspawner, [&](CInstance* spawner) {
                frame.Line(23);
                Destroy(spawner);
            });
            frame.Line(25);
            With(asset::obj_controller, [&](CInstance* controller) {
                frame.Line(26);
                Destroy(controller);
            });
        }
    } else {
        frame.Line(31);
        SetNum(self, var::exitbuffer, 0);
    }
    return result;
}

MATCH_ENTRY(PauseEndStep)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kPauseEndStep]);
    frame.Line(2);
    // End step runs before drawing, so instances reactivated here are drawn in this same frame and
    // PauseDraw then finds no surface.
    if (Call(self, "surface_exists", {Num(self, var::surf_pause)}) <= 0.5) {
        // Everything drawn normally this frame gives a fresh picture.
        frame.Line(3);
        GameDraw_EnableAlphaBlend(true);
        frame.Line(4);
        Call(self, "instance_activate_all", {});
    }
    return result;
}

MATCH_ENTRY(PauseDraw)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kPauseDraw]);
    frame.Line(4);
    if (Call(self, "surface_exists", {Num(self, var::surf_pause)}) > 0.5) {
        frame.Line(5);
        // Drawn without blending, so the alpha saved in the picture can't let the background show
        // through.
        GameDraw_EnableAlphaBlend(false);
        frame.Line(6);
        GameDraw_Surface(int32_t(Num(self, var::surf_pause)), 0, float(Num(self, var::viewoffset)));
        frame.Line(7);
        GameDraw_EnableAlphaBlend(true);
    } else {
        frame.Line(10);
        SetNum(self, var::surf_pause,
               Call(self, "surface_create", {Builtin(self, "room_width"), Builtin(self, "room_height")}));
        frame.Line(11);
        // One step ahead: the frame being drawn now is finished by then and can be copied by
        // PauseAlarm0.
        SetBuiltin(self, "alarm", 1, 0);
    }
    return result;
}

MATCH_ENTRY(PauseAlarm0)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kPauseAlarm0]);
    frame.Line(3);
    // GameMaker runs alarms before step events, so the match is stopped again before its step code
    // gets a turn.
    CapturePause(self);
    frame.Line(10);
    Call(self, "instance_deactivate_all", {1});
    return result;
}

MATCH_ENTRY(PauseDrawGui)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kPauseDrawGui]);
    frame.Line(3);
    Call(self, "display_set_gui_size", {Num(self, var::gui_width), Num(self, var::gui_height)});
    frame.Line(5);
    // The colour is put back after the dark layer; alpha isn't saved but simply returned to 1.
    const uint32_t saved = GameDraw_GetColour();
    frame.Line(7);
    GameDraw_SetColour(0);
    frame.Line(8);
    GameDraw_SetAlpha(0.5f);
    frame.Line(9);
    const float vw = float(Builtin(self, "view_wview", 0)), vh = float(Builtin(self, "view_hview", 0));
    GameDraw_Rectangle(0, 0, vw, vh, false);
    frame.Line(10);
    GameDraw_SetAlpha(1);
    frame.Line(11);
    GameDraw_SetColour(saved);
    frame.Line(14);
    // Five pixels left of the middle: a view 640 wide puts the sprite at x = 315.
    GameDraw_Sprite(self, asset::sPaused, 0, vw / 2 - 5, vh / 2);
    frame.Line(16);
    // The counter is above 0 only while exit is being held, so the caption disappears on release.
    if (Num(self, var::exitbuffer) > 1e-10) {
        frame.Line(17);
        GameDraw_SetHAlign(1);
        frame.Line(18);
        GameDraw_SetFont(asset::font1);
        frame.Line(19);
        GameDraw_TextOutlined(self, float(Builtin(self, "room_width") / 2), float(Builtin(self, "room_height") / 2),
                              "Returning...", 16777215, 4210752);
        frame.Line(20);
        GameDraw_SetFont(asset::font0);
    }
    return result;
}

MATCH_ENTRY(PauseRoomEnd)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kPauseRoomEnd]);
    frame.Line(3);
    // Surfaces aren't tied to an instance in GameMaker and would stay in memory after the room is
    // gone.
    Call(self, "surface_free", {Num(self, var::surf_pause)});
    return result;
}

}  // namespace match
