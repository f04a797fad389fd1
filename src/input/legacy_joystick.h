// The two legacy joysticks: what the joystick_ built-ins read and the
// step's joystick pass, which raises the joystick mouse events (16-19 and
// 21-28 for the first, 31-34 and 36-43 for the second) for objects that
// have them. A joystick argument of 2 names the second, any other value the
// first.
#pragma once

#include <cstdint>

#include "os/desktop/input_devices.h"

// False when the joystick does not answer.
bool LegacyJoystick_Read(int32_t joystick, OSLegacyJoystick* out);
// A numeric-keypad code: 101 centred (or no joystick), 103 to 105 the
// upper row, 97 to 99 the lower one.
int32_t LegacyJoystick_Direction(int32_t joystick);

// The step's pass (off with -nodirectinput); the devices are probed again
// after a device change.
void HandleJoystick();
void LegacyJoystick_RequestDetect();
// Back to the first pass of a run.
void LegacyJoystick_Reset();
