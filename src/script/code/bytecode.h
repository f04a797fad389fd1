// Byte code: the instruction word, its type codes and operand sizes, the
// opcode table (numbers, names and the top bytes each is written with), the
// renumbering of older byte code, and the buffer that holds one code entry's
// words. One table serves the data-file reader, the instruction dump, the
// assembler of the datafile tool and the interpreter.
//
// Word layout: bit 31 single-type, bit 30 an operand follows, bit 29 branch
// form, bits 24-28 opcode, 20-23 second type, 16-19 first type, 8-15
// sub-code (comparison kind of set, evaluation mode of operators), 0-15 a
// signed immediate, 0-22 a signed branch offset in words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/system/code_epoch.h"

enum VMType : uint8_t {
    VM_DOUBLE = 0,
    VM_FLOAT = 1,
    VM_INT32 = 2,
    VM_INT64 = 3,
    VM_BOOL = 4,
    VM_VARIABLE = 5,
    VM_STRING = 6,
    VM_WATCH_STRING = 7,
    VM_DELETE = 8,
    VM_UNDEFINED = 9,
    VM_NONE = 15,
};

enum VMOpcode : uint8_t {
    OP_PUSH = 0, OP_PUSHLOC = 1, OP_PUSHGLB = 2, OP_PUSHBLT = 3, OP_PUSHI = 4, OP_POP = 5, OP_DUP = 6,
    OP_CONV = 7, OP_MUL = 8, OP_DIV = 9, OP_REM = 10, OP_MOD = 11, OP_ADD = 12, OP_SUB = 13, OP_AND = 14,
    OP_OR = 15, OP_XOR = 16, OP_NEG = 17, OP_NOT = 18, OP_SHL = 19, OP_SHR = 20, OP_SET = 21, OP_B = 22,
    OP_BT = 23, OP_BF = 24, OP_CALL = 25, OP_PUSHENV = 26, OP_POPENV = 27, OP_RET = 28, OP_EXIT = 29,
    OP_POPZ = 30, OP_BREAK = 31,
};

// Comparison kinds of set (bits 8-15).
constexpr int VM_CMP_LT = 1, VM_CMP_LE = 2, VM_CMP_EQ = 3, VM_CMP_NE = 4, VM_CMP_GE = 5, VM_CMP_GT = 6;

constexpr uint32_t VM_SINGLE_TYPE_BIT = 0x80000000u;
constexpr uint32_t VM_OPERAND_BIT = 0x40000000u;
constexpr uint32_t VM_BRANCH_BIT = 0x20000000u;
// pushenv: the with target is an object value, not an int32 (object runtime).
constexpr uint32_t VM_WITH_VALUE_BIT = 0x00800000u;

// Variable reference (the operand of push.v / pop.v): low 28 bits the id.
constexpr uint32_t VM_REF_ID_MASK = 0x0FFFFFFFu;
constexpr uint32_t VM_REF_NOT_CONFIGURABLE = 1u << 28;
constexpr uint32_t VM_REF_SCOPE_IN_WORD = 1u << 29;  // clear: the scope is on the stack
constexpr uint32_t VM_REF_INSTANCE_ID = 1u << 30;    // the scope is an instance id (+100000)
constexpr uint32_t VM_REF_NO_INDEX = 1u << 31;       // clear: an array index is on the stack

inline uint32_t VM_Opcode(uint32_t word) { return (word >> 24) & 31; }
inline uint32_t VM_TopByte(uint32_t word) { return word >> 24; }
inline uint32_t VM_Type1(uint32_t word) { return (word >> 16) & 15; }
inline uint32_t VM_Type2(uint32_t word) { return (word >> 20) & 15; }
inline uint32_t VM_SubCode(uint32_t word) { return (word >> 8) & 0xFF; }
inline int32_t VM_Immediate(uint32_t word) { return int16_t(word & 0xFFFF); }
// The signed 23-bit branch field, in words.
inline int32_t VM_BranchOffset(uint32_t word)
{
    int32_t field = int32_t(word & 0x7FFFFF);
    return (field & 0x400000) ? field - 0x800000 : field;
}

