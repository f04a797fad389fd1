// show_debug_message's body, which the game's native code also calls
// directly: a value's text on the output console, long texts in pieces.
#pragma once

#include "core/values/rvalue.h"

void Debug_PrintMessage(const RValue* value);
