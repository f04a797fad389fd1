// The reference page of the built-in functions and named constants
// (docs/builtins.md), made from the runner's own registries: every family of
// the registration pre-pass with its functions and their argument counts
// (with their arguments and answers where builtin_signatures.h knows them),
// and every named constant with its value, as the runner registers them at
// start-up. The test command compares the checked-in page with this text.
#pragma once

#include <string>
#include <vector>

// The whole page. Leaves the runner's state as before the call.
std::string BuiltinsPage();
// What is wrong with the table of arguments and answers against the
// registries: a name no generation registers, a name listed twice, arguments
// whose counts are not the registered ones. Empty when it fits.
std::vector<std::string> BuiltinSignatureFaults();
