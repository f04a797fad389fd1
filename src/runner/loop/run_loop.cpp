#include "runner/loop/run_loop.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/system/debug_capture.h"
#include "core/system/console.h"
#include "core/system/debug_timings.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/profiling/profiler.h"
#include "core/maths/random.h"
#include "core/system/timing.h"
#include "lang/gc/gc.h"
#include "runner/base/async_requests.h"
#include "runner/base/command_line.h"
#include "runner/events/commands.h"
#include "runner/events/events.h"
#include "runner/instances/event_type.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/datafile/game_options.h"
#include "runner/instances/instance.h"
#include "runner/instances/object_lists.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/instances/sprite_seam.h"
#include "runner/instances/walk_trail.h"
#include "script/builtins/builtin_registry.h"
#include "script/code/code.h"

namespace {

constexpr int64_t kSecond = 1000000;

bool SecondGeneration() { return Header_Settings().second_generation; }

// The frame rate to pace to.
double TargetRate()
{
    RunState& run = Run_State();
    if (SecondGeneration()) return GameTimingSource.target_fps > 0.0 ? GameTimingSource.GetFPS() : 60.0;
    if (run.room == nullptr) return 60.0;
    if (run.room->speed < 1) run.room->speed = 1;
    return double(run.room->speed);
}

// After a stage: the queued changes are applied; true ends the step.
bool StageEnds()
{
    UpdateActiveLists();
    return Run_State().room_command != ROOM_COMMAND_NONE;
}

void Call(void (*hook)())
{
    if (hook) hook();
}

const char* ProfiledCodeName(int index)
{
    for (CCode* entry = Code_ListHead(); entry != nullptr; entry = entry->next)
        if (entry->index == index) return entry->name;
    return nullptr;
}

const char* ProfiledBuiltinName(int index)
{
    const char* name = nullptr;
    return Builtin_Get(index, &name, nullptr, nullptr, nullptr) ? name : nullptr;
}

const char* ProfiledGameFile() { return GameData_State().path.c_str(); }

// The -profiledump file (a bare name lands in the save area) and its
// interval in seconds; without one the debugger may enable the profiler.
void StartProfiler()
{
    const RunnerSettings& settings = Runner_Settings();
    std::string path = settings.profile_dump_file;
    if (!path.empty() && path.find('/') == std::string::npos && Runner_Hooks().save_area_path)
        path = Runner_Hooks().save_area_path(path.c_str());
    ProfilerNames names;
    names.code_name = ProfiledCodeName;
    names.builtin_name = ProfiledBuiltinName;
    names.game_file = ProfiledGameFile;
    const bool named = !settings.profile_dump_file.empty() && !path.empty();
    if (!settings.profile_dump_file.empty() && path.empty())
        std::fprintf(stderr, "Cannot write the -profiledump file %s: refused by the save area\n",
                     settings.profile_dump_file.c_str());
    Profiler().Init(named ? path.c_str() : nullptr, settings.profile_dump_frames, Header_Settings().second_generation,
                    names);
    // A fatal runtime error ends the process without the shutdown that
    // writes the dump: it is written on the way out (after a shutdown that
    // wrote it, the profiler is off and nothing is written twice).
    static bool dump_at_exit = false;
    if (named && !dump_at_exit) dump_at_exit = std::atexit([] { Profiler().DumpIfEnabled(); }) == 0;
}

}  // namespace

