// Seams through which the frame loop and the instances reach subsystems
// built above or beside the runner (input, collisions, physics,
// time lines, particles, drawing, audio, networking, the garbage collector).
// Every entry may be null: the stage then does nothing. Owners install
// theirs at start-up; tests install recorders and fakes.
#pragma once

#include <cstdint>
#include <string>

#include "core/errors/error.h"

struct CInstance;
struct RunRoom;
struct CPhysicsWorld;

struct RunnerHooks {
    // Start of every frame and step.
    void (*sound_tick)() = nullptr;
    // A pending window size or device reset advances (before the step).
    void (*display_countdown)() = nullptr;
    // The GPU state is re-sent whole at the start of every step.
    void (*gpu_reset)() = nullptr;
    void (*process_pending_load)() = nullptr;
    void (*start_frame)() = nullptr;
    void (*end_frame)(bool present) = nullptr;
    void (*draw_virtual_buttons)() = nullptr;
    void (*debug_poll)() = nullptr;
    void (*debug_init)() = nullptr;  // the start-up's "Debug Init Remote Interface" step
    // The game window is the active one (freeze on focus loss).
    bool (*window_active)() = nullptr;
    // The display's presents keep the pace now (its alternate sync is on and
    // they wait for the refresh), so the frame loop does not wait to the
    // frame rate itself.
    bool (*presents_pace)() = nullptr;

    // Input and platform stages.
    void (*io_update)() = nullptr;
    void (*io_clear)() = nullptr;
    void (*platform_update)() = nullptr;
    void (*dispatch_keyboard)() = nullptr;
    void (*handle_joystick)() = nullptr;
    void (*handle_mouse)() = nullptr;
    void (*network_update)() = nullptr;
    void (*steam_update)() = nullptr;
    // A restart posts a "gamepad discovered" system event per connected pad.
    void (*post_gamepads_discovered)() = nullptr;
    // Store results, push notifications and script callbacks, then the HTTP
    // completion check: the first work of the asynchronous pass.
    void (*async_pollers)() = nullptr;

    // Time lines, collisions, particles, drawing.
    void (*handle_timelines)() = nullptr;
    void (*collision_pass)() = nullptr;
    void (*particles_update)() = nullptr;
    void (*draw_room)() = nullptr;
    void (*usage_report)() = nullptr;

    // The collision structures follow instances (Part of the collision pass).
    void (*collision_add)(CInstance* instance) = nullptr;
    void (*collision_remove)(CInstance* instance) = nullptr;
    void (*collision_mark_dirty)(CInstance* instance) = nullptr;
    void (*collision_move)(CInstance* instance) = nullptr;  // the box changed
    // Many instances about to leave the running room at once: the tree goes
    // before they are removed and is built anew from the rest after.
    void (*collision_drop_tree)() = nullptr;
    void (*collision_build_tree)() = nullptr;

    // Physics: a room's world steps (answer: it stepped); an instance's body
    // is built or removed.
    bool (*physics_step)(RunRoom* room, double rate, bool any_path) = nullptr;
    void (*physics_create_fixture)(CInstance* instance, RunRoom* room) = nullptr;
    void (*physics_destroy_body)(CInstance* instance) = nullptr;
    void (*skeleton_free)(CInstance* instance) = nullptr;  // its posed skeleton
    // The posed skeleton of `from` copied to `to`, replacing its own (an
    // instance copied, or carried into another room).
    void (*skeleton_copy)(CInstance* to, const CInstance* from) = nullptr;
    // A room's world: made for a room record with physics (scale in metres
    // per pixel, sub-steps per second, gravity), copied with a room, and
    // destroyed with the room (the pointer cleared).
    CPhysicsWorld* (*physics_world_make)(float scale, int32_t update_speed, float gravity_x, float gravity_y) = nullptr;
    CPhysicsWorld* (*physics_world_copy)(const CPhysicsWorld* source) = nullptr;
    void (*physics_world_destroy)(RunRoom* room) = nullptr;

    // Game start: the draw colour (second-generation data), the cursor and
    // texture interpolation from the options and the header.
    void (*start_game_draw_state)() = nullptr;
    // Game end: sounds stop; cursor, text-drawing and GPU states back to defaults.
    void (*stop_all_sounds)() = nullptr;
    void (*reset_draw_state)() = nullptr;
    // Extensions' initialisation and finalisation: false stops what follows.
    bool (*extensions_init)() = nullptr;
    bool (*extensions_final)() = nullptr;
    // Rooms without a running room clear the effects; at room end the
    // particle systems leave and the virtual buttons are cleared.
    void (*room_effects_clear)() = nullptr;
    void (*room_end_cleanup)() = nullptr;

    // Start-up and shutdown steps of the subsystems above the runner.
    void (*init_subsystems)() = nullptr;   // Runner_InitSubsystems, after the run state
    bool (*init_graphics)() = nullptr;     // window and device at the header's size; false stops the start-up
    bool (*io_start)() = nullptr;          // "IO Init"; false ends the start
    void (*process_messages)() = nullptr;  // the window's message pump
    bool (*prepare_sound)() = nullptr;     // PrepareGame's sound step; false fails the preparation
    bool (*extension_prepare)() = nullptr;  // PrepareGame's first step; false fails the preparation
    bool (*timeline_prepare)() = nullptr;   // PrepareGame's time-line step; false fails the preparation
    void (*splash)() = nullptr;             // "Splash!": the splash frames, when there is a splash
    void (*startup_frame)() = nullptr;      // "Start Frame": the device's scene opened once at start-up
    void (*particle_textures)() = nullptr;  // "Part Create Textures": the particle shapes' textures
    // A file name without a folder as its path in the save area ("" when refused).
    std::string (*save_area_path)(const char* name) = nullptr;
    void (*io_end)() = nullptr;            // Runner_Shutdown
    // Runner_FreeAll's steps above the runner, in its order: gestures and
    // every ds structure; the achievements' cache, network, Steam and the
    // highscores; particles, sprites, vertex formats, the frame-rate
    // summary, backgrounds and every texture; fonts and text drawing; open
    // files; at the end sound, graphics, window and buffers.
    void (*free_data_structures)() = nullptr;
    void (*end_services)() = nullptr;
    void (*free_graphics_assets)() = nullptr;
    void (*free_fonts)() = nullptr;
    void (*close_files)() = nullptr;
    void (*free_subsystems)() = nullptr;
    void (*before_frame)() = nullptr;      // before every frame of the entry loop (the pointer slots' copy)
    // The error report's dialog (null: errors go to the console only).
    DialogAnswer (*error_dialog)(const char* text, bool can_continue) = nullptr;
};

RunnerHooks& Runner_Hooks();
void Runner_ResetHooks();
