// Start-up and reset of the object layer: installs its answers into the
// layers below (the method test of values, the object services of the
// global variables), creates the global object, and returns everything to
// the state of a fresh process for tests and restarts.
#pragma once

#include <cstdint>

struct KXObjectBase;

void ScriptObjects_Install();

// The global object: slotCount slots (max of the global and instance
// variable counts), all Unset, no slot array, age 3, no scope link. It heads
// the global scope chain and is the default self of calls.
KXObjectBase* GlobalObject_Create(int32_t slotCount);
KXObjectBase* GlobalObject_Get();
// The end of a run: the global object and its values are released.
void GlobalObject_Dispose();

// Forgets the global object, disposes every object, empties the free list,
// turns the creation trace off and clears the exception state and the try
// stack source.
void ScriptObjects_Reset();
