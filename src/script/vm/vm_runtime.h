// The object runtime's side of the interpreter. Byte code of a game whose
// header turns the object runtime on may use forms that convert and throw as
// the object model does (operator modes, object scopes, calls of function
// values, with over an object); the object layer, which sits above this one,
// supplies their handlers here. The loop tests the unwinding flag only after
// those instructions and after calls, and enters a catch or finally block of
// a try statement in the frame the handler search chose.
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"

class CCode;
struct CInstance;
struct CInstanceBase;
struct VMExecFrame;
struct VMInsn;

// One active try statement of a call level; -1 positions mean no block.
// Positions are byte offsets into the code buffer.
struct TryRecord {
    TryRecord* next;
    int32_t catchPosition;
    int32_t finallyPosition;
};

// What a call of a function value asks of the loop.
struct VMCallPlan {
    enum Action { DONE, ENTER, ENDED } action = ENDED;
    uint8_t* sp = nullptr;  // DONE: the new stack pointer; ENTER: the arguments
    int32_t argc = 0;
    CCode* code = nullptr;
    CInstanceBase* locals = nullptr;  // null: the code runs without one
    bool localsGiven = false;
    CInstance* self = nullptr;
    RValue firstSlot = RValue_MakeUndefined();  // the arguments object, or undefined
};

struct VMRuntimeHooks {
    // Every object-runtime instruction but calls of values: answers the new
    // stack pointer, or null when the activation must end (VM_Error, or an
    // exception nothing handles).
    uint8_t* (*op)(const VMInsn& in, uint8_t* sp, VMExecFrame* frame) = nullptr;
    // A call of a value: makes its plan in `room` (placement), so the ways
    // of the call end in tail calls and the caller makes nothing.
    void (*callValue)(void* room, const VMInsn& in, uint8_t* sp, VMExecFrame* frame) = nullptr;
    // The exception state: set while a thrown value unwinds to its handler.
    bool* unwinding = nullptr;
    void* const* handlerFrame = nullptr;
    const RValue* thrown = nullptr;
};
void VM_SetRuntimeHooks(const VMRuntimeHooks& hooks);
const VMRuntimeHooks& VM_RuntimeHooks();  // [for tests]

// The frame walk of the handler search. The current level's try records live
// in the frame; a popped level's try records and with-blocks go with it.
TryRecord** VM_CurrentTryStack();  // null outside the interpreter
TryRecord* VM_FrameTryRecords(VMExecFrame* frame);
// The try records of the frame's current level or, where it has none, of the
// nearest level out that has some, in one walk of the call records; null
// when no level has any.
TryRecord* VM_InnermostTryRecords(VMExecFrame* frame);
int32_t VM_FrameCallDepth(VMExecFrame* frame);
VMExecFrame* VM_OuterFrame(VMExecFrame* frame);
void VM_PopCallForUnwind(VMExecFrame* frame);
void VM_SetHandlerPosition(VMExecFrame* frame, int32_t bytePosition);
// The running level's locals object: null when no frame runs or no
// give-back hook is installed. Whoever keeps it marks the object itself:
// the level gives it back through the hook, which decides.
CInstanceBase* VM_RunningLocals();

// Makes `needed` bytes of room below sp in the frame's block; answers the
// moved stack pointer (pointers into the block move by the same amount).
uint8_t* VM_EnsureRoom(VMExecFrame* frame, uint8_t* sp, int64_t needed);

// A run of a code entry with the caller's locals and, in the object runtime,
// the value locals slot 0 takes (the arguments object).
void VM_ExecCodeWith(CCode* entry, CInstance* self, CInstance* other, RValue* result, CInstanceBase* locals,
                     int32_t argc, const RValue* args, const RValue* firstSlot);
