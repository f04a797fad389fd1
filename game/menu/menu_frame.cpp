// The main menu object: its set-up and sound events, the page change, the
// step's input sampling and page dispatch with the title and game-mode pages,
// and the draw-end frame that draws whichever page is up.
#include "game/menu/menu_frame.h"

#include <string>

#include "game/common/game_draw.h"
#include "game/menu/menu_calls.h"
#include "game/menu/menu_draw.h"
#include "game/menu/menu_pages.h"
#include "game/menu/menu_settings.h"
#include "game/native.h"
#include "game/script_ids.h"
#include "game/tables.h"
#include "game/vars.h"
#include "game/duel_assets.h"
#include "runner/events/with_iteration.h"

namespace menu {

namespace {

// Positions in the built-in reference table, turned into variable references by Game_BuiltinVar.
constexpr int32_t kApplicationSurfaceVar = 32;
constexpr int32_t kProgramDirectoryVar = 36;
constexpr int32_t kImageSpeedVar = 12;
constexpr int32_t kSpeedVar = 0;

// One stage choice: word is what Stage_Step copies into stagepick, and shown is the label
// Stage_Draw prints.
struct StageRow {
    const char* word;
    const char* shown;
};
// Words and labels do not always agree: "pyramid" is shown as Field, while "field" is shown as
// Outskirts. The count of nine is repeated in Menu3_Create's fill loop, in Stage_Step's last row 8
// and in Stage_Draw, so these have to change together.
const StageRow kStages[9] = {
    {"random", "Random"},  {"grass", "Plains"},   {"pyramid", "Field"},
    {"waterfall", "Waterfall"}, {"temple", "Temple"}, {"arena", "Training Grounds"},
    {"indoors", "Indoors"}, {"field", "Outskirts"}, {"custom", "Custom"},
};

double HsvColour(CInstance* self, double h, double s, double v)
{
    const Arg ah(h), as(s), av(v);
    return CallReal(self, "make_color_hsv", {&ah, &as, &av});
}

// Looks up a uniform's handle by its name in the colour-replacing shader. Menu3_Create does this
// once per uniform and keeps the handles in instance variables.
double MenuUniform(CInstance* self, const char* name)
{
    const Arg shader(asset::shColorReplaceBlend2), n(name);
    return CallReal(self, "shader_get_uniform", {&shader, &n});
}

std::string ProgramDirectory(CInstance* self)
{
    RValue value = RValue_MakeUndefined();
    Game_GetVar(self, Game_BuiltinVar(kProgramDirectoryVar), &value);
    // A value that is not a text gives an empty folder. The characters are copied before the value
    // is released, since the pointer belongs to it.
    const char* text = value.Kind() == VALUE_STRING ? RValue_GetStringText(&value) : nullptr;
    std::string folder = text != nullptr ? text : "";
    RValue_Free(&value);
    return folder;
}

std::string JoinPath(const std::string& folder, const char* name)
{
    // Adds a slash only where the folder lacks one: "a" and "a/" both lead to "a/custom.png".
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The custom stage's picture: the loaded image, -1 when it does not load.
void LoadCustomImage(CInstance* self, const std::string& folder, const char* name, int32_t slot)
{
    const std::string path = JoinPath(folder, name);
    const Arg file(path);
    // Without the file the slot keeps the placeholder asset that Menu3_Create stored, which
    // Menu3_Destroy recognises and leaves undeleted.
    if (!CallTrue(self, "file_exists", {&file})) return;
    const Arg off(0.0);
    SetReal(self, slot, CallReal(self, "background_add", {&file, &off, &off}));
}

bool MenuSoundPlaying(CInstance* self, int32_t sound)
{
    const Arg s(sound);
    return CallTrue(self, "audio_is_playing", {&s});
}

void ResizeApplicationSurface(CInstance* self)
{
    // The surface is brought to a fixed 1024 by 768, both when the menu is created and at each
    // room start.
    const double surface = BuiltinReal(self, kApplicationSurfaceVar);
    const Arg s(surface), w(1024), h(768);
    CallVoid(self, "surface_resize", {&s, &w, &h});
}

// Resting droplets of the title's bursts are printed once and removed.
void SettleDroplets(CInstance* self)
{
    // The iterator moves these two along the droplets, so self still names the menu while it_self
    // names the current droplet.
    CInstance* it_self = self;
    CInstance* it_other = nullptr;
    WithIterator it;
    if (VM_WithBegin(&it, &it_self, &it_other, asset::obj_blood) > 0) {
        do {
            // A droplet counts as resting when both its animation and its movement have stopped.
            if (Game_RealEqual(BuiltinReal(it_self, kImageSpeedVar), 0) && Game_RealEqual(BuiltinReal(it_self, kSpeedVar), 0)) {
                // The droplet is drawn before it is destroyed, because draw_self needs the
                // instance and its sprite.
                CallVoid(it_self, "draw_self");
                CallVoid(it_self, "instance_destroy");
            }
        } while (VM_WithNext(&it, &it_self));
    }
    // Stands outside the if so that the iteration is also closed when no droplet was found.
    VM_WithEnd(&it, &it_self, &it_other);
}

void SampleInput(CInstance* self)
{
    // One input flag and what can raise it. A 0 in buttons or keys marks an unused place, and held
    // chooses between "is down" and "went down in this step".
    struct Source {
        int32_t slot;
        bool held;
        int32_t buttons[2];
        int32_t keys[3];
    };
    // The right and left directions are sampled twice: right and left stay on while held, whereas
    // rightb and leftb come on once per press. Rounds_Step uses the second pair, so one press
    // changes the count by one.
    static const Source sources[] = {
        {var::up, false, {pad::padu, 0}, {key::up, key::W, 0}},
        {var::down, false, {pad::padd, 0}, {key::down, key::S, 0}},
        {var::right, true, {pad::padr, 0}, {key::right, key::D, 0}},
        {var::left, true, {pad::padl, 0}, {key::left, key::A, 0}},
        {var::rightb, false, {pad::padr, 0}, {key::right, key::D, 0}},
        {var::leftb, false, {pad::padl, 0}, {key::left, key::A, 0}},
        {var::start, false, {pad::start, pad::face1}, {key::space, key::Z, key::enter}},
        {var::back, false, {pad::select, pad::face2}, {key::escape, key::X, key::backspace}},
    };
    const RValue& menu_pad = Slot(self, var::playermenu);
    // Pads are asked only when playermenu holds a number other than kNone; the keyboard works in
    // either case. The pad's state is read once, before the loop starts writing slots.
    const bool pad_known = IsReal(menu_pad) && !RealIs(menu_pad, kNone);
    const double pad_index = AsReal(menu_pad);
    for (const Source& s : sources) {
        bool on = false;
        // Once a source has answered, the rest are not asked: the pad's buttons come first, then
        // the keys.
        for (int32_t button : s.buttons)
            if (!on && button != 0 && pad_known)
                on = s.held ? PadHeld(self, pad_index, button) : PadPressed(self, pad_index, button);
        for (int32_t k : s.keys)
            if (!on && k != 0) on = s.held ? KeyHeld(self, k) : KeyPressed(self, k);
        // Each flag is written on every step, as 0 or 1, so a press does not linger into the next
        // step.
        SetReal(self, s.slot, on ? 1 : 0);
    }
}

void TitleStep(CInstance* self)
{
    // Any of pads 0 to 7 can take over the menu by pressing Start on the title. The start flag is
    // set here because SampleInput asked only the pad known before. If pads 1 and 3 press in the
    // same step, the later one in the loop, 3, is kept.
    for (int32_t i = 0; i <= 7; ++i)
        if (PadPressed(self, i, pad::start) && !SlotIs(self, var::playermenu, i)) {
            SetReal(self, var::playermenu, i);
            SetReal(self, var::start, 1);
        }
    if (!Input(self, var::start)) return;
    ChangePage(self, kGameMode, asset::s_ui);
    RValue result = RValue_MakeUndefined();
    // The burst is centred in the room. The arguments are plain reals that own nothing, so only
    // the script's result is released after the call.
    RValue args[11] = {
        RValue_MakeReal(RoomWidth(self) / 2), RValue_MakeReal(RoomHeight(self) / 2), RValue_MakeReal(16),
        RValue_MakeReal(8), RValue_MakeReal(704), RValue_MakeReal(-5), RValue_MakeReal(-10), RValue_MakeReal(20),
        RValue_MakeReal(10), RValue_MakeReal(20), RValue_MakeReal(20),
    };
    Game_CallScript(script_id::scr_blood, self, self, &result,
                    {&args[0], &args[1], &args[2], &args[3], &args[4], &args[5], &args[6], &args[7], &args[8],
                     &args[9], &args[10]});
    RValue_Free(&result);
}

void GameModeStep(CInstance* self)
{
    if (Input(self, var::up)) {
        SetReal(self, var::gamemode, Real(self, var::gamemode) - 1);
        PlayMenuSound(self, asset::s_ui2);
    } else if (Input(self, var::down)) {
        SetReal(self, var::gamemode, Real(self, var::gamemode) + 1);
        PlayMenuSound(self, asset::s_ui2);
    }
    // Read after the move, so the wrap sees the new row: 4 becomes 0 and -1 becomes 3. The tests
    // below read the slot again and therefore see the wrapped row.
    const double mode = Real(self, var::gamemode);
    if (mode > 3 + 1e-10) SetReal(self, var::gamemode, 0);
    else if (mode < 0 - 1e-10) SetReal(self, var::gamemode, 3);

    if (Input(self, var::start)) {
        if (SlotIs(self, var::gamemode, 0) || SlotIs(self, var::gamemode, 1)) {
            ChangePage(self, kSetup, asset::s_ui);
            // The costumes are read here, before the set-up page comes up, since the page change
            // itself takes effect only when alarm 2 fires.
            Settings_ReadCostumes(self);
            if (SlotIs(self, var::gamemode, 0)) {
                // Against the computer the second player is filled in as "ai" and marked ready at
                // once; in game mode 1 both variables are left as they are.
                SetText(self, var::player2, "ai");
                SetReal(self, var::player2ready, 1);
            }
        } else if (!ChangePending(self)) {
            // Rows 2 and 3, Options and Quit, share these steps, which match ChangePage's except
            // that select is also reset at once.
            SetReal(self, var::menugoto, kOptions);
            SetReal(self, var::select, 0);
            PlayMenuSound(self, asset::s_ui);
            SetAlarm(self, 2, 8);
            // Quit also arms alarm 9 for one step, so the game ends before the eight steps to the
            // options page have passed. An alarm 9 that is already running is not set again.
            if (SlotIs(self, var::gamemode, 3) && Game_RealEqual(Alarm(self, 9), -1)) SetAlarm(self, 9, 1);
        }
    } else if (Input(self, var::back)) {
        ChangePage(self, kTitle, asset::s_ui2);
    }
}

void TitleDraw(CInstance* self)
{
    // Value 1 centres the text on x. GameModeDraw sets no alignment of its own and draws with the
    // one set last.
    GameDraw_SetHAlign(1);
    DrawText(self, RoomWidth(self) / 2, RoomHeight(self) / 2, "Press Start");
}

void GameModeDraw(CInstance* self)
{
    const double x = RoomWidth(self) / 2;
    DrawText(self, x, 100, "Select Game Mode");
    DrawText(self, x, 300, "Vs Computer");
    DrawText(self, x, 400, "Vs Player");
    DrawText(self, x, 500, "Options");
    DrawText(self, x, 600, "Quit");
    // Rows are 100 apart and the marker sits 8 below the text, so Options at 500 has its marker at
    // 508.
    for (int32_t row = 0; row <= 3; ++row)
        if (SlotIs(self, var::gamemode, row)) DrawSprite(self, asset::spr_ui, 0, x + 80, 308 + 100 * row);
}

}  // namespace

// Alarm 2 serves as the lock of a page change: any value other than the idle -1 means that one is
// under way.
bool ChangePending(CInstance* self) { return !Game_RealEqual(Alarm(self, 2), -1); }

// Notes the target page and starts alarm 2; eight steps later Menu3_Alarm2 makes it the current
// page. Until then the old page goes on handling input and drawing. While a change is pending the
// call returns false and touches nothing, so a second press neither replaces the target nor
// restarts the wait, and its sound is not played.
bool ChangePage(CInstance* self, int32_t page, int32_t sound)
{
    if (ChangePending(self)) return false;
    SetReal(self, var::menugoto, page);
    PlayMenuSound(self, sound);
    SetAlarm(self, 2, 8);
    return true;
}

bool Input(CInstance* self, int32_t slot) { return SlotIs(self, slot, 1); }

RValue* Menu3_Create(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu3Create]);
    ResizeApplicationSurface(self);
    CallVoid(self, "audio_stop_all");

