/*
 * Gives a debugger control over a running game through a TCP server on the loopback address.
 * Debug_InstallHooks connects it to the network layer, the frame loop, the error report and the
 * interpreter; Debug_StartServer then opens the server. Debug_Poll, the pause loop and the dialog
 * thread call Service, and received packets reach ProcessDebugPacket through the installed hook.
 * Commands work mainly by changing g_link and the run state's paused flag, which the loops look at
 * again after each service. Data replies are built in the connection's reply buffer and go back on
 * the same socket.
 */
#include "net/debug/link.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/system/console.h"
#include "core/system/debug_capture.h"
#include "core/system/debug_timings.h"
#include "core/system/notice_limit.h"
#include "core/errors/error.h"
#include "core/profiling/profiler.h"
#include "core/system/thread.h"
#include "core/system/timing.h"
#include "data/buffer.h"
#include "gfx/device/graphics_device.h"
#include "gfx/frame/window_map.h"
#include "input/input_state.h"
#include "net/debug/code_commands.h"
#include "net/debug/commands.h"
#include "net/debug/handles.h"
#include "net/debug/inspect_commands.h"
#include "net/debug/reply.h"
#include "net/debug/state_writer.h"
#include "net/debug/structure_writer.h"
#include "net/debug/wire.h"
#include "net/debug/value_writer.h"
#include "net/server.h"
#include "net/socket.h"
#include "net/socket_table.h"
#include "os/system/net_socket.h"
#include "os/system/system_info.h"
#include "os/desktop/window.h"
#include "runner/base/async_requests.h"
#include "runner/collision/collision_instance.h"
#include "runner/datafile/debug_info.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/base/runner_hooks.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "script/code/source_lines.h"
#include "script/vm/vm.h"
#include "script/vm/vm_breakpoints.h"

namespace {

// Shared by the packet handlers, the poll, the pause loop and the interpreter's hooks.
// Debug_StopServer replaces it whole with a fresh value, so a field added to DebugLinkState is
// reset there without further code.
DebugLinkState g_link;
// Null means there is no link: Service, Debug_Poll and PollFromCode return on it, and the pause
// loop ends once it is null.
std::unique_ptr<kxServer> g_server;
// Set only between Debug_StartDialogThread and Debug_StopDialogThread. Its body uses g_server, so
// it has to be joined before the server is closed.
std::unique_ptr<Thread> g_dialog_thread;

// Four 32-bit words: magic, header size, packet size and command, in the order ProcessDebugPacket
// reads them.
constexpr uint32_t kRequestHeaderSize = 16;
constexpr size_t kFrameRateSamples = 128;
constexpr int64_t kCodePollInterval = 500000;  // microseconds


// Services the server once: accepting, reading and dispatching. The
// breakpoints stay out of the code meanwhile once the interpreter has them.
void Service()
{
    if (!g_server) return;
    // Read before the disarm, because afterwards the answer would no longer tell whether the
    // breakpoints have to go back in.
    const bool armed = VM_BreakpointsArmed();
    VM_DisarmBreakpoints();
    g_server->Process();
    if (armed) VM_ArmBreakpoints();
}

void RaiseWindow()
{
    if (OSWindow* window = GR_Graphics().window) OS_WindowRaise(window);
}

// While paused, a new press of the left button picks the first live instance
// of the room under the mouse.
void PickInstance()
{
    const WindowMouseState& mouse = IO_State().window_mouse;
    const bool down = mouse.held[0] != 0;
    // Acts on the change, not the level: a button held over many polls picks once, and a release
    // only records the new state so that the next press counts.
    if (down == g_link.left_button) return;
    g_link.left_button = down;
    if (!down) return;
    // Cleared before the search, so a press on an empty spot leaves -1 instead of the previous
    // pick.
    g_link.picked_instance = -1;
    RunRoom* room = Run_State().room;
    if (room == nullptr) return;
    int x = 0, y = 0;
    GR_Window_PointToRoom(mouse.x, mouse.y, &x, &y);
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next) {
        if (i->destroyed || i->deactivated) continue;
        if (Collision_Point(i, float(x), float(y), true)) {
            g_link.picked_instance = i->id;
            return;
        }
    }
}

void RecordFrameRate()
{
    const double rate = DebugTimings_RealFps();
    // Second-generation data keeps single samples; once 128 are held, further rates are dropped
    // until the vector is emptied. Other data keeps a sum and a count, from which a mean follows:
    // 60, 58 and 62 give 180 over 3, so 60.
    if (Header_Settings().second_generation) {
        if (g_link.fps_samples.capacity() == 0) g_link.fps_samples.reserve(kFrameRateSamples);
        if (g_link.fps_samples.size() < kFrameRateSamples) g_link.fps_samples.push_back(float(rate));
    } else {
        g_link.fps_sum += rate;
        ++g_link.fps_count;
    }
}

