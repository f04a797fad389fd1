/*
 * Keeps the one shared hook table; a reset empties its entries again.
 */
#include "runner/base/runner_hooks.h"

namespace {
RunnerHooks g_runner_hooks;
}

RunnerHooks& Runner_Hooks() { return g_runner_hooks; }
void Runner_ResetHooks() { g_runner_hooks = RunnerHooks(); }
