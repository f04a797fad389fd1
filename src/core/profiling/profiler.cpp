/*
 * Measures where frame time goes by building a call tree: Push enters a child node and leaves a
 * mark on a stack, Pop adds the elapsed time to that node. FrameStart decides whether the frame is
 * recorded, and FrameEnd adds up its totals and may store a record or write a dump. Timestamps
 * have the accumulated overhead of Push subtracted, so the cost of the markers stays out of the
 * results. Results leave through WriteDebugData, which resets the totals, or Dump, which keeps
 * them. Init must run before any Push, since it creates the root node.
 */
#include "core/profiling/profiler.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/system/code_epoch.h"
#include "core/system/console.h"
#include "core/streams/ibuffer.h"
#include "core/system/timing.h"
#include "os/files/files.h"
#include "os/system/system_info.h"

const char* const kProfileStageNames[STAGE_COUNT] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame",
};

// Change this through set_active, so that script call sites resolve again.
bool g_profiler_active = false;

namespace {

CProfiler g_profiler;

constexpr int32_t kFirstNodes = 128;
constexpr int32_t kStackStep = 10;
constexpr int32_t kFirstRecords = 32768;

const char* const kSystemNames[] = {
    "Win32", "MacOSX", "PSP",  "iOS",  "Android", "Symbian", "Linux", "WindowsPhone", "Tizen", "Windows8Native",
    "WiiU",  "3DS",    "PSVita", "BB10", "PS4",   "XboxOne", "PS3",   "Xbox360",      "Windows UWP",
};

uint64_t Now() { return uint64_t(Timing_GetMicroseconds()); }

// The category takes the top four bits and the id the low 28: category 2 with id 5 gives
// 0x20000005.
uint32_t Key(uint32_t category, uint32_t id) { return category << 28 | (id & 0x0FFFFFFFu); }

// T must be plain data, as realloc moves it bytewise; the added elements are uninitialised.
// Pointers into the old array may be dead afterwards.
template <typename T> void Grow(T*& items, int32_t& capacity, int32_t wanted)
{
    items = static_cast<T*>(std::realloc(items, sizeof(T) * size_t(wanted)));
    capacity = wanted;
}

void Put(IBuffer* out, int type, double value)
{
    RValue v = RValue_MakeReal(value);
    out->Write(type, &v);
}

// One line of the dump, cut to 1021 characters.
void Line(FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(FILE* f, const char* format, ...)
{
    char text[1022];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fputs(text, f);
    std::fputs("\n", f);
}

// Script call sites resolve their callees again when recording starts or
// stops: a call worked out at its site makes no marker.
void set_active(bool on)
{
    if (on != g_profiler_active) Code_NewEpoch();
    g_profiler_active = on;
}

}  // namespace

CProfiler& Profiler() { return g_profiler; }

// A scope that closes after recording has stopped leaves its mark behind; the next recorded
// FrameStart empties the stack.
int Profiler_PopScope()
{
    if (g_profiler_active) g_profiler.Pop();
    return 0;
}

int32_t CProfiler::AddNode(uint32_t key)
{
    // Grows one element early: with a capacity of 128, the node added at count 127 doubles it to
    // 256. The array may move, so nodes refer to each other by index.
    if (node_count >= node_capacity - 1) Grow(nodes, node_capacity, node_capacity < kFirstNodes ? kFirstNodes : node_capacity * 2);
    nodes[node_count] = ProfileNode{key, 0, 0, -1, -1, 0};
    return node_count++;
}

// The root is node 0 with key 0. FrameStart and Pop rely on that index when they set current to 0.
void CProfiler::AddRoot()
{
    node_count = 0;
    current = AddNode(0);
}

void CProfiler::Init(const char* file, int interval, bool second_generation, const ProfilerNames& given)
{
    // Leaves the arrays null with zero capacities, so the Grow calls below start from fresh blocks
    // even when Init is repeated.
    Shutdown();
    initialised = true;
    enabled = paused = in_frame = false;
    dump_to_file = file != nullptr;
    // A file name selects dumps and enables the profiler at once. Without one, per-frame records
    // are kept unless second_generation is set. Either way, recording waits for FrameStart.
    recording_for_debugger = file == nullptr && !second_generation;
    overhead = published_overhead = 0;
    last_dump = 0;
    dump_interval = interval;
    frame_count = 0;
    names = given;
    frame_start = total_frame_time = total_between_frames = 0;
    step_start = total_step_time = last_step_time = 0;
    stack_count = 0;
    Grow(stack, stack_capacity, kStackStep);
    Grow(nodes, node_capacity, kFirstNodes);
    set_active(false);
    AddRoot();
    record_count = 0;
    if (recording_for_debugger) Grow(records, record_capacity, kFirstRecords);
    if (file != nullptr) {
        enabled = true;
        dump_file = file;
    }
}

void CProfiler::SetEnabled(bool on)
{
    // Switching on takes effect at the next FrameStart, so recording begins on a frame boundary;
    // switching off stops it at once.
    enabled = on;
    if (!on) set_active(false);
}

void CProfiler::SetPaused(bool on)
{
    paused = on;
    if (on) set_active(false);
}

void CProfiler::FrameStart()
{
    if (!initialised || !enabled || paused) {
        set_active(false);
        // Zero means there is no previous frame, so the time spent disabled or paused is not added
        // to total_between_frames.
        frame_start = 0;
        return;
    }
    set_active(true);
    in_frame = true;
    published_overhead = overhead;
    overhead = 0;
    stack_count = 0;
    current = 0;
    const uint64_t now = Now();
    // Measured from start to start, so it includes the previous frame itself.
    if (frame_start != 0) total_between_frames += now - frame_start;
    frame_start = now;
}

void CProfiler::FrameEnd()
{
    in_frame = false;
    // A frame whose recording was stopped midway is not counted.
    if (!g_profiler_active) return;
    ++frame_count;
    const uint64_t frame_time = Now() - overhead - frame_start;
    total_frame_time += frame_time;
    if (recording_for_debugger) {
        // Three header values and three per node: 10 nodes need 33. A tree holding only the root
        // writes just the header and leaves the spare room unused.
        const int32_t wanted = 3 * node_count + 3;
        if (record_count + wanted > record_capacity) {
            int32_t capacity = record_capacity < 1 ? kFirstRecords : record_capacity;
            while (record_count + wanted > capacity) capacity *= 2;
            Grow(records, record_capacity, capacity);
        }
        records[record_count++] = int32_t(frame_time);
        records[record_count++] = int32_t(last_step_time);
        records[record_count++] = node_count;
        if (node_count > 1) {
            for (int32_t k = 0; k < node_count; ++k) {
                ProfileNode& n = nodes[k];
                // Category 2 with id 57 is stored as 200057.
                records[record_count++] = int32_t((n.key >> 28) * 100000 + (n.key & 0x0FFFFFFFu));
                records[record_count++] = n.frame_time;
                n.frame_time = 0;
                // The sibling goes in the high half and the child in the low half, with -1
                // becoming 0xFFFF: sibling 5 and no child give 0x0005FFFF.
                records[record_count++] = int32_t(uint32_t(uint16_t(n.next_sibling)) << 16 | uint16_t(n.first_child));
            }
        }
    }
    if (dump_to_file && dump_interval >= 1) {
        const uint64_t now = Now();
        // The first counted frame only starts the clock. The interval is in seconds and the clock
        // in microseconds, hence the factor below.
        if (frame_count == 1) {
            last_dump = now;
        } else if (now - last_dump > uint64_t(dump_interval) * 1000000u) {
            Dump();
            last_dump = now;
        }
    }
}

// Looks for the key among the children of the current node and appends a new child when there is
// none. The same key under different parents therefore has separate nodes, and recursion goes one
// level deeper each time.
void CProfiler::Push(uint32_t category, uint32_t id)
{
    const uint64_t entered = Now();
    const uint32_t key = Key(category, id);
    int32_t child = nodes[current].first_child;
    int32_t last = -1;
    while (child >= 0 && nodes[child].key != key) {
        last = child;
        child = nodes[child].next_sibling;
    }
    if (child < 0) {
        const int32_t parent = current;
        child = AddNode(key);
        // Linked by index after AddNode, which may have moved the array.
        if (last < 0) nodes[parent].first_child = child;
        else nodes[last].next_sibling = child;
    }
    current = child;
    if (stack_count >= stack_capacity) Grow(stack, stack_capacity, stack_capacity + kStackStep);
    const uint64_t now = Now();
    // Charges the search above to overhead. Entered at 1000 and done at 1005 with 20 already
    // charged, overhead becomes 25 and the mark starts at 980; a Pop at 1105 then yields 1105 - 25
    // - 980 = 100.
    overhead += now - entered;
    stack[stack_count++] = ProfileMark{key, child, now - overhead};
}

void CProfiler::Pop()
{
    // FrameStart may have dropped the marks of scopes still open, so a Pop without a mark is
    // ignored.
    if (stack_count <= 0) return;
    const ProfileMark& top = stack[--stack_count];
    const uint32_t elapsed = uint32_t(Now() - overhead - top.start);
    ProfileNode& n = nodes[top.node];
    ++n.calls;
    // The time includes that of nested scopes, since children do not subtract theirs from the
    // parent.
    n.time += elapsed;
    n.frame_time += int32_t(elapsed);
    current = stack_count > 0 ? stack[stack_count - 1].node : 0;
}

void CProfiler::StepStart()
{
    // Taken before Push on the overhead-adjusted clock, so StepEnd can subtract it directly.
    step_start = Now() - overhead;
    last_step_time = 0;
    Push(PROFILE_STAGE, STAGE_DO_A_STEP);
}

void CProfiler::StepEnd()
{
    Pop();
    last_step_time = Now() - overhead - step_start;
    total_step_time += last_step_time;
}

void CProfiler::Reset()
{
    frame_count = 0;
    total_frame_time = total_between_frames = total_step_time = 0;
    stack_count = 0;
    // Drops the tree by restarting the node count and keeps the storage. The nodes are null before
    // Init and after Shutdown, when no root can be made. Stored frame records are left alone.
    if (nodes != nullptr) AddRoot();
}

void CProfiler::WriteDebugData(IBuffer* out)
{
    // During a frame, or with nothing counted, a lone 0 is sent and the totals are kept for a
    // later call.
    if (in_frame || frame_count == 0) {
        Put(out, BUFFER_S32, 0);
        return;
    }
    Put(out, BUFFER_S32, frame_count);
    Put(out, BUFFER_F32, double(total_frame_time) / 1000.0);
    Put(out, BUFFER_F32, double(total_step_time) / 1000.0);
    Put(out, BUFFER_F32, double(total_between_frames) / 1000.0);
    Put(out, BUFFER_S32, node_count);
    if (node_count > 1) {
        for (int32_t k = 0; k < node_count; ++k) {
            const ProfileNode& n = nodes[k];
            Put(out, BUFFER_U32, double((n.key >> 28) * 100000 + (n.key & 0x0FFFFFFFu)));
            Put(out, BUFFER_U32, double(uint32_t(n.calls)));
            Put(out, BUFFER_U32, double(uint32_t(n.time)));
            Put(out, BUFFER_S32, n.first_child);
            Put(out, BUFFER_S32, n.next_sibling);
        }
    }
    if (recording_for_debugger) {
        Put(out, BUFFER_U32, 1);
        // No total precedes the records: the third value of each is its node count, which tells
        // how many rows follow, with 1 meaning none.
        for (int32_t k = 0; k < record_count; ++k) Put(out, BUFFER_S32, records[k]);
        record_count = 0;
    } else {
        Put(out, BUFFER_U32, 0);
    }
    Reset();
}

void CProfiler::DumpIfEnabled()
{
    // Does not look at enabled or paused, so a stopped profiler can still dump. It must come
    // before Shutdown, which clears initialised and the file name.
    if (initialised && dump_to_file) Dump();
}

void CProfiler::Dump()
{
    ErrorConsole->Output("Dumping profile data to %s\n", dump_file.c_str());
    // Built in memory and replaced whole: a kill during the dump leaves the
    // last one, and a FIFO or device given as the name is never opened.
    char* text = nullptr;
    size_t text_size = 0;
    FILE* f = open_memstream(&text, &text_size);
    if (f == nullptr) {
        ErrorConsole->Output("...FAILED to open file\n");
        return;
    }
    // Every place a key occurs in the tree adds to one entry, in order of first occurrence.
    struct Entry {
        uint32_t key;
        uint64_t calls, time;
    };
    std::vector<Entry> merged;
    // Starts at 1 to leave out the root, which is no call.
    for (int32_t k = 1; k < node_count; ++k) {
        const ProfileNode& n = nodes[k];
        auto it = std::find_if(merged.begin(), merged.end(), [&](const Entry& e) { return e.key == n.key; });
        if (it == merged.end()) merged.push_back({n.key, n.calls, n.time});
        else it->calls += n.calls, it->time += n.time;
    }
    // Longest total time first; entries with equal times keep their order of first occurrence.
    std::stable_sort(merged.begin(), merged.end(), [](const Entry& a, const Entry& b) { return a.time > b.time; });

    const int type = int(OS_GetType());
    const int known = int(sizeof kSystemNames / sizeof kSystemNames[0]);
    const char* game = names.game_file ? names.game_file() : nullptr;
    Line(f, "%s (%s)", game ? game : "", type >= 0 && type < known ? kSystemNames[type] : "?");
    Line(f, "%-30s %d", "Frame Count:", frame_count);
    Line(f, "%-30s %d", "Frame total ms:", int(total_frame_time / 1000));
    // No frame (or no call) counted gives 0 rather than a division by zero.
    const float frames = frame_count > 0 ? float(frame_count) : INFINITY;
    Line(f, "%-30s %.2f", "Average frame time(ms):", double(float(total_frame_time) / 1000.0f / frames));
    Line(f, "%-30s %.2f", "Average step time(ms):", double(float(total_step_time) / 1000.0f / frames));
    Line(f, "%s", "");
    Line(f, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    constexpr float kMilli = 0.001f;
    for (const Entry& e : merged) {
        const uint32_t category = e.key >> 28, id = e.key & 0x0FFFFFFFu;
        const char* name = nullptr;
        // Declared outside the branches because name may point into it until the line is printed.
        std::string bracketed;
        if (category == PROFILE_STAGE && id < STAGE_COUNT) {
            bracketed = std::string("[") + kProfileStageNames[id] + "]";
            name = bracketed.c_str();
        } else if (category == PROFILE_CODE && names.code_name) {
            name = names.code_name(int(id));
        } else if (category == PROFILE_BUILTIN && names.builtin_name) {
            name = names.builtin_name(int(id));
        }
        // Times are in microseconds: 30000 over 60 frames and 120 calls prints 0.500 ms a frame,
        // 0.250 ms a call and 2.000 calls a frame.
        const float time = float(e.time), calls = float(e.calls);
        const float per_call = e.calls > 0 ? time * kMilli / calls : 0.0f;
        Line(f, "%-50s %-12.3f %-12.3f %.3f", name ? name : "<?>", double(time * kMilli / frames),
             double(per_call), double(calls / frames));
    }
    // The stream sets text and text_size for good only when closed, so this must come before they
    // are used; the buffer is then ours to free.
    std::fclose(f);
    std::string reason;
    if (!OS_ReplaceFile(dump_file.c_str(), text, text_size, &reason))
        std::fprintf(stderr, "Cannot write the -profiledump file %s: %s\n", dump_file.c_str(), reason.c_str());
    std::free(text);
}

void CProfiler::Shutdown()
{
    std::free(stack);
    std::free(nodes);
    std::free(records);
    // Nulled along with the zeroed capacities, so that a second Shutdown frees nothing twice and
    // Reset sees there is no tree.
    stack = nullptr;
    nodes = nullptr;
    records = nullptr;
    stack_count = stack_capacity = node_count = node_capacity = record_count = record_capacity = 0;
    dump_file.clear();
    names = ProfilerNames();
    initialised = enabled = false;
    set_active(false);
}