double Run_Frame()
{
    RunState& run = Run_State();
    RunnerHooks& hooks = Runner_Hooks();
    CProfiler& profiler = Profiler();
    profiler.FrameStart();
    int64_t now = Timing_GetMicroseconds();
    if (now < run.frame_start) run.frame_start = now;

    if (SecondGeneration()) GameTimingSource.Update();
    const double rate = TargetRate();
    run.target_fps = rate;
    int64_t elapsed = now - run.frame_start;
    if (Profiler_Active()) elapsed -= int64_t(profiler.published_overhead);
    // Cut in double: a rate near 0 gives a wait past what 64 bits hold.
    const double wait_us = double(kSecond) / rate - double(elapsed);
    int64_t wait = wait_us >= double(kSecond) ? kSecond : wait_us > 0 ? int64_t(wait_us) : 0;
    if (SecondGeneration() && !(GameTimingSource.target_fps > 0.0)) wait = 0;
    if (run.timing_wait) {
        if (hooks.presents_pace && hooks.presents_pace()) wait = 0;
        ScopedDebugTiming timing(0xFF804040u, "TimingWait");
        ProfileScope marker(STAGE_ROOM_SPEED_SYNC);
        Timing_SleepMicroseconds(wait);
    }
    if (!run.running) {
        profiler.FrameEnd();
        return 60.0;
    }

    run.frame_start = Timing_GetMicroseconds();
    if (run.second_start > run.frame_start) run.second_start = run.frame_start;
    if (run.frame_start / kSecond > run.second_start / kSecond) {
        run.fps = run.frames_counted;
        run.frames_counted = 0;
        run.second_start = run.frame_start;
    }
    ++run.frames_counted;
    {
        ProfileScope marker(STAGE_SOUND_TICK);
        Call(hooks.sound_tick);
    }

    if (!run.paused) {
        Call(hooks.display_countdown);
        {
            ProfileScope marker(STAGE_START_FRAME);
            Call(hooks.start_frame);
        }
        const bool measured = Profiler_Active();
        if (measured) profiler.StepStart();
        DoAStep();
        if (measured && Profiler_Active()) profiler.StepEnd();
        Call(hooks.draw_virtual_buttons);
        if (hooks.end_frame) {
            ProfileScope marker(STAGE_END_FRAME);
            hooks.end_frame(run.room_command < 0 && run.drawing_enabled);
        }
        if (run.game_change_pending) run.room_command = ROOM_COMMAND_STOP;
        const int32_t command = run.room_command;
        if (command == ROOM_COMMAND_STOP || command == ROOM_COMMAND_END) {
            run.running = false;
            return 60.0;
        }
        if (command == ROOM_COMMAND_RESTART) {
            Run_EndGame();
            // What the ended game was fetching is no longer asked for.
            AsyncRequest_EndTransfers();
            Call(hooks.post_gamepads_discovered);
            Run_StartGame();
            CRandom_Seed(RUN_RANDOM_SEED);
        } else if (command != ROOM_COMMAND_NONE) {
            SwitchRoom(command);
        }
    }
    profiler.FrameEnd();
    Call(hooks.debug_poll);
    return TargetRate();
}

namespace {

// Animation End is listed for every object that has or inherits it; with no
// such object the per-instance lookup is skipped.
void AnimationEnd(CInstance* i)
{
    if (Object_EventList(EVENT_OTHER, OTHER_ANIMATION_END).count == 0) return;
    PerformEventOnInstance(i, i, EVENT_OTHER, OTHER_ANIMATION_END);
}

// Without a sprite the image count is 0: the index moves by the speed
// alone, and its wrap by 0 leaves it as it is but counts as an end for any
// number. True when an event ran.
inline bool AdvanceWithoutSprite(CInstance* i, bool end_listed)
{
    i->image_index = float(double(i->image_index) + double(i->image_speed));
    if (!end_listed || std::isnan(i->image_index)) return false;
    AnimationEnd(i);
    return true;
}

[[gnu::noinline]] bool AdvanceSpriteImage(CInstance* i, bool end_listed, bool second)
{
    SpriteInfo sprite;
    if (!SpriteSeam_Get(i->sprite_index, &sprite)) return AdvanceWithoutSprite(i, end_listed);
    double index = i->image_index;
    if (second) {
        if (sprite.playback_speed_type == 1) {
            index += double(i->image_speed) * double(sprite.playback_speed);
        } else {
            double fps = GameTimingSource.GetFPS();
            if (fps != 0.0) index += double(sprite.playback_speed) / fps * double(i->image_speed);
        }
    } else {
        index += double(i->image_speed);
    }
    i->image_index = float(index);
    const int32_t n = sprite.frames;  // the image count of the same sprite
    if (std::trunc(double(i->image_index)) >= double(n)) {
        i->image_index = float(double(i->image_index) - n);
    } else if (i->image_index < 0.0f) {
        i->image_index = float(double(i->image_index) + n);
    } else {
        return false;
    }
    if (!end_listed) return false;
    AnimationEnd(i);
    return true;
}

// Run_AdvanceImage, inlined into the update walk. Without `end_listed`
// (no object had Animation End as the walk began, and the walk runs no
// other event that could add one) the lookup of the list is skipped.
// `second` is SecondGeneration(), which only a game load changes. A
// negative index names no sprite, so the lookup is skipped too. True when
// an event ran.
[[gnu::always_inline]] inline bool AdvanceImage(CInstance* i, bool end_listed, bool second)
{
    if (i->sprite_index < 0) return AdvanceWithoutSprite(i, end_listed);
    return AdvanceSpriteImage(i, end_listed, second);
}

// friction != 0 || gravity != 0, as one test of the two adjacent fields'
// bits less their signs (either zero has none left; a NaN keeps some).
inline bool FrictionOrGravity(const CInstance* i)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr size_t kAt = offsetof(CInstance, friction);
    static_assert(offsetof(CInstance, gravity) == kAt + sizeof(float), "gravity follows friction");
#pragma GCC diagnostic pop
    uint64_t bits;
    std::memcpy(&bits, reinterpret_cast<const unsigned char*>(i) + kAt, sizeof bits);
    return (bits & 0x7FFFFFFF7FFFFFFFull) != 0;
}

}  // namespace

