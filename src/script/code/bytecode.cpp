/*
 * Holds the tables for instruction names and operand sizes, translates words between the older
 * opcode numbering and the current one, and manages the buffers that carry code. A translation
 * walks a block word by word and skips operands, whose bytes must stay as they are. Buffers are
 * linked into one global list from creation until they are freed. Freeing runs the installed hooks
 * before the memory they may look at is released.
 */
#include "script/code/bytecode.h"

#include <cstring>

#include "core/memory/memory.h"

// Indexed by the first type. For 0xC0050000 the operand bit is set and the type is 5, so the
// instruction takes 4 + 4 = 8 bytes.
const uint32_t VM_OperandSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

// A top byte is the opcode plus its flag bits: 0xD9 is 0x80 + 0x40 + 25, a call with an operand,
// and 0x99 is the same call without one.
const VMTopByteInfo VM_TopBytes[] = {
    {0xC0, "push"},  {0x80, "pushv"},   {0xC1, "push.l"},  {0xC2, "push.g"}, {0xC3, "push.b"}, {0x84, "push.i"},
    {0x45, "pop"},   {0x05, "popv"},    {0x86, "dup"},     {0x07, "conv"},   {0x08, "mul"},    {0x09, "div"},
    {0x0A, "rem"},   {0x0B, "mod"},     {0x0C, "add"},     {0x0D, "sub"},    {0x0E, "and"},    {0x0F, "or"},
    {0x10, "xor"},   {0x11, "neg"},     {0x12, "not"},     {0x13, "shl"},    {0x14, "shr"},    {0x15, "set"},
    {0xB6, "b"},     {0xB7, "bt"},      {0xB8, "bf"},      {0xD9, "call"},   {0x99, "call"},   {0xBA, "pushenv"},
    {0xBB, "popenv"}, {0x9C, "ret"},    {0x9D, "exit"},    {0x9E, "popz"},   {0xFF, "break"},
};
const size_t VM_TopByteCount = sizeof VM_TopBytes / sizeof VM_TopBytes[0];

namespace {

// Names by whole top byte, built once from the list.
struct NameByTop {
    const char* names[256];
    NameByTop()
    {
        // Filling all 256 slots first means a lookup never yields null.
        for (const char*& n : names) n = "unknown";
        for (const VMTopByteInfo& info : VM_TopBytes) names[info.top] = info.name;
    }
};
const NameByTop kNames;

VMBufferFreedHook g_freed_hook = nullptr;
void (*g_handlers_release)(void* handlers) = nullptr;
VMBuffer* g_live_buffers = nullptr;

}  // namespace

const char* VM_OpcodeName(uint32_t topByte) { return kNames.names[topByte & 0xFF]; }

const char* VM_TypeSuffix(uint32_t type)
{
    static const char* const kSuffixes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                              ".~", ".u", "",   "",   "",   "",   "",   ".e"};
    return kSuffixes[type & 15];
}

bool VM_TopByteFor(const char* name, bool withOperand, uint8_t* top)
{
    for (const VMTopByteInfo& info : VM_TopBytes) {
        if (std::strcmp(info.name, name) != 0) continue;
        // The name alone is not enough: "call" is listed twice, and the operand bit decides
        // between 0xD9 and 0x99.
        if (((info.top & 0x40) != 0) != withOperand) continue;
        *top = info.top;
        return true;
    }
    *top = 0;
    return false;
}

// Indexed by old opcode: 1-16 move up by 4, 17-22 all become 21 (set), 23-30 move down by 1, and 0
// and 31 stay.
const uint8_t VM_OpcodeRemap[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                    20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};

uint32_t VM_RemapOldWord(uint32_t oldWord)
{
    const uint32_t old = VM_Opcode(oldWord);
    const uint32_t opcode = VM_OpcodeRemap[old];
    // Replaces only the five opcode bits and keeps the three flags above them. Old opcode 19
    // becomes 21 with kind 19 - 16 = 3, which is VM_CMP_EQ.
    uint32_t word = (oldWord & 0xE0FFFFFFu) | (opcode << 24);
    // The comparison kind comes from the old opcode, so flag bits in the top
    // byte cannot push it outside 1-6.
    if (opcode == OP_SET) word = (word & 0xFFFF00FFu) | ((old - 16) << 8);
    return word;
}

