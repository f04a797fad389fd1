/*
 * Keeps one shared hook table; a reset shows through earlier references.
 */
#include "runner/loop/runner_hooks.h"

namespace {
RunnerHooks g_hooks;
}

RunnerHooks& Runner_Hooks() { return g_hooks; }
void Runner_ResetHooks() { g_hooks = RunnerHooks(); }
