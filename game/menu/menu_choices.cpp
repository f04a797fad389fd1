// The stage, difficulty and rounds pages: the choices the match start hands
// on, and the rounds page's confirmation that arms it.
#include <string>

#include "game/duel_assets.h"
#include "game/menu/menu_calls.h"
#include "game/menu/menu_draw.h"
#include "game/menu/menu_pages.h"
#include "game/native.h"
#include "game/vars.h"

namespace menu {

namespace {

// `up` before `down`, with the move sound; then the wrap over 0..last.
void Cursor(CInstance* self, int32_t slot, double last)
{
    // The wrap below runs on every step, not just after a move. With last 8, going up from 0 gives
    // -1 and then 8, and going down from 8 gives 9 and then 0. A row left beyond a smaller last is
    // also caught: 2 with last 1 becomes 0.
    if (Input(self, var::up)) {
        SetReal(self, slot, Real(self, slot) - 1);
        PlayMenuSound(self, asset::s_ui2);
    } else if (Input(self, var::down)) {
        SetReal(self, slot, Real(self, slot) + 1);
        PlayMenuSound(self, asset::s_ui2);
    }
    if (Above(Real(self, slot), last)) SetReal(self, slot, 0);
    else if (Below(Real(self, slot), 0)) SetReal(self, slot, last);
}

void Marker(CInstance* self, int32_t slot, int32_t rows, double x)
{
    // Draws the marker beside the row the slot holds, 8 below that row's text: row 2 has its text
    // at 400 and its marker at 408.
    for (int32_t r = 0; r < rows; ++r)
        if (SlotIs(self, slot, r)) DrawSprite(self, asset::spr_ui, 0, x, 308 + 50 * r);
}

// Indexed by the row on the page, which runs opposite to the stored difficulty: row 0 stores 4 and
// row 4 stores 0.
const char* const kDifficultyNames[5] = {"Foolish", "Easy", "Normal", "Duel", "Master"};

}  // namespace

void Stage_Step(CInstance* self)
{
    Cursor(self, var::stageselect, 8);
    if (Input(self, var::start)) {
        const double row = Real(self, var::stageselect);
        // Cursor has just brought the row into 0..8, so the index fits the nine stage words. The
        // word is an owned copy and is released once SetValue has made its own.
        RValue word = ArrayValue(self, var::stage, int32_t(row));
        SetValue(self, var::stagepick, word);
        RValue_Free(&word);
        // Game mode 1 goes straight to the rounds page, while mode 0 passes through the difficulty
        // page first.
        if (SlotIs(self, var::gamemode, 1)) ChangePage(self, kRounds, asset::s_ui);
        if (SlotIs(self, var::gamemode, 0)) ChangePage(self, kDifficulty, asset::s_ui);
    } else if (Input(self, var::back) && ChangePage(self, kSetup, asset::s_ui2)) {
        SetReal(self, var::player1ready, 0);
    }
}

void Difficulty_Step(CInstance* self)
{
    Cursor(self, var::difselect, 4);
    // Runs on each step, so difficulty follows the cursor without a confirmation; row 1 stores 3.
    for (int32_t r = 0; r <= 4; ++r)
        if (SlotIs(self, var::difselect, r)) SetReal(self, var::difficulty, 4 - r);
    if (Input(self, var::start)) ChangePage(self, kRounds, asset::s_ui);
    else if (Input(self, var::back)) ChangePage(self, kStage, asset::s_ui2);
}

void Rounds_Step(CInstance* self)
{
    // Row 2, Survival, can be reached only outside game mode 1, where the last row is 1.
    Cursor(self, var::roundmode, SlotIs(self, var::gamemode, 1) ? 1 : 2);
    if (SlotIs(self, var::roundmode, 1)) {
        if (Input(self, var::rightb)) SetReal(self, var::rounds, Real(self, var::rounds) + 1);
        else if (Input(self, var::leftb)) SetReal(self, var::rounds, Real(self, var::rounds) - 1);
        // The number of rounds stops at its ends and does not wrap: 51 goes back to 50, and 0 back
        // to 1.
        if (Below(Real(self, var::rounds), 1)) SetReal(self, var::rounds, 1);
        else if (Above(Real(self, var::rounds), 50)) SetReal(self, var::rounds, 50);
    }
    if (Input(self, var::start)) {
        SetAlarm(self, 0, 1);
        // The page is switched at once here, not through ChangePage and its eight-step wait.
        // Neither Menu3_Step nor Menu3_Draw73 has a branch for kStarting.
        SetReal(self, var::menu, kStarting);
        PlayMenuSound(self, asset::s_ui);
        if (SlotIs(self, var::roundmode, 2)) SetReal(self, var::endless, 1);
    } else if (Input(self, var::back)) {
        ChangePage(self, kDifficulty, asset::s_ui2);
    }
}

void Stage_Draw(CInstance* self)
{
    const double x = RoomWidth(self) / 2;
    DrawText(self, x, 100, "Select Stage");
    for (int32_t i = 0; i <= 8; ++i) {
        SetReal(self, var::i, i);
        RValue shown = ArrayValue(self, var::stage2, i);
        DrawText(self, x, 300 + 50 * i, TextOf(self, shown));
        RValue_Free(&shown);
    }
    // Leaves the instance's i at 9, the value a loop counting through 0..8 ends with.
    SetReal(self, var::i, 9);
    Marker(self, var::stageselect, 9, x + 80);
}

void Difficulty_Draw(CInstance* self)
{
    const double x = RoomWidth(self) / 2;
    DrawText(self, x, 100, "Select Computer Difficulty");
    for (int32_t r = 0; r < 5; ++r) DrawText(self, x, 300 + 50 * r, kDifficultyNames[r]);
    Marker(self, var::difselect, 5, x + 80);
}

void Rounds_Draw(CInstance* self)
{
    const double x = RoomWidth(self) / 2;
    DrawText(self, x, 100, "Select Rounds");
    DrawText(self, x, 300, "Infinite");
    DrawText(self, x, 350, "Rounds to win: " + TextOf(self, Slot(self, var::rounds)));
    if (SlotIs(self, var::gamemode, 0)) DrawText(self, x, 400, "Survival");
    // All three rows are tested although row 2 has no text in game mode 1; Cursor keeps roundmode
    // off that row in this mode.
    Marker(self, var::roundmode, 3, x + 100);
}

}  // namespace menu
