// A game data file taken as `runner -game FILE` takes it, without a window,
// sound or running any of its code: the runner's own start-up and load
// (every texture page read, as without CreateTexturesOnDemand), the
// preparation steps that can refuse the game, and then every code entry put
// through the interpreter's check of a first run. What the runner would
// refuse comes back in its own words, in the order the runner meets it; a
// file with nothing refused is one the runner starts. The datafile tool's
// check and build use it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runner/loading/code_chunks.h"

struct GameCheck {
    size_t chunks = 0;                   // of the container, when it could be read
    bool loaded = false;                 // every chunk was read
    bool byte_code = false;              // ... and it carries code entries of byte code
    std::vector<RunnerRefusal> refusals; // none: the runner starts the game
    // The refusals (their indices in `refusals`) of what the file states as
    // its maker wrote it: its code, the start-up that code runs, the names of
    // its constants and extension functions, its physics values. `datafile
    // build` writes these as the manifest gives them and leaves them to the
    // check; the other refusals concern how the file is written.
    std::vector<size_t> stated;
    std::vector<std::string> warnings;   // what the run changes without refusing it
};

// Ends with the runner's state as before the call (nothing installed).
GameCheck Runner_CheckGameFile(const std::string& path);
