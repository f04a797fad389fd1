// The debugger link: a remote debugger attaches over TCP to a debug server
// bound to 127.0.0.1, holds and releases the game thread, restarts and quits
// the game, and receives the console output, the per-frame tags, the frame
// rate and the profiler's tree. Nothing in the runner starts the server:
// until Debug_StartServer runs, every entry point returns at once and the
// link costs nothing. Main thread, except the dialog service thread that
// services the link while a modal dialog blocks the main thread.
#pragma once

#include <cstdint>
#include <vector>

struct kxSocket;

// The link's state. The paused flag is the run state's (the frame loop reads
// it) and the frame pacing is the run state's frame wait.
struct DebugLinkState {
    bool connected = false;
    bool waiting = false;              // the run waits for the first resume
    bool breakpoints_received = false;
    bool quit_received = false;
    int32_t step_mode = -1;            // -1 none
    int32_t step_line = -1;
    const char* step_code = nullptr;   // the source text of the code at the step
    int32_t step_depth = 0;
    int64_t last_service = 0;          // microseconds
    int32_t picked_instance = -1;
    bool left_button = false;          // as last seen by the pick
    // Frame rate samples since the last debug-information reply: up to 128
    // for second-generation data, else a sum and a count.
    std::vector<float> fps_samples;
    double fps_sum = 0.0;
    int32_t fps_count = 0;
};
DebugLinkState& Debug_State();

// Creates the debug server on 127.0.0.1 at the port (0 picks a free one),
// switches on the gathering of console output and, with wait, holds the game
// until the first resume. Answers the port, or -1 (logged) when the header
// disables debugging, a server exists already or the port cannot be bound.
int Debug_StartServer(int port, bool wait);  // [for tests]
// Closes the server and its debugger's connection and puts the link's state
// (with the gathered output, tags and error text) back to process start.
void Debug_StopServer();  // [for tests]
bool Debug_HasServer();  // [for tests]

// The seams this link fills: the server's debugger hooks, the frame loop's
// poll and the error report's hold.
void Debug_InstallHooks();

// The start-up's step for the link: nothing on this platform (no debug
// server is made at start-up; the link stays idle until one is).
void Debug_InitRemoteInterface();

// Once a frame (and from long-running code): services the server.
void Debug_Poll();
bool Debug_IsConnected();
void Debug_SetConnected(bool connected);
void Debug_SetPaused(bool paused);
bool Debug_IsPaused();
// Holds the game thread, servicing the link, until the debugger resumes or
// steps (answers 1 for a step, else 0) or the application is asked to quit.
int Debug_WaitWhilePaused();
// The runtime error report's hold: the text is the link's error text while
// the game waits.
void Debug_HoldOnError(const char* text);
// Around a modal dialog while a debugger is connected.
void Debug_StartDialogThread();
void Debug_StopDialogThread();
void Debug_DestroyPingSocket();
void Debug_ClearBreakpoints();
// Bytes in use on the C heap; the second value is always 0 here.
void Debug_HeapInUse(uint64_t* total, uint64_t* reserved);

// Dispatches one complete debugger packet received on the connection.
void ProcessDebugPacket(kxSocket* connection, const uint8_t* packet, int64_t length);