    // The globals and the instance variables get their defaults before Settings_ReadAll runs, so
    // that whatever it stores is not overwritten.
    SetGlobal(global_var::musicvolume, 1);
    SetGlobal(global_var::soundvolume, 1);
    SetGlobal(global_var::fullscreen, 0);
    SetGlobal(global_var::water, 1);
    SetGlobal(global_var::scoredisplay, 1);
    SetGlobal(global_var::subpixels, 0);
    SetGlobal(global_var::cropped, 0);

    SetReal(self, var::surf, kNone);
    GameDraw_SetColour(16777215);

    SetReal(self, var::imgspd, 0);
    for (int32_t i = 0; i <= 8; ++i) SetArrayReal(self, var::player, i, kNone);
    SetReal(self, var::playermenu, kNone);
    SetReal(self, var::player1, kNone);
    SetReal(self, var::player2, kNone);
    SetReal(self, var::player1select, 0);
    SetReal(self, var::player2select, 0);
    SetReal(self, var::player1ready, 0);
    SetReal(self, var::player2ready, 0);
    SetReal(self, var::player1color, kNone);
    SetReal(self, var::player2color, kNone);
    SetReal(self, var::menugoto, 0);
    SetReal(self, var::gamemode, 0);
    SetReal(self, var::select, 0);
    SetReal(self, var::rounds, 3);
    SetReal(self, var::roundmode, 0);
    // Row 2 and difficulty 2 agree under the rule in Difficulty_Step, since 4 - 2 is 2.
    SetReal(self, var::difselect, 2);
    SetReal(self, var::stageselect, 0);
    SetReal(self, var::endless, 0);
    SetReal(self, var::menu, kTitle);
    SetReal(self, var::difficulty, 2);
    for (int32_t i = 0; i < 9; ++i) {
        SetArrayText(self, var::stage, i, kStages[i].word);
        SetArrayText(self, var::stage2, i, kStages[i].shown);
    }
    // The same word as row 0, where stageselect starts.
    SetText(self, var::stagepick, "random");

