// The legacy sound_* built-ins, the cd_* built-ins and MCI_command, in their
// order; registered just before the audio_* built-ins.
#pragma once

void Legacy_RegisterBuiltins();
// Forgets that MCI_command was logged (tests, restarts).
void Legacy_ResetBuiltins();
