/*
 * Turns the text of the built-ins table into signatures, setting bad rows aside as faults, and
 * works out from an argument list how few and how many arguments a call may have.
 */
#include "builtin_signatures.h"

#include "doc_table.h"

std::vector<BuiltinSignature> BuiltinSignatures_Parse(const std::string& text, std::vector<std::string>* faults)
{
    std::vector<BuiltinSignature> out;
    for (DocTableRow& row : DocTable_Rows(text)) {
        const std::string where = "line " + std::to_string(row.line) + ": ";
        if (row.fields.size() != 3) {
            // A bad row is reported and skipped while the rest are still read; faults must not be
            // null.
            faults->push_back(where + "not three tab-separated fields");
            continue;
        }
        BuiltinSignature s{std::move(row.fields[0]), std::move(row.fields[1]), std::move(row.fields[2])};
        if (s.name.empty() || s.answer.empty()) {
            faults->push_back(where + "a name and an answer are needed");
            continue;
        }
        out.push_back(std::move(s));
    }
    return out;
}

void BuiltinSignature_Counts(const std::string& text, int* least, int* largest)
{
    *least = 0;
    *largest = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(at, comma - at);
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        if (item == "...") {
            *largest = -1;
        } else if (!item.empty()) {
            if (item.front() != '[') ++*least;
            // Once "..." has set -1 it stays. "a, [b]" gives 1 and 2; "a, ..." gives 1 and -1.
            if (*largest >= 0) ++*largest;
        }
        at = comma + 1;
    }
}
