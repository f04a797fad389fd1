/*
 * Makes function objects and calls them from native code. JS_CallFunction is the common path: it
 * puts bound arguments before the caller's, pads missing declared ones, then runs script code
 * through the interpreter or a built-in's routine. Function.prototype.apply and call and the
 * script constructor go through it, while getters and setters take call_accessor. Whether a call
 * threw is read from the process-wide exception state afterwards, so a caller must check for
 * CALL_UNWINDING before it uses a result.
 */
#include "lang/objects/function_call.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "core/values/number_convert.h"
#include "core/values/value_predicates.h"
#include "lang/objects/conversions.h"
#include "lang/objects/exception_state.h"
#include "lang/objects/exceptions.h"
#include "lang/objects/object_heap.h"
#include "lang/objects/interpreter_seam.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/standard_object.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/code/code.h"
#include "script/variables/global_variables.h"
#include "script/code/script.h"
#include "script/variables/variables.h"

namespace {

// Bits of a code's argFlags. Either one stops run_script from disposing of the locals after the
// call; kUsesArguments also asks for an arguments object.
constexpr int32_t kUsesArguments = 1;
constexpr int32_t kKeepsLocals = 2;
// apply refuses longer argument lists than this: the list is a block of
// values, held to the element bound (a length of 2^32 - 1 would ask 64 GB).
constexpr uint32_t kApplyArgumentLimit = uint32_t(SIZE_MAX_ELEMENTS);

bool is_function(const KXObjectBase* object) { return object != nullptr && object->kind == OBJECT_KIND_FUNCTION; }

// Gives 0 when the function has no map or no such member, and the call is then not padded. A NaN
// makes the comparison in JS_CallFunction false, with the same effect.
double declared_length_of(KXObjectBase* function)
{
    const int32_t length = JS_LengthMember();
    if (length < 0 || function->map == nullptr) return 0.0;
    RValue** cell = function->map->Find(length);
    if (cell == nullptr) return 0.0;
    RValue number = RValue_MakeReal(0.0);
    JS_ToNumber(&number, *cell);
    return number.val;
}

// Linking the captured scope is what lets the code reach the locals that were current where
// F_JS_ScriptRef made the function.
KXObjectBase* new_locals(CScriptRef* function)
{
    KXObjectBase* locals = VM_NewLocalsObject(function->code->localsCount);
    if (function->capturedScope.Kind() == VALUE_OBJECT) locals->scopeLink = function->capturedScope.pObj;
    return locals;
}

// Runs a script function's code; answers false (after a fatal report naming
// it) when no interpreter is registered.
// The arguments object sees only the passed arguments, not the padding.
bool run_script(CScriptRef* function, KXObjectBase* self, RValue* result, int argc, RValue* args, int passed)
{
    // Callers check has_code first, since code and script are read here without a test.
    const InterpreterSeam& vm = JS_Interpreter();
    if (vm.execCode == nullptr) {
        const char* name = function->code->name != nullptr ? function->code->name
                           : function->script->name != nullptr ? function->script->name : "<script>";
        Error_Fatal("Unable to call script function %s: no interpreter is registered", name);
        return false;
    }
    KXObjectBase* locals = new_locals(function);
    // argc includes the padding and passed does not. With 2 arguments passed and 4 declared, args
    // holds 4 values and the arguments object shows 2.
    KXObjectBase* arguments = JS_ArgumentsOfCall(function, passed < argc ? passed : argc, args);
    vm.execCode(function->code, JS_AsSelf(self), JS_AsSelf(self), result, locals, argc, args, arguments);
    // The interpreter's own give-back, which leaves a captured object be.
    if ((function->code->argFlags & (kUsesArguments | kKeepsLocals)) == 0) VM_DisposeLocalsObject(locals);
    return true;
}

// Both are tested because F_JS_ScriptRef can store a script whose code is null.
bool has_code(const CScriptRef* function) { return function->script != nullptr && function->code != nullptr; }

// Serves both directions: member 0 of the pair is the getter, called without arguments, and member
// 1 the setter, called with the one value. When pair is no accessor pair, or lacks the function
// asked for, nothing runs and result stays as it was.
void call_accessor(KXObjectBase* self, RValue* result, const RValue* pair, int member, const RValue* value)
{
    if (!JS_IsAccessorPair(pair)) return;
    KXObjectBase* function = JS_AccessorFunction(pair->pObj, member);
    if (function == nullptr) return;
    // A getter that reads its own property recurses through here.
    if (JS_ThrowIfStackExhausted()) return;
    // JS_CallSetter passes a null result, so whatever a setter returns lands in scratch and is
    // released at the end.
    RValue scratch = RValue_MakeUndefined();
    RValue* out = member == 0 ? result : &scratch;
    const int argc = member == 0 ? 0 : 1;
    RValue* args = const_cast<RValue*>(value);
    // The first form present is used: script code, then a built-in routine, then a native
    // accessor.
    if (function->kind == OBJECT_KIND_FUNCTION) {
        auto* ref = static_cast<CScriptRef*>(function);
        if (has_code(ref)) {
            ContainerScope scope(self);
            run_script(ref, self, out, argc, args, argc);
        } else if (ref->routine != nullptr) {
            ContainerScope scope(self);
            if (Builtin_CheckCount(ref->builtin, argc))
                Builtin_RunRoutine(ref->routine, Builtin_Record(ref->builtin), out, JS_AsSelf(self), JS_AsSelf(self), argc, args);
        } else if (ref->nativeAccessor != nullptr) {
            ContainerScope scope(self);
            auto accessor = reinterpret_cast<BuiltinGetter>(ref->nativeAccessor);
            // One signature serves both directions: the last pointer is where a getter writes its
            // value and where a setter finds the new one.
            accessor(Instance_Checked(JS_AsSelf(self)), 0, member == 0 ? result : args);
        }
    }
    RValue_Free(&scratch);
}

void throw_type_error(const char* message) { JS_ThrowTypeError(message); }

// Self for apply and call: an object argument, a primitive's wrapper, else
// the global object.
KXObjectBase* self_from(int argc, RValue* args, RValue* wrapper)
{
    KXObjectBase* self = static_cast<KXObjectBase*>(Variable_GlobalObject());
    if (argc < 1) return self;
    if (args[0].Kind() == VALUE_OBJECT && args[0].pObj != nullptr) return args[0].pObj;
    // Undefined and null end up with the global object, because F_JS_ToObject answers 1 for them.
    // A wrapper object belongs to the caller's wrapper value, which must stay alive until the call
    // is over.
    if (JS_IsPrimitive(&args[0]) && F_JS_ToObject(wrapper, &args[0]) == 0 && wrapper->Kind() == VALUE_OBJECT) return wrapper->pObj;
    return self;
}

}  // namespace

