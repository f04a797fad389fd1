// The runner's built-in named constants as data: runs of {name, real value}
// in registration order (one run, the audio family, appears twice).
// Code_Constant_RegisterAll walks them.
#pragma once

struct BuiltinConstant {
    const char* name;
    double value;
};

struct BuiltinConstantSpan {
    const BuiltinConstant* rows;
    int count;
    bool external_calls;  // registered only where external functions are allowed
};

const BuiltinConstantSpan* BuiltinConstant_Spans(int* count);
