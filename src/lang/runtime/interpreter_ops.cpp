#include "lang/runtime/interpreter_ops.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/memory/size_limits.h"
#include "core/streams/unaligned.h"
#include "core/values/number_convert.h"
#include "core/values/rvalue_array.h"
#include "lang/objects/array_objects.h"
#include "lang/objects/conversions.h"
#include "lang/runtime/entry_points.h"
#include "lang/objects/exception_state.h"
#include "lang/objects/exceptions.h"
#include "lang/objects/function_call.h"
#include "lang/gc/gc.h"
#include "lang/objects/interpreter_seam.h"
#include "lang/objects/property_define.h"
#include "lang/objects/property_lookup.h"
#include "lang/objects/standard_object.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"
#include "script/variables/global_variables.h"
#include "script/variables/variables.h"
#include "script/vm/vm.h"
#include "script/vm/vm_items.h"
#include "script/vm/vm_ops.h"
#include "script/vm/vm_program.h"
#include "script/vm/vm_variables.h"

namespace {

// A receiver of these kinds becomes its wrapper object; a pointer (whatever
// address byte code made) or an iterator is never taken as a self.
bool converts_to_object(uint32_t kind)
{
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_STRING || kind == VALUE_BOOL;
}

constexpr int32_t SCOPE_LOCAL = -7, SCOPE_MEMBER = -9, SCOPE_ELEMENT = -10, SCOPE_GLOBAL_CHAIN = -11,
                  SCOPE_CHAIN = -12;

RValue unset_value()
{
    RValue v = RValue_MakeUndefined();
    v.kind = VALUE_UNSET;
    return v;
}

void put(uint8_t* at, const RValue& value) { std::memcpy(at, &value, 16); }

void put_int(uint8_t* at, int32_t value) { std::memcpy(at, &value, 4); }

RValue object_value(KXObjectBase* object)
{
    RValue v = RValue_MakeUndefined();
    v.pObj = object;
    v.kind = VALUE_OBJECT;
    return v;
}

// After a throw: the unwinding check takes over, or, when nothing handles
// the exception (already reported), the activation ends.
uint8_t* thrown(uint8_t* sp) { return JS_Exception().unwinding ? sp : nullptr; }

uint8_t* throw_reference(uint8_t* sp, const char* text)
{
    JS_ThrowReferenceError(text);
    return thrown(sp);
}

uint8_t* throw_type(uint8_t* sp, const char* text)
{
    JS_ThrowTypeError(text);
    return thrown(sp);
}

// The two operands of a binary form: right (top) then left, as values that
// own the stack's references.
struct Operands {
    RValue left = unset_value();
    RValue right = unset_value();
    uint8_t* end = nullptr;  // just past the left item
    ~Operands()
    {
        RValue_Free(&left);
        RValue_Free(&right);
    }
};

void read_operands(const VMInsn& in, uint8_t* sp, Operands& o)
{
    const uint8_t* p = VM_ItemToValue(&o.right, in.t1, sp);
    o.end = const_cast<uint8_t*>(VM_ItemToValue(&o.left, in.t2, p));
}

// Texts of one operator form: unset left and right, conversion of left and right.
struct FormTexts {
    const char* unsetLeft;
    const char* unsetRight;
    const char* convertLeft;
    const char* convertRight;
};

enum class Convert { Number, Int32, Uint32 };

int convert(RValue* out, const RValue* in, Convert how)
{
    switch (how) {
    case Convert::Int32: return JS_ToInt32(out, in);
    case Convert::Uint32: return JS_ToUint32(out, in);
    default: return JS_ToNumber(out, in);
    }
}

// Converts both operands (left first); false when the form stopped (the
// exception is then thrown).
bool convert_pair(Operands& o, const FormTexts& texts, Convert left_how, Convert right_how, double* l, double* r,
                  uint8_t** answer, uint8_t* sp)
{
    if (o.left.Kind() == VALUE_UNSET) {
        *answer = throw_reference(sp, texts.unsetLeft);
        return false;
    }
    if (o.right.Kind() == VALUE_UNSET) {
        *answer = throw_reference(sp, texts.unsetRight);
        return false;
    }
    RValue a = RValue_MakeReal(0.0), b = RValue_MakeReal(0.0);
    int code = convert(&a, &o.left, left_how);
    if (code == CONVERT_FAILED) {
        *answer = throw_type(sp, texts.convertLeft);
        return false;
    }
    if (code == CONVERT_PENDING) {
        *answer = thrown(sp);
        return false;
    }
    code = convert(&b, &o.right, right_how);
    if (code == CONVERT_FAILED) {
        *answer = throw_type(sp, texts.convertRight);
        return false;
    }
    if (code == CONVERT_PENDING) {
        *answer = thrown(sp);
        return false;
    }
    *l = a.val;
    *r = b.val;
    return true;
}

const FormTexts kAdd1 = {"could not find variable before '+' operator", "could not find variable after '+' operator",
                         "Could not convert left-hand-side of add operator to a number",
                         "Could not convert right-hand-side of add operator to a number"};
const FormTexts kAdd2 = {"could not find variable before '+'", "could not find variable after '+'",
                         "Could not convert left-hand-side of add operator to a number # 2",
                         "Could not convert right-hand-side of add operator to a number # 2"};
const FormTexts kSub = {"could not find variable before '-'", "could not find variable after '-'",
                        "Could not convert left-hand-side of subtraction operator to a number",
                        "Could not convert right-hand-side of subtraction operator to a number"};
const FormTexts kMul = {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
                        "Could not convert left-hand-side of '*' operator to a number",
                        "Could not convert right-hand-side of '*' operator to a number"};
const FormTexts kDiv = {"could not find lhs variable on div", "could not find lhs variable on div",
                        "Could not convert left-hand-side of '/' operator to a number",
                        "Could not convert right-hand-side of '/' operator to a number"};
const FormTexts kMod = {"could not find lhs variable on mod", "could not find lhs variable on mod",
                        "Could not convert left-hand-side of '%' operator to a number",
                        "Could not convert right-hand-side of '%' operator to a number"};
const FormTexts kAnd = {"could not find variable before '&'", "could not find variable after '&'",
                        "DoAnd - could not convert lhs expr to a number", "DoAnd - could not convert rhs expr to a number"};
const FormTexts kOr = {"could not find variable before '|'", "could not find variable after '|'",
                       "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"};
const FormTexts kXor = {"could not find variable before '^'", "could not find variable after '^'",
                        "DoXor - could not convert lhs expr to a number", "DoXor - could not convert rhs expr to a number"};
const FormTexts kShl = {"could not find variable before '<<'", "could not find variable after '<<'",
                        "DoShl - could not convert lhs expr to a number", "DoShl - could not convert rhs expr to a number"};
const FormTexts kShr = {"could not find variable before '>>'", "could not find variable after '>>'",
                        "DoShr - could not convert lhs expr to a number", "DoShr - could not convert rhs expr to a number"};

// The remainder of the object runtime: the dividend's sign, NaN for an
// infinite dividend or a zero divisor, the dividend for an infinite divisor.
double remainder_of(double l, double r)
{
    if (std::isnan(l) || std::isnan(r) || std::isinf(l) || r == 0.0) return JS_NaN();
    if (std::isinf(r) || l == 0.0) return l;
    return std::fmod(l, r);
}

// Add mode 1: strings join when either primitive is a String.
uint8_t* add_values(Operands& o, uint8_t* sp)
{
    if (o.left.Kind() == VALUE_UNSET) return throw_reference(sp, kAdd1.unsetLeft);
    if (o.right.Kind() == VALUE_UNSET) return throw_reference(sp, kAdd1.unsetRight);
    RValue pl = RValue_MakeUndefined(), pr = RValue_MakeUndefined();
    int code = F_JS_ToPrimitive(&pl, &o.left, HINT_NUMBER);
    if (code != CONVERT_OK) {
        RValue_Free(&pl);
        return code == CONVERT_FAILED ? throw_type(sp, "Could not convert left-hand-side of add operator to a primitive")
                                      : thrown(sp);
    }
    code = F_JS_ToPrimitive(&pr, &o.right, HINT_NUMBER);
    if (code != CONVERT_OK) {
        RValue_Free(&pl);
        RValue_Free(&pr);
        return code == CONVERT_FAILED ? throw_type(sp, "Could not convert right-hand-side of add operator to a primitive")
                                      : thrown(sp);
    }
    RValue result = RValue_MakeUndefined();
    uint8_t* answer = o.end - 16;
    if (pl.Kind() == VALUE_STRING || pr.Kind() == VALUE_STRING) {
        RValue sl = unset_value(), sr = unset_value();
        code = JS_ToString(&sl, &pl);
        if (code == CONVERT_OK) code = JS_ToString(&sr, &pr);
        if (code == CONVERT_OK) {
            const char* a = RValue_GetStringText(&sl);
            const char* b = RValue_GetStringText(&sr);
            std::string text = a != nullptr ? a : "";
            const size_t right = b != nullptr ? std::strlen(b) : 0;
            if (text.size() + right > size_t(SIZE_MAX_TEXT_BYTES)) {
                JS_ThrowRangeError(JS_TOO_LONG);
                code = CONVERT_PENDING;
            } else {
                text.append(b != nullptr ? b : "", right);
                RValue_CreateString(&result, text.c_str());
                result.flags = 0;
            }
        }
        RValue_Free(&sl);
        RValue_Free(&sr);
    } else {
        RValue nl = RValue_MakeReal(0.0), nr = RValue_MakeReal(0.0);
        code = JS_ToNumber(&nl, &pl);
        if (code == CONVERT_FAILED) answer = throw_type(sp, kAdd1.convertLeft);
        if (code == CONVERT_OK) {
            code = JS_ToNumber(&nr, &pr);
            if (code == CONVERT_FAILED) answer = throw_type(sp, kAdd1.convertRight);
        }
        if (code == CONVERT_OK) result = RValue_MakeReal(nl.val + nr.val);
    }
    RValue_Free(&pl);
    RValue_Free(&pr);
    if (code == CONVERT_PENDING) return thrown(sp);
    if (code != CONVERT_OK) return answer;
    put(answer, result);
    return answer;
}

[[gnu::noinline]] uint8_t* binary(const VMInsn& in, uint8_t* sp)
{
    Operands o;
    read_operands(in, sp, o);
    const uint32_t opcode = VM_Opcode(in.word);
    const uint32_t mode = (in.word >> 8) & 15;
    if (opcode == OP_ADD && mode == 1) return add_values(o, sp);
    const FormTexts* texts = &kSub;
    Convert left_how = Convert::Number, right_how = Convert::Number;
    switch (opcode) {
    case OP_ADD: texts = &kAdd2; break;
    case OP_MUL: texts = &kMul; break;
    case OP_DIV: texts = &kDiv; break;
    case OP_MOD: texts = &kMod; break;
    case OP_AND: texts = &kAnd; break;
    case OP_OR: texts = &kOr; break;
    case OP_XOR: texts = &kXor; break;
    case OP_SHL: texts = &kShl; break;
    case OP_SHR: texts = &kShr; break;
    default: break;
    }
    const bool logical_shift = opcode == OP_SHR && (in.word & 0x8000) != 0;
    if (opcode >= OP_AND && opcode != OP_NEG && opcode != OP_NOT) {
        left_how = logical_shift ? Convert::Uint32 : Convert::Int32;
        right_how = opcode == OP_SHR ? Convert::Uint32 : Convert::Int32;
    }
    double l = 0.0, r = 0.0;
    uint8_t* answer = nullptr;
    if (!convert_pair(o, *texts, left_how, right_how, &l, &r, &answer, sp)) return answer;
    // Only the bitwise forms take the operands as integers, which their
    // conversion has made them; an arithmetic operand may be any double.
    const auto li = [l] { return int32_t(int64_t(l)); };
    const auto ri = [r] { return int32_t(int64_t(r)); };
    const auto count = [r] { return uint32_t(int64_t(r)) & 31; };
    double value = 0.0;
    switch (opcode) {
    case OP_ADD: value = l + r; break;
    case OP_SUB: value = l - r; break;
    case OP_MUL: value = l * r; break;
    case OP_DIV: value = l / r; break;
    case OP_MOD: value = remainder_of(l, r); break;
    case OP_AND: value = li() & ri(); break;
    case OP_OR: value = li() | ri(); break;
    case OP_XOR: value = li() ^ ri(); break;
    case OP_SHL: value = int32_t(uint32_t(li()) << count()); break;
    default:
        value = logical_shift ? double(uint32_t(int64_t(l)) >> count()) : double(li() >> count());
        break;
    }
    uint8_t* at = o.end - 16;
    put(at, RValue_MakeReal(value));
    return at;
}

[[gnu::noinline]] uint8_t* unary(const VMInsn& in, uint8_t* sp)
{
    RValue value = unset_value();
    uint8_t* end = const_cast<uint8_t*>(VM_ItemToValue(&value, in.t1, sp));
    const bool is_not = VM_Opcode(in.word) == OP_NOT;
    const uint32_t mode = (in.word >> 8) & 15;
    struct Release {
        RValue* v;
        ~Release() { RValue_Free(v); }
    } release{&value};
    if (value.Kind() == VALUE_UNSET) {
        const char* text = is_not ? (mode == 1 ? "could not find lhs variable in logical not" : "could not find lhs variable in binary not")
                                  : (mode == 1 ? "could not find lhs variable in unary-" : "could not find lhs variable in unary - #2");
        return throw_reference(sp, text);
    }
    if (is_not && mode == 1) {
        uint8_t* at = end - 4;
        put_int(at, JS_ToBoolean(&value) ? 0 : 1);
        return at;
    }
    RValue number = RValue_MakeReal(0.0);
    const int code = is_not ? JS_ToInt32(&number, &value) : JS_ToNumber(&number, &value);
    if (code == CONVERT_FAILED)
        return throw_type(sp, is_not ? "Unary ~ could not convert expr to a number" : "Unary - could not convert expr to a number");
    if (code == CONVERT_PENDING) return thrown(sp);
    double result = number.val;
    if (is_not) {
        result = ~int32_t(int64_t(number.val));
    } else if (mode == 1) {
        result = std::isnan(result) ? JS_NaN() : -result;
    }
    uint8_t* at = end - 16;
    put(at, RValue_MakeReal(result));
    return at;
}

[[gnu::noinline]] uint8_t* conversion(const VMInsn& in, uint8_t* sp)
{
    RValue value = unset_value();
    uint8_t* end = const_cast<uint8_t*>(VM_ItemToValue(&value, in.t1, sp));
    struct Release {
        RValue* v;
        ~Release() { RValue_Free(v); }
    } release{&value};
    if (value.Kind() == VALUE_UNSET) return throw_reference(sp, "could not find lhs variable on conv");
    if (in.word & 0x100) {
        uint8_t* at = end - 4;
        put_int(at, JS_ToBoolean(&value) ? 1 : 0);
        return at;
    }
    RValue number = RValue_MakeReal(0.0);
    const int code = JS_ToNumber(&number, &value);
    if (code == CONVERT_FAILED) return throw_type(sp, "DoConv - could not convert expr to a number");
    if (code == CONVERT_PENDING) return thrown(sp);
    uint8_t* at = end - 16;
    put(at, RValue_MakeReal(number.val));
    return at;
}

[[gnu::noinline]] uint8_t* compare(const VMInsn& in, uint8_t* sp)
{
    Operands o;
    read_operands(in, sp, o);
    const uint32_t kind = VM_SubCode(in.word);
    struct UnsetTexts {
        const char* left;
        const char* right;
    };
    const UnsetTexts unset = kind <= 10   ? UnsetTexts{"could not find lhs variable on assignment", "could not find lhs variable on assignment"}
                             : kind == 11 ? UnsetTexts{"could not find variable before 'in'", "could not find variable after 'in'"}
                             : kind <= 13 ? UnsetTexts{"could not find variable before comparison", "could not find variable after comparison"}
                                          : UnsetTexts{"could not find variable before '==='/'!=='", "could not find variable after '==='/'!=='"};
    if (o.left.Kind() == VALUE_UNSET) return throw_reference(sp, unset.left);
    if (o.right.Kind() == VALUE_UNSET) return throw_reference(sp, unset.right);
    int32_t answer = 0;
    if (kind >= 7 && kind <= 10) {
        RValue out = RValue_MakeUndefined();
        // Greater-than forms ask whether right < left, still converting the left first.
        const bool swapped = kind == 8 || kind == 9;
        const int code = swapped ? JS_RelationalCompare(&out, &o.right, &o.left, false)
                                 : JS_RelationalCompare(&out, &o.left, &o.right, true);
        if (code != CONVERT_OK) return thrown(sp);
        if (out.Kind() == VALUE_UNDEFINED) answer = 0;
        else answer = (kind == 7 || kind == 8) ? out.val != 0.0 : out.val == 0.0;
    } else if (kind == 11) {
        if (o.right.Kind() != VALUE_OBJECT || o.right.pObj == nullptr)
            return throw_type(sp, "right-hand side of in operator must be an object");
        RValue name = unset_value();
        const int code = JS_ToString(&name, &o.left);
        if (code == CONVERT_FAILED || (code == CONVERT_OK && name.Kind() != VALUE_STRING)) {
            RValue_Free(&name);
            return throw_type(sp, "could not convert left-hand side of in operator to a string");
        }
        if (code == CONVERT_PENDING) {
            RValue_Free(&name);
            return thrown(sp);
        }
        const char* text = RValue_GetStringText(&name);
        RValue found = unset_value();
        JS_GetProperty(o.right.pObj, &found, text != nullptr ? text : "");
        answer = found.Kind() != VALUE_UNSET;
        RValue_Free(&name);
    } else if (kind == 12 || kind == 13) {
        RValue out = RValue_MakeReal(0.0);
        const int code = JS_AbstractEquals(&out, &o.left, &o.right);
        if (code != CONVERT_OK) return thrown(sp);
        answer = (out.val != 0.0) == (kind == 12);
    } else {
        answer = JS_StrictEquals(&o.left, &o.right) == (kind == 14);
    }
    uint8_t* at = o.end - 4;
    put_int(at, answer);
    return at;
}

// A variable reference of an object-runtime scope and the items it took.
struct Reference {
    int32_t id = 0;      // member id (reference id - 100000)
    int32_t scope = 0;
    int32_t index = ARRAY_INDEX_NO_INDEX;
};

uint8_t* take_reference(const VMInsn& in, uint8_t* sp, Reference* r)
{
    r->id = int32_t(in.k.u & VM_REF_ID_MASK) - VARIABLE_SLOT_BASE;
    r->scope = VM_Immediate(in.word);
    if (!(in.k.u & VM_REF_NO_INDEX)) {
        std::memcpy(&r->index, sp, 4);
        r->index = ArrayIndex_FromCode(r->index);
        sp += 4;
    }
    return sp;
}

const char* member_name(int32_t id)
{
    const char* name = Variable_GetName(nullptr, VARIABLE_SCOPE_SELF, VARIABLE_SLOT_BASE + id);
    return name != nullptr ? name : "<unknown variable>";
}

// The cell an object (or a scope object) holds for a member id without
// making one; null when it has none that is set.
RValue* held_cell(CInstanceBase* scope, int32_t id)
{
    auto* object = static_cast<KXObjectBase*>(scope);
    RValue* cell = nullptr;
    if (object->slots != nullptr) {
        cell = id >= 0 && id < object->slotCount ? &object->slots[id] : nullptr;
    } else {
        cell = object->FindMember(id);
    }
    return cell != nullptr && cell->Kind() != VALUE_UNSET ? cell : nullptr;
}

// The innermost scope of the chain from the locals object that holds the
// member; null when none does. A chain longer than the global chain's bound
// loops: it is reported, which ends the activation (frame->aborted), and
// the answer is null.
RValue* chain_cell(VMExecFrame* frame, int32_t id)
{
    CInstanceBase* scope = frame->locals;
    for (int32_t depth = 0; scope != nullptr; ++depth, scope = scope->ScopeNext()) {
        if (depth == SCOPE_CHAIN_BOUND) {
            VM_Error(frame, "Variable %s: its scope chain passes %d scopes (a loop)", member_name(id), SCOPE_CHAIN_BOUND);
            return nullptr;
        }
        if (RValue* cell = held_cell(scope, id)) return cell;
    }
    return nullptr;
}

RValue* global_cell(int32_t id)
{
    CInstanceBase* global = Variable_GlobalObject();
    return global != nullptr ? global->GetSlot(id) : nullptr;
}

// The element store of an "Array" object and element `index`, or null.
RValue* array_element(KXObjectBase* object, int64_t index)
{
    if (object->className != ARRAY_CLASS_NAME && (object->className == nullptr || std::strcmp(object->className, "Array") != 0))
        return nullptr;
    RValue* store = object->elementCell != nullptr                 ? object->elementCell
                    : object->slotCount > MEMBER_ELEMENT_STORE ? held_cell(object, MEMBER_ELEMENT_STORE)
                                                               : nullptr;
    if (store == nullptr || store->Kind() != VALUE_OBJECT || store->pObj == nullptr) return nullptr;
    if (index < 0 || index >= store->pObj->slotCount) return nullptr;
    KXObjectBase* const elements = store->pObj;
    return elements->slots != nullptr ? &elements->slots[index] : elements->GetSlot(int32_t(index));
}

// The object of a -9 or -10 access: objects as they are, primitives wrapped.
// False after a throw.
bool object_of(const RValue& value, const Reference& r, const char* key, KXObjectBase** out, RValue* wrapper,
               uint8_t** answer, uint8_t* sp)
{
    char text[256];
    if (value.Kind() == VALUE_UNSET || value.Kind() == VALUE_UNDEFINED) {
        if (r.scope == SCOPE_ELEMENT)
            std::snprintf(text, sizeof text, "Variable %s[%s](%d, %d) cannot be resolved.", "<object>", key, r.id + VARIABLE_SLOT_BASE, r.index);
        else
            std::snprintf(text, sizeof text, "Variable %s.%s(%d, %d) cannot be resolved.", "<object>", key, r.id + VARIABLE_SLOT_BASE, r.index);
        *answer = value.Kind() == VALUE_UNSET ? throw_reference(sp, text) : throw_type(sp, text);
        return false;
    }
    if (value.Kind() == VALUE_OBJECT && value.pObj != nullptr) {
        *out = value.pObj;
        return true;
    }
    const int code = F_JS_ToObject(wrapper, &value);
    if (code != CONVERT_OK || wrapper->Kind() != VALUE_OBJECT) {
        *answer = code == CONVERT_PENDING ? thrown(sp) : throw_type(sp, "unable to convert to object");
        return false;
    }
    *out = wrapper->pObj;
    return true;
}

// The key of a -10 access as a property name; false after a throw.
bool key_text(const RValue& key, std::string* out, uint8_t** answer, uint8_t* sp)
{
    RValue text = unset_value();
    const int code = key.Kind() == VALUE_UNSET ? CONVERT_FAILED : JS_ToString(&text, &key);
    if (code != CONVERT_OK || text.Kind() != VALUE_STRING) {
        RValue_Free(&text);
        *answer = code == CONVERT_PENDING ? thrown(sp) : throw_type(sp, "could not convert array-style access key to a string");
        return false;
    }
    const char* chars = RValue_GetStringText(&text);
    *out = chars != nullptr ? chars : "";
    RValue_Free(&text);
    return true;
}

[[gnu::always_inline]] inline bool numeric_key(const RValue& key, int64_t* index)
{
    double d = 0.0;
    switch (key.Kind()) {
    case VALUE_REAL: d = key.val; break;
    case VALUE_INT32: d = key.v32; break;
    case VALUE_INT64: d = double(key.v64); break;
    default: return false;
    }
    // In range first, so the conversion is defined: a whole number converts
    // back to itself.
    if (!(d >= 0.0 && d <= 2147483647.0)) return false;
    const int64_t whole = int64_t(d);
    if (double(whole) != d) return false;
    *index = whole;
    return true;
}

// An access of a -9 or -10 variable: the object and the property name (or
// an array element). Takes the object (and key) items from sp.
struct MemberAccess {
    KXObjectBase* object = nullptr;
    RValue wrapper = RValue_MakeUndefined();
    std::string name;
    RValue* element = nullptr;  // an "Array" element addressed by its index
    int64_t index = -1;         // that index
    ~MemberAccess() { RValue_Free(&wrapper); }
    // The element is left to the access by name (the index's text).
    [[gnu::noinline]] void ByName()
    {
        if (name.empty()) name = std::to_string(index);
        element = nullptr;
    }
};

// An element a read uses in place: a hole is read by name, so the
// prototypes answer for its index.
bool read_in_place(const MemberAccess& access) { return access.element->Kind() != VALUE_UNSET; }

// An element a write overwrites in place: any below the length while the
// array is not guarded, a hole only while no object holds an index's name.
// The others go by name, which checks the element's attributes, the
// array's extensibility and what the prototypes hold.
bool write_in_place(const MemberAccess& access)
{
    return !JS_ArrayGuarded(access.object) && (access.element->Kind() != VALUE_UNSET || !g_index_members_made);
}

// Reads the object (and key) items at sp; false after a throw. An access
// that needs the name (a delete) gets it even for an array's element.
bool take_member(const Reference& r, uint8_t*& sp, MemberAccess& access, uint8_t** answer, bool need_name = false)
{
    RValue key = unset_value();
    if (r.scope == SCOPE_ELEMENT) {
        std::memcpy(&key, sp, 16);
        sp += 16;
    }
    RValue value;
    std::memcpy(&value, sp, 16);
    sp += 16;
    struct Release {
        RValue* a;
        RValue* b;
        ~Release()
        {
            RValue_Free(a);
            RValue_Free(b);
        }
    } release{&key, &value};
    // An array's element by a number: the key's text would name nothing else.
    int64_t index = 0;
    if (r.scope == SCOPE_ELEMENT && !need_name && value.Kind() == VALUE_OBJECT && value.pObj != nullptr &&
        numeric_key(key, &index)) {
        if (RValue* element = array_element(value.pObj, index)) {
            access.object = value.pObj;
            access.element = element;
            access.index = index;
            return true;
        }
    }
    std::string name = r.scope == SCOPE_MEMBER ? member_name(r.id) : std::string();
    if (r.scope == SCOPE_ELEMENT && !key_text(key, &name, answer, sp)) return false;
    if (!object_of(value, r, name.c_str(), &access.object, &access.wrapper, answer, sp)) return false;
    access.name = name;
    if (r.scope == SCOPE_ELEMENT && numeric_key(key, &index)) {
        access.element = array_element(access.object, index);
        access.index = index;
    }
    return true;
}

// The data cell a plain member read of `name` finds along the prototype
// chain; null when an object with lookups of its own answers it.
RValue* plain_member_cell(KXObjectBase* object, const char* name)
{
    for (KXObjectBase* o = object; o != nullptr; o = o->prototype) {
        KXObjectBase* lookup = o;
        while (lookup != nullptr && lookup->getOwnProperty == nullptr) lookup = lookup->prototype;
        if (lookup == nullptr || lookup->getOwnProperty != JS_DefaultGetOwnProperty) return nullptr;
        const int32_t id = Variable_FindSlot(o, name);
        RValue* cell = id >= 0 ? o->FindMember(id) : nullptr;
        if (cell != nullptr && cell->Kind() != VALUE_UNSET) return cell;
    }
    return nullptr;
}

// A read of a member or element claims an array it holds unowned for the
// member, as a variable read does, not for the copy pushed.
void claim_for_cell(RValue* cell)
{
    if (cell != nullptr && cell->Kind() == VALUE_ARRAY && cell->pArray != nullptr) RValueArray_ClaimIfUnowned(cell->pArray, cell);
}

// The member id of a member instruction's reference, kept in the
// instruction until a name is added (the names stamp moves): the id of a
// name never changes, so only a new name can make an absent one present.
int32_t member_id_of(const VMInsn& in, int32_t reference)
{
    VMInsn& kept = const_cast<VMInsn&>(in);
    const uint64_t stamp = Variable_NamesStamp() + 1;
    if (__builtin_expect(kept.memberStamp == stamp, 1)) return kept.a;
    kept.a = JS_MemberIdOfReference(reference);
    kept.memberStamp = stamp;
    kept.target = 0;  // the kept cell was another id's, or of an object since numbered again
    kept.k.member.ownlessSerial = 0;
    return kept.a;
}

// A whole member's access keeps the own cell it used, with the object's
// serial (target; 0: none) and the cell (b low, c high), while the names
// stamp holds (member_id_of drops it). The cell stays the member's for as
// long as the serial does: a delete leaves it unset, a define or a freeze
// changes its kind or flags, which each use reads; the members' cells go
// back to the pool only with a new serial. Kept only for objects whose own
// lookup hooks answer (set when made, never changed: a prototype's change
// does not touch an own member) and that keep no locals' cell table.
RValue* kept_cell(const VMInsn& in, const KXObjectBase* object)
{
    if (uint32_t(in.target) != object->serial) return nullptr;
    return reinterpret_cast<RValue*>(uintptr_t(uint32_t(in.b)) | (uintptr_t(uint32_t(in.c)) << 32));
}

void keep_cell(const VMInsn& in, const KXObjectBase* object, RValue* cell)
{
    if (object->cellRoom != 0) return;
    VMInsn& kept = const_cast<VMInsn&>(in);
    kept.b = int32_t(uint32_t(uintptr_t(cell)));
    kept.c = int32_t(uint32_t(uintptr_t(cell) >> 32));
    kept.target = int32_t(object->serial);
}

// An object whose members the read by id walks as plain ones: the default
// lookup (or an array's, which answers names as it does), found first from
// it up, no slot array, not the old runtime's global object.
[[gnu::noinline]] bool plain_lookup_walked(const KXObjectBase* object)
{
    const KXObjectBase* o = object;
    while (o != nullptr && o->getOwnProperty == nullptr) o = o->prototype;
    if (o == nullptr || (o->getOwnProperty != JS_DefaultGetOwnProperty && o->getOwnProperty != JS_ArrayGetOwnProperty))
        return false;
    return object->slots == nullptr && (ObjectRuntime_IsOn() || object != Variable_GlobalObject());
}

// Its common answer, an object with a hook of its own, in line.
inline bool plain_lookup(const KXObjectBase* object)
{
    if (object->getOwnProperty == JS_ArrayGetOwnProperty || object->getOwnProperty == JS_DefaultGetOwnProperty)
        return object->slots == nullptr && (ObjectRuntime_IsOn() || object != Variable_GlobalObject());
    return plain_lookup_walked(object);
}

// A member the object's prototype holds (a method of its class): kept as an
// own cell is (kept_cell), by the prototype's serial, which no object shares
// with it. Used while the object holds no member of the id, still has that
// prototype, and both still walk as plain objects: what the walk of
// JS_MemberCellById would find.
RValue* kept_inherited(const VMInsn& in, KXObjectBase* object, int32_t id)
{
    KXObjectBase* const proto = object->prototype;
    if (proto == nullptr || uint32_t(in.target) != proto->serial) return nullptr;
    if (!plain_lookup(object) || !plain_lookup(proto)) return nullptr;
    const RValue* own = object->FindMember(id);
    if (own != nullptr && own->Kind() != VALUE_UNSET) return nullptr;
    RValue* cell = reinterpret_cast<RValue*>(uintptr_t(uint32_t(in.b)) | (uintptr_t(uint32_t(in.c)) << 32));
    return cell->Kind() != VALUE_UNSET ? cell : nullptr;
}

// The walk's answer for a member the object does not hold, kept when its
// prototype holds it.
[[gnu::noinline]] RValue* inherited_cell(const VMInsn& in, KXObjectBase* object, int32_t id)
{
    RValue* const cell = JS_MemberCellById(object, id);
    KXObjectBase* const proto = object->prototype;
    if (cell != nullptr && proto != nullptr && proto->FindMember(id) == cell && plain_lookup(object) && plain_lookup(proto))
        keep_cell(in, proto, cell);
    return cell;
}

// A member read by the instruction's reference id where only plain members
// stand in the way (the read by name answers the rest); the object item at
// sp is released. False: nothing done.
bool member_by_id(const VMInsn& in, uint8_t* sp, int32_t id, RValue* value)
{
    RValue holder;
    std::memcpy(&holder, sp, 16);
    if (holder.Kind() != VALUE_OBJECT || holder.pObj == nullptr) return false;
    id = member_id_of(in, id);
    RValue* cell = id >= 0 ? JS_MemberCellById(holder.pObj, id) : nullptr;
    if (cell == nullptr) return false;
    if (JS_IsAccessorPair(cell)) {
        if (!JS_GetById(holder.pObj, id, value)) return false;
    } else {
        claim_for_cell(cell);
        value->CopyFrom(*cell);
    }
    // The object item holds no reference to give back.
    return true;
}

// push.v of a whole member (the object item on top, no index) whose cell
// the read by id finds holding data: the copy takes the object item's
// place. Null: nothing done, the general read runs.
uint8_t* push_member(const VMInsn& in, uint8_t* sp)
{
    if ((Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_OBJECT) return nullptr;
    KXObjectBase* const object = Unaligned_Load<KXObjectBase*>(sp);
    if (object == nullptr) return nullptr;
    const int32_t id = member_id_of(in, int32_t(in.k.u & VM_REF_ID_MASK) - VARIABLE_SLOT_BASE);
    if (id < 0) return nullptr;
    RValue* cell = kept_cell(in, object);
    if (cell == nullptr || cell->Kind() == VALUE_UNSET) cell = kept_inherited(in, object, id);
    if (cell == nullptr) {
        cell = JS_OwnMemberCellById(object, id);
        if (cell != nullptr) keep_cell(in, object, cell);
        else cell = inherited_cell(in, object, id);
        if (cell == nullptr) return nullptr;
    }
    switch (cell->Kind()) {
    case VALUE_REAL:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_INT32: {
        // As CopyFrom copies them: the payload, the flags but the owner tag.
        RValue copy;
        copy.v64 = cell->Kind() == VALUE_INT32 ? uint64_t(uint32_t(cell->v32)) : cell->v64;
        copy.flags = cell->flags & ~uint32_t(FLAG_OWNER_TAG_MASK);
        copy.kind = cell->kind;
        std::memcpy(sp, &copy, 16);
        return sp;
    }
    default:
        if (cell->Kind() == VALUE_OBJECT && cell->pObj != nullptr && cell->pObj->kind == OBJECT_KIND_ACCESSOR_PAIR) {
            // An array's own length (a kept cell is the object's own).
            RValue length;
            if (cell != kept_cell(in, object) || !JS_ArrayLengthByPair(object, cell, &length)) return nullptr;
            std::memcpy(sp, &length, 16);
            return sp;
        }
        claim_for_cell(cell);
        RValue copy = RValue_MakeUndefined();
        copy.CopyFrom(*cell);
        std::memcpy(sp, &copy, 16);
        return sp;
    }
}

// push.v of an array's element by a number (the key on top, the array
// under it, no index) that holds a value: its copy takes the array item's
// place (neither item holds a reference). Null: nothing done, the general
// read runs (holes, other keys and objects).
uint8_t* push_element(uint8_t* sp)
{
    RValue key, holder;
    std::memcpy(&key, sp, 16);
    std::memcpy(&holder, sp + 16, 16);
    int64_t index = 0;
    if (holder.Kind() != VALUE_OBJECT || holder.pObj == nullptr || !numeric_key(key, &index)) return nullptr;
    RValue* const element = array_element(holder.pObj, index);
    if (element == nullptr || element->Kind() == VALUE_UNSET) return nullptr;
    RValue copy = RValue_MakeUndefined();
    const uint32_t kind = element->Kind();
    if (kind == VALUE_REAL || kind == VALUE_INT64 || kind == VALUE_BOOL) {
        // As CopyFrom copies a number, without its switch.
        copy.v64 = element->v64;
        copy.flags = element->flags & ~uint32_t(FLAG_OWNER_TAG_MASK);
        copy.kind = element->kind;
    } else {
        claim_for_cell(element);
        copy.CopyFrom(*element);
    }
    std::memcpy(sp + 16, &copy, 16);
    return sp + 16;
}

[[gnu::noinline]] uint8_t* push_var(const VMInsn& in, uint8_t* sp)
{
    Reference r;
    sp = take_reference(in, sp, &r);
    RValue value = unset_value();
    if (r.scope == SCOPE_MEMBER && member_by_id(in, sp, r.id, &value)) {
        sp += 16;
    } else if (r.scope == SCOPE_MEMBER || r.scope == SCOPE_ELEMENT) {
        MemberAccess access;
        uint8_t* answer = nullptr;
        if (!take_member(r, sp, access, &answer)) return answer;
        if (access.element != nullptr && !read_in_place(access)) access.ByName();
        claim_for_cell(access.element != nullptr ? access.element : plain_member_cell(access.object, access.name.c_str()));
        if (access.element != nullptr) value.CopyFrom(*access.element);
        else JS_Get(access.object, &value, access.name.c_str());
        // A getter that threw pushes nothing: the unwinding releases only
        // what lies under the items taken.
        if (JS_Exception().unwinding) {
            RValue_Free(&value);
            return sp;
        }
        if (value.Kind() == VALUE_UNSET) RValue_SetUndefined(value);
    } else if (r.scope == SCOPE_GLOBAL_CHAIN) {
        // The global object, then the built-ins behind it; an accessor's
        // getter may throw.
        Variable_GetGlobalScoped(VARIABLE_SLOT_BASE + r.id, ARRAY_INDEX_NO_INDEX, &value);
        if (JS_Exception().unwinding) {
            RValue_Free(&value);
            return sp;
        }
    } else {
        VMExecFrame* const frame = VM_CurrentFrame();
        RValue* cell = chain_cell(frame, r.id);
        if (frame->aborted) return nullptr;
        if (cell != nullptr && cell->Kind() == VALUE_ARRAY) {
            // Read as a local is: the variable claims an array it holds unowned.
            RValue_ArrayGet(&value, cell, r.index);
            sp -= 16;
            put(sp, value);
            return sp;
        }
        if (cell != nullptr) value.CopyFrom(*cell);
    }
    if (r.index != ARRAY_INDEX_NO_INDEX && value.Kind() == VALUE_ARRAY) {
        RValue element = unset_value();
        RValue_ArrayGet(&element, &value, r.index);
        RValue_Free(&value);
        value = element;
    }
    sp -= 16;
    put(sp, value);
    return sp;
}

// Stores into a cell the way locals are stored: the value copied, by element
// when an index is given.
void store_cell(RValue* cell, RValue* value, int32_t index) { RValue_ArraySet(cell, value, index); }

uint8_t* store_unset(uint8_t* sp, const Reference& r)
{
    char text[256];
    std::snprintf(text, sizeof text, "Attempting to set variable %s to an invalid value", member_name(r.id));
    return throw_reference(sp, text);
}

uint8_t* delete_var(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    Reference r;
    sp = take_reference(in, sp, &r);
    int32_t removed = 1;
    if (r.scope == SCOPE_MEMBER || r.scope == SCOPE_ELEMENT) {
        RValue object;
        std::memcpy(&object, sp + (r.scope == SCOPE_ELEMENT ? 16 : 0), 16);
        if (object.Kind() == VALUE_UNSET) {
            if (r.scope == SCOPE_ELEMENT) {
                RValue key;
                std::memcpy(&key, sp, 16);
                RValue_Free(&key);
            }
            sp += r.scope == SCOPE_ELEMENT ? 32 : 16;
            return throw_reference(sp, "Cannot find variable to delete");
        }
        MemberAccess access;
        uint8_t* answer = nullptr;
        if (!take_member(r, sp, access, &answer, true)) return answer;
        RValue out = RValue_MakeUndefined();
        if (access.object->deleteProperty != nullptr) access.object->deleteProperty(access.object, &out, access.name.c_str(), false);
        else JS_DefaultDelete(access.object, &out, access.name.c_str(), false);
        if (JS_Exception().unwinding) return sp;
        removed = out.val != 0.0;
    } else if (r.scope == SCOPE_LOCAL) {
        RValue* cell = frame->locals != nullptr ? held_cell(frame->locals, r.id) : nullptr;
        removed = cell != nullptr && cell->Kind() == VALUE_UNDEFINED;
    } else if (r.scope == SCOPE_GLOBAL_CHAIN) {
        removed = Variable_DeleteGlobalScoped(VARIABLE_SLOT_BASE + r.id, r.index);
    } else if (r.scope == SCOPE_CHAIN) {
        RValue* cell = chain_cell(frame, r.id);
        if (frame->aborted) return nullptr;
        if (cell != nullptr && cell->Kind() != VALUE_UNSET) {
            if ((cell->flags & FLAG_CONFIGURABLE) != 0) {
                const uint32_t tag = cell->flags & FLAG_OWNER_TAG_MASK;
                RValue_Free(cell);
                RValue_SetUndefined(*cell);
                cell->flags = tag;
            } else {
                removed = 0;
            }
        }
    } else {
        removed = 0;
    }
    sp -= 4;
    put_int(sp, removed);
    return sp;
}

// A store through the global scope chain: where the name is held (a
// built-in variable's setter runs), else a new member of the global object,
// which takes the attributes the store asks for.
uint8_t* store_global_chain(int32_t member, const Reference& r, RValue& value, uint8_t* sp)
{
    const bool fresh = global_cell(member)->Kind() == VALUE_UNSET;
    Variable_SetGlobalScoped(VARIABLE_SLOT_BASE + member, r.index, &value);
    if (JS_Exception().unwinding) return sp;
    RValue* cell = global_cell(member);
    if (fresh && r.index == ARRAY_INDEX_NO_INDEX && cell->Kind() != VALUE_UNSET)
        cell->flags = (cell->flags & ~ATTRIBUTE_MASK) | (value.flags & ATTRIBUTE_MASK);
    return sp;
}

// A number written over a writable number member (a struct's commonest
// write), as JS_PutIntoCell stores it: the payload and kind, the member's
// attributes kept. False: nothing done.
bool put_number_light(RValue* cell, const RValue& value)
{
    const auto number = [](uint32_t kind) {
        return kind == VALUE_REAL || kind == VALUE_INT64 || kind == VALUE_BOOL || kind == VALUE_INT32;
    };
    if (!number(value.Kind()) || !number(cell->Kind()) || (cell->flags & FLAG_WRITABLE) == 0) return false;
    cell->v64 = value.Kind() == VALUE_INT32 ? uint64_t(uint32_t(value.v32)) : value.v64;
    cell->flags &= ATTRIBUTE_MASK;
    cell->kind = value.kind;
    return true;
}

// A plain member written by the instruction's reference id: the object
// item at sp, the value (when the instruction did not take it first) under
// it. Answers the stack past them, the value given to the member; null
// when the write by name must run (nothing taken).
uint8_t* put_member_by_id(const VMInsn& in, uint8_t* sp, int32_t id, RValue value)
{
    RValue holder;
    std::memcpy(&holder, sp, 16);
    if (holder.Kind() != VALUE_OBJECT || holder.pObj == nullptr) return nullptr;
    if (in.t1 != VM_INT32) {
        if ((in.t2 & 15) == VM_VARIABLE) VM_MoveItem16(&value, sp + 16);
        else VM_ItemToValue(&value, in.t2, sp + 16);
    }
    if (value.Kind() == VALUE_UNSET) return nullptr;
    const int32_t member = member_id_of(in, id);
    if (member < 0) return nullptr;
    value.flags = (value.flags & ~ATTRIBUTE_MASK) | ATTRIBUTE_MASK;
    if (in.k.u & VM_REF_NOT_CONFIGURABLE) value.flags &= ~uint32_t(FLAG_CONFIGURABLE);
    KXObjectBase* const object = holder.pObj;
    RValue* cell = kept_cell(in, object);
    if (cell != nullptr && put_number_light(cell, value)) return sp + 16 + (in.t1 != VM_INT32 ? VM_StackItemSize(in.t2) : 0);
    if (cell == nullptr || !JS_WritableDataCell(cell)) {
        cell = JS_PutCellById(object, member);
        if (cell == nullptr) return nullptr;
        if (object->getOwnProperty == JS_DefaultGetOwnProperty && object->defineOwnProperty == JS_DefaultDefineOwnProperty)
            keep_cell(in, object, cell);
    }
    JS_PutIntoCell(object, cell, &value);
    // The member took its own copy.
    if (value.IsHeavy()) RValue_Free(&value);
    return sp + 16 + (in.t1 != VM_INT32 ? VM_StackItemSize(in.t2) : 0);
}

// The write of an element write_in_place refuses: by name, or into the
// element's own array (`index`), where a guarded array's element must be
// present and writable and keeps its attributes.
[[gnu::noinline]] void write_element_apart(MemberAccess& access, RValue& value, int32_t index)
{
    if (index == ARRAY_INDEX_NO_INDEX) {
        access.ByName();
        JS_Put(access.object, &value, access.name.c_str(), false);
    } else if (!JS_ArrayGuarded(access.object)) {
        store_cell(access.element, &value, index);
    } else if (JS_ArrayWritableElement(access.object, access.index) == access.element) {
        const uint32_t attributes = access.element->flags & ATTRIBUTE_MASK;
        store_cell(access.element, &value, index);
        access.element->flags = (access.element->flags & ~ATTRIBUTE_MASK) | attributes;
    }
}

// Apart from the dispatch, which then saves no registers for the others.
[[gnu::noinline]] uint8_t* pop_var(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    if (in.t2 == VM_DELETE) return delete_var(in, sp, frame);
    const int32_t scope = VM_Immediate(in.word);
    const bool runtime_scope = (in.k.u & VM_REF_SCOPE_IN_WORD) && scope <= SCOPE_MEMBER && scope >= SCOPE_CHAIN;
    if (in.t2 == VM_UNDEFINED) {
        Reference r;
        sp = take_reference(in, sp, &r);
        RValue* cell = chain_cell(frame, r.id);
        if (frame->aborted) return nullptr;
        if (cell != nullptr) {
            const uint32_t flags = cell->flags;
            RValue_Free(cell);
            RValue_SetUndefined(*cell);
            cell->flags = flags;
        }
        return sp;
    }
    if (!runtime_scope) {
        // A plain local's store of a set value that is no array (a program's
        // commonest store): the value moves into the cell as the typed store
        // would copy it and release the item; arrays and the rest below.
        constexpr uint32_t kPlainLocal = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;
        if (in.t1 == VM_VARIABLE && in.t2 == VM_VARIABLE && scope == SCOPE_LOCAL &&
            (in.k.u & (kPlainLocal | VM_REF_INSTANCE_ID | VM_REF_NOT_CONFIGURABLE)) == kPlainLocal) {
            RValue value;
            std::memcpy(&value, sp, 16);
            const uint32_t kind = value.Kind();
            if (kind != VALUE_UNSET && kind != VALUE_ARRAY && kind != VALUE_PTR) {
                if (RValue* cell = VM_LocalCell(frame, int32_t(in.k.u & VM_REF_ID_MASK) - VARIABLE_SLOT_BASE)) {
                    // A number replaced (a loop's counter) has nothing to release.
                    if (cell->IsHeavy()) RValue_Free(cell);
                    value.flags &= ~uint32_t(FLAG_OWNER_TAG_MASK);
                    *cell = value;
                    return sp + 16;
                }
            }
        }
        // Typed scopes store as usual once the value is known to be set.
        const uint8_t* value_at = in.t1 == VM_INT32 ? sp : sp + ((in.k.u & VM_REF_NO_INDEX) ? 0 : 4) + ((in.k.u & VM_REF_SCOPE_IN_WORD) ? 0 : 4);
        RValue value = unset_value();
        VM_ItemToValue(&value, in.t2, value_at);
        if (value.Kind() == VALUE_UNSET) {
            sp += ((in.k.u & VM_REF_NO_INDEX) ? 0 : 4) + ((in.k.u & VM_REF_SCOPE_IN_WORD) ? 0 : 4) + VM_StackItemSize(in.t2);
            Reference r;
            r.id = int32_t(in.k.u & VM_REF_ID_MASK) - VARIABLE_SLOT_BASE;
            return store_unset(sp, r);
        }
        return VMOp_PopVar(in, sp, frame);
    }
    Reference r;
    RValue value = unset_value();
    if (in.t1 == VM_INT32) {
        sp = const_cast<uint8_t*>(VM_ItemToValue(&value, in.t2, sp));
        sp = take_reference(in, sp, &r);
    } else {
        sp = take_reference(in, sp, &r);
    }
    if (r.scope == SCOPE_MEMBER && r.index == ARRAY_INDEX_NO_INDEX)
        if (uint8_t* after = put_member_by_id(in, sp, r.id, value)) return after;
    struct Release {
        RValue* v;
        ~Release() { RValue_Free(v); }
    } release{&value};
    MemberAccess access;
    if (r.scope == SCOPE_MEMBER || r.scope == SCOPE_ELEMENT) {
        uint8_t* answer = nullptr;
        const int64_t items = r.scope == SCOPE_ELEMENT ? 32 : 16;
        if (in.t1 != VM_INT32) VM_ItemToValue(&value, in.t2, sp + items);
        if (!take_member(r, sp, access, &answer)) {
            if (in.t1 != VM_INT32) sp += VM_StackItemSize(in.t2);
            return answer;
        }
    } else if (in.t1 != VM_INT32) {
        VM_ItemToValue(&value, in.t2, sp);
    }
    if (in.t1 != VM_INT32) sp += VM_StackItemSize(in.t2);
    if (value.Kind() == VALUE_UNSET) return store_unset(sp, r);
    // Variables of scopes and members are ordinary properties unless the
    // store asks for a non-configurable one.
    value.flags = (value.flags & ~ATTRIBUTE_MASK) | ATTRIBUTE_MASK;
    if (in.k.u & VM_REF_NOT_CONFIGURABLE) value.flags &= ~uint32_t(FLAG_CONFIGURABLE);
    if (r.scope == SCOPE_MEMBER || r.scope == SCOPE_ELEMENT) {
        if (access.element != nullptr && !write_in_place(access)) {
            write_element_apart(access, value, r.index);
            return sp;
        }
        if (access.element != nullptr) {
            store_cell(access.element, &value, r.index);
        } else if (r.index != ARRAY_INDEX_NO_INDEX) {
            // Writing an element makes the member as any write makes a
            // variable: listed when new, its own attributes after that.
            RValue* cell = access.object->GetSlotByName(access.name.c_str());
            if (cell != nullptr) {
                const uint32_t attributes = RValue_AttributesAfterWrite(*cell);
                store_cell(cell, &value, r.index);
                cell->flags = (cell->flags & ~ATTRIBUTE_MASK) | attributes;
            }
        } else {
            JS_Put(access.object, &value, access.name.c_str(), false);
        }
        if (JS_Exception().unwinding) return sp;
        return sp;
    }
    if (r.scope == SCOPE_GLOBAL_CHAIN) {
        const int32_t member = Variable_GlobalScopedId(VARIABLE_SLOT_BASE + r.id) - VARIABLE_SLOT_BASE;
        if (global_cell(member) != nullptr) return store_global_chain(member, r, value, sp);
    }
    RValue* cell = r.scope == SCOPE_CHAIN ? chain_cell(frame, r.id) : nullptr;
    if (frame->aborted) {
        RValue_Free(&value);
        return nullptr;
    }
    if (cell == nullptr && r.scope == SCOPE_CHAIN && frame->locals != nullptr) cell = frame->locals->GetSlot(r.id);
    if (cell == nullptr) {
        VM_Error(frame, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.scope, member_name(r.id));
        return nullptr;
    }
    store_cell(cell, &value, r.index);
    // The value's attributes; the tag is the one the store left (a claim it made).
    if (r.index == ARRAY_INDEX_NO_INDEX) cell->flags = (value.flags & ATTRIBUTE_MASK) | (cell->flags & FLAG_OWNER_TAG_MASK);
    return sp;
}

// push.l and push.g read unset values without an error in the object runtime.
[[gnu::noinline]] uint8_t* push_slot(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    const int32_t id = int32_t(in.k.u & VM_REF_ID_MASK) - VARIABLE_SLOT_BASE;
    CInstanceBase* owner = VM_Opcode(in.word) == OP_PUSHLOC ? frame->locals : Variable_GlobalObject();
    RValue* cell = owner != nullptr ? owner->GetSlot(id) : nullptr;
    RValue value = unset_value();
    // Read as the variable read is: the variable claims an array it holds unowned.
    if (cell != nullptr && cell->Kind() == VALUE_ARRAY && cell->pArray != nullptr) RValueArray_ClaimIfUnowned(cell->pArray, cell);
    if (cell != nullptr) value.CopyFrom(*cell);
    sp -= 16;
    put(sp, value);
    return sp;
}

[[gnu::noinline]] uint8_t* push_env(uint8_t* sp, VMExecFrame* frame)
{
    RValue value;
    std::memcpy(&value, sp, 16);
    if (value.Kind() != VALUE_OBJECT || value.pObj == nullptr) {
        RValue_Free(&value);
        VM_Error(frame, "FOo");
        return nullptr;
    }
    VMWithState state;
    state.savedSelf = frame->self;
    state.savedOther = frame->other;
    frame->other = frame->self;
    frame->self = Object_AsInstance(value.pObj);
    sp = sp + 16 - VM_WITH_STATE_SIZE;
    std::memcpy(sp, &state, sizeof state);
    return sp;
}

[[gnu::noinline]] uint8_t* pop_null(uint8_t* sp)
{
    RValue value;
    std::memcpy(&value, sp, 16);
    if (value.Kind() == VALUE_UNSET) return throw_reference(sp + 16, "DoPopNull : Could not find variable");
    if (value.IsHeavy()) RValue_Free(&value);
    return sp + 16;
}

// The declared length as a number of padding arguments (0 to 65535).
inline int32_t length_of_number(double number) { return !(number > 0.0) ? 0 : number > 65535.0 ? 65535 : int32_t(number); }

// A call.v keeps the "length" cell of the function it last called as a
// member access keeps one (kept_cell): the function's serial (target), the
// cell (b, c) and the names stamp + 1 (memberStamp) at which the id was
// found. The cell stays the member's while the serial holds; a delete or a
// define shows in its kind, which each call reads.
// A declared length whose reading threw.
constexpr int32_t LENGTH_THREW = INT32_MAX;

// The length found again, the cell kept anew where it can be.
[[gnu::noinline]] int32_t declared_length_found(const VMInsn& in, KXObjectBase* function)
{
    VMInsn& kept_in = const_cast<VMInsn&>(in);
    const uint64_t stamp = Variable_NamesStamp() + 1;
    static MemberIdKept kept;
    const int32_t member = kept.stamp == Variable_NamesStamp() ? kept.member : JS_KeptMemberId(kept, "length");
    // The common function: its own Real "length" read where the lookup by
    // id would find it first (the default lookup, no slot array), with no
    // copy made of it.
    if (member >= 0 && function->getOwnProperty == JS_DefaultGetOwnProperty && function->slots == nullptr)
        if (RValue* own = function->FindMember(member); own != nullptr && own->Kind() == VALUE_REAL) {
            kept_in.b = int32_t(uint32_t(uintptr_t(own)));
            kept_in.c = int32_t(uint32_t(uintptr_t(own) >> 32));
            kept_in.target = int32_t(function->serial);
            kept_in.memberStamp = stamp;
            return length_of_number(own->val);
        }
    RValue length = RValue_MakeUndefined();
    if (member < 0 || !JS_GetById(function, member, &length)) JS_Get(function, &length, "length");
    RValue number = RValue_MakeReal(0.0);
    // A Real (a function's own length) is its number already.
    const int code = length.Kind() == VALUE_REAL  ? (number.val = length.val, CONVERT_OK)
                     : length.Kind() == VALUE_UNSET ? CONVERT_FAILED
                                                    : JS_ToNumber(&number, &length);
    RValue_Free(&length);
    // A getter (or a conversion) that threw: above any count of arguments,
    // so the plain call hands over to call_value, which ends the call.
    if (JS_Exception().unwinding) return LENGTH_THREW;
    return code != CONVERT_OK ? 0 : length_of_number(number.val);
}

inline int32_t declared_length_int(const VMInsn& in, KXObjectBase* function)
{
    if (in.memberStamp == Variable_NamesStamp() + 1 && uint32_t(in.target) == function->serial) {
        const RValue* kept_length = reinterpret_cast<const RValue*>(uintptr_t(uint32_t(in.b)) | (uintptr_t(uint32_t(in.c)) << 32));
        if (kept_length->Kind() == VALUE_REAL) return length_of_number(kept_length->val);
    }
    return declared_length_found(in, function);
}

// Lays the arguments of a call out for the callee: the bound ones first,
// then the given ones, then undefined up to `length`. The given n values
// lie at `given` (the deepest at the highest address); the result stands
// where the deepest one was. Answers the new arguments' address and count.
// The arguments moved for bound ones or padding (m of them): out of line,
// so the common call (given as they lie) keeps a light frame.
__attribute__((noinline)) uint8_t* lay_out_moved(VMExecFrame* frame, uint8_t* sp, uint8_t* given, int32_t n,
                                                 KXObjectBase* bound, int32_t nb, int32_t m)
{
    const int64_t end_at = frame->stack.base - (given + int64_t(n) * 16);
    std::vector<RValue> saved(static_cast<size_t>(n));
    if (n > 0) std::memcpy(saved.data(), given, size_t(n) * 16);
    uint8_t* base = given + int64_t(n) * 16 - int64_t(m) * 16;
    if (base < sp) {
        sp = VM_EnsureRoom(frame, sp, sp - base + 16);
        base = frame->stack.base - end_at - int64_t(m) * 16;
    }
    for (int32_t i = 0; i < nb; ++i) {
        RValue copy = RValue_MakeUndefined();
        if (RValue* cell = bound->GetSlot(i)) copy.CopyFrom(*cell);
        put(base + int64_t(i) * 16, copy);
    }
    if (n > 0) std::memcpy(base + int64_t(nb) * 16, saved.data(), size_t(n) * 16);
    for (int32_t i = nb + n; i < m; ++i) put(base + int64_t(i) * 16, RValue_MakeUndefined());
    return base;
}

uint8_t* lay_out(VMExecFrame* frame, uint8_t* sp, uint8_t* given, int32_t n, KXObjectBase* bound, int32_t length,
                 int32_t* count)
{
    const int32_t nb = bound != nullptr ? bound->slotCount : 0;
    const int32_t m = nb + n > length ? nb + n : length;
    *count = m;
    if (nb == 0 && m == n) return given;
    return lay_out_moved(frame, sp, given, n, bound, nb, m);
}

void release_values(uint8_t* at, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        RValue v;
        std::memcpy(&v, at + int64_t(i) * 16, 16);
        if (v.IsHeavy()) RValue_Free(&v);
    }
}

constexpr uint32_t kWholeMemberBits = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX | VM_REF_INSTANCE_ID;
constexpr uint32_t kWholeMember = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;

// The object item of a whole member's access while the id the instruction
// keeps (member_id_of) holds; null otherwise. These kept accesses call
// nothing, so the common ones they answer save no registers.
inline const KXObjectBase* kept_object(const VMInsn& in, const uint8_t* object_item)
{
    if ((Unaligned_Load<uint32_t>(object_item + 12) & KIND_MASK) != VALUE_OBJECT) return nullptr;
    const KXObjectBase* const object = Unaligned_Load<KXObjectBase*>(object_item);
    if (object == nullptr || in.memberStamp != Variable_NamesStamp() + 1 || in.a < 0) return nullptr;
    return object;
}

// The object's own cell the access kept, else null.
inline RValue* kept_member_cell(const VMInsn& in, const uint8_t* object_item)
{
    const KXObjectBase* const object = kept_object(in, object_item);
    return object != nullptr ? kept_cell(in, object) : nullptr;
}

bool plain_number(uint32_t kind) { return kind == VALUE_REAL || kind == VALUE_INT64 || kind == VALUE_BOOL; }

// kept_inherited's answer where both objects have the default or the
// array lookup (the rest go the long way). An object found holding no
// cell of the member is kept by its serial (k.member), which a new own
// member changes (as does the release of its cells): while it holds, the object
// still holds none and still has the lookup it had, and the look-up is
// skipped. A deleted own member leaves its cell, which a write fills
// again in place: such an object is looked up each time.
inline RValue* kept_inherited_plain(const VMInsn& in, const KXObjectBase* object)
{
    const KXObjectBase* const proto = object->prototype;
    if (proto == nullptr || uint32_t(in.target) != proto->serial || !ObjectRuntime_IsOn()) return nullptr;
    if (in.k.member.ownlessSerial != object->serial) {
        const auto plain = [](const KXObjectBase* o) {
            return (o->getOwnProperty == JS_ArrayGetOwnProperty || o->getOwnProperty == JS_DefaultGetOwnProperty) &&
                   o->slots == nullptr;
        };
        if (!plain(object) || !plain(proto)) return nullptr;
        const RValue* const own = const_cast<KXObjectBase*>(object)->FindMember(in.a);
        if (own != nullptr && own->Kind() != VALUE_UNSET) return nullptr;
        if (own == nullptr && object->cellRoom == 0) const_cast<VMInsn&>(in).k.member.ownlessSerial = object->serial;
    }
    RValue* const cell = reinterpret_cast<RValue*>(uintptr_t(uint32_t(in.b)) | (uintptr_t(uint32_t(in.c)) << 32));
    return cell->Kind() != VALUE_UNSET ? cell : nullptr;
}

// An array's own length read through the pair it was made with, as
// JS_ArrayLengthByPair reads it, where the array's element cell is kept;
// false otherwise.
inline bool own_array_length(const KXObjectBase* object, const RValue* cell, RValue* out)
{
    if ((cell->pObj->flags & OBJECT_ARRAY_LENGTH_PAIR) == 0 || object->elementCell == nullptr ||
        object->className != ARRAY_CLASS_NAME)
        return false;
    const RValue* const member = object->elementCell;
    const KXObjectBase* store = member->Kind() == VALUE_OBJECT ? member->pObj : nullptr;
    if (store != nullptr && store->slots == nullptr) store = nullptr;
    *out = RValue_MakeReal(store != nullptr ? store->slotCount : 0);
    return true;
}

// A copy of a kept cell's number or object other than an accessor pair (a
// method, a function value, an array) as push_member makes it, which takes
// no reference, in place of the object item; null for other kinds.
inline uint8_t* push_plain_copy(const RValue* cell, uint8_t* sp)
{
    const uint32_t kind = cell->Kind();
    if (!plain_number(kind) &&
        (kind != VALUE_OBJECT || (cell->pObj != nullptr && cell->pObj->kind == OBJECT_KIND_ACCESSOR_PAIR)))
        return nullptr;
    RValue copy;
    copy.v64 = cell->v64;
    copy.flags = cell->flags & ~uint32_t(FLAG_OWNER_TAG_MASK);
    copy.kind = cell->kind;
    std::memcpy(sp, &copy, 16);
    return sp;
}

// push.v of a whole member push_member would read from the object's own
// kept cell: a plain copy, or an array's own length.
inline uint8_t* push_kept_own(const KXObjectBase* object, const RValue* cell, uint8_t* sp)
{
    if (uint8_t* const read = push_plain_copy(cell, sp)) return read;
    RValue length;
    if (cell->Kind() != VALUE_OBJECT || cell->pObj == nullptr || !own_array_length(object, cell, &length)) return nullptr;
    std::memcpy(sp, &length, 16);
    return sp;
}

[[gnu::noinline]] uint8_t* push_member_apart(const VMInsn& in, uint8_t* sp);

// The same from the prototype's kept cell (kept_inherited_plain) of the
// object kept_object answered; the rest of the whole member reads after
// it. Apart from push_op, whose own reads then save no registers for its
// walk of the members.
[[gnu::noinline]] uint8_t* push_member_inherited(const VMInsn& in, const KXObjectBase* object, uint8_t* sp)
{
    if (const RValue* const cell = kept_inherited_plain(in, object))
        if (uint8_t* const read = push_plain_copy(cell, sp)) return read;
    return push_member_apart(in, sp);
}

// push.v of a whole member apart from the kept reads'.
[[gnu::noinline]] uint8_t* push_member_apart(const VMInsn& in, uint8_t* sp)
{
    if (uint8_t* const read = push_member(in, sp)) return read;
    return push_var(in, sp);
}

[[gnu::noinline]] uint8_t* push_op_rest(const VMInsn& in, uint8_t* sp)
{
    if (VM_Immediate(in.word) == SCOPE_ELEMENT &&
        (in.k.u & (VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX | VM_REF_INSTANCE_ID)) == (VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX))
        if (uint8_t* const read = push_element(sp)) return read;
    return push_var(in, sp);
}

// push_element's read of an array's number at a whole index, where the
// array keeps its element store's cell: a copy in the holder's place.
// Null for the rest. Calls nothing, as the kept member reads.
inline uint8_t* push_array_number(uint8_t* sp)
{
    if ((Unaligned_Load<uint32_t>(sp + 28) & KIND_MASK) != VALUE_OBJECT) return nullptr;
    const KXObjectBase* const object = Unaligned_Load<KXObjectBase*>(sp + 16);
    if (object == nullptr || object->className != ARRAY_CLASS_NAME || object->elementCell == nullptr) return nullptr;
    RValue key;
    std::memcpy(&key, sp, 16);
    int64_t index = 0;
    if (!numeric_key(key, &index)) return nullptr;
    const RValue* const store = object->elementCell;
    if (store->Kind() != VALUE_OBJECT || store->pObj == nullptr || index >= store->pObj->slotCount ||
        store->pObj->slots == nullptr)
        return nullptr;
    const RValue* const element = &store->pObj->slots[index];
    if (!plain_number(element->Kind())) return nullptr;
    RValue copy;
    copy.v64 = element->v64;
    copy.flags = element->flags & ~uint32_t(FLAG_OWNER_TAG_MASK);
    copy.kind = element->kind;
    std::memcpy(sp + 16, &copy, 16);
    return sp + 16;
}

[[gnu::noinline]] uint8_t* push_op(const VMInsn& in, uint8_t* sp)
{
    if (VM_Immediate(in.word) == SCOPE_MEMBER && (in.k.u & kWholeMemberBits) == kWholeMember) {
        const KXObjectBase* const object = kept_object(in, sp);
        if (object == nullptr) return push_member_apart(in, sp);
        const RValue* const cell = kept_cell(in, object);
        if (cell == nullptr) return push_member_inherited(in, object, sp);
        if (uint8_t* const read = push_kept_own(object, cell, sp)) return read;
        return push_member_apart(in, sp);
    }
    if (VM_Immediate(in.word) == SCOPE_ELEMENT && (in.k.u & kWholeMemberBits) == kWholeMember)
        if (uint8_t* const read = push_array_number(sp)) return read;
    return push_op_rest(in, sp);
}

// `self.name = number` where self (a struct in a method, or an instance)
// holds the member in its home cell: written as Variable_SetValue writes
// it (no setter or attribute check; the cell keeps its attributes). A
// plain number into a cell that holds nothing to release; null otherwise,
// nothing taken. The home cell is kept in the instruction as a member
// access keeps its own (kept_cell: self's serial), so the next write by
// the same self finds it without the map.
uint8_t* put_self_plain(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    const int32_t reference = int32_t(in.k.u & VM_REF_ID_MASK);
    const uint32_t kind = Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK;
    if (reference < VARIABLE_SLOT_BASE || frame->self == nullptr ||
        (kind != VALUE_REAL && kind != VALUE_INT64 && kind != VALUE_BOOL))
        return nullptr;
    const KXObjectBase* const self = reinterpret_cast<const KXObjectBase*>(Instance_Object(frame->self));
    // Kept while the names stamp holds, as a member access's cell: the
    // stamp moves when serials wrap and are handed out again.
    const uint64_t stamp = Variable_NamesStamp() + 1;
    RValue* cell = in.memberStamp == stamp ? kept_cell(in, self) : nullptr;
    if (cell == nullptr) {
        cell = Object_HomeCell(self, reference - VARIABLE_SLOT_BASE);
        if (cell == nullptr) return nullptr;
        keep_cell(in, self, cell);
        const_cast<VMInsn&>(in).memberStamp = stamp;
    }
    if (cell->IsHeavy()) return nullptr;
    RValue value;
    std::memcpy(&value, sp, 16);
    const uint32_t attributes = RValue_AttributesAfterWrite(*cell);
    cell->v64 = value.v64;
    cell->kind = value.kind;
    cell->flags = (value.flags & ~uint32_t(FLAG_OWNER_TAG_MASK | ATTRIBUTE_MASK)) | attributes;
    return sp + 16;
}

// A number written over the number a whole member's kept cell holds (the
// value item under the object item), as put_member_by_id writes it.
inline uint8_t* put_kept_number(const VMInsn& in, uint8_t* sp)
{
    const uint32_t kind = Unaligned_Load<uint32_t>(sp + 28) & KIND_MASK;
    if (!plain_number(kind)) return nullptr;
    RValue* const cell = kept_member_cell(in, sp);
    if (cell == nullptr || !plain_number(cell->Kind()) || (cell->flags & FLAG_WRITABLE) == 0) return nullptr;
    cell->v64 = Unaligned_Load<uint64_t>(sp + 16);
    cell->flags &= ATTRIBUTE_MASK;
    cell->kind = Unaligned_Load<uint32_t>(sp + 28);
    return sp + 32;
}

[[gnu::noinline]] uint8_t* pop_op_rest(const VMInsn& in, uint8_t* sp, VMExecFrame* frame);

// A pop: a plain local's store of a set value that is no array into a
// cell its table holds (a program's commonest store, as pop_var makes it)
// and a whole member's write by id first, which need none of the rest.
[[gnu::noinline]] uint8_t* pop_op(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    constexpr uint32_t kPlainLocal = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;
    if (VM_Immediate(in.word) == SCOPE_LOCAL && in.t1 == VM_VARIABLE && in.t2 == VM_VARIABLE &&
        (in.k.u & (kPlainLocal | VM_REF_INSTANCE_ID | VM_REF_NOT_CONFIGURABLE)) == kPlainLocal) {
        const uint32_t slot = uint32_t(int32_t(in.k.u & VM_REF_ID_MASK) - VARIABLE_SLOT_BASE);
        const uint32_t kind = Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK;
        if (slot < uint32_t(frame->localCount) && kind != VALUE_UNSET && kind != VALUE_ARRAY && kind != VALUE_PTR) {
            RValue* const cell = frame->localCells[slot];
            if (cell != &kUntouchedCell && !cell->IsHeavy()) {
                std::memcpy(cell, sp, 16);
                cell->flags &= ~uint32_t(FLAG_OWNER_TAG_MASK);
                return sp + 16;
            }
        }
    }
    if (VM_Immediate(in.word) == SCOPE_MEMBER && in.t1 == VM_VARIABLE && in.t2 == VM_VARIABLE &&
        (in.k.u & kWholeMember) == kWholeMember)
        if (uint8_t* after = put_kept_number(in, sp)) return after;
    return pop_op_rest(in, sp, frame);
}

[[gnu::noinline]] uint8_t* pop_op_rest(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    constexpr uint32_t kPlainLocal = VM_REF_SCOPE_IN_WORD | VM_REF_NO_INDEX;
    if (VM_Immediate(in.word) == VARIABLE_SCOPE_SELF && in.t1 == VM_VARIABLE && in.t2 == VM_VARIABLE &&
        (in.k.u & (kPlainLocal | VM_REF_INSTANCE_ID | VM_REF_NOT_CONFIGURABLE)) == kPlainLocal)
        if (uint8_t* after = put_self_plain(in, sp, frame)) return after;
    if (VM_Immediate(in.word) == SCOPE_MEMBER && (in.k.u & kWholeMember) == kWholeMember && in.t1 != VM_INT32 &&
        in.t2 != VM_DELETE && in.t2 != VM_UNDEFINED)
        if (uint8_t* after = put_member_by_id(in, sp, int32_t(in.k.u & VM_REF_ID_MASK) - VARIABLE_SLOT_BASE, unset_value()))
            return after;
    return pop_var(in, sp, frame);
}

}  // namespace

