/*
 * Carries out the debugger's breakpoint and watch requests on the running VM. Breakpoints are kept
 * by code buffer and offset, with their condition bytes held in g_conditions. Watches and
 * conditions share one path: Debug_EvaluateWatchCode reads a code block, writes this run's
 * variable and function ids into it, and Debug_RunWatchCode executes it with the error state set
 * aside and put back afterwards.
 */
#include "net/debug/code_commands.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/errors/error.h"
#include "core/streams/ibuffer.h"
#include "lang/objects/exception_state.h"
#include "net/debug/value_writer.h"
#include "net/debug/wire.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"
#include "script/variables/variables.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"
#include "script/vm/vm_program.h"

namespace {

// Conditions by position; the table points into these bytes.
std::map<std::pair<const VMBuffer*, int32_t>, std::vector<uint8_t>> g_conditions;


// The code entry's buffer a code position names, and the offset in it.
VMBuffer* code_of(uint64_t position, int32_t* offset)
{
    // The high half is the code index plus one, the low half the offset: 0x0000000300000010 means
    // index 2, offset 16. A high half of 0 names no code.
    const uint64_t base = position >> 32;
    if (base == 0) return nullptr;
    const int32_t index = int32_t(base - 1);
    for (CCode* entry = Code_ListHead(); entry != nullptr; entry = entry->next) {
        if (entry->index != index || entry->code == nullptr) continue;
        *offset = int32_t(uint32_t(position));
        return entry->code;
    }
    return nullptr;
}

// Places are instruction offsets; the patched word must lie whole inside
// the code on a word boundary.
bool word_inside(const VMBuffer* code, int64_t at) { return at >= 0 && at % 4 == 0 && at + 4 <= code->size; }

// Neither this nor get_word checks bounds; word_inside must have accepted the place first.
void put_word(VMBuffer* code, int64_t at, uint32_t word) { std::memcpy(code->code + at, &word, 4); }
uint32_t get_word(const VMBuffer* code, int64_t at)
{
    uint32_t word;
    std::memcpy(&word, code->code + at, 4);
    return word;
}

RValue unable()
{
    RValue v = RValue_MakeUndefined();
    RValue_CreateString(&v, "Unable to evaluate");
    return v;
}

// Reduces a condition's value to a number; kinds not listed, such as strings, count as 0.
double real_of(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return v.val;
    case VALUE_INT32: return v.v32;
    case VALUE_INT64: return double(v.v64);
    default: return 0.0;
    }
}

}  // namespace

void Debug_SetBreakpoints(DebugRequest& request)
{
    const uint32_t count = request.U32();
    if (!request.ok()) return;
    const bool conditions = Header_Settings().second_generation;
    // Entries are edited while disarmed. From here on the loop is left only by its end or a break,
    // so VM_ArmBreakpoints is always reached, and entries handled before a malformed one stay in
    // force.
    VM_DisarmBreakpoints();
    for (uint32_t n = 0; n < count && request.ok(); ++n) {
        const uint64_t position = request.U64();
        const uint32_t set = request.U32();
        std::vector<uint8_t> condition;
        if (conditions) {
            const uint32_t length = request.U32();
            // Checked before the resize, so a false length cannot cause a huge allocation.
            if (!request.ok() || length > request.left()) break;
            condition.resize(length);
            if (length > 0 && !request.Bytes(condition.data(), length)) break;
        }
        if (!request.ok()) break;
        int32_t offset = -1;
        VMBuffer* code = code_of(position, &offset);
        // The entry has been read whole by now, so skipping it leaves the request at the next one.
        if (code == nullptr) continue;
        const auto key = std::make_pair(static_cast<const VMBuffer*>(code), offset);
        if (set == 0) {
            // The breakpoint goes before its bytes do, as the table points into them.
            VM_RemoveBreakpoint(code, offset);
            g_conditions.erase(key);
            continue;
        }
        // Replacing the bytes of a live breakpoint would also leave the table pointing at freed
        // memory.
        if (VM_FindBreakpoint(code, offset) != nullptr) continue;  // the first condition stays
        const uint8_t* bytes = nullptr;
        if (!condition.empty()) {
            // Map nodes do not move, so the pointer taken here survives the adding of other
            // conditions.
            std::vector<uint8_t>& kept = g_conditions[key];
            kept = std::move(condition);
            bytes = kept.data();
        }
        if (!VM_AddBreakpoint(code, offset, int32_t(bytes != nullptr ? g_conditions[key].size() : 0), bytes))
            g_conditions.erase(key);
    }
    VM_ArmBreakpoints();
}

void Debug_ForgetBreakpoints()
{
    VM_ClearBreakpoints();
    g_conditions.clear();
}

void Debug_RunWatchCode(const char* name, VMBuffer* code, RValue* out, bool* failed)
{
    *out = RValue_MakeUndefined();
    // A program that is null or not valid is never executed; it goes straight to the failure
    // value.
    const VMProgram* program = VM_Prepare(code);
    bool bad = program == nullptr || !program->valid;
    if (!bad) {
        ErrorState& state = Error_State();
        const bool saved_evaluating = state.watchEvaluating;
        const bool saved_raised = state.raised;
        ErrorSettings& settings = Error_Settings();
        const bool saved_dialog = settings.dialogEnabled;
        state.watchEvaluating = true;
        state.watchFailed = false;
        settings.dialogEnabled = false;
        VMExecFrame* held = VM_CurrentFrame();
        CInstance* stand_in = nullptr;
        CInstance* self = held != nullptr ? held->self : nullptr;
        CInstance* other = held != nullptr ? held->other : nullptr;
        if (held == nullptr) self = other = stand_in = Instance_NewStandIn(0);
        VM_SetInstructionBudget(VM_WATCH_INSTRUCTION_BUDGET);
        // A throw in the watch is the watch's: the held game's try blocks and
        // its own pending throw are not its to take.
        JSApartRun apart;
        JS_BeginApartRun(&apart);
        VM_ExecBuffer(code, name, self, other, out, held != nullptr ? held->locals : nullptr);
        JS_EndApartRun(&apart);
        VM_SetInstructionBudget(0);
        // The watch code may have kept self as a value.
        if (stand_in != nullptr) Instance_Free(stand_in);
        // Must be read before the flag is cleared on the next line.
        bad = state.watchFailed;
        state.watchFailed = false;
        state.watchEvaluating = saved_evaluating;
        state.raised = saved_raised;
        settings.dialogEnabled = saved_dialog;
    }
    if (bad) {
        // The watch may have stored a value before it failed, so that is released before being
        // overwritten.
        RValue_Free(out);
        *out = unable();
    }
    if (failed != nullptr) *failed = bad;
}

