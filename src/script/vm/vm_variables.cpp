#include "script/vm/vm_variables.h"

#include <cstring>

#include "core/streams/unaligned.h"
#include "core/values/array_element.h"
#include "core/values/rvalue_array.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/global_variables.h"
#include "script/code/script_host.h"
#include "script/code/script_object.h"
#include "script/variables/variables.h"
#include "script/vm/vm_items.h"

namespace {

constexpr int32_t SCOPE_SELF = -1, SCOPE_OTHER = -2, SCOPE_ALL = -3, SCOPE_NOONE = -4, SCOPE_GLOBAL = -5,
                  SCOPE_BUILTIN = -6, SCOPE_LOCAL = -7, SCOPE_LOCAL_OR_SELF = -8, SCOPE_ARGUMENT = -13,
                  SCOPE_NONE = -14;

RValue unset_variable_value()
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_UNSET;
    return v;
}

// A read value becomes a stack item field by field: getters store the
// fields one at a time, and one wide load of them would wait on the stores.
void put_item(uint8_t* at, const RValue& v)
{
    uint32_t flags = v.flags, kind = v.kind;
    __asm__("" : "+r"(flags), "+r"(kind));  // two loads, as they were stored
    const uint64_t high = uint64_t(flags) | uint64_t(kind) << 32;
    std::memcpy(at, &v.v64, 8);
    std::memcpy(at + 8, &high, 8);
}

// A decoded variable reference and what it took from the stack.
struct Reference {
    int32_t id;
    int32_t scope;
    int32_t index;  // ARRAY_INDEX_NO_INDEX: the whole variable
};

// Takes the index (top) and the scope from the stack as the reference asks.
uint8_t* take_reference(uint32_t word, uint32_t ref, uint8_t* sp, Reference* out)
{
    out->id = int32_t(ref & VM_REF_ID_MASK);
    out->index = ARRAY_INDEX_NO_INDEX;
    if (!(ref & VM_REF_NO_INDEX)) {
        std::memcpy(&out->index, sp, 4);
        out->index = ArrayIndex_FromCode(out->index);
        sp += 4;
    }
    if (ref & VM_REF_SCOPE_IN_WORD) {
        out->scope = VM_Immediate(word);
    } else {
        std::memcpy(&out->scope, sp, 4);
        sp += 4;
    }
    if (ref & VM_REF_INSTANCE_ID) out->scope += INSTANCE_ID_BASE;
    return sp;
}

// The name of the object an instance belongs to, for messages.
const char* instance_owner_name(CInstance* instance)
{
    const ScriptHost& host = Script_Host();
    if (instance == nullptr || host.instanceObjectIndex == nullptr || host.objectName == nullptr) return "<unknown>";
    const char* name = host.objectName(host.instanceObjectIndex(instance));
    return name != nullptr ? name : "<unknown>";
}

const char* owner_name(const VMExecFrame* frame, int32_t scope)
{
    switch (scope) {
    case SCOPE_SELF:
    case SCOPE_BUILTIN:
    case SCOPE_LOCAL_OR_SELF: return instance_owner_name(frame->self);
    case SCOPE_OTHER: return instance_owner_name(frame->other);
    case SCOPE_GLOBAL: return "global";
    case SCOPE_LOCAL: return "local";
    case SCOPE_ARGUMENT: return "argument";
    default: return scope >= 0 ? Variable_TargetObjectName(scope) : "<unknown>";
    }
}

const char* variable_name(const VMExecFrame* frame, int32_t scope, int32_t id)
{
    const char* name = Variable_GetName(VM_FrameName(frame), scope == SCOPE_LOCAL_OR_SELF ? SCOPE_LOCAL : scope, id);
    return name != nullptr ? name : "<unknown variable>";
}

// The argument a -13 reference names: of the running code at depth 0, else
// of the function that many scopes out; null past the arguments, or when
// that scope does not exist (the error is reported).
RValue* argument_slot(VMExecFrame* frame, const Reference& r, bool* reported)
{
    const int32_t depth = (r.id >> 8) & 0xFF, index = r.id & 0xFF;
    if (depth == 0) return index < frame->argumentCount ? &frame->arguments[index] : nullptr;
    RValue* cell = nullptr;
    const auto enclosing = ScriptObject_Hooks().enclosingArgument;
    if (enclosing == nullptr || !enclosing(frame->locals, depth, index, &cell)) {
        VM_Error(frame, "Unable to find any instance for argument scope '%d / %d'", depth, index);
        *reported = true;
    }
    return cell;
}

