// Byte code as a data file's code entry brings it: VM_Prepare's check, then
// a run of what it accepts in the demo game's first instance, under an
// instruction budget, with the checks of the byte-code mutation test: the
// stack compared with the verifier's shapes before every instruction (so
// also its depth as each level ends), the stack block cleared as the run
// gives it back (what the run left unreleased is then a leak the sanitizer
// reports for this input), and no activation left behind. The first word is
// the entry's locals count (bits 0 to 14), whether it is object-runtime code
// (bit 15: checked and run with the object runtime on, its standard library
// on the global object, the collector run after it as after a frame) and its
// raw argument word (high half; the run passes as many arguments as that
// declares, up to three); the rest is the code. The seeds are the demo
// game's entries as loaded (names resolved to ids), programs of the
// interpreter tests, and object-runtime programs that call methods and
// throw (runtime-*). A byte past the last whole word (object-runtime code
// only) chooses values byte code cannot write itself: bit 0 runs the code
// with a plain script object as self, bits 1-2 make the third argument a
// for-in walk, a ptr value or an accessor pair.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/errors/error.h"
#include "fuzz_support.h"
#include "lang/gc/gc.h"
#include "lang/library/builtin_objects.h"
#include "lang/objects/exception_state.h"
#include "lang/objects/iterator_table.h"
#include "lang/objects/script_object.h"
#include "lang/runtime/entry_points.h"
#include "lang/runtime/object_operators.h"
#include "script/code/script_object.h"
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
        // The object runtime's library, once and before any input, so its
        // names have the same ids in every run of the corpus.
        JS_InitBuiltinObjects();
        return started;
    }();
    if (size < 4) return 0;
    uint32_t head;
    std::memcpy(&head, data, 4);
    const bool runtime = (head & 0x8000u) != 0;
    const size_t code_size = (size - 4) & ~size_t(3);
    VMBuffer* buffer = VMBuffer_Create(data + 4, int32_t(code_size), true);
    buffer->locals = int32_t(head & 0x7FFF);
    buffer->arguments = int32_t(head >> 16);
    ObjectRuntime_SetOn(runtime);
    const VMProgram* program = VM_Prepare(buffer);
    if (program != nullptr && program->valid) {
        RValue args[3] = {RValue_MakeReal(1), Fuzz_Text("a"), RValue_MakeUndefined()};
        const uint8_t extra = runtime && size - 4 > code_size ? data[4 + code_size] : 0;
        KXObjectBase* plain = extra != 0 ? KXObjectBase::Allocate(4, VALUE_UNSET, false) : nullptr;
        RValue plain_value = RValue_MakeUndefined();
        if (plain != nullptr) {
            plain_value.pObj = plain;
            plain_value.kind = VALUE_OBJECT;
        }
        switch ((extra >> 1) & 3) {
        case 1: F_JS_ForInIterator(&args[2], nullptr, nullptr, 1, &plain_value); break;
        case 2:
            args[2].v64 = 0x1234567;
            args[2].kind = VALUE_PTR;
            break;
        case 3: F_JS_NewProperty(&args[2], nullptr, nullptr, 0, nullptr); break;
        default: break;
        }
        CInstance* runs_as = (extra & 1) != 0 ? Object_AsInstance(plain) : self;
        const int32_t argc = (buffer->arguments & 0x1FFF) < 3 ? buffer->arguments & 0x1FFF : 3;
        RValue result = RValue_MakeUndefined();
        VM_SetInstructionBudget(kBudget);
        VM_SetStackChecks(true);
        VM_ExecBuffer(buffer, "fuzz_code", runs_as, runs_as, &result, nullptr, argc, args);
        VM_SetStackChecks(false);
        VM_SetInstructionBudget(0);
        if (VM_CurrentFrame() != nullptr) {
            std::fprintf(stderr, "bytecode: an activation is left running after the entry ended\n");
            std::abort();
        }
        Error_State().raised = false;
        RValue_Free(&result);
        for (RValue& a : args) RValue_Free(&a);
        if (runtime) {
            JS_ExceptionReset();
            GC_Collect(nullptr);
        }
    }
    ObjectRuntime_SetOn(false);
    VMBuffer_Free(buffer);
    return 0;
}
