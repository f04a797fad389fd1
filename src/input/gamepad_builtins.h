// The "Gamepad.." family: registers the 21 gamepad built-ins, then loads the
// built-in mappings, "gamecontrollerdb.txt" and SDL_GAMECONTROLLERCONFIG.
#pragma once

void Gamepad_RegisterFunctions();
