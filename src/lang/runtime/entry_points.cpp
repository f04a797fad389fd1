/*
 * Ties the names that script code calls to their routines, and implements those for scope objects,
 * accessor pairs, arrays, type names, loop iterators, try records and test output. A routine that
 * gives a value writes it to result, and those that take arguments check argc themselves. Try
 * records form a linked list whose head g_try_source finds: F_JS_TryHook pushes a record and
 * F_JS_TryUnhook pops the newest, so the calls have to pair up. Until JS_SetTryStackSource has
 * supplied a source, both do nothing.
 */
#include "lang/runtime/entry_points.h"

#include "core/system/console.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "lang/objects/array_objects.h"
#include "lang/objects/exception_state.h"
#include "lang/objects/exceptions.h"
#include "lang/objects/function_call.h"
#include "lang/gc/gc.h"
#include "lang/runtime/object_operators.h"
#include "lang/objects/property_define.h"
#include "lang/objects/iterator_table.h"
#include "lang/objects/property_iterator.h"
#include "lang/objects/script_object.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/global_variables.h"

namespace {

TryStackSource g_try_source = nullptr;

void set_object(RValue* result, CInstanceBase* object)
{
    result->pObj = static_cast<KXObjectBase*>(object);
    result->kind = VALUE_OBJECT;
    Object_NoteHeld(result->pObj);
}

struct EntryPoint {
    const char* name;
    BuiltinRoutine routine;
    int argCount;
};

// The four failure names share one routine. The count is what gets registered, not a limit the
// routine relies on: F_JS_NewProperty is listed with 0 and reads up to two arguments through argc.
const EntryPoint kEntryPoints[] = {
    {"$PRINT", F_JS_Print, 1},
    {"$FAIL", F_JS_Error, 1},
    {"$ERROR", F_JS_Error, 1},
    {"ERROR", F_JS_Error, 1},
    {"testFailed", F_JS_Error, 1},
    {"@@typeof@@", F_JS_Typeof, 1},
    {"@@new@@", F_JS_New, 1},
    {"@@delete@@", F_JS_Delete, 1},
    {"@@try_hook@@", F_JS_TryHook, 2},
    {"@@try_unhook@@", F_JS_TryUnhook, 0},
    {"@@throw@@", F_JS_Throw, 1},
    {"@@finish_catch@@", F_JS_FinishCatch, 0},
    {"@@finish_finally@@", F_JS_FinishFinally, 0},
    {"@@script_ref@@", F_JS_ScriptRef, 0},
    {"@@instanceof@@", F_JS_InstanceOf, 2},
    {"@@This@@", F_JS_This, 0},
    {"@@Null@@", F_JS_Null, 0},
    {"@@Other@@", F_JS_Other, 0},
    {"@@GlobalScope@@", F_JS_GlobalScope, 0},
    {"@@NewZKLArray@@", F_JS_NewZKLArray, 0},
    {"@@NewArray@@", F_JS_NewArray, 0},
    {"@@NewObject@@", F_JS_NewObject, 0},
    {"@@NewProperty@@", F_JS_NewProperty, 0},
    {"@@ForInIterator@@", F_JS_ForInIterator, 0},
    {"@@ForInIteratorGetNext@@", F_JS_ForInIteratorGetNext, 0},
    {"@@ForInIteratorDelete@@", F_JS_ForInIteratorDelete, 0},
};

}  // namespace

void JS_SetTryStackSource(TryStackSource source) { g_try_source = source; }
TryStackSource JS_GetTryStackSource() { return g_try_source; }

void JS_RegisterEntryPoints()
{
    for (const EntryPoint& entry : kEntryPoints) {
        // Registration comes first, because the next call refers to the function by its name.
        Builtin_Register(entry.name, entry.routine, entry.argCount, 1);
        Builtin_SetSelfAsObject(entry.name);
    }
}

const char* JS_TypeofName(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: return "number";
    case VALUE_STRING: return "string";
    case VALUE_UNDEFINED:
    case VALUE_UNSET: return "undefined";
    case VALUE_OBJECT:
        // The pointer is tested before the object's kind is read, so an object value with a null
        // pointer is named "object".
        return value->pObj != nullptr && value->pObj->kind == OBJECT_KIND_FUNCTION ? "function" : "object";
    case VALUE_NULL: return "object";
    case VALUE_BOOL: return "boolean";
    // Kinds without a case, such as arrays, pointers and iterators, end here.
    default: return "[[unknown]]";
    }
}

void F_JS_This(RValue* result, CInstance* self, CInstance*, int, RValue*) { set_object(result, Instance_Object(self)); }

void F_JS_Other(RValue* result, CInstance*, CInstance* other, int, RValue*) { set_object(result, Instance_Object(other)); }

void F_JS_Null(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    result->v64 = 0;
    result->kind = VALUE_NULL;
}

