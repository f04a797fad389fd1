// Start-up and reset of the object layer: installs its answers into the
// layers below (the method test of values, the object services of the
// global variables), and returns everything to the state of a fresh process
// for tests and restarts. The global object is lang/objects/global_object.h.
#pragma once

#include "lang/objects/global_object.h"

void ScriptObjects_Install();

// Forgets the global object, disposes every object, empties the free list,
// turns the creation trace off and clears the exception state and the try
// stack source.
void ScriptObjects_Reset();
