// The reference page of the built-in functions and named constants
// (docs/builtins.md), made from the runner's own registries: every family of
// the registration pre-pass with its functions and their argument counts,
// arguments and answers (from the table of builtin_signatures.h), and every
// named constant with its value, as the runner registers them at start-up.
// The test command compares the checked-in page with this text.
#pragma once

#include <string>
#include <vector>

#include "builtin_signatures.h"

// The whole page. Leaves the runner's state as before the call.
std::string BuiltinsPage(const std::vector<BuiltinSignature>& signatures);
// What is wrong with the table of arguments and answers against the
// registries: a name no generation registers, a name listed twice, arguments
// whose counts are not the registered ones, a registered function the table
// lacks. Empty when it fits.
std::vector<std::string> BuiltinSignatureFaults(const std::vector<BuiltinSignature>& signatures);
