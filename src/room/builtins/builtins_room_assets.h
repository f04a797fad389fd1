// The room rows of the resource group: inquiries and changes of the room
// table's rooms, run-time rooms, and their stored instances and tiles.
#pragma once

// room_set_view exists only in first-generation data; the viewport and
// camera rows only in second-generation data.
void Room_RegisterResourceBuiltins(bool second_generation);
