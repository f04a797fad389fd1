#include "script/vm/vm.h"

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/profiling/profiler.h"
#include "core/system/code_frame.h"
#include "core/system/code_stop.h"
#include "core/system/console.h"
#include "core/values/array_element.h"
#include "core/values/fetch.h"
#include "core/values/shared_release.h"
#include "core/errors/error.h"
#include "core/maths/math_epsilon.h"
#include "core/streams/unaligned.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/code/code.h"
#include "script/variables/global_variables.h"
#include "script/code/script.h"
#include "script/code/script_host.h"
#include "script/code/source_lines.h"
#include "script/code/script_object.h"
#include "script/variables/variables.h"
#include "script/vm/vm_items.h"
#include "script/vm/vm_ops.h"
#include "script/vm/vm_plain.h"
#include "script/vm/vm_breakpoints.h"
#include "script/vm/vm_program.h"
#include "script/vm/vm_runtime.h"
#include "script/vm/vm_variables.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"

namespace {

VMHooks g_vm_hooks;
VMSettings g_settings;
VMExecFrame* g_current = nullptr;
// Branches taken before the countdown's run, and the countdown to the next
// message pump (one decrement per branch).
uint32_t g_branches = 0;
int32_t g_branch_countdown = VM_PUMP_MASK + 1;
int32_t g_activations = 0;
int64_t g_stack_bytes = 0;  // stack held by running activations
CodeFrame* g_chain = nullptr;  // the chain head byte-code games lack
VMRuntimeHooks g_runtime;
bool g_not_unwinding = false;
bool* g_unwinding = &g_not_unwinding;  // tested after instructions that may throw

// The script layer's own "Locals" object, used when the object layer has
// not installed its own; recycled through a free list.
struct PlainLocals final : CInstanceBase {
    std::vector<RValue> slots;
    std::vector<RValue*> table;  // the slots' addresses: the cell table running code reads
    PlainLocals* freeNext = nullptr;
    RValue* GetSlot(int32_t id) override
    {
        return id >= 0 && size_t(id) < slots.size() ? &slots[size_t(id)] : nullptr;
    }
    int32_t SlotCount() const override { return int32_t(slots.size()); }
    CInstanceBase* ScopeNext() const override { return nullptr; }
};
PlainLocals* g_free_locals = nullptr;

RValue unset_value()
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_UNSET;
    return v;
}

// The object layer's given-back object waiting for a call of `count`
// locals, taken with no call; null where the hooks make one. Only under a
// give-back hook: the plain give-back would not take it back.
[[gnu::always_inline]] inline CInstanceBase* take_ready_locals(int32_t count)
{
    return g_vm_hooks.disposeLocals != nullptr ? Locals_TakeReady(count) : nullptr;
}

CInstanceBase* new_locals(int32_t count)
{
    // Code without local slots gets no object: every local access fails as
    // it would on an empty one, and events and small scripts skip the cost.
    if (count <= 0 && !ObjectRuntime_IsOn()) return nullptr;
    if (CInstanceBase* const ready = take_ready_locals(count)) return ready;
    if (g_vm_hooks.newLocals != nullptr) return g_vm_hooks.newLocals(count);
    PlainLocals* locals = g_free_locals;
    if (locals != nullptr) g_free_locals = locals->freeNext;
    else locals = new PlainLocals();
    locals->slots.assign(size_t(count < 0 ? 0 : count), unset_value());
    // A recycled object whose slots stayed in place keeps its table.
    if (locals->table.size() != locals->slots.size() || (!locals->table.empty() && locals->table[0] != locals->slots.data())) {
        locals->table.resize(locals->slots.size());
        for (size_t i = 0; i < locals->slots.size(); ++i) locals->table[i] = &locals->slots[i];
    }
    locals->cells = locals->table.data();
    locals->cellCount = int32_t(locals->table.size());
    return locals;
}

__attribute__((noinline)) void dispose_plain_locals(CInstanceBase* locals)
{
    auto* plain = static_cast<PlainLocals*>(locals);
    for (RValue& v : plain->slots) RValue_Free(&v);
    plain->freeNext = g_free_locals;
    g_free_locals = plain;
}

// Out of line, so a return's give-back is a tail call with no saved registers.
inline void dispose_locals(CInstanceBase* locals)
{
    if (g_vm_hooks.disposeLocals != nullptr) g_vm_hooks.disposeLocals(locals);
    else dispose_plain_locals(locals);
}


[[noreturn]] void stack_overflow(const char* name)
{
    if (Console_Settings().headless) {
        char message[1100];
        std::snprintf(message, sizeof message, "Stack overflow detected - %s", name);
        Error_ReportRuntime(message, true);
    } else {
        // The box goes with the process: the debug output keeps the report,
        // as it keeps every other one.
        DebugConsole->Output("ERROR!!! :: Stack overflow detected - %s\n", name);
        if (g_vm_hooks.overflowBox != nullptr) g_vm_hooks.overflowBox(name, "Stack overflow...");
        else std::fprintf(stderr, "Stack overflow... %s\n", name);
    }
    Error_EndProcessNow();
}

// The top operand of the loop's inline real forms: a double, an int32 taken
// as its double, or a variable holding a Real; and its size on the stack.
inline double inline_real(uint8_t type, const uint8_t* item)
{
    return type == VM_INT32 ? double(Unaligned_Load<int32_t>(item)) : Unaligned_Load<double>(item);
}
// Whether the comparison `code` holds for the difference d = right - left of
// two Reals, by the operator rules: within the epsilon is equal.
inline bool real_order_holds(uint32_t code, double d)
{
    const double e = Math_GetEpsilon();
    switch (code) {
    case VM_CMP_LT: return d < -e;
    case VM_CMP_LE: return d <= e;
    case VM_CMP_EQ: return d >= -e && d <= e;
    case VM_CMP_NE: return !(d >= -e && d <= e);
    case VM_CMP_GE: return d >= -e;
    default: return d > e;
    }
}

inline uint32_t inline_size(uint8_t type) { return type == VM_VARIABLE ? 16 : type == VM_INT32 ? 4 : 8; }

// A local cell of the running level: the entry of the level's cell table
// when the slot is below localCount (0 without a table, so one test finds
// it), else the locals object's own answer (other_local). An entry may be
// the untouched cell, which every fast path refuses: the plain handlers make
// the member through GetSlot.

// A table entry, never null (a cell, or the untouched one).
inline RValue* table_cell(RValue* const* cells, int32_t slot)
{
    RValue* const at = cells[slot];
    if (at == nullptr) __builtin_unreachable();
    return at;
}

// A local past the table: the locals object's own (null without).
// Out of line: its ~200 in-line copies in run(), each with the compiler's
// guess of GetSlot's body, were a quarter of run()'s blocks and registers,
// and past a size (registers times blocks) GCC allocates by a simple method
// that left the frame, stack top and cell table in stack slots.
[[gnu::noinline]] RValue* other_local(const VMExecFrame* frame, int32_t slot)
{
    return frame->locals != nullptr ? frame->locals->GetSlot(slot) : nullptr;
}

// A fast form's destination that holds something to release: none, unless
// it is the untouched cell, whose member is made (Unset, light).
__attribute__((noinline)) RValue* light_destination(const VMExecFrame* frame, RValue* cell, int32_t slot)
{
    if (cell != &kUntouchedCell) return nullptr;
    // Only a table entry is the untouched cell: slot is below localCount.
    if (RValue* const kept = Object_TouchKept(frame->locals, frame->localCells, slot)) return kept;
    cell = frame->locals->TouchCell(slot);
    return cell != nullptr && !cell->IsHeavy() ? cell : nullptr;
}

// The light local the instruction after a return pops the result into (a
// plain pop.v.v), or null: a Real result can go straight there. `cells` is
// the level's cell table.
inline RValue* result_local(const VMExecFrame* frame, const VMInsn* ip, RValue* const* cells)
{
    if (ip->fast != VMOP_POPV_LOCAL) return nullptr;
    RValue* slot = uint32_t(ip->a) < uint32_t(frame->localCount) ? table_cell(cells, ip->a) : other_local(frame, ip->a);
    if (slot == nullptr) return nullptr;
    return slot->IsHeavy() ? light_destination(frame, slot, ip->a) : slot;
}

// A fast form's local the general way (the table, else the locals object):
// a Real read, or null.
inline RValue* local_real(const VMExecFrame* frame, RValue* const* cells, int32_t slot)
{
    RValue* var = uint32_t(slot) < uint32_t(frame->localCount) ? table_cell(cells, slot) : other_local(frame, slot);
    return var != nullptr && var->Kind() == VALUE_REAL ? var : nullptr;
}
// ... and its destination: a cell holding nothing to release (an untouched
// one made here, where the plain run would make it next), or null.
inline RValue* local_into(const VMExecFrame* frame, RValue* const* cells, int32_t slot)
{
    RValue* var = uint32_t(slot) < uint32_t(frame->localCount) ? table_cell(cells, slot) : other_local(frame, slot);
    if (var != nullptr && __builtin_expect(var->IsHeavy(), 0)) var = light_destination(frame, var, slot);
    return var;
}

// Whether every cell holds a Real with no flags: a Real written over one is
// its value alone (its flags and kind stay as put_real would write them).
inline uint64_t high_word(const RValue* v)
{
    uint64_t high;
    std::memcpy(&high, &v->flags, 8);
    return high;
}
template <typename... Cells>
inline bool plain_reals(const Cells*... cells)
{
    static_assert(VALUE_REAL == 0);
    return (high_word(cells) | ...) == 0;
}

// A step-and-test form's test (LOC_K_*_POP_CMP_BR: after the step, or
// where the b after it leads).
inline const VMInsn* step_test(const VMInsn* step)
{
    return reinterpret_cast<const VMInsn*>(reinterpret_cast<const uint8_t*>(step) + step->target);
}
// The counting step at `step`, right after an accumulating form at step - 6
// that read x from `x` and wrote `acc`: the step adds to that same x, its
// test (whichever comparison, after the step or at the loop's top) leads
// back to the form, and both cells hold plain Reals (the form's fallback
// path does not test the flags). 1 where the test's branch leads back, 2
// where its fall-through does, else 0.
inline int32_t counted_loop_back(const VMInsn* step, const RValue* x, const RValue* acc)
{
    const VMInsn* const form = step - 6;
    if (step->fast != VMOP_LOC_K_ADD_POP_CMP_BR || step->a != form->a || form->a == form->b || !plain_reals(x, acc)) return 0;
    const VMInsn* const test = step_test(step);
    if (test->fast != VMOP_LOC_K_CMP_BR) return 0;
    if (reinterpret_cast<const uint8_t*>(test) + test->target == reinterpret_cast<const uint8_t*>(form)) return 1;
    return test + 4 == form ? 2 : 0;
}

// counted_loop_back for an int64 counter `x` with no flags stepped by a
// whole constant (its step form's c).
inline int32_t counted_int64_back(const VMInsn* step, const RValue* x, const RValue* acc)
{
    const VMInsn* const form = step - 6;
    if (step->fast != VMOP_LOC_K_ADD_POP_CMP_BR || !step->whole || step->a != form->a || form->a == form->b ||
        high_word(x) != uint64_t(VALUE_INT64) << 32 || !plain_reals(acc))
        return 0;
    const VMInsn* const test = step_test(step);
    if (test->fast != VMOP_LOC_K_CMP_BR) return 0;
    if (reinterpret_cast<const uint8_t*>(test) + test->target == reinterpret_cast<const uint8_t*>(form)) return 1;
    return test + 4 == form ? 2 : 0;
}

// A level's names: its script entry's, or the first level's.
inline const char* level_name(const VMExecFrame* frame, const CCode* entry)
{
    if (entry == nullptr) return frame->first.name;
    return entry->name != nullptr ? entry->name : "";
}
inline const VMBuffer* level_lines(const VMExecFrame* frame, const CCode* entry)
{
    return entry == nullptr ? frame->first.lineTable : entry->lineTable;
}
inline const char* level_source(const VMExecFrame* frame, const CCode* entry)
{
    if (entry == nullptr) return frame->first.sourceText;
    return entry->sourceText != nullptr ? entry->sourceText : "";
}

// A level without locals or try statements: the frame's fields from tries
// to the block's end hold zeros (two wide stores).
constexpr size_t kLevelExtras = offsetof(VMExecFrame, arguments) - offsetof(VMExecFrame, tries);
static_assert(kLevelExtras == 32, "tries, the locals' table, object and count, localsGiven");
[[gnu::always_inline]] inline void clear_level_extras(VMExecFrame* frame)
{
    std::memset(&frame->tries, 0, kLevelExtras);
}

// The running level's locals object becomes `locals`.
inline void set_locals(VMExecFrame* frame, CInstanceBase* locals)
{
    // No table (a count of 0) leaves every local to the object's GetSlot.
    frame->locals = locals;
    frame->localCells = nullptr;
    frame->localCount = 0;
    if (locals == nullptr) return;
    const int32_t count = locals->cellCount;
    if (count <= 0) return;
    frame->localCells = locals->cells;
    frame->localCount = count;
}

// A resolved call's new locals object where no ready one served (a
// recursion going deeper): the hook's object straight away, as new_locals
// would come to it once the ready one has failed again (the count is above
// 0, the runtime off). Out of line, so the dispatch keeps its registers.
__attribute__((noinline)) void set_call_locals(VMExecFrame* frame, int32_t count)
{
    set_locals(frame, g_vm_hooks.newLocals != nullptr ? g_vm_hooks.newLocals(count) : new_locals(count));
}

// add, sub or mul of reals by an operator's opcode.
inline double real_op(int32_t opcode, double a, double b) { return opcode == OP_ADD ? a + b : opcode == OP_SUB ? a - b : a * b; }

// A Real written as a 16-byte item or slot.
inline void put_real(void* at, double d)
{
    const RValue v = RValue_MakeReal(d);
    std::memcpy(at, &v, 16);
}

// The Real a built-in's field of self reads as (BuiltinField).
inline double field_real(const CInstance* self, const BuiltinField& field)
{
    const auto* at = reinterpret_cast<const uint8_t*>(self) + field.offset;
    return field.type == BuiltinFieldType::Float ? double(Unaligned_Load<float>(at)) : double(Unaligned_Load<int32_t>(at));
}

// A Real (the item at `item`) written into built-in `id` of an instance
// by what its setter does with a Real (BuiltinField): stored into the
// field, or handed to the setter's Real form. False, nothing written, for
// any other value, target (none, a plain object) or built-in: the setter
// takes the value.
[[gnu::always_inline]] inline bool write_builtin_real(VMExecFrame* frame, const VMInsn* ip, CInstance* target, int32_t id,
                                                      const uint8_t* item)
{
    const BuiltinField& field = Variable_BuiltinField(id);
    if ((!field.stores && field.setReal == nullptr) || (Unaligned_Load<uint32_t>(item + 12) & KIND_MASK) != VALUE_REAL ||
        Instance_Checked(target) == nullptr)
        return false;
    const double value = Unaligned_Load<double>(item);
    if (field.stores) {
        Unaligned_Store<float>(reinterpret_cast<uint8_t*>(target) + field.offset, float(value));
    } else {
        frame->currentOffset = ip->offset;
        field.setReal(target, value);
    }
    return true;
}

// Whether a compare-and-branch form's branch is taken for a difference of
// reals against the epsilon, as the comparison operators take it: the
// form's mask holds a bit for each outcome, 0 equal, 1 less, 2 greater, 3
// both (a negative epsilon), 4 unordered (a NaN difference or epsilon: only
// != holds).
inline bool real_taken(int32_t mask, double d, double e)
{
    const int32_t outcome = int32_t(d < -e) | int32_t(d > e) << 1;
    // Neither holds when equal, or when d or e is a NaN.
    if (__builtin_expect(outcome == 0, 0)) return mask & (__builtin_isunordered(d, e) ? 16 : 1);
    return (mask >> outcome) & 1;
}

// real_taken for bt after < (mask 2 | 8) of `value` against the constant
// `k`: taken exactly when "less" holds (alone, or with "greater" under a
// negative epsilon). k - value is the negated difference to the last bit,
// and the compare fails on a NaN as "less" does.
inline bool less_taken(double value, double k, double e) { return k - value > e; }
constexpr int32_t kLessTaken = 2 | 8;
// A compare-and-branch form's test of `value` against its constant `k`
// under the branch mask: the commonest mask (a loop counting up) one
// compare, every other the mask's lookup.
// ... and "greater" alone (a loop counting down) the same way.
constexpr int32_t kGreaterTaken = 4 | 8;
inline bool branch_taken(int32_t mask, double value, double k, double e)
{
    if (__builtin_expect(mask == kLessTaken, 1)) return less_taken(value, k, e);
    if (mask == (31 & ~kLessTaken)) return !less_taken(value, k, e);  // bf after <
    if (mask == kGreaterTaken) return value - k > e;
    if (mask == (31 & ~kGreaterTaken)) return !(value - k > e);  // bf after >
    // Equal alone (bt after ==, bf after !=), and its complement: the
    // difference within the epsilon, false on a NaN or a negative epsilon
    // as real_taken has it.
    const double d = value - k;
    if (mask == 1) return std::fabs(d) <= e;
    if (mask == 30) return !(std::fabs(d) <= e);
    return real_taken(mask, d, e);
}

// A variable's value as a numeric comparison takes it (the operator rules
// compare every number kind as a double): false for other kinds.
inline bool compared_number(const RValue* v, double* out)
{
    if (__builtin_expect(v->Kind() == VALUE_REAL, 1)) {
        *out = v->val;
        return true;
    }
    switch (v->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: *out = v->val; return true;
    case VALUE_INT32: *out = double(v->v32); return true;
    case VALUE_INT64: *out = double(v->v64); return true;
    default: return false;
    }
}

// An int64 written as the operator rules leave one.
inline void put_int64(void* at, int64_t n)
{
    RValue v;
    v.v64 = n;
    v.flags = 0;
    v.kind = VALUE_INT64;
    std::memcpy(at, &v, 16);
}

// A Real or a moved reference written as a copy of it would be: the owner
// tag is the copy's own.
inline void put_copied(void* at, const RValue& v)
{
    // Two words, as VM_MoveItem16 moves them; the high one is flags and kind.
    uint64_t low, high;
    std::memcpy(&low, &v, 8);
    std::memcpy(&high, &v.flags, 8);
    __asm__("" : "+r"(low), "+r"(high));
    high &= ~uint64_t{FLAG_OWNER_TAG_MASK};
    std::memcpy(at, &low, 8);
    std::memcpy(static_cast<uint8_t*>(at) + 8, &high, 8);
}

// The value item at `item` (a Real, or a string whose reference moves in)
// stored into a variable's cell that holds nothing to release, as a
// whole-variable write leaves it: the value's bits but the owner tag, and
// the cell's attribute bits (an Unset cell's become the full set).
inline void put_variable(RValue* cell, const uint8_t* item)
{
    uint64_t low, high;
    std::memcpy(&low, item, 8);
    std::memcpy(&high, item + 8, 8);
    __asm__("" : "+r"(low), "+r"(high));
    high = (high & ~uint64_t{FLAG_OWNER_TAG_MASK | ATTRIBUTE_MASK}) | RValue_AttributesAfterWrite(*cell);
    std::memcpy(cell, &low, 8);
    std::memcpy(&cell->flags, &high, 8);
}

// A Real stored into a variable's cell that holds nothing to release, as a
// whole-variable write of an operator's result leaves it.
inline void put_variable_real(RValue* cell, double d)
{
    RValue value = RValue_MakeReal(d);
    value.flags = RValue_AttributesAfterWrite(*cell);
    VM_MoveItem16(cell, &value);
}

// push.v of an instance's own variable `slot` holding a Real, read as the
// plain path reads it; false where that path must answer.
[[gnu::always_inline]] inline bool push_instance_real(CInstance* instance, int32_t slot, uint8_t* at)
{
    const RValue* cell = Variable_InstanceSlot(instance, slot);
    if (cell == nullptr || cell->Kind() != VALUE_REAL) return false;
    put_copied(at, *cell);
    return true;
}

// pop.v.v of the item at `item` into an instance's own variable `slot`: a
// Real or a string over a cell holding no array or pointer; the stack's
// reference moves in, the cell's old string is released. False where the
// plain path must do it.
[[gnu::always_inline]] inline bool pop_instance_variable(CInstance* instance, int32_t slot, const uint8_t* item)
{
    RValue* cell = Variable_InstanceSlot(instance, slot);
    const uint32_t kind = Unaligned_Load<uint32_t>(item + 12) & KIND_MASK;
    if (cell == nullptr || kind > VALUE_STRING) return false;
    if (cell->IsHeavy()) {
        if (cell->Kind() != VALUE_STRING) return false;
        RValue_Free(cell);
    }
    put_variable(cell, item);
    return true;
}

// The record a text push leaves, on its first run (or while its text is
// missing): a data file's text is made once and kept by the instruction,
// which holds a reference of its own, so no holder ever frees or grows it
// (a joined text alone grows in place, and only with two holders). The
// debugger's names may change, so those are made at every push.
[[gnu::noinline]] RValueString* make_literal(const VMInsn* ip)
{
    if (ip->slot != 0) {
        const char* name = VM_WatchName(ip->k.u);
        return name != nullptr ? new RValueString(name) : nullptr;
    }
    const char* text = g_vm_hooks.dataString != nullptr ? g_vm_hooks.dataString(ip->k.u) : nullptr;
    RValueString* record = text != nullptr ? new RValueString(text) : nullptr;
    if (record == nullptr) return nullptr;
    ++record->refCount;
    const_cast<VMInsn*>(ip)->literal = record;
    return record;
}

// A switch's chain of equal tests of its number against whole constants
// looked up at once (its head's table): the case's target, or the
// instruction past the chain, the branches counted as the tests would run.
// Each test as DUP_K_CMP_BR's: equal within the epsilon.
[[gnu::noinline]] const VMInsn* number_case_taken(const VMInsn* head, double value, double epsilon)
{
    const VMNumberCases* const table = head->numbers;
    int32_t hit = table->count;
    if (epsilon >= 0 && epsilon <= VM_NUMBER_CASES_EPSILON) {
        // Only the nearest whole number can be within the epsilon, and
        // only its first test passes before the others.
        const double at = value - table->lo + 0.5;
        if (at >= 0 && at < double(table->size)) {
            const int32_t first = table->First()[int32_t(at)];
            if (first != 0xFF && std::fabs(value - table->constants[first]) <= epsilon) hit = first;
        }
    } else {
        for (int32_t t = 0; t < table->count; ++t) {
            if (std::fabs(value - table->constants[t]) <= epsilon) {
                hit = t;
                break;
            }
        }
    }
    if (hit == table->count) {
        g_branch_countdown -= hit;
        return head + 4 * hit;
    }
    g_branch_countdown -= hit + 1;
    const VMInsn* const test = head + 4 * hit;
    return reinterpret_cast<const VMInsn*>(reinterpret_cast<const uint8_t*>(test) + test->target);
}

// A text table's case found by letters (a text made apart from the
// literals), from the first slot whose key matches on.
[[gnu::noinline]] const VMTextCase* text_case_by_letters(const VMTextCases* table, const RValueString* text, uint32_t key, uint32_t at)
{
    return VM_FindTextCase(table, text, key, at);
}

// The probe by record first: a text stored from one of the code entry's
// literals is that literal's record, and this path saves no registers.
// Letters are compared out of line, only where a slot's key matches and
// the lengths allow it (a longer text ends where the literal does only by
// a zero byte there): texts that begin alike ("wall", "water") pass by.
[[gnu::always_inline]] inline const VMTextCase* text_case_of(const VMTextCases* table, const RValueString* text)
{
    const uint32_t key = VM_TextKey(text != nullptr ? text->text : nullptr);
    for (uint32_t at = VM_TextKeySlot(key, table->mask);; at = (at + 1) & table->mask) {
        const VMTextCase* const slot = &table->slots[at];
        if (slot->literal == nullptr) return nullptr;
        if (slot->literal == text) return slot;
        if (slot->key != key) continue;
        const int32_t length = slot->literal->length;
        if (text == nullptr || text->length == length || (text->length > length && text->text[length] == '\0'))
            return text_case_by_letters(table, text, key, at);
    }
}

// A switch's chain of equal text tests looked up at once (its head's
// table): the case's target, or the instruction past the chain, the
// branches counted as the tests would run. Out of line, so the dispatch
// loop's registers stay as they are.
[[gnu::noinline]] const VMInsn* text_case_taken(const VMInsn* head, const RValueString* text)
{
    if (const VMTextCase* const hit = text_case_of(head->cases, text); hit != nullptr) {
        g_branch_countdown -= hit->index + 1;
        const VMInsn* const test = head + 4 * hit->index;
        return reinterpret_cast<const VMInsn*>(reinterpret_cast<const uint8_t*>(test) + test->target);
    }
    g_branch_countdown -= head->counter;
    return head + 4 * head->counter;
}

// A local's chain of text tests (an if/else-if or a || chain, its last
// test maybe ending in a b) looked up at once in the table its head's set
// keeps: where the first test the text equals goes on equal, or where the
// last goes on other, the branches counted as the tests would run. Out of
// line for the dispatch's registers.
[[gnu::noinline]] const VMInsn* text_chain_taken(const VMInsn* head, const RValueString* text)
{
    const VMTextCases* const table = head[2].cases;
    const VMTextCase* const hit = text_case_of(table, text);
    if (hit == nullptr) {
        g_branch_countdown -= head->counter;
        return reinterpret_cast<const VMInsn*>(reinterpret_cast<const uint8_t*>(head) + table->miss);
    }
    const VMInsn* const test = head + (hit->index & ((1 << VM_TEXT_CHAIN_SHIFT) - 1));
    if (test->fast == VMOP_LOC_S_CMP_B) {
        // A || chain's last: its branches on the way, then where its bt/bf goes.
        g_branch_countdown -= (hit->index >> VM_TEXT_CHAIN_SHIFT) + ((test->c >> 1) & 15);
        return (test->b & 1) != 0 ? reinterpret_cast<const VMInsn*>(reinterpret_cast<const uint8_t*>(test) + test->target) : test + (test->c >> 5) + 1;
    }
    g_branch_countdown -= (hit->index >> VM_TEXT_CHAIN_SHIFT) + 1;
    return test->b == 1 ? reinterpret_cast<const VMInsn*>(reinterpret_cast<const uint8_t*>(test) + test->target) : test + 4;
}

// Variable_InstanceOfId's answer for `id`, the id table's part remembered
// by the variable form `ip` (found for id b while the table's count of
// changes stays at c): a look-up once per change, not per access.
[[gnu::always_inline]] inline CInstance* instance_of_id(const VMInsn* ip, int32_t id)
{
    VMInsn* const in = const_cast<VMInsn*>(ip);
    const uint32_t changes = Script_InstanceIdChanges;
    if (in->b != id || uint32_t(in->c) != changes) {
        in->found = Variable_FindInstance(id);
        in->b = id;
        in->c = int32_t(changes == SCRIPT_ID_CHANGES_SPENT ? 0 : changes);
    }
    return Variable_InstanceExists(in->found) ? in->found : nullptr;
}

// The one instance a scope names where the plain path reads (`read`) or
// writes that one alone: self, other, a live instance's id, and for a read
// the first live instance of an object's own list. Null for every other
// scope (all, global, an object's instances written, one found only in a
// queue), which the plain path takes, as it reports one that names none.
[[gnu::always_inline]] inline CInstance* scope_target(VMExecFrame* frame, const VMInsn* ip, int32_t scope, bool read)
{
    if (scope >= INSTANCE_ID_BASE) return instance_of_id(ip, scope);
    if (scope >= 0) return read ? Variable_FirstOfObject(scope) : nullptr;
    if (scope == VARIABLE_SCOPE_SELF) return frame->self;
    return scope == -2 ? frame->other : nullptr;
}

// push.v of the variable of `target` the form `ip` names (its slot a, or
// where a is negative its built-in -1 - a that is one field of it) to `at`;
// false where the plain path must read it.
[[gnu::always_inline]] inline bool push_target_variable(VMExecFrame* frame, const VMInsn* ip, CInstance* target, uint8_t* at)
{
    if (target == nullptr) return false;
    if (ip->a >= 0) return push_instance_real(target, ip->a, at);
    const BuiltinField& field = Variable_BuiltinField(-1 - ip->a);
    if (field.type == BuiltinFieldType::None || Instance_Checked(target) == nullptr) return false;
    frame->currentOffset = ip->offset;
    put_real(at, field_real(target, field));
    return true;
}

