// What the program asks of operator new, for tests that bound work by the
// allocations it makes. A program that includes this header links
// counted_new.cpp, which replaces operator new for the whole program.
#pragma once

#include <cstdint>

// Calls of operator new by every thread.
int64_t CountedNew_Calls();
// Bytes asked of operator new by the calling thread.
int64_t CountedNew_ThreadBytes();
