/*
 * Holds an interpreter seam by value and a separate maker pointer, null until set; one reset
 * returns both to their defaults.
 */
#include "lang/calls/interpreter_seam.h"

namespace {
InterpreterSeam g_seam;
ArgumentsObjectMaker g_arguments_maker = nullptr;
}  // namespace

void JS_SetInterpreter(const InterpreterSeam& seam) { g_seam = seam; }
const InterpreterSeam& JS_Interpreter() { return g_seam; }
void JS_ResetInterpreter()
{
    g_seam = InterpreterSeam();
    g_arguments_maker = nullptr;
}

void JS_SetArgumentsObjectMaker(ArgumentsObjectMaker maker) { g_arguments_maker = maker; }
ArgumentsObjectMaker JS_ArgumentsObjectMaker() { return g_arguments_maker; }
