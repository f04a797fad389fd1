// Byte code run under both dispatches of the interpreter from the same
// start, and what each run left compared: the checked dispatch (instruction
// budget and stack checks on, every instruction's own handler) and the plain
// one games run (the fast forms, the calls worked out at their call site).
// The fuzz target and the mutation test share it.
//
// A budget forces the checked dispatch, so none bounds the plain run: a
// watchdog at the message pump (the loop calls it every 4096 branches) asks
// running code to stop, as the window's close does, once the plain run has
// taken more branches than the checked one took. A checked run the budget
// ended is not compared; the plain run's taking more branches than the
// checked one is a difference like any other.
//
// The caller puts its world back before each run (variables, the random
// generator, the epsilon) and reads what it cares about after it; its error
// sink hands every report to Report, which keeps it for the running run. State it
// does not put back (a counter of ids, a clock) can make two runs differ
// with no fault of either dispatch, so a difference counts only when it
// repeats: each dispatch runs once more, and the second checked run must
// give the first one's outcome and the second plain run the first plain
// one's.
#pragma once

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/errors/error.h"
#include "core/maths/math_epsilon.h"
#include "core/maths/random.h"
#include "core/system/code_frame.h"
#include "core/values/rvalue.h"
#include "core/values/rvalue_array.h"
#include "os/system/termination.h"
#include "script/code/bytecode.h"
#include "script/code/script_host.h"
#include "script/code/script_object.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/global_variables.h"
#include "script/variables/variables.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"
#include "script/vm/vm_program.h"
#include "script/vm/vm_stack.h"

namespace dispatch_pair {

// What one run left.
struct Outcome {
    bool stopped = false;      // the budget or the watchdog ended it
    uint32_t branches = 0;     // branches it took
    std::string result;        // the result value
    std::vector<std::string> reports;  // reported texts, each with where the run stood
    std::vector<std::string> state;    // the caller's: variables after the run

    bool Same(const Outcome& other) const
    {
        return stopped == other.stopped && branches == other.branches && result == other.result &&
               reports == other.reports && state == other.state;
    }
    std::string Text() const
    {
        std::string text = std::string(stopped ? "stopped" : "ended") + " after " + std::to_string(branches) +
                           " branches, result " + result + "\n";
        for (const std::string& r : reports) text += "  report: " + r + "\n";
        for (const std::string& s : state) text += "  " + s + "\n";
        return text;
    }
};

// A value as text, exact: a real by its bits, an array by its elements. An
// array that holds itself in many rows would be described (rows * 32)^3
// times over, so the elements described in one value are bounded.
inline std::string Describe(const RValue& v, int depth, int& budget)
{
    char text[64];
    switch (v.Kind()) {
    case VALUE_REAL:
        // Which NaN an operation on two NaNs answers is not fixed (the
        // compiler orders a commutative operation's operands either way),
        // so every NaN reads alike; any other bit, -0's sign too, counts.
        if (std::isnan(v.val)) return "real nan";
        std::snprintf(text, sizeof text, "real %a", v.val);
        return text;
    case VALUE_BOOL:
        if (std::isnan(v.val)) return "bool nan";
        std::snprintf(text, sizeof text, "bool %a", v.val);
        return text;
    case VALUE_INT32: return "int32 " + std::to_string(v.v32);
    case VALUE_INT64: return "int64 " + std::to_string(v.v64);
    case VALUE_PTR:
        std::snprintf(text, sizeof text, "ptr %" PRIx64, uint64_t(v.v64));
        return text;
    case VALUE_STRING: {
        const char* s = RValue_GetStringText(&v);
        return s != nullptr ? "string \"" + std::string(s) + "\"" : "string null";
    }
    case VALUE_ARRAY: {
        const RValueArray* array = v.pArray;
        if (array == nullptr) return "array null";
        if (depth > 2) return "array";
        std::string out = "array [";
        for (int32_t row = 0; row < array->rowCount; ++row) {
            out += row > 0 ? " | " : "";
            if (budget <= 0) return out + "... " + std::to_string(array->rowCount) + " rows]";
            const RValueArrayRow& r = array->rows[row];
            for (int32_t i = 0; i < r.count && i < 32 && budget > 0; ++i, --budget)
                out += (i > 0 ? ", " : "") + Describe(r.elements[i], depth + 1, budget);
            if (r.count > 32) out += ", ... " + std::to_string(r.count);
        }
        return out + "]";
    }
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_UNSET: return "unset";
    case VALUE_NULL: return "null";
    default: return "kind " + std::to_string(int(v.Kind()));  // objects and the rest: no identity across runs
    }
}

inline std::string Describe(const RValue& v)
{
    int budget = 4096;
    return Describe(v, 0, budget);
}

// A variable's cell: its value, its attribute bits (which only the object
// runtime reads: classic code's fast forms may leave them as they find
// them) and, for an array, whether the cell owns the record (writes in place).
inline std::string DescribeCell(const RValue& cell, bool attributes)
{
    std::string text = Describe(cell);
    if (attributes) text += " attributes " + std::to_string(cell.flags & ATTRIBUTE_MASK);
    if (cell.Kind() == VALUE_ARRAY && cell.pArray != nullptr && RValueArray_IsOwner(cell.pArray, &cell)) text += " owner";
    return text;
}


// A locals object's cell of an id, read without making it: a member the
// object has not made yet reads as unset, as the one GetSlot would make does.
inline const RValue* PeekLocal(CInstanceBase* locals, int32_t id)
{
    static const RValue unset = [] {
        RValue v = RValue_MakeUndefined();
        v.kind = VALUE_UNSET;
        return v;
    }();
    if (locals->cells != nullptr && id < locals->cellCount && locals->cells[id] == &kUntouchedCell) return &unset;
    return locals->GetSlot(id);
}

// A locals object's cells that hold a value (a call's thousands of declared
// locals are mostly never set).
inline std::string DescribeLocals(CInstanceBase* locals, bool attributes)
{
    std::string text = "locals";
    for (int32_t id = 0; id < locals->SlotCount(); ++id) {
        const RValue* cell = PeekLocal(locals, id);
        if (cell != nullptr && cell->Kind() == VALUE_UNSET) continue;
        text += " [" + std::to_string(id) + "] " + (cell != nullptr ? DescribeCell(*cell, attributes) : "none");
    }
    return text;
}

// While it lives, every level's locals object (made and disposed through the
// interpreter's hooks, as the object layer's are) is described into `out`
// as the level ends, unless it holds nothing or the level's code is
// straight-line arithmetic: a call the plain dispatch works out at its call
// site makes no level, and its locals would hold nothing, or what only the
// level could have seen (its body's own temporaries).
class LevelLocals {
public:
    // Levels described in full; the rest (a loop of calls runs millions)
    // are folded into one line with their count and a hash of their texts.
    static constexpr size_t kDescribed = 256;

