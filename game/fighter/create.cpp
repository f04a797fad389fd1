// The fighter's record at creation, and the spawn record that carries a
// side's set-up from the menu into the duel. The order of the random draws
// is the game's: `randomize` reseeds the generator part-way through.
#include "core/builtins/math_builtins.h"
#include "game/duel_assets.h"
#include "game/fighter/fighter.h"
#include "game/script_ids.h"
#include "game/tables.h"

using namespace fighter;

namespace {

// Gives a new fighter its starting record, and a side's set-up record a plainer one.
// Fighter_Create draws the breath timing, the costume and the draw speed, reseeds, and then draws
// colorOut. It finishes by binding the sprites of family 0 and leaves alarm 11 to rebind them from
// the costume slots. The draws share one generator, so one that is added, dropped or moved shifts
// the results after it.
double IRandomRangeCreate(double a, double b)
{
    // The bounds go through RValues to be converted to integers, as one of them, breathmax, is
    // read back from its slot as a real.
    RValue va = RValue_MakeReal(a), vb = RValue_MakeReal(b);
    return double(Math_IRandomRangeInt64(RValue_AsInt64(&va), RValue_AsInt64(&vb)));
}

// choose() over two numbers or three texts, drawn as the built-in draws.
void ChooseSlot(CInstance* self, int32_t slot, std::initializer_list<RValue> values)
{
    OwnedValue pick;
    Math_ChooseOf(pick.get(), int(values.size()), values.begin());
    Copy(self, slot, pick.v);
}

// These are the texts CostumeFamily compares with; a style added here without a branch there would
// give -1 and leave the poses unbound by alarm 11.
void ChooseHair(CInstance* self)
{
    OwnedValue styles[3];
    RValue_CreateString(styles[0].get(), "short");
    RValue_CreateString(styles[1].get(), "long");
    RValue_CreateString(styles[2].get(), "topknot");
    ChooseSlot(self, var::hair, {styles[0].v, styles[1].v, styles[2].v});
}

// Asks the colour shader for the handle of one uniform by name. The handles are kept in the
// fighter's slots, so later code need not look them up by text.
double Uniform(CInstance* self, const char* name)
{
    OwnedValue out, text;
    RValue shader = RValue_MakeReal(asset::shColorReplaceBlend);
    RValue_CreateString(text.get(), name);
    Game_CallInto(builtin::shader_get_uniform, self, out.get(), {&shader, text.get()});
    return RValue_AsReal(out.get());
}

double Rgb(CInstance* self, double r, double g, double b) { return Game_CallReal(builtin::make_colour_rgb, self, {r, g, b}); }

}  // namespace