// Closes and forgets the server with its debugger's connection.
void CloseServer()
{
    if (!g_server) return;
    // The listening socket shares the set; the server's own teardown takes it.
    for (kxSocket* client : g_server->clients.slots) {
        if (client == nullptr || client == g_server->server_socket) continue;
        g_server->RemoveClient(client);
        client->Close();
        client->Destroy();
        Network_Retire(client);
    }
    g_server.reset();
}

// Sends a whole reply or none: a missing buffer, a bad batch count, a request read past its end or
// an overflow each return before Send. The reply starts with magic, size and command; the size is
// not known yet, so a 0 holds its place.
void SendReply(int command, kxSocket* connection, DebugRequest& request)
{
    Buffer_Base* buffer = connection->reply_buffer.get();
    if (buffer == nullptr) return;
    DebugReply reply(buffer);
    Debug_WriteU32(&reply, kDebugPacketMagic);
    Debug_WriteU32(&reply, 0);
    Debug_WriteU32(&reply, uint32_t(command));
    if (command == DEBUG_COMMAND_BATCH) {
        // The count comes from the packet, so it is tested before the loop trusts it. With 12
        // bytes left, 3 entries pass and 4 are refused. The product is taken in 64 bits; in 32
        // bits a count of 0x40000000 times 4 would wrap to 0 and pass.
        const int32_t count = request.S32();
        // Every entry takes at least its command word.
        if (count < 0 || uint64_t(count) * 4 > request.left()) {
            Notice_Limited(DebugConsole, "Debugger batch runs past its packet",
                           "Debugger batch of %d requests runs past its packet\n", count);
            return;
        }
        Debug_WriteU32(&reply, uint32_t(count));
        for (int32_t k = 0; k < count && request.ok(); ++k) {
            // Entries have no length of their own: each body reads its arguments from the shared
            // request, and the next entry starts where it stopped. A body that reads too much or
            // too little shifts the entries after it.
            const int32_t entry = request.S32();
            Debug_WriteU32(&reply, uint32_t(entry));
            Debug_ReadCommand(entry, &reply, request);
        }
    } else {
        Debug_ReadCommand(command, &reply, request);
    }
    // Tested after the bodies have run, since they read their arguments while they write. A reply
    // built from a short request is dropped here.
    if (!request.ok()) {
        Notice_Limited(DebugConsole, "Debugger request runs past its packet",
                       "Debugger request %d runs past its packet\n", command);
        return;
    }
    if (reply.overflow) {
        Notice_Limited(DebugConsole, "Debugger reply not sent", "Debugger reply to %d passes %d bytes; not sent\n",
                       command, kDebugReplyCap);
        return;
    }
    const int32_t size = buffer->position;
    // Fills in the size word at byte 4, right after the magic, now that the position gives the
    // full length. The number travels as a double, which holds a 32-bit integer exactly.
    buffer->Poke(4, BUFFER_U32, RValue_MakeReal(double(size)));
    if (command == DEBUG_COMMAND_GAME_STRUCTURE)
        Notice_Limited(ErrorConsole, "Debug_SendGameStructure", "Debug_SendGameStructure: packet size %d\n", size);
    connection->Send(buffer->data, size);
}

void SendPickedInstance(kxSocket* connection)
{
    const uint32_t words[4] = {kDebugPacketMagic, 16, DEBUG_COMMAND_PICKED_INSTANCE,
                               uint32_t(g_link.picked_instance)};
    uint8_t bytes[16];
    // Lays the words out low byte first whatever the host's byte order: byte 4 is the low byte of
    // words[1], 16, and bytes 5 to 7 are 0. A pick of -1 goes out as four 0xFF bytes.
    for (int k = 0; k < 16; ++k) bytes[k] = uint8_t(words[k / 4] >> (8 * (k % 4)));
    connection->Send(bytes, sizeof bytes);
}

// From inside long-running code: the link is serviced once half a second
// has passed since its last service; a pause asked for meanwhile stops the
// code at its next instruction.
void PollFromCode()
{
    if (!g_server || !g_link.connected) return;
    // Debug_Poll and the pause loop both stamp last_service, so the interval runs out only when
    // code keeps the frame loop from polling for longer than that.
    if (Timing_GetMicroseconds() - g_link.last_service <= kCodePollInterval) return;
    // Sampled before the poll, so that the stop below is requested only when this very poll turned
    // the pause on.
    const bool paused = Run_State().paused;
    Debug_Poll();
    if (!paused && Run_State().paused && VM_CurrentFrame() != nullptr) {
        // Starts from the interpreter's present step and changes one field, so a step already
        // under way keeps its mode and starting point.
        VMStepState step = VM_Step();
        step.breakRequest = true;
        VM_SetStep(step);
    }
}