    explicit LevelLocals(std::vector<std::string>* out)
    {
        VMHooks hooks = VM_Hooks();
        if (hooks.disposeLocals == nullptr) return;  // the interpreter's own
        Dispose() = hooks.disposeLocals;
        Out() = out;
        Folded() = Fold{};
        hooks.disposeLocals = Record;
        VM_SetHooks(hooks);
    }
    ~LevelLocals()
    {
        if (Out() == nullptr) return;
        if (Folded().count > 0) {
            char line[96];
            std::snprintf(line, sizeof line, "and %" PRIu64 " levels more, hash %016" PRIx64, Folded().count, Folded().hash);
            Out()->push_back(line);
        }
        VMHooks hooks = VM_Hooks();
        hooks.disposeLocals = Dispose();
        VM_SetHooks(hooks);
        Out() = nullptr;
    }
    LevelLocals(const LevelLocals&) = delete;
    LevelLocals& operator=(const LevelLocals&) = delete;

private:
    struct Fold {
        uint64_t count = 0;
        uint64_t hash = 14695981039346656037ull;  // FNV-1a
    };
    static Fold& Folded()
    {
        static Fold fold;
        return fold;
    }
    static void Keep(std::string text)
    {
        if (Out()->size() < kDescribed) {
            Out()->push_back(std::move(text));
            return;
        }
        Fold& fold = Folded();
        ++fold.count;
        for (const char c : text) fold.hash = (fold.hash ^ uint8_t(c)) * 1099511628211ull;
        fold.hash = (fold.hash ^ 0xFF) * 1099511628211ull;  // where one level's text ends
    }
    static void (*&Dispose())(CInstanceBase*)
    {
        static void (*dispose)(CInstanceBase*) = nullptr;
        return dispose;
    }
    static std::vector<std::string>*& Out()
    {
        static std::vector<std::string>* out = nullptr;
        return out;
    }
    static void Record(CInstanceBase* locals)
    {
        bool empty = true;
        for (int32_t id = 0; empty && id < locals->SlotCount(); ++id) {
            const RValue* cell = PeekLocal(locals, id);
            empty = cell == nullptr || cell->Kind() == VALUE_UNSET;
        }
        // The level ending is the running one: its program is still the frame's.
        const VMExecFrame* frame = VM_CurrentFrame();
        const bool straight = frame != nullptr && frame->program != nullptr && frame->program->straight.span != 0;
        if (Out() != nullptr && !empty && !straight) Keep(DescribeLocals(locals, ObjectRuntime_IsOn()));
        Dispose()(locals);
    }
};

// A variable code names by id in its own words, of self or of the global object.
struct Named {
    bool global = false;
    int32_t id = 0;
};

// The variables of self (and other, which runs are given as self) and of the
// global object that the code's words name, at most `most`.
inline std::vector<Named> NamedVariables(const std::vector<std::vector<uint32_t>>& parts, size_t most = 64)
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
            if (!variable) continue;
            // A scope on the stack, an object index or an instance id may
            // name self or any other instance: its variable is taken as an
            // instance's (World keeps every instance's).
            if (!(ref & VM_REF_SCOPE_IN_WORD) || (ref & VM_REF_INSTANCE_ID) || VM_Immediate(w) >= 0) {
                seen.insert({false, id});
                continue;
            }
            switch (VM_Immediate(w)) {
            case VARIABLE_SCOPE_SELF:
            case -2:
            case VARIABLE_SCOPE_OPEN: seen.insert({false, id}); break;
            case VARIABLE_SCOPE_GLOBAL: seen.insert({true, id}); break;
            default: break;
            }
        }
    }
    std::vector<Named> named;
    for (const auto& [global, id] : seen) {
        if (named.size() == most) break;
        named.push_back({global, id});
    }
    return named;
}

