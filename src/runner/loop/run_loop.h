// The frame loop: one frame paces itself to the room speed (the rest of
// 1,000,000 / speed microseconds since the last frame start), runs one
// step, and then acts on the pending room command. One step runs its stages
// in a fixed order (begin step, time lines, alarms, keyboard, joystick and
// mouse, step, motion, outside room and views, asynchronous results,
// collisions, end step, particles, draw, scroll); after each stage from
// begin step to end step the queued list changes are applied and a pending
// room command ends the step. Also starting and ending the game and
// switching rooms.
#pragma once

#include <cstdint>

struct CInstance;

// One frame; answers the target frames per second.
double Run_Frame();
void DoAStep();

// Starts the game when it is not running, then resets the loop's timing.
void Run_Start();
void Run_StartGame();
void Run_EndGame();
// Ends the current room and starts another; an index that names no room is
// the fatal "Unexisting room number: " report and stops the game.
void SwitchRoom(int32_t room_index);

// Object changes, then depth changes, after the room's activation changes.
void UpdateActiveLists();
void Run_ApplyObjectChanges();
void Run_ApplyDepthChanges();

// Friction, gravity, paths and speed of every instance; answers whether the
// room's physics world stepped instead.
bool HandleInstanceMovement(bool any_path);
// image_index += image_speed; Animation End when it passes the last image
// (every step for an instance without a sprite).
void Run_AdvanceImage(CInstance* instance);  // [for tests]

// The seed start-up and restart give the C-library generator.
constexpr uint32_t RUN_RANDOM_SEED = 2101988;