void Run_AdvanceImage(CInstance* i) { AdvanceImage(i, true, SecondGeneration()); }

bool HandleInstanceMovement(bool any_path)
{
    RunState& run = Run_State();
    RunRoom* room = run.room;
    if (room == nullptr) return false;
    ProfileScope marker(STAGE_HANDLE_INSTANCE_MOVEMENT);
    if (room->physics_world != nullptr && Runner_Hooks().physics_step) {
        double rate = SecondGeneration() ? GameTimingSource.GetFPS() : double(room->speed);
        return Runner_Hooks().physics_step(room, rate, any_path);
    }
    const uint64_t stamp = Instance_TakePassStamp();
    InstanceTrailWalk<WALK_FIELDS_AT, WALK_FIELDS_AT> walk(Walk_RoomTrail());
    for (CInstance* i = room->instances.head; i != nullptr;) {
        walk.Visit(i);
        CInstance* next = i->next;
        if (!i->destroyed && !i->deactivated) {
            // Both calls do nothing without friction, gravity or a path.
            bool marked = FrictionOrGravity(i) && i->ApplyFrictionGravity();
            if (i->path_index >= 0) {
                marked = false;  // the path's end event may mark others since
                if (i->FollowPath() && i->creation_stamp <= stamp) {
                    PerformEventOnInstance(i, i, EVENT_OTHER, OTHER_END_OF_PATH);
                    walk.Sync();
                }
            }
            // SetPosition does nothing for the same place; the axes are
            // compared one at a time, a test and a branch each. Marking the
            // box again right after friction or gravity marked it changes
            // nothing, so that mark is left out.
            const float x = i->x, y = i->y;
            const float nx = x + i->hspeed, ny = y + i->vspeed;
            if (nx != x || ny != y) {
                if (marked) {
                    i->x = nx;
                    i->y = ny;
                } else {
                    i->SetPosition(nx, ny);
                }
            }
        }
        i = next;
    }
    walk.End();
    return false;
}

