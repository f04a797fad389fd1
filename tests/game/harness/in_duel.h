// Runs a test body inside the started duel (its data loaded, every reference
// resolved, `randomize` on the virtual clock, the generator at its start-up
// seed), in room0 at the end of its first frame, then stops the runner. Errors
// the runtime reported on the way fail the test. Script calls go through the
// code table as game code makes them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../duel_run.h"
#include "core/values/fetch.h"
#include "core/maths/random.h"
#include "core/values/rvalue.h"
#include "runner/loop/run_room.h"
#include "game/duel_assets.h"
#include "game/game_data.h"
#include "game/native.h"
#include "game/vars.h"

namespace harness {

inline std::function<void()> g_in_duel_body;

inline void RunInDuel(std::function<void()> body)
{
    g_in_duel_body = std::move(body);
    Duel_Install();
    Random_SetClock([]() -> int64_t { return g_now; });  // randomize on the virtual clock
    Random_Reset();
    RoomServices rooms = Run_RoomServices();
    rooms.first = []() -> int32_t { return asset::room0; };
    Run_SetRoomServices(rooms);
    g_frames = 0;
    g_frame_limit = 2;
    g_duel_first_frame = [] {
        // The menu's settings: full sound volume.
        for (int32_t slot : {global_var::soundvolume, global_var::musicvolume})
            if (RValue* cell = Game_GlobalSlot(slot)) {
                RValue_Free(cell);
                *cell = RValue_MakeReal(1.0);
            }
        g_in_duel_body();
    };
    Runner_Hooks().end_frame = Duel_EndFrame;
    Runner_Main();
    const std::vector<std::string> errors = g_errors;
    Duel_Stop();
    Random_SetClock(nullptr);
    g_in_duel_body = nullptr;
    for (const std::string& e : errors) ADD_FAILURE() << "runtime error: " << e;
}

// A value a test owns.
struct Value {
    RValue v = RValue_MakeUndefined();
    Value() = default;
    Value(double d) : v(RValue_MakeReal(d)) {}
    Value(const char* text) { RValue_CreateString(&v, text); }
    Value(const Value& o) { v.CopyFrom(o.v); }
    Value& operator=(const Value& o)
    {
        if (this != &o) {
            RValue_Free(&v);
            v.CopyFrom(o.v);
        }
        return *this;
    }
    ~Value() { RValue_Free(&v); }
    double Real() const { return v.Kind() == VALUE_REAL ? v.val : RValue_AsReal(const_cast<RValue*>(&v)); }
    std::string Text() const
    {
        const char* t = RValue_GetStringText(&v);
        return t ? t : "";
    }
};

// Calls script `code_id` with self as both self and other.
inline Value CallScript(int32_t code_id, CInstance* self, std::vector<Value> args)
{
    std::vector<RValue*> pointers;
    for (Value& a : args) pointers.push_back(&a.v);
    Value result;
    Game_CodeTable()[code_id].function(self, self, &result.v, int(pointers.size()), pointers.data());
    return result;
}

}  // namespace harness
