/*
 * Holds the one live exception state and the chain of apart runs linked through outer. Begin and
 * end calls must pair up, innermost run first.
 */
#include "lang/objects/exception_state.h"

#include "lang/objects/interpreter_seam.h"

JSExceptionState g_js_exception;

namespace {
JSApartRun* g_apart = nullptr;
}  // namespace

void JS_ExceptionReset()
{
    RValue_Free(&g_js_exception.thrown);
    g_js_exception = JSExceptionState();
}

void JS_BeginApartRun(JSApartRun* run)
{
    const InterpreterSeam& vm = JS_Interpreter();
    run->interruptedFrame = vm.currentFrame != nullptr ? vm.currentFrame() : nullptr;
    run->interrupted = g_js_exception;  // the thrown value moves with it
    g_js_exception = JSExceptionState();
    run->outer = g_apart;
    g_apart = run;
}

void JS_EndApartRun(JSApartRun* run)
{
    RValue_Free(&g_js_exception.thrown);
    g_js_exception = run->interrupted;
    // The thrown value belongs to the live state again; clearing the run's copy keeps it from
    // being released twice.
    run->interrupted = JSExceptionState();
    g_apart = run->outer;
}

JSApartRun* JS_InnermostApartRun() { return g_apart; }
