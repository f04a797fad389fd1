// The older menu `obj_menu2`: a self-contained set-up of mode, player 1's
// control style, difficulty, colours and stage, with a spawn record per
// discovered pad; its alarm hands the choices to a new match controller.
// No room places it; it is complete all the same.
#include <cmath>
#include <string>

#include "game/common/game_draw.h"
#include "game/duel_assets.h"
#include "game/menu/menu_calls.h"
#include "game/menu/menu_draw.h"
#include "game/menu/menu_frame.h"
#include "game/menu/menu_pages.h"
#include "game/native.h"
#include "game/script_ids.h"
#include "game/tables.h"
#include "game/vars.h"
#include "runner/instances/instance.h"
#include "runner/events/with_iteration.h"

namespace menu {

namespace {

// Runs a whole menu from one instance, whose `screen` slot picks the page and whose `select` slot
// holds the row. The async event keeps the `player` table in step with connected pads, one spawn
// record per entry, and gives one pad the `player1` role. The step event turns input into flags,
// moves the cursor and walks the pages 0, 1, 2, then 4 for mode 0, then 3 and 5. Confirming page 5
// starts alarm 0, which writes the choices into the records and a new controller and leaves the
// room. The draw event renders the same `screen` and `select`, so row orders must agree between
// the two.
constexpr int32_t kPadEntries = 13;

void Play(CInstance* self, int32_t sound)
{
    const Arg s(sound), priority(2), loop(0.0);
    CallVoid(self, "audio_play_sound", {&s, &priority, &loop});
}

// Counts the live spawn records, which stand for connected pads until the alarm adds a keyboard
// record.
double Records(CInstance* self)
{
    const Arg o(asset::obj_pspawner);
    return CallReal(self, "instance_number", {&o});
}

bool Exists(CInstance* self, double id)
{
    const Arg i(id);
    return CallTrue(self, "instance_exists", {&i});
}

// Returns null when the new id cannot be looked up, so callers test the pointer.
CInstance* NewRecord(CInstance* self, double x, double y, int32_t object)
{
    const Arg ax(x), ay(y), o(object);
    return Instance_Find(int32_t(CallReal(self, "instance_create", {&ax, &ay, &o})));
}

// Runs `block` for every live instance of an object.
template <typename Block>
void ForEach(int32_t object, Block block)
{
    // These locals are separate from the caller's `self`, so a block that captures the menu
    // instance still reaches it while its parameter walks the records.
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    WithIterator it;
    // A positive return means `self` already points at the first match, hence the do-while.
    // `VM_WithEnd` stands outside the test so that the iteration is closed even when nothing
    // matched.
    if (VM_WithBegin(&it, &self, &other, object) > 0) {
        do {
            block(self);
        } while (VM_WithNext(&it, &self));
    }
    VM_WithEnd(&it, &self, &other);
}

// `h`, `s` and `v` are slot numbers on the instance, not colour values.
double HsvColourOld(CInstance* self, int32_t h, int32_t s, int32_t v)
{
    const Arg ah(Real(self, h)), as(Real(self, s)), av(Real(self, v));
    return CallReal(self, "make_color_hsv", {&ah, &as, &av});
}

bool PressedOld(CInstance* self, std::initializer_list<int32_t> buttons, std::initializer_list<int32_t> keys)
{
    const RValue& pad = Slot(self, var::player1);
    // `player1` may hold a pad number or the text of a keyboard scheme. Text is passed on as
    // `kNone`, and the keys are then checked whichever control style is chosen.
    for (int32_t b : buttons)
        if (PadPressed(self, IsReal(pad) ? AsReal(pad) : kNone, b)) return true;
    for (int32_t k : keys)
        if (KeyPressed(self, k)) return true;
    return false;
}

// The cursor of one page: the two moves, then the wrap over low..high. The
// control-style page wraps only after a move, so a confirm before any move
// takes row 0 even when its pad row is missing.
void CursorOld(CInstance* self, int up_by, double low, double high, bool wrap_on_move_only = false)
{
    // Up adds `up_by` and down takes it away, so 1 makes up raise the row number and -1 makes it
    // lower it. Pressing both in one step cancels out but still counts as a move.
    bool moved = false;
    if (Input(self, var::up)) {
        SetReal(self, var::select, Real(self, var::select) + up_by);
        Play(self, asset::s_ui2);
        moved = true;
    }
    if (Input(self, var::down)) {
        SetReal(self, var::select, Real(self, var::select) - up_by);
        Play(self, asset::s_ui2);
        moved = true;
    }
    if (wrap_on_move_only && !moved) return;
    // Leaving one end lands on the other. With rows 1..2, a move from 2 to 3 gives 1, and a move
    // from 1 to 0 gives 2.
    if (Above(Real(self, var::select), high)) SetReal(self, var::select, low);
    if (Below(Real(self, var::select), low)) SetReal(self, var::select, high);
}

// `select` is the row the next page opens on, so it has to be valid for that page and not for the
// one being left.
void Confirm(CInstance* self, double screen, double select)
{
    SetReal(self, var::screen, screen);
    SetReal(self, var::select, select);
    Play(self, asset::s_ui);
}

// The colour page's held right and left move the chosen component.
void ColourRows(CInstance* self)
{
    // The position in this table is the page's row number: rows 0 to 2 are the first colour's hue,
    // saturation and value, rows 3 to 5 the second's. `DrawCursor` gets its six heights in the
    // same order.
    const int32_t rows[6] = {var::hval, var::sval, var::vval, var::hval2, var::sval2, var::vval2};
    const RValue& pad_value = Slot(self, var::player1);
    const double pad = IsReal(pad_value) ? AsReal(pad_value) : kNone;
    for (int32_t r = 0; r < 6; ++r) {
        if (!SlotIs(self, var::select, r)) continue;
        const int32_t slot = rows[r];
        // Held input moves the component by 1 on each step, and holding both directions leaves it
        // unchanged.
        if (PadHeld(self, pad, pad::padr) || KeyHeld(self, key::right)) SetReal(self, slot, Real(self, slot) + 1);
        if (PadHeld(self, pad, pad::padl) || KeyHeld(self, key::left)) SetReal(self, slot, Real(self, slot) - 1);
        // The range 5..250 wraps: 251 becomes 5 and 4 becomes 250.
        if (Above(Real(self, slot), 250)) SetReal(self, slot, 5);
        if (Below(Real(self, slot), 5)) SetReal(self, slot, 250);
    }
    // Both colours are rebuilt on each step spent on this page, so the preview and the alarm read
    // values that match the sliders.
    SetReal(self, var::colorOut1, HsvColourOld(self, var::hval, var::sval, var::vval));
    SetReal(self, var::colorOut2, HsvColourOld(self, var::hval2, var::sval2, var::vval2));
}

// The pad index as an entry of the 13-entry table, or -1.
int32_t PadEntry(const RValue& value)
{
    if (!IsReal(value)) return -1;
    const double real = AsReal(value);
    // Only whole numbers from 0 to 12 pass: 12 is kept, while 13, -1 and 2.5 give -1. NaN differs
    // from its own floor and is turned away by the first test, so the cast below is well defined.
    if (real != std::floor(real) || real < 0 || real >= kPadEntries) return -1;
    return int32_t(real);
}

void DrawPreview(CInstance* self, double x, double y, int32_t colour_slot)
{
    // The uniforms go to the shader that is currently set, so it must be set before them, and the
    // sprite drawn after them.
    const Arg shader(asset::shColorReplaceBlend);
    CallVoid(self, "shader_set", {&shader});
    for (const auto& [handle, colour] : {std::pair{var::hnd_colorIn, Real(self, var::colorIn)},
                                         std::pair{var::hnd_colorOut, Real(self, colour_slot)}}) {
        // `result` and `h` start as undefined so that they are valid to copy into and to free. `h`
        // takes its own copy of the handle, which is freed after the call along with the result.
        RValue result = RValue_MakeUndefined();
        RValue h = RValue_MakeUndefined();
        h.CopyFrom(Slot(self, handle));
        RValue c = RValue_MakeReal(colour), a = RValue_MakeReal(1);
        Game_CallScript(script_id::shader_set_uniform_color, self, self, &result, {&h, &c, &a});
        RValue_Free(&h);
        RValue_Free(&result);
    }
    {
        const Arg handle(Slot(self, var::hnd_colorTolerance)), h(0.1), s(0.8), v(0.8), a(1.0);
        CallVoid(self, "shader_set_uniform_f", {&handle, &h, &s, &v, &a});
    }
    {
        const Arg handle(Slot(self, var::hnd_blend)), blend(1.0);
        CallVoid(self, "shader_set_uniform_f", {&handle, &blend});
    }
    DrawSpriteExt(self, asset::spr_pwalkm1, 0, x, y, 3, 3, 0, kWhite, BuiltinReal(self, kImageAlphaVar));
    // Without the reset, the text and sliders drawn after the preview would pass through the
    // colour shader as well.
    CallVoid(self, "shader_reset");
}

void DrawSliders(CInstance* self, double w, double top, int32_t h, int32_t s, int32_t v, int32_t colour)
{
    // The three strips stand 20 pixels apart. Only the middle one, for saturation, is tinted with
    // the mixed colour; the others are drawn in white.
    const struct {
        int32_t sprite;
        double y;
        bool tinted;
        int32_t value;
    } strips[3] = {{asset::spr_hsv1, top, false, h}, {asset::spr_hsv3, top + 20, true, s}, {asset::spr_hsv3, top + 40, false, v}};
    for (const auto& strip : strips) {
        DrawSpriteExt(self, strip.sprite, 0, w + 80, strip.y, 1, 1, 0, strip.tinted ? Real(self, colour) : kWhite, 1);
        // Scales 0..250 to 0..85 pixels: the starting hue 148 gives 50.32, and the upper limit 250
        // gives the full 85. The instance slot `p` is just scratch space, overwritten for each
        // strip.
        SetReal(self, var::p, Real(self, strip.value) / 250 * 85);
        DrawSprite(self, asset::spr_ui2, 0, w + 38 + Real(self, var::p), strip.y + 13);
    }
}

// The position of a height in `ys` is its row number. If `select` matches none of them, no cursor
// is drawn.
void DrawCursor(CInstance* self, double x, std::initializer_list<double> ys)
{
    int32_t row = 0;
    for (double y : ys) {
        if (SlotIs(self, var::select, row)) DrawSprite(self, asset::spr_ui, 0, x, y);
        ++row;
    }
}

}  // namespace

RValue* Menu2_Create(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu2Create]);
    for (int32_t slot : {var::down, var::up, var::start, var::back}) SetReal(self, slot, 0);
    // `kNone` marks a table entry as having no record; the async event puts a record's id there
    // when a pad appears.
    for (int32_t i = 0; i < kPadEntries; ++i) SetArrayReal(self, var::player, i, kNone);
    SetText(self, var::stagepick, "random");
    // `kNone` here means the role is free, and the next pad discovered takes it.
    SetReal(self, var::player1, kNone);
    for (int32_t slot : {var::select, var::screen, var::mode, var::controls}) SetReal(self, slot, 0);
    GameDraw_SetColour(16777215);
    // 2 is the value of row 2 on the difficulty page, labelled "Normal", which is also the row
    // that page opens on.
    SetReal(self, var::difficulty, 2);
    const struct {
        int32_t slot;
        const char* name;
    } uniforms[] = {{var::hnd_colorIn, "colorIn"}, {var::hnd_colorOut, "colorOut"},
                    {var::hnd_colorTolerance, "colorTolerance"}, {var::hnd_blend, "blend"}};
    // The handles are looked up once and kept in slots, from which `DrawPreview` takes them on
    // each draw.
    for (const auto& u : uniforms) {
        const Arg shader(asset::shColorReplaceBlend), name(u.name);
        SetReal(self, u.slot, CallReal(self, "shader_get_uniform", {&shader, &name}));
    }
    {
        const Arg r(79), g(93), b(125);
        SetReal(self, var::colorIn, CallReal(self, "make_colour_rgb", {&r, &g, &b}));
    }
    // These are the starting slider positions, inside the 5..250 range that `ColourRows` keeps.
    // The output colours are derived from them here, so they are set even before the colour page
    // is visited.
    SetReal(self, var::hval, 148);
    SetReal(self, var::sval, 130);
    SetReal(self, var::vval, 120);
    SetReal(self, var::hval2, 5);
    SetReal(self, var::sval2, 130);
    SetReal(self, var::vval2, 120);
    SetReal(self, var::colorOut1, HsvColourOld(self, var::hval, var::sval, var::vval));
    SetReal(self, var::colorOut2, HsvColourOld(self, var::hval2, var::sval2, var::vval2));
    return result;
}

