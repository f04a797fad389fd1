// The script-visible audio_* built-ins of the "Sound.." family, registered in
// order with their argument counts after the legacy sound, CD and
// MCI_command rows (builtins_legacy.h). Each fetches its arguments, calls the
// engine routine and sets the result.
#pragma once

void Audio_RegisterBuiltins();
