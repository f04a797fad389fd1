// Rooms and cameras in saved games. Writing puts the cameras' piece (every
// camera with its matrices) and the rooms' piece (the instance and tile id
// counters and every running room with its instances) into a buffer.
// Reading first builds everything aside — cameras as values, rooms as new
// CRoom objects whose instances are in no object list, id map or collision
// structure — and only a whole read is applied, so a short or foreign
// buffer changes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "room/scene/camera.h"

class CRoom;
struct IBuffer;

void Camera_WriteAll(IBuffer* buffer);
bool Camera_ReadAll(IBuffer* buffer, std::vector<CCamera>* out);
// Every camera is replaced by the ones read (a camera read with id -1 gets a
// new id). Ids given out later stay above every restored id.
void Camera_ApplyAll(const std::vector<CCamera>& cameras);

// The rooms' piece as read, not yet applied; owns its rooms until then.
struct SavedRooms {
    SavedRooms() = default;
    ~SavedRooms();
    SavedRooms(const SavedRooms&) = delete;
    SavedRooms& operator=(const SavedRooms&) = delete;

    int32_t instance_counter = 0;
    int32_t tile_counter = 0;
    std::vector<CRoom*> rooms;  // by room index; null for a slot without a running room
};

// "ERROR: game_save unavailable for rooms using physics" (fatal) for a room
// with physics; the room is written all the same.
void Room_WriteAll(IBuffer* buffer);
bool Room_ReadAll(IBuffer* buffer, SavedRooms* out);
// Deletes every running room and its instances (the current room's without
// events), sets the id counters, and makes the rooms read the running rooms;
// the one at `current_room` becomes the current room and its instances join
// their objects' lists, the id map and the collision structures.
void Room_ApplyAll(SavedRooms* rooms, int32_t current_room);