RValue* Menu2_Step(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu2Step]);
    // The four flags are written again on each step, so a press counts for one step and does not
    // linger.
    SetReal(self, var::up, PressedOld(self, {pad::padu}, {key::up, key::W}) ? 1 : 0);
    SetReal(self, var::down, PressedOld(self, {pad::padd}, {key::down, key::S}) ? 1 : 0);
    SetReal(self, var::start, PressedOld(self, {pad::start, pad::face1}, {key::space, key::Z}) ? 1 : 0);
    SetReal(self, var::back, PressedOld(self, {pad::select, pad::face2}, {key::escape, key::X}) ? 1 : 0);

    const bool start = Input(self, var::start);
    // The pages form one else-if chain, so a press that confirms a page cannot also confirm the
    // page it opens.
    if (SlotIs(self, var::screen, 0)) {
        // The title page has no rows, so it hands `select` on unchanged.
        if (start) Confirm(self, 1, Real(self, var::select));
    } else if (SlotIs(self, var::screen, 1)) {
        CursorOld(self, 1, 0, 1);
        if (start) {
            SetReal(self, var::mode, SlotIs(self, var::select, 0) ? 0 : 1);
            Confirm(self, 2, 0);
        }
    } else if (SlotIs(self, var::screen, 2)) {
        const double pads_needed = SlotIs(self, var::mode, 0) ? 1 : 2;
        // Row 0 is the gamepad. It needs one record against the computer and two against a player;
        // with fewer, the lowest row becomes 1, the keyboard. With one pad in mode 1, moving past
        // either end therefore stays within rows 1 and 2.
        const double lowest = Records(self) >= pads_needed - 1e-10 ? 0 : 1;
        CursorOld(self, 1, lowest, 2, true);
        if (start) {
            // The row number is stored directly: 0 gamepad, 1 keyboard, 2 keyboard and mouse.
            for (int32_t c = 0; c <= 2; ++c)
                if (SlotIs(self, var::select, c)) SetReal(self, var::controls, c);
            // Mode 1 has no computer opponent and skips the difficulty page. Mode 0 goes there
            // first, opening on row 2, and reaches the colours from it.
            if (SlotIs(self, var::mode, 1)) Confirm(self, 3, 0);
            else if (SlotIs(self, var::mode, 0)) Confirm(self, 4, 2);
            else Play(self, asset::s_ui);
        }
    } else if (SlotIs(self, var::screen, 3)) {
        CursorOld(self, -1, 0, 5);
        ColourRows(self);
        if (start) Confirm(self, 5, 0);
    } else if (SlotIs(self, var::screen, 4)) {
        CursorOld(self, -1, 0, 4);
        if (start) {
            // A smaller number is a harder opponent: row 0, "Foolish", stores 8 and row 4,
            // "Master", stores 0.2.
            const double levels[5] = {8, 4, 2, 1, 0.2};
            for (int32_t r = 0; r < 5; ++r)
                if (SlotIs(self, var::select, r)) SetReal(self, var::difficulty, levels[r]);
            Confirm(self, 3, 0);
        }
    } else if (SlotIs(self, var::screen, 5)) {
        CursorOld(self, -1, 0, 5);
        if (start) {
            // These words are what the controller receives, and they differ from the labels on
            // screen: row 1 stores "grass" under the label "Mountains". Both lists must keep the
            // same order.
            const char* const stages[6] = {"random", "grass", "pyramid", "waterfall", "temple", "arena"};
            for (int32_t r = 0; r < 6; ++r)
                if (SlotIs(self, var::select, r)) SetText(self, var::stagepick, stages[r]);
            // The hand-over happens in `Menu2_Alarm0` five steps later, not in this event.
            SetAlarm(self, 0, 5);
            Play(self, asset::s_ui);
        }
    }
    // Back leads to the mode page from any page after the title, not to the page before. It runs
    // after the chain, so it overrides a confirm made in the same step. `select` is left alone,
    // and the mode page's own wrap brings it into range: 4 becomes 0.
    if (Above(Real(self, var::screen), 0) && Input(self, var::back)) SetReal(self, var::screen, 1);
    return result;
}

