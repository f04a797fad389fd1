// Saving the screen: the whole back buffer of the current render target as
// a PNG file in the save area (names outside it are refused there, missing
// folders are made).
#pragma once

// An empty or missing name is reported (not fatal); a failed read writes
// nothing.
void Command_SaveScreenshot(const char* name);
