// The Steam overlay, persona names and screenshots. The overlay-showing flag
// follows the library's notices; a persona name the library knows is posted
// at once as "user_persona_name", one it must fetch first is posted when its
// persona notice arrives (one pending id per user). Screenshots are taken
// over from the client: its key only raises a flag the script asks for, and
// the script hands files back to the user's library. Reached only while the
// glue is initialised.
#pragma once

#include <cstdint>
#include <string>

void Steam_Friends_Init();
void Steam_Friends_Shutdown();
void Steam_Screenshots_Init();
void Steam_Screenshots_Shutdown();

// Overlay dialogs by index: "Friends", "Community", "Players", "Settings",
// "OfficialGameGroup", "Achievements".
constexpr int kSteamOverlayDialogCount = 6;

double Steam_IsOverlayEnabled();
double Steam_IsOverlayActivated();
// 0 for an index outside the dialogs, without calling the library.
double Steam_ActivateOverlay(int32_t dialog);
double Steam_ActivateOverlayBrowser(const char* url);
double Steam_ActivateOverlayStore(int32_t app_id);
double Steam_ActivateOverlayUser(const char* dialog, uint64_t user);
// "Unknown" without the friends interface.
std::string Steam_GetPersonaName();
// A request id; the name arrives as "user_persona_name" under that id.
double Steam_GetUserPersonaName(uint64_t user);
// 1 once per request of the user, else 0.
double Steam_IsScreenshotRequested();
// The library's handle for the file (save area first, then the game's
// folder), -1 when the file is in neither.
double Steam_SendScreenshot(const char* name, int32_t width, int32_t height);