RValue* Menu2_RoomStart(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu2RoomStart]);
    const Arg gain(0.3);
    CallVoid(self, "audio_master_gain", {&gain});
    const Arg music(asset::m_menu);
    // Starting the track only when it is silent keeps a second copy from playing over the first.
    // The gain then rises to 1 over 5 milliseconds.
    if (!CallTrue(self, "audio_is_playing", {&music})) {
        const Arg priority(2), loop(1), volume(1), fade(5);
        CallVoid(self, "audio_play_sound", {&music, &priority, &loop});
        CallVoid(self, "audio_sound_gain", {&music, &volume, &fade});
    }
    return result;
}

RValue* Menu2_RoomEnd(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu2RoomEnd]);
    const Arg music(asset::m_menu);
    if (CallTrue(self, "audio_is_playing", {&music})) CallVoid(self, "audio_stop_sound", {&music});
    return result;
}

RValue* Menu2_Async(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu2Async]);
    const double map = BuiltinReal(self, kAsyncLoadVar);
    const Arg m(map), type_key("event_type"), pad_key("pad_index");
    // Both values are owned by this function and freed at its end, so a new early return would
    // have to free them too. A key the event map lacks gives undefined, which the tests below let
    // through without a match.
    RValue type = Call(self, "ds_map_find_value", {&m, &type_key});
    RValue index = Call(self, "ds_map_find_value", {&m, &pad_key});
    // The text pointer belongs to `type` and is usable only until that value is freed.
    const char* type_text = type.Kind() == VALUE_STRING ? RValue_GetStringText(&type) : nullptr;
    {
        const Arg line(std::string("Event = ") + (type_text ? type_text : ""));
        CallVoid(self, "show_debug_message", {&line});
        const Arg pad_line("Pad = " + TextOf(self, index));
        CallVoid(self, "show_debug_message", {&pad_line});
    }
    // Pads beyond the table's thirteen entries, or no number, change nothing.
    const int32_t pad = PadEntry(index);
    if (IsText(type, "gamepad discovered") && pad >= 0) {
        const Arg p(pad), zone(0.5), threshold(0.1);
        CallVoid(self, "gamepad_set_axis_deadzone", {&p, &zone});
        CallVoid(self, "gamepad_set_button_threshold", {&p, &threshold});
        // A pad reported twice keeps the record it already has. An entry whose record has since
        // gone gets a new one.
        if (!Exists(self, ArrayReal(self, var::player, pad))) {
            CInstance* record = NewRecord(self, RoomWidth(self) / 2, RoomHeight(self) / 2 - 256, asset::obj_pspawner);
            if (record != nullptr) {
                SetArrayReal(self, var::player, pad, record->id);
                SetReal(record, var::pad_num, pad);
                // The first pad to arrive while the role is free becomes player 1. The role is
                // noted on the menu and on the record, because the alarm looks at the records' own
                // `player1`.
                if (SlotIs(self, var::player1, kNone)) {
                    SetReal(self, var::player1, pad);
                    SetReal(record, var::player1, pad);
                }
            }
        }
    } else if (IsText(type, "gamepad lost") && pad >= 0) {
        const double record = ArrayReal(self, var::player, pad);
        if (Exists(self, record)) {
            // The call runs with the record as its `self`, so the record is destroyed and not the
            // menu.
            if (CInstance* gone = Instance_Find(int32_t(record))) CallVoid(gone, "instance_destroy");
            if (SlotIs(self, var::player1, pad)) SetReal(self, var::player1, kNone);
            // Clearing the entry lets the same pad get a new record if it is connected again.
            SetArrayReal(self, var::player, pad, kNone);
            if (Records(self) >= 1 && SlotIs(self, var::player1, kNone)) {
                // Hands the free role to a remaining record. The first usable one passes its
                // `pad_num` to its own `player1` and to the menu's; after that the test on the
                // menu's `player1` skips the rest, so one record at most is promoted.
                for (int32_t i = 0; i < Records(self); ++i) {
                    const Arg o(asset::obj_pspawner), n(i);
                    SetReal(self, var::ii, CallReal(self, "instance_find", {&o, &n}));
                    if (SlotIs(self, var::ii, kNone) || !SlotIs(self, var::player1, kNone)) continue;
                    CInstance* found = Instance_Find(int32_t(Real(self, var::ii)));
                    if (found == nullptr) continue;
                    SetValue(found, var::player1, Slot(found, var::pad_num));
                    SetValue(self, var::player1, Slot(found, var::pad_num));
                }
            }
        }
    }
    RValue_Free(&type);
    RValue_Free(&index);
    return result;
}

