#include "lang/objects/exceptions.h"

#include <string>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/system/native_stack.h"
#include "lang/objects/conversions.h"
#include "lang/objects/exception_state.h"
#include "lang/objects/object_heap.h"
#include "lang/objects/interpreter_seam.h"
#include "lang/objects/property_lookup.h"
#include "script/vm/vm_runtime.h"

namespace {

const char* const kKindNames[JS_ERROR_KIND_COUNT] = {"Error",       "EvalError", "RangeError", "ReferenceError",
                                                     "SyntaxError", "TypeError", "URIError"};

// Set while an unhandled exception is being turned into text, whose own
// throws must not start another report of their own text.
bool g_reporting = false;

// The handler position of a level's innermost try record, -1 for none.
int32_t handler_position(const TryRecord* record)
{
    if (record == nullptr) return -1;
    return record->catchPosition != -1 ? record->catchPosition : record->finallyPosition;
}

// Whether the search below finds a handler, looked up without returning
// from any call: with none, every level stays as it is, so when the report
// of the unhandled exception returns (a watch, an exception hook, a test's
// sink) the code goes on from where it threw, not in a level already left.
bool handler_exists(const InterpreterSeam& vm, const VMExecFrame* end)
{
    if (vm.innermostTryRecords == nullptr) return true;  // a frame stack without levels: the search itself decides
    for (VMExecFrame* frame = vm.currentFrame(); frame != end; frame = vm.outerFrame(frame))
        if (handler_position(vm.innermostTryRecords(frame)) != -1) return true;
    return false;
}

// Where the search ends: the outermost frame, or the frame a run apart
// interrupted.
const VMExecFrame* search_end()
{
    const JSApartRun* run = JS_InnermostApartRun();
    return run != nullptr ? run->interruptedFrame : nullptr;
}

// Searches the frames; true when a handler position was set.
bool search_frames()
{
    const InterpreterSeam& vm = JS_Interpreter();
    if (vm.currentFrame == nullptr) return false;
    const VMExecFrame* const end = search_end();
    if (!handler_exists(vm, end)) return false;
    JSExceptionState& state = JS_Exception();
    for (VMExecFrame* frame = vm.currentFrame(); frame != end; frame = vm.outerFrame(frame)) {
        VMCallSave* save = vm.currentCallSave(frame);
        while (vm.callDepth(frame) > 0 && save != nullptr && vm.tryRecords(save) == nullptr) {
            vm.popCall(frame);
            save = vm.currentCallSave(frame);
        }
        state.handlerCallSave = save;
        state.unwinding = true;
        const int32_t position = handler_position(save != nullptr ? vm.tryRecords(save) : nullptr);
        if (position == -1) continue;
        vm.setProgramCounter(frame, position);
        state.handlerFrame = frame;
        return true;
    }
    return false;
}

void report_unhandled()
{
    JSExceptionState& state = JS_Exception();
    RValue thrown = RValue_MakeUndefined();
    thrown.CopyFrom(state.thrown);
    std::string text;
    bool have_text = false;
    if (!g_reporting) {
        g_reporting = true;
        // The text of an error thrown at the stack's limit takes a call too.
        NativeStackReporting room;
        RValue converted = RValue_MakeUndefined();
        if (JS_ToString(&converted, &thrown) == 0 && converted.Kind() == VALUE_STRING) {
            const char* chars = RValue_GetStringText(&converted);
            text = chars != nullptr ? chars : "";
            have_text = true;
        }
        RValue_Free(&converted);
        g_reporting = false;
    }
    if (!have_text) {
        const KXObjectBase* object = thrown.Kind() == VALUE_OBJECT ? thrown.pObj : nullptr;
        text = std::string("[object ") + (object != nullptr && object->className != nullptr ? object->className : "Object") + "]";
    }
    std::string stack = "NO CALLSTACK";
    if (thrown.Kind() == VALUE_OBJECT && thrown.pObj != nullptr && thrown.pObj->HasMember("callstack")) {
        const char* chars = RValue_GetStringText(thrown.pObj->FindSlot("callstack"));
        stack = chars != nullptr ? chars : "";
    }
    RValue_Free(&thrown);
    // Nothing handles it: the game does not run on as if it had been caught.
    state.pending = false;
    state.unwinding = false;
    state.handlerFrame = nullptr;
    Error_Fatal("Unable to find a handler for exception %s\n%s\n", text.c_str(), stack.c_str());
}

}  // namespace