// Command 6: steps from where the held code stands (or into the next code
// that runs) and lets the game go on.
void StepCommand(int32_t mode)
{
    if (mode < 0 || mode > 2) {
        Notice_Limited(DebugConsole, "Debugger step of unknown mode", "Debugger step of unknown mode %d ignored\n",
                       mode);
        return;
    }
    VMStepState step;
    step.mode = mode;
    if (const VMExecFrame* frame = VM_CurrentFrame()) {
        step.line = VM_CodeLine(VM_FrameLineTable(frame), VM_FrameSourceText(frame), frame->currentOffset);
        step.code = VM_FrameSourceText(frame);
        step.depth = VM_TotalDepth(frame);
    }
    // Mirrors the step for the link. A step_mode of 0 or more is also the signal that makes
    // Debug_WaitWhilePaused return 1, which is why a negative mode must not get this far: it would
    // read as no step.
    g_link.step_line = step.line;
    g_link.step_code = step.code;
    g_link.step_depth = step.depth;
    g_link.step_mode = mode;
    VM_SetStep(step);
    Profiler().SetPaused(false);
    Run_State().paused = false;
}

// Command 21: the debug-information file whole, or a 0 word without one.
// The packet has no command word.
void SendDebugFile(kxSocket* connection)
{
    uint64_t size = 0;
    const uint8_t* bytes = DebugInfo_Loaded() ? DebugInfo_Bytes(&size) : nullptr;
    if (bytes == nullptr) size = 0;
    // Eight bytes of magic and size, then the file: 1000 bytes of file make a packet of 1008.
    // Without a file the total is 12, and the zero-filled vector supplies the 0 word. The cap test
    // below also keeps the total within the int that Send takes.
    const uint64_t total = 8 + (bytes != nullptr ? size : 4);
    if (total > uint64_t(kDebugReplyCap)) {
        Notice_Limited(DebugConsole, "Debugger reply not sent", "Debugger reply to %d passes %d bytes; not sent\n",
                       DEBUG_COMMAND_DEBUG_FILE, kDebugReplyCap);
        return;
    }
    std::vector<uint8_t> packet(total, 0);
    const uint32_t head[2] = {kDebugPacketMagic, uint32_t(total)};
    for (int k = 0; k < 8; ++k) packet[size_t(k)] = uint8_t(head[k / 4] >> (8 * (k % 4)));
    if (bytes != nullptr && size > 0) std::memcpy(packet.data() + 8, bytes, size_t(size));
    Notice_Limited(ErrorConsole, "Debug_SendKXDebug", "Debug_SendKXDebug: packet size %d\n", int(total));
    connection->Send(packet.data(), int(total));
}

uint32_t DialogThreadBody(Thread* thread)
{
    while (true) {
        Service();
        // Tested after the service and before the sleep, so the thread services the link at least
        // once and a join waits for about one sleep and one service at the longest.
        if (thread->StopRequested()) break;
        Thread_Sleep(16);
    }
    return 0;
}

}  // namespace

DebugLinkState& Debug_State() { return g_link; }

int Debug_StartServer(int port, bool wait)
{
    if (Header_Settings().debugging_disabled) {
        DebugConsole->Output("Debugging is disabled for this game; no debug server\n");
        return -1;
    }
    if (g_server) {
        DebugConsole->Output("A debug server runs already\n");
        return -1;
    }
    // Built in a local pointer and moved to g_server only once it listens, so a failed Start
    // leaves the link as it was. The port is read back from the socket because a requested port of
    // 0 lets the system choose.
    auto server = std::make_unique<kxServer>(false);
    if (server->Start(SOCKET_TCP, port, 1, true, kIpLoopback) != 0) {
        DebugConsole->Output("Cannot start the debug server on 127.0.0.1:%d\n", port);
        return -1;
    }
    int bound = 0;
    OS_SocketLocal(server->server_socket->socket, nullptr, &bound);
    g_server = std::move(server);
    DebugConsole->Output("Debug server listening on 127.0.0.1:%d\n", bound);
    Debug_SetGathering(true);
    if (wait) {
        // The paused flag is what holds the game; waiting only marks this first hold, and
        // Debug_Poll clears it when it finds the game no longer paused.
        g_link.waiting = true;
        Run_State().paused = true;
        DebugConsole->Output("...Waiting for debugger to connect...\n");
    }
    return bound;
}

