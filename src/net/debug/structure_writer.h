// The game structure the debugger asks for once it connects (command 2):
// tagged sections with the code entries and their byte code, the objects
// and their events, the scripts, the names of built-ins and variables, the
// creation code of rooms and their instances, and the time lines. Code is
// referred to by its index and its code base (Debug_CodeBase); native code
// entries send code base 0 and u32 0 in place of their bytes.
#pragma once

#include <cstdint>

class CCode;
struct IBuffer;
class DebugRequest;

// Section tags: the four bytes spell the name from the most significant one.
enum DebugStructureTag : uint32_t {
    DEBUG_TAG_VERSION = 0x5645525F,
    DEBUG_TAG_CODE = 0x434F4445,
    DEBUG_TAG_OBJECTS = 0x4F424A5F,
    DEBUG_TAG_SCRIPTS = 0x53435254,
    DEBUG_TAG_NAMES = 0x46554E43,
    DEBUG_TAG_ROOMS = 0x43434F44,
    DEBUG_TAG_TIMELINES = 0x544D4C4E,
};
constexpr uint32_t kDebugStructureVersion = 8;

// u32 index and u64 code base of the entry (index -1 and 0 for none).
void Debug_WriteCodeReference(IBuffer* buffer, const CCode* entry);
// u32 n, the n bytes and zero bytes up to the next multiple of 4; u32 0 for
// an entry without byte code.
void Debug_WriteCodeBytes(IBuffer* buffer, const CCode* entry);
// Each section appends its count and entries; the first answers its bytes.
int64_t Debug_WriteCodeBuffers(IBuffer* buffer);
void Debug_WriteObjects(IBuffer* buffer);
void Debug_WriteScripts(IBuffer* buffer);
void Debug_WriteFunctionNames(IBuffer* buffer);
void Debug_WriteRooms(IBuffer* buffer);
void Debug_WriteTimelines(IBuffer* buffer);
// Command 2's body: the version section and the six tagged sections.
void Debug_WriteGameStructure(IBuffer* reply, DebugRequest& request);
