// Frame profiler: markers (a category and an id) bracket work and build a
// call tree with call counts and microseconds, each interval corrected for
// the profiler's own cost. It reports as a text dump (periodically and at the
// end of the run) and as typed values for the debugger link. One instance per
// process, main thread only. While inactive a marker costs one flag test; once
// the tree has its nodes a marker never allocates.
#pragma once

#include <cstdint>
#include <string>

struct IBuffer;

enum ProfileCategory : uint32_t {
    PROFILE_BUILTIN = 0,  // id: built-in index
    PROFILE_CODE = 1,     // id: code entry index
    PROFILE_STAGE = 6,    // id: ProfileStage
};

enum ProfileStage : uint32_t {
    STAGE_HANDLE_COLLISION, STAGE_COLLISION_INSTANCE, STAGE_COMPUTE_BOUNDING_BOX, STAGE_PRECISE_COLLISION,
    STAGE_HANDLE_STEP, STAGE_HANDLE_INSTANCE_MOVEMENT, STAGE_PHYSICS_WORLD_UPDATE, STAGE_UPDATE_ACTIVE_LISTS,
    STAGE_HANDLE_ALARM, STAGE_HANDLE_MOUSE, STAGE_HANDLE_OTHER, STAGE_PARTICLES_UPDATE_ALL, STAGE_DRAW_ROOM,
    STAGE_DRAW_THE_ROOM, STAGE_GRAPHICS_FLUSH, STAGE_SPRITE_DRAW, STAGE_SPRITE_DRAW_SIMPLE, STAGE_SOUND_TICK,
    STAGE_PROCESS_MESSAGES, STAGE_MAINLOOP_PROCESS, STAGE_ROOM_SPEED_SYNC, STAGE_DO_A_STEP, STAGE_ROUND_TRIP,
    STAGE_PROFILE_CODE, STAGE_TICK_DEBUGGER, STAGE_START_FRAME, STAGE_END_FRAME,
    STAGE_COUNT
};
extern const char* const kProfileStageNames[STAGE_COUNT];

// Whether markers are being recorded right now.
extern bool g_profiler_active;
inline bool Profiler_Active() { return g_profiler_active; }

// Names the dump needs from the layers above; any of them may be null, and
// a null name (an id out of range) is written as "<?>".
struct ProfilerNames {
    const char* (*code_name)(int index) = nullptr;
    const char* (*builtin_name)(int index) = nullptr;
    const char* (*game_file)() = nullptr;
};

struct ProfileNode {
    uint32_t key;
    uint64_t calls;
    uint64_t time;
    int32_t first_child;
    int32_t next_sibling;
    int32_t frame_time;
};

struct ProfileMark {
    uint32_t key;
    int32_t node;
    uint64_t start;
};

struct CProfiler {
    uint64_t overhead = 0;
    uint64_t published_overhead = 0;  // the previous frame's, for the frame pacing
    ProfileMark* stack = nullptr;
    int32_t stack_count = 0, stack_capacity = 0;
    ProfileNode* nodes = nullptr;
    int32_t node_count = 0, node_capacity = 0;

    bool initialised = false, enabled = false, paused = false, in_frame = false;
    bool recording_for_debugger = false, dump_to_file = false;

    std::string dump_file;
    uint64_t last_dump = 0;
    int32_t dump_interval = 0;
    int32_t frame_count = 0;
    ProfilerNames names;

    uint64_t frame_start = 0, total_frame_time = 0, total_between_frames = 0;
    uint64_t step_start = 0, total_step_time = 0, last_step_time = 0;
    int32_t current = 0;

    int32_t* records = nullptr;
    int32_t record_capacity = 0, record_count = 0;

    // file: an already resolved path or null; second_generation: the game
    // data's generation (first-generation data records frames for the debugger).
    void Init(const char* file, int interval, bool second_generation, const ProfilerNames& names);
    void SetEnabled(bool on);
    void SetPaused(bool on);
    void FrameStart();
    void FrameEnd();
    void Push(uint32_t category, uint32_t id);
    void Pop();
    void StepStart();
    void StepEnd();
    void Reset();
    void WriteDebugData(IBuffer* out);
    void DumpIfEnabled();
    void Shutdown();
    // Writes the text dump now.
    void Dump();

private:
    int32_t AddNode(uint32_t key);
    void AddRoot();
};

CProfiler& Profiler();

// The end of an engine stage's scope: pops when active; answers 0.
int Profiler_PopScope();

// A marker for one scope: pushed only while active, popped only when pushed.
class ProfileScope {
public:
    ProfileScope(uint32_t category, uint32_t id)
    {
        if (g_profiler_active) {
            Profiler().Push(category, id);
            pushed_ = true;
        }
    }
    explicit ProfileScope(ProfileStage stage) : ProfileScope(PROFILE_STAGE, stage) {}
    ~ProfileScope()
    {
        if (pushed_) Profiler_PopScope();
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    bool pushed_ = false;
};
