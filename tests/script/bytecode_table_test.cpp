// The instruction table (names, suffixes, operand sizes, the old numbering
// and its inverse), and source lines from line tables and "#line "
// directives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory/memory.h"
#include "script/code/bytecode.h"
#include "script/code/source_lines.h"

namespace {

TEST(InstructionTable, TopBytesNameTheirInstructions)
{
    struct Case {
        uint32_t top;
        const char* name;
    };
    // Lookup uses the whole top byte, not just the opcode number. 0xD9 and 0x99 share the low five
    // bits 11001 (25) and are both "call", while 0x9F and 0xFF share 31 yet only 0xFF is "break".
    const Case cases[] = {{0xC0, "push"},  {0x80, "pushv"}, {0xC1, "push.l"}, {0x84, "push.i"}, {0x45, "pop"},
                          {0x05, "popv"},  {0x15, "set"},   {0xB6, "b"},      {0xD9, "call"},   {0x99, "call"},
                          {0x9E, "popz"},  {0xFF, "break"}, {0x9F, "unknown"}, {0x00, "unknown"}, {0x40, "unknown"}};
    for (const Case& c : cases) EXPECT_STREQ(VM_OpcodeName(c.top), c.name) << std::hex << c.top;
    const char* const suffixes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds", ".~", ".u", "", "", "", "", "", ".e"};
    for (uint32_t t = 0; t < 16; ++t) EXPECT_STREQ(VM_TypeSuffix(t), suffixes[t]) << t;
    // Every listed top byte carries its opcode's number in bits 24-28.
    const char* const by_opcode[32] = {"push", "push.l", "push.g", "push.b", "push.i", "pop", "dup", "conv",
                                       "mul",  "div",    "rem",    "mod",    "add",    "sub", "and", "or",
                                       "xor",  "neg",    "not",    "shl",    "shr",    "set", "b",   "bt",
                                       "bf",   "call",   "pushenv", "popenv", "ret",   "exit", "popz", "break"};
    for (size_t i = 0; i < VM_TopByteCount; ++i) {
        // The low five bits of the top byte are bits 24-28 of the instruction word, so 0x45 & 31
        // gives 5, "pop". The three high bits are flags and drop out here.
        const uint32_t opcode = VM_TopBytes[i].top & 31;
        const std::string name = VM_TopBytes[i].name;
        // A trailing "v" marks a variant with the same opcode number: 0x80 is "pushv" and 0xC0 is
        // "push", both number 0.
        EXPECT_TRUE(name == by_opcode[opcode] || name == std::string(by_opcode[opcode]) + "v") << name;
    }
}

TEST(InstructionTable, InstructionsOccupyTheWordAndTheFirstTypesOperand)
{
    // Size is the 4-byte word plus the operand of the type held in bits 16-19. Type 0 and type 3
    // add 8 bytes, type 2 adds 4.
    EXPECT_EQ(VM_InstructionSize(0xC0000000u), 12u);  // push.d
    EXPECT_EQ(VM_InstructionSize(0xC0030000u), 12u);  // push.l (int64)
    EXPECT_EQ(VM_InstructionSize(0xC0020000u), 8u);
    EXPECT_EQ(VM_InstructionSize(0xC00F0000u), 4u);   // type 15: no operand bytes
    EXPECT_EQ(VM_InstructionSize(0x840FFFFFu), 4u);   // no operand bit
    // The offset is the low 23 bits read as signed, with bit 22 as the sign. 0x7FFFFF therefore
    // becomes -1, and 0x400000 is the most negative value.
    EXPECT_EQ(VM_BranchOffset(0xB67FFFFFu), -1);
    EXPECT_EQ(VM_BranchOffset(0xB6000003u), 3);
    EXPECT_EQ(VM_BranchOffset(0xB6400000u), -0x400000);
}

TEST(InstructionTable, OldNumberingIsRemappedAndBack)
{
    struct Case {
        uint32_t old_word, new_word;
    };
    // Old numbers 17 to 22 collapse into the one opcode 21 (0x15), and the comparison kind, old
    // number minus 16, moves to bits 8-15. So 0x11 gives kind 1 and 0x16 gives kind 6. The other
    // words change in the top byte at most, and type and operand bits pass through.
    const Case cases[] = {
        {0x13220000u, 0x15220300u},  // old comparison 19: set, equal
        {0x11220000u, 0x15220100u},
        {0x16AA0000u, 0x15AA0600u},
        {0xF3220000u, 0xF5220300u},  // flag bits in the top byte do not change the kind
        {0x9F000000u, 0x9F000000u},  // 31 stays 31
        {0x00000000u, 0x00000000u},
        {0x41550010u, 0x45550010u},  // pop
        {0xB8000004u, 0xB7000004u},  // old 24: bt
        {0x9D050000u, 0x9C050000u},  // old 29 -> ret
        {0x9E000000u, 0x9D000000u},  // old 30 -> exit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VM_RemapOldWord(c.old_word), c.new_word) << std::hex << c.old_word;
        uint32_t back = 0;
        ASSERT_TRUE(VM_UnmapToOldWord(c.new_word, &back)) << std::hex << c.new_word;
        // Going back clears bits 8-15 of a comparison, since the kind held there has returned to
        // the opcode number. The mask applies that to old opcodes 17 to 22; other words must come
        // back bit for bit.
        EXPECT_EQ(back, c.old_word & (VM_Opcode(c.old_word) >= 17 && VM_Opcode(c.old_word) <= 22 ? 0xFFFF00FFu : ~0u));
    }
    // Forms the old numbering has no number for.
    for (uint32_t word : {0x840FFFFFu, 0xC1050000u, 0x9E050000u, 0x15220000u, 0x15220700u}) {
        // A failed conversion reports false. The last two words are comparisons with kinds 0 and
        // 7, just outside the range 1 to 6 that maps back to 17 to 22.
        uint32_t back = 0;
        EXPECT_FALSE(VM_UnmapToOldWord(word, &back)) << std::hex << word;
    }
    // A block is walked by the old words' operands: the double's words stay.
    uint32_t block[] = {0xC0000000u, 0x13000000u, 0x13000000u, 0x13220000u};
    // The length is in bytes, here 16. The first word is a push of a double, so the walk skips 12
    // bytes and next reads block[3]. Stepping word by word would corrupt the operand, because
    // 0x13000000 looks like an old comparison.
    VM_RemapOldCode(reinterpret_cast<uint8_t*>(block), sizeof block);
    EXPECT_EQ(block[1], 0x13000000u);
    EXPECT_EQ(block[2], 0x13000000u);
    EXPECT_EQ(block[3], 0x15220300u);
}

// Takes a flat list of pairs, code offset then source position, and stores 4 bytes per number. The
// caller releases the buffer with VMBuffer_Free.
VMBuffer* LineTable(const std::vector<uint32_t>& pairs)
{
    return VMBuffer_Create(reinterpret_cast<const uint8_t*>(pairs.data()), int32_t(pairs.size() * 4), true);
}

TEST(SourceLines, LineEntriesAreTheLastAtOrBeforeTheOffset)
{
    MemoryManager_Init();
    VMBuffer* table = LineTable({0, 0, 8, 10, 20, 30});
    // The three entries start at offsets 8 apart and 12 apart: 0, 8 and 20. Offset 19 still
    // belongs to the entry at 8, offset 20 matches its own entry exactly, and offsets past the end
    // keep the last one.
    EXPECT_EQ(VM_FindLineEntry(table, 19)->offset, 8u);
    EXPECT_EQ(VM_FindLineEntry(table, 20)->offset, 20u);
    EXPECT_EQ(VM_FindLineEntry(table, 1000)->offset, 20u);
    EXPECT_EQ(VM_FindLineEntry(nullptr, 0), nullptr);
    // The first entry starts at 4, so offset 3 has nothing at or before it and the result is null.
    VMBuffer* late = LineTable({4, 0});
    EXPECT_EQ(VM_FindLineEntry(late, 3), nullptr);
    VMBuffer_Free(table);
    VMBuffer_Free(late);
}

TEST(SourceLines, LineNumbersCountBreaksAndFollowDirectives)
{
    MemoryManager_Init();
    const char* plain = "first\nsecond\nthird line\n";
    VMLineEntry third{0, 15};
    EXPECT_EQ(VM_SourceLine(&third, plain, nullptr), 3);

    const char* directed = "one\n#line scr_a 10\nthree\nfour\n";
    VMLineEntry fourth{0, uint32_t(std::strstr(directed, "four") - directed)};
    char* name = nullptr;
    EXPECT_EQ(VM_SourceLine(&fourth, directed, &name), 11);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "scr_a");
    MM_FREE(name);

