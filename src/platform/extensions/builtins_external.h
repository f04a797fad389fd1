// The external_* built-ins over the table of library functions.
#pragma once

// Registers the 21 built-ins in their fixed order (the miscellaneous family
// calls it when external functions are allowed).
void External_RegisterBuiltins();
