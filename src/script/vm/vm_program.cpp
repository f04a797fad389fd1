#include "script/vm/vm_program.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/memory/memory.h"
#include "core/text/rvalue_string.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/script.h"
#include "script/code/script_object.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/variables.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"
#include "script/vm/vm_items.h"
#include "script/vm/vm_ops.h"
#include "script/vm/vm_verify.h"

namespace {

bool in_list(uint32_t pair, std::initializer_list<uint32_t> list)
{
    for (uint32_t p : list)
        if (p == pair) return true;
    return false;
}

// Scopes whose forms come with the object runtime.
bool runtime_scope(int32_t scope) { return scope <= -9 && scope >= -12; }

// Top operand types the loop's inline real forms read (beside a double or a
// variable holding a Real): an int32 is taken as its double, as the
// operator rules do.
bool holds_inline_real(uint32_t type) { return type == VM_DOUBLE || type == VM_VARIABLE || type == VM_INT32; }

// Values the object scopes take from the stack: -9 the object, -10 the
// object and (over it) its key.
int32_t object_items(int32_t scope) { return scope == -9 ? 1 : scope == -10 ? 2 : 0; }

struct Builder {
    const uint8_t* code;
    int32_t size;
    char error[120] = {};
    int32_t badOffset = -1;
    bool runtime = false;     // the object runtime's forms are accepted
    int32_t tryHook = -1;     // the built-in id of "@@try_hook@@"

