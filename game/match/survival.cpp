// The controller's Alarm 4: a fresh computer opponent for every "ai" spawn
// record walks in from one side, with a new costume and the next free tag.
#include "game/duel_assets.h"
#include "game/match/match_calls.h"
#include "game/match/match_events.h"
#include "game/native.h"
#include "game/script_ids.h"
#include "game/tables.h"
#include "game/vars.h"
#include "runner/instances/instance.h"

namespace match {

// Picks one side for the whole wave, then refreshes each "ai" record and builds a fighter from it
// just outside the room. The costume is stored on the record before it is copied, and the tag
// counter continues from where room start left it.
MATCH_ENTRY(ControllerAlarm4)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kAlarm4]);
    const double side = Choose({1, -1});
    // Side 1 starts at x -50 and side -1 at 50 past the right edge. The same number becomes
    // image_xscale, so position and facing agree.
    const float start_x = side > 0 ? -50.0f : float(Builtin(self, "room_width") + 50);
    With(asset::obj_pspawner, [&](CInstance* spawner) {
        if (!IsWord(spawner, var::pad_num, "ai")) return;
        SetNum(spawner, var::hat, Choose({0, 1}));
        SetNum(spawner, var::hak, Choose({0, 1}));
        SetNum(spawner, var::robe, Choose({0, 1}));
        SetWord(spawner, var::hair, ChooseWord({"short", "long", "topknot"}));
        CInstance* f = Create(asset::obj_player, start_x, spawner->y);
        if (f == nullptr) return;
        CopyVar(f, var::pad_num, spawner, var::pad_num);
        SetBuiltin(f, "image_xscale", side);
        SetWord(f, var::state, "arrive");
        SetNum(f, var::caninput, 0);
        for (int32_t slot : {var::colorOut, var::flaw}) CopyVar(f, slot, spawner, slot);
        SetNum(f, var::tag, Num(self, var::tag));
        for (int32_t slot : {var::hat, var::hak, var::robe, var::hair}) CopyVar(f, slot, spawner, slot);
        // A negative value switches an alarm off, so the newcomer does not wait on alarm 2.
        SetBuiltin(f, "alarm", -1, 2);
        SetBuiltin(f, "image_blend", Num(self, var::blend));
        SetNum(self, var::tag, Num(self, var::tag) + 1);
        SetBuiltin(f, "sprite_index", Num(f, var::anim_walk));
        SetNum(f, var::caninput, 0);
        RValue r = RValue_MakeUndefined();
        // Runs last, once flaw and the costume have been copied over.
        Game_CallScript(script_id::scr_flaw, f, self, &r, {});
        RValue_Free(&r);
    });
    return result;
}

}  // namespace match
