// Byte code as a data file's code entry brings it: VM_Prepare's check, then
// runs of what it accepts in the first instance of the demo game (with more
// variables) under both dispatches of the interpreter
// (tests/support/dispatch_pair.h): the checked
// one, under an instruction budget and the checks of the byte-code mutation
// test (the stack compared with the verifier's shapes before every
// instruction, the stack block cleared as the run gives it back, so what a
// run left unreleased is a leak the sanitizer reports for this input, and no
// activation left behind), and the plain one games run, with the fast forms
// and the calls worked out at their call site. Their results, reports (with
// where the run stood), branch counts, the locals of every level as it ends
// and the variables of self and the global object the code names must agree;
// a difference aborts. Before each run those variables (and the other
// instances' of the ids code names through a scope), the random generator
// and the epsilon are put back as they were. Code that may repeat without a
// branch, which the watchdog would not see (recursion, a throw caught before
// the throwing call), runs plainly only where the budget did not end it.
//
// The input (fuzz/support/bytecode_generator.h): the first word is the
// entry's locals count, whether scripts follow (bit 14), whether it is
// object-runtime code (bit 15: checked and run with the object runtime on,
// its standard library on the global object, the collector run after it as
// after a frame) and its raw argument word (high half; the run passes as
// many arguments as that declares, up to three); the code follows. Scripts
// after the entry (classic code only) take the places of the demo game's
// scripts 0 to 2 for the input's runs; they may call scripts by their ids,
// themselves and earlier ones among them (recursion, which only the budget
// may end), but no built-in nor function value: code that reaches itself
// another way could nest activations past the process's limit. A byte past
// the last whole word holds switches: kHarnessLocals runs the code with the
// interpreter's own fixed-slot locals instead of the object layer's
// "Locals"; with object-runtime code, bit 0 runs it with a plain script
// object as self and bits 1-2 make the third argument a for-in walk, a ptr
// value or an accessor pair.
//
// The seeds are the demo game's entries as loaded (names resolved to ids),
// programs of the interpreter tests, object-runtime programs that call
// methods and throw (runtime-*), and games' inner loops over locals,
// globals, the instance's variables, arrays, script calls and other
// instances' variables through scopes on the stack or in the word (game-*). The
// mutator writes whole programs and splices statements of the forms games'
// code takes (bytecode_generator.h) besides libFuzzer's own byte mutations.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "../tests/support/dispatch_pair.h"
#include "bytecode_generator.h"
#include "core/errors/error.h"
#include "fuzz_support.h"
#include "manifest.h"
#include "lang/gc/gc.h"
#include "lang/library/builtin_objects.h"
#include "lang/objects/exception_state.h"
#include "lang/objects/iterator_table.h"
#include "lang/objects/script_object.h"
#include "lang/runtime/entry_points.h"
#include "lang/runtime/object_operators.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/code/script_object.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/global_variables.h"
#include "script/variables/variables.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"
#include "script/vm/vm_program.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

// An endless loop ends here, a millisecond or so in; so does recursion,
// long before the call depth's limit (each level takes an instruction).
constexpr int64_t kBudget = 10000;
static_assert(kBudget < VM_MAX_CALL_DEPTH);

// The demo game with more variables: a code entry nothing runs names eight
// globals and eight instance variables after the demo's own, whose ids and
// every other entry's stay as the demo has them (the seeds hold its ids).
std::string GameFile()
{
    json_object* manifest = json_object_from_file(DEMO_MANIFEST);
    json_object* code = nullptr;
    if (manifest == nullptr || !json_object_object_get_ex(manifest, "code", &code)) {
        std::fprintf(stderr, "bytecode: no demo manifest at %s\n", DEMO_MANIFEST);
        std::abort();
    }
    std::string text;
    for (int k = 1; k < 8; ++k)
        text += "push.v global.fuzz_g" + std::to_string(k) + "\npopz.v\npush.v self.fuzz_v" + std::to_string(k) + "\npopz.v\n";
    json_object* entry = json_object_new_object();
    json_object_object_add(entry, "name", json_object_new_string("fuzz_variables"));
    json_object_object_add(entry, "text", json_object_new_string((text + "exit.i\n").c_str()));
    json_object_array_add(code, entry);
    const std::string folder = std::filesystem::path(DEMO_MANIFEST).parent_path().string();
    const std::vector<uint8_t> file = BuildDataFile(json_object_to_json_string(manifest), folder);
    json_object_put(manifest);
    Fuzz_WriteSaveFile("bytecode-game.win", file.data(), file.size());
    return Fuzz_SaveArea() + "bytecode-game.win";
}

