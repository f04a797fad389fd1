// The platform family of script-visible built-ins (os_*, url_open,
// get_timer, window_has_focus, kxg_player_*, the Vandu_ older names ...),
// its named constants and its read-only built-in variables (os_type,
// os_version, browser_width ...). The many built-ins with a fixed answer
// are one table walked by the registration loop.
#pragma once

#include "core/values/builtin_function.h"

// Empties the achievement queue and loads it from the player's cache file,
// registers the purchase built-ins, marks the achievement service
// unavailable, registers the family's built-ins (the console, matchmaking
// and video names last), then the script runtime's own.
void InitVanduFunctions();
// The os_, device_, browser_, achievement_, asset_, ds_type_ and fb_login_
// constants (os_psp only for first-generation game data).
void Vandu_RegisterConstants();
// Hands the accessors of os_type, os_device, os_version, os_browser,
// browser_width and browser_height to the variable registry.
void Vandu_RegisterVariables();

// The built-ins that answer a fixed value (after converting an argument
// when the row says so).
struct FixedBuiltin;
const FixedBuiltin* Platform_FixedBuiltins(int* count);  // [for tests]

// The routines behind the computed built-ins, for native callers.
void F_UrlOpen(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_KxgPlayerRun(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
