// The reference page of the built-in functions and named constants
// (docs/builtins.md), made from the runner's own registries: every family of
// the registration pre-pass with its functions and their argument counts,
// and every named constant with its value, as the runner registers them at
// start-up. The test command compares the checked-in page with this text.
#pragma once

#include <string>

// The whole page. Leaves the runner's state as before the call.
std::string BuiltinsPage();
