// The interpreter's variable handlers: push.v and pop into every scope the
// game's byte code names (self, other, object indexes and instance ids, all,
// global, built-in, local, local-or-self, arguments and none), whole
// variables or array elements, with the error texts of failed reads and
// stores; the fast pop into a local and the pop.e stack rearrangement.
// Each answers the new stack pointer, or null when VM_Error ended the run.
#pragma once

#include <cstdint>

#include "script/vm/vm.h"
#include "script/vm/vm_program.h"

uint8_t* VMOp_PushVar(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
uint8_t* VMOp_PopVar(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
// push.v and pop.v.v of self's built-in variable `id` (scope in the word,
// no index, a variable popped): the two above without the decoding.
uint8_t* VMOp_PushSelfBuiltin(int32_t id, uint8_t* sp, VMExecFrame* frame);
uint8_t* VMOp_PopSelfBuiltin(int32_t id, uint8_t* sp, VMExecFrame* frame);
// pop.v.v of the value item at `item` into built-in `id` of `target`, the
// instance the stack's `scope` named (no index): answers the stack past the
// value.
uint8_t* VMOp_PopBuiltinOf(CInstance* target, int32_t scope, int32_t id, uint8_t* item, VMExecFrame* frame);
// pop.v.v into a local named in the word, without an index.
uint8_t* VMOp_PopLocal(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
// The top item of the second type sinks under four times the word's low
// byte; then the stack rises by four times bits 8-15.
uint8_t* VMOp_PopSwap(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);
