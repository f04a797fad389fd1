// Property lookup along prototype chains and assignment. An object without
// its own get-own-property (or define) hook uses the first one found along
// its prototype chain, applied to the object asked. Lookup results are
// bitwise copies of member cells (no reference taken): the caller must not
// release them. Attributes live in the value's flags word (1 enumerable,
// 2 configurable, 4 writable).
#pragma once

#include "lang/objects/array_objects.h"
#include "lang/objects/property_define.h"
#include "lang/objects/script_object.h"
#include "script/variables/global_variables.h"

// Unset when no object on the chain has a hook.
void JS_GetOwnProperty(KXObjectBase* object, RValue* out, const char* name);
// The first result along the chain that is not Unset; Unset when none.
void JS_GetProperty(KXObjectBase* object, RValue* out, const char* name);
bool JS_CanPut(KXObjectBase* object, const char* name);
// [[Put]]: a refused assignment throws TypeError "NoMessage" with throwFlag.
void JS_Put(KXObjectBase* object, const RValue* value, const char* name, bool throwFlag);

// 0 and the object copied for an object value; 1 otherwise (primitives are
// not wrapped), out untouched.
int JS_ToObjectNoWrap(RValue* out, const RValue* value);
bool JS_IsDataProperty(const RValue* value);
// The value holds an accessor-pair object.
bool JS_IsAccessorPair(const RValue* value);
// The getter (member 0) or setter (1) of a pair, or null: byte code can
// write a pair's members, so a cell counts only while it holds a function.
KXObjectBase* JS_AccessorFunction(KXObjectBase* pair, int member);
// instanceof of function objects: 0 no, 1 yes, 2 the "prototype" member
// holds no object.
int JS_FunctionHasInstance(KXObjectBase* function, RValue* value);

// The member id the name of a variable reference's id (less
// VARIABLE_SLOT_BASE; a built-in variable's is negative) has on script
// objects, worked out once per names stamp; -1 where a read must go by the
// name (it has no member id yet, or it is an element index).
int32_t JS_MemberIdOfReference(int32_t reference);
// The same for a name, worked out at each ask; kept in `kept` per names
// stamp; and for "length", kept.
int32_t JS_MemberIdOfName(const char* name);
struct MemberIdKept {
    uint64_t stamp = 0;
    int32_t member = -1;
};
int32_t JS_KeptMemberId(MemberIdKept& kept, const char* name);
int32_t JS_LengthMember();
// Reads and writes by member id, answering as the ones by its name (JS_Get,
// JS_Put) without the name where only plain members stand in the way:
// false where the one by name must answer (a lookup or define hook of the
// class's own, a slot array, a missing member, the old runtime's global
// object). out is overwritten (it holds nothing to release).
bool JS_GetById(KXObjectBase* object, int32_t id, RValue* out);
// Its answer for an accessor pair's cell: an array's own length getter
// answers for `object` without a call; false for any other getter.
bool JS_ArrayLengthByPair(KXObjectBase* object, const RValue* cell, RValue* out);
// JS_Put without throwing, for a writable own data member, in two steps:
// the cell it writes (null: not such a member), and the write into it,
// the member keeping its attributes. A cell kept from an earlier write is
// written again while JS_WritableDataCell holds (the object's hooks being
// its own and never changing).
RValue* JS_PutCellById(KXObjectBase* object, int32_t id);
bool JS_WritableDataCell(const RValue* cell);
void JS_PutIntoCell(KXObjectBase* object, RValue* cell, const RValue* value);
// The cell a read of member id finds along the prototype chain (data or
// accessor pair), or null as JS_GetById's false.
RValue* JS_MemberCellById(KXObjectBase* object, int32_t id);
// Its answer where the object's own lookup hook is the default one (or an
// array's, which answers a member name as the default does) and the object
// holds the member set; null leaves the question to JS_MemberCellById.
inline RValue* JS_OwnMemberCellById(KXObjectBase* object, int32_t id)
{
    const GetOwnPropertyHook hook = object->getOwnProperty;
    if ((hook != JS_DefaultGetOwnProperty && hook != JS_ArrayGetOwnProperty) || object->slots != nullptr) return nullptr;
    if (!ObjectRuntime_IsOn() && static_cast<CInstanceBase*>(object) == Variable_GlobalObject()) return nullptr;
    RValue* const cell = object->FindMember(id);
    return cell != nullptr && cell->Kind() != VALUE_UNSET ? cell : nullptr;
}

// The text of a member id of the object (the global object's ids are global
// variable slots while the object runtime is off).
const char* JS_MemberName(const KXObjectBase* object, int32_t id);