    bool Fail(int32_t offset, const char* format, const char* detail = "")
    {
        badOffset = offset;
        std::snprintf(error, sizeof error, format, detail);
        return false;
    }
};

uint32_t word_at(const uint8_t* code, int32_t offset)
{
    uint32_t w;
    std::memcpy(&w, code + offset, 4);
    return w;
}

// Name of a word's instruction for messages ("pushv", "call", ...).
const char* insn_name(uint32_t word) { return VM_OpcodeName(VM_TopByte(word)); }

// The items a variable reference takes: the index (top), then the scope.
void take_reference(VMEffect& fx, uint32_t ref)
{
    if (!(ref & VM_REF_NO_INDEX)) fx.Takes(VMK_INT32);
    if (!(ref & VM_REF_SCOPE_IN_WORD)) fx.Takes(VMK_INT32);
}

// The kind a typed binary operator leaves in its result slot.
uint8_t result_kind(uint32_t word, uint32_t slot)
{
    if (slot == 16) return VMK_VARIABLE;
    return VM_KindOfType(VM_BinaryResultType(word));
}

// A name in an instruction's operand that no table holds: it would fail
// wherever it is reached, so the code is refused as a whole.
bool no_such(Builder& b, int32_t offset, const char* what, uint32_t index)
{
    char text[100];
    std::snprintf(text, sizeof text, "%s names %s %u, which does not exist", insn_name(word_at(b.code, offset)), what,
                  index);
    return b.Fail(offset, "%s", text);
}

// An object runtime's member 1 is the runtime's own (an array's element
// store): the loader gives it no name, so only an operand written by hand
// names it in a scope of objects. Globals, locals and the scopes that may
// be either (a scope on the stack too) number slots of their own; element
// accesses go by their key.
bool names_runtime_member(Builder& b, int32_t offset, uint32_t ref)
{
    const int32_t id = int32_t(ref & VM_REF_ID_MASK) - VARIABLE_SLOT_BASE;
    if (!b.runtime || id <= 0 || id >= VARIABLE_RESERVED_MEMBERS) return false;
    const int32_t scope = VM_Immediate(word_at(b.code, offset));
    const bool member = (ref & VM_REF_SCOPE_IN_WORD) &&
                        ((ref & VM_REF_INSTANCE_ID) || scope >= 0 || (scope <= -1 && scope >= -4) || scope == -9);
    if (!member) return false;
    char text[100];
    std::snprintf(text, sizeof text, "%s names member %d, which is the object runtime's own", insn_name(word_at(b.code, offset)),
                  id);
    b.Fail(offset, "%s", text);
    return true;
}

// Decodes one word into `in` and its effect on the stack; false with the reason.
bool decode(Builder& b, int32_t offset, VMInsn& in, VMEffect& fx)
{
    const uint32_t w = in.word;
    const uint32_t op = VM_Opcode(w), t1 = VM_Type1(w), t2 = VM_Type2(w);
    const uint32_t mode = (w >> 8) & 15;
    const bool has_operand = (w & VM_OPERAND_BIT) != 0;
    in.t1 = uint8_t(t1);
    in.t2 = uint8_t(t2);
    const uint8_t k1 = VM_KindOfType(t1), k2 = VM_KindOfType(t2);
    auto later = [&](const char* what) { return b.Fail(offset, "unsupported instruction %s", what); };
    if (VM_TopByte(w) == 0xFF) {
        if (VM_Immediate(w) == -1) {
            in.op = VMOP_INDEX_CHECK;  // reads the index and leaves it
            fx.Takes(VMK_INT32);
            fx.gives = VMK_INT32;
        } else {
            in.op = VMOP_NOP;
        }
        return true;
    }
    switch (op) {
    case OP_PUSH:
        if (t1 == VM_NONE) {
            in.op = VMOP_PUSH4;
            in.k.i = VM_Immediate(w);
            fx.gives = VMK_INT32;
            return true;
        }
        if (t1 == VM_VARIABLE) {
            if (!has_operand) return b.Fail(offset, "%s without its operand", insn_name(w));
            in.k.u = word_at(b.code, offset + 4);
            if (names_runtime_member(b, offset, in.k.u)) return false;
            const bool in_word = (in.k.u & VM_REF_SCOPE_IN_WORD) != 0;
            take_reference(fx, in.k.u);
            fx.gives = VMK_VARIABLE;
            if (in_word && runtime_scope(VM_Immediate(w))) {
                if (!b.runtime) return later("push.v (object-runtime scope)");
                fx.Takes(VMK_VARIABLE, object_items(VM_Immediate(w)));
                in.op = VMOP_RUNTIME;
                return true;
            }
            const bool plain_local = in_word && (in.k.u & VM_REF_NO_INDEX) && VM_Immediate(w) == -7 &&
                                     !(in.k.u & VM_REF_INSTANCE_ID);
            in.op = plain_local ? VMOP_PUSHV_LOCAL : VMOP_PUSHV;
            return true;
        }
        if (t1 == VM_WATCH_STRING && has_operand) {
            // A text of the debugger's name list, pushed as a string.
            in.op = VMOP_PUSHSTR;
            in.slot = 1;
            in.k.u = word_at(b.code, offset + 4);
            fx.gives = VMK_STRING;
            return true;
        }
        if (t1 >= VM_WATCH_STRING) return later(insn_name(w));
        if (!has_operand) return b.Fail(offset, "%s without its operand", insn_name(w));
        in.op = t1 == VM_STRING ? VMOP_PUSHSTR : (VM_KindSize(k1) == 8 ? VMOP_PUSH8 : VMOP_PUSH4);
        std::memcpy(&in.k, b.code + offset + 4, VM_OperandSize[t1]);
        fx.gives = k1;
        return true;
    case OP_PUSHLOC:
    case OP_PUSHGLB:
    case OP_PUSHBLT:
        if (!has_operand || VM_OperandSize[t1] != 4) return b.Fail(offset, "%s without its operand", insn_name(w));
        in.op = op == OP_PUSHLOC ? VMOP_PUSHLOC : op == OP_PUSHGLB ? VMOP_PUSHGLB : VMOP_PUSHBLT;
        // Unset locals and globals read without an error in the object runtime.
        if (b.runtime && op != OP_PUSHBLT) in.op = VMOP_RUNTIME;
        std::memcpy(&in.k, b.code + offset + 4, 4);
        if (op == OP_PUSHBLT && (in.k.u & VM_REF_ID_MASK) >= uint32_t(Variable_BuiltinCount()))
            return no_such(b, offset, "built-in variable", in.k.u & VM_REF_ID_MASK);
        fx.gives = VMK_VARIABLE;
        return true;
    case OP_PUSHI:
        in.op = VMOP_PUSH4;
        in.k.i = VM_Immediate(w);
        fx.gives = VMK_INT32;
        return true;
    case OP_DUP:
        if (k1 == VMK_NONE) return b.Fail(offset, "%s of a type without items", insn_name(w));
        if (((w >> 8) & 0xFF) != 0) {
            // Only variables move past each other; other types are a run-time error.
            in.op = VMOP_DUPSWAP;
            if (t1 == VM_VARIABLE) fx.form = VMEffect::SWAP;
            return true;
        }
        in.op = VMOP_DUP;
        in.k.i = int32_t(w & 0xFF) + 1;
        fx.form = VMEffect::DUP;
        return true;
    case OP_CONV:
        fx.Takes(k1);
        if ((w & 0x300) != 0) {
            if (!b.runtime) return later("conv (object-runtime form)");
            in.op = VMOP_RUNTIME;
            fx.gives = (w & 0x100) ? VMK_INT32 : VMK_VARIABLE;
            return true;
        }
        if (k1 == VMK_NONE || k2 == VMK_NONE) return b.Fail(offset, "%s between types without items", insn_name(w));
        in.op = t2 != VM_VARIABLE || mode != 0 ? VMOP_CONV : t1 == VM_INT32 ? VMOP_CONV_IV : t1 == VM_DOUBLE ? VMOP_CONV_DV : VMOP_CONV;
        fx.gives = k2;
        return true;
    case OP_NEG:
    case OP_NOT:
        fx.Takes(k1);
        if (mode == 1 || mode == 2) {
            if (!b.runtime) return later(op == OP_NEG ? "neg (object-runtime form)" : "not (object-runtime form)");
            in.op = VMOP_RUNTIME;
            fx.gives = (op == OP_NOT && mode == 1) ? VMK_INT32 : VMK_VARIABLE;
            return true;
        }
        in.op = op == OP_NEG ? VMOP_NEG : VMOP_NOT;
        fx.gives = k1;  // in place
        return true;
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_REM:
    case OP_MOD:
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_SHL:
    case OP_SHR: {
        fx.Takes(k1);
        fx.Takes(k2);
        const bool runtime_form = (op == OP_ADD && (mode == 1 || mode == 2)) ||
                                  ((op == OP_SUB || op == OP_MUL || op == OP_DIV || op == OP_MOD) && mode == 1) ||
                                  ((op == OP_AND || op == OP_OR || op == OP_XOR || op == OP_SHL || op == OP_SHR) &&
                                   mode != 0);
        if (runtime_form) {
            if (!b.runtime) return b.Fail(offset, "unsupported instruction %s (object-runtime form)", insn_name(w));
            in.op = VMOP_RUNTIME;
            fx.gives = VMK_VARIABLE;
            return true;
        }
        const uint32_t slot = VM_ResultSlot(op, (t2 << 4) | t1);
        if (slot == 0) return b.Fail(offset, "%s of a type pair without a result slot", insn_name(w));
        in.slot = uint8_t(slot);
        in.op = VMOP_BINARY;
        if ((op == OP_ADD || op == OP_SUB || op == OP_MUL) && holds_inline_real(t1) && (t2 == VM_DOUBLE || t2 == VM_VARIABLE))
            in.op = VMOP_ARITH;
        if (t1 == VM_INT32 && t2 == VM_INT32) {
            if (op == OP_ADD) in.op = VMOP_ADD_II;
            if (op == OP_SUB) in.op = VMOP_SUB_II;
            if (op == OP_MUL) in.op = VMOP_MUL_II;
        }
        fx.gives = result_kind(w, slot);
        return true;
    }
    case OP_SET: {
        const uint32_t kind = VM_SubCode(w);
        fx.Takes(k1);
        fx.Takes(k2);
        fx.gives = VMK_INT32;
        if (kind >= 7 && kind <= 15) {
            if (!b.runtime) return later("set (object-runtime comparison)");
            in.op = VMOP_RUNTIME;
            return true;
        }
        if (kind < 1 || kind > 15) return b.Fail(offset, "%s with an unknown comparison", insn_name(w));
        if (k1 == VMK_NONE || k2 == VMK_NONE) return b.Fail(offset, "%s of a type without items", insn_name(w));
        const bool reals = kind <= VM_CMP_GT && holds_inline_real(t1) && (t2 == VM_DOUBLE || t2 == VM_VARIABLE);
        in.op = (t1 == VM_INT32 && t2 == VM_INT32) ? VMOP_SET_II : reals ? VMOP_SET_REAL : VMOP_SET;
        return true;
    }
    case OP_B:
    case OP_BT:
    case OP_BF:
        in.op = op == OP_B ? VMOP_B : op == OP_BT ? VMOP_BT : VMOP_BF;
        fx.jumps = true;
        fx.falls = op != OP_B;
        if (op != OP_B) fx.Takes(VMK_CONDITION);
        return true;
    case OP_CALL: {
        const int32_t n = int32_t(w & 0xFFFF);
        fx.gives = VMK_VARIABLE;
        if (t1 == VM_VARIABLE && b.runtime) {
            // The function value on top, the receiver under it, then the arguments.
            in.op = VMOP_CALLV;
            fx.Takes(VMK_VARIABLE, n + 2);
            return true;
        }
        if (t1 != VM_INT32) return later("call of a function value");
        if (!has_operand) return b.Fail(offset, "%s without its operand", insn_name(w));
        in.k.u = word_at(b.code, offset + 4);
        in.op = uint8_t(VM_CallForm(in.k.u));
        fx.Takes(VMK_VARIABLE, n);
        if (in.k.u == uint32_t(FUNCTION_ID_SCRIPT_EXECUTE) && n < 1)
            return b.Fail(offset, "%s of script_execute without its script", insn_name(w));
        if (in.op == VMOP_CALL_BUILTIN) {
            // A built-in reads its least count of arguments without looking at
            // the count; more than its largest (where it states one) is refused
            // too. A fixed count states no largest: more are passed and
            // ignored (the object runtime's entry points declare none and
            // take any).
            const BuiltinFunction* record = Builtin_Record(int32_t(in.k.u));
            if (record == nullptr) return no_such(b, offset, "function", in.k.u);
            if (!Builtin_CountFits(*record, n)) {
                char detail[100];
                if (n < record->least)
                    std::snprintf(detail, sizeof detail, "%.40s with %d argument%s; it takes %d", record->name, n,
                                  n == 1 ? "" : "s", record->least);
                else
                    std::snprintf(detail, sizeof detail, "%.40s with %d arguments; it takes at most %d", record->name, n,
                                  record->largest);
                return b.Fail(offset, "call of %s", detail);
            }
            if (b.runtime) in.op = VMOP_CALL_BUILTIN_RT;
        }
        if (in.op == VMOP_CALL_SCRIPT) {
            if (Script_Get(int32_t(in.k.u) - FUNCTION_ID_SCRIPT_BASE) == nullptr)
                return no_such(b, offset, "script", in.k.u - uint32_t(FUNCTION_ID_SCRIPT_BASE));
            in.a = int32_t(in.k.u) - FUNCTION_ID_SCRIPT_BASE;
            in.b = n;
        }
        return true;
    }
    case OP_POP: {
        if (t1 == VM_NONE) {
            in.op = VMOP_POP_SWAP;
            fx.form = VMEffect::REARRANGE;
            return true;
        }
        if (t1 != VM_INT32 && t1 != VM_VARIABLE) return b.Fail(offset, "%s malformed", insn_name(w));
        if (!has_operand) return b.Fail(offset, "%s without its operand", insn_name(w));
        in.k.u = word_at(b.code, offset + 4);
        if (names_runtime_member(b, offset, in.k.u)) return false;
        const bool in_word = (in.k.u & VM_REF_SCOPE_IN_WORD) != 0;
        const int32_t objects = in_word ? object_items(VM_Immediate(w)) : 0;
        if (t2 == VM_DELETE || t2 == VM_UNDEFINED) {
            if (!b.runtime) return later("pop (delete form)");
            // These forms name their scope in the word and take no value.
            if (!in_word) return b.Fail(offset, "%s of a delete form with its scope on the stack", insn_name(w));
            if (t2 == VM_UNDEFINED && VM_Immediate(w) != -12)
                return b.Fail(offset, "%s of undefined outside the scope chain", insn_name(w));
            // Delete leaves whether it removed the variable.
            in.op = VMOP_RUNTIME;
            take_reference(fx, in.k.u);
            fx.Takes(VMK_VARIABLE, objects);
            if (t2 == VM_DELETE) fx.gives = VMK_INT32;
            return true;
        }
        if (t2 == VM_FLOAT || k2 == VMK_NONE) return b.Fail(offset, "%s of a type without a value", insn_name(w));
        // With an int32 destination the value is on top, else under the reference.
        if (t1 == VM_INT32) fx.Takes(k2);
        take_reference(fx, in.k.u);
        if (in_word && runtime_scope(VM_Immediate(w))) {
            if (!b.runtime) return later("pop (object-runtime scope)");
            in.op = VMOP_RUNTIME;
            fx.Takes(VMK_VARIABLE, objects);
            if (t1 != VM_INT32) fx.Takes(k2);
            return true;
        }
        if (t1 != VM_INT32) fx.Takes(k2);
        in.op = (t1 == VM_VARIABLE && t2 == VM_VARIABLE && in_word && (in.k.u & VM_REF_NO_INDEX) &&
                 VM_Immediate(w) == -7 && !(in.k.u & (VM_REF_INSTANCE_ID | VM_REF_NOT_CONFIGURABLE)))
                    ? VMOP_POPV_LOCAL
                    : VMOP_POPV;
        // Storing an unset value throws in the object runtime.
        if (b.runtime) in.op = VMOP_RUNTIME;
        return true;
    }
    case OP_PUSHENV:
        fx.jumps = true;
        fx.gives = VMK_WITH;
        if (w & VM_WITH_VALUE_BIT) {
            // With over an object value: the value becomes a with-state.
            if (!b.runtime) return later("pushenv (object value)");
            in.op = VMOP_RUNTIME;
            fx.Takes(VMK_VARIABLE);
            return true;
        }
        in.op = VMOP_PUSHENV;
        fx.Takes(VMK_INT32);
        return true;
    case OP_POPENV:
        fx.Takes(VMK_WITH);
        if (((w >> 16) & 0xFF) == 0xF0) {
            in.op = VMOP_POPENV_EXIT;
            return true;
        }
        in.op = VMOP_POPENV;
        fx.jumps = true;
        fx.jumpKeeps = true;
        return true;
    case OP_RET:
        in.op = VMOP_RET;
        fx.Takes(k1);
        fx.falls = false;
        return true;
    case OP_EXIT:
        in.op = VMOP_EXIT;
        fx.falls = false;
        return true;
    default:  // popz and the break opcode written without 0xFF
        // Dropping an unset value throws in the object runtime.
        in.op = (b.runtime && t1 == VM_VARIABLE) ? VMOP_RUNTIME : VMOP_POPZ;
        fx.Takes(k1);
        return true;
    }
}

// The two positions a try hook call is given, when both are constants pushed
// right before it (the catch position is the first argument, pushed last)
// and no branch enters between them and the call.
bool try_positions(const std::vector<VMInsn>& insns, const std::vector<VMEffect>& effects, int32_t call, int32_t out[2])
{
    if (call < 4 || (insns[size_t(call)].word & 0xFFFF) != 2) return false;
    for (size_t i = 0; i < insns.size(); ++i)
        if (effects[i].jumps && insns[i].target > call - 4 && insns[i].target <= call) return false;
    for (int k = 0; k < 2; ++k) {
        const VMInsn& conv = insns[size_t(call - 1 - 2 * k)];
        const VMInsn& push = insns[size_t(call - 2 - 2 * k)];
        if ((conv.op != VMOP_CONV_IV && conv.op != VMOP_CONV_DV && conv.op != VMOP_CONV) || conv.t2 != VM_VARIABLE) return false;
        const bool int_item = push.op == VMOP_PUSH4 && (push.t1 == VM_INT32 || push.t1 == VM_NONE) && conv.t1 == VM_INT32;
        const bool real_item = push.op == VMOP_PUSH8 && push.t1 == VM_DOUBLE && conv.t1 == VM_DOUBLE &&
                               push.k.d == double(int32_t(push.k.d));
        if (int_item) out[k] = push.k.i;
        else if (real_item) out[k] = int32_t(push.k.d);
        else return false;
    }
    return true;
}

// Whether a shape holds anything to release (MIXED words hold nothing).
bool holds(const VMShapes& shapes, int32_t shape)
{
    for (; shape > 0; shape = shapes[shape].below)
        if (VM_KindHolds(shapes[shape].kind)) return true;
    return false;
}

}  // namespace

