// The data commands of the debugger link: each appends its body to a reply,
// reading its arguments from the request. The link's own bodies (1, debug
// information; 15, the picked instance) are in the table from the start;
// the other commands set theirs.
#pragma once

#include <cstdint>

struct IBuffer;
class DebugRequest;

using DebugCommandBody = void (*)(IBuffer* reply, DebugRequest& request);

// Command numbers.
enum DebugCommand : int {
    DEBUG_COMMAND_DEBUG_INFO = 1,
    DEBUG_COMMAND_GAME_STRUCTURE = 2,
    DEBUG_COMMAND_PAUSE = 3,
    DEBUG_COMMAND_RESUME = 4,
    DEBUG_COMMAND_STEP = 6,
    DEBUG_COMMAND_BREAKPOINTS = 9,
    DEBUG_COMMAND_WATCHES = 10,
    DEBUG_COMMAND_RESTART = 14,
    DEBUG_COMMAND_PICKED_INSTANCE = 15,
    DEBUG_COMMAND_BATCH = 19,
    DEBUG_COMMAND_QUIT = 20,
    DEBUG_COMMAND_DEBUG_FILE = 21,
    DEBUG_COMMAND_LIMIT = 22,  // numbers at or above it are unknown
};

// Sets the body of one data command (null removes it); the link's own commands (1, 15) are set by the link.
void Debug_SetCommandBody(int command, DebugCommandBody body);
// Appends the body of one data command; an unknown number logs "Debug_ReadCommand: unknown command %d\n" and appends nothing.
void Debug_ReadCommand(int command, IBuffer* reply, DebugRequest& request);
// Whether a body is set for the number.
bool Debug_HasCommandBody(int command);

// Bytes in use less the link's own buffers, as command 1 and the held-state
// dump report it.
uint32_t Debug_MemoryInUse(IBuffer* reply);

void Debug_WriteDebugInfo(IBuffer* reply, DebugRequest& request);
void Debug_WritePickedInstance(IBuffer* reply, DebugRequest& request);
// The gathered console output (emptied) and the error text (forgotten).
void Debug_WriteOutputText(IBuffer* reply);
void Debug_WriteErrorText(IBuffer* reply);
