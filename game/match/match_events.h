// The match's code entries: the controller's events, one family a unit, and
// the pause screen's.
#pragma once

#include "core/values/rvalue.h"

struct CInstance;

namespace match {

// Code ids of the entries.
inline constexpr int32_t kPauseCreate = 41, kPauseAlarm0 = 42, kPauseStep = 43, kPauseEndStep = 44,
                         kPauseRoomEnd = 45, kPauseDraw = 46, kPauseDrawGui = 47;
inline constexpr int32_t kCreate = 81, kDestroy = 82, kAlarm0 = 83, kAlarm1 = 84, kAlarm2 = 85, kAlarm3 = 86,
                         kAlarm4 = 87, kStep = 88, kKeyPress17 = 89, kRoomStart = 90, kRoomEnd = 91, kDraw = 92,
                         kDrawEnd = 93;

#define MATCH_ENTRY(name) RValue* name(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)

// Defaults, uniform handles and the custom pictures (controller.cpp).
MATCH_ENTRY(ControllerCreate);
MATCH_ENTRY(ControllerDestroy);
// Stage set-up (stage_setup.cpp).
MATCH_ENTRY(ControllerRoomStart);
// Ambience, music, reflection hand-over, room end (ambience.cpp).
MATCH_ENTRY(ControllerAlarm1);
MATCH_ENTRY(ControllerAlarm2);
MATCH_ENTRY(ControllerAlarm3);
MATCH_ENTRY(ControllerRoomEnd);
// Rounds, scores, end menu, pause and exit (round_flow.cpp).
MATCH_ENTRY(ControllerStep);
MATCH_ENTRY(ControllerAlarm0);
// Survival opponents (survival.cpp).
MATCH_ENTRY(ControllerAlarm4);
// Score display and water reflection (score_display.cpp).
MATCH_ENTRY(ControllerDrawEnd);
MATCH_ENTRY(ControllerDraw);
MATCH_ENTRY(ControllerKeyPress17);
// The pause screen (pause_screen.cpp).
MATCH_ENTRY(PauseCreate);
MATCH_ENTRY(PauseAlarm0);
MATCH_ENTRY(PauseStep);
MATCH_ENTRY(PauseEndStep);
MATCH_ENTRY(PauseRoomEnd);
MATCH_ENTRY(PauseDraw);
MATCH_ENTRY(PauseDrawGui);

}  // namespace match
