// The code entries this area writes.
#include "game/entry_binding.h"
#include "game/fighter/fighter.h"
#include "game/script_ids.h"

namespace {
// Pairs the code ids of the fighter's events, its scripts and the spawn record's events with the
// native functions that run them, as the list handed out to the rest of the game. Alarm ids are
// consecutive: alarm 11 is 139 + 11 = 150, directly below the step's 151, so the range has no room
// for another alarm.
const EntryBinding kFighterRows[] = {
    {fighter_code::create, &Fighter_Create},
    {fighter_code::alarm0 + 0, &Fighter_Alarm0},
    {fighter_code::alarm0 + 1, &Fighter_Alarm1},
    {fighter_code::alarm0 + 2, &Fighter_Alarm2},
    {fighter_code::alarm0 + 3, &Fighter_Alarm3},
    {fighter_code::alarm0 + 4, &Fighter_Alarm4},
    {fighter_code::alarm0 + 5, &Fighter_Alarm5},
    {fighter_code::alarm0 + 6, &Fighter_Alarm6},
    {fighter_code::alarm0 + 7, &Fighter_Alarm7},
    {fighter_code::alarm0 + 8, &Fighter_Alarm8},
    {fighter_code::alarm0 + 9, &Fighter_Alarm9},
    {fighter_code::alarm0 + 10, &Fighter_Alarm10},
    {fighter_code::alarm0 + 11, &Fighter_Alarm11},
    {fighter_code::step, &Fighter_Step},
    {fighter_code::draw, &Fighter_Draw},
    {fighter_code::draw_end, &Fighter_Draw73},
    {fighter_code::key_v, &Fighter_KeyPress86},
    {script_id::scr_mouse, &Fighter_ScrMouse},
    {script_id::scr_dodge, &Fighter_ScrDodge},
    {script_id::scr_shove, &Fighter_ScrShove},
    {fighter_code::spawner_create, &Spawner_Create},
    {fighter_code::spawner_room_start, &Spawner_RoomStart},
};
}  // namespace

// The rows have static storage, so they outlive this call.
EntryList Game_FighterEntries() { return MakeEntryList(kFighterRows); }
