// Starting and ending rooms for the frame loop. Each room index has a saved
// running room once entered; a persistent room keeps it when left and is
// resumed as it was, any other room's is deleted. Persistent instances are
// copied out at the end of a room and arrive in the next one after its own
// instances were created, keeping their ids, without creation events.
// Room_InstallServices hands these and the room table to the runner.
#pragma once

#include <cstdint>
#include <vector>

class CRoom;
struct GCMarker;

void Run_StartRoom(int32_t index, bool first);
void Run_EndRoom(bool ending_game);
// Game start: one empty saved state per room. Game end: every state deleted.
void Room_BeginStates();
void Room_FreeStates();
// The running room saved for a room index, or null.
CRoom* Room_SavedState(int32_t index);  // [for tests]
// Every saved running room by room index (a saved game's load replaces them).
std::vector<CRoom*>& Room_States();
// A root source of the collector (context unused): the instances of every
// saved running room, so a persistent room that was left keeps what its
// instances hold. The products' start-up registers it.
void Room_MarkSavedStates(GCMarker* marker, void* context);

// Installs the room services of the frame loop and the ROOM chunk reader.
void Room_InstallServices();