// What a run starts from: the named variables as they were found, the
// random generator from one seed, the epsilon.
struct World {
    static constexpr int32_t kRandomSeed = 20240611;
    CInstance* self = nullptr;
    std::vector<Named> named;
    std::vector<RValue> saved;  // in place: a copied array record names its holder as owner
    double epsilon = 0;
    // The room's other instances and their values of the instance variables
    // named (one row of named.size() per instance): code may reach them
    // through a scope.
    std::vector<CInstance*> others;
    std::vector<RValue> othersSaved;

    World() = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World()
    {
        for (RValue& v : saved) RValue_Free(&v);
        for (RValue& v : othersSaved) RValue_Free(&v);
    }

    // The cell of a slot id as the variable code finds it (of `of`, self by
    // default); null for a built-in.
    RValue* Cell(const Named& n, CInstance* of = nullptr) const
    {
        CInstanceBase* holder = n.global ? Variable_GlobalObject() : Instance_Object(of != nullptr ? of : self);
        if (holder == nullptr || n.id < VARIABLE_SLOT_BASE || n.id - VARIABLE_SLOT_BASE >= holder->SlotCount()) return nullptr;
        return holder->GetSlot(n.id - VARIABLE_SLOT_BASE);
    }
    RValue Read(const Named& n, CInstance* of = nullptr) const
    {
        RValue v = RValue_MakeUndefined();
        if (n.id < VARIABLE_SLOT_BASE) Variable_GetValue(n.global ? nullptr : (of != nullptr ? of : self), n.id, ARRAY_INDEX_NO_INDEX, &v);
        return v;
    }
    void Keep(const Named& n, CInstance* of, RValue& keep) const
    {
        if (const RValue* cell = Cell(n, of)) {
            keep.CopyFrom(*cell);
            // A copy of its own: the cell may write its record in place.
            if (keep.Kind() == VALUE_ARRAY && keep.pArray != nullptr) keep.pArray = RValueArray_Copy(keep.pArray, &keep);
        } else {
            keep = Read(n, of);
        }
    }
    void Restore(const Named& n, CInstance* of, const RValue& kept) const
    {
        if (RValue* cell = Cell(n, of)) {
            RValue_Free(cell);
            cell->CopyFrom(kept);
            return;
        }
        if (n.id >= VARIABLE_SLOT_BASE) return;
        // A built-in is written only when the run changed it: its setter
        // may do more than store the value.
        RValue now = Read(n, of);
        if (dispatch_pair::Describe(now) != dispatch_pair::Describe(kept)) {
            RValue value = RValue_MakeUndefined();
            value.CopyFrom(kept);
            Variable_SetValue(n.global ? nullptr : (of != nullptr ? of : self), n.id, ARRAY_INDEX_NO_INDEX, &value);
            RValue_Free(&value);
        }
        RValue_Free(&now);
    }