RValue* Fighter_Create(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[fighter_code::create]);
    frame.Line(1);
    for (int32_t slot : {var::shovetimer, var::grab, var::shoveconnect, var::shoved, var::dodgetype, var::dodgecool,
                         var::iframesh, var::iframesv, var::sprchange, var::movedelay, var::missdelay, var::misscounter,
                         var::attackrelease, var::attackrecovery, var::combo, var::hitstop, var::extrahitstop,
                         var::blockbuffer, var::strikebuffer, var::hspd, var::vspd, var::xoffs, var::offset, var::dead,
                         var::splat, var::dismember, var::flash, var::coldtimer, var::cold, var::mousedown, var::mouseup,
                         var::mouseframe, var::doubletapr, var::doubletapl, var::doubletapd, var::phase, var::corner})
        Set(self, slot, 0);
    Set(self, var::c_blood, Rgb(self, 160, 30, 30));
    for (int32_t slot : {var::bloodsurf, var::stainsurf, var::stencil}) Set(self, slot, -4);
    Set(self, var::ss_footstep, asset::s_footstep);
    frame.Line(2);
    SetBi(self, builtin_var::image_speed, 0.1);
    // The event of alarm 2 does nothing, so what matters is its count from 25; caninput starts at
    // 0 alongside it.
    SetAlarm(self, 2, 25);
    SetText(self, var::state, "wait");
    Set(self, var::caninput, 0);
    Set(self, var::grab, 0);
    Set(self, var::breath, 0);
    frame.Line(3);
    // Drawn before breathframe, which uses it as its upper limit. With 100 drawn here, breathframe
    // starts anywhere from 0 to 100, so two fighters can begin at different points of the breath.
    Set(self, var::breathmax, IRandomRangeCreate(90, 105));
    Set(self, var::breathframe, IRandomRangeCreate(0, Num(self, var::breathmax)));
    frame.Line(4);
    Set(self, var::fatigue, 0);
    Set(self, var::victim, 1);
    for (int32_t slot : {var::shovetimer, var::shoveconnect, var::shoved, var::shove}) Set(self, slot, 0);
    frame.Line(5);
    // Three flags and three hair styles make 24 combinations but 16 families, because a hat of 1
    // makes CostumeFamily ignore the hair: 4 families with a hat and 12 without.
    ChooseSlot(self, var::hat, {RValue_MakeReal(0), RValue_MakeReal(1)});
    ChooseSlot(self, var::hak, {RValue_MakeReal(0), RValue_MakeReal(1)});
    ChooseSlot(self, var::robe, {RValue_MakeReal(0), RValue_MakeReal(1)});
    ChooseHair(self);
    frame.Line(6);
    Set(self, var::counter, 0);
    Set(self, var::countertime, 8);
    Set(self, var::drawspeed, IRandomRangeCreate(16, 23));
    Set(self, var::deathdir, 0);
    Set(self, var::tag, 0);
    frame.Line(7);
    // The aim starts on the fighter itself. If neither has moved by the first Fighter_ScrMouse
    // call, the distance is zero and the cursor is placed straight ahead.
    Set(self, var::cursor_x, Bi(self, builtin_var::x));
    Set(self, var::cursor_y, Bi(self, builtin_var::y));
    Set(self, var::mousesensitivity, 0.3);
    Set(self, var::mousedown, 0);
    Set(self, var::mouseup, 0);
    Set(self, var::mouseframe, 0);
    Set(self, var::bloodied, 0);
    Set(self, var::charge, 0);
    // Fighter_Alarm1 lands its droplets at floorheight plus or minus frandom, so with these values
    // they all land at 160.
    Set(self, var::floorheight, 160);
    Set(self, var::frandom, 0);
    SetBi(self, builtin_var::image_index, 0);
    frame.Line(8);
    // Draws above this line come from the old seed and those below from the new one, so moving a
    // draw across it changes its source.
    Game_CallReal(builtin::randomize, self, {});
    frame.Line(9);
    Set(self, var::reflection, 0);
    Set(self, var::reflectcolour, 16777215);
    Set(self, var::dodgecool, 0);
    // Must be above 0 by the time alarm 11 fires, or the fighter would not be given its waiting
    // sprite.
    Set(self, var::hp, 100);
    for (int32_t slot : {var::hitstop, var::extrahitstop, var::movedelay, var::missdelay, var::misscounter, var::left,
                         var::right, var::up, var::down, var::up2, var::down2, var::action, var::strike, var::strike2,
                         var::dodge, var::R2, var::keyboardodge, var::strikebuffer, var::attackrelease,
                         var::attackrecovery})
        Set(self, slot, 0);
    // Not one of the scheme names, so until it is replaced RunScheme would treat the fighter as a
    // gamepad player.
    Set(self, var::pad_num, -4);
    Set(self, var::slashspr, asset::spr_mids);
    SetText(self, var::comboslash, "mid");
    SetText(self, var::block, "mid");
    SetText(self, var::lastattack, "mid");
    // Selects the first branch of DeathType, with anim_die1, unless other code picks another death
    // first.
    Set(self, var::death, 1);
    Set(self, var::targ, -4);
    Set(self, var::flaw, -99);
    frame.Line(10);
    for (int32_t slot : {var::trackrate, var::trackrate2, var::positionrate, var::parryrate, var::defenserate, var::attackrate})
        Set(self, slot, -1);
    for (int32_t slot : {var::trackcap, var::trackcap2, var::parrycap, var::defensecap, var::attackcap}) Set(self, slot, 8);
    Set(self, var::positioncap, 1);
    Set(self, var::dodgechance, 15);
    Set(self, var::shovechance, 10);
    Set(self, var::counterchance, 10);
    Set(self, var::shove, 0);
    Set(self, var::attackdelay, 0);
    Set(self, var::attackdelaycap, 1);
    frame.Line(11);
    Set(self, var::hnd_colorIn, Uniform(self, "colorIn"));
    Set(self, var::hnd_colorOut, Uniform(self, "colorOut"));
    Set(self, var::hnd_colorTolerance, Uniform(self, "colorTolerance"));
    Set(self, var::hnd_blend, Uniform(self, "blend"));
    frame.Line(12);
    Set(self, var::colorIn, Rgb(self, 79, 93, 125));
    // Hue is drawn before value, and swapping the two would change both. The saturation stays at
    // 54, so hue and brightness alone vary.
    const double hue = Math_Random(240);
    const double value = Math_RandomRange(40, 210);
    Set(self, var::colorOut, Game_CallReal(builtin::make_color_hsv, self, {hue, 54, value}));
    frame.Line(13);
    Set(self, var::hnd_colorIn1, Uniform(self, "colorIn1"));
    Set(self, var::hnd_colorOut1, Uniform(self, "colorOut1"));
    Set(self, var::hnd_colorIn2, Uniform(self, "colorIn2"));
    Set(self, var::hnd_colorOut2, Uniform(self, "colorOut2"));
    Set(self, var::colorIn1, Rgb(self, 255, 50, 255));
    Set(self, var::colorIn2, Rgb(self, 255, 50, 255));
    Set(self, var::colorOut1, Rgb(self, 145, 39, 39));
    Set(self, var::colorOut2, Rgb(self, 145, 39, 39));
    frame.Line(14);
    // The delay lets code that runs after creation overwrite hat, hak, robe or hair; the alarm
    // then binds whatever the slots hold.
    SetAlarm(self, 11, 1);
    frame.Line(15);
    // Fills the pose slots at once, so they hold sprites before alarm 11 has run. The two calls
    // write different slots, so their order does not matter.
    BindFamily(self, 0);
    BindFixedSprites(self);
    Set(self, var::sprold, Bi(self, builtin_var::sprite_index));
    // At 0 HandGuard moves the guard by taps; Spawner_Create starts with 1, where the guard
    // follows the held keys.
    Set(self, var::hold, 0);
    return result;
}

// The costume set here, short hair with the flags at 0, is family 0 in CostumeFamily, the same
// family Fighter_Create binds first. Unlike there, nothing is drawn at random.
RValue* Spawner_Create(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[fighter_code::spawner_create]);
    frame.Line(1);
    Set(self, var::pad_num, -4);
    Set(self, var::hold, 1);
    Set(self, var::colorOut, -4);
    Set(self, var::flaw, -99);
    Set(self, var::hat, 0);
    Set(self, var::hak, 0);
    Set(self, var::robe, 0);
    SetText(self, var::hair, "short");
    return result;
}

// Leaves the record untouched, so a set-up made earlier is not reset by this event when a room
// starts.
RValue* Spawner_RoomStart(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[fighter_code::spawner_room_start]);
    return result;
}
