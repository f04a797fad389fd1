// A game's own code as the runner runs it: one small game (built as
// `datafile build` builds it, started through the runner's own start-up as
// `runner -headless` starts it) holds the programs of game_code_programs.h as
// scripts, and each benchmark runs one's code entry through Code_Execute with
// the host instance as self, as an event runs. So the code meets the objects
// a game's code meets: the object layer's "Locals" objects, the global
// object, the instances. Only the entry's run is timed; the game starts once
// per process. Each program's answer is checked after every run.
// bench/interp_compare.sh sets these beside their Lua twins
// (bench/lua/game_*.lua) in LuaJIT's interpreter and Lua 5.4.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/support/headless_game.h"
#include "../tests/support/manifest_text.h"
#include "game_code_programs.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "script/code/code.h"
#include "script/code/script.h"

namespace {

struct GameProgram {
    const char* name;  // the benchmark's name after BM_, and the Lua twin's after game_
    std::string text;
    double answer = 0;
    const char* textAnswer = nullptr;  // a program that answers a text
    double steps = 0;  // loop steps of one run (the counter's unit)
};

// Sums of 0..n-1 and of the pattern join's last text.
constexpr double kHalfSumTenMillion = 0.5 * (10000000.0 * 9999999.0 / 2);
constexpr double kSumMillion = 1000000.0 * 999999.0 / 2;

const std::vector<GameProgram>& Programs()
{
    static const std::vector<GameProgram> programs = {
        {"Locals", game_code::ScopeLoop("local"), kHalfSumTenMillion, nullptr, 1e7},
        {"Globals", game_code::ScopeLoop("global"), kHalfSumTenMillion, nullptr, 1e7},
        {"Own", game_code::ScopeLoop("self"), kHalfSumTenMillion, nullptr, 1e7},
        {"Other", game_code::kOther, 0.5 * kSumMillion, nullptr, 1e6},
        {"Target", game_code::kTarget, 0.5 * kSumMillion, nullptr, 1e6},
        {"Script", game_code::CallLoop("sum4"), kSumMillion + 1e6, nullptr, 1e6},
        {"Script_Locals", game_code::CallLoop("sum4_locals"), kSumMillion + 1e6, nullptr, 1e6},
        {"Fib", game_code::kFib30, 832040, nullptr, 2692537},  // calls of fib
        {"Array", game_code::ArrayFill(false), kSumMillion, nullptr, 1e6},
        {"Array_Scattered", game_code::ArrayFill(true), kSumMillion, nullptr, 1e6},
        {"Own_Array", game_code::ArrayFill(false, "self"), kSumMillion, nullptr, 1e6},
        {"Global_Array", game_code::ArrayFill(true, "global"), kSumMillion, nullptr, 1e6},
        {"Grid", game_code::GridFill(false), kSumMillion, nullptr, 1e6},
        {"Grid_Scattered", game_code::GridFill(true), kSumMillion, nullptr, 1e6},
        {"Join", game_code::kJoin, 0, "abcdefghabcdefghabcdefghabcdefghabcdefghabcdefghabcdefghabcdefgh", 1e6},
        {"With1000", game_code::kWithAll, 1000 * 0.5 * (1000.0 * 999 / 2), nullptr, 1e6},  // instance visits
    };
    return programs;
}

// The program's code entry and script: bench_ and its name in small letters.
std::string EntryName(const GameProgram& program)
{
    std::string name = std::string("bench_") + program.name;
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::string Code(const std::string& name, const std::string& text, int arguments)
{
    std::string entry = "{\"name\": \"" + name + "\", \"text\": \"" + ManifestText(text) + "\"";
    if (arguments > 0) entry += ", \"arguments\": " + std::to_string(arguments);
    return entry + "}";
}

std::string Manifest()
{
    std::string json = R"({"header": {"name": "game_code", "room_order": [0]},
 "objects": [{"name": "host"}, {"name": "target"}, {"name": "mover"}],
 "code": [)";
    std::string scripts;
    for (const GameProgram& program : Programs()) {
        json += Code(EntryName(program), program.text, 0) + ",\n";
        scripts += "{\"name\": \"" + EntryName(program) + "\", \"code\": \"" + EntryName(program) + "\"},\n";
    }
    json += Code("sum4", game_code::kSum4, 4) + ",\n" + Code("sum4_locals", game_code::kSum4Locals, 4) + ",\n" +
            Code("fib", game_code::kFib, 1) + "],\n";
    json += " \"scripts\": [" + scripts + R"({"name": "sum4", "code": "sum4"}, {"name": "sum4_locals", "code": "sum4_locals"},
             {"name": "fib", "code": "fib"}],
 "rooms": [{"name": "field", "width": 1024, "height": 768, "instances": [
  {"object": "host", "x": 8, "y": 8}, {"object": "target", "x": 16, "y": 8})";
    for (int i = 0; i < 1000; ++i)
        json += ", {\"object\": \"mover\", \"x\": " + std::to_string((i % 40) * 25 + 12) +
                ", \"y\": " + std::to_string((i / 40) * 30 + 15) + "}";
    return json + "]}]}";
}

// The game, started once; null when it did not start as built.
CInstance* Host()
{
    static CInstance* host = [] {
        if (!StartHeadlessGame(Manifest(), "game_code_bench_")) return static_cast<CInstance*>(nullptr);
        std::atexit(EndHeadlessGame);
        if (Run_State().room == nullptr || Run_State().room->instances.count != 1002) return static_cast<CInstance*>(nullptr);
        for (CInstance* i = Run_State().room->instances.head; i != nullptr; i = i->next)
            if (i->object_index == 0) return i;
        return static_cast<CInstance*>(nullptr);
    }();
    return host;
}

CCode* Entry(const std::string& name)
{
    const int script = Script_Find(name.c_str());
    return script >= 0 && Script_Get(script) != nullptr ? Script_Get(script)->GetCode() : nullptr;
}

bool RightAnswer(const GameProgram& program, const RValue& result)
{
    if (program.textAnswer != nullptr)
        return result.Kind() == VALUE_STRING && std::strcmp(RValue_GetStringText(&result), program.textAnswer) == 0;
    double value = 0;
    if (result.Kind() == VALUE_REAL) value = result.val;
    else if (result.Kind() == VALUE_INT32) value = result.v32;
    else if (result.Kind() == VALUE_INT64) value = double(result.v64);
    else return false;
    return value == program.answer;
}

void RunProgram(benchmark::State& state, const GameProgram& program)
{
    CInstance* host = Host();
    CCode* entry = host != nullptr ? Entry(EntryName(program)) : nullptr;
    if (entry == nullptr) {
        state.SkipWithError("the game did not start with its host and programs");
        return;
    }
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        Code_Execute(host, host, entry, &result, 0);
        const bool right = RightAnswer(program, result);
        RValue_Free(&result);
        if (!right) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    state.counters["steps"] = program.steps;
}

const bool g_registered = [] {
    for (const GameProgram& program : Programs())
        benchmark::RegisterBenchmark((std::string("BM_") + program.name).c_str(),
                                     [&program](benchmark::State& state) { RunProgram(state, program); })
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
