/*
 * Checks at run time that the program's seams, the function pointers one module fills in for
 * another, have been installed. A field list for each audited struct is expanded twice: once at
 * compile time to compare the number of entries with the struct's size, and once in AuditStructs
 * to record whether each pointer is set. AuditSetters adds the seams that are reached through
 * single setters. Seam_Audit joins both into one list of names and states, and Seam_Problems holds
 * that list against the allow-list and the names that may stay null. The audit only reads the live
 * services, so its answer depends on which installers have run before it.
 */
#include "main/seam_audit.h"

#include <iterator>

#include "audio/audio_services.h"
#include "draw/sprites/web_image.h"
#include "runner/builtins/actions.h"
#include "audio/mixer/audio_debug.h"
#include "audio/mixer/ogg_audio.h"
#include "audio/mixer/sound_hardware.h"
#include "core/system/code_stop.h"
#include "core/streams/byte_stream.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/values/number_convert.h"
#include "core/values/rvalue.h"
#include "core/system/timing.h"
#include "core/values/value_text.h"
#include "data/buffer.h"
#include "data/buffer_group.h"
#include "data/file_system.h"
#include "draw/gui/gui_space.h"
#include "draw/particles/particle_system.h"
#include "gfx/frame/debug_overlay.h"
#include "gfx/frame/display.h"
#include "gfx/textures/surface.h"
#include "gfx/textures/texture_draw.h"
#include "gfx/frame/window_map.h"
#include "input/gamepad.h"
#include "input/gamepad_mapping.h"
#include "input/gesture.h"
#include "input/input_events.h"
#include "input/input_state.h"
#include "input/interaction_services.h"
#include "room/scene/room_switch.h"
#include "data/ds/ds_tables.h"
#include "lang/runtime/entry_points.h"
#include "net/server.h"
#include "lang/gc/gc.h"
#include "lang/objects/interpreter_seam.h"
#include "lang/library/json_object.h"
#include "room/scene/layer_draw.h"
#include "lang/objects/script_object.h"
#include "runner/base/async_requests.h"
#include "runner/loop/collector_roots.h"
#include "runner/base/command_line.h"
#include "runner/events/commands.h"
#include "runner/loading/game_data.h"
#include "runner/motion/motion_grid.h"
#include "runner/paths/path.h"
#include "runner/instances/run_room.h"
#include "runner/base/runner_hooks.h"
#include "runner/builtins/saved_game.h"
#include "runner/instances/sprite_seam.h"
#include "script/vm/vm_breakpoints.h"
#include "runner/variables/variables_runner.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"
#include "script/code/script_host.h"
#include "script/code/script_object.h"
#include "script/vm/vm.h"
#include "script/vm/vm_runtime.h"

