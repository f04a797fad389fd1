// The verifier of VM_Prepare: one walk of the decoded code along every path
// from each entry, following the shape of the stack (vm_shapes.h). Each
// instruction's effect names the kinds it takes from the top, the kind it
// leaves, and where control goes; an instruction that would read an item
// of another kind, or more items than the stack holds, is refused with its
// offset and the reason.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "script/vm/vm_program.h"
#include "script/vm/vm_shapes.h"

// A take of a condition: an int32 or a bool.
constexpr uint8_t VMK_CONDITION = VMK_COUNT;

// What one decoded instruction does to the stack and where control goes.
struct VMEffect {
    enum Form : uint8_t {
        PLAIN,      // takes, then gives
        DUP,        // copies the top k.i items of the first type
        SWAP,       // moves variables past variables (word bits 0-7)
        REARRANGE,  // pop.e: an item sinks, then the stack rises (word)
    };
    struct Take {
        uint8_t kind = VMK_NONE;
        int32_t count = 0;
    };
    Take takes[4];
    int32_t takeCount = 0;
    uint8_t gives = VMK_NONE;
    uint8_t form = PLAIN;
    bool falls = true;
    bool jumps = false;
    bool jumpKeeps = false;  // the jump finds the stack as it was (popenv's loop)

    // `count` items of `kind`, after the ones named before (nothing for NONE).
    void Takes(uint8_t kind, int32_t count = 1)
    {
        if (kind != VMK_NONE && count > 0) takes[takeCount++] = Take{kind, count};
    }
};

// The verifier's findings for one code buffer.
struct VMVerified {
    VMShapes shapes;
    std::vector<int32_t> states;  // per instruction and the end: the shape before it, -1 unreached
    std::vector<int32_t> keeps;   // the shape under what the instruction takes
    std::vector<uint8_t> entries; // 1 where a walk from the empty stack holds
    int32_t maxDepth = 0;
    bool ok = false;
    int32_t badOffset = -1;
    char error[120] = {};
};

// Walks `insns` (the end sentinel not included) from offset 0 and then
// from every instruction no walk reached; `tryEdges` are per call of the
// try hook the two handler instructions (-1 none), entered with the value
// thrown in place of the hook's two arguments.
void VM_Verify(const std::vector<VMInsn>& insns, const std::vector<VMEffect>& effects,
               const std::vector<std::array<int32_t, 2>>& tryEdges, VMVerified* out);