// Each case a call of its own: the dispatch itself saves nothing.
uint8_t* JS_InterpreterOp(const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    // Member reads and writes, the commonest, ahead of the table's jump.
    const uint32_t opcode = VM_Opcode(in.word);
    if (opcode == OP_PUSH) return push_op(in, sp);
    if (opcode == OP_POP) return pop_op(in, sp, frame);
    switch (opcode) {
    case OP_PUSH: return push_op(in, sp);
    case OP_PUSHLOC:
    case OP_PUSHGLB: return push_slot(in, sp, frame);
    case OP_POP: return pop_op(in, sp, frame);
    case OP_CONV: return conversion(in, sp);
    case OP_NEG:
    case OP_NOT: return unary(in, sp);
    case OP_SET: return compare(in, sp);
    case OP_PUSHENV: return push_env(sp, frame);
    case OP_POPZ:
    case OP_BREAK: return pop_null(sp);
    default: return binary(in, sp);
    }
}

namespace {

// The script's locals object a call enters with, unless it shares its caller's.
inline void give_locals(VMCallPlan& plan, const CScriptRef* ref, const CCode* code)
{
    if ((code->argFlags & 4) != 0) return;
    KXObjectBase* locals = VM_NewLocalsObject(code->localsCount);
    if (ref->capturedScope.Kind() == VALUE_OBJECT) locals->scopeLink = ref->capturedScope.pObj;
    plan.locals = locals;
    plan.localsGiven = (code->argFlags & 2) != 0;
}

// The plan that enters a script's code with its arguments where they lie
// (at sp past the function and the receiver) and the receiver as self.
inline void enter_script(VMCallPlan& plan, const VMInsn& in, uint8_t* sp, const CScriptRef* ref)
{
    plan.action = VMCallPlan::ENTER;
    plan.sp = sp + 32;
    plan.argc = int32_t(in.word & 0xFFFF);
    plan.code = ref->code;
    plan.self = Object_AsInstance(Unaligned_Load<KXObjectBase*>(sp + 16));
    give_locals(plan, ref, ref->code);
}

// A native function's routine run on `count` arguments at `args` with
// self; the plan done.
inline void run_routine(VMCallPlan& plan, CScriptRef* ref, KXObjectBase* self, uint8_t* args, int32_t count,
                        VMExecFrame* frame)
{
    RValue result = RValue_MakeUndefined();
    // As call.i hands them: in line; the result still stands where the
    // deepest one was.
    uint8_t* const aligned = VM_AlignArguments(args, count);
    // No container scope: a null container tells the write barrier nothing
    // and the call's objects are reached through its arguments and result.
    if (Builtin_CheckCount(ref->builtin, count))
        Builtin_RunRoutine(ref->routine, Builtin_Record(ref->builtin), &result, Object_AsInstance(self), frame->other, count,
                           reinterpret_cast<RValue*>(aligned));
    // The result takes the deepest argument's slot as call.i's does.
    if (result.Kind() == VALUE_ARRAY) RValue_LeaveOwnership(&result);
    release_values(aligned, count);
    plan.action = VMCallPlan::DONE;
    if (JS_Exception().unwinding) {
        RValue_Free(&result);
        plan.sp = args;
        return;
    }
    plan.sp = args + int64_t(count) * 16 - 16;
    put(plan.sp, result);
}

// Every call of a value; `known_length` is the script's declared length
// where the caller has read it already (a getter runs once), else -1.
[[gnu::noinline]] void call_value(VMCallPlan& plan, const VMInsn& in, uint8_t* sp, VMExecFrame* frame, int32_t known_length)
{
    const int32_t n = int32_t(in.word & 0xFFFF);
    RValue function;
    std::memcpy(&function, sp, 16);
    RValue receiver;
    std::memcpy(&receiver, sp + 16, 16);
    uint8_t* given = sp + 32;
    auto* ref = function.Kind() == VALUE_OBJECT && function.pObj != nullptr && function.pObj->kind == OBJECT_KIND_FUNCTION
                    ? static_cast<CScriptRef*>(function.pObj)
                    : nullptr;
    const bool script = ref != nullptr && ref->script != nullptr && ref->code != nullptr;
    // Every way out before the call gives back what the instruction took
    // (function, receiver, arguments): the unwinding and the end of the
    // activation release only what lies under them.
    const auto release_taken = [&] {
        RValue_Free(&function);
        RValue_Free(&receiver);
        release_values(given, n);
    };
    if (!script && (ref == nullptr || ref->routine == nullptr)) {
        const bool unset = function.Kind() == VALUE_UNSET;
        release_taken();
        plan.action = VMCallPlan::DONE;
        plan.sp = given + int64_t(n) * 16;
        if (ref != nullptr) {
            JS_ThrowTypeError("Invalid callv target #1");
        } else if (unset) {
            JS_ThrowReferenceError("Invalid callv target");
        } else if (VM_SettingsRead().badRefsIgnored) {
            // Ignored: the call gives undefined.
            plan.sp -= 16;
            put(plan.sp, RValue_MakeUndefined());
            return;
        } else {
            JS_ThrowTypeError("Invalid callv target #2");
        }
        if (!JS_Exception().unwinding) plan.action = VMCallPlan::ENDED;
        return;
    }
    // The receiver: the bound one, else the value under the function.
    RValue wrapper = RValue_MakeUndefined();
    KXObjectBase* self = nullptr;
    if (ref->boundThis.Kind() == VALUE_OBJECT && ref->boundThis.pObj != nullptr) {
        self = ref->boundThis.pObj;
    } else if (receiver.Kind() == VALUE_OBJECT) {
        self = receiver.pObj;
    } else if (converts_to_object(receiver.Kind()) && F_JS_ToObject(&wrapper, &receiver) == CONVERT_OK &&
               wrapper.Kind() == VALUE_OBJECT) {
        self = wrapper.pObj;
    } else {
        RValue_Free(&wrapper);
        const int kind = int(receiver.Kind());
        release_taken();
        VM_Error(frame, "could not convert rvalue of kind=%d to object", kind);
        return;
    }
    // An object (the common receiver and the function) holds nothing to release.
    if (receiver.IsHeavy()) RValue_Free(&receiver);
    int32_t count = n;
    const int32_t length = !script ? 0 : known_length >= 0 ? known_length : declared_length_int(in, ref);
    if (length == LENGTH_THREW) {
        // Nothing is entered: the thrown value unwinds from the call.
        RValue_Free(&function);
        release_values(given, n);
        plan.action = VMCallPlan::DONE;
        plan.sp = given + int64_t(n) * 16;
        return;
    }
    KXObjectBase* bound = JS_BoundArguments(ref);
    // The bound and the given arguments; the callee's padding is none.
    const int32_t passed = (bound != nullptr ? bound->slotCount : 0) + n;
    uint8_t* args = lay_out(frame, sp, given, n, bound, length, &count);
    if (script) {
        CCode* code = ref->code;
        give_locals(plan, ref, code);
        if ((code->argFlags & 1) != 0) {
            // The maker reads them as values: in line for it, then back
            // where the callee's call record expects them.
            uint8_t* const aligned = VM_AlignArguments(args, count);
            KXObjectBase* arguments = JS_ArgumentsOfCall(ref, passed, reinterpret_cast<RValue*>(aligned));
            if (aligned != args) std::memmove(args, aligned, size_t(count) * 16);
            if (arguments != nullptr) plan.firstSlot = object_value(arguments);
        }
        plan.action = VMCallPlan::ENTER;
        plan.sp = args;
        plan.argc = count;
        plan.code = code;
        plan.self = Object_AsInstance(self);
        return;
    }
    run_routine(plan, ref, self, args, count, frame);
    if (wrapper.IsHeavy()) RValue_Free(&wrapper);
}

}  // namespace

