// The commonest kinds of dup, popz, conv, not and neg, worked inline by the
// dispatch loop whatever shape of code they stand in. A plain number (a
// Real, int64 or bool value, or a typed number item) has no count to raise
// or release and no error to report, so these copy, drop or convert its
// bytes as the out-of-line handlers of vm_ops.cpp would; a comparison of two
// texts cannot fail either. Any other kind answers null and the handler
// runs: it stays the meaning of each instruction.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/streams/unaligned.h"
#include "core/values/rvalue.h"
#include "script/vm/vm_numbers.h"
#include "script/vm/vm_ops.h"
#include "script/vm/vm_program.h"

// A value whose copy is its bytes (less the owner tag) and whose drop is nothing.
inline bool VM_PlainValueKind(uint32_t kind) { return kind == VALUE_REAL || kind == VALUE_INT64 || kind == VALUE_BOOL; }

inline RValue VM_TopValue(const uint8_t* sp)
{
    RValue v;
    std::memcpy(&v, sp, 16);
    return v;
}

// dup of the top item alone (a number, or a value holding a text).
inline uint8_t* VM_DupPlain(const VMInsn& in, uint8_t* sp)
{
    if (in.k.i != 1) return nullptr;
    if (in.t1 == VM_VARIABLE) {
        RValue v = VM_TopValue(sp);
        // A text is shared: one more holder (RValue::CopyFrom's).
        if (v.Kind() == VALUE_STRING) {
            if (v.pString != nullptr) ++v.pString->refCount;
        } else if (!VM_PlainValueKind(v.Kind())) {
            return nullptr;
        }
        v.flags &= ~FLAG_OWNER_TAG_MASK;
        sp -= 16;
        std::memcpy(sp, &v, 16);
        return sp;
    }
    if (in.t1 != VM_DOUBLE && in.t1 != VM_INT32 && in.t1 != VM_INT64 && in.t1 != VM_BOOL) return nullptr;
    // Fixed-size copies: a copy of variable size is a call.
    if (VM_StackItemSize(in.t1) == 4) {
        sp -= 4;
        Unaligned_Store(sp, Unaligned_Load<uint32_t>(sp + 4));
    } else {
        sp -= 8;
        Unaligned_Store(sp, Unaligned_Load<uint64_t>(sp + 8));
    }
    return sp;
}

// popz of a number or a text value.
inline uint8_t* VM_PopzPlain(const VMInsn& in, uint8_t* sp)
{
    if (in.t1 == VM_VARIABLE) {
        const uint32_t kind = VM_TopValue(sp).Kind();
        if (kind == VALUE_STRING) {
            if (RValueString* const text = Unaligned_Load<RValueString*>(sp); text != nullptr) text->Release();
            return sp + 16;
        }
        return VM_PlainValueKind(kind) || kind == VALUE_INT32 || kind == VALUE_UNDEFINED ? sp + 16 : nullptr;
    }
    if (in.t1 != VM_DOUBLE && in.t1 != VM_INT32 && in.t1 != VM_INT64 && in.t1 != VM_BOOL) return nullptr;
    return sp + VM_StackItemSize(in.t1);
}

// conv of a Real or bool value to a bool, an int32 or a double, of an
// int32 to a bool (a branch's condition), and of a text or a bool item to a
// value.
inline uint8_t* VM_ConvPlain(const VMInsn& in, uint8_t* sp)
{
    if (in.t1 == VM_INT32 && in.t2 == VM_BOOL) {
        Unaligned_Store(sp, int32_t(Unaligned_Load<int32_t>(sp) > 0));
        return sp;
    }
    // A text item or a bool made a value: the text's reference moves along.
    if (in.t2 == VM_VARIABLE && (in.t1 == VM_STRING || in.t1 == VM_BOOL)) {
        RValue v;
        v.flags = 0;
        if (in.t1 == VM_STRING) {
            v.v64 = 0;
            v.pString = Unaligned_Load<RValueString*>(sp);
            v.kind = VALUE_STRING;
        } else {
            v.val = Unaligned_Load<int32_t>(sp) != 0 ? 1.0 : 0.0;
            v.kind = VALUE_BOOL;
        }
        sp -= 16 - VM_StackItemSize(in.t1);
        std::memcpy(sp, &v, 16);
        return sp;
    }
    if (in.t1 != VM_VARIABLE) return nullptr;
    const RValue v = VM_TopValue(sp);
    if (v.Kind() != VALUE_REAL && v.Kind() != VALUE_BOOL) return nullptr;
    switch (in.t2) {
    case VM_BOOL: Unaligned_Store(sp + 12, int32_t(v.val > 0.5)); return sp + 12;
    case VM_INT32: Unaligned_Store(sp + 12, VM_DoubleToInt32(v.val)); return sp + 12;
    case VM_DOUBLE: Unaligned_Store(sp + 8, v.val); return sp + 8;
    default: return nullptr;
    }
}