VMOp VM_CallForm(uint32_t functionId)
{
    if (functionId < 100000) return VMOP_CALL_BUILTIN;
    if (functionId <= 499998) return VMOP_CALL_SCRIPT;
    return VMOP_CALL;
}

uint32_t VM_ResultSlot(uint32_t opcode, uint32_t pair)
{
    static constexpr std::initializer_list<uint32_t> eight = {0x00, 0x02, 0x03, 0x20, 0x23, 0x30, 0x32, 0x33};
    if (in_list(pair, eight)) return 8;
    switch (opcode) {
    case OP_ADD:
    case OP_MUL:
    case OP_SUB:
        if (in_list(pair, {0x05, 0x25, 0x35, 0x50, 0x52, 0x53, 0x55, 0x56, 0x65})) return 16;
        if (pair == 0x22) return 4;
        if (pair == 0x66 && opcode != OP_SUB) return VM_StackItemSize(VM_STRING);
        return 0;
    case OP_DIV:
    case OP_REM:
    case OP_MOD:
    case OP_XOR:
        if (in_list(pair, {0x05, 0x25, 0x35, 0x50, 0x52, 0x53, 0x55})) return 16;
        if (pair == 0x22 || (opcode == OP_XOR && pair == 0x44)) return 4;
        return 0;
    case OP_AND:
    case OP_OR:
        if (in_list(pair, {0x05, 0x25, 0x35, 0x45, 0x50, 0x52, 0x53, 0x54, 0x55})) return 16;
        if (pair == 0x22 || pair == 0x44) return 4;
        return 0;
    case OP_SHL:
    case OP_SHR:
        if (in_list(pair, {0x05, 0x25, 0x50, 0x52, 0x55})) return 16;
        if (pair == 0x22 || pair == 0x44) return 4;
        return 0;
    default: return 0;
    }
}

