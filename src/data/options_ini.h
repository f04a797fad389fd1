// The runner's reader of "options.ini": an IniFile whose section and key
// names are looked up ignoring letter case. Installed at start-up with the
// runner's options hook.
#pragma once

#include <memory>

#include "runner/loop/command_line.h"

std::unique_ptr<OptionsIniSource> OptionsIni_Open(const char* path);
void OptionsIni_Install();