void Debug_StopServer()
{
    // Comes first because the dialog thread services g_server, which CloseServer destroys.
    Debug_StopDialogThread();
    CloseServer();
    g_link = DebugLinkState();
    Debug_ForgetBreakpoints();
    VM_SetStep(VMStepState{});
    Run_State().timing_wait = true;
    Debug_ResetCapture();
    DebugHandles_Reset();
}

bool Debug_HasServer() { return g_server != nullptr; }

void Debug_InitRemoteInterface() {}

void Debug_InstallHooks()
{
    NetDebuggerHooks& net = Net_DebuggerHooks();
    net.clear_breakpoints = Debug_ClearBreakpoints;
    net.set_paused = Debug_SetPaused;
    net.set_connected = Debug_SetConnected;
    net.destroy_ping_socket = Debug_DestroyPingSocket;
    net.process_packet = ProcessDebugPacket;
    Runner_Hooks().debug_poll = Debug_Poll;
    Runner_Hooks().debug_init = Debug_InitRemoteInterface;
    // Read, changed in two fields and written back, so that the other error services already
    // installed stay in place.
    ErrorServices errors = Error_GetServices();
    errors.debuggerConnected = Debug_IsConnected;
    errors.debuggerHold = Debug_HoldOnError;
    Error_SetServices(errors);

    std::vector<std::pair<int, DebugCommandBody>> inspection;
    Debug_InspectionCommands(&inspection);
    for (const auto& [command, body] : inspection) Debug_SetCommandBody(command, body);
    DebugLinkServices services;
    services.paused = Debug_IsPaused;
    services.memoryInUse = [] { return Debug_MemoryInUse(nullptr); };
    services.writeOutputText = Debug_WriteOutputText;
    services.writeErrorText = Debug_WriteErrorText;
    Debug_SetLinkServices(services);
    Debug_SetCommandBody(DEBUG_COMMAND_WATCHES, Debug_EvaluateWatches);
    Debug_SetCommandBody(DEBUG_COMMAND_GAME_STRUCTURE, Debug_WriteGameStructure);
    VMBreakHooks breaks;
    breaks.evaluateCondition = Debug_EvaluateCondition;
    breaks.connected = Debug_IsConnected;
    breaks.waitWhilePaused = [] {
        // A stop ends the step that led to it.
        g_link.step_mode = -1;
        // With step_mode still at the value of the finished step, this wait would return 1 after
        // its first service and the code would not stay held.
        Debug_WaitWhilePaused();
    };
    breaks.poll = PollFromCode;
    VM_SetBreakHooks(breaks);
}

void Debug_Poll()
{
    if (!g_server) return;
    ProfileScope marker(STAGE_TICK_DEBUGGER);
    g_link.last_service = Timing_GetMicroseconds();
    Service();
    RunState& run = Run_State();
    if (g_link.waiting && !run.paused) g_link.waiting = false;
    bool record = true;
    if (run.paused) {
        PickInstance();
        record = !run.paused;
    }
    if (record) RecordFrameRate();
    // The quit command only sets a flag, and the server goes once the connection has ended too. It
    // is closed here because the command is handled inside the server's Process, where a reset
    // would destroy the server during its own call.
    if (!g_link.connected && g_link.quit_received) {
        DebugConsole->Output("Killing debug server\n");
        g_link.quit_received = false;
        CloseServer();
    }
}

bool Debug_IsConnected() { return g_link.connected; }

void Debug_SetConnected(bool connected)
{
    g_link.connected = connected;
    if (connected) {
        DebugConsole->Output("Debugger connected\n");
        return;
    }
    DebugConsole->Output("Debugger disconnected\n");
    // A debugger may have changed the frame wait or started the profiler; with it gone, the wait
    // is switched on and the profiler off.
    Run_State().timing_wait = true;
    Profiler().SetEnabled(false);
}

void Debug_SetPaused(bool paused)
{
    Profiler().SetPaused(paused);
    Run_State().paused = paused;
    // The recorded position belongs to an earlier hold, so both pausing and resuming drop it. The
    // pause and resume commands in ProcessDebugPacket make these changes themselves, so the two
    // places have to be kept in step.
    g_link.step_line = -1;
    g_link.step_code = nullptr;
    if (!paused) RaiseWindow();
}

bool Debug_IsPaused() { return Run_State().paused; }

