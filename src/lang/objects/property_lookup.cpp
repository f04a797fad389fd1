#include "lang/objects/property_lookup.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/system/console.h"
#include "core/errors/error.h"
#include "lang/objects/arguments_object.h"
#include "lang/objects/array_objects.h"
#include "lang/objects/exceptions.h"
#include "lang/objects/function_call.h"
#include "lang/objects/object_heap.h"
#include "lang/objects/property_define.h"
#include "script/variables/global_variables.h"
#include "script/variables/variables.h"

void JS_GetOwnProperty(KXObjectBase* object, RValue* out, const char* name)
{
    for (KXObjectBase* o = object; o != nullptr; o = o->prototype) {
        if (o->getOwnProperty != nullptr) {
            o->getOwnProperty(object, out, name);
            return;
        }
    }
    out->kind = VALUE_UNSET;
}

void JS_GetProperty(KXObjectBase* object, RValue* out, const char* name)
{
    for (KXObjectBase* o = object; o != nullptr; o = o->prototype) {
        out->kind = VALUE_UNSET;
        JS_GetOwnProperty(o, out, name);
        if (out->Kind() != VALUE_UNSET) return;
    }
    out->kind = VALUE_UNSET;
}

bool JS_IsAccessorPair(const RValue* value)
{
    return value->Kind() == VALUE_OBJECT && value->pObj != nullptr && value->pObj->kind == OBJECT_KIND_ACCESSOR_PAIR;
}

KXObjectBase* JS_AccessorFunction(KXObjectBase* pair, int member)
{
    if (pair == nullptr || pair->kind != OBJECT_KIND_ACCESSOR_PAIR) return nullptr;
    const RValue* cell = pair->slots == nullptr                              ? pair->FindMember(member)
                         : member >= 0 && member < pair->slotCount ? &pair->slots[member]
                                                                           : nullptr;
    if (cell == nullptr || (cell->Kind() != VALUE_ACCESSOR && cell->Kind() != VALUE_OBJECT) || cell->ptr == nullptr) return nullptr;
    auto* function = static_cast<KXObjectBase*>(cell->ptr);
    return function->kind == OBJECT_KIND_FUNCTION ? function : nullptr;
}

bool JS_IsDataProperty(const RValue* value) { return value->Kind() != VALUE_UNSET && !JS_IsAccessorPair(value); }

namespace {

bool absent(const RValue* value) { return value->Kind() == VALUE_UNSET || value->Kind() == VALUE_UNDEFINED; }

bool has_setter(KXObjectBase* pair) { return JS_AccessorFunction(pair, 1) != nullptr; }

}  // namespace

bool JS_CanPut(KXObjectBase* object, const char* name)
{
    RValue own = RValue_MakeUndefined();
    JS_GetOwnProperty(object, &own, name);
    if (absent(&own)) {
        if (object->prototype != nullptr) {
            RValue inherited = RValue_MakeUndefined();
            JS_GetProperty(object, &inherited, name);
            if (JS_IsDataProperty(&inherited) && inherited.Kind() != VALUE_UNDEFINED)
                return (inherited.flags & FLAG_WRITABLE) != 0;
        }
        return (object->flags & OBJECT_EXTENSIBLE) != 0;
    }
    if (JS_IsAccessorPair(&own)) return has_setter(own.pObj);
    return (own.flags & FLAG_WRITABLE) != 0;
}

namespace {

template <typename Hook>
Hook effective_hook(KXObjectBase* object, Hook KXObjectBase::*member)
{
    for (KXObjectBase* o = object; o != nullptr; o = o->prototype)
        if (o->*member != nullptr) return o->*member;
    return nullptr;
}

// The common assignment: a writable own data member of an object whose
// lookups and definitions are the default ones. The name is resolved once;
// the answer is what the general steps would do.
bool put_own_data_member(KXObjectBase* object, const RValue* value, const char* name)
{
    if (effective_hook(object, &KXObjectBase::getOwnProperty) != JS_DefaultGetOwnProperty) return false;
    const DefineOwnPropertyHook define = effective_hook(object, &KXObjectBase::defineOwnProperty);
    if (define != nullptr && define != JS_DefaultDefineOwnProperty) return false;
    const int32_t id = Variable_FindSlot(object, name);
    if (id < 0) return false;
    RValue* cell = object->FindMember(id);
    if (cell == nullptr) return false;
    if (absent(cell) || JS_IsAccessorPair(cell) || (cell->flags & FLAG_WRITABLE) == 0) return false;
    ContainerScope scope(object);
    JS_StoreMember(cell, value, cell->flags & ATTRIBUTE_MASK);
    return true;
}

}  // namespace