CInstance* Self()
{
    static CInstance* const self = [] {
        Fuzz_Init();
        CInstance* started = Fuzz_StartGame(GameFile().c_str());
        Fuzz_DisarmBuiltins();
        // The object runtime's library, once and before any input, so its
        // names have the same ids in every run of the corpus.
        JS_InitBuiltinObjects();
        return started;
    }();
    return self;
}

// The interpreter's fixed-slot locals, as its own (or a benchmark's) have
// them: what the entry runs with under kHarnessLocals.
struct FixedLocals final : CInstanceBase {
    std::vector<RValue> slots;
    std::vector<RValue*> table;  // the slots' addresses: the cell table running code reads
    explicit FixedLocals(int32_t count) : slots(size_t(count))
    {
        for (RValue& v : slots) {
            v.v64 = 0;
            v.flags = 0;
            v.kind = VALUE_UNSET;
            table.push_back(&v);
        }
        cells = table.data();
        cellCount = int32_t(table.size());
    }
    ~FixedLocals() override
    {
        for (RValue& v : slots) RValue_Free(&v);
    }
    RValue* GetSlot(int32_t id) override { return id >= 0 && size_t(id) < slots.size() ? &slots[size_t(id)] : nullptr; }
    int32_t SlotCount() const override { return int32_t(slots.size()); }
    CInstanceBase* ScopeNext() const override { return nullptr; }
};

// The input's scripts in the places of the game's first ones.
struct Scripts {
    std::vector<CCode*> codes;
    std::vector<CCode*> replaced;
    bool recursive = false;  // one calls itself or an earlier one
    bool refused = false;    // one calls what the fuzz target runs none of