// The local value is not released, since the returned pointer is to the object it holds. Without
// withConstruct the construct field is null.
CScriptRef* JS_NewFunction(BuiltinRoutine routine, int length, bool withConstruct)
{
    RValue value = RValue_MakeUndefined();
    RValue_SetNewScriptRef(&value);
    auto* function = static_cast<CScriptRef*>(value.pObj);
    JS_StandardSetup(function, JS_Prototypes().function, "Function");
    function->routine = routine;
    function->hasInstance = JS_FunctionHasInstance;
    function->construct = withConstruct ? JS_DefaultConstruct : nullptr;
    function->AddReal("length", length, 0);
    return function;
}

// Suits the functions of accessor pairs: call_accessor runs nativeAccessor, a field
// JS_CallFunction does not look at.
CScriptRef* JS_NewCppBuiltinFunction(void* accessor, int length)
{
    RValue value = RValue_MakeUndefined();
    RValue_SetNewScriptRef(&value);
    auto* function = static_cast<CScriptRef*>(value.pObj);
    function->AddPointer("[[Call_Cpp_Builtin]]", accessor, 0);
    function->nativeAccessor = accessor;
    function->hasInstance = JS_FunctionHasInstance;
    function->construct = JS_DefaultConstruct;
    function->AddReal("length", length, 0);
    return function;
}

// Ignores the function and its arguments and leaves a new plain object in result. The return value
// is the prototype, not the object.
KXObjectBase* JS_DefaultConstruct(RValue* result, KXObjectBase*, void*, int, RValue*)
{
    RValue_Free(result);
    JS_NewStandardObject(result, JS_Prototypes().object, "Object");
    return JS_Prototypes().object;
}

