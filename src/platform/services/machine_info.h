// The questions a game asks about the machine, answered from Linux: the
// system version, the user's language and country, the screen's dots per
// inch, the network state, the machine identifier, the display adapters (as
// a ds map or as a compact text), the processor and memory figures and the
// window focus. The facts come through os/system_info.h (injectable) and the
// graphics device's adapter table.
#pragma once

#include <cstdint>

// Kernel major × 65536 + minor (uname), else the distribution's VERSION_ID
// from /etc/os-release alike; -1 when neither answers.
double Win32_GetOSVersion();
// Constant text: the language of the user's locale as the language table
// names it, "--" when the table has none.
const char* Win32_GetLanguageCode();
// New memory-manager text: the country of the user's locale ("" when none).
char* Win32_GetRegionCode();
// Whole dots per inch of the first screen; 96 when no screen can be asked.
double Win32_GetDPIX();
double Win32_GetDPIY();
bool Win32_IsNetworkConnected();
// *out becomes a new memory-manager text: /etc/machine-id, or "NOT SUPPORTED".
void Win32_GetMachineGuid(char** out);
// A new ds map describing every display adapter of the graphics device.
int32_t Win32_GetVideoAdapterInfo();
// A new C-heap text (free it with free): the "cpu", "cpuN", "w64", "phyM",
// "ldM" and "mon" members of a JSON object, each followed by a comma.
char* Win32_GetSystemInfoText();
// Physical cores and logical processors; both left as they are when the
// system says nothing.
void Win32_GetProcessorCounts(int* cores, int* logical);
const char* Win32_GetPlayerName();  // "player"
int32_t Win32_NoDevice();           // -1
// The game window holds the keyboard focus (or the focus override says so).
bool Win32_WindowHasFocus();
