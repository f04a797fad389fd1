// Byte code as a data file's code entry brings it: VM_Prepare's check, then
// a run of what it accepts in the demo game's first instance, under an
// instruction budget, with the checks of the byte-code mutation test: the
// stack compared with the verifier's shapes before every instruction (so
// also its depth as each level ends), the stack block cleared as the run
// gives it back (what the run left unreleased is then a leak the sanitizer
// reports for this input), and no activation left behind. The first word is the entry's locals count (low half)
// and its raw argument word (high half; the run passes as many arguments as
// that declares, up to three); the rest is the code. The seeds are the demo
// game's entries as loaded (names resolved to ids) and programs of the
// interpreter tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/errors/error.h"
#include "fuzz_support.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"
#include "script/vm/vm_program.h"

namespace {

// An endless loop ends here, a few milliseconds in.
constexpr int64_t kBudget = 100000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CInstance* const self = [] {
        CInstance* started = Fuzz_StartGame();
        Fuzz_DisarmBuiltins();
        return started;
    }();
    if (size < 4) return 0;
    uint32_t head;
    std::memcpy(&head, data, 4);
    const size_t code_size = (size - 4) & ~size_t(3);
    VMBuffer* buffer = VMBuffer_Create(data + 4, int32_t(code_size), true);
    buffer->locals = int32_t(head & 0xFFFF);
    buffer->arguments = int32_t(head >> 16);
    const VMProgram* program = VM_Prepare(buffer);
    if (program != nullptr && program->valid) {
        RValue args[3] = {RValue_MakeReal(1), Fuzz_Text("a"), RValue_MakeUndefined()};
        const int32_t argc = (buffer->arguments & 0x1FFF) < 3 ? buffer->arguments & 0x1FFF : 3;
        RValue result = RValue_MakeUndefined();
        VM_SetInstructionBudget(kBudget);
        VM_SetStackChecks(true);
        VM_ExecBuffer(buffer, "fuzz_code", self, self, &result, nullptr, argc, args);
        VM_SetStackChecks(false);
        VM_SetInstructionBudget(0);
        if (VM_CurrentFrame() != nullptr) {
            std::fprintf(stderr, "bytecode: an activation is left running after the entry ended\n");
            std::abort();
        }
        Error_State().raised = false;
        RValue_Free(&result);
        for (RValue& a : args) RValue_Free(&a);
    }
    VMBuffer_Free(buffer);
    return 0;
}
