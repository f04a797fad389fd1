// The player set-up page's picture: per column the join prompt, the scheme
// list with its key help, the dressing block with its recoloured walking
// preview, or "Ready".
#include <cmath>

#include "game/duel_assets.h"
#include "game/menu/menu_calls.h"
#include "game/menu/menu_draw.h"
#include "game/menu/menu_pages.h"
#include "game/menu/menu_setup_draw.h"
#include "game/native.h"
#include "game/script_ids.h"
#include "game/vars.h"

namespace menu {

namespace {

struct DrawColumn {
    bool first;
    // Slot numbers again, with the costume and colour slots in the same order as the cursor rows.
    int32_t player, ready, select, hair, hak, robe, hat, h, s, v, colour;
};

const DrawColumn kDrawColumns[2] = {
    {true, var::player1, var::player1ready, var::player1select, var::hair1, var::hak1, var::robe1, var::hat1,
     var::hval, var::sval, var::vval, var::colorOut1},
    {false, var::player2, var::player2ready, var::player2select, var::hair2, var::hak2, var::robe2, var::hat2,
     var::hval2, var::sval2, var::vval2, var::colorOut2},
};

// The position of each name is the cursor value that selects it, so the order must match the
// entries ChooseScheme acts on.
const char* const kSchemes[6] = {"Keyboard and Mouse",        "Keyboard (legacy)",
                                 "Keyboard (left side held)", "Keyboard (right side held)",
                                 "Keyboard (left side tap)",  "Keyboard (right side tap)"};

void SchemeBlock(CInstance* self, const DrawColumn& c, double x)
{
    DrawText(self, x, 200, "Select Control Scheme");
    // Rows are 30 apart, from 350 for the first to 500 for the sixth; the cursor sprite below uses
    // the same spacing, 8 lower.
    for (int32_t r = 0; r < 6; ++r) DrawText(self, x, 350 + 30 * r, kSchemes[r]);
    const char* numpad = c.first ? "Actions: Numpad 3-6-9 / Enter" : "Actions: Numpad: 3-6-9 / Enter";
    const struct {
        const char* move;
        const char* actions;
        const char* stance;
    } help[6] = {
        {"Movement: WASD", "Actions: Mouse / Space", nullptr},
        {"Movement: Arrow keys", "Actions: ZXC / Space", nullptr},
        {"Movement: WASD", "Actions: BNM / Space", "Hold to change stance"},
        {"Movement: Arrow keys", numpad, "Hold to change stance"},
        {"Movement: WASD", "Actions: BNM / Space", "Tap to change stance"},
        {"Movement: Arrow keys", numpad, "Tap to change stance"},
    };
    // Shows the marker and key help for the row under the cursor only; the first two schemes have
    // no stance line.
    for (int32_t r = 0; r < 6; ++r) {
        if (!SlotIs(self, c.select, r)) continue;
        DrawSprite(self, asset::spr_ui, 0, x + 110, 358 + 30 * r);
        DrawText(self, x, 600, help[r].move);
        DrawText(self, x, 630, help[r].actions);
        if (help[r].stance != nullptr) DrawText(self, x, 650, help[r].stance);
    }
}

// Passes a colour to the shader through a script that takes the uniform's handle. The script
// receives pointers, so it is given a copy of the handle instead of the instance's own slot, and
// both the copy and the result are released afterwards.
void SetUniformColour(CInstance* self, int32_t handle_slot, double colour)
{
    RValue result = RValue_MakeUndefined();
    RValue handle = RValue_MakeUndefined();
    handle.CopyFrom(Slot(self, handle_slot));
    RValue value = RValue_MakeReal(colour), alpha = RValue_MakeReal(1);
    Game_CallScript(script_id::shader_set_uniform_color, self, self, &result, {&handle, &value, &alpha});
    RValue_Free(&handle);
    RValue_Free(&result);
}

// Draws the recoloured preview first, then the four costume texts, the three colour bars and the
// cursor.
void DressingBlock(CInstance* self, const DrawColumn& c, double x)
{
    const Arg shader(asset::shColorReplaceBlend2);
    // The uniforms below apply to the shader that is currently set, so this has to come before
    // them.
    CallVoid(self, "shader_set", {&shader});
    SetUniformColour(self, var::hnd_colorIn, Real(self, var::colorIn));
    SetUniformColour(self, var::hnd_colorOut, Real(self, c.colour));
    {
        const Arg handle(Slot(self, var::hnd_colorTolerance)), h(0.1), s(0.8), v(0.8), a(1.0);
        CallVoid(self, "shader_set_uniform_f", {&handle, &h, &s, &v, &a});
    }
    {
        const Arg handle(Slot(self, var::hnd_blend)), blend(1.0);
        CallVoid(self, "shader_set_uniform_f", {&handle, &blend});
    }
    // The negative horizontal scale mirrors the second column's preview, so the two figures face
    // opposite ways.
    const int32_t preview = Setup_PreviewSprite(Real(self, c.hair), Real(self, c.hak), Real(self, c.robe),
                                                Real(self, c.hat));
    DrawSpriteExt(self, preview, Real(self, var::imgspd), x - 90, 200, c.first ? 3 : -3, 3, 0, kWhite,
                  BuiltinReal(self, kImageAlphaVar));
    // Must come before the texts and bars, which would otherwise be drawn through the colour
    // replacement too.
    CallVoid(self, "shader_reset");

    const struct {
        int32_t slot;
        double y;
        const char* texts[3];
    } rows[4] = {
        {c.hair, 200, {"Short Hair", "Long Hair", "Top Knot"}},
        {c.hak, 220, {"No Hakama", "Hakama", nullptr}},
        {c.robe, 240, {"Robe", "Loose Robe", nullptr}},
        {c.hat, 260, {"No Hat", "Hat", nullptr}},
    };
    // Draws the one text whose position equals the slot's value: hair at 2 gives "Top Knot". A
    // value without a text leaves that line blank.
    for (const auto& row : rows)
        for (int32_t value = 0; value < 3; ++value)
            if (row.texts[value] != nullptr && SlotIs(self, row.slot, value)) DrawText(self, x + 80, row.y, row.texts[value]);

    const struct {
        int32_t sprite;
        double y;
        bool tinted;
        int32_t value;
    } bars[3] = {{asset::spr_hsv1, 300, false, c.h}, {asset::spr_hsv3, 320, true, c.s}, {asset::spr_hsv3, 340, false, c.v}};
    for (const auto& bar : bars) {
        // Only the middle bar is tinted with the column's own colour, cut to a whole number; the
        // others are drawn in plain white.
        const double colour = bar.tinted ? std::trunc(Real(self, c.colour)) : kWhite;
        DrawSpriteExt(self, bar.sprite, 0, x + 80, bar.y, 1, 1, 0, colour, 1);
        DrawSprite(self, asset::spr_ui2, 0, Setup_KnobX(x, Real(self, bar.value)), bar.y + 13);
    }

    // One marker height per cursor row, each 8 below the row it belongs to: 200 gives 208 and 300
    // gives 308. Moving a row above means moving its entry here.
    const double marker_y[7] = {208, 228, 248, 268, 308, 328, 348};
    for (int32_t r = 0; r < 7; ++r)
        if (SlotIs(self, c.select, r)) DrawSprite(self, asset::spr_ui, 0, x + 180, marker_y[r]);
}

// Readiness is tested first, so a ready column hides its costume rows. A ready "ai" column draws
// nothing.
void DrawColumnBlock(CInstance* self, const DrawColumn& c, double x)
{
    const RValue& ready = Slot(self, c.ready);
    if (!RealIs(ready, 0)) {
        if (!c.first && SlotIsText(self, c.player, "ai")) return;
        DrawText(self, x, 400, "Ready");
    } else if (SlotIs(self, c.player, -4)) {
        DrawText(self, x, 400, "Press Start");
    } else if (SlotIsText(self, c.player, "keyboardselect")) {
        SchemeBlock(self, c, x);
    } else {
        DressingBlock(self, c, x);
    }
}

}  // namespace

// Spreads 250 units over 85 pixels, starting 38 right of the column: 0 gives x + 38, 125 gives x +
// 80.5 and 250 gives x + 123.
double Setup_KnobX(double column_x, double value) { return column_x + 38 + value / 250 * 85; }

int32_t Setup_PreviewSprite(double hair, double hak, double robe, double hat)
{
    const auto is = [](double a, double b) { return Game_RealEqual(a, b); };
    // By hakama and robe: (0,0), (1,0), (0,1), (1,1).
    const int32_t hatted[4] = {asset::spr_pwalkm1_2, asset::spr_pwalkm1_3, asset::spr_pwalkm1_6, asset::spr_pwalkm1_7};
    const int32_t short_hair[4] = {asset::spr_pwalkm1, asset::spr_pwalkm1_1, asset::spr_pwalkm1_4, asset::spr_pwalkm1_5};
    const int32_t long_hair[4] = {asset::spr_pwalkm1_8, asset::spr_pwalkm1_9, asset::spr_pwalkm1_10, asset::spr_pwalkm1_11};
    const int32_t topknot[4] = {asset::spr_pwalkm1_12, asset::spr_pwalkm1_13, asset::spr_pwalkm1_14, asset::spr_pwalkm1_15};
    // Stays -1 when hakama or robe is neither 0 nor 1; each path below then falls back to a fixed
    // sprite and does not index its table.
    int32_t garment = -1;
    // Hakama counts 1 and robe counts 2, so hakama 1 with robe 0 gives 1, and hakama 0 with robe 1
    // gives 2.
    for (int32_t k = 0; k < 2; ++k)
        for (int32_t r = 0; r < 2; ++r)
            if (is(hak, k) && is(robe, r)) garment = k + 2 * r;
    // A hat overrides the hair style: hair 2 with hat 1 takes the hatted table, not the top knot
    // one.
    if (is(hair, 0) || is(hat, 1)) {
        if (garment < 0) return asset::spr_pwalkm1;
        if (is(hat, 1)) return hatted[garment];
        if (is(hat, 0) && is(hair, 0)) return short_hair[garment];
        return asset::spr_pwalkm1;
    }
    if (is(hair, 1)) return garment < 0 ? asset::spr_pwalkm1_8 : long_hair[garment];
    if (is(hair, 2)) return garment < 0 ? asset::spr_pwalkm1_12 : topknot[garment];
    return asset::spr_pwalkm1;
}

void Setup_Draw(CInstance* self)
{
    // The columns are centred at one and three quarters of the room: a width of 1280 puts them at
    // 320 and 960, with the title at 640.
    const double width = RoomWidth(self);
    DrawText(self, width / 2, 100, "Player Select");
    DrawColumnBlock(self, kDrawColumns[0], width / 4);
    DrawColumnBlock(self, kDrawColumns[1], width / 4 * 3);
}

}  // namespace menu
