/*
 * Holds the one RunState that the runner shares and the operations on its change queues. Code
 * elsewhere reaches the state through Run_State(). Object and depth queues store each instance's
 * position in the instance itself, so queueing twice or leaving costs no search; activation
 * entries carry no such slot. Whatever moves an object entry must rewrite its slot, or later
 * lookups miss it. Run_ResetProcessState replaces everything and finishes with Run_InitState,
 * which sets just the per-run values.
 */
#include "runner/instances/run_state.h"

#include "core/profiling/profiler.h"
#include "core/system/current_event.h"
#include "core/system/debug_capture.h"
#include "core/memory/memory.h"
#include "runner/instances/instance.h"
#include "runner/instances/instance_list.h"

namespace {

RunState g_run;

void FreeQueues()
{
    PointerList_Free(g_run.object_changes);
    PointerList_Free(g_run.depth_changes);
    PointerList_Free(g_run.activation_changes);
}

}  // namespace

RunState& Run_State() { return g_run; }

// Leaves the current room, the queues, the persistent copies and target_fps as they are.
void Run_InitState()
{
    RunState& r = g_run;
    r.score_caption.clear();
    r.lives_caption.clear();
    r.health_caption = "Health: ";
    r.running = r.paused = r.quit_received = false;
    r.score = 0;
    r.lives = -1;
    r.health = 100.0;
    r.show_score = true;
    r.show_lives = r.show_health = false;
    r.cursor_sprite = -1;
    r.drawing_enabled = true;
    r.timing_wait = true;
    r.usage_report_sent = false;
    r.game_change_pending = false;
    r.start_refused = false;
    r.room_command = ROOM_COMMAND_NONE;
    r.frame_start = r.second_start = r.step_start = r.delta_time = 0;
    r.frames_counted = r.fps = 0;
    r.step_count = 0;
    r.transition_kind = 0;
}

void Run_FreePersistentCopies()
{
    // The copies belong to this list, so each is deleted before the array that holds them.
    for (int32_t i = 0; i < g_run.persistent_count; ++i) delete g_run.persistent_copies[i];
    MM_FREE(g_run.persistent_copies);
    g_run.persistent_copies = nullptr;
    g_run.persistent_capacity = g_run.persistent_count = 0;
}

void Run_ResetState()
{
    g_run.score_caption.clear();
    g_run.lives_caption.clear();
    g_run.health_caption.clear();
    Run_FreePersistentCopies();
}

void Run_ResetProcessState()
{
    // Freed first, because the assignment below replaces the lists with fresh ones.
    FreeQueues();
    g_run = RunState();
    PointerList_Init(g_run.object_changes, POINTER_LIST_START_CAPACITY);
    PointerList_Init(g_run.depth_changes, POINTER_LIST_START_CAPACITY);
    PointerList_Init(g_run.activation_changes, POINTER_LIST_START_CAPACITY);
    Run_InitState();
}

void Run_SetCurrentRoom(RunRoom* room) { g_run.room = room; }

namespace {

bool InQueue(const PointerList& queue, const CInstance* instance, int32_t slot)
{
    // A slot number may be stale after the queue was emptied or shifted, so it counts only while
    // the item at that position is this instance.
    return slot >= 0 && slot < queue.count && queue.items[slot] == instance;
}

// Appends the instance unless its slot already holds it.
void QueueOnce(PointerList& queue, CInstance* instance, int32_t& slot)
{
    if (!InQueue(queue, instance, slot)) slot = PointerList_Add(queue, instance);
}

// Moves the entries from `from` on down to `to`, each keeping its slot.
void ShiftObjectQueue(PointerList& queue, int32_t to, int32_t from)
{
    for (int32_t k = from; k < queue.count; ++k, ++to) {
        auto* i = static_cast<CInstance*>(queue.items[k]);
        queue.items[to] = i;
        i->object_queue_slot = to;
    }
    queue.count = to;
}

}  // namespace

// A stand-in is in no room: there is no list to move it in.
void Run_QueueObjectChange(CInstance* instance)
{
    if (!instance->stand_in) QueueOnce(g_run.object_changes, instance, instance->object_queue_slot);
}

void Run_QueueActivationChange(CInstance* instance)
{
    if (instance->stand_in) return;
    // No slot is kept here, so an instance whose flag changes twice is listed twice.
    PointerList_Add(g_run.activation_changes, instance);
    g_run.activation_pending = true;
}

void Run_UnqueueObjectChange(CInstance* instance)
{
    PointerList& queue = g_run.object_changes;
    const int32_t slot = instance->object_queue_slot;
    if (!InQueue(queue, instance, slot)) return;
    // Cleared before the shift; the entries behind then each move down one and get their new slot.
    instance->object_queue_slot = -1;
    ShiftObjectQueue(queue, slot, slot + 1);
}

void Run_UnqueueLeaving()
{
    PointerList& objects = g_run.object_changes;
    int32_t kept = 0;
    for (int32_t k = 0; k < objects.count; ++k) {
        auto* i = static_cast<CInstance*>(objects.items[k]);
        // A skipped instance keeps its old slot number, which InQueue rejects once another item or
        // the end of the queue is there.
        if (i->leaving_room) continue;
        objects.items[kept] = i;
        i->object_queue_slot = kept++;
    }
    objects.count = kept;
    PointerList& activations = g_run.activation_changes;
    kept = 0;
    for (int32_t k = 0; k < activations.count; ++k)
        if (!static_cast<CInstance*>(activations.items[k])->leaving_room) activations.items[kept++] = activations.items[k];
    activations.count = kept;
}

void Run_DropObjectChanges(int32_t count)
{
    PointerList& queue = g_run.object_changes;
    // Needs count to be at most the queue's length. With five queued and three dropped, entries 3
    // and 4 move to slots 0 and 1.
    for (int32_t k = 0; k < count; ++k) static_cast<CInstance*>(queue.items[k])->object_queue_slot = -1;
    ShiftObjectQueue(queue, 0, count);
}

void Run_QueueDepthChange(CInstance* instance)
{
    if (!instance->stand_in) QueueOnce(g_run.depth_changes, instance, instance->depth_queue_slot);
}

void Run_UnqueueDepthChange(CInstance* instance)
{
    PointerList& queue = g_run.depth_changes;
    if (!InQueue(queue, instance, instance->depth_queue_slot)) return;
    // The others keep their slots. From A, B, C, removing B leaves A, null, C; removing C then
    // trims both tail nulls and leaves A. Readers of this queue must skip nulls.
    queue.items[instance->depth_queue_slot] = nullptr;
    instance->depth_queue_slot = -1;
    while (queue.count > 0 && queue.items[queue.count - 1] == nullptr) --queue.count;
}
