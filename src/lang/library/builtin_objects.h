// Start-up of the standard library when a game's data file turns the object
// runtime on: the global object gets the constructors, prototypes and
// global functions, and the zk object (linked behind it in the global scope
// chain) mirrors every registered built-in function, named constant and
// global built-in variable. Instances get accessor pairs for the instance
// built-in variables. Everything the start-up keeps outside the global
// object is marked through its own collector root source.
#pragma once

#include "lang/objects/script_object.h"

// Runs the twelve set-up steps on the existing global object.
void JS_InitBuiltinObjects();
// Forgets what the start-up kept (the objects themselves go with the table).
void JS_BuiltinObjectsReset();

// One of the 127 global built-in variable names.
bool JS_IsBuiltinVariableName(const char* name);
// Adds an accessor pair (attributes 1) for every registered built-in
// variable that is not a global one; each instance gets its own pairs.
void JS_AddInstanceAccessors(KXObjectBase* instance);

KXObjectBase* JS_ZkObject();  // [for tests]