namespace {

// The count coming round: no script call site keeps one any more (0 is no
// count), so each looks its callee up again at its next call.
void forget_resolved_calls()
{
    VMBuffer_ForEach([](VMBuffer* buffer) {
        auto* const program = static_cast<VMProgram*>(buffer->handlers);
        if (program == nullptr) return;
        VMInsn* const insns = program->Insns();
        for (int32_t i = 0; i < program->count; ++i) {
            const VMBreakpoint* armed = insns[i].op == VMOP_BREAKPOINT ? VM_FindBreakpoint(buffer, insns[i].offset) : nullptr;
            if (insns[i].op == VMOP_CALL_SCRIPT || (armed != nullptr && armed->savedOp == VMOP_CALL_SCRIPT)) insns[i].c = 0;
        }
    });
}

// One record per data file text a code entry pushes, made as it is
// prepared: a text stored from one push is then the very record another
// push of the same text compares with, so equality is found by pointer.
// Each push holds a reference of its own (VM_ReleaseLiterals). A text the
// data file does not give yet is made at the push's first run.
void share_literals(VMInsn* insns, int32_t count)
{
    const auto text_of = VM_Hooks().dataString;
    if (text_of == nullptr) return;
    std::unordered_map<uint32_t, RValueString*> made;
    for (int32_t i = 0; i < count; ++i) {
        VMInsn& in = insns[i];
        if (in.op != VMOP_PUSHSTR || in.slot != 0 || in.literal != nullptr) continue;
        const auto kept = made.find(in.k.u);
        RValueString* record = kept != made.end() ? kept->second : nullptr;
        if (record == nullptr) {
            const char* text = text_of(in.k.u);
            record = text != nullptr ? new RValueString(text) : nullptr;
            if (record == nullptr) continue;
            // The list's own reference, dropped below.
            made.emplace(in.k.u, record);
        }
        ++record->refCount;
        in.literal = record;
    }
    for (const auto& entry : made) entry.second->Release();
}

}  // namespace

