// Byte code as a data file's code entry brings it: VM_Prepare's check, then
// a run of what it accepts in the demo game's first instance under both
// dispatches of the interpreter (tests/support/dispatch_pair.h): the checked
// one, under an instruction budget and the checks of the byte-code mutation
// test (the stack compared with the verifier's shapes before every
// instruction, the stack block cleared as the run gives it back, so what a
// run left unreleased is a leak the sanitizer reports for this input, and no
// activation left behind), and the plain one games run, with the fast forms
// and the calls worked out at their call site. Their results, reports (with
// where the run stood), branch counts, the locals of every level as it ends
// and the variables of self and the global object the code names must agree;
// a difference aborts. Before each run those variables, the random generator
// and the epsilon are put back as they were.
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
// globals, the instance's variables, arrays and script calls (game-*). The
// mutator writes whole programs and splices statements of the forms games'
// code takes (bytecode_generator.h) besides libFuzzer's own byte mutations.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../tests/support/dispatch_pair.h"
#include "bytecode_generator.h"
#include "core/errors/error.h"
#include "core/maths/math_epsilon.h"
#include "core/maths/random.h"
#include "fuzz_support.h"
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
// The random generator starts here in every run.
constexpr int32_t kRandomSeed = 20240611;
// The variables a run's code names that are put back and compared.
constexpr size_t kMostNamed = 64;

CInstance* Self()
{
    static CInstance* const self = [] {
        CInstance* started = Fuzz_StartGame();
        Fuzz_DisarmBuiltins();
        // The object runtime's library, once and before any input, so its
        // names have the same ids in every run of the corpus.
        JS_InitBuiltinObjects();
        return started;
    }();
    return self;
}

void IgnoreReport(const char*, bool) {}

// The interpreter's fixed-slot locals, as its own (or a benchmark's) have
// them: what the entry runs with under kHarnessLocals.
struct FixedLocals final : CInstanceBase {
    std::vector<RValue> slots;
    explicit FixedLocals(int32_t count) : slots(size_t(count))
    {
        for (RValue& v : slots) {
            v.v64 = 0;
            v.flags = 0;
            v.kind = VALUE_UNSET;
        }
    }
    ~FixedLocals() override
    {
        for (RValue& v : slots) RValue_Free(&v);
    }
    RValue* GetSlot(int32_t id) override { return id >= 0 && size_t(id) < slots.size() ? &slots[size_t(id)] : nullptr; }
    int32_t SlotCount() const override { return int32_t(slots.size()); }
    CInstanceBase* ScopeNext() const override { return nullptr; }
    RValue* FixedSlots(int32_t* count) override
    {
        *count = int32_t(slots.size());
        return slots.data();
    }
};

std::string DescribeLocals(CInstanceBase* locals)
{
    const bool attributes = ObjectRuntime_IsOn();
    std::string text = "locals";
    for (int32_t id = 0; id < locals->SlotCount(); ++id) {
        const RValue* cell = locals->GetSlot(id);
        text += " [" + std::to_string(id) + "] " + (cell != nullptr ? dispatch_pair::DescribeCell(*cell, attributes) : "none");
    }
    return text;
}

// Every level's locals as the level ends (the object layer's, through the
// interpreter's hook), into the running outcome.
void (*g_dispose_locals)(CInstanceBase*) = nullptr;
std::vector<std::string>* g_level_locals = nullptr;
void DisposeRecorded(CInstanceBase* locals)
{
    if (g_level_locals != nullptr) g_level_locals->push_back(DescribeLocals(locals));
    g_dispose_locals(locals);
}

// A variable the code names by id in its own words, of self or of the
// global object.
struct Named {
    bool global = false;
    int32_t id = 0;
};

std::vector<Named> NamedVariables(const std::vector<std::vector<uint32_t>>& parts)
{
    std::set<std::pair<bool, int32_t>> seen;
    for (const std::vector<uint32_t>& words : parts) {
        for (size_t at = 0; at < words.size(); at += VM_InstructionSize(words[at]) / 4) {
            const uint32_t w = words[at];
            const uint32_t op = VM_Opcode(w);
            if (!(w & VM_OPERAND_BIT) || at + 1 >= words.size()) continue;
            const uint32_t ref = words[at + 1];
            const int32_t id = int32_t(ref & VM_REF_ID_MASK);
            if (op == OP_PUSHGLB || op == OP_PUSHBLT) {
                seen.insert({true, id});
                continue;
            }
            const bool variable = (op == OP_PUSH && VM_Type1(w) == VM_VARIABLE) || (op == OP_POP && VM_Type1(w) != VM_NONE);
            if (!variable || !(ref & VM_REF_SCOPE_IN_WORD) || (ref & VM_REF_INSTANCE_ID)) continue;
            switch (VM_Immediate(w)) {
            case VARIABLE_SCOPE_SELF:
            case -2:  // other: the run's self too
            case VARIABLE_SCOPE_OPEN: seen.insert({false, id}); break;
            case VARIABLE_SCOPE_GLOBAL: seen.insert({true, id}); break;
            default: break;
            }
        }
    }
    std::vector<Named> named;
    for (const auto& [global, id] : seen) {
        if (named.size() == kMostNamed) break;
        named.push_back({global, id});
    }
    return named;
}

