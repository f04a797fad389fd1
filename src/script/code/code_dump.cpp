/*
 * Turns byte code into text, one console line per instruction. The walk in VM_DumpCode checks that
 * an instruction fits the buffer, then hands its offset to VM_DumpInstruction, whose answer is
 * where the walk goes on. A line is built up in a string, padded to fixed columns and written in
 * one call. String operands go through the two lookups kept in g_strings, so VM_SetDumpStrings has
 * to run before a dump that should show their texts.
 */
#include "script/code/code_dump.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/system/console.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/bytecode.h"
#include "script/code/variables.h"

namespace {

VMDumpStrings g_strings;

void Append(std::string& line, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& line, const char* format, ...)
{
    // A piece longer than 4095 characters is cut there, so a very long string operand shows
    // shortened.
    char piece[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    line += piece;
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void VM_SetDumpStrings(const VMDumpStrings& strings) { g_strings = strings; }

uint32_t VM_DumpInstruction(const char* codeName, const uint8_t* code, uint32_t offset, tagIConsole* console)
{
    // No length comes in, so the caller must make sure the whole instruction lies inside the
    // buffer.
    const uint8_t* at = code + offset;
    uint32_t word;
    std::memcpy(&word, at, 4);
    const uint32_t size = VM_InstructionSize(word);
    const uint32_t top = VM_TopByte(word);
    std::string line;
    Append(line, "[%08llx] %08x : ", (unsigned long long)reinterpret_cast<uintptr_t>(at), offset);
    // Columns are counted from the offset, not from the bracketed address: eight digits and " : "
    // make 11. A 4-byte instruction then ends at 19 and gets 17 spaces.
    int column = 11;
    for (uint32_t i = 0; i < size; ++i, column += 2) Append(line, "%02x", at[i]);
    for (; column < 36; ++column) line += ' ';
    const char* name = VM_OpcodeName(top);
    line += name;
    column += int(std::strlen(name));
    // Bit 0x80 set with 0x20 clear gives one type suffix, as for 0xD9 (0xD9 & 0xA0 is 0x80); both
    // clear give two, and 0x20 set gives none.
    if ((top & 0xA0) == 0x80) {
        line += VM_TypeSuffix(VM_Type1(word));
        column += 2;
    } else if ((top & 0xA0) == 0) {
        line += VM_TypeSuffix(VM_Type1(word));
        line += VM_TypeSuffix(VM_Type2(word));
        column += 4;
    }
    for (; column < 46; ++column) line += ' ';

    const uint8_t* operand = at + 4;
    if (word & VM_OPERAND_BIT) {
        switch (VM_Type1(word)) {
        case VM_DOUBLE: {
            double d;
            std::memcpy(&d, operand, 8);
            Append(line, "%f", d);
            break;
        }
        case VM_FLOAT: {
            float f;
            std::memcpy(&f, operand, 4);
            Append(line, "%f", double(f));
            break;
        }
        case VM_INT32: {
            int32_t i;
            std::memcpy(&i, operand, 4);
            const char* builtin = nullptr;
            // An id in the built-in range that has no entry shows as empty text, not as its
            // number.
            if (top == 0xD9 && i >= 0 && i < FUNCTION_ID_SCRIPT_BASE && Builtin_Get(i, &builtin, nullptr, nullptr, nullptr))
                Append(line, "%s", OrEmpty(builtin));
            else if (top == 0xD9 && i >= 0 && i < FUNCTION_ID_SCRIPT_BASE)
                Append(line, "%s", "");
            else
                Append(line, "%d", i);
            break;
        }
        case VM_INT64: {
            long long l;
            std::memcpy(&l, operand, 8);
            Append(line, "%lld", l);
            break;
        }
        case VM_BOOL: {
            uint32_t b;
            std::memcpy(&b, operand, 4);
            line += b == 1 ? "true" : "false";
            break;
        }
        case VM_VARIABLE: {
            uint32_t ref;
            std::memcpy(&ref, operand, 4);
            if (ref & VM_REF_SCOPE_IN_WORD) {
                // An immediate of 5 with the instance-id bit set becomes scope 100005.
                int32_t scope = VM_Immediate(word);
                if (ref & VM_REF_INSTANCE_ID) scope += 100000;
                Append(line, "$%s$", OrEmpty(Variable_GetName(codeName, scope, int32_t(ref & VM_REF_ID_MASK))));
            } else {
                line += "$unknown$";
            }
            break;
        }
        case VM_STRING:
        case VM_WATCH_STRING: {
            int32_t index;
            std::memcpy(&index, operand, 4);
            const auto lookup = VM_Type1(word) == VM_STRING ? g_strings.dataString : g_strings.watchString;
            Append(line, "\"%s\"", lookup ? OrEmpty(lookup(index)) : "");
            break;
        }
        case VM_NONE: Append(line, "%d", VM_Immediate(word)); break;
        default: break;
        }
    } else if (VM_IsBranchForm(word)) {
        // The branch distance counts 4-byte words from the instruction itself: offset 0x20 with
        // distance -3 gives 0x14.
        Append(line, "0x%08x", uint32_t(int64_t(offset) + 4 * int64_t(VM_BranchOffset(word))));
    }
    line += '\n';
    // The line is passed as an argument, not as the format, because string operands may hold
    // percent signs.
    console->Output("%s", line.c_str());
    return offset + size;
}

void VM_DumpCode(const char* codeName, const VMBuffer* buffer, tagIConsole* console)
{
    if (buffer == nullptr || buffer->code == nullptr) return;
    const uint32_t size = uint32_t(buffer->size);
    // An operand that would run past the end is not read.
    for (uint32_t at = 0; at + 4 <= size;) {
        uint32_t word;
        std::memcpy(&word, buffer->code + at, 4);
        if (at + VM_InstructionSize(word) > size) break;
        at = VM_DumpInstruction(codeName, buffer->code, at, console);
    }
}