void JS_FindExceptionHandler()
{
    if (search_frames()) return;
    JS_Exception().unwinding = false;
    report_unhandled();
    // A run apart ends at its throw: with no handler frame, every frame of
    // it stops.
    if (JS_InnermostApartRun() != nullptr) JS_Exception().unwinding = true;
}

void JS_Throw(const RValue* value)
{
    JSExceptionState& state = JS_Exception();
    RValue copy = RValue_MakeUndefined();
    copy.CopyFrom(*value);
    copy.flags = 0;
    RValue_Free(&state.thrown);
    state.thrown = copy;
    if (copy.Kind() == VALUE_OBJECT && copy.pObj != nullptr) GC_WriteBarrier(GC_CurrentContainer(), copy.pObj);
    state.pending = true;
    JS_FindExceptionHandler();
}

void F_JS_Throw(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue undefined = RValue_MakeUndefined();
    JS_Throw(argc > 0 ? &args[0] : &undefined);
}

void F_JS_FinishFinally(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    JSExceptionState& state = JS_Exception();
    if (!state.pending) return;
    RValue thrown = RValue_MakeUndefined();
    thrown.CopyFrom(state.thrown);
    JS_FindExceptionHandler();
    RValue_Free(result);
    *result = thrown;
}

const char* JS_ErrorKindName(JSErrorKind kind) { return kKindNames[kind]; }

void JS_NewErrorObject(const char* kindName, KXObjectBase* prototype, RValue* result, int argc, RValue* args)
{
    const char* message = argc > 0 ? KXGetString(args, 0) : "";
    RValue_Free(result);
    KXObjectBase* error = JS_NewStandardObject(result, prototype, "Error");
    error->AddString("message", message != nullptr ? message : "", 0);
    error->AddString("name", kindName, 0);
    error->AddString("callstack", "", 0);
    JS_AddConstructorPrototype(error, nullptr);
}

namespace {
template <JSErrorKind Kind>
void construct_error(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    JS_NewErrorObject(kKindNames[Kind], JS_Prototypes().error[Kind], result, argc, args);
}
}  // namespace

void JS_Error_construct(RValue* r, CInstance* s, CInstance* o, int n, RValue* a) { construct_error<JS_ERROR>(r, s, o, n, a); }
void JS_EvalError_construct(RValue* r, CInstance* s, CInstance* o, int n, RValue* a) { construct_error<JS_EVAL_ERROR>(r, s, o, n, a); }
void JS_RangeError_construct(RValue* r, CInstance* s, CInstance* o, int n, RValue* a) { construct_error<JS_RANGE_ERROR>(r, s, o, n, a); }
void JS_ReferenceError_construct(RValue* r, CInstance* s, CInstance* o, int n, RValue* a)
{
    construct_error<JS_REFERENCE_ERROR>(r, s, o, n, a);
}
void JS_SyntaxError_construct(RValue* r, CInstance* s, CInstance* o, int n, RValue* a) { construct_error<JS_SYNTAX_ERROR>(r, s, o, n, a); }
void JS_TypeError_construct(RValue* r, CInstance* s, CInstance* o, int n, RValue* a) { construct_error<JS_TYPE_ERROR>(r, s, o, n, a); }
void JS_URIError_construct(RValue* r, CInstance* s, CInstance* o, int n, RValue* a) { construct_error<JS_URI_ERROR>(r, s, o, n, a); }

void JS_ThrowError(JSErrorKind kind, const char* message)
{
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, message);
    RValue error = RValue_MakeUndefined();
    JS_NewErrorObject(kKindNames[kind], JS_Prototypes().error[kind], &error, 1, &text);
    JS_Throw(&error);
    RValue_Free(&error);
    RValue_Free(&text);
}

void JS_ThrowTypeError(const char* message) { JS_ThrowError(JS_TYPE_ERROR, message); }
void JS_ThrowSyntaxError(const char* message) { JS_ThrowError(JS_SYNTAX_ERROR, message); }
void JS_ThrowRangeError(const char* message) { JS_ThrowError(JS_RANGE_ERROR, message); }
void JS_ThrowReferenceError(const char* message) { JS_ThrowError(JS_REFERENCE_ERROR, message); }

bool JS_ThrowIfStackExhausted()
{
    if (!NativeStack_Exhausted()) return false;
    JS_ThrowRangeError(JS_TOO_DEEP);
    return true;
}

void JS_ThrowTypeErrorRoutine(RValue*, CInstance*, CInstance*, int, RValue*) { JS_ThrowTypeError("NoMessage"); }
