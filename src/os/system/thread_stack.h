// The running thread's machine stack, for native code that measures how much
// of it is left before going one level deeper.
#pragma once

#include <cstdint>

// The lowest address of the running thread's stack (it grows down towards
// it); false when the system cannot tell.
bool OS_ThreadStackLow(uintptr_t* low);