// div, rem or mod (opcode) of the Real a by the top operand of `type` (a
// double, an int32, a variable holding a Real), as the operator rules take
// them; false where they report a division by zero.
inline bool real_divide(int32_t opcode, uint8_t type, const uint8_t* item, double a, double* r)
{
    if (opcode == OP_DIV) {
        *r = a / inline_real(type, item);
        return true;
    }
    int64_t divisor;
    if (type == VM_INT32) {
        divisor = Unaligned_Load<int32_t>(item);
        if (divisor == 0) return false;
        if (opcode == OP_MOD) {
            *r = VM_WholeFmod(a, double(divisor));
            return true;
        }
    } else {
        const double b = Unaligned_Load<double>(item);
        if (opcode == OP_MOD) {
            if (std::fabs(b) < 1e-10) return false;
            *r = VM_WholeFmod(a, b);
            return true;
        }
        // rem truncates both: a divisor below 1 in size divides by zero.
        if (VM_DoubleToInt32(std::fabs(b)) == 0) return false;
        divisor = VM_DoubleToInt64(b);
    }
    *r = double(VM_Quot64(VM_DoubleToInt64(a), divisor));
    return true;
}

// rem or mod (opcode) of two whole numbers inside int32 (counters, ids,
// indexes and their divisors) by the integer operators, as real_divide
// gives them; false for div, other numbers, a zero divisor and the int32
// minimum (whose quotient by -1 overflows), which real_divide takes.
[[gnu::noinline]] bool whole_divide(int32_t opcode, double a, double b, double* r)
{
    const int32_t x = VM_DoubleToInt32(a), y = VM_DoubleToInt32(b);
    if (opcode == OP_DIV || double(x) != a || double(y) != b || y == 0 || x == INT32_MIN) return false;
    if (opcode == OP_MOD) {
        const int32_t m = x % y;
        *r = m != 0 ? double(m) : std::copysign(0.0, a);  // fmod's zero keeps the dividend's sign
    } else {
        *r = double(x / y);
    }
    return true;
}

// div, rem or mod (opcode) of the Real a by a constant k that divides
// (the fusing has refused a rem or mod by anything but a whole number from
// 1 to 2^53 in size), as real_divide takes them.
inline double divide_by_constant(int32_t opcode, double a, double k)
{
    // (A divisor of div may be any number: only rem and mod make it whole.)
    if (opcode == OP_MOD) return VM_WholeFmodBy(a, k);
    if (opcode == OP_DIV) return a / k;
    return VM_WholeQuotBy(a, k);
}

// and, or, xor, shl or shr (opcode) of two int32; shr logical clears the sign.
inline int32_t int_bits(int32_t opcode, bool logical, int32_t a, int32_t b)
{
    switch (opcode) {
    case OP_AND: return a & b;
    case OP_OR: return a | b;
    case OP_XOR: return a ^ b;
    case OP_SHL: return int32_t(uint32_t(a) << (uint32_t(b) & 31));
    default: {
        const int32_t v = a >> (uint32_t(b) & 31);
        return logical ? int32_t(uint32_t(v) & 0x7FFFFFFFu) : v;
    }
    }
}

// The index a local `slot` makes (conv.v.i of a Real); false where it holds
// no Real.
[[gnu::always_inline]] inline bool local_index(const VMExecFrame* frame, RValue* const* cells, int32_t slot, int32_t* index)
{
    const RValue* at = uint32_t(slot) < uint32_t(frame->localCount) ? table_cell(cells, slot) : other_local(frame, slot);
    if (at == nullptr || at->Kind() != VALUE_REAL) return false;
    *index = VM_DoubleToInt32(at->val);
    return true;
}

// The index local a stepped by the constant kf (opcode c) makes, as the
// operator and conv.v.i make it of a Real; false where it holds no Real.
[[gnu::always_inline]] inline bool local_step_index(const VMExecFrame* frame, RValue* const* cells, const VMInsn* ip, int32_t* index)
{
    const RValue* at = uint32_t(ip->a) < uint32_t(frame->localCount) ? table_cell(cells, ip->a) : other_local(frame, ip->a);
    if (at == nullptr || at->Kind() != VALUE_REAL) return false;
    *index = VM_DoubleToInt32(real_op(ip->c, at->val, ip->kf));
    return true;
}

// The index a row and column form at ip makes of its two locals (row a,
// column c; the multiplier the push.i after the row's conversion at `run`,
// the index's first instruction, holds), wrapping as mul.i.i and add.i.i
// do; false where either local holds no Real.
[[gnu::always_inline]] inline bool row_column_index(const VMExecFrame* frame, RValue* const* cells, const VMInsn* ip,
                                                    const VMInsn* run, int32_t* index)
{
    const RValue* row = uint32_t(ip->a) < uint32_t(frame->localCount) ? table_cell(cells, ip->a) : other_local(frame, ip->a);
    const RValue* column = uint32_t(ip->c) < uint32_t(frame->localCount) ? table_cell(cells, ip->c) : other_local(frame, ip->c);
    static_assert(VALUE_REAL == 0);
    if (row == nullptr || column == nullptr || ((row->kind | column->kind) & KIND_MASK) != VALUE_REAL) return false;
    *index = int32_t(uint32_t(VM_DoubleToInt32(row->val)) * uint32_t(run[2].k.i) + uint32_t(VM_DoubleToInt32(column->val)));
    return true;
}

// The index an element form's locals make where each lies in the table and
// holds, as the local `value` the form also reads, a Real with no flags (one
// test of them all); false otherwise. One index local a, or row a and column
// c as row_column_index takes them.
[[gnu::always_inline]] inline bool table_index(RValue* const* cells, const VMInsn* ip, const RValue* value, int32_t* index)
{
    const RValue* at = table_cell(cells, ip->a);
    if (!plain_reals(value, at)) return false;
    *index = VM_DoubleToInt32(at->val);
    return true;
}
[[gnu::always_inline]] inline bool table_row_column_index(RValue* const* cells, const VMInsn* ip, const VMInsn* run,
                                                          const RValue* value, int32_t* index)
{
    const RValue* row = table_cell(cells, ip->a);
    const RValue* column = table_cell(cells, ip->c);
    if (!plain_reals(value, row, column)) return false;
    *index = int32_t(uint32_t(VM_DoubleToInt32(row->val)) * uint32_t(run[2].k.i) + uint32_t(VM_DoubleToInt32(column->val)));
    return true;
}

// The Real a pure argument expression of the shape `pattern` gives over its
// arguments (as many as it needs), by its code worked out ahead: the
// VMOP_ARGS_EXPR_RET head's at `body`, or where `straight`, the flattened
// code of the straight-line body whose program `body` begins (constants in
// the kf of the pushes of `body` it names). False when one it reads holds no
// Real. The shape fixes every register, so they stay out of memory;
// `arguments_only`: no operand is a constant.
template <uint32_t pattern, bool arguments_only, bool straight>
bool pure_shaped(const VMInsn* body, const RValue* arguments, double* out)
{
    static constexpr VMPureShape shape = VM_PureShape(pattern);
    const VMPureCode& code = straight ? (reinterpret_cast<const VMProgram*>(body) - 1)->straight.tree : body->pure;
    double r[VM_PURE_LEAVES];
    uint32_t kinds = 0;
#pragma GCC unroll 8
    for (int32_t j = 0; j < shape.leaves; ++j) {
        const uint32_t leaf = code.leaves[j];
        if (!arguments_only && (leaf & VM_PURE_CONSTANT)) {
            r[j] = body[leaf & ~uint32_t{VM_PURE_CONSTANT}].kf;
        } else {
            kinds |= arguments[leaf].kind;
            r[j] = arguments[leaf].val;
        }
    }
    // Reals are kind 0: one test for them all.
    if ((kinds & KIND_MASK) != 0) return false;
#pragma GCC unroll 8
    for (int32_t k = 0; k < shape.leaves - 1; ++k) {
        const double a = r[shape.left[k]], b = r[shape.right[k]];
        r[shape.left[k]] = code.ops[k] == 0 ? a + b : code.ops[k] == 1 ? a - b : a * b;
    }
    *out = r[0];
    return true;
}
// The Real a straight-line body (VMProgram::straight of the program whose
// instructions begin at `body`) returns over its arguments (as many as it
// needs), its locals kept in registers; false when an argument it reads
// holds no Real.
bool straight_line(const VMInsn* body, const RValue* arguments, double* out)
{
    const VMStraightCode& code = (reinterpret_cast<const VMProgram*>(body) - 1)->straight;
    double r[VM_STRAIGHT_REGISTERS];
    uint32_t kinds = 0;
    const int32_t loads = code.loads;
    // The loads unrolled, last first (each its own register): no loop.
    static_assert(VM_STRAIGHT_ARGUMENTS == 8);
#define VM_STRAIGHT_LOAD(j)                                  \
    case (j) + 1: {                                          \
        const RValue& argument = arguments[code.load[(j)]]; \
        kinds |= argument.kind;                              \
        r[(j)] = argument.val;                               \
    }                                                        \
        [[fallthrough]];
    switch (loads) {
        VM_STRAIGHT_LOAD(7)
        VM_STRAIGHT_LOAD(6)
        VM_STRAIGHT_LOAD(5)
        VM_STRAIGHT_LOAD(4)
        VM_STRAIGHT_LOAD(3)
        VM_STRAIGHT_LOAD(2)
        VM_STRAIGHT_LOAD(1)
        VM_STRAIGHT_LOAD(0)
    default: break;
    }
#undef VM_STRAIGHT_LOAD
    // Reals are kind 0: one test for them all.
    if ((kinds & KIND_MASK) != 0) return false;
    double* const constants = r + loads;
    for (int32_t j = 0; j < code.constants; ++j) constants[j] = code.constant[j];
    double* const results = constants + code.constants;
    for (int32_t s = 0; s < code.steps; ++s) {
        const VMStraightStep step = code.step[s];
        const double a = r[step.left], b = r[step.right];
        results[s] = step.op == 0 ? a + b : step.op == 1 ? a - b : a * b;
    }
    *out = r[code.result];
    return true;
}

// By VMPureCode::shape: each shape with constants, then without; a head's
// code (kPureShaped) or a straight-line body's (kStraightShaped).
using PureShaped = bool (*)(const VMInsn*, const RValue*, double*);
template <bool straight, size_t... index>
constexpr auto pure_table(std::index_sequence<index...>)
{
    return std::array<PureShaped, sizeof...(index)>{&pure_shaped<kVMPureShapes.patterns[index / 2], index % 2 != 0, straight>...};
}
constexpr auto kPureShaped = pure_table<false>(std::make_index_sequence<2 * size_t(kVMPureShapes.count)>{});
static_assert(kPureShaped.size() == 2 * size_t(kVMPureShapes.count));
// By VMStraightCode::way: the shapes, then the register by register way.
template <size_t... index>
constexpr auto straight_table(std::index_sequence<index...>)
{
    return std::array<PureShaped, sizeof...(index) + 1>{&pure_shaped<kVMPureShapes.patterns[index / 2], index % 2 != 0, true>...,
                                                         &straight_line};
}
constexpr auto kStraightWays = straight_table(std::make_index_sequence<VM_STRAIGHT_BY_REGISTERS>{});
static_assert(kStraightWays.size() == VM_STRAIGHT_BY_REGISTERS + 1);

[[gnu::always_inline]] inline bool pure_expression(const VMInsn* body, const RValue* arguments, int32_t n, double* out)
{
    if (n < body->pure.argumentsNeeded) return false;
    return kPureShaped[body->pure.shape](body, arguments, out);
}

// add.v.v of two variables holding texts (the right one on top at sp): the
// joined text replaces both, their references released; answers where it
// lies. Null, with nothing done, for other kinds and a join too long.
inline uint8_t* join_items(uint8_t* sp)
{
    RValue right, left;
    std::memcpy(&right, sp, 16);
    std::memcpy(&left, sp + 16, 16);
    if (right.Kind() != VALUE_STRING || left.Kind() != VALUE_STRING) return nullptr;
    const RValueString* a = left.pString;
    const RValueString* b = right.pString;
    const int32_t a_length = a != nullptr && a->text != nullptr ? a->length : 0;
    const int32_t b_length = b != nullptr && b->text != nullptr ? b->length : 0;
    if (int64_t(a_length) + b_length > SIZE_MAX_TEXT_BYTES) return nullptr;
    RValueString* joined = RValueString::Join(a != nullptr ? a->text : nullptr, a_length, b != nullptr ? b->text : nullptr, b_length);
    if (joined == nullptr) return nullptr;
    RValueString_ReleaseRef(left.pString);
    RValueString_ReleaseRef(right.pString);
    RValue v;
    v.pString = joined;
    v.flags = 0;
    v.kind = VALUE_STRING;
    std::memcpy(sp + 16, &v, 16);
    return sp + 16;
}

// The two texts on top (the right one at sp) join within a text's length.
inline bool join_fits(const uint8_t* sp)
{
    const RValueString* const a = Unaligned_Load<RValueString*>(sp + 16);
    const RValueString* const b = Unaligned_Load<RValueString*>(sp);
    const int64_t a_length = a != nullptr && a->text != nullptr ? a->length : 0;
    const int64_t b_length = b != nullptr && b->text != nullptr ? b->length : 0;
    return a_length + b_length <= SIZE_MAX_TEXT_BYTES;
}

// join_into's new record: replaces the cell's text (or light value) with
// the two texts joined, the items' references released.
__attribute__((noinline)) bool join_into_new(RValue* into, const uint8_t* sp)
{
    RValueString* const a = Unaligned_Load<RValueString*>(sp + 16);
    RValueString* const b = Unaligned_Load<RValueString*>(sp);
    if ((into->Kind() != VALUE_STRING && into->IsHeavy()) || !join_fits(sp)) return false;
    const int32_t a_length = a != nullptr && a->text != nullptr ? a->length : 0;
    const int32_t b_length = b != nullptr && b->text != nullptr ? b->length : 0;
    RValueString* joined = RValueString::Join(a != nullptr ? a->text : nullptr, a_length, b != nullptr ? b->text : nullptr, b_length);
    if (joined == nullptr) return false;
    RValueString_ReleaseRef(a);
    RValueString_ReleaseRef(b);
    if (into->Kind() == VALUE_STRING) RValueString_ReleaseRef(into->pString);
    RValue v;
    v.pString = joined;
    v.flags = 0;
    v.kind = VALUE_STRING;
    std::memcpy(into, &v, 16);
    return true;
}

// add.v.v of two texts (the right one on top at sp) and pop.v.v of the sum
// into the local cell `into`, as the two instructions leave it. When the
// left text is the cell's own and nobody else holds it (the cell and the
// left item are its two references), the right one is appended in its
// block; else a new record replaces the cell's text. False, with nothing
// done, when the cell holds something else to release or the join is too
// long.
[[gnu::always_inline]] inline bool join_into(RValue* into, uint8_t* sp)
{
    RValueString* const a = Unaligned_Load<RValueString*>(sp + 16);
    RValueString* const b = Unaligned_Load<RValueString*>(sp);
    if (into->Kind() != VALUE_STRING || into->pString != a || a == nullptr || a->refCount != 2) return join_into_new(into, sp);
    const bool appended = b == nullptr || b->text == nullptr ? a->AppendInPlace(nullptr, 0) : a->AppendInPlace(b->text, b->length);
    if (!appended) return join_into_new(into, sp);
    --a->refCount;  // the left item's
    if (b != nullptr) b->Release();
    // The flags and kind word a pop of the sum leaves.
    into->flags = 0;
    into->kind = VALUE_STRING;
    return true;
}

// join_into for the local `slot` of the running level (`cells` its table),
// when the two items are texts. One past the table is found (made) only
// once the join is known to be made, as the pop would find it. Apart from
// the loop, whose registers its work would crowd.
__attribute__((noinline)) bool join_into_local(const VMExecFrame* frame, RValue* const* cells, int32_t slot, uint8_t* sp)
{
    if ((Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_STRING ||
        (Unaligned_Load<uint32_t>(sp + 28) & KIND_MASK) != VALUE_STRING)
        return false;
    RValue* cell;
    if (__builtin_expect(uint32_t(slot) < uint32_t(frame->localCount), 1)) {
        cell = table_cell(cells, slot);
    } else if (!join_fits(sp) || (cell = other_local(frame, slot)) == nullptr) {
        return false;
    }
    return join_into(cell, sp);
}

// The kinds an element store takes inline: numbers and strings.
inline bool storable_kind(uint32_t kind)
{
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL || kind == VALUE_STRING;
}

// Stores the stack item (a storable kind) into an element as the full write
// does, the item's string reference moving in; false, with nothing done,
// when the element holds what only the full write releases. A fresh element
// (ArrayElement_ForWrite) holds nothing.
inline bool store_element(RValue* element, bool fresh, const uint8_t* item)
{
    if (!fresh && element->IsHeavy()) {
        if (element->Kind() != VALUE_STRING) return false;
        RValueString_ReleaseRef(element->pString);
    }
    RValue v;
    std::memcpy(&v, item, 16);
    v.flags &= ~(FLAG_OWNER_TAG_MASK | FLAG_OWNED_PTR);
    if (v.Kind() == VALUE_INT32) v.v64 = uint32_t(v.v32);
    *element = v;
    return true;
}

// push.v of an element of a variable's cell at the index item `index` to
// `at`, as the plain read copies it; false where that read must answer.
[[gnu::always_inline]] inline bool push_cell_element(const RValue* cell, const uint8_t* index, uint8_t* at)
{
    const RValue* element = cell != nullptr ? ArrayElement_ForRead(*cell, Unaligned_Load<int32_t>(index)) : nullptr;
    return element != nullptr && VM_PushCopy(at, *element);
}

// pop.v.v of the item at `item` into an element of a variable's cell at the
// index item `index`; false, with nothing done, where the plain write must
// do it.
[[gnu::always_inline]] inline bool pop_cell_element(RValue* cell, const uint8_t* index, const uint8_t* item)
{
    if (cell == nullptr || !storable_kind(Unaligned_Load<uint32_t>(item + 12) & KIND_MASK)) return false;
    bool fresh;
    RValue* element = ArrayElement_ForWrite(*cell, Unaligned_Load<int32_t>(index), &fresh);
    return element != nullptr && store_element(element, fresh, item);
}

// store_element of a Real in a local: its bits and flags but the owner's.
inline bool store_real_element(RValue* element, bool fresh, const RValue& real)
{
    if (!fresh && element->IsHeavy()) {
        if (element->Kind() != VALUE_STRING) return false;
        RValueString_ReleaseRef(element->pString);
    }
    uint64_t low, high;
    std::memcpy(&low, &real, 8);
    std::memcpy(&high, &real.flags, 8);
    high &= ~uint64_t{FLAG_OWNER_TAG_MASK | FLAG_OWNED_PTR};
    std::memcpy(element, &low, 8);
    std::memcpy(&element->flags, &high, 8);
    return true;
}

// A copy of a variable slot as a 16-byte item, as the whole-variable read
// makes it: inline where VM_PushCopy can; an array the variable holds
// unowned is claimed by the variable, not by the item.
inline void push_copy(uint8_t* at, const RValue& slot)
{
    if (VM_PushCopy(at, slot)) return;
    if (slot.Kind() == VALUE_ARRAY && slot.pArray != nullptr)
        RValueArray_ClaimIfUnowned(slot.pArray, const_cast<RValue*>(&slot));
    RValue copy;
    copy.v64 = 0;
    copy.CopyFrom(slot);
    std::memcpy(at, &copy, 16);
}

// The script host's argument state, reached once: every call and return
// sets it.
ArgumentState* const g_argument_state = &Script_Arguments();

// The activation's running level gives the current arguments everywhere
// (its calls and returns move them along).
void use_arguments(const VMExecFrame* frame)
{
    g_argument_state->values = frame->arguments;
    g_argument_state->count = frame->argumentCount;
    g_argument_state->live = &frame->argumentSource;
}

// The buffer's program; prepared on its first run.
const VMProgram* program_of(VMBuffer* buffer)
{
    return buffer->handlers != nullptr ? static_cast<const VMProgram*>(buffer->handlers) : VM_Prepare(buffer);
}

// Makes `needed` bytes of room below sp (doubling the block so deep
// recursion copies little); past the stack limit this is the overflow.
__attribute__((noinline)) void grow_room(VMExecFrame* frame, uint8_t*& sp, int64_t needed)
{
    const int32_t old_size = frame->stack.size;
    uint8_t* const old_base = frame->stack.base;
    const int64_t frame_at = old_base - frame->framePointer;
    const int64_t arguments_at = old_base - reinterpret_cast<uint8_t*>(frame->arguments);
    const int64_t want = needed + VM_STACK_MIN_ROOM > old_size ? needed + VM_STACK_MIN_ROOM : old_size;
    uint8_t* moved = VM_GrowStack(sp, frame->stack, want);
    if (moved == nullptr || g_stack_bytes + frame->stack.size - old_size > VM_STACK_LIMIT) stack_overflow(level_name(frame, frame->entry));
    g_stack_bytes += frame->stack.size - old_size;
    sp = moved;
    frame->framePointer = frame->stack.base - frame_at;
    frame->arguments = reinterpret_cast<RValue*>(frame->stack.base - arguments_at);
}

inline void ensure_room(VMExecFrame* frame, uint8_t*& sp, int64_t needed)
{
    if (sp - frame->stack.block < needed + VM_STACK_MIN_ROOM) grow_room(frame, sp, needed);
}

// A light kind (RValue::IsHeavy) holds nothing to release.
inline bool heavy_item(const uint8_t* at) { return (((Unaligned_Load<uint32_t>(at + 12) & KIND_MASK) - 1) & 0xFFFFFC) == 0; }

// The items from the first a shared drop cannot release (at) on: a
// loop of its own, so a call of many such arguments stays at one depth
// (the compiler does not always make a call back into the loop a jump).
__attribute__((noinline)) void release_rest_fully(uint8_t* at, const uint8_t* end)
{
    RValue v;
    std::memcpy(&v, at, 16);
    RValue_Free(&v);
    for (at += 16; at != end; at += 16) {
        if (!heavy_item(at)) continue;
        std::memcpy(&v, at, 16);
        if (!RValue_FreeShared(&v)) RValue_Free(&v);
    }
}

// A copy of a text or an array (a call's arguments, the commonest heavy
// items) drops its reference in the loop, which keeps nothing across a
// call, so it saves no registers; from the first other on, the rest loop.
__attribute__((noinline)) void release_heavy_from(uint8_t* at, const uint8_t* end)
{
    for (; at != end; at += 16) {
        if (!heavy_item(at)) continue;
        RValue v;
        std::memcpy(&v, at, 16);
        if (!RValue_FreeShared(&v)) return release_rest_fully(at, end);
    }
}

inline void release_heavy_items(uint8_t* at, int32_t count) { release_heavy_from(at, at + int64_t(count) * 16); }

// Items are mostly Reals (kind 0): their kinds are looked over together
// before any is looked at for what it holds.
inline void release_items(uint8_t* at, int32_t count)
{
    // One item (the commonest call's argument): no loop.
    if (count == 1) {
        if (__builtin_expect(heavy_item(at), 0)) release_heavy_items(at, 1);
        return;
    }
    uint32_t kinds = 0;
    if (uint32_t(count - 2) <= 2) {
        // Two to four: the first two and the last two cover them all, no loop.
        const uint8_t* const last = at + int64_t(count) * 16 - 32;
        kinds = Unaligned_Load<uint32_t>(at + 12) | Unaligned_Load<uint32_t>(at + 28) | Unaligned_Load<uint32_t>(last + 12) |
                Unaligned_Load<uint32_t>(last + 28);
    } else {
        for (const uint8_t *p = at, *const end = at + int64_t(count) * 16; p != end; p += 16) kinds |= Unaligned_Load<uint32_t>(p + 12);
    }
    if (__builtin_expect((kinds & KIND_MASK) != 0, 0)) release_heavy_items(at, count);
}

// A call record's field written in place on the stack (which is only
// 4-byte aligned): no whole record is built and copied, whose wide loads
// would wait on the narrow stores just made.
#define VM_PUT_RECORD(at, field, value) \
    Unaligned_Store<decltype(VMCallRecord::field)>((at) + offsetof(VMCallRecord, field), (value))
#define VM_GET_RECORD(at, field) Unaligned_Load<decltype(VMCallRecord::field)>((at) + offsetof(VMCallRecord, field))
static_assert(sizeof(VMCallRecord) == 96, "push_call writes every field of the call record");

// Replaces the n arguments at sp with `value`; answers the new sp. Arguments
// moved `moved` bytes down (VM_AlignArguments) leave the value where it would
// have been.
[[gnu::always_inline]] inline uint8_t* replace_arguments(uint8_t* sp, int32_t n, const RValue& value, int32_t moved = 0)
{
    release_items(sp, n);
    sp += int64_t(n) * 16 - 16 + moved;
    VM_MoveItem16(sp, &value);
    return sp;
}

__attribute__((noinline)) void free_tries(TryRecord* record)
{
    while (record != nullptr) {
        TryRecord* next = record->next;
        MM_FREE(record);
        record = next;
    }
}

// Writes the call record below the n arguments at sp (in line, `moved`
// bytes below where they were pushed) and switches the frame's code to the
// callee's; sp becomes the record.
[[gnu::always_inline]] inline void write_call(VMExecFrame* frame, uint8_t*& sp, const VMInsn* next, const CCode* entry,
                                              const VMProgram* program, int32_t n, int32_t moved)
{
    uint8_t* const record = sp - sizeof(VMCallRecord);
    std::memcpy(record, &frame->self, VM_LEVEL_BLOCK);
    VM_PUT_RECORD(record, next, next);
    VM_PUT_RECORD(record, moved, moved);
    VM_PUT_RECORD(record, callerAt, int32_t(frame->framePointer - record));
    frame->tries = nullptr;
    frame->arguments = reinterpret_cast<RValue*>(sp);
    frame->argumentCount = n;
    sp = record;
    frame->framePointer = sp;
    frame->code = entry->code;
    frame->program = program;
    frame->entry = entry;
}

// The checked call: the depth limit, the profiler, room for the callee's
// level and its arguments in line, then its record. The caller sets self and
// locals after.
[[gnu::always_inline]] inline void push_call(VMExecFrame* frame, uint8_t*& sp, const VMInsn* next, const CCode* entry,
                                             const VMProgram* program, int32_t n)
{
    // Runaway recursion ends here, long before the stack's size limit.
    if (frame->callDepth >= frame->depthRoom) stack_overflow(entry->name != nullptr ? entry->name : "");
    if (g_profiler_active) Profiler().Push(PROFILE_CODE, uint32_t(entry->index));
    ensure_room(frame, sp, int64_t(sizeof(VMCallRecord)) + program->maxDepth + 16);
    uint8_t* const arguments = VM_AlignArguments(sp, n);
    const int32_t moved = int32_t(sp - arguments);
    sp = arguments;
    write_call(frame, sp, next, entry, program, n, moved);
}

// A script's level gets its own locals object unless it shares its
// caller's, and counts one level deeper.
[[gnu::always_inline]] inline void begin_level(VMExecFrame* frame, const CCode* entry)
{
    if (entry->argFlags & 4) {
        set_locals(frame, nullptr);
        frame->localsGiven = true;
    } else {
        const int32_t count = entry->code->locals;
        if (count > 0 || ObjectRuntime_IsOn()) {
            if (CInstanceBase* const ready = take_ready_locals(count)) {
                // Taken with the runtime off: the count is above 0, its table holds it.
                frame->locals = ready;
                frame->localCells = ready->cells;
                frame->localCount = count;
            } else {
                set_locals(frame, new_locals(count));
            }
        } else {
            set_locals(frame, nullptr);
        }
        frame->localsGiven = false;
    }
    ++frame->callDepth;
}

// The instruction an entry's code starts at: its code offset, where a walk
// from an empty stack holds; -1 elsewhere.
[[gnu::always_inline]] inline int32_t entry_index(const VMProgram* program, const CCode* entry)
{
    const int32_t offset = entry->codeOffset;
    if (offset == 0) return 0;
    if (offset < 0 || offset >= entry->code->size || offset % 4 != 0) return -1;
    const int32_t index = program->Offsets()[offset / 4];
    return program->Entries()[index] && program->Insns()[index].offset == offset ? index : -1;
}

// Why an entry is not run, as every refusal reports it: the program's own
// refusal, or an entry offset that is no entry of its block. Empty when it
// runs; `entry` null is a bare buffer run from its start.
std::string refusal_of(const VMProgram* program, const CCode* entry, const char* name, int32_t* offset)
{
    int32_t at = 0;
    const char* reason = nullptr;
    if (!program->valid) at = program->badOffset, reason = program->error;
    else if (entry != nullptr && entry_index(program, entry) < 0) at = entry->codeOffset, reason = "no entry there";
    if (reason == nullptr) return std::string();
    if (offset != nullptr) *offset = at;
    char text[400];
    std::snprintf(text, sizeof text, "Invalid byte code in %s at offset %d: %s", name != nullptr ? name : "", at, reason);
    return text;
}

// The callee's level begins: its call record, its own locals object unless
// it shares its caller's. Answers its first instruction.
[[gnu::always_inline]] inline const VMInsn* begin_script(VMExecFrame* frame, uint8_t*& sp, const VMInsn* next,
                                                         const CCode* entry, const VMProgram* program, int32_t n)
{
    push_call(frame, sp, next, entry, program, n);
    begin_level(frame, entry);
    return program->Insns();
}

// Enters a script called with the n arguments at sp: writes the call
// record below them and switches the frame to the callee. Answers the
// callee's first instruction; for code without a buffer the arguments
// become a real 0 and the answer is `next`; null when VM_Error ended the run.
__attribute__((noinline)) const VMInsn* enter_script_checked(VMExecFrame* frame, uint8_t*& sp, const VMInsn* next,
                                                            CScript* script, int32_t n)
{
    if (script == nullptr) {
        frame->untouched = true;
        VM_Error(frame, "call to non-existent script\n");
        return nullptr;
    }
    CCode* entry = script->code;
    if (entry == nullptr || entry->code == nullptr || entry->code->size <= 0) {
        sp = replace_arguments(sp, n, RValue_MakeReal(0.0));
        return next;
    }
    if (g_settings.trace) ErrorConsole->Output("script call = %s\n", script->name != nullptr ? script->name : "");
    const VMProgram* program = program_of(entry->code);
    const int32_t start = program->valid ? entry_index(program, entry) : -1;
    if (start < 0) {
        frame->untouched = true;
        const ErrorRefusedData refused;
        VM_Error(frame, "%s", refusal_of(program, entry, entry->name, nullptr).c_str());
        return nullptr;
    }
    return begin_script(frame, sp, next, entry, program, n) + start;
}

// The common entry (a prepared program entered at its start, no trace)
// inline; every other through the checked one above.
[[gnu::always_inline]] inline const VMInsn* enter_script(VMExecFrame* frame, uint8_t*& sp, const VMInsn* next,
                                                         CScript* script, int32_t n)
{
    CCode* const entry = script != nullptr ? script->code : nullptr;
    const VMBuffer* const code = entry != nullptr ? entry->code : nullptr;
    const auto* program = code != nullptr ? static_cast<const VMProgram*>(code->ready) : nullptr;
    if (program == nullptr || entry->codeOffset != 0 || g_settings.trace)
        return enter_script_checked(frame, sp, next, script, n);
    return begin_script(frame, sp, next, entry, program, n);
}

// A call of `n` arguments may work the callee's straight-line body out
// where it stands: the body reads no more arguments than that, writes its
// own locals only, and no breakpoint is armed on it (arming or disarming
// one starts a new epoch, which resolves every call site again).
bool straight_ready(const VMProgram* program, const CCode* entry, int32_t n)
{
    const VMStraightCode& code = program->straight;
    if (code.span == 0 || n < code.argumentsNeeded || code.localsReach > entry->code->locals) return false;
    const VMInsn* const body = program->Insns();
    for (int32_t i = 0; i < code.span; ++i)
        if (body[i].op == VMOP_BREAKPOINT) return false;
    return true;
}

// Every level's record lies 8-byte aligned (an activation's first one at its
// block's aligned end less whole items and a record; a call's right below
// arguments in line), so a call site whose verified depth is a multiple of 8
// has its arguments in line at every run (check_stack holds it to that).
bool arguments_in_line(const VMProgram* caller, const VMInsn* call)
{
    const int32_t shape = caller->States()[call - caller->Insns()];
    return shape >= 0 && caller->Items()[shape].depth % 8 == 0;
}

// A script call's callee, resolved once per epoch (g_code_epoch): its entry
// and, where the call can go inline (a prepared program entered at its
// start, a level of its own), its program. A callee not prepared yet is
// resolved again at the next call. `caller` is the call's own program.
__attribute__((noinline)) void resolve_callee(VMInsn* call, const VMProgram* caller)
{
    CScript* const script = Script_Get(call->a);
    CCode* const entry = script != nullptr ? script->code : nullptr;
    const VMBuffer* const code = entry != nullptr ? entry->code : nullptr;
    const auto* const program = code != nullptr ? static_cast<const VMProgram*>(code->ready) : nullptr;
    call->callee = entry;
    // No inline way under a trace or the profiler's recording (each of whose
    // switches starts a new epoch): the call enters through enter_script.
    const bool watched = g_settings.trace || g_profiler_active;
    call->k.program = program != nullptr && !watched && (entry->codeOffset | (entry->argFlags & 4)) == 0 ? program : nullptr;
    call->c = program != nullptr ? int32_t(g_code_epoch) : 0;
    // The plain dispatch's form for the call, unless another form (an armed
    // breakpoint) stands there.
    if (call->op != VMOP_CALL_SCRIPT || (call->fast != VMOP_CALL_SCRIPT && call->fast != VMOP_CALL_PURE &&
                                         call->fast != VMOP_CALL_LEVEL && call->fast != VMOP_CALL_LOCALS &&
                                         call->fast != VMOP_CALL_STRAIGHT))
        return;
    // The object runtime (whose changes start a new epoch) keeps it, as a
    // trace or the profiler's recording does (no program resolved then):
    // the resolved forms leave out what those need. So does a site whose
    // arguments may lie out of line (their guard leaves that test out).
    const VMInsn* const body = call->k.program != nullptr ? call->k.program->Insns() : nullptr;
    if (body == nullptr || body->fast == VMOP_ARG_ARG_K_RET || ObjectRuntime_IsOn() || !arguments_in_line(caller, call))
        call->fast = VMOP_CALL_SCRIPT;
    else if (body->fast == VMOP_ARGS_EXPR_RET && call->b >= body->pure.argumentsNeeded) call->fast = VMOP_CALL_PURE;
    else if (straight_ready(call->k.program, entry, call->b)) call->fast = VMOP_CALL_STRAIGHT;
    else if (entry->code->locals == 0) call->fast = VMOP_CALL_LEVEL;
    else call->fast = VMOP_CALL_LOCALS;
}

// Leaves the running script: its arguments and locals go and the caller's
// state comes back from the record. Answers the caller's next instruction;
// sp is then the deepest argument's slot, which the caller's result takes.
// The level's locals object (unless it was given) and try records go.
__attribute__((noinline)) void drop_tries_and_locals(VMExecFrame* frame)
{
    free_tries(frame->tries);
    if (!frame->localsGiven && frame->locals != nullptr) dispose_locals(frame->locals);
}
__attribute__((noinline)) void drop_level_extras(VMExecFrame* frame)
{
    // The common level with extras, its own locals object and no try
    // record, gives it back in a tail call (no register saved here).
    if (__builtin_expect(frame->tries != nullptr, 0)) return drop_tries_and_locals(frame);
    // No try record: the locals object is what brought the level here.
    if (!frame->localsGiven) dispose_locals(frame->locals);
}

[[gnu::always_inline]] inline const VMInsn* leave_script(VMExecFrame* frame, uint8_t*& sp)
{
    if (g_profiler_active) Profiler().Pop();
    if (__builtin_expect((reinterpret_cast<uintptr_t>(frame->locals) | reinterpret_cast<uintptr_t>(frame->tries)) != 0, 0))
        drop_level_extras(frame);
    // Read after the give-back (which leaves them as they are), so no
    // register is kept across its call.
    const uint8_t* const record = frame->framePointer;
    uint8_t* const arguments = frame->framePointer + sizeof(VMCallRecord);
    const int32_t n = frame->argumentCount;
    // The table stays in place while its object lives (cells).
    std::memcpy(&frame->self, record, VM_LEVEL_BLOCK);
    uint8_t* const caller = const_cast<uint8_t*>(record) + VM_GET_RECORD(record, callerAt);
    frame->framePointer = caller;
    // Every level's arguments lie right above its record.
    frame->arguments = reinterpret_cast<RValue*>(caller + sizeof(VMCallRecord));
    const int32_t moved = VM_GET_RECORD(record, moved);
    const VMInsn* const next = VM_GET_RECORD(record, next);
    --frame->callDepth;
    // One argument (the commonest call) takes its result's slot.
    if (__builtin_expect(n == 1, 1)) {
        release_items(arguments, 1);
        sp = arguments + moved;
        return next;
    }
    release_items(arguments, n);
    sp = arguments + int64_t(n) * 16 - 16 + moved;
    return next;
}

// A returned item moves to its caller's slot; the item it was goes, and
// with it any claim on its array (the caller's holder may claim it).
__attribute__((noinline)) void leave_item_ownership(const void* item)
{
    RValue value;
    std::memcpy(&value, item, 16);
    RValue_LeaveOwnership(&value);
    std::memcpy(const_cast<void*>(item), &value, 16);
}

// The same with the result `value`.
inline const VMInsn* leave_script(VMExecFrame* frame, uint8_t*& sp, const RValue& value)
{
    const VMInsn* next = leave_script(frame, sp);
    VM_MoveItem16(sp, &value);
    return next;
}

int32_t to_int32(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return VM_DoubleToInt32(v.val);
    case VALUE_INT32: return v.v32;
    case VALUE_INT64: return int32_t(v.v64);
    default: return 0;
    }
}

