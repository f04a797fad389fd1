// The instruction dump: one line per instruction of a code buffer, with the
// word's address and offset, its bytes, the opcode name with its type
// suffixes and the operand (constants, built-in names of calls, variable
// names, the data file's strings, branch targets).
#pragma once

#include <cstdint>

struct VMBuffer;
struct tagIConsole;

// Texts the dump shows for string operands; the data-file reader installs
// the first, the debugger the second. Null answers (or unset) show "".
struct VMDumpStrings {
    const char* (*dataString)(int32_t index) = nullptr;
    const char* (*watchString)(int32_t index) = nullptr;
};
void VM_SetDumpStrings(const VMDumpStrings& strings);

// Writes the instruction at `offset` of `code` as one line; answers the
// offset of the next instruction.
uint32_t VM_DumpInstruction(const char* codeName, const uint8_t* code, uint32_t offset, tagIConsole* console);
// Every instruction of the buffer; the walk stops at its size.
void VM_DumpCode(const char* codeName, const VMBuffer* buffer, tagIConsole* console);
