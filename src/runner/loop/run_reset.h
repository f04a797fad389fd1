// The whole runner back to its process-start state, so tests and a restart
// can run several games in one process.
#pragma once

// Process-start state: the run state, the queues with 32 slots each, the
// instance id map, the objects, the hooks and the room services, the
// profiler and what was kept for the debugger.
void Run_ResetAll();