// not of a bool item; neg of a Real or bool value or a double item.
inline uint8_t* VM_NotPlain(const VMInsn& in, uint8_t* sp)
{
    if (in.t1 != VM_BOOL) return nullptr;
    Unaligned_Store(sp, int32_t(Unaligned_Load<int32_t>(sp) == 0 ? 1 : 0));
    return sp;
}

inline uint8_t* VM_NegPlain(const VMInsn& in, uint8_t* sp)
{
    if (in.t1 == VM_DOUBLE) {
        Unaligned_Store(sp, Unaligned_Load<uint64_t>(sp) ^ 0x8000000000000000ull);
        return sp;
    }
    // A negative integer constant (push.i K; neg.i.i), wrapping as VMOp_Neg does.
    if (in.t1 == VM_INT32 || in.t1 == VM_BOOL) {
        Unaligned_Store(sp, int32_t(0 - Unaligned_Load<uint32_t>(sp)));
        return sp;
    }
    if (in.t1 != VM_VARIABLE) return nullptr;
    RValue v = VM_TopValue(sp);
    if (v.Kind() != VALUE_REAL && v.Kind() != VALUE_BOOL) return nullptr;
    v.v64 = int64_t(uint64_t(v.v64) ^ 0x8000000000000000ull);
    std::memcpy(sp, &v, 16);
    return sp;
}

// The record of a text item or of a value holding a text; false for any
// other item.
inline bool VM_TextOperand(uint32_t type, const uint8_t* item, RValueString** out)
{
    if (type != VM_STRING && (type != VM_VARIABLE || (Unaligned_Load<uint32_t>(item + 12) & KIND_MASK) != VALUE_STRING))
        return false;
    *out = Unaligned_Load<RValueString*>(item);
    return true;
}

// A text's letters: a null record or text the empty text.
inline const char* VM_TextOf(const RValueString* record)
{
    return record != nullptr && record->text != nullptr ? record->text : "";
}

// strcmp's order of two texts; letters that differ at once decide without the call.
inline int VM_TextOrder(const char* left, const char* right)
{
    if (left[0] != right[0]) return int(uint8_t(left[0])) - int(uint8_t(right[0]));
    return left[0] == '\0' ? 0 : std::strcmp(left + 1, right + 1);
}

// Whether a text equals a data file's text (a record whose letters hold
// no zero byte) as strcmp finds it: its first length + 1 bytes match, the
// zero included. A text's length counts any bytes past a zero byte, so one
// longer than the literal may still end where the literal does; a shorter
// one never matches. The caller has found it is not the literal's record.
[[gnu::always_inline]] inline bool VM_TextIsLiteral(const RValueString* text, const RValueString* literal)
{
    const int32_t length = literal->length;
    if (text == nullptr) return length == 0;
    if (text->length != length && (text->length < length || text->text[length] != '\0')) return false;
    if (length == 0) return true;
    const uint8_t* const letters = reinterpret_cast<const uint8_t*>(text->text);
    const uint8_t* const wanted = reinterpret_cast<const uint8_t*>(literal->text);
    // A few letters: two words from either end (they may overlap) cost
    // less than the call.
    if (length >= 8) {
        if (length > 16) return std::memcmp(letters, wanted, size_t(length)) == 0;
        return Unaligned_Load<uint64_t>(letters) == Unaligned_Load<uint64_t>(wanted) &&
               Unaligned_Load<uint64_t>(letters + length - 8) == Unaligned_Load<uint64_t>(wanted + length - 8);
    }
    if (length >= 4) {
        return Unaligned_Load<uint32_t>(letters) == Unaligned_Load<uint32_t>(wanted) &&
               Unaligned_Load<uint32_t>(letters + length - 4) == Unaligned_Load<uint32_t>(wanted + length - 4);
    }
    // Both hold a zero at `length`, so two half-words reach its last letter.
    return Unaligned_Load<uint16_t>(letters) == Unaligned_Load<uint16_t>(wanted) &&
           Unaligned_Load<uint16_t>(letters + length - 1) == Unaligned_Load<uint16_t>(wanted + length - 1);
}

