// A match played in-process: the embedded duel starts in its menu room, the
// fixture hands over two spawn records and a controller as the main menu's
// match start does, and a callback runs before every step (input, kills,
// read-back). Fighters whose own Create gave them no `hp` are alive (1).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../duel_run.h"
#include "core/maths/random.h"
#include "game/duel_assets.h"
#include "game/native.h"
#include "game/vars.h"
#include "input/input_state.h"
#include "os/desktop/window_focus.h"
#include "runner/builtins/builtins_instance.h"
#include "runner/events/commands.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/events/with_iteration.h"
#include "script/builtins/builtin_registry.h"
#include "game/tables.h"
#include "../../support/error_sink.h"

namespace matchrun {

using namespace harness;

struct MatchSetup {
    std::string p1 = "keyboard";   // the menu's player 1 (tag 1, left)
    std::string p2 = "keyboard2";  // player 2 (tag 0, right), or "ai"
    std::string stagepick = "grass";
    double endless = 0;
    bool roundmode = false;  // with it: rounds 0 and winscore
    double winscore = 2;
    double flaw = 1;
    double cropped = 0, water = 1, scoredisplay = 1, soundvolume = 1, musicvolume = 1;
    int32_t seed = 1234;
    bool focus = true;
    bool draw = true;  // off: no draw pass (much faster where nothing drawn is checked)
    bool headless = true;  // off: a window and OpenGL (under Xvfb)
};

inline MatchSetup g_setup;
inline std::function<void(int step)> g_before;  // before step `step` (1 = the first, in the menu room)
inline std::function<void(int step)> g_after;   // after step `step` is drawn, before it would be shown
inline void (*g_saved_start)() = nullptr;
inline int g_step = 0;

inline void SetNumber(CInstance* inst, int32_t slot, double value)
{
    if (RValue* v = Game_Slot(inst, slot)) {
        RValue_Free(v);
        *v = RValue_MakeReal(value);
    }
}
inline void SetText(CInstance* inst, int32_t slot, const std::string& text)
{
    if (RValue* v = Game_Slot(inst, slot)) RValue_SetString(v, text.c_str());
}
inline double Number(CInstance* inst, int32_t slot)
{
    const RValue* v = Game_Slot(inst, slot);
    if (v == nullptr) return -12345;
    switch (v->Kind()) {
    case VALUE_REAL: return v->val;
    case VALUE_INT32:
    case VALUE_BOOL: return v->v32;
    case VALUE_INT64: return double(v->v64);
    default: return -12345;  // not a number
    }
}
inline std::string Text(CInstance* inst, int32_t slot)
{
    const RValue* v = Game_Slot(inst, slot);
    const char* t = v != nullptr && v->Kind() == VALUE_STRING ? RValue_GetStringText(v) : nullptr;
    return t != nullptr ? t : "";
}
inline void SetGlobal(int32_t slot, double value)
{
    if (RValue* v = Game_GlobalSlot(slot)) {
        RValue_Free(v);
        *v = RValue_MakeReal(value);
    }
}

// Live instances of an object, the most recently made first.
inline std::vector<CInstance*> All(int32_t object)
{
    std::vector<CInstance*> found;
    WithIterator it;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    if (VM_WithBegin(&it, &self, &other, object) > 0) {
        do found.push_back(self);
        while (VM_WithNext(&it, &self));
    }
    VM_WithEnd(&it, &self, &other);
    return found;
}
inline CInstance* First(int32_t object)
{
    const auto all = All(object);
    return all.empty() ? nullptr : all.front();
}
inline CInstance* Controller() { return First(asset::obj_controller); }
inline CInstance* FighterTagged(double tag)
{
    for (CInstance* f : All(asset::obj_player))
        if (Number(f, var::tag) == tag) return f;
    return nullptr;
}
inline int32_t Room() { return Run_State().room_index; }

// A built-in called by name, as the game's code would; the real result.
inline double CallBuiltin(CInstance* self, const char* name, std::vector<RValue> args)
{
    int id = -1;
    Builtin_Find(name, &id);
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result = RValue_MakeUndefined();
    Code_CallBuiltin(self, self, &result, int(args.size()), id, pointers.data());
    double value = result.Kind() == VALUE_REAL ? result.val : result.Kind() == VALUE_BOOL ? result.v32 : -12345;
    RValue_Free(&result);
    for (RValue& a : args) RValue_Free(&a);
    return value;
}
inline RValue Word(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_CreateString(&v, text);
    return v;
}
inline RValue Real(double d) { return RValue_MakeReal(d); }

// Runs one of the game's code entries on an instance.
inline void RunEntry(int32_t code_id, CInstance* self)
{
    RValue result = RValue_MakeUndefined();
    Game_CodeTable()[code_id].function(self, self, &result, 0, nullptr);
    RValue_Free(&result);
}

// The main menu's match start: the player 1 record, the player 2 record,
// then the controller and its settings; the duel room comes next.
inline void HandOver()
{
    const MatchSetup& s = g_setup;
    SetGlobal(global_var::soundvolume, s.soundvolume);
    SetGlobal(global_var::musicvolume, s.musicvolume);
    SetGlobal(global_var::scoredisplay, s.scoredisplay);
    SetGlobal(global_var::cropped, s.cropped);
    SetGlobal(global_var::water, s.water);
    SetGlobal(global_var::pause, 0);
    const struct {
        float x;
        const std::string& pad;
        float facing;
    } records[] = {{80, s.p1, 1}, {196, s.p2, -1}};
    for (const auto& r : records) {
        CInstance* p = Command_CreateInstance(asset::obj_pspawner, r.x, 134);
        SetNumber(p, var::hold, 0);
        SetText(p, var::pad_num, r.pad);
        SetText(p, var::player1, s.p1);
        SetNumber(p, var::colorOut, 255);
        p->SetImageXScale(r.facing);
        if (r.x > 100) SetNumber(p, var::flaw, s.flaw);
        SetNumber(p, var::hat, 0);
        SetNumber(p, var::hak, 0);
        SetNumber(p, var::robe, 0);
        SetText(p, var::hair, "short");
    }
    CInstance* c = Command_CreateInstance(asset::obj_controller, 0, 0);
    Random_Seed(s.seed);  // the Create randomized the generator
    SetText(c, var::player1, s.p1);
    SetText(c, var::stagepick, s.stagepick);
    SetNumber(c, var::endless, s.endless);
    if (s.roundmode) {
        SetNumber(c, var::rounds, 0);
        SetNumber(c, var::winscore, s.winscore);
    }
    SetNumber(c, var::custombg, asset::bg_custom);
    SetNumber(c, var::custombgf, asset::bg_customf);
    Command_GotoRoom(asset::room0);
}

inline void BeforeStep()
{
    if (g_saved_start != nullptr) g_saved_start();
    ++g_step;
    if (g_step == 1) HandOver();
    Run_State().drawing_enabled = g_setup.draw;
    for (CInstance* f : All(asset::obj_player))
        if (Number(f, var::hp) == -12345) SetNumber(f, var::hp, 1);
    if (g_before) g_before(g_step);
}

inline void EndFrame(bool present)
{
    if (g_after) g_after(g_step);
    CountFrame(present);
}

// Plays `steps` steps; answers the runner's exit status.
inline int Play(int steps)
{
    Game_ResetRefs();
    ResetAll();
    error_sink::Install(RecordError);
    g_errors.clear();
    UseVirtualClock();
    Timing_SetSleepMargin(0);
    Runner_Settings().headless = g_setup.headless;
    Runner_Settings().exe_path = "/nonexistent/duel";
    Runner_InstallAll();
    Timing_SetMessagePump(Pump);
    Game_Install();
    Random_SetClock([]() -> int64_t { return g_now; });  // the fighters' randomize on the virtual clock
    OS_SetFocusOverride(g_setup.focus ? OSFocusOverride::kFocused : OSFocusOverride::kUnfocused);
    g_frames = 0;
    g_step = 0;
    g_frame_limit = steps;
    g_saved_start = Runner_Hooks().start_frame;
    Runner_Hooks().start_frame = BeforeStep;
    Runner_Hooks().end_frame = EndFrame;
    return Runner_Main();
}

inline void Stop()
{
    Runner_Hooks().start_frame = nullptr;
    g_saved_start = nullptr;
    g_before = nullptr;
    g_after = nullptr;
    OS_SetFocusOverride(OSFocusOverride::kNone);
    Random_SetClock(nullptr);
    Duel_Stop();
}

struct MatchTest : ::testing::Test {
    void SetUp() override
    {
        g_setup = MatchSetup();
        g_before = nullptr;
        g_after = nullptr;
    }
    void TearDown() override { Stop(); }
};

}  // namespace matchrun
