/*
 * Frees the game's content first, instances before the objects, then puts the run state, timing
 * and installed services back to default values.
 */
#include "runner/loop/run_reset.h"

#include "core/system/current_event.h"
#include "core/system/debug_capture.h"
#include "core/profiling/profiler.h"
#include "core/system/timing.h"
#include "runner/base/async_requests.h"
#include "runner/base/runner_hooks.h"
#include "runner/events/commands.h"
#include "runner/events/events.h"
#include "runner/events/timeline.h"
#include "runner/instances/instance.h"
#include "runner/instances/instance_activation.h"
#include "runner/instances/object.h"
#include "runner/instances/object_lists.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/motion/motion_grid.h"
#include "runner/motion/motion_planning.h"
#include "runner/paths/path.h"
#include "script/code/script.h"

void Run_ResetAll()
{
    // Has to run while the room services are still installed: Run_SetRoomServices below replaces
    // them, and this free_all could no longer be reached. With no free_all set the step is
    // skipped.
    if (Run_RoomServices().free_all) Run_RoomServices().free_all();
    Run_FreePersistentCopies();
    Instance_FreeAll();
    Object_FreeEventLists();
    Object_FreeAll();
    Path_FreeAll();
    TimeLine_FreeAll();
    Script_FreeAll();
    Grid_FreeAll();
    Motion_ResetPotentialSettings();
    AsyncRequest_FreeAll();
    Async_OpenIntake();  // as at a process's start
    Activation_Reset();
    Room_FreeActivationScratch();
    Profiler().Shutdown();
    Debug_ResetCapture();
    Run_ResetProcessState();
    Event_Reset();
    CurrentEvent_Reset();
    // A fresh value replaces the whole timing source, so no field of it carries over into the next
    // game.
    GameTimingSource = CTimingSource();
    Runner_ResetHooks();
    Run_SetRoomServices(RoomServices());
    Command_ResetLayerServices();
    Async_SetMapServices(AsyncMapServices());
}
