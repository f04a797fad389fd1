// A code buffer checked and decoded for the interpreter. Code comes from
// data files and the debugger, so nothing runs before VM_Prepare has walked
// it: instruction boundaries, operands inside the buffer, branch targets on
// instruction starts in [0, size], known opcode and type forms, operator
// pairs that have a result slot, and the stack depth (equal on every path
// into an instruction, never below the base). The decoded array holds one
// entry per instruction (an internal opcode with the specialised forms, the
// operand, a branch's target as an instruction index) and a sentinel that
// ends the run; with the maximum depth known the loop needs no bounds test
// per push.
#pragma once

#include <cstdint>

#include "script/code/bytecode.h"

// Internal opcodes of the dispatch loop.
enum VMOp : uint8_t {
    VMOP_END,         // the code's end (sentinel)
    VMOP_PUSH8,       // 8-byte constant (double, int64)
    VMOP_PUSH4,       // 4-byte constant (float, int32, bool, push.i, push.e)
    VMOP_PUSHSTR,     // a string of the data file's table
    VMOP_PUSHLOC,
    VMOP_PUSHGLB,
    VMOP_PUSHBLT,
    VMOP_DUP,
    VMOP_DUPSWAP,
    VMOP_CONV,
    VMOP_CONV_IV,     // int32 to variable
    VMOP_BINARY,      // typed operator: opcode in the word
    VMOP_ADD_II,
    VMOP_SUB_II,
    VMOP_MUL_II,
    VMOP_NEG,
    VMOP_NOT,
    VMOP_SET,
    VMOP_SET_II,
    VMOP_B,
    VMOP_BT,
    VMOP_BF,
    VMOP_RET,
    VMOP_EXIT,
    VMOP_POPZ,
    VMOP_INDEX_CHECK, // break -1
    VMOP_NOP,         // other break words
    VMOP_CALL_BUILTIN,
    VMOP_CALL_SCRIPT,
    VMOP_CALL,
    VMOP_PUSHV,       // push.v: any scope
    VMOP_PUSHV_LOCAL, // push.v of a local, scope in the word, no index
    VMOP_POPV,        // pop into a variable: any scope
    VMOP_POPV_LOCAL,  // pop.v.v into a local, scope in the word, no index
    VMOP_POP_SWAP,    // pop.e: the stack rearrangement
    VMOP_PUSHENV,
    VMOP_POPENV,
    VMOP_POPENV_EXIT, // popenv leaving the block early
    VMOP_ARITH,       // add, sub, mul of doubles and variables: reals inline
    VMOP_SET_REAL,    // comparison of doubles and variables: reals inline
    VMOP_RUNTIME,     // an object-runtime form (vm_runtime.h); may throw
    VMOP_CALLV,       // call of a function value
    VMOP_CALL_BUILTIN_RT, // a built-in call that may throw
    VMOP_BREAKPOINT,  // an armed breakpoint (never decoded, set by arming)
    VMOP_COUNT
};

struct VMInsn {
    uint8_t op = VMOP_END;
    uint8_t t1 = 0, t2 = 0;
    uint8_t slot = 0;      // result slot bytes of a binary operator
    uint32_t word = 0;
    int32_t target = 0;    // branch target index
    int32_t offset = 0;    // byte offset of the word
    union {
        uint64_t u64;
        double d;
        int64_t l;
        int32_t i;
        uint32_t u;
    } k{};
};

// One allocation: this head, then count + 1 instructions (the last is END),
// then the offset table (size / 4 + 1 entries: instruction index per word),
// then one byte per instruction: 1 where a call may enter (a walk from an
// empty stack there holds: the start, and functions of a shared block);
// then, per instruction, its stack depth in bytes (-1 unreached) and the
// innermost with-statement around it (the index of its pushenv, -1 none),
// which the unwinding of a thrown value reads.
struct VMProgram {
    int32_t count = 0;
    int32_t maxDepth = 0;  // bytes
    int32_t valid = 0;
    int32_t badOffset = -1;
    char error[120] = {};
    VMInsn* Insns() { return reinterpret_cast<VMInsn*>(this + 1); }
    const VMInsn* Insns() const { return reinterpret_cast<const VMInsn*>(this + 1); }
    int32_t* Offsets() { return reinterpret_cast<int32_t*>(Insns() + count + 1); }
    const int32_t* Offsets() const { return reinterpret_cast<const int32_t*>(Insns() + count + 1); }
    int32_t offsetCount = 0;  // entries of the offset table
    int32_t spare = 0;        // keeps the instructions 8-byte aligned
    uint8_t* Entries() { return reinterpret_cast<uint8_t*>(Offsets() + offsetCount); }
    const uint8_t* Entries() const { return reinterpret_cast<const uint8_t*>(Offsets() + offsetCount); }
    int32_t* Depths() { return reinterpret_cast<int32_t*>(Entries() + ((count + 4) & ~3)); }
    const int32_t* Depths() const { return reinterpret_cast<const int32_t*>(Entries() + ((count + 4) & ~3)); }
    int32_t* WithNodes() { return Depths() + count + 1; }
    const int32_t* WithNodes() const { return Depths() + count + 1; }
};

// Bytes a with-statement keeps on the stack: saved self, saved other, the
// target array and its cursor (whole pointers).
constexpr int32_t VM_WITH_STATE_SIZE = 32;

// The handler a call word gets by its function id.
VMOp VM_CallForm(uint32_t functionId);

// The buffer's program, built on first use and kept in buffer->handlers
// (freed with the buffer). An invalid program has valid 0 and says why.
const VMProgram* VM_Prepare(VMBuffer* buffer);

// Result slot bytes of a typed binary operator's written type pair; 0 when
// the pair has none (the word is then refused).
uint32_t VM_ResultSlot(uint32_t opcode, uint32_t pair);