bool VM_UnmapToOldWord(uint32_t word, uint32_t* oldWord)
{
    const uint32_t opcode = VM_Opcode(word);
    uint32_t old;
    if (opcode == OP_SET) {
        const uint32_t kind = VM_SubCode(word);
        // A rejected word leaves *oldWord unwritten.
        if (kind < 1 || kind > 6) return false;
        old = 16 + kind;
        word &= 0xFFFF00FFu;  // the kind lives in the opcode
    } else if (opcode == 0 || opcode == OP_BREAK) {
        old = opcode;
    } else if (opcode >= 5 && opcode <= 20) {
        old = opcode - 4;
    } else if (opcode >= 22 && opcode <= 29) {
        old = opcode + 1;
    } else {
        return false;
    }
    *oldWord = (word & 0xE0FFFFFFu) | (old << 24);
    return true;
}

void VM_RemapOldCode(uint8_t* code, uint32_t size)
{
    // Must run only once on a block, since a second pass would remap again: 1 becomes 5, then 9. A
    // tail shorter than four bytes is left alone.
    for (uint32_t at = 0; at + 4 <= size;) {
        uint32_t word;
        std::memcpy(&word, code + at, 4);
        const uint32_t step = VM_InstructionSize(word);
        word = VM_RemapOldWord(word);
        std::memcpy(code + at, &word, 4);
        at += step;
    }
}

VMBuffer* VMBuffer_Create(const uint8_t* code, int32_t size, bool copy)
{
    auto* buffer = new VMBuffer();
    buffer->size = size < 0 ? 0 : size;
    if (copy) {
        // An empty copy still gets one byte, so its code pointer is a real allocation.
        buffer->code = static_cast<uint8_t*>(MM_ALLOC(buffer->size > 0 ? size_t(buffer->size) : 1));
        if (buffer->size > 0) std::memcpy(buffer->code, code, size_t(buffer->size));
        buffer->owned = true;
    } else {
        // The bytes stay the caller's and must outlive the buffer; owned remains false, so freeing
        // the buffer leaves them alone.
        buffer->code = const_cast<uint8_t*>(code);
    }
    buffer->nextLive = g_live_buffers;
    if (g_live_buffers != nullptr) g_live_buffers->previousLive = buffer;
    g_live_buffers = buffer;
    return buffer;
}

void VMBuffer_ForEach(void (*visit)(VMBuffer* buffer))
{
    // The link is read after visit returns, so visit must not free the buffer it is given.
    for (VMBuffer* b = g_live_buffers; b != nullptr; b = b->nextLive) visit(b);
}

void VMBuffer_Free(VMBuffer* buffer)
{
    if (buffer == nullptr) return;
    // No previous buffer means this one is the head of the list.
    if (buffer->previousLive != nullptr) buffer->previousLive->nextLive = buffer->nextLive;
    else g_live_buffers = buffer->nextLive;
    if (buffer->nextLive != nullptr) buffer->nextLive->previousLive = buffer->previousLive;
    Code_NewEpoch();
    // The buffer is already out of the list, but its code and handlers are still in place for the
    // hook.
    if (g_freed_hook != nullptr) g_freed_hook(buffer);
    // The release callback lets go of what the handlers hold; the block itself is freed on the
    // next line, so the callback must not free it.
    if (buffer->handlers != nullptr && g_handlers_release != nullptr) g_handlers_release(buffer->handlers);
    MM_FREE(buffer->handlers);
    if (buffer->owned) MM_FREE(buffer->code);
    delete buffer;
}

void VMBuffer_SetFreedHook(VMBufferFreedHook hook) { g_freed_hook = hook; }

void VMBuffer_SetHandlersRelease(void (*release)(void* handlers)) { g_handlers_release = release; }

uint32_t VMBuffer_Word(const VMBuffer* buffer, int32_t index)
{
    uint32_t word;
    // There is no range check: index must lie below size / 4.
    std::memcpy(&word, buffer->code + size_t(index) * 4, 4);
    return word;
}
