/*
 * Looks up a debugger command by number in one table of function pointers and lets the body found
 * there append its reply. Setting, querying and running a command each put the link's own two
 * bodies in the table first, so callers need no start-up call. The debug-information body drains
 * the frame samples, tags and console text gathered since the last reply, then applies the
 * request's flags to the profiler and the timing wait.
 */
#include "net/debug/commands.h"


#include "core/system/console.h"
#include "core/system/notice_limit.h"
#include "core/system/debug_capture.h"
#include "core/profiling/profiler.h"
#include "data/buffer.h"
#include "net/debug/link.h"
#include "net/debug/reply.h"
#include "net/debug/wire.h"
#include "net/debug/value_writer.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/run_state.h"

namespace {

// A null entry counts as an unknown command.
DebugCommandBody g_bodies[DEBUG_COMMAND_LIMIT] = {};

// What the debug server's receive buffer holds (it is not the game's memory).
constexpr uint64_t kReceiveBufferSize = 65536;

bool Known(int command) { return command >= 0 && command < DEBUG_COMMAND_LIMIT; }


// Fills the entries once, ahead of a caller's first change, so a body set or removed later for 1
// or 15 is not overwritten by the next call.
void InstallOwnBodies()
{
    static bool done = false;
    if (done) return;
    done = true;
    g_bodies[DEBUG_COMMAND_DEBUG_INFO] = Debug_WriteDebugInfo;
    g_bodies[DEBUG_COMMAND_PICKED_INSTANCE] = Debug_WritePickedInstance;
}

}  // namespace

bool DebugReply::Write(int type, RValue* value)
{
    if (overflow) return false;
    // A value goes through only while at least 16 bytes are left. Once overflow is set, later
    // values are refused too, so a smaller one cannot land after a gap.
    if (buffer->position > kDebugReplyCap - 16) {
        overflow = true;
        return false;
    }
    return buffer->Write(type, value);
}

int64_t DebugReply::Size() const { return buffer->size; }

void Debug_SetCommandBody(int command, DebugCommandBody body)
{
    InstallOwnBodies();
    if (Known(command)) g_bodies[command] = body;
}

bool Debug_HasCommandBody(int command)
{
    InstallOwnBodies();
    return Known(command) && g_bodies[command] != nullptr;
}

void Debug_ReadCommand(int command, IBuffer* reply, DebugRequest& request)
{
    InstallOwnBodies();
    if (!Known(command) || g_bodies[command] == nullptr) {
        Notice_Limited(ErrorConsole, "Debug_ReadCommand: unknown command", "Debug_ReadCommand: unknown command %d\n",
                       command);
        return;
    }
    g_bodies[command](reply, request);
}

uint32_t Debug_MemoryInUse(IBuffer* reply)
{
    uint64_t total = 0, reserved = 0;
    Debug_HeapInUse(&total, &reserved);
    uint64_t own = kReceiveBufferSize + (Debug_OutputCreated() ? kDebugOutputSize : 0);
    if (auto* r = dynamic_cast<DebugReply*>(reply)) own += uint64_t(r->Size());
    // With a total of 1000000, no output buffer and a 4096-byte reply this is 1000000 - 65536 -
    // 4096 = 930368. It stops at 0 rather than wrapping.
    const uint64_t in_use = total > own ? total - own : 0;
    return in_use > UINT32_MAX ? UINT32_MAX : uint32_t(in_use);
}

void Debug_WriteOutputText(IBuffer* reply)
{
    const std::string text = Debug_TakeOutputText();
    // The length is one more than the text's, so "abc" announces 4 and an empty text 1.
    Debug_WriteU32(reply, uint32_t(text.size() + 1));
    reply->WriteString(text.c_str());
}

void Debug_WriteErrorText(IBuffer* reply)
{
    const std::string text = Debug_TakeErrorText();
    Debug_WriteString(reply, text.c_str());
}

void Debug_WriteDebugInfo(IBuffer* reply, DebugRequest& request)
{
    const uint32_t echo = request.U32();
    const int32_t flags = request.S32();
    // A short request leaves here, before anything is drained, so the samples, tags and text wait
    // for the next one.
    if (!request.ok()) return;
    DebugLinkState& link = Debug_State();
    RunState& run = Run_State();
    const bool second_generation = Header_Settings().second_generation;

    Debug_WriteU32(reply, run.paused ? 1 : 0);
    Debug_WriteU32(reply, echo);
    if (second_generation) {
        Debug_WriteU32(reply, uint32_t(link.fps_samples.size()));
        for (float sample : link.fps_samples) Debug_WriteF32(reply, sample);
        Debug_WriteS32(reply, int32_t(run.fps));
        link.fps_samples.clear();
    } else {
        // No frame recorded since the last reply averages to 0.
        const int32_t average = link.fps_count > 0 ? int32_t(link.fps_sum / link.fps_count) : 0;
        Debug_WriteS32(reply, int32_t(average));
        link.fps_sum = 0.0;
        link.fps_count = 0;
    }
    Debug_WriteU32(reply, Debug_MemoryInUse(reply));
    reply->WriteInt64(0, 0);
    if (second_generation) {
        const int count = Debug_TagCount();
        Debug_WriteU16(reply, uint16_t(count));
        for (int k = 0; k < count; ++k) {
            const DebugTag& tag = Debug_Tag(k);
            Debug_WriteU16(reply, uint16_t(tag.kind & 0xFFFF));
            Debug_WriteString(reply, tag.text.c_str());
        }
        Debug_ClearTags();
    }
    Debug_WriteOutputText(reply);
    // The flags take effect before the profiler data is written. Flags of 0 mean profiler off and
    // waiting on; 3 means profiler on and waiting off.
    Profiler().SetEnabled((flags & 1) != 0);
    run.timing_wait = (flags & 2) == 0;
    Profiler().WriteDebugData(reply);
}

void Debug_WritePickedInstance(IBuffer* reply, DebugRequest&)
{
    Debug_WriteU32(reply, uint32_t(Debug_State().picked_instance));
}
