// The count a script call site keeps what it resolved under.
#pragma once

#include <cstdint>

// Moves on whenever a code buffer or a code entry goes, a script is bound
// anew or what decides a call's way changes (the object runtime's mode, the
// interpreter's settings, the profiler's recording): a call site keeps the
// callee it resolved under one count only (an entry's buffer, offset and
// locals count are set once, as it is built). Never 0, which no call site
// has resolved under.
extern uint32_t g_code_epoch;
inline void Code_NewEpoch() { g_code_epoch = g_code_epoch == UINT32_MAX ? 1 : g_code_epoch + 1; }
