// What the rest of the runner sees of physics: a room's world made, copied,
// stepped and destroyed; an instance's body built from its object or
// removed; the phy_ variables; the physics_* built-ins. No Box2D type
// crosses this header.
#pragma once

#include <cstdint>

#include "runner/variables/variables_runner.h"

struct CInstance;
struct CPhysicsWorld;
struct RunRoom;

// A world for a room record with physics: scale in metres per pixel, update
// speed in sub-steps per second, gravity in metres per second squared.
// Null (after the report) for a scale past its bounds or without Box2D;
// gravity past its bounds is reported and the world keeps (0, 10).
CPhysicsWorld* Physics_MakeWorld(float scale, int32_t update_speed, float gravity_x, float gravity_y);
// A fresh world with another's settings and current gravity (room copies).
CPhysicsWorld* Physics_CopyWorld(const CPhysicsWorld* source);
// Destroys the room's world (its bodies first) and clears the pointer.
void Physics_DestroyRoomWorld(RunRoom* room);

// The frame loop's step of the room's world; always answers true (the world ran).
bool PhysicsWorldUpdate(RunRoom* room, double step_rate, bool any_path);

// The instance's body from its object's shape (the object uses physics, the
// room has a world); and its removal from the world it was made in.
void Physics_CreateInstanceFixture(CInstance* instance, RunRoom* room);
void Physics_DestroyInstanceBody(CInstance* instance);

// The phy_ variables' back end.
bool Physics_GetVariable(CInstance* self, PhysicsVariable which, int32_t array_index, double* out);
bool Physics_SetVariable(CInstance* self, PhysicsVariable which, double value);

// Registers the 98 physics_* built-ins in their order.
void InitPhysicsFunctions();

// Frees every fixture record and joint handle and restarts their ids (game
// end, tests).
void Physics_Reset();