// Runs the built-in of a call instruction on the n arguments at sp: its
// frame on the chain, the fetchers' texts freed afterwards. Answers where
// the arguments lie now (VM_AlignArguments), null when VM_Error ended the run.
[[gnu::always_inline]] inline uint8_t* run_builtin(VMExecFrame* frame, uint8_t* sp, const VMInsn* ip, int32_t n, RValue& result)
{
    BuiltinFunction* record = Builtin_Record(int32_t(ip->k.u));
    if (record == nullptr) {
        frame->untouched = true;
        VM_Error(frame, "DoCall :: function index is out of range %d max is %d", int32_t(ip->k.u), Builtin_Count());
        return nullptr;
    }
    sp = VM_AlignArguments(sp, n);
    CodeFrameScope scope(record->name, -1);
    ProfileScope marker(PROFILE_BUILTIN, uint32_t(ip->k.u));
    const size_t scratch = Fetch_ScratchMark();
    BuiltinFunction* const saved = CurrentBuiltin;
    CurrentBuiltin = record;
    record->routine(&result, Builtin_Self(record, frame->self), Builtin_Self(record, frame->other), n, reinterpret_cast<RValue*>(sp));
    CurrentBuiltin = saved;
    g_current = frame;
    Fetch_ReleaseScratch(scratch);
    // The result takes the deepest argument's slot as an assignment would:
    // the result value itself goes, and with it any claim it made.
    if (result.Kind() == VALUE_ARRAY) RValue_LeaveOwnership(&result);
    return sp;
}

// The dispatch's in-line built-in call, its arguments read where they lie:
// what call_builtin does, with the run's own chain level and no profiler
// scope. A profiler recording, no chain head, arguments out of line or an
// unknown id take call_builtin instead (inline_builtin_fits).
[[gnu::always_inline]] inline bool inline_builtin_fits(const BuiltinFunction* record, CodeFrame* const* head, const uint8_t* sp)
{
    return record != nullptr && head != nullptr && !g_profiler_active && (reinterpret_cast<uintptr_t>(sp) & 7) == 0;
}

// The answer is the caller's: one returned would be copied once more.
[[gnu::always_inline]] inline void inline_builtin(VMExecFrame* frame, const VMInsn* ip, BuiltinFunction* record,
                                                   CodeFrame** head, CodeFrame& level, uint8_t* sp, int32_t n,
                                                   RValue& answer)
{
    frame->currentOffset = ip->offset;
    level.previous = *head;
    level.name = record->name;
    *head = &level;
    const size_t scratch = Fetch_ScratchMark();
    BuiltinFunction* const saved = CurrentBuiltin;
    CurrentBuiltin = record;
    answer = RValue_MakeReal(0.0);
    record->routine(&answer, Builtin_Self(record, frame->self), Builtin_Self(record, frame->other), n, reinterpret_cast<RValue*>(sp));
    CurrentBuiltin = saved;
    g_current = frame;
    *head = level.previous;
    Fetch_ReleaseScratch(scratch);
    if (__builtin_expect(answer.Kind() == VALUE_ARRAY, 0)) RValue_LeaveOwnership(&answer);
}

// A built-in with the n arguments at sp: its frame on the chain, the
// result starting as real 0, the fetchers' texts freed afterwards.
uint8_t* call_builtin(VMExecFrame* frame, uint8_t* sp, const VMInsn* ip)
{
    const int32_t n = int32_t(ip->word & 0xFFFF);
    RValue result = RValue_MakeReal(0.0);
    uint8_t* const arguments = run_builtin(frame, sp, ip, n, result);
    if (arguments == nullptr) return nullptr;
    return replace_arguments(arguments, n, result, int32_t(sp - arguments));
}

// Moves the n arguments at `from` down to `to`, item by item (each read
// before its place is written), with no library call. Out of line, so the
// dispatch keeps its registers.
[[gnu::noinline]] void line_up_arguments(uint8_t* to, const uint8_t* from, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) VM_MoveItem16(to + i * 16, from + i * 16);
}

// Ends a with-statement: its array goes, self and other come back.
// A with-state on the stack, copied field by field through registers: the
// runner writes the fields one by one, and a wider load across two of them
// would wait until both stores had left the core instead of taking their
// values on the way (`field` keeps the compiler from pairing them).
template <typename T>
[[gnu::always_inline]] inline T field(T value)
{
    asm("" : "+r"(value));
    return value;
}
inline void store_with_state(uint8_t* at, const VMWithState& state)
{
    Unaligned_Store(at + offsetof(VMWithState, savedSelf), field(state.savedSelf));
    Unaligned_Store(at + offsetof(VMWithState, savedOther), field(state.savedOther));
    Unaligned_Store(at + offsetof(VMWithState, targets), field(state.targets));
    Unaligned_Store(at + offsetof(VMWithState, cursor), field(state.cursor));
}
inline VMWithState load_with_state(const uint8_t* at)
{
    VMWithState state;
    state.savedSelf = field(Unaligned_Load<CInstance*>(at + offsetof(VMWithState, savedSelf)));
    state.savedOther = field(Unaligned_Load<CInstance*>(at + offsetof(VMWithState, savedOther)));
    state.targets = field(Unaligned_Load<CInstance**>(at + offsetof(VMWithState, targets)));
    state.cursor = field(Unaligned_Load<CInstance**>(at + offsetof(VMWithState, cursor)));
    return state;
}

// Hands a statement's target array back to the runner.
[[gnu::noinline]] void give_targets_back(VMWithState state)
{
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    g_vm_hooks.withEnd(&state, &self, &other);
}

[[gnu::always_inline]] inline void end_with(VMExecFrame* frame, const VMWithState& state)
{
    if (state.targets != nullptr && g_vm_hooks.withEnd != nullptr) give_targets_back(state);
    frame->self = field(state.savedSelf);
    frame->other = field(state.savedOther);
}

// Slot 0 of a locals object becomes the object value (the arguments object).
void set_first_slot(CInstanceBase* locals, const RValue& value)
{
    RValue* slot = locals != nullptr && value.Kind() == VALUE_OBJECT ? locals->GetSlot(0) : nullptr;
    if (slot == nullptr) return;
    RValue_Free(slot);
    slot->ptr = value.ptr;
    slot->flags = 5;
    slot->kind = VALUE_OBJECT;
}

// The entry's start in its program, kept for the next call when it runs.
__attribute__((noinline)) int32_t entry_start(const VMProgram* program, CCode* entry)
{
    const int32_t start = program->valid ? entry_index(program, entry) : -1;
    if (start >= 0) {
        entry->startSerial = program->serial;
        entry->startIndex = start;
    }
    return start;
}

// Enters a function value's code with the n arguments at sp (a call of a
// value): as enter_script, with the caller's locals object and self.
const VMInsn* enter_code(VMExecFrame* frame, uint8_t*& sp, const VMInsn* next, const VMCallPlan& plan)
{
    CCode* entry = plan.code;
    const int32_t n = plan.argc;
    auto drop_locals = [&] {
        if (!plan.localsGiven && plan.locals != nullptr) dispose_locals(plan.locals);
    };
    if (entry->code == nullptr || entry->code->size <= 0) {
        drop_locals();
        sp = replace_arguments(sp, n, RValue_MakeReal(0.0));
        return next;
    }
    if (g_settings.trace) ErrorConsole->Output("script call = %s\n", entry->name != nullptr ? entry->name : "");
    // A prepared program (every call but the first) is taken in line.
    const VMProgram* program = entry->code->handlers != nullptr ? static_cast<const VMProgram*>(entry->code->handlers)
                                                                 : VM_Prepare(entry->code);
    int32_t start = entry->startIndex;
    if (__builtin_expect(entry->startSerial != program->serial, 0)) start = entry_start(program, entry);
    if (start < 0) {
        // The call's arguments were laid out for the callee: the level's end
        // releases only what lies under them.
        drop_locals();
        release_items(sp, n);
        const ErrorRefusedData refused;
        VM_Error(frame, "%s", refusal_of(program, entry, entry->name, nullptr).c_str());
        return nullptr;
    }
    push_call(frame, sp, next, entry, program, n);
    frame->self = plan.self;
    set_locals(frame, plan.locals);
    frame->localsGiven = plan.locals == nullptr || plan.localsGiven;
    if (plan.firstSlot.Kind() == VALUE_OBJECT) set_first_slot(plan.locals, plan.firstSlot);
    ++frame->callDepth;
    return program->Insns() + start;
}

// A built-in call in code that may throw: when the routine leaves an
// exception unwinding, its arguments are released and the stack is left
// for the unwinding to reset.
uint8_t* call_builtin_checked(VMExecFrame* frame, uint8_t* sp, const VMInsn* ip)
{
    const int32_t n = int32_t(ip->word & 0xFFFF);
    RValue result = RValue_MakeReal(0.0);
    uint8_t* const arguments = run_builtin(frame, sp, ip, n, result);
    if (arguments == nullptr) return nullptr;
    if (*g_unwinding) {
        release_items(arguments, n);
        RValue_Free(&result);
        return sp;
    }
    return replace_arguments(arguments, n, result, int32_t(sp - arguments));
}

// Gives back what the running level's stack holds in `shape` above `limit`
// bytes of depth, top first: values and strings their references, and each
// with-statement ends. The verifier's shapes say where each item lies.
void release_shape(VMExecFrame* frame, int32_t shape, int32_t limit)
{
    const VMStackItem* items = frame->program->Items();
    for (; shape > 0 && items[shape].depth > limit; shape = items[shape].below) {
        uint8_t* at = frame->framePointer - items[shape].depth;
        switch (items[shape].kind) {
        case VMK_VARIABLE: VM_ReleaseItem(VM_VARIABLE, at); break;
        case VMK_STRING: VM_ReleaseItem(VM_STRING, at); break;
        case VMK_WITH: {
            VMWithState state = load_with_state(at);
            end_with(frame, state);
            break;
        }
        default: break;
        }
    }
}

int32_t index_of(const VMProgram* program, int32_t offset) { return program->Offsets()[offset / 4]; }

// What the running level's stack still holds when its instruction at
// `offset` ends the level early: the items under those it takes (which it
// has taken or released itself), or all of them when it had not begun.
int32_t left_at(const VMExecFrame* frame, int32_t offset)
{
    const int32_t at = index_of(frame->program, offset);
    return frame->untouched ? frame->program->States()[at] : frame->program->Keeps()[at];
}

// After an error or an exception another activation handles: every level
// gives back what its stack holds, its arguments and locals go, back to the
// activation's own.
void abandon(VMExecFrame* frame)
{
    release_shape(frame, left_at(frame, frame->currentOffset), 0);
    frame->untouched = false;
    for (;;) {
        VMCallRecord record;
        std::memcpy(&record, frame->framePointer, sizeof record);
        if (record.code == nullptr) return;
        uint8_t* sp = nullptr;
        const VMInsn* next = leave_script(frame, sp, RValue_MakeReal(0.0));
        // The caller stands at its call, whose arguments went with the level.
        release_shape(frame, frame->program->Keeps()[next - 1 - frame->program->Insns()], 0);
    }
}

// After an instruction left a thrown value unwinding: in the frame chosen
// to handle it, the stack goes back to the handler's depth, the value is
// pushed and the catch or finally block runs; any other frame stops.
const VMInsn* unwind(VMExecFrame* frame, uint8_t*& sp)
{
    const VMProgram* program = frame->program;
    if (g_runtime.handlerFrame == nullptr || *g_runtime.handlerFrame != frame) return nullptr;
    // The handler expects the thrown value over the stack its try statement
    // began with; what the throwing instruction left must hold that stack.
    const int32_t pc = frame->pc;
    const int32_t target = pc >= 0 && pc < frame->code->size && pc % 4 == 0 ? index_of(program, pc) : -1;
    const int32_t expected = target >= 0 && program->Insns()[target].offset == pc ? program->States()[target] : -1;
    const VMStackItem* items = program->Items();
    const int32_t left = left_at(frame, frame->currentOffset);
    if (expected <= 0 || items[expected].kind != VMK_VARIABLE || !VM_ShapeFits(items, items[expected].below, left)) {
        *g_unwinding = false;
        VM_Error(frame, "Invalid byte code in %s at offset %d: no try statement handles an exception there",
                 level_name(frame, frame->entry), pc);
        return nullptr;
    }
    release_shape(frame, left, items[items[expected].below].depth);
    frame->untouched = false;
    const int32_t depth = items[expected].depth;
    sp = frame->framePointer - depth;
    RValue copy = RValue_MakeUndefined();
    if (g_runtime.thrown != nullptr) copy.CopyFrom(*g_runtime.thrown);
    std::memcpy(sp, &copy, 16);
    *g_unwinding = false;
    g_current = frame;
    return program->Insns() + target;
}

// The object runtime's handler of an instruction, or the report that the
// object layer is missing.
uint8_t* runtime_op(const VMInsn* ip, uint8_t* sp, VMExecFrame* frame)
{
    frame->currentOffset = ip->offset;
    if (g_runtime.op == nullptr) {
        VM_Error(frame, "%s :: the object runtime is not available", VM_OpcodeName(VM_TopByte(ip->word)));
        return nullptr;
    }
    return g_runtime.op(*ip, sp, frame);
}

// A plain local's store in the object runtime, as the runtime's pop makes
// its commonest one: a set value that is no array into a cell the table
// holds with nothing to release, the owner tag dropped. Null, nothing
// done, for the rest, which the runtime's pop does.
__attribute__((noinline)) uint8_t* pop_runtime_local(const VMInsn* ip, uint8_t* sp, const VMExecFrame* frame)
{
    const uint32_t slot = uint32_t(int32_t(ip->k.u & VM_REF_ID_MASK) - VARIABLE_SLOT_BASE);
    const uint32_t kind = Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK;
    if (slot >= uint32_t(frame->localCount) || kind == VALUE_UNSET || kind == VALUE_ARRAY || kind == VALUE_PTR) return nullptr;
    RValue* const cell = frame->localCells[slot];
    if (cell == &kUntouchedCell || cell->IsHeavy()) return nullptr;
    std::memcpy(cell, sp, 16);
    cell->flags &= ~uint32_t(FLAG_OWNER_TAG_MASK);
    return sp + 16;
}

// A call of a function value: a native routine has run, or a script's code
// is entered. Answers the next instruction, null when the activation ends.
const VMInsn* call_value(VMExecFrame* frame, uint8_t*& sp, const VMInsn* ip)
{
    frame->currentOffset = ip->offset;
    if (g_runtime.callValue == nullptr) {
        VM_Error(frame, "DoCall :: the object runtime is not available");
        return nullptr;
    }
    // The hook makes the plan in this room: its making stays out of the
    // dispatch, which holds this call in line.
    alignas(VMCallPlan) unsigned char room[sizeof(VMCallPlan)];
    g_runtime.callValue(room, *ip, sp, frame);
    const VMCallPlan& plan = *std::launder(reinterpret_cast<VMCallPlan*>(room));
    g_current = frame;
    if (plan.action == VMCallPlan::ENDED) return nullptr;
    sp = plan.sp;
    if (plan.action == VMCallPlan::ENTER) return enter_code(frame, sp, ip + 1, plan);
    if (*g_unwinding) return unwind(frame, sp);
    return ip + 1;
}

// The loop over one activation's decoded program. Answers the stack pointer
// at the end, or null when VM_Error ended it.
// The per-instruction checks of the slow dispatch: a passed breakpoint
// armed again, the instruction budget. False ends the activation.
bool g_debug_checks = false;
int64_t g_budget_left = 0;
bool g_budget_on = false;
bool g_budget_passed = false;

VMStepState g_step;

bool g_stack_checks = false;
// A pump saw that running code is to stop: every instruction asks again
// until the runner's end lets code run whole.
bool g_stop_checks = false;

void update_checks()
{
    g_debug_checks = g_budget_on || g_stack_checks || g_stop_checks || g_step.mode >= 0 || g_step.breakRequest;
}

// Whether a step ends at the instruction: a line other than the one the
// step began on, at a depth and in code the mode allows.
bool step_ends(const VMExecFrame* frame, const VMInsn* ip)
{
    if (g_step.breakRequest) return true;
    const char* const source = level_source(frame, frame->entry);
    if (g_step.mode < 0 || *source == 0) return false;
    const int32_t line = VM_CodeLine(level_lines(frame, frame->entry), source, ip->offset);
    if (source == g_step.code && line == g_step.line) return false;
    if (g_step.mode == 0) return true;
    if (VM_TotalDepth(frame) > g_step.depth) return false;
    return g_step.mode == 1 || source != g_step.code;
}

__attribute__((noinline)) void branch_pump()
{
    g_branches += VM_PUMP_MASK + 1;
    g_branch_countdown = VM_PUMP_MASK + 1;
    if (g_vm_hooks.pumpMessages) g_vm_hooks.pumpMessages();
    if (VM_BreakHooks().poll) VM_BreakHooks().poll();
    if (Code_StopRequested()) {
        g_stop_checks = true;
        update_checks();
    }
}

// The stack as the verifier said it would be before `ip`: as deep, and a
// value where a value is. A difference is a fault of the interpreter or the
// verifier, never of the code: the process stops at once.
void check_stack(const VMExecFrame* frame, const VMInsn* ip, const uint8_t* sp)
{
    const VMProgram* program = frame->program;
    const int32_t index = int32_t(ip - program->Insns());
    const int32_t shape = program->States()[index];
    const VMStackItem* items = program->Items();
    // Every level's record lies in line (arguments_in_line counts on it).
    bool fits = shape >= 0 && frame->framePointer - sp == items[shape].depth && (reinterpret_cast<uintptr_t>(frame->framePointer) & 7) == 0;
    for (int32_t at = shape; fits && at > 0; at = items[at].below) {
        if (items[at].kind != VMK_VARIABLE) continue;
        const uint32_t kind = Unaligned_Load<uint32_t>(frame->framePointer - items[at].depth + 12) & KIND_MASK;
        fits = kind <= VALUE_ITERATOR || kind == VALUE_UNSET;
    }
    if (fits) return;
    std::fprintf(stderr, "interpreter: the stack before %s at offset %d of %s is not the verified one (%lld bytes, %d expected)\n",
                 VM_OpcodeName(VM_TopByte(ip->word)), ip->offset, level_name(frame, frame->entry), static_cast<long long>(frame->framePointer - sp),
                 shape >= 0 ? items[shape].depth : -1);
    std::abort();
}

// 0 goes on, 1 stopped for the debugger (a re-arm is due), -1 ends the run.
int debug_check(VMExecFrame* frame, const VMInsn* ip, const uint8_t* sp)
{
    VM_RearmIfPending();
    if (g_stop_checks) {
        // The process is ending: the activation stops here, quietly, and so
        // does every one that begins before the game's end.
        if (Code_StopRequested()) {
            frame->currentOffset = ip->offset;
            frame->untouched = true;
            return -1;
        }
        g_stop_checks = false;
        update_checks();
    }
    if (g_stack_checks) check_stack(frame, ip, sp);
    if (g_budget_on && --g_budget_left < 0) {
        g_budget_passed = true;
        frame->currentOffset = ip->offset;
        frame->untouched = true;
        VM_Error(frame, "Instruction budget passed");
        return -1;
    }
    if (g_budget_on || !step_ends(frame, ip)) return 0;
    g_step.breakRequest = false;
    g_step.mode = -1;
    update_checks();
    frame->currentOffset = ip->offset;
    VM_DoBreak(frame, ip->offset, false);
    return 1;
}

