// The arena's tests run the real duel in-process (duel_run.h) and act at the
// end of chosen frames: a test hands a function of the frame number, which
// moves rooms, creates the objects as the stage set-up would, and reads
// instances back. Instance helpers read the game's variables by slot.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../duel_run.h"
#include "core/maths/random.h"
#include "game/arena/arena_api.h"
#include "game/duel_assets.h"
#include "runner/builtins/builtins_instance.h"
#include "runner/events/commands.h"
#include "runner/instances/instance.h"
#include "runner/instances/instance_iterator.h"
#include "runner/loop/run_state.h"

namespace arena_test {

using FrameFn = std::function<void(int frame)>;
inline FrameFn g_on_frame;

inline void EndFrame(bool present)
{
    if (g_on_frame) g_on_frame(harness::g_frames);
    harness::CountFrame(present);
}

inline void TakeOverFrames()
{
    Runner_Hooks().end_frame = EndFrame;
    if (g_on_frame) g_on_frame(0);
}

// The live instances of an object, in the order they joined it.
inline std::vector<CInstance*> All(int32_t object)
{
    std::vector<CInstance*> out;
    for (InstanceIterator it(object, nullptr, nullptr); CInstance* i = it.Current(); it.Next())
        if (!i->destroyed && !i->deactivated) out.push_back(i);
    return out;
}

inline double Num(CInstance* i, int32_t slot) { return arena::Num(i, slot); }
inline void Set(CInstance* i, int32_t slot, double v) { arena::SetNum(i, slot, v); }

struct ArenaRun : ::testing::Test {
    void TearDown() override
    {
        g_on_frame = nullptr;
        harness::Duel_Stop();
    }

    // Runs `frames` frames of the duel, calling `fn` at the end of each
    // (frame 0 is the first); answers the exit status.
    int Run(int frames, FrameFn fn)
    {
        g_on_frame = std::move(fn);
        const int status = harness::Duel_Run(frames, TakeOverFrames);
        g_on_frame = nullptr;
        EXPECT_TRUE(harness::g_errors.empty()) << harness::Duel_FirstError();
        return status;
    }

    // Runs in the duel room (288 x 216, no objects of ours): at frame 0 it
    // moves there; `fn` is called at the end of each of its frames with the
    // steps run since the first call, so what step 0 creates has had n steps
    // by call n.
    int RunInDuelRoom(int steps, std::function<void(int step)> fn)
    {
        auto state = std::make_shared<int>(-1);
        return Run(steps + 2, [state, fn](int frame) {
            if (frame == 0) {
                Command_GotoRoom(asset::room0);
                return;
            }
            if (Run_State().room_index != asset::room0) return;
            ++*state;
            fn(*state);
        });
    }
};

}  // namespace arena_test