namespace {

// A seam struct is a list of function pointers and nothing else: its size
// counts them, so a new field without an entry below stops the build.
#define SEAM_FIELD(field) +1
// Expands to a whole statement, so the lists need no separators. It relies on three names at the
// place of use: out, prefix and seams. With prefix "GestureServices::", X(dpi) appends the name
// "GestureServices::dpi" and whether seams.dpi is non-null.
#define SEAM_STATE(field) out.push_back({prefix + #field, seams.field != nullptr});

// List each field exactly once. The size check compares only the number of entries, so a name
// listed twice would make up for one left out. A misspelt name fails later, where AuditStructs
// reads seams.field. The order here is the order of the report and need not follow the struct.
#define SEAM_FIELDS_RUNNER_HOOKS(X) \
    X(sound_tick) X(display_countdown) X(gpu_reset) X(process_pending_load) X(start_frame) X(end_frame) \
    X(draw_virtual_buttons) X(debug_poll) X(debug_init) X(window_active) X(presents_pace) X(io_update) X(io_clear) X(platform_update) \
    X(dispatch_keyboard) X(handle_joystick) X(handle_mouse) X(network_update) X(steam_update) \
    X(post_gamepads_discovered) X(async_pollers) X(handle_timelines) X(collision_pass) X(particles_update) \
    X(draw_room) X(usage_report) X(collision_add) X(collision_remove) X(collision_mark_dirty) X(collision_move) \
    X(collision_drop_tree) X(collision_build_tree) \
    X(physics_step) X(physics_create_fixture) X(physics_destroy_body) X(skeleton_free) X(skeleton_copy) X(physics_world_make) \
    X(physics_world_copy) X(physics_world_destroy) X(start_game_draw_state) \
    X(stop_all_sounds) X(reset_draw_state) X(extensions_init) X(extensions_final) X(room_effects_clear) \
    X(room_end_cleanup) X(init_subsystems) X(init_graphics) X(io_start) X(process_messages) X(prepare_sound) \
    X(io_end) X(free_data_structures) X(end_services) X(free_graphics_assets) X(free_fonts) X(close_files) \
    X(free_subsystems) X(before_frame) X(error_dialog) X(extension_prepare) \
    X(timeline_prepare) X(splash) X(startup_frame) X(particle_textures) X(save_area_path)
// The leading 0 turns the run of +1 terms into a sum, and the parentheses keep the multiplication
// from taking only its first term. A field added to the struct makes the left side one pointer
// larger and the build stops until the list names it too.
static_assert(sizeof(RunnerHooks) == sizeof(void (*)()) * (0 SEAM_FIELDS_RUNNER_HOOKS(SEAM_FIELD)),
              "a RunnerHooks field without an audit entry");

// To add a room service, add the field to the struct and its name here in the same change; either
// one alone breaks the size check below.
#define SEAM_FIELDS_ROOM_SERVICES(X) \
    X(init) X(prepare) X(free_all) X(exists) X(first) X(last) X(previous) X(next) X(name) X(count) X(start_room) \
    X(end_room) X(begin_states) X(free_states) X(update_layers) X(instance_added) X(instance_removed) \
    X(instance_activation) X(scroll_backgrounds) X(view_camera_corners)
// Twenty entries make twenty pointers, 160 bytes where a pointer takes eight. The type void (*)()
// merely stands in for the size of a function pointer; the fields' real signatures do not matter
// here.
static_assert(sizeof(RoomServices) == sizeof(void (*)()) * (0 SEAM_FIELDS_ROOM_SERVICES(SEAM_FIELD)),
              "a RoomServices field without an audit entry");

// Holds only the plain pointers of ScriptHost. The findAsset array and instanceDestroyedAt do not
// fit the X(field) form, so the size check adds them by hand and AuditStructs reports them with
// code of its own.
#define SEAM_FIELDS_SCRIPT_HOST(X) \
    X(messageBox) X(roomFirst) X(roomNext) X(objectFirst) X(objectNext) X(objectName) X(objectParent) \
    X(objectChangeQueue) X(activationQueue) X(findInstance) X(instanceObjectIndex) X(instanceDestroyed) \
    X(instanceDeactivated) X(optionConstantCount) X(optionConstantName) X(registerPlatformConstants) \
    X(runningCodeName) X(scriptOwnerName)
// The last field is the offset of the destroyed flag, audited below.
static_assert(sizeof(ScriptHost) ==
                  sizeof(void (*)()) * (0 SEAM_FIELDS_SCRIPT_HOST(SEAM_FIELD) + int(AssetKind::Count) + 1),
              "a ScriptHost field without an audit entry");

// Install_ServicesAtInit fills leaveFullscreen, clearInput, debuggerConnected, debuggerHold and
// writeOpenFiles on a copy of the current services and stores it back, so the fields set before it
// survive. interpreterPosition is on the allow-list and is expected to be null.
#define SEAM_FIELDS_ERROR_SERVICES(X) \
    X(eventName) X(objectName) X(timeLineName) X(leaveFullscreen) X(clearInput) X(pumpMessages) X(stopGame) \
    X(endGame) X(debuggerConnected) X(debuggerHold) X(showDialog) X(interpreterPosition) X(writeOpenFiles)
static_assert(sizeof(ErrorServices) == sizeof(void (*)()) * (0 SEAM_FIELDS_ERROR_SERVICES(SEAM_FIELD)),
              "a ErrorServices field without an audit entry");

// Install_Gestures fills all six, so a missing one here points to that function not having run.
#define SEAM_FIELDS_GESTURE_SERVICES(X) \
    X(dpi) X(view_at_point) X(window_to_room) X(create_map) X(map_add_real) X(destroy_map)
// Worked through: the list becomes 0 +1 +1 +1 +1 +1 +1, which is 6, and the struct must be exactly
// six pointers long, 48 bytes where a pointer takes eight.
static_assert(sizeof(GestureServices) == sizeof(void (*)()) * (0 SEAM_FIELDS_GESTURE_SERVICES(SEAM_FIELD)),
              "a GestureServices field without an audit entry");

// Install_Window fills the first three. It leaves gestures alone, so that one has to come from
// another installer before the audit is clear of this struct.
#define SEAM_FIELDS_INPUT_EVENT_HOOKS(X) \
    X(window_visible) X(mouse_room_position) X(instance_contains_point) X(gestures)
static_assert(sizeof(InputEventHooks) == sizeof(void (*)()) * (0 SEAM_FIELDS_INPUT_EVENT_HOOKS(SEAM_FIELD)),
              "a InputEventHooks field without an audit entry");

// Install_WindowAfterGraphics hands over all four at once in a new struct. An audit is therefore
// meant to be read after the graphics start, not straight after Install_Window.
#define SEAM_FIELDS_WINDOW_MAP_SERVICES(X) \
    X(current_room) X(room_view_visible) X(camera_matrix) X(mouse_position)
static_assert(sizeof(WindowMapServices) == sizeof(void (*)()) * (0 SEAM_FIELDS_WINDOW_MAP_SERVICES(SEAM_FIELD)),
              "a WindowMapServices field without an audit entry");

// Also filled by Install_WindowAfterGraphics, but in place through the reference that
// Surface_Hooks returns.
#define SEAM_FIELDS_SURFACE_ROOM_HOOKS(X) \
    X(drawing_gui) X(set_gui_projection) X(set_default_view)
static_assert(sizeof(SurfaceRoomHooks) == sizeof(void (*)()) * (0 SEAM_FIELDS_SURFACE_ROOM_HOOKS(SEAM_FIELD)),
              "a SurfaceRoomHooks field without an audit entry");

// A list of one entry still gets its size check, so a second hook cannot be added to the struct
// unnoticed.
#define SEAM_FIELDS_LAYER_PARTICLE_HOOKS(X) X(draw_system)
static_assert(sizeof(LayerParticleHooks) == sizeof(void (*)()) * (0 SEAM_FIELDS_LAYER_PARTICLE_HOOKS(SEAM_FIELD)),
              "a LayerParticleHooks field without an audit entry");

#define SEAM_FIELDS_PARTICLE_LAYER_SERVICES(X) \
    X(find_layer) X(target_layer) X(add_to_layer) X(add_at_depth) X(remove_element)
static_assert(sizeof(ParticleLayerServices) ==
                  sizeof(void (*)()) * (0 SEAM_FIELDS_PARTICLE_LAYER_SERVICES(SEAM_FIELD)),
              "a ParticleLayerServices field without an audit entry");

// Install_Services sets set_debug_overlay alone of these; the others need their own installer.
#define SEAM_FIELDS_AUDIO_SERVICES(X) \
    X(read_bundle_file) X(bundle_file_exists) X(resolve_bundle_path) X(save_file_exists) X(resolve_save_path) \
    X(buffer_data) X(buffer_hold) X(buffer_release) X(create_buffer) X(set_buffer_used) X(create_map) X(post_event) \
    X(set_debug_overlay) X(room_speed)
static_assert(sizeof(AudioServices) == sizeof(void (*)()) * (0 SEAM_FIELDS_AUDIO_SERVICES(SEAM_FIELD)),
              "a AudioServices field without an audit entry");

// Install_Services starts from a copy of the current hooks and changes the four surface fields, so
// it keeps whatever vertex_buffer and vertex_size held. Install_ResetServices stores a fresh
// struct instead, which replaces all six.
#define SEAM_FIELDS_BUFFER_GRAPHICS_HOOKS(X) \
    X(surface_exists) X(surface_size) X(surface_read) X(surface_write) X(vertex_buffer) X(vertex_size)
static_assert(sizeof(BufferGraphicsHooks) == sizeof(void (*)()) * (0 SEAM_FIELDS_BUFFER_GRAPHICS_HOOKS(SEAM_FIELD)),
              "a BufferGraphicsHooks field without an audit entry");

#define SEAM_FIELDS_GAMEPAD_HOOKS(X) \
    X(post_system_event) X(poll) X(scan) X(backend_end) X(supported)
static_assert(sizeof(GamepadHooks) == sizeof(void (*)()) * (0 SEAM_FIELDS_GAMEPAD_HOOKS(SEAM_FIELD)),
              "a GamepadHooks field without an audit entry");

// client_size comes from Install_Window, which assigns it directly on IO_Platform().
#define SEAM_FIELDS_INPUT_PLATFORM(X) \
    X(shift_down) X(cursor_position) X(pump_messages) X(sleep_ms) X(client_size)
static_assert(sizeof(InputPlatform) == sizeof(void (*)()) * (0 SEAM_FIELDS_INPUT_PLATFORM(SEAM_FIELD)),
              "a InputPlatform field without an audit entry");

#define SEAM_FIELDS_INPUT_UPDATE_HOOKS(X) \
    X(poll_gamepads) X(virtual_buttons) X(gamepads_end)
static_assert(sizeof(InputUpdateHooks) == sizeof(void (*)()) * (0 SEAM_FIELDS_INPUT_UPDATE_HOOKS(SEAM_FIELD)),
              "a InputUpdateHooks field without an audit entry");

// Fifteen entries filled in two steps: InstallDialogs sets the nine from show_message to
// save_file, and Install_InteractionServices then sets the six score fields.
#define SEAM_FIELDS_INTERACTION_SERVICES(X) \
    X(show_message) X(show_question) X(get_string) X(request_message) X(request_question) X(request_input) \
    X(request_login) X(open_file) X(save_file) X(score_reset) X(score_add) X(score_value) X(score_name) \
    X(score_draw) X(current_score)
static_assert(sizeof(InteractionServices) == sizeof(void (*)()) * (0 SEAM_FIELDS_INTERACTION_SERVICES(SEAM_FIELD)),
              "a InteractionServices field without an audit entry");

#define SEAM_FIELDS_ASYNC_MAP_SERVICES(X) \
    X(progress_map) X(destroy_map) X(create_map) X(free_buffer)
static_assert(sizeof(AsyncMapServices) == sizeof(void (*)()) * (0 SEAM_FIELDS_ASYNC_MAP_SERVICES(SEAM_FIELD)),
              "a AsyncMapServices field without an audit entry");

#define SEAM_FIELDS_COMMAND_LAYER_SERVICES(X) \
    X(get_by_id) X(get_by_name) X(add_instance)
static_assert(sizeof(CommandLayerServices) == sizeof(void (*)()) * (0 SEAM_FIELDS_COMMAND_LAYER_SERVICES(SEAM_FIELD)),
              "a CommandLayerServices field without an audit entry");

// get_game_data is also named in kDefinedWhenNull, so Seam_Problems passes over it whether it is
// set or not. choose_game_file is set by InstallDialogs together with the dialogs.
#define SEAM_FIELDS_GAME_DATA_HOOKS(X) \
    X(get_game_data) X(init_builtins) X(vari_load) X(before_chunks) X(after_chunks) X(read_options) \
    X(choose_game_file) X(end_readers) X(platform_hook)
static_assert(sizeof(GameDataHooks) == sizeof(void (*)()) * (0 SEAM_FIELDS_GAME_DATA_HOOKS(SEAM_FIELD)),
              "a GameDataHooks field without an audit entry");

#define SEAM_FIELDS_GRID_SERVICES(X) \
    X(fill_rectangle) X(ds_grid_size) X(ds_grid_set)
static_assert(sizeof(GridServices) == sizeof(void (*)()) * (0 SEAM_FIELDS_GRID_SERVICES(SEAM_FIELD)),
              "a GridServices field without an audit entry");

#define SEAM_FIELDS_PATH_DRAWING(X) \
    X(begin_line_strip) X(vertex) X(end)
static_assert(sizeof(PathDrawing) == sizeof(void (*)()) * (0 SEAM_FIELDS_PATH_DRAWING(SEAM_FIELD)),
              "a PathDrawing field without an audit entry");

#define SEAM_FIELDS_SAVED_GAME_SERVICES(X) \
    X(save_to_file) X(save_to_buffer) X(load_from_file) X(load_from_buffer)
static_assert(sizeof(SavedGameServices) == sizeof(void (*)()) * (0 SEAM_FIELDS_SAVED_GAME_SERVICES(SEAM_FIELD)),
              "a SavedGameServices field without an audit entry");

// Filled from more than one family: mouse_x and mouse_y by Install_Window, display_aa and fps_real
// by Install_Services. Both write through the shared reference, so the order in which they run
// does not matter to these fields.
#define SEAM_FIELDS_RUNNER_VARIABLE_SERVICES(X) \
    X(mouse_x) X(mouse_y) X(application_surface) X(display_aa) X(fps_real) X(view_current) X(background_width) \
    X(background_height) X(current_date) \
    X(layer_is_static) X(depth_changed) X(set_layer) X(physics_get) X(physics_set)
static_assert(sizeof(RunnerVariableServices) ==
                  sizeof(void (*)()) * (0 SEAM_FIELDS_RUNNER_VARIABLE_SERVICES(SEAM_FIELD)),
              "a RunnerVariableServices field without an audit entry");

// Install_Services fills all six before it calls DebugOverlay_Init.
#define SEAM_FIELDS_DEBUG_OVERLAY_HOOKS(X) \
    X(get_flags) X(set_flags) X(pointer) X(game_info) X(object_marker) X(audio_display)
static_assert(sizeof(DebugOverlayHooks) == sizeof(void (*)()) * (0 SEAM_FIELDS_DEBUG_OVERLAY_HOOKS(SEAM_FIELD)),
              "a DebugOverlayHooks field without an audit entry");

// Seven of these eight are on the allow-list. freeBuffer is not, so it is reported as a problem
// when it is null.
#define SEAM_FIELDS_BYTE_CODE_SERVICES(X) \
    X(entryCount) X(build) X(hasCode) X(execute) X(holdBegin) X(holdRun) X(holdEnd) X(freeBuffer)
static_assert(sizeof(ByteCodeServices) == sizeof(void (*)()) * (0 SEAM_FIELDS_BYTE_CODE_SERVICES(SEAM_FIELD)),
              "a ByteCodeServices field without an audit entry");

#define SEAM_FIELDS_SCRIPT_OBJECT_HOOKS(X) \
    X(pushContainer) X(popContainer) X(newBuiltinRef) X(isAccessorPair) X(callGetter) X(callSetter) \
    X(enclosingArgument)
static_assert(sizeof(ScriptObjectHooks) == sizeof(void (*)()) * (0 SEAM_FIELDS_SCRIPT_OBJECT_HOOKS(SEAM_FIELD)),
              "a ScriptObjectHooks field without an audit entry");

#define SEAM_FIELDS_OGG_ENGINE_HOOKS(X) \
    X(source_count) X(voice_source) X(voice_count) X(voice_is_streamed) X(release_voice) X(stream_count) \
    X(stream_to_destroy) X(destroy_stream) X(find_in_bundle)
static_assert(sizeof(OggEngineHooks) == sizeof(void (*)()) * (0 SEAM_FIELDS_OGG_ENGINE_HOOKS(SEAM_FIELD)),
              "a OggEngineHooks field without an audit entry");

// Install_Services stores both readers at once, and Install_ResetServices puts an empty struct in
// their place.
#define SEAM_FIELDS_STREAM_FILE_SOURCE(X) \
    X(readSaveFile) X(readBundleFile)
static_assert(sizeof(StreamFileSource) == sizeof(void (*)()) * (0 SEAM_FIELDS_STREAM_FILE_SOURCE(SEAM_FIELD)),
              "a StreamFileSource field without an audit entry");

// The macro's name never reaches the report. The names there start with the prefix text given in
// AuditStructs, here "JSConversionHooks::".
#define SEAM_FIELDS_J_S_CONVERSION_HOOKS(X) \
    X(toPrimitive) X(throwTypeError)
static_assert(sizeof(JSConversionHooks) == sizeof(void (*)()) * (0 SEAM_FIELDS_J_S_CONVERSION_HOOKS(SEAM_FIELD)),
              "a JSConversionHooks field without an audit entry");

#define SEAM_FIELDS_ACTION_SERVICES(X) \
    X(show_message) X(show_question) X(highscore_draw) X(highscore_clear) X(mouse_check) X(new_audio) \
    X(audio_play) X(audio_stop) X(audio_playing) X(legacy_play) X(legacy_stop) X(legacy_playing) \
    X(legacy_exists) X(legacy_replace) X(cd_play) X(cd_stop) X(cd_pause) X(cd_resume) X(cd_present) \
    X(cd_playing) X(set_cursor) X(fullscreen) X(snapshot) X(open_webpage) X(file_exists) X(sprite_exists) \
    X(replace_sprite) X(background_exists) X(replace_background)
static_assert(sizeof(ActionServices) == sizeof(void (*)()) * (0 SEAM_FIELDS_ACTION_SERVICES(SEAM_FIELD)),
              "a ActionServices field without an audit entry");

#define SEAM_FIELDS_VALUE_TEXT_HOOKS(X) \
    X(visitMark) X(callToString)
static_assert(sizeof(ValueTextHooks) == sizeof(void (*)()) * (0 SEAM_FIELDS_VALUE_TEXT_HOOKS(SEAM_FIELD)),
              "a ValueTextHooks field without an audit entry");

#define SEAM_FIELDS_NET_DEBUGGER_HOOKS(X) \
    X(clear_breakpoints) X(set_paused) X(set_connected) X(destroy_ping_socket) X(process_packet)
static_assert(sizeof(NetDebuggerHooks) == sizeof(void (*)()) * (0 SEAM_FIELDS_NET_DEBUGGER_HOOKS(SEAM_FIELD)),
              "a NetDebuggerHooks field without an audit entry");

// VMHooks is a different struct from this one and has no field list; its callExtension is asked
// for in AuditSetters.
#define SEAM_FIELDS_VM_BREAK_HOOKS(X) X(evaluateCondition) X(connected) X(waitWhilePaused) X(poll)
static_assert(sizeof(VMBreakHooks) == sizeof(void (*)()) * (0 SEAM_FIELDS_VM_BREAK_HOOKS(SEAM_FIELD)),
              "a VMBreakHooks field without an audit entry");

// Each struct gets a block of its own, so that the name seams, which SEAM_STATE needs, can be
// declared anew with another type. A new struct needs three things: a field list, its size check
// and a block here. Without the block the size check still passes, but nothing about the struct is
// reported.
void AuditStructs(std::vector<SeamState>& out)
{
    // Shared by the blocks, so each must assign it before expanding its list; otherwise its fields
    // would be reported under the previous struct's name.
    std::string prefix;
    {
        // Install_Window and Install_Services each fill some of these through the same reference,
        // so this block shows the joint result of several installers.
        const RunnerHooks& seams = Runner_Hooks();
        // Together with the field name this is the key that kAllowList and kDefinedWhenNull are
        // matched against, letter for letter. Changing the text here means changing it there too.
        prefix = "RunnerHooks::";
        SEAM_FIELDS_RUNNER_HOOKS(SEAM_STATE)
    }
    {
        const RoomServices& seams = Run_RoomServices();
        prefix = "RoomServices::";
        SEAM_FIELDS_ROOM_SERVICES(SEAM_STATE)
    }
    {
        // ScriptHost is reported in three parts: the listed pointers, one entry for each asset
        // kind, and the offset.
        const ScriptHost& seams = Script_Host();
        prefix = "ScriptHost::";
        SEAM_FIELDS_SCRIPT_HOST(SEAM_STATE)
        static const char* const kKinds[] = {"Sprite", "LegacySound", "Object", "Sound", "Background", "Path",
                                             "Font", "TimeLine", "Script", "Room", "Shader"};
        // Stops the build when a kind is added without a name. It compares only the counts: the
        // names must also stand in the order of AssetKind, because the loop below uses one index
        // for both arrays.
        static_assert(std::size(kKinds) == size_t(AssetKind::Count));
        // Index 0 gives "ScriptHost::findAsset[Sprite]". Install_ServicesAtInit fills eight of the
        // eleven finders on a copy of the current host; Object, Path and TimeLine keep what that
        // host already had.
        for (size_t k = 0; k < std::size(kKinds); ++k)
            out.push_back({prefix + "findAsset[" + kKinds[k] + "]", seams.findAsset[k] != nullptr});
        // This is an offset and not a pointer, so 0 is a valid value and counts as set; only a
        // negative one means that nobody has given it.
        out.push_back({prefix + "instanceDestroyedAt", seams.instanceDestroyedAt >= 0});
    }
    {
        const ErrorServices& seams = Error_GetServices();
        prefix = "ErrorServices::";
        SEAM_FIELDS_ERROR_SERVICES(SEAM_STATE)
    }
    {
        const GestureServices& seams = Gesture_Services();
        prefix = "GestureServices::";
        SEAM_FIELDS_GESTURE_SERVICES(SEAM_STATE)
    }
    {
        const InputEventHooks& seams = IO_EventHooks();
        prefix = "InputEventHooks::";
        SEAM_FIELDS_INPUT_EVENT_HOOKS(SEAM_STATE)
    }
    {
        // Read through the getter that pairs with WindowMap_SetServices, so this is what was last
        // stored there.
        const WindowMapServices& seams = WindowMap_GetServices();
        prefix = "WindowMapServices::";
        SEAM_FIELDS_WINDOW_MAP_SERVICES(SEAM_STATE)
    }
    {
        const SurfaceRoomHooks& seams = Surface_Hooks();
        prefix = "SurfaceRoomHooks::";
        SEAM_FIELDS_SURFACE_ROOM_HOOKS(SEAM_STATE)
    }
    {
        const LayerParticleHooks& seams = Layer_ParticleHooks();
        prefix = "LayerParticleHooks::";
        SEAM_FIELDS_LAYER_PARTICLE_HOOKS(SEAM_STATE)
    }
    {
        const ActionServices& seams = Action_Services();
        prefix = "ActionServices::";
        SEAM_FIELDS_ACTION_SERVICES(SEAM_STATE)
    }
    {
        const ParticleLayerServices& seams = Particle_LayerServices();
        prefix = "ParticleLayerServices::";
        SEAM_FIELDS_PARTICLE_LAYER_SERVICES(SEAM_STATE)
    }
    {
        const AudioServices& seams = Audio_Services();
        prefix = "AudioServices::";
        SEAM_FIELDS_AUDIO_SERVICES(SEAM_STATE)
    }
    {
        // After Install_ResetServices this reads the empty struct stored there, so the time of the
        // audit matters for these entries.
        const BufferGraphicsHooks& seams = Buffer_GraphicsHooks();
        prefix = "BufferGraphicsHooks::";
        SEAM_FIELDS_BUFFER_GRAPHICS_HOOKS(SEAM_STATE)
    }
    {
        const GamepadHooks& seams = Gamepad_Hooks();
        prefix = "GamepadHooks::";
        SEAM_FIELDS_GAMEPAD_HOOKS(SEAM_STATE)
    }
    {
        const InputPlatform& seams = IO_Platform();
        prefix = "InputPlatform::";
        SEAM_FIELDS_INPUT_PLATFORM(SEAM_STATE)
    }
    {
        const InputUpdateHooks& seams = IO_UpdateHooks();
        prefix = "InputUpdateHooks::";
        SEAM_FIELDS_INPUT_UPDATE_HOOKS(SEAM_STATE)
    }
    {
        const InteractionServices& seams = Interaction_Services();
        prefix = "InteractionServices::";
        SEAM_FIELDS_INTERACTION_SERVICES(SEAM_STATE)
    }
    {
        const AsyncMapServices& seams = Async_MapServices();
        prefix = "AsyncMapServices::";
        SEAM_FIELDS_ASYNC_MAP_SERVICES(SEAM_STATE)
    }
    {
        const CommandLayerServices& seams = Command_LayerServices();
        prefix = "CommandLayerServices::";
        SEAM_FIELDS_COMMAND_LAYER_SERVICES(SEAM_STATE)
    }
    {
        // get_game_data is recorded here like any other field; the exception for it is made later,
        // in Seam_Problems.
        const GameDataHooks& seams = GameData_Hooks();
        prefix = "GameDataHooks::";
        SEAM_FIELDS_GAME_DATA_HOOKS(SEAM_STATE)
    }
    {
        const GridServices& seams = Grid_GetServices();
        prefix = "GridServices::";
        SEAM_FIELDS_GRID_SERVICES(SEAM_STATE)
    }
    {
        const PathDrawing& seams = Path_GetDrawing();
        prefix = "PathDrawing::";
        SEAM_FIELDS_PATH_DRAWING(SEAM_STATE)
    }
    {
        const SavedGameServices& seams = SavedGame_Services();
        prefix = "SavedGameServices::";
        SEAM_FIELDS_SAVED_GAME_SERVICES(SEAM_STATE)
    }
    {
        const RunnerVariableServices& seams = RunnerVariable_Services();
        prefix = "RunnerVariableServices::";
        SEAM_FIELDS_RUNNER_VARIABLE_SERVICES(SEAM_STATE)
    }
    {
        const DebugOverlayHooks& seams = DebugOverlay_Hooks();
        prefix = "DebugOverlayHooks::";
        SEAM_FIELDS_DEBUG_OVERLAY_HOOKS(SEAM_STATE)
    }
    {
        // The null entries expected here are still recorded as unset. Seam_Problems needs them in
        // the list both to excuse them and to prove that the allow-list names real seams.
        const ByteCodeServices& seams = Code_GetByteCodeServices();
        prefix = "ByteCodeServices::";
        SEAM_FIELDS_BYTE_CODE_SERVICES(SEAM_STATE)
    }
    {
        const ScriptObjectHooks& seams = ScriptObject_Hooks();
        prefix = "ScriptObjectHooks::";
        SEAM_FIELDS_SCRIPT_OBJECT_HOOKS(SEAM_STATE)
    }
    {
        const OggEngineHooks& seams = OggAudio_GetHooks();
        prefix = "OggEngineHooks::";
        SEAM_FIELDS_OGG_ENGINE_HOOKS(SEAM_STATE)
    }
    {
        const StreamFileSource& seams = Stream_GetFileSource();
        prefix = "StreamFileSource::";
        SEAM_FIELDS_STREAM_FILE_SOURCE(SEAM_STATE)
    }
    {
        const JSConversionHooks& seams = JS_GetConversionHooks();
        prefix = "JSConversionHooks::";
        SEAM_FIELDS_J_S_CONVERSION_HOOKS(SEAM_STATE)
    }
    {
        const ValueTextHooks& seams = ValueText_GetHooks();
        prefix = "ValueTextHooks::";
        SEAM_FIELDS_VALUE_TEXT_HOOKS(SEAM_STATE)
    }
    {
        const NetDebuggerHooks& seams = Net_DebuggerHooks();
        prefix = "NetDebuggerHooks::";
        SEAM_FIELDS_NET_DEBUGGER_HOOKS(SEAM_STATE)
    }
    {
        const VMBreakHooks& seams = VM_BreakHooks();
        prefix = "VMBreakHooks::";
        SEAM_FIELDS_VM_BREAK_HOOKS(SEAM_STATE)
    }
}
// Covers seams kept behind a setter, where there is no struct size to count. Nothing at compile
// time ties this table to the setters, so a new one must be added by hand or the audit will not
// know of it.
void AuditSetters(std::vector<SeamState>& out)
{
    // Both start as false, so a flag that the call below does not raise is reported as unset.
    bool init = false, quit = false;
    // Must come before the table, which copies the two flags when it is built.
    SoundHardware_EngineHooksSet(&init, &quit);
    // Where a setter takes a whole struct, one field answers for it: execCode for the interpreter,
    // op for the runtime hooks, print_outlined for the audio debug font. The four collector
    // sources are looked up by function and context together, so the nullptr must match the one
    // that Install_Services registered them with. The names are plain text, and an allow-list
    // entry for one of them has to repeat it exactly.
    const SeamState setters[] = {
        {"Gui_SetMatrixUpdater", Gui_HasMatrixUpdater()},
        {"Display_SetMessageHandler", Display_GetMessageHandler() != nullptr},
        {"Timing_SetMessagePump", Timing_GetMessagePump() != nullptr},
        {"SpriteSeam_SetLookup", SpriteSeam_GetLookup() != nullptr},
        {"GR_Texture_SetCameraIs3D", GR_Texture_GetCameraIs3D() != nullptr},
        {"BufferGroup_SetPoster", BufferGroup_GetPoster() != nullptr},
        {"GamepadMapping_SetListener", GamepadMapping_GetListener() != nullptr},
        {"MemoryManager_SetOutOfMemoryNotice", MemoryManager_HasOutOfMemoryNotice()},
        {"Code_SetWindowLook", Code_HasWindowLook()},
        {"RValue_SetIsMethodHook", RValue_GetIsMethodHook() != nullptr},
        {"ScriptObjects_SetRegexFree", ScriptObjects_HasRegexFree()},
        {"File_SetMessagePump", File_HasMessagePump()},
        {"OptionsIni_SetOpener", OptionsIni_GetOpener() != nullptr},
        {"GamepadMapping_SetFileReader", GamepadMapping_GetFileReader() != nullptr},
        {"JS_SetTryStackSource", JS_GetTryStackSource() != nullptr},
        {"JS_SetJsonWriteValue", JS_GetJsonWriteValue() != nullptr},
        {"JS_SetInterpreter", JS_Interpreter().execCode != nullptr},
        {"JS_SetArgumentsObjectMaker", JS_ArgumentsObjectMaker() != nullptr},
        {"VM_SetRuntimeHooks", VM_RuntimeHooks().op != nullptr},
        {"VMHooks::callExtension", VM_Hooks().callExtension != nullptr},
        {"Builtin_SetExtensionFinder", Builtin_GetExtensionFinder() != nullptr},
        {"Builtin_SetExtensionCaller", Builtin_GetExtensionCaller() != nullptr},
        {"GC_AddRootSource(Run_MarkCollectorRoots)", GC_HasRootSource(Run_MarkCollectorRoots, nullptr)},
        {"GC_AddRootSource(Room_MarkSavedStates)", GC_HasRootSource(Room_MarkSavedStates, nullptr)},
        {"GC_AddRootSource(Room_MarkPlaceholders)", GC_HasRootSource(Room_MarkPlaceholders, nullptr)},
        {"GC_AddRootSource(DS_MarkCollectorRoots)", GC_HasRootSource(DS_MarkCollectorRoots, nullptr)},
        {"SoundHardware_SetEngineHooks(audio_init)", init},
        {"SoundHardware_SetEngineHooks(audio_quit)", quit},
        {"SoundHardwareHooks::fade_steps", SoundHardware_GetHooks().fade_steps != nullptr},
        {"SoundHardwareHooks::music_path", SoundHardware_GetHooks().music_path != nullptr},
        {"AudioDebug_SetFont", AudioDebug_GetFont().print_outlined != nullptr},
        {"WebImage_SetFetcher", WebImage_GetFetcher() != nullptr},
    };
    // Appended after the struct fields, so the entries AuditStructs made stay in front.
    out.insert(out.end(), std::begin(setters), std::end(setters));
}

// Unset today, each with the issue that installs it.
const SeamAllowance kAllowList[] = {
    // Byte code: the interpreter's code table and the compiled variables.
    {"ByteCodeServices::entryCount", 36},
    {"ByteCodeServices::build", 36},
    {"ByteCodeServices::hasCode", 36},
    {"ByteCodeServices::execute", 37},
    {"ByteCodeServices::holdBegin", 37},
    {"ByteCodeServices::holdRun", 37},
    {"ByteCodeServices::holdEnd", 37},
    // The interpreter's object-runtime seams.
    {"ScriptHost::runningCodeName", 43},
    {"ScriptHost::scriptOwnerName", 43},
    {"ErrorServices::interpreterPosition", 43},
};

// Seams whose null is the product's own behaviour, set or not.
const char* const kDefinedWhenNull[] = {
    "GameDataHooks::get_game_data",  // null: the runner reads the game file it was given
};

// Comparing a std::string with a const char* compares the characters, not the addresses. The full
// name with its struct prefix is needed: "get_game_data" alone would not match.
bool DefinedWhenNull(const std::string& name)
{
    for (const char* entry : kDefinedWhenNull)
        if (name == entry) return true;
    return false;
}

}  // namespace

