// The controller's Draw End: the water reflection pass, the mouse cursors,
// the fades between rounds, the counters, the result texts, the end menu
// and the exit notice. The normal Draw and the Ctrl key press do nothing.
#include <cmath>
#include <string>

#include "core/maths/geometry.h"
#include "game/common/game_draw.h"
#include "game/duel_assets.h"
#include "game/match/match_calls.h"
#include "game/match/match_events.h"
#include "game/native.h"
#include "game/tables.h"
#include "game/vars.h"
#include "runner/instances/instance.h"

namespace match {

namespace {

// Draws the last layer of a frame in a fixed order: water, mouse cursors, round fade, then text,
// so the black fade never covers the text. The handlers keep their progress in the controller's
// variables: the surface handle, wave time, river offsets and fade level carry over from one draw
// to the next. Font, alignment, colour, alpha and blend mode are shared drawing state, so a helper
// that changes blend mode or alpha puts it back before the next one runs.
constexpr uint32_t c_black = 0, c_dkgray = 0x404040, c_gray = 0x808080, c_navy = 0x800000;
constexpr int32_t fa_left = 0, fa_center = 1, fa_right = 2;
constexpr int32_t bm_normal = 0, bm_add = 1;

bool IsScore(double value, double want) { return Game_RealEqual(value, want); }
// The detour through int64_t matters for negative values: converting a negative double straight to
// uint32_t is undefined in C++, while this way -1 wraps to 0xFFFFFFFF.
uint32_t Colour(CInstance* self, int32_t slot) { return uint32_t(int64_t(Num(self, slot))); }

void Reflection(CInstance* self)
{
    const double surf = Num(self, var::surf);
    const double vw = Builtin(self, "view_wview", 0), vh = Builtin(self, "view_hview", 0);
    // Surfaces can vanish, for example when the graphics device is lost, so the stored handle is
    // checked on every draw.
    if (Call(self, "surface_exists", {surf}) <= 0.5) {
        // A new surface holds nothing yet: this frame draws no water.
        SetNum(self, var::surf, Call(self, "surface_create", {vw, vh}));
        return;
    }
    const int32_t id = int32_t(surf);
    GameDraw_SurfaceSetTarget(id);
    // Clears to full transparency so that nothing from the previous frame shows through.
    GameDraw_ClearAlpha(0, 0);
    SetNum(self, var::var_time_var, Num(self, var::var_time_var) + 0.06);
    // The uniform calls act on the shader that is currently set, so this has to come before them.
    Call(self, "shader_set", {asset::shd_wave});
    Call(self, "shader_set_uniform_f", {Num(self, var::uni_time), Num(self, var::var_time_var)});
    Call(self, "shader_set_uniform_f",
         {Num(self, var::uni_mouse_pos), Num(self, var::var_mouse_pos_x), Num(self, var::var_mouse_pos_y)});
    Call(self, "shader_set_uniform_f",
         {Num(self, var::uni_resolution), Num(self, var::var_resolution_x), Num(self, var::var_resolution_y)});
    Call(self, "shader_set_uniform_f", {Num(self, var::uni_wave_amount), Num(self, var::var_wave_amount)});
    Call(self, "shader_set_uniform_f", {Num(self, var::uni_wave_distortion), Num(self, var::var_wave_distortion)});
    Call(self, "shader_set_uniform_f", {Num(self, var::uni_wave_speed), Num(self, var::var_wave_speed)});
    // Stretching to the view size makes one surface pixel equal one room unit, which the mirror
    // arithmetic below relies on.
    GameDraw_SurfaceStretched(int32_t(Builtin(self, "application_surface")), 0, 0, float(vw), float(vh));
    Call(self, "shader_reset", {});
    GameDraw_SurfaceResetTarget();

    // The scene above the floor line, mirrored below it.
    const double floor = Num(self, var::floorheight), top = Num(self, var::viewoffset);
    // The negative yscale draws upwards from y = 2 * floor - top. With floor 160 and top 26, the
    // 134 rows above the floor start at y 294 and end at 160, so room row 26 lands on 294 and the
    // floor line meets itself. The blend of 200 per channel dims the image to about 78 percent.
    GameDraw_SurfacePartExt(id, 0, 0, float(vw), float(floor - top), 0, float(2 * floor - top), 1, -1,
                            200 | (200 << 8) | (200 << 16), 1);

    const uint32_t blend = self->image_blend;
    const double frame = Num(self, var::waterframe), move = Num(self, var::watermove),
                 move2 = Num(self, var::watermove2);
    // The frame counter grows by 0.2 per draw and is truncated here, so a river image is held for
    // about five draws.
    const auto river = [&](double f, double x, float xscale, float alpha) {
        GameDraw_SpriteExt(self, asset::spr_river2, int32_t(std::trunc(f)), float(x), float(floor), xscale, 1, 0,
                           blend, alpha);
    };
    // Two copies one view width apart hide the scrolling seam: with a view width of 288 and an
    // offset of -100 they sit at -100 and 188.
    river(frame, move, 1, 0.1f);
    river(frame, move + vw, 1, 0.1f);
    GameDraw_SetBlendMode(bm_add);
    // These copies are flipped horizontally, hence x values one view width further right than the
    // pair above.
    river(frame + 2, move2 + vw, -1, 0.05f);
    river(frame + 2, move2 + 2 * vw, -1, 0.1f);
    // Without this reset the cursors, fade and texts would also be drawn additively.
    GameDraw_SetBlendMode(bm_normal);

    SetNum(self, var::waterframe, frame + 0.2);
    SetNum(self, var::watermove, move - 0.2);
    SetNum(self, var::watermove2, move2 - 0.3);
    // An offset that reaches minus one view width goes back to 0, where the second copy already
    // stood, so no jump is seen. At width 288 that takes about 1440 draws at 0.2 and 960 at 0.3.
    // The tolerance absorbs rounding from the repeated subtraction.
    if (vw + Num(self, var::watermove) <= 1e-10) SetNum(self, var::watermove, 0);
    if (vw + Num(self, var::watermove2) <= 1e-10) SetNum(self, var::watermove2, 0);
}

void Cursors()
{
    With(asset::obj_player, [](CInstance* f) {
        if (!IsWord(f, var::pad_num, "keyboardmouse")) return;
        const float cx = float(Num(f, var::cursor_x)), cy = float(Num(f, var::cursor_y));
        // The sprite is turned to the direction from the fighter to the cursor.
        GameDraw_SpriteExt(f, asset::spr_mouse, int32_t(std::trunc(Num(f, var::mouseframe))), cx, cy, 1, 1,
                           Math_PointDirection(f->x, f->y, cx, cy), f->image_blend, 0.75f);
    });
}

void Fade(CInstance* self, float room_w, float room_h)
{
    // The current level is drawn first and stepped afterwards. Room start sets 1.1 with fadein 0,
    // which gives about eleven draws, from 1.1 down to 0.1, before the early return takes over.
    const double fade = Num(self, var::fade), fadein = Num(self, var::fadein);
    double step = 0;
    if (IsScore(fadein, 0) && fade > 1e-10) step = -0.1;
    else if (IsScore(fadein, 1) && fade < 1 - 1e-10) step = 0.1;
    else return;
    GameDraw_SetColour(c_black);
    GameDraw_SetAlpha(float(fade));
    GameDraw_Rectangle(0, 0, room_w, room_h, false);
    // The texts drawn next rely on full alpha, so it is restored here.
    GameDraw_SetAlpha(1);
    GameDraw_SetColour(kWhite);
    SetNum(self, var::fade, fade + step);
}

bool ScoreDisplayOn()
{
    const RValue* v = Game_GlobalSlot(global_var::scoredisplay);
    // A missing global counts as display off.
    return v != nullptr && IsScore(Real(*v), 1);
}

void Texts(CInstance* self, float room_w, float room_h)
{
    const double endless = Num(self, var::endless), winner = Num(self, var::winner);
    const double top = Num(self, var::viewoffset), count1 = Num(self, var::count1);
    const auto outlined = [&](double x, double y, const std::string& text, uint32_t colour, uint32_t outline) {
        GameDraw_TextOutlined(self, float(x), float(y), text.c_str(), colour, outline);
    };
    if (IsScore(endless, 0)) {
        if (ScoreDisplayOn()) {
            GameDraw_SetFont(asset::font1);
            GameDraw_SetHAlign(fa_left);
            outlined(10, top + 10, NumberText(self, Num(self, var::count2)), Colour(self, var::fontcolor2), c_dkgray);
            GameDraw_SetHAlign(fa_right);
            outlined(room_w - 10, top + 10, NumberText(self, count1), Colour(self, var::fontcolor1), c_dkgray);
        }
    } else if (!IsScore(count1, -99) && ScoreDisplayOn() && !IsScore(winner, -99)) {
        // In endless mode a single centred counter is shown, until count1 or winner becomes -99;
        // the kill total further down takes over when winner is -99.
        GameDraw_SetFont(asset::font1);
        GameDraw_SetHAlign(fa_center);
        outlined(room_w / 2, top + 10, NumberText(self, count1), Colour(self, var::fontcolor2), c_dkgray);
    }

    if (IsScore(endless, 0)) {
        GameDraw_SetFont(asset::font1);
        GameDraw_SetHAlign(fa_center);
        // The result moves up to make room for the menu: in a room 216 high it goes from 108 to
        // 38, with the entries at 98 and 118.
        const double lift = IsScore(Num(self, var::display_menu), 1) ? 70 : 0;
        // The value in winner is not the number shown: 1 gives Player 2 and 2 gives Player 1.
        // Other values outside 0 to 2 leave the text null and draw nothing.
        const char* text = IsScore(winner, 1) ? "Player 2 Wins" : IsScore(winner, 2) ? "Player 1 Wins" : IsScore(winner, 0) ? "Draw" : nullptr;
        if (text != nullptr) outlined(room_w / 2, room_h / 2 - lift, text, Colour(self, var::fontcolor3), c_dkgray);
        GameDraw_SetFont(asset::font0);
    }
    if (IsScore(endless, 1) && IsScore(winner, -99)) {
        GameDraw_SetFont(asset::font1);
        GameDraw_SetHAlign(fa_center);
        const std::string text = IsScore(count1, 0) ? "No Kills" : NumberText(self, count1) + " Kills";
        outlined(room_w / 2, room_h / 2, text, Colour(self, var::fontcolor3), c_dkgray);
        GameDraw_SetFont(asset::font0);
    }

    if (IsScore(Num(self, var::display_menu), 1)) {
        GameDraw_SetHAlign(fa_center);
        GameDraw_SetFont(asset::font1);
        GameDraw_SetColour(kWhite);
        const double selected = Num(self, var::menu_select);
        const struct {
            const char* text;
            double y;
        } entries[] = {{"Rematch", room_h / 2 - 10}, {"Return", room_h / 2 + 10}};
        for (int32_t i = 0; i < 2; ++i) {
            const bool on = IsScore(selected, i);
            // Colours are stored blue, green, red, so 0x800000 is dark blue and not dark red.
            outlined(room_w / 2, entries[i].y, entries[i].text, on ? Colour(self, var::fontcolor3) : c_navy,
                     on ? c_gray : c_dkgray);
            if (on)
                GameDraw_SpriteExt(self, asset::spr_uiarrow, 0, room_w / 3, float(entries[i].y), 1, 1, 0,
                                   self->image_blend, 1);
        }
        GameDraw_SetFont(asset::font0);
    }

    // The tolerance keeps a tiny rounding remainder from counting as a pending exit.
    if (Num(self, var::exitbuffer) > 1e-10) {
        GameDraw_SetHAlign(fa_center);
        GameDraw_SetFont(asset::font1);
        outlined(room_w / 2, room_h / 2, "Returning...", Colour(self, var::fontcolor3), c_dkgray);
        GameDraw_SetFont(asset::font0);
    }
}

}  // namespace

MATCH_ENTRY(ControllerDrawEnd)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kDrawEnd]);
    // Room start decides waterfloor, so stages without water skip the surface and shader work
    // entirely.
    if (IsScore(Num(self, var::waterfloor), 1)) Reflection(self);
    Cursors();
    const float room_w = float(Builtin(self, "room_width")), room_h = float(Builtin(self, "room_height"));
    Fade(self, room_w, room_h);
    Texts(self, room_w, room_h);
    return result;
}

}  // namespace match
