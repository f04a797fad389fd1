// The pad back end over the window system's controllers: slots 0-3 are
// standard controllers in the 16-button, 4-axis layout; slots 4-11 generic
// joysticks, presented raw (buttons, then four slots per hat, then axes) or
// through their hardware mapping. Installs itself as the gamepad hooks.
#pragma once

#include <cstdint>

struct OSJoystickReading;
struct GamepadMapping;
class CGamepad;

// Starts the controller subsystems and builds the pad array (12 slots, or
// 4 with `standard_only`); the first scan follows.
void GamepadBackend_Start(bool standard_only);
void GamepadBackend_Stop();
// Hands a mapping line to the controller database (kept until the pads start).
void GamepadBackend_AddMapping(const char* line);
// A device came or went: the next poll scans first.
void GamepadBackend_DevicesChanged();

// One generic reading into a pad, raw or through a mapping (null: raw).
void GamepadBackend_ApplyGeneric(CGamepad* pad, const OSJoystickReading& reading, const GamepadMapping* mapping);
