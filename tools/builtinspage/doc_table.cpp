/*
 * Cuts a text table into rows of fields, each with its line number in the text; how many fields a
 * row needs is left to the caller.
 */
#include "doc_table.h"

#include <sstream>

std::vector<DocTableRow> DocTable_Rows(const std::string& text)
{
    std::vector<DocTableRow> rows;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        DocTableRow row{number, {}};
        size_t at = 0;
        while (true) {
            // A tab at the end of a line gives a last, empty field.
            const size_t tab = line.find('\t', at);
            row.fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
