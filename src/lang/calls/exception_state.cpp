/*
 * Keeps one exception record, freeing its thrown value before restoring the defaults.
 */
#include "lang/calls/exception_state.h"

namespace {
JSExceptionState g_exception;
}  // namespace

JSExceptionState& JS_Exception() { return g_exception; }

void JS_ExceptionReset()
{
    RValue_Free(&g_exception.thrown);
    g_exception = JSExceptionState();
}
