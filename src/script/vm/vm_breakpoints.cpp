/*
 * Keeps a fixed table of code positions and patches each in two places, the raw code word and the
 * decoded instruction, so that the dispatch loop stops there. One armed flag covers the whole
 * table: entries may be added or removed in either state, and the code is touched only while
 * armed. A stop disarms everything so the halted instruction can run in its own form, and leaves a
 * pending flag that the interpreter's next VM_RearmIfPending call turns back into armed
 * breakpoints.
 */
#include "script/vm/vm_breakpoints.h"

#include <cstring>

#include "core/errors/error.h"
#include "core/profiling/profiler.h"
#include "core/system/code_epoch.h"
#include "script/code/bytecode.h"
#include "script/vm/vm.h"
#include "script/vm/vm_program.h"

namespace {

VMBreakpoint g_breakpoints[VM_BREAKPOINT_SLOTS];
VMBreakHooks g_break_hooks;
bool g_armed = false;
bool g_rearm = false;
// Borrowed, not copied: the array must outlive its use through VM_WatchName.
const char* const* g_watch_names = nullptr;
int32_t g_watch_name_count = 0;

bool used(const VMBreakpoint& entry) { return entry.code != nullptr; }

VMProgram* breakpoint_program_of(VMBuffer* code)
{
    // Preparation hands out a const program; the cast is there because arming rewrites its decoded
    // instructions.
    const VMProgram* program = VM_Prepare(code);
    return program != nullptr && program->valid ? const_cast<VMProgram*>(program) : nullptr;
}

// The decoded instruction at an instruction start, or null.
VMInsn* insn_at(VMBuffer* code, int32_t offset)
{
    // Code is addressed in 4-byte words, so offset 12 looks up entry 3; without the remainder
    // test, 14 would land on that entry too.
    if (code == nullptr || offset < 0 || offset % 4 != 0 || offset >= code->size) return nullptr;
    VMProgram* program = breakpoint_program_of(code);
    if (program == nullptr || offset / 4 >= program->offsetCount) return nullptr;
    const int32_t index = program->Offsets()[offset / 4];
    if (index < 0 || index >= program->count) return nullptr;
    VMInsn* insn = program->Insns() + index;
    return insn->offset == offset ? insn : nullptr;
}

void write_word(VMBuffer* code, int32_t offset, uint32_t word) { std::memcpy(code->code + offset, &word, 4); }

// Arms (or restores) the instruction's handler; no fast form that covers
// it runs past it from then on. A new epoch: call sites that work their
// callee's body out where they stand resolve again, and find the change.
void set_op(VMBuffer* code, int32_t offset, uint8_t op)
{
    // The offset must already have passed insn_at, as the result is used below without a null
    // test.
    Code_NewEpoch();
    VMInsn* insn = insn_at(code, offset);
    VMProgram* program = breakpoint_program_of(code);
    insn->op = op;
    // Restoring also comes through here, so a restored instruction keeps its plain handler; its
    // earlier fast form is not rebuilt.
    insn->fast = op;
    insn->span = 1;
    // Fused heads before the instruction go back to single steps: a head at index 5 with span 4
    // covers 5 to 8, so arming 7 must undo it.
    VM_Unfuse(program->Insns(), program->count, int32_t(insn - program->Insns()));
}

}  // namespace

void VM_SetBreakHooks(const VMBreakHooks& hooks) { g_break_hooks = hooks; }
const VMBreakHooks& VM_BreakHooks() { return g_break_hooks; }

void VM_Init()
{
    // Entries are dropped without writing their saved words back, so this belongs at start-up,
    // before anything is armed.
    for (VMBreakpoint& entry : g_breakpoints) entry = VMBreakpoint{};
    g_armed = false;
    g_rearm = false;
    VM_SetWatchNames(nullptr, 0);
    VM_SetInstructionBudget(0);
}

void VM_ClearBreakpoints()
{
    // The entries hold the only copy of the overwritten words, so restoring has to come before
    // wiping.
    if (g_armed) VM_DisarmBreakpoints();
    for (VMBreakpoint& entry : g_breakpoints) entry = VMBreakpoint{};
}

bool VM_AddBreakpoint(VMBuffer* code, int32_t offset, int32_t conditionLength, const uint8_t* condition)
{
    if (insn_at(code, offset) == nullptr) return false;
    // A second entry made while armed would also save the break word as if it were the original
    // code.
    if (VM_FindBreakpoint(code, offset) != nullptr) return true;
    // From the first entry on, a freed buffer must leave the table.
    VMBuffer_SetFreedHook(VM_ForgetBreakpoints);
    for (int32_t n = 0; n < VM_BREAKPOINT_USABLE; ++n) {
        VMBreakpoint& entry = g_breakpoints[n];
        if (used(entry)) continue;
        entry.code = code;
        entry.offset = offset;
        // Length and pointer are kept both set or both empty: a length of 8 with a null pointer
        // becomes no condition.
        entry.conditionLength = condition != nullptr && conditionLength > 0 ? conditionLength : 0;
        entry.condition = entry.conditionLength > 0 ? condition : nullptr;
        std::memcpy(&entry.savedWord, code->code + offset, 4);
        entry.savedOp = insn_at(code, offset)->op;
        if (g_armed) {
            write_word(code, offset, VM_BREAK_WORD);
            set_op(code, offset, VMOP_BREAKPOINT);
        }
        return true;
    }
    return false;
}