// Whether a branch by `mask` (1 equal, 2 less, 4 greater: the outcomes of
// text against literal that take it) is taken; equality alone needs no
// order. The literal is a record.
[[gnu::always_inline]] inline bool VM_TextTaken(int32_t mask, const RValueString* text, const RValueString* literal)
{
    // A code entry's pushes of one text share its record, so a text stored
    // from a literal is mostly found by pointer.
    if (text == literal) return (mask & 1) != 0;
    if (mask == 1 || mask == 6) return VM_TextIsLiteral(text, literal) == (mask == 1);
    const int c = VM_TextOrder(VM_TextOf(text), VM_TextOf(literal));
    return (mask & (c < 0 ? 2 : c == 0 ? 1 : 4)) != 0;
}

// The case of a text table the text equals (strcmp's equality), or null,
// probed from slot `at` of its key on.
[[gnu::always_inline]] inline const VMTextCase* VM_FindTextCase(const VMTextCases* table, const RValueString* text, uint32_t key, uint32_t at)
{
    for (;; at = (at + 1) & table->mask) {
        const VMTextCase* const slot = &table->slots[at];
        if (slot->literal == nullptr) return nullptr;
        if (slot->literal == text || (slot->key == key && VM_TextIsLiteral(text, slot->literal))) return slot;
    }
}

// A value holding the text's reference, written over 16 bytes at `to`.
inline void VM_PutText(void* to, RValueString* record)
{
    RValue v;
    v.v64 = 0;
    v.pString = record;
    v.flags = 0;
    v.kind = VALUE_STRING;
    std::memcpy(to, &v, 16);
}

// The inline drop of a text reference (RValueString_ReleaseRef's).
inline void VM_DropText(RValueString* record)
{
    if (record != nullptr) record->Release();
}

// set of two texts (items or values, either way round): VMOp_Set's byte
// order, a null record the empty text, both references given up.
inline uint8_t* VM_SetTexts(const VMInsn& in, uint8_t* sp)
{
    RValueString *right, *left;
    uint8_t* const left_item = sp + VM_StackItemSize(in.t1);
    if (!VM_TextOperand(in.t1, sp, &right) || !VM_TextOperand(in.t2, left_item, &left)) return nullptr;
    // One record is one text: a literal met again, or a copy of a variable.
    const int c = left == right ? 0 : VM_TextOrder(VM_TextOf(left), VM_TextOf(right));
    int32_t result;
    switch (VM_SubCode(in.word)) {
    case VM_CMP_LT: result = c < 0; break;
    case VM_CMP_LE: result = c <= 0; break;
    case VM_CMP_EQ: result = c == 0; break;
    case VM_CMP_NE: result = c != 0; break;
    case VM_CMP_GE: result = c >= 0; break;
    default: result = c > 0; break;
    }
    VM_DropText(right);
    VM_DropText(left);
    uint8_t* const end = left_item + VM_StackItemSize(in.t2) - 4;
    Unaligned_Store(end, result);
    return end;
}

