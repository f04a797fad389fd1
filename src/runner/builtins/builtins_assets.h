// Script-visible inquiries and changes of paths, scripts, time lines and
// objects, the asset-name look-ups and script_execute: the runner's share of
// the resource group. Each routine fetches, calls the asset table and sets
// the result.
#pragma once

#include "core/values/builtin_function.h"

// Registers the rows; object depth rows exist only in first-generation data.
void Resource_RegisterRunnerAssets(bool second_generation);

// (script, arguments...): runs the script with at most 15 of the arguments.
void F_ScriptExecute(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