    {
        // GameMaker packs red into the lowest byte, so this colour is 79 + 93 * 256 + 125 * 65536
        // = 8215887.
        const Arg r(79), g(93), b(125);
        SetReal(self, var::colorIn, CallReal(self, "make_colour_rgb", {&r, &g, &b}));
    }
    SetReal(self, var::hval, 148);
    SetReal(self, var::sval, 130);
    SetReal(self, var::vval, 120);
    SetReal(self, var::hval2, 5);
    SetReal(self, var::sval2, 130);
    SetReal(self, var::vval2, 120);
    // These repeat the numbers stored in hval, sval, vval and their second set, so a change to one
    // has to be made in the other too.
    SetReal(self, var::colorOut1, HsvColour(self, 148, 130, 120));
    SetReal(self, var::colorOut2, HsvColour(self, 5, 130, 120));

    SetReal(self, var::hnd_colorIn, MenuUniform(self, "colorIn"));
    SetReal(self, var::hnd_colorOut, MenuUniform(self, "colorOut"));
    SetReal(self, var::hnd_colorTolerance, MenuUniform(self, "colorTolerance"));
    SetReal(self, var::hnd_blend, MenuUniform(self, "blend"));

    SetReal(self, var::p1held, 1);
    SetReal(self, var::p2held, 1);

