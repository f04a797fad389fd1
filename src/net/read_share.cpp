// Each read pass's share of a frame, and the whole frame's share that the
// passes of one update divide among them.
#include <algorithm>

#include "core/system/timing.h"
#include "net/socket.h"

namespace {

struct FrameShare {
    bool active = false;
    int64_t deadline = 0;
    // Passes that took a message, or had to wait for the next frame, in the
    // previous frame and so far in this one.
    int32_t busy_before = 0;
    int32_t busy_now = 0;
};
FrameShare g_frame;

}  // namespace

NetReadBudget::NetReadBudget() : left(Net_Settings().read_messages_per_pass)
{
    const int64_t now = Timing_GetMicroseconds();
    int64_t share = Net_Settings().read_microseconds_per_pass;
    if (g_frame.active) {
        // The frame's time left, divided among the busy passes still to come.
        const int64_t left_in_frame = std::max<int64_t>(0, g_frame.deadline - now);
        const int32_t passes = std::max(1, g_frame.busy_before - g_frame.busy_now);
        share = std::min(share, left_in_frame / passes);
    }
    deadline = now + share;
}

NetReadBudget::~NetReadBudget()
{
    if (taken > 0 && g_frame.active) ++g_frame.busy_now;
}

bool NetReadBudget::Take()
{
    ++taken;
    return --left <= 0 || TimeUp();
}

bool NetReadBudget::TimeUp() const { return Timing_GetMicroseconds() >= deadline; }

NetFrameShare::NetFrameShare()
{
    g_frame.active = true;
    g_frame.deadline = Timing_GetMicroseconds() + Net_Settings().read_microseconds_per_frame;
    g_frame.busy_now = 0;
}

NetFrameShare::~NetFrameShare()
{
    g_frame.active = false;
    g_frame.busy_before = g_frame.busy_now;
}

NetFrameShareSuspended::NetFrameShareSuspended() : was_active(g_frame.active) { g_frame.active = false; }

NetFrameShareSuspended::~NetFrameShareSuspended() { g_frame.active = was_active; }

bool Net_FrameShareSpent() { return g_frame.active && Timing_GetMicroseconds() >= g_frame.deadline; }

void Net_FrameShareLeftWaiting(int32_t passes)
{
    if (g_frame.active) g_frame.busy_now += passes;
}
