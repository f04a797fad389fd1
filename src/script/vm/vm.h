// The byte-code interpreter. VM_ExecCode runs one code entry: it prepares the
// entry's buffer once (checked and decoded, see vm_program.h), takes a stack
// block from the pool, and runs the one dispatch loop over the decoded
// instructions. Activations nest (a built-in variable or function that runs
// code) through the frames' outer and inner links; their number and the
// stack's size are capped, and passing a cap is the stack-overflow report.
//
// Errors of running code go through VM_Error: fatal, except while a watch
// expression is evaluated, with a game to return to, or under a test sink;
// in those cases the activation ends at once and its result is undefined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/system/code_frame.h"
#include "core/errors/error.h"
#include "core/values/rvalue.h"
#include "script/code/bytecode.h"
#include "script/code/script.h"
#include "script/code/script_object.h"
#include "script/vm/vm_stack.h"

class CCode;
struct CInstance;
struct CInstanceBase;
struct VMProgram;

constexpr int32_t VM_MAX_ACTIVATIONS = 1000;  // nested VM_ExecCode runs
// Script calls nested in the one loop, over every activation: deep enough
// for any game's own recursion, shallow enough that runaway recursion is
// reported at once and in a few megabytes.
constexpr int32_t VM_MAX_CALL_DEPTH = 16384;
constexpr int32_t VM_PUMP_MASK = 0xFFF;      // branches between message pumps - 1

// Services of the layers above; each may be left unset.
struct VMHooks {
    void (*pumpMessages)() = nullptr;                  // the window's message pump
    CInstanceBase* (*newLocals)(int32_t count) = nullptr;  // a "Locals" object with unset slots
    void (*disposeLocals)(CInstanceBase* locals) = nullptr;
    const char* (*dataString)(uint32_t index) = nullptr;  // STRG entry; null when missing
    // Shown (windowed) for a stack overflow; the process then exits with 1.
    void (*overflowBox)(const char* text, const char* caption) = nullptr;
    // The runner's with-statement collection; `state` is a VMWithState,
    // whose target array the loop walks itself. Without it only self and
    // other targets run.
    int32_t (*withBegin)(void* state, CInstance** self, CInstance** other, int32_t target) = nullptr;
    void (*withEnd)(void* state, CInstance** self, CInstance** other) = nullptr;
    // Extension function `index` (call ids from 500000); unset: a fatal
    // report naming the id.
    void (*callExtension)(int32_t index, RValue* result, int argc, RValue* args) = nullptr;
};

// A with-statement's state on the stack, laid out as the runner's
// WithIterator: saved self, saved other, target array (element 0 null; none
// when no other instance follows the first, which needs no withEnd), cursor
// (one past the next instance: the block runs next for the instance under
// it, until element 0).
struct VMWithState {
    CInstance* savedSelf = nullptr;
    CInstance* savedOther = nullptr;
    CInstance** targets = nullptr;
    CInstance** cursor = nullptr;
};
void VM_SetHooks(const VMHooks& hooks);
const VMHooks& VM_Hooks();

struct VMSettings {
    bool trace = false;  // -trace: "script = NAME" for every run
    bool badRefsIgnored = false;  // calls of values that are no function give undefined
};
// The settings to change: call sites resolve their callees again, as a
// trace changes how calls go.
VMSettings& VM_Settings();
// A read that leaves resolved call sites standing (VM_Settings() starts a
// new code epoch, as a change may decide calls' ways).
const VMSettings& VM_SettingsRead();

