// The process environment.
#pragma once

// The variable's value, valid until the environment changes; null when unset.
const char* OS_GetEnvironmentVariable(const char* name);