namespace {

// The function a call takes where it is a script's, unbound, called on an
// object with no arguments object made; else null.
inline CScriptRef* plain_script_target(const uint8_t* sp)
{
    KXObjectBase* const function = Unaligned_Load<KXObjectBase*>(sp);
    if ((Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_OBJECT || function == nullptr ||
        function->kind != OBJECT_KIND_FUNCTION || (Unaligned_Load<uint32_t>(sp + 28) & KIND_MASK) != VALUE_OBJECT)
        return nullptr;
    auto* const ref = static_cast<CScriptRef*>(function);
    if (ref->script == nullptr || ref->code == nullptr || (ref->code->argFlags & 1) != 0 ||
        (ref->boundThis.Kind() == VALUE_OBJECT && ref->boundThis.pObj != nullptr))
        return nullptr;
    return ref;
}

// The commonest call: such a function given at least its declared
// arguments, none bound. The function and the receiver (objects) hold
// nothing to release, and the arguments stay where they lie.
[[gnu::noinline]] void call_script(VMCallPlan& plan, const VMInsn& in, uint8_t* sp, VMExecFrame* frame, CScriptRef* ref)
{
    const int32_t n = int32_t(in.word & 0xFFFF);
    const int32_t length = declared_length_int(in, ref);
    if (length > n || JS_BoundArguments(ref) != nullptr) return call_value(plan, in, sp, frame, length);
    enter_script(plan, in, sp, ref);
}

// A native function (an array's method) called on an object, unbound:
// its arguments handed as they lie, as call_value hands them.
inline CScriptRef* plain_native_target(const uint8_t* sp)
{
    KXObjectBase* const function = Unaligned_Load<KXObjectBase*>(sp);
    if ((Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_OBJECT || function == nullptr ||
        function->kind != OBJECT_KIND_FUNCTION || (Unaligned_Load<uint32_t>(sp + 28) & KIND_MASK) != VALUE_OBJECT ||
        Unaligned_Load<KXObjectBase*>(sp + 16) == nullptr)
        return nullptr;
    auto* const ref = static_cast<CScriptRef*>(function);
    if ((ref->script != nullptr && ref->code != nullptr) || ref->routine == nullptr ||
        (ref->boundThis.Kind() == VALUE_OBJECT && ref->boundThis.pObj != nullptr) || !JS_SurelyUnbound(ref))
        return nullptr;
    return ref;
}

[[gnu::noinline]] void call_native(VMCallPlan& plan, const VMInsn& in, uint8_t* sp, VMExecFrame* frame, CScriptRef* ref)
{
    run_routine(plan, ref, Unaligned_Load<KXObjectBase*>(sp + 16), sp + 32, int32_t(in.word & 0xFFFF), frame);
}

}  // namespace

void JS_InterpreterCallValue(void* room, const VMInsn& in, uint8_t* sp, VMExecFrame* frame)
{
    VMCallPlan& plan = *new (room) VMCallPlan();
    CScriptRef* const ref = plain_script_target(sp);
    if (ref == nullptr) {
        if (CScriptRef* const native = plain_native_target(sp)) return call_native(plan, in, sp, frame, native);
        return call_value(plan, in, sp, frame, -1);
    }
    // call_script's answer where the kept length holds and the function is
    // surely unbound, with no call but the locals object's: the rest there.
    const int32_t n = int32_t(in.word & 0xFFFF);
    const RValue* const kept_length = reinterpret_cast<const RValue*>(uintptr_t(uint32_t(in.b)) | (uintptr_t(uint32_t(in.c)) << 32));
    if (in.memberStamp != Variable_NamesStamp() + 1 || uint32_t(in.target) != ref->serial ||
        kept_length->Kind() != VALUE_REAL || length_of_number(kept_length->val) > n || !JS_SurelyUnbound(ref))
        return call_script(plan, in, sp, frame, ref);
    enter_script(plan, in, sp, ref);
}

void JS_InstallInterpreter()
{
    InterpreterSeam seam;
    seam.execCode = [](CCode* code, CInstance* self, CInstance* other, RValue* result, KXObjectBase* locals, int argc,
                       RValue* args, KXObjectBase* argumentsObject) {
        const RValue first = argumentsObject != nullptr ? object_value(argumentsObject) : RValue_MakeUndefined();
        VM_ExecCodeWith(code, self, other, result, locals, argc, args, argumentsObject != nullptr ? &first : nullptr);
    };
    seam.captureLocals = []() { return Locals_Keep(VM_RunningLocals()); };
    seam.currentFrame = VM_CurrentFrame;
    // The current level's try records live in the frame itself.
    seam.currentCallSave = [](VMExecFrame* frame) { return reinterpret_cast<VMCallSave*>(frame); };
    seam.callDepth = VM_FrameCallDepth;
    seam.tryRecords = [](VMCallSave* save) { return VM_FrameTryRecords(reinterpret_cast<VMExecFrame*>(save)); };
    seam.innermostTryRecords = VM_InnermostTryRecords;
    seam.popCall = VM_PopCallForUnwind;
    seam.outerFrame = VM_OuterFrame;
    seam.setProgramCounter = VM_SetHandlerPosition;
    JS_SetInterpreter(seam);
    JS_SetTryStackSource(VM_CurrentTryStack);
    JSExceptionState& state = JS_Exception();
    VMRuntimeHooks hooks;
    hooks.op = JS_InterpreterOp;
    hooks.callValue = JS_InterpreterCallValue;
    hooks.unwinding = &state.unwinding;
    hooks.handlerFrame = &state.handlerFrame;
    hooks.thrown = &state.thrown;
    VM_SetRuntimeHooks(hooks);
}

void JS_ResetInterpreterLink()
{
    VM_SetRuntimeHooks(VMRuntimeHooks{});
    JS_ResetInterpreter();
    JS_SetTryStackSource(nullptr);
}
