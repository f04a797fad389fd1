// A small world for the stroke and blood tests: the real duel started
// in-process from its embedded data in its fighting room (`room0`: no menu,
// no weather, nobody made), where a test makes its own instances (fighters
// are obj_player instances whose variables the test writes; their own
// events run too) and acts at the end of chosen frames while the runner
// steps every event.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <string>
#include <vector>

#include "../duel_run.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "core/maths/random.h"
#include "game/duel_assets.h"
#include "game/effects/calls.h"
#include "game/vars.h"
#include "runner/instances/instance.h"
#include "runner/loop/run_room.h"
#include "runner/loop/run_state.h"

namespace stroke_world {

using harness::g_frames;

// Called at the end of every frame with the frame's number (0 first).
inline std::function<void(int)> g_on_frame;

inline void EndFrame(bool present)
{
    if (g_on_frame) g_on_frame(g_frames);
    harness::CountFrame(present);
}

inline void FirstFrame()
{
    Random_Seed(12345);
    if (g_on_frame) g_on_frame(0);
    Runner_Hooks().end_frame = EndFrame;
}

inline int32_t FightingRoom() { return asset::room0; }

// Duel_Run, but starting in the fighting room rather than the title's.
inline int RunInFightingRoom(int frames, harness::DuelFirstFrame first_frame)
{
    using namespace harness;
    Duel_Install();
    RoomServices rooms = Run_RoomServices();
    rooms.first = FightingRoom;
    Run_SetRoomServices(rooms);
    g_frames = 0;
    g_frame_limit = frames;
    g_duel_first_frame = first_frame;
    Runner_Hooks().end_frame = Duel_EndFrame;
    return Runner_Main();
}

struct World : ::testing::Test {
    void TearDown() override
    {
        g_on_frame = nullptr;
        harness::Duel_Stop();
    }
    // Runs `frames` frames, calling `each` at the end of every one.
    void Run(int frames, std::function<void(int)> each)
    {
        g_on_frame = std::move(each);
        ASSERT_EQ(RunInFightingRoom(frames, FirstFrame), 0) << harness::Duel_FirstError();
        EXPECT_TRUE(harness::g_errors.empty()) << harness::Duel_FirstError();
    }
};

inline double N(CInstance* i, int32_t slot) { return fx::Num(i, slot); }
inline void Set(CInstance* i, int32_t slot, double v) { fx::SetNum(i, slot, v); }
inline void Word(CInstance* i, int32_t slot, const char* w) { fx::SetWord(i, slot, w); }
inline CInstance* Find(int32_t id) { return Instance_Find(id); }
inline bool Alive(int32_t id)
{
    CInstance* i = Instance_Find(id);
    return i != nullptr && !i->destroyed;
}
inline int Count(int32_t object)
{
    int n = 0;
    fx::With(object, [&](CInstance*) { ++n; });
    return n;
}

// Sounds started since `last` (the newest voice id seen; -1 at a run's
// start), by their asset index; moves `last` on.
inline std::vector<int32_t> NewSounds(int32_t& last)
{
    std::vector<int32_t> started;
    int32_t newest = last;
    for (const AudioVoice* v : Audio_State().voices) {
        if (v == nullptr || !v->active || v->voice_id <= last) continue;
        started.push_back(v->sound_id);
        newest = std::max(newest, v->voice_id);
    }
    last = newest;
    return started;
}

// A stroke as an attacking fighter makes it: created at (x, y) then given the
// swing's sprite, side, facing, speed and stance.
inline CInstance* MakeStroke(double x, double y, int32_t sprite, const char* height, double xs, double hspd = 0,
                             double tag = 1, double pad = 1)
{
    CInstance* s = fx::Create(asset::obj_slash, x, y);
    s->SetSpriteIndex(sprite);
    Set(s, var::pad_num, pad);
    Set(s, var::tag, tag);
    s->SetImageXScale(float(xs));
    Set(s, var::hspd, hspd);
    Word(s, var::height, height);
    return s;
}

// A fighter: the body sprite and the variables the stroke reads, alive and
// idle, guard "mid". Its own events run, so it is made ready as a fighter is
// after the round start (no start-up draw, the costume's sprites not bound
// over the one set here).
inline CInstance* MakeFighter(double x, double y, double xs, double tag, double pad = 0)
{
    CInstance* f = fx::Create(asset::obj_player, x, y);
    f->SetSpriteIndex(asset::spr_pmid);
    f->SetImageXScale(float(xs));
    f->image_speed = 0;
    f->image_index = 1;
    f->SetAlarm(2, -1);
    f->SetAlarm(11, -1);
    Set(f, var::tag, tag);
    Set(f, var::pad_num, pad);
    Set(f, var::hp, 1);
    Word(f, var::state, "idle");
    Word(f, var::block, "mid");
    Word(f, var::height, "mid");
    Set(f, var::action, 0);
    Set(f, var::caninput, 1);
    Set(f, var::dodgetype, 0);
    Set(f, var::iframesh, 0);
    Set(f, var::iframesv, 0);
    Set(f, var::strike, 0);
    Set(f, var::strike2, 0);
    Set(f, var::strikebuffer, 0);
    Set(f, var::misscounter, 0);
    Set(f, var::missdelay, 0);
    Set(f, var::hitstop, 0);
    Set(f, var::extrahitstop, 0);
    Set(f, var::hspd, 0);
    Set(f, var::death, 1);
    Set(f, var::deathdir, 0);
    Set(f, var::dead, 0);
    Set(f, var::dismember, 0);
    Set(f, var::splat, 0);
    Set(f, var::bloodsurf, -4);
    Set(f, var::hat, 0);
    Set(f, var::bloodied, 0);
    const double pink = fx::MakeColour(255, 50, 255);
    Set(f, var::colorIn1, pink);
    Set(f, var::colorIn2, pink);
    Set(f, var::c_blood, fx::MakeColour(160, 30, 30));
    Set(f, var::colorOut, fx::MakeColour(40, 60, 200));
    Set(f, var::anim_blockmid, asset::spr_pmidb);
    Set(f, var::anim_blockhigh, asset::spr_phighb);
    Set(f, var::anim_blocklow, asset::spr_plowb);
    Set(f, var::anim_blockmid2, asset::spr_pmidb2);
    Set(f, var::anim_blockhigh2, asset::spr_phighb2);
    Set(f, var::anim_blocklow2, asset::spr_plowb2);
    return f;
}

}  // namespace stroke_world
