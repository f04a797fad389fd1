// The interpreter's object-runtime instructions and its link to the object
// model: operators with the runtime's conversions, comparisons, object and
// scope-chain variables, deletes, with over an object value and calls of
// function values. Reference and type errors are thrown as script
// exceptions; the interpreter then unwinds to the try statement that handles
// them. JS_InstallInterpreter registers all of it both ways: these handlers
// into the interpreter, the interpreter's frames into the object model's seam
// and the try stack source.
#pragma once

#include <cstdint>

#include "script/vm/vm_runtime.h"

// One object-runtime instruction (see script/vm_runtime.h).
uint8_t* JS_InterpreterOp(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
void JS_InterpreterCallValue(void* room, const VMInsn& in, uint8_t* sp, VMExecFrame* frame);

void JS_InstallInterpreter();
void JS_ResetInterpreterLink();
