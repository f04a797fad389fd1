// The count a script call site keeps what it resolved under.
#pragma once

#include <cstdint>

// Moves on whenever a code buffer or a code entry goes, a script is bound
// anew or what decides a call's way changes (the object runtime's mode, the
// interpreter's settings, the profiler's recording, a breakpoint armed or
// disarmed): a call site keeps the callee it resolved under one count only
// (an entry's buffer, offset and locals count are set once, as it is
// built). Never 0, which no call site has resolved under.
extern uint32_t g_code_epoch;
// Told as the count comes round to 1 again: every call site must forget the
// count it keeps, or one kept 2^32 moves ago would match again (its callee
// long freed). Set by whoever keeps counts (the interpreter's programs).
extern void (*g_code_epoch_wrapped)();
void Code_EpochWraps();
inline void Code_NewEpoch()
{
    if (__builtin_expect(g_code_epoch == UINT32_MAX, 0)) Code_EpochWraps();
    else ++g_code_epoch;
}
