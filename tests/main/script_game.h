// A one-room game made of named scripts, for tests that play a game's code
// through the runner's own start-up, and its saved game as text to compare.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "data/buffer.h"
#include "room/saving/room_save_game.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/vm/vm_breakpoints.h"
#include "../support/manifest_text.h"

namespace script_game {

struct Script {
    const char* name;
    const char* text;  // assembly
};

// The manifest of game `game`: each script a code entry and a script of its
// name; `objects` and `instances` the items of the objects' and the room's
// instances' JSON lists (the room "field", 64 by 64).
inline std::string Manifest(const char* game, const Script* scripts, size_t count, const std::string& objects,
                            const std::string& instances)
{
    std::string code, names;
    for (size_t i = 0; i < count; ++i) {
        const Script& s = scripts[i];
        code += std::string(code.empty() ? "" : ",\n") + "{\"name\": \"" + s.name + "\", \"text\": \"" + ManifestText(s.text) + "\"}";
        names += std::string(names.empty() ? "" : ", ") + "{\"name\": \"" + s.name + "\", \"code\": \"" + s.name + "\"}";
    }
    return std::string("{\"header\": {\"name\": \"") + game + "\", \"room_order\": [0]},\n \"objects\": [" + objects +
           "],\n \"code\": [" + code + "],\n \"scripts\": [" + names +
           "],\n \"rooms\": [{\"name\": \"field\", \"width\": 64, \"height\": 64, \"instances\": [" + instances + "]}]}";
}
template <size_t N>
std::string Manifest(const char* game, const Script (&scripts)[N], const std::string& objects, const std::string& instances)
{
    return Manifest(game, scripts, N, objects, instances);
}

// The room's first instance: self and other of the scripts run below.
inline CInstance* Host() { return Run_State().room != nullptr ? Run_State().room->instances.head : nullptr; }

// A script run with the host as self and other: its answer (a Real as
// %.17g, a text as itself, else its kind), then " | " and each report that
// came into `reports` meanwhile (the caller's error sink fills it).
inline std::string RunScript(const char* name, std::vector<std::string>& reports)
{
    const int script = Script_Find(name);
    CCode* entry = script >= 0 && Script_Get(script) != nullptr ? Script_Get(script)->GetCode() : nullptr;
    if (entry == nullptr || Host() == nullptr) return "no entry or host";
    reports.clear();
    RValue result = RValue_MakeUndefined();
    Code_Execute(Host(), Host(), entry, &result, 0);
    char number[64];
    std::snprintf(number, sizeof number, "%.17g", result.val);
    std::string answer = result.Kind() == VALUE_REAL     ? std::string(number)
                         : result.Kind() == VALUE_STRING ? std::string(RValue_GetStringText(&result))
                                                         : "kind " + std::to_string(result.Kind());
    RValue_Free(&result);
    for (const std::string& report : reports) answer += " | " + report;
    return answer;
}

// The interpreter's dispatches a game's answers must agree under: the plain
// one (the fast forms), the checked one (each instruction's own handler,
// the stack checked) and the one under the debugger's instruction budget.
enum class Dispatch { kPlain, kStackChecks, kBudget };

// RunScript under the dispatch: the budget, where it is the budgeted one,
// is set around the run alone (the stack checks are the game's).
inline std::string RunScriptUnder(Dispatch dispatch, const char* name, std::vector<std::string>& reports)
{
    if (dispatch == Dispatch::kBudget) VM_SetInstructionBudget(VM_WATCH_INSTRUCTION_BUDGET);
    std::string answer = RunScript(name, reports);
    if (dispatch == Dispatch::kBudget) VM_SetInstructionBudget(0);
    return answer;
}

inline std::string Hex(const Buffer_Standard& buffer)
{
    std::string text;
    char byte[3];
    for (int32_t i = 0; i < buffer.position; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", buffer.data[i]);
        text += byte;
    }
    return text;
}

// The running game saved, as hex.
inline std::string SavedGame()
{
    Buffer_Standard saved{0, BUFFER_GROW, 1};
    SavedGame_Write(&saved);
    return Hex(saved);
}

}  // namespace script_game
