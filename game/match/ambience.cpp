// The controller's timers: the match music (once per match), the stage's
// looping ambience, the floor reflection handed to the fighters; and the
// room end, which frees the drawing surfaces the room leaves behind.
#include "game/duel_assets.h"
#include "game/effects/blood.h"
#include "game/match/match_calls.h"
#include "game/match/match_events.h"
#include "game/native.h"
#include "game/tables.h"
#include "game/vars.h"

namespace match {

MATCH_ENTRY(ControllerAlarm3)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kAlarm3]);
    const double music = Choose({double(asset::m_m1), double(asset::m_m2)});
    Call(self, "audio_play_sound", {music, 2, 1});
    Call(self, "audio_sound_gain", {music, 0, 0});
    const RValue* volume = Game_GlobalSlot(global_var::musicvolume);
    Call(self, "audio_sound_gain", {music, volume != nullptr ? Real(*volume) : 0.0, 8000});
    return result;
}

MATCH_ENTRY(ControllerAlarm1)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kAlarm1]);
    PlaySound(self, int32_t(Num(self, var::bgs)), true, SoundVolume());
    return result;
}

MATCH_ENTRY(ControllerAlarm2)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kAlarm2]);
    With(asset::obj_player, [&](CInstance* f) {
        for (int32_t slot : {var::reflection, var::frandom, var::reflectcolour}) CopyVar(f, slot, self, slot);
    });
    return result;
}

MATCH_ENTRY(ControllerRoomEnd)
{
    (void)other, (void)argc, (void)args;
    FrameGuard frame(kEntryNames[kRoomEnd]);
    if (Game_RealEqual(Num(self, var::waterfloor), 1)) FreeSurfaceIn(self, self, var::surf);
    // Severed pieces have no room end of their own: theirs go here too.
    for (int32_t object : {int32_t(asset::obj_player), int32_t(asset::obj_anim2)})
        With(object, [](CInstance* owner) { Game_FreeBloodSurfaces(owner); });
    return result;
}

}  // namespace match
