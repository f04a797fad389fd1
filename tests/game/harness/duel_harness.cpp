/*
 * Runs a duel in-process for a test and hands back what happened in it. RunDuel installs the
 * runner with the scenario's clock and seed, hooks both ends of the frame and collects a
 * RunResult. At the start of a frame StartFrame feeds the step's input to the engine, on the first
 * one after making the fighters; at its end HarnessEndFrame records sounds and trace lines. Both
 * share g_run, which holds a run only while RunDuel is active, so Fighter and CurrentStep belong
 * in the scenario's callbacks.
 */
#include "duel_harness.h"

#include <algorithm>
#include <cstdio>

#include "audio/sound.h"
#include "audio/voice.h"
#include "core/builtins/math_builtins.h"
#include "core/maths/random.h"
#include "game/duel_assets.h"
#include "game/script_ids.h"
#include "game/vars.h"
#include "gfx/frame/frame.h"
#include "input/gamepad.h"
#include "input/input_state.h"
#include "os/desktop/window_focus.h"
#include "runner/events/commands.h"
#include "runner/instances/instance.h"
#include "runner/instances/instance_iterator.h"
#include "runner/instances/run_room.h"
#include "runner/events/with_iteration.h"
#include "script/variables/builtin_variables.h"

namespace harness {
namespace {

// State of the one run in progress. The two pointers refer to RunDuel's argument and local result,
// so they must not outlive that call. records and fighter_ids run in parallel: entry k of both
// belongs to the k-th fighter the scenario fills in, and empty places take no entry.
struct Run {
    const Scenario* scenario = nullptr;
    RunResult* result = nullptr;
    int step = -1;  // the step about to run / running
    Input held;     // what the window side holds now
    int32_t last_voice = 0;
    bool made_fighters = false;
    std::vector<CInstance*> records;   // in the scenario's order
    std::vector<int32_t> fighter_ids;  // the fighter made from each record
};
Run g_run;

int64_t VirtualClock() { return g_now; }
int32_t Room0() { return asset::room0; }

// Sends only the difference between held and wanted input, releases before presses. With A and B
// held and B and C wanted, A goes up, C goes down and B causes no event unless the runner has lost
// it.
void Apply(const Input& want)
{
    Input& have = g_run.held;
    for (int32_t key : have.keys)
        if (!want.keys.count(key)) IO_KeyUp(key, 0);
    for (int32_t key : want.keys) {
        if (!have.keys.count(key)) IO_KeyDown(key, 0, false);
        // The runner drops what arrived before its first step: a key still
        // held is held again.
        else if (key >= 0 && key < IO_KEY_COUNT && !IO_State().window_keys.down[key]) IO_KeyDown(key, 0, true);
    }
    if (want.mouse_x != have.mouse_x || want.mouse_y != have.mouse_y) IO_MouseMove(want.mouse_x, want.mouse_y);
    for (int b = 0; b < 3; ++b) {
        // A button the scenario still holds but the window state no longer shows is pressed again,
        // as with the keys. The arrays count buttons from 0, the calls from 1.
        const bool lost = have.mouse_buttons[size_t(b)] && !IO_State().window_mouse.held[b];
        if (want.mouse_buttons[size_t(b)] && (!have.mouse_buttons[size_t(b)] || lost))
            IO_MouseDown(b + 1, want.mouse_x, want.mouse_y);
        if (!want.mouse_buttons[size_t(b)] && have.mouse_buttons[size_t(b)]) IO_MouseUp(b + 1, want.mouse_x, want.mouse_y);
    }
    // PollPads reads the pads from this copy, so it also delivers the step's pad input and has to
    // be made before Start_Frame.
    have = want;
}

// The pads poll: the four standard pads connected, holding the step's input.
void PollPads()
{
    if (Gamepad_Count() < 4) Gamepad_SetCount(4);
    for (int32_t slot = 0; slot < 4; ++slot) {
        CGamepad* pad = Gamepad_Get(slot);
        if (pad == nullptr) {
            pad = new CGamepad(GAMEPAD_STANDARD_BUTTONS, GAMEPAD_STANDARD_AXES);
            Gamepad_Set(slot, pad);
        }
        if (!pad->IsConnected()) pad->SetConnected(true);
        const PadInput& in = g_run.held.pads[size_t(slot)];
        pad->Update(in.buttons.data(), in.axes.data());
    }
}

void HarnessSetText(CInstance* instance, const char* name, const std::string& text) { Set(instance, name, Value(text.c_str())); }

// The match controller's room start: a fighter from every record, in `with`
// order, sides counted from 0.
void MakeFighters()
{
    const Scenario& s = *g_run.scenario;
    for (const auto& spec : s.fighters) {
        if (!spec) continue;
        CInstance* record = Command_CreateInstance(asset::obj_pspawner, float(spec->x), float(spec->y));
        if (record == nullptr) {
            ADD_FAILURE() << "no spawn record could be made";
            return;
        }
        g_run.records.push_back(record);
        // Holds the place until the fighter is made below, which keeps both lists the same length.
        g_run.fighter_ids.push_back(-1);
        Set(record, "hold", spec->hold);
        // pad_num is a number for a pad slot but a text for the other controls, such as
        // "keyboarda" or "ai".
        if (spec->pad_num.empty()) Set(record, "pad_num", double(spec->pad_slot));
        else HarnessSetText(record, "pad_num", spec->pad_num);
        Set(record, "colorOut", spec->colorOut);
        Set(record, "image_xscale", spec->xscale);
        Set(record, "flaw", spec->flaw);
        Set(record, "hat", spec->hat);
        Set(record, "hak", spec->hak);
        Set(record, "robe", spec->robe);
        HarnessSetText(record, "hair", spec->hair);
    }
    double tag = 0;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    WithIterator it;
    if (VM_WithBegin(&it, &self, &other, asset::obj_pspawner) > 0) {
        do {
            const bool ai = Text(self, "pad_num") == "ai";
            if (ai) {
                // An AI's costume is chosen at random, over whatever the scenario gave. The draws
                // go hat, hak, robe, hair, and changing that order would change what a given seed
                // produces.
                for (const char* piece : {"hat", "hak", "robe"}) {
                    RValue choices[2] = {RValue_MakeReal(0), RValue_MakeReal(1)};
                    Value pick;
                    Math_ChooseOf(&pick.v, 2, choices);
                    Set(self, piece, pick);
                }
                Value styles[3] = {Value("short"), Value("long"), Value("topknot")};
                RValue choices[3] = {styles[0].v, styles[1].v, styles[2].v};
                Value pick;
                Math_ChooseOf(&pick.v, 3, choices);
                Set(self, "hair", pick);
            }
            CInstance* fighter = Command_CreateInstance(asset::obj_player, self->x, self->y);
            // In a do-while loop, continue goes to the condition, so the walk still moves to the
            // next record; tag is not advanced.
            if (fighter == nullptr) continue;
            // The walk need not follow the scenario's order, so the record's pointer is what leads
            // back to its place there.
            for (size_t k = 0; k < g_run.records.size(); ++k)
                if (g_run.records[k] == self) g_run.fighter_ids[k] = fighter->id;
            for (const char* field : {"hold", "pad_num", "colorOut", "flaw", "image_xscale"}) Set(fighter, field, Get(self, field));
            Set(fighter, "tag", tag);
            tag += 1;
            for (const char* field : {"hat", "hak", "robe", "hair"}) Set(fighter, field, Get(self, field));
            // The script runs last, when the fighter already carries its copied fields.
            if (ai) {
                Value result;
                Game_CallScript(script_id::scr_flaw, fighter, fighter, &result.v, {});
            }
        } while (VM_WithNext(&it, &self));
    }
    VM_WithEnd(&it, &self, &other);
}

// The settings the menu loads before a match: full sound and music volume.
void SetMenuGlobals()
{
    for (int32_t slot : {global_var::soundvolume, global_var::musicvolume}) {
        if (RValue* cell = Game_GlobalSlot(slot)) {
            RValue_Free(cell);
            *cell = RValue_MakeReal(1.0);
        }
    }
}

// The fighters and the setup callback come before the step is advanced, so CurrentStep() is -1 in
// setup and 0 in the first call of input.
void StartFrame()
{
    if (!g_run.made_fighters) {
        g_run.made_fighters = true;
        SetMenuGlobals();
        MakeFighters();
        if (g_run.scenario->setup) g_run.scenario->setup();
    }
    ++g_run.step;
    // Starts empty at every step, so input must name a key for as long as it is held: B inserted
    // at step 80 alone is released at step 81.
    Input want;
    if (g_run.scenario->input) g_run.scenario->input(g_run.step, want);
    Apply(want);
    Gamepad_Hooks().poll = PollPads;
    Gamepad_Hooks().scan = nullptr;
    OS_SetFocusOverride(OSFocusOverride::kFocused);
    Start_Frame();
}

// Records the voices that began since the last frame, known by ids above last_voice. The mark is
// raised in a second pass because the list may not be in id order: with the mark at 4 and voices 6
// and 5, raising it at once would lose 5.
void RecordSounds()
{
    for (const AudioVoice* voice : Audio_State().voices) {
        if (voice == nullptr || !voice->active || voice->voice_id <= g_run.last_voice) continue;
        g_run.result->sounds.push_back({g_run.step, voice->sound_id, voice->gain, voice->pitch});
    }
    for (const AudioVoice* voice : Audio_State().voices)
        if (voice != nullptr && voice->active) g_run.last_voice = std::max(g_run.last_voice, voice->voice_id);
}

// Adds one line per fighter, made of step, instance id and the named values, such as: 12 100003
// x=80 state="idle".
void TraceStep()
{
    const Scenario& s = *g_run.scenario;
    if (s.trace.empty()) return;
    for (CInstance* f : Fighters()) {
        std::string line = std::to_string(g_run.step) + " " + std::to_string(f->id);
        for (const std::string& name : s.trace) line += " " + name + "=" + Show(Get(f, name));
        g_run.result->trace += line + "\n";
    }
}

// The engine ends its frame first, so the records and after_step see the finished step. Steps
// count from 0, hence the + 1.
void HarnessEndFrame(bool present)
{
    End_Frame(present);
    RecordSounds();
    TraceStep();
    g_run.result->steps_run = g_run.step + 1;
    if (g_run.scenario->after_step) g_run.scenario->after_step(g_run.step);
    CountFrame(present);
}

// Name lookups: the game's own variables by list position, built-ins by
// their registry.
int32_t GameVarSlot(const std::string& name)
{
    for (int32_t i = 0; i < var_index::count; ++i)
        if (name == kGameVarNames[i]) return Game_SlotOfVarIndex(i);
    return -1;
}

// Splits "alarm[2]" into alarm and 2, and gives a plain name index 0. A bracket that is not closed
// at the end of the name returns false.
bool SplitIndex(const std::string& name, std::string* base, int32_t* index)
{
    *base = name;
    *index = 0;
    const size_t open = name.find('[');
    if (open == std::string::npos) return true;
    if (name.back() != ']') return false;
    *base = name.substr(0, open);
    *index = std::atoi(name.c_str() + open + 1);
    return true;
}

}  // namespace

void PadInput::Hold(int32_t gp_button)
{
    const int32_t slot = Gamepad_ButtonCode(0, gp_button);
    if (slot >= 0 && slot < int32_t(buttons.size())) buttons[size_t(slot)] = 1.0f;
}

RunResult RunDuel(const Scenario& scenario)
{
    RunResult result;
    // Clears what an earlier run left, above all the step, the voice mark and made_fighters.
    g_run = Run();
    g_run.scenario = &scenario;
    g_run.result = &result;

    DuelStart start;
    start.now = scenario.seed_clock;
    // Installed first; the clock, seed, first room and frame hooks that follow are laid over what
    // it sets up.
    Duel_Install(start);
    Random_SetClock(VirtualClock);
    Random_Reset();
    Random_Seed(scenario.seed);
    // The services are copied and one entry is replaced, so the duel opens in room0 and the others
    // stay as installed.
    RoomServices rooms = Run_RoomServices();
    rooms.first = Room0;
    Run_SetRoomServices(rooms);
    OS_SetFocusOverride(OSFocusOverride::kFocused);
    g_frames = 0;
    g_frame_limit = scenario.steps;
    Runner_Hooks().start_frame = StartFrame;
    Runner_Hooks().end_frame = HarnessEndFrame;
    result.exit_status = Runner_Main();
    result.errors = g_errors;

    Runner_Hooks().start_frame = nullptr;
    Runner_Hooks().end_frame = nullptr;
    Runner_ResetInstalled();
    ResetAll();
    Game_ResetRefs();
    Random_SetClock(nullptr);
    OS_SetFocusOverride(OSFocusOverride::kNone);
    // Drops the pointers to the scenario and to the local result before they go out of scope.
    g_run = Run();
    for (const std::string& e : result.errors) ADD_FAILURE() << "runtime error: " << e;
    return result;
}

std::vector<CInstance*> Instances(int32_t object_index)
{
    std::vector<CInstance*> out;
    for (InstanceIterator it(object_index, nullptr, nullptr); CInstance* i = it.Current(); it.Next())
        if (!i->destroyed && !i->deactivated) out.push_back(i);
    std::sort(out.begin(), out.end(), [](CInstance* a, CInstance* b) { return a->id < b->id; });
    return out;
}

// The scenario's fighters come first in its order, then other player instances by id. A destroyed
// fighter is left out and later ones move up: when the first is gone, Fighter(0) is the second.
std::vector<CInstance*> Fighters()
{
    std::vector<CInstance*> out;
    for (int32_t id : g_run.fighter_ids)
        if (CInstance* f = Instance_Find(id); f != nullptr && !f->destroyed) out.push_back(f);
    for (CInstance* f : Instances(asset::obj_player))
        if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    return out;
}

CInstance* Fighter(int index)
{
    const std::vector<CInstance*> all = Fighters();
    if (index < 0 || size_t(index) >= all.size()) {
        ADD_FAILURE() << "no fighter " << index << " (there are " << all.size() << ")";
        return nullptr;
    }
    return all[size_t(index)];
}

int CurrentStep() { return g_run.step; }

// Looks among the game's own variables first, then the built-ins; the index serves built-ins only.
// A null instance gives a default Value without failing the test, while an unknown name fails it.
Value Get(CInstance* instance, const std::string& name)
{
    Value out;
    if (instance == nullptr) return out;
    std::string base;
    int32_t index = 0;
    if (!SplitIndex(name, &base, &index)) {
        ADD_FAILURE() << "bad variable name " << name;
        return out;
    }
    const int32_t slot = GameVarSlot(base);
    if (slot >= 0) {
        if (RValue* cell = Game_Slot(instance, slot)) out.v.CopyFrom(*cell);
        return out;
    }
    const int32_t id = Variable_FindBuiltin(base.c_str());
    if (id < 0 || !Variable_GetValue(instance, id, index, &out.v)) ADD_FAILURE() << "cannot read variable " << name;
    return out;
}

double Real(CInstance* instance, const std::string& name) { return Get(instance, name).Real(); }

// Gives an empty string for a value that is not text, so comparing a numeric pad_num with "ai" is
// simply false.
std::string Text(CInstance* instance, const std::string& name)
{
    const Value v = Get(instance, name);
    return v.v.Kind() == VALUE_STRING ? v.Text() : std::string();
}

void Set(CInstance* instance, const std::string& name, const Value& value)
{
    if (instance == nullptr) return;
    std::string base;
    int32_t index = 0;
    if (!SplitIndex(name, &base, &index)) {
        ADD_FAILURE() << "bad variable name " << name;
        return;
    }
    const int32_t slot = GameVarSlot(base);
    if (slot >= 0) {
        if (RValue* cell = Game_Slot(instance, slot)) {
            // Releases the old value, which may be a string, before the cell is overwritten.
            RValue_Free(cell);
            cell->CopyFrom(value.v);
        }
        return;
    }
    Value copy = value;
    const int32_t id = Variable_FindBuiltin(base.c_str());
    if (id < 0 || !Variable_SetValue(instance, id, index, &copy.v)) ADD_FAILURE() << "cannot write variable " << name;
}

std::string Show(const Value& value)
{
    switch (value.v.Kind()) {
    case VALUE_STRING: return "\"" + value.Text() + "\"";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_UNSET: return "unset";  // never read as a number: that is a runtime error
    default: {
        // Ten digits hide rounding noise in traces: 0.1 + 0.2 prints as 0.3.
        char text[40];
        std::snprintf(text, sizeof text, "%.10g", value.Real());
        return text;
    }
    }
}

// Puts the fighter in a state where it takes input at once. Setting alarm[2] to -1 stops that
// alarm, so a pending one cannot fire afterwards.
void MakeIdle(CInstance* fighter)
{
    Set(fighter, "state", Value("idle"));
    Set(fighter, "caninput", 1.0);
    Set(fighter, "alarm[2]", -1.0);
}

}  // namespace harness
