// The room table (one template CRoom per room of the ROOM chunk, indexed by
// room index, with their names) and the room order from the game header.
// The ROOM reader refuses an empty room order and an order naming a room
// that does not exist.
#pragma once

#include <cstdint>

class CRoom;
class DataReader;

// Empties the table, the names and the order (before the chunks are read).
void Room_Init();
// The ROOM reader; also takes the room order from the header and checks it.
bool Room_Load(DataReader& chunk);
bool Room_Prepare();
int32_t Room_Count();
CRoom* Room_Get(int32_t index);          // null outside the table
bool Room_Exists(int32_t index);
const char* Room_GetName(int32_t index); // "<undefined>" when none
int32_t Room_Find(const char* name);     // -1 when none
int32_t Room_First();                    // -1 for an empty order
int32_t Room_Last();
int32_t Room_Previous(int32_t room);
int32_t Room_Next(int32_t room);
// Run-time rooms, appended to the table (never to the order) and named
// "__newroom<index>". Room_Add: an empty room with a blank record;
// Room_Duplicate: a copy without live instances (-1 when the room does not
// exist); Room_Assign: the room at index becomes a copy of source that
// keeps its stored instances and tiles as records, made live at the next
// start of the room (false when either does not exist; a room assigned to
// itself becomes a fresh copy).
int32_t Room_Add();
int32_t Room_Duplicate(int32_t index);
bool Room_Assign(int32_t index, int32_t source);
// Frees every template, the names and the order.
void Room_FreeAll();
