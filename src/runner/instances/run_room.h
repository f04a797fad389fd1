// The running room as the runner sees it: its instance lists, size, speed,
// persistence and views, with the room-level operations on instances. The
// room library's CRoom derives from it and adds the rest of a room (record,
// backgrounds, tiles, layers). The room table, the room order and the room
// start and end come from the room library through RoomServices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/instances/instance_list.h"

struct CInstance;
struct CObject;
struct CPhysicsWorld;

struct RoomView {
    bool visible = false;
    float view_x = 0.0f, view_y = 0.0f, view_width = 640.0f, view_height = 480.0f;
    int32_t port_x = 0, port_y = 0, port_width = 640, port_height = 480;
    float angle = 0.0f;
    int32_t border_x = 32, border_y = 32;
    int32_t speed_x = -1, speed_y = -1;
    int32_t followed = -1;
    int32_t surface = -1;
    int32_t camera_id = -1;
};

constexpr int ROOM_VIEW_COUNT = 8;

struct RunRoom {
    RunRoom() = default;
    virtual ~RunRoom();
    RunRoom(const RunRoom&) = delete;
    RunRoom& operator=(const RunRoom&) = delete;

    // A new live instance with the next instance id, in the instance list by
    // depth, the id map and the collision structures.
    CInstance* AddInstance(float x, float y, int32_t object_index);
    CInstance* AddInstanceAtDepth(float x, float y, float depth, int32_t object_index);
    // Takes one instance out of the room (id map, list) and deletes it.
    void RemoveInstance(CInstance* instance);
    // Deletes every live instance marked destroyed.
    void RemoveDestroyedInstances();
    void RemoveAllInstances();
    void RemoveDeactivatedInstances();
    // Moves instances between the live and deactivated lists after their flags.
    void ApplyActivation();
    // Clean Up for every persistent live instance (game end); it runs events,
    // so it lives with the event dispatch (events.cpp).
    void CleanUpPersistentInstances();

    RoomInstanceList instances;    // live, ascending depth
    RoomInstanceList deactivated;  // unordered
    int32_t speed = 30;
    int32_t width = 640, height = 480;
    bool persistent = false;
    bool views_enabled = false;
    RoomView views[ROOM_VIEW_COUNT];
    CPhysicsWorld* physics_world = nullptr;
    int32_t destroyed_waiting = 0;  // instances awaiting removal
    bool started = false;           // the room start ran to its end
};

// The next instance id (the header starts the counter; ids are never reused).
int32_t Room_NextInstanceId();
// An instance leaving the lists of an object (and its ancestors').
struct ObjectLeave {
    CInstance* instance;
    CObject* object;
};
// Past this many leaving together, one walk of each list involved beats a
// search from the head per instance, which made n leaving cost n squared.
constexpr size_t kObjectListBatchAbove = 32;
// Takes each instance off its object's lists and its ancestors' as
// CObject::RemoveInstance would, walking each list involved once.
void Room_LeaveObjectLists(const ObjectLeave* leaving, size_t count);
// Frees the scratch that ApplyActivation keeps between calls.
void Room_FreeActivationScratch();

struct RoomServices {
    void (*init)() = nullptr;        // empties the tables before the chunks are read
    bool (*prepare)() = nullptr;     // PrepareGame's room step
    void (*free_all)() = nullptr;    // shutdown
    bool (*exists)(int32_t index) = nullptr;
    int32_t (*first)() = nullptr;    // of the room order; -1 when empty
    int32_t (*last)() = nullptr;
    int32_t (*previous)(int32_t room) = nullptr;
    int32_t (*next)(int32_t room) = nullptr;
    const char* (*name)(int32_t index) = nullptr;
    int32_t (*count)() = nullptr;
    // The room start and end of the frame loop (they make and keep the
    // running rooms and carry persistent instances across).
    void (*start_room)(int32_t index, bool first) = nullptr;
    void (*end_room)(bool ending_game) = nullptr;
    // Game start: one empty saved state per room. Game end: every saved
    // state deleted.
    void (*begin_states)() = nullptr;
    void (*free_states)() = nullptr;
    // Step stages of the running room.
    void (*update_layers)(RunRoom* room) = nullptr;
    // An instance joined the room (after the list and id map), is about to
    // leave it, or moved between the live and deactivated lists: its layer
    // follows.
    void (*instance_added)(RunRoom* room, CInstance* instance) = nullptr;
    void (*instance_removed)(RunRoom* room, CInstance* instance) = nullptr;
    void (*instance_activation)(RunRoom* room, CInstance* instance) = nullptr;
    void (*scroll_backgrounds)(RunRoom* room) = nullptr;
    // The room corners a view's camera shows, in order round the rectangle
    // (second-generation data); false when the camera does not exist.
    bool (*view_camera_corners)(int32_t camera_id, double x[4], double y[4]) = nullptr;
};
void Run_SetRoomServices(const RoomServices& services);
const RoomServices& Run_RoomServices();
