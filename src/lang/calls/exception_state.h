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

JSExceptionState& JS_Exception();
// No exception pending; the thrown value released.
void JS_ExceptionReset();
