// The achievement, score and cloud built-ins of the platform family. The
// service is never available here: postings check their arguments and do
// nothing, boards and challenges do nothing, cloud requests answer the id
// the next asynchronous request will take.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/builtins/fixed_builtins.h"

void Achievement_RegisterBuiltins();
FixedBuiltinSpan Achievement_Rows();

// The map of a cloud answer: "id", "status", and the data as "errorString"
// (status below 0), "resultString" (above 0) or, for 0, its first text as
// "description" and the text after it as "resultString"; a pair with no
// text holds the real 0.
int32_t Cloud_ResultMap(int32_t id, int32_t status, const uint8_t* data, size_t size);
// Posts that map as the cloud asynchronous event.
void Cloud_PostResult(int32_t id, int32_t status, const uint8_t* data, size_t size);