// Operand bytes by type code: 8, 4, 4, 8, 4, 4, 4, 4, then zeros.
extern const uint32_t VM_OperandSize[16];
// Bytes the instruction at `word` occupies: 4, plus its operand.
inline uint32_t VM_InstructionSize(uint32_t word)
{
    return 4 + ((word & VM_OPERAND_BIT) ? VM_OperandSize[VM_Type1(word)] : 0);
}

// The name of a whole top byte ("push", "pushv", "call" ...), "unknown" for
// a byte the table does not list.
const char* VM_OpcodeName(uint32_t topByte);
// ".d" ".f" ".i" ".l" ".b" ".v" ".s" ".ds" ".~" ".u" ".e" for 0-9 and 15, else "".
const char* VM_TypeSuffix(uint32_t type);

// One named top byte: how the dump and the assembler write its instruction.
struct VMTopByteInfo {
    uint8_t top;
    const char* name;
};
// Every top byte the table names, in opcode order.
extern const VMTopByteInfo VM_TopBytes[];
extern const size_t VM_TopByteCount;
// The listed top byte of `name` that has (or lacks) the operand bit; 0 and
// false when none.
bool VM_TopByteFor(const char* name, bool withOperand, uint8_t* top);

// Renumbering of byte code of version 14 and below: old opcode -> new.
extern const uint8_t VM_OpcodeRemap[32];
// One old word in the current numbering: opcode remapped, an old comparison
// (opcodes 17-22) becomes set with its kind (old opcode - 16) in bits 8-15.
uint32_t VM_RemapOldWord(uint32_t oldWord);
// The inverse, for writers of the old format: false for words the old
// numbering cannot express (opcodes 1-4 and 30, set kinds outside 1-6).
bool VM_UnmapToOldWord(uint32_t word, uint32_t* oldWord);
// Converts a block of old words in place, stepping over operands by the old
// word's operand bit and first type; the block is walked up to `size` bytes.
void VM_RemapOldCode(uint8_t* code, uint32_t size);

// The words of one code entry (or a line table: pairs of code offset and
// source position). The code lies in the loaded data file or is owned.
struct VMBuffer {
    int32_t size = 0;       // bytes, a multiple of 4
    int32_t locals = 0;     // local variable count
    int32_t arguments = 0;  // raw: low 13 bits count, top 3 bits flags
    uint8_t* code = nullptr;
    bool owned = false;     // code was allocated for the buffer
    void* handlers = nullptr;  // per-instruction table, built by the interpreter
    void* ready = nullptr;     // the same when it is valid and not empty: a call's one test
    VMBuffer* previousLive = nullptr;  // every buffer not freed, in a list (VMBuffer_ForEach)
    VMBuffer* nextLive = nullptr;
};

// A buffer over `size` bytes; `copy` makes it own a copy of them.
VMBuffer* VMBuffer_Create(const uint8_t* code, int32_t size, bool copy);
void VMBuffer_Free(VMBuffer* buffer);
// Each buffer not yet freed.
void VMBuffer_ForEach(void (*visit)(VMBuffer* buffer));
// Told about every buffer just before it is freed (the interpreter's
// breakpoint table forgets its positions there); unset: nobody is told.
using VMBufferFreedHook = void (*)(const VMBuffer* buffer);
void VMBuffer_SetFreedHook(VMBufferFreedHook hook);
// What a buffer's handlers hold besides their block, let go of as the
// buffer is freed (the interpreter installs it with the first handlers).
void VMBuffer_SetHandlersRelease(void (*release)(void* handlers));
// Word `index` of a buffer (unaligned reads allowed).
uint32_t VMBuffer_Word(const VMBuffer* buffer, int32_t index);  // [for tests]
