// The duel's scripted test harness: runs the real embedded duel headless and
// in-process, in `room0`, on a virtual clock (so `randomize` and every draw
// are the same on each run), with the window focus forced on, silent audio
// whose sound starts are recorded, and per-step scripted input. Any runtime
// error fails the calling test.
//
//   harness::Scenario s;
//   s.fighters[0] = harness::FighterSpec::Player("keyboarda", 80, 1);
//   s.fighters[1] = harness::FighterSpec::Player("keyboardb", 196, -1);
//   s.steps = 120;
//   s.setup = [] { for (CInstance* f : harness::Fighters()) harness::Set(f, "caninput", 1); };
//   s.input = [](int step, harness::Input& in) { if (step > 10) in.keys.insert('D'); };
//   s.after_step = [](int step) { ... harness::Real(harness::Fighter(0), "x") ... };
//   s.trace = {"x", "state"};
//   harness::RunResult r = harness::RunDuel(s);
//
// Steps count from 0. Before step n the input of step n is handed to the
// window side and the pads (the runner merges it at the step's input stage);
// after step n (its draw included) after_step(n) runs and the traced
// variables of every fighter are appended to the trace. The helpers below
// (instances, variables by name) work inside the callbacks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "in_duel.h"

struct CInstance;

namespace harness {

// One pad's held buttons (16, by button slot) and axes (4) for a step.
struct PadInput {
    std::array<float, 16> buttons{};
    std::array<float, 4> axes{};
};

// What is held during one step: key codes (virtual-key codes: 'A', 37...),
// the mouse in window pixels and its buttons (left, right, middle), and the
// four standard pads, always connected.
struct Input {
    std::set<int32_t> keys;
    int32_t mouse_x = 0, mouse_y = 0;
    std::array<bool, 3> mouse_buttons{};
    std::array<PadInput, 4> pads{};
};

// One spawn record: the fighter made from it at the room start. `pad_num`
// is a scheme name ("keyboarda", "ai"...) or, when empty, `pad_slot`.
struct FighterSpec {
    std::string pad_num;
    int32_t pad_slot = 0;
    double hold = 1;
    double colorOut = 255;
    double flaw = -99;
    double hat = 0, hak = 0, robe = 0;
    std::string hair = "short";
    double x = 80, y = 134;
    double xscale = 1;

    static FighterSpec Player(const std::string& scheme, double x, double xscale, double hold = 1)
    {
        FighterSpec f;
        f.pad_num = scheme;
        f.x = x;
        f.xscale = xscale;
        f.hold = hold;
        return f;
    }
};

struct SoundStart {
    int step;
    int32_t sound;
    float gain;
    float pitch;
};

struct Scenario {
    std::array<std::optional<FighterSpec>, 2> fighters;  // records, in creation order
    int steps = 60;
    int32_t seed_clock = 1000000;                        // the virtual clock's start (microseconds)
    std::function<void()> setup;                          // after the fighters are made, before step 0
    std::function<void(int step, Input& input)> input;    // fills the input of each step (starts empty)
    std::function<void(int step)> after_step;
    std::vector<std::string> trace;                       // fighter variables traced after each step
};

struct RunResult {
    int exit_status = 0;
    int steps_run = 0;
    std::vector<std::string> errors;
    std::vector<SoundStart> sounds;
    std::string trace;  // one line per fighter per step: "step id name=value ..."
};

// Runs the scenario to its end; runtime errors also fail the calling test.
RunResult RunDuel(const Scenario& scenario);

// Inside the callbacks: the live instances of an object (creation order),
// the fighters (those made from the scenario's records first, in the
// records' order, then any other `obj_player`) and one of them.
std::vector<CInstance*> Instances(int32_t object_index);
std::vector<CInstance*> Fighters();
CInstance* Fighter(int index);
// The step running or last run.
int CurrentStep();

// A variable by name: a game variable ("state", "pad_num"), a built-in one
// ("x", "image_index"), or an element of a built-in array ("alarm[2]"). An
// unknown name fails the test and reads as undefined.
Value Get(CInstance* instance, const std::string& name);
double Real(CInstance* instance, const std::string& name);
std::string Text(CInstance* instance, const std::string& name);
void Set(CInstance* instance, const std::string& name, const Value& value);
// A value as the trace writes it.
std::string Show(const Value& value);

// Fighters idle with input on (the state their actions leave them in).
void MakeIdle(CInstance* fighter);

}  // namespace harness
