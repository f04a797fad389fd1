/*
 * Walks the run state's instance lists afresh at each call, so instances need no registration of
 * their own as roots.
 */
#include "runner/loop/collector_roots.h"

#include "runner/instances/instance.h"
#include "runner/loop/run_room.h"
#include "runner/loop/run_state.h"

void Run_MarkRoomInstances(GCMarker* marker, const RunRoom* room)
{
    // Null is normal: Run_EndGame clears the current room before it collects.
    if (room == nullptr) return;
    for (CInstance* i = room->instances.head; i != nullptr; i = i->next) GC_MarkObject(marker, i);
    for (CInstance* i = room->deactivated.head; i != nullptr; i = i->next) GC_MarkObject(marker, i);
}

void Run_MarkCollectorRoots(GCMarker* marker, void*)
{
    const RunState& run = Run_State();
    Run_MarkRoomInstances(marker, run.room);
    // Runs even with no room, so what carried instances hold stays marked between rooms.
    for (int32_t k = 0; k < run.persistent_count; ++k) GC_MarkObject(marker, run.persistent_copies[k]);
}
