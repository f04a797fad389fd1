// The match controller's birth and end: its defaults and the wave shader's
// uniform handles; on destruction the custom stage pictures the menu added
// and the drawing surfaces a left match would otherwise leak.
#include "game/duel_assets.h"
#include "game/effects/blood.h"
#include "game/match/match_calls.h"
#include "game/match/match_events.h"
#include "game/native.h"
#include "game/tables.h"
#include "game/vars.h"

namespace match {

namespace {

// Gives the controller its starting state when it is made and releases what it still holds when it
// is destroyed. Creation writes plain defaults, then looks up the wave shader's uniform handles by
// name and stores each one in a slot, together with slots for the values that go with them. Many
// of these defaults are read later by the step and Alarm 0 code in round_flow.cpp, where markers
// such as -1 and -99 decide whether a branch runs. Destruction deletes replaced backgrounds and
// frees surfaces.
void SetUniformByName(CInstance* self, int32_t handle_slot, const char* name)
{
    SetNum(self, handle_slot, Call(self, "shader_get_uniform", {asset::shd_wave, name}));
}

}  // namespace

MATCH_ENTRY(ControllerCreate)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kCreate]);
    // A winscore of -99 can't equal p1k or p2k, which start at 0 and go up by one, so RoundEnd
    // finds no last round until a real target is stored. With rounds at -1, ControllerAlarm0
    // doesn't count rounds.
    const struct {
        int32_t slot;
        double value;
    } first[] = {{var::exitbuffer, 0}, {var::custombg, asset::bg_custom}, {var::custombgf, asset::bg_customf},
                 {var::endless, 0},    {var::display_menu, 0},            {var::menu_select, 0},
                 {var::p1k, 0},        {var::p2k, 0},                     {var::viewoffset, 0},
                 {var::rounds, -1},    {var::winner, -1},                 {var::winscore, -99},
                 {var::intro, 1}};
    for (const auto& f : first) SetNum(self, f.slot, f.value);
    // The same colour as kCream, which RoundEnd puts back after a highlight.
    for (int32_t slot : {var::fontcolor1, var::fontcolor2, var::fontcolor3})
        SetNum(self, slot, Call(self, "make_colour_rgb", {255, 217, 179}));
    const struct {
        int32_t slot;
        double value;
    } second[] = {{var::count1, 0},  {var::count2, 0},         {var::surf, -4},       {var::tag, 0},
                  {var::reflectcolour, kWhite},                {var::r, 0},           {var::time, 0},
                  {var::bgs, -4}};
    for (const auto& f : second) SetNum(self, f.slot, f.value);
    SetWord(self, var::stage, "grass");
    SetNum(self, var::player1, -4);
    for (int32_t slot : {var::frandom, var::reflection, var::waterfloor, var::watermove}) SetNum(self, slot, 0);
    SetNum(self, var::watermove2, -144);
    SetNum(self, var::waterframe, 0);
    // GameMaker starts each run from the same seed, so without this the random choices would
    // repeat from run to run.
    Call(self, "randomize", {});
    SetNum(self, var::fade, 0);
    SetNum(self, var::fadein, 0);
    SetWord(self, var::stagepick, "random");
    SetNum(self, var::blend, kWhite);
    // ControllerAlarm1 plays the sound id held in bgs, which is still -4 here, so a real id has to
    // be stored before the alarm fires.
    SetBuiltin(self, "alarm", 1, 3);
    SetNum(self, var::floorheight, 160);

    SetUniformByName(self, var::uni_time, "time");
    SetNum(self, var::var_time_var, 0);
    SetUniformByName(self, var::uni_mouse_pos, "mouse_pos");
    // The mouse is given in room coordinates; taking off the view's corner gives its place in the
    // view. A mouse at 500 with the view starting at 200 gives 300.
    SetNum(self, var::var_mouse_pos_x, Builtin(self, "mouse_x") - Builtin(self, "view_xview", 0));
    SetNum(self, var::var_mouse_pos_y, Builtin(self, "mouse_y") - Builtin(self, "view_yview", 0));
    SetUniformByName(self, var::uni_resolution, "resolution");
    SetNum(self, var::var_resolution_x, Builtin(self, "view_wview", 0));
    SetNum(self, var::var_resolution_y, Builtin(self, "view_hview", 0));
    SetUniformByName(self, var::uni_wave_amount, "wave_amount");
    SetNum(self, var::var_wave_amount, 420);
    SetUniformByName(self, var::uni_wave_distortion, "wave_distortion");
    SetNum(self, var::var_wave_distortion, 420);
    SetUniformByName(self, var::uni_wave_speed, "wave_speed");
    SetNum(self, var::var_wave_speed, 0.5);
    return result;
}

MATCH_ENTRY(ControllerDestroy)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kDestroy]);
    // Only pictures the menu added at run time; the built-in defaults stay.
    const RValue* custom = Game_Slot(self, var::custombg);
    if (!(custom != nullptr && custom->Kind() == VALUE_REAL && Game_RealEqual(custom->val, asset::bg_custom)) &&
        Call(self, "background_exists", {custom}) > 0.5)
        Call(self, "background_delete", {custom});
    // Tested apart from custombg, since either picture may have been replaced without the other.
    const RValue* customf = Game_Slot(self, var::custombgf);
    if (!(customf != nullptr && customf->Kind() == VALUE_REAL && Game_RealEqual(customf->val, asset::bg_customf)) &&
        Call(self, "background_exists", {customf}) > 0.5)
        Call(self, "background_delete", {customf});

    // Leaving a match runs no room end: free what it would have freed, and
    // the severed pieces' surfaces, which nothing else frees.
    FreeSurfaceIn(self, self, var::surf);
    for (int32_t object : {int32_t(asset::obj_player), int32_t(asset::obj_anim2)})
        With(object, [](CInstance* owner) { Game_FreeBloodSurfaces(owner); });
    return result;
}

// Draws nothing. In GameMaker even an empty draw event replaces the default drawing of the
// instance's sprite.
MATCH_ENTRY(ControllerDraw)
{
    (void)self, (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kDraw]);
    return result;
}

MATCH_ENTRY(ControllerKeyPress17)
{
    (void)self, (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kKeyPress17]);
    return result;
}

}  // namespace match
