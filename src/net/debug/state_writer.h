// The debugger's views of the running game: object members and slots, an
// instance's whole state, the globals, the room's instance list, the
// interpreter's call stack, the surface list, and the two state packets that
// combine them. Every counted list opens with a u32 holding the number of
// entries that follow; a section asked without include is its count 0 alone.
#pragma once

#include <cstdint>

struct CInstance;
struct IBuffer;
struct KXObjectBase;
struct VMBuffer;
struct VMExecFrame;

// Request flag bits of the state packets.
enum DebugStateFlags : int32_t {
    DEBUG_STATE_INSTANCES = 1 << 0,
    DEBUG_STATE_DRAW = 1 << 1,
    DEBUG_STATE_SURFACES = 1 << 2,
    DEBUG_STATE_GLOBALS = 1 << 3,
    DEBUG_STATE_LOCALS = 1 << 4,
    DEBUG_STATE_SELF = 1 << 5,
    DEBUG_STATE_CALL_STACK = 1 << 6,
};

// What the packets take from the debugger link, which installs it when it
// starts. Unset members answer as a link with nothing to tell: running,
// no memory figure, no gathered output, no error text (the empty text).
struct DebugLinkServices {
    bool (*paused)() = nullptr;
    uint32_t (*memoryInUse)() = nullptr;
    void (*writeOutputText)(IBuffer* buffer) = nullptr;
    void (*writeErrorText)(IBuffer* buffer) = nullptr;
};
void Debug_SetLinkServices(const DebugLinkServices& services);
const DebugLinkServices& Debug_LinkServices();

// The identity the debugger knows a code buffer by: the code entry whose
// byte code it is, (index + 1) << 32, so base + byte offset names one
// instruction of one entry; 0 for a buffer no entry owns.
uint64_t Debug_CodeBase(const VMBuffer* code);

// The object's member map in slot order: s32 member id, value record.
void Debug_WriteObjectSlots(IBuffer* buffer, KXObjectBase* object, bool include);
// The same over an instance's variables, skipping unset ones, with the ids
// offset by idBase.
void Debug_WriteInstanceVariables(IBuffer* buffer, CInstance* instance, bool include, int32_t idBase);
// Every own property in the order of the property walk: name, value record.
void Debug_WriteObjectMembers(IBuffer* buffer, KXObjectBase* object, bool include);
// Every set global variable: s32 slot, value record.
void Debug_WriteGlobals(IBuffer* buffer, bool include);
// The current room's instances in list order: u32 id, u32 object index.
void Debug_WriteInstanceList(IBuffer* buffer, bool include);
// The instance's built-in state in its fixed order, then its variables.
void Debug_WriteInstance(IBuffer* buffer, CInstance* instance);
// Without include, u32 0xFFFFFFFF. Otherwise the current arguments, then the
// levels of every activation from frame outward (the first activation's own
// level excepted: the packet already holds it), each caller level read from
// the call records on the activation's stack.
void Debug_WriteCallStack(IBuffer* buffer, VMExecFrame* frame, bool include);
// Without wanted, u32 0. Otherwise s32 the texture table's slot count and,
// when above 0, s32 the application surface and the counted surface ids.
void Debug_WriteSurfaceList(IBuffer* buffer, bool wanted);

// The held game's packet: the running code's position, self and other,
// locals, self's state, the call stack (u64 -1 for all of these outside the
// interpreter), then the globals, the gathered output, the structure
// counts, the instance list, the draw state, the surfaces and the error text.
void Debug_WriteVMState(IBuffer* buffer, int32_t flags);
// The running game's packet: the globals, the structure counts, the
// instance list.
void Debug_WriteVMStateBrief(IBuffer* buffer, int32_t flags);
