// Native call-stack capture of the calling thread.
#pragma once

#include <cstddef>

// Fills `frames` with up to `max` return addresses, the caller of this
// function first; answers how many were captured.
int Os_CaptureStack(void** frames, int max);
// Writes the symbol name of a code address, cut to size - 1 characters; an
// empty text when no name is known (symbols not exported, stripped binary).
void Os_SymbolName(const void* address, char* name, size_t size);