// A variable of the open scope is a global one when its global flag says so
// (only a restored saved game sets one); otherwise it is self's.
bool open_scope_is_global(int32_t id) { return Variable_GetGlobalFlag(id) != 0; }

// Reads the reference into `out`; false on a failed read.
bool read_variable(VMExecFrame* frame, const Reference& r, RValue* out, bool* reported)
{
    switch (r.scope) {
    case SCOPE_BUILTIN:
        if (open_scope_is_global(r.id)) return Variable_GetGlobal(r.id, r.index, out);
        return Variable_GetValue(frame->self, r.id, r.index, out);
    case SCOPE_SELF: return Variable_GetValue(frame->self, r.id, r.index, out);
    case SCOPE_OTHER: return Variable_GetValue(frame->other, r.id, r.index, out);
    case SCOPE_GLOBAL: return Variable_GetGlobal(r.id, r.index, out);
    case SCOPE_LOCAL:
    case SCOPE_LOCAL_OR_SELF: {
        RValue* slot = VM_LocalCell(frame, r.id - VARIABLE_SLOT_BASE);
        if (slot == nullptr) {
            if (r.scope == SCOPE_LOCAL_OR_SELF) return Variable_GetValue(frame->self, r.id, r.index, out);
            return false;
        }
        return RValue_ArrayGet(out, slot, r.index);
    }
    case SCOPE_ARGUMENT: {
        RValue* slot = argument_slot(frame, r, reported);
        if (slot == nullptr) return !*reported;  // past the count: unset
        // The whole argument is read as a copy of it (an array it holds
        // unowned is claimed by the copy, not by the argument); an index
        // reads the element, as a local's does.
        if (r.index == ARRAY_INDEX_NO_INDEX) {
            RValue_Free(out);
            RValue_SetUndefined(*out);
            out->CopyFrom(*slot);
            return true;
        }
        return RValue_ArrayGet(out, slot, r.index);
    }
    case SCOPE_NONE: return true;
    default:
        if (r.scope >= 0 || r.scope == SCOPE_ALL || r.scope == SCOPE_NOONE)
            return Variable_GetBuiltinOf(r.scope, r.id, r.index, out);
        return false;
    }
}

// Writes the reference; false on a failed store.
bool write_variable(VMExecFrame* frame, const Reference& r, RValue* value, bool* invalid, bool* reported)
{
    switch (r.scope) {
    case SCOPE_BUILTIN:
        if (!open_scope_is_global(r.id)) return Variable_SetValue(frame->self, r.id, r.index, value);
        [[fallthrough]];
    case SCOPE_GLOBAL:
        if (Variable_GlobalObject() == nullptr) return false;
        Variable_SetGlobal(r.id, r.index, value);
        return true;
    case SCOPE_SELF: return Variable_SetValue(frame->self, r.id, r.index, value);
    case SCOPE_OTHER: return Variable_SetValue(frame->other, r.id, r.index, value);
    case SCOPE_LOCAL:
    case SCOPE_LOCAL_OR_SELF: {
        RValue* slot = VM_LocalCell(frame, r.id - VARIABLE_SLOT_BASE);
        if (slot == nullptr) {
            if (r.scope == SCOPE_LOCAL_OR_SELF) return Variable_SetValue(frame->self, r.id, r.index, value);
            return false;
        }
        RValue_ArraySet(slot, value, r.index);
        return !ArrayIndexError.failed;
    }
    case SCOPE_ARGUMENT: {
        RValue* slot = argument_slot(frame, r, reported);
        if (slot == nullptr) return false;
        RValue_ArraySet(slot, value, r.index);
        return !ArrayIndexError.failed;
    }
    default:
        if (r.scope >= 0 || r.scope == SCOPE_ALL) return Variable_SetBuiltinOf(r.scope, r.id, r.index, value);
        *invalid = true;
        return false;
    }
}

void index_error(VMExecFrame* frame, const char* what, const Reference& r)
{
    VM_Error(frame, "%s :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)", what,
             ArrayIndexError.row, ArrayIndexError.column, ArrayIndexError.rowCount, ArrayIndexError.rowLength,
             r.scope, variable_name(frame, r.scope, r.id), r.id, r.index);
}