// An operand of a typed operator as a plain number: a double, int32 or
// int64 item, or a value holding a Real, bool, int32 or int64 (a bool value
// is a Real to the operators). False for every other item.
inline bool VM_NumberOperand(uint32_t type, const uint8_t* item, VMNumber* out)
{
    switch (type) {
    case VM_DOUBLE: *out = VM_RealNumber(Unaligned_Load<double>(item)); return true;
    case VM_INT32: *out = VM_IntNumber(VMN_INT32, Unaligned_Load<int32_t>(item)); return true;
    case VM_INT64: *out = VM_IntNumber(VMN_INT64, Unaligned_Load<int64_t>(item)); return true;
    case VM_VARIABLE:
        switch (Unaligned_Load<uint32_t>(item + 12) & KIND_MASK) {
        case VALUE_REAL:
        case VALUE_BOOL: *out = VM_RealNumber(Unaligned_Load<double>(item)); return true;
        case VALUE_INT32: *out = VM_IntNumber(VMN_INT32, Unaligned_Load<int32_t>(item)); return true;
        case VALUE_INT64: *out = VM_IntNumber(VMN_INT64, Unaligned_Load<int64_t>(item)); return true;
        default: return false;
        }
    default: return false;
    }
}

// add, sub, mul, and, or, xor, shl or shr of two plain numbers, its result
// written in the operator's slot as VMOp_Binary writes it (a value of the
// result's kind; an 8-byte slot the double or the integer widened; a
// 4-byte one the int32 the result converts to). None of them can fail.
[[gnu::always_inline]] inline uint8_t* VM_NumbersPlain(const VMInsn& in, uint8_t* sp)
{
    VMNumber L, R;
    uint8_t* const left_item = sp + VM_StackItemSize(in.t1);
    if (!VM_NumberOperand(in.t1, sp, &R) || !VM_NumberOperand(in.t2, left_item, &L)) return nullptr;
    const uint32_t op = VM_Opcode(in.word);
    uint8_t* const slot = left_item + VM_StackItemSize(in.t2) - in.slot;
    // The commonest: a Real on the left answers a Real whatever the right.
    if (L.kind == VMN_REAL && in.slot != 4) {
        const double a = L.d;
        double d;
        switch (op) {
        case OP_ADD: d = a + VM_NumberAsDouble(R); break;
        case OP_SUB: d = a - VM_NumberAsDouble(R); break;
        case OP_MUL: d = a * VM_NumberAsDouble(R); break;
        case OP_AND: d = double(VM_DoubleToInt64(a) & VM_NumberAsInt64(R)); break;
        case OP_OR: d = double(VM_DoubleToInt64(a) | VM_NumberAsInt64(R)); break;
        case OP_XOR: d = double(VM_DoubleToInt64(a) ^ VM_NumberAsInt64(R)); break;
        case OP_SHL:
        case OP_SHR: d = VM_ShiftNumbers(op, (in.word & 0x8000) != 0, L, R).d; break;
        default: return nullptr;
        }
        if (in.slot == 16) {
            const RValue v = RValue_MakeReal(d);
            std::memcpy(slot, &v, 16);
        } else {
            Unaligned_Store(slot, d);
        }
        return slot;
    }
    VMNumber r;
    switch (op) {
    case OP_ADD:
    case OP_SUB:
    case OP_MUL: r = VM_AddSubMulNumbers(op, L, R); break;
    case OP_AND:
    case OP_OR:
    case OP_XOR: r = VM_BitsNumbers(op, L, R); break;
    case OP_SHL:
    case OP_SHR: r = VM_ShiftNumbers(op, (in.word & 0x8000) != 0, L, R); break;
    default: return nullptr;
    }
    if (in.slot == 16) {
        RValue v;
        v.flags = 0;
        if (r.kind == VMN_REAL) {
            v.val = r.d;
            v.kind = VALUE_REAL;
        } else {
            v.v64 = r.kind == VMN_INT32 ? int64_t(0) : r.l;
            if (r.kind == VMN_INT32) v.v32 = int32_t(r.l);
            v.kind = r.kind == VMN_INT32 ? VALUE_INT32 : VALUE_INT64;
        }
        std::memcpy(slot, &v, 16);
    } else if (in.slot == 8) {
        if (r.kind == VMN_REAL) Unaligned_Store(slot, r.d);
        else Unaligned_Store(slot, r.l);
    } else {
        Unaligned_Store(slot, r.kind == VMN_REAL ? VM_DoubleToInt32(r.d) : int32_t(VM_Wrap32(r.l)));
    }
    return slot;
}