    Settings_ReadAll(self);

    GameDraw_SetFont(asset::font2);

    // The placeholders go in first, so both slots hold a usable asset when the folder or a picture
    // is absent.
    SetReal(self, var::custombg, asset::bg_custom);
    SetReal(self, var::custombgf, asset::bg_customf);
    const std::string folder = ProgramDirectory(self);
    const Arg dir(folder);
    if (CallTrue(self, "directory_exists", {&dir})) {
        LoadCustomImage(self, folder, "custom.png", var::custombg);
        LoadCustomImage(self, folder, "customforeground.png", var::custombgf);
    }

    // The window is switched only when its state differs from the fullscreen global, in either
    // direction. This comes after Settings_ReadAll so that a value it stores there counts.
    const bool fullscreen = CallTrue(self, "window_get_fullscreen");
    if (Game_RealEqual(Global(global_var::fullscreen), 1)) {
        if (!fullscreen) {
            const Arg on(1);
            CallVoid(self, "window_set_fullscreen", {&on});
        }
    } else if (fullscreen) {
        const Arg off(0.0);
        CallVoid(self, "window_set_fullscreen", {&off});
    }
    return result;
}

RValue* Menu3_Destroy(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu3Destroy]);
    const struct {
        int32_t slot;
        int32_t placeholder;
    } images[] = {{var::custombg, asset::bg_custom}, {var::custombgf, asset::bg_customf}};
    for (const auto& image : images) {
        // A slot that still holds its placeholder is skipped, as that asset belongs to the game
        // and was not loaded by the menu.
        if (SlotIs(self, image.slot, image.placeholder)) continue;
        const Arg index(Slot(self, image.slot));
        // The existence test also covers a picture that failed to load, where the slot holds -1.
        if (CallTrue(self, "background_exists", {&index})) CallVoid(self, "background_delete", {&index});
    }
    return result;
}

