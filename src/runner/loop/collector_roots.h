// The runner's roots of the collector: the instances of the current room,
// live and deactivated, and the persistent instances being carried into the
// next room. Each instance's variables hold script objects; the instances
// themselves are never swept (the runner deletes them).
#pragma once

#include "lang/gc/gc.h"

struct RunRoom;

// A root source (context unused); the products' start-up registers it.
void Run_MarkCollectorRoots(GCMarker* marker, void* context);
// Marks every instance of a room's live and deactivated lists.
void Run_MarkRoomInstances(GCMarker* marker, const RunRoom* room);
