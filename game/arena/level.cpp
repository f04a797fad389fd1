// The scrolling level: ambush triggers and an enemy spawner that wait for
// the human fighter to come near, and the level controller with its
// following camera and parallax, restart, death timing, pause and cursor.
#include "game/arena/arena_api.h"
#include "game/arena/arena_events.h"
#include "game/duel_assets.h"
#include "game/tables.h"
#include "runner/builtins/builtins_instance.h"
#include "runner/instances/instance.h"

namespace arena {
namespace {

// Runs a level in which triggers wait for a human fighter, spawn computer fighters and then remove
// themselves, while a controller moves the camera and handles death, restart and pause. Triggers
// and controller both keep the watched fighter's id in their own player variable and refresh it
// through Watched. A trigger's Step arms alarm 0, and the alarm creates the fighters, tunes them
// and destroys the trigger. Each row of this type holds one variable with its value for either
// kind of spawner.
struct Tuning {
    int32_t slot;
    double spawner, ambush;
};
// The computer tuning both spawners give, in the order they set it.
const Tuning kTuning[] = {
    {var::trackrate, -1, -1},   {var::trackcap, 16, 16},      {var::positionrate, -1, -1},
    {var::positioncap, 1, 1},   {var::parryrate, -1, -1},     {var::parrycap, 8, 8},
    {var::defenserate, -1, -1}, {var::defensecap, 16, 24},    {var::attackrate, -1, -1},
    {var::attackcap, 45, 40},   {var::dodgechance, 10, 10},   {var::shovechance, 10, 10},
    {var::attackdelaycap, 30, 30},
};

// Any pad_num other than the text "ai" counts as human, even an unset one or a number, so a
// spawned fighter counts as human until its spawner has set that text.
bool IsHuman(CInstance* fighter) { return !IsText(fighter, var::pad_num, "ai"); }

// While `player` is -4: the last human fighter the with-statement visits.
// Answers the fighter to watch, or null while none is known.
CInstance* Watched(CInstance* self)
{
    const double player = Num(self, var::player);
    if (Eq(player, kNone)) {
        With(self, asset::obj_player, [self](CInstance* fighter) {
            if (IsHuman(fighter)) SetNum(self, var::player, fighter->id);
        });
        // Null even when a fighter was just found, so callers begin to use it on their next call.
        return nullptr;
    }
    // A fighter that has gone is searched for again rather than read.
    CInstance* fighter = Find(player);
    // Back to -4, which makes the next call search again; a stale id would otherwise keep failing
    // in Find.
    if (fighter == nullptr) SetNum(self, var::player, kNone);
    return fighter;
}

// Callers first check that alarm 0 is -1, its idle value, so a pending alarm is not pushed back on
// each step.
void Arm(CInstance* self) { SetAlarm(self, 0, 1); }

// What the spawners set on a computer fighter with it as self.
void Tune(CInstance* fighter, bool ambush)
{
    SetAlarm(fighter, 22, 8);  // the alarm array takes 22 as alarm 0
    // Runs on a fighter that already exists, so these values replace what its Create may have set.
    // The two kinds differ only in defensecap, 16 against 24, and attackcap, 45 against 40.
    for (const Tuning& t : kTuning) SetNum(fighter, t.slot, ambush ? t.ambush : t.spawner);
}

// One ambusher beside the trigger; the left one's tag takes a random
// fraction, drawn once the fighter exists.
CInstance* Ambusher(CInstance* trigger, double dx, double facing, bool random_tag, double grey, double ready)
{
    CInstance* f = Create(double(trigger->x) + dx, trigger->y, asset::obj_player);
    if (f == nullptr) return nullptr;
    SetText(f, var::pad_num, "ai");
    CopyVar(f, trigger, var::flaw);
    f->SetImageXScale(float(facing));
    // For a trigger with id 500 the left fighter's tag lies somewhere from 500 to 600 and the
    // right one's is 501.
    SetNum(f, var::tag, double(trigger->id) + (random_tag ? RandomRange(0, 100) : 1));
    SetNum(f, var::colorOut, CallReal(::builtin::make_colour_rgb, trigger, {R(grey), R(grey), R(grey)}));
    SetText(f, var::state, "idle");
    Tune(f, true);
    // Tune comes before the block below, which lowers parrycap from the 8 set here to 4.
    if (Eq(ready, 1)) {
        SetNum(f, var::action, 1);
        SetNum(f, var::parrycap, 4);
        const double r = Choose({0, 1, 2});
        // A draw of 0 sets up, 2 sets down, and 1 leaves both at 0.
        SetNum(f, var::up, Eq(r, 0) ? 1 : 0);
        SetNum(f, var::down, Eq(r, 2) ? 1 : 0);
    }
    return f;
}

bool Pressed(CInstance* self, double button, double key)
{
    const double pad = Num(self, var::player1);
    // The pad is asked first and the key only if the pad says no; either is enough.
    if (CallReal(::builtin::gamepad_button_check_pressed, self, {R(pad), R(button)}) > 0.5) return true;
    return CallReal(::builtin::keyboard_check_pressed, self, {R(key)}) > 0.5;
}

// Reads a built-in that belongs to no instance, hence the null self. A value that is not a real
// comes back as 0.
double ViewVar(int32_t index, int32_t array_index = 0)
{
    RValue v = RValue_MakeUndefined();
    Game_GetVar(nullptr, Game_BuiltinVar(index), &v, array_index);
    const double d = v.Kind() == VALUE_REAL ? v.val : 0.0;
    RValue_Free(&v);
    return d;
}

void SetViewVar(int32_t index, double value, int32_t array_index = 0)
{
    RValue v = R(value);
    Game_SetVar(nullptr, Game_BuiltinVar(index), &v, array_index);
}

void Camera(CInstance* player)
{
    const double wview = ViewVar(::builtin_var::view_wview);
    double xview = ViewVar(::builtin_var::view_xview);
    // Closes a twentieth of the gap each step, aiming ahead by 20 times the fighter's speed. With
    // a 320-wide view at 0, a fighter at 200 and hspd 2, the gap is 200 + 40 - 160 = 80 and the
    // view moves 4.
    xview += (double(player->x) + 20 * Num(player, var::hspd) - xview - wview / 2) / 20;
    SetViewVar(::builtin_var::view_xview, xview);
    // Read back after each write, so the next sum starts from what the runner holds. The clamp
    // keeps the view inside the room: 0 to 680 for a 1000-wide room and a 320-wide view.
    xview = ViewVar(::builtin_var::view_xview);
    SetViewVar(::builtin_var::view_xview,
               CallReal(::builtin::clamp, nullptr, {R(xview), R(0), R(RoomWidth() - wview)}));
    xview = ViewVar(::builtin_var::view_xview);
    // Layers placed at a fraction of the view's position scroll more slowly than the room, which
    // gives depth. At xview 330 layer 0 sits at 300 and layer 3 at 220, so layer 0 has slid 30
    // pixels across the screen and layer 3 has slid 110.
    SetViewVar(::builtin_var::background_x, xview / 1.1, 0);
    SetViewVar(::builtin_var::background_x, xview / 1.5, 3);
}

}  // namespace

ARENA_ENTRY(AmbushTrigger_Create)
{
    FrameGuard frame(kEntryNames[48]);
    SetNum(self, var::player, kNone);
    SetNum(self, var::spawn1, 0);
    SetNum(self, var::spawn2, 0);
    return result;
}

ARENA_ENTRY(AmbushTrigger_Step)
{
    FrameGuard frame(kEntryNames[50]);
    CInstance* fighter = Watched(self);
    // Fires once the fighter is level with the trigger or to its right.
    if (fighter != nullptr && Ge(fighter->x, self->x) && self->GetAlarm(0) == -1) Arm(self);
    return result;
}

ARENA_ENTRY(AmbushTrigger_Alarm0)
{
    FrameGuard frame(kEntryNames[49]);
    // The left fighter reads spawn1 and the right one spawn2. Both take position, id and flaw from
    // the trigger, so Destroy comes last.
    Ambusher(self, -180, 1, true, 100, Num(self, var::spawn1));
    Ambusher(self, 180, -1, false, 70, Num(self, var::spawn2));
    Destroy(self);
    return result;
}

ARENA_ENTRY(EnemySpawn_Create)
{
    FrameGuard frame(kEntryNames[94]);
    SetNum(self, var::type, 1);
    SetNum(self, var::dis, 188);
    SetNum(self, var::player, kNone);
    return result;
}

ARENA_ENTRY(EnemySpawn_Step)
{
    FrameGuard frame(kEntryNames[96]);
    CInstance* fighter = Watched(self);
    if (fighter != nullptr &&
        Ge(double(fighter->x) + Num(self, var::dis) * Num(self, var::type), self->x) && self->GetAlarm(0) == -1)
        Arm(self);
    return result;
}

ARENA_ENTRY(EnemySpawn_Alarm0)
{
    FrameGuard frame(kEntryNames[95]);
    if (CInstance* f = Create(self->x, self->y, asset::obj_player)) {
        SetText(f, var::pad_num, "ai");
        CopyVar(f, self, var::flaw);
        // The opposite sign of type turns the new fighter towards the side the human is on when it
        // fires: left for type 1, right for type -1.
        f->SetImageXScale(float(-Num(self, var::type)));
        SetNum(f, var::tag, self->id);
        Tune(f, false);
    }
    Destroy(self);
    return result;
}

ARENA_ENTRY(Spawn_Create)
{
    FrameGuard frame(kEntryNames[174]);
    SetNum(self, var::pad_num, 0);
    return result;
}

ARENA_ENTRY(Arcade_Create)
{
    FrameGuard frame(kEntryNames[56]);
    SetNum(self, var::player, kNone);
    SetNum(self, var::bgs, asset::s_morning2);
    SetNum(self, var::player1, 0);
    return result;
}

ARENA_ENTRY(Arcade_RoomStart)
{
    FrameGuard frame(kEntryNames[60]);
    // The fighter of the last room is gone: look for the new one.
    SetNum(self, var::player, kNone);
    const double bgs = Num(self, var::bgs);
    // The old track is stopped before bgs is replaced below, since its id would be lost after
    // that. Alarm 0 then starts the new one.
    if (CallReal(::builtin::audio_is_playing, self, {R(bgs)}) > 0.5)
        CallReal(::builtin::audio_stop_sound, self, {R(bgs)});
    // Odd values from 1 to 143 give 72 tufts, 16 pixels apart, from x 8 to 1144. The counter is
    // also kept on the instance and ends at 145, as the loop leaves it.
    for (int i = 1; i < 144; i += 2) {
        SetNum(self, var::i, i);
        CInstance* tuft = Create(8.0 * i, 160, asset::obj_grass);
        SetNum(self, var::n, tuft != nullptr ? tuft->id : -1);
    }
    SetNum(self, var::i, 145);
    // Runs after the loop so that it covers the new tufts as well as those already in the room,
    // and replaces the sprite Grass_Create picked. With dark at 1, a later cut uses the
    // spr_dgrasscut stubs.
    With(self, asset::obj_grass, [](CInstance* tuft) {
        tuft->SetSpriteIndex(int32_t(Choose({asset::spr_dgrass, asset::spr_dgrass2})));
        SetNum(tuft, var::dark, 1);
    });
    With(self, asset::obj_wall, [](CInstance* wall) { wall->SetSpriteIndex(asset::spr_wall4); });
    SetViewVar(::builtin_var::background_index, asset::background5, 1);
    SetViewVar(::builtin_var::background_index, asset::bg_grassoverlaydark, 4);
    SetNum(self, var::bgs, asset::s_morning);
    CInstance* wind = Create(0, 0, asset::obj_windcontroller);
    SetNum(self, var::n, wind != nullptr ? wind->id : -1);
    // Set after the controller's Create has run, so this value stands over any given there.
    if (wind != nullptr) SetNum(wind, var::freq, 0.25);
    SetAlarm(self, 0, 1);
    return result;
}

ARENA_ENTRY(Arcade_Alarm0)
{
    FrameGuard frame(kEntryNames[57]);
    CallReal(::builtin::audio_play_sound, self, {R(Num(self, var::bgs)), R(2), R(1)});
    return result;
}

ARENA_ENTRY(Arcade_Alarm1)
{
    FrameGuard frame(kEntryNames[58]);
    CallReal(::builtin::room_restart, self, {});
    return result;
}

ARENA_ENTRY(Arcade_Step)
{
    FrameGuard frame(kEntryNames[59]);
    if (CInstance* fighter = Watched(self)) Camera(fighter);

    if (Pressed(self, 32777, 27)) Game_Restart();

    bool alive = true;
    With(self, asset::obj_player, [&alive](CInstance* fighter) {
        // An hp that is unset reads as NaN, fails the test and counts as alive. With no human
        // fighter present alive stays true, so the restart is not armed.
        if (Le(Num(fighter, var::hp), 0) && IsHuman(fighter)) alive = false;
    });
    if (!alive) {
        // Armed once, while idle, so the count is not reset on each step after the death. Alarm 1
        // restarts the room when the 180 steps are up, and the sound plays when 40 of them are
        // left.
        if (self->GetAlarm(1) == -1) SetAlarm(self, 1, 180);
        if (self->GetAlarm(1) == 40) CallReal(::builtin::audio_play_sound, self, {R(asset::s_stop), R(2), R(0)});
    }

    // A window without focus brings up the pause object just as the button or key does, and the
    // pad number is handed on to it.
    if (Pressed(self, 32778, 32) || CallReal(::builtin::window_has_focus, self, {}) <= 0.5) {
        if (CInstance* pause = Create(0, 0, asset::oPause)) SetNum(pause, var::player1, Num(self, var::player1));
    }
    return result;
}

ARENA_ENTRY(Arcade_DrawEnd)
{
    FrameGuard frame(kEntryNames[61]);
    With(self, asset::obj_player, [](CInstance* f) {
        if (!IsText(f, var::pad_num, "keyboardmouse")) return;
        const double cx = Num(f, var::cursor_x), cy = Num(f, var::cursor_y);
        // The cursor sprite is turned along the line from the fighter to the cursor.
        const double angle = CallNamedReal("point_direction", f, {R(f->x), R(f->y), R(cx), R(cy)});
        CallNamedReal("draw_sprite_ext", f,
                      {R(asset::spr_mouse), R(Num(f, var::mouseframe)), R(cx), R(cy), R(1), R(1), R(angle),
                       R(f->image_blend), R(0.75)});
    });
    return result;
}

// Sets only spawn2, which readies the right-hand ambusher. An instance's creation code runs after
// its Create event, so this replaces the 0 that AmbushTrigger_Create stored.
ARENA_ENTRY(Level_FirstTriggerCode)
{
    FrameGuard frame(kEntryNames[182]);
    SetNum(self, var::spawn2, 1);
    return result;
}

ARENA_ENTRY(Level_FighterCode)
{
    FrameGuard frame(kEntryNames[183]);
    // This text makes IsHuman true for the fighter, so triggers and camera follow it, and makes
    // Arcade_DrawEnd draw its cursor.
    SetText(self, var::pad_num, "keyboardmouse");
    SetNum(self, var::colorOut, CallReal(::builtin::make_colour_hsv, self, {R(148), R(130), R(120)}));
    return result;
}

ARENA_ENTRY(Level_SecondTriggerCode)
{
    FrameGuard frame(kEntryNames[184]);
    SetNum(self, var::spawn1, 1);
    SetNum(self, var::spawn2, 1);
    return result;
}

}  // namespace arena
