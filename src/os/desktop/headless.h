// A headless run has no desktop: its displays, input, clipboard, gamepads and
// sound output answer as SDL's offscreen driver with no device attached does,
// without loading SDL. Only its offscreen GL device, started when the game
// first needs pixels, loads SDL. Set by the start-up before anything starts.
#pragma once

void OS_SetHeadless(bool headless);
bool OS_Headless();