void DoAStep()
{
    RunState& run = Run_State();
    RunnerHooks& hooks = Runner_Hooks();
    const RoomServices& rooms = Run_RoomServices();
    const int64_t now = Timing_GetMicroseconds();
    run.delta_time = now - run.step_start;
    run.step_start = now;

    {
        ScopedDebugTiming timing(0xFF808080u, "Garbage Collector");
        GC_Collect(nullptr);
    }
    Call(hooks.gpu_reset);
    Call(hooks.process_pending_load);
    {
        ScopedDebugTiming timing(0xFF00FF00u, "IO&Vandu");
        Call(hooks.io_update);
        Call(hooks.platform_update);
    }
    if (Options().Flag(option_bit::kFreezeOnFocusLoss) && hooks.window_active && !hooks.window_active()) return;

    bool any_timeline = false, any_path = false;
    {
        // Every early return below ends the bar too.
        ScopedDebugTiming timing(0xFF0000FFu, "Update");
        RunRoom* room = run.room;
        if (room != nullptr) {
            const uint64_t stamp = Instance_TakePassStamp();
            InstanceTrailWalk<WALK_FIELDS_AT, WALK_FIELDS_AT + 64> walk(Walk_RoomTrail());
            const bool end_listed = Object_EventList(EVENT_OTHER, OTHER_ANIMATION_END).count != 0;
            const bool second = SecondGeneration();
            for (CInstance* i = room->instances.head; i != nullptr;) {
                walk.Visit(i);
                CInstance* next = i->next;
                if (!i->destroyed && !i->deactivated && i->creation_stamp <= stamp) {
                    i->xprevious = i->x;
                    i->yprevious = i->y;
                    i->path_positionprevious = i->path_position;
                    if (AdvanceImage(i, end_listed, second)) walk.Sync();
                    any_timeline |= i->timeline_running != 0 && i->timeline_index >= 0;
                    any_path |= i->path_index >= 0;
                }
                i = next;
            }
            walk.End();
            if (rooms.update_layers) rooms.update_layers(room);
        }

        HandleStep(EVENT_STEP_BEGIN);
        if (StageEnds()) return;
        Call(hooks.network_update);
        Call(hooks.steam_update);
        if (StageEnds()) return;
        if (any_timeline) Call(hooks.handle_timelines);
        if (StageEnds()) return;
        HandleAlarm();
        if (StageEnds()) return;
        Call(hooks.dispatch_keyboard);
        if (StageEnds()) return;
        Call(hooks.handle_joystick);
        if (StageEnds()) return;
        {
            ProfileScope marker(STAGE_HANDLE_MOUSE);
            Call(hooks.handle_mouse);
        }
        if (StageEnds()) return;
        HandleStep(EVENT_STEP_NORMAL);
        if (StageEnds()) return;
        const bool physics_stepped = HandleInstanceMovement(any_path);
        if (StageEnds()) return;
        HandleOther();
        if (StageEnds()) return;
        Event_HandleAsync();
        if (StageEnds()) return;
        if (!physics_stepped) {
            ProfileScope marker(STAGE_HANDLE_COLLISION);
            Call(hooks.collision_pass);
            if (StageEnds()) return;
        }
        HandleStep(EVENT_STEP_END);
        if (StageEnds()) return;
        Call(hooks.particles_update);
    }

    {
        ScopedDebugTiming timing(0xFF00FFFFu, "Draw");
        // Every destroy counts itself, so a step without one skips the walk.
        if (run.room != nullptr && run.room->destroyed_waiting > 0) run.room->RemoveDestroyedInstances();
        if (run.drawing_enabled) {
            Call(hooks.draw_room);
            UpdateActiveLists();
        }
    }
    if (!run.usage_report_sent) {
        run.usage_report_sent = true;
        if (Header_Settings().usage_record_offset != 0) Call(hooks.usage_report);
    }
    ScopedDebugTiming timing(0xFF008080u, "Scroll");
    if (run.room != nullptr && rooms.scroll_backgrounds) rooms.scroll_backgrounds(run.room);
    UpdateActiveLists();
    ++run.step_count;
}

void UpdateActiveLists()
{
    ProfileScope marker(STAGE_UPDATE_ACTIVE_LISTS);
    RunState& run = Run_State();
    if (run.activation_pending) {
        if (run.room != nullptr) run.room->ApplyActivation();
        run.activation_changes.count = 0;
        run.activation_pending = false;
    }
    Run_ApplyObjectChanges();
    Run_ApplyDepthChanges();
}

void Run_ApplyObjectChanges()
{
    PointerList& queue = Run_State().object_changes;
    // An event of an applied change may queue more; they wait for the next update.
    const int32_t count = queue.count;
    if (count > int32_t(kObjectListBatchAbove)) {
        // Many leave their old objects' lists in one walk of each.
        std::vector<ObjectLeave> leaving;
        for (int32_t k = 0; k < count; ++k) {
            auto* i = static_cast<CInstance*>(queue.items[k]);
            if (i->previous_object != nullptr) leaving.push_back(ObjectLeave{i, i->previous_object});
            i->previous_object = nullptr;
        }
        Room_LeaveObjectLists(leaving.data(), leaving.size());
    }
    for (int32_t k = 0; k < count; ++k) static_cast<CInstance*>(queue.items[k])->ApplyObjectChange();
    Run_DropObjectChanges(count);
}

void Run_ApplyDepthChanges()
{
    RunState& run = Run_State();
    PointerList& queue = run.depth_changes;
    if (queue.count == 0) return;
    if (run.room != nullptr) {
        for (int32_t k = 0; k < queue.count; ++k) {
            CInstance* i = static_cast<CInstance*>(queue.items[k]);
            if (i != nullptr && !i->deactivated) InstanceList_Remove(run.room->instances, i);
        }
        for (int32_t k = 0; k < queue.count; ++k) {
            CInstance* i = static_cast<CInstance*>(queue.items[k]);
            if (i != nullptr && !i->deactivated) InstanceList_InsertByDepth(run.room->instances, i);
        }
    }
    for (int32_t k = 0; k < queue.count; ++k)
        if (auto* i = static_cast<CInstance*>(queue.items[k])) i->depth_queue_slot = -1;
    queue.count = 0;
}

