// The interpreter's out-of-line handlers: the typed operators, conversion,
// comparison, dup and popz. Each takes the decoded instruction and the stack
// pointer and answers the new stack pointer, or null when VM_Error ended the
// activation.
#pragma once

#include <cstdint>

#include "script/vm/vm.h"
#include "script/vm/vm_program.h"

uint8_t* VMOp_Binary(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
uint8_t* VMOp_Neg(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
uint8_t* VMOp_Not(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
uint8_t* VMOp_Conv(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
uint8_t* VMOp_Set(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
uint8_t* VMOp_Dup(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
uint8_t* VMOp_DupSwap(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
uint8_t* VMOp_PopZ(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);

// The one double-to-integer conversion: truncation toward zero, the type's
// minimum for NaN and values outside its range.
int32_t VM_DoubleToInt32(double d);
int64_t VM_DoubleToInt64(double d);

// Releases the references a stack item of `type` holds (string, variable).
void VM_ReleaseItem(uint32_t type, uint8_t* item);
