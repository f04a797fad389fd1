// The script-visible view of the code frame chain (core/code_frame.h).
#pragma once

#include "core/values/builtin_function.h"

// debug_get_callstack: an array of one row, one string per frame from the
// innermost outward ("name:line+1", or the bare name for a frame without a
// line), then a Real 0.
void F_DebugGetCallstack(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
