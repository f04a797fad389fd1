// The code entries this area writes.
#include "game/entry_binding.h"
#include "game/match/match_events.h"

namespace {

using namespace match;

// Pairs each of the match's code ids with the native function that runs for it and hands the pairs
// over as one list. A new event needs its id and declaration in match_events.h and then a row
// here, or its function isn't bound.
const EntryBinding kMatchRows[] = {
    {kPauseCreate, &PauseCreate},
    {kPauseAlarm0, &PauseAlarm0},
    {kPauseStep, &PauseStep},
    {kPauseEndStep, &PauseEndStep},
    {kPauseRoomEnd, &PauseRoomEnd},
    {kPauseDraw, &PauseDraw},
    {kPauseDrawGui, &PauseDrawGui},
    {kCreate, &ControllerCreate},
    {kDestroy, &ControllerDestroy},
    {kAlarm0, &ControllerAlarm0},
    {kAlarm1, &ControllerAlarm1},
    {kAlarm2, &ControllerAlarm2},
    {kAlarm3, &ControllerAlarm3},
    {kAlarm4, &ControllerAlarm4},
    {kStep, &ControllerStep},
    {kKeyPress17, &ControllerKeyPress17},
    {kRoomStart, &ControllerRoomStart},
    {kRoomEnd, &ControllerRoomEnd},
    {kDraw, &ControllerDraw},
    {kDrawEnd, &ControllerDrawEnd},
};

}  // namespace

EntryList Game_MatchEntries() { return MakeEntryList(kMatchRows); }