uint8_t* push_reference(VMExecFrame* frame, const Reference& r, uint8_t* sp);
uint8_t* pop_reference(VMExecFrame* frame, const Reference& r, RValue& value, uint8_t* sp);
uint8_t* pop_failed(VMExecFrame* frame, const Reference& r, bool invalid, bool reported);

}  // namespace

uint8_t* VMOp_PushVar(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    // A script's own argument, the commonest read in a call: a Real copied
    // as it is, a text or an array copied as the whole read copies it, an
    // element of an array it holds as a local's is read (every other case
    // below).
    if ((in.k.u & (VM_REF_SCOPE_IN_WORD | VM_REF_INSTANCE_ID)) == VM_REF_SCOPE_IN_WORD &&
        VM_Immediate(in.word) == SCOPE_ARGUMENT) {
        const int32_t id = int32_t(in.k.u & VM_REF_ID_MASK);
        if ((id & 0xFF00) == 0 && (id & 0xFF) < frame->argumentCount) {
            const RValue& argument = frame->arguments[id & 0xFF];
            if (in.k.u & VM_REF_NO_INDEX) {
                if (argument.Kind() == VALUE_REAL) {
                    sp -= 16;
                    VM_MoveItem16(sp, &argument);
                    return sp;
                }
                if (VM_PushCopy(sp - 16, argument)) return sp - 16;
            } else {
                const RValue* element = ArrayElement_ForRead(argument, Unaligned_Load<int32_t>(sp));
                if (element != nullptr && VM_PushCopy(sp - 12, *element)) return sp - 12;
            }
        }
    }
    Reference r;
    sp = take_reference(in.word, in.k.u, sp, &r);
    return push_reference(frame, r, sp);
}

uint8_t* VMOp_PushSelfBuiltin(int32_t id, uint8_t* sp, VMExecFrame* frame)
{
    return push_reference(frame, Reference{id, SCOPE_SELF, ARRAY_INDEX_NO_INDEX}, sp);
}

namespace {

// Pushes what the reference reads, or reports why it cannot.
uint8_t* push_reference(VMExecFrame* frame, const Reference& r, uint8_t* sp)
{
    RValue value = unset_variable_value();
    ArrayIndexError.failed = 0;
    Variable_TargetNotFound = 0;
    bool reported = false;
    const bool read = read_variable(frame, r, &value, &reported);
    sp -= 16;
    if (reported) {
        std::memcpy(sp, &value, 16);
        return nullptr;
    }
    if (!read) {
        RValue_Free(&value);
        value = unset_variable_value();
        std::memcpy(sp, &value, 16);
        if (ArrayIndexError.failed) index_error(frame, "Push", r);
        else if (Variable_TargetNotFound)
            VM_Error(frame, "Unable to find any instance for object index '%d' name '%s'", r.scope,
                     Variable_TargetObjectName(r.scope));
        else
            VM_Error(frame, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", r.scope,
                     variable_name(frame, r.scope, r.id), r.id, r.index);
        return nullptr;
    }
    put_item(sp, value);
    if (value.Kind() == VALUE_UNSET && r.scope != SCOPE_NONE && !ObjectRuntime_IsOn()) {
        VM_Error(frame, "Variable %s.%s(%d, %d) not set before reading it.", owner_name(frame, r.scope),
                 variable_name(frame, r.scope, r.id), r.id, r.index);
        return nullptr;
    }
    return sp;
}

}  // namespace

uint8_t* VMOp_PopVar(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    Reference r;
    RValue value = unset_variable_value();
    if (in.t1 == VM_INT32) {
        // The value on top, the reference's items under it.
        sp = const_cast<uint8_t*>(VM_ItemToValue(&value, in.t2, sp));
        sp = take_reference(in.word, in.k.u, sp, &r);
    } else {
        sp = take_reference(in.word, in.k.u, sp, &r);
        sp = const_cast<uint8_t*>(VM_ItemToValue(&value, in.t2, sp));
    }
    if (in.k.u & VM_REF_NOT_CONFIGURABLE) value.flags &= ~2u;
    return pop_reference(frame, r, value, sp);
}