    // A directive on the first line has no break before it.
    const char* first = "#line scr_b 50\nnext\n";
    // Position 16 is inside "next". A directive is recognised by the break in front of it, so this
    // one counts as an ordinary line and the answer is 2, not 50.
    VMLineEntry second{0, 16};
    EXPECT_EQ(VM_SourceLine(&second, first, nullptr), 2);

    VMLineEntry past{0, 5};
    EXPECT_EQ(VM_SourceLine(&past, "", nullptr), -1);
    EXPECT_EQ(VM_SourceLine(nullptr, plain, nullptr), -1);
    EXPECT_EQ(VM_SourceLine(&past, "ab\ncd", nullptr), 2);  // clamped to the last character
}

TEST(SourceLines, LineTextIsTheWholeLineCutTo255Bytes)
{
    // Position 8 falls in the middle of "second", so the text has to be extended backwards as well
    // as forwards to the breaks.
    VMLineEntry middle{0, 8};
    EXPECT_STREQ(VM_SourceLineText(&middle, "first\nsecond\nthird"), "second");
    // The last line has no closing break, so the end of the string ends it.
    VMLineEntry last{0, 14};
    EXPECT_STREQ(VM_SourceLineText(&last, "first\nsecond\nthird"), "third");
    EXPECT_STREQ(VM_SourceLineText(nullptr, "x"), "<unknown source line>");
    const std::string long_line = "a\n" + std::string(300, 'x');
    VMLineEntry in_long{0, 5};
    EXPECT_EQ(std::strlen(VM_SourceLineText(&in_long, long_line.c_str())), 255u);
    // Characters are kept whole: 128 two-byte characters fit 254 bytes.
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "\xc3\xa9";
    // Position 3 is the second byte of a character. The line is 400 bytes long and a cut at 255
    // would split a pair, so it falls back to 254 bytes, which is 127 whole pairs.
    VMLineEntry in_wide{0, 3};
    EXPECT_EQ(std::strlen(VM_SourceLineText(&in_wide, wide.c_str())), 254u);
}

}  // namespace
