// The match start: two persistent spawn records and the match controller take
// the menu's choices, then the game moves on to the duel room.
#include "game/duel_assets.h"
#include "game/menu/menu_calls.h"
#include "game/menu/menu_frame.h"
#include "game/native.h"
#include "game/tables.h"
#include "game/vars.h"
#include "runner/instances/instance.h"

namespace menu {

namespace {

// Turns the finished menu choices into the objects a match needs. `Menu3_Alarm0` first computes
// both colours, then builds the record for side 1, rolls random looks if player 2 is the computer,
// builds the record for side 2, fills the controller and changes room. The data is copied slot by
// slot from the menu instance, so a choice has to be final before the record that copies it is
// made.
constexpr int32_t kImageXscaleVar = 5;

// `instance_create` yields the new id as a real, which is cut to an integer and looked up. The
// lookup can give null, so callers test the pointer before using it.
CInstance* CreateStartObject(CInstance* self, double x, double y, int32_t object)
{
    const Arg ax(x), ay(y), o(object);
    return Instance_Find(int32_t(CallReal(self, "instance_create", {&ax, &ay, &o})));
}

// Only the target may be null, in which case nothing is copied; `from` must be a live instance.
void CopyBetween(CInstance* to, int32_t to_slot, CInstance* from, int32_t from_slot)
{
    if (to != nullptr) SetValue(to, to_slot, Slot(from, from_slot));
}

// Picks 0 or 1 when `count` is 2; any other count picks from 0, 1 and 2.
double ChooseStart(CInstance* self, int32_t count)
{
    const Arg a(0.0), b(1), c(2);
    return count == 2 ? CallReal(self, "choose", {&a, &b}) : CallReal(self, "choose", {&a, &b, &c});
}

// One side's spawn record, its fields in the order the fighter reads them.
void MakeRecord(CInstance* self, double x, int side)
{
    const bool first = side == 1;
    CInstance* record = CreateStartObject(self, x, 134, asset::obj_pspawner);
    if (record == nullptr) return;
    CopyBetween(record, var::hold, self, first ? var::p1held : var::p2held);
    CopyBetween(record, var::pad_num, self, first ? var::player1 : var::player2);
    // Both records get the menu's `player1`, while `pad_num` above holds the side's own control.
    CopyBetween(record, var::player1, self, var::player1);
    CopyBetween(record, var::colorOut, self, first ? var::colorOut1 : var::colorOut2);
    // A scale of -1 mirrors the sprite, so the record at x 196 faces the one at x 80.
    SetBuiltinReal(record, kImageXscaleVar, first ? 1 : -1);
    // The difficulty travels as `flaw`, and only on the second side.
    if (!first) CopyBetween(record, var::flaw, self, var::difficulty);
    CopyBetween(record, var::hat, self, first ? var::hat1 : var::hat2);
    CopyBetween(record, var::hak, self, first ? var::hak1 : var::hak2);
    CopyBetween(record, var::robe, self, first ? var::robe1 : var::robe2);
    const int32_t hair = first ? var::hair1 : var::hair2;
    // The menu keeps hair as a number and the record takes a word: 2 becomes "topknot". A number
    // outside 0..2 leaves the record's `hair` as its creation set it.
    const char* const words[3] = {"short", "long", "topknot"};
    for (int32_t h = 0; h < 3; ++h)
        if (SlotIs(self, hair, h)) {
            SetText(record, var::hair, words[h]);
            break;
        }
}

}  // namespace

RValue* Menu3_Alarm0(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[kMenu3Alarm0]);
    {
        const Arg h(Real(self, var::hval)), s(Real(self, var::sval)), v(Real(self, var::vval));
        SetReal(self, var::colorOut1, CallReal(self, "make_color_hsv", {&h, &s, &v}));
    }
    {
        const Arg h(Real(self, var::hval2)), s(Real(self, var::sval2)), v(Real(self, var::vval2));
        SetReal(self, var::colorOut2, CallReal(self, "make_color_hsv", {&h, &s, &v}));
    }
    MakeRecord(self, 80, 1);
    // The roll has to come before the second `MakeRecord`, which copies these slots. It replaces
    // whatever looks the menu held for side 2.
    if (SlotIsText(self, var::player2, "ai")) {
        SetReal(self, var::hat2, ChooseStart(self, 2));
        SetReal(self, var::hak2, ChooseStart(self, 2));
        SetReal(self, var::robe2, ChooseStart(self, 2));
        SetReal(self, var::hair2, ChooseStart(self, 3));
    }
    MakeRecord(self, 196, 2);

    CInstance* controller = CreateStartObject(self, 0, 0, asset::obj_controller);
    if (controller != nullptr) {
        CopyBetween(controller, var::player1, self, var::player1);
        CopyBetween(controller, var::player2, self, var::player2);
        CopyBetween(controller, var::gamemode, self, var::gamemode);
        CopyBetween(controller, var::stagepick, self, var::stagepick);
        CopyBetween(controller, var::endless, self, var::endless);
        // With `roundmode` 1 the menu's `rounds` is the score to win: a choice of 5 gives
        // `winscore` 5, with `rounds` starting at 0 and `maxrounds` at 100. In other modes these
        // three stay as the controller's creation set them.
        if (SlotIs(self, var::roundmode, 1)) {
            SetReal(controller, var::rounds, 0);
            SetReal(controller, var::maxrounds, 100);
            CopyBetween(controller, var::winscore, self, var::rounds);
        }
        CopyBetween(controller, var::custombg, self, var::custombg);
        CopyBetween(controller, var::custombgf, self, var::custombgf);
    }
    CallVoid(self, "room_goto_next");
    return result;
}

}  // namespace menu