int Debug_WaitWhilePaused()
{
    RunState& run = Run_State();
    run.paused = true;
    do {
        PickInstance();
        g_link.last_service = Timing_GetMicroseconds();
        if (Runner_Hooks().process_messages) Runner_Hooks().process_messages();
        Service();
        // StepCommand clears the paused flag as well, so without this test the loop would end with
        // 0 and the caller could not tell a step from a resume.
        if (g_link.step_mode >= 0) return 1;
        if (run.paused) Thread_Sleep(1);
    } while (run.paused && !run.quit_received && g_server);
    return 0;
}

void Debug_HoldOnError(const char* text)
{
    // Set before the wait, so that replies sent during the hold can carry it, and taken back
    // afterwards so that later ones do not.
    Debug_SetErrorText(text != nullptr ? text : "");
    Profiler().SetPaused(true);
    Debug_WaitWhilePaused();
    Debug_TakeErrorText();
}

void Debug_StartDialogThread()
{
    // Done even when no thread is started, to match Debug_StopDialogThread, which resumes the
    // profiler before it looks for a thread.
    Profiler().SetPaused(true);
    if (g_dialog_thread || !g_server) return;
    // The thread answers the debugger's requests, structures' pages among them.
    DsMutex_ShareTables();
    g_dialog_thread = std::make_unique<Thread>();
    if (!g_dialog_thread->Start(DialogThreadBody, nullptr)) g_dialog_thread.reset();
}

void Debug_StopDialogThread()
{
    Profiler().SetPaused(false);
    if (!g_dialog_thread) return;
    g_dialog_thread->RequestStop();
    g_dialog_thread->WaitForExit();
    g_dialog_thread.reset();
}

// No ping socket is made on this platform.
void Debug_DestroyPingSocket() {}

void Debug_ClearBreakpoints()
{
    g_link.breakpoints_received = false;
    Debug_ForgetBreakpoints();
}

void Debug_HeapInUse(uint64_t* total, uint64_t* reserved)
{
    *total = OS_HeapInUse();
    *reserved = 0;
}

void ProcessDebugPacket(kxSocket* connection, const uint8_t* packet, int64_t length)
{
    // A negative length becomes an empty request; its header reads then fail and the packet is
    // refused below. The size word must equal the received length, so a 20-byte packet has to say
    // 20.
    DebugRequest request(packet, length > 0 ? size_t(length) : 0);
    const uint32_t magic = request.U32();
    const uint32_t header = request.U32();
    const uint32_t size = request.U32();
    const int32_t command = request.S32();
    if (!request.ok() || magic != kDebugPacketMagic || header != kDebugPacketHeaderSize || size < kRequestHeaderSize ||
        int64_t(size) != length) {
        Notice_Limited(DebugConsole, "Debugger packet refused", "Debugger packet of %lld bytes refused\n",
                       static_cast<long long>(length));
        return;
    }
    RunState& run = Run_State();
    switch (command) {
    case DEBUG_COMMAND_PAUSE:
        Profiler().SetPaused(true);
        g_link.step_code = nullptr;
        run.paused = true;
        g_link.step_line = -1;
        return;
    case DEBUG_COMMAND_RESUME:
        Profiler().SetPaused(false);
        run.paused = false;
        g_link.step_code = nullptr;
        g_link.step_line = -1;
        RaiseWindow();
        return;
    case DEBUG_COMMAND_RESTART:
        run.room_command = ROOM_COMMAND_RESTART;
        if (Header_DebugTagsWanted()) Debug_AddTag(DEBUG_TAG_GAME_FLOW, "Game restarted");
        return;
    case DEBUG_COMMAND_PICKED_INSTANCE: SendPickedInstance(connection); return;
    case DEBUG_COMMAND_QUIT:
        g_link.quit_received = true;
        DebugConsole->Output("Got Debugger quit command\n");
        return;
    case DEBUG_COMMAND_BATCH: SendReply(command, connection, request); return;
    case DEBUG_COMMAND_DEBUG_FILE: SendDebugFile(connection); return;
    case DEBUG_COMMAND_STEP: {
        const int32_t mode = request.S32();
        // A packet too short to hold the mode is dropped before it can change the step state.
        if (request.ok()) StepCommand(mode);
        return;
    }
    case DEBUG_COMMAND_BREAKPOINTS:
        g_link.breakpoints_received = true;
        Debug_SetBreakpoints(request);
        return;
    default: break;
    }
    // The range is tested before the lookup. Command 5 is never answered from the table, even with
    // a body set; it ends in the notice below.
    if (command > 0 && command < DEBUG_COMMAND_LIMIT && command != 5 && Debug_HasCommandBody(command)) {
        SendReply(command, connection, request);
        return;
    }
    Notice_Limited(DebugConsole, "ProcessDebugPacket unknown command",
                   "ProcessDebugPacket called with unknown command %d\n", command);
}