// The loop's stack pointer never has its address taken, so it stays in a
// register: the calls that move it work on a copy.
[[gnu::always_inline]] inline const VMInsn* enter_from(VMExecFrame* frame, uint8_t*& sp, const VMInsn* next,
                                                       CScript* script, int32_t n)
{
    uint8_t* copy = sp;
    next = enter_script(frame, copy, next, script, n);
    sp = copy;
    return next;
}
[[gnu::always_inline]] inline const VMInsn* leave_from(VMExecFrame* frame, uint8_t*& sp)
{
    uint8_t* copy = sp;
    const VMInsn* next = leave_script(frame, copy);
    sp = copy;
    return next;
}
[[gnu::always_inline]] inline const VMInsn* unwind_from(VMExecFrame* frame, uint8_t*& sp)
{
    uint8_t* copy = sp;
    const VMInsn* next = unwind(frame, copy);
    sp = copy;
    return next;
}
[[gnu::always_inline]] inline const VMInsn* call_value_from(VMExecFrame* frame, uint8_t*& sp, const VMInsn* ip)
{
    uint8_t* copy = sp;
    const VMInsn* next = call_value(frame, copy, ip);
    sp = copy;
    return next;
}

// The forms below run out of line: the dispatch function's registers (ip,
// sp, frame, the cell table) are allocated over every form it holds, and a
// body in line there spills them on the hot paths of forms that never run it.

// pushenv of a live, active instance's id: self becomes it, other the old
// self, with no iterator (the with hook's work for one instance). The new
// stack top, or null where the plain pushenv must run.
[[gnu::noinline]] uint8_t* enter_one_instance(VMExecFrame* frame, uint8_t* sp, const VMInsn* ip)
{
    const int32_t target = Unaligned_Load<int32_t>(sp);
    if (target < INSTANCE_ID_BASE || g_vm_hooks.withBegin == nullptr) return nullptr;
    CInstance* const one = instance_of_id(ip, target);
    const ScriptHost& host = Script_Host();
    if (one == nullptr || (host.instanceDeactivated != nullptr && host.instanceDeactivated(one))) return nullptr;
    VMWithState state;
    state.savedSelf = field(frame->self);
    state.savedOther = field(frame->other);
    frame->other = state.savedSelf;
    frame->self = one;
    sp += 4 - VM_WITH_STATE_SIZE;
    store_with_state(sp, state);
    return sp;
}

// A constant (kf) stored into local b's element at local a's index; false
// where the plain run must do it.
[[gnu::noinline]] bool store_constant_element(const VMExecFrame* frame, RValue* const* cells, const VMInsn* ip)
{
    int32_t index;
    if (!local_index(frame, cells, ip->a, &index)) return false;
    RValue* const cell = uint32_t(ip->b) < uint32_t(frame->localCount) ? table_cell(cells, ip->b) : other_local(frame, ip->b);
    bool fresh;
    RValue* const element = cell != nullptr ? ArrayElement_ForWrite(*cell, index, &fresh) : nullptr;
    return element != nullptr && store_real_element(element, fresh, RValue_MakeReal(ip->kf));
}

// The outcome of bt/bf (mask b) after locals a and c compared: 1 taken, 0
// not, -1 where either is not a number as the plain run compares them.
[[gnu::noinline]] int locals_compared(const VMExecFrame* frame, RValue* const* cells, const VMInsn* test)
{
    const RValue* const left = uint32_t(test->a) < uint32_t(frame->localCount) ? table_cell(cells, test->a) : other_local(frame, test->a);
    const RValue* const right = uint32_t(test->c) < uint32_t(frame->localCount) ? table_cell(cells, test->c) : other_local(frame, test->c);
    double value, bound;
    if (left == nullptr || right == nullptr || !compared_number(left, &value) || !compared_number(right, &bound)) return -1;
    return branch_taken(test->b, value, bound, Math_GetEpsilon()) ? 1 : 0;
}

