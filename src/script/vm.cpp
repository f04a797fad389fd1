/*
 * Executes decoded byte code on a stack that grows towards lower addresses. VM_ExecBuffer gets the
 * program from VM_Prepare, takes a stack block, copies the arguments onto it, links a frame into
 * the chain of running activations and hands over to run, then undoes these steps. The run loop
 * handles simple instructions itself and passes the others to VMOp_ handlers, which take the stack
 * pointer and answer the new one, or null to stop. A failure goes through VM_Error, which marks
 * the frame as finished, after which run answers null. The current frame, arguments and stack
 * totals are globals that each activation sets up and restores, so nested ones must end in reverse
 * order.
 */
#include "script/vm.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/error.h"
#include "core/math_epsilon.h"
#include "script/builtin_variables.h"
#include "script/code.h"
#include "script/global_variables.h"
#include "script/script_object.h"
#include "script/variables.h"
#include "script/vm_items.h"
#include "script/vm_ops.h"
#include "script/vm_program.h"

namespace {

VMHooks g_hooks;
VMSettings g_settings;
VMExecFrame* g_current = nullptr;
RValue* g_arguments = nullptr;
int32_t g_argument_count = 0;
// Counts branch instructions, taken or not, across activations, to pace the message pump.
// Unsigned, so it wraps harmlessly.
uint32_t g_branches = 0;
// Limited separately from the bytes below: many small activations hit this limit, a few with large
// stacks hit the other.
int32_t g_activations = 0;
int64_t g_stack_bytes = 0;  // stack held by running activations

// The script layer's own "Locals" object, used when the object layer has
// not installed its own; recycled through a free list.
struct PlainLocals final : CInstanceBase {
    // GetSlot hands out pointers into this vector, so its size must stay fixed while an activation
    // uses it.
    std::vector<RValue> slots;
    PlainLocals* freeNext = nullptr;
    RValue* GetSlot(int32_t id) override
    {
        // Null for an id outside the vector makes the run loop report an unset variable instead of
        // reading past the end.
        return id >= 0 && size_t(id) < slots.size() ? &slots[size_t(id)] : nullptr;
    }
    int32_t SlotCount() const override { return int32_t(slots.size()); }
    CInstanceBase* ScopeNext() const override { return nullptr; }
};
PlainLocals* g_free_locals = nullptr;

// A kind of its own lets a read tell a slot that was never written from one holding undefined.
RValue unset_value()
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_UNSET;
    return v;
}

// Must stay paired with dispose_locals: an object made by a hook must go back to the matching
// hook, as the plain path casts to PlainLocals. Install or remove both hooks together, and not
// while an activation holds locals from here.
CInstanceBase* new_locals(int32_t count)
{
    if (g_hooks.newLocals != nullptr) return g_hooks.newLocals(count);
    PlainLocals* locals = g_free_locals;
    if (locals != nullptr) g_free_locals = locals->freeNext;
    else locals = new PlainLocals();
    // A recycled object still holds the bits of values already freed, so every slot is
    // overwritten. A negative count gives no slots.
    locals->slots.assign(size_t(count < 0 ? 0 : count), unset_value());
    return locals;
}

void dispose_locals(CInstanceBase* locals)
{
    if (g_hooks.disposeLocals != nullptr) {
        g_hooks.disposeLocals(locals);
        return;
    }
    auto* plain = static_cast<PlainLocals*>(locals);
    // Values are released now, not at reuse, so an idle object on the free list keeps no strings
    // or arrays alive.
    for (RValue& v : plain->slots) RValue_Free(&v);
    plain->freeNext = g_free_locals;
    g_free_locals = plain;
}

// Items of 4, 8 and 16 bytes share the stack, so an address may not be aligned for T. Copying
// bytes avoids a misaligned access; store does the same.
template <typename T>
T load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Ends the process with status 1, where VM_Error uses -1. Headless runs report through the error
// layer and never reach the box, which would wait for a user.
[[noreturn]] void stack_overflow(const char* name)
{
    if (Console_Settings().headless) {
        char message[1100];
        std::snprintf(message, sizeof message, "Stack overflow detected - %s", name);
        Error_ReportRuntime(message, true);
    } else if (g_hooks.overflowBox != nullptr) {
        g_hooks.overflowBox(name, "Stack overflow...");
    } else {
        std::fprintf(stderr, "Stack overflow... %s\n", name);
    }
    std::fflush(stdout);
    std::exit(1);
}