RValue* Menu2_Alarm0(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu2Alarm0]);
    // A gamepad choice with no record left falls back to the keyboard, so that player 1 still gets
    // a record below.
    if (Records(self) < 0.5 && SlotIs(self, var::controls, 0)) SetReal(self, var::controls, 1);
    if (SlotIs(self, var::controls, 0)) {
        ForEach(asset::obj_pspawner, [&](CInstance* record) {
            // A record whose `player1` is set belongs to player 1 and takes the first colour; the
            // others take the second.
            const bool first = !SlotIs(record, var::player1, kNone);
            SetValue(record, var::colorOut, Slot(self, first ? var::colorOut1 : var::colorOut2));
        });
    }
    if (SlotIs(self, var::controls, 1) || SlotIs(self, var::controls, 2)) {
        const char* scheme = SlotIs(self, var::controls, 1) ? "keyboard" : "keyboardmouse";
        const auto keyboard_record = [&] {
            CInstance* record = NewRecord(self, RoomWidth(self) / 2, RoomHeight(self) / 2 - 256, asset::obj_pspawner);
            if (record == nullptr) return;
            SetReal(self, var::n, record->id);
            SetText(record, var::pad_num, scheme);
            SetText(record, var::player1, scheme);
            SetValue(record, var::colorOut, Slot(self, var::colorOut1));
        };
        // Against the computer, an existing player 1 record is switched to the keyboard scheme
        // instead of adding another. Records without the role are left as they are.
        if (SlotIs(self, var::mode, 0) && Records(self) >= 1) {
            ForEach(asset::obj_pspawner, [&](CInstance* record) {
                if (SlotIs(record, var::player1, kNone)) return;
                SetText(record, var::pad_num, scheme);
                SetText(record, var::player1, scheme);
                SetValue(record, var::colorOut, Slot(self, var::colorOut1));
            });
        } else if (SlotIs(self, var::mode, 0)) {
            keyboard_record();
        } else if (SlotIs(self, var::mode, 1)) {
            // Against a player, the pad records all become opponents. The keyboard record is
            // created after this loop, since the loop would otherwise strip its role and give it
            // the second colour.
            ForEach(asset::obj_pspawner, [&](CInstance* record) {
                SetReal(record, var::player1, kNone);
                SetValue(record, var::colorOut, Slot(self, var::colorOut2));
            });
            keyboard_record();
        }
        // From here `player1` holds text instead of a pad number. This comes before the controller
        // is filled, so the controller receives the scheme's name.
        SetText(self, var::player1, scheme);
    }
    CInstance* controller = NewRecord(self, 0, 0, asset::obj_controller);
    if (controller != nullptr) {
        SetReal(self, var::n, controller->id);
        // Each value goes into the slot of the same number on the controller. The first colour is
        // not among them; it travels on the spawn records.
        for (int32_t slot : {var::player1, var::mode, var::controls, var::colorOut2, var::difficulty, var::stagepick})
            SetValue(controller, slot, Slot(self, slot));
    }
    CallVoid(self, "room_goto_next");
    return result;
}

