// The duel's stroke and blood work per step on the recording device: an
// idle step with two fighters keeping their body blood and the floor's stain
// surface, against the step of a through-cut kill (the stroke's resolution,
// the death sprays the dying fighter throws, the droplets' first flight and
// the body blood). Reports both in one run and their ratio.
#include <benchmark/benchmark.h>

#include <time.h>
#include <cstdint>

#include "core/maths/random.h"
#include "core/system/timing.h"
#include "game/duel_assets.h"
#include "game/effects/calls.h"
#include "game/game_data.h"
#include "game/script_ids.h"
#include "game/vars.h"
#include "main/install.h"
#include "runner/loop/command_line.h"
#include "runner/loop/run_loop.h"
#include "runner/loop/run_state.h"
#include "runner/loop/runner_main.h"

namespace {

int64_t g_now = 1000000;
int64_t Clock() { return g_now; }
void Sleep(int64_t ms) { g_now += ms * 1000; }
void Pump() { g_now += 1; }

bool Start()
{
    Game_ResetRefs();
    Timing_SetClock(Clock);
    Timing_SetBlockingSleep(Sleep);
    Timing_SetMessagePump(Pump);
    Timing_SetSleepMargin(0);
    Runner_Settings().headless = true;
    Runner_Settings().exe_path = "/nonexistent/duel";
    Runner_InstallAll();
    Timing_SetMessagePump(Pump);
    Game_Install();
    Runner_InitSubsystems();
    if (!Runner_Startup()) return false;
    Run_Start();
    Run_Frame();  // the first room starts in the first frames
    Run_Frame();
    return Run_State().room != nullptr;
}

void Stop()
{
    Run_EndGame();
    Runner_Shutdown();
    Runner_FreeAll();
    Run_ResetState();
    Runner_ResetInstalled();
    Game_ResetRefs();
}

CInstance* Fighter(double x, double xs, double tag)
{
    CInstance* f = fx::Create(asset::obj_player, x, 134);
    f->SetSpriteIndex(asset::spr_pmid);
    f->SetImageXScale(float(xs));
    f->image_speed = 0;
    f->image_index = 1;  // past its guarding frames
    fx::SetNum(f, var::tag, tag);
    fx::SetNum(f, var::pad_num, tag + 1);
    fx::SetNum(f, var::hp, 1);
    fx::SetWord(f, var::state, "busy");
    fx::SetWord(f, var::block, "mid");
    fx::SetWord(f, var::height, "mid");
    for (int32_t slot : {var::action, var::dodgetype, var::iframesh, var::iframesv, var::misscounter, var::missdelay,
                         var::hspd, var::splat, var::xoffs, var::dead, var::dismember, var::deathdir})
        fx::SetNum(f, slot, 0);
    fx::SetNum(f, var::caninput, 1);
    fx::SetNum(f, var::floorheight, 160);
    fx::SetNum(f, var::frandom, 4);
    for (int32_t slot : {var::bloodsurf, var::stencil, var::stainsurf}) fx::SetNum(f, slot, -4);
    fx::SetNum(f, var::c_blood, fx::MakeColour(160, 30, 30));
    return f;
}

void BodyBlood(CInstance* a, CInstance* b)
{
    fx::Script(script_id::scr_bloodsurface, a, a, {});
    fx::Script(script_id::scr_bloodsurface, b, b, {});
}

// The sprays a dying fighter throws at its death onset.
void DeathSprays(CInstance* f)
{
    const double x = f->x, y = f->y, xs = f->image_xscale, dir = fx::Num(f, var::deathdir);
    fx::Script(script_id::scr_bloodline, f, f, {x + 2 * xs, y + 4, x - 10 * xs, y - 6, 180 + dir, 0.5, 3, 5, 4});
    fx::Script(script_id::scr_bloodline, f, f, {x, y + 6, x, y - 6, 95 + dir, 1, 4, 3, 5});
    fx::Script(script_id::scr_bloodline, f, f, {x + 2 * xs, y + 4, x - 10 * xs, y - 2, 110, 1, 5, 8, 5});
    fx::Script(script_id::scr_bloodline, f, f, {x + 6 * xs, y - 10, x - 6 * xs, y - 10, 170, -1, 4, 5, 5});
    fx::Script(script_id::scr_bloodline, f, f, {x + 4 * xs, y - 8, x - 4 * xs, y - 8, 200, -1, 3, 4, 4});
    fx::Script(script_id::scr_bloodarc, f, f, {x, y + 5, xs, 20, 270 + 45 * xs, 0.2, 0.5, 5});
}

void Clean(int32_t object)
{
    fx::With(object, [](CInstance* i) { fx::Destroy(i); });
}

// The main thread's processor time: the machine is shared and the runner's
// other threads (audio) are not this step's work.
int64_t Now()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void BM_DuelStepIdleVersusThroughCutKill(benchmark::State& state)
{
    if (!Start()) {
        state.SkipWithError("the duel did not start");
        return;
    }
    Random_Seed(7);
    fx::Create(asset::obj_bloodsurf, 0, 0);
    CInstance* attacker = Fighter(120, 1, 1);
    CInstance* victim = Fighter(160, -1, 0);
    for (int k = 0; k < 4; ++k) {  // surfaces made, stain surface made
        BodyBlood(attacker, victim);
        DoAStep();
    }
    double idle_ns = 0, kill_ns = 0;
    int64_t idle_n = 0, kill_n = 0;
    for (auto _ : state) {
        // An idle step.
        int64_t t0 = Now();
        BodyBlood(attacker, victim);
        DoAStep();
        idle_ns += double(Now() - t0);
        ++idle_n;

        // The kill: a mid stroke deep through the victim in its hit window.
        state.PauseTiming();
        fx::SetNum(victim, var::hp, 1);
        fx::SetWord(victim, var::state, "busy");
        victim->image_index = 1;
        CInstance* stroke = fx::Create(asset::obj_slash, victim->x - 6, victim->y);
        stroke->SetSpriteIndex(asset::spr_mids);
        fx::SetNum(stroke, var::tag, 1);
        fx::SetNum(stroke, var::pad_num, 2);
        fx::SetWord(stroke, var::height, "mid");
        stroke->image_index = 1.2f;
        stroke->image_speed = 0;
        state.ResumeTiming();
        t0 = Now();
        static RValue result;
        Game_CodeTable()[167].function(stroke, victim, &result, 0, nullptr);
        DeathSprays(victim);
        BodyBlood(attacker, victim);
        DoAStep();
        kill_ns += double(Now() - t0);
        ++kill_n;
        state.PauseTiming();
        for (int32_t object : {asset::obj_blood, asset::obj_anim, asset::obj_anim2, asset::obj_phys, asset::obj_shine,
                               asset::obj_slash})
            Clean(object);
        DoAStep();
        state.ResumeTiming();
    }
    const double idle_ms = idle_ns / double(idle_n) / 1e6, kill_ms = kill_ns / double(kill_n) / 1e6;
    state.counters["idle_step_ms"] = idle_ms;
    state.counters["kill_step_ms"] = kill_ms;
    state.counters["kill_over_idle"] = kill_ms / idle_ms;
    Stop();
}
BENCHMARK(BM_DuelStepIdleVersusThroughCutKill)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