void VM_ReleaseLiterals(void* handlers)
{
    VMInsn* const insns = static_cast<VMProgram*>(handlers)->Insns();
    // By the word, not the handler: a breakpoint may stand in for the push.
    for (int32_t i = 0, count = static_cast<VMProgram*>(handlers)->count; i < count; ++i) {
        VMInsn& in = insns[i];
        VM_FreeCases(in);
        if (VM_Opcode(in.word) != OP_PUSH || VM_TopByte(in.word) == 0xFF || in.t1 != VM_STRING) continue;
        RValueString_ReleaseRef(in.literal);
        in.literal = nullptr;
    }
}

const VMProgram* VM_Prepare(VMBuffer* buffer)
{
    if (buffer->handlers != nullptr) return static_cast<const VMProgram*>(buffer->handlers);
    VMBuffer_SetHandlersRelease(VM_ReleaseLiterals);
    // Call sites exist once a program does.
    g_code_epoch_wrapped = forget_resolved_calls;
    Builder b{buffer->code, buffer->size < 0 ? 0 : buffer->size};
    b.runtime = ObjectRuntime_IsOn();
    int hook_id = -1;
    if (b.runtime && Builtin_Find("@@try_hook@@", &hook_id)) b.tryHook = hook_id;
    const int32_t size = b.size;
    std::vector<VMInsn> insns;
    std::vector<VMEffect> effects;
    std::vector<int32_t> start(size_t(size / 4 + 1), -1);
    bool ok = size % 4 == 0 && (size == 0 || b.code != nullptr);
    if (!ok) b.Fail(0, "code of %s bytes", size % 4 != 0 ? "unaligned" : "missing");
    for (int32_t offset = 0; ok && offset < size;) {
        VMInsn in;
        in.word = word_at(b.code, offset);
        in.offset = offset;
        const int32_t length = int32_t(VM_InstructionSize(in.word));
        if (int64_t(offset) + length > size) {
            ok = b.Fail(offset, "%s whose operand passes the end", insn_name(in.word));
            break;
        }
        VMEffect fx;
        if (!decode(b, offset, in, fx)) {
            ok = false;
            break;
        }
        if (fx.jumps) {
            const int64_t target = int64_t(offset) + 4 * int64_t(VM_BranchOffset(in.word));
            if (target < 0 || target > size) {
                ok = b.Fail(offset, "%s to a target outside the code", insn_name(in.word));
                break;
            }
            in.target = int32_t(target);  // an offset until every start is known
        }
        start[size_t(offset / 4)] = int32_t(insns.size());
        insns.push_back(in);
        effects.push_back(fx);
        offset += length;
    }
    const int32_t count = int32_t(insns.size());
    start[size_t(size / 4)] = count;
    for (int32_t i = 0; ok && i < count; ++i) {
        if (!effects[size_t(i)].jumps) continue;
        const int32_t index = start[size_t(insns[size_t(i)].target / 4)];
        if (insns[size_t(i)].target % 4 != 0 || index < 0) {
            ok = b.Fail(insns[size_t(i)].offset, "%s into the middle of an instruction", insn_name(insns[size_t(i)].word));
            break;
        }
        insns[size_t(i)].target = index;
    }
    // Try statements: the hook's two constant positions are edges into the
    // catch and finally blocks, entered with the thrown value on the stack.
    std::vector<std::array<int32_t, 2>> try_edges(size_t(count), {-1, -1});
    for (int32_t i = 0; ok && b.tryHook >= 0 && i < count; ++i) {
        const VMInsn& call = insns[size_t(i)];
        if (call.op != VMOP_CALL_BUILTIN_RT || call.k.i != b.tryHook) continue;
        int32_t positions[2] = {-1, -1};
        if (!try_positions(insns, effects, i, positions)) {
            ok = b.Fail(call.offset, "%s of the try hook without constant positions", insn_name(call.word));
            break;
        }
        for (int k = 0; ok && k < 2; ++k) {
            const int32_t at = positions[k];
            if (at == -1) continue;
            if (at < 0 || at >= size || at % 4 != 0 || start[size_t(at / 4)] < 0) {
                ok = b.Fail(call.offset, "%s of the try hook to a position outside the code", insn_name(call.word));
                break;
            }
            try_edges[size_t(i)][size_t(k)] = start[size_t(at / 4)];
        }
    }
    VMVerified verified;
    if (ok) {
        VM_Verify(insns, effects, try_edges, &verified);
        if (!verified.ok) {
            ok = false;
            b.badOffset = verified.badOffset;
            std::memcpy(b.error, verified.error, sizeof b.error);
        }
    }
    if (!ok) {
        verified.states.assign(size_t(count) + 1, -1);
        verified.keeps.assign(size_t(count) + 1, -1);
        verified.entries.assign(size_t(count) + 1, 0);
        verified.shapes.items.resize(1);
    }
    // Leaving a level releases what its stack still holds; the loop only
    // looks where there is something.
    for (int32_t i = 0; i < count; ++i) {
        VMInsn& in = insns[size_t(i)];
        if ((in.op == VMOP_RET || in.op == VMOP_EXIT) && verified.keeps[size_t(i)] >= 0)
            in.slot = holds(verified.shapes, verified.keeps[size_t(i)]) ? 1 : 0;
    }

    const int32_t items = int32_t(verified.shapes.items.size());
    const size_t bytes = sizeof(VMProgram) + sizeof(VMInsn) * size_t(count + 1) + sizeof(int32_t) * size_t(size / 4 + 1) +
                         size_t((count + 4) & ~3) + sizeof(int32_t) * 2 * size_t(count + 1) +
                         sizeof(VMStackItem) * size_t(items);
    void* memory = MM_ALLOC_CLEAR(bytes);
    auto* program = new (memory) VMProgram();
    program->count = count;
    program->maxDepth = verified.maxDepth;
    program->callRoom = int32_t(sizeof(VMCallRecord)) + verified.maxDepth + 16 + VM_STACK_MIN_ROOM;
    program->offsetCount = size / 4 + 1;
    program->itemCount = items;
    program->valid = ok ? 1 : 0;
    static uint32_t serials = 0;
    program->serial = ++serials != 0 ? serials : ++serials;
    program->badOffset = b.badOffset;
    std::memcpy(program->error, b.error, sizeof program->error);
    VMInsn* out = program->Insns();
    for (int32_t i = 0; i < count; ++i) out[i] = insns[size_t(i)];
    out[count] = VMInsn();
    out[count].op = VMOP_END;
    out[count].offset = size;
    if (ok) share_literals(out, count);
    VM_Fuse(out, count);
    if (ok) program->straight = VM_StraightLine(out, count, buffer->locals);
    // The interpreter's jumps go by bytes from the jumping instruction, as
    // the fast forms' do (VM_Fuse read them as indexes): no base pointer to
    // keep through a run.
    for (int32_t i = 0; ok && i < count; ++i)
        if (effects[size_t(i)].jumps) out[i].target = (out[i].target - i) * int32_t(sizeof(VMInsn));
    if (verified.states[size_t(count)] >= 0) {
        out[count].slot = holds(verified.shapes, verified.states[size_t(count)]) ? 1 : 0;
        verified.keeps[size_t(count)] = verified.states[size_t(count)];
    }
    int32_t* offsets = program->Offsets();
    for (size_t i = 0; i < start.size(); ++i) offsets[i] = start[i] < 0 ? 0 : start[i];
    uint8_t* entries = program->Entries();
    for (int32_t i = 0; i < count; ++i) entries[i] = verified.entries[size_t(i)];
    for (int32_t i = 0; i <= count; ++i) {
        program->States()[i] = verified.states[size_t(i)];
        program->Keeps()[i] = verified.keeps[size_t(i)];
    }
    for (int32_t i = 0; i < items; ++i) program->Items()[i] = verified.shapes.items[size_t(i)];
    buffer->handlers = program;
    buffer->ready = ok && size > 0 ? program : nullptr;
    return program;
}