uint8_t* VMOp_PopSelfBuiltin(int32_t id, uint8_t* sp, VMExecFrame* frame)
{
    RValue value;
    VM_MoveItem16(&value, sp);
    // A settable built-in of an instance self: its setter called straight,
    // as the write through Variable_SetValue would call it. Any other self
    // (none, a plain object, which has no instance's fields) goes that way.
    const BuiltinVariable* record = Variable_GetBuiltin(id);
    if (record == nullptr || !record->canSet || Instance_Checked(frame->self) == nullptr)
        return pop_reference(frame, Reference{id, SCOPE_SELF, ARRAY_INDEX_NO_INDEX}, value, sp + 16);
    ArrayIndexError.failed = 0;
    const bool stored = record->setter(frame->self, ARRAY_INDEX_NO_INDEX, &value);
    // A Real (the commonest: a position, a speed) holds nothing to give back.
    if (value.Kind() != VALUE_REAL) RValue_Free(&value);
    if (stored) return sp + 16;
    return pop_failed(frame, Reference{id, SCOPE_SELF, ARRAY_INDEX_NO_INDEX}, false, false);
}

uint8_t* VMOp_PopBuiltinOf(CInstance* target, int32_t scope, int32_t id, uint8_t* item, VMExecFrame* frame)
{
    RValue value;
    VM_MoveItem16(&value, item);
    const Reference r{id, scope, ARRAY_INDEX_NO_INDEX};
    // The setter called straight, as the write through Variable_SetValue
    // would call it for the instance found.
    const BuiltinVariable* record = Variable_GetBuiltin(id);
    if (record == nullptr || !record->canSet) return pop_reference(frame, r, value, item + 16);
    ArrayIndexError.failed = 0;
    const bool stored = record->setter(Instance_Checked(target), ARRAY_INDEX_NO_INDEX, &value);
    RValue_Free(&value);
    if (stored) return item + 16;
    return pop_failed(frame, r, false, false);
}

namespace {

// Stores the value (whose reference it takes) into the reference, or
// reports why it cannot; answers sp as it was given.
uint8_t* pop_reference(VMExecFrame* frame, const Reference& r, RValue& value, uint8_t* sp)
{
    ArrayIndexError.failed = 0;
    bool invalid = false, reported = false;
    const bool stored = write_variable(frame, r, &value, &invalid, &reported);
    RValue_Free(&value);
    if (stored) return sp;
    return pop_failed(frame, r, invalid, reported);
}

// Reports why a write of the reference failed (unless it was reported).
uint8_t* pop_failed(VMExecFrame* frame, const Reference& r, bool invalid, bool reported)
{
    if (reported) return nullptr;
    if (invalid)
        VM_Error(frame, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.scope,
                 variable_name(frame, r.scope, r.id));
    else if (ArrayIndexError.failed)
        index_error(frame, "Pop", r);
    else
        VM_Error(frame, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                 variable_name(frame, r.scope, r.id));
    return nullptr;
}

}  // namespace

uint8_t* VMOp_PopLocal(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    RValue value;
    VM_MoveItem16(&value, sp);
    RValue* slot = VM_LocalCell(frame, int32_t(in.k.u & VM_REF_ID_MASK) - VARIABLE_SLOT_BASE);
    if (slot != nullptr) {
        if (value.Kind() != VALUE_ARRAY) {
            // The stack's reference moves into the slot.
            RValue_Free(slot);
            *slot = value;
            return sp + 16;
        }
        // A copy of an array with an owner, over a slot holding nothing to
        // release, moves in.
        if (!slot->IsHeavy() && VM_MovesIntoLocal(sp)) {
            *slot = value;
            return sp + 16;
        }
        RValue_ArraySet(slot, &value, ARRAY_INDEX_NO_INDEX);
    }
    RValue_Free(&value);
    return sp + 16;
}

uint8_t* VMOp_PopSwap(const VMInsn& in, uint8_t* sp, VMExecFrame*)
{
    const uint32_t size = VM_StackItemSize(in.t2);
    const int32_t n = 4 * int32_t(int8_t(in.word & 0xFF));
    uint8_t saved[16];
    std::memcpy(saved, sp, size);
    if (n > 0) {
        std::memmove(sp, sp + size, size_t(n));
        std::memcpy(sp + n, saved, size);
    }
    return sp + 4 * int32_t(int8_t((in.word >> 8) & 0xFF));
}