// Makes the object first, points it at the function's prototype member, then runs the function
// with the object as self. The function's own return value is dropped, so result remains the new
// object. The prototype is returned, null when the member holds no object.
KXObjectBase* JS_ScriptConstruct(RValue* result, KXObjectBase* function, void*, int argc, RValue* args)
{
    RValue_Free(result);
    KXObjectBase* object = JS_NewStandardObject(result, JS_Prototypes().object, "Object");
    if (!is_function(function)) return object->prototype;
    RValue* member = function->GetSlot(MEMBER_PROTOTYPE);
    object->prototype = member != nullptr && member->Kind() == VALUE_OBJECT ? member->pObj : nullptr;
    // A function without a script has no body to run, so the object is finished here.
    if (static_cast<CScriptRef*>(function)->script == nullptr) return object->prototype;
    RValue ignored = RValue_MakeUndefined();
    JS_CallFunction(object, &ignored, function, argc, args);
    RValue_Free(&ignored);
    return object->prototype;
}

// The code must not be null here. A null answer means that the code does not use its arguments
// object or that no maker is registered.
KXObjectBase* JS_ArgumentsOfCall(CScriptRef* function, int passed, RValue* args)
{
    const ArgumentsObjectMaker maker = JS_ArgumentsObjectMaker();
    if ((function->code->argFlags & kUsesArguments) == 0 || maker == nullptr) return nullptr;
    return maker(function, passed, args);
}

MemberIdKept g_bound_arguments_id;

KXObjectBase* JS_BoundArguments(CScriptRef* function)
{
    // Every call asks: the member id is looked up once per names stamp.
    if (function->map == nullptr) return nullptr;
    MemberIdKept& kept = g_bound_arguments_id;
    // The kept id holds only for the names stamp it was looked up under; after a change of stamp
    // it must be looked up again.
    const int32_t bound_args = kept.stamp == Variable_NamesStamp() ? kept.member : JS_KeptMemberId(kept, "[[BoundArgs]]");
    if (bound_args < 0) return nullptr;
    RValue** cell = function->map->Find(bound_args);
    const RValue* list = cell != nullptr ? *cell : nullptr;
    if (list == nullptr || list->Kind() != VALUE_OBJECT || list->pObj == nullptr) return nullptr;
    // The array's element store, read without making the member.
    const KXObjectBase* array = list->pObj;
    const RValue* store = nullptr;
    // Members live either in a slot array or in a map, so both are tried; an array with neither
    // gives null.
    if (array->slots != nullptr) {
        store = MEMBER_ELEMENT_STORE < array->slotCount ? &array->slots[MEMBER_ELEMENT_STORE] : nullptr;
    } else if (array->map != nullptr) {
        RValue* const* found = array->map->Find(MEMBER_ELEMENT_STORE);
        store = found != nullptr ? *found : nullptr;
    }
    return store != nullptr && store->Kind() == VALUE_OBJECT ? store->pObj : nullptr;
}

// The cast to CScriptRef is unchecked, so the caller must already know that function is a function
// object. One that has neither code nor a routine leaves result untouched.
int JS_CallFunction(KXObjectBase* self, RValue* result, KXObjectBase* function, int argc, RValue* args)
{
    // Every recursion of native code through script values (toString of an
    // array holding arrays, bound functions of bound functions) passes here.
    if (JS_ThrowIfStackExhausted()) return JS_Exception().unwinding ? CALL_UNWINDING : CALL_OK;
    auto* ref = static_cast<CScriptRef*>(function);
    // A bound this wins over the self the caller gave.
    if (ref->boundThis.Kind() == VALUE_OBJECT) self = ref->boundThis.pObj;
    // A bound function's own arguments go first, as the interpreter's call
    // lays them out; their copies hold references of their own.
    KXObjectBase* bound = JS_BoundArguments(ref);
    const int bound_count = bound != nullptr ? bound->slotCount : 0;
    const int passed = bound_count + argc;
    // Declared arguments the caller left out read as undefined.
    int count = passed;
    // Only script code is padded; a built-in must see the true count, which Builtin_CheckCount
    // tests. A declared length above the limit is ignored rather than allocated.
    if (has_code(ref)) {
        const double declared = declared_length_of(ref);
        if (declared > passed && declared <= kApplyArgumentLimit) count = static_cast<int>(declared);
    }
    std::vector<RValue> laid;
    // With 1 bound argument, 1 given and 4 declared, passed is 2 and count 4: slot 0 holds the
    // bound value, slot 1 the given one, and slots 2 and 3 are undefined. When nothing is added,
    // the caller's array is used directly.
    if (count > argc) {
        laid.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            RValue& slot = laid[static_cast<size_t>(i)];
            RValue_SetUndefined(slot);
            if (i < bound_count) {
                if (RValue* cell = bound->GetSlot(i)) slot.CopyFrom(*cell);
            } else if (i < passed) {
                // A plain assignment borrows the caller's value and takes no reference.
                slot = args[i - bound_count];
            }
        }
        args = laid.data();
        argc = count;
    }
    if (has_code(ref)) {
        run_script(ref, self, result, argc, args, passed);
    } else if (ref->routine != nullptr) {
        ContainerScope scope(self);
        if (Builtin_CheckCount(ref->builtin, argc))
            Builtin_RunRoutine(ref->routine, Builtin_Record(ref->builtin), result, JS_AsSelf(self), JS_AsSelf(self), argc, args);
    }
    // Only the bound copies are owned by laid. Releasing the borrowed slots after them would give
    // up references that belong to the caller.
    for (int i = 0; i < bound_count && i < static_cast<int>(laid.size()); ++i) RValue_Free(&laid[static_cast<size_t>(i)]);
    return JS_Exception().unwinding ? CALL_UNWINDING : CALL_OK;
}

