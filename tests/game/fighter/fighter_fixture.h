// Fighters made inside the started duel for stage tests: each is created
// (its Create runs), given its costume, made idle with input and kept from
// gathering inputs (its start-up countdown held), so a test sets the inputs
// itself and runs single steps of its step event.
#pragma once

#include "../harness/duel_harness.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "game/duel_assets.h"
#include "game/fighter/fighter.h"
#include "runner/builtins/builtins_instance.h"
#include "runner/events/commands.h"

namespace fighter_test {

using namespace harness;

inline void RunEntry(int32_t code_id, CInstance* self)
{
    Value result;
    Game_CodeTable()[code_id].function(self, self, &result.v, 0, nullptr);
}

inline void Step(CInstance* f) { RunEntry(fighter_code::step, f); }

// A fighter standing on the floor of room0 (its feet on the floor line).
inline CInstance* Ready(float x = 100, double xscale = 1)
{
    CInstance* f = Command_CreateInstance(asset::obj_player, x, 135);
    RunEntry(fighter_code::alarm0 + 11, f);  // the costume
    MakeIdle(f);
    Set(f, "alarm[2]", 500.0);  // no scheme runs
    Set(f, "alarm[11]", -1.0);
    Set(f, "image_xscale", xscale);
    Set(f, "hold", 1.0);
    return f;
}

// A shover at 100 facing right, in its shove at `frame`, and an idle
// fighter in front of it.
struct ShovePair {
    CInstance* shover;
    CInstance* met;
};
inline ShovePair ShoveAt(double grab, double frame, double met_x = 112)
{
    CInstance* met = Ready(float(met_x), -1);
    Set(met, "caninput", 0.0);
    CInstance* shover = Ready(100, 1);
    Set(shover, "state", Value("shove"));
    Set(shover, "caninput", 0.0);
    Set(shover, "sprite_index", Real(shover, "anim_shove"));
    Set(shover, "grab", grab);
    Set(shover, "image_index", frame);
    return {shover, met};
}

// The newest voice seen; 0 starts counting afresh (each run numbers its
// voices from the start again).
inline int32_t g_voice_mark = 0;

// Voices of a sound started since the last call.
inline int NewVoices(int32_t sound)
{
    int32_t& last = g_voice_mark;
    int n = 0;
    int32_t top = last;
    for (const AudioVoice* v : Audio_State().voices) {
        if (v == nullptr || !v->active) continue;
        if (v->voice_id > last && v->sound_id == sound) ++n;
        top = std::max(top, v->voice_id);
    }
    last = top;
    return n;
}

}  // namespace fighter_test