// The named variables as an input found them, put back before each run.
struct World {
    CInstance* self = nullptr;
    std::vector<Named> named;
    std::vector<RValue> saved;  // in place: a copied array record names its holder as owner
    double epsilon = 0;

    CInstanceBase* Holder(const Named& n) const
    {
        return n.global ? Variable_GlobalObject() : Instance_Object(self);
    }
    // The cell of a slot id (as the variable code finds it), null for a built-in.
    RValue* Cell(const Named& n) const
    {
        CInstanceBase* holder = Holder(n);
        if (holder == nullptr || n.id < VARIABLE_SLOT_BASE || n.id - VARIABLE_SLOT_BASE >= holder->SlotCount()) return nullptr;
        return holder->GetSlot(n.id - VARIABLE_SLOT_BASE);
    }
    RValue Read(const Named& n) const
    {
        RValue v = RValue_MakeUndefined();
        if (n.id < VARIABLE_SLOT_BASE) Variable_GetValue(n.global ? nullptr : self, n.id, ARRAY_INDEX_NO_INDEX, &v);
        return v;
    }

    void Take(CInstance* runs_as, std::vector<Named> names)
    {
        self = runs_as;
        named = std::move(names);
        saved.assign(named.size(), RValue_MakeUndefined());
        epsilon = Math_GetEpsilon();
        for (size_t i = 0; i < named.size(); ++i) {
            RValue& keep = saved[i];
            if (const RValue* cell = Cell(named[i])) {
                keep.CopyFrom(*cell);
                // A copy of its own: the cell may write its record in place.
                if (keep.Kind() == VALUE_ARRAY && keep.pArray != nullptr) keep.pArray = RValueArray_Copy(keep.pArray, &keep);
            } else {
                keep = Read(named[i]);
            }
        }
    }
    void PutBack()
    {
        Random_Seed(kRandomSeed);
        Math_SetEpsilon(epsilon);
        for (size_t i = 0; i < named.size(); ++i) {
            if (RValue* cell = Cell(named[i])) {
                RValue_Free(cell);
                cell->CopyFrom(saved[i]);
                continue;
            }
            if (named[i].id >= VARIABLE_SLOT_BASE) continue;
            // A built-in is written only when the run changed it: its setter
            // may do more than store the value.
            RValue now = Read(named[i]);
            if (dispatch_pair::Describe(now) != dispatch_pair::Describe(saved[i])) {
                RValue value = RValue_MakeUndefined();
                value.CopyFrom(saved[i]);
                Variable_SetValue(named[i].global ? nullptr : self, named[i].id, ARRAY_INDEX_NO_INDEX, &value);
                RValue_Free(&value);
            }
            RValue_Free(&now);
        }
    }
    void Describe(std::vector<std::string>& out) const
    {
        for (const Named& n : named) {
            std::string text = std::string(n.global ? "global " : "self ") + std::to_string(n.id) + " ";
            if (const RValue* cell = Cell(n)) {
                text += dispatch_pair::DescribeCell(*cell, ObjectRuntime_IsOn());
            } else {
                RValue v = Read(n);
                text += dispatch_pair::Describe(v);
                RValue_Free(&v);
            }
            out.push_back(std::move(text));
        }
    }
    void Release()
    {
        for (RValue& v : saved) RValue_Free(&v);
        saved.clear();
    }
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
        World world;
        world.Take(self, NamedVariables(parts));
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
            VMHooks hooks = VM_Hooks();
            const VMHooks installed = hooks;
            FixedLocals* given = nullptr;
            if (harness) {
                hooks.newLocals = nullptr;
                hooks.disposeLocals = nullptr;
                if (buffer->locals > 0) given = new FixedLocals(buffer->locals);
            } else if (hooks.disposeLocals != nullptr) {
                g_dispose_locals = hooks.disposeLocals;
                g_level_locals = &out.state;
                hooks.disposeLocals = DisposeRecorded;
            }
            VM_SetHooks(hooks);
            RValue result = RValue_MakeUndefined();
            world.self = runs_as;
            VM_ExecBuffer(buffer, "fuzz_code", runs_as, runs_as, &result, given, argc, args);
            VM_SetHooks(installed);
            g_level_locals = nullptr;
            out.result = dispatch_pair::Describe(result);
            if (given != nullptr) out.state.push_back(DescribeLocals(given));
            delete given;
            world.Describe(out.state);
            world.self = self;
            RValue_Free(&result);
            for (RValue& a : args) RValue_Free(&a);
            if (runtime) JS_ExceptionReset();
        };
        // Code that may repeat without a branch runs plainly only when the
        // budget did not end it: unbounded recursion would overflow the
        // stack, and a throw caught before the throwing call loops without
        // reaching the watchdog.
        const bool plain_after_budget = !runtime && !scripts.recursive;
        const dispatch_pair::Comparison c = dispatch_pair::RunBoth(run, kBudget, plain_after_budget, IgnoreReport);
        if (c.verdict == dispatch_pair::Verdict::Differ) {
            std::fprintf(stderr, "bytecode: the dispatches differ\n%s", c.Text().c_str());
            std::abort();
        }
        world.PutBack();
        world.Release();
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