// A value that is no function is reported by code and not thrown, so the caller picks the error.
int JS_CallMethodValue(KXObjectBase* self, RValue* result, const RValue* value, int argc, RValue* args)
{
    if (value->Kind() != VALUE_OBJECT || !is_function(value->pObj)) return CALL_NOT_A_FUNCTION;
    return JS_CallFunction(self, result, value->pObj, argc, args);
}

void JS_CallGetter(KXObjectBase* self, RValue* result, const RValue* pair) { call_accessor(self, result, pair, 0, nullptr); }

void JS_CallSetter(KXObjectBase* self, const RValue* value, const RValue* pair)
{
    call_accessor(self, nullptr, pair, 1, value);
}

void JS_Function_toString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KXObjectBase* object = JS_SelfObject(self);
    // The cast below rests on this test of the class name.
    if (object == nullptr || object->className == nullptr || std::strcmp(object->className, "Function") != 0) {
        throw_type_error("NoMessage");
        return;
    }
    auto* ref = static_cast<CScriptRef*>(object);
    // The body is not reproduced: a script named foo gives "function foo() {}", and a function
    // without a script shows its routine's address. Longer text is cut to fit the buffer.
    char text[1024];
    if (ref->script != nullptr)
        std::snprintf(text, sizeof text, "function %s() {}", ref->script->name != nullptr ? ref->script->name : "");
    else
        std::snprintf(text, sizeof text, "function %p() {}", reinterpret_cast<void*>(ref->routine));
    RValue_SetString(result, text);
}

void JS_Function_apply(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KXObjectBase* function = JS_SelfObject(self);
    if (!is_function(function)) {
        throw_type_error("Using Function.prototype.apply on a non-callable object");
        return;
    }
    RValue wrapper = RValue_MakeUndefined();
    KXObjectBase* this_object = self_from(argc, args, &wrapper);
    const RValue undefined = RValue_MakeUndefined();
    const RValue* list = argc > 1 ? &args[1] : &undefined;
    // A missing, undefined or null list means a call without arguments.
    if (list->Kind() == VALUE_NULL || list->Kind() == VALUE_UNDEFINED) {
        JS_CallFunction(this_object, result, function, 0, nullptr);
    } else if (list->Kind() == VALUE_OBJECT && list->pObj != nullptr) {
        // The list need not be an array; an object with a usable "length" will do. When the length
        // cannot be converted, the function is not called.
        RValue length_value = RValue_MakeUndefined();
        JS_Get(list->pObj, &length_value, "length");
        RValue length = RValue_MakeReal(0.0);
        const int code = JS_ToUint32(&length, &length_value);
        RValue_Free(&length_value);
        // The bound is tested while the length is still a double, before the cast to int and the
        // allocation.
        if (code == CONVERT_OK && length.val > kApplyArgumentLimit) {
            JS_ThrowRangeError("NoMessage");
        } else if (code == CONVERT_OK) {
            const int count = static_cast<int>(length.val);
            std::vector<RValue> values(static_cast<size_t>(count));
            char name[16];
            for (int i = 0; i < count; ++i) {
                // Elements are fetched by their decimal names, "0", "1" and so on. Sixteen
                // characters hold the largest 32-bit index with its terminator.
                std::snprintf(name, sizeof name, "%d", i);
                JS_Get(list->pObj, &values[static_cast<size_t>(i)], name);
                // An element the lookup left Unset reaches the function as undefined, so later
                // arguments keep their positions.
                if (values[static_cast<size_t>(i)].Kind() == VALUE_UNSET) RValue_SetUndefined(values[static_cast<size_t>(i)]);
            }
            JS_CallFunction(this_object, result, function, count, values.data());
            // JS_CallFunction borrows its arguments, so the values fetched here are released here,
            // after the call.
            for (RValue& value : values) RValue_Free(&value);
        }
    } else {
        throw_type_error("Second argument to Function.prototype.apply is not an object");
    }
    RValue_Free(&wrapper);
}

