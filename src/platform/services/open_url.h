// Handing an address or a document to the user's browser. Only http and
// https addresses and files inside the game's own folder are opened; a text
// that starts with '-' is refused. The desktop's handler ("xdg-open") is
// started with the address as its one argument, never through a shell.
#pragma once

#include <string>

// 0 when the handler was started, 1 on refusal or failure (a log line and
// the runtime error "Could not launch openUrl").
double Win32_OpenURL(const char* utf8);

// Backslashes become '/', and every doubled slash not preceded by ':'
// loses one slash, so a scheme's "//" survives.
std::string Platform_NormaliseUrl(const char* text);
// Whether the policy above admits the normalised text.
bool Platform_UrlAllowed(const std::string& url);

// What starts the handler (tests record instead); null restores the desktop's.
using UrlSpawner = bool (*)(const std::string& url);
void Platform_SetUrlSpawner(UrlSpawner spawner);
