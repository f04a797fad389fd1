// The miscellaneous family of script-visible built-ins: events on demand,
// the game window and device handles, debug messages, debug commands and the
// debug overlay, the call stack, program priority and window title, alarms,
// variables by name, the clipboard, the date_* built-ins and the game speed,
// with the external_* built-ins unless the game turns them off.
#pragma once

#include "core/values/builtin_function.h"
#include "os/system/priority.h"

// Registers the family in its fixed order and hands the current calendar
// fields to the built-in variables.
void Misc_RegisterBuiltins();

// Switches that debug_event turns; nothing else in the runner reads the last two yet.
struct MiscSwitches {
    bool bad_refs_ignored = false;  // invalid call targets and unset reads give undefined
    bool multithread_gc = true;
};
MiscSwitches& Misc_Switches();  // [for tests]

// How set_program_priority applies its choice; tests record it instead.
using MiscPriorityApplier = void (*)(OSProcessPriority priority_class, int thread_level);
void Misc_SetPriorityApplier(MiscPriorityApplier applier);  // null: the OS call [for tests]

// Switches, the applier and the date setting back to their start values.
void Misc_Reset();  // [for tests]

// Routines native code calls directly.
void F_ShowDebugMessage(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EventUser(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EventInherited(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
