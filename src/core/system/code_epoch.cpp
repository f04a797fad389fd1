/*
 * Holds the call-site count and restarts it at 1, skipping 0.
 */
#include "core/system/code_epoch.h"

uint32_t g_code_epoch = 1;
void (*g_code_epoch_wrapped)() = nullptr;

void Code_EpochWraps()
{
    g_code_epoch = 1;
    if (g_code_epoch_wrapped != nullptr) g_code_epoch_wrapped();
}