uint8_t* run(VMExecFrame* frame, uint8_t* sp, RValue* result, int32_t start)
{
    double returned = 0;  // a fast form's Real result on its way out (return_real)
    const VMInsn* ip = frame->program->Insns() + start;
    // The running level's cell table, kept at hand: it changes only where
    // the level does (a call, a return, an unwinding), which reloads it.
    // (Its count is read where it lies: a register more costs every dispatch.)
    RValue** lcells = frame->localCells;
    // The stack-trace chain's level of the built-in this run is in (one at
    // a time): an in-line call links it and names it, with nothing made.
    CodeFrame builtin_level{nullptr, nullptr, -1};
#define VM_LEVEL_CHANGED() (lcells = frame->localCells)
    // A jump's or a compare-and-branch form's taken branch (targets are
    // distances in bytes once a program is prepared).
#define VM_BRANCH_BY_DISTANCE() reinterpret_cast<const VMInsn*>(reinterpret_cast<const uint8_t*>(ip) + ip->target)
#define VM_LOCAL(slot) (__builtin_expect(uint32_t(slot) < uint32_t(frame->localCount), 1) ? table_cell(lcells, (slot)) : other_local(frame, (slot)))
    // A fast form's local: `var` the cell, or `otherwise` where there is none
    // (no null test on the table's path). An untouched cell fails the form's
    // own tests of kinds.
#define VM_LOCAL_OR(var, slot, otherwise)                                  \
    RValue* var;                                                           \
    if (__builtin_expect(uint32_t(slot) < uint32_t(frame->localCount), 1)) {                    \
        var = table_cell(lcells, (slot));                                  \
    } else if ((var = other_local(frame, (slot))) == nullptr) {            \
        otherwise;                                                         \
    }
    // A fast form's destination, found once the form's reads have passed: a
    // cell holding nothing to release, or `otherwise`. An untouched one is
    // made here, where the plain run would make it next.
    // A first touch whose cell the locals object keeps is made in line (the
    // common one: each call of code with locals touches its locals afresh).
#define VM_LOCAL_INTO(var, slot, otherwise)                                                              \
    VM_LOCAL_OR(var, slot, otherwise);                                                                   \
    if (__builtin_expect(var->IsHeavy(), 0)) {                                                           \
        RValue* const touched_ = var == &kUntouchedCell ? Object_TouchKeptForWrite(frame->locals, lcells, (slot)) : nullptr; \
        if (touched_ != nullptr) var = touched_;                                                         \
        else if ((var = light_destination(frame, var, (slot))) == nullptr) {                             \
            otherwise;                                                                                   \
        }                                                                                                \
    }

    // Every local of a form of `reach` (VMInsn::reach) lies in the table.
#define VM_IN_TABLE(reach) __builtin_expect(uint32_t(reach) <= uint32_t(frame->localCount), 1)

#if defined(__GNUC__)
#define VM_CASE(name) L_##name:
#define VM_GOTO(name) goto L_##name
#define VM_PLAIN_DISPATCH() (dispatch == labels)
#define VM_NEXT() goto* dispatch[(++ip)->fast]
#define VM_JUMP() goto* dispatch[ip->fast]
#define VM_PLAIN() goto* labels[ip->op]
    static void* const labels[] = {
        &&L_VMOP_END,     &&L_VMOP_PUSH8,       &&L_VMOP_PUSH4,   &&L_VMOP_PUSHSTR,      &&L_VMOP_PUSHLOC,
        &&L_VMOP_PUSHGLB, &&L_VMOP_PUSHBLT,     &&L_VMOP_DUP,     &&L_VMOP_DUPSWAP,      &&L_VMOP_CONV,
        &&L_VMOP_CONV_IV, &&L_VMOP_CONV_DV, &&L_VMOP_BINARY,      &&L_VMOP_ADD_II,  &&L_VMOP_SUB_II,       &&L_VMOP_MUL_II,
        &&L_VMOP_NEG,     &&L_VMOP_NOT,         &&L_VMOP_SET,     &&L_VMOP_SET_II,       &&L_VMOP_B,
        &&L_VMOP_BT,      &&L_VMOP_BF,          &&L_VMOP_RET,     &&L_VMOP_EXIT,         &&L_VMOP_POPZ,
        &&L_VMOP_INDEX_CHECK, &&L_VMOP_NOP,     &&L_VMOP_CALL_BUILTIN, &&L_VMOP_CALL_SCRIPT, &&L_VMOP_CALL,
        &&L_VMOP_PUSHV,   &&L_VMOP_PUSHV_LOCAL, &&L_VMOP_POPV,    &&L_VMOP_POPV_LOCAL,   &&L_VMOP_POP_SWAP,
        &&L_VMOP_PUSHENV, &&L_VMOP_POPENV,      &&L_VMOP_POPENV_EXIT, &&L_VMOP_ARITH,
        &&L_VMOP_SET_REAL, &&L_VMOP_RUNTIME,    &&L_VMOP_CALLV,   &&L_VMOP_CALL_BUILTIN_RT,
        &&L_VMOP_BREAKPOINT,
        &&L_VMOP_PUSHV_ARG,
        &&L_VMOP_LOC_K_ADD, &&L_VMOP_LOC_K_SUB, &&L_VMOP_LOC_K_MUL,
        &&L_VMOP_K_ADD, &&L_VMOP_K_SUB, &&L_VMOP_K_MUL,
        &&L_VMOP_LOC_K_ADD_POP, &&L_VMOP_LOC_K_SUB_POP, &&L_VMOP_LOC_K_MUL_POP,
        &&L_VMOP_K_ADD_POP, &&L_VMOP_K_SUB_POP, &&L_VMOP_K_MUL_POP,
        &&L_VMOP_LOC_K_CMP_BR, &&L_VMOP_K_CMP_BR, &&L_VMOP_ARITH_POP,
        &&L_VMOP_PUSHV_SELF, &&L_VMOP_POPV_SELF, &&L_VMOP_PUSHV_SELF_BLT, &&L_VMOP_POPV_SELF_BLT,
        &&L_VMOP_SELF_K_CMP_BR,
        &&L_VMOP_ARG_K_ADD, &&L_VMOP_ARG_K_SUB, &&L_VMOP_ARG_K_MUL, &&L_VMOP_PUSHV_LOCAL2, &&L_VMOP_ARITH_RET,
        &&L_VMOP_LOC_K_ADD_POP_CMP_BR, &&L_VMOP_LOC_K_SUB_POP_CMP_BR, &&L_VMOP_LOC_K_MUL_POP_CMP_BR,
#define VM_PAIR_LABELS(FORM)                                                                              \
    &&L_VMOP_##FORM##_ADD_ADD_POP, &&L_VMOP_##FORM##_ADD_SUB_POP, &&L_VMOP_##FORM##_ADD_MUL_POP,       \
        &&L_VMOP_##FORM##_SUB_ADD_POP, &&L_VMOP_##FORM##_SUB_SUB_POP, &&L_VMOP_##FORM##_SUB_MUL_POP,   \
        &&L_VMOP_##FORM##_MUL_ADD_POP, &&L_VMOP_##FORM##_MUL_SUB_POP, &&L_VMOP_##FORM##_MUL_MUL_POP
        VM_PAIR_LABELS(LOC_K_K), VM_PAIR_LABELS(LOC_LOC_K), VM_PAIR_LABELS(LOC_K_LOC),
        &&L_VMOP_LOC_K_K_ADD_ADD_POP_CMP_BR, &&L_VMOP_LOC_K_K_ADD_SUB_POP_CMP_BR, &&L_VMOP_LOC_K_K_ADD_MUL_POP_CMP_BR,
        &&L_VMOP_LOC_K_K_SUB_ADD_POP_CMP_BR, &&L_VMOP_LOC_K_K_SUB_SUB_POP_CMP_BR, &&L_VMOP_LOC_K_K_SUB_MUL_POP_CMP_BR,
        &&L_VMOP_LOC_K_K_MUL_ADD_POP_CMP_BR, &&L_VMOP_LOC_K_K_MUL_SUB_POP_CMP_BR, &&L_VMOP_LOC_K_K_MUL_MUL_POP_CMP_BR,
        &&L_VMOP_ARG_ARG_K_RET, &&L_VMOP_ARG_K_CMP_BR, &&L_VMOP_ARG_RET, &&L_VMOP_K_VAR,
        &&L_VMOP_PUSHV_GLOBAL, &&L_VMOP_POPV_GLOBAL, &&L_VMOP_PUSHV_OTHER, &&L_VMOP_POPV_OTHER,
        &&L_VMOP_GLOBAL_K_ADD_POP, &&L_VMOP_GLOBAL_K_SUB_POP, &&L_VMOP_GLOBAL_K_MUL_POP,
        &&L_VMOP_SELF_SLOT_K_ADD_POP, &&L_VMOP_SELF_SLOT_K_SUB_POP, &&L_VMOP_SELF_SLOT_K_MUL_POP,
        &&L_VMOP_GLOBAL_K_CMP_BR, &&L_VMOP_SELF_SLOT_K_CMP_BR,
        &&L_VMOP_CONV_VI, &&L_VMOP_ARITH_DIV, &&L_VMOP_BITS_II, &&L_VMOP_PUSHV_LOCAL_ELEM, &&L_VMOP_POPV_LOCAL_ELEM,
        &&L_VMOP_ARGS_EXPR_RET, &&L_VMOP_LOC_VI,
        VM_PAIR_LABELS(LOC_ACC_K), &&L_VMOP_SELF_ACC_LOC_K,
        &&L_VMOP_LOC_ELEM_PUSH, &&L_VMOP_LOC_ELEM_POP, &&L_VMOP_LOC2_ELEM_PUSH, &&L_VMOP_LOC2_ELEM_POP,
        &&L_VMOP_K_DIV_POP, &&L_VMOP_LOC_LOC_ELEM_POP, &&L_VMOP_LOC_ELEM_ARITH_POP, &&L_VMOP_LOC_K_DIV_POP,
        &&L_VMOP_LOC_LOC2_ELEM_POP, &&L_VMOP_LOC2_ELEM_ARITH_POP, &&L_VMOP_LOC_K_DIV_VI,
        &&L_VMOP_CALL_PURE, &&L_VMOP_CALL_LEVEL, &&L_VMOP_CALL_LOCALS,
        &&L_VMOP_ARG_ARG_ADD_POP, &&L_VMOP_ARG_ARG_SUB_POP, &&L_VMOP_ARG_ARG_MUL_POP, &&L_VMOP_CALL_STRAIGHT,
        &&L_VMOP_PUSHV_TARGET, &&L_VMOP_POPV_TARGET, &&L_VMOP_PUSHV_SELF_ELEM, &&L_VMOP_POPV_SELF_ELEM,
        &&L_VMOP_PUSHV_OTHER_ELEM, &&L_VMOP_POPV_OTHER_ELEM, &&L_VMOP_PUSHV_GLOBAL_ELEM, &&L_VMOP_POPV_GLOBAL_ELEM,
        &&L_VMOP_PUSHV_TARGET_ELEM, &&L_VMOP_POPV_TARGET_ELEM,
        &&L_VMOP_PUSHV_SCOPED, &&L_VMOP_POPV_SCOPED, &&L_VMOP_PUSHV_SCOPED_ELEM, &&L_VMOP_POPV_SCOPED_ELEM,
        &&L_VMOP_LOC_TARGET_PUSH, &&L_VMOP_LOC_TARGET_POP, &&L_VMOP_LOC_TARGET_ACC_LOC_K, &&L_VMOP_B_TEST,
        &&L_VMOP_NUMBERS, &&L_VMOP_POPV_ARG, &&L_VMOP_SET_BR, &&L_VMOP_MOVE, &&L_VMOP_VARS_DIV_POP,
        &&L_VMOP_LOC_K_ELEM_PUSH, &&L_VMOP_LOC_K_ELEM_POP, &&L_VMOP_REPEAT_STEP,
        &&L_VMOP_LOC_LOC_ARITH_POP,
        &&L_VMOP_K_BR, &&L_VMOP_B_COND, &&L_VMOP_VAR_BR, &&L_VMOP_LOC_S_CMP_BR, &&L_VMOP_TOP_S_CMP_BR,
        &&L_VMOP_S_VAR, &&L_VMOP_S_POP_LOCAL, &&L_VMOP_LOC_K_CMP_B, &&L_VMOP_VAR_NOT, &&L_VMOP_B_POP_LOCAL, &&L_VMOP_LOC_NEG, &&L_VMOP_K_B_BR, &&L_VMOP_LOC_S_CMP_B,
        &&L_VMOP_PUSHV_ARG_ELEM,
        &&L_VMOP_DUP_K_CMP_BR, &&L_VMOP_K_DIV, &&L_VMOP_LOC_K_DIV, &&L_VMOP_LOC_K_DIV_INTO,
        &&L_VMOP_LOC_NOT_POP, &&L_VMOP_LOC_NEG_POP,
        &&L_VMOP_LOC_LOC_CMP_BR, &&L_VMOP_PUSHENV_ONE, &&L_VMOP_K_LOC_ELEM_POP, &&L_VMOP_LOC_ARITH, &&L_VMOP_LOC_VAR_BR,
        &&L_VMOP_POPV_LOCAL_RT,
#undef VM_PAIR_LABELS
    };
    // Every entry leads to the debug check: used for one instruction after
    // a breakpoint so it is armed again once the restored instruction ran.
#define VM_DEBUG_ROW(n) &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK
    static void* const debug_labels[] = {
        VM_DEBUG_ROW(0), VM_DEBUG_ROW(1), VM_DEBUG_ROW(2), VM_DEBUG_ROW(3), VM_DEBUG_ROW(4),
        VM_DEBUG_ROW(5), VM_DEBUG_ROW(6), VM_DEBUG_ROW(7), VM_DEBUG_ROW(8), VM_DEBUG_ROW(9),
        VM_DEBUG_ROW(10), VM_DEBUG_ROW(11), VM_DEBUG_ROW(12), VM_DEBUG_ROW(13), VM_DEBUG_ROW(14),
        VM_DEBUG_ROW(15), VM_DEBUG_ROW(16), VM_DEBUG_ROW(17), VM_DEBUG_ROW(18), VM_DEBUG_ROW(19),
        VM_DEBUG_ROW(20), VM_DEBUG_ROW(21), VM_DEBUG_ROW(22), VM_DEBUG_ROW(23), VM_DEBUG_ROW(24),
        VM_DEBUG_ROW(25), VM_DEBUG_ROW(26), VM_DEBUG_ROW(27), VM_DEBUG_ROW(28), VM_DEBUG_ROW(29),
        &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK,
        &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK,
        &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, VM_DEBUG_ROW(30), VM_DEBUG_ROW(31),
        &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK,
        &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK,
        &&L_DEBUG_CHECK,
        VM_DEBUG_ROW(32), VM_DEBUG_ROW(33), &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK,
        &&L_DEBUG_CHECK,
        &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK,
        &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK, &&L_DEBUG_CHECK,
        &&L_DEBUG_CHECK,
    };
#undef VM_DEBUG_ROW
    static_assert(std::size(labels) == VMOP_COUNT, "labels needs one entry per opcode");
    static_assert(std::size(debug_labels) == VMOP_COUNT, "debug_labels needs one entry per opcode");
    void* const* dispatch = g_debug_checks ? debug_labels : labels;
    VM_JUMP();
L_DEBUG_CHECK:
    {
        const int check = debug_check(frame, ip, sp);
        if (check < 0) return nullptr;
        dispatch = g_debug_checks || check > 0 ? debug_labels : labels;
        goto* labels[ip->op];
    }
#else
#define VM_CASE(name) case name:
#define VM_GOTO(name) goto dispatch
#define VM_PLAIN_DISPATCH() false
#define VM_NEXT() ++ip; goto dispatch
#define VM_JUMP() goto dispatch
#define VM_PLAIN() goto dispatch
    int rearm_countdown = 0;  // instructions until a passed breakpoint is armed again
dispatch:
    if (rearm_countdown != 0 && --rearm_countdown == 0) VM_RearmIfPending();
    switch (ip->op) {
#endif
    // Every 4096 branches: the message pump and the debugger's poll, which
    // may ask long-running code to stop.
#if defined(__GNUC__)
#define VM_BRANCH_PUMP()                                          \
    do {                                                          \
        if (__builtin_expect(--g_branch_countdown == 0, 0)) {     \
            branch_pump();                                        \
            dispatch = g_debug_checks ? debug_labels : labels;    \
        }                                                         \
    } while (0)
    // The same, then `rare` where the pump ran.
#define VM_BRANCH_PUMP_OR(rare)                                   \
    do {                                                          \
        if (__builtin_expect(--g_branch_countdown == 0, 0)) {     \
            branch_pump();                                        \
            dispatch = g_debug_checks ? debug_labels : labels;    \
            rare;                                                 \
        }                                                         \
    } while (0)
#else
#define VM_BRANCH_PUMP()                                          \
    do {                                                          \
        if (--g_branch_countdown == 0) branch_pump();             \
    } while (0)
#define VM_BRANCH_PUMP_OR(rare)                                   \
    do {                                                          \
        if (--g_branch_countdown == 0) {                          \
            branch_pump();                                        \
            rare;                                                 \
        }                                                         \
    } while (0)
#endif
    // A rare handler's answer: null ends the activation.
#define VM_CHECKED(call)      \
    do {                      \
        frame->currentOffset = ip->offset; \
        sp = (call);          \
        if (sp == nullptr) return nullptr; \
    } while (0)
    // The same for handlers whose failures leave their operands in place:
    // the level gives them back as it ends.
#define VM_CHECKED_IN_PLACE(call)                 \
    do {                                          \
        frame->currentOffset = ip->offset;        \
        sp = (call);                              \
        if (sp == nullptr) {                      \
            frame->untouched = true;              \
            return nullptr;                       \
        }                                         \
    } while (0)
    // After an instruction that may throw: a thrown value unwinding.
#define VM_UNWIND_CHECK()                      \
    do {                                       \
        if (*g_unwinding) {                    \
            ip = unwind_from(frame, sp);       \
            if (ip == nullptr) return nullptr; \
            VM_LEVEL_CHANGED();   \
            VM_JUMP();                         \
        }                                      \
    } while (0)

    VM_CASE(VMOP_PUSH8)
    {
        sp -= 8;
        std::memcpy(sp, &ip->k, 8);
        VM_NEXT();
    }
    VM_CASE(VMOP_PUSH4)
    {
        sp -= 4;
        std::memcpy(sp, &ip->k, 4);
        VM_NEXT();
    }
    VM_CASE(VMOP_PUSHSTR)
    {
        RValueString* record = ip->literal;
        if (record != nullptr) ++record->refCount;
        else record = make_literal(ip);
        sp -= 8;
        Unaligned_Store(sp, record);
        VM_NEXT();
    }
    VM_CASE(VMOP_PUSHLOC)
    {
        const int32_t id = int32_t(ip->k.u & VM_REF_ID_MASK);
        const RValue* slot = VM_LOCAL(id - 100000);
        // A read makes the member, as any touch does.
        if (slot == &kUntouchedCell) slot = frame->locals->TouchCell(id - 100000);
        sp -= 16;
        if (slot == nullptr || slot->Kind() == VALUE_UNSET) {
            frame->currentOffset = ip->offset;
            VM_Error(frame, "local variable %s(%d, %d) not set before reading it.",
                     Variable_GetName(level_name(frame, frame->entry), -7, id), id, ARRAY_INDEX_NO_INDEX);
            return nullptr;
        }
        push_copy(sp, *slot);
        VM_NEXT();
    }
    VM_CASE(VMOP_PUSHGLB)
    {
        const int32_t id = int32_t(ip->k.u & VM_REF_ID_MASK);
        CInstanceBase* global = Variable_GlobalObject();
        const RValue* slot = global != nullptr ? global->GetSlot(id - 100000) : nullptr;
        sp -= 16;
        if (slot == nullptr || slot->Kind() == VALUE_UNSET) {
            frame->currentOffset = ip->offset;
            VM_Error(frame, "global variable name '%s' index (%d) not set before reading it.",
                     Variable_GetName(level_name(frame, frame->entry), -5, id), id);
            return nullptr;
        }
        push_copy(sp, *slot);
        VM_NEXT();
    }
    VM_CASE(VMOP_PUSHBLT)
    {
        const int32_t index = int32_t(ip->k.u & VM_REF_ID_MASK);
        RValue value = RValue_MakeReal(0.0);
        if (index >= Variable_BuiltinCount()) {
            frame->currentOffset = ip->offset;
            VM_Error(frame, "DoPushBuiltin :: variable index is out of range %d max is %d", index,
                     Variable_BuiltinCount());
            return nullptr;
        }
        frame->currentOffset = ip->offset;
        const BuiltinVariable* variable = Variable_GetBuiltin(index);
        if (variable != nullptr && variable->getter != nullptr) variable->getter(nullptr, ARRAY_INDEX_NO_INDEX, &value);
        sp -= 16;
        std::memcpy(sp, &value, 16);
        VM_NEXT();
    }
    VM_CASE(VMOP_DUP)
    {
        if (uint8_t* top = VM_DupPlain(*ip, sp)) {
            sp = top;
            VM_NEXT();
        }
        VM_CHECKED(VMOp_Dup(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_DUPSWAP)
    {
        VM_CHECKED_IN_PLACE(VMOp_DupSwap(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_CONV)
    {
        if (uint8_t* top = VM_ConvPlain(*ip, sp)) {
            sp = top;
            VM_NEXT();
        }
        VM_CHECKED_IN_PLACE(VMOp_Conv(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_CONV_DV)
    {
        const RValue v = RValue_MakeReal(Unaligned_Load<double>(sp));
        sp -= 8;
        std::memcpy(sp, &v, 16);
        VM_NEXT();
    }
    VM_CASE(VMOP_CONV_IV)
    {
        const RValue v = RValue_MakeReal(double(Unaligned_Load<int32_t>(sp)));
        sp -= 12;
        std::memcpy(sp, &v, 16);
        VM_NEXT();
    }
    VM_CASE(VMOP_BINARY)
    {
        VM_CHECKED(VMOp_Binary(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_ARITH)
    {
        // Reals (a double or int32 item, a variable holding a Real) inline;
        // every other kind through the operator rules.
        uint8_t* const second = sp + inline_size(ip->t1);
        if ((ip->t1 == VM_VARIABLE && (Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_REAL) ||
            (ip->t2 == VM_VARIABLE && (Unaligned_Load<uint32_t>(second + 12) & KIND_MASK) != VALUE_REAL)) {
            // Two texts joined inline by the plain dispatch (the checked one
            // keeps the operator rules' own join to compare with).
            if (VM_PLAIN_DISPATCH() && ip->t1 == VM_VARIABLE && ip->t2 == VM_VARIABLE && VM_Opcode(ip->word) == OP_ADD) {
                if (uint8_t* joined = join_items(sp)) {
                    sp = joined;
                    VM_NEXT();
                }
            }
            // Integers (an int64 counter, an int32 value) inline too.
            if (uint8_t* const top = VM_NumbersPlain(*ip, sp); top != nullptr) {
                sp = top;
                VM_NEXT();
            }
            VM_CHECKED(VMOp_Binary(*ip, sp, frame));
            VM_NEXT();
        }
        const double b = inline_real(ip->t1, sp), a = Unaligned_Load<double>(second);
        const double r = real_op(int32_t(VM_Opcode(ip->word)), a, b);
        sp = second + (ip->t2 == VM_VARIABLE ? 16 : 8) - ip->slot;
        if (ip->slot == 16) {
            const RValue v = RValue_MakeReal(r);
            std::memcpy(sp, &v, 16);
        } else {
            Unaligned_Store(sp, r);
        }
        VM_NEXT();
    }
    VM_CASE(VMOP_SET_REAL)
    {
        uint8_t* const second = sp + inline_size(ip->t1);
        if ((ip->t1 == VM_VARIABLE && (Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_REAL) ||
            (ip->t2 == VM_VARIABLE && (Unaligned_Load<uint32_t>(second + 12) & KIND_MASK) != VALUE_REAL)) {
            VM_CHECKED(VMOp_Set(*ip, sp, frame));
            VM_NEXT();
        }
        // The operator rules' comparison: within the epsilon is equal.
        const double d = Unaligned_Load<double>(second) - inline_real(ip->t1, sp);
        const int32_t r = real_order_holds(VM_SubCode(ip->word), d);
        sp = second + (ip->t2 == VM_VARIABLE ? 16 : 8) - 4;
        Unaligned_Store(sp, r);
        VM_NEXT();
    }
    VM_CASE(VMOP_SET_BR)
    {
        // SET_REAL's comparison, its outcome taken by the branch at once.
        uint8_t* const second = sp + inline_size(ip->t1);
        if ((ip->t1 == VM_VARIABLE && (Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_REAL) ||
            (ip->t2 == VM_VARIABLE && (Unaligned_Load<uint32_t>(second + 12) & KIND_MASK) != VALUE_REAL))
            VM_PLAIN();
        const double d = Unaligned_Load<double>(second) - inline_real(ip->t1, sp);
        const bool r = real_order_holds(VM_SubCode(ip->word), d);
        VM_BRANCH_PUMP();
        sp = second + (ip->t2 == VM_VARIABLE ? 16 : 8);
        ip = r == (ip->b != 0) ? VM_BRANCH_BY_DISTANCE() : ip + 2;
        VM_JUMP();
    }
    VM_CASE(VMOP_LOC_LOC_ARITH_POP)
    {
        // The operator's Real, as the pop leaves it: a cell of a Real
        // with no flags keeps them; any other light cell takes a new one.
        const int32_t opcode = int32_t(VM_Opcode(ip[2].word));
        RValue* x;
        RValue* y;
        RValue* into;
        if (VM_IN_TABLE(ip->reach) &&
            plain_reals(x = table_cell(lcells, ip->a), y = table_cell(lcells, ip->b), into = table_cell(lcells, ip->c))) {
            into->val = real_op(opcode, x->val, y->val);
        } else {
            if ((x = local_real(frame, lcells, ip->a)) == nullptr || (y = local_real(frame, lcells, ip->b)) == nullptr ||
                (into = local_into(frame, lcells, ip->c)) == nullptr)
                VM_PLAIN();
            put_real(into, real_op(opcode, x->val, y->val));
        }
        ip += 4;
        VM_JUMP();
    }
    VM_CASE(VMOP_REPEAT_STEP)
    {
        // The count less K, wrapping as sub.i.i does, stays on the stack;
        // the branch reads whether it is above 0, as conv.i.b makes it.
        const int32_t count = int32_t(Unaligned_Load<uint32_t>(sp) - uint32_t(ip->k.i));
        Unaligned_Store(sp, count);
        VM_BRANCH_PUMP();
        ip = (count > 0) == (ip->b != 0) ? VM_BRANCH_BY_DISTANCE() : ip + 5;
        VM_JUMP();
    }
    VM_CASE(VMOP_ADD_II)
    {
        Unaligned_Store(sp + 4, int32_t(Unaligned_Load<uint32_t>(sp + 4) + Unaligned_Load<uint32_t>(sp)));
        sp += 4;
        VM_NEXT();
    }
    VM_CASE(VMOP_SUB_II)
    {
        Unaligned_Store(sp + 4, int32_t(Unaligned_Load<uint32_t>(sp + 4) - Unaligned_Load<uint32_t>(sp)));
        sp += 4;
        VM_NEXT();
    }
    VM_CASE(VMOP_MUL_II)
    {
        Unaligned_Store(sp + 4, int32_t(Unaligned_Load<uint32_t>(sp + 4) * Unaligned_Load<uint32_t>(sp)));
        sp += 4;
        VM_NEXT();
    }
    VM_CASE(VMOP_NEG)
    {
        if (VM_NegPlain(*ip, sp) != nullptr) {
            VM_NEXT();
        }
        VM_CHECKED_IN_PLACE(VMOp_Neg(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_NOT)
    {
        if (VM_NotPlain(*ip, sp) != nullptr) {
            VM_NEXT();
        }
        VM_CHECKED_IN_PLACE(VMOp_Not(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_SET)
    {
        // An int32 on the left (a constant pushed first) of a Real, and two
        // texts, inline by the plain dispatch (the checked one keeps the
        // operator rules' own comparison to compare with); within the
        // epsilon is equal.
        if (VM_PLAIN_DISPATCH() && ip->t2 == VM_INT32 && (ip->t1 == VM_DOUBLE || ip->t1 == VM_VARIABLE) && VM_SubCode(ip->word) <= VM_CMP_GT &&
            (ip->t1 == VM_DOUBLE || (Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) == VALUE_REAL)) {
            uint8_t* const left = sp + inline_size(ip->t1);
            const double d = double(Unaligned_Load<int32_t>(left)) - Unaligned_Load<double>(sp);
            const int32_t r = real_order_holds(VM_SubCode(ip->word), d);
            sp = left;
            Unaligned_Store(sp, r);
            VM_NEXT();
        }
        if (uint8_t* const top = VM_PLAIN_DISPATCH() ? VM_SetTexts(*ip, sp) : nullptr; top != nullptr) {
            sp = top;
            VM_NEXT();
        }
        VM_CHECKED(VMOp_Set(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_SET_II)
    {
        // Integers differ by whole numbers: the epsilon only matters below 1.
        const double d = double(Unaligned_Load<int32_t>(sp + 4)) - double(Unaligned_Load<int32_t>(sp));
        if (Math_GetEpsilon() >= 1.0) {
            VM_CHECKED(VMOp_Set(*ip, sp, frame));
            VM_NEXT();
        }
        int32_t r;
        switch (VM_SubCode(ip->word)) {
        case VM_CMP_LT: r = d < 0; break;
        case VM_CMP_LE: r = d <= 0; break;
        case VM_CMP_EQ: r = d == 0; break;
        case VM_CMP_NE: r = d != 0; break;
        case VM_CMP_GE: r = d >= 0; break;
        default: r = d > 0; break;
        }
        sp += 4;
        Unaligned_Store(sp, r);
        VM_NEXT();
    }
    VM_CASE(VMOP_B)
    {
        VM_BRANCH_PUMP();
        ip = VM_BRANCH_BY_DISTANCE();
        VM_JUMP();
    }
    VM_CASE(VMOP_BT)
    {
        VM_BRANCH_PUMP();
        const int32_t condition = Unaligned_Load<int32_t>(sp);
        sp += 4;
        if (condition != 0) {
            ip = VM_BRANCH_BY_DISTANCE();
            VM_JUMP();
        }
        VM_NEXT();
    }
    VM_CASE(VMOP_BF)
    {
        VM_BRANCH_PUMP();
        const int32_t condition = Unaligned_Load<int32_t>(sp);
        sp += 4;
        if (condition == 0) {
            ip = VM_BRANCH_BY_DISTANCE();
            VM_JUMP();
        }
        VM_NEXT();
    }
    VM_CASE(VMOP_RET)
    {
        // The item becomes the result (its references move along). A
        // variable stays where it lies, below everything the return
        // releases, until it moves to the caller: no copy on the way.
        RValue value = RValue_MakeUndefined();
        const void* item = &value;
        if (ip->t1 == VM_VARIABLE) {
            if (ip->slot) VM_MoveItem16(&value, sp);
            else item = sp;
        } else if (ip->t1 <= VM_STRING) {
            VM_ItemToValue(&value, ip->t1, sp);
        }
        sp += VM_StackItemSize(ip->t1);
        if (ip->slot) release_shape(frame, frame->program->Keeps()[ip - frame->program->Insns()], 0);
        if (frame->callDepth > 0) {
            ip = leave_from(frame, sp);
            VM_LEVEL_CHANGED();
            // A Real result the caller pops into a light local goes straight there.
            if (VM_PLAIN_DISPATCH() && (Unaligned_Load<uint32_t>(static_cast<const uint8_t*>(item) + 12) & KIND_MASK) == VALUE_REAL) {
                if (RValue* slot = result_local(frame, ip, lcells)) {
                    VM_MoveItem16(slot, item);
                    sp += 16;
                    VM_NEXT();
                }
            }
            if ((Unaligned_Load<uint32_t>(static_cast<const uint8_t*>(item) + 12) & KIND_MASK) == VALUE_ARRAY)
                leave_item_ownership(item);
            VM_MoveItem16(sp, item);
            VM_JUMP();
        }
        if (item != &value) VM_MoveItem16(&value, item);
        if (value.Kind() == VALUE_ARRAY) RValue_LeaveOwnership(&value);
        if (result != nullptr) {
            RValue_Free(result);
            *result = value;
        } else {
            RValue_Free(&value);
        }
        frame->pc = frame->code->size;
        return sp;
    }
    VM_CASE(VMOP_EXIT)
    VM_CASE(VMOP_END)
    {
        if (ip->slot) release_shape(frame, frame->program->States()[ip - frame->program->Insns()], 0);
        if (frame->callDepth > 0) {
            ip = leave_from(frame, sp);
            VM_LEVEL_CHANGED();
            put_real(sp, 0.0);
            VM_JUMP();
        }
        frame->pc = frame->code->size;
        return sp;
    }
    VM_CASE(VMOP_POPZ)
    {
        if (uint8_t* top = VM_PopzPlain(*ip, sp)) {
            sp = top;
            VM_NEXT();
        }
        VM_CHECKED(VMOp_PopZ(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_INDEX_CHECK)
    {
        const int32_t index = Unaligned_Load<int32_t>(sp);
        if (index < 0 || index >= 32000) {
            frame->currentOffset = ip->offset;
            if (index < 0) VM_Error(frame, "Array index must be positive");
            else VM_Error(frame, "Array index must be < %d", 32000);
            return nullptr;
        }
        VM_NEXT();
    }
    VM_CASE(VMOP_NOP)
    {
        VM_NEXT();
    }
    VM_CASE(VMOP_BREAKPOINT)
    {
        frame->currentOffset = ip->offset;
        VM_DoBreak(frame, ip->offset);
        if (ip->op == VMOP_BREAKPOINT) return nullptr;  // cannot happen: disarmed
#if defined(__GNUC__)
        dispatch = debug_labels;
        goto* labels[ip->op];
#else
        rearm_countdown = 2;
        VM_JUMP();
#endif
    }
    VM_CASE(VMOP_CALL_BUILTIN)
    {
        BuiltinFunction* const record = Builtin_Record(int32_t(ip->k.u));
        CodeFrame** const head = g_code_frame_head;
        if (__builtin_expect(!inline_builtin_fits(record, head, sp), 0)) {
            if (record == nullptr || head == nullptr || g_profiler_active) {
                VM_CHECKED(call_builtin(frame, sp, ip));
                VM_NEXT();
            }
            // Arguments out of line (an int32 item under them) are moved
            // down; the answer takes the deepest one's slot where it was
            // pushed. A copy of the call below, so neither keeps the line.
            const int32_t n = int32_t(ip->word & 0xFFFF);
            uint8_t* const arguments = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(sp) & ~uintptr_t(7));
            line_up_arguments(arguments, sp, n);
            RValue answer;
            inline_builtin(frame, ip, record, head, builtin_level, arguments, n, answer);
            sp = replace_arguments(arguments, n, answer, int32_t(sp - arguments));
            VM_NEXT();
        }
        const int32_t n = int32_t(ip->word & 0xFFFF);
        RValue answer;
        inline_builtin(frame, ip, record, head, builtin_level, sp, n, answer);
        sp = replace_arguments(sp, n, answer);
        VM_NEXT();
    }
    VM_CASE(VMOP_CALL_SCRIPT)
    {
        // The common call inline: a prepared script entered at its start,
        // its arguments in line, room for its level, nothing traced or
        // profiled (no program resolved then). Every other call (and every
        // refusal) takes enter_from.
        if (__builtin_expect(uint32_t(ip->c) != g_code_epoch, 0)) resolve_callee(const_cast<VMInsn*>(ip), frame->program);
        const CCode* const entry = ip->callee;
        const VMProgram* const program = ip->k.program;
        if (__builtin_expect(program == nullptr || frame->callDepth >= frame->depthRoom ||
                                 sp - frame->stack.block < program->callRoom || (reinterpret_cast<uintptr_t>(sp) & 7) != 0,
                             0)) {
            frame->currentOffset = ip->offset;
            ip = enter_from(frame, sp, ip + 1, Script_Get(ip->a), ip->b);
            if (ip == nullptr) return nullptr;
            VM_LEVEL_CHANGED();
            VM_JUMP();
        }
        {
            // A script whose whole body is one return of its arguments and a
            // constant (`return a op (b op K)`) is worked out here when they
            // are Reals and nothing watches (the plain dispatch, no trace or
            // profile): nothing it runs could see a level of its own or the
            // locals object it would get (it reads none), so neither is made.
            const VMInsn* const body = program->Insns();
            const int32_t n = ip->b;
            const auto* const arguments = reinterpret_cast<const RValue*>(sp);
            if (body->fast == VMOP_ARG_ARG_K_RET && body->a < n && body->b < n && body[5].slot == 0 &&
                ((arguments[body->a].kind | arguments[body->b].kind) & KIND_MASK) == VALUE_REAL && !ObjectRuntime_IsOn() &&
                VM_PLAIN_DISPATCH()) {
                const double second = real_op(int32_t(VM_Opcode(body[3].word)), arguments[body->b].val, body->kf);
                const double r = real_op(int32_t(VM_Opcode(body[4].word)), arguments[body->a].val, second);
                // Arguments it did not read may hold what must be released.
                if (__builtin_expect(n > 2 - (body->a == body->b), 0)) release_items(sp, n);
                sp += int64_t(n) * 16 - 16;
                ++ip;
                returned = r;
                goto plain_real_to_caller;
            }
        }
        {
            // A script that is one expression of its arguments: worked out
            // here on the same terms (Reals, nothing watching, no object runtime).
            const VMInsn* const body = program->Insns();
            const int32_t n = ip->b;
            double r;
            if (body->fast == VMOP_ARGS_EXPR_RET && !ObjectRuntime_IsOn() && VM_PLAIN_DISPATCH() &&
                pure_expression(body, reinterpret_cast<const RValue*>(sp), n, &r)) {
                // The arguments it read are Reals: only the others may hold references.
                if (__builtin_expect(n > body->argumentsRead, 0)) release_items(sp, n);
                sp += int64_t(n) * 16 - 16;
                ++ip;
                returned = r;
                goto plain_real_to_caller;
            }
        }
        write_call(frame, sp, ip + 1, entry, program, ip->b, 0);
        begin_level(frame, entry);
        lcells = frame->localCells;
        ip = program->Insns();
        VM_JUMP();
    }
    // CALL_SCRIPT's inline paths with the callee's kind known from its
    // resolution: the same guard first, so the depth limit and room for the
    // level are as the call always has them. A trace, the profiler's
    // recording or the object runtime is never on in a current resolution,
    // and its site's arguments lie in line (resolve_callee).
#define VM_RESOLVED_CALL_OR_PLAIN(program)                                                                      \
    if (__builtin_expect(uint32_t(ip->c) != g_code_epoch || frame->callDepth >= frame->depthRoom ||              \
                             reinterpret_cast<uintptr_t>(sp) < reinterpret_cast<uintptr_t>(frame->stack.block) +  \
                                                                   uintptr_t(int64_t((program)->callRoom)),      \
                         0))                                                                                    \
    VM_PLAIN()
    VM_CASE(VMOP_CALL_PURE)
    {
        // Only the plain dispatch comes here; the callee was one expression
        // of at most the call's arguments when it was resolved.
        const VMProgram* const program = ip->k.program;
        VM_RESOLVED_CALL_OR_PLAIN(program);
        const VMInsn* const body = program->Insns();
        double r;
        if (body->fast != VMOP_ARGS_EXPR_RET || !kPureShaped[body->pure.shape](body, reinterpret_cast<const RValue*>(sp), &r))
            VM_PLAIN();
        const int32_t n = ip->b;
        // The arguments it read are Reals: only the others may hold references.
        if (__builtin_expect(n > body->argumentsRead, 0)) release_items(sp, n);
        returned = r;
    }
    // A call worked out at its site, its Real in `returned`, its arguments
    // released: the result takes the deepest one's place.
call_worked_out:
    sp += int64_t(ip->b) * 16 - 16;
    ++ip;
    goto plain_real_to_caller;
    VM_CASE(VMOP_CALL_STRAIGHT)
    {
        // A callee of straight-line arithmetic over its arguments and
        // locals, worked out here as CALL_PURE's is: while its resolution
        // holds (the plain dispatch, no trace, profiler, object runtime or
        // breakpoint in the body) nothing could see a level or a locals
        // object of its own, so neither is made; its locals are registers.
        const VMProgram* const program = ip->k.program;
        VM_RESOLVED_CALL_OR_PLAIN(program);
        const VMStraightCode& code = program->straight;
        double r;
        // One expression of its arguments once its locals are put in: the
        // pure expression's code; else register by register.
        if (!kStraightWays[code.way](program->Insns(), reinterpret_cast<const RValue*>(sp), &r)) VM_PLAIN();
        const int32_t n = ip->b;
        // The arguments it read are Reals: only the others may hold references.
        if (__builtin_expect(n > code.argumentsRead, 0)) release_items(sp, n);
        returned = r;
        goto call_worked_out;
    }
    VM_CASE(VMOP_CALL_LEVEL)
    {
        // A callee without locals: its level has no locals object (the
        // object runtime's calls, which make one, keep CALL_SCRIPT).
        const VMProgram* const program = ip->k.program;
        VM_RESOLVED_CALL_OR_PLAIN(program);
        const CCode* const entry = ip->callee;
        const VMInsn* const body = program->Insns();
        const int32_t n = ip->b;
        // A callee that begins with a test of an argument against a
        // constant (ARG_K_CMP_BR, any comparison) decides it here, as the
        // form would, where the argument is a Real without flags and the
        // branch count passes no pump (which may stop for the debugger); and
        // where the test falls through to a return of an argument that is
        // such a Real too (the form's c: `if (a < K) return a`), nothing could see
        // its level, so none is made. Else the level begins where the test
        // leads.
        const VMInsn* start = body;
        if (body->fast == VMOP_ARG_K_CMP_BR && body->a < n && g_branch_countdown > 1) {
            const uint8_t* const argument = sp + int64_t(body->a) * 16;
            if (Unaligned_Load<uint64_t>(argument + 8) == 0) {
                --g_branch_countdown;
                // Less alone decides the commonest tests (the form's counter).
                const double value = Unaligned_Load<double>(argument);
                bool falls;
                if (__builtin_expect(body->counter == 2, 1)) {
                    falls = less_taken(value, body->kf, Math_GetEpsilon());
                } else {
                    const double epsilon = Math_GetEpsilon();
                    falls = body->counter == 1 ? !less_taken(value, body->kf, epsilon) : !real_taken(body->b, value - body->kf, epsilon);
                }
                if (!falls) {
                    start = reinterpret_cast<const VMInsn*>(reinterpret_cast<const uint8_t*>(body) + body->target);
                } else {
                    start = body + 4;
                    const int32_t returns = body->c - 1;
                    const uint8_t* const result = sp + int64_t(returns) * 16;
                    if (returns == body->a) {
                        // The argument tested, a Real: only the others may hold references.
                        if (__builtin_expect(n > 1, 0)) release_items(sp, n);
                        returned = value;
                        goto call_worked_out;
                    }
                    if (uint32_t(returns) < uint32_t(n) && Unaligned_Load<uint64_t>(result + 8) == 0) {
                        if (__builtin_expect(n > 1, 0)) release_items(sp, n);
                        returned = Unaligned_Load<double>(result);
                        goto call_worked_out;
                    }
                }
            }
        }
        write_call(frame, sp, ip + 1, entry, program, n, 0);
        clear_level_extras(frame);
        ++frame->callDepth;
        lcells = frame->localCells;
        ip = start;
        VM_JUMP();
    }
    VM_CASE(VMOP_CALL_LOCALS)
    {
        // A callee with locals of its own (above 0, none shared with its
        // caller, as its resolution had it): its level takes the ready
        // Locals object, else a new one, as begin_level gives it.
        const VMProgram* const program = ip->k.program;
        VM_RESOLVED_CALL_OR_PLAIN(program);
        const CCode* const entry = ip->callee;
        const int32_t count = entry->code->locals;
        write_call(frame, sp, ip + 1, entry, program, ip->b, 0);
        // The runtime is off: the guard saw the resolution's epoch.
        if (CInstanceBase* const ready = g_vm_hooks.disposeLocals != nullptr ? Locals_TakeReadyRuntimeOff(count) : nullptr) {
            // Taken with the runtime off: the count is above 0, its table holds it.
            frame->locals = ready;
            frame->localCells = ready->cells;
            frame->localCount = count;
        } else {
            set_call_locals(frame, count);
        }
        frame->localsGiven = false;
        ++frame->callDepth;
        lcells = frame->localCells;
        ip = program->Insns();
        VM_JUMP();
    }
#undef VM_RESOLVED_CALL_OR_PLAIN
    VM_CASE(VMOP_CALL)
    {
        frame->currentOffset = ip->offset;
        int32_t n = int32_t(ip->word & 0xFFFF);
        if (ip->k.u == uint32_t(FUNCTION_ID_SCRIPT_EXECUTE)) {
            // The first argument names the script; the rest are its arguments.
            RValue first;
            std::memcpy(&first, sp, 16);
            const int32_t index = to_int32(first);
            RValue_Free(&first);
            // Its slot holds nothing now, should the call fail before it begins.
            const RValue none = RValue_MakeReal(0.0);
            VM_MoveItem16(sp, &none);
            sp += 16;
            --n;
            ip = enter_from(frame, sp, ip + 1, Script_Get(index), n);
            if (ip == nullptr) return nullptr;
            VM_LEVEL_CHANGED();
            VM_JUMP();
        }
        // Any word may name an id: the difference wraps rather than overflows.
        const int32_t index = int32_t(ip->k.u - uint32_t(FUNCTION_ID_EXTENSION_BASE));
        if (g_vm_hooks.callExtension == nullptr) {
            frame->untouched = true;
            VM_Error(frame, "DoCall :: extension function %d (id %d) is not available", index, int32_t(ip->k.u));
            return nullptr;
        }
        RValue value = RValue_MakeReal(0.0);
        uint8_t* const arguments = VM_AlignArguments(sp, n);
        g_vm_hooks.callExtension(index, &value, n, reinterpret_cast<RValue*>(arguments));
        g_current = frame;
        sp = replace_arguments(arguments, n, value, int32_t(sp - arguments));
        VM_NEXT();
    }
    VM_CASE(VMOP_PUSHV)
    {
        VM_CHECKED(VMOp_PushVar(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_PUSHV_LOCAL)
    {
        const RValue* slot = VM_LOCAL(int32_t(ip->k.u & VM_REF_ID_MASK) - 100000);
        if (slot != nullptr && slot->Kind() == VALUE_REAL) {
            sp -= 16;
            VM_MoveItem16(sp, slot);
            VM_NEXT();
        }
        // Unset, untouched or missing: the plain read makes the member and
        // reports what it must.
        if (slot == nullptr || slot->Kind() == VALUE_UNSET || slot == &kUntouchedCell) {
            VM_CHECKED(VMOp_PushVar(*ip, sp, frame));
            VM_NEXT();
        }
        sp -= 16;
        push_copy(sp, *slot);
        VM_NEXT();
    }
    VM_CASE(VMOP_POPV)
    {
        VM_CHECKED(VMOp_PopVar(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_POPV_LOCAL)
    {
        RValue* slot = VM_LOCAL(int32_t(ip->k.u & VM_REF_ID_MASK) - 100000);
        // A number or a text over a light slot or a text: the stack's
        // reference moves in, the slot's text is released.
        const uint32_t popped = Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK;
        if (slot != nullptr && (popped <= VALUE_STRING || VM_PlainValueKind(popped)) &&
            (!slot->IsHeavy() || slot->Kind() == VALUE_STRING)) {
            if (slot->Kind() == VALUE_STRING) VM_DropText(slot->pString);
            VM_MoveItem16(slot, sp);
            sp += 16;
            VM_NEXT();
        }
        // A first write makes the member, then is as any other: a Real, a
        // text or a copy of an array with an owner moves in (VMOp_PopLocal).
        if (slot == &kUntouchedCell) {
            slot = frame->locals->TouchCell(int32_t(ip->k.u & VM_REF_ID_MASK) - 100000);
            if (slot != nullptr && !slot->IsHeavy() && VM_MovesIntoLocal(sp)) {
                VM_MoveItem16(slot, sp);
                sp += 16;
                VM_NEXT();
            }
        }
        sp = VMOp_PopLocal(*ip, sp, frame);
        VM_NEXT();
    }
    VM_CASE(VMOP_POP_SWAP)
    {
        sp = VMOp_PopSwap(*ip, sp, frame);
        VM_NEXT();
    }
    // The fast forms (vm_fuse.cpp): each falls back on its first
    // instruction's own handler when a kind is not the one it inlines.
    VM_CASE(VMOP_PUSHV_ARG)
    {
        if (ip->a >= frame->argumentCount) VM_PLAIN();
        const RValue* const argument = &frame->arguments[ip->a];
        if (argument->Kind() == VALUE_REAL) {
            sp -= 16;
            VM_MoveItem16(sp, argument);
            VM_NEXT();
        }
        // A text, or an array with an owner: the copy a whole read makes.
        if (!VM_PushCopy(sp - 16, *argument)) VM_PLAIN();
        sp -= 16;
        VM_NEXT();
    }
    // A LOC_K_CMP_BR at ip run by the form before it, which has run: where
    // it would fall back, it is dispatched on its own.
#define VM_THEN_LOC_K_CMP_BR()                                                  \
    do {                                                                        \
        VM_LOCAL_OR(tested, ip->a, VM_JUMP());                                  \
        double tested_;                                                         \
        if (!compared_number(tested, &tested_)) VM_JUMP();                      \
        VM_THEN_BRANCH_ON(tested_);                                             \
    } while (0)
    // The same with the tested local's value known.
#define VM_THEN_BRANCH_ON(value)                                                \
    do {                                                                        \
        const double value_ = (value), epsilon = Math_GetEpsilon();             \
        VM_BRANCH_PUMP();                                                       \
        const bool taken = branch_taken(ip->b, value_, ip->kf, epsilon);        \
        ip = taken ? VM_BRANCH_BY_DISTANCE() : ip + 4;                          \
        VM_JUMP();                                                              \
    } while (0)
#define VM_REAL_FORMS(NAME, OP)                                                                        \
    VM_CASE(VMOP_LOC_K_##NAME)                                                                         \
    {                                                                                                  \
        VM_LOCAL_OR(slot, ip->a, VM_PLAIN());                                                          \
        if (slot->Kind() != VALUE_REAL) VM_PLAIN();                                                    \
        sp -= 16;                                                                                      \
        put_real(sp, slot->val OP ip->kf);                                                             \
        ip += 3;                                                                                       \
        VM_JUMP();                                                                                     \
    }                                                                                                  \
    VM_CASE(VMOP_K_##NAME)                                                                             \
    {                                                                                                  \
        if ((Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_REAL) VM_PLAIN();                 \
        put_real(sp, Unaligned_Load<double>(sp) OP ip->kf);                                            \
        ip += 2;                                                                                       \
        VM_JUMP();                                                                                     \
    }                                                                                                  \
    VM_CASE(VMOP_ARG_K_##NAME)                                                                         \
    {                                                                                                  \
        if (ip->a >= frame->argumentCount || frame->arguments[ip->a].Kind() != VALUE_REAL) VM_PLAIN(); \
        sp -= 16;                                                                                      \
        put_real(sp, frame->arguments[ip->a].val OP ip->kf);                                           \
        ip += 3;                                                                                       \
        VM_JUMP();                                                                                     \
    }                                                                                                  \
    VM_CASE(VMOP_LOC_K_##NAME##_POP)                                                                   \
    {                                                                                                  \
        VM_LOCAL_OR(slot, ip->a, VM_PLAIN());                                                          \
        if (slot->Kind() == VALUE_REAL) {                                                              \
            VM_LOCAL_INTO(into, ip->b, VM_PLAIN());                                                    \
            put_real(into, slot->val OP ip->kf);                                                       \
        } else {                                                                                       \
            /* An int64 stepped by an integer stays one. */                                           \
            if (slot->Kind() != VALUE_INT64 || !ip->whole) VM_PLAIN();                                 \
            const int64_t stepped = int64_t(uint64_t(slot->v64) OP uint64_t(int64_t(ip->c)));         \
            VM_LOCAL_INTO(into, ip->b, VM_PLAIN());                                                    \
            put_int64(into, stepped);                                                                  \
        }                                                                                              \
        ip += ip->span;                                                                                \
        VM_JUMP();                                                                                     \
    }                                                                                                  \
    VM_CASE(VMOP_LOC_K_##NAME##_POP_CMP_BR)                                                            \
    {                                                                                                  \
        /* A counter stepped and tested: one slot, the value known. */                                \
        VM_LOCAL_OR(counter, ip->a, VM_PLAIN());                                                       \
        double value = counter->val OP ip->kf;                                                         \
        if (__builtin_expect(plain_reals(counter), 1)) {                                               \
            counter->val = value;                                                                      \
        } else if (counter->Kind() == VALUE_REAL) {                                                    \
            put_real(counter, value);                                                                  \
        } else {                                                                                       \
            if (counter->Kind() != VALUE_INT64 || !ip->whole) VM_PLAIN();                              \
            const int64_t stepped = int64_t(uint64_t(counter->v64) OP uint64_t(int64_t(ip->c)));      \
            put_int64(counter, stepped);                                                               \
            value = double(stepped);                                                                   \
        }                                                                                              \
        /* Through a b to the test (counter 2): two branches counted, as    \
           B_TEST counts them; where either would pump, or the test has no  \
           form (a breakpoint on it), the b runs. */                        \
        const VMInsn* const test = step_test(ip);                                                      \
        if (ip->counter > 1) {                                                                         \
            if (test->fast != VMOP_LOC_K_CMP_BR || g_branch_countdown <= 2) {                          \
                ip += ip->span - 1;                                                                    \
                VM_JUMP();                                                                             \
            }                                                                                          \
            --g_branch_countdown;                                                                      \
        }                                                                                              \
        ip = test;                                                                                     \
        VM_THEN_BRANCH_ON(value);                                                                      \
    }                                                                                                  \
    VM_CASE(VMOP_K_##NAME##_POP)                                                                       \
    {                                                                                                  \
        if ((Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_REAL) VM_PLAIN();                 \
        VM_LOCAL_INTO(into, ip->b, VM_PLAIN());                                                        \
        put_real(into, Unaligned_Load<double>(sp) OP ip->kf);                                          \
        sp += 16;                                                                                      \
        ip += 3;                                                                                       \
        VM_JUMP();                                                                                     \
    }
    VM_REAL_FORMS(ADD, +)
    VM_REAL_FORMS(SUB, -)
    VM_REAL_FORMS(MUL, *)
    // Two operators into a local (the pair in the form): every local read
    // must hold a Real and the destination nothing to release; each
    // operator rounds as its own instruction does.
#define VM_LOC_K_K_POP(OP1, OP2)                                                                             \
    RValue* slot;                                                                                            \
    RValue* into;                                                                                            \
    double value;                                                                                            \
    if (VM_IN_TABLE(ip->reach) && plain_reals(slot = table_cell(lcells, ip->a), into = table_cell(lcells, ip->b))) { \
        value = (slot->val OP1 ip->kf) OP2 ip[3].kf;                                                         \
        into->val = value;                                                                                   \
    } else {                                                                                                 \
        if ((slot = local_real(frame, lcells, ip->a)) == nullptr || (into = local_into(frame, lcells, ip->b)) == nullptr) \
            VM_PLAIN();                                                                                      \
        value = (slot->val OP1 ip->kf) OP2 ip[3].kf;                                                         \
        put_real(into, value);                                                                               \
    }                                                                                                        \
    ip += 6
    // Two locals read (left, slot) and one written: from the table when all
    // lie in it and all hold Reals, else each found as its kind allows.
#define VM_LOC_LOC_POP(LEFT, SLOT, VALUE)                                                                        \
    RValue* left;                                                                                               \
    RValue* slot;                                                                                               \
    RValue* into;                                                                                               \
    if (VM_IN_TABLE(ip->reach) && plain_reals(left = table_cell(lcells, LEFT), slot = table_cell(lcells, SLOT),   \
                                              into = table_cell(lcells, ip->b))) {                              \
        into->val = (VALUE);                                                                                    \
    } else {                                                                                                    \
        VM_LOC_LOC_CELLS(LEFT, SLOT);                                                                           \
        put_real(into, (VALUE));                                                                                \
    }                                                                                                           \
    ip += 6
    // ... each found as its kind allows.
#define VM_LOC_LOC_CELLS(LEFT, SLOT)                                                                            \
    if ((left = local_real(frame, lcells, LEFT)) == nullptr || (slot = local_real(frame, lcells, SLOT)) == nullptr || \
        (into = local_into(frame, lcells, ip->b)) == nullptr)                                                   \
    VM_PLAIN()
    // The same where the local written is the left one read.
#define VM_LOC_ACC_POP(VALUE)                                                                                   \
    RValue* left;                                                                                               \
    RValue* slot;                                                                                               \
    RValue* into;                                                                                               \
    if (VM_IN_TABLE(ip->reach) && plain_reals(slot = table_cell(lcells, ip->a), into = table_cell(lcells, ip->b))) { \
        left = into;                                                                                            \
        into->val = (VALUE);                                                                                    \
    } else {                                                                                                    \
        VM_LOC_LOC_CELLS(ip->b, ip->a);                                                                         \
        put_real(into, (VALUE));                                                                                \
    }                                                                                                           \
    ip += 6
    // A loop of one accumulating form (acc = acc op2 (x op1 k)) whose
    // counting step steps x and branches back to it: between two pumps of
    // the branch count no other code runs, so the two cells stay plain
    // Reals and the loop turns in registers, each turn's operations and
    // test as the two forms do them. It hands back to the step where the
    // count is due to pump, and past it where the test ends the loop.
#define VM_COUNTED_LOOP_TURNS(GOES_ON, TURN)                                                   \
    while (countdown > branches) {                                                             \
        x = x + by;                                                                            \
        countdown -= branches;                                                                 \
        if (!(GOES_ON)) {                                                                      \
            ended = true;                                                                      \
            break;                                                                             \
        }                                                                                      \
        TURN;                                                                                  \
    }
#define VM_COUNTED_LOOP(TURN, BACK)                                                            \
    do {                                                                                       \
        const VMInsn* const test = step_test(ip);                                              \
        const double k = ip[-6].kf, by = ip->kf, bound = test->kf, epsilon = Math_GetEpsilon(); \
        const int32_t branches = ip->counter;                                                  \
        const bool back_when_taken = (BACK) == 1;                                              \
        /* The mask of the outcomes that turn again. */                                        \
        const int32_t mask = back_when_taken ? test->b : 31 & ~test->b;                        \
        double x = slot->val, acc = into->val;                                                 \
        int32_t countdown = g_branch_countdown;                                                \
        bool ended = false;                                                                    \
        /* The commonest test one compare a turn, as branch_taken has it. */                  \
        if (mask == kLessTaken) {                                                              \
            VM_COUNTED_LOOP_TURNS(less_taken(x, bound, epsilon), TURN)                         \
        } else {                                                                               \
            VM_COUNTED_LOOP_TURNS(branch_taken(mask, x, bound, epsilon), TURN)                 \
        }                                                                                      \
        slot->val = x;                                                                         \
        into->val = acc;                                                                       \
        g_branch_countdown = countdown;                                                        \
        if (ended) ip = back_when_taken ? test + 4 : step_test(test);                          \
    } while (0)
    // The same loop over an int64 counter (x a plain int64, acc a plain
    // Real, the step whole): the counter steps in int64, wrapping, and is
    // tested as its double, as the step and test forms take it.
#define VM_COUNTED_INT64_LOOP(TURN, BACK)                                                      \
    do {                                                                                       \
        const VMInsn* const test = step_test(ip);                                              \
        const double k = ip[-6].kf, bound = test->kf, epsilon = Math_GetEpsilon();             \
        const uint64_t by = uint64_t(int64_t(ip->c));                                          \
        const int32_t branches = ip->counter;                                                  \
        const bool back_when_taken = (BACK) == 1;                                              \
        const int32_t mask = back_when_taken ? test->b : 31 & ~test->b;                        \
        int64_t n = slot->v64;                                                                 \
        double acc = into->val;                                                                \
        int32_t countdown = g_branch_countdown;                                                \
        bool ended = false;                                                                    \
        while (countdown > branches) {                                                         \
            n = int64_t(uint64_t(n) + by);                                                     \
            countdown -= branches;                                                             \
            if (!branch_taken(mask, double(n), bound, epsilon)) {                              \
                ended = true;                                                                  \
                break;                                                                         \
            }                                                                                  \
            TURN;                                                                              \
        }                                                                                      \
        slot->v64 = n;                                                                         \
        into->val = acc;                                                                       \
        g_branch_countdown = countdown;                                                        \
        if (ended) ip = back_when_taken ? test + 4 : step_test(test);                          \
    } while (0)
    // x op1 K of an int64 x: in int64 by an integer K, else as a Real.
#define VM_INT64_TERM(N, OP1, K, WHOLE) \
    ((WHOLE) ? double(int64_t(uint64_t(N) OP1 uint64_t(int64_t(K)))) : double(N) OP1 (K))
#define VM_PAIR_FORMS(NAME1, OP1, NAME2, OP2)                                                                   \
    VM_CASE(VMOP_LOC_K_K_##NAME1##_##NAME2##_POP)                                                               \
    {                                                                                                           \
        VM_LOC_K_K_POP(OP1, OP2);                                                                               \
        VM_JUMP();                                                                                              \
    }                                                                                                           \
    VM_CASE(VMOP_LOC_K_K_##NAME1##_##NAME2##_POP_CMP_BR)                                                        \
    {                                                                                                           \
        const bool counter = ip->counter;                                                                       \
        VM_LOC_K_K_POP(OP1, OP2);                                                                               \
        /* The local just written is the one tested: its value is known. */                                    \
        if (counter) VM_THEN_BRANCH_ON(value);                                                                  \
        VM_THEN_LOC_K_CMP_BR();                                                                                 \
    }                                                                                                           \
    VM_CASE(VMOP_LOC_LOC_K_##NAME1##_##NAME2##_POP)                                                             \
    {                                                                                                           \
        VM_LOC_LOC_POP(ip->c, ip->a, left->val OP2 (slot->val OP1 ip->kf));                                     \
        VM_JUMP();                                                                                              \
    }                                                                                                           \
    VM_CASE(VMOP_LOC_K_LOC_##NAME1##_##NAME2##_POP)                                                             \
    {                                                                                                           \
        VM_LOC_LOC_POP(ip->a, ip->c, (left->val OP1 ip->kf) OP2 slot->val);                                     \
        VM_JUMP();                                                                                              \
    }                                                                                                           \
    VM_CASE(VMOP_LOC_ACC_K_##NAME1##_##NAME2##_POP)                                                             \
    {                                                                                                           \
        if (VM_IN_TABLE(ip->reach) && table_cell(lcells, ip->a)->Kind() == VALUE_INT64) {                       \
            /* An int64 x beside a Real sum. */                                                                 \
            RValue* const slot = table_cell(lcells, ip->a);                                                     \
            RValue* const into = table_cell(lcells, ip->b);                                                     \
            if (!plain_reals(into)) VM_PLAIN();                                                                 \
            const bool whole = ip->whole;                                                                       \
            into->val = into->val OP2 VM_INT64_TERM(slot->v64, OP1, ip->kf, whole);                             \
            ip += 6;                                                                                            \
            if (const int32_t back = counted_int64_back(ip, slot, into)) {                                      \
                VM_COUNTED_INT64_LOOP(acc = acc OP2 VM_INT64_TERM(n, OP1, k, whole), back);                     \
            }                                                                                                   \
            VM_JUMP();                                                                                          \
        }                                                                                                       \
        VM_LOC_ACC_POP(left->val OP2 (slot->val OP1 ip->kf));                                                   \
        if (const int32_t back = counted_loop_back(ip, slot, into)) {                                           \
            VM_COUNTED_LOOP(acc = acc OP2 (x OP1 k), back);                                                     \
        }                                                                                                       \
        VM_JUMP();                                                                                              \
    }
#define VM_PAIR_FORMS_BY(NAME1, OP1) VM_PAIR_FORMS(NAME1, OP1, ADD, +) VM_PAIR_FORMS(NAME1, OP1, SUB, -) VM_PAIR_FORMS(NAME1, OP1, MUL, *)
    VM_PAIR_FORMS_BY(ADD, +)
    VM_PAIR_FORMS_BY(SUB, -)
    VM_PAIR_FORMS_BY(MUL, *)
#undef VM_PAIR_FORMS_BY
#undef VM_PAIR_FORMS
#undef VM_COUNTED_LOOP
#undef VM_COUNTED_INT64_LOOP
#undef VM_INT64_TERM
#undef VM_COUNTED_LOOP_TURNS
#undef VM_LOC_ACC_POP
#undef VM_LOC_LOC_CELLS
#undef VM_LOC_LOC_POP
#undef VM_LOC_K_K_POP
    VM_CASE(VMOP_LOC_K_CMP_BR)
    {
        VM_LOCAL_OR(slot, ip->a, VM_PLAIN());
        double value;
        if (!compared_number(slot, &value)) VM_PLAIN();
        const double epsilon = Math_GetEpsilon();
        VM_BRANCH_PUMP();
        const bool taken = branch_taken(ip->b, value, ip->kf, epsilon);
        ip = taken ? VM_BRANCH_BY_DISTANCE() : ip + 4;
        VM_JUMP();
    }
    VM_CASE(VMOP_LOC_LOC_CMP_BR)
    {
        const int taken = locals_compared(frame, lcells, ip);
        if (taken < 0) VM_PLAIN();
        VM_BRANCH_PUMP();
        ip = taken != 0 ? VM_BRANCH_BY_DISTANCE() : ip + 4;
        VM_JUMP();
    }
    VM_CASE(VMOP_B_TEST)
    {
        // Two branches counted, as the b and the test's own: where either
        // would pump, the plain b runs, so the pumps fall where they do.
        const VMInsn* test = VM_BRANCH_BY_DISTANCE();
        if (g_branch_countdown <= 2) VM_PLAIN();
        double value;
        if (__builtin_expect(test->fast == VMOP_LOC_K_CMP_BR, 1)) {
            VM_LOCAL_OR(slot, test->a, VM_PLAIN());
            if (!compared_number(slot, &value)) VM_PLAIN();
        } else if (test->fast == VMOP_ARG_K_CMP_BR) {
            if (test->a >= frame->argumentCount || !compared_number(&frame->arguments[test->a], &value)) VM_PLAIN();
        } else if (test->fast == VMOP_LOC_LOC_CMP_BR) {
            const int taken = locals_compared(frame, lcells, test);
            if (taken < 0) VM_PLAIN();
            g_branch_countdown -= 2;
            ip = taken != 0 ? reinterpret_cast<const VMInsn*>(reinterpret_cast<const uint8_t*>(test) + test->target) : test + 4;
            VM_JUMP();
        } else {
            VM_PLAIN();
        }
        const double epsilon = Math_GetEpsilon();
        g_branch_countdown -= 2;
        ip = branch_taken(test->b, value, test->kf, epsilon) ? reinterpret_cast<const VMInsn*>(reinterpret_cast<const uint8_t*>(test) + test->target)
                                                             : test + 4;
        VM_JUMP();
    }
    VM_CASE(VMOP_K_BR)
    {
        VM_BRANCH_PUMP();
        ip = ip->b != 0 ? VM_BRANCH_BY_DISTANCE() : ip + 2;
        VM_JUMP();
    }
    VM_CASE(VMOP_B_COND)
    {
        // The branches on the way counted (c); a bt/bf with a breakpoint or
        // a form of its own takes the plain b.
        const VMInsn* test = ip + ip->a;
        if (test->fast != ip->counter || g_branch_countdown <= ip->c) VM_PLAIN();
        g_branch_countdown -= ip->c;
        const bool truth = Unaligned_Load<int32_t>(sp) != 0;
        sp += 4;
        ip = truth == (ip->b != 0) ? reinterpret_cast<const VMInsn*>(reinterpret_cast<const uint8_t*>(test) + test->target) : test + 1;
        VM_JUMP();
    }
    VM_CASE(VMOP_K_B_BR)
    {
        const VMInsn* const test = ip + ip->c;
        if (test->fast != ip->counter || g_branch_countdown <= ip->a) VM_PLAIN();
        g_branch_countdown -= ip->a;
        ip = ip->b != 0 ? VM_BRANCH_BY_DISTANCE() : test + 1;
        VM_JUMP();
    }
    VM_CASE(VMOP_LOC_S_CMP_B)
    {
        // c: the test's distance, the branches on the way, the literal's push.
        const VMInsn* const test = ip + (ip->c >> 5);
        const int32_t branches = (ip->c >> 1) & 15;
        const RValueString* const literal = ip[ip->c & 1].literal;
        if (test->fast != ip->counter || g_branch_countdown <= branches || literal == nullptr) VM_PLAIN();
        VM_LOCAL_OR(slot, ip->a, VM_PLAIN());
        if (slot->Kind() != VALUE_STRING) VM_PLAIN();
        g_branch_countdown -= branches;
        ip = VM_TextTaken(ip->b, slot->pString, literal) ? VM_BRANCH_BY_DISTANCE() : test + 1;
        VM_JUMP();
    }
    VM_CASE(VMOP_DUP_K_CMP_BR)
    {
        // The switched value is read where it lies: the dup, the constant's
        // push and the comparison's bool are never made.
        double value;
        if (const RValue top = VM_TopValue(sp); !compared_number(&top, &value)) VM_PLAIN();
        const double epsilon = Math_GetEpsilon();
        for (;;) {
            if (const int32_t cases = ip->counter; cases != 0) {
                if (__builtin_expect(g_branch_countdown <= cases, 0)) VM_PLAIN();
                ip = number_case_taken(ip, value, epsilon);
                VM_JUMP();
            }
            // A test that would run the message pump runs as its instructions.
            if (__builtin_expect(g_branch_countdown <= 1, 0)) VM_PLAIN();
            --g_branch_countdown;
            // A case's equality (bt after eq, bf after ne) by one compare.
            if (ip->b == 1 ? std::fabs(value - ip->kf) <= epsilon : branch_taken(ip->b, value, ip->kf, epsilon)) {
                ip = VM_BRANCH_BY_DISTANCE();
                VM_JUMP();
            }
            ip += 4;
            if (ip->fast != VMOP_DUP_K_CMP_BR) VM_JUMP();
        }
    }
    VM_CASE(VMOP_K_DIV)
    {
        if ((Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_REAL) VM_PLAIN();
        put_real(sp, divide_by_constant(ip->b, Unaligned_Load<double>(sp), ip->kf));
        ip += 2;
        VM_JUMP();
    }
    VM_CASE(VMOP_LOC_K_DIV)
    {
        VM_LOCAL_OR(slot, ip->a, VM_PLAIN());
        if (slot->Kind() != VALUE_REAL) VM_PLAIN();
        sp -= 16;
        put_real(sp, divide_by_constant(ip->b, slot->val, ip->kf));
        ip += 3;
        VM_JUMP();
    }
    VM_CASE(VMOP_LOC_K_DIV_INTO)
    {
        VM_LOCAL_OR(slot, ip->a, VM_PLAIN());
        if (slot->Kind() != VALUE_REAL) VM_PLAIN();
        const double r = divide_by_constant(ip->b, slot->val, ip->kf);
        VM_LOCAL_INTO(into, ip->c, VM_PLAIN());
        put_real(into, r);
        ip += 4;
        VM_JUMP();
    }
    VM_CASE(VMOP_VAR_NOT)
    {
        const uint32_t kind = Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK;
        if (kind != VALUE_REAL && kind != VALUE_BOOL) VM_PLAIN();
        const int32_t falsehood = Unaligned_Load<double>(sp) > 0.5 ? 0 : 1;
        sp += 12;
        Unaligned_Store(sp, falsehood);
        ip += 2;
        VM_JUMP();
    }
    VM_CASE(VMOP_B_POP_LOCAL)
    {
        RValue* const slot = VM_LOCAL(ip->a);
        if (slot == nullptr || (slot->IsHeavy() && slot->Kind() != VALUE_STRING)) VM_PLAIN();
        if (slot->Kind() == VALUE_STRING) VM_DropText(slot->pString);
        RValue v;
        v.val = Unaligned_Load<int32_t>(sp) != 0 ? 1.0 : 0.0;
        v.flags = 0;
        v.kind = VALUE_BOOL;
        *slot = v;
        sp += 4;
        ip += 2;
        VM_JUMP();
    }
    VM_CASE(VMOP_LOC_NOT_POP)
    {
        VM_LOCAL_OR(from, ip->a, VM_PLAIN());
        if (from->Kind() != VALUE_REAL && from->Kind() != VALUE_BOOL) VM_PLAIN();
        const double falsehood = from->val > 0.5 ? 0.0 : 1.0;
        RValue* const slot = VM_LOCAL(ip->b);
        if (slot == nullptr || (slot->IsHeavy() && slot->Kind() != VALUE_STRING)) VM_PLAIN();
        if (slot->Kind() == VALUE_STRING) VM_DropText(slot->pString);
        RValue v;
        v.val = falsehood;
        v.flags = 0;
        v.kind = VALUE_BOOL;
        *slot = v;
        ip += 5;
        VM_JUMP();
    }
    VM_CASE(VMOP_LOC_NEG_POP)
    {
        VM_LOCAL_OR(from, ip->a, VM_PLAIN());
        if (!plain_reals(from)) VM_PLAIN();
        const double negated = -from->val;
        VM_LOCAL_INTO(into, ip->b, VM_PLAIN());
        put_real(into, negated);
        ip += 3;
        VM_JUMP();
    }
    VM_CASE(VMOP_LOC_NEG)
    {
        const RValue* const slot = VM_LOCAL(ip->a);
        if (slot == nullptr || slot->Kind() != VALUE_REAL) VM_PLAIN();
        sp -= 16;
        VM_MoveItem16(sp, slot);
        Unaligned_Store(sp, Unaligned_Load<uint64_t>(sp) ^ 0x8000000000000000ull);
        ip += 2;
        VM_JUMP();
    }
    VM_CASE(VMOP_LOC_ARITH)
    {
        VM_LOCAL_OR(slot, ip->a, VM_PLAIN());
        if (((Unaligned_Load<uint32_t>(sp + 12) | slot->kind) & KIND_MASK) != VALUE_REAL) VM_PLAIN();
        put_real(sp, real_op(ip->b, Unaligned_Load<double>(sp), slot->val));
        ip += 2;
        VM_JUMP();
    }
    VM_CASE(VMOP_LOC_VAR_BR)
    {
        VM_LOCAL_OR(slot, ip->a, VM_PLAIN());
        const uint32_t kind = slot->Kind();
        if (kind != VALUE_REAL && kind != VALUE_BOOL) VM_PLAIN();
        const bool truth = slot->val > 0.5;
        VM_BRANCH_PUMP();
        ip = truth == (ip->b != 0) ? VM_BRANCH_BY_DISTANCE() : ip + 3;
        VM_JUMP();
    }
    VM_CASE(VMOP_LOC_K_CMP_B)
    {
        // c: the test's distance, then the branches on the way (5 bits).
        const VMInsn* const test = ip + (ip->c >> 5);
        const int32_t branches = (ip->c >> 1) & 15;
        if (test->fast != ip->counter || g_branch_countdown <= branches) VM_PLAIN();
        VM_LOCAL_OR(slot, ip->a, VM_PLAIN());
        double value;
        if (!compared_number(slot, &value)) VM_PLAIN();
        const double epsilon = Math_GetEpsilon();
        g_branch_countdown -= branches;
        ip = branch_taken(ip->b, value, ip->kf, epsilon) ? VM_BRANCH_BY_DISTANCE() : test + 1;
        VM_JUMP();
    }
    VM_CASE(VMOP_VAR_BR)
    {
        const uint32_t kind = Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK;
        if (kind != VALUE_REAL && kind != VALUE_BOOL) VM_PLAIN();
        VM_BRANCH_PUMP();
        const bool truth = Unaligned_Load<double>(sp) > 0.5;
        sp += 16;
        ip = truth == (ip->b != 0) ? VM_BRANCH_BY_DISTANCE() : ip + 2;
        VM_JUMP();
    }
    VM_CASE(VMOP_LOC_S_CMP_BR)
    {
        // The local's text is read in place: no reference taken or dropped.
        const RValueString* const literal = ip[ip->c].literal;
        VM_LOCAL_OR(slot, ip->a, VM_PLAIN());
        if (literal == nullptr || slot->Kind() != VALUE_STRING) VM_PLAIN();
        if (ip->counter != 0 && __builtin_expect(g_branch_countdown > ip->counter, 1)) {
            ip = text_chain_taken(ip, slot->pString);
            VM_JUMP();
        }
        VM_BRANCH_PUMP();
        ip = VM_TextTaken(ip->b, slot->pString, literal) ? VM_BRANCH_BY_DISTANCE() : ip + 4;
        VM_JUMP();
    }
    VM_CASE(VMOP_TOP_S_CMP_BR)
    {
        // A switch's text against its cases' literals: the tests of a chain
        // run in one dispatch, as DUP_K_CMP_BR's do.
        if ((Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_STRING) VM_PLAIN();
        const RValueString* const text = Unaligned_Load<RValueString*>(sp);
        for (;;) {
            if (const int32_t cases = ip->counter; cases != 0) {
                if (__builtin_expect(g_branch_countdown <= cases, 0)) VM_PLAIN();
                // A test past the table's chain (seldom) comes by dispatch.
                ip = text_case_taken(ip, text);
                VM_JUMP();
            }
            const RValueString* const literal = ip[1].literal;
            if (__builtin_expect(literal == nullptr || g_branch_countdown <= 1, 0)) VM_PLAIN();
            --g_branch_countdown;
            if (VM_TextTaken(ip->b, text, literal)) {
                ip = VM_BRANCH_BY_DISTANCE();
                VM_JUMP();
            }
            ip += 4;
            if (ip->fast != VMOP_TOP_S_CMP_BR) VM_JUMP();
        }
    }
    VM_CASE(VMOP_S_VAR)
    {
        RValueString* const literal = ip->literal;
        if (literal == nullptr) VM_PLAIN();
        ++literal->refCount;
        sp -= 16;
        VM_PutText(sp, literal);
        ip += 2;
        VM_JUMP();
    }
    VM_CASE(VMOP_S_POP_LOCAL)
    {
        RValueString* const literal = ip->literal;
        RValue* const slot = literal != nullptr ? VM_LOCAL(ip->a) : nullptr;
        if (slot == nullptr || (slot->IsHeavy() && slot->Kind() != VALUE_STRING)) VM_PLAIN();
        ++literal->refCount;
        if (slot->Kind() == VALUE_STRING) VM_DropText(slot->pString);
        VM_PutText(slot, literal);
        ip += 3;
        VM_JUMP();
    }
    VM_CASE(VMOP_K_CMP_BR)
    {
        if ((Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_REAL) VM_PLAIN();
        const double epsilon = Math_GetEpsilon();
        VM_BRANCH_PUMP();
        const bool taken = branch_taken(ip->b, Unaligned_Load<double>(sp), ip->kf, epsilon);
        sp += 16;
        ip = taken ? VM_BRANCH_BY_DISTANCE() : ip + 3;
        VM_JUMP();
    }
    VM_CASE(VMOP_ARITH_POP)
    {
        if (((Unaligned_Load<uint32_t>(sp + 12) | Unaligned_Load<uint32_t>(sp + 28)) & KIND_MASK) != VALUE_REAL) {
            // Two texts joined into the local.
            if (ip->a == OP_ADD && join_into_local(frame, lcells, ip->b, sp)) {
                sp += 32;
                ip += 2;
                VM_JUMP();
            }
            VM_PLAIN();
        }
        VM_LOCAL_INTO(into, ip->b, VM_PLAIN());
        const double b = Unaligned_Load<double>(sp), a = Unaligned_Load<double>(sp + 16);
        put_real(into, real_op(ip->a, a, b));
        sp += 32;
        ip += 2;
        VM_JUMP();
    }
#define VM_ARG_ARG_ARITH_POP(NAME, OP)                                                                  \
    VM_CASE(VMOP_ARG_ARG_##NAME##_POP)                                                                 \
    {                                                                                                  \
        const RValue* const arguments = frame->arguments;                                              \
        const int32_t n = frame->argumentCount;                                                        \
        if (ip->a >= n || ip->b >= n || ((arguments[ip->a].kind | arguments[ip->b].kind) & KIND_MASK) != VALUE_REAL) \
            VM_PLAIN();                                                                                \
        VM_LOCAL_INTO(into, ip->c, VM_PLAIN());                                                        \
        put_real(into, arguments[ip->a].val OP arguments[ip->b].val);                                  \
        ip += 4;                                                                                       \
        VM_JUMP();                                                                                     \
    }
    VM_ARG_ARG_ARITH_POP(ADD, +)
    VM_ARG_ARG_ARITH_POP(SUB, -)
    VM_ARG_ARG_ARITH_POP(MUL, *)
#undef VM_ARG_ARG_ARITH_POP
    VM_CASE(VMOP_ARITH_RET)
    {
        if ((Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_REAL ||
            (Unaligned_Load<uint32_t>(sp + 28) & KIND_MASK) != VALUE_REAL)
            VM_PLAIN();
        returned = real_op(ip->a, Unaligned_Load<double>(sp + 16), Unaligned_Load<double>(sp));
        sp += 32;
        ++ip;
        goto return_real;
    }
    VM_CASE(VMOP_ARG_ARG_K_RET)
    {
        const RValue* arguments = frame->arguments;
        if (ip->a >= frame->argumentCount || ip->b >= frame->argumentCount || arguments[ip->a].Kind() != VALUE_REAL ||
            arguments[ip->b].Kind() != VALUE_REAL)
            VM_PLAIN();
        const double second = real_op(int32_t(VM_Opcode(ip[3].word)), arguments[ip->b].val, ip->kf);
        returned = real_op(int32_t(VM_Opcode(ip[4].word)), arguments[ip->a].val, second);
        ip += 5;
        goto return_real;
    }
    VM_CASE(VMOP_K_VAR)
    {
        sp -= 16;
        put_real(sp, ip->kf);
        ip += 2;
        VM_JUMP();
    }
    VM_CASE(VMOP_ARG_K_CMP_BR)
    {
        double value;
        if (ip->a >= frame->argumentCount || !compared_number(&frame->arguments[ip->a], &value)) VM_PLAIN();
        const double epsilon = Math_GetEpsilon();
        VM_BRANCH_PUMP();
        const bool taken = branch_taken(ip->b, value, ip->kf, epsilon);
        ip = taken ? VM_BRANCH_BY_DISTANCE() : ip + 4;
        VM_JUMP();
    }
    VM_CASE(VMOP_MOVE)
    {
        // A Real with no flags: its push and pop move its two words as they are.
        const RValue* from;
        if (ip->c & 1) {
            if (ip->a >= frame->argumentCount) VM_PLAIN();
            from = &frame->arguments[ip->a];
        } else {
            VM_LOCAL_OR(cell, ip->a, VM_PLAIN());
            from = cell;
        }
        if (!plain_reals(from)) VM_PLAIN();
        if (ip->c & 2) {
            if (ip->b >= frame->argumentCount || frame->arguments[ip->b].IsHeavy()) VM_PLAIN();
            VM_MoveItem16(&frame->arguments[ip->b], from);
        } else {
            VM_LOCAL_INTO(into, ip->b, VM_PLAIN());
            VM_MoveItem16(into, from);
        }
        ip += 2;
        VM_JUMP();
    }
    VM_CASE(VMOP_VARS_DIV_POP)
    {
        // Where either is no Real, or the division reports, nothing has
        // changed yet: the plain instructions run from the first push.
        const RValue* x;
        const RValue* y;
        if (ip->counter & 1) {
            if (ip->a >= frame->argumentCount) VM_PLAIN();
            x = &frame->arguments[ip->a];
        } else {
            VM_LOCAL_OR(cell, ip->a, VM_PLAIN());
            x = cell;
        }
        if (ip->counter & 2) {
            if (ip->b >= frame->argumentCount) VM_PLAIN();
            y = &frame->arguments[ip->b];
        } else {
            VM_LOCAL_OR(cell, ip->b, VM_PLAIN());
            y = cell;
        }
        double r;
        const int32_t opcode = int32_t(VM_Opcode(ip[2].word));
        if (((x->kind | y->kind) & KIND_MASK) != VALUE_REAL ||
            (!whole_divide(opcode, x->val, y->val, &r) &&
             !real_divide(opcode, VM_VARIABLE, reinterpret_cast<const uint8_t*>(y), x->val, &r)))
            VM_PLAIN();
        VM_LOCAL_INTO(into, ip->c, VM_PLAIN());
        put_real(into, r);
        ip += 4;
        VM_JUMP();
    }
    VM_CASE(VMOP_POPV_ARG)
    {
        // The copy a whole write makes (the owner tag dropped) where the
        // argument holds nothing to release and the value nothing to share.
        if (ip->a >= frame->argumentCount) VM_PLAIN();
        RValue* const argument = &frame->arguments[ip->a];
        if (!VM_PlainValueKind(Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) || argument->IsHeavy()) VM_PLAIN();
        put_copied(argument, VM_TopValue(sp));
        sp += 16;
        VM_NEXT();
    }
    VM_CASE(VMOP_ARG_RET)
    {
        // A Real with no flags: the item the push and the return would pass on.
        const RValue* arguments = frame->arguments;
        if (ip->a >= frame->argumentCount || Unaligned_Load<uint64_t>(reinterpret_cast<const uint8_t*>(&arguments[ip->a]) + 8) != 0) VM_PLAIN();
        returned = arguments[ip->a].val;
        ++ip;
        goto return_real;
    }
    VM_CASE(VMOP_ARGS_EXPR_RET)
    {
        double r;
        if (!pure_expression(ip, frame->arguments, frame->argumentCount, &r)) VM_PLAIN();
        returned = r;
        ip += ip->span - 1;
        goto return_real;
    }
    // A Real result `returned` of the ret at ip, the stack under it; the
    // forms that come here return where nothing else is left to release
    // (the ret's slot is 0: VM_Fuse's plain_return).
return_real:
    {
        const double r = returned;
        // Back in a calling level: the Real goes where the caller pops it,
        // as the ret would move it there.
        if (frame->callDepth == 0) {
            sp -= 16;
            put_real(sp, r);
            VM_GOTO(VMOP_RET);
        }
        ip = leave_from(frame, sp);
        VM_LEVEL_CHANGED();
        returned = r;
        // Only fast forms come here, and only the plain dispatch runs them
        // (none of them pumps messages, which could change it).
        goto plain_real_to_caller;
    }
    // A Real result `returned` for the caller's slot at sp, ip the caller's
    // next instruction, the plain dispatch running: a light local it pops
    // into takes it at once.
plain_real_to_caller:
    if (RValue* slot = result_local(frame, ip, lcells)) {
        put_real(slot, returned);
        sp += 16;
        VM_NEXT();
    }
    // Or the caller returns it joined to the Real before it (a recursion's
    // `return f(a) + f(b)`): that ARITH_RET is worked out here.
    if (ip->fast == VMOP_ARITH_RET && (Unaligned_Load<uint32_t>(sp + 28) & KIND_MASK) == VALUE_REAL) {
        returned = real_op(ip->a, Unaligned_Load<double>(sp + 16), returned);
        sp += 32;
        ++ip;
        goto return_real;
    }
    put_real(sp, returned);
    VM_JUMP();
    VM_CASE(VMOP_PUSHV_LOCAL2)
    {
        VM_LOCAL_OR(first, ip->a, VM_PLAIN());
        VM_LOCAL_OR(second, ip->b, VM_PLAIN());
        if (((first->kind | second->kind) & KIND_MASK) != VALUE_REAL) VM_PLAIN();
        sp -= 32;
        VM_MoveItem16(sp + 16, first);
        VM_MoveItem16(sp, second);
        ip += 2;
        VM_JUMP();
    }
    // Self's and other's own variables. Only classic code pops here: the
    // object runtime's pops run as VMOP_RUNTIME.
#define VM_INSTANCE_FORMS(NAME, INSTANCE)                                   \
    VM_CASE(VMOP_PUSHV_##NAME)                                              \
    {                                                                       \
        if (!push_instance_real(frame->INSTANCE, ip->a, sp - 16)) VM_PLAIN(); \
        sp -= 16;                                                           \
        VM_NEXT();                                                          \
    }                                                                       \
    VM_CASE(VMOP_POPV_##NAME)                                               \
    {                                                                       \
        if (!pop_instance_variable(frame->INSTANCE, ip->a, sp)) VM_PLAIN(); \
        sp += 16;                                                           \
        VM_NEXT();                                                          \
    }
    VM_INSTANCE_FORMS(SELF, self)
    VM_INSTANCE_FORMS(OTHER, other)
#undef VM_INSTANCE_FORMS
    VM_CASE(VMOP_PUSHV_GLOBAL)
    {
        // The global's cell, found once; the object runtime (whose globals
        // stand on a scope chain) reads through the plain path.
        const RValue* cell = ObjectRuntime_IsOn() ? nullptr : Variable_GlobalCell(ip->a);
        if (cell == nullptr || cell->Kind() != VALUE_REAL) VM_PLAIN();
        sp -= 16;
        put_copied(sp, *cell);
        VM_NEXT();
    }
    VM_CASE(VMOP_POPV_GLOBAL)
    {
        // Only classic code comes here, as to POPV_SELF.
        RValue* cell = Variable_GlobalCell(ip->a);
        if (cell == nullptr || cell->IsHeavy() || (Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_REAL) VM_PLAIN();
        put_variable(cell, sp);
        sp += 16;
        VM_NEXT();
    }
    // A global or self's variable stepped by a constant: a Real read, the
    // result stored into a cell holding nothing to release.
#define VM_GLOBAL_CELL(id) Variable_GlobalCell(id)
#define VM_SELF_CELL(slot) Variable_InstanceSlot(frame->self, slot)
#define VM_VARIABLE_K_POP(FORM, CELL, NAME, OP)                            \
    VM_CASE(VMOP_##FORM##_K_##NAME##_POP)                                   \
    {                                                                        \
        RValue* const from = CELL(ip->a);                                    \
        if (from == nullptr || from->Kind() != VALUE_REAL) VM_PLAIN();       \
        RValue* into = from;                                                 \
        if (ip->b != ip->a) {                                                \
            into = CELL(ip->b);                                              \
            if (into == nullptr || into->IsHeavy()) VM_PLAIN();              \
        }                                                                    \
        put_variable_real(into, from->val OP ip->kf);                        \
        ip += 4;                                                             \
        VM_JUMP();                                                           \
    }
    VM_VARIABLE_K_POP(GLOBAL, VM_GLOBAL_CELL, ADD, +)
    VM_VARIABLE_K_POP(GLOBAL, VM_GLOBAL_CELL, SUB, -)
    VM_VARIABLE_K_POP(GLOBAL, VM_GLOBAL_CELL, MUL, *)
    VM_VARIABLE_K_POP(SELF_SLOT, VM_SELF_CELL, ADD, +)
    VM_VARIABLE_K_POP(SELF_SLOT, VM_SELF_CELL, SUB, -)
    VM_VARIABLE_K_POP(SELF_SLOT, VM_SELF_CELL, MUL, *)
#undef VM_VARIABLE_K_POP
#define VM_VARIABLE_K_CMP_BR(FORM, TESTED)                                     \
    VM_CASE(VMOP_##FORM##_K_CMP_BR)                                            \
    {                                                                          \
        const RValue* tested = TESTED;                                         \
        double value;                                                          \
        if (tested == nullptr || !compared_number(tested, &value)) VM_PLAIN(); \
        const double epsilon = Math_GetEpsilon();                              \
        VM_BRANCH_PUMP();                                                      \
        const bool taken = branch_taken(ip->b, value, ip->kf, epsilon);        \
        ip = taken ? VM_BRANCH_BY_DISTANCE() : ip + 4;                         \
        VM_JUMP();                                                             \
    }
    // The object runtime reads its globals through the plain path.
    VM_VARIABLE_K_CMP_BR(GLOBAL, ObjectRuntime_IsOn() ? nullptr : VM_GLOBAL_CELL(ip->a))
    VM_VARIABLE_K_CMP_BR(SELF_SLOT, VM_SELF_CELL(ip->a))
#undef VM_VARIABLE_K_CMP_BR
    VM_CASE(VMOP_SELF_ACC_LOC_K)
    {
        // One cell read and written, as push.v, the operators and pop.v.v
        // over it leave it: a Real with its attributes kept.
        RValue* const cell = VM_SELF_CELL(ip->b);
        if (cell == nullptr || cell->Kind() != VALUE_REAL) VM_PLAIN();
        const RValue* const local = local_real(frame, lcells, ip->a);
        if (local == nullptr) VM_PLAIN();
        const double step = real_op(ip->c & 0xFF, local->val, ip->kf);
        put_variable_real(cell, real_op(ip->c >> 8, cell->val, step));
        ip += 6;
        VM_JUMP();
    }
#undef VM_GLOBAL_CELL
#undef VM_SELF_CELL
    VM_CASE(VMOP_PUSHV_SELF_BLT)
    {
        // A built-in that is one field of self is read where its getter reads.
        const BuiltinField& field = Variable_BuiltinField(ip->a);
        if (field.type != BuiltinFieldType::None && Instance_Checked(frame->self) != nullptr) {
            frame->currentOffset = ip->offset;
            sp -= 16;
            put_real(sp, field_real(frame->self, field));
            VM_NEXT();
        }
        VM_CHECKED(VMOp_PushSelfBuiltin(ip->a, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_SELF_K_CMP_BR)
    {
        const BuiltinField& field = Variable_BuiltinField(ip->a);
        if (field.type == BuiltinFieldType::None || Instance_Checked(frame->self) == nullptr) {
            VM_CHECKED(VMOp_PushSelfBuiltin(ip->a, sp, frame));
            VM_NEXT();
        }
        frame->currentOffset = ip->offset;
        const double value = field_real(frame->self, field);
        const double difference = value - ip->kf, epsilon = Math_GetEpsilon();
        VM_BRANCH_PUMP();
        const bool taken = real_taken(ip->b, difference, epsilon);
        ip = taken ? VM_BRANCH_BY_DISTANCE() : ip + 4;
        VM_JUMP();
    }
    VM_CASE(VMOP_POPV_SELF_BLT)
    {
        // A Real written into a built-in of an instance self, by what its
        // setter does with a Real (BuiltinField): stored into the field, or
        // handed to the setter's Real form. Any other value, self or
        // built-in takes the setter on the value.
        if (write_builtin_real(frame, ip, frame->self, ip->a, sp)) {
            sp += 16;
            VM_NEXT();
        }
        VM_CHECKED(VMOp_PopSelfBuiltin(ip->a, sp, frame));
        VM_NEXT();
    }
    // One instruction's commonest kinds inline (vm_fuse.cpp); every other
    // kind, and every error, through its own handler.
    VM_CASE(VMOP_CONV_VI)
    {
        const uint32_t kind = Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK;
        int32_t value;
        if (kind == VALUE_REAL || kind == VALUE_BOOL) value = VM_DoubleToInt32(Unaligned_Load<double>(sp));
        else if (kind == VALUE_INT32) value = Unaligned_Load<int32_t>(sp);
        else VM_PLAIN();
        sp += 12;
        Unaligned_Store(sp, value);
        VM_NEXT();
    }
    VM_CASE(VMOP_LOC_VI)
    {
        VM_LOCAL_OR(slot, ip->a, VM_PLAIN());
        if (slot->Kind() != VALUE_REAL) VM_PLAIN();
        sp -= 4;
        Unaligned_Store(sp, VM_DoubleToInt32(slot->val));
        ip += 2;
        VM_JUMP();
    }
    VM_CASE(VMOP_ARITH_DIV)
    {
        uint8_t* const second = sp + inline_size(ip->t1);
        if ((ip->t1 == VM_VARIABLE && (Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_REAL) ||
            (ip->t2 == VM_VARIABLE && (Unaligned_Load<uint32_t>(second + 12) & KIND_MASK) != VALUE_REAL))
            VM_PLAIN();
        double r;
        const double a = Unaligned_Load<double>(second);
        if ((ip->t1 == VM_INT32 || !whole_divide(ip->a, a, Unaligned_Load<double>(sp), &r)) && !real_divide(ip->a, ip->t1, sp, a, &r))
            VM_PLAIN();
        sp = second + (ip->t2 == VM_VARIABLE ? 16 : 8) - ip->slot;
        if (ip->slot == 16) put_real(sp, r);
        else Unaligned_Store(sp, r);
        VM_NEXT();
    }
    VM_CASE(VMOP_NUMBERS)
    {
        if (uint8_t* const top = VM_NumbersPlain(*ip, sp); top != nullptr) {
            sp = top;
            VM_NEXT();
        }
        VM_PLAIN();
    }
    VM_CASE(VMOP_BITS_II)
    {
        const int32_t b = Unaligned_Load<int32_t>(sp), a = Unaligned_Load<int32_t>(sp + 4);
        sp += 4;
        Unaligned_Store(sp, int_bits(ip->a, ip->b != 0, a, b));
        VM_NEXT();
    }
    VM_CASE(VMOP_PUSHV_TARGET)
    {
        // The scope's item gives way to the value.
        if (!push_target_variable(frame, ip, scope_target(frame, ip, Unaligned_Load<int32_t>(sp), true), sp - 12)) VM_PLAIN();
        sp -= 12;
        VM_NEXT();
    }
    VM_CASE(VMOP_PUSHV_SCOPED)
    {
        if (!push_target_variable(frame, ip, scope_target(frame, ip, ip->b, true), sp - 16)) VM_PLAIN();
        sp -= 16;
        VM_NEXT();
    }
    VM_CASE(VMOP_LOC_TARGET_PUSH)
    {
        // The local's Real made the scope as conv.v.i makes it; the push's
        // own form at +2 says what to read.
        VM_LOCAL_OR(local, ip->a, VM_PLAIN());
        if (local->Kind() != VALUE_REAL) VM_PLAIN();
        const VMInsn* const push = ip + 2;
        if (!push_target_variable(frame, push, scope_target(frame, push, VM_DoubleToInt32(local->val), true), sp - 16)) VM_PLAIN();
        sp -= 16;
        ip += 3;
        VM_JUMP();
    }
    // A variable slot's pop as self's; a built-in's through its setter,
    // whose errors are the pop's (POP, the pop's own entry), after PRELUDE.
#define VM_POP_TARGET(FORM, PRELUDE, POP, SCOPE, VALUE, SPAN)                                 \
    VM_CASE(FORM)                                                                             \
    {                                                                                         \
        PRELUDE;                                                                              \
        const VMInsn* const pop = POP;                                                        \
        const int32_t scope = SCOPE;                                                          \
        CInstance* const target = scope_target(frame, pop, scope, false);                     \
        if (target == nullptr) VM_PLAIN();                                                    \
        if (pop->a >= 0) {                                                                    \
            if (!pop_instance_variable(target, pop->a, sp + VALUE)) VM_PLAIN();               \
            sp += VALUE + 16;                                                                 \
            ip += SPAN;                                                                       \
            VM_JUMP();                                                                        \
        }                                                                                     \
        if (write_builtin_real(frame, pop, target, -1 - pop->a, sp + VALUE)) {                \
            sp += VALUE + 16;                                                                 \
            ip += SPAN;                                                                       \
            VM_JUMP();                                                                        \
        }                                                                                     \
        ip = pop;                                                                             \
        VM_CHECKED(VMOp_PopBuiltinOf(target, scope, -1 - pop->a, sp + VALUE, frame));         \
        VM_NEXT();                                                                            \
    }
    VM_POP_TARGET(VMOP_POPV_TARGET, (void)0, ip, Unaligned_Load<int32_t>(sp), 4, 1)
    VM_POP_TARGET(VMOP_POPV_SCOPED, (void)0, ip, ip->b, 0, 1)
    // The local's Real made the scope as conv.v.i makes it.
    VM_POP_TARGET(VMOP_LOC_TARGET_POP,
                  VM_LOCAL_OR(local, ip->a, VM_PLAIN()); if (local->Kind() != VALUE_REAL) VM_PLAIN(),
                  ip + 2, VM_DoubleToInt32(local->val), 0, 3)
#undef VM_POP_TARGET
    VM_CASE(VMOP_LOC_TARGET_ACC_LOC_K)
    {
        // As SELF_ACC_LOC_K, once the local names one instance both for the
        // read and the write: the write's finding (an object's read is its
        // first instance, its write every one, which goes plainly). Nothing
        // between the two reads of the local can change it or the instance.
        VM_LOCAL_OR(named, ip->a, VM_PLAIN());
        if (named->Kind() != VALUE_REAL) VM_PLAIN();
        const VMInsn* const push = ip + 2;
        if (push->a < 0) VM_PLAIN();
        CInstance* const target = scope_target(frame, push, VM_DoubleToInt32(named->val), false);
        RValue* const cell = target != nullptr ? Variable_InstanceSlot(target, push->a) : nullptr;
        if (cell == nullptr || cell->Kind() != VALUE_REAL) VM_PLAIN();
        const RValue* const local = local_real(frame, lcells, ip->b);
        if (local == nullptr) VM_PLAIN();
        const double step = real_op(ip->c & 0xFF, local->val, ip->kf);
        put_variable_real(cell, real_op(ip->c >> 8, cell->val, step));
        ip += 10;
        VM_JUMP();
    }
    // Elements of a variable of self, other or the global object (whose
    // object runtime reads its globals through the plain path).
#define VM_ELEMENT_OF(NAME, CELL)                                          \
    VM_CASE(VMOP_PUSHV_##NAME##_ELEM)                                      \
    {                                                                      \
        if (!push_cell_element(CELL, sp, sp - 12)) VM_PLAIN();             \
        sp -= 12;                                                          \
        VM_NEXT();                                                         \
    }                                                                      \
    VM_CASE(VMOP_POPV_##NAME##_ELEM)                                       \
    {                                                                      \
        if (!pop_cell_element(CELL, sp, sp + 4)) VM_PLAIN();               \
        sp += 20;                                                          \
        VM_NEXT();                                                         \
    }
    VM_ELEMENT_OF(SELF, Variable_InstanceSlot(frame->self, ip->a))
    VM_ELEMENT_OF(OTHER, Variable_InstanceSlot(frame->other, ip->a))
    VM_ELEMENT_OF(GLOBAL, ObjectRuntime_IsOn() ? nullptr : Variable_GlobalCell(ip->a))
#undef VM_ELEMENT_OF
    VM_CASE(VMOP_PUSHV_TARGET_ELEM)
    {
        // The index on top, the scope under it.
        CInstance* const target = scope_target(frame, ip, Unaligned_Load<int32_t>(sp + 4), true);
        if (target == nullptr || !push_cell_element(Variable_InstanceSlot(target, ip->a), sp, sp - 8)) VM_PLAIN();
        sp -= 8;
        VM_NEXT();
    }
    VM_CASE(VMOP_POPV_TARGET_ELEM)
    {
        CInstance* const target = scope_target(frame, ip, Unaligned_Load<int32_t>(sp + 4), false);
        if (target == nullptr || !pop_cell_element(Variable_InstanceSlot(target, ip->a), sp, sp + 8)) VM_PLAIN();
        sp += 24;
        VM_NEXT();
    }
    VM_CASE(VMOP_PUSHV_SCOPED_ELEM)
    {
        CInstance* const target = scope_target(frame, ip, ip->b, true);
        if (target == nullptr || !push_cell_element(Variable_InstanceSlot(target, ip->a), sp, sp - 12)) VM_PLAIN();
        sp -= 12;
        VM_NEXT();
    }
    VM_CASE(VMOP_POPV_SCOPED_ELEM)
    {
        CInstance* const target = scope_target(frame, ip, ip->b, false);
        if (target == nullptr || !pop_cell_element(Variable_InstanceSlot(target, ip->a), sp, sp + 4)) VM_PLAIN();
        sp += 20;
        VM_NEXT();
    }
    VM_CASE(VMOP_PUSHV_LOCAL_ELEM)
    {
        const RValue* cell = VM_LOCAL(ip->a);
        const RValue* element = cell != nullptr ? ArrayElement_ForRead(*cell, Unaligned_Load<int32_t>(sp)) : nullptr;
        if (element == nullptr || !VM_PushCopy(sp - 12, *element)) VM_PLAIN();
        sp -= 12;
        VM_NEXT();
    }
    VM_CASE(VMOP_PUSHV_ARG_ELEM)
    {
        // An element of an array argument read in place, as a local's is:
        // the argument neither claimed nor copied.
        if (ip->a >= frame->argumentCount) VM_PLAIN();
        const RValue* element = ArrayElement_ForRead(frame->arguments[ip->a], Unaligned_Load<int32_t>(sp));
        if (element == nullptr || !VM_PushCopy(sp - 12, *element)) VM_PLAIN();
        sp -= 12;
        VM_NEXT();
    }
    VM_CASE(VMOP_POPV_LOCAL_ELEM)
    {
        RValue* cell = VM_LOCAL(ip->a);
        if (cell == nullptr || !storable_kind(Unaligned_Load<uint32_t>(sp + 16) & KIND_MASK)) VM_PLAIN();
        bool fresh;
        RValue* element = ArrayElement_ForWrite(*cell, Unaligned_Load<int32_t>(sp), &fresh);
        if (element == nullptr || !store_element(element, fresh, sp + 4)) VM_PLAIN();
        sp += 20;
        VM_NEXT();
    }
    // The element forms at an index a run of locals makes (INDEXED sets
    // `index`, false where a local it reads holds no Real, as conv.v.i takes
    // it here), else the head runs alone. The item on top pushed (PUSH) or
    // stored (POP), over SPAN instructions ...
#define VM_ELEMENT_FORMS(PUSH, POP, INDEXED, SPAN)                                                             \
    VM_CASE(PUSH)                                                                                               \
    {                                                                                                           \
        int32_t index;                                                                                          \
        if (!(INDEXED)) VM_PLAIN();                                                                             \
        const RValue* cell = VM_LOCAL(ip->b);                                                                   \
        const RValue* element = cell != nullptr ? ArrayElement_ForRead(*cell, index) : nullptr;                 \
        if (element == nullptr || !VM_PushCopy(sp - 16, *element)) VM_PLAIN();                                 \
        sp -= 16;                                                                                               \
        ip += SPAN;                                                                                             \
        VM_JUMP();                                                                                              \
    }                                                                                                           \
    VM_CASE(POP)                                                                                                \
    {                                                                                                           \
        int32_t index;                                                                                          \
        if (!storable_kind(Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) || !(INDEXED)) VM_PLAIN();            \
        RValue* cell = VM_LOCAL(ip->b);                                                                         \
        bool fresh;                                                                                             \
        RValue* element = cell != nullptr ? ArrayElement_ForWrite(*cell, index, &fresh) : nullptr;              \
        if (element == nullptr || !store_element(element, fresh, sp)) VM_PLAIN();                               \
        sp += 16;                                                                                               \
        ip += SPAN;                                                                                             \
        VM_JUMP();                                                                                              \
    }
    // ... and after a push of the local VALUE: its Real stored (STORE, SPAN
    // + 1 instructions), or it and the element under add, sub or mul into
    // the local the pop after them names (ARITH, SPAN + 3; `counter` where
    // that is VALUE, a sum kept in a local). Where every local of the form
    // lies in the table and VALUE and the index's hold Reals with no flags,
    // TABLE_INDEXED (of VALUE's cell) sets `index` with one test of them;
    // else each is found as its kind allows.
#define VM_ELEMENT_LOCALS(VALUE, INDEXED, TABLE_INDEXED)                                                        \
    RValue* value;                                                                                              \
    RValue* cell;                                                                                               \
    int32_t index;                                                                                              \
    if (VM_IN_TABLE(ip->reach) && TABLE_INDEXED(value = table_cell(lcells, (VALUE)))) {                          \
        cell = table_cell(lcells, ip->b);                                                                       \
    } else {                                                                                                    \
        VM_LOCAL_OR(local_, VALUE, VM_PLAIN());                                                                 \
        if (local_->Kind() != VALUE_REAL || !(INDEXED) || (cell = VM_LOCAL(ip->b)) == nullptr) VM_PLAIN();      \
        value = local_;                                                                                         \
    }
#define VM_LOCAL_ELEMENT_FORMS(STORE, ARITH, VALUE, INDEXED, TABLE_INDEXED, SPAN)                              \
    VM_CASE(STORE)                                                                                              \
    {                                                                                                           \
        VM_ELEMENT_LOCALS(VALUE, INDEXED, TABLE_INDEXED);                                                       \
        bool fresh;                                                                                             \
        RValue* element = ArrayElement_ForWrite(*cell, index, &fresh);                                          \
        if (element == nullptr || !store_real_element(element, fresh, *value)) VM_PLAIN();                      \
        ip += SPAN + 1;                                                                                         \
        VM_JUMP();                                                                                              \
    }                                                                                                           \
    VM_CASE(ARITH)                                                                                              \
    {                                                                                                           \
        VM_ELEMENT_LOCALS(VALUE, INDEXED, TABLE_INDEXED);                                                       \
        const RValue* element = ArrayElement_ForRead(*cell, index);                                             \
        if (element == nullptr || element->Kind() != VALUE_REAL) VM_PLAIN();                                    \
        const double sum = real_op(int32_t(VM_Opcode(ip[SPAN + 1].word)), value->val, element->val);            \
        if (ip->counter) {                                                                                      \
            put_real(value, sum);                                                                               \
        } else {                                                                                                \
            VM_LOCAL_INTO(into, ip[SPAN + 2].a, VM_PLAIN());                                                    \
            put_real(into, sum);                                                                                \
        }                                                                                                       \
        ip += SPAN + 3;                                                                                         \
        VM_JUMP();                                                                                              \
    }
#define VM_TABLE_INDEX(VALUE_CELL) table_index(lcells, ip, VALUE_CELL, &index)
#define VM_TABLE_ROW_COLUMN_INDEX(VALUE_CELL) table_row_column_index(lcells, ip, ip + 1, VALUE_CELL, &index)
    VM_ELEMENT_FORMS(VMOP_LOC_ELEM_PUSH, VMOP_LOC_ELEM_POP, local_index(frame, lcells, ip->a, &index), 3)
    VM_ELEMENT_FORMS(VMOP_LOC_K_ELEM_PUSH, VMOP_LOC_K_ELEM_POP, local_step_index(frame, lcells, ip, &index), 5)
    VM_ELEMENT_FORMS(VMOP_LOC2_ELEM_PUSH, VMOP_LOC2_ELEM_POP, row_column_index(frame, lcells, ip, ip, &index), 8)
    VM_LOCAL_ELEMENT_FORMS(VMOP_LOC_LOC_ELEM_POP, VMOP_LOC_ELEM_ARITH_POP, ip->c, local_index(frame, lcells, ip->a, &index),
                           VM_TABLE_INDEX, 3)
    VM_LOCAL_ELEMENT_FORMS(VMOP_LOC_LOC2_ELEM_POP, VMOP_LOC2_ELEM_ARITH_POP, int32_t(ip->k.u & VM_REF_ID_MASK) - 100000,
                           row_column_index(frame, lcells, ip, ip + 1, &index), VM_TABLE_ROW_COLUMN_INDEX, 8)
#undef VM_TABLE_INDEX
#undef VM_TABLE_ROW_COLUMN_INDEX
#undef VM_ELEMENT_LOCALS
#undef VM_ELEMENT_FORMS
#undef VM_LOCAL_ELEMENT_FORMS
    VM_CASE(VMOP_K_LOC_ELEM_POP)
    {
        if (!store_constant_element(frame, lcells, ip)) VM_PLAIN();
        ip += 5;
        VM_JUMP();
    }
    VM_CASE(VMOP_LOC_K_DIV_VI)
    {
        VM_LOCAL_OR(slot, ip->a, VM_PLAIN());
        if (slot->Kind() != VALUE_REAL) VM_PLAIN();
        sp -= 4;
        Unaligned_Store(sp, VM_DoubleToInt32(divide_by_constant(ip->b, slot->val, ip->kf)));
        ip += 4;
        VM_JUMP();
    }
    VM_CASE(VMOP_LOC_K_DIV_POP)
    {
        // Both locals in the table holding Reals with no flags (a stepped
        // counter's): the result is the destination's value alone.
        if (RValue *from, *to; VM_IN_TABLE(ip->reach) && plain_reals(from = table_cell(lcells, ip->a), to = table_cell(lcells, ip[3].b))) {
            to->val = divide_by_constant(ip[3].a, real_op(ip->c, from->val, ip->kf), ip[3].kf);
            ip += 6;
            VM_JUMP();
        }
        VM_LOCAL_OR(slot, ip->a, VM_PLAIN());
        if (slot->Kind() != VALUE_REAL) VM_PLAIN();
        const double first = real_op(ip->c, slot->val, ip->kf);
        ip += 3;
        // Where the division's destination will not do, it runs on its own.
        VM_LOCAL_INTO(into, ip->b, {
            sp -= 16;
            put_real(sp, first);
            VM_JUMP();
        });
        put_real(into, divide_by_constant(ip->a, first, ip->kf));
        ip += 3;
        VM_JUMP();
    }
    VM_CASE(VMOP_K_DIV_POP)
    {
        if ((Unaligned_Load<uint32_t>(sp + 12) & KIND_MASK) != VALUE_REAL) VM_PLAIN();
        VM_LOCAL_INTO(into, ip->b, VM_PLAIN());
        put_real(into, divide_by_constant(ip->a, Unaligned_Load<double>(sp), ip->kf));
        sp += 16;
        ip += 3;
        VM_JUMP();
    }
    VM_CASE(VMOP_PUSHENV)
    {
        const int32_t target = Unaligned_Load<int32_t>(sp);
        sp += 4;
        VMWithState state;
        state.savedSelf = field(frame->self);
        state.savedOther = field(frame->other);
        bool enter = true;
        switch (target) {
        case -7:
        case -5:
            frame->currentOffset = ip->offset;
            sp -= VM_WITH_STATE_SIZE;
            store_with_state(sp, state);
            VM_Error(frame, target == -7 ? "Cannot use local in with statement" : "Cannot use global in with statement");
            return nullptr;
        case -1:
        case -6: frame->other = frame->self; break;
        case -2:
            frame->self = state.savedOther;
            frame->other = state.savedSelf;
            break;
        case -4: enter = false; break;
        default: {
            const int32_t count = g_vm_hooks.withBegin != nullptr ? g_vm_hooks.withBegin(&state, &frame->self, &frame->other, target) : 0;
            enter = count > 0;
            if (count == 2) {
                // Two instances run in collection order.
                CInstance* first = state.targets[1];
                state.targets[1] = frame->self;
                frame->self = first;
            }
            if (!enter) {
                frame->self = state.savedSelf;
                frame->other = state.savedOther;
            }
            break;
        }
        }
        sp -= VM_WITH_STATE_SIZE;
        store_with_state(sp, state);
        if (!enter) {
            ip = VM_BRANCH_BY_DISTANCE();  // the popenv, which ends the statement
            VM_JUMP();
        }
        VM_NEXT();
    }
    VM_CASE(VMOP_PUSHENV_ONE)
    {
        uint8_t* const entered = enter_one_instance(frame, sp, ip);
        if (entered == nullptr) VM_PLAIN();
        sp = entered;
        VM_NEXT();
    }
    VM_CASE(VMOP_POPENV)
    {
        // The next instance lies under the cursor; element 0 (null) ends.
        CInstance** const targets = Unaligned_Load<CInstance**>(sp + offsetof(VMWithState, targets));
        CInstance** const cursor = Unaligned_Load<CInstance**>(sp + offsetof(VMWithState, cursor));
        if (targets != nullptr && cursor > targets && cursor[-1] != nullptr) {
            frame->self = cursor[-1];
            Unaligned_Store(sp + offsetof(VMWithState, cursor), cursor - 1);
            ip = VM_BRANCH_BY_DISTANCE();
            VM_JUMP();
        }
        VMWithState state = load_with_state(sp);
        end_with(frame, state);
        sp += VM_WITH_STATE_SIZE;
        VM_NEXT();
    }
    VM_CASE(VMOP_POPENV_EXIT)
    {
        VMWithState state = load_with_state(sp);
        end_with(frame, state);
        sp += VM_WITH_STATE_SIZE;
        VM_NEXT();
    }
    VM_CASE(VMOP_POPV_LOCAL_RT)
    {
        uint8_t* const after = pop_runtime_local(ip, sp, frame);
        if (after == nullptr) VM_PLAIN();
        sp = after;
        VM_NEXT();
    }
    VM_CASE(VMOP_RUNTIME)
    {
        sp = runtime_op(ip, sp, frame);
        if (sp == nullptr) return nullptr;
        VM_UNWIND_CHECK();
        VM_NEXT();
    }
    VM_CASE(VMOP_CALLV)
    {
        ip = call_value_from(frame, sp, ip);
        if (ip == nullptr) return nullptr;
        VM_LEVEL_CHANGED();
        VM_JUMP();
    }
    VM_CASE(VMOP_CALL_BUILTIN_RT)
    {
        // CALL_BUILTIN's in-line call, then a routine that threw leaves its
        // arguments released and the stack to the unwinding.
        BuiltinFunction* const record = Builtin_Record(int32_t(ip->k.u));
        CodeFrame** const head = g_code_frame_head;
        if (__builtin_expect(!inline_builtin_fits(record, head, sp), 0)) {
            VM_CHECKED(call_builtin_checked(frame, sp, ip));
            VM_UNWIND_CHECK();
            VM_NEXT();
        }
        const int32_t n = int32_t(ip->word & 0xFFFF);
        RValue answer;
        inline_builtin(frame, ip, record, head, builtin_level, sp, n, answer);
        if (__builtin_expect(*g_unwinding, 0)) {
            release_items(sp, n);
            RValue_Free(&answer);
            VM_UNWIND_CHECK();
        }
        sp = replace_arguments(sp, n, answer);
        VM_NEXT();
    }
#if !defined(__GNUC__)
    default: return sp;
    }
#endif
#undef VM_UNWIND_CHECK
#undef VM_PLAIN
#undef VM_REAL_FORMS
#undef VM_THEN_LOC_K_CMP_BR
#undef VM_THEN_BRANCH_ON
#undef VM_BRANCH_BY_DISTANCE
#undef VM_CASE
#undef VM_GOTO
#undef VM_PLAIN_DISPATCH
#undef VM_NEXT
#undef VM_JUMP
#undef VM_CHECKED
#undef VM_LOCAL
#undef VM_LOCAL_OR
#undef VM_LOCAL_INTO
#undef VM_LEVEL_CHANGED
#undef VM_CHECKED_IN_PLACE
}

}  // namespace

namespace {

// From a table line (from 1) to the chain's lines (from 0).
int32_t chain_line(int32_t line) { return line > 0 ? line - 1 : -1; }

// An activation's script levels, innermost first.
int32_t expand_levels(const CodeFrame* level, CodeLevel* out, int32_t capacity)
{
    const VMExecFrame* frame = g_current;
    while (frame != nullptr && &frame->level != level) frame = frame->outer;
    if (frame == nullptr) return 0;
    int32_t count = 0;
    if (count < capacity)
        out[count++] = CodeLevel{level_name(frame, frame->entry),
                                 chain_line(VM_CodeLine(level_lines(frame, frame->entry), level_source(frame, frame->entry),
                                                        frame->currentOffset))};
    const uint8_t* at = frame->framePointer;
    while (at != nullptr && count < capacity) {
        VMCallRecord record;
        std::memcpy(&record, at, sizeof record);
        if (record.code == nullptr) break;
        // The caller stands at its call, the instruction before its saved pc.
        out[count++] = CodeLevel{level_name(frame, record.entry),
                                 chain_line(VM_CodeLine(level_lines(frame, record.entry), level_source(frame, record.entry),
                                                        VM_RecordPc(record) - 4))};
        at += record.callerAt;
    }
    return count;
}

std::string g_code_name;  // the last position's "#line" name

}  // namespace

bool VM_InterpreterPosition(InterpreterPosition* out)
{
    const VMExecFrame* frame = g_current;
    if (frame == nullptr) return false;
    out->frameName = level_name(frame, frame->entry);
    out->hasLineTable = level_lines(frame, frame->entry) != nullptr;
    // A "#line" directive above the position names the code and counts the
    // lines on; without one the code keeps the entry's name.
    const VMLineEntry* entry = VM_FindLineEntry(level_lines(frame, frame->entry), uint32_t(frame->currentOffset));
    char* directive = nullptr;
    out->line = VM_SourceLine(entry, level_source(frame, frame->entry), &directive);
    out->codeName = nullptr;
    if (directive != nullptr) {
        g_code_name = directive;
        MM_FREE(directive);
        out->codeName = g_code_name.c_str();
    }
    out->lineText = VM_SourceLineText(entry, level_source(frame, frame->entry));
    return true;
}

int32_t VM_RecordPc(const VMCallRecord& record)
{
    return record.next->offset;
}

const char* VM_RunningCodeName() { return g_current != nullptr ? level_name(g_current, g_current->entry) : nullptr; }
const char* VM_FrameName(const VMExecFrame* frame) { return level_name(frame, frame->entry); }
const VMBuffer* VM_FrameLineTable(const VMExecFrame* frame) { return level_lines(frame, frame->entry); }
const char* VM_FrameSourceText(const VMExecFrame* frame) { return level_source(frame, frame->entry); }

void VM_SetHooks(const VMHooks& hooks) { g_vm_hooks = hooks; }
const VMHooks& VM_Hooks() { return g_vm_hooks; }
VMSettings& VM_Settings()
{
    Code_NewEpoch();
    return g_settings;
}
const VMSettings& VM_SettingsRead() { return g_settings; }
VMExecFrame* VM_CurrentFrame() { return g_current; }
RValue* VM_CurrentArguments() { return g_current != nullptr ? g_current->arguments : nullptr; }
int32_t VM_CurrentArgumentCount() { return g_current != nullptr ? g_current->argumentCount : 0; }
uint32_t VM_BranchCount() { return g_branches + uint32_t(VM_PUMP_MASK + 1 - g_branch_countdown); }

namespace {

// The activation ends at its next instruction, its called levels with it.
void abort_frame(VMExecFrame* frame)
{
    if (frame == nullptr) return;
    frame->aborted = true;
    frame->pc = frame->code != nullptr ? frame->code->size : 0;
    frame->callDepth = 0;
}

}  // namespace

void VM_Error(VMExecFrame* frame, const char* format, ...)
{
    Error_State().raised = true;
    if (Error_State().watchEvaluating) {
        abort_frame(frame);
        Error_State().watchFailed = true;
        return;
    }
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // With a game to return to (or a test sink, or a catch) the fatal entry
    // returns; otherwise the process ends with the fatal status. The
    // frame is left whole while the report runs: a debugger holding the
    // game on the error reads its call levels.
    if (Error_Settings().gameToReturnTo || Error_HasSink() || Error_State().catching > 0) {
        Error_Fatal("%s", message);
        abort_frame(frame);
        return;
    }
    Error_ReportRuntime(message, true);
    Error_EndProcessNow();
}

namespace {
// The line table, source text and code offset of the entry VM_ExecCode runs next.
const VMBuffer* g_entry_lines = nullptr;
const char* g_entry_source = nullptr;
const CCode* g_entry = nullptr;
}  // namespace

void VM_ExecBuffer(const VMBuffer* code, const char* name, CInstance* self, CInstance* other, RValue* result,
                   CInstanceBase* locals, int32_t argc, const RValue* args)
{
    const VMBuffer* const line_table = g_entry_lines;
    const char* const source_text = g_entry_source;
    const CCode* const entry = g_entry;
    g_entry_lines = nullptr;
    g_entry_source = nullptr;
    g_entry = nullptr;
    if (name == nullptr) name = "";
    if (g_settings.trace) ErrorConsole->Output("script = %s\n", name);
    const VMProgram* program = program_of(const_cast<VMBuffer*>(code));
    // An entry of a shared block starts at its own offset.
    const int32_t start = !program->valid ? -1 : entry != nullptr ? entry_index(program, entry) : 0;
    if (start < 0) {
        const ErrorRefusedData refused;
        Error_Fatal("%s", refusal_of(program, entry, name, nullptr).c_str());
        return;
    }
    if (g_activations >= VM_MAX_ACTIVATIONS) stack_overflow(name);

    VMExecFrame frame;
    frame.stack = VM_TakeStackBlock();
    frame.self = self;
    frame.other = other;
    frame.code = code;
    frame.program = program;
    frame.first.name = name;
    frame.first.lineTable = line_table;
    frame.first.sourceText = source_text != nullptr ? source_text : "";
    // Room for the arguments, the record the calls will keep and the deepest
    // point of the code.
    if (argc < 0) argc = 0;
    const int64_t needed = int64_t(argc) * 16 + 16 + int64_t(sizeof(VMCallRecord)) + program->maxDepth + VM_STACK_MIN_ROOM;
    uint8_t* sp = frame.stack.base - 16;
    if (needed > sp - frame.stack.block) {
        sp = VM_GrowStack(sp, frame.stack, needed);
        if (sp == nullptr || g_stack_bytes + frame.stack.size > VM_STACK_LIMIT) stack_overflow(name);
    }
    if (g_stack_bytes + frame.stack.size > VM_STACK_LIMIT) stack_overflow(name);
    g_stack_bytes += frame.stack.size;
    ++g_activations;

    // The arguments, copied onto this stack, then an empty bottom record.
    sp -= int64_t(argc) * 16;
    auto* arguments = reinterpret_cast<RValue*>(sp);
    for (int32_t i = 0; i < argc; ++i) {
        RValue copy;
        copy.v64 = 0;
        copy.CopyFrom(args[i]);
        std::memcpy(sp + i * 16, &copy, 16);
    }
    sp -= sizeof(VMCallRecord);
    std::memset(sp, 0, sizeof(VMCallRecord));
    frame.framePointer = sp;
    frame.arguments = arguments;
    frame.argumentCount = argc;
    const ArgumentState saved_state = *g_argument_state;
    use_arguments(&frame);
    // Byte-code games hand over no chain head: the interpreter keeps one.
    // (The head is read where it lies: every event's run starts here.)
    if (g_code_frame_head == nullptr) CodeFrame_SetChainHead(&g_chain);
    CodeFrame_SetExpander(expand_levels);
    CodeFrame** const chain = g_code_frame_head;
    frame.level = CodeFrame{*chain, name, -1};
    *chain = &frame.level;

    frame.outer = g_current;
    if (g_current != nullptr) {
        g_current->inner = &frame;
        frame.depthRoom = g_current->depthRoom - g_current->callDepth;
    }
    g_current = &frame;
    frame.localsGiven = locals != nullptr;
    // Most events have no local slots: no call to learn they get no object.
    if (locals == nullptr && (code->locals > 0 || ObjectRuntime_IsOn())) locals = new_locals(code->locals);
    set_locals(&frame, locals);

    VM_RearmIfPending();
    if (run(&frame, sp, result, start) == nullptr) abandon(&frame);
    VM_RearmIfPending();
    free_tries(frame.tries);
    *chain = frame.level.previous;

    g_current = frame.outer;
    if (g_current != nullptr) g_current->inner = nullptr;
    *g_argument_state = saved_state;
    if (!frame.localsGiven && frame.locals != nullptr) dispose_locals(frame.locals);
    release_items(reinterpret_cast<uint8_t*>(frame.arguments), argc);
    --g_activations;
    g_stack_bytes -= frame.stack.size;
    VM_GiveBackStackBlock(frame.stack);
}

namespace {

// The held activation of VM_HoldBegin: the frame VM_ExecBuffer would set up
// for each run, kept between the runs of one entry.
// The frame is made afresh for each hold, in place: a frame cannot be
// assigned (its argument source points into itself).
struct HeldRun {
    bool on = false;
    std::optional<VMExecFrame> frame;
    const CCode* entry = nullptr;
    ArgumentState savedState;
    CodeFrame** chain = nullptr;
};
HeldRun g_held;

// Bytes between the stack block's base and its arguments, and the bottom
// call record (the block may move as a run grows it).
constexpr int64_t kHeldArguments = 16;
constexpr int64_t kHeldRecord = kHeldArguments + int64_t(sizeof(VMCallRecord));

}  // namespace

bool VM_HoldBegin(CCode* entry)
{
    if (g_held.on || entry == nullptr || entry->code == nullptr || entry->codeOffset != 0) return false;
    // What VM_CodeExecute would hand over: no arguments, no locals object.
    if (g_argument_state->count != 0 || entry->code->locals > 0 || ObjectRuntime_IsOn()) return false;
    const auto* program = static_cast<const VMProgram*>(entry->code->handlers);
    if (program == nullptr || !program->valid || g_activations >= VM_MAX_ACTIVATIONS) return false;
    VMExecFrame& frame = g_held.frame.emplace();
    frame.stack = VM_TakeStackBlock();
    const int64_t needed = kHeldRecord + program->maxDepth + VM_STACK_MIN_ROOM;
    if (needed > frame.stack.size || g_stack_bytes + frame.stack.size > VM_STACK_LIMIT) {
        VM_GiveBackStackBlock(frame.stack);
        g_held.frame.reset();
        return false;
    }
    g_stack_bytes += frame.stack.size;
    ++g_activations;
    frame.code = entry->code;
    frame.program = program;
    frame.first.name = entry->name != nullptr ? entry->name : "";
    frame.first.lineTable = entry->lineTable;
    frame.first.sourceText = entry->sourceText != nullptr ? entry->sourceText : "";
    uint8_t* const record = frame.stack.base - kHeldRecord;
    std::memset(record, 0, sizeof(VMCallRecord));
    frame.framePointer = record;
    frame.arguments = reinterpret_cast<RValue*>(frame.stack.base - kHeldArguments);
    g_held.savedState = *g_argument_state;
    use_arguments(&frame);
    if (CodeFrame_GetChainHead() == nullptr) CodeFrame_SetChainHead(&g_chain);
    CodeFrame_SetExpander(expand_levels);
    g_held.chain = CodeFrame_GetChainHead();
    frame.level = CodeFrame{*g_held.chain, frame.first.name, -1};
    *g_held.chain = &frame.level;
    frame.outer = g_current;
    if (g_current != nullptr) {
        g_current->inner = &frame;
        frame.depthRoom = g_current->depthRoom - g_current->callDepth;
    }
    g_current = &frame;
    g_held.entry = entry;
    g_held.on = true;
    return true;
}

void VM_HoldRun(CInstance* self, CInstance* other, RValue* result)
{
    VMExecFrame& frame = *g_held.frame;
    if (g_settings.trace) ErrorConsole->Output("script = %s\n", frame.first.name);
    // A run leaves its level as it began, but for the fields below.
    frame.self = self;
    frame.other = other;
    frame.pc = 0;
    frame.callDepth = 0;
    frame.currentOffset = 0;
    frame.aborted = false;
    frame.untouched = false;
    frame.tries = nullptr;
    frame.framePointer = frame.stack.base - kHeldRecord;
    frame.arguments = reinterpret_cast<RValue*>(frame.stack.base - kHeldArguments);
    frame.argumentCount = 0;
    frame.inner = nullptr;
    g_current = &frame;
    use_arguments(&frame);
    VM_RearmIfPending();
    if (run(&frame, frame.framePointer, result, 0) == nullptr) abandon(&frame);
    VM_RearmIfPending();
    free_tries(frame.tries);
    frame.tries = nullptr;
}

void VM_HoldEnd()
{
    if (!g_held.on) return;
    VMExecFrame& frame = *g_held.frame;
    *g_held.chain = frame.level.previous;
    g_current = frame.outer;
    if (g_current != nullptr) g_current->inner = nullptr;
    *g_argument_state = g_held.savedState;
    --g_activations;
    g_stack_bytes -= frame.stack.size;
    VM_GiveBackStackBlock(frame.stack);
    g_held.frame.reset();
    g_held.on = false;
    g_held.entry = nullptr;
}

void VM_ExecCode(CCode* entry, CInstance* self, CInstance* other, RValue* result, CInstanceBase* locals, int32_t argc,
                 const RValue* args)
{
    if (entry == nullptr || entry->code == nullptr) return;
    g_entry_lines = entry->lineTable;
    g_entry_source = entry->sourceText;
    g_entry = entry;
    VM_ExecBuffer(entry->code, entry->name, self, other, result, locals, argc, args);
}

bool VM_EntryRefusal(CCode* entry, int32_t* offset, std::string* text)
{
    if (entry == nullptr || entry->code == nullptr) return false;
    std::string refusal = refusal_of(program_of(entry->code), entry, entry->name, offset);
    if (refusal.empty()) return false;
    if (text != nullptr) *text = std::move(refusal);
    return true;
}

void VM_CodeExecute(CInstance* self, CInstance* other, CCode* entry, RValue* result, int)
{
    // Script_Perform hands its arguments over through the argument state.
    const ArgumentState& arguments = Script_Arguments();
    VM_ExecCode(entry, self, other, result, nullptr, arguments.count, arguments.values);
}

void VM_SetStackChecks(bool on)
{
    g_stack_checks = on;
    VM_ClearGivenBackBlocks(on);
    update_checks();
}

void VM_SetInstructionBudget(int64_t instructions)
{
    g_budget_on = instructions > 0;
    g_budget_left = instructions;
    g_budget_passed = false;
    update_checks();
}

void VM_SetStep(const VMStepState& step)
{
    g_step = step;
    update_checks();
}

const VMStepState& VM_Step() { return g_step; }

int32_t VM_TotalDepth(const VMExecFrame* frame)
{
    int32_t depth = 0;
    for (; frame != nullptr; frame = frame->outer) depth += 1 + frame->callDepth;
    return depth;
}

bool VM_BudgetPassed() { return g_budget_passed; }

void VM_Reset()
{
    VM_Init();  // the break hooks are the debugger link's seam and stay
    g_step = VMStepState{};
    g_stop_checks = false;
    update_checks();
    g_vm_hooks = VMHooks{};
    VM_Settings() = VMSettings{};
    g_current = nullptr;
    g_held.on = false;
    g_held.entry = nullptr;
    g_held.frame.reset();
    g_branches = 0;
    g_branch_countdown = VM_PUMP_MASK + 1;
    g_activations = 0;
    g_stack_bytes = 0;
    if (CodeFrame_GetChainHead() == &g_chain) CodeFrame_Reset();
    g_chain = nullptr;
    while (g_free_locals != nullptr) {
        PlainLocals* next = g_free_locals->freeNext;
        delete g_free_locals;
        g_free_locals = next;
    }
}

void VM_SetRuntimeHooks(const VMRuntimeHooks& hooks)
{
    g_runtime = hooks;
    g_unwinding = hooks.unwinding != nullptr ? hooks.unwinding : &g_not_unwinding;
}
const VMRuntimeHooks& VM_RuntimeHooks() { return g_runtime; }

TryRecord** VM_CurrentTryStack() { return g_current != nullptr ? &g_current->tries : nullptr; }
TryRecord* VM_FrameTryRecords(VMExecFrame* frame) { return frame->tries; }

TryRecord* VM_InnermostTryRecords(VMExecFrame* frame)
{
    if (frame->tries != nullptr) return frame->tries;
    // Each call record keeps its caller's level, the caller's record lies
    // where the record says.
    const uint8_t* record = frame->framePointer;
    for (int32_t k = 1; record != nullptr && k <= frame->callDepth; ++k) {
        if (VM_GET_RECORD(record, code) == nullptr) return nullptr;
        if (auto* tries = static_cast<TryRecord*>(VM_GET_RECORD(record, tryRecords))) return tries;
        record += VM_GET_RECORD(record, callerAt);
    }
    return nullptr;
}
int32_t VM_FrameCallDepth(VMExecFrame* frame) { return frame->callDepth; }
VMExecFrame* VM_OuterFrame(VMExecFrame* frame) { return frame->outer; }

void VM_PopCallForUnwind(VMExecFrame* frame)
{
    if (frame->callDepth <= 0) return;
    release_shape(frame, left_at(frame, frame->currentOffset), 0);
    frame->untouched = false;
    uint8_t* sp = nullptr;
    const VMInsn* next = leave_script(frame, sp, RValue_MakeUndefined());
    // The caller stands at its call.
    frame->currentOffset = next > frame->program->Insns() ? (next - 1)->offset : 0;
}

void VM_SetHandlerPosition(VMExecFrame* frame, int32_t bytePosition) { frame->pc = bytePosition; }

CInstanceBase* VM_RunningLocals()
{
    // Only the give-back hook's objects can be kept: the interpreter's own
    // (or a harness's) would be recycled under the keeper.
    if (g_current == nullptr || g_vm_hooks.disposeLocals == nullptr) return nullptr;
    return g_current->locals;
}

uint8_t* VM_EnsureRoom(VMExecFrame* frame, uint8_t* sp, int64_t needed)
{
    ensure_room(frame, sp, needed);
    return sp;
}

void VM_ExecCodeWith(CCode* entry, CInstance* self, CInstance* other, RValue* result, CInstanceBase* locals,
                     int32_t argc, const RValue* args, const RValue* firstSlot)
{
    if (entry == nullptr || entry->code == nullptr) return;
    const bool made = locals == nullptr && firstSlot != nullptr && firstSlot->Kind() == VALUE_OBJECT;
    if (made) locals = new_locals(entry->code->locals);
    if (firstSlot != nullptr && ObjectRuntime_IsOn()) set_first_slot(locals, *firstSlot);
    g_entry_lines = entry->lineTable;
    g_entry_source = entry->sourceText;
    g_entry = entry;
    VM_ExecBuffer(entry->code, entry->name, self, other, result, locals, argc, args);
    if (made) dispose_locals(locals);
}