    void Take(CInstance* runs_as, std::vector<Named> names)
    {
        self = runs_as;
        named = std::move(names);
        for (RValue& v : saved) RValue_Free(&v);
        saved.assign(named.size(), RValue_MakeUndefined());
        epsilon = Math_GetEpsilon();
        for (size_t i = 0; i < named.size(); ++i) Keep(named[i], nullptr, saved[i]);
        for (RValue& v : othersSaved) RValue_Free(&v);
        others.clear();
        const ScriptHost& host = Script_Host();
        if (host.roomFirst != nullptr && host.roomNext != nullptr)
            for (CInstance* i = host.roomFirst(); i != nullptr; i = host.roomNext(i))
                if (i != self) others.push_back(i);
        othersSaved.assign(others.size() * named.size(), RValue_MakeUndefined());
        for (size_t o = 0; o < others.size(); ++o)
            for (size_t i = 0; i < named.size(); ++i)
                if (!named[i].global) Keep(named[i], others[o], othersSaved[o * named.size() + i]);
    }
    void PutBack()
    {
        Random_Seed(kRandomSeed);
        Math_SetEpsilon(epsilon);
        for (size_t i = 0; i < named.size(); ++i) Restore(named[i], nullptr, saved[i]);
        // Only instances still in the room: the code may have ended one.
        const ScriptHost& host = Script_Host();
        std::set<CInstance*> live;
        if (host.roomFirst != nullptr && host.roomNext != nullptr)
            for (CInstance* i = host.roomFirst(); i != nullptr; i = host.roomNext(i)) live.insert(i);
        for (size_t o = 0; o < others.size(); ++o) {
            if (live.count(others[o]) == 0 || (host.instanceDestroyed != nullptr && host.instanceDestroyed(others[o]))) continue;
            for (size_t i = 0; i < named.size(); ++i)
                if (!named[i].global) Restore(named[i], others[o], othersSaved[o * named.size() + i]);
        }
    }
    // The named variables of `runs_as` (self) and of the global object.
    void DescribeInto(CInstance* runs_as, std::vector<std::string>& out) const
    {
        for (const Named& n : named) {
            std::string text = std::string(n.global ? "global " : "self ") + std::to_string(n.id) + " ";
            CInstanceBase* holder = n.global ? Variable_GlobalObject() : Instance_Object(runs_as);
            const RValue* cell = holder != nullptr && n.id >= VARIABLE_SLOT_BASE && n.id - VARIABLE_SLOT_BASE < holder->SlotCount()
                                     ? holder->GetSlot(n.id - VARIABLE_SLOT_BASE)
                                     : nullptr;
            if (cell != nullptr) {
                text += DescribeCell(*cell, ObjectRuntime_IsOn());
            } else {
                RValue v = RValue_MakeUndefined();
                if (n.id < VARIABLE_SLOT_BASE) Variable_GetValue(n.global ? nullptr : runs_as, n.id, ARRAY_INDEX_NO_INDEX, &v);
                text += dispatch_pair::Describe(v);
                RValue_Free(&v);
            }
            out.push_back(std::move(text));
        }
    }
};

namespace detail {

struct Run {
    Outcome* outcome = nullptr;
    // The watchdog of a plain run.
    bool watching = false;
    bool fired = false;
    uint32_t start = 0;
    uint32_t limit = 0;
    void (*pump)() = nullptr;  // the pump the watchdog stands in front of
};
inline Run& Current()
{
    static Run run;
    return run;
}

}  // namespace detail

// Keeps a report made during a run with the level it came from: the running
// code, its offset and the script levels over it. Outside a run it does nothing.
inline void Report(const char* text, bool fatal)
{
    detail::Run& run = detail::Current();
    if (run.outcome == nullptr) return;
    std::string entry = std::string(fatal ? "fatal " : "") + text;
    if (const VMExecFrame* frame = VM_CurrentFrame()) {
        entry += " @ " + std::string(VM_FrameName(frame)) + "+" + std::to_string(frame->currentOffset) + " depth " +
                 std::to_string(VM_TotalDepth(frame));
        for (const CodeLevel& level : CodeFrame_Levels())
            entry += " < " + std::string(level.name != nullptr ? level.name : "") + ":" + std::to_string(level.line);
    }
    run.outcome->reports.push_back(std::move(entry));
}

