// The reference page of the built-in variables (docs/variables.md), made
// from the runner's variable registry: every registered name in registry
// order, whether it is the instance's or the game's and whether code may
// write it, joined with what the registry does not hold, from
// docs/source/variables.tsv, one variable a line:
//
//     name<TAB>kind<TAB>array<TAB>generation<TAB>what it holds
//
// kind is the kind of value a read gives; array is "no" or the entries an
// index may select ("12", "8", or a text such as "instance_count"); blank
// lines and lines starting with "#" are skipped. The test command compares
// the checked-in page with this text.
#pragma once

#include <string>
#include <vector>

struct VariableNote {
    std::string name, kind, array, generation, holds;
};

// The table from its text; a line that is not five non-empty fields goes to
// faults with its line number.
std::vector<VariableNote> VariableNotes_Parse(const std::string& text, std::vector<std::string>* faults);

// The whole page. Leaves the runner's state as before the call.
std::string VariablesPage(const std::vector<VariableNote>& notes);
// What is wrong with the table against the registry: a name it lacks, a
// name listed twice, a registered variable the table lacks. Empty when it
// fits.
std::vector<std::string> VariableNoteFaults(const std::vector<VariableNote>& notes);