void JS_Put(KXObjectBase* object, const RValue* value, const char* name, bool throwFlag)
{
    if (put_own_data_member(object, value, name)) return;
    if (!JS_CanPut(object, name)) {
        if (throwFlag) JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue own = RValue_MakeUndefined();
    own.kind = VALUE_UNSET;
    JS_GetOwnProperty(object, &own, name);
    // A bitwise view of the value with the new attributes: define copies it.
    RValue property = *value;
    if (own.Kind() == VALUE_UNSET || JS_IsAccessorPair(&own)) {
        RValue found = RValue_MakeUndefined();
        JS_GetProperty(object, &found, name);
        if (JS_IsAccessorPair(&found)) {
            JS_CallSetter(object, value, &found);
            return;
        }
        property.flags = ATTRIBUTE_MASK;
    } else {
        property.flags = own.flags & ATTRIBUTE_MASK;
        if (object->className != nullptr && std::strcmp(object->className, "Array") == 0) {
            JS_Array_DefineByName(object, &property, name);
            return;
        }
        if (object->className != nullptr && std::strcmp(object->className, "Arguments") == 0) {
            JS_ArgumentsPut(object, &property, name);
            return;
        }
    }
    if (JS_DefineOwnProperty(object, name, &property, throwFlag) == 2) JS_ThrowTypeError("NoMessage");
}

namespace {

// Per reference id, the member id its name has and the names stamp it was
// found at; built-in variables' ids apart from the slots'.
struct MemberIdMemo {
    uint64_t stamp = 0;
    int32_t member = -1;
};
std::vector<MemberIdMemo> g_builtin_member_ids, g_slot_member_ids;
constexpr int64_t kMemoFloor = 4096;

}  // namespace

int32_t JS_MemberIdOfName(const char* name)
{
    // Any object but the old runtime's global object finds the name here;
    // arrays read an index's name elsewhere.
    return JS_ArrayIndexOfName(name) >= 0 ? -1 : Variable_FindSlot(nullptr, name);
}

int32_t JS_KeptMemberId(MemberIdKept& kept, const char* name)
{
    if (kept.stamp != Variable_NamesStamp()) {
        kept.member = JS_MemberIdOfName(name);
        kept.stamp = Variable_NamesStamp();
    }
    return kept.member;
}

int32_t JS_LengthMember()
{
    static MemberIdKept kept;
    return JS_KeptMemberId(kept, "length");
}

int32_t JS_MemberIdOfReference(int32_t reference)
{
    std::vector<MemberIdMemo>& memo = reference < 0 ? g_builtin_member_ids : g_slot_member_ids;
    const int64_t at = reference < 0 ? int64_t(reference) + VARIABLE_SLOT_BASE : reference;
    if (at < 0 || (reference < 0 && at >= VARIABLE_BUILTIN_LIMIT)) return -1;
    const uint64_t stamp = Variable_NamesStamp();
    if (uint64_t(at) < memo.size() && memo[size_t(at)].stamp == stamp) return memo[size_t(at)].member;
    const char* name = Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, VARIABLE_SLOT_BASE + reference);
    const int32_t member = JS_MemberIdOfName(name != nullptr ? name : "<unknown variable>");
    if (size_t(at) >= memo.size()) {
        // Byte code may carry any id: the memo grows only over named ones.
        if (at >= kMemoFloor && at >= Variable_InstanceCount()) return member;
        memo.resize(std::max(size_t(at) + 1, memo.size() * 2));
    }
    memo[size_t(at)] = MemberIdMemo{stamp, member};
    return member;
}

namespace {

// The old runtime's global object takes global slots for its names.
bool keyed_apart(const KXObjectBase* object)
{
    return !ObjectRuntime_IsOn() && object == Variable_GlobalObject();
}

// JS_StoreMember's result for a value and an old one that hold no
// references (nothing to release or count): the kind, the payload it
// copies and the member's attributes.
bool store_light(KXObjectBase* object, RValue* cell, const RValue* value)
{
    uint64_t payload = 0;
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_OBJECT: payload = value->v64; break;
    case VALUE_INT32: payload = uint32_t(value->v32); break;
    default: return false;
    }
    if (cell->IsHeavy()) return false;
    cell->v64 = payload;
    cell->flags &= ATTRIBUTE_MASK;
    cell->kind = value->kind;
    if (value->Kind() == VALUE_OBJECT && value->pObj != nullptr) GC_WriteBarrier(object, value->pObj);
    return true;
}

}  // namespace

