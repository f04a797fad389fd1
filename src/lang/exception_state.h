// The object runtime's pending exception: process-wide state that a throw
// sets and every caller passes up until a catch ends it (@@finish_catch@@).
#pragma once

#include "core/rvalue.h"

struct JSExceptionState {
    bool pending = false;
    RValue thrown = RValue_MakeUndefined();
    void* handlerFrame = nullptr;  // the interpreter frame chosen to handle it
};

JSExceptionState& JS_Exception();
// No exception pending; the thrown value released.
void JS_ExceptionReset();
