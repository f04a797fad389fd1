// The runner's reader of "options.ini": an IniFile whose section and key
// names are looked up ignoring letter case. Installed at start-up with the
// runner's options hook.
#pragma once

#include <cstddef>
#include <memory>

#include "runner/base/command_line.h"

// The largest options file read (1 MB): a larger one is refused with a line
// on the error console, and the runner starts with its defaults.
constexpr size_t OPTIONS_INI_MAX_BYTES = size_t(1) << 20;

std::unique_ptr<OptionsIniSource> OptionsIni_Open(const char* path);
void OptionsIni_Install();