// What a script call keeps on the stack below its arguments to return to
// its caller; an all-zero record (no caller) marks the bottom of
// every activation (its code buffer is null). A multiple of 16 bytes, so
// values pushed below it keep the line the arguments above it have.
struct alignas(16) VMCallRecord {
    // The caller's level: VMExecFrame's fields from self to localsGiven,
    // copied as one block.
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    const VMBuffer* code = nullptr;
    const CCode* entry = nullptr;  // null: the activation's first level (VMExecFrame::first)
    const VMProgram* program = nullptr;  // the caller's code prepared
    int32_t argumentCount = 0;
    void* tryRecords = nullptr;
    RValue** localCells = nullptr;  // the locals' cell table, kept so a return
    CInstanceBase* locals = nullptr;  // needs no call to find it again
    int32_t localCount = 0;
    bool localsGiven = false;
    const struct VMInsn* next = nullptr;  // the caller's next instruction (VM_RecordPc gives its offset)
    int32_t moved = 0;           // bytes the arguments moved down into line
    int32_t callerAt = 0;  // the caller's record, in bytes from this one (the stack moves as one); 0: none
    // The caller's arguments lie right above the caller's own record.
};
// The byte offset the caller of a record goes on at (read rarely: traces,
// the debugger), from the instruction the return goes on at.
int32_t VM_RecordPc(const VMCallRecord& record);

// The execution state of one activation. It cannot be copied or assigned:
// argumentSource holds addresses of the frame's own fields, which a copy
// would carry to another frame (and the argument state and the stack-trace
// chain point into the frame).
struct VMExecFrame {
    VMExecFrame() = default;
    VMExecFrame(const VMExecFrame&) = delete;
    VMExecFrame& operator=(const VMExecFrame&) = delete;

    VMExecFrame* inner = nullptr;
    VMExecFrame* outer = nullptr;
    VMStackBlock stack;
    // The running level: a call saves self to localsGiven in its record
    // as one block and the return copies them back (VMCallRecord).
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    const VMBuffer* code = nullptr;
    const CCode* entry = nullptr;  // the running script's entry; null in the first level
    const VMProgram* program = nullptr;
    int32_t argumentCount = 0;
    // From here to the block's end: what a level without locals or try
    // statements holds as zeros (a call clears them in one go).
    struct TryRecord* tries = nullptr; // try statements of the current call level
    RValue** localCells = nullptr;  // the locals object's cell table (cells), when it has one
    CInstanceBase* locals = nullptr;
    int32_t localCount = 0;         // entries of the table; 0 without one
    bool localsGiven = false;
    RValue* arguments = nullptr;   // right above the level's call record
    ArgumentSource argumentSource{&arguments, &argumentCount};  // the argument state reads these
    // The first level's name, line table and source text (it has no entry
    // of its own: a bare buffer, or the entry the activation was started for).
    struct {
        const char* name = "";
        const VMBuffer* lineTable = nullptr;
        const char* sourceText = "";
    } first;
    int32_t pc = 0;            // byte offset of the next instruction
    int32_t index = 0;         // its instruction index
    int32_t callDepth = 0;
    int32_t depthRoom = VM_MAX_CALL_DEPTH;  // levels this activation may nest; outer ones hold the rest
    int32_t currentOffset = 0; // offset of the instruction being executed
    uint8_t* framePointer = nullptr;  // the current call record
    bool aborted = false;      // VM_Error returned: the activation ends
    bool untouched = false;    // the instruction at currentOffset ends the run before it began
    CodeFrame level{};         // on the stack-trace chain; expanded into script levels
};
// The block a call saves lies in the frame as in the record.
constexpr size_t VM_LEVEL_BLOCK = offsetof(VMCallRecord, next);
#define VM_LEVEL_FIELD_AT(field, record_field) \
    static_assert(offsetof(VMExecFrame, field) - offsetof(VMExecFrame, self) == offsetof(VMCallRecord, record_field))
VM_LEVEL_FIELD_AT(other, other);
VM_LEVEL_FIELD_AT(code, code);
VM_LEVEL_FIELD_AT(entry, entry);
VM_LEVEL_FIELD_AT(tries, tryRecords);
VM_LEVEL_FIELD_AT(localCells, localCells);
VM_LEVEL_FIELD_AT(locals, locals);
VM_LEVEL_FIELD_AT(localCount, localCount);
VM_LEVEL_FIELD_AT(argumentCount, argumentCount);
VM_LEVEL_FIELD_AT(program, program);
VM_LEVEL_FIELD_AT(localsGiven, localsGiven);
static_assert(offsetof(VMExecFrame, arguments) - offsetof(VMExecFrame, self) == VM_LEVEL_BLOCK);
#undef VM_LEVEL_FIELD_AT

