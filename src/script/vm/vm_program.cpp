#include "script/vm/vm_program.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/memory/memory.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/script_object.h"
#include "script/vm/vm_items.h"

namespace {

bool in_list(uint32_t pair, std::initializer_list<uint32_t> list)
{
    for (uint32_t p : list)
        if (p == pair) return true;
    return false;
}

// What one instruction does to the stack and where control goes.
struct Effect {
    int32_t needs = 0;  // bytes that must be on the stack before it
    int32_t delta = 0;  // bytes pushed (negative: popped)
    bool falls = true;  // goes on to the next instruction
    bool jumps = false; // may go to its target
    int32_t jumpDelta = 0;   // bytes pushed on the way to the target
    bool ownJumpDelta = false;  // jumpDelta differs from delta
};

// Bytes of the index and scope items a variable reference takes from the stack.
int32_t reference_items(uint32_t ref)
{
    return ((ref & VM_REF_NO_INDEX) ? 0 : 4) + ((ref & VM_REF_SCOPE_IN_WORD) ? 0 : 4);
}

// Scopes whose forms come with the object runtime.
bool runtime_scope(int32_t scope) { return scope <= -9 && scope >= -12; }

// Top operand types the loop's inline real forms read (beside a double or a
// variable holding a Real): an int32 is taken as its double, as the
// operator rules do.
bool holds_inline_real(uint32_t type) { return type == VM_DOUBLE || type == VM_VARIABLE || type == VM_INT32; }

// Bytes of the object values scopes -9 (the object) and -10 (the object and
// its key) take from the stack.
int32_t object_items(int32_t scope) { return scope == -9 ? 16 : scope == -10 ? 32 : 0; }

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

// Decodes one word into `in` and its stack effect; false with the reason.
bool decode(Builder& b, int32_t offset, VMInsn& in, Effect& fx)
{
    const uint32_t w = in.word;
    const uint32_t op = VM_Opcode(w), t1 = VM_Type1(w), t2 = VM_Type2(w);
    const uint32_t mode = (w >> 8) & 15;
    const bool has_operand = (w & VM_OPERAND_BIT) != 0;
    in.t1 = uint8_t(t1);
    in.t2 = uint8_t(t2);
    const int32_t s1 = int32_t(VM_StackItemSize(t1)), s2 = int32_t(VM_StackItemSize(t2));
    auto later = [&](const char* what) { return b.Fail(offset, "unsupported instruction %s", what); };
    if (VM_TopByte(w) == 0xFF) {
        if (VM_Immediate(w) == -1) {
            in.op = VMOP_INDEX_CHECK;
            fx.needs = 4;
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
            fx.delta = 4;
            return true;
        }
        if (t1 == VM_VARIABLE) {
            if (!has_operand) return b.Fail(offset, "%s without its operand", insn_name(w));
            in.k.u = word_at(b.code, offset + 4);
            const bool in_word = (in.k.u & VM_REF_SCOPE_IN_WORD) != 0;
            const int32_t items = reference_items(in.k.u);
            if (in_word && runtime_scope(VM_Immediate(w))) {
                if (!b.runtime) return later("push.v (object-runtime scope)");
                const int32_t objects = object_items(VM_Immediate(w));
                in.op = VMOP_RUNTIME;
                fx.needs = items + objects;
                fx.delta = 16 - items - objects;
                return true;
            }
            in.op = (in_word && items == 0 && VM_Immediate(w) == -7 && !(in.k.u & VM_REF_INSTANCE_ID)) ? VMOP_PUSHV_LOCAL
                                                                                                      : VMOP_PUSHV;
            fx.needs = items;
            fx.delta = 16 - items;
            return true;
        }
        if (t1 == VM_WATCH_STRING && has_operand) {
            // A text of the debugger's name list, pushed as a string.
            in.op = VMOP_PUSHSTR;
            in.slot = 1;
            in.k.u = word_at(b.code, offset + 4);
            fx.delta = int32_t(VM_StackItemSize(VM_STRING));
            return true;
        }
        if (t1 >= VM_WATCH_STRING) return later(insn_name(w));
        if (!has_operand) return b.Fail(offset, "%s without its operand", insn_name(w));
        in.op = t1 == VM_STRING ? VMOP_PUSHSTR : (s1 == 8 ? VMOP_PUSH8 : VMOP_PUSH4);
        std::memcpy(&in.k, b.code + offset + 4, VM_OperandSize[t1]);
        fx.delta = s1;
        return true;
    case OP_PUSHLOC:
    case OP_PUSHGLB:
    case OP_PUSHBLT:
        if (!has_operand || VM_OperandSize[t1] != 4) return b.Fail(offset, "%s without its operand", insn_name(w));
        in.op = op == OP_PUSHLOC ? VMOP_PUSHLOC : op == OP_PUSHGLB ? VMOP_PUSHGLB : VMOP_PUSHBLT;
        // Unset locals and globals read without an error in the object runtime.
        if (b.runtime && op != OP_PUSHBLT) in.op = VMOP_RUNTIME;
        std::memcpy(&in.k, b.code + offset + 4, 4);
        fx.delta = 16;
        return true;
    case OP_PUSHI:
        in.op = VMOP_PUSH4;
        in.k.i = VM_Immediate(w);
        fx.delta = 4;
        return true;
    case OP_DUP:
        if (s1 == 0) return b.Fail(offset, "%s of a type without items", insn_name(w));
        if (((w >> 8) & 0xFF) != 0) {
            in.op = VMOP_DUPSWAP;
            fx.needs = t1 == VM_VARIABLE ? int32_t(((w & 15) + ((w >> 4) & 15)) * 16) : 0;
            return true;
        }
        in.op = VMOP_DUP;
        in.k.i = int32_t(w & 0xFF) + 1;
        fx.needs = in.k.i * s1;
        fx.delta = in.k.i * s1;
        return true;
    case OP_CONV:
        if ((w & 0x300) != 0) {
            if (!b.runtime) return later("conv (object-runtime form)");
            in.op = VMOP_RUNTIME;
            fx.needs = s1;
            fx.delta = ((w & 0x100) ? 4 : 16) - s1;
            return true;
        }
        if (s1 == 0 || s2 == 0) return b.Fail(offset, "%s between types without items", insn_name(w));
        in.op = (t2 == VM_VARIABLE && t1 == VM_INT32 && mode == 0) ? VMOP_CONV_IV : VMOP_CONV;
        fx.needs = s1;
        fx.delta = s2 - s1;
        return true;
    case OP_NEG:
    case OP_NOT:
        if (mode == 1 || mode == 2) {
            if (!b.runtime) return later(op == OP_NEG ? "neg (object-runtime form)" : "not (object-runtime form)");
            in.op = VMOP_RUNTIME;
            fx.needs = s1;
            fx.delta = ((op == OP_NOT && mode == 1) ? 4 : 16) - s1;
            return true;
        }
        in.op = op == OP_NEG ? VMOP_NEG : VMOP_NOT;
        fx.needs = s1;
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
        const bool runtime_form = (op == OP_ADD && (mode == 1 || mode == 2)) ||
                                  ((op == OP_SUB || op == OP_MUL || op == OP_DIV || op == OP_MOD) && mode == 1) ||
                                  ((op == OP_AND || op == OP_OR || op == OP_XOR || op == OP_SHL || op == OP_SHR) &&
                                   mode != 0);
        if (runtime_form) {
            if (!b.runtime) return b.Fail(offset, "unsupported instruction %s (object-runtime form)", insn_name(w));
            in.op = VMOP_RUNTIME;
            fx.needs = s1 + s2;
            fx.delta = 16 - s1 - s2;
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
        fx.needs = s1 + s2;
        fx.delta = int32_t(slot) - s1 - s2;
        return true;
    }
    case OP_SET: {
        const uint32_t kind = VM_SubCode(w);
        if (kind >= 7 && kind <= 15) {
            if (!b.runtime) return later("set (object-runtime comparison)");
            in.op = VMOP_RUNTIME;
            fx.needs = s1 + s2;
            fx.delta = 4 - s1 - s2;
            return true;
        }
        if (kind < 1 || kind > 15) return b.Fail(offset, "%s with an unknown comparison", insn_name(w));
        if (s1 == 0 || s2 == 0) return b.Fail(offset, "%s of a type without items", insn_name(w));
        const bool reals = kind <= VM_CMP_GT && holds_inline_real(t1) && (t2 == VM_DOUBLE || t2 == VM_VARIABLE);
        in.op = (t1 == VM_INT32 && t2 == VM_INT32) ? VMOP_SET_II : reals ? VMOP_SET_REAL : VMOP_SET;
        fx.needs = s1 + s2;
        fx.delta = 4 - s1 - s2;
        return true;
    }
    case OP_B:
    case OP_BT:
    case OP_BF:
        in.op = op == OP_B ? VMOP_B : op == OP_BT ? VMOP_BT : VMOP_BF;
        fx.jumps = true;
        fx.falls = op != OP_B;
        if (op != OP_B) fx.needs = 4, fx.delta = -4;
        return true;
    case OP_CALL: {
        const int32_t n = int32_t(w & 0xFFFF);
        if (t1 == VM_VARIABLE && b.runtime) {
            // The function value on top, the receiver under it, then the arguments.
            in.op = VMOP_CALLV;
            fx.needs = n * 16 + 32;
            fx.delta = 16 - (n * 16 + 32);
            return true;
        }
        if (t1 != VM_INT32) return later("call of a function value");
        if (!has_operand) return b.Fail(offset, "%s without its operand", insn_name(w));
        in.k.u = word_at(b.code, offset + 4);
        in.op = uint8_t(VM_CallForm(in.k.u));
        if (in.op == VMOP_CALL_BUILTIN && b.runtime) in.op = VMOP_CALL_BUILTIN_RT;
        if (in.k.u == uint32_t(499999) && n < 1) return b.Fail(offset, "%s of script_execute without its script", insn_name(w));
        fx.needs = n * 16;
        fx.delta = 16 - n * 16;
        return true;
    }
    case OP_POP: {
        if (t1 == VM_NONE) {
            // Rearrangement: rises by four times bits 8-15 (signed).
            const int32_t below = 4 * int32_t(int8_t(w & 0xFF));
            in.op = VMOP_POP_SWAP;
            fx.needs = s2 + (below > 0 ? below : 0);
            fx.delta = -4 * int32_t(int8_t((w >> 8) & 0xFF));
            return true;
        }
        if (t1 != VM_INT32 && t1 != VM_VARIABLE) return b.Fail(offset, "%s malformed", insn_name(w));
        if (!has_operand) return b.Fail(offset, "%s without its operand", insn_name(w));
        in.k.u = word_at(b.code, offset + 4);
        const bool in_word = (in.k.u & VM_REF_SCOPE_IN_WORD) != 0;
        const int32_t items = reference_items(in.k.u);
        const int32_t objects = in_word ? object_items(VM_Immediate(w)) : 0;
        if (t2 == VM_DELETE || t2 == VM_UNDEFINED) {
            if (!b.runtime) return later("pop (delete form)");
            if (t2 == VM_UNDEFINED && !(in_word && VM_Immediate(w) == -12))
                return b.Fail(offset, "%s of undefined outside the scope chain", insn_name(w));
            // Delete pushes whether it removed the variable.
            in.op = VMOP_RUNTIME;
            fx.needs = items + objects;
            fx.delta = (t2 == VM_DELETE ? 4 : 0) - items - objects;
            return true;
        }
        if (t2 == VM_FLOAT || s2 == 0) return b.Fail(offset, "%s of a type without a value", insn_name(w));
        if (in_word && runtime_scope(VM_Immediate(w))) {
            if (!b.runtime) return later("pop (object-runtime scope)");
            in.op = VMOP_RUNTIME;
            fx.needs = items + objects + s2;
            fx.delta = -(items + objects + s2);
            return true;
        }
        in.op = (t1 == VM_VARIABLE && t2 == VM_VARIABLE && in_word && items == 0 && VM_Immediate(w) == -7 &&
                 !(in.k.u & (VM_REF_INSTANCE_ID | VM_REF_NOT_CONFIGURABLE)))
                    ? VMOP_POPV_LOCAL
                    : VMOP_POPV;
        // Storing an unset value throws in the object runtime.
        if (b.runtime) in.op = VMOP_RUNTIME;
        fx.needs = items + s2;
        fx.delta = -(items + s2);
        return true;
    }
    case OP_PUSHENV:
        if (w & 0x800000) {
            // With over an object value: the value becomes a with-state.
            if (!b.runtime) return later("pushenv (object value)");
            in.op = VMOP_RUNTIME;
            fx.needs = 16;
            fx.delta = VM_WITH_STATE_SIZE - 16;
            fx.jumps = true;
            return true;
        }
        in.op = VMOP_PUSHENV;
        fx.needs = 4;
        fx.delta = VM_WITH_STATE_SIZE - 4;
        fx.jumps = true;
        return true;
    case OP_POPENV:
        fx.needs = VM_WITH_STATE_SIZE;
        fx.delta = -VM_WITH_STATE_SIZE;
        if (((w >> 16) & 0xFF) == 0xF0) {
            in.op = VMOP_POPENV_EXIT;
            return true;
        }
        in.op = VMOP_POPENV;
        fx.jumps = true;
        fx.jumpDelta = 0;
        fx.ownJumpDelta = true;
        return true;
    case OP_RET:
        in.op = VMOP_RET;
        fx.needs = t1 == VM_NONE ? 0 : s1;
        fx.falls = false;
        return true;
    case OP_EXIT:
        in.op = VMOP_EXIT;
        fx.falls = false;
        return true;
    default:  // popz and the break opcode written without 0xFF
        // Dropping an unset value throws in the object runtime.
        in.op = (b.runtime && t1 == VM_VARIABLE) ? VMOP_RUNTIME : VMOP_POPZ;
        fx.needs = s1;
        fx.delta = -s1;
        return true;
    }
}

// The two positions a try hook call is given, when both are constants pushed
// right before it (the catch position is the first argument, pushed last)
// and no branch enters between them and the call.
bool try_positions(const std::vector<VMInsn>& insns, const std::vector<Effect>& effects, int32_t call, int32_t out[2])
{
    if (call < 4 || (insns[size_t(call)].word & 0xFFFF) != 2) return false;
    for (size_t i = 0; i < insns.size(); ++i)
        if (effects[i].jumps && insns[i].target > call - 4 && insns[i].target <= call) return false;
    for (int k = 0; k < 2; ++k) {
        const VMInsn& conv = insns[size_t(call - 1 - 2 * k)];
        const VMInsn& push = insns[size_t(call - 2 - 2 * k)];
        if ((conv.op != VMOP_CONV_IV && conv.op != VMOP_CONV) || conv.t2 != VM_VARIABLE) return false;
        const bool int_item = push.op == VMOP_PUSH4 && (push.t1 == VM_INT32 || push.t1 == VM_NONE) && conv.t1 == VM_INT32;
        const bool real_item = push.op == VMOP_PUSH8 && push.t1 == VM_DOUBLE && conv.t1 == VM_DOUBLE &&
                               push.k.d == double(int32_t(push.k.d));
        if (int_item) out[k] = push.k.i;
        else if (real_item) out[k] = int32_t(push.k.d);
        else return false;
    }
    return true;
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

const VMProgram* VM_Prepare(VMBuffer* buffer)
{
    if (buffer->handlers != nullptr) return static_cast<const VMProgram*>(buffer->handlers);
    Builder b{buffer->code, buffer->size < 0 ? 0 : buffer->size};
    b.runtime = ObjectRuntime_IsOn();
    int hook_id = -1;
    if (b.runtime && Builtin_Find("@@try_hook@@", &hook_id)) b.tryHook = hook_id;
    const int32_t size = b.size;
    std::vector<VMInsn> insns;
    std::vector<Effect> effects;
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
        Effect fx;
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
    // Stack depth along every path from the start. Code no path reaches
    // (functions of a shared block, entered at their own offsets) is then
    // walked from an empty stack; where such a walk fails, its code stays
    // unverified and no call may enter there.
    int32_t max_depth = 0;
    std::vector<int32_t> depth(size_t(count) + 1, -1);
    std::vector<int32_t> with_node(size_t(count) + 1, -1);
    std::vector<uint8_t> entry_ok(size_t(count) + 1, 0);
    if (ok && count > 0) {
        auto walk = [&](int32_t seed, Builder& report) {
            std::vector<int32_t> work{seed}, set{seed};
            depth[size_t(seed)] = 0;
            int32_t walk_max = 0;
            bool fine = true;
            auto reach = [&](int32_t at, int32_t d, int32_t from, int32_t node) {
                if (depth[size_t(at)] < 0) {
                    depth[size_t(at)] = d;
                    with_node[size_t(at)] = node;
                    set.push_back(at);
                    if (at < count) work.push_back(at);
                    return true;
                }
                if (depth[size_t(at)] == d) return true;
                return report.Fail(insns[size_t(from)].offset, "%s: stack depths differ where paths meet",
                                   insn_name(insns[size_t(from)].word));
            };
            while (fine && !work.empty()) {
                const int32_t i = work.back();
                work.pop_back();
                const Effect& fx = effects[size_t(i)];
                const int32_t d = depth[size_t(i)];
                if (d < fx.needs) {
                    fine = report.Fail(insns[size_t(i)].offset, "%s takes more than the stack holds",
                                       insn_name(insns[size_t(i)].word));
                    break;
                }
                const int32_t after = d + fx.delta;
                if (after > walk_max) walk_max = after;
                // The innermost with-statement: a pushenv opens its own, a
                // popenv going on closes it; a popenv's loop stays inside.
                const uint32_t opcode = VM_Opcode(insns[size_t(i)].word);
                const int32_t node = with_node[size_t(i)];
                const int32_t fall_node = opcode == OP_PUSHENV ? i
                                          : opcode == OP_POPENV && node >= 0 ? with_node[size_t(node)]
                                                                               : node;
                const int32_t jump_node = opcode == OP_PUSHENV ? i : node;
                if (fx.falls) fine = reach(i + 1, after, i, fall_node);
                if (fine && fx.jumps)
                    fine = reach(insns[size_t(i)].target, fx.ownJumpDelta ? d + fx.jumpDelta : after, i, jump_node);
                for (int k = 0; fine && k < 2; ++k)
                    if (try_edges[size_t(i)][size_t(k)] >= 0) fine = reach(try_edges[size_t(i)][size_t(k)], d - 16, i, node);
            }
            if (fine) {
                entry_ok[size_t(seed)] = 1;
                if (walk_max > max_depth) max_depth = walk_max;
            } else {
                for (int32_t at : set) depth[size_t(at)] = -1;
            }
            return fine;
        };
        ok = walk(0, b);
        for (int32_t k = 1; ok && k < count; ++k) {
            if (depth[size_t(k)] != -1) continue;
            Builder quiet{b.code, b.size};
            if (!walk(k, quiet)) depth[size_t(k)] = -2;  // tried: not an entry
        }
    }
    const size_t bytes = sizeof(VMProgram) + sizeof(VMInsn) * size_t(count + 1) + sizeof(int32_t) * size_t(size / 4 + 1) +
                         size_t((count + 4) & ~3) + sizeof(int32_t) * 2 * size_t(count + 1);
    void* memory = MM_ALLOC_CLEAR(bytes);
    auto* program = new (memory) VMProgram();
    program->count = count;
    program->maxDepth = max_depth;
    program->offsetCount = size / 4 + 1;
    program->valid = ok ? 1 : 0;
    program->badOffset = b.badOffset;
    std::memcpy(program->error, b.error, sizeof program->error);
    VMInsn* out = program->Insns();
    for (int32_t i = 0; i < count; ++i) out[i] = insns[size_t(i)];
    out[count] = VMInsn();
    out[count].op = VMOP_END;
    out[count].offset = size;
    int32_t* offsets = program->Offsets();
    for (size_t i = 0; i < start.size(); ++i) offsets[i] = start[i] < 0 ? 0 : start[i];
    uint8_t* entries = program->Entries();
    for (int32_t i = 0; i < count; ++i) entries[i] = entry_ok[size_t(i)];
    int32_t* depths = program->Depths();
    int32_t* nodes = program->WithNodes();
    for (int32_t i = 0; i <= count; ++i) {
        depths[i] = depth[size_t(i)] < 0 ? -1 : depth[size_t(i)];
        nodes[i] = with_node[size_t(i)];
    }
    buffer->handlers = program;
    return program;
}
