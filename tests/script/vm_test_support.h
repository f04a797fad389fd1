// Helpers of the interpreter tests: instruction words written by hand, a
// stack to run single handlers on, and an error sink that keeps the texts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/values/rvalue.h"
#include "script/code/bytecode.h"
#include "script/code/script_object.h"
#include "script/vm/vm.h"
#include "script/vm/vm_program.h"
#include "script/vm/vm_stack.h"
#include "../support/error_sink.h"

namespace vmtest {

inline std::vector<std::string>& Errors()
{
    static std::vector<std::string> errors;
    return errors;
}

inline void Sink(const char* text, bool) { Errors().push_back(text); }

// The interpreter's error texts: where two dispatches are compared, each
// one's reports are checked against the other's.
inline const error_sink::Pattern kComparedErrors{"^(Do[A-Z][a-z]+ :|Push :: |Pop :: |Variable .* not set before reading it)"};

// A clean interpreter with the error sink installed.
inline void Start()
{
    MemoryManager_Init();
    Error_Reset();
    error_sink::Install(Sink);
    Errors().clear();
    VM_Reset();
    VM_StackPool_Reset();
}

inline void Stop()
{
    VM_Reset();
    VM_StackPool_Reset();
    Error_Reset();
}

inline uint32_t Op(uint32_t top, uint32_t t1 = 0, uint32_t t2 = 0, uint32_t low = 0)
{
    return (top << 24) | (t2 << 20) | (t1 << 16) | (low & 0xFFFF);
}

// A program written word by word.
struct Code {
    std::vector<uint32_t> words;

    Code& W(uint32_t w) { words.push_back(w); return *this; }
    Code& PushD(double d)
    {
        uint32_t parts[2];
        std::memcpy(parts, &d, 8);
        return W(Op(0xC0, VM_DOUBLE)).W(parts[0]).W(parts[1]);
    }
    Code& PushL(int64_t l)
    {
        uint32_t parts[2];
        std::memcpy(parts, &l, 8);
        return W(Op(0xC0, VM_INT64)).W(parts[0]).W(parts[1]);
    }
    Code& PushInt(int32_t i) { return W(Op(0xC0, VM_INT32)).W(uint32_t(i)); }
    Code& PushBool(int32_t b) { return W(Op(0xC0, VM_BOOL)).W(uint32_t(b)); }
    Code& PushI(int16_t i) { return W(Op(0x84, VM_NONE, 0, uint16_t(i))); }
    Code& Conv(uint32_t from, uint32_t to) { return W(Op(0x07, from, to)); }
    Code& Binary(uint32_t opcode, uint32_t left, uint32_t right) { return W(Op(opcode, right, left)); }
    Code& Set(uint32_t kind, uint32_t left, uint32_t right) { return W(Op(0x15, right, left, kind << 8)); }
    Code& Ret(uint32_t type) { return W(Op(0x9C, type)); }
    Code& Branch(uint32_t top, int32_t words) { return W((top << 24) | (uint32_t(words) & 0x7FFFFF)); }

    VMBuffer* Buffer() const
    {
        return VMBuffer_Create(reinterpret_cast<const uint8_t*>(words.data()), int32_t(words.size() * 4), true);
    }
};

// Runs the code once; the result starts undefined.
inline RValue RunCode(const Code& code, const char* name = "test_code")
{
    VMBuffer* buffer = code.Buffer();
    RValue result = RValue_MakeUndefined();
    VM_ExecBuffer(buffer, name, nullptr, nullptr, &result);
    VMBuffer_Free(buffer);
    return result;
}

// A script chunk naming code entries 0, 1, ... in order: the count, an offset
// per script, then {name offset, code id} entries, then the names.
// The decoded instruction at the offset.
inline VMInsn InsnAt(const Code& code, int32_t offset)
{
    VMBuffer* buffer = code.Buffer();
    const VMProgram* program = VM_Prepare(buffer);
    const VMInsn insn = program->Insns()[program->Offsets()[offset / 4]];
    VMBuffer_Free(buffer);
    return insn;
}

// The handler the plain dispatch runs at the offset.
inline uint8_t FastFormAt(const Code& code, int32_t offset) { return InsnAt(code, offset).fast; }

inline std::vector<uint8_t> ScriptChunk(const std::vector<std::string>& names)
{
    const uint32_t count = uint32_t(names.size());
    std::vector<uint8_t> file(4 + 4 * count + 8 * count, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    put(0, count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = 4 + 4 * count + 8 * i;
        put(4 + 4 * i, uint32_t(entry));
        const uint32_t name_at = uint32_t(file.size());
        file.insert(file.end(), names[i].begin(), names[i].end());
        file.push_back(0);
        put(entry, name_at);
        put(entry + 4, i);
    }
    return file;
}

// A variable read, a variable write and a call, as the compiler writes them.
inline Code& PushV(Code& c, int16_t scope, uint32_t ref) { return c.W(Op(0xC0, VM_VARIABLE, 0, uint16_t(scope))).W(ref); }
inline Code& PopV(Code& c, int16_t scope, uint32_t ref) { return c.W(Op(0x45, VM_VARIABLE, VM_VARIABLE, uint16_t(scope))).W(ref); }
inline Code& Call(Code& c, uint32_t id, int argc) { return c.W(Op(0xD9, VM_INT32, 0, uint16_t(argc))).W(id); }

// An instance for self: four slots.
struct FourSlots : CInstanceBase {
    RValue slots[4];
    FourSlots()
    {
        kind = SCRIPT_OBJECT_INSTANCE;
        for (RValue& v : slots) v.v64 = 0, v.flags = 0, v.kind = VALUE_UNSET;
    }
    ~FourSlots() override
    {
        for (RValue& v : slots) RValue_Free(&v);
    }
    RValue* GetSlot(int32_t id) override { return id >= 0 && id < 4 ? &slots[id] : nullptr; }
    int32_t SlotCount() const override { return 4; }
    CInstanceBase* ScopeNext() const override { return nullptr; }
};

}  // namespace vmtest