void JS_Function_call(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KXObjectBase* function = JS_SelfObject(self);
    if (!is_function(function)) {
        throw_type_error("Using Function.prototype.call on a non-callable object");
        return;
    }
    RValue wrapper = RValue_MakeUndefined();
    KXObjectBase* this_object = self_from(argc, args, &wrapper);
    // The first argument is this and is not passed on: call(obj, 1, 2) arrives with argc 3 and
    // passes 2 arguments starting at args + 1. A bare call() passes none.
    JS_CallFunction(this_object, result, function, argc > 0 ? argc - 1 : 0, argc > 1 ? args + 1 : nullptr);
    RValue_Free(&wrapper);
}

void F_JS_ScriptRef(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    // Subtracting in 64 bits gives an id far below the base a negative index instead of wrapping
    // round, and the range is checked before narrowing. An id without a script leaves result as it
    // was.
    const int64_t index = int64_t{KXGetInt32(args, 0)} - FUNCTION_ID_SCRIPT_BASE;
    CScript* script = index >= 0 && index <= INT32_MAX ? Script_Get(int32_t(index)) : nullptr;
    if (script == nullptr) return;
    RValue_Free(result);
    RValue_SetNewScriptRef(result);
    result->flags = 0;
    auto* function = static_cast<CScriptRef*>(result->pObj);
    JS_StandardSetup(function, JS_Prototypes().function, "Function");
    function->hasInstance = JS_FunctionHasInstance;
    const InterpreterSeam& vm = JS_Interpreter();
    // The old scope is released before its fields are overwritten. The kind is set to object even
    // when nothing was captured; pObj is then null and new_locals links no outer scope.
    RValue_Free(&function->capturedScope);
    function->capturedScope.pObj = vm.captureLocals != nullptr ? vm.captureLocals() : nullptr;
    function->capturedScope.flags = 0;
    function->capturedScope.kind = VALUE_OBJECT;
    function->code = script->GetCode();
    function->script = script;
    // This is the count declared_length_of reads back to pad a call that passes too few arguments.
    function->AddReal("length", function->code != nullptr ? function->code->argCount : 0, 0);
    function->construct = JS_ScriptConstruct;
    JS_AddConstructorPrototype(function, "FunctionPrototype");
}

// Arguments alternate between name and value: ("a", 1, "b", 2) sets a to 1 and b to 2.
void F_JS_NewObject(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_Free(result);
    KXObjectBase* object = JS_NewStandardObject(result, JS_Prototypes().object, "Object");
    ContainerScope scope(object);
    // An unpaired trailing name is ignored.
    for (int i = 0; i + 1 < argc; i += 2) {
        const char* name = KXGetString(args, i);
        RValue* cell = object->GetSlotByName(name != nullptr ? name : "");
        if (cell == nullptr) continue;
        // The cell may already hold a value, as when a name is given twice, so it is released
        // first and the later value stays.
        RValue_Free(cell);
        RValue_SetUndefined(*cell);
        cell->CopyFrom(args[i + 1]);
        if (cell->Kind() == VALUE_OBJECT && cell->pObj != nullptr) GC_WriteBarrier(GC_CurrentContainer(), cell->pObj);
        // Of the cell's flags only the owner tag bits are kept; the rest are replaced by the whole
        // attribute mask, whatever came with the argument.
        cell->flags = (cell->flags & FLAG_OWNER_TAG_MASK) | ATTRIBUTE_MASK;
    }
}