namespace detail {

// The product's pump, then the watchdog's look at the branches taken.
inline void WatchdogPump()
{
    Run& run = Current();
    if (run.fired) return;  // the run is ending: the game's own pump would take the request for a quit
    if (run.pump != nullptr) run.pump();
    if (run.watching && VM_BranchCount() - run.start > run.limit) {
        run.fired = true;
        OS_RequestTermination();
    }
}

// A stop request leaves the loop checking every instruction until a check
// sees it gone: one instruction run after the request is withdrawn settles
// that, so the next plain run starts in the plain dispatch.
inline void Settle()
{
    static VMBuffer* exit_code = [] {
        const uint32_t exit_i = (0x9Du << 24) | (uint32_t(VM_INT32) << 16);
        return VMBuffer_Create(reinterpret_cast<const uint8_t*>(&exit_i), 4, true);
    }();
    VM_ExecBuffer(exit_code, "settle", nullptr, nullptr, nullptr);
}

}  // namespace detail

// Runs `run` (which puts the world back, runs the code and fills the
// outcome's result and state) under one dispatch. A plain run is stopped
// once it has taken more than `branch_limit` branches.
inline Outcome RunOnce(const std::function<void(Outcome&)>& run, bool checked, int64_t budget, uint32_t branch_limit)
{
    Outcome outcome;
    detail::Run& state = detail::Current();
    state = detail::Run{};
    state.outcome = &outcome;
    VMHooks hooks = VM_Hooks();
    const VMHooks saved = hooks;
    state.pump = hooks.pumpMessages;
    hooks.pumpMessages = detail::WatchdogPump;
    VM_SetHooks(hooks);
    if (checked) {
        VM_SetInstructionBudget(budget);
        VM_SetStackChecks(true);
    } else {
        // Leaks show as in the checked run, without its per-instruction checks.
        VM_ClearGivenBackBlocks(true);
        state.watching = true;
        state.limit = branch_limit;
    }
    state.start = VM_BranchCount();
    run(outcome);
    outcome.branches = VM_BranchCount() - state.start;
    if (checked) {
        outcome.stopped = VM_BudgetPassed();
        VM_SetStackChecks(false);
        VM_SetInstructionBudget(0);
    } else {
        outcome.stopped = state.fired;
        VM_ClearGivenBackBlocks(false);
    }
    state.watching = false;
    if (state.fired) {
        OS_TerminationReset();
        detail::Settle();
    }
    VM_SetHooks(saved);
    state.outcome = nullptr;
    if (VM_CurrentFrame() != nullptr) {
        std::fprintf(stderr, "dispatch pair: an activation is left running after the run ended\n");
        std::abort();
    }
    Error_State().raised = false;
    return outcome;
}

enum class Verdict {
    Same,         // both dispatches left the same
    NotCompared,  // the budget ended the checked run
    Unsteady,     // runs of one dispatch differ among themselves
    Differ,       // the dispatches differ, and each repeats its own outcome
};

struct Comparison {
    Verdict verdict = Verdict::Same;
    Outcome checked, plain;
    std::string Text() const { return "checked dispatch:\n" + checked.Text() + "plain dispatch:\n" + plain.Text(); }
};

// Both dispatches over what `run` runs. `plain_after_budget` false skips the
// plain run when the budget ended the checked one (code whose end only the
// budget bounds, such as unbounded recursion, which would overflow the stack).
inline Comparison RunBoth(const std::function<void(Outcome&)>& run, int64_t budget, bool plain_after_budget)
{
    Comparison c;
    c.checked = RunOnce(run, true, budget, 0);
    if (c.checked.stopped && !plain_after_budget) {
        c.verdict = Verdict::NotCompared;
        return c;
    }
    // A plain run as long as the checked one (the pump comes every 4096
    // branches: it may take that many more before it stops).
    c.plain = RunOnce(run, false, 0, c.checked.branches);
    if (c.checked.stopped) {
        c.verdict = Verdict::NotCompared;
        return c;
    }
    if (c.plain.Same(c.checked)) return c;
    const Outcome plain_again = RunOnce(run, false, 0, c.checked.branches);
    const Outcome checked_again = RunOnce(run, true, budget, 0);
    c.verdict = plain_again.Same(c.plain) && checked_again.Same(c.checked) ? Verdict::Differ : Verdict::Unsteady;
    return c;
}

}  // namespace dispatch_pair
