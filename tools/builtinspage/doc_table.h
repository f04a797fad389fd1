// The text tables in docs/source: one row a line, fields separated by tabs;
// blank lines and lines starting with "#" are skipped.
#pragma once

#include <string>
#include <vector>

struct DocTableRow {
    int line = 0;  // 1-based, for the faults
    std::vector<std::string> fields;
};

std::vector<DocTableRow> DocTable_Rows(const std::string& text);