// The running level's local `slot`: the cell its table holds, else the
// locals object's own answer (GetSlot, which makes an untouched member);
// null without a locals object.
inline RValue* VM_LocalCell(const VMExecFrame* frame, int32_t slot)
{
    if (uint32_t(slot) < uint32_t(frame->localCount)) {
        RValue* const cell = frame->localCells[slot];
        return cell != &kUntouchedCell ? cell : frame->locals->TouchCell(slot);
    }
    return frame->locals != nullptr ? frame->locals->GetSlot(slot) : nullptr;
}

// The running level's name, line table and source text ("" for a missing
// name or text): its script's, or the first level's.
const char* VM_FrameName(const VMExecFrame* frame);
const VMBuffer* VM_FrameLineTable(const VMExecFrame* frame);
const char* VM_FrameSourceText(const VMExecFrame* frame);

// Where the running code stands, for the error report (false outside the
// interpreter): the error services' interpreter position.
bool VM_InterpreterPosition(InterpreterPosition* out);
// The running code's name (null outside the interpreter).
const char* VM_RunningCodeName();

// Runs an entry (Code_Execute's byte-code service). The arguments are
// copied onto the activation's stack; `locals` null makes a new "Locals"
// object for the run. The result receives the value of a ret at depth 0
// (it is released first); otherwise it is left as it was.
void VM_ExecCode(CCode* entry, CInstance* self, CInstance* other, RValue* result, CInstanceBase* locals = nullptr,
                 int32_t argc = 0, const RValue* args = nullptr);
// The same for a bare buffer (watch code, tests); `name` names it in reports.
void VM_ExecBuffer(const VMBuffer* code, const char* name, CInstance* self, CInstance* other, RValue* result,
                   CInstanceBase* locals = nullptr, int32_t argc = 0, const RValue* args = nullptr);
// What the interpreter reports instead of running an entry ("Invalid byte
// code in NAME at offset N: REASON"), with the offset in its code block;
// false when it would run it. The entry's code is prepared as by a run.
bool VM_EntryRefusal(CCode* entry, int32_t* offset, std::string* text);
// The byte-code services' execute entry.
void VM_CodeExecute(CInstance* self, CInstance* other, CCode* entry, RValue* result, int flag);

// One entry run for many selves in a row (an event pass): VM_HoldBegin sets
// up the activation VM_CodeExecute would make for it and keeps it between
// the runs, which VM_HoldRun makes, each as VM_CodeExecute would; VM_HoldEnd
// takes it down. Only the pass may run between them. False where the entry
// cannot be held (not prepared, not at its buffer's start, locals,
// arguments, the object runtime, another activation already held).
bool VM_HoldBegin(CCode* entry);
void VM_HoldRun(CInstance* self, CInstance* other, RValue* result);
void VM_HoldEnd();

// The running activation (null outside the interpreter) and the argument
// values of the running code.
VMExecFrame* VM_CurrentFrame();
RValue* VM_CurrentArguments();
int32_t VM_CurrentArgumentCount();

// The error exit of every handler: printf-style, cut to 1023 characters.
// Answers only when the activation must end (see above) and marks it.
void VM_Error(VMExecFrame* frame, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Tests and fuzzing: before every instruction the stack is compared with
// the shape the verifier gave it; a difference stops the process. Stack
// blocks are cleared as runs give them back, so what a run did not release
// shows to the leak checker.
void VM_SetStackChecks(bool on);  // [for tests]

// Branches executed (the message pump runs every 4096).
uint32_t VM_BranchCount();  // [for tests]

// Clears the counters, hooks and settings; no activation may be running.
void VM_Reset();  // [for tests]