RValue* Menu3_Alarm1(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu3Alarm1]);
    return result;
}

RValue* Menu3_Alarm2(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu3Alarm2]);
    // Completes the change that ChangePage began. Step and draw-end both choose their page by
    // menu, so they switch together, and select goes back to 0 for the new page.
    SetValue(self, var::menu, Slot(self, var::menugoto));
    SetReal(self, var::select, 0);
    return result;
}

// Ends the game, one step after the Quit row was confirmed, with all sound stopped first.
RValue* Menu3_Alarm9(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu3Alarm9]);
    CallVoid(self, "audio_stop_all");
    CallVoid(self, "game_end");
    return result;
}

RValue* Menu3_RoomStart(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu3RoomStart]);
    ResizeApplicationSurface(self);
    // Halves the overall output on top of each sound's own gain: a sound at gain 0.5 is heard at
    // 0.25.
    const Arg half(0.5);
    CallVoid(self, "audio_master_gain", {&half});
    const Arg music(asset::m_menu), rain(asset::s_rainindoors), priority(2), loop(1), fade(5);
    // Music that is already playing is neither started twice nor given a new gain. The rain has no
    // such test and starts at every room start; Menu3_RoomEnd stops both.
    if (!MenuSoundPlaying(self, asset::m_menu)) {
        const Arg gain(Global(global_var::musicvolume));
        CallVoid(self, "audio_play_sound", {&music, &priority, &loop});
        CallVoid(self, "audio_sound_gain", {&music, &gain, &fade});
    }
    const Arg gain(Global(global_var::soundvolume));
    CallVoid(self, "audio_play_sound", {&rain, &priority, &loop});
    CallVoid(self, "audio_sound_gain", {&rain, &gain, &fade});
    return result;
}

RValue* Menu3_RoomEnd(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu3RoomEnd]);
    for (int32_t sound : {asset::m_menu, asset::s_rainindoors})
        if (MenuSoundPlaying(self, sound)) {
            const Arg s(sound);
            CallVoid(self, "audio_stop_sound", {&s});
        }
    return result;
}

RValue* Menu3_Step(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu3Step]);
    SetReal(self, var::imgspd, Real(self, var::imgspd) + 0.1);
    SettleDroplets(self);
    // The flags have to be sampled before the page runs, because page steps read them through
    // Input and would otherwise act on the previous step's presses.
    SampleInput(self);
    // This refers to the live slot, and the else chain makes sure that a page which changes menu,
    // as Rounds_Step does, is not followed by another page in the same step.
    const RValue& page = Slot(self, var::menu);
    if (RealIs(page, kTitle)) TitleStep(self);
    else if (RealIs(page, kGameMode)) GameModeStep(self);
    else if (RealIs(page, kSetup)) Setup_Step(self);
    else if (RealIs(page, kStage)) Stage_Step(self);
    else if (RealIs(page, kDifficulty)) Difficulty_Step(self);
    else if (RealIs(page, kRounds)) Rounds_Step(self);
    else if (RealIs(page, kOptions)) Options_Step(self);
    return result;
}

RValue* Menu3_Draw73(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu3DrawEnd]);
    // Mirrors the choice made in Menu3_Step, so a new page needs a branch in both. A page value
    // that matches no branch draws nothing here.
    const RValue& page = Slot(self, var::menu);
    if (RealIs(page, kTitle)) TitleDraw(self);
    else if (RealIs(page, kGameMode)) GameModeDraw(self);
    else if (RealIs(page, kSetup)) Setup_Draw(self);
    else if (RealIs(page, kStage)) Stage_Draw(self);
    else if (RealIs(page, kDifficulty)) Difficulty_Draw(self);
    else if (RealIs(page, kRounds)) Rounds_Draw(self);
    else if (RealIs(page, kOptions)) Options_Draw(self);
    return result;
}

// Has no drawing of its own; the pages are drawn at draw end by Menu3_Draw73.
RValue* Menu3_Draw0(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu3Draw]);
    return result;
}

RValue* Menu3_KeyPress96(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu3KeyPress96]);
    return result;
}

}  // namespace menu
