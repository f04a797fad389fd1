// What the page of built-ins says of a function besides its counts: its
// arguments by name in call order and what it answers, for the families a
// game maker meets first. The page joins this table with the registry, and
// the test command refuses a row whose name the registry lacks or whose
// arguments do not fit the registered counts.
#pragma once

#include <cstddef>

struct BuiltinSignature {
    const char* name;
    // Comma-separated names in call order; "[name]" may be left out, a last
    // "..." stands for any number more; "" takes none. Null: not known.
    const char* arguments;
    const char* answer;  // null: not known
};

const BuiltinSignature* BuiltinSignatures(size_t* count);

// The least and largest count a signature's arguments give (largest -1 for
// any number more).
void BuiltinSignature_Counts(const char* arguments, int* least, int* largest);
