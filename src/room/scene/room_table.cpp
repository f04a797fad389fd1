#include "room/scene/room_table.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "draw/gui/gui_space.h"
#include "room/scene/camera.h"
#include "room/scene/room.h"
#include "runner/datafile/data_reader.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/run_state.h"
#include "script/code/code.h"

namespace {

std::vector<CRoom*> g_rooms;
std::vector<int32_t> g_order;
// Creation code of rooms that room_assign replaced: copies made from those
// rooms (other templates, running rooms) still share it.
std::vector<std::unique_ptr<CCode>> g_replaced_codes;

void FreeRooms()
{
    for (CRoom* room : g_rooms) delete room;
    g_rooms.clear();
    g_order.clear();
    g_replaced_codes.clear();
}

}  // namespace

// Room-system start also puts the GUI space back to its start values.
void Room_Init()
{
    FreeRooms();
    Gui_ResetSettings();
}

bool Room_Load(DataReader& r)
{
    FreeRooms();
    // Cameras belong to the loaded data: the default one first, then the views'.
    Camera_Manager().Clear();
    if (Header_Settings().second_generation) Camera_CreateDefault();
    RecordList list = r.List(r.begin());
    if (!r.ok()) return false;
    g_rooms.assign(list.count, nullptr);
    for (uint32_t i = 0; i < list.count; ++i) {
        uint32_t record = r.Entry(list, i);
        if (record == 0) continue;
        CRoom* room = new CRoom();
        g_rooms[i] = room;
        if (!room->Load(r, record)) return false;
    }
    g_order = Header_Settings().room_order;
    if (g_order.empty()) return r.Fail(r.begin(), "the room order is empty: the game has no first room");
    for (size_t k = 0; k < g_order.size(); ++k)
        if (!Room_Exists(g_order[k]))
            return r.Fail(r.begin(), "room order entry %zu names room %d, which does not exist", k, g_order[k]);
    return true;
}

bool Room_Prepare() { return true; }

int32_t Room_Count() { return int32_t(g_rooms.size()); }

CRoom* Room_Get(int32_t index)
{
    if (index < 0 || size_t(index) >= g_rooms.size()) return nullptr;
    return g_rooms[size_t(index)];
}

bool Room_Exists(int32_t index) { return Room_Get(index) != nullptr; }

const char* Room_GetName(int32_t index)
{
    CRoom* room = Room_Get(index);
    return room != nullptr && room->name != nullptr ? room->name : "<undefined>";
}

int32_t Room_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_rooms.size(); ++i)
        if (g_rooms[i] && g_rooms[i]->name && std::strcmp(g_rooms[i]->name, name) == 0) return int32_t(i);
    return -1;
}

int32_t Room_First() { return g_order.empty() ? -1 : g_order.front(); }
int32_t Room_Last() { return g_order.empty() ? -1 : g_order.back(); }

int32_t Room_Previous(int32_t room)
{
    if (g_order.size() < 2) return -1;
    for (size_t k = 1; k < g_order.size(); ++k)
        if (g_order[k] == room) return g_order[k - 1];
    return g_order[g_order.size() - 2];
}

int32_t Room_Next(int32_t room)
{
    if (g_order.size() < 2) return -1;
    for (size_t k = g_order.size() - 1; k-- > 0;)
        if (g_order[k] == room) return g_order[k + 1];
    return g_order[1];
}

namespace {

std::string NewRoomName(size_t index) { return "__newroom" + std::to_string(index); }

}  // namespace

int32_t Room_Add()
{
    const size_t index = g_rooms.size();
    CRoom* room = new CRoom();
    room->MakeBlankRecord();
    room->SetName(NewRoomName(index).c_str());
    g_rooms.push_back(room);
    return int32_t(index);
}

int32_t Room_Duplicate(int32_t index)
{
    const CRoom* source = Room_Get(index);
    if (source == nullptr) return -1;
    const size_t added = g_rooms.size();
    CRoom* room = new CRoom();
    room->runtime = true;
    room->CopyFrom(source, false);
    room->SetName(NewRoomName(added).c_str());
    g_rooms.push_back(room);
    return int32_t(added);
}

bool Room_Assign(int32_t index, int32_t source_index)
{
    CRoom* source = Room_Get(source_index);
    if (source == nullptr || !Room_Exists(index)) return false;
    CRoom* room = new CRoom();
    // The copy owns its stored lists: the room they came from may be the one
    // replaced. Like every template it keeps records, not live instances:
    // those would step, count and collide in the running room, and the room
    // start makes its instances from the records anyway.
    room->runtime = true;
    room->CopyFrom(source, false);
    CRoom* old = g_rooms[size_t(index)];
    // Only the contents change: the room keeps its name, so its index still
    // answers to it.
    room->SetName(old->name);
    g_rooms[size_t(index)] = room;
    if (old->owns_creation_code && old->creation_code != nullptr) {
        g_replaced_codes.emplace_back(old->creation_code);
        old->owns_creation_code = false;
    }
    delete old;
    return true;
}

void Room_FreeAll()
{
    Run_SetCurrentRoom(nullptr);
    FreeRooms();
    Run_State().step_count = 0;
}