// Builds a new list on each call. Nothing is cached, so a seam installed between two calls shows
// as set in the second.
std::vector<SeamState> Seam_Audit()
{
    std::vector<SeamState> out;
    // Both helpers only append to out, so swapping them would change the order of the report and
    // nothing else.
    AuditStructs(out);
    AuditSetters(out);
    return out;
}

// Gives out the static array itself, so the pointer stays valid for the whole run and the caller
// must not free it. count is written without a test and must not be null.
const SeamAllowance* Seam_AllowList(size_t* count)
{
    *count = std::size(kAllowList);
    return kAllowList;
}

// Checks in both directions, so the allow-list cannot go stale: a seam that is unset needs an
// entry, a seam that is set must not have one, and an entry must name a seam that exists. An empty
// result means that all three hold. ByteCodeServices::execute, for example, gives no line while it
// is null and one line as soon as it is installed.
std::vector<std::string> Seam_Problems()
{
    // One snapshot serves both loops below, so they judge the same state.
    const std::vector<SeamState> seams = Seam_Audit();
    std::vector<std::string> problems;
    for (const SeamState& seam : seams) {
        // Comes before the allow-list is consulted, so a name in kDefinedWhenNull gives neither of
        // the two messages below. It does not need an allow-list entry as well.
        if (DefinedWhenNull(seam.name)) continue;
        // Stays null when no entry matches. The loop does not stop at a match, so of two entries
        // with the same name the later would be used; the names in the list are distinct.
        const SeamAllowance* allowed = nullptr;
        for (const SeamAllowance& a : kAllowList)
            if (seam.name == a.name) allowed = &a;
        // Of the four combinations two are silent: set and not listed, and unset but listed. The
        // other two each give one message, and the two tests exclude each other, so a seam adds at
        // most one line here.
        if (!seam.set && allowed == nullptr) problems.push_back(seam.name + " is not set");
        if (seam.set && allowed != nullptr)
            problems.push_back(seam.name + " is set: take it off the allow-list (issue " +
                               std::to_string(allowed->issue) + ")");
    }
    // Catches an entry whose field was renamed or removed, or whose name is misspelt. The loop
    // above cannot see it, because that one starts from the seams and such an entry matches none
    // of them.
    for (const SeamAllowance& a : kAllowList) {
        bool known = false;
        // Once known is true the || keeps it true and skips the remaining comparisons. This looks
        // through the whole audit, including the names the first loop passed over.
        for (const SeamState& seam : seams) known = known || seam.name == a.name;
        // The entry's name is a C string, so it is made a std::string first; adding two string
        // literals with + would not compile.
        if (!known) problems.push_back(std::string(a.name) + " is on the allow-list but is no seam");
    }
    // Unset or wrongly listed seams come first in audit order, then the unknown entries in
    // allow-list order.
    return problems;
}
