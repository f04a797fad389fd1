#include "core/system/code_epoch.h"

uint32_t g_code_epoch = 1;
