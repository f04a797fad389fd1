// The achievement, score and cloud built-ins of the platform family. The
// service is never available here: postings check their arguments and do
// nothing, boards and challenges do nothing, cloud requests answer the id
// the next asynchronous request will take.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/builtins/fixed_builtins.h"

void Achievement_RegisterBuiltins();
FixedBuiltinSpan Achievement_Rows();  // [for tests]