    void Make(const ByteCodeInput& input)
    {
        const size_t count = std::min<size_t>(input.parts.size() - 1, size_t(std::min(kMaxScripts, Script_GetCount())));
        static const char* const kNames[] = {"fuzz_script_0", "fuzz_script_1", "fuzz_script_2"};
        for (size_t k = 0; k < count; ++k) {
            const ByteCodePart& part = input.parts[k + 1];
            auto* code = new CCode(-1, 0);
            code->code = VMBuffer_Create(reinterpret_cast<const uint8_t*>(part.words.data()), int32_t(part.words.size() * 4), true);
            code->code->locals = int32_t(part.head & 0xFFFF);
            code->code->arguments = int32_t(part.head >> 16);
            code->name = kNames[k];
            code->localsCount = code->code->locals;
            code->argCount = code->code->arguments & 0x1FFF;
            code->argFlags = code->code->arguments >> 13;
            codes.push_back(code);
            const VMProgram* program = VM_Prepare(code->code);
            for (int32_t i = 0; program->valid && i < program->count; ++i) {
                const VMInsn& in = program->Insns()[i];
                if (VM_Opcode(in.word) != OP_CALL) continue;
                const uint32_t id = in.k.u;
                const bool script = VM_Type1(in.word) == VM_INT32 && id >= uint32_t(FUNCTION_ID_SCRIPT_BASE) &&
                                    id < uint32_t(FUNCTION_ID_SCRIPT_EXECUTE);
                if (!script) refused = true;
                else if (id - uint32_t(FUNCTION_ID_SCRIPT_BASE) <= k) recursive = true;
            }
        }
        if (refused) return;
        for (size_t k = 0; k < codes.size(); ++k) {
            CScript* script = Script_Get(int32_t(k));
            replaced.push_back(script->code);
            script->code = codes[k];
        }
    }
    ~Scripts()
    {
        for (size_t k = 0; k < replaced.size(); ++k) Script_Get(int32_t(k))->code = replaced[k];
        for (CCode* code : codes) delete code;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CInstance* const self = Self();
    if (size < 4) return 0;
    const ByteCodeInput input = ByteCode_Split(data, size);
    const uint32_t head = input.parts[0].head;
    const bool runtime = (head & kRuntimeCode) != 0;
    const std::vector<uint32_t>& words = input.parts[0].words;
    VMBuffer* buffer = VMBuffer_Create(reinterpret_cast<const uint8_t*>(words.data()), int32_t(words.size() * 4), true);
    buffer->locals = ByteCode_Locals(input, 0);
    buffer->arguments = int32_t(head >> 16);
    ObjectRuntime_SetOn(runtime);
    const VMProgram* program = VM_Prepare(buffer);
    Scripts scripts;
    if (!runtime && program->valid) scripts.Make(input);
    if (program->valid && !scripts.refused) {
        const uint8_t extra = input.extra;
        const bool harness = !runtime && (extra & kHarnessLocals) != 0;
        std::vector<std::vector<uint32_t>> parts;
        for (const ByteCodePart& part : input.parts) parts.push_back(part.words);
        dispatch_pair::World world;
        world.Take(self, dispatch_pair::NamedVariables(parts));
        const int32_t argc = (buffer->arguments & 0x1FFF) < 3 ? buffer->arguments & 0x1FFF : 3;
        auto run = [&](dispatch_pair::Outcome& out) {
            world.PutBack();
            // What byte code cannot write itself, made afresh for each run.
            RValue args[3] = {RValue_MakeReal(1), Fuzz_Text("a"), RValue_MakeUndefined()};
            KXObjectBase* plain = runtime && (extra & 7) != 0 ? KXObjectBase::Allocate(4, VALUE_UNSET, false) : nullptr;
            RValue plain_value = RValue_MakeUndefined();
            if (plain != nullptr) {
                plain_value.pObj = plain;
                plain_value.kind = VALUE_OBJECT;
            }
            switch (runtime ? (extra >> 1) & 3 : 0) {
            case 1: F_JS_ForInIterator(&args[2], nullptr, nullptr, 1, &plain_value); break;
            case 2:
                args[2].v64 = 0x1234567;
                args[2].kind = VALUE_PTR;
                break;
            case 3: F_JS_NewProperty(&args[2], nullptr, nullptr, 0, nullptr); break;
            default: break;
            }
            CInstance* runs_as = runtime && (extra & 1) != 0 ? Object_AsInstance(plain) : self;
            RValue result = RValue_MakeUndefined();
            // The interpreter's own locals objects, or the object layer's
            // (each level's described as it ends).
            FixedLocals* given = nullptr;
            const VMHooks installed = VM_Hooks();
            if (harness) {
                VMHooks hooks = installed;
                hooks.newLocals = nullptr;
                hooks.disposeLocals = nullptr;
                VM_SetHooks(hooks);
                if (buffer->locals > 0) given = new FixedLocals(buffer->locals);
            }
            {
                dispatch_pair::LevelLocals levels(&out.state);
                VM_ExecBuffer(buffer, "fuzz_code", runs_as, runs_as, &result, given, argc, args);
            }
            VM_SetHooks(installed);
            out.result = dispatch_pair::Describe(result);
            if (given != nullptr) out.state.push_back(dispatch_pair::DescribeLocals(given, false));
            delete given;
            world.DescribeInto(runs_as, out.state);
            RValue_Free(&result);
            for (RValue& a : args) RValue_Free(&a);
            if (runtime) JS_ExceptionReset();
        };
        // Code that may repeat without a branch runs plainly only when the
        // budget did not end it: unbounded recursion would overflow the
        // stack, and a throw caught before the throwing call loops without
        // reaching the watchdog.
        const bool plain_after_budget = !runtime && !scripts.recursive;
        // Every report goes to the comparison of the dispatches.
        Error_SetSink(dispatch_pair::Report);
        const dispatch_pair::Comparison c = dispatch_pair::RunBoth(run, kBudget, plain_after_budget);
        if (c.verdict == dispatch_pair::Verdict::Differ) {
            std::fprintf(stderr, "bytecode: the dispatches differ\n%s", c.Text().c_str());
            std::abort();
        }
        world.PutBack();
        if (runtime) GC_Collect(nullptr);
    }
    ObjectRuntime_SetOn(false);
    VMBuffer_Free(buffer);
    return 0;
}

// Half the time libFuzzer's own byte mutations; else a statement of the
// forms games' code takes spliced in, or a whole program written afresh.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed)
{
    Self();
    std::mt19937 random(seed);
    const uint32_t pick = random() % 8;
    if (size >= 4 && pick >= 4) return LLVMFuzzerMutate(data, size, max_size);
    std::vector<uint8_t> bytes(data, data + size);
    if (size < 4 || pick == 0) bytes = ByteCode_Generate(random, max_size);
    else if (!ByteCode_Splice(bytes, random, max_size)) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, bytes.data(), bytes.size());
    return bytes.size();
}
