// Throwing and the handler search. A throw stores the value and walks the
// interpreter's frames (lang/interpreter_seam.h) for the innermost try record
// with a catch or finally position; the interpreter then unwinds to it. With
// no handler the exception is reported as a fatal runtime error. Error
// objects of the seven standard kinds are made here.
#pragma once

#include "core/values/builtin_function.h"
#include "lang/objects/standard_object.h"

void JS_FindExceptionHandler();
// Stores a copy of the value as the thrown value and searches.
void JS_Throw(const RValue* value);

void F_JS_Throw(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Searches again while the exception is still pending; the result is a
// referenced copy of the thrown value.
void F_JS_FinishFinally(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// "message" (argument 0 as text), "name", "callstack" and member 0.
void JS_NewErrorObject(const char* kindName, KXObjectBase* prototype, RValue* result, int argc, RValue* args);
const char* JS_ErrorKindName(JSErrorKind kind);

void JS_Error_construct(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_EvalError_construct(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_RangeError_construct(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_ReferenceError_construct(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_SyntaxError_construct(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_TypeError_construct(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_URIError_construct(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Each throws an error object of its kind; the caller returns at once.
void JS_ThrowError(JSErrorKind kind, const char* message);
void JS_ThrowTypeError(const char* message);
void JS_ThrowSyntaxError(const char* message);
void JS_ThrowRangeError(const char* message);
void JS_ThrowReferenceError(const char* message);
// The RangeError of a text that would pass the text bound (core/size_limits.h).
constexpr const char* JS_TOO_LONG = "Invalid string length";
// Native recursion that script data drives asks before each level: true,
// after throwing RangeError JS_TOO_DEEP, when the machine stack has no room
// for another.
constexpr const char* JS_TOO_DEEP = "Maximum call stack size exceeded";
bool JS_ThrowIfStackExhausted();
// Throws TypeError "NoMessage" (the getter and setter of bound functions'
// "caller" and "arguments").
void JS_ThrowTypeErrorRoutine(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