// A copy of a variable slot as a 16-byte item.
void push_copy(uint8_t* at, const RValue& slot)
{
    // The bits move to the stack without an RValue_Free here, so the stack item owns whatever
    // reference CopyFrom took.
    RValue copy;
    copy.v64 = 0;
    copy.CopyFrom(slot);
    std::memcpy(at, &copy, 16);
}

// The loop over one activation's decoded program. Answers the stack pointer
// at the end, or null when VM_Error ended it.
uint8_t* run(VMExecFrame* frame, uint8_t* sp, RValue* result)
{
    const VMProgram* program = frame->program;
    const VMInsn* const insns = program->Insns();
    // The pointer is not range checked in the loop, which relies on a program that ends in a
    // returning instruction. VM_ExecBuffer refuses programs not marked valid before coming here.
    const VMInsn* ip = insns;

#if defined(__GNUC__)
#define VM_CASE(name) L_##name:
#define VM_NEXT() goto* labels[(++ip)->op]
#define VM_JUMP() goto* labels[ip->op]
    // Indexed directly by op, so the order must match the VMOP_ values exactly. A new instruction
    // needs its label at the same position here.
    static void* const labels[VMOP_COUNT] = {
        &&L_VMOP_END,     &&L_VMOP_PUSH8,       &&L_VMOP_PUSH4,   &&L_VMOP_PUSHSTR,      &&L_VMOP_PUSHLOC,
        &&L_VMOP_PUSHGLB, &&L_VMOP_PUSHBLT,     &&L_VMOP_DUP,     &&L_VMOP_DUPSWAP,      &&L_VMOP_CONV,
        &&L_VMOP_CONV_IV, &&L_VMOP_BINARY,      &&L_VMOP_ADD_II,  &&L_VMOP_SUB_II,       &&L_VMOP_MUL_II,
        &&L_VMOP_NEG,     &&L_VMOP_NOT,         &&L_VMOP_SET,     &&L_VMOP_SET_II,       &&L_VMOP_B,
        &&L_VMOP_BT,      &&L_VMOP_BF,          &&L_VMOP_RET,     &&L_VMOP_EXIT,         &&L_VMOP_POPZ,
        &&L_VMOP_INDEX_CHECK, &&L_VMOP_NOP,     &&L_VMOP_CALL_BUILTIN, &&L_VMOP_CALL_SCRIPT, &&L_VMOP_CALL,
    };
    VM_JUMP();
#else
#define VM_CASE(name) case name:
// Two statements in this form, so it needs braces when used under an if.
#define VM_NEXT() ++ip; goto dispatch
#define VM_JUMP() goto dispatch
dispatch:
    switch (ip->op) {
#endif
    // A rare handler's answer: null ends the activation.
#define VM_CHECKED(call)      \
    do {                      \
        frame->currentOffset = ip->offset; \
        sp = (call);          \
        if (sp == nullptr) return nullptr; \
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
        // Without a hook or a text a null record is still pushed, so the stack keeps the depth the
        // following instructions expect.
        const char* text = g_hooks.dataString != nullptr ? g_hooks.dataString(ip->k.u) : nullptr;
        RValueString* record = text != nullptr ? new RValueString(text) : nullptr;
        sp -= 8;
        store(sp, record);
        VM_NEXT();
    }
    VM_CASE(VMOP_PUSHLOC)
    {
        const int32_t id = int32_t(ip->k.u & VM_REF_ID_MASK);
        // Ids carry the slot base: 100003 selects slot 3. An id below the base turns negative,
        // which PlainLocals answers with null.
        const RValue* slot = frame->locals != nullptr ? frame->locals->GetSlot(id - 100000) : nullptr;
        sp -= 16;
        if (slot == nullptr || slot->Kind() == VALUE_UNSET) {
            // Inline instructions don't keep currentOffset up to date, so it is set just before an
            // error needs it.
            frame->currentOffset = ip->offset;
            VM_Error(frame, "local variable %s(%d, %d) not set before reading it.",
                     Variable_GetName(frame->name, -7, id), id, ARRAY_INDEX_NO_INDEX);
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
                     Variable_GetName(frame->name, -5, id), id);
            return nullptr;
        }
        push_copy(sp, *slot);
        VM_NEXT();
    }
    VM_CASE(VMOP_PUSHBLT)
    {
        const int32_t index = int32_t(ip->k.u & VM_REF_ID_MASK);
        // Stays the pushed value when the variable has no getter, so such a read gives 0.
        RValue value = RValue_MakeReal(0.0);
        if (index >= Variable_BuiltinCount()) {
            frame->currentOffset = ip->offset;
            VM_Error(frame, "DoPushBuiltin :: variable index is out of range %d max is %d", index,
                     Variable_BuiltinCount());
            return nullptr;
        }
        // Set before the getter runs, so that the frame points at this instruction during the
        // call.
        frame->currentOffset = ip->offset;
        const BuiltinVariable* variable = Variable_GetBuiltin(index);
        if (variable != nullptr && variable->getter != nullptr) variable->getter(nullptr, ARRAY_INDEX_NO_INDEX, &value);
        sp -= 16;
        std::memcpy(sp, &value, 16);
        VM_NEXT();
    }
    VM_CASE(VMOP_DUP)
    {
        VM_CHECKED(VMOp_Dup(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_DUPSWAP)
    {
        VM_CHECKED(VMOp_DupSwap(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_CONV)
    {
        VM_CHECKED(VMOp_Conv(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_CONV_IV)
    {
        // The integer is read before the wider item overwrites it: the 16 bytes start 12 lower and
        // end where the 4-byte item ended.
        const RValue v = RValue_MakeReal(double(load<int32_t>(sp)));
        sp -= 12;
        std::memcpy(sp, &v, 16);
        VM_NEXT();
    }
    VM_CASE(VMOP_BINARY)
    {
        VM_CHECKED(VMOp_Binary(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_ADD_II)
    {
        // The right operand is on top and the result replaces the left one. Unsigned arithmetic
        // makes overflow wrap instead of being undefined: 2147483647 + 1 gives -2147483648.
        store(sp + 4, int32_t(load<uint32_t>(sp + 4) + load<uint32_t>(sp)));
        sp += 4;
        VM_NEXT();
    }
    VM_CASE(VMOP_SUB_II)
    {
        // Order matters: pushing 5 and then 3 leaves 5 at sp + 4 and gives 2.
        store(sp + 4, int32_t(load<uint32_t>(sp + 4) - load<uint32_t>(sp)));
        sp += 4;
        VM_NEXT();
    }
    VM_CASE(VMOP_MUL_II)
    {
        // Keeps the low 32 bits: 65536 * 65536 gives 0.
        store(sp + 4, int32_t(load<uint32_t>(sp + 4) * load<uint32_t>(sp)));
        sp += 4;
        VM_NEXT();
    }
    VM_CASE(VMOP_NEG)
    {
        VM_CHECKED(VMOp_Neg(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_NOT)
    {
        VM_CHECKED(VMOp_Not(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_SET)
    {
        VM_CHECKED(VMOp_Set(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_SET_II)
    {
        // Integers differ by whole numbers: the epsilon only matters below 1.
        const double d = double(load<int32_t>(sp + 4)) - double(load<int32_t>(sp));
        // With an epsilon this large, neighbours such as 3 and 4 may count as equal, so the
        // general comparison decides. The operands are still on the stack for it.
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
        // Any code not listed above compares as greater than.
        default: r = d > 0; break;
        }
        // Both 4-byte operands give way to one 4-byte result, 0 or 1, in the left one's place.
        sp += 4;
        store(sp, r);
        VM_NEXT();
    }
    VM_CASE(VMOP_B)
    {
        // The counter is tested before it is incremented. A mask of 3, for example, would call the
        // hook on the 4th, 8th and 12th branch. Loops must branch, so even an endless one keeps
        // the messages moving.
        if ((g_branches++ & VM_PUMP_MASK) == VM_PUMP_MASK && g_hooks.pumpMessages) g_hooks.pumpMessages();
        // The target is an index into the decoded instructions. VM_JUMP is needed, as VM_NEXT
        // would step past the target.
        ip = insns + ip->target;
        VM_JUMP();
    }
    VM_CASE(VMOP_BT)
    {
        if ((g_branches++ & VM_PUMP_MASK) == VM_PUMP_MASK && g_hooks.pumpMessages) g_hooks.pumpMessages();
        const int32_t condition = load<int32_t>(sp);
        // The condition is popped before the test, so both paths continue at the same stack depth.
        sp += 4;
        if (condition != 0) {
            ip = insns + ip->target;
            VM_JUMP();
        }
        VM_NEXT();
    }
    VM_CASE(VMOP_BF)
    {
        if ((g_branches++ & VM_PUMP_MASK) == VM_PUMP_MASK && g_hooks.pumpMessages) g_hooks.pumpMessages();
        const int32_t condition = load<int32_t>(sp);
        sp += 4;
        if (condition == 0) {
            ip = insns + ip->target;
            VM_JUMP();
        }
        VM_NEXT();
    }
    VM_CASE(VMOP_RET)
    {
        // Depth 0: the item becomes the result (its references move along).
        RValue value = RValue_MakeUndefined();
        // An item type above VM_STRING is not converted, and the result stays undefined.
        if (ip->t1 <= VM_STRING) VM_ItemToValue(&value, ip->t1, sp);
        if (result != nullptr) {
            // The old result is released first, so callers must pass an initialised value, not raw
            // memory.
            RValue_Free(result);
            *result = value;
        } else {
            // With nobody to take the value, its reference has to be dropped here.
            RValue_Free(&value);
        }
        sp += VM_StackItemSize(ip->t1);
        frame->pc = frame->code->size;
        return sp;
    }
    VM_CASE(VMOP_EXIT)
    {
        // The result is left untouched, so the caller sees what it put there beforehand.
        frame->pc = frame->code->size;
        return sp;
    }
    VM_CASE(VMOP_POPZ)
    {
        VM_CHECKED(VMOp_PopZ(*ip, sp, frame));
        VM_NEXT();
    }
    VM_CASE(VMOP_INDEX_CHECK)
    {
        // Only looks at the index and leaves it on the stack for the instruction that uses it.
        // Accepts 0 to 31999.
        const int32_t index = load<int32_t>(sp);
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
    VM_CASE(VMOP_CALL_BUILTIN)
    VM_CASE(VMOP_CALL_SCRIPT)
    VM_CASE(VMOP_CALL)
    VM_CASE(VMOP_END)
    {
        frame->pc = frame->code->size;
        return sp;
    }
#if !defined(__GNUC__)
    default: return sp;
    }
#endif
#undef VM_CASE
#undef VM_NEXT
#undef VM_JUMP
#undef VM_CHECKED
}

}  // namespace

// Replaces the whole set. To change one hook, copy VM_Hooks(), edit the copy and pass that.
void VM_SetHooks(const VMHooks& hooks) { g_hooks = hooks; }
const VMHooks& VM_Hooks() { return g_hooks; }
VMSettings& VM_Settings() { return g_settings; }
VMExecFrame* VM_CurrentFrame() { return g_current; }
// Points into the running activation's stack block, so it must not be kept after that activation
// ends.
RValue* VM_CurrentArguments() { return g_arguments; }
int32_t VM_CurrentArgumentCount() { return g_argument_count; }
uint32_t VM_BranchCount() { return g_branches; }

// May return to its caller, during a watch evaluation or when there is a game or sink to go to.
// Code that calls it must therefore stop by itself, as run does by answering null.
void VM_Error(VMExecFrame* frame, const char* format, ...)
{
    Error_State().raised = true;
    if (frame != nullptr) {
        frame->aborted = true;
        frame->pc = frame->code != nullptr ? frame->code->size : 0;
        frame->callDepth = 0;
    }
    // A failed watch expression only sets its flag: nothing is reported, and the game goes on.
    if (Error_State().watchEvaluating) {
        Error_State().watchFailed = true;
        return;
    }
    // Longer messages are cut to 1023 characters.
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // With a game to return to (or a test sink) the fatal entry ends the
    // game and returns; otherwise the process ends with status -1.
    if (Error_Settings().gameToReturnTo || Error_HasSink()) {
        // The finished text goes in as an argument, as a percent sign from a name would otherwise
        // be read as a format.
        Error_Fatal("%s", message);
        return;
    }
    Error_ReportRuntime(message, true);
    std::fflush(stdout);
    std::exit(-1);
}

// Arguments are copied, so the caller keeps its own. Locals that are passed in stay the caller's,
// while null makes a fresh set that is disposed of at the end. The result is written only when the
// code returns a value.
void VM_ExecBuffer(const VMBuffer* code, const char* name, CInstance* self, CInstance* other, RValue* result,
                   CInstanceBase* locals, int32_t argc, const RValue* args)
{
    if (name == nullptr) name = "";
    if (g_settings.trace) ErrorConsole->Output("script = %s\n", name);
    const VMProgram* program = VM_Prepare(const_cast<VMBuffer*>(code));
    // Tested before a stack block is taken or a total changed, so returning here leaves nothing to
    // undo.
    if (!program->valid) {
        Error_Fatal("Invalid byte code in %s at offset %d: %s", name, program->badOffset, program->error);
        return;
    }
    if (g_activations >= VM_MAX_ACTIVATIONS) stack_overflow(name);

    VMExecFrame frame;
    frame.stack = VM_TakeStackBlock();
    frame.self = self;
    frame.other = other;
    frame.code = code;
    frame.program = program;
    frame.name = name;
    // Room for the arguments, the record the calls will keep and the deepest
    // point of the code.
    if (argc < 0) argc = 0;
    // Worked out in 64 bits so that a large argc cannot overflow. Three arguments, for example,
    // add 48 bytes to the fixed parts and the program's deepest point.
    const int64_t needed = int64_t(argc) * 16 + 16 + int64_t(sizeof(VMCallRecord)) + program->maxDepth + VM_STACK_MIN_ROOM;
    uint8_t* sp = frame.stack.base - 16;
    // The stack grows down, so the free room is the distance from sp to the start of the block.
    if (needed > sp - frame.stack.block) {
        sp = VM_GrowStack(sp, frame.stack, needed);
        if (sp == nullptr || g_stack_bytes + frame.stack.size > VM_STACK_LIMIT) stack_overflow(name);
    }
    // Whole blocks count towards the limit, not just the bytes in use.
    if (g_stack_bytes + frame.stack.size > VM_STACK_LIMIT) stack_overflow(name);
    g_stack_bytes += frame.stack.size;
    ++g_activations;

    // The arguments, copied onto this stack, then an empty bottom record.
    sp -= int64_t(argc) * 16;
    // Argument 0 takes the lowest address, so the copies read as an ordinary array. With two, sp
    // drops by 32, argument 0 is at sp and argument 1 at sp + 16.
    auto* arguments = reinterpret_cast<RValue*>(sp);
    for (int32_t i = 0; i < argc; ++i) {
        RValue copy;
        copy.v64 = 0;
        copy.CopyFrom(args[i]);
        std::memcpy(sp + i * 16, &copy, 16);
    }
    VMCallRecord bottom;
    sp -= sizeof bottom;
    std::memcpy(sp, &bottom, sizeof bottom);
    frame.framePointer = sp;
    frame.arguments = arguments;
    frame.argumentCount = argc;
    // Kept in this C++ call, so that the outer activation gets its own arguments back when this
    // one ends.
    RValue* const saved_arguments = g_arguments;
    const int32_t saved_count = g_argument_count;
    g_arguments = arguments;
    g_argument_count = argc;

    frame.outer = g_current;
    // The chain is linked both ways; the inner link is cleared again once this frame is gone.
    if (g_current != nullptr) g_current->inner = &frame;
    g_current = &frame;
    frame.localsGiven = locals != nullptr;
    frame.locals = locals != nullptr ? locals : new_locals(code->locals);

    // The answer is not needed: the same cleanup follows a normal end and an error.
    run(&frame, sp, result);

    g_current = frame.outer;
    if (g_current != nullptr) g_current->inner = nullptr;
    g_arguments = saved_arguments;
    g_argument_count = saved_count;
    if (!frame.localsGiven && frame.locals != nullptr) dispose_locals(frame.locals);
    // Releases what the slots hold now, which need not be what was copied in. This has to come
    // before the block that holds them is given back.
    for (int32_t i = 0; i < argc; ++i) {
        RValue v;
        std::memcpy(&v, reinterpret_cast<uint8_t*>(arguments) + i * 16, 16);
        RValue_Free(&v);
    }
    --g_activations;
    g_stack_bytes -= frame.stack.size;
    VM_GiveBackStackBlock(frame.stack);
}

// An entry without code does nothing and leaves the result as it was.
void VM_ExecCode(CCode* entry, CInstance* self, CInstance* other, RValue* result, CInstanceBase* locals, int32_t argc,
                 const RValue* args)
{
    if (entry == nullptr || entry->code == nullptr) return;
    VM_ExecBuffer(entry->code, entry->name, self, other, result, locals, argc, args);
}

// Passes on the running activation's arguments, which VM_ExecBuffer copies, so changes made by the
// entry don't reach the outer code's own. With nothing running the count is 0. The last parameter
// is ignored.
void VM_CodeExecute(CInstance* self, CInstance* other, CCode* entry, RValue* result, int)
{
    VM_ExecCode(entry, self, other, result, nullptr, VM_CurrentArgumentCount(), VM_CurrentArguments());
}

// Call only when no activation is running: one that ended afterwards would restore its saved
// pointers and take the cleared totals below zero. Only idle locals on the free list are deleted.
void VM_Reset()
{
    g_hooks = VMHooks{};
    g_settings = VMSettings{};
    g_current = nullptr;
    g_arguments = nullptr;
    g_argument_count = 0;
    g_branches = 0;
    g_activations = 0;
    g_stack_bytes = 0;
    while (g_free_locals != nullptr) {
        PlainLocals* next = g_free_locals->freeNext;
        delete g_free_locals;
        g_free_locals = next;
    }
}
