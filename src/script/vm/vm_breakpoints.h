// Breakpoints: a table of code positions where running byte code stops for
// the debugger. Arming writes the break word over each position's code word
// and marks its decoded instruction so the dispatch loop stops there;
// disarming puts both back. Positions are (buffer, byte offset of an
// instruction start); anything else is refused, so no request can write
// outside code.
#pragma once

#include <cstdint>

struct VMBuffer;
struct VMExecFrame;

constexpr int32_t VM_BREAKPOINT_SLOTS = 256;
constexpr int32_t VM_BREAKPOINT_USABLE = 255;  // add, find and remove use these
constexpr uint32_t VM_BREAK_WORD = 0xFFFF0000u;

struct VMBreakpoint {
    uint32_t savedWord = 0;
    VMBuffer* code = nullptr;  // null: free entry
    int32_t offset = -1;
    int32_t conditionLength = 0;
    const uint8_t* condition = nullptr;  // owned by the debugger link
    uint8_t savedOp = 0;  // the decoded instruction's opcode while armed
};

// The debugger's services for a stop; each may be left unset.
struct VMBreakHooks {
    // Runs condition code; answers its result's real value and whether it
    // raised an error.
    double (*evaluateCondition)(const uint8_t* code, int32_t length, bool* errorRaised) = nullptr;
    bool (*connected)() = nullptr;
    void (*waitWhilePaused)() = nullptr;  // the debugger's hold loop
    // Called from long-running code (every 4096 branches).
    void (*poll)() = nullptr;
};
void VM_SetBreakHooks(const VMBreakHooks& hooks);
const VMBreakHooks& VM_BreakHooks();

// Start-up: every entry free.
void VM_Init();
void VM_ClearBreakpoints();
// False when the position is no instruction start of the buffer's code (or
// the code is invalid) or the table is full; the same position twice keeps
// the first entry.
bool VM_AddBreakpoint(VMBuffer* code, int32_t offset, int32_t conditionLength = 0, const uint8_t* condition = nullptr);
VMBreakpoint* VM_FindBreakpoint(const VMBuffer* code, int32_t offset);
void VM_RemoveBreakpoint(const VMBuffer* code, int32_t offset);
void VM_ArmBreakpoints();
void VM_DisarmBreakpoints();
bool VM_BreakpointsArmed();
int32_t VM_BreakpointCount();  // [for tests]
// Forgets every entry pointing into the buffer (it is being freed).
void VM_ForgetBreakpoints(const VMBuffer* code);

// The stop at `offset` of the frame's code: at a breakpoint its condition
// first, then the hold with every breakpoint disarmed. The caller runs the
// restored instruction and re-arms (VM_RearmPending tells it to). Code the
// debugger runs (watches, conditions) does not stop.
void VM_DoBreak(VMExecFrame* frame, int32_t offset, bool atBreakpoint = true);
void VM_RearmIfPending();

// Code the debugger sends runs under an instruction budget: past it the run
// fails as by a runtime error. 0 switches the budget off. The count is kept
// only while a budget is set, so ordinary runs keep the fast dispatch.
constexpr int64_t VM_WATCH_INSTRUCTION_BUDGET = 10000000;
void VM_SetInstructionBudget(int64_t instructions);
bool VM_BudgetPassed();  // [for tests]

// The texts that push type 7 names in code the debugger sends (null: none).
void VM_SetWatchNames(const char* const* names, int32_t count);
const char* VM_WatchName(uint32_t index);

// Stepping: the debugger's request to stop at the next line. Mode 0 stops
// at any other line, 1 (over) only at a total depth not above the start's,
// 2 (out) also only in other code. A break request stops at the next
// instruction. The checks run in the slow dispatch while a step is set.
struct VMStepState {
    int32_t mode = -1;  // -1 none
    int32_t line = -1;
    const char* code = nullptr;  // source text where the step began
    int32_t depth = 0;
    bool breakRequest = false;
};
void VM_SetStep(const VMStepState& step);
const VMStepState& VM_Step();
// The sum over the frame and its outer frames of 1 + their call depth.
int32_t VM_TotalDepth(const VMExecFrame* frame);
