// scr_flaw: the tuning of a computer fighter by its difficulty level.
#include "game/ai/ai_scripts.h"

#include "game/ai/ai_values.h"
#include "game/native.h"
#include "game/script_ids.h"
#include "game/tables.h"
#include "game/vars.h"

namespace {

// Compared exactly in Set, so no real column may use this number.
constexpr double kKeep = -1e9;  // a column the level leaves at its Create value

// The rows below fill these fields by position, so a field added or moved here needs the same
// change in each row.
struct Level {
    double flaw;
    double movedelay;
    double hue, saturation, value;
    double trackcap, trackcap2, positioncap, parrycap, defensecap, attackcap;
    double dodgechance, shovechance, attackdelaycap, counterchance;
};

// "Foolish" to "Master", tested in this order.
const Level kLevels[] = {
    {4, 128, 64, 47, 110, 30, 24, 20, 50, 60, 100, 5, 5, 60, 0},
    {3, 64, 67, 122, 110, 12, 12, 20, 65, 36, 50, 5, 5, 20, 5},
    {2, 32, 28, 119, 110, 6, 1, 16, 55, 28, 40, 8, 8, 8, kKeep},
    {1, 16, 5, 140, 110, 2, 4, 12, 32, 22, 25, 10, 10, 4, 25},
    {0, kKeep, 31, 150, 140, 1, 2, 8, 40, 10, 4, 35, 15, 2, 50},
};

// Must match the table's order, or ApplyLevel calls another built-in with the colour's three
// numbers.
constexpr int32_t kMakeColourHsv = 0;  // built-in table position

void Set(CInstance* self, int32_t slot, double value)
{
    if (value != kKeep) ai::SetReal(self, slot, value);
}

void ApplyLevel(CInstance* self, CInstance* other, const Level& level)
{
    Set(self, var::movedelay, level.movedelay);
    // The three arguments are plain reals and need no release; the result is copied into the slot
    // and then released.
    RValue h = RValue_MakeReal(level.hue), s = RValue_MakeReal(level.saturation), v = RValue_MakeReal(level.value);
    RValue colour = RValue_MakeUndefined();
    Game_Call(self, other, &colour, Game_Builtin(kMakeColourHsv), {&h, &s, &v});
    ai::Copy(self, var::colorOut, colour);
    RValue_Free(&colour);
    // The rates start below zero, so each decision scr_ai times by them is due on its first step;
    // after that the caps set the pace.
    Set(self, var::trackrate, -1);
    Set(self, var::trackcap, level.trackcap);
    Set(self, var::trackrate2, -1);
    Set(self, var::trackcap2, level.trackcap2);
    Set(self, var::positionrate, -1);
    Set(self, var::positioncap, level.positioncap);
    Set(self, var::parryrate, -1);
    Set(self, var::parrycap, level.parrycap);
    Set(self, var::defenserate, -1);
    Set(self, var::defensecap, level.defensecap);
    Set(self, var::attackrate, -1);
    Set(self, var::attackcap, level.attackcap);
    Set(self, var::dodgechance, level.dodgechance);
    Set(self, var::shovechance, level.shovechance);
    Set(self, var::attackdelaycap, level.attackdelaycap);
    Set(self, var::counterchance, level.counterchance);
}

}  // namespace

RValue* Ai_ScrFlaw(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[script_id::scr_flaw]);
    if (result != nullptr) Game_ScriptResultStart(result);
    const RValue& flaw = ai::Get(self, var::flaw);
    // Without this test Num would read an unset flaw as 0 and apply the last row, the strongest
    // level.
    if (!ai::IsNumber(flaw)) return result;
    // At most one row applies: flaw 3 takes movedelay 64 and trackcap 12, while a value without a
    // row, such as 5, changes nothing.
    for (const Level& level : kLevels)
        if (Game_RealEqual(ai::Num(flaw), level.flaw)) {
            ApplyLevel(self, other, level);
            break;
        }
    return result;
}
