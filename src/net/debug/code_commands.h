// The debugger's code commands: breakpoints (command 9) and watches
// (command 10), and the watch code that serves both watches and breakpoint
// conditions. Code from the network is untrusted: it is patched only at
// word-aligned places inside it, then checked by the interpreter's
// preparation, and it runs under an instruction budget.
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"

struct IBuffer;
struct VMBuffer;
class DebugRequest;

// Command 9: the request positioned after its header.
void Debug_SetBreakpoints(DebugRequest& request);
// Command 10's body.
void Debug_EvaluateWatches(IBuffer* reply, DebugRequest& request);
// One watch-code block read from the request; "Unable to evaluate" when it
// is malformed, fails or passes its budget (`failed` then set).
RValue Debug_EvaluateWatchCode(DebugRequest& request, bool* failed = nullptr);
// Runs prepared watch code in the held frame (or on a stand-in instance).
void Debug_RunWatchCode(const char* name, VMBuffer* code, RValue* out, bool* failed = nullptr);
// The interpreter's condition service of a breakpoint.
double Debug_EvaluateCondition(const uint8_t* code, int32_t length, bool* errorRaised);
// Forgets the breakpoints and the conditions they keep.
void Debug_ForgetBreakpoints();
