// The runner's registries filled as at start-up, for the reference pages:
// its subsystems installed and started (the named constants, the built-in
// variables, and the functions registered then) with no game loaded, as for
// a game of the first or the second generation.
#pragma once

// Leaves the consoles quiet until RunnerRegistries_Clear.
void RunnerRegistries_Fill(bool second_generation);
// Frees all of it and puts the runner's state and consoles back as before.
void RunnerRegistries_Clear();