VMBreakpoint* VM_FindBreakpoint(const VMBuffer* code, int32_t offset)
{
    // Free entries have a null buffer and offset -1, so a null buffer is ruled out to keep it from
    // matching one.
    for (int32_t n = 0; n < VM_BREAKPOINT_USABLE; ++n)
        if (g_breakpoints[n].code == code && code != nullptr && g_breakpoints[n].offset == offset) return &g_breakpoints[n];
    return nullptr;
}

void VM_RemoveBreakpoint(const VMBuffer* code, int32_t offset)
{
    VMBreakpoint* entry = VM_FindBreakpoint(code, offset);
    if (entry == nullptr) return;
    if (g_armed) {
        write_word(entry->code, entry->offset, entry->savedWord);
        set_op(entry->code, entry->offset, entry->savedOp);
    }
    *entry = VMBreakpoint{};
}

void VM_ArmBreakpoints()
{
    // Arming twice would save the breakpoint opcode as the original one.
    if (g_armed) return;
    g_armed = true;
    g_rearm = false;
    for (VMBreakpoint& entry : g_breakpoints) {
        if (!used(entry)) continue;
        VMInsn* insn = insn_at(entry.code, entry.offset);
        entry.savedOp = insn->op;
        write_word(entry.code, entry.offset, VM_BREAK_WORD);
        set_op(entry.code, entry.offset, VMOP_BREAKPOINT);
    }
}

void VM_DisarmBreakpoints()
{
    if (!g_armed) return;
    g_armed = false;
    for (int32_t n = VM_BREAKPOINT_SLOTS - 1; n >= 0; --n) {
        VMBreakpoint& entry = g_breakpoints[n];
        if (!used(entry)) continue;
        write_word(entry.code, entry.offset, entry.savedWord);
        set_op(entry.code, entry.offset, entry.savedOp);
    }
}

bool VM_BreakpointsArmed() { return g_armed; }

int32_t VM_BreakpointCount()
{
    int32_t count = 0;
    for (const VMBreakpoint& entry : g_breakpoints) count += used(entry) ? 1 : 0;
    return count;
}

void VM_ForgetBreakpoints(const VMBuffer* code)
{
    if (code == nullptr) return;
    // Nothing is written back, since the buffer is going away.
    for (VMBreakpoint& entry : g_breakpoints)
        if (entry.code == code) entry = VMBreakpoint{};
}

void VM_DoBreak(VMExecFrame* frame, int32_t offset, bool atBreakpoint)
{
    // Code the debugger runs itself never stops.
    bool wanted = !Error_State().watchEvaluating;
    if (wanted && atBreakpoint && g_break_hooks.evaluateCondition != nullptr) {
        const VMBreakpoint* entry = VM_FindBreakpoint(frame->code, offset);
        if (entry != nullptr && entry->conditionLength > 0) {
            // Copies: the condition may change the table while it runs.
            const uint8_t* condition = entry->condition;
            const int32_t length = entry->conditionLength;
            bool error = false;
            const double value = g_break_hooks.evaluateCondition(condition, length, &error);
            // A condition that fails stops as well, so its error does not hide the breakpoint; a
            // result of 1 stops, 0.5 does not.
            wanted = error || value > 0.5;
        }
    }
    if (wanted) Profiler().SetPaused(true);
    frame->pc = offset;
    // Done even when the stop is not wanted, because the instruction at the offset must be
    // restored before it can run.
    VM_DisarmBreakpoints();
    if (wanted && g_break_hooks.connected != nullptr && g_break_hooks.connected() && g_break_hooks.waitWhilePaused != nullptr) {
        g_break_hooks.waitWhilePaused();
        // The hold's commands re-arm; the instruction must run restored.
        VM_DisarmBreakpoints();
    }
    // Set last: arming during the hold clears this flag, and the breakpoints would then stay off.
    g_rearm = true;
}

void VM_RearmIfPending()
{
    if (!g_rearm) return;
    g_rearm = false;
    VM_ArmBreakpoints();
}

void VM_SetWatchNames(const char* const* names, int32_t count)
{
    g_watch_names = names;
    g_watch_name_count = names != nullptr && count > 0 ? count : 0;
}

const char* VM_WatchName(uint32_t index)
{
    // A count of 0 makes every index answer null, so the null array is never read.
    return index < uint32_t(g_watch_name_count) ? g_watch_names[index] : nullptr;
}