RValue* Menu2_Draw73(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu2DrawEnd]);
    const double w = RoomWidth(self) / 2;
    const double records = Records(self);
    if (SlotIs(self, var::screen, 0)) {
        // Alignment 1 centres the text on `w`. It is set on the title page alone, and the later
        // pages set none of their own.
        GameDraw_SetHAlign(1);
        DrawText(self, w, RoomHeight(self) / 2 + 200, "Press Start or Spacebar");
    } else if (SlotIs(self, var::screen, 1)) {
        DrawText(self, w, 100, "Select Mode");
        DrawText(self, w, 400, "Vs Computer");
        if (records >= 1) DrawText(self, w, 500, "Vs Player");
        DrawSprite(self, asset::spr_ui, 0, w + 80, SlotIs(self, var::select, 0) ? 408 : 508);
    } else if (SlotIs(self, var::screen, 2)) {
        DrawText(self, w, 100, "Select Player 1 Control Style");
        // These are the pad counts that the step event uses to decide whether row 0 can be
        // reached, so the two conditions have to change together.
        const bool pads = (SlotIs(self, var::mode, 0) && records >= 1) || (SlotIs(self, var::mode, 1) && records >= 2);
        if (pads) DrawText(self, w, 400, "Gamepad");
        DrawText(self, w, 500, "Keyboard");
        DrawText(self, w, 600, "Keyboard and Mouse");
        // Cursor heights sit 8 pixels below their label's: the text at 400 has its cursor at 408.
        DrawCursor(self, w + 80, {408, 508, 608});
    } else if (SlotIs(self, var::screen, 3)) {
        DrawText(self, w, 100, "Select Colours");
        DrawPreview(self, w - 80, 200, var::colorOut1);
        DrawPreview(self, w - 80, 400, var::colorOut2);
        DrawSliders(self, w, 200, var::hval, var::sval, var::vval, var::colorOut1);
        DrawSliders(self, w, 400, var::hval2, var::sval2, var::vval2, var::colorOut2);
        DrawCursor(self, w + 180, {208, 228, 248, 408, 428, 448});
    } else if (SlotIs(self, var::screen, 4)) {
        DrawText(self, w, 100, "Select Computer Difficulty");
        const char* const rows[5] = {"Foolish", "Easy", "Normal", "Duel", "Master"};
        // Labels are 50 pixels apart, so row 4 is drawn at 500 and its cursor at 508. The order is
        // that of `levels` in the step event.
        for (int32_t r = 0; r < 5; ++r) DrawText(self, w, 300 + 50 * r, rows[r]);
        DrawCursor(self, w + 80, {308, 358, 408, 458, 508});
    } else if (SlotIs(self, var::screen, 5)) {
        DrawText(self, w, 100, "Select Stage");
        const char* const rows[6] = {"Random", "Mountains", "Field", "Waterfall", "Temple", "Arena"};
        for (int32_t r = 0; r < 6; ++r) DrawText(self, w, 300 + 50 * r, rows[r]);
        DrawCursor(self, w + 80, {308, 358, 408, 458, 508, 558});
    }
    return result;
}

}  // namespace menu
