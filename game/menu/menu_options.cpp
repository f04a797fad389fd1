// The options page: the seven settings, applied at once where they can be,
// and written to the settings file when the page is left.
#include <cmath>
#include <string>

#include "game/duel_assets.h"
#include "game/menu/menu_calls.h"
#include "game/menu/menu_draw.h"
#include "game/menu/menu_pages.h"
#include "game/menu/menu_settings.h"
#include "game/native.h"
#include "game/vars.h"

namespace menu {

namespace {

// Edits the settings kept in global variables and shows their current values. `Options_Step` moves
// the row, then lets the code for the chosen row change its global and apply volume, fullscreen or
// window size on the spot. `Options_Draw` reads the globals back, except for fullscreen, where it
// asks the window. A row's number is its position in this table, and both functions rely on that
// order.
const char* const kLabels[7] = {"Sound Volume:", "Music Volume:", "Fullscreen:", "Water Effect:",
                                "Display Score:", "Subpixels:", "Cropped Widescreen:"};

void SetVolume(CInstance* self, int32_t global, int32_t sound)
{
    double change = 0;
    // Right is tested second and wins if both flags are set. With neither set, the function
    // returns before touching the global or the sound.
    if (Input(self, var::left)) change = -0.01;
    if (Input(self, var::right)) change = 0.01;
    if (change == 0) return;
    // Volume moves by 0.01 per step and is clamped, so 0.995 going up becomes 1 and not 1.005. The
    // gain is then set from the clamped value, with no fade.
    const Arg value(Global(global) + change), low(0.0), high(1);
    SetGlobal(global, CallReal(self, "clamp", {&value, &low, &high}));
    const Arg s(sound), gain(Global(global)), time(0);
    CallVoid(self, "audio_sound_gain", {&s, &gain, &time});
}

// A setting stepped by the pressed left and right (or start) over 0..last.
double Stepped(CInstance* self, double value, double last)
{
    if (Input(self, var::leftb)) value -= 1;
    if (Input(self, var::rightb) || Input(self, var::start)) value += 1;
    // Values wrap: with `last` 1, going up from 1 gives 2 and then 0, and going down from 0 gives
    // -1 and then 1.
    if (Above(value, last)) value = 0;
    else if (Below(value, 0)) value = last;
    return value;
}

bool WindowFullscreen(CInstance* self) { return CallTrue(self, "window_get_fullscreen"); }

std::string Percent(CInstance* self, double volume)
{
    const Arg scaled(volume * 100);
    // Rounding hides floating-point residue: 0.29 times 100 falls just under 29 and is still shown
    // as 29.
    return TextOf(self, RValue_MakeReal(CallReal(self, "round", {&scaled}))) + " %";
}

}  // namespace

void Options_Step(CInstance* self)
{
    if (Input(self, var::up)) {
        SetReal(self, var::select, Real(self, var::select) - 1);
        PlayMenuSound(self, asset::s_ui2);
    } else if (Input(self, var::down)) {
        SetReal(self, var::select, Real(self, var::select) + 1);
        PlayMenuSound(self, asset::s_ui2);
    }
    // Seven rows wrap around: 7 becomes 0 and -1 becomes 6.
    if (Above(Real(self, var::select), 6)) SetReal(self, var::select, 0);
    else if (Below(Real(self, var::select), 0)) SetReal(self, var::select, 6);

    // Each volume row applies its gain to a single asset here; other sounds are not adjusted on
    // this page.
    if (SlotIs(self, var::select, 0)) SetVolume(self, global_var::soundvolume, asset::s_rainindoors);
    if (SlotIs(self, var::select, 1)) SetVolume(self, global_var::musicvolume, asset::m_menu);
    if (SlotIs(self, var::select, 2) &&
        (Input(self, var::start) || Input(self, var::leftb) || Input(self, var::rightb))) {
        // The window's own state decides the direction, and the global is set to match, so a stale
        // global cannot turn the toggle the wrong way.
        const bool to_window = WindowFullscreen(self);
        const Arg flag(to_window ? 0 : 1);
        CallVoid(self, "window_set_fullscreen", {&flag});
        SetGlobal(global_var::fullscreen, to_window ? 0 : 1);
    }
    const struct {
        int32_t row, global;
    } toggles[] = {{3, global_var::water}, {4, global_var::scoredisplay}, {5, global_var::subpixels}};
    for (const auto& t : toggles)
        if (SlotIs(self, var::select, t.row)) SetGlobal(t.global, Stepped(self, Global(t.global), 1));
    if (SlotIs(self, var::select, 6)) {
        const double old = Global(global_var::cropped);
        const double now = Stepped(self, old, 2);
        SetGlobal(global_var::cropped, now);
        // The window is resized only when the value changed, not on each step spent on this row.
        if (!Game_RealEqual(now, old)) {
            // At height 768, a width of 1366 is about 16:9 and 1229 about 8:5, matching entries 1
            // and 2 of `crops` in the draw function; 0 gives 1024, which is 4:3.
            const double width = Game_RealEqual(now, 0) ? 1024 : Game_RealEqual(now, 2) ? 1229 : 1366;
            const Arg w(width), h(768);
            CallVoid(self, "window_set_size", {&w, &h});
        }
    }
    // The settings are written only if `ChangePage` returns true; until then the edits live in the
    // globals alone.
    if (Input(self, var::back) && ChangePage(self, kGameMode, asset::s_ui2)) Settings_WriteOptions(self);
}

void Options_Draw(CInstance* self)
{
    const double x = RoomWidth(self) / 2;
    DrawText(self, x, 100, "OPTIONS");
    // Row `n` sits at height 200 + 50n, so row 6 is at 500. The values below repeat these heights
    // as plain numbers and must move with them.
    for (int32_t row = 0; row < 7; ++row) DrawText(self, x - 200, 200 + 50 * row, kLabels[row]);
    const auto on_off = [](double value) { return Game_RealEqual(value, 1) ? "On" : "Off"; };
    DrawText(self, x + 50, 200, Percent(self, Global(global_var::soundvolume)));
    DrawText(self, x + 50, 250, Percent(self, Global(global_var::musicvolume)));
    DrawText(self, x + 50, 300, WindowFullscreen(self) ? "On" : "Off");
    DrawText(self, x + 50, 350, on_off(Global(global_var::water)));
    DrawText(self, x + 50, 400, on_off(Global(global_var::scoredisplay)));
    DrawText(self, x + 50, 450, on_off(Global(global_var::subpixels)));
    const double cropped = Global(global_var::cropped);
    const char* const crops[3] = {"Off", "16:9", "8:5"};
    for (int32_t c = 0; c < 3; ++c)
        if (Game_RealEqual(cropped, c)) DrawText(self, x + 50, 500, crops[c]);
    for (int32_t row = 0; row < 7; ++row)
        if (SlotIs(self, var::select, row)) DrawSprite(self, asset::spr_ui, 0, x + 100, 208 + 50 * row);
}

}  // namespace menu