void F_JS_GlobalScope(RValue* result, CInstance*, CInstance*, int, RValue*) { set_object(result, Variable_GlobalObject()); }

// Checks both accessors before allocating, so a throw leaves the result untouched and no half-made
// pair behind. Arguments {undefined, f} give a pair with f as getter in slot 0 and an empty setter
// in slot 1.
void F_JS_NewProperty(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The collector and the property reads follow an accessor as a function
    // object: nothing else may get in (undefined is an empty routine).
    for (int i = 0; i < argc && i < 2; ++i) {
        const RValue& accessor = args[i];
        if (accessor.Kind() == VALUE_UNDEFINED) continue;
        if (accessor.Kind() != VALUE_OBJECT || accessor.pObj == nullptr || accessor.pObj->kind != OBJECT_KIND_FUNCTION) {
            JS_ThrowTypeError("Property accessor is not a function");
            return;
        }
    }
    KXObjectBase* pair = KXObjectBase::Allocate(2, VALUE_UNSET, false);
    pair->kind = OBJECT_KIND_ACCESSOR_PAIR;
    // Getter from argument 1, setter from argument 0; a missing argument
    // leaves an empty routine.
    const int sources[2] = {1, 0};
    for (int member = 0; member < 2; ++member) {
        RValue* slot = pair->GetSlot(member);
        const RValue* source = sources[member] < argc ? &args[sources[member]] : nullptr;
        slot->ptr = source != nullptr && source->Kind() == VALUE_OBJECT ? source->ptr : nullptr;
        // The kind is set even when the pointer is null, so an empty accessor still differs from
        // an unset slot.
        slot->kind = VALUE_ACCESSOR;
    }
    set_object(result, pair);
}

void F_JS_NewZKLArray(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    result->pArray = RValueArray_Create(result);
    // Names the array as the container for the element writes below, which the collector's write
    // barrier needs. The pop must follow on every path, so an early return added in between would
    // leave the array on the container stack.
    GC_PushContainer(result->pArray);
    for (int i = 0; i < argc; ++i) RValue_ArraySetElement(result, &args[i], i);
    GC_PopContainer();
}

void F_JS_ForInIteratorDelete(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    // Undefined in the iterator's place means there is nothing to delete. Any other kind, or no
    // argument, is a fatal stack error.
    if (argc > 0 && args[0].Kind() == VALUE_UNDEFINED) return;
    if (argc < 1 || args[0].Kind() != VALUE_ITERATOR) {
        Error_Fatal("For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
        return;
    }
    // The table decides whether the iterator is still live, so a second delete is reported instead
    // of releasing it again.
    if (!IteratorTable_Delete(&args[0])) Error_Fatal("For-in loop iterator deleted twice");
}

void F_JS_Typeof(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue undefined = RValue_MakeUndefined();
    // A missing argument is named like undefined.
    RValue_SetString(result, JS_TypeofName(argc > 0 ? &args[0] : &undefined));
}

void F_JS_TryHook(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    // The source gives the address of the list's head, not the head itself, so the push changes
    // the running call's own list. With no such list nothing is recorded.
    TryRecord** head = g_try_source != nullptr ? g_try_source() : nullptr;
    if (head == nullptr || argc < 2) return;
    // The list owns the record until F_JS_TryUnhook releases it with the matching MM_FREE.
    auto* record = static_cast<TryRecord*>(MM_ALLOC(sizeof(TryRecord)));
    record->catchPosition = KXGetInt32(args, 0);
    record->finallyPosition = KXGetInt32(args, 1);
    record->next = *head;
    *head = record;
}

void F_JS_TryUnhook(RValue*, CInstance*, CInstance*, int, RValue*)
{
    TryRecord** head = g_try_source != nullptr ? g_try_source() : nullptr;
    // An unhook with no list or an empty one is ignored.
    if (head == nullptr || *head == nullptr) return;
    TryRecord* record = *head;
    *head = record->next;
    // Freed last, since the new head is read from this record.
    MM_FREE(record);
}

void F_JS_FinishCatch(RValue*, CInstance*, CInstance*, int, RValue*)
{
    JSExceptionState& state = JS_Exception();
    // Clears only the pending mark and the handler's frame. JS_InstallInterpreter gave the
    // interpreter the address of handlerFrame, so it sees the change at once.
    state.pending = false;
    state.handlerFrame = nullptr;
}

void F_JS_Print(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* text = argc > 0 ? KXGetString(args, 0) : nullptr;
    // The text goes through "%s", so percent signs in a script's string print as they are. Missing
    // text prints as an empty string.
    ErrorConsole->Output("%s", text != nullptr ? text : "");
}

void F_JS_Error(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* text = argc > 0 ? KXGetString(args, 0) : nullptr;
    Error_Fatal("%s", text != nullptr ? text : "");
}
