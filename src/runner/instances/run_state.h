// The run's global state: the pending room command, the running flags, the
// current room, frame timing, the captions and counters that the game reads,
// the queues of pending object, depth and activation changes, and the
// instance copies carried into the next room. Run_ResetAll (run_reset.h)
// puts the whole runner back to its process-start value so tests can run
// several games in one process.
#pragma once

#include <cstdint>
#include <string>

#include "core/memory/small_containers.h"

struct CInstance;
struct RunRoom;

// The pending room or game command; 0 or more is a room index.
constexpr int32_t ROOM_COMMAND_NONE = -1;
constexpr int32_t ROOM_COMMAND_END = -100;
constexpr int32_t ROOM_COMMAND_RESTART = -200;
constexpr int32_t ROOM_COMMAND_STOP = -400;

struct RunState {
    int32_t room_command = ROOM_COMMAND_NONE;
    // The command ending the room while its Room End events run (they see
    // none pending); what a save made there writes.
    int32_t ending_command = ROOM_COMMAND_NONE;
    bool running = false;
    bool paused = false;
    bool quit_received = false;
    bool drawing_enabled = true;
    bool timing_wait = true;  // the debugger can turn the frame wait off
    bool usage_report_sent = false;
    bool game_change_pending = false;  // a launched game waits (stop command)
    bool start_refused = false;        // the game stopped before its first room (an extension's start)
    bool argument_relative = false;    // the actions' relative flag

    RunRoom* room = nullptr;  // the current room
    int32_t room_index = -1;

    // Timing.
    int64_t frame_start = 0;
    int64_t second_start = 0;
    int32_t frames_counted = 0;
    int32_t fps = 0;
    double target_fps = 60.0;
    int64_t step_start = 0;
    int64_t delta_time = 0;
    int64_t step_count = 0;

    // Values the game reads and writes.
    int32_t score = 0;
    int32_t lives = -1;
    double health = 100.0;
    bool show_score = true, show_lives = false, show_health = false;
    std::string score_caption, lives_caption, health_caption = "Health: ";
    int32_t cursor_sprite = -1;
    int32_t transition_kind = 0;

    // Queued changes, applied by UpdateActiveLists.
    PointerList object_changes;
    PointerList depth_changes;
    PointerList activation_changes;
    bool activation_pending = false;

    // Copies of persistent instances carried into the next room.
    CInstance** persistent_copies = nullptr;
    int32_t persistent_capacity = 0;
    int32_t persistent_count = 0;
};

RunState& Run_State();

// The per-run values of a new run (running, paused and quit flags off,
// score 0, lives -1, health 100 ...).
void Run_InitState();
// Frees what a run leaves behind (captions, persistent copies).
void Run_ResetState();
// The run state as at process start, the queues anew with 32 slots each.
void Run_ResetProcessState();
// Deletes each persistent copy and empties the list.
void Run_FreePersistentCopies();

// Queues an object change for the next list update, once.
void Run_QueueObjectChange(CInstance* instance);
// Queues an instance whose deactivated flag changed for the activation update.
void Run_QueueActivationChange(CInstance* instance);
// Takes an instance leaving its room out of the object queue, keeping the
// order of the rest.
void Run_UnqueueObjectChange(CInstance* instance);
// Drops the first count entries of the object queue (applied), keeping those
// queued since.
void Run_DropObjectChanges(int32_t count);
// Takes the instances marked leaving_room out of the object and activation
// queues, one pass over each.
void Run_UnqueueLeaving();
// Queues a depth change for the next list update, once however often it
// changes (the instance keeps its slot); the queue keeps the first order.
void Run_QueueDepthChange(CInstance* instance);
// Takes an instance leaving its room out of the depth queue (its slot turns
// null, so a step that destroys many queued instances stays linear).
void Run_UnqueueDepthChange(CInstance* instance);

void Run_SetCurrentRoom(RunRoom* room);
