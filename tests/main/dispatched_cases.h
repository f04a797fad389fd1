// A game's case scripts played under one of the interpreter's dispatches,
// as the game tests that compare the dispatches play them: "init", then each
// case after "reset" (whose answer shows where it is not 0), then the saved
// game.
#pragma once

#include <string>
#include <vector>

#include "game_harness.h"
#include "script/vm/vm.h"
#include "../support/error_sink.h"
#include "../support/headless_game.h"
#include "script_game.h"

namespace script_game {

// Each line "label: answer", the first init's and the last the saved game.
inline std::vector<std::string> PlayCases(Dispatch dispatch, const std::string& manifest, const std::string& stem,
                                          const std::vector<std::string>& labels, const std::vector<std::string>& scripts)
{
    static std::vector<std::string> reports;
    harness::ResetAll();
    if (!StartHeadlessGame(manifest, stem)) return {"the game did not start"};
    error_sink::Install([](const char* text, bool) { reports.emplace_back(text); });
    VM_SetStackChecks(dispatch == Dispatch::kStackChecks);
    const auto run = [&](const std::string& name) { return RunScriptUnder(dispatch, name.c_str(), reports); };
    std::vector<std::string> said{"init: " + run("init")};
    for (size_t i = 0; i < scripts.size(); ++i) {
        const std::string reset = run("reset");
        said.push_back(labels[i] + ": " + (reset == "0" ? "" : "reset " + reset + " ") + run(scripts[i]));
    }
    said.push_back("saved: " + SavedGame());
    VM_SetStackChecks(false);
    error_sink::Install();
    EndHeadlessGame();
    return said;
}

}  // namespace script_game