RValue* JS_MemberCellById(KXObjectBase* object, int32_t id)
{
    // The common answer first: an own member of an object with lookups of
    // its own (a struct's, an array's named ones).
    if (RValue* cell = JS_OwnMemberCellById(object, id)) return cell;
    // Each object of the chain answers by the first hook from it up, as
    // JS_GetProperty asks them; the array's answers a name that is no index
    // as the default one does.
    for (KXObjectBase* o = object; o != nullptr; o = o->prototype) {
        const GetOwnPropertyHook hook = effective_hook(o, &KXObjectBase::getOwnProperty);
        if ((hook != JS_DefaultGetOwnProperty && hook != JS_ArrayGetOwnProperty) || o->slots != nullptr || keyed_apart(o))
            return nullptr;
        RValue* cell = o->FindMember(id);
        if (cell != nullptr && cell->Kind() != VALUE_UNSET) return cell;
    }
    return nullptr;
}

bool JS_GetById(KXObjectBase* object, int32_t id, RValue* out)
{
    RValue* cell = JS_MemberCellById(object, id);
    if (cell == nullptr) return false;
    if (!JS_IsAccessorPair(cell)) {
        out->v64 = 0;
        out->kind = VALUE_UNDEFINED;
        out->CopyFrom(*cell);
        return true;
    }
    return JS_ArrayLengthByPair(object, cell, out);
}

bool JS_ArrayLengthByPair(KXObjectBase* object, const RValue* cell, RValue* out)
{
    // An array's own length getter answers without a call; the pair an
    // array was made with holds it for good.
    if ((cell->pObj->flags & OBJECT_ARRAY_LENGTH_PAIR) == 0) {
        auto* ref = static_cast<CScriptRef*>(JS_AccessorFunction(cell->pObj, 0));
        if (ref == nullptr || ref->routine != JS_ArrayLength || ref->code != nullptr) return false;
    }
    const KXObjectBase* store = JS_ArrayElementStore(object);
    *out = RValue_MakeReal(store != nullptr ? store->slotCount : 0);
    return true;
}

RValue* JS_PutCellById(KXObjectBase* object, int32_t id)
{
    // As put_own_data_member, by the id. An object whose own hooks are the
    // default ones answers without a walk of its prototypes.
    if (object->slots != nullptr || keyed_apart(object)) return nullptr;
    if (object->getOwnProperty != JS_DefaultGetOwnProperty || object->defineOwnProperty != JS_DefaultDefineOwnProperty) {
        if (effective_hook(object, &KXObjectBase::getOwnProperty) != JS_DefaultGetOwnProperty) return nullptr;
        const DefineOwnPropertyHook define = effective_hook(object, &KXObjectBase::defineOwnProperty);
        if (define != nullptr && define != JS_DefaultDefineOwnProperty) return nullptr;
    }
    RValue* cell = object->FindMember(id);
    return cell != nullptr && JS_WritableDataCell(cell) ? cell : nullptr;
}

bool JS_WritableDataCell(const RValue* cell)
{
    return !absent(cell) && !JS_IsAccessorPair(cell) && (cell->flags & FLAG_WRITABLE) != 0;
}

void JS_PutIntoCell(KXObjectBase* object, RValue* cell, const RValue* value)
{
    if (store_light(object, cell, value)) return;
    ContainerScope scope(object);
    JS_StoreMember(cell, value, cell->flags & ATTRIBUTE_MASK);
}

int JS_ToObjectNoWrap(RValue* out, const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_OBJECT:
        RValue_Free(out);
        out->CopyFrom(*value);
        return 0;
    case VALUE_UNDEFINED:
    case VALUE_NULL: return 1;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
        ErrorConsole->Output("should be converting this to a Boolean or Number but they don't exist yet");
        return 1;
    case VALUE_STRING:
        ErrorConsole->Output("should be converting this to a String but they don't exist yet");
        return 1;
    default: Error_Fatal("unhandled type for F_JS_ToObject"); return 1;
    }
}

int JS_FunctionHasInstance(KXObjectBase* function, RValue* value)
{
    if (value->Kind() != VALUE_OBJECT || value->pObj == nullptr) return 0;
    RValue* member = function->GetSlot(MEMBER_PROTOTYPE);
    if (member == nullptr || member->Kind() != VALUE_OBJECT) return 2;
    for (KXObjectBase* o = value->pObj->prototype; o != nullptr; o = o->prototype)
        if (o == member->pObj) return 1;
    return 0;
}

const char* JS_MemberName(const KXObjectBase* object, int32_t id)
{
    const bool global = object == Variable_GlobalObject() && !ObjectRuntime_IsOn();
    return Variable_GetName(nullptr, global ? VARIABLE_SCOPE_GLOBAL : VARIABLE_SCOPE_SELF, VARIABLE_SLOT_BASE + id);
}