RValue Debug_EvaluateWatchCode(DebugRequest& request, bool* failed)
{
    // Set first, so each early return reports failure; only Debug_RunWatchCode changes it.
    if (failed != nullptr) *failed = true;
    const std::string name = request.Text();
    const uint32_t length = request.U32();
    if (!request.ok() || length > request.left()) return unable();
    std::vector<uint8_t> bytes(length);
    if (length > 0 && !request.Bytes(bytes.data(), length)) return unable();
    // Code of broken words is still read to its end, so the next watch of
    // the request starts in its place; it only does not run.
    VMBuffer* code = length % 4 == 0 ? VMBuffer_Create(bytes.data(), int32_t(length), true) : nullptr;
    auto inside = [&](int64_t at) { return code != nullptr && word_inside(code, at); };

    const uint32_t variables = request.U32();
    for (uint32_t v = 0; v < variables && request.ok(); ++v) {
        const std::string variable = request.Text();
        const uint32_t places = request.U32();
        for (uint32_t p = 0; p < places && request.ok(); ++p) {
            const uint32_t scope = request.U32();
            // The word to patch follows the instruction at the given offset: 8 patches bytes 12 to
            // 15. The sum is 64-bit, so an offset near the 32-bit limit cannot wrap round to a
            // small one.
            const int64_t at = int64_t(request.U32()) + 4;
            if (!request.ok() || !inside(at)) continue;
            const int32_t id = Variable_Find(variable.c_str(), VariableKind(scope & 3));
            // Keeps the word's top four bits and puts the id in the other 28: 0x50000001 with id
            // 0x1234 becomes 0x50001234.
            put_word(code, at, (get_word(code, at) & 0xF0000000u) | (uint32_t(id) & 0x0FFFFFFFu));
        }
    }
    const uint32_t functions = request.U32();
    for (uint32_t f = 0; f < functions && request.ok(); ++f) {
        const std::string function = request.Text();
        int id = -1;
        // A name that is not found is written as -1. Unlike a variable's, a function's id takes
        // the whole word.
        if (!Builtin_Find(function.c_str(), &id)) id = -1;
        const uint32_t places = request.U32();
        for (uint32_t p = 0; p < places && request.ok(); ++p) {
            const int64_t at = int64_t(request.U32()) + 4;
            if (request.ok() && inside(at)) put_word(code, at, uint32_t(id));
        }
    }
    std::vector<std::string> locals;
    const uint32_t local_count = request.U32();
    for (uint32_t k = 0; k < local_count && request.ok(); ++k) locals.push_back(request.Text());
    const uint32_t marks = request.U32();
    for (uint32_t k = 0; k < marks && request.ok(); ++k) {
        // Marks point just past their word: 12 rewrites bytes 8 to 11, while 0 gives -4, which
        // word_inside refuses.
        const int64_t at = int64_t(request.U32()) - 4;
        if (request.ok() && inside(at)) put_word(code, at, 0xC0070000u);
    }
    RValue value;
    if (!request.ok() || code == nullptr) {
        value = unable();
    } else {
        std::vector<const char*> names;
        for (const std::string& local : locals) names.push_back(local.c_str());
        // These pointers lead into the strings of locals, so the names are withdrawn after the
        // run, before locals goes away.
        VM_SetWatchNames(names.data(), int32_t(names.size()));
        Debug_RunWatchCode("watch", code, &value, failed);
        VM_SetWatchNames(nullptr, 0);
    }
    VMBuffer_Free(code);
    return value;
}

void Debug_EvaluateWatches(IBuffer* reply, DebugRequest& request)
{
    const uint32_t count = request.U32();
    if (!request.ok()) return;
    // Every watch takes at least its id and the words of an empty block:
    // name, length and the five counts.
    if (uint64_t(count) * 28 > request.left()) {
        Debug_WriteU32(reply, 0);
        return;
    }
    Debug_WriteU32(reply, count);
    // Runs the full count even if the request fails midway, because the reply has already
    // announced that many; the rest are answered "Unable to evaluate".
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t id = request.U32();
        Debug_WriteU32(reply, id);
        RValue value = request.ok() ? Debug_EvaluateWatchCode(request) : unable();
        Debug_WriteRValue(&value, reply);
        RValue_Free(&value);
    }
}

// The condition's bytes form the same block as a watch, so they are wrapped in a request and
// evaluated alike. On failure the answer is 0 with errorRaised set.
double Debug_EvaluateCondition(const uint8_t* code, int32_t length, bool* errorRaised)
{
    DebugRequest request(code, length > 0 ? size_t(length) : 0);
    bool failed = true;
    RValue value = Debug_EvaluateWatchCode(request, &failed);
    *errorRaised = failed;
    const double real = failed ? 0.0 : real_of(value);
    RValue_Free(&value);
    return real;
}