void Run_Start()
{
    RunState& run = Run_State();
    // A headless run ends in its first room's start, before the profiler's
    // usual start: it starts first there, so the end still writes its dump.
    const bool profile = !Header_Settings().debugging_disabled;
    const bool ends_in_first_room = Console_Settings().headless;
    if (profile && ends_in_first_room) StartProfiler();
    if (!run.running) {
        run.running = true;
        Run_StartGame();
    }
    run.running = true;
    run.paused = false;
    const int64_t now = Timing_GetMicroseconds();
    run.frame_start = run.second_start = now;
    run.fps = 0;
    run.frames_counted = 0;
    if (Runner_Hooks().process_messages) Runner_Hooks().process_messages();
    LogConsole->Output("**********************************.\n");
    LogConsole->Output("Entering main loop.\n");
    LogConsole->Output("**********************************.\n");
    run.step_start = Timing_GetMicroseconds();
    if (profile && !ends_in_first_room) StartProfiler();
}

void Run_StartGame()
{
    RunState& run = Run_State();
    const RoomServices& rooms = Run_RoomServices();
    Object_RebuildEventLists();
    run.score = 0;
    run.lives = -1;
    run.cursor_sprite = -1;
    run.transition_kind = 0;
    run.step_count = 0;
    if (Runner_Hooks().extensions_init && !Runner_Hooks().extensions_init()) {
        // Its message said why; the game ends without a room, as one that did not start.
        run.start_refused = true;
        run.room_command = ROOM_COMMAND_STOP;
        return;
    }
    Call(Runner_Hooks().start_game_draw_state);
    if (rooms.begin_states) rooms.begin_states();
    Run_FreePersistentCopies();
    const int32_t first = rooms.first ? rooms.first() : -1;
    if (first < 0 || rooms.exists == nullptr || !rooms.exists(first) || rooms.start_room == nullptr) {
        // With no room to enter the frame loop would wait for ever, in a
        // window or headless: the start ends as one refused.
        run.start_refused = true;
        run.room_command = ROOM_COMMAND_STOP;
        Error_ReportRuntime(first < 0 ? "No room to start in: the game's room order is empty"
                                      : Run_MessageWithNumber("No room to start in: the first room of the order "
                                                              "does not exist: ",
                                                              first),
                            true);
        return;
    }
    run.room_command = first;
    rooms.start_room(first, true);
    if (run.room_command >= 0) SwitchRoom(run.room_command);
    MemoryManager_DumpTotal();
}

void Run_EndGame()
{
    RunState& run = Run_State();
    const RoomServices& rooms = Run_RoomServices();
    if (rooms.end_room) rooms.end_room(true);
    if (rooms.free_states) rooms.free_states();
    Run_SetCurrentRoom(nullptr);
    run.room_index = -1;
    RunnerHooks& hooks = Runner_Hooks();
    if (hooks.extensions_final && !hooks.extensions_final()) return;
    Call(hooks.stop_all_sounds);
    Call(hooks.reset_draw_state);
    GC_Collect(nullptr);
}

void SwitchRoom(int32_t room_index)
{
    const RoomServices& rooms = Run_RoomServices();
    if (rooms.exists == nullptr || !rooms.exists(room_index)) {
        Run_State().room_command = ROOM_COMMAND_STOP;
        Error_ReportRuntime(Run_MessageWithNumber("Unexisting room number: ", room_index), true);
        return;
    }
    if (Header_DebugTagsWanted()) {
        const char* from = rooms.name && rooms.exists(Run_State().room_index) ? rooms.name(Run_State().room_index) : "";
        Debug_AddTag(DEBUG_TAG_GAME_FLOW, "Room switch from %s to %s", from ? from : "",
                     rooms.name ? rooms.name(room_index) : "");
    }
    MemoryManager_LogEvent("SwitchRoom to %s", rooms.name ? rooms.name(room_index) : "");
    if (rooms.end_room) rooms.end_room(false);
    if (rooms.start_room) rooms.start_room(room_index, false);
}
