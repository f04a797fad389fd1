/*
 * Holds one process-wide flag, false until set, without any locking.
 */
#include "os/desktop/headless.h"

namespace {
bool g_headless = false;
}  // namespace

void OS_SetHeadless(bool headless) { g_headless = headless; }

bool OS_Headless() { return g_headless; }
