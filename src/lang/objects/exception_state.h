// The object runtime's pending exception: process-wide state that a throw
// sets and every caller passes up until a catch ends it (@@finish_catch@@).
#pragma once

#include "core/values/rvalue.h"

struct VMExecFrame;
struct VMCallSave;

struct JSExceptionState {
    bool pending = false;
    // A handler was chosen and the interpreter unwinds to it; calls answer 2.
    bool unwinding = false;
    RValue thrown = RValue_MakeUndefined();
    VMCallSave* handlerCallSave = nullptr;
    void* handlerFrame = nullptr;  // the interpreter frame chosen to handle it
};

// Read after every native call: in line, no call.
extern JSExceptionState g_js_exception;
inline JSExceptionState& JS_Exception() { return g_js_exception; }
// No exception pending; the thrown value released.
void JS_ExceptionReset();

// Code run apart from the code it interrupts (the debugger's watch code
// while it holds the game) has an exception state of its own: the
// interrupted code's (a value its finally block passes on) is set aside
// until the run ends, and a throw in the run searches the run's own frames
// only; one they do not handle is reported and ends the run. The frames
// from the interrupted one outwards stay as they were.
struct JSApartRun {
    JSExceptionState interrupted;
    VMExecFrame* interruptedFrame = nullptr;  // null when no code was running
    JSApartRun* outer = nullptr;
};
void JS_BeginApartRun(JSApartRun* run);
void JS_EndApartRun(JSApartRun* run);
// The innermost run under way, null when none (its outer ones follow).
JSApartRun* JS_InnermostApartRun();
