// What the page of built-ins says of a function besides its counts: its
// arguments by name in call order and what it answers. The table is data,
// docs/source/builtins.tsv, one function a line:
//
//     name<TAB>arguments<TAB>answer
//
// Arguments are comma-separated names in call order; "[name]" may be left
// out, a last "..." stands for any number more, and an empty field takes
// none. Blank lines and lines starting with "#" are skipped. The page joins
// the table with the registry, and the test command refuses a row whose name
// the registry lacks or whose arguments do not fit the registered counts.
#pragma once

#include <string>
#include <vector>

struct BuiltinSignature {
    std::string name;
    std::string arguments;
    std::string answer;
};

// The table from its text; a line that is not three fields, or has an empty
// name or answer, goes to faults with its line number.
std::vector<BuiltinSignature> BuiltinSignatures_Parse(const std::string& text, std::vector<std::string>* faults);

// The least and largest count a signature's arguments give (largest -1 for
// any number more).
void BuiltinSignature_Counts(const std::string& arguments, int* least, int* largest);
