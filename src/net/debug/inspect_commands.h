// The bodies of the debugger's inspection commands: each reads its
// arguments from the request and appends its reply body. Every count,
// handle, position and page a request names is checked before anything is
// read; a request whose counts run past its end appends nothing. Things
// that do not exist are answered in place with the command's missing value.
#pragma once

#include <utility>
#include <vector>

#include "net/debug/commands.h"
#include "net/debug/wire.h"

struct IBuffer;

enum DebugInspectionCommand : int {
    DEBUG_COMMAND_INSTANCES = 7,
    DEBUG_COMMAND_SCRIPT_OBJECTS = 8,
    DEBUG_COMMAND_HELD_STATE = 11,
    DEBUG_COMMAND_ARRAYS = 12,
    DEBUG_COMMAND_DATA_STRUCTURES = 13,
    DEBUG_COMMAND_BUFFERS = 16,
    DEBUG_COMMAND_SET_DATA_STRUCTURE_ITEM = 17,
    DEBUG_COMMAND_TEXTURE_PIXELS = 18,
};

// u32 count, count u32 instance ids -> per id: u32 id, u32 1 and the
// instance's state, or u32 0 when no instance has the id.
void Debug_Command_GetInstances(IBuffer* reply, DebugRequest& request);
// u32 count, count u64 object handles -> per handle: u64 handle, u32 1 and
// the object's members, or u32 0 when it names no live object.
void Debug_Command_GetScriptObjects(IBuffer* reply, DebugRequest& request);
// s32 flags -> u32 paused; running: the brief state packet; paused: u32
// memory in use, u64 0 and the full state packet.
void Debug_Command_GetHeldState(IBuffer* reply, DebugRequest& request);
// u32 count, per array u64 handle and s32 start row -> per array: u64
// handle, u32 rows, u32 start, u32 n and n rows (u32 length, values).
void Debug_Command_GetArrays(IBuffer* reply, DebugRequest& request);
// u32 count, per item u32 kind, u32 handle, s32 start -> per item: u32
// kind, u32 handle, u32 start (at least 0) and the structure's page.
void Debug_Command_GetDataStructures(IBuffer* reply, DebugRequest& request);
// s32 count, per item s32 buffer handle and u32 page -> per item: u32
// handle, then u32 size, kind, alignment, position, start, n and n bytes
// of the 1024-byte page, or u32 0xFFFFFFFF when no buffer has the handle.
void Debug_Command_GetBuffers(IBuffer* reply, DebugRequest& request);
// u32 kind, u32 handle, u32 position, u32 second position (a grid's y),
// u32 value kind (1 text, else real), the value -> u32 1 when stored, 0
// when the structure or position does not exist.
void Debug_Command_SetDataStructureItem(IBuffer* reply, DebugRequest& request);
// s32 count, per item u32 id and u32 texture flag (0: a surface id) -> per
// item: s32 texture id, s32 surface id (-1 for a texture), u32 width, u32
// height, u32 byte count and the pixels; s32 -1 when there is no graphics
// device or nothing to read.
void Debug_Command_GetTexturePixels(IBuffer* reply, DebugRequest& request);

// The commands above with their numbers, for the link to register.
void Debug_InspectionCommands(std::vector<std::pair<int, DebugCommandBody>>* out);
