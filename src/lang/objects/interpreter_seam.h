// What the object runtime needs of the byte-code interpreter, registered by
// the interpreter at start-up (tests install a fake frame stack): running a
// script's code for a call, the running frame's locals for a function that
// captures them, and the frame walk of the exception handler search. Frames
// and call-save records stay opaque here.
#pragma once

#include <cstdint>

#include "core/values/rvalue.h"

class CCode;
struct CInstance;
struct KXObjectBase;
struct TryRecord;
struct VMExecFrame;
struct VMCallSave;

struct InterpreterSeam {
    // Runs code with a fresh locals object and, when the code uses one, its
    // arguments object.
    void (*execCode)(CCode* code, CInstance* self, CInstance* other, RValue* result, KXObjectBase* locals, int argc,
                     RValue* args, KXObjectBase* argumentsObject) = nullptr;
    // The running frame's locals object, marked kept (Locals_Keep) for the
    // function capturing it: no call's end gives it back; null when no
    // frame runs.
    KXObjectBase* (*captureLocals)() = nullptr;

    // The frame walk: the running frame (null when none), its current
    // call-save record and call depth, the try records of a call-save record,
    // returning from the frame's current call, the outer frame, and setting
    // the program counter (and instruction index) from a byte position.
    VMExecFrame* (*currentFrame)() = nullptr;
    VMCallSave* (*currentCallSave)(VMExecFrame* frame) = nullptr;
    int32_t (*callDepth)(VMExecFrame* frame) = nullptr;
    TryRecord* (*tryRecords)(VMCallSave* callSave) = nullptr;
    // The innermost try records of the frame, the current level's or those
    // of the nearest level out that has any, found without returning from a
    // call: the search pops nothing when no level handles the exception.
    TryRecord* (*innermostTryRecords)(VMExecFrame* frame) = nullptr;
    void (*popCall)(VMExecFrame* frame) = nullptr;
    VMExecFrame* (*outerFrame)(VMExecFrame* frame) = nullptr;
    void (*setProgramCounter)(VMExecFrame* frame, int32_t bytePosition) = nullptr;
};
void JS_SetInterpreter(const InterpreterSeam& seam);
const InterpreterSeam& JS_Interpreter();
void JS_ResetInterpreter();

// Makes the arguments object of a script call (callee, count, values); the
// array support registers it. Unset: calls get none.
using ArgumentsObjectMaker = KXObjectBase* (*)(KXObjectBase* callee, int argc, RValue* args);
void JS_SetArgumentsObjectMaker(ArgumentsObjectMaker maker);
ArgumentsObjectMaker JS_ArgumentsObjectMaker();
